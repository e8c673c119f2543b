// The list view: messages and the notifications they cause, selection by mouse and keys,
// check boxes, columns and their header, sorting and finding, and what a report view draws.
#include "platform/ui/list_view.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// A report list view of rows "row0".. with two columns, in a top-level recorder window.
struct ListFixture {
  // The window, columns and rows are built in that order, then the queue is drained and the log
  // cleared, so a test sees only the notices it causes itself. Any extended style is set before
  // the first row goes in, which lets a check box list give its rows their boxes as they are
  // inserted.
  explicit ListFixture(DWORD style = LVS_REPORT, int rows = 4, DWORD ex_style = 0) : log(&recorder) {
    top = recorder.CreateTop(400, 300);
    list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 380, 260,
                           top, reinterpret_cast<HMENU>(263), nullptr, nullptr);
    if (ex_style) ListView_SetExtendedListViewStyle(list, ex_style);
    const char16_t* headings[] = {u"Código", u"Descripción"};
    for (int c = 0; c < 2; ++c) {
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<LPWSTR>(headings[c]);
      // With widths 70 and 290 the second column spans x = 70 to 360. The header click at x = 100
      // and the width sums in later tests depend on these numbers.
      column.cx = c == 0 ? 70 : 290;
      EXPECT_EQ(ListView_InsertColumn(list, c, &column), c);
    }
    // The suffix is a single character counted up from '0', so the names are digits only up to ten
    // rows.
    for (int i = 0; i < rows; ++i) Add(i, u"row" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    PumpUntilIdle();
    log.Clear();
  }

  // Returns the index the list view chose, which differs from the one asked for when that is past
  // the end or the list sorts itself. The default param is built from the index asked for, not the
  // one returned: Add(99) stores 1099 even if the row lands at 2. A param of 0 means "use the
  // default", so a row cannot be given 0 here.
  int Add(int at, const std::u16string& text, LPARAM param = 0) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    item.lParam = param ? param : 1000 + at;
    int index = ListView_InsertItem(list, &item);
    std::u16string detail = u"detail of " + text;
    // Uses the returned index, because with a sorted or clamped insertion the row at the requested
    // index may be another one or none.
    ListView_SetItemText(list, index, 1, detail.c_str());
    return index;
  }

  // The buffer starts zeroed, so a cell that yields nothing reads as an empty string. It holds 63
  // characters and the terminator; longer text would be cut.
  std::u16string Text(int index, int subitem = 0) {
    char16_t buffer[64] = {};
    ListView_GetItemText(list, index, subitem, buffer, 64);
    return buffer;
  }

  // The centre of a row's label in client coordinates.
  POINT RowPoint(int index) {
    RECT rect{};
    // LVM_GETITEMRECT takes the wanted part of the item in rect.left and then overwrites the whole
    // rectangle, so this must be set again before each request.
    rect.left = LVIR_LABEL;
    EXPECT_TRUE(
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)));
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }

  std::vector<int> Selected() {
    std::vector<int> rows;
    // Each search begins after the index passed in, so -1 includes row 0 and passing the last hit
    // moves on. The result is in ascending row order, which the expected lists rely on.
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list, i, LVNI_SELECTED))
      rows.push_back(i);
    return rows;
  }

  // Must stay declared before the log: members are initialised in declaration order and the log is
  // given this object's address.
  Recorder recorder;
  NoticeLog log;
  HWND top = nullptr;
  HWND list = nullptr;
};

