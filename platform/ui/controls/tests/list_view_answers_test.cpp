// The list view's answers to call sequences: the state items are inserted with and that check
// boxes give them, what a list tells its parent as it goes, the header's notices of its own
// column changes, columns without a width, and hit tests that leave the subitem alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// A report list view of id 264 in a recorder window, with one column 100 wide.
struct AnsweringList {
  explicit AnsweringList(DWORD style = LVS_REPORT) : log(&recorder) {
    top = recorder.CreateTop(400, 300);
    list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 380, 260, top,
                           reinterpret_cast<HMENU>(264), nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 100;
    column.pszText = const_cast<LPWSTR>(u"Nombre");
    ListView_InsertColumn(list, 0, &column);
    PumpUntilIdle();
    log.Clear();
  }

  int Insert(int at, UINT mask, UINT state, UINT state_mask) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | mask;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(u"elemento");
    item.state = state;
    item.stateMask = state_mask;
    return ListView_InsertItem(list, &item);
  }

  UINT State(int index) { return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, index, 0xFFFF)); }

  Recorder recorder;
  NoticeLog log;
  HWND top = nullptr;
  HWND list = nullptr;
};

// The state an item is inserted with, and the state images check boxes give.
TEST(ListViewAnswersTest, InsertedStatesAndCheckBoxes) {
  struct Case {
    const char* what;
    bool boxes_first;  // check boxes turned on before the item is inserted
    bool boxes_after;  // ... or after
    UINT state;
    UINT state_mask;
    UINT expected;
  };
  const Case kCases[] = {
      {"a state without a mask is taken whole", false, false, LVIS_SELECTED | LVIS_CUT, 0,
       LVIS_SELECTED | LVIS_CUT},
      {"a mask keeps what it names", false, false, LVIS_SELECTED | LVIS_CUT, LVIS_CUT, LVIS_CUT},
      {"a state image given to a list without boxes stays", false, false, 0x2000 | LVIS_CUT, 0xFFFF,
       0x2000 | LVIS_CUT},
      {"with boxes an item starts unchecked", true, false, 0, 0, 0x1000},
      {"with boxes an item given a state image starts unchecked", true, false, 0x2000 | LVIS_CUT, 0xFFFF,
       0x1000 | LVIS_CUT},
      {"boxes turned on make every item unchecked", false, true, 0xF000 | LVIS_CUT, 0xFFFF, 0x1000 | LVIS_CUT},
      {"boxes turned on make an item without an image unchecked", false, true, 0, 0, 0x1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringList f;
    if (c.boxes_first) ListView_SetExtendedListViewStyle(f.list, LVS_EX_CHECKBOXES);
    ASSERT_EQ(f.Insert(0, LVIF_STATE, c.state, c.state_mask), 0);
    if (c.boxes_after) ListView_SetExtendedListViewStyle(f.list, LVS_EX_CHECKBOXES);
    EXPECT_EQ(f.State(0), c.expected);
  }
}

// A list that goes tells its parent LVN_DELETEALLITEMS, empty or not, and the parent hears
// WM_PARENTNOTIFY of its child's end.
TEST(ListViewAnswersTest, DestroyingTellsTheParent) {
  struct Case {
    const char* what;
    int items;
    Notices expected;
  };
  const Case kCases[] = {
      {"empty", 0, {"LVN_DELETEALLITEMS"}},
      {"with items", 2, {"LVN_DELETEALLITEMS", "LVN_DELETEITEM 0", "LVN_DELETEITEM 1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringList f;
    for (int i = 0; i < c.items; ++i) f.Insert(i, 0, 0, 0);
    f.log.Clear();
    f.recorder.Keep({WM_PARENTNOTIFY});
    ASSERT_TRUE(DestroyWindow(f.list));
    EXPECT_EQ(f.log.Take(), c.expected);
    ASSERT_EQ(f.recorder.Messages().size(), 1u);
    const Recorded& notice = f.recorder.Messages()[0];
    EXPECT_EQ(notice.window, f.top);
    EXPECT_EQ(notice.wparam, MAKEWPARAM(WM_DESTROY, 264));
    EXPECT_EQ(notice.lparam, reinterpret_cast<LPARAM>(f.list));
    // An empty list asked to delete its items says nothing.
    AnsweringList again;
    EXPECT_TRUE(ListView_DeleteAllItems(again.list));
    EXPECT_EQ(again.log.Take(), Notices{});
  }
}

// Columns: LVM_SETCOLUMN's header notices stay with the list; a column inserted without a width
// is 10 wide.
TEST(ListViewAnswersTest, ColumnsAnswerAsTheirHeader) {
  AnsweringList f;
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 150;
  EXPECT_TRUE(SendMessageW(f.list, LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)));
  EXPECT_EQ(f.log.Take(), Notices{});
  EXPECT_EQ(SendMessageW(f.list, LVM_GETCOLUMNWIDTH, 0, 0), 150);
  LVCOLUMNW narrow{};
  narrow.mask = LVCF_TEXT;
  narrow.pszText = const_cast<LPWSTR>(u"Sin ancho");
  EXPECT_EQ(ListView_InsertColumn(f.list, 1, &narrow), 1);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETCOLUMNWIDTH, 1, 0), 10);
}

