// What the menu and accelerator calls share with the resource loader: a resource's payload and
// the reader of its units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/resources.h"

namespace zelvo::ui {

/// The id a resource name gives: MAKEINTRESOURCE(id) or "#id"; 0 for anything else.
WORD IdOf(LPCWSTR name);

/// The payload of a resource (the units the compiler wrote) in the thread's language choice;
/// false with the last error ERROR_RESOURCE_NAME_NOT_FOUND when the module has none of that
/// kind and id. kind is 4 (menu), 5 (dialog), 6 (string) or 9 (accelerators).
bool FindResourceData(HINSTANCE instance, WORD kind, LPCWSTR name, std::u16string* data);

/// Reads the units of a resource payload, failing (and staying failed) at its end.
class ResourceReader {
 public:
  explicit ResourceReader(std::u16string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == data_.size(); }
  uint16_t Unit();
  uint32_t Long();
  int16_t Short() { return static_cast<int16_t>(Unit()); }
  /// A length-prefixed text.
  std::u16string Text();
  /// The next unit without taking it (0 at the end, which fails).
  uint16_t Peek();

 private:
  std::u16string_view data_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace zelvo::ui
