// The tree view: items and their handles, selection and expansion with their notifications,
// check boxes, mouse and keys, deletion, sorting, and what is drawn.
#include "platform/ui/tree_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// A tree of classes: .object > (.doc > (.dc, .html), .fld), .format.
struct TreeFixture {
  // The item parameters run from 1 to 6 in the order of insertion, and the deletion and sorting
  // tests name items by them, so renumbering one breaks those. Pumping and then clearing the log
  // at the end lets each test start with the notices of its own actions.
  explicit TreeFixture(DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT) : log(&recorder) {
    top = recorder.CreateTop(300, 300);
    tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 280, 260,
                           top, reinterpret_cast<HMENU>(209), nullptr, nullptr);
    object = Add(TVI_ROOT, u".object", 1);
    doc = Add(object, u".doc", 2);
    dc = Add(doc, u".dc", 3);
    html = Add(doc, u".html", 4);
    folder = Add(object, u".fld", 5);
    format = Add(TVI_ROOT, u".format", 6);
    PumpUntilIdle();
    log.Clear();
  }

  // The text goes in through a const_cast because pszText is also used for output in other
  // messages; an insertion reads it. The item lands last among its siblings unless the caller
  // passes TVI_FIRST, TVI_SORT or a sibling's handle. A null result means the tree refused the
  // item.
  HTREEITEM Add(HTREEITEM parent, const char16_t* text, LPARAM param, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.lParam = param;
    return TreeView_InsertItem(tree, &insert);
  }

  // Gives "0" for a null item and "?" for a handle whose item has been deleted, so that tests can
  // compare relations and stale handles as plain strings.
  std::string Text(HTREEITEM item) { return TreeItemText(tree, item); }

  // The centre of an item's text in client coordinates.
  POINT Point(HTREEITEM item) {
    RECT rect{};
    std::memcpy(&rect, &item, sizeof item);  // the item goes in where the rectangle comes out
    // TRUE asks for the text's rectangle alone, so the centre falls on the label and not on the
    // button or the check box. The message fails for an item hidden under a collapsed parent:
    // expand the parents before asking.
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }

  // Must stay declared before the log: members are constructed in the order of declaration, and
  // the log is given this one's address.
  Recorder recorder;
  NoticeLog log;
  HWND top = nullptr;
  HWND tree = nullptr;
  HTREEITEM object, doc, dc, html, folder, format;
};

