// A small JSON reader and writer for manual descriptions: objects keep their members in the
// order written, numbers are integers (a fraction or exponent is refused), texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::zlvmig {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kInteger, kString, kArray, kObject };

  JsonValue() = default;
  static JsonValue Bool(bool value);
  static JsonValue Integer(int64_t value);
  static JsonValue String(std::string value);
  static JsonValue Array();
  static JsonValue Object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_integer() const { return kind_ == Kind::kInteger; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  bool bool_value() const { return bool_; }
  int64_t integer() const { return integer_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  /// The member named name of an object, or null when there is none (or this is no object).
  const JsonValue* Find(std::string_view name) const;

  void Append(JsonValue value) { items_.push_back(std::move(value)); }
  void Add(std::string name, JsonValue value) { members_.emplace_back(std::move(name), std::move(value)); }

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  int64_t integer_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

/// Nesting deeper than this is refused, so a hostile text cannot exhaust the stack.
constexpr int kMaxJsonDepth = 64;

/// A text with more values than this (every number, text, word, array and object counts) is
/// refused: a value takes far more memory than its text, so the bound keeps what a parse holds
/// in proportion.
constexpr size_t kMaxJsonValues = size_t{1} << 22;

/// Parses text (UTF-8). false with a message naming the byte offset on failure, also when the
/// text holds more than max_values values.
bool ParseJson(std::string_view text, JsonValue* out, std::string* error, size_t max_values = kMaxJsonValues);

/// Writes value with two-blank indentation; arrays of integers stay on one line. Non-ASCII
/// characters are written as they are (UTF-8), control characters escaped.
std::string WriteJson(const JsonValue& value);

}  // namespace zelvo::zlvmig
