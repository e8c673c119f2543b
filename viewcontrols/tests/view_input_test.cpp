// A view as a user works it with mouse and keys: clicks with and without Shift and Ctrl, the
// rename on release, the drag threshold and the rubber band, hover with the hand cursor, the
// command keys, F1, the wheel and the template popup. The view is the tests' own type, whose
// arrangement places twelve objects in a grid of four columns.
#include "platform/ui/menus.h"
#include "platform/sys/module.h"
#include "platform/ui/shell.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_helpers.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;

// The middle of object i's box in the view's client area.
POINT Middle(int i) { return POINT{(i % 4) * kCellWidth + kCellWidth / 2, (i / 4) * kCellHeight + kCellHeight / 2}; }

class ViewInputTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      FixedArrangement().push_back(FakeDgmObject::Make(u"Objeto " + Utf8ToUtf16(std::to_string(i))));
    }
    previous_help_ = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
    ClearHelpRequests();
  }
  void TearDown() override {
    SetHelpHandler(previous_help_);
    ViewTest::TearDown();
  }

  /// A hosted test view with a diagram attached, laid out by its first paint unless told not to.
  ComPtr<IZViewDiagram> HostedView(bool paint = true) {
    ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
    EXPECT_TRUE(view);
    if (!view) return view;
    EXPECT_HR(S_OK, view->putref_Diagram(MakeFakeDiagram().Get()));
    if (paint) PumpUntilIdle();
    return view;
  }
  static HWND WindowOf(IZViewDiagram* view) {
    ComPtr<IOleWindow> window;
    HWND handle = nullptr;
    if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
    return handle;
  }
  /// The indices (in FixedArrangement) of the selected objects.
  static std::vector<int> Selected(IZViewDiagram* view) {
    std::vector<int> indices;
    ComPtr<IZDgmObjects> selection;
    EXPECT_HR(S_OK, view->get_Selection(selection.Out()));
    LONG count = 0;
    if (selection) selection->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> object;
      selection->get_Item(i, object.Out());
      const auto& all = FixedArrangement();
      for (size_t j = 0; j < all.size(); ++j) {
        if (static_cast<IZDgmObject*>(all[j].Get()) == object.Get()) indices.push_back(static_cast<int>(j));
      }
    }
    return indices;
  }
  static void Click(HWND window, POINT at, WPARAM keys = 0) {
    SyntheticClick(window, at.x, at.y, VK_LBUTTON, keys);
    PumpUntilIdle();
  }

  HelpHandler previous_help_;
};

TEST_F(ViewInputTest, AClickWhileTheLayoutIsPendingSelectsNothingAndDragsNothing) {
  ComPtr<IZViewDiagram> view = HostedView(/*paint=*/false);
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  const POINT at = Middle(0);
  SyntheticMouseDown(window, at.x, at.y);
  SyntheticMouseMove(window, at.x + 60, at.y + 60, MK_LBUTTON);
  SyntheticMouseUp(window, at.x + 60, at.y + 60);
  PumpUntilIdle();
  EXPECT_EQ(0, log.Count(2));
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ(std::vector<int>{}, Selected(view.Get()));
  EXPECT_EQ(1, log.Count(4));  // the paint laid the diagram out afterwards
}

TEST_F(ViewInputTest, ClicksSelectWithShiftRangesAndCtrlToggles) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  Click(window, Middle(0));
  EXPECT_EQ(std::vector<int>{0}, Selected(view.Get()));
  Click(window, Middle(5), MK_CONTROL);
  EXPECT_EQ((std::vector<int>{0, 5}), Selected(view.Get()));
  Click(window, Middle(8), MK_SHIFT);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), Selected(view.Get()));
  EXPECT_EQ(3, log.Count(2));

  // A click on empty space clears the selection; Shift then ranges from the first object.
  Click(window, POINT{5, 5});
  EXPECT_EQ(std::vector<int>{}, Selected(view.Get()));
  Click(window, Middle(3), MK_SHIFT);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Selected(view.Get()));
  Click(window, Middle(1), MK_CONTROL);
  EXPECT_EQ((std::vector<int>{0, 2, 3}), Selected(view.Get()));

  // Without MultiSelect Ctrl changes nothing.
  ASSERT_HR(S_OK, view->put_MultiSelect(VARIANT_FALSE));
  const int changes = log.Count(2);
  Click(window, Middle(6), MK_CONTROL);
  EXPECT_EQ((std::vector<int>{0, 2, 3}), Selected(view.Get()));
  EXPECT_EQ(changes, log.Count(2));
}

