// FormatMessage: where the message text comes from, its inserts and escapes, and the bounded
// output buffer.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/message_file.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// Larger widths and precisions are cut to this, so that a stray "*" argument cannot ask for
// gigabytes of padding.
constexpr long kLargestWidth = 1 << 16;

// The arguments are borrowed from the caller, not copied, so these options must not outlive the
// FormatMessage call that filled them.
struct FormatOptions {
  std::span<const DWORD_PTR> arguments;
  bool wide_function = false;  // FormatMessageW: "s" is a UTF-16 text
  bool ignore_inserts = false;
  // 0 leaves line breaks alone. Any other value folds the source's own line breaks into spaces,
  // and values other than FORMAT_MESSAGE_MAX_WIDTH_MASK also wrap at that many characters.
  DWORD max_width = 0;
};

// Each argument is read through this bounds check, so an insert or "*" that points past the given
// arguments fails the whole message instead of reading beyond the span.
std::optional<DWORD_PTR> Argument(const FormatOptions& options, size_t index) {
  if (index >= options.arguments.size()) return std::nullopt;
  return options.arguments[index];
}

// The width is a minimum counted in UTF-16 units: a longer value is never cut, and a width of zero
// or less (-1 stands for none) adds nothing.
void Pad(std::u16string* out, std::u16string_view value, long width, bool left) {
  const size_t fill =
      width > 0 && static_cast<size_t>(width) > value.size() ? static_cast<size_t>(width) - value.size() : 0;
  if (!left) out->append(fill, u' ');
  out->append(value);
  if (left) out->append(fill, u' ');
}

