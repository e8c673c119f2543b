// OLE colours: translation of each kind of value and the system colour table.
#include "platform/com/color.h"

#include <gtest/gtest.h>

#include <iterator>

#include "testing/hr_matchers.h"

namespace {

// Pins down colour values in two steps: compile-time assertions fix the byte layout of the colour
// macros, then two tests compare OleTranslateColor and GetSysColor with tables of expected
// results. The first test sends rgb, palette and system values through translation, with and
// without a palette, along with values that must be refused. The second checks the system colour
// table index by index and then translates the same indexes, so the two functions cannot drift
// apart unnoticed.
static_assert(RGB(0x12, 0x34, 0x56) == 0x00563412u);
// The getters undo that layout: red is the low byte, 0x12, green the next, 0x34, and blue bits 16
// to 23, 0x56.
static_assert(GetRValue(0x00563412u) == 0x12 && GetGValue(0x00563412u) == 0x34 &&
              GetBValue(0x00563412u) == 0x56);
// The top byte marks the kind of value. PALETTERGB puts 0x02 over the same blue, green, red order,
// so 1, 2, 3 gives 0x02030201; PALETTEINDEX puts 0x01 over the index.
static_assert(PALETTERGB(1, 2, 3) == 0x02030201u && PALETTEINDEX(7) == 0x01000007u);

TEST(OleTranslateColorTest, EachKindOfValue) {
  // Serves as a non-null palette handle. The cases tell apart null and non-null, and no expected
  // colour depends on what the handle points to.
  int palette_object = 0;
  HPALETTE palette = &palette_object;
  struct Case {
    const char* what;
    OLE_COLOR color;
    HPALETTE palette;
    HRESULT hr;
    COLORREF expected;
  };
  // A palette turns plain 0x00563412 into 0x02563412 but leaves a palette index alone, and a
  // system colour gets no 0x02 mark either. Under the top byte 0x80 the whole remainder is the
  // index, so 0x80000100 must fail instead of being cut down to index 0.
  const Case kCases[] = {
      {"rgb", 0x00563412u, nullptr, S_OK, 0x00563412u},
      {"rgb with a palette becomes palette-relative", 0x00563412u, palette, S_OK, 0x02563412u},
      {"palette index", 0x01000005u, nullptr, S_OK, 0x01000005u},
      {"palette index with a palette", 0x01000005u, palette, S_OK, 0x01000005u},
      {"palette-relative", 0x02563412u, nullptr, S_OK, 0x02563412u},
      {"system button face", 0x80000000u | COLOR_BTNFACE, nullptr, S_OK, RGB(240, 240, 240)},
      {"system window", 0x80000005u, nullptr, S_OK, RGB(255, 255, 255)},
      {"system window text", 0x80000008u, nullptr, S_OK, RGB(0, 0, 0)},
      {"system highlight", 0x8000000Du, nullptr, S_OK, RGB(0, 120, 215)},
      {"system tooltip background", 0x80000018u, nullptr, S_OK, RGB(255, 255, 225)},
      {"system scroll bar, the first", 0x80000000u, nullptr, S_OK, RGB(200, 200, 200)},
      {"system menu bar, the last", 0x8000001Eu, nullptr, S_OK, RGB(240, 240, 240)},
      {"system colour with a palette", 0x80000012u, palette, S_OK, RGB(0, 0, 0)},
      {"system index past the table", 0x8000001Fu, nullptr, E_INVALIDARG, 0},
      {"system index in a higher byte", 0x80000100u, nullptr, E_INVALIDARG, 0},
      {"system index in the top byte", 0x80FF0000u, nullptr, E_INVALIDARG, 0},
      {"high byte 0x03", 0x03000000u, nullptr, E_INVALIDARG, 0},
      {"high byte 0x40", 0x40000001u, nullptr, E_INVALIDARG, 0},
      {"high byte 0x81", 0x81000000u, nullptr, E_INVALIDARG, 0},
      {"high byte 0xFF", 0xFFFFFFFFu, nullptr, E_INVALIDARG, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A value that no row expects, so a write on the failure path would show.
    COLORREF out = 0xDEADBEEF;
    EXPECT_HR(c.hr, OleTranslateColor(c.color, c.palette, &out));
    EXPECT_EQ(SUCCEEDED(c.hr) ? c.expected : 0xDEADBEEF, out);  // untouched on failure
    // The output pointer may be null: the same result code must come back, which lets a caller
    // test a value without taking its colour.
    EXPECT_HR(c.hr, OleTranslateColor(c.color, c.palette, nullptr));
  }
}

TEST(GetSysColorTest, DefaultSchemeAndIndexesOutsideIt) {
  struct Case {
    int index;
    const char* name;
    COLORREF color;
  };
  // The 31 rows cover indexes 0 to 30 as long as each row has its own index, which is what the
  // count below relies on. Index 25 belongs to no element and is expected to be black.
  const Case kScheme[] = {
      {COLOR_SCROLLBAR, "COLOR_SCROLLBAR", RGB(200, 200, 200)},
      {COLOR_BACKGROUND, "COLOR_BACKGROUND", RGB(0, 0, 0)},
      {COLOR_ACTIVECAPTION, "COLOR_ACTIVECAPTION", RGB(153, 180, 209)},
      {COLOR_INACTIVECAPTION, "COLOR_INACTIVECAPTION", RGB(191, 205, 219)},
      {COLOR_MENU, "COLOR_MENU", RGB(240, 240, 240)},
      {COLOR_WINDOW, "COLOR_WINDOW", RGB(255, 255, 255)},
      {COLOR_WINDOWFRAME, "COLOR_WINDOWFRAME", RGB(100, 100, 100)},
      {COLOR_MENUTEXT, "COLOR_MENUTEXT", RGB(0, 0, 0)},
      {COLOR_WINDOWTEXT, "COLOR_WINDOWTEXT", RGB(0, 0, 0)},
      {COLOR_CAPTIONTEXT, "COLOR_CAPTIONTEXT", RGB(0, 0, 0)},
      {COLOR_ACTIVEBORDER, "COLOR_ACTIVEBORDER", RGB(180, 180, 180)},
      {COLOR_INACTIVEBORDER, "COLOR_INACTIVEBORDER", RGB(244, 247, 252)},
      {COLOR_APPWORKSPACE, "COLOR_APPWORKSPACE", RGB(171, 171, 171)},
      {COLOR_HIGHLIGHT, "COLOR_HIGHLIGHT", RGB(0, 120, 215)},
      {COLOR_HIGHLIGHTTEXT, "COLOR_HIGHLIGHTTEXT", RGB(255, 255, 255)},
      {COLOR_BTNFACE, "COLOR_BTNFACE", RGB(240, 240, 240)},
      {COLOR_BTNSHADOW, "COLOR_BTNSHADOW", RGB(160, 160, 160)},
      {COLOR_GRAYTEXT, "COLOR_GRAYTEXT", RGB(109, 109, 109)},
      {COLOR_BTNTEXT, "COLOR_BTNTEXT", RGB(0, 0, 0)},
      {COLOR_INACTIVECAPTIONTEXT, "COLOR_INACTIVECAPTIONTEXT", RGB(0, 0, 0)},
      {COLOR_BTNHIGHLIGHT, "COLOR_BTNHIGHLIGHT", RGB(255, 255, 255)},
      {COLOR_3DDKSHADOW, "COLOR_3DDKSHADOW", RGB(105, 105, 105)},
      {COLOR_3DLIGHT, "COLOR_3DLIGHT", RGB(227, 227, 227)},
      {COLOR_INFOTEXT, "COLOR_INFOTEXT", RGB(0, 0, 0)},
      {COLOR_INFOBK, "COLOR_INFOBK", RGB(255, 255, 225)},
      {25, "25, no element", RGB(0, 0, 0)},
      {COLOR_HOTLIGHT, "COLOR_HOTLIGHT", RGB(0, 102, 204)},
      {COLOR_GRADIENTACTIVECAPTION, "COLOR_GRADIENTACTIVECAPTION", RGB(185, 209, 234)},
      {COLOR_GRADIENTINACTIVECAPTION, "COLOR_GRADIENTINACTIVECAPTION", RGB(215, 228, 242)},
      {COLOR_MENUHILIGHT, "COLOR_MENUHILIGHT", RGB(51, 153, 255)},
      {COLOR_MENUBAR, "COLOR_MENUBAR", RGB(240, 240, 240)},
  };
  static_assert(std::size(kScheme) == COLOR_MENUBAR + 1, "every index of the scheme");
  for (const Case& c : kScheme) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color, GetSysColor(c.index));
  }
  // Outside the table the answer is 0, which is also the value of black, so a caller cannot tell a
  // bad index from a black element. 31 is the first index past the end.
  for (int index : {-1, COLOR_MENUBAR + 1, 255, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(0u, GetSysColor(index));
  }
  // Translation of a system colour is the table's colour.
  for (int index = COLOR_SCROLLBAR; index <= COLOR_MENUBAR; ++index) {
    SCOPED_TRACE(index);
    COLORREF out = 0;
    // Index 25 is part of this range too, so the gap in the scheme translates with S_OK instead of
    // failing.
    EXPECT_HR(S_OK, OleTranslateColor(0x80000000u | static_cast<DWORD>(index), nullptr, &out));
    EXPECT_EQ(GetSysColor(index), out);
    // The result is a plain RGB value: neither the 0x80 mark nor a palette mark may be left in the
    // top byte.
    EXPECT_EQ(0u, out >> 24);
  }
}

}  // namespace
