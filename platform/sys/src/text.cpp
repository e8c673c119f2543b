#include "platform/sys/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/sys/win_errors.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones keep their C1 code points.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsUtf8(UINT code_page) { return code_page == CP_UTF8; }

}  // namespace

int AnsiByteOf(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

void Utf8ToUtf16(std::string_view text, std::u16string* out) {
  // Every byte gives at most one unit (a four-byte sequence gives two), so the units are
  // written straight into storage sized for the worst case and the length is set at the end.
  const size_t n = text.size();
  out->resize(n);
  char16_t* const begin = out->data();
  char16_t* to = begin;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, most of most texts, are widened eight bytes at a time.
    for (uint64_t eight = 0; i + 8 <= n; i += 8, to += 8) {
      std::memcpy(&eight, bytes + i, sizeof eight);
      if (eight & 0x8080808080808080ull) break;
      for (size_t k = 0; k < 8; ++k) to[k] = static_cast<char16_t>(bytes[i + k]);
    }
    if (i == n) break;
    unsigned char b = bytes[i];
    if (b < 0x80) {
      *to++ = static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // The well-formed sequences of the Unicode standard: the second byte's range depends on
    // the lead, which rules out overlong forms, surrogates and values past U+10FFFF.
    char32_t cp;
    size_t extra;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F, extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F, extra = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07, extra = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      *to++ = kReplacement;
      ++i;
      continue;
    }
    // A sequence broken off (by the end of the text or by a byte that cannot follow) is one
    // U+FFFD; the byte that broke it is read again on its own.
    size_t k = 1;
    for (; k <= extra && i + k < n; ++k) {
      unsigned char c = bytes[i + k];
      if (c < low || c > high) break;
      cp = (cp << 6) | (c & 0x3F);
      low = 0x80, high = 0xBF;
    }
    if (k <= extra) {
      *to++ = kReplacement;
      i += k;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(cp);
    }
  }
  out->resize(static_cast<size_t>(to - begin));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16(text, &out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // The ASCII the text starts with (often all of it) is one byte a unit, written in place.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == text.size()) return out;
  out.reserve(text.size() + (text.size() - ascii) * 2);
  for (size_t i = ascii; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    out += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::u16string Utf8OrAnsiToUtf16(std::string_view text, bool* utf8) {
  if (utf8) *utf8 = false;
  const bool beyond_ascii =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (beyond_ascii) {
    std::u16string wide = Utf8ToUtf16(text);
    // Invalid UTF-8 does not come back the same.
    if (Utf16ToUtf8(wide) == text) {
      if (utf8) *utf8 = true;
      return wide;
    }
  }
  return AnsiToUtf16(text);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A surrogate pair is one character the code page cannot hold: one "?".
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    int b = AnsiByteOf(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

bool MatchWildcards(std::u16string_view text, std::u16string_view pattern, char16_t any_run,
                    char16_t any_one) {
  constexpr size_t kNone = std::u16string_view::npos;
  size_t t = 0, p = 0, star = kNone, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] != any_run && (pattern[p] == any_one || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == any_run) {
      star = p++;
      resume = t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == any_run) ++p;
  return p == pattern.size();
}

std::u16string EscapeControls(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    const bool c0 = c < 0x20 || c == 0x7F;
    // C1 controls steer a terminal as C0 do (U+009B opens a control sequence); the line and
    // paragraph separators end a line for many readers of a log.
    const bool c1 = c >= 0x80 && c <= 0x9F;
    const bool separator = c == 0x2028 || c == 0x2029;
    if (!c0 && !c1 && !separator) {
      escaped += c;
      continue;
    }
    if (separator) {
      escaped += u"\\u";
      escaped += kHex[c >> 12];
      escaped += kHex[(c >> 8) & 0xF];
    } else {
      escaped += u"\\x";
    }
    escaped += kHex[(c >> 4) & 0xF];
    escaped += kHex[c & 0xF];
  }
  return escaped;
}

std::u16string FoldCase(std::u16string_view text) {
  // Per code unit upper-casing, like the platform's own case-insensitive name comparison:
  // the length never changes and the result does not depend on the locale.
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
    } else if (c < 0xD800 || c > 0xDFFF) {
      UChar32 upper = u_toupper(c);
      if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
    }
  }
  return out;
}

size_t StrLen16(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

int MultiByteToWideChar(UINT code_page, DWORD /*flags*/, const char* in, int in_len, WCHAR* out, int out_len) {
  if (!in || in_len < -1 || in_len == 0 || out_len < 0 || (out_len > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = in_len == -1 ? strlen(in) + 1 : static_cast<size_t>(in_len);
  std::string_view view(in, n);
  std::u16string wide = IsUtf8(code_page) ? Utf8ToUtf16(view) : AnsiToUtf16(view);
  if (out_len == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(out_len)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), out);
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD /*flags*/, const WCHAR* in, int in_len, char* out, int out_len,
                        const char* default_char, BOOL* used_default) {
  if (!in || in_len < -1 || in_len == 0 || out_len < 0 || (out_len > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = in_len == -1 ? StrLen16(in) + 1 : static_cast<size_t>(in_len);
  std::u16string_view view(in, n);
  std::string narrow;
  if (used_default) *used_default = FALSE;
  if (IsUtf8(code_page)) {
    narrow = Utf16ToUtf8(view);
  } else {
    char fallback = default_char ? *default_char : '?';
    for (size_t i = 0; i < view.size(); ++i) {
      char16_t c = view[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < view.size() && view[i + 1] >= 0xDC00 && view[i + 1] <= 0xDFFF) ++i;
      int b = AnsiByteOf(c);
      if (b < 0) {
        narrow += fallback;
        if (used_default) *used_default = TRUE;
      } else {
        narrow += static_cast<char>(b);
      }
    }
  }
  if (out_len == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(out_len)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(out, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

int CopyTextOut(std::u16string_view text, WCHAR* out, int out_size) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (out_size == 0) return needed;
  if (out_size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return needed;
}