// Formats insert number (1-based) with a printf-like format ("s" when none was given).
bool FormatInsert(const FormatOptions& options, size_t number, std::u16string_view fmt, std::u16string* out) {
  // With "%3!*.*s!" the width is argument 3, the precision argument 4 and the text argument 5. The
  // count is local to one insert, so a later insert's number is not shifted by the stars used
  // here.
  size_t next = number - 1;  // the argument the next "*" or the value takes
  size_t i = 0;
  std::string flags;
  // Flags go first, so a leading 0 is taken as a flag and not as part of the width: "08x" gives
  // flag 0 and width 8. For texts and characters only "-" has an effect.
  while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos)
    flags += static_cast<char>(fmt[i++]);

  // A count of digits or "*"; -1 when there is none.
  auto read_count = [&](long* value) -> bool {
    if (i < fmt.size() && fmt[i] == u'*') {
      ++i;
      std::optional<DWORD_PTR> arg = Argument(options, next++);
      if (!arg) return false;
      *value = std::clamp<long>(static_cast<int32_t>(*arg), -kLargestWidth, kLargestWidth);
      return true;
    }
    bool any = false;
    long v = 0;
    while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
      // Cutting at every digit keeps v small enough that v * 10 cannot overflow, however many
      // digits the format holds.
      v = std::min(v * 10 + (fmt[i++] - u'0'), kLargestWidth);
      any = true;
    }
    *value = any ? v : -1;
    return true;
  };
  long width = -1, precision = -1;
  // This has to be noted before read_count moves past the "*". Afterwards a -1 from an argument
  // looks the same as no width at all, yet it means left-justified with width 1.
  const bool star_width = i < fmt.size() && fmt[i] == u'*';
  if (!read_count(&width)) return false;
  if (star_width && width < 0) {  // a negative width from "*" justifies left, as in printf
    flags += '-';
    width = -width;
  }
  if (i < fmt.size() && fmt[i] == u'.') {
    ++i;
    if (!read_count(&precision)) return false;
    // -1 can mean that nothing followed the dot or that a "*" argument was -1. The last character
    // consumed tells them apart: a dot in the first case, a star in the second.
    if (precision == -1 && fmt[i - 1] == u'.') precision = 0;  // "." alone is 0
    if (precision < -1) precision = -1;                        // as printf: a negative precision is none
  }

  enum class Size { kDefault, kShort, kLong, kWide, k64 } size = Size::kDefault;
  std::u16string_view rest = fmt.substr(i);
  auto take = [&](std::u16string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  // Longer prefixes are tried before their own beginnings. If "I" came before "I64", the "64d"
  // left over would fail the one-letter check below, and "ll" would likewise be taken as "l".
  if (take(u"I64") || take(u"ll")) {
    size = Size::k64;
  } else if (take(u"I32")) {
    size = Size::kLong;
  } else if (take(u"I")) {
    size = Size::k64;  // pointer-sized
  } else if (take(u"h")) {
    size = Size::kShort;
  } else if (take(u"l")) {
    size = Size::kLong;
  } else if (take(u"w")) {
    size = Size::kWide;
  }
  // Exactly one type letter must remain, so an empty format, an unknown prefix or trailing
  // characters fail the insert.
  if (rest.size() != 1) return false;
  const char16_t type = rest[0];
  const bool left = flags.find('-') != std::string::npos;

  // By now next has moved past any arguments used by "*", so it names the value itself.
  std::optional<DWORD_PTR> value = Argument(options, next);
  if (!value) return false;

  // For example, in FormatMessageA "s" reads an ANSI text and "S" a UTF-16 one, while "hs" is ANSI
  // and "ls" or "ws" UTF-16 in both functions.
  if (type == u's' || type == u'S' || type == u'c' || type == u'C') {
    // Which kind of character the argument holds: the function's own for the lower-case
    // letter, the other for the upper-case one; h and l/w say it outright.
    bool wide = (type == u's' || type == u'c') ? options.wide_function : !options.wide_function;
    if (size == Size::kShort) wide = false;
    if (size == Size::kLong || size == Size::kWide) wide = true;
    std::u16string text;
    if (type == u'c' || type == u'C') {
      text = wide ? std::u16string(1, static_cast<char16_t>(*value))
                  : AnsiToUtf16(std::string(1, static_cast<char>(*value)));
    } else {
      // The failure passes through FormatText to Format, which reports ERROR_INVALID_PARAMETER.
      if (*value == 0) return false;  // a text the caller did not give
      if (wide) {
        text = reinterpret_cast<const char16_t*>(*value);
      } else {
        text = AnsiToUtf16(reinterpret_cast<const char*>(*value));
      }
      // The precision counts UTF-16 units after conversion, not bytes of the ANSI argument.
      if (precision >= 0 && text.size() > static_cast<size_t>(precision))
        text.resize(static_cast<size_t>(precision));
    }
    Pad(out, text, width, left);
    return true;
  }

  // The C format is rebuilt from the parsed parts instead of passing the message's own text on.
  // Stars have become plain numbers by now, so snprintf gets exactly one argument, and only type
  // letters accepted by the switch reach it.
  std::string format = "%" + flags;
  if (width >= 0) format += std::to_string(width);
  if (precision >= 0) format += "." + std::to_string(precision);
  std::string printed;
  // The first snprintf call only measures. The buffer then needs one more place for the
  // terminator, which the last resize drops again.
  auto print = [&](auto number, const char* length) {
    std::string f = format + length + static_cast<char>(type);
    int n = std::snprintf(nullptr, 0, f.c_str(), number);
    if (n < 0) return false;
    printed.resize(static_cast<size_t>(n) + 1);
    std::snprintf(printed.data(), printed.size(), f.c_str(), number);
    printed.resize(static_cast<size_t>(n));
    return true;
  };
  bool ok = false;
  // The value is narrowed to the size asked for before printing, so higher bits of the argument do
  // not show: 0xFFFF prints as -1 with "hd" and as 65535 with "hu".
  switch (type) {
    case u'd':
    case u'i':
      if (size == Size::k64)
        ok = print(static_cast<long long>(static_cast<int64_t>(*value)), "ll");
      else if (size == Size::kShort)
        ok = print(static_cast<int>(static_cast<int16_t>(*value)), "");
      else
        ok = print(static_cast<int>(static_cast<int32_t>(*value)), "");
      break;
    case u'u':
    case u'x':
    case u'X':
    case u'o':
      if (size == Size::k64)
        ok = print(static_cast<unsigned long long>(*value), "ll");
      else if (size == Size::kShort)
        ok = print(static_cast<unsigned>(static_cast<uint16_t>(*value)), "");
      else
        ok = print(static_cast<unsigned>(static_cast<uint32_t>(*value)), "");
      break;
    // Pointers are 16 upper-case hex digits with leading zeros. They take only the width and "-"
    // from the format; precision and the other flags have no effect, and padding is with spaces.
    case u'p': {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(*value));
      printed = digits;
      Pad(out, Utf8ToUtf16(printed), width, left);
      return true;
    }
    default:
      return false;  // floating point and anything else the platform does not format either
  }
  if (!ok) return false;
  // No Pad here, since snprintf has already applied width and flags to the number.
  out->append(Utf8ToUtf16(printed));
  return true;
}

