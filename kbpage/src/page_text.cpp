// Texts between the page's controls and the knowledge base object.
#include "kbpage/src/page_text.h"

#include <algorithm>
#include <vector>

#include "platform/ui/dialogs.h"

namespace zelvo::zkbpps {

namespace {

// Characters outside a to z pass unchanged, so "ñ" and "Ñ" stay different.
char16_t FoldAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

/// Zeroes memory in a way the compiler may not leave out.
void Zero(char16_t* data, size_t count) {
  volatile char16_t* p = data;
  for (size_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace

std::u16string DlgItemText(HWND dialog, int id, size_t limit) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return {};
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  // One unit more for the terminator: a text of 300 with limit 260 gives a buffer of 261.
  const size_t size = std::min(static_cast<size_t>(length), limit) + 1;
  std::vector<char16_t> buffer(size, u'\0');
  const UINT copied = GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(size));
  std::u16string text(buffer.data(), std::min<size_t>(copied, size - 1));
  // The edit may hold a password; the caller wipes the returned string itself, as the security
  // dialog does.
  Zero(buffer.data(), buffer.size());
  return text;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::u16string ToUpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), FoldAscii);
  return upper;
}

bool ReadDecimal(std::u16string_view text, size_t max_digits, unsigned long* value) {
  // Leading zeros count as digits: with a maximum of 5, "00080" gives 80 and "000080" is refused,
  // leaving *value untouched.
  if (text.empty() || text.size() > max_digits) return false;
  unsigned long number = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + static_cast<unsigned long>(c - u'0');
  }
  *value = number;
  return true;
}

void Wipe(std::u16string* text) {
  // Zeroing comes first: clear() resets the length but need not erase the characters.
  Zero(text->data(), text->size());
  text->clear();
}

void Wipe(Bstr* text) {
  if (text->Get()) Zero(text->Get(), SysStringLen(text->Get()));
  text->Reset();
}

}  // namespace zelvo::zkbpps
