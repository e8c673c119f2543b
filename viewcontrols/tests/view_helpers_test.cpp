// The small helpers the views share, and the view base's walks: the tooltip's text and when it
// is built, the drawing context that puts a view's look in and takes it out, the command target
// of each mode, the visibility-filtered walks through a diagram, and the menu identifiers.
#include <fstream>

#include "platform/ui/tooltip.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_helpers.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;
using zelvo::zctldgm::CZDrawContext;
using zelvo::zctldgm::CZToolTip;
using zelvo::zctldgm::ViewLook;

CZDiagramView* BaseOf(IZViewDiagram* view) { return static_cast<CZDiagramView*>(view); }

// The fixture creates one frame per test and asks that same object for its graphic factory, so
// every box and spacer a test makes comes from the frame held here.
class ViewHelpersTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZFrameList, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZFrame>(),
                                     frame_.OutVoid()));
    ASSERT_HR(S_OK, frame_->QueryInterface(IidOf<IZGraphicFactory>(), factory_.OutVoid()));
  }
  // Wraps a diagram object in a graphic object of 80 by 40, since the tip is shown for graphic
  // objects, not for diagram objects. The check is an EXPECT because a fatal ASSERT cannot be used
  // in a function that returns a value; if creation fails, the caller gets an empty pointer.
  ComPtr<IZGraphicObject> BoxOf(IZDgmObject* object) {
    RECT box{0, 0, 80, 40};
    ComPtr<IZGraphicObject> created;
    EXPECT_HR(S_OK, factory_->CreateObject(nullptr, 1, &box, object, VARIANT_FALSE, 2, created.Out()));
    return created;
  }
  // Reads the text back from the tooltip control itself, so it can be compared with what
  // GetTipText builds. The tool is identified by its owner window together with an id left at
  // zero. The 512 passed with the message is the buffer size in characters and must match the
  // array; the zeroed buffer yields an empty string if the control writes nothing.
  static std::u16string TipShown(const CZToolTip& tip, HWND owner) {
    char16_t text[512] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = owner;
    tool.lpszText = text;
    SendMessageW(tip.window(), TTM_GETTEXT, 512, reinterpret_cast<LPARAM>(&tool));
    return text;
  }

  ComPtr<IZFrame> frame_;
  ComPtr<IZGraphicFactory> factory_;
};

