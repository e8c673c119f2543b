// The list view's answers to call sequences: the state items are inserted with and that check
// boxes give them, what a list tells its parent as it goes, the header's notices of its own
// column changes, columns without a width, hit tests that leave the subitem alone, and the
// texts a list asks its parent for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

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

// A report list's header and first row lie at the client area's origin whatever edge the list
// has: the edges are outside the client area and drawn there.
TEST(ListViewAnswersTest, TheFirstRowLiesAtTheClientOrigin) {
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
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    HWND top = recorder.CreateTop(400, 300);
    HWND list = CreateWindowExW(c.ex_style, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | c.style, 0, 0,
                                380, 260, top, reinterpret_cast<HMENU>(266), nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    ListView_InsertColumn(list, 0, &column);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"primero");
    ASSERT_EQ(ListView_InsertItem(list, &item), 0);
    PumpUntilIdle();
    RECT client{};
    GetClientRect(list, &client);
    EXPECT_EQ(client.right, 380 - 2 * c.edge);
    RECT header{};
    GetWindowRect(ListView_GetHeader(list), &header);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&header), 2);
    EXPECT_EQ(header.left, 0);
    EXPECT_EQ(header.top, 0);
    RECT row{};
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    EXPECT_EQ(row.left, 0);
    EXPECT_EQ(row.top, header.bottom);
    LVHITTESTINFO hit{};
    hit.pt = POINT{0, row.top};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    hit.pt = POINT{0, row.top - 1};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    const std::string path = UiTestOutputDir() + "/list_view_edge_" + std::to_string(c.edge) + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(list, path.c_str()));
    if (c.outer_colour_index >= 0) {
      EXPECT_EQ(GetWindowScreenPixel(list, 0, 150), GetSysColor(c.outer_colour_index)) << "see " << path;
    }
    EXPECT_EQ(GetWindowScreenPixel(list, c.edge, 150), GetSysColor(COLOR_WINDOW)) << "see " << path;
  }
}

