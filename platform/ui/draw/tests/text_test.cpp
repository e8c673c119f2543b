// Text: DrawText's layout on the recording context, golden extents in the pinned font, vertical
// text, metrics, font families and fonts realised from IFont.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/font.h"
#include "platform/ui/draw/tests/pixel_helpers.h"
#include "platform/ui/recording_dc.h"
#include "testing/hr_matchers.h"

namespace {

// A drawn line as the recording context reports it.
struct DrawnLine {
  long long x;
  long long y;
  long long width;
  std::u16string text;
  // Lets EXPECT_EQ compare whole lists of lines, so a wrong position, width, text or number of
  // lines fails one check.
  bool operator==(const DrawnLine&) const = default;
};

// gtest prints mismatches through this operator. Each UTF-16 unit is narrowed to a char, which
// keeps the ASCII texts of the tables below readable.
std::ostream& operator<<(std::ostream& out, const DrawnLine& line) {
  std::string text(line.text.begin(), line.text.end());
  return out << "{" << line.x << ", " << line.y << ", " << line.width << ", \"" << text << "\"}";
}

// Keeps the "TextLine" records in drawing order and drops other calls. The first three arguments
// of a record are taken as x, y and width. Text that is only measured must leave no such record,
// which the DT_CALCRECT tests rely on.
std::vector<DrawnLine> LinesOf(HDC dc) {
  std::vector<DrawnLine> lines;
  for (const RecordedCall& call : RecordedCalls(dc)) {
    if (call.name == "TextLine") lines.push_back(DrawnLine{call.args[0], call.args[1], call.args[2], call.text});
  }
  return lines;
}

// With the recording context's default 16-pixel font: blank and "i" 4 wide, "m" 12, others 8;
// lines 16 high, 18 with the external leading.
TEST(DrawTextTest, LayoutTable) {
  struct Case {
    const char* name;
    const char16_t* text;
    RECT rect;
    UINT format;
    std::vector<DrawnLine> lines;
    // DrawText's answer, measured from the top of the rectangle to the bottom of the last line, so
    // an alignment offset counts: 14 + 16 = 30 for the bottom case and 7 + 16 = 23 for the
    // vertically centred one.
    int height;
  };
  const UINT kFrame = DT_END_ELLIPSIS | DT_EXTERNALLEADING;
  // Widths are sums over characters: "ab cd" is 16 + 4 + 16 = 36. The expected values also take
  // "." and "l" as 4 wide, so "abcd..." is 32 + 12 = 44 and exactly fills its rectangle, and "Save
  // & close" is 32 + 4 + 8 + 4 + 36 = 84. An odd remainder rounds down: centring 16 between 10 and
  // 41 leaves 15, so x is 10 + 7 = 17.
  const Case kCases[] = {
      {"fits on one line", u"ab cd", {0, 0, 100, 50}, DT_WORDBREAK, {{0, 0, 36, u"ab cd"}}, 16},
      {"breaks at the blank", u"abc defg", {0, 0, 40, 50}, DT_WORDBREAK, {{0, 0, 24, u"abc"}, {0, 16, 32, u"defg"}}, 32},
      {"blanks at a break are dropped", u"ab   cd", {0, 0, 20, 50}, DT_WORDBREAK, {{0, 0, 16, u"ab"}, {0, 16, 16, u"cd"}}, 32},
      {"a long word stays whole", u"a abcdefgh b", {0, 0, 30, 90}, DT_WORDBREAK,
       {{0, 0, 8, u"a"}, {0, 16, 64, u"abcdefgh"}, {0, 32, 8, u"b"}}, 48},
      {"line breaks", u"ab\r\ncd\nef\rg", {0, 0, 100, 90}, 0,
       {{0, 0, 16, u"ab"}, {0, 16, 16, u"cd"}, {0, 32, 16, u"ef"}, {0, 48, 8, u"g"}}, 64},
      {"external leading", u"abc defg", {0, 0, 40, 50}, DT_WORDBREAK | kFrame,
       {{0, 0, 24, u"abc"}, {0, 18, 32, u"defg"}}, 36},
      {"centred", u"ab", {10, 0, 41, 20}, DT_CENTER | DT_SINGLELINE, {{17, 0, 16, u"ab"}}, 16},
      {"right", u"ab", {10, 0, 40, 20}, DT_RIGHT | DT_SINGLELINE, {{24, 0, 16, u"ab"}}, 16},
      {"bottom", u"ab", {0, 0, 40, 30}, DT_BOTTOM | DT_SINGLELINE, {{0, 14, 16, u"ab"}}, 30},
      {"vertically centred", u"ab", {0, 10, 40, 41}, DT_VCENTER | DT_SINGLELINE, {{0, 17, 16, u"ab"}}, 23},
      {"end ellipsis", u"abcdefgh", {0, 0, 44, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, 44, u"abcd..."}}, 16},
      {"ellipsis on the long word only", u"ab abcdefgh", {0, 0, 44, 60}, DT_WORDBREAK | DT_END_ELLIPSIS,
       {{0, 0, 16, u"ab"}, {0, 16, 44, u"abcd..."}}, 32},
      {"nothing fits", u"abcdefgh", {0, 0, 5, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, 12, u"..."}}, 16},
      {"prefix", u"&Save && close", {0, 0, 200, 20}, DT_SINGLELINE, {{0, 0, 84, u"Save & close"}}, 16},
      {"no prefix", u"a&b", {0, 0, 200, 20}, DT_SINGLELINE | DT_NOPREFIX, {{0, 0, 24, u"a&b"}}, 16},
      {"empty", u"", {0, 0, 200, 20}, DT_WORDBREAK, {{0, 0, 0, u""}}, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A context for each case keeps the recorded lines of one case out of the next.
    HDC dc = CreateRecordingDC();
    RECT rect = c.rect;
    EXPECT_EQ(c.height, DrawText(dc, c.text, -1, &rect, c.format));
    EXPECT_EQ(c.lines, LinesOf(dc));
    // Without DT_CALCRECT the caller's rectangle must come back unchanged.
    EXPECT_TRUE(EqualRect(&rect, &c.rect));
    DeleteDC(dc);
  }
}