TEST_F(ViewInputTest, ReleasingOnTheOnlySelectedObjectRenamesItUnlessTheMouseMovedAway) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  // The second click is made far enough from the first not to count as a double click.
  const POINT second{Middle(2).x + 20, Middle(2).y};
  Click(window, Middle(2));
  EXPECT_TRUE(TestCommands().run.empty());
  Click(window, second);
  EXPECT_EQ(std::vector<ZViewCommand>{zlvCmdRename}, TestCommands().asked);
  EXPECT_EQ(std::vector<ZViewCommand>{zlvCmdRename}, TestCommands().run);

  // Disabled, the rename is asked for and not run.
  TestCommands() = CommandLog{};
  TestCommands().state = zlvUpdateCmdSupported;
  Click(window, Middle(2));
  EXPECT_EQ(std::vector<ZViewCommand>{zlvCmdRename}, TestCommands().asked);
  EXPECT_TRUE(TestCommands().run.empty());

  // Moving beyond the drag rectangle first starts a drag instead.
  TestCommands() = CommandLog{};
  const POINT at = Middle(2);
  SyntheticMouseDown(window, at.x, at.y);
  SyntheticMouseMove(window, at.x + GetSystemMetrics(SM_CXDRAG) + 1, at.y, MK_LBUTTON);
  SyntheticMouseUp(window, at.x + GetSystemMetrics(SM_CXDRAG) + 1, at.y);
  PumpUntilIdle();
  EXPECT_TRUE(TestCommands().asked.empty());
}