// The parts of a report row's first column: the state image (check box) at the row's left, a
// margin of 2 pixels, the small icon when the list has small images (after iIndent icons), and
// the label to the column's right; the selection lies on the label and the text inside it.
TEST(ListViewAnswersTest, ReportLabelsLieAfterTheirMargin) {
  struct Case {
    const char* what;
    bool images;
    bool boxes;
    int indent;
    RECT icon, label;  // left and right only
  };
  const Case kCases[] = {
      {"text alone", false, false, 0, {2, 0, 2, 0}, {2, 0, 100, 0}},
      {"small images", true, false, 0, {2, 0, 18, 0}, {18, 0, 100, 0}},
      {"check boxes", false, true, 0, {18, 0, 18, 0}, {18, 0, 100, 0}},
      {"check boxes and small images", true, true, 0, {18, 0, 34, 0}, {34, 0, 100, 0}},
      {"small images, indented once", true, false, 1, {18, 0, 34, 0}, {34, 0, 100, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    AnsweringList f(LVS_REPORT | LVS_SHOWSELALWAYS);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 120;
    ListView_InsertColumn(f.list, 1, &column);
    if (c.boxes) ListView_SetExtendedListViewStyle(f.list, LVS_EX_CHECKBOXES);
    HIMAGELIST small = nullptr;
    if (c.images) {
      small = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
      ListView_SetImageList(f.list, small, LVSIL_SMALL);
    }
    for (const char16_t* text : {u"MMMM", u"MMMM"}) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_INDENT;
      item.iItem = 9;
      item.iIndent = c.indent;
      item.pszText = const_cast<LPWSTR>(text);
      ListView_InsertItem(f.list, &item);
    }
    SetFocus(f.list);
    ListView_SetItemState(f.list, 0, LVIS_SELECTED, LVIS_SELECTED);
    PumpUntilIdle();
    auto rect_of = [&](int row, int code) {
      RECT rect{};
      rect.left = code;
      EXPECT_TRUE(SendMessageW(f.list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)));
      return rect;
    };
    const RECT bounds = rect_of(0, LVIR_BOUNDS), icon = rect_of(0, LVIR_ICON), label = rect_of(0, LVIR_LABEL),
               select = rect_of(0, LVIR_SELECTBOUNDS);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, 220);
    EXPECT_EQ(icon.left, c.icon.left);
    EXPECT_EQ(icon.right, c.icon.right);
    EXPECT_EQ(label.left, c.label.left);
    EXPECT_EQ(label.right, c.label.right);
    EXPECT_EQ(select.left, icon.left);
    EXPECT_EQ(select.right, label.right);
    for (const RECT& part : {icon, label, select}) {
      EXPECT_EQ(part.top, bounds.top);
      EXPECT_EQ(part.bottom, bounds.bottom);
    }
    // Hit tests name the part under the point.
    LVHITTESTINFO hit{};
    hit.pt = POINT{label.left + 1, (label.top + label.bottom) / 2};
    EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMLABEL));
    if (c.images) {
      hit.pt = POINT{icon.left + 1, hit.pt.y};
      EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
      EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMICON));
    }
    if (c.boxes) {
      hit.pt = POINT{8, hit.pt.y};
      EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
      EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMSTATEICON));
    }
    // The picture: the selected label is highlighted from its left edge and not before it; the
    // other row's text is inked inside its label.
    const std::string path = UiTestOutputDir() + "/list_view_label_" + std::to_string(&c - kCases) + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(f.list, path.c_str()));
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    auto near_highlight = [&](int x, int y) {
      COLORREF pixel = GetWindowScreenPixel(f.list, x, y);
      return std::abs(GetRValue(pixel) - GetRValue(highlight)) + std::abs(GetGValue(pixel) - GetGValue(highlight)) +
                 std::abs(GetBValue(pixel) - GetBValue(highlight)) <
             60;
    };
    const int middle = (label.top + label.bottom) / 2;
    EXPECT_TRUE(near_highlight(label.left, middle + 2)) << "see " << path;
    EXPECT_TRUE(near_highlight(label.right - 1, middle + 2)) << "see " << path;
    EXPECT_FALSE(near_highlight(label.left - 1, middle + 2)) << "see " << path;
    const RECT other = rect_of(1, LVIR_LABEL);
    int first_ink = -1;
    for (int x = c.icon.left; x < other.right && first_ink < 0; ++x)
      for (int y = other.top; y < other.bottom && first_ink < 0; ++y)
        if (GetRValue(GetWindowScreenPixel(f.list, x, y)) < 80 && GetBValue(GetWindowScreenPixel(f.list, x, y)) < 80)
          first_ink = x;
    EXPECT_GT(first_ink, other.left) << "see " << path;
    EXPECT_LT(first_ink, other.left + 8) << "see " << path;
    DestroyWindow(f.list);
  }
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A report list of two columns whose parent answers LVN_GETDISPINFO: a cell's text is
// "pedido <item>.<subitem>"; with keep it asks the list to keep what it answered
// (LVIF_DI_SETITEM). The log holds what the parent is asked and the item changes.
struct CallbackList : AnsweringList {
  CallbackList() {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 120;
    ListView_InsertColumn(list, 1, &column);
    log.only = {"LVN_GETDISPINFO", "LVN_ITEMCHANG"};
    log.answer = [this](const NMHDR* header) -> LRESULT {
      if (header->code != LVN_GETDISPINFOW) return 0;
      LVITEMW& item = const_cast<NMLVDISPINFOW*>(reinterpret_cast<const NMLVDISPINFOW*>(header))->item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        std::u16string text =
            Wide("pedido " + std::to_string(item.iItem) + "." + std::to_string(item.iSubItem));
        size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        std::copy_n(text.begin(), length, item.pszText);
        item.pszText[length] = 0;
      }
      if (keep) item.mask |= LVIF_DI_SETITEM;
      return 0;
    };
    log.Clear();
  }

  // text: the item's own, or null for LPSTR_TEXTCALLBACK.
  void Add(int at, const char16_t* text, int image = -1) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = at;
    item.pszText = text ? const_cast<LPWSTR>(text) : LPSTR_TEXTCALLBACKW;
    item.iImage = image;
    ASSERT_EQ(ListView_InsertItem(list, &item), at);
  }

  // LVM_GETITEMTEXT's text, and its answer when it is not the text's length.
  std::string Text(int index, int subitem) {
    char16_t buffer[64] = {};
    LVITEMW item{};
    item.iSubItem = subitem;
    item.pszText = buffer;
    item.cchTextMax = 64;
    LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    std::string text = Narrow(buffer);
    if (length != static_cast<LRESULT>(text.size())) text += " (answered " + std::to_string(length) + ")";
    return text;
  }

  // LVM_GETITEM of the item's text and image.
  std::string TextAndImage(int index) {
    char16_t buffer[64] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = buffer;
    item.cchTextMax = 64;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return "refused";
    return Narrow(buffer) + " image " + std::to_string(item.iImage);
  }

  bool keep = false;
};

