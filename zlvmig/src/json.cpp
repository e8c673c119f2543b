// JSON reading and writing for manual descriptions.
#include "zlvmig/src/json.h"

#include <cstdio>

namespace zelvo::zlvmig {

// Turns a text into a tree of JsonValue objects by recursive descent, and a tree back into text.
// ParseJson clears the result and hands it to a Parser, whose Value picks a reader by the first
// byte after the blanks; arrays and objects call Value again for what they hold. The readers share
// one cursor, pos_, and leave it just past what they read when they succeed. A failure travels up
// as false through the levels, with the first message kept. In the other direction WriteJson lets
// Write walk the tree and append to one string.
JsonValue JsonValue::Bool(bool value) {
  JsonValue v;
  v.kind_ = Kind::kBool;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::Integer(int64_t value) {
  JsonValue v;
  v.kind_ = Kind::kInteger;
  v.integer_ = value;
  return v;
}

JsonValue JsonValue::String(std::string value) {
  JsonValue v;
  v.kind_ = Kind::kString;
  v.string_ = std::move(value);
  return v;
}

JsonValue JsonValue::Array() {
  JsonValue v;
  v.kind_ = Kind::kArray;
  return v;
}

JsonValue JsonValue::Object() {
  JsonValue v;
  v.kind_ = Kind::kObject;
  return v;
}

// Looks through the members in the order they were added, so of two with the same name the first
// counts: {"a":1,"a":2} gives 1. The pointer leads into members_, and a later Add can leave it
// dangling.
const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& [key, value] : members_)
    if (key == name) return &value;
  return nullptr;
}

namespace {

// Serves one parse: neither the cursor nor the count of values left is set back. text_ is a view,
// so the caller's text must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, size_t max_values) : text_(text), values_left_(max_values) {}

  // Takes one value with blanks around it and nothing else: "1 2" stops at byte 2 with "text after
  // the value". The offset tells where reading stopped, which can be one past the wrong byte,
  // since some readers step over a byte before testing it.
  bool Parse(JsonValue* out, std::string* error) {
    bool ok = Value(out, 0);
    if (ok) {
      Blanks();
      if (pos_ != text_.size()) ok = Fail("text after the value");
    }
    if (!ok && error) *error = "at byte " + std::to_string(pos_) + ": " + error_;
    return ok;
  }

 private:
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  void Blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Literal(std::string_view word) {
    // Near the end of the text substr gives fewer bytes, so a cut word such as "tru" simply
    // differs. What follows the word is left to the caller: "truex" fails there.
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown word");
    pos_ += word.size();
    return true;
  }

  // The outermost value has depth 0, so a value at depth 64 is still taken and one at 65 is
  // refused. values_left_ is shared by all levels: [1,2] uses three, one for the array and two for
  // its items.
  bool Value(JsonValue* out, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nested too deeply");
    if (values_left_ == 0) return Fail("too many values");
    --values_left_;
    Blanks();
    if (pos_ >= text_.size()) return Fail("value expected");
    const char c = text_[pos_];
    if (c == '{') return ObjectValue(out, depth);
    if (c == '[') return ArrayValue(out, depth);
    if (c == '"') {
      std::string s;
      if (!StringValue(&s)) return false;
      *out = JsonValue::String(std::move(s));
      return true;
    }
    if (c == 't') {
      *out = JsonValue::Bool(true);
      // *out is already set even when the word turns out wrong, so callers must go by the returned
      // flag.
      return Literal("true");
    }
    if (c == 'f') {
      *out = JsonValue::Bool(false);
      return Literal("false");
    }
    if (c == 'n') {
      *out = JsonValue();
      return Literal("null");
    }
    return NumberValue(out);
  }

  bool NumberValue(JsonValue* out) {
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return Fail("number expected");
    uint64_t magnitude = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, because an unsigned overflow would wrap unnoticed. After
      // 1844674407370955161 a digit 5 still fits (it gives UINT64_MAX), while a 6 lowers the bound
      // to 1844674407370955160 and is refused.
      if (magnitude > (UINT64_MAX - digit) / 10) return Fail("number too large");
      magnitude = magnitude * 10 + digit;
      ++pos_;
    }
    // Without this test "1.5" would be read as 1 and fail later with a message that does not name
    // the cause.
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
      return Fail("only integers are taken");
    // The negative range reaches one further: -9223372036854775808 is taken, 9223372036854775808
    // is not. The sign is applied to the unsigned magnitude below, since negating that lowest
    // value as int64_t would overflow.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return Fail("number too large");
    *out =
        JsonValue::Integer(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
    return true;
  }