// A press on empty space starts a band once the mouse leaves the drag rectangle, also from the
// window's left edge; the band selects what it touches and lets the mouse go at release.
TEST_F(ViewInputTest, TheRubberBandStartsBeyondTheDragRectangleAndSelectsWhatItTouches) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  SyntheticMouseDown(window, 0, 5);
  SyntheticMouseMove(window, GetSystemMetrics(SM_CXDRAG), 5 + GetSystemMetrics(SM_CYDRAG), MK_LBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(nullptr, GetCapture());
  SyntheticMouseMove(window, 150, 40, MK_LBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(window, GetCapture());
  EXPECT_EQ(std::vector<int>{}, Selected(view.Get()));  // the band starts empty
  SyntheticMouseMove(window, 151, 40, MK_LBUTTON);
  PumpUntilIdle();
  EXPECT_EQ((std::vector<int>{0, 1}), Selected(view.Get()));
  SyntheticMouseMove(window, 50, 40, MK_LBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(std::vector<int>{0}, Selected(view.Get()));
  EXPECT_EQ(3, log.Count(2));  // the press, then each change of the band
  SyntheticMouseUp(window, 50, 40);
  PumpUntilIdle();
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ(std::vector<int>{0}, Selected(view.Get()));

  // Without MultiSelect no band starts.
  ASSERT_HR(S_OK, view->put_MultiSelect(VARIANT_FALSE));
  SyntheticMouseDown(window, 0, 5);
  SyntheticMouseMove(window, 150, 40, MK_LBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(nullptr, GetCapture());
  SyntheticMouseUp(window, 150, 40);
  PumpUntilIdle();
}

// Over a hyperlink a view shows the hand for its own window; the other view, and the class
// cursor the views share, keep the arrow.
TEST_F(ViewInputTest, TheHandShowsOverAHyperlinkOfItsOwnViewOnly) {
  FixedArrangement()[0]->open = u"diagram.zht?Id=1";
  ComPtr<IZViewDiagram> first = HostedView();
  ComPtr<IZViewDiagram> second = HostedView();
  ASSERT_HR(S_OK, first->put_Hypertext(VARIANT_TRUE));
  ASSERT_HR(S_OK, second->put_Hypertext(VARIANT_TRUE));
  HWND one = WindowOf(first.Get()), two = WindowOf(second.Get());
  const int arrow = 32512, hand = 32649;
  SyntheticMouseMove(one, Middle(1).x, Middle(1).y);
  PumpUntilIdle();
  EXPECT_EQ(arrow, CursorId(GetCursor()));
  SyntheticMouseMove(one, Middle(0).x, Middle(0).y);
  PumpUntilIdle();
  EXPECT_EQ(hand, CursorId(GetCursor()));
  SyntheticMouseMove(one, Middle(0).x + 3, Middle(0).y);
  PumpUntilIdle();
  EXPECT_EQ(hand, CursorId(GetCursor()));
  SyntheticMouseMove(two, 395, 295);
  PumpUntilIdle();
  EXPECT_EQ(arrow, CursorId(GetCursor()));
  EXPECT_EQ(arrow, CursorId(reinterpret_cast<HCURSOR>(GetClassLongPtrW(one, GCLP_HCURSOR))));

  // A click on the hyperlink opens it; a double click does nothing more.
  EventLog log(first.Get());
  Click(one, Middle(0));
  ASSERT_EQ(1, log.Count(3));
  EXPECT_EQ("diagram.zht?Id=1", log.events.back().mime);
  Click(one, Middle(1));
  EXPECT_EQ(1, log.Count(3));  // no Open text: no hyperlink
}

// A click on an expander opens or closes its object and lays the view out again.
TEST_F(ViewInputTest, AnExpanderTogglesItsObjectInTheCollapsedSet) {
  ExpanderOnFirst() = true;
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  ComPtr<IZDgmObjects> collapsed;
  ASSERT_HR(S_OK, view->GetFrame(IidOf<IZDgmObjects>(), collapsed.OutVoid()));
  const POINT expander{Middle(0).x, Middle(0).y + 25};
  VARIANT_BOOL exists = VARIANT_FALSE;
  Click(window, expander);
  EXPECT_HR(S_OK, collapsed->Exist(FixedArrangement()[0].Get(), &exists));
  EXPECT_EQ(VARIANT_TRUE, exists);
  EXPECT_EQ(1, log.Count(4));
  EXPECT_EQ(0, log.Count(2));  // the expander's click changes no selection
  Click(window, POINT{395, 295});  // elsewhere first, so that the next click is no double click
  Click(window, expander);
  collapsed->Exist(FixedArrangement()[0].Get(), &exists);
  EXPECT_EQ(VARIANT_FALSE, exists);
  EXPECT_EQ(2, log.Count(4));
}

// Without hypertext a double click opens an object; the menu identifiers run their commands.
TEST_F(ViewInputTest, ADoubleClickOpensAndMenuItemsRunTheirCommands) {
  FixedArrangement()[3]->open = u"ZDgmRelations";
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  EventLog log(view.Get());
  SyntheticDoubleClick(window, Middle(3).x, Middle(3).y);
  PumpUntilIdle();
  ASSERT_EQ(1, log.Count(3));
  EXPECT_EQ("ZDgmRelations", log.events.back().mime);

  TestCommands() = CommandLog{};
  struct Case {
    UINT id;
    std::vector<ZViewCommand> run;
  };
  const Case kCases[] = {{32772, {zlvCmdDelete}}, {32797, {zlvCmdSearch}}, {32794, {zlvCmdMigrar}},
                         {32773, {}},              {150, {}},              {451, {}}};
  for (const Case& c : kCases) {
    TestCommands().run.clear();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
    EXPECT_EQ(c.run, TestCommands().run) << c.id;
  }
  // Losing the focus or the mouse lets the hot object go.
  FixedArrangement()[0]->open = u"x";
  ASSERT_HR(S_OK, view->put_Hypertext(VARIANT_TRUE));
  SyntheticMouseMove(window, Middle(0).x, Middle(0).y);
  PumpUntilIdle();
  CZDiagramView* base = static_cast<CZDiagramView*>(view.Get());
  EXPECT_TRUE(base->hot_object());
  SyntheticMouseLeave(window);
  PumpUntilIdle();
  EXPECT_FALSE(base->hot_object());
}

TEST_F(ViewInputTest, CommandKeysAskForTheirCommandAndRunItWhenEnabled) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  Click(window, POINT{5, 5});  // the view takes the focus
  TestCommands() = CommandLog{};
  struct Case {
    int key;
    WPARAM modifiers;
    ZViewCommand command;  // 0: nothing asked
  };
  const Case kCases[] = {
      {'G', MK_CONTROL | MK_SHIFT, zlvCmdViewGrid}, {'E', MK_CONTROL, zlvCmdSelectAll},
      {VK_BACK, 0, zlvCmdFolderUp},                 {VK_RETURN, 0, zlvCmdOpen},
      {VK_DELETE, 0, zlvCmdDelete},                 {VK_F2, 0, zlvCmdRename},
      {VK_DELETE, MK_SHIFT, ZViewCommand{}},        {'X', 0, ZViewCommand{}},
      {'E', 0, ZViewCommand{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
    TestCommands().asked.clear();
    TestCommands().run.clear();
    SyntheticKeyPress(c.key, c.modifiers);
    PumpUntilIdle();
    const std::vector<ZViewCommand> expected =
        c.command ? std::vector<ZViewCommand>{c.command} : std::vector<ZViewCommand>{};
    EXPECT_EQ(expected, TestCommands().asked);
    EXPECT_EQ(expected, TestCommands().run);
  }
  TestCommands().state = zlvUpdateCmdSupported;
  TestCommands().asked.clear();
  TestCommands().run.clear();
  SyntheticKeyPress(VK_DELETE);
  PumpUntilIdle();
  EXPECT_EQ(std::vector<ZViewCommand>{zlvCmdDelete}, TestCommands().asked);
  EXPECT_TRUE(TestCommands().run.empty());
}

// F1 opens the program's help file at the view's context; a view without a context asks for
// nothing.
TEST_F(ViewInputTest, F1OpensTheProgramsHelpFileAtTheViewsContext) {
  ComPtr<IZViewDiagram> view = HostedView();
  Click(WindowOf(view.Get()), POINT{5, 5});
  SyntheticKeyPress(VK_F1);
  PumpUntilIdle();
  std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), requests[0].command);
  EXPECT_EQ(4242u, requests[0].data);
  char16_t program[4096];
  const DWORD length = GetModuleFileName(nullptr, program, 4096);
  EXPECT_EQ(std::u16string(program, length) + u".chm", requests[0].file);

  ClearHelpRequests();
  // Each view is painted (laid out) before the click: a view ignores the mouse until then.
  ComPtr<IZViewDiagram> folder = Host(CLSID_ZViewDgmFolder);
  PumpUntilIdle();
  Click(WindowOf(folder.Get()), POINT{5, 5});
  SyntheticKeyPress(VK_F1);
  PumpUntilIdle();
  EXPECT_TRUE(HelpRequests().empty());

  ComPtr<IZViewDiagram> table = Host(CLSID_ZViewDgmTable);
  PumpUntilIdle();
  Click(WindowOf(table.Get()), POINT{5, 5});
  SyntheticKeyPress(VK_F1);
  PumpUntilIdle();
  requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(327691u, requests[0].data);
}

TEST_F(ViewInputTest, TheWheelScrollsWithinTheDiagram) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  LONG height = 0;
  ASSERT_HR(S_OK, view->get_DiagramHeight(&height));
  ASSERT_EQ(3 * kCellHeight, height);
  Click(window, POINT{5, 5});  // the wheel goes where the focus is
  SyntheticWheel(window, 50, 50, -5 * WHEEL_DELTA);
  SyntheticWheel(window, 50, 50, WHEEL_DELTA);
  PumpUntilIdle();
  // The view's own scrolling is not there yet to move the position: each turn starts from 0.
  EXPECT_EQ((std::vector<int>{height, 0}), TestCommands().scrolls);
}

TEST_F(ViewInputTest, AnEmptyTemplatePopupWithoutTemplatesShowsOneGreyedItem) {
  ComPtr<IZViewDiagram> view = HostedView();
  HWND window = WindowOf(view.Get());
  struct Case {
    ULONG_PTR data;
    bool with_item;
    int expected_items;
  };
  const Case kCases[] = {{zelvo::zctldgm::kTemplateMenuData, false, 1},
                         {0x12345678, false, 0},
                         {zelvo::zctldgm::kTemplateMenuData, true, 1}};
  for (const Case& c : kCases) {
    HMENU popup = CreatePopupMenu();
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_MENUDATA;
    info.dwMenuData = c.data;
    ASSERT_TRUE(SetMenuInfo(popup, &info));
    if (c.with_item) AppendMenuW(popup, MF_STRING, 777, u"Plantilla");
    SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    ASSERT_EQ(c.expected_items, GetMenuItemCount(popup));
    if (c.data == zelvo::zctldgm::kTemplateMenuData && !c.with_item) {
      char16_t text[64] = {};
      GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
      EXPECT_EQ(u"(Inexistente)", std::u16string(text));
      EXPECT_EQ(300u, GetMenuItemID(popup, 0));
      EXPECT_TRUE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_GRAYED);
    }
    DestroyMenu(popup);
  }
}

