// The tree view's answers: the state image check boxes turned on later give, the notices of
// + and - on an item already in that state, sorting with nothing to sort, and where the first
// item lies inside the tree's edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

RECT ItemRectOf(HWND tree, HTREEITEM item, BOOL text_only) {
  RECT rect{};
  std::memcpy(&rect, &item, sizeof item);  // the item goes in where the rectangle comes out
  if (!SendMessageW(tree, TVM_GETITEMRECT, static_cast<WPARAM>(text_only), reinterpret_cast<LPARAM>(&rect)))
    return RECT{-1, -1, -1, -1};
  return rect;
}

// The first item lies at the client area's origin whatever edge the tree has: the edges are
// outside the client area, drawn there, and hit tests and clicks meet the items where they are
// drawn.
TEST(TreeViewAnswersTest, TheFirstItemLiesAtTheClientOrigin) {
  struct Case {
    const char* what;
    DWORD style;
    DWORD ex_style;
    int edge;                // the edge's width on each side
    int outer_colour_index;  // GetSysColor index of the edge's outermost pixels, -1 for none
  };
  const Case kCases[] = {
      {"no edge", 0, 0, 0, -1},
      {"border", WS_BORDER, 0, 1, COLOR_WINDOWFRAME},
      {"client edge", 0, WS_EX_CLIENTEDGE, 2, COLOR_BTNSHADOW},
      {"border and client edge", WS_BORDER, WS_EX_CLIENTEDGE, 3, COLOR_WINDOWFRAME},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringTree f(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | c.style, c.ex_style);
    f.Fill();
    RECT client{};
    GetClientRect(f.tree, &client);
    EXPECT_EQ(client.right, 280 - 2 * c.edge);
    EXPECT_EQ(client.bottom, 260 - 2 * c.edge);
    const RECT row = ItemRectOf(f.tree, f.parent, FALSE);
    EXPECT_EQ(row.left, 0);
    EXPECT_EQ(row.top, 0);
    EXPECT_EQ(row.right, client.right);
    EXPECT_GT(row.bottom, 8);
    const RECT text = ItemRectOf(f.tree, f.parent, TRUE);
    EXPECT_EQ(text.top, 0);
    EXPECT_EQ(text.bottom, row.bottom);
    EXPECT_GT(text.left, 0) << "the button lies before the text";
    // Hit tests: the row's first pixel, its text, right of it, and below the last row.
    struct Probe {
      POINT at;
      HTREEITEM item;
      UINT flags;
    };
    const Probe probes[] = {
        {{0, 0}, f.parent, TVHT_ONITEMBUTTON},
        {{(text.left + text.right) / 2, row.bottom - 1}, f.parent, TVHT_ONITEMLABEL},
        {{client.right - 1, 0}, f.parent, TVHT_ONITEMRIGHT},
        {{0, row.bottom}, nullptr, TVHT_NOWHERE},
    };
    for (const Probe& probe : probes) {
      TVHITTESTINFO info{};
      info.pt = probe.at;
      EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(f.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
                probe.item)
          << probe.at.x << "," << probe.at.y;
      EXPECT_EQ(info.flags, probe.flags) << probe.at.x << "," << probe.at.y;
    }
    // A click on the text selects the item drawn there.
    SyntheticClick(f.tree, (text.left + text.right) / 2, text.top + 1);
    PumpUntilIdle();
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(f.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), f.parent);
    const std::string path = UiTestOutputDir() + "/tree_first_item_" + std::to_string(c.edge) + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(f.tree, path.c_str()));
    // The window's picture: the edge at its outside, the selection's highlight from the text's
    // left in the client area, and nothing of an edge at the client area's first pixel.
    auto near = [](COLORREF a, COLORREF b) {
      return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
                 std::abs(GetBValue(a) - GetBValue(b)) <
             40;
    };
    if (c.outer_colour_index >= 0) {
      EXPECT_EQ(GetWindowScreenPixel(f.tree, 0, 100), GetSysColor(c.outer_colour_index)) << "see " << path;
    }
    EXPECT_TRUE(near(GetWindowScreenPixel(f.tree, c.edge, c.edge + row.bottom + 2), GetSysColor(COLOR_WINDOW)))
        << "see " << path;
    EXPECT_TRUE(near(GetWindowScreenPixel(f.tree, c.edge + text.left + 1, c.edge + row.bottom / 2),
                     GetSysColor(COLOR_HIGHLIGHT)))
        << "see " << path;
    EXPECT_FALSE(near(GetWindowScreenPixel(f.tree, c.edge + text.left - 2, c.edge + row.bottom / 2),
                      GetSysColor(COLOR_HIGHLIGHT)))
        << "see " << path;
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