// Breaks lines longer than width at their last space, which the line break replaces: "hello world"
// at width 5 becomes "hello", a break, "world". Existing line breaks stay and start the count
// anew.
std::u16string Wrap(std::u16string_view text, size_t width) {
  std::u16string out;
  size_t line_start = 0;
  for (char16_t c : text) {
    out += c;
    if (c == u'\n' || c == u'\r') {
      line_start = out.size();
      continue;
    }
    if (out.size() - line_start <= width) continue;
    size_t space = out.rfind(u' ');
    // Only a space after the first character of the current line will do. One from an earlier line
    // is already settled, and breaking at the very start would leave an empty line.
    if (space != std::u16string::npos && space > line_start) {
      out.replace(space, 1, u"\r\n");
      line_start = space + 2;
    } else {
      // Without a usable space the word is split just before the character that went over: "abcd"
      // at width 3 becomes "abc", a break, "d". The new line starts at that character, now the
      // last in out.
      out.insert(out.size() - 1, u"\r\n");
      line_start = out.size() - 1;
    }
  }
  return out;
}

// Expands escapes and inserts in one pass and wraps last, so that inserted text counts towards the
// line width. Inserted text is not scanned again: a "%1" inside an argument stays as it is. On
// false, out may hold part of the message.
bool FormatText(std::u16string_view text, const FormatOptions& options, std::u16string* out) {
  out->clear();
  const bool unwrap = options.max_width != 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'%') {
      if (unwrap && (c == u'\r' || c == u'\n')) {
        // A CR LF pair becomes one space, not two. Breaks written as %n are added further down and
        // survive: "a", CR LF, "b%nc" gives "a b", a break, "c".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        *out += u' ';
      } else {
        *out += c;
      }
      continue;
    }
    // A lone % at the very end has nothing to escape and is kept.
    if (++i == text.size()) {
      *out += u'%';
      break;
    }
    c = text[i];
    // %0 ends the message: whatever follows it is dropped, including a closing line break. The
    // text so far is still wrapped.
    if (c == u'0') break;
    if (c >= u'1' && c <= u'9') {
      const size_t start = i - 1;
      size_t number = c - u'0';
      // At most two digits belong to the number, so the range is 1 to 99 and "%123" is insert 12
      // followed by a "3".
      if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9')
        number = number * 10 + (text[++i] - u'0');
      std::u16string_view fmt = u"s";
      if (i + 1 < text.size() && text[i + 1] == u'!') {
        // The search begins after the opening "!". Moving i to the closing one lets the loop go on
        // behind it. A format that is never closed fails the message even when inserts are
        // ignored.
        size_t close = text.find(u'!', i + 2);
        if (close == std::u16string_view::npos) return false;
        fmt = text.substr(i + 2, close - (i + 2));
        i = close;
      }
      if (options.ignore_inserts) {
        // Copies the insert as written, from its % to the last digit or closing "!". Escapes such
        // as %n are still replaced in this mode.
        out->append(text.substr(start, i + 1 - start));
      } else if (!FormatInsert(options, number, fmt, out)) {
        return false;
      }
      continue;
    }
    switch (c) {
      case u'n':
        out->append(u"\r\n");
        break;
      case u'r':
        *out += u'\r';
        break;
      case u't':
        *out += u'\t';
        break;
      default:
        *out += c;
        break;  // %% % %. %! and any other character stand for themselves
    }
  }
  // The mask value itself asks for folded line breaks without a limit on line length, so it skips
  // the wrapping.
  if (unwrap && options.max_width != FORMAT_MESSAGE_MAX_WIDTH_MASK) *out = Wrap(*out, options.max_width);
  return true;
}

