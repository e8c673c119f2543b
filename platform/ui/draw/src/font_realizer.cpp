// The realiser behind IFont::get_hFont, installed when the library is loaded.
#include "platform/com/font.h"
#include "platform/ui/draw/src/gdi_internal.h"

namespace {

HRESULT Realize(const FONTDESC& desc, HFONT* font) {
  if (!font) return E_POINTER;
  LOGFONTW lf{};
  // Points at 96 dots per inch: a height of size * 96 / 72 pixels, as a character height.
  const long long tenths_of_pixels = desc.cySize.int64 * 96 / 72 / 1000;
  lf.lfHeight = -static_cast<LONG>(std::max<long long>(1, (tenths_of_pixels + 5) / 10));
  lf.lfWeight = desc.sWeight;
  lf.lfItalic = desc.fItalic ? 1 : 0;
  lf.lfUnderline = desc.fUnderline ? 1 : 0;
  lf.lfStrikeOut = desc.fStrikethrough ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(desc.sCharset);
  for (int i = 0; desc.lpstrName && desc.lpstrName[i] && i < LF_FACESIZE - 1; ++i) {
    lf.lfFaceName[i] = desc.lpstrName[i];
  }
  *font = CreateFontIndirectW(&lf);
  return *font ? S_OK : E_OUTOFMEMORY;
}

void Release(HFONT font) {
  DeleteObject(font);
}

constexpr FontRealizer kRealizer{&Realize, &Release};

[[maybe_unused]] const bool kInstalled = (SetFontRealizer(&kRealizer), true);

}  // namespace