  bool Hex4(uint32_t* value) {
    // pos_ is at most the text's size, so the subtraction cannot wrap, and the loop can read four
    // bytes without testing for the end again.
    if (text_.size() - pos_ < 4) return Fail("short \\u escape");
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      *value <<= 4;
      if (h >= '0' && h <= '9')
        *value |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        *value |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        *value |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }

  // The lead byte tells the length and each further byte carries six bits: 0xE9 becomes C3 A9.
  // StringValue has refused lone surrogates before calling, so none is encoded here.
  static void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Reads a text value or a member name, with pos_ on the opening quote, and appends the decoded
  // bytes to out.
  bool StringValue(std::string* out) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of 0x80 and up would be negative and count as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a text");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return Fail("lone surrogate");
            pos_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return Fail("lone surrogate");
            // Each half brings ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return Fail("lone surrogate");
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    return Fail("unterminated text");
  }

  bool ArrayValue(JsonValue* out, int depth) {
    ++pos_;
    *out = JsonValue::Array();
    Blanks();
    // An empty array is accepted here alone; after a comma Value must find an item, so "[1,]"
    // fails.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      out->Append(std::move(item));
      Blanks();
      if (pos_ >= text_.size()) return Fail("unterminated array");
      const char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return Fail("',' or ']' expected");
    }
  }

  bool ObjectValue(JsonValue* out, int depth) {
    ++pos_;
    *out = JsonValue::Object();
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("member name expected");
      std::string name;
      if (!StringValue(&name)) return false;
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':' expected");
      ++pos_;
      JsonValue value;
      if (!Value(&value, depth + 1)) return false;
      // A repeated name is not refused: both members are kept, in order.
      out->Add(std::move(name), std::move(value));
      Blanks();
      if (pos_ >= text_.size()) return Fail("unterminated object");
      const char c = text_[pos_++];
      if (c == '}') return true;
      if (c != ',') return Fail("',' or '}' expected");
    }
  }

  std::string_view text_;
  size_t values_left_;
  size_t pos_ = 0;
  std::string error_;
};

void WriteString(const std::string& s, std::string* out) {
  out->push_back('"');
  for (const char c : s) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x",
                        static_cast<unsigned>(static_cast<unsigned char>(c)));
          *out += buffer;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

// Writes neither indentation before the value nor a line end after it, so that a value can follow
// its member's name; the caller adds both. pad serves the inner lines and the closing bracket.
void Write(const JsonValue& value, int indent, std::string* out) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      *out += "null";
      return;
    case JsonValue::Kind::kBool:
      *out += value.bool_value() ? "true" : "false";
      return;
    case JsonValue::Kind::kInteger:
      *out += std::to_string(value.integer());
      return;
    case JsonValue::Kind::kString:
      WriteString(value.string(), out);
      return;
    case JsonValue::Kind::kArray: {
      // An empty array also counts as flat and becomes "[]". One item of another kind, as in [1,
      // "a"], puts every item on its own line.
      bool flat = true;
      for (const JsonValue& item : value.items()) flat = flat && item.is_integer();
      if (flat) {
        *out += "[";
        for (size_t i = 0; i < value.items().size(); ++i) {
          if (i) *out += ", ";
          Write(value.items()[i], indent, out);
        }
        *out += "]";
        return;
      }
      *out += "[\n";
      for (size_t i = 0; i < value.items().size(); ++i) {
        *out += pad + "  ";
        Write(value.items()[i], indent + 1, out);
        *out += i + 1 < value.items().size() ? ",\n" : "\n";
      }
      *out += pad + "]";
      return;
    }
    case JsonValue::Kind::kObject: {
      if (value.members().empty()) {
        *out += "{}";
        return;
      }
      *out += "{\n";
      for (size_t i = 0; i < value.members().size(); ++i) {
        *out += pad + "  ";
        WriteString(value.members()[i].first, out);
        *out += ": ";
        Write(value.members()[i].second, indent + 1, out);
        *out += i + 1 < value.members().size() ? ",\n" : "\n";
      }
      *out += pad + "}";
      return;
    }
  }
}

}  // namespace

// A null out fails without a message; error may be null. After a failure *out can hold the part
// read so far.
bool ParseJson(std::string_view text, JsonValue* out, std::string* error, size_t max_values) {
  if (!out) return false;
  *out = JsonValue();
  return Parser(text, max_values).Parse(out, error);
}

std::string WriteJson(const JsonValue& value) {
  std::string out;
  Write(value, 0, &out);
  out += "\n";
  return out;
}

}  // namespace zelvo::zlvmig
