// A library of the system opened the first time it is needed instead of linked: a program that
// never needs it does not pay, at start, for loading it and every library it brings along.
#pragma once

#include <string>

#include "platform/sys/ui_language.h"

namespace zelvo::sys {

/// Opens the library by its file name (its soname, "libfoo.so.1"), found where the dynamic
/// loader finds the libraries a program links, with every symbol bound at once and none of them
/// added to the process's global scope. It is never unloaded: the addresses found stay valid
/// until the process ends.
class SystemLibrary {
 public:
  explicit SystemLibrary(const char* soname);
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  /// Stores in *function the address of name, looked up in the library and in the libraries it
  /// needs; null when the library was not opened or has no such name (problem() then says so).
  template <class Function>
  void Find(const char* name, Function* function) {
    *function = reinterpret_cast<Function>(FindAddress(name));
  }

  /// Empty when the library was opened and every name asked for was found; otherwise the first
  /// thing that went wrong, as the dynamic loader tells it.
  const std::string& problem() const { return problem_; }

  /// Writes one line on stderr: the program's name, consequence (what the program cannot do,
  /// in the calling thread's interface language) and problem().
  void Report(const UiText& consequence) const;

 private:
  void* FindAddress(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string problem_;
};

}  // namespace zelvo::sys