TEST_F(ViewHelpersTest, TheTipNamesTheObjectThenItsFolderStateFormatAndDescription) {
  struct Case {
    const char* name;
    std::u16string name_class, folder_class, folder, state_class, state, format, description;
    std::u16string expected;
  };
  // Each row leaves out different parts. A class is written as a prefix only when its value
  // exists: folder class Carpeta with no folder adds no line at all. A value without its class
  // still gets its own line, as Borrador does. Lines are joined by a carriage return and line
  // feed, with none after the last.
  const Case kCases[] = {
      {"class and text", u"Proceso", u"", u"", u"", u"", u"", u"", u"Proceso: Pedidos"},
      {"text alone", u"", u"", u"", u"", u"", u"", u"", u"Pedidos"},
      {"state without its class", u"Proceso", u"", u"", u"", u"Borrador", u"", u"",
       u"Proceso: Pedidos\r\nBorrador"},
      {"everything", u"Proceso", u"Carpeta", u"Ventas", u"Estado", u"Vigente", u"Formato A", u"Toma de pedidos",
       u"Proceso: Pedidos\r\nCarpeta: Ventas\r\nEstado: Vigente\r\nFormato A\r\nToma de pedidos"},
      {"folder class without folder", u"", u"Carpeta", u"", u"", u"", u"", u"", u"Pedidos"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<FakeDgmObject> object = FakeDgmObject::Make(u"Pedidos");
    object->info->name_class = c.name_class;
    object->info->name_folder_class = c.folder_class;
    object->info->name_folder = c.folder;
    object->info->name_state_class = c.state_class;
    object->info->name_state = c.state;
    object->info->name_format = c.format;
    object->description = c.description;
    HWND owner = MakeHostWindow();
    CZToolTip tip;
    ASSERT_TRUE(tip.Create(owner));
    tip.ShowFor(BoxOf(object.Get()).Get());
    std::u16string text;
    // The text is checked twice, once as built and once as held by the control, so a correct text
    // that never reached the window would still fail.
    EXPECT_HR(S_OK, tip.GetTipText(&text));
    EXPECT_EQ(Utf16ToUtf8(c.expected), Utf16ToUtf8(text));
    EXPECT_EQ(Utf16ToUtf8(c.expected), Utf16ToUtf8(TipShown(tip, owner)));
    tip.Destroy();
    DestroyWindow(owner);
  }
}

// The tip of one object is built once; only another object, or a Hide, builds it again. An
// object without a diagram object shows nothing.
TEST_F(ViewHelpersTest, TheTipIsBuiltOncePerObjectShown) {
  HWND owner = MakeHostWindow();
  CZToolTip tip;
  ASSERT_TRUE(tip.Create(owner));
  ComPtr<FakeDgmObject> first = FakeDgmObject::Make(u"Uno");
  ComPtr<FakeDgmObject> second = FakeDgmObject::Make(u"Dos");
  ComPtr<IZGraphicObject> first_box = BoxOf(first.Get()), second_box = BoxOf(second.Get());
  tip.ShowFor(first_box.Get());
  // The object's text changes while the same box stays current, so the second ShowFor must leave
  // the tip at Uno.
  first->text = u"Uno cambiado";
  tip.ShowFor(first_box.Get());
  EXPECT_EQ("Uno", Utf16ToUtf8(TipShown(tip, owner)));
  // Going to another box and back makes the first box count as new, which is why its changed text
  // appears now.
  tip.ShowFor(second_box.Get());
  tip.ShowFor(first_box.Get());
  EXPECT_EQ("Uno cambiado", Utf16ToUtf8(TipShown(tip, owner)));
  first->text = u"Uno otra vez";
  tip.Hide();
  EXPECT_EQ(nullptr, tip.current());
  tip.ShowFor(first_box.Get());
  EXPECT_EQ("Uno otra vez", Utf16ToUtf8(TipShown(tip, owner)));

  RECT area{0, 0, 10, 10};
  ComPtr<IZGraphicObject> spacer;
  ASSERT_HR(S_OK, factory_->CreateSpacer(&area, spacer.Out()));
  // A spacer has no diagram object to describe. Getting the text then fails, yet the control keeps
  // the last text it was given, so the old string is still read from it.
  tip.ShowFor(spacer.Get());
  std::u16string text;
  EXPECT_HR(static_cast<HRESULT>(0xC0400038), tip.GetTipText(&text));
  EXPECT_EQ("Uno otra vez", Utf16ToUtf8(TipShown(tip, owner)));
  ComPtr<IErrorInfo> error;
  // GetErrorInfo gives S_OK only when an error object was left on the thread, so this shows that
  // the failure above also reported its details. Reading it clears it from the thread.
  EXPECT_HR(S_OK, GetErrorInfo(0, error.Out()));

  // Without a window nothing happens.
  CZToolTip none;
  none.ShowFor(first_box.Get());
  EXPECT_EQ(nullptr, none.current());
  tip.Destroy();
  DestroyWindow(owner);
}

TEST_F(ViewHelpersTest, ADrawingContextPutsTheLookInAndTakesItOutOnce) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 20);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  // These values differ from every colour in the look below, so a colour that was not set, or not
  // restored, shows up in the checks.
  SetTextColor(dc, RGB(9, 9, 9));
  SetBkColor(dc, RGB(8, 8, 8));
  SetBkMode(dc, OPAQUE);
  HGDIOBJ pen_before = GetCurrentObject(dc, OBJ_PEN);
  HGDIOBJ brush_before = GetCurrentObject(dc, OBJ_BRUSH);
  {
    // The look's first colour arrives as the background and its second as the text colour, as the
    // next two checks show.
    CZDrawContext context(dc, ViewLook{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), nullptr});
    EXPECT_EQ(RGB(2, 2, 2), GetTextColor(dc));
    EXPECT_EQ(RGB(1, 1, 1), GetBkColor(dc));
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    EXPECT_NE(pen_before, GetCurrentObject(dc, OBJ_PEN));
    context.End();
    EXPECT_EQ(RGB(9, 9, 9), GetTextColor(dc));
    // A third colour tells the two outcomes apart: if the second End restored again, the text
    // colour would go back to 9, 9, 9.
    SetTextColor(dc, RGB(7, 7, 7));
    context.End();  // nothing more: the colour set since stays
    EXPECT_EQ(RGB(7, 7, 7), GetTextColor(dc));
  }
  // The context's destructor has run by now too, after two calls to End, and the device context
  // still has its earlier state.
  EXPECT_EQ(RGB(8, 8, 8), GetBkColor(dc));
  EXPECT_EQ(OPAQUE, GetBkMode(dc));
  EXPECT_EQ(pen_before, GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(brush_before, GetCurrentObject(dc, OBJ_BRUSH));
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The page texts of a printout: grey, at the bottom of their box, aligned as asked; another
// alignment draws nothing.
TEST_F(ViewHelpersTest, PageTextsAreGreyAtTheBottomAlignedAsAsked) {
  struct Case {
    int alignment;
    int first_column;  // where the text's first drawn column must lie: -1 for no text at all
    int last_column;
  };
  // The box is 200 wide. At about 7 pixels for each fixed-pitch character the 8 characters take
  // some 56, so the text lies near 0 to 56 on the left, 72 to 128 centred and 144 to 200 on the
  // right, each within its row's range.
  const Case kCases[] = {{0, 0, 60}, {1, 60, 140}, {2, 140, 200}, {3, -1, -1}, {-1, -1, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alignment);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 40);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
    zelvo::zctldgm::DrawPageText(dc, all, u"Página 1", font, c.alignment);
    // The start values stand for an empty picture: no column found, and a top just below the last
    // row, 39.
    int first = -1, last = -1, top = 40;
    for (int x = 0; x < 200; ++x) {
      for (int y = 0; y < 40; ++y) {
        // The background was filled with pure white, so any other pixel counts as text, whatever
        // its shade. Columns are scanned from left to right, so the first hit fixes the left edge
        // and the latest hit is the right edge.
        if (GetPixel(dc, x, y) == RGB(255, 255, 255)) continue;
        if (first < 0) first = x;
        last = x;
        top = std::min(top, y);
      }
    }
    if (c.first_column < 0) {
      EXPECT_EQ(-1, first);
    } else {
      EXPECT_GE(first, c.first_column);
      EXPECT_LE(last, c.last_column);
      EXPECT_GT(top, 20);  // the bottom of the box
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

TEST(HelpFileTest, TheProgramsExtensionBecomesChm) {
  struct Case {
    const char16_t* program;
    const char16_t* file;
  };
  // Only a dot after the last slash starts an extension: the one in the folder zelvo.d is left
  // alone and .chm is appended. With several dots only the last part is replaced, so zelvo.bin.old
  // becomes zelvo.bin.chm.
  const Case kCases[] = {
      {u"/usr/bin/zelvo", u"/usr/bin/zelvo.chm"},
      {u"/opt/zelvo/zelvo.exe", u"/opt/zelvo/zelvo.chm"},
      {u"/opt/zelvo.d/zelvo", u"/opt/zelvo.d/zelvo.chm"},
      {u"zelvo.bin.old", u"zelvo.bin.chm"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Utf16ToUtf8(c.file), Utf16ToUtf8(zelvo::zctldgm::HelpFileOf(c.program)));
  }
}

class ViewWalksTest : public ViewTest {
 protected:
  // A view of the tests' own type over a diagram read from an XML document: root r with the
  // children a, h (hidden level 2), b and g (hidden level 3); a has the child c.
  void SetUp() override {
    ViewTest::SetUp();
    const std::string path = UiTestOutputDir() + "/walks.xml";
    {
      // The stream lives in its own block so that it is flushed and closed before the view reads
      // the file.
      std::ofstream file(path);
      // XML names are case sensitive, so the spelling of HiddenLeveL, with its capital last
      // letter, has to stay as it is.
      file << "<?xml version='1.0'?><ZDiagram State='S1'><Name>Mapa</Name>"
              "<ZObject Key='r'><ZObject Key='a'><ZObject Key='c'/></ZObject>"
              "<ZObject Key='h'><HiddenLeveL>2</HiddenLeveL></ZObject><ZObject Key='b'/>"
              "<ZObject Key='g'><HiddenLeveL>3</HiddenLeveL></ZObject></ZObject></ZDiagram>";
    }
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestGridView, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZViewDiagram>(),
                                     view_.OutVoid()));
    ASSERT_HR(S_OK, view_->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()));
    ComPtr<IZDiagram> diagram;
    ASSERT_HR(S_OK, view_->get_Diagram(diagram.Out()));
    ASSERT_HR(S_OK, diagram->get_Root(root_.Out()));
  }
  void TearDown() override {
    // Both references are released before the base fixture's TearDown; left alone, they would last
    // until the fixture is destroyed, which comes after it.
    root_.Reset();
    view_.Reset();
    ViewTest::TearDown();
  }
  static std::string KeyOf(IZDgmObject* object) {
    // The dash marks the null at the end of a backward walk.
    if (!object) return "-";
    Bstr key;
    object->get_Key(key.Out());
    return Utf8(key.Get());
  }
  // The keys met walking the root's visible children forward, then backward from the last.
  std::string Walk() {
    // With a and b visible the result is "ab|a-": forward gives a and b, then from b backward come
    // a and the null. The last child's key is not repeated after the bar. Both loops ignore the
    // result codes and rely on the pointer being null at the end; with no visible child the result
    // is just the bar.
    CZDiagramView* base = BaseOf(view_.Get());
    std::string keys;
    ComPtr<IZDgmObject> child, last;
    base->GetFirstVisibleChild(root_.Get(), child.Out());
    while (child) {
      keys += KeyOf(child.Get());
      last = child;
      ComPtr<IZDgmObject> next;
      base->GetNextVisibleSibling(child.Get(), next.Out());
      child = next;
    }
    keys += "|";
    while (last) {
      ComPtr<IZDgmObject> previous;
      base->GetPrevVisibleSibling(last.Get(), previous.Out());
      keys += KeyOf(previous.Get());
      last = previous;
    }
    return keys;
  }

  ComPtr<IZViewDiagram> view_;
  ComPtr<IZDgmObject> root_;
};