TEST(TreeViewTest, ItemsAndTheirRelations) {
  TreeFixture f;
  EXPECT_EQ(SendMessageW(f.tree, TVM_GETCOUNT, 0, 0), 6);
  struct Case {
    const char* name;
    HTREEITEM from;
    WPARAM relation;
    std::string expected;
  };
  // The root and the selection belong to the whole tree, so those rows pass no starting item. An
  // expected "0" stands for a null answer. The tree is still collapsed here, which is why .format
  // follows .object among the visible items.
  const Case kCases[] = {
      {"root", nullptr, TVGN_ROOT, ".object"},
      {"first child", f.object, TVGN_CHILD, ".doc"},
      {"next sibling", f.doc, TVGN_NEXT, ".fld"},
      {"no next sibling", f.folder, TVGN_NEXT, "0"},
      {"previous sibling", f.html, TVGN_PREVIOUS, ".dc"},
      {"parent", f.dc, TVGN_PARENT, ".doc"},
      {"a root item has no parent", f.format, TVGN_PARENT, "0"},
      {"next visible skips collapsed children", f.object, TVGN_NEXTVISIBLE, ".format"},
      {"no selection yet", nullptr, TVGN_CARET, "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.Text(TreeView_GetNextItem(f.tree, c.from, c.relation)), c.expected);
  }
  // Sorted insertion and insertion after a sibling.
  f.Add(f.doc, u".CSV", 7, TVI_SORT);
  f.Add(f.doc, u".aaa", 8, TVI_FIRST);
  f.Add(f.doc, u".after", 9, f.dc);
  std::vector<std::string> order;
  for (HTREEITEM child = TreeView_GetChild(f.tree, f.doc); child;
       child = TreeView_GetNextSibling(f.tree, child))
    order.push_back(f.Text(child));
  // The tree began with .dc and .html. The sorted .CSV goes before .dc, .aaa goes to the front,
  // and .after goes right behind .dc, which gives the five in this order.
  EXPECT_EQ(order, (std::vector<std::string>{".aaa", ".CSV", ".dc", ".after", ".html"}));

  TVITEMW item{};
  item.mask = TVIF_PARAM | TVIF_CHILDREN | TVIF_HANDLE;
  item.hItem = f.doc;
  ASSERT_TRUE(SendMessageW(f.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.lParam, 2);
  // A flag and not a count: .doc has five children by now and still answers 1.
  EXPECT_EQ(item.cChildren, 1);

  // The parent is a made-up number in place of a handle. The tree must answer null for it and not
  // put the item at the root.
  TVINSERTSTRUCTW orphan{};
  orphan.hParent = reinterpret_cast<HTREEITEM>(static_cast<uintptr_t>(0x7777));
  orphan.hInsertAfter = TVI_LAST;
  EXPECT_EQ(TreeView_InsertItem(f.tree, &orphan), nullptr);
}

TEST(TreeViewTest, SelectionAndExpansionNotify) {
  TreeFixture f;
  // A part of a notice's name is enough for the filter, so this lets through selection and
  // expansion alike.
  f.log.only = {"TVN_"};
  EXPECT_TRUE(
      TreeView_SelectItem(f.tree, f.dc));  // hidden: its parents expand, quietly as first expansions do
  // The selection notices carry the action, the new item and the old one, with 0 for no item;
  // action 0 means neither mouse nor keyboard. The question about the selection comes first, then
  // the parents open from the inner .doc to the outer .object, and the change is told once the
  // item can be seen.
  EXPECT_EQ(f.log.Take(),
            (Notices{"TVN_SELCHANGING 0 .dc 0", "TVN_ITEMEXPANDING .doc", "TVN_ITEMEXPANDED .doc",
                     "TVN_ITEMEXPANDING .object", "TVN_ITEMEXPANDED .object", "TVN_SELCHANGED 0 .dc 0"}));
  EXPECT_EQ(TreeView_GetSelection(f.tree), f.dc);
  EXPECT_TRUE(SendMessageW(f.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(f.doc), TVIS_EXPANDED));
  EXPECT_TRUE(TreeView_SelectItem(f.tree, f.dc));  // already selected: nothing
  EXPECT_EQ(f.log.Take(), Notices{});

  // Expanded once: TVM_EXPAND says nothing more.
  EXPECT_TRUE(TreeView_Expand(f.tree, f.doc, TVE_COLLAPSE));
  // Collapsing .doc would hide the selected .dc, so the selection moves up to .doc. No expansion
  // notice is heard, since .doc has been expanded once already.
  EXPECT_EQ(f.log.Take(),
            (Notices{"TVN_SELCHANGING 0 .doc .dc", "TVN_SELCHANGED 0 .doc .dc"}));  // the caret leaves
  EXPECT_EQ(TreeView_GetSelection(f.tree), f.doc);
  EXPECT_FALSE(TreeView_Expand(f.tree, f.dc, TVE_EXPAND));  // no children
  // A first expansion the parent refuses, and a selection it refuses.
  f.Add(f.format, u".txt", 10);
  f.log.Clear();
  // A nonzero answer to either of these notices refuses the change. The item .format was given a
  // child first, as an item without children fails to expand before the parent's answer could
  // matter.
  f.log.answer = [](const NMHDR* h) -> LRESULT {
    return h->code == TVN_ITEMEXPANDING || h->code == TVN_SELCHANGING;
  };
  EXPECT_FALSE(TreeView_Expand(f.tree, f.format, TVE_EXPAND));
  // With the first notice refused, TVN_ITEMEXPANDED must not follow; likewise TVN_SELCHANGED
  // below.
  EXPECT_EQ(f.log.Take(), Notices{"TVN_ITEMEXPANDING .format"});
  EXPECT_FALSE(SendMessageW(f.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(f.format), TVIS_EXPANDED));
  EXPECT_FALSE(TreeView_SelectItem(f.tree, f.format));
  EXPECT_EQ(f.log.Take(), Notices{"TVN_SELCHANGING 0 .format .doc"});
  EXPECT_EQ(TreeView_GetSelection(f.tree), f.doc);
}

TEST(TreeViewTest, MouseAndKeys) {
  TreeFixture f(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES);
  // Naming TVN_ITEMEXPANDED in full keeps TVN_ITEMEXPANDING out, so an expansion shows as one line
  // in the lists below.
  f.log.only = {"TVN_SEL", "TVN_ITEMEXPANDED", "NM_CLICK", "NM_DBLCLK", "TVN_KEYDOWN", "NM_RCLICK"};
  EXPECT_EQ(TreeView_GetCheckState(f.tree, f.format), 0u);
  POINT p = f.Point(f.format);
  SyntheticClick(f.tree, p.x, p.y);
  PumpUntilIdle();
  // The click is told before the selection changes, and action 1 marks a change by mouse.
  EXPECT_EQ(f.log.Take(), (Notices{"NM_CLICK", "TVN_SELCHANGING 1 .format 0", "TVN_SELCHANGED 1 .format 0"}));
  EXPECT_EQ(GetFocus(), f.tree);

  // The button left of an item expands it at the press.
  RECT rect{};
  // The tree reads the item's handle from the start of the rectangle it is about to fill. The
  // result stays good after the expansion below, because .object is the first row and does not
  // move.
  std::memcpy(&rect, &f.object, sizeof f.object);
  SendMessageW(f.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
  // Hit tests from the left edge find the button, so the test does not depend on the width of the
  // indentation. The click goes two pixels past the first hit, inside the button and not on its
  // edge; -1 is left if there was no hit.
  int button_x = -1;
  for (int x = 0; x < rect.left && button_x < 0; ++x) {
    TVHITTESTINFO hit{};
    hit.pt = POINT{x, (rect.top + rect.bottom) / 2};
    SendMessageW(f.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags == TVHT_ONITEMBUTTON && hit.hItem == f.object) button_x = x + 2;
  }
  ASSERT_GE(button_x, 0);
  SyntheticClick(f.tree, button_x, (rect.top + rect.bottom) / 2);
  PumpUntilIdle();
  // Neither NM_CLICK nor a selection notice is among these: a press on the button expands the item
  // and does no more.
  EXPECT_EQ(f.log.Take(), Notices{"TVN_ITEMEXPANDED .object"});

  // The check box toggles after NM_CLICK and leaves the selection.
  int box_x = -1;
  // The box lies between the button and the text, so the search starts 30 pixels left of the text.
  // As with the button, the click goes a little past the first hit.
  for (int x = rect.left - 30; x < rect.left + 10 && box_x < 0; ++x) {
    TVHITTESTINFO hit{};
    hit.pt = POINT{x, (rect.top + rect.bottom) / 2};
    SendMessageW(f.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags == TVHT_ONITEMSTATEICON) box_x = x + 3;
  }
  ASSERT_GE(box_x, 0);
  SyntheticClick(f.tree, box_x, (rect.top + rect.bottom) / 2);
  PumpUntilIdle();
  EXPECT_EQ(f.log.Take(), Notices{"NM_CLICK"});
  EXPECT_EQ(TreeView_GetCheckState(f.tree, f.object), 1u);
  EXPECT_EQ(TreeView_GetSelection(f.tree), f.format);

  // Keys: up from .format to .fld (visible now), Left to its parent, Space checks it.
  SyntheticKeyPress(VK_UP);
  SyntheticKeyPress(VK_LEFT);
  SyntheticKeyPress(VK_SPACE);
  PumpUntilIdle();
  // Key codes are logged in hexadecimal: 26 is VK_UP, 25 VK_LEFT and 20 VK_SPACE. Action 2 marks a
  // change by keyboard.
  EXPECT_EQ(f.log.Take(),
            (Notices{"TVN_KEYDOWN 26", "TVN_SELCHANGING 2 .fld .format", "TVN_SELCHANGED 2 .fld .format",
                     "TVN_KEYDOWN 25", "TVN_SELCHANGING 2 .object .fld", "TVN_SELCHANGED 2 .object .fld",
                     "TVN_KEYDOWN 20"}));
  // The click on the box had checked .object, so Space takes the check away again.
  EXPECT_EQ(TreeView_GetCheckState(f.tree, f.object), 0u);
  // The item .dc is still hidden under the collapsed .doc; its check state can be set all the
  // same.
  TreeView_SetCheckState(f.tree, f.dc, TRUE);
  EXPECT_EQ(TreeView_GetCheckState(f.tree, f.dc), 1u);

  // A right click: NM_RCLICK, then WM_CONTEXTMENU for the tree view.
  int menus = 0;
  f.recorder.On(WM_CONTEXTMENU, [&](HWND, UINT, WPARAM wparam, LPARAM) -> LRESULT {
    EXPECT_EQ(reinterpret_cast<HWND>(wparam), f.tree);
    ++menus;
    return 0;
  });
  // The point was measured while .format was the second row. With .object expanded that row is now
  // .doc, yet no selection notice is heard: a right click leaves the selection alone.
  SyntheticClick(f.tree, p.x, p.y, VK_RBUTTON);
  PumpUntilIdle();
  EXPECT_EQ(f.log.Take(), Notices{"NM_RCLICK"});
  EXPECT_EQ(menus, 1);
}

TEST(TreeViewTest, DeletionNamesEveryItemAndStaleHandlesFail) {
  TreeFixture f;
  TreeView_SelectItem(f.tree, f.html);
  // The filter is set and the log cleared after the selection, so the expansions that selecting
  // .html caused do not count.
  f.log.only = {"TVN_DELETEITEM"};
  f.log.Clear();
  EXPECT_TRUE(TreeView_DeleteItem(f.tree, f.doc));
  // The numbers are the items' parameters: the children .dc (3) and .html (4) go before their
  // parent .doc (2). A parent that frees data by parameter thus hears of each item in the branch.
  EXPECT_EQ(f.log.Take(), (Notices{"TVN_DELETEITEM 3", "TVN_DELETEITEM 4", "TVN_DELETEITEM 2"}));
  EXPECT_EQ(SendMessageW(f.tree, TVM_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(f.Text(f.dc), "?");
  EXPECT_FALSE(TreeView_DeleteItem(f.tree, f.doc));
  // The selected .html went with its parent, and no other item takes the selection over.
  EXPECT_EQ(TreeView_GetSelection(f.tree), nullptr);
  // A new item does not take the old handle.
  HTREEITEM again = f.Add(f.object, u".again", 11);
  EXPECT_NE(again, f.doc);
  EXPECT_NE(again, f.dc);
  EXPECT_EQ(f.Text(f.doc), "?");
  EXPECT_TRUE(TreeView_DeleteAllItems(f.tree));
  // The four left are .object, .fld, .format and .again.
  EXPECT_EQ(f.log.Take().size(), 4u);
  EXPECT_EQ(SendMessageW(f.tree, TVM_GETCOUNT, 0, 0), 0);
}

// A positive result puts the first item after the second, so the larger parameter comes first: for
// 3 and 4 the answer is 1, and 4 leads.
int CALLBACK_ByParamDescending(LPARAM a, LPARAM b, LPARAM) {
  return a < b ? 1 : a > b ? -1 : 0;
}

TEST(TreeViewTest, SortingChildren) {
  TreeFixture f;
  f.Add(f.doc, u".Aardvark", 20);
  EXPECT_TRUE(SendMessageW(f.tree, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(f.doc)));
  EXPECT_EQ(f.Text(TreeView_GetChild(f.tree, f.doc)), ".Aardvark");
  TVSORTCB sort{f.doc, &CALLBACK_ByParamDescending, 0};
  EXPECT_TRUE(SendMessageW(f.tree, TVM_SORTCHILDRENCB, FALSE, reinterpret_cast<LPARAM>(&sort)));
  EXPECT_EQ(f.Text(TreeView_GetChild(f.tree, f.doc)), ".Aardvark");
  // This is what tells the two orders apart. The item .Aardvark leads in both, by its name and by
  // its parameter 20, but second place goes to .dc by name and to .html (4 before 3) by descending
  // parameter.
  EXPECT_EQ(f.Text(TreeView_GetNextSibling(f.tree, TreeView_GetChild(f.tree, f.doc))), ".html");
}

TEST(TreeViewTest, Drawn) {
  // The tree is not given the focus here, so TVS_SHOWSELALWAYS is needed for the selection to be
  // drawn.
  TreeFixture f(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
  ImageList_AddIcon(images, GetZIcon(".fld", TRUE));
  TreeView_SetImageList(f.tree, images, TVSIL_NORMAL);
  TreeView_Expand(f.tree, f.object, TVE_EXPAND);
  TreeView_Expand(f.tree, f.doc, TVE_EXPAND);
  TreeView_SelectItem(f.tree, f.html);
  TreeView_SetCheckState(f.tree, f.dc, TRUE);
  TVITEMW bold{};
  bold.mask = TVIF_STATE | TVIF_HANDLE;
  bold.hItem = f.format;
  // The mask limits the change to the bold bit and leaves the item's other states as they are.
  bold.state = bold.stateMask = TVIS_BOLD;
  SendMessageW(f.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&bold));
  PumpUntilIdle();
  std::string path = UiTestOutputDir() + "/tree_view.png";
  ASSERT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
  POINT selected = f.Point(f.html);
  // Of 21 pixels across the middle of the text, more than 10 must be clearly bluer than red. The
  // letters cover some of the highlight, so asking for all of them would fail.
  int coloured = 0;
  for (int dx = -10; dx <= 10; ++dx) {
    COLORREF pixel = GetWindowScreenPixel(f.top, selected.x + dx, selected.y);
    coloured += GetBValue(pixel) > GetRValue(pixel) + 40;
  }
  EXPECT_GT(coloured, 10) << "the selected item is not highlighted; see " << path;
  // The tree goes first, while the list still exists; the count of 1 afterwards shows that the
  // icon's list outlived it.
  DestroyWindow(f.tree);
  EXPECT_EQ(ImageList_GetImageCount(images), 1);  // a tree view leaves its image list to the caller
  ImageList_Destroy(images);
}

TEST(TreeViewTest, LinesJoinItemsToTheirParentsWithHasLines) {
  struct Case {
    const char* name;
    DWORD style;
    bool lines;
  };
  const Case kCases[] = {
      {"with lines", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, true},
      {"without", TVS_HASBUTTONS | TVS_LINESATROOT, false},
  };
  const COLORREF dots = GetSysColor(COLOR_GRAYTEXT);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TreeFixture f(c.style);
    // Both levels must be open, or .dc would have no rectangle and no lines beside it.
    TreeView_Expand(f.tree, f.object, TVE_EXPAND);
    TreeView_Expand(f.tree, f.doc, TVE_EXPAND);
    PumpUntilIdle();
    std::string name = std::string("tree_lines_") + (c.lines ? "on" : "off") + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(f.tree, (UiTestOutputDir() + "/" + name).c_str()));
    // Left of ".dc" (two levels in) lie the lines of its own level and of ".doc"'s.
    POINT dc = f.Point(f.dc);
    // Counts the pixels of exactly the dots' colour in a strip 17 pixels high that ends 30 pixels
    // before the text's centre. Without TVS_HASLINES the count must be 0, so the buttons in that
    // strip may not use this colour either.
    int dotted = 0;
    for (int x = 0; x < dc.x - 30; ++x)
      for (int y = dc.y - 8; y <= dc.y + 8; ++y) dotted += GetWindowScreenPixel(f.tree, x, y) == dots;
    if (c.lines) {
      EXPECT_GT(dotted, 12);
    } else {
      EXPECT_EQ(dotted, 0);
    }
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