// The message text the flags name, or the error that kept it from being found.
DWORD FindSource(DWORD flags, const void* source, DWORD message_id, DWORD language_id, bool wide,
                 std::u16string* text) {
  // A given string wins over the other source flags, and message_id and language_id are then not
  // used.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return ERROR_INVALID_PARAMETER;
    *text = wide ? std::u16string(static_cast<const char16_t*>(source))
                 : AnsiToUtf16(static_cast<const char*>(source));
    return ERROR_SUCCESS;
  }
  const bool system = flags & FORMAT_MESSAGE_FROM_SYSTEM;
  const LANGID language = static_cast<LANGID>(language_id);
  if (flags & (FORMAT_MESSAGE_FROM_FILE | FORMAT_MESSAGE_FROM_HMODULE)) {
    // This remains the result when only FORMAT_MESSAGE_FROM_HMODULE is set, since no lookup is
    // done for that flag, unless the system texts below have the message.
    DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_FILE) {
      if (!source) return ERROR_INVALID_PARAMETER;
      error = FindMessage(static_cast<const char*>(source), message_id, language, text);
      if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
    }
    // With both sources asked for, the file comes first and the system texts are the fallback. If
    // both miss, the caller gets the file's error.
    if (system && SystemMessageText(static_cast<HRESULT>(message_id), language, text)) return ERROR_SUCCESS;
    return error;
  }
  if (system) {
    return SystemMessageText(static_cast<HRESULT>(message_id), language, text) ? ERROR_SUCCESS
                                                                               : ERROR_MR_MID_NOT_FOUND;
  }
  return ERROR_INVALID_PARAMETER;
}

// Returns the formatted message in UTF-16, or nullopt with the last error set.
std::optional<std::u16string> Format(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                                     bool has_buffer, DWORD size, std::span<const DWORD_PTR> arguments,
                                     bool wide) {
  // Deliver relies on this check: it writes to the buffer unconditionally and computes size - 1,
  // which would wrap around for a size of 0. Allocating the buffer for the caller is refused.
  if (!has_buffer || size == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::u16string text;
  DWORD error = FindSource(flags, source, message_id, language_id, wide, &text);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return std::nullopt;
  }
  FormatOptions options;
  options.arguments = arguments;
  options.wide_function = wide;
  options.ignore_inserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  options.max_width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  std::u16string formatted;
  if (!FormatText(text, options, &formatted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return formatted;
}

// Size counts characters including the terminator, and the result leaves the terminator out. A
// text of 5 characters with size 5 is cut to 4, returns 4 and sets ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD Deliver(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  size_t n = text.size();
  bool cut = false;
  if (n >= size) {
    n = size - 1;
    cut = true;
    // Never leave half of a surrogate pair at the end.
    if constexpr (sizeof(Char) == 2)
      if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  // The last error is set on success too, because the count alone is ambiguous: an empty message
  // and a failure both return 0, and a cut text also returns a plausible length.
  SetLastError(cut ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id, char* buffer,
                     DWORD size, std::span<const DWORD_PTR> arguments) {
  std::optional<std::u16string> text =
      Format(flags, source, message_id, language_id, buffer != nullptr, size, arguments, false);
  if (!text) return 0;
  // Converted before cutting, because size counts ANSI characters here and the two encodings can
  // differ in length.
  std::string ansi = Utf16ToAnsi(*text);
  return Deliver(std::string_view(ansi), buffer, size);
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD message_id, DWORD language_id, char16_t* buffer,
                     DWORD size, std::span<const DWORD_PTR> arguments) {
  std::optional<std::u16string> text =
      Format(flags, source, message_id, language_id, buffer != nullptr, size, arguments, true);
  if (!text) return 0;
  return Deliver(std::u16string_view(*text), buffer, size);
}
