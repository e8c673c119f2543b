/*
 * Cuts text into pieces, compares names without regard to case, reads integers, and converts
 * between the console's UTF-8 and the UTF-16 of interface calls. SplitText keeps just the texts of
 * SplitPieces. NamesEqual and NameLess both compare the output of Folded, so equality and map
 * order agree. Both ToConsole overloads pass through Printable. The functions share no state and
 * need no order of calls.
 */
#include "shell/src/shell_text.h"

#include <climits>

#include "platform/sys/text.h"

namespace zelvo::shell {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::u16string Folded(std::string_view text) {
  return FoldCase(Utf8ToUtf16(text));
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<TextPiece> SplitPieces(std::string_view text, char separator) {
  std::vector<TextPiece> pieces;
  bool quoted = false;
  int depth = 0;
  size_t start = 0;
  auto finish = [&](size_t end) {
    size_t begin = start;
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    // Tested before quotes come off: a blank stretch gives no piece, but "" written as two quotes
    // gives a piece with empty text.
    if (begin == end) return;
    TextPiece piece;
    piece.begin = begin;
    piece.end = end;
    std::string_view body = text.substr(begin, end - begin);
    if (body.front() == '"') {
      body.remove_prefix(1);
      // A lone quote leaves body empty here, and back() needs at least one character.
      if (!body.empty() && body.back() == '"') body.remove_suffix(1);
    }
    piece.text = std::string(body);
    pieces.push_back(std::move(piece));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Quotes toggle inside brackets too, while brackets inside quotes do not count. With ';' as
    // separator, a;[b;c];"d;e" gives a, [b;c] and d;e.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '[') {
      ++depth;
    } else if (!quoted && c == ']') {
      // A stray ']' must not take depth below zero, or the depth == 0 test would fail for later
      // separators.
      if (depth > 0) --depth;
    } else if (c == separator && !quoted && depth == 0) {
      finish(i);
      start = i + 1;
    }
  }
  // The last piece has no separator after it; an unclosed quote or bracket also runs to here as
  // one piece.
  finish(text.size());
  return pieces;
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
  std::vector<std::string> texts;
  for (TextPiece& piece : SplitPieces(text, separator)) texts.push_back(std::move(piece.text));
  return texts;
}

std::string UpperName(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string upper(text);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }
  return Utf16ToUtf8(Folded(text));
}

bool NamesEqual(std::string_view a, std::string_view b) {
  return Folded(a) == Folded(b);
}

bool NameLess::operator()(const std::string& a, const std::string& b) const {
  return Folded(a) < Folded(b);
}

bool IsYes(std::string_view value) {
  return NamesEqual(value, "1") || NamesEqual(value, "true") || NamesEqual(value, "yes");
}

namespace {

// Texts that come from the server or from files reach the terminal without control characters
// (an escape sequence in a name could rewrite the screen or the terminal's settings): tabs and
// line ends stay, the rest of C0, DEL and C1 become "?".
std::string Printable(std::u16string_view text) {
  std::u16string clean(text);
  for (char16_t& c : clean) {
    const bool c0 = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
    if (c0 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  }
  return Utf16ToUtf8(clean);
}

}  // namespace

std::string ToConsole(const OLECHAR* text) {
  return text ? Printable(text) : std::string();
}
std::string ToConsole(const Bstr& text) {
  // The stored length is used, so an embedded null becomes "?" instead of ending the text.
  return text.Get() ? Printable(std::u16string_view(text.Get(), SysStringLen(text.Get()))) : std::string();
}

Bstr ToBstr(std::string_view text, bool empty_is_null) {
  if (text.empty() && empty_is_null) return Bstr();
  return Bstr(Utf8ToUtf16(text));
}

int TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps value far from overflowing long long. The extra 1 lets "-2147483648"
    // through exactly, while "2147483648" is clamped to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace zelvo::shell