// With DT_CALCRECT the left and top stay, while right and bottom are worked out from the text,
// whether that makes the rectangle larger or smaller. In the first case "aa bb" needs 36 but only
// 25 is there, so each word gets its own line: right is 5 + 16 = 21 and bottom is 5 + 3 * 18 = 59.
TEST(DrawTextTest, CalcRectGrowsAndShrinks) {
  struct Case {
    const char* name;
    const char16_t* text;
    RECT rect;
    UINT format;
    RECT expected;
  };
  // DT_END_ELLIPSIS must not shorten what is measured: the eight-letter word reports its full 64
  // although the rectangle starts 30 wide.
  const UINT kWrap = DT_WORDBREAK | DT_END_ELLIPSIS | DT_EXTERNALLEADING | DT_CALCRECT;
  const Case kCases[] = {
      {"wraps into three lines", u"aa bb cc", {5, 5, 30, 10}, kWrap, {5, 5, 21, 59}},
      {"narrower text shrinks the width", u"ab", {0, 0, 100, 0}, kWrap, {0, 0, 16, 18}},
      {"a long word widens it", u"abcdefgh", {0, 0, 30, 0}, kWrap, {0, 0, 64, 18}},
      {"single line", u"abc def", {0, 0, 10, 0}, DT_SINGLELINE | DT_CALCRECT, {0, 0, 52, 16}},
      {"empty text keeps one line", u"", {0, 0, 10, 0}, kWrap, {0, 0, 0, 18}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HDC dc = CreateRecordingDC();
    RECT rect = c.rect;
    DrawText(dc, c.text, -1, &rect, c.format);
    EXPECT_EQ(c.expected.left, rect.left);
    EXPECT_EQ(c.expected.top, rect.top);
    EXPECT_EQ(c.expected.right, rect.right);
    EXPECT_EQ(c.expected.bottom, rect.bottom);
    EXPECT_TRUE(LinesOf(dc).empty());
    DeleteDC(dc);
  }
}

TEST(DrawTextTest, AHugeTextFromOutsideIsLaidOutInOnePass) {
  // 600,000 characters of short words on one wide line, and cut narrow: each word is measured
  // once, so neither takes long.
  std::u16string text;
  while (text.size() < 600000) text += u"ab ";
  HDC dc = CreateRecordingDC();
  // The text is 200,000 repeats of "ab ", each 20 wide, so about 4,000,000 in all. That is far
  // below 1 << 30 (1,073,741,824), so nothing wraps and the height stays one line of 16.
  RECT wide{0, 0, 1 << 30, 10};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &wide, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(16, wide.bottom);
  RECT narrow{0, 0, 100, 10};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
  // The measuring call records no line, so the single line found here comes from the ellipsis
  // call.
  const std::vector<DrawnLine> lines = LinesOf(dc);
  ASSERT_EQ(1u, lines.size());
  EXPECT_LE(lines[0].width, 100);
  DeleteDC(dc);
}

// Measures a wrapped text, draws it into the measured rectangle and checks that both passes agree
// on the height and that no pixel falls outside. A difference in line breaking between measuring
// and drawing would show up here.
TEST(DrawTextTest, CalcRectAndDrawingAgreeInTheRealFont) {
  MemoryCanvas canvas(300, 200);
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  const char16_t* text = u"Proceso de compras con aprobación del gerente";
  // The rectangle starts with no height; only its width of 100 steers the wrapping, and the bottom
  // comes from the measurement.
  RECT measured{10, 10, 110, 10};
  const int height = DrawText(canvas.dc(), text, -1, &measured, DT_WORDBREAK | DT_EXTERNALLEADING | DT_CALCRECT);
  EXPECT_GT(height, 30);
  EXPECT_LE(measured.right, 110);
  // No text background is painted, so the marked pixels are those of the glyphs.
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT drawn = measured;
  EXPECT_EQ(height, DrawText(canvas.dc(), text, -1, &drawn, DT_WORDBREAK | DT_EXTERNALLEADING));
  for (const POINT& p : canvas.Marked()) {
    // PtInRect leaves out the right and bottom edges, so a pixel at x == measured.right already
    // fails.
    EXPECT_TRUE(PtInRect(&measured, p)) << p.x << "," << p.y;
  }
  EXPECT_FALSE(canvas.Marked().empty());
  // The earlier font goes back before DeleteObject, because a font should not be deleted while a
  // context has it selected.
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

// Extents in Liberation Sans, which the fontconfig file of the tests pins: a change here means
// another font or another hinting answered.
TEST(TextMetricsTest, GoldenExtentsInThePinnedFont) {
  struct Case {
    const char16_t* face;
    int height;
    int weight;
    const char16_t* text;
    SIZE extent;
  };
  // A negative height asks for a character height rather than a cell height, so the line extent is
  // larger: -11 gives 13 and -13 gives 15. The Courier row shows fixed pitch, 6 characters of 8 =
  // 48.
  const Case kCases[] = {
      {u"Arial", -11, FW_NORMAL, u"Proceso", {41, 13}},
      {u"Arial", -13, FW_NORMAL, u"Carpeta", {45, 15}},
      {u"MS Sans Serif", -11, FW_BOLD, u"Proyecto", {47, 13}},
      {u"Courier", -13, FW_NORMAL, u"abcdef", {48, 15}},
  };
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Case& c : kCases) {
    HFONT font = CreateFontW(c.height, 0, 0, 0, c.weight, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32(dc, c.text, static_cast<int>(std::u16string_view(c.text).size()), &extent));
    EXPECT_EQ(c.extent.cx, extent.cx) << std::string(c.text, c.text + 3);
    EXPECT_EQ(c.extent.cy, extent.cy) << std::string(c.text, c.text + 3);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

TEST(TextMetricsTest, MetricsFollowTheFontAndTheMapping) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 1, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  // The font was asked for with character height 20, and the cell height adds internal leading to
  // it, hence a range instead of one number.
  EXPECT_GE(tm.tmHeight, 20);
  EXPECT_LE(tm.tmHeight, 24);
  EXPECT_EQ(FW_BOLD, tm.tmWeight);
  EXPECT_EQ(1, tm.tmItalic);
  SIZE at_one{};
  GetTextExtentPoint32(dc, u"Carpeta", 7, &at_one);
  // At zoom 200 the font is realised twice as large and the extent in logical units stays
  // close to the unzoomed one.
  SetMapMode(dc, MM_ISOTROPIC);
  // In MM_ISOTROPIC the window extent has to be set before the viewport extent, since the viewport
  // is adjusted to keep both axes equal. 200 over 100 makes one logical unit two pixels.
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 200, 200, nullptr);
  SIZE at_two{};
  GetTextExtentPoint32(dc, u"Carpeta", 7, &at_two);
  // Glyph widths are rounded at the realised size, so doubling does not scale them exactly; the
  // tolerances allow for that.
  EXPECT_NEAR(at_one.cx, at_two.cx, 2);
  EXPECT_NEAR(at_one.cy, at_two.cy, 1);
  char16_t face[LF_FACESIZE] = {};
  // The answer counts the characters of "Arial" without the terminator, and the name is the one
  // the font was created with, not that of the Liberation face that draws it.
  EXPECT_EQ(5, GetTextFaceW(dc, LF_FACESIZE, face));
  EXPECT_EQ(std::u16string(u"Arial"), std::u16string(face));
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

TEST(TextMetricsTest, FontFamiliesAreTheLiberationFaces) {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<std::u16string> names;
  // The lambda captures nothing, so it converts to a plain callback, and the list travels through
  // the LPARAM. Returning 1 continues the enumeration, and the last callback result becomes the
  // answer of EnumFontFamilies.
  auto collect = [](const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM data) -> int {
    EXPECT_EQ(TRUETYPE_FONTTYPE, type);
    reinterpret_cast<std::vector<std::u16string>*>(data)->push_back(lf->lfFaceName);
    return 1;
  };
  EXPECT_EQ(1, EnumFontFamilies(dc, nullptr, collect, reinterpret_cast<LPARAM>(&names)));
  EXPECT_NE(std::find(names.begin(), names.end(), u"Liberation Sans"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), u"Liberation Mono"), names.end());
  std::vector<std::u16string> styles;
  // Given a face name, the enumeration reports the styles of that family, and "Arial" has to find
  // four although the installed faces carry other names.
  EnumFontFamilies(dc, u"Arial", collect, reinterpret_cast<LPARAM>(&styles));
  EXPECT_EQ(4u, styles.size());
  // Returning 0 ends the enumeration, so exactly one call and an answer of 0 are expected.
  auto stop = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
    ++*reinterpret_cast<int*>(data);
    return 0;
  };
  int calls = 0;
  EXPECT_EQ(0, EnumFontFamilies(dc, nullptr, stop, reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(1, calls);
  DeleteDC(dc);
}

TEST(TextDrawingTest, VerticalTextReadsUpwardFromTheBottomLeft) {
  MemoryCanvas canvas(40, 120);
  // Escapement and orientation are in tenths of a degree, so 900 turns both the baseline and the
  // glyphs by 90 degrees counterclockwise.
  HFONT font = CreateFontW(-13, 0, 900, 900, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT clip{5, 10, 30, 110};
  // The default alignment puts the top left of the text at the given point. After the turn, that
  // corner is at the bottom left of the clip and the glyphs extend to the right of it.
  ExtTextOut(canvas.dc(), clip.left, clip.bottom, ETO_CLIPPED, &clip, u"Vertical", 8, nullptr);
  const auto marked = canvas.Marked();
  ASSERT_FALSE(marked.empty());
  // The starting values lie beyond the 40 x 120 canvas or at its edge, so the first marked point
  // replaces the minimums.
  int min_y = 1000, max_y = 0, max_x = 0, min_x = 1000;
  for (const POINT& p : marked) {
    EXPECT_TRUE(PtInRect(&clip, p));
    min_y = std::min<int>(min_y, p.y);
    max_y = std::max<int>(max_y, p.y);
    min_x = std::min<int>(min_x, p.x);
    max_x = std::max<int>(max_x, p.x);
  }
  // Taller than wide: the text runs up from the bottom, its tops toward the left.
  EXPECT_GT(max_y - min_y, 2 * (max_x - min_x));
  // The clip ends at y = 110, so the text must begin within its lowest ten rows.
  EXPECT_GE(max_y, 100);
  EXPECT_GE(min_x, 5);
  // The EXPECT checks above do not stop the test, so the picture is written even when one of them
  // fails.
  canvas.SavePng("vertical_text");
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(TextDrawingTest, ExtTextOutClipsOpaqueAndAligns) {
  MemoryCanvas canvas(100, 30);
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetBkColor(canvas.dc(), RGB(0, 0, 255));
  RECT box{10, 5, 30, 25};
  // The text is wider than the 20-pixel box, so clipping is needed to keep it inside, while
  // ETO_OPAQUE fills the whole box with the background colour.
  ExtTextOut(canvas.dc(), 10, 5, ETO_OPAQUE | ETO_CLIPPED, &box, u"Wide text here", 14, nullptr);
  for (const POINT& p : canvas.Marked()) EXPECT_TRUE(PtInRect(&box, p)) << p.x << "," << p.y;
  // This is the last pixel inside the box, as 30 and 25 are excluded. The text starts at y = 5 and
  // is about 15 high, so only the fill can have coloured row 24.
  EXPECT_EQ(RGB(0, 0, 255), canvas.Pixel(29, 24));
  // TA_UPDATECP moves the current position by the text's width.
  SetTextAlign(canvas.dc(), TA_UPDATECP);
  MoveToEx(canvas.dc(), 40, 5, nullptr);
  SIZE extent{};
  GetTextExtentPoint32(canvas.dc(), u"ab", 2, &extent);
  // With TA_UPDATECP the 0, 0 passed here is ignored: the text starts at the current position of
  // 40, 5.
  TextOutW(canvas.dc(), 0, 0, u"ab", 2);
  POINT position{};
  GetCurrentPositionEx(canvas.dc(), &position);
  EXPECT_EQ(40 + extent.cx, position.x);
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

// Fonts made again with the same description share what the layer measured for the first (a
// program may make a font for each label it measures): they measure alike whatever follows the
// face name's end, another height measures otherwise, and deleting one font leaves the other
// measuring as before.
TEST(FontRealizerTest, FontsOfOneDescriptionMeasureAlikeAndOutliveEachOther) {
  LOGFONTW description{};
  description.lfHeight = -13;
  const char16_t kFace[] = u"Arial";
  // std::end includes the terminator, so the name ends at index 5 and index 10 below lies past it.
  // The two descriptions then differ in their bytes but name the same font.
  std::copy(std::begin(kFace), std::end(kFace), description.lfFaceName);
  HFONT first = CreateFontIndirectW(&description);
  description.lfFaceName[10] = u'x';  // not part of the name
  HFONT second = CreateFontIndirectW(&description);
  description.lfHeight = -26;
  HFONT taller = CreateFontIndirectW(&description);
  ASSERT_TRUE(first && second && taller);
  HDC dc = CreateCompatibleDC(nullptr);
  // Selects the font only while measuring, so each font is free of the context when it is deleted.
  auto measure = [dc](HFONT font) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"Registrar pedido", 16, &size);
    SelectObject(dc, old);
    return size;
  };
  const SIZE once = measure(first);
  EXPECT_GT(once.cx, 0);
  EXPECT_EQ(once.cx, measure(second).cx);
  EXPECT_GT(measure(taller).cx, once.cx);
  DeleteObject(first);
  // The heights run from -30 to -329, all different from the -13 of the first two fonts, so each
  // pass brings a new description. The second font must still measure as before, even if its
  // shared entry was dropped meanwhile.
  for (int i = 0; i < 300; ++i) {  // more descriptions than the layer keeps at once
    description.lfHeight = -(30 + i);
    HFONT other = CreateFontIndirectW(&description);
    measure(other);
    DeleteObject(other);
  }
  EXPECT_EQ(once.cx, measure(second).cx);
  EXPECT_EQ(once.cy, measure(second).cy);
  DeleteDC(dc);
  DeleteObject(second);
  DeleteObject(taller);
}

TEST(FontRealizerTest, IFontGivesAHandleItOwns) {
  ComPtr<IFont> font;
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Arial"), CY{}, FW_BOLD, 0, FALSE, FALSE, FALSE};
  // CY counts in ten-thousandths, so 120000 is 12 points, and 12 * 96 / 72 = 16 pixels, the -16
  // expected in lfHeight below.
  desc.cySize.int64 = 120000;  // 12 points: 16 pixels
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFont>(), reinterpret_cast<void**>(font.Out())));
  // Counted after the font object exists but before its handle is asked for, so the increase of
  // one below is the GDI font made on demand.
  const int live = GdiObjectCount();
  HFONT handle = nullptr;
  EXPECT_HR(S_OK, font->get_hFont(&handle));
  ASSERT_NE(nullptr, handle);
  LOGFONTW lf{};
  ASSERT_GT(GetObject(handle, sizeof(lf), &lf), 0);
  EXPECT_EQ(-16, lf.lfHeight);
  EXPECT_EQ(FW_BOLD, lf.lfWeight);
  EXPECT_EQ(std::u16string(u"Arial"), std::u16string(lf.lfFaceName));
  HFONT again = nullptr;
  font->get_hFont(&again);
  EXPECT_EQ(handle, again);
  // Asking twice gives the same handle and makes no second GDI object.
  EXPECT_EQ(live + 1, GdiObjectCount());
  // A changed property gives a new handle in place of the old one.
  font->put_Italic(TRUE);
  font->get_hFont(&again);
  ASSERT_GT(GetObject(again, sizeof(lf), &lf), 0);
  EXPECT_EQ(1, lf.lfItalic);
  // The count stays at one above the start, so the upright font was released when the italic one
  // was made; a handle kept from before the change is no longer valid.
  EXPECT_EQ(live + 1, GdiObjectCount());
  font.Reset();
  // Releasing the last reference also deletes the GDI font, so callers never delete a handle they
  // got from get_hFont.
  EXPECT_EQ(live, GdiObjectCount());
}

}  // namespace