// Every path that needs a callback cell's text asks the parent, once; a text the list holds
// asks nothing.
TEST(ListViewAnswersTest, CallbackTextsAreAskedOfTheParent) {
  struct Case {
    const char* what;
    std::function<std::string(CallbackList&)> run;
    std::string expected;
    Notices asked;
  };
  const Case kCases[] = {
      {"LVM_GETITEMTEXT of a callback item",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.log.Clear();
         return f.Text(0, 0);
       },
       "pedido 0.0", {"LVN_GETDISPINFO 0.0 1"}},
      {"LVM_GETITEMTEXT of a callback subitem",
       [](CallbackList& f) {
         f.Add(0, u"fijo");
         ListView_SetItemText(f.list, 0, 1, LPSTR_TEXTCALLBACKW);
         f.log.Clear();
         std::string own = f.Text(0, 0);
         return own + ", " + f.Text(0, 1);
       },
       "fijo, pedido 0.1", {"LVN_GETDISPINFO 0.1 1"}},
      {"an icon view item given a callback by LVM_SETITEMTEXT",
       [](CallbackList& f) {
         SendMessageW(f.list, LVM_SETVIEW, LV_VIEW_ICON, 0);
         f.Add(0, u"fijo");
         ListView_SetItemText(f.list, 0, 0, LPSTR_TEXTCALLBACKW);
         f.log.Clear();
         return f.Text(0, 0);
       },
       "pedido 0.0", {"LVN_GETDISPINFO 0.0 1"}},
      {"LVM_GETITEM asks for the text alone",
       [](CallbackList& f) {
         f.Add(0, nullptr, 3);
         f.log.Clear();
         return f.TextAndImage(0);
       },
       "pedido 0.0 image 3", {"LVN_GETDISPINFO 0.0 1"}},
      {"what the list holds asks nothing",
       [](CallbackList& f) {
         f.Add(0, u"fijo", 3);
         f.log.Clear();
         std::string both = f.TextAndImage(0);
         return both + ", " + f.Text(0, 0);
       },
       "fijo image 3, fijo", {}},
      {"LVM_FINDITEM compares the parent's texts",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.Add(1, nullptr);
         f.log.Clear();
         LVFINDINFOW find{};
         find.flags = LVFI_STRING;
         find.psz = u"PEDIDO 1.0";
         return std::to_string(SendMessageW(f.list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(&find)));
       },
       "1", {"LVN_GETDISPINFO 0.0 1", "LVN_GETDISPINFO 1.0 1"}},
      {"LVM_GETSTRINGWIDTH measures its own text",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.log.Clear();
         return SendMessageW(f.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"pedido")) > 0 ? "measured"
                                                                                                   : "nothing";
       },
       "measured", {}},
      {"a column sized to its texts measures the parent's",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.log.Clear();
         SendMessageW(f.list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
         int wanted = static_cast<int>(
             SendMessageW(f.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"pedido 0.0")));
         return SendMessageW(f.list, LVM_GETCOLUMNWIDTH, 0, 0) > wanted ? "wide enough" : "too narrow";
       },
       "wide enough", {"LVN_GETDISPINFO 0.0 1"}},
      {"a callback set again is no change",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.log.Clear();
         ListView_SetItemText(f.list, 0, 0, LPSTR_TEXTCALLBACKW);
         return std::string("set");
       },
       "set", {}},
      {"a text set over a callback is a change, and is held",
       [](CallbackList& f) {
         f.Add(0, nullptr);
         f.log.Clear();
         ListView_SetItemText(f.list, 0, 0, u"fijo");
         return f.Text(0, 0);
       },
       "fijo", {"LVN_ITEMCHANGING 0 fields 1", "LVN_ITEMCHANGED 0 fields 1"}},
      {"LVIF_DI_SETITEM keeps the parent's answer",
       [](CallbackList& f) {
         f.keep = true;
         f.Add(0, nullptr);
         ListView_SetItemText(f.list, 0, 1, LPSTR_TEXTCALLBACKW);
         f.log.Clear();
         std::string texts;
         for (int subitem : {0, 1, 0, 1}) texts += (texts.empty() ? "" : ", ") + f.Text(0, subitem);
         return texts;
       },
       "pedido 0.0, pedido 0.1, pedido 0.0, pedido 0.1", {"LVN_GETDISPINFO 0.0 1", "LVN_GETDISPINFO 0.1 1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CallbackList f;
    EXPECT_EQ(c.run(f), c.expected);
    EXPECT_EQ(f.log.Take(), c.asked);
  }
}

// Drawing asks the parent for each shown callback cell, and shows what it answered.
TEST(ListViewAnswersTest, DrawingShowsTheParentsTexts) {
  CallbackList f;
  f.Add(0, nullptr);
  f.Add(1, u"fijo");
  ListView_SetItemText(f.list, 1, 1, LPSTR_TEXTCALLBACKW);
  f.log.Clear();
  InvalidateRect(f.list, nullptr, TRUE);
  PumpUntilIdle();
  const std::string path = UiTestOutputDir() + "/list_view_callback_texts.png";
  ASSERT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
  Notices asked = f.log.Take();
  for (const char* cell : {"LVN_GETDISPINFO 0.0 1", "LVN_GETDISPINFO 1.1 1"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), cell), asked.end()) << cell;
  for (const std::string& cell : asked)
    EXPECT_TRUE(cell == "LVN_GETDISPINFO 0.0 1" || cell == "LVN_GETDISPINFO 1.1 1") << cell;
  // The answered text is inked in row 0's label as the held one is in row 1's.
  auto inked = [&](int row) {
    RECT rect{};
    rect.left = LVIR_LABEL;
    SendMessageW(f.list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    MapWindowPoints(f.list, f.top, reinterpret_cast<POINT*>(&rect), 2);
    int dark = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) dark += GetRValue(GetWindowScreenPixel(f.top, x, y)) < 100;
    return dark;
  };
  EXPECT_GT(inked(0), inked(1)) << "\"pedido 0.0\" is longer than \"fijo\"; see " << path;
}

}  // namespace
}  // namespace zelvo::ui::testing