// What a view draws: its background colour, the arranged boxes, a selected box marked.
TEST_F(ViewInputTest, TheViewPaintsItsBackgroundAndTheArrangedObjects) {
  ComPtr<IZViewDiagram> view = HostedView(/*paint=*/false);
  ASSERT_HR(S_OK, view->put_BackColor(RGB(255, 255, 224)));
  PumpUntilIdle();
  HWND window = WindowOf(view.Get());
  Click(window, Middle(5));
  const std::string path = UiTestOutputDir() + "/view_grid.png";
  ASSERT_TRUE(SaveWindowImagePng(window, path.c_str()));
  EXPECT_EQ(RGB(255, 255, 224), GetWindowPixel(window, 395, 295));
  EXPECT_EQ(RGB(255, 255, 224), GetWindowPixel(window, 5, 5));
  // Every box shows its label, and the selected one differs from the others.
  for (int i = 0; i < 12; ++i) {
    int marked = 0;
    for (int x = Middle(i).x - 35; x < Middle(i).x + 35; ++x) {
      marked += GetWindowPixel(window, x, Middle(i).y) != RGB(255, 255, 224);
    }
    EXPECT_GT(marked, 5) << i;
  }
  int differing = 0;
  for (int x = 12; x < 88; ++x) {
    differing += GetWindowPixel(window, Middle(5).x - 50 + x, Middle(5).y - 10) !=
                 GetWindowPixel(window, Middle(6).x - 50 + x, Middle(6).y - 10);
  }
  EXPECT_GT(differing, 20);
}

}  // namespace
}  // namespace zctldgm_test
