/*
 * Views the text of a string or byte-array value as UTF-16, copying no more than an odd last byte,
 * and scans text for characters XML 1.0 cannot hold. ValueTextOf finds the data behind a VARIANT
 * and hands byte arrays to ByteArrayText. The views point into the value's own memory, so the
 * value must outlive them.
 */
#include "common/src/xml_characters.h"

#include "platform/com/safearray.h"

bool ByteArrayText(const SAFEARRAY* array, ValueText* text) {
  if (!array || array->cDims != 1 || array->cbElements != 1 || !array->pvData) return false;
  const size_t count = array->rgsabound[0].cElements;
  const auto* bytes = static_cast<const uint8_t*>(array->pvData);
  // Five bytes give two units here, and the fifth byte, zero-extended, becomes pieces[1]. An even
  // count leaves pieces[1] as it was, so text should come in fresh.
  text->pieces[0] = std::u16string_view(reinterpret_cast<const char16_t*>(bytes), count / 2);
  if (count % 2) {
    text->last_unit = bytes[count - 1];
    text->pieces[1] = std::u16string_view(&text->last_unit, 1);
  }
  return true;
}

bool ValueTextOf(const VARIANT& value, ValueText* text) {
  const VARIANT* direct = &value;
  if (direct->vt == (VT_BYREF | VT_VARIANT)) {
    if (!direct->pvarVal) return false;
    direct = direct->pvarVal;
  }
  const bool by_ref = (direct->vt & VT_BYREF) != 0;
  if (by_ref && !direct->byref) return false;
  switch (direct->vt & ~VT_BYREF) {
    case VT_BSTR: {
      const BSTR bstr = by_ref ? *direct->pbstrVal : direct->bstrVal;
      // SysStringLen counts embedded zeros, so a scan meets them. A null BSTR is an empty text,
      // not a refusal.
      text->pieces[0] = bstr ? std::u16string_view(bstr, SysStringLen(bstr)) : std::u16string_view();
      return true;
    }
    case VT_ARRAY | VT_UI1:
      return ByteArrayText(by_ref ? *direct->pparray : direct->parray, text);
    default:
      return false;
  }
}

int32_t FirstUnwritableCharacter(const ValueText& text) {
  // Outlives the piece loop: a high surrogate that ends one piece is judged by the next unit. D83D
  // followed by 'A' returns D83D, not 'A'.
  char16_t pending_high = 0;
  for (const std::u16string_view piece : text.pieces) {
    for (const char16_t c : piece) {
      const bool low = c >= 0xDC00 && c <= 0xDFFF;
      if (pending_high) {
        if (!low) return pending_high;
        pending_high = 0;
        continue;
      }
      if (c >= 0xD800 && c <= 0xDBFF) {
        pending_high = c;
        continue;
      }
      if (low || (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) return c;
    }
  }
  return pending_high ? pending_high : -1;
}

std::u16string CharacterName(uint32_t c) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string name = u"U+";
  // Shifts 12, 8, 4, 0 give four digits: 0x1F becomes U+001F. Bits above the low 16 are dropped.
  for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(c >> shift) & 0xF];
  return name;
}

int32_t FirstUnwritableCharacter(std::u16string_view text) {
  ValueText pieces;
  pieces.pieces[0] = text;
  return FirstUnwritableCharacter(pieces);
}
