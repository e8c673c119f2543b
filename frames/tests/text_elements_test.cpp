// Labels and text elements: fitting to their text, the colours and fonts they draw with, the
// hot drawing, vertical and printed text, and the linked object of a text element. Rows of text
// cells: drawn as their text elements would be, their texts read when first drawn.
#include <algorithm>
#include <string>
#include <vector>

#include "frames/tests/node_test_support.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/window.h"

namespace zgraphic_test {
namespace {

ComPtr<IZGraphicObject> MakeLabel(IZGraphicFactory* factory, HDC dc, RECT rect, IZDgmObject* object,
                                  LONG flags) {
  ComPtr<IZGraphicObject> label;
  EXPECT_HR(S_OK, factory->CreateLabel(dc, &rect, object, flags, label.Out()));
  return label;
}

/// Pixels of the rect that are not the canvas's white.
int Inked(const Canvas& canvas, const RECT& rect) {
  return (rect.right - rect.left) * (rect.bottom - rect.top) - canvas.Count(rect, RGB(255, 255, 255));
}

/// Selects a 16-pixel font of weight 400 into a context while it lives.
class NormalWeightFont {
 public:
  explicit NormalWeightFont(HDC dc) : dc_(dc) {
    LOGFONTW description{};
    description.lfHeight = -16;
    description.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), description.lfFaceName);
    font_ = CreateFontIndirectW(&description);
    previous_ = SelectObject(dc_, font_);
  }
  ~NormalWeightFont() {
    SelectObject(dc_, previous_);
    DeleteObject(font_);
  }
  NormalWeightFont(const NormalWeightFont&) = delete;
  NormalWeightFont& operator=(const NormalWeightFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_;
};

/// An element that counts its drawings, to stand for a linked object.
class CountingElement final : public zelvo::zgraphic::GraphicElement<CountingElement> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG mode) override {
    ++drawings;
    last_mode = mode;
    return S_OK;
  }
  IZGraphicObject* AsObject() { return static_cast<IZGraphicObject*>(this); }
  int drawings = 0;
  LONG last_mode = -1;
};

// On the recording context the default font is 16 high with a line of 18; "Objeto" is 48
// wide, "Obj" 24, "H" 8, and "Objeto largo texto" 132 ("Objeto largo" 88, "texto" 40).
TEST_F(FramesTest, LabelsFitTheirTextAsTheFlagsAsk) {
  // clang-format off
  struct Case {
    const char* name;
    const char16_t* text;
    LONG flags;
    RECT given;
    Edges expected;
  } cases[] = {
      {"no fitting keeps the rect", u"Objeto", 0x4000, {10, 20, 110, 60}, {10, 20, 110, 60}},
      {"single line shrinks to the text", u"Objeto", 0x4000 | 0x20000, {10, 20, 110, 60}, {10, 20, 58, 60}},
      {"single line stops at the given width", u"Objeto largo texto", 0x4000 | 0x20000, {10, 20, 110, 60},
       {10, 20, 110, 60}},
      {"0x40000 goes beyond the given width", u"Objeto largo texto", 0x4000 | 0x40000, {10, 20, 110, 60},
       {10, 20, 142, 60}},
      {"vertical single line moves the top", u"Obj", 0x8000 | 0x4000 | 0x20000, {10, 20, 40, 60}, {10, 36, 40, 60}},
      {"vertical single line stops at the given height", u"Objeto", 0x8000 | 0x4000 | 0x20000, {10, 20, 40, 60},
       {10, 20, 40, 60}},
      {"vertical with 0x40000 goes beyond the height", u"Objeto", 0x8000 | 0x4000 | 0x40000, {10, 20, 40, 60},
       {10, 12, 40, 60}},
      {"wrapped empty text is one H high", u"", 0x20000, {10, 20, 110, 60}, {10, 20, 110, 36}},
      {"wrapped text never shrinks", u"Objeto", 0x20000, {10, 20, 110, 60}, {10, 20, 110, 60}},
      {"wrapped text grows downward", u"Objeto largo texto", 0x20000, {10, 20, 110, 30}, {10, 20, 110, 56}},
      {"0x80000 without a window keeps the width", u"Objeto largo texto", 0x80000, {10, 20, 110, 30},
       {10, 20, 110, 56}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(c.text);
    const int objects_before = GdiObjectCount();
    const DcObjects selected_before = DcObjects::Of(recording.dc());
    auto label = MakeLabel(factory_.Get(), recording.dc(), c.given, object->AsDgm(), c.flags);
    ASSERT_TRUE(label);
    EXPECT_EQ(EdgesOf(label.Get()), c.expected);
    // Measuring with the element's own font leaves the context as it was.
    EXPECT_EQ(GdiObjectCount(), objects_before);
    EXPECT_TRUE(DcObjects::Of(recording.dc()) == selected_before);
  }
}

/// A plain window whose contexts know it.
class WindowFixture : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"ZLabelFitWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, u"ZLabelFitWindow", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_TRUE(window_);
    dc_ = GetDC(window_);
    ASSERT_TRUE(dc_);
    ASSERT_EQ(WindowFromDC(dc_), window_);
  }
  void TearDown() override {
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
    FramesTest::TearDown();
  }
  LONG LineHeight() const {
    RECT line{0, 0, 1000, 0};
    DrawText(dc_, u"Objeto", 6, &line, DT_CALCRECT | DT_EXTERNALLEADING | DT_WORDBREAK);
    return line.bottom;
  }

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

