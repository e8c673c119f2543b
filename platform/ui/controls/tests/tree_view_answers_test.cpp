// The tree view's answers: the state image check boxes turned on later give, the notices of
// + and - on an item already in that state, sorting with nothing to sort, and where the first
// item lies.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/tree_view.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// A tree of id 210 holding ".padre" with the children ".hijo" and ".hija".
struct AnsweringTree {
  explicit AnsweringTree(DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, DWORD ex_style = 0)
      : log(&recorder) {
    top = recorder.CreateTop(300, 300);
    tree = CreateWindowExW(ex_style, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 280, 260, top,
                           reinterpret_cast<HMENU>(210), nullptr, nullptr);
  }

  HTREEITEM Add(HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(text);
    return TreeView_InsertItem(tree, &insert);
  }

  void Fill() {
    parent = Add(TVI_ROOT, u".padre");
    child = Add(parent, u".hijo");
    Add(parent, u".hija");
    PumpUntilIdle();
    log.Clear();
  }

  UINT State(HTREEITEM item) {
    TVITEMW info{};
    info.mask = TVIF_STATE | TVIF_HANDLE;
    info.hItem = item;
    info.stateMask = 0xFFFF;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    return info.state;
  }

  Recorder recorder;
  NoticeLog log;
  HWND top = nullptr;
  HWND tree = nullptr;
  HTREEITEM parent = nullptr, child = nullptr;
};

TEST(TreeViewAnswersTest, CheckBoxesTurnedOnLaterShowItemsUnchecked) {
  AnsweringTree f;
  f.Fill();
  EXPECT_EQ(f.State(f.parent) & TVIS_STATEIMAGEMASK, 0u);
  SetWindowLongPtrW(f.tree, GWL_STYLE, GetWindowLongPtrW(f.tree, GWL_STYLE) | TVS_CHECKBOXES);
  EXPECT_EQ(f.State(f.parent) & TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(f.State(f.child) & TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
}

// + on an expanded item and - on a collapsed one still tell the parent; the item stays.
TEST(TreeViewAnswersTest, PlusAndMinusTellTheParentEvenWithoutAChange) {
  struct Case {
    const char* what;
    bool expanded_first;
    int key;
    Notices heard;
    bool expanded_after;
  };
  const Case kCases[] = {
      {"+ on a collapsed item expands it", false, VK_ADD, {"TVN_ITEMEXPANDING .padre", "TVN_ITEMEXPANDED .padre"},
       true},
      {"+ on an expanded item", true, VK_ADD, {"TVN_ITEMEXPANDING .padre", "TVN_ITEMEXPANDED .padre"}, true},
      {"- on an expanded item collapses it", true, VK_SUBTRACT,
       {"TVN_ITEMEXPANDING .padre", "TVN_ITEMEXPANDED .padre"}, false},
      {"- on a collapsed item", false, VK_SUBTRACT, {"TVN_ITEMEXPANDING .padre", "TVN_ITEMEXPANDED .padre"}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringTree f;
    f.Fill();
    if (c.expanded_first) SendMessageW(f.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(f.parent));
    SendMessageW(f.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(f.parent));
    SetFocus(f.tree);
    PumpUntilIdle();
    f.log.Clear();
    f.log.only = {"TVN_ITEMEXPAND"};
    SyntheticKeyPress(c.key);
    PumpUntilIdle();
    EXPECT_EQ(f.log.Take(), c.heard);
    EXPECT_EQ((f.State(f.parent) & TVIS_EXPANDED) != 0, c.expanded_after);
  }
}

TEST(TreeViewAnswersTest, SortingNothingFails) {
  AnsweringTree f;
  EXPECT_FALSE(SendMessageW(f.tree, TVM_SORTCHILDREN, FALSE, 0)) << "an empty tree";
  f.Fill();
  EXPECT_FALSE(SendMessageW(f.tree, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(f.child)))
      << "an item without children";
  EXPECT_TRUE(SendMessageW(f.tree, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(f.parent)));
  EXPECT_TRUE(SendMessageW(f.tree, TVM_SORTCHILDREN, FALSE, 0));
}

}  // namespace
}  // namespace zelvo::ui::testing