// LVM_HITTEST leaves iSubItem as the caller set it; LVM_SUBITEMHITTEST fills it.
TEST(ListViewAnswersTest, HitTestsAndTheSubitem) {
  struct Case {
    const char* what;
    UINT message;
    bool on_item;
    int expected_subitem;
  };
  const Case kCases[] = {
      {"item hit test on an item", LVM_HITTEST, true, 77},
      {"item hit test on nothing", LVM_HITTEST, false, 77},
      {"subitem hit test on an item", LVM_SUBITEMHITTEST, true, 0},
      {"subitem hit test on nothing", LVM_SUBITEMHITTEST, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringList f;
    f.Insert(0, 0, 0, 0);
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(f.list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect)));
    LVHITTESTINFO info{};
    info.pt = c.on_item ? POINT{rect.left + 5, (rect.top + rect.bottom) / 2} : POINT{300, 200};
    info.iSubItem = 77;
    LRESULT hit = SendMessageW(f.list, c.message, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(hit, c.on_item ? 0 : -1);
    EXPECT_EQ(info.iSubItem, c.expected_subitem);
  }
}

// The header is made for the report view, or when a column is first inserted; LVM_SETVIEW
// changes the view without the style's view bits, which choose it again when they change.
TEST(ListViewAnswersTest, TheHeaderAndTheView) {
  struct Case {
    const char* what;
    DWORD style;
    bool header_at_creation;
  };
  const Case kCases[] = {
      {"report", LVS_REPORT, true},
      {"icons", LVS_ICON, false},
      {"small icons", LVS_SMALLICON, false},
      {"list", LVS_LIST, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(400, 300);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 380, 260, top,
                                reinterpret_cast<HMENU>(265), nullptr, nullptr);
    auto header = [list] { return reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)); };
    EXPECT_EQ(header() != nullptr, c.header_at_creation);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 80;
    EXPECT_EQ(ListView_InsertColumn(list, 0, &column), 0);
    EXPECT_TRUE(IsWindow(header()));
  }
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_LIST, 0, 0, 380, 260, top,
                              reinterpret_cast<HMENU>(265), nullptr, nullptr);
  auto view_bits = [list] { return static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE)) & LVS_TYPEMASK; };
  EXPECT_EQ(SendMessageW(list, LVM_SETVIEW, LV_VIEW_DETAILS, 0), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETVIEW, 0, 0), LV_VIEW_DETAILS);
  EXPECT_EQ(view_bits(), LVS_LIST) << "the style keeps its view bits";
  EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0))));
  EXPECT_EQ(SendMessageW(list, LVM_SETVIEW, 7, 0), -1);
  EXPECT_EQ(SendMessageW(list, LVM_GETVIEW, 0, 0), LV_VIEW_DETAILS);
  SetWindowLongPtrW(list, GWL_STYLE, (GetWindowLongPtrW(list, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_ICON);
  EXPECT_EQ(SendMessageW(list, LVM_GETVIEW, 0, 0), LV_VIEW_ICON);
}

}  // namespace
}  // namespace zelvo::ui::testing