TEST_F(WindowFixture, WrappedTextWidensToTheWindowsClientArea) {
  auto object = FakeDgmObject::Make(u"Objeto largo texto");
  const LONG line = LineHeight();
  ASSERT_GT(line, 0);

  // Starting inside the client area, the text may run to its right edge: one line.
  auto wide = MakeLabel(factory_.Get(), dc_, {10, 20, 110, 30}, object->AsDgm(), 0x80000);
  ASSERT_TRUE(wide);
  Edges edges = EdgesOf(wide.Get());
  EXPECT_GT(edges[2], 110);
  EXPECT_LE(edges[2], 300);
  EXPECT_EQ(edges[3], 20 + line);

  // Without 0x80000 the same text wraps within the given width.
  auto narrow = MakeLabel(factory_.Get(), dc_, {10, 20, 110, 30}, object->AsDgm(), 0x20000);
  ASSERT_TRUE(narrow);
  edges = EdgesOf(narrow.Get());
  EXPECT_EQ(edges[2], 110);
  EXPECT_GT(edges[3], 20 + line);

  // Starting right of the client area, it gets a hundred units.
  auto beyond = MakeLabel(factory_.Get(), dc_, {320, 20, 330, 30}, object->AsDgm(), 0x80000);
  ASSERT_TRUE(beyond);
  edges = EdgesOf(beyond.Get());
  EXPECT_LE(edges[2], 420);
  EXPECT_GT(edges[2], 330);
  EXPECT_GT(edges[3], 20 + line);
}