TEST_F(ViewWalksTest, WalksSkipObjectsHiddenDeeperThanTheViewAndCollapsedOnes) {
  // An object is met when its hidden level is not above the view's. At first neither h (2) nor g
  // (3) appears; level 2 adds h between a and b, and level 3 adds g at the end, so document order
  // is kept.
  EXPECT_EQ("ab|a-", Walk());
  ASSERT_HR(S_OK, view_->put_HiddenLevel(2));
  EXPECT_EQ("ahb|ha-", Walk());
  ASSERT_HR(S_OK, view_->put_HiddenLevel(3));
  EXPECT_EQ("ahbg|bha-", Walk());

  // A collapsed object shows no children; its parent is found all the same.
  CZDiagramView* base = BaseOf(view_.Get());
  ComPtr<IZDgmObject> a, c, parent;
  ASSERT_HR(S_OK, base->GetFirstVisibleChild(root_.Get(), a.Out()));
  ASSERT_HR(S_OK, base->GetFirstVisibleChild(a.Get(), c.Out()));
  EXPECT_EQ("c", KeyOf(c.Get()));
  ASSERT_HR(S_OK, base->GetFirstParent(c.Get(), parent.Out()));
  EXPECT_EQ("a", KeyOf(parent.Get()));
  ComPtr<IZDgmObjects> collapsed;
  // GetFrame chooses what to return by the interface asked for. Here it is the view's collection
  // of collapsed objects: adding a to it is enough to make its child disappear from the walk.
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZDgmObjects>(), collapsed.OutVoid()));
  ASSERT_HR(S_OK, collapsed->Add(a.Get()));
  // The pointer c held the child until now, so the check below shows that it ends up empty when
  // nothing is found.
  EXPECT_HR(S_FALSE, base->GetFirstVisibleChild(a.Get(), c.Out()));
  EXPECT_FALSE(c);
  EXPECT_HR(S_FALSE, base->GetFirstParent(root_.Get(), parent.Out()));
  EXPECT_FALSE(parent);
}