TEST(ListViewTest, InsertSetAndDeleteNotify) {
  ListFixture f(LVS_REPORT, 0);
  f.log.only = {"LVN_"};
  EXPECT_EQ(f.Add(0, u"b"), 0);
  // Inserting at 0 again pushes "b" down to row 1, so the final order is a, b, c.
  EXPECT_EQ(f.Add(0, u"a"), 0);
  EXPECT_EQ(f.Add(99, u"c"), 2);  // past the end: appended
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_INSERTITEM 0", "LVN_INSERTITEM 0", "LVN_INSERTITEM 2"}));
  EXPECT_EQ(ListView_GetItemCount(f.list), 3);
  EXPECT_EQ(f.Text(0), u"a");
  EXPECT_EQ(f.Text(2, 1), u"detail of c");
  // There are only two columns, so column 5 has no text to give.
  EXPECT_EQ(f.Text(1, 5), u"");

  // The item's own text announces itself; a subitem's does not.
  ListView_SetItemText(f.list, 1, 0, u"B");
  // Only the change of column 0 in the line above appears in the log, as one CHANGING and CHANGED
  // pair; "fields 1" is LVIF_TEXT.
  ListView_SetItemText(f.list, 1, 1, u"other");
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_ITEMCHANGING 1 fields 1", "LVN_ITEMCHANGED 1 fields 1"}));

  LVITEMW item{};
  item.mask = LVIF_PARAM | LVIF_TEXT;
  item.iItem = 2;
  char16_t buffer[4];
  item.pszText = buffer;
  item.cchTextMax = 4;
  ASSERT_TRUE(SendMessageW(f.list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  // The param comes from the requested index 99, not from row 2 where the row ended up: 1000 + 99.
  EXPECT_EQ(item.lParam, 1099);

  EXPECT_TRUE(SendMessageW(f.list, LVM_DELETEITEM, 1, 0));
  // Two or more rows short of index 5, the list refuses the deletion and sends no notice, so the
  // log below holds just the one for row 1.
  EXPECT_FALSE(SendMessageW(f.list, LVM_DELETEITEM, 5, 0));
  EXPECT_EQ(f.log.Take(), Notices{"LVN_DELETEITEM 1"});
  EXPECT_TRUE(ListView_DeleteAllItems(f.list));
  // Two rows are left at this point. The notice for the whole list comes first, then one for each
  // row, since nothing here answers LVN_DELETEALLITEMS with TRUE to suppress them.
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_DELETEALLITEMS", "LVN_DELETEITEM 0", "LVN_DELETEITEM 1"}));
  EXPECT_EQ(ListView_GetItemCount(f.list), 0);
}

// Each logged change reads as row, new state, "<-", old state, in hex. LVIS_FOCUSED is 1 and
// LVIS_SELECTED is 2, so "3 3<-0" means that row 3 gained both at once. The cases fix the exact
// sequence, including that a row losing a state reports its pair before the row gaining it.
TEST(ListViewTest, StateChangesInThePlatformsOrder) {
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(HWND)> act;
    Notices expected;
    std::vector<int> selected;
  };
  auto set = [](int index, UINT state, UINT mask) {
    // Captures by copy because the returned function is called from the case table long after
    // these parameters are gone.
    return [=](HWND list) { ListView_SetItemState(list, index, state, mask); };
  };
  const Case kCases[] = {
      {"select one",
       LVS_REPORT,
       set(1, LVIS_SELECTED, LVIS_SELECTED),
       {"LVN_ITEMCHANGING 1 2<-0", "LVN_ITEMCHANGED 1 2<-0"},
       {1}},
      {"a state it has already: nothing",
       LVS_REPORT,
       [](HWND list) { ListView_SetItemState(list, 1, 0, LVIS_SELECTED); },
       {},
       {}},
      {"single selection: the old row is deselected first",
       LVS_REPORT | LVS_SINGLESEL,
       [](HWND list) {
         ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
         // Row 0 must report 0<-2 before row 2 reports 2<-0, so the owner is not told of two
         // selected rows at once.
         ListView_SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
       },
       {"LVN_ITEMCHANGING 0 2<-0", "LVN_ITEMCHANGED 0 2<-0", "LVN_ITEMCHANGING 0 0<-2",
        "LVN_ITEMCHANGED 0 0<-2", "LVN_ITEMCHANGING 2 2<-0", "LVN_ITEMCHANGED 2 2<-0"},
       {2}},
      {"focus moves from row to row",
       LVS_REPORT,
       [](HWND list) {
         ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
         // Focus belongs to one row, so row 0 gives it up first (0<-1). Row 3 then takes focus and
         // selection in a single pair, 3<-0, rather than one pair for each bit.
         ListView_SetItemState(list, 3, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
       },
       {"LVN_ITEMCHANGING 0 1<-0", "LVN_ITEMCHANGED 0 1<-0", "LVN_ITEMCHANGING 0 0<-1",
        "LVN_ITEMCHANGED 0 0<-1", "LVN_ITEMCHANGING 3 3<-0", "LVN_ITEMCHANGED 3 3<-0"},
       {3}},
      {"every row at once: each row's own pair",
       LVS_REPORT,
       set(-1, LVIS_SELECTED, LVIS_SELECTED),
       {"LVN_ITEMCHANGING 0 2<-0", "LVN_ITEMCHANGED 0 2<-0", "LVN_ITEMCHANGING 1 2<-0", "LVN_ITEMCHANGED 1 2<-0",
        "LVN_ITEMCHANGING 2 2<-0", "LVN_ITEMCHANGED 2 2<-0", "LVN_ITEMCHANGING 3 2<-0", "LVN_ITEMCHANGED 3 2<-0"},
       {0, 1, 2, 3}},
      {"every row at once: the rows that change",
       LVS_REPORT,
       [](HWND list) {
         ListView_SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
         // Index -1 addresses all rows, but only row 2 is selected, so it alone reports a change.
         ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
       },
       {"LVN_ITEMCHANGING 2 2<-0", "LVN_ITEMCHANGED 2 2<-0", "LVN_ITEMCHANGING 2 0<-2", "LVN_ITEMCHANGED 2 0<-2"},
       {}},
      {"single selection cannot select every row",
       LVS_REPORT | LVS_SINGLESEL,
       [](HWND list) {
         LVITEMW item{};
         item.state = item.stateMask = LVIS_SELECTED;
         // The message is sent directly so that its result can be checked: the request fails as a
         // whole and no row is touched.
         EXPECT_FALSE(SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item)));
       },
       {},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps selection, focus and logged notices from carrying over
    // into the next.
    ListFixture f(c.style);
    c.act(f.list);
    // The log is read without pumping messages first, so the notices must have been sent by the
    // time the state call returns.
    EXPECT_EQ(f.log.Take(), c.expected);
    EXPECT_EQ(f.Selected(), c.selected);
    EXPECT_EQ(SendMessageW(f.list, LVM_GETSELECTEDCOUNT, 0, 0), static_cast<LRESULT>(c.selected.size()));
  }
}

TEST(ListViewTest, ItemChangingAnswerKeepsTheState) {
  ListFixture f;
  // A nonzero answer to LVN_ITEMCHANGING refuses the change. The log then holds the question but
  // no LVN_ITEMCHANGED, and the row stays unselected.
  f.log.answer = [](const NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING; };
  ListView_SetItemState(f.list, 1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(f.log.Take(), Notices{"LVN_ITEMCHANGING 1 2<-0"});
  EXPECT_TRUE(f.Selected().empty());
}

TEST(ListViewTest, MouseSelectsAndNotifies) {
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(ListFixture&)> act;
    Notices expected;
    std::vector<int> selected;
  };
  // States are in the same new<-old form as in the test above: 3 is focused and selected together.
  // A plain click sets both in one step, and the click notice follows the state changes, so a
  // handler for it already finds the new selection.
  const Case kCases[] = {
      {"click a row",
       LVS_REPORT,
       [](ListFixture& f) {
         POINT p = f.RowPoint(1);
         SyntheticClick(f.list, p.x, p.y);
       },
       {"LVN_ITEMCHANGING 1 3<-0", "LVN_ITEMCHANGED 1 3<-0", "NM_CLICK 1"},
       {1}},
      {"click another row, then Ctrl+click a third",
       LVS_REPORT,
       [](ListFixture& f) {
         POINT a = f.RowPoint(0), b = f.RowPoint(2);
         SyntheticClick(f.list, a.x, a.y);
         // Ctrl+click goes in three steps: row 2 is selected (2<-0), row 0 loses focus but stays
         // selected (2<-3), then row 2 gains focus (3<-2). Both rows end up selected.
         SyntheticClick(f.list, b.x, b.y, VK_LBUTTON, MK_CONTROL);
       },
       {"LVN_ITEMCHANGING 0 3<-0", "LVN_ITEMCHANGED 0 3<-0", "NM_CLICK 0", "LVN_ITEMCHANGING 2 2<-0",
        "LVN_ITEMCHANGED 2 2<-0", "LVN_ITEMCHANGING 0 2<-3", "LVN_ITEMCHANGED 0 2<-3",
        "LVN_ITEMCHANGING 2 3<-2", "LVN_ITEMCHANGED 2 3<-2", "NM_CLICK 2"},
       {0, 2}},
      {"Ctrl+click in a single-selection list selects only",
       LVS_REPORT | LVS_SINGLESEL,
       [](ListFixture& f) {
         POINT a = f.RowPoint(0), b = f.RowPoint(2);
         SyntheticClick(f.list, a.x, a.y);
         // With LVS_SINGLESEL the Ctrl key has no effect: row 0 loses focus and selection together
         // (0<-3) before row 2 gains both.
         SyntheticClick(f.list, b.x, b.y, VK_LBUTTON, MK_CONTROL);
       },
       {"LVN_ITEMCHANGING 0 3<-0", "LVN_ITEMCHANGED 0 3<-0", "NM_CLICK 0", "LVN_ITEMCHANGING 0 0<-3",
        "LVN_ITEMCHANGED 0 0<-3", "LVN_ITEMCHANGING 2 3<-0", "LVN_ITEMCHANGED 2 3<-0", "NM_CLICK 2"},
       {2}},
      {"double click",
       LVS_REPORT,
       [](ListFixture& f) {
         POINT p = f.RowPoint(3);
         // The first press and release count as an ordinary click, so the selection and NM_CLICK
         // come before NM_DBLCLK and LVN_ITEMACTIVATE.
         SyntheticDoubleClick(f.list, p.x, p.y);
       },
       {"LVN_ITEMCHANGING 3 3<-0", "LVN_ITEMCHANGED 3 3<-0", "NM_CLICK 3", "NM_DBLCLK 3",
        "LVN_ITEMACTIVATE 3"},
       {3}},
      {"click below the rows",
       LVS_REPORT,
       [](ListFixture& f) { SyntheticClick(f.list, 30, 200); },
       {"NM_CLICK -1"},
       {}},
      {"right click selects, then NM_RCLICK",
       LVS_REPORT,
       [](ListFixture& f) {
         POINT p = f.RowPoint(2);
         SyntheticClick(f.list, p.x, p.y, VK_RBUTTON);
       },
       {"LVN_ITEMCHANGING 2 3<-0", "LVN_ITEMCHANGED 2 3<-0", "NM_RCLICK 2"},
       {2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ListFixture f(c.style);
    f.log.only = {"LVN_ITEM", "NM_CLICK", "NM_DBLCLK", "NM_RCLICK", "LVN_ITEMACTIVATE"};
    c.act(f);
    PumpUntilIdle();
    EXPECT_EQ(f.log.Take(), c.expected);
    EXPECT_EQ(f.Selected(), c.selected);
    // Holds for every case, including the click below the rows, which selects nothing and reports
    // item -1.
    EXPECT_EQ(GetFocus(), f.list);
  }
}

TEST(ListViewTest, RightClickUnansweredBecomesAContextMenu) {
  ListFixture f;
  std::vector<LPARAM> menus;
  // The handler sits on the parent window, where the menu request arrives with the list view's
  // handle in wparam.
  f.recorder.On(WM_CONTEXTMENU, [&](HWND, UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
    EXPECT_EQ(reinterpret_cast<HWND>(wparam), f.list);
    menus.push_back(lparam);
    return 0;
  });
  POINT p = f.RowPoint(1);
  SyntheticClick(f.list, p.x, p.y, VK_RBUTTON);
  PumpUntilIdle();
  ASSERT_EQ(menus.size(), 1u);
  POINT screen = p;
  // WM_CONTEXTMENU carries screen coordinates, while the click was given in client ones. The casts
  // to WORD below keep the low 16 bits, which also suits negative positions.
  ClientToScreen(f.list, &screen);
  EXPECT_EQ(menus[0], MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));

  // A nonzero answer to NM_RCLICK means that the owner dealt with the click, so no menu request
  // follows and the count stays at 1.
  f.log.answer = [](const NMHDR* h) -> LRESULT { return h->code == NM_RCLICK; };
  SyntheticClick(f.list, p.x, p.y, VK_RBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(menus.size(), 1u);

  // The menu key asks from the keyboard: the point is (-1, -1).
  SetFocus(f.list);
  SyntheticKeyPress(VK_APPS);
  PumpUntilIdle();
  ASSERT_EQ(menus.size(), 2u);
  // The whole LPARAM is compared, so on a 64-bit build it has to be sign-extended to -1, not just
  // 0xFFFFFFFF.
  EXPECT_EQ(menus[1], -1);
}

TEST(ListViewTest, KeysMoveTheSelection) {
  ListFixture f;
  SetFocus(f.list);
  // Arrow keys move from the focused row, so row 0 needs the focus as well as the selection for
  // the first Down to reach row 1.
  ListView_SetItemState(f.list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  PumpUntilIdle();
  f.log.Clear();
  f.log.only = {"LVN_", "NM_RETURN"};
  SyntheticKeyPress(VK_DOWN);
  PumpUntilIdle();
  // 28 is VK_DOWN in hex. The key is announced before it acts; then row 0 drops both states and
  // row 1 takes both.
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_KEYDOWN 28", "LVN_ITEMCHANGING 0 0<-3", "LVN_ITEMCHANGED 0 0<-3",
                                   "LVN_ITEMCHANGING 1 3<-0", "LVN_ITEMCHANGED 1 3<-0"}));
  // Shift+Down extends the selection to a second row, and End without Shift then collapses it to
  // the last of the four rows, index 3.
  SyntheticKeyPress(VK_DOWN, MK_SHIFT);
  SyntheticKeyPress(VK_END);
  PumpUntilIdle();
  EXPECT_EQ(f.Selected(), std::vector<int>{3});
  f.log.Clear();
  SyntheticKeyPress(VK_RETURN);
  PumpUntilIdle();
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_KEYDOWN D", "NM_RETURN"}));
  // This bit tells a dialog to leave the arrow keys to the list view instead of using them to move
  // between controls.
  EXPECT_EQ(SendMessageW(f.list, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

TEST(ListViewTest, CheckBoxes) {
  // The box is a state image whose number sits in bits 12 to 15 of the item state: 1000 in the log
  // is image 1, unchecked, and 2000 is image 2, checked.
  ListFixture f(LVS_REPORT, 3, LVS_EX_CHECKBOXES);
  f.log.only = {"LVN_ITEM"};
  EXPECT_EQ(ListView_GetCheckState(f.list, 0), FALSE);
  // A click on the box toggles it and leaves the selection alone.
  RECT rect{};
  rect.left = LVIR_BOUNDS;
  SendMessageW(f.list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
  LVHITTESTINFO hit{};
  int box_x = -1;
  // Finds the box by hit testing one pixel at a time from the row's left edge, so the test does
  // not depend on the box's exact place. The loop stops at the first hit, and the 3 added moves
  // the click off the box's edge.
  for (int x = rect.left; x < rect.left + 30 && box_x < 0; ++x) {
    hit.pt = POINT{x, (rect.top + rect.bottom) / 2};
    SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags == LVHT_ONITEMSTATEICON) box_x = x + 3;
  }
  ASSERT_GE(box_x, 0) << "no check box found";
  SyntheticClick(f.list, box_x, (rect.top + rect.bottom) / 2);
  PumpUntilIdle();
  EXPECT_EQ(f.log.Take(), (Notices{"LVN_ITEMCHANGING 1 2000<-1000", "LVN_ITEMCHANGED 1 2000<-1000"}));
  EXPECT_EQ(ListView_GetCheckState(f.list, 1), TRUE);
  EXPECT_TRUE(f.Selected().empty());
  // Space toggles the focused row's box.
  ListView_SetItemState(f.list, 2, LVIS_FOCUSED, LVIS_FOCUSED);
  SetFocus(f.list);
  SyntheticKeyPress(VK_SPACE);
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetCheckState(f.list, 2), TRUE);
  ListView_SetCheckState(f.list, 1, FALSE);
  EXPECT_EQ(ListView_GetCheckState(f.list, 1), FALSE);
  // Rows added later have an unchecked box too.
  EXPECT_EQ(ListView_GetCheckState(f.list, f.Add(3, u"late")), FALSE);
}

TEST(ListViewTest, HeaderClicksBecomeColumnClicks) {
  struct Case {
    const char* name;
    DWORD style;
    Notices expected;
  };
  const Case kCases[] = {
      {"sortable headings", LVS_REPORT, {"LVN_COLUMNCLICK 1"}},
      {"LVS_NOSORTHEADER", LVS_REPORT | LVS_NOSORTHEADER, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ListFixture f(c.style);
    f.log.only = {"LVN_COLUMNCLICK"};
    HWND header = ListView_GetHeader(f.list);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(IsWindowVisible(header));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
    // x = 100 lies in the second heading, which begins at 70, hence column 1. With
    // LVS_NOSORTHEADER the header is still visible with both items, but the click is not passed
    // on.
    SyntheticClick(header, 100, 5);
    PumpUntilIdle();
    EXPECT_EQ(f.log.Take(), c.expected);
  }
}

TEST(ListViewTest, ColumnWidthsFollowTheHeader) {
  ListFixture f;
  EXPECT_EQ(SendMessageW(f.list, LVM_GETCOLUMNWIDTH, 0, 0), 70);
  EXPECT_TRUE(SendMessageW(f.list, LVM_SETCOLUMNWIDTH, 0, 120));
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  SendMessageW(ListView_GetHeader(f.list), HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // The width was set through the list view and is read back from the header control, so both must
  // agree.
  EXPECT_EQ(item.cxy, 120);
  RECT second{};
  second.left = LVIR_BOUNDS;
  SendMessageW(f.list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&second));
  // A report row spans all its columns: 120 + 290 = 410, with 2 pixels of slack.
  EXPECT_GE(second.right - second.left, 120 + 290 - 2);
  // Fitted to the texts: wider than the widest, narrower than it was.
  EXPECT_TRUE(SendMessageW(f.list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE));
  int fitted = static_cast<int>(SendMessageW(f.list, LVM_GETCOLUMNWIDTH, 1, 0));
  int text = static_cast<int>(
      SendMessageW(f.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"detail of row0")));
  // The rows' details differ only in their last digit, so this one text stands for the widest; the
  // fitted column adds some padding to it.
  EXPECT_GT(fitted, text);
  EXPECT_LT(fitted, 290);
}

// Positive means that a goes after b, so the larger param comes first: params 1000 to 1004 end up
// as row4 down to row0.
int CALLBACK_ByParamDescending(LPARAM a, LPARAM b, LPARAM) {
  return a < b ? 1 : a > b ? -1 : 0;
}
int CALLBACK_Contradicting(LPARAM a, LPARAM b, LPARAM) {
  // For a = 1000 and b = 1001 this is 10003 % 5 - 2 = 1, but with the two swapped it is 10007 % 5
  // - 2 = 0. An item compared with itself gives -2, less than itself.
  return (a * 7 + b * 3) % 5 - 2;  // answers that no order satisfies
}

TEST(ListViewTest, SortingAndFinding) {
  ListFixture sorted(LVS_REPORT | LVS_SORTASCENDING, 0);
  // Every insertion asks for index 0, so the final order comes from the sort style alone. It
  // ignores case: a comparison by character code would put "Banana" before "apio".
  for (const char16_t* text : {u"pera", u"Banana", u"manzana", u"apio"}) sorted.Add(0, text);
  EXPECT_EQ(sorted.Text(0), u"apio");
  EXPECT_EQ(sorted.Text(1), u"Banana");
  EXPECT_EQ(sorted.Text(3), u"pera");

  ListFixture f(LVS_REPORT, 5);
  ListView_SetItemState(f.list, 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  EXPECT_TRUE(SendMessageW(f.list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CALLBACK_ByParamDescending)));
  EXPECT_EQ(f.Text(0), u"row4");
  EXPECT_EQ(f.Text(4), u"row0");
  EXPECT_EQ(f.Text(0, 1), u"detail of row4");  // subitems move with their rows
  // Focus and selection belong to the item, not the position: row1 moves from index 1 to 4 - 1 = 3
  // and takes both along.
  EXPECT_EQ(ListView_GetNextItem(f.list, -1, LVNI_FOCUSED), 3);
  EXPECT_EQ(f.Selected(), std::vector<int>{3});
  EXPECT_TRUE(SendMessageW(f.list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CALLBACK_Contradicting)));
  // Sorting with contradictory answers may leave any order, but it has to finish with all five
  // rows present.
  EXPECT_EQ(ListView_GetItemCount(f.list), 5);

  ListFixture g(LVS_REPORT, 5);
  struct Find {
    const char* name;
    int start;
    LVFINDINFOW info;
    int expected;
  };
  // The search starts after the given index, so -1 includes row 0 and a start of 1 makes the
  // prefix "ro" match row 2. From 3, only row 4 remains and "row1" is not found; with LVFI_WRAP
  // the search goes on from the top and reaches index 1.
  const Find kFinds[] = {
      {"by text, any case", -1, {LVFI_STRING, u"ROW2", 0, {}, 0}, 2},
      {"by param", -1, {LVFI_PARAM, nullptr, 1003, {}, 0}, 3},
      {"prefix", -1, {LVFI_PARTIAL | LVFI_STRING, u"ro", 0, {}, 0}, 0},
      {"prefix after the start", 1, {LVFI_PARTIAL | LVFI_STRING, u"ro", 0, {}, 0}, 2},
      {"after the start, no wrap", 3, {LVFI_STRING, u"row1", 0, {}, 0}, -1},
      {"after the start, wrapping", 3, {LVFI_STRING | LVFI_WRAP, u"row1", 0, {}, 0}, 1},
      {"none", -1, {LVFI_STRING, u"nada", 0, {}, 0}, -1},
  };
  for (const Find& c : kFinds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        SendMessageW(g.list, LVM_FINDITEMW, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(&c.info)),
        c.expected);
  }
}

TEST(ListViewTest, ViewsAndImagesAreDrawn) {
  struct Case {
    const char* name;
    DWORD style;
  };
  // LVS_SHOWSELALWAYS matters because this test does not give the list view the focus, and without
  // it the selection need not be drawn as highlighted.
  const Case kCases[] = {{"report", LVS_REPORT | LVS_SHOWSELALWAYS},
                         {"icon", LVS_ICON | LVS_SHOWSELALWAYS},
                         {"list", LVS_LIST | LVS_SHOWSELALWAYS}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ListFixture f(c.style, 6, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
    HIMAGELIST large = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 0, 4);
    HICON icon = GetZIcon(".prj", FALSE);
    ASSERT_NE(icon, nullptr);
    ImageList_AddIcon(small, icon);
    ImageList_AddIcon(large, icon);
    ListView_SetImageList(f.list, small, LVSIL_SMALL);
    ListView_SetImageList(f.list, large, LVSIL_NORMAL);
    // Only rows 0, 2 and 4 are given an image index explicitly.
    for (int i = 0; i < 6; i += 2) {
      LVITEMW item{};
      item.mask = LVIF_IMAGE;
      item.iItem = i;
      item.iImage = 0;
      SendMessageW(f.list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    ListView_SetItemState(f.list, 1, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetCheckState(f.list, 2, TRUE);
    PumpUntilIdle();
    std::string path = UiTestOutputDir() + "/list_view_" + c.name + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
    // The selected row is filled with the highlight along its label; an unselected one is not.
    auto filled = [&](int row) {
      RECT rect{};
      rect.left = LVIR_LABEL;
      SendMessageW(f.list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
      POINT at{rect.left, (rect.top + rect.bottom) / 2};
      // Pixels are read from the top-level window, so the label's position is converted to its
      // coordinates first.
      MapWindowPoints(f.list, f.top, &at, 1);
      int coloured = 0, all = 0;
      // Samples every second pixel along the middle of the label and lets the majority decide,
      // since text interrupts the fill. A label 60 wide gives 29 samples, of which 15 must be
      // clearly bluer than red. With no samples the answer is false.
      for (int x = at.x + 1; x < at.x + (rect.right - rect.left) - 1; x += 2, ++all) {
        COLORREF pixel = GetWindowScreenPixel(f.top, x, at.y);
        if (GetBValue(pixel) > GetRValue(pixel) + 40) ++coloured;
      }
      return all > 0 && coloured * 2 > all;
    };
    EXPECT_TRUE(filled(1)) << "see " << path;
    EXPECT_FALSE(filled(3)) << "see " << path;
    // The list view has to be destroyed before the counts are read, because its destruction is
    // what frees the image lists.
    DestroyWindow(f.list);
    // Without LVS_SHAREIMAGELISTS the list view took its image lists with it.
    EXPECT_EQ(ImageList_GetImageCount(small), 0);
    EXPECT_EQ(ImageList_GetImageCount(large), 0);
  }
}

// An icon view item without an image keeps the image's place: its label lies in line with the
// labels of the items beside it, whether it came before or after the images.
TEST(ListViewTest, AnIconViewItemWithoutImageHasItsLabelInLine) {
  ListFixture f(LVS_ICON | LVS_SINGLESEL, 0);
  HIMAGELIST large = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 0, 4);
  ListView_SetImageList(f.list, large, LVSIL_NORMAL);
  const std::u16string none = u"(Ninguno)";
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<LPWSTR>(none.c_str());
  // Inserted while the image list is still empty, so the space for the image cannot come from an
  // image already there.
  ASSERT_EQ(ListView_InsertItem(f.list, &item), 0);
  // The image arrives between the two insertions: item 0 predates it and item 1 uses it.
  ImageList_AddIcon(large, GetZIcon(".prj", FALSE));
  const std::u16string text = u"Texto";
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = 1;
  item.iImage = 0;
  item.pszText = const_cast<LPWSTR>(text.c_str());
  ASSERT_EQ(ListView_InsertItem(f.list, &item), 1);
  PumpUntilIdle();
  RECT labels[2] = {};
  for (int i = 0; i < 2; ++i) {
    labels[i].left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageW(f.list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&labels[i])));
  }
  const std::string path = UiTestOutputDir() + "/list_view_icon_without_image.png";
  ASSERT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
  // Only the tops are compared, as the items lie side by side and their left edges differ.
  EXPECT_EQ(labels[0].top, labels[1].top) << "see " << path;
}

TEST(ListViewTest, AFontGivenLaterReachesTheRowsText) {
  // The height of the ink of a row's label: the rows of its pixels with dark ones.
  auto ink_height = [](const ListFixture& f, int row) {
    RECT rect{};
    rect.left = LVIR_LABEL;
    SendMessageW(f.list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    POINT origin{rect.left, rect.top};
    MapWindowPoints(f.list, f.top, &origin, 1);
    int inked = 0;
    for (int y = origin.y; y < origin.y + (rect.bottom - rect.top); ++y) {
      for (int x = origin.x; x < origin.x + (rect.right - rect.left); ++x) {
        const COLORREF pixel = GetWindowScreenPixel(f.top, x, y);
        // All three channels must be dark, so a saturated colour does not count as ink. Leaving
        // the inner loop at the first dark pixel counts each pixel row once, however much ink it
        // has.
        if (GetRValue(pixel) < 110 && GetGValue(pixel) < 110 && GetBValue(pixel) < 110) {
          ++inked;
          break;
        }
      }
    }
    return inked;
  };
  ListFixture f(LVS_REPORT, 2);
  // Measured before the font changes, which makes the later check relative and independent of the
  // default font's size.
  const int before = ink_height(f, 0);
  // A negative height asks for a character height of 30 pixels, not a cell height that includes
  // internal leading.
  HFONT large = CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  SendMessageW(f.list, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
  PumpUntilIdle();
  const std::string path = UiTestOutputDir() + "/list_view_large_font.png";
  ASSERT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(f.list, WM_GETFONT, 0, 0)), large);
  // The rows are laid out for the new font and their text is drawn in it.
  EXPECT_GE(ink_height(f, 0), before * 3 / 2) << "see " << path;
  // Integer arithmetic: a former ink height of 9 requires at least 13. Checking the second row too
  // shows that the font reaches more than the first.
  EXPECT_GE(ink_height(f, 1), before * 3 / 2) << "see " << path;
  // WM_SETFONT does not hand over ownership, so the test deletes the font itself, after the window
  // using it is gone.
  DestroyWindow(f.list);
  DeleteObject(large);
}

TEST(ListViewTest, TheSelectionIsInTheSystemsHighlightColour) {
  ListFixture f;
  // The fixture's default style lacks LVS_SHOWSELALWAYS, so the list view needs the focus for its
  // selection to be drawn in the highlight colour.
  SetFocus(f.list);
  ListView_SetItemState(f.list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(f.list, (UiTestOutputDir() + "/list_view_selection.png").c_str()));
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(f.list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  // A pixel of the selected row past its text, away from the focus rectangle: the highlight,
  // as the widget style shades it down the row (a few steps either way).
  const COLORREF shown = GetWindowScreenPixel(f.list, 60, (row.top + row.bottom) / 2 + 2);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // Each colour channel may differ by up to 16, so shading passes while a different colour does
  // not.
  for (auto part : {&GetRValue, &GetGValue, &GetBValue})
    EXPECT_NEAR(part(shown), part(highlight), 16) << std::hex << shown;
}

}  // namespace
}  // namespace zelvo::ui::testing