TEST_F(FramesTest, LabelColoursAndFontsThroughDrawing) {
  const RECT area{10, 10, 250, 40};
  // clang-format off
  struct Case {
    const char* name;
    SHORT project_level;
    SHORT hidden_level;
    LONG flags;             // besides 0x2 | 0x4000
    const char16_t* open;   // the object's Open address; empty: none
    bool layout;            // the object answers IZLayout
    OLE_COLOR fore;         // the layout's ForeColor; 0xFFFFFFFF: unset
    bool selected;
    COLORREF text;          // a colour the text is drawn in
    COLORREF never;         // a colour no pixel has
  } cases[] = {
      {"project level 1 is red", 1, 0, 0, u"", false, 0xFFFFFFFFu, false, RGB(255, 0, 0), RGB(0, 0, 0)},
      {"selected blue layout text is yellow", 0, 0, 0, u"", true, RGB(0, 0, 255), true, RGB(255, 255, 0),
       RGB(0, 0, 255)},
      {"greyed level -1 is pale blue, not inverted", -1, 1, 0, u"", false, 0xFFFFFFFFu, true, RGB(128, 128, 255),
       RGB(127, 127, 0)},
      {"a hyperlink with an address is blue", 0, 0, 0x800000, u"http://intranet/ventas", true, 0xFFFFFFFFu, false,
       RGB(0, 0, 255), RGB(0, 0, 0)},
      {"a hyperlink without one keeps the context's colour", 0, 0, 0x800000, u"", true, 0xFFFFFFFFu, false,
       RGB(0, 0, 0), RGB(0, 0, 255)},
      {"without own colours a hyperlink draws in the context's colour", 0, 0, 0x800000, u"http://intranet/ventas",
       false, 0xFFFFFFFFu, false, RGB(0, 0, 0), RGB(0, 0, 255)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(u"HHHH HHHH");
    object->project_level = c.project_level;
    object->hidden_level = c.hidden_level;
    object->open = c.open;
    object->has_layout = c.layout;
    object->fore_color = c.fore;
    Canvas canvas;
    SetBkMode(canvas.dc(), TRANSPARENT);
    auto label = MakeLabel(factory_.Get(), canvas.dc(), area, object->AsDgm(), 0x2 | 0x4000 | c.flags);
    ASSERT_TRUE(label);
    label->put_Selected(c.selected ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(DrawRestoring(label.Get(), canvas.dc(), 0), S_OK);
    EXPECT_GT(canvas.Count(area, c.text), 0);
    EXPECT_EQ(canvas.Count(area, c.never), 0);
  }
}

TEST_F(FramesTest, PrintedTextIsNeverInverted) {
  // A selected element prints as an unselected one: black text and no fill, and it is still
  // selected afterwards.
  const RECT area{10, 10, 250, 40};
  Bstr text(u"HHHH HHHH");
  // clang-format off
  struct Case {
    const char* name;
    bool label;  // else a text element
    SHORT project_level;
    COLORREF ink;
  } cases[] = {
      {"label", true, 0, RGB(0, 0, 0)},
      {"red label", true, 1, RGB(255, 0, 0)},
      {"text element", false, 0, RGB(0, 0, 0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(u"HHHH HHHH");
    object->project_level = c.project_level;
    Canvas canvas;
    SetBkMode(canvas.dc(), TRANSPARENT);
    ComPtr<IZGraphicObject> element;
    if (c.label) {
      element = MakeLabel(factory_.Get(), canvas.dc(), area, object->AsDgm(), 0x2 | 0x4000);
    } else {
      RECT rect = area;
      EXPECT_HR(S_OK,
                factory_->CreateText(canvas.dc(), &rect, text.Get(), nullptr, 0x2 | 0x4000, element.Out()));
    }
    ASSERT_TRUE(element);
    ASSERT_HR(S_OK, element->put_Selected(VARIANT_TRUE));
    EXPECT_EQ(DrawRestoring(element.Get(), canvas.dc(), 1), S_OK);
    EXPECT_GT(canvas.Count(area, c.ink), 20);
    // On the white canvas inverted black would be invisible; inverted red is cyan.
    if (c.ink != RGB(0, 0, 0)) {
      EXPECT_EQ(canvas.Count(area, zelvo::zgraphic::InvertColour(c.ink)), 0);
    }
    EXPECT_GT(canvas.Count(area, RGB(255, 255, 255)),
              (area.right - area.left) * (area.bottom - area.top) / 2);
    EXPECT_EQ(element->get_Selected(nullptr), S_OK);
  }
}

TEST_F(FramesTest, ProjectLevelOneLabelsAreBoldUnlessLayers) {
  const RECT area{10, 10, 250, 40};
  Recording recording;
  int inked[2] = {};
  for (bool is_layer : {false, true}) {
    SCOPED_TRACE(is_layer ? "layer" : "not a layer");
    auto object = FakeDgmObject::Make(u"HHHH HHHH");
    object->project_level = 1;
    object->is_layer = is_layer;
    Canvas canvas;
    NormalWeightFont normal(canvas.dc());
    auto label = MakeLabel(factory_.Get(), canvas.dc(), area, object->AsDgm(), 0x4000);
    ASSERT_TRUE(label);
    EXPECT_EQ(DrawRestoring(label.Get(), canvas.dc(), 0), S_OK);
    inked[is_layer] = Inked(canvas, area);

    // The default font has weight 400; the label's own font adds 400 for a non-layer.
    ComPtr<IFont> font;
    ASSERT_HR(S_OK, label->GetFont(canvas.dc(), font.Out()));
    SHORT weight = 0;
    font->get_Weight(&weight);
    EXPECT_EQ(weight, is_layer ? 400 : 800);

    // The bold label selects a font of its own; a layer's label draws with the context's.
    auto recorded = MakeLabel(factory_.Get(), recording.dc(), area, object->AsDgm(), 0x4000);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(recorded.Get(), recording.dc(), 0), S_OK);
    int font_selections = 0;
    for (const auto& args : recording.Args({"SelectObject"})) font_selections += args[0] == OBJ_FONT;
    EXPECT_EQ(font_selections, is_layer ? 0 : 2);  // the label's font, then the previous back
  }
  EXPECT_GT(inked[0], inked[1]);
}

TEST_F(FramesTest, AHotLabelIsBlueAndUnderlinedForThatDrawingOnly) {
  const RECT area{10, 10, 250, 40};
  auto make = [&](Canvas& canvas) {
    auto object = FakeDgmObject::Make(u"Etiqueta");
    object->project_level = 1;  // a font of its own, bold and red
    return MakeLabel(factory_.Get(), canvas.dc(), area, object->AsDgm(), 0x4000);
  };
  Canvas never_hot;
  auto plain = make(never_hot);
  EXPECT_EQ(DrawRestoring(plain.Get(), never_hot.dc(), 0), S_OK);

  Canvas hot;
  auto label = make(hot);
  EXPECT_EQ(DrawRestoring(label.Get(), hot.dc(), 0x2002), S_OK);
  hot.Save("label_hot");
  EXPECT_GT(hot.Count(area, RGB(0, 0, 255)), 0);
  EXPECT_EQ(hot.Count(area, RGB(255, 0, 0)), 0);
  // The underline is a row of blue below the letters that the plain drawing does not have.
  int underline_rows = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    RECT row{area.left, y, area.right, y + 1};
    if (hot.Count(row, RGB(0, 0, 255)) > 40 && Inked(never_hot, row) < 40) ++underline_rows;
  }
  EXPECT_GT(underline_rows, 0);

  Canvas after;
  EXPECT_EQ(DrawRestoring(label.Get(), after.dc(), 0), S_OK);
  after.Save("label_after_hot");
  EXPECT_TRUE(after.Pixels() == never_hot.Pixels());
}

TEST_F(FramesTest, VerticalAndPrintedTextGoThroughTheirOwnCalls) {
  auto object = FakeDgmObject::Make(u"Obj");
  Recording recording;
  // clang-format off
  struct Case {
    const char* name;
    LONG flags;
    LONG mode;
    RECT rect;
    const char* call;
    std::vector<long long> args;
  } cases[] = {
      {"vertical text is written from the bottom left, clipped", 0x8000 | 0x4000, 0, {10, 20, 40, 90}, "ExtTextOut",
       {10, 90, ETO_CLIPPED, 10, 20, 40, 90}},
      {"screen text fills its rect", 0x4000, 0, {10, 20, 110, 40}, "DrawText",
       {10, 20, 110, 40, static_cast<long long>(DT_END_ELLIPSIS | DT_EXTERNALLEADING | DT_SINGLELINE)}},
      {"printed text keeps its rect", 0x4000, 1, {10, 20, 110, 40}, "DrawText",
       {10, 20, 110, 40, static_cast<long long>(DT_END_ELLIPSIS | DT_EXTERNALLEADING | DT_SINGLELINE)}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto label = MakeLabel(factory_.Get(), recording.dc(), c.rect, object->AsDgm(), c.flags);
    ASSERT_TRUE(label);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(label.Get(), recording.dc(), c.mode), S_OK);
    auto calls = recording.Calls({"ExtTextOut", "DrawText"});
    // Printed text is measured first (DT_CALCRECT) and then drawn.
    std::erase_if(calls, [](const auto& call) {
      return call.name == "DrawText" && call.args.size() > 4 && (call.args[4] & DT_CALCRECT);
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.call);
    EXPECT_EQ(calls[0].args, c.args);
    EXPECT_EQ(calls[0].text, u"Obj");
  }
}

// Printed text is wrapped within its own rect, every word drawn: a line that only a letter more
// of room would hold breaks as on the screen, and text that then needs more lines than the rect
// holds is drawn in a smaller font (the screen keeps the font).
TEST_F(FramesTest, PrintedTextStaysWithinItsRect) {
  // The recording context's letters are 8 wide, its blanks 4 and its lines 18 high.
  struct Case {
    const char* name;
    const char16_t* text;
    RECT rect;
    bool smaller;
  };
  const Case kCases[] = {
      {"\"abcd efgh abcd\" needs 104 of the 100 there are", u"abcd efgh abcd efgh abcd", {10, 20, 110, 220}, false},
      {"three lines need 54 of the 50 there are", u"abcd efgh abcd efgh abcd efgh", {10, 20, 110, 70}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(c.text);
    Recording recording;
    auto label = MakeLabel(factory_.Get(), recording.dc(), c.rect, object->AsDgm(), 0);
    ASSERT_TRUE(label);
    LONG heights[2] = {};
    for (LONG mode : {0, 1}) {
      recording.Clear();
      EXPECT_EQ(DrawRestoring(label.Get(), recording.dc(), mode), S_OK);
      const auto lines = recording.Calls({"TextLine"});
      ASSERT_GE(lines.size(), 2u);
      heights[mode] = static_cast<LONG>(lines[1].args[1] - lines[0].args[1]);
      if (mode == 0) continue;
      std::u16string drawn;
      for (const auto& line : lines) {
        EXPECT_GE(line.args[0], c.rect.left) << Utf16ToUtf8(line.text);
        EXPECT_LE(line.args[0] + line.args[2], c.rect.right) << Utf16ToUtf8(line.text);
        EXPECT_LE(line.args[1] + heights[1], c.rect.bottom) << Utf16ToUtf8(line.text);
        drawn += (drawn.empty() ? u"" : u" ") + line.text;
      }
      EXPECT_EQ(c.text, drawn);
    }
    EXPECT_EQ(c.smaller, heights[1] < heights[0]);
  }
}

TEST_F(FramesTest, TextOutsideTheClipDrawsNothing) {
  auto object = FakeDgmObject::Make(u"Obj");
  object->project_level = 1;
  Recording recording;
  auto label = MakeLabel(factory_.Get(), recording.dc(), {10, 20, 110, 40}, object->AsDgm(), 0x4000);
  ASSERT_TRUE(label);
  EXPECT_TRUE(DrawOutsideTheClip(label.Get(), recording).empty());
}

TEST_F(FramesTest, TextElementsDrawTheirTextAndThenTheirLink) {
  Recording recording;
  RECT rect{10, 20, 110, 40};
  Bstr text(u"Texto");
  ComPtr<IZGraphicObject> element;
  ASSERT_HR(S_OK, factory_->CreateText(recording.dc(), &rect, text.Get(), nullptr, 0x4000, element.Out()));
  ComPtr<IZGraphicLink> link;
  ASSERT_HR(S_OK, element.As(&link));
  ComPtr<IZGraphicObject> linked;
  EXPECT_EQ(link->get_Link(linked.Out()), S_FALSE);
  EXPECT_FALSE(linked);
  EXPECT_EQ(link->get_Link(nullptr), E_POINTER);

  ComPtr<CountingElement> counting;
  ASSERT_HR(S_OK, CountingElement::Create(&counting));
  ASSERT_HR(S_OK, link->putref_Link(counting->AsObject()));
  ASSERT_EQ(link->get_Link(linked.Out()), S_OK);
  EXPECT_EQ(linked.Get(), counting->AsObject());

  recording.Clear();
  EXPECT_EQ(DrawRestoring(element.Get(), recording.dc(), 0), S_OK);
  auto calls = recording.Calls({"DrawText"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"Texto");
  EXPECT_EQ(counting->drawings, 1);

  // The linked object tests the clip itself, so it is drawn when the text lies outside it.
  EXPECT_TRUE(DrawOutsideTheClip(element.Get(), recording).empty());
  EXPECT_EQ(counting->drawings, 2);

  ASSERT_HR(S_OK, link->putref_Link(nullptr));
  EXPECT_EQ(link->get_Link(linked.Out()), S_FALSE);
}

TEST_F(FramesTest, TextElementsTakeTheDefaultLayout) {
  // The default layout's colour is the text's colour.
  auto layout = FakeDgmObject::Make();
  layout->has_layout = true;
  layout->fore_color = RGB(0, 128, 0);
  ComPtr<IZLayout> default_layout;
  ASSERT_HR(S_OK, layout->QueryInterface(IidOf<IZLayout>(), default_layout.OutVoid()));
  Canvas canvas;
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT rect{10, 10, 250, 40};
  Bstr text(u"HHHH HHHH");
  ComPtr<IZGraphicObject> element;
  ASSERT_HR(S_OK, factory_->CreateText(canvas.dc(), &rect, text.Get(), default_layout.Get(), 0x4000,
                                       element.Out()));
  EXPECT_EQ(DrawRestoring(element.Get(), canvas.dc(), 0), S_OK);
  EXPECT_GT(canvas.Count(rect, RGB(0, 128, 0)), 0);
  EXPECT_EQ(canvas.Count(rect, RGB(0, 0, 0)), 0);
}

/// A text source that answers "Celda <key>", fails for the keys in failing (setting the
/// thread's error information, as a failed read would), and lists the keys it was asked for.
class CellTexts final : public ComObject<CellTexts, IZTextSource> {
 public:
  HRESULT STDMETHODCALLTYPE GetText(LONG key, BSTR* text) override {
    reads.push_back(key);
    if (std::find(failing.begin(), failing.end(), key) != failing.end()) {
      ComPtr<ICreateErrorInfo> info;
      if (SUCCEEDED(CreateErrorInfo(info.Out()))) SetErrorInfo(0, info.As<IErrorInfo>().Get());
      return E_FAIL;
    }
    *text = Bstr(TextOf(key)).Detach();
    return S_OK;
  }
  static std::u16string TextOf(LONG key) {
    const std::string digits = std::to_string(key);
    return u"Celda " + std::u16string(digits.begin(), digits.end());
  }
  std::vector<LONG> reads;
  std::vector<LONG> failing;
};

/// Three cells side by side, keys 1 to 3.
constexpr RECT kRowCells[] = {{10, 10, 90, 30}, {90, 10, 170, 30}, {170, 10, 250, 30}};
constexpr LONG kRowKeys[] = {1, 2, 3};

ComPtr<IZGraphicObject> MakeTextRow(IZGraphicFactory* factory, HDC dc, CellTexts* texts, LONG flags) {
  ComPtr<IZDeferredText> rows;
  EXPECT_HR(S_OK, factory->QueryInterface(IidOf<IZDeferredText>(), rows.OutVoid()));
  ComPtr<IZGraphicObject> row;
  if (rows) {
    EXPECT_HR(S_OK, rows->CreateTextRow(dc, 3, kRowCells, kRowKeys, texts, nullptr, flags, row.Out()));
  }
  return row;
}

TEST_F(FramesTest, RowsOfTextCellsDrawAsTheirTextElementsWould) {
  struct Case {
    const char* name;
    LONG flags;
    LONG mode;
  };
  const Case kCases[] = {
      {"list view cells: no background, single centred line", 0x20006000, 0},
      {"plain single line", 0x4000, 0},
      {"wrapped", 0, 0},
      {"vertical", 0x8000 | 0x4000, 0},
      {"printed", 0x20006000, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Key 2 cannot be read: its cell stays empty, as when no element was made for it.
    Canvas elements, row;
    for (size_t i = 0; i < std::size(kRowCells); ++i) {
      if (kRowKeys[i] == 2) continue;
      RECT rect = kRowCells[i];
      Bstr text(CellTexts::TextOf(kRowKeys[i]));
      ComPtr<IZGraphicObject> element;
      ASSERT_HR(S_OK, factory_->CreateText(elements.dc(), &rect, text.Get(), nullptr, c.flags, element.Out()));
      EXPECT_EQ(DrawRestoring(element.Get(), elements.dc(), c.mode), S_OK);
    }
    ComPtr<CellTexts> texts;
    ASSERT_HR(S_OK, CellTexts::Create(&texts));
    texts->failing = {2};
    auto made = MakeTextRow(factory_.Get(), row.dc(), texts.Get(), c.flags);
    ASSERT_TRUE(made);
    EXPECT_EQ(DrawRestoring(made.Get(), row.dc(), c.mode), S_OK);
    EXPECT_GT(Inked(row, RECT{0, 0, 400, 300}), 20);
    EXPECT_TRUE(elements.Pixels() == row.Pixels());
  }
}

TEST_F(FramesTest, RowsOfTextCellsReadEachTextWhenItsCellIsFirstDrawn) {
  Recording recording;
  ComPtr<CellTexts> texts;
  ASSERT_HR(S_OK, CellTexts::Create(&texts));
  texts->failing = {2};
  auto row = MakeTextRow(factory_.Get(), recording.dc(), texts.Get(), 0x20006000);
  ASSERT_TRUE(row);
  EXPECT_EQ(texts->reads, std::vector<LONG>{});
  EXPECT_EQ(EdgesOf(row.Get()), (Edges{10, 10, 250, 30}));

  // The thread's error information is the caller's: a cell that cannot be read leaves it.
  ComPtr<ICreateErrorInfo> mine;
  ASSERT_HR(S_OK, CreateErrorInfo(mine.Out()));
  ComPtr<IErrorInfo> kept = mine.As<IErrorInfo>();
  SetErrorInfo(0, kept.Get());

  // A clip over the first cell reads its text alone.
  SaveDC(recording.dc());
  IntersectClipRect(recording.dc(), 10, 10, 90, 30);
  recording.Clear();
  EXPECT_EQ(DrawRestoring(row.Get(), recording.dc(), 0), S_OK);
  RestoreDC(recording.dc(), -1);
  EXPECT_EQ(texts->reads, std::vector<LONG>{1});
  auto drawn = recording.Calls({"DrawText"});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, u"Celda 1");

  // Then the others, each once; the blank one draws nothing, now or later.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(row.Get(), recording.dc(), 0), S_OK);
    EXPECT_EQ(texts->reads, (std::vector<LONG>{1, 2, 3}));
    drawn = recording.Calls({"DrawText"});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, u"Celda 1");
    EXPECT_EQ(drawn[1].text, u"Celda 3");
  }
  ComPtr<IErrorInfo> after;
  EXPECT_HR(S_OK, GetErrorInfo(0, after.Out()));
  EXPECT_EQ(after.Get(), kept.Get());

  // Outside the clip nothing is drawn; moved, the cells go with the row's corner.
  EXPECT_TRUE(DrawOutsideTheClip(row.Get(), recording).empty());
  RECT moved{110, 50, 350, 70};
  ASSERT_HR(S_OK, row->SetRect(&moved));
  recording.Clear();
  EXPECT_EQ(DrawRestoring(row.Get(), recording.dc(), 0), S_OK);
  drawn = recording.Calls({"DrawText"});
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].args[0], 270);
  EXPECT_EQ(drawn[1].args[1], 50);
}

TEST_F(FramesTest, RowsOfTextCellsRefuseWhatTheyCannotHold) {
  ComPtr<IZDeferredText> rows;
  ASSERT_HR(S_OK, factory_->QueryInterface(IidOf<IZDeferredText>(), rows.OutVoid()));
  ComPtr<CellTexts> texts;
  ASSERT_HR(S_OK, CellTexts::Create(&texts));
  const std::vector<RECT> many(1025, RECT{0, 0, 10, 10});
  const std::vector<LONG> many_keys(1025, 1);
  struct Case {
    const char* name;
    LONG count;
    const RECT* cells;
    const LONG* keys;
    IZTextSource* source;
    LONG flags;
  };
  const Case kCases[] = {
      {"no cells", 0, kRowCells, kRowKeys, texts.Get(), 0x4000},
      {"a negative count", -1, kRowCells, kRowKeys, texts.Get(), 0x4000},
      {"more than 1024 cells", 1025, many.data(), many_keys.data(), texts.Get(), 0x4000},
      {"no rects", 3, nullptr, kRowKeys, texts.Get(), 0x4000},
      {"no keys", 3, kRowCells, nullptr, texts.Get(), 0x4000},
      {"no source", 3, kRowCells, kRowKeys, nullptr, 0x4000},
      {"fitting to the text", 3, kRowCells, kRowKeys, texts.Get(), 0x4000 | 0x20000},
  };
  Recording recording;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZGraphicObject> row;
    EXPECT_HR(E_INVALIDARG,
              rows->CreateTextRow(recording.dc(), c.count, c.cells, c.keys, c.source, nullptr, c.flags, row.Out()));
    EXPECT_FALSE(row);
  }
  EXPECT_HR(E_POINTER, rows->CreateTextRow(recording.dc(), 3, kRowCells, kRowKeys, texts.Get(), nullptr, 0, nullptr));
  EXPECT_EQ(texts->reads, std::vector<LONG>{});
}

}  // namespace
}  // namespace zgraphic_test