// The command target of each mode for no, one and two selected objects: the selected object,
// the diagram's root or nothing.
TEST_F(ViewWalksTest, CommandTargetsFollowTheModeAndTheSelection) {
  for (int i = 0; i < 2; ++i) FixedArrangement().push_back(FakeDgmObject::Make(u"Objeto"));
  CZDiagramView* base = BaseOf(view_.Get());
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
  ComPtr<IZGraphicFactory> factory;
  ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid()));
  std::vector<ComPtr<IZGraphicObject>> boxes;
  for (int i = 0; i < 2; ++i) {
    RECT box{i * 100, 0, i * 100 + 80, 40};
    ComPtr<IZGraphicObject> created;
    ASSERT_HR(S_OK, factory->CreateObject(nullptr, 1, &box, FixedArrangement()[i].Get(), VARIANT_FALSE, 2,
                                          created.Out()));
    // The boxes go into the view's own collection, so the selection made on them below is the one
    // the view sees.
    ASSERT_HR(S_OK, objects->Add(created.Get()));
    boxes.push_back(created);
  }
  enum Target { kNone, kRoot, kFirst };
  struct Case {
    LONG mode;
    int selected;
    HRESULT hr;
    Target target;
  };
  // Mode 0 succeeds with no target. Mode 1 needs exactly one selected object, mode 2 gives the
  // root only when nothing is selected, and mode 3 gives the single selected object or otherwise
  // the root. Since S_OK can come with a null target, the result code alone does not tell whether
  // there is one.
  const Case kCases[] = {
      {0, 1, S_OK, kNone},     {1, 0, S_FALSE, kNone}, {1, 1, S_OK, kFirst},  {1, 2, S_FALSE, kNone},
      {2, 0, S_OK, kRoot},     {2, 1, S_FALSE, kNone}, {3, 0, S_OK, kRoot},   {3, 1, S_OK, kFirst},
      {3, 2, S_OK, kRoot},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.selected << " selected");
    // The cases share the boxes, so the selection is cleared each time; otherwise the second case,
    // with none selected, would still have the first box selected from the case before.
    objects->UnselectAll();
    for (int i = 0; i < c.selected; ++i) boxes[i]->put_Selected(VARIANT_TRUE);
    ComPtr<IZDgmObject> target;
    EXPECT_HR(c.hr, base->GetCommandTarget(c.mode, target.Out()));
    IZDgmObject* expected = c.target == kRoot    ? root_.Get()
                            : c.target == kFirst ? static_cast<IZDgmObject*>(FixedArrangement()[0].Get())
                                                 : nullptr;
    EXPECT_EQ(expected, target.Get());
  }
}

}  // namespace
}  // namespace zctldgm_test
