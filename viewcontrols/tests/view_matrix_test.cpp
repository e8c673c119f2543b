// The matrix view: the children of a diagram's root down the row header and along the column
// header with a marker per column in the first body row, scrolling by whole cells with the
// arrangement starting at the first visible cell, scroll bars over the body alone, the message
// of an empty body cell, and drops that change nothing; over small XML diagrams and over the
// stand-in server's "Procesos".
#include <fstream>
#include <string>
#include <vector>

#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

/// One child of the diagram's root: its text and its hidden level.
struct Child {
  std::string text;
  int hidden_level = 0;
};

std::string XmlOf(const std::vector<Child>& children) {
  std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?><ZDiagram State='S1'><Name>Matriz</Name>"
      "<ZObject Key='raiz'><Text>Raíz</Text><ZObjectInfo><Class>.fld</Class></ZObjectInfo>";
  for (size_t i = 0; i < children.size(); ++i) {
    xml += "<ZObject Key='k" + std::to_string(i) + "'><Text>" + children[i].text + "</Text><HiddenLeveL>" +
           std::to_string(children[i].hidden_level) +
           "</HiddenLeveL><ZObjectInfo><Class>.pr</Class></ZObjectInfo>" + "</ZObject>";
  }
  return xml + "</ZObject></ZDiagram>";
}

std::vector<Child> Named(int count) {
  std::vector<Child> children;
  for (int i = 0; i < count; ++i) children.push_back(Child{"Proceso " + std::to_string(i)});
  return children;
}

/// What a matrix frame holds after an arrangement.
struct Placed {
  LONG columns = 0, rows = 0;
  std::vector<std::string> column_headings, row_headings;  // texts, in placing order
  std::vector<RECT> column_rects, row_rects, markers;
  std::vector<LONG> column_flags, row_flags, marker_flags;
  std::vector<std::string> marker_texts;
};

std::string TextOf(IZGraphicObject* object) {
  ComPtr<IZDgmObject> dgm;
  Bstr text;
  if (object->get_DgmObject(dgm.Out()) == S_OK && dgm) dgm->get_Text(text.Out());
  return Utf8(text.Get());
}

void Collect(IZGraphicObjects* objects, std::vector<std::string>* texts, std::vector<RECT>* rects,
             std::vector<LONG>* flags) {
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (objects->Item(i, object.Out()) != S_OK) continue;
    texts->push_back(TextOf(object.Get()));
    RECT rect{};
    object->GetRect(&rect);
    rects->push_back(rect);
    LONG f = 0;
    object->get_Flags(&f);
    flags->push_back(f);
  }
}

class MatrixViewTest : public ViewTest {
 protected:
  void TearDown() override {
    ClearModalResponders();
    ViewTest::TearDown();
  }

  /// A matrix at place in a host window large enough to show it whole.
  ComPtr<IZViewDiagram> HostWhole(RECT place) {
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmMatrix, place);
    if (!view) return view;
    SetWindowPos(hosts_.back(), nullptr, 0, 0, place.right + 40, place.bottom + 60,
                 SWP_NOMOVE | SWP_NOZORDER);
    windows_.emplace_back(view.Get(), sites_.back()->ControlWindow());
    return view;
  }
  /// The window of a view this fixture hosted.
  HWND WindowOf(IZViewDiagram* view) const {
    for (const auto& [hosted, window] : windows_) {
      if (hosted == view) return window;
    }
    return nullptr;
  }

  /// A matrix hosted at place, showing an XML diagram of children, painted.
  ComPtr<IZViewDiagram> HostMatrix(const std::vector<Child>& children, LONG style = 3,
                                   RECT place = RECT{0, 0, 400, 300}) {
    ComPtr<IZViewDiagram> view = HostWhole(place);
    EXPECT_TRUE(view);
    if (!view) return view;
    const std::string path = UiTestOutputDir() + "/matrix_" + std::to_string(++documents_) + ".xml";
    std::ofstream(path) << XmlOf(children);
    EXPECT_HR(S_OK, view->put_Style(static_cast<ZViewStyles>(style)));
    EXPECT_HR(S_OK, view->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()));
    PumpUntilIdle();
    return view;
  }

  static ComPtr<IZFrame> FrameOf(IZViewDiagram* view) {
    ComPtr<IZFrame> frame;
    EXPECT_HR(S_OK, view->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
    return frame;
  }
  static ComPtr<IZGrid> GridOf(IZViewDiagram* view) { return FrameOf(view).As<IZGrid>(); }
  static SIZE CellOf(IZViewDiagram* view) {
    SIZE cell{};
    GridOf(view).As<IZCellSize>()->get_CellSize(&cell);
    return cell;
  }
  static POINT OriginOf(IZViewDiagram* view) {
    POINT origin{};
    GridOf(view)->GetOrigin(&origin);
    return origin;
  }
  static RECT CellRect(IZViewDiagram* view, LONG column, LONG row) {
    RECT rect{};
    GridOf(view)->CellRect(column, row, &rect);
    return rect;
  }

  static Placed PlacedIn(IZViewDiagram* view) {
    Placed placed;
    ComPtr<IZFrame> frame = FrameOf(view);
    ComPtr<IZGrid> grid = frame.As<IZGrid>();
    grid->get_Columns(&placed.columns);
    grid->get_Rows(&placed.rows);
    ComPtr<IZMatrixFrame> matrix = frame.As<IZMatrixFrame>();
    ComPtr<IZFrame> columns, rows;
    matrix->get_ColumnHeader(columns.Out());
    matrix->get_RowHeader(rows.Out());
    Collect(columns.As<IZGraphicObjects>().Get(), &placed.column_headings, &placed.column_rects,
            &placed.column_flags);
    Collect(rows.As<IZGraphicObjects>().Get(), &placed.row_headings, &placed.row_rects, &placed.row_flags);
    Collect(frame.As<IZGraphicObjects>().Get(), &placed.marker_texts, &placed.markers, &placed.marker_flags);
    return placed;
  }

  static POINT Position(IZViewDiagram* view) {
    POINT position{-1, -1};
    ComPtr<IZViewDiagram>(view).As<IZViewScroll>()->get_Position(&position);
    return position;
  }
  static POINT Page(IZViewDiagram* view) {
    POINT page{-1, -1};
    ComPtr<IZViewDiagram>(view).As<IZViewScroll>()->get_Page(&page);
    return page;
  }
  void Scroll(IZViewDiagram* view, UINT message, WORD code, WORD thumb = 0) {
    SendMessageW(WindowOf(view), message, MAKEWPARAM(code, thumb), 0);
    PumpUntilIdle();
  }

  /// A press and release of the left button at a client point; answers the text of the
  /// message box the release showed, or "" when none showed.
  std::string ClickAndReadBox(IZViewDiagram* view, POINT at) {
    std::string shown;
    RespondToCaption(u"Error", [&](HWND box) {
      char16_t text[128] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 128);
      shown = Utf16ToUtf8(text);
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    HWND window = WindowOf(view);
    const LPARAM where = MAKELPARAM(at.x, at.y);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(window, WM_LBUTTONUP, 0, where);
    ClearModalResponders();
    PumpUntilIdle();
    return shown;
  }

  int documents_ = 0;
  std::vector<std::pair<IZViewDiagram*, HWND>> windows_;
};

RECT Centred(const RECT& cell, LONG size) {
  const LONG x = (cell.left + cell.right) / 2 - size / 2, y = (cell.top + cell.bottom) / 2 - size / 2;
  return RECT{x, y, x + size, y + size};
}

void ExpectRect(const RECT& expected, const RECT& actual) {
  EXPECT_EQ(expected.left, actual.left);
  EXPECT_EQ(expected.top, actual.top);
  EXPECT_EQ(expected.right, actual.right);
  EXPECT_EQ(expected.bottom, actual.bottom);
}

// Three children make a 3 x 3 body: a heading per row and per column in the header frames, a
// marker centred in each cell of the first body row, and the body's corner as diagram size; the
// flags and the marker's size follow the style.
TEST_F(MatrixViewTest, ThreeChildrenMakeAThreeByThreeBodyWithHeadingsAndMarkers) {
  struct Case {
    LONG style;
    LONG row_flags, column_flags, marker_flags;
    LONG marker_size;
  };
  const Case kCases[] = {
      {1, 0x0810600A, 0x0810E00A, 0x0810600A, 16},
      {2, 0x2020020A, 0x2020020A, 0x2020020A, 32},
      {3, 0x0E40020A, 0x0E40020A, 0x2020020A, 32},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.style);
    ComPtr<IZViewDiagram> view = HostMatrix(Named(3), c.style, RECT{0, 0, 900, 600});
    ASSERT_TRUE(view);
    const Placed placed = PlacedIn(view.Get());
    EXPECT_EQ(3, placed.columns);
    EXPECT_EQ(3, placed.rows);
    const std::vector<std::string> kTexts = {"Proceso 0", "Proceso 1", "Proceso 2"};
    EXPECT_EQ(kTexts, placed.row_headings);
    EXPECT_EQ(kTexts, placed.column_headings);
    EXPECT_EQ(kTexts, placed.marker_texts);
    EXPECT_EQ(std::vector<LONG>(3, c.row_flags), placed.row_flags);
    EXPECT_EQ(std::vector<LONG>(3, c.column_flags), placed.column_flags);
    EXPECT_EQ(std::vector<LONG>(3, c.marker_flags), placed.marker_flags);
    ASSERT_EQ(3u, placed.markers.size());
    for (LONG k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      ExpectRect(Centred(CellRect(view.Get(), k, 0), c.marker_size), placed.markers[k]);
      // Row headings go down the left of the body, column headings along its top.
      EXPECT_LE(placed.row_rects[k].right, OriginOf(view.Get()).x);
      EXPECT_LE(placed.column_rects[k].bottom, OriginOf(view.Get()).y);
    }
    const RECT last = CellRect(view.Get(), 2, 2);
    LONG width = 0, height = 0;
    view->get_DiagramWidth(&width);
    view->get_DiagramHeight(&height);
    EXPECT_EQ(last.right, width);
    EXPECT_EQ(last.bottom, height);
    const std::string png = UiTestOutputDir() + "/matrix_3x3_style" + std::to_string(c.style) + ".png";
    ASSERT_TRUE(SaveWindowImagePng(WindowOf(view.Get()), png.c_str()));
  }
}

// An item the view does not show (its hidden level above the view's) leaves its header row and
// column empty; the body keeps its size.
TEST_F(MatrixViewTest, AHiddenChildLeavesItsHeaderPlacesEmpty) {
  std::vector<Child> children = Named(3);
  children[1].hidden_level = 1;
  ComPtr<IZViewDiagram> view = HostMatrix(children);
  ASSERT_TRUE(view);
  Placed placed = PlacedIn(view.Get());
  EXPECT_EQ(3, placed.columns);
  EXPECT_EQ(3, placed.rows);
  EXPECT_EQ((std::vector<std::string>{"Proceso 0", "Proceso 2"}), placed.row_headings);
  EXPECT_EQ((std::vector<std::string>{"Proceso 0", "Proceso 2"}), placed.column_headings);
  ASSERT_EQ(2u, placed.row_rects.size());
  ASSERT_EQ(2u, placed.column_rects.size());
  // The third child's heading is in the third row and the third column.
  const SIZE cell = CellOf(view.Get());
  EXPECT_EQ(placed.row_rects[0].top + 2 * cell.cy, placed.row_rects[1].top);
  EXPECT_EQ(placed.column_rects[0].left + 2 * cell.cx, placed.column_rects[1].left);

  ASSERT_HR(S_OK, view->put_HiddenLevel(1));
  PumpUntilIdle();
  placed = PlacedIn(view.Get());
  EXPECT_EQ(3u, placed.row_headings.size());
  EXPECT_EQ(3u, placed.column_headings.size());
}

// The scroll state holds logical units over the body alone: a line is a cell, a page the whole
// cells the window shows beside the headers, and the position steps by whole cells within the
// body's extent; a thumb drag shorter than a line does not move.
TEST_F(MatrixViewTest, ScrollingMovesByWholeCellsWithinTheBody) {
  ComPtr<IZViewDiagram> view = HostMatrix(Named(12), 3, RECT{0, 0, 900, 500});
  ASSERT_TRUE(view);
  const SIZE cell = CellOf(view.Get());
  const POINT origin = OriginOf(view.Get());
  RECT client{};
  GetClientRect(WindowOf(view.Get()), &client);
  const POINT page{(client.right - origin.x) / cell.cx * cell.cx,
                   (client.bottom - origin.y) / cell.cy * cell.cy};
  // Pages of a few cells, and more cells beyond them.
  ASSERT_GT(page.x, 2 * cell.cx);
  ASSERT_GT(page.y, 2 * cell.cy);
  ASSERT_LT(page.x + cell.cx, 12 * cell.cx - page.x);
  EXPECT_EQ(page.x, Page(view.Get()).x);
  EXPECT_EQ(page.y, Page(view.Get()).y);
  const LONG last_x = 12 * cell.cx - page.x, last_y = 12 * cell.cy - page.y;
  SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(WindowOf(view.Get()), SB_HORZ, &info));
  EXPECT_EQ(12 * cell.cx - 1, info.nMax);
  EXPECT_EQ(static_cast<UINT>(page.x), info.nPage);

  struct Case {
    const char* name;
    UINT message;
    WORD code, thumb;
    POINT expected;
  };
  const Case kCases[] = {
      {"a line left at the start", WM_HSCROLL, SB_LINELEFT, 0, {0, 0}},
      {"a line right", WM_HSCROLL, SB_LINERIGHT, 0, {cell.cx, 0}},
      {"a line down", WM_VSCROLL, SB_LINEDOWN, 0, {cell.cx, cell.cy}},
      {"a page right", WM_HSCROLL, SB_PAGERIGHT, 0, {cell.cx + page.x, cell.cy}},
      {"the thumb less than a line on",
       WM_HSCROLL,
       SB_THUMBTRACK,
       static_cast<WORD>(cell.cx + page.x + cell.cx - 1),
       {cell.cx + page.x, cell.cy}},
      {"the thumb two and a half lines back",
       WM_HSCROLL,
       SB_THUMBTRACK,
       static_cast<WORD>(cell.cx + page.x - 5 * cell.cx / 2),
       {cell.cx + page.x - 2 * cell.cx, cell.cy}},
      {"the thumb's end position",
       WM_HSCROLL,
       SB_THUMBPOSITION,
       0,
       {cell.cx + page.x - 2 * cell.cx, cell.cy}},
      {"pages beyond the end stop at the last page", WM_HSCROLL, SB_PAGERIGHT, 0, {last_x, cell.cy}},
      {"and again", WM_HSCROLL, SB_PAGERIGHT, 0, {last_x, cell.cy}},
      {"the thumb beyond the end", WM_VSCROLL, SB_THUMBTRACK, 60000, {last_x, last_y}},
      {"a line up", WM_VSCROLL, SB_LINEUP, 0, {last_x, last_y - cell.cy}},
      {"the thumb to the second row",
       WM_VSCROLL,
       SB_THUMBTRACK,
       static_cast<WORD>(cell.cy),
       {last_x, cell.cy}},
      {"a page up stops at the start", WM_VSCROLL, SB_PAGEUP, 0, {last_x, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scroll(view.Get(), c.message, c.code, c.thumb);
    const POINT position = Position(view.Get());
    EXPECT_EQ(c.expected.x, position.x);
    EXPECT_EQ(c.expected.y, position.y);
    EXPECT_EQ(c.expected.x, GetScrollPos(WindowOf(view.Get()), SB_HORZ));
    EXPECT_EQ(c.expected.y, GetScrollPos(WindowOf(view.Get()), SB_VERT));
    const Placed placed = PlacedIn(view.Get());
    EXPECT_EQ(12 - c.expected.x / cell.cx, placed.columns);
    EXPECT_EQ(12 - c.expected.y / cell.cy, placed.rows);
  }
}

// Scrolled one column on, the arrangement starts at the second child along the top and the grid
// loses a column; scrolled down, no markers are placed.
TEST_F(MatrixViewTest, TheArrangementStartsAtTheFirstVisibleCell) {
  ComPtr<IZViewDiagram> view = HostMatrix(Named(4), 3, RECT{0, 0, 600, 250});
  ASSERT_TRUE(view);
  const RECT first_cell = CellRect(view.Get(), 0, 0);
  Scroll(view.Get(), WM_HSCROLL, SB_LINERIGHT);
  Placed placed = PlacedIn(view.Get());
  EXPECT_EQ(3, placed.columns);
  EXPECT_EQ(4, placed.rows);
  EXPECT_EQ((std::vector<std::string>{"Proceso 1", "Proceso 2", "Proceso 3"}), placed.column_headings);
  EXPECT_EQ((std::vector<std::string>{"Proceso 0", "Proceso 1", "Proceso 2", "Proceso 3"}),
            placed.row_headings);
  EXPECT_EQ((std::vector<std::string>{"Proceso 1", "Proceso 2", "Proceso 3"}), placed.marker_texts);
  ASSERT_FALSE(placed.markers.empty());
  ExpectRect(Centred(first_cell, 32), placed.markers[0]);
  LONG width = 0;
  view->get_DiagramWidth(&width);
  EXPECT_EQ(CellRect(view.Get(), 2, 0).right, width);
  ASSERT_TRUE(
      SaveWindowImagePng(WindowOf(view.Get()), (UiTestOutputDir() + "/matrix_scrolled_right.png").c_str()));

  Scroll(view.Get(), WM_VSCROLL, SB_LINEDOWN);
  placed = PlacedIn(view.Get());
  EXPECT_EQ(3, placed.rows);
  EXPECT_EQ((std::vector<std::string>{"Proceso 1", "Proceso 2", "Proceso 3"}), placed.row_headings);
  EXPECT_TRUE(placed.markers.empty());
}

// The wheel moves the body a line a notch from where it is.
TEST_F(MatrixViewTest, TheWheelScrollsALineANotch) {
  ComPtr<IZViewDiagram> view = HostMatrix(Named(12));
  ASSERT_TRUE(view);
  const SIZE cell = CellOf(view.Get());
  HWND window = WindowOf(view.Get());
  struct Case {
    short delta;
    LONG expected;
  };
  const Case kCases[] = {{-WHEEL_DELTA, cell.cy},
                         {-WHEEL_DELTA, 2 * cell.cy},
                         {-2 * WHEEL_DELTA, 4 * cell.cy},
                         {30, 3 * cell.cy},
                         {WHEEL_DELTA, 2 * cell.cy}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.delta);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.delta)), 0);
    PumpUntilIdle();
    EXPECT_EQ(c.expected, Position(view.Get()).y);
  }
}

// A window too small for one body cell beside the headers has nothing to page or scroll; a
// window grown so that fewer cells lie beyond it takes the position back and arranges anew.
TEST_F(MatrixViewTest, TheScrollBarsFollowTheWindowsSize) {
  ComPtr<IZViewDiagram> view = HostMatrix(Named(6));
  ASSERT_TRUE(view);
  const SIZE cell = CellOf(view.Get());
  const POINT origin = OriginOf(view.Get());
  HWND window = WindowOf(view.Get());
  Scroll(view.Get(), WM_HSCROLL, SB_PAGERIGHT);
  const LONG scrolled = Position(view.Get()).x;
  ASSERT_GT(scrolled, 0);

  // Wide enough for every column: back to the start, all six columns placed.
  SetWindowPos(window, nullptr, 0, 0, origin.x + 7 * cell.cx, 300, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntilIdle();
  EXPECT_EQ(0, Position(view.Get()).x);
  EXPECT_EQ(6, PlacedIn(view.Get()).columns);

  SetWindowPos(window, nullptr, 0, 0, origin.x + cell.cx / 2, origin.y + cell.cy / 2,
               SWP_NOMOVE | SWP_NOZORDER);
  PumpUntilIdle();
  EXPECT_EQ(0, Page(view.Get()).x);
  EXPECT_EQ(0, Page(view.Get()).y);
  Scroll(view.Get(), WM_HSCROLL, SB_LINERIGHT);
  Scroll(view.Get(), WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(0, Position(view.Get()).x);
  EXPECT_EQ(0, Position(view.Get()).y);
}

// A release over an empty body cell tells its coordinates, counted from the diagram's first
// child; over a marker, a heading or outside the body no message shows.
TEST_F(MatrixViewTest, AReleaseOverAnEmptyBodyCellTellsItsCoordinates) {
  ComPtr<IZViewDiagram> view = HostMatrix(Named(5), 3, RECT{0, 0, 600, 250});
  ASSERT_TRUE(view);
  auto near_corner = [&](LONG column, LONG row) {
    const RECT cell = CellRect(view.Get(), column, row);
    return POINT{cell.left + 3, cell.top + 3};
  };
  auto middle = [&](LONG column, LONG row) {
    const RECT cell = CellRect(view.Get(), column, row);
    return POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  };
  EXPECT_EQ("ALTA de Relación en coordenadas [0,0]", ClickAndReadBox(view.Get(), near_corner(0, 0)));
  EXPECT_EQ("ALTA de Relación en coordenadas [2,1]", ClickAndReadBox(view.Get(), middle(2, 1)));
  EXPECT_EQ("", ClickAndReadBox(view.Get(), middle(1, 0))) << "the marker is there";
  EXPECT_EQ("", ClickAndReadBox(view.Get(), POINT{3, middle(0, 1).y})) << "a row heading";
  EXPECT_EQ("", ClickAndReadBox(view.Get(), middle(5, 1))) << "right of the body";

  Scroll(view.Get(), WM_HSCROLL, SB_LINERIGHT);
  Scroll(view.Get(), WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ("ALTA de Relación en coordenadas [1,1]", ClickAndReadBox(view.Get(), middle(0, 0)));
  EXPECT_EQ("ALTA de Relación en coordenadas [3,2]", ClickAndReadBox(view.Get(), middle(2, 1)));
}

// Dragging over the matrix or dropping on it is answered S_OK with the effect as it came, with
// or without a diagram, and changes nothing.
TEST_F(MatrixViewTest, DropsAreAnsweredAndChangeNothing) {
  ComPtr<IZViewDiagram> empty = Host(CLSID_ZViewDgmMatrix);
  ComPtr<IZViewDiagram> shown = HostMatrix(Named(3));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(shown);
  for (IZViewDiagram* view : {empty.Get(), shown.Get()}) {
    ComPtr<IDropTarget> target = ComPtr<IZViewDiagram>(view).As<IDropTarget>();
    const ComPtr<IDataObject> self = ComPtr<IZViewDiagram>(view).As<IDataObject>();
    for (DWORD effect_in : {DWORD{DROPEFFECT_NONE}, DWORD{DROPEFFECT_MOVE}, DWORD{7}}) {
      SCOPED_TRACE(effect_in);
      DWORD effect = effect_in;
      EXPECT_HR(S_OK, target->DragOver(MK_LBUTTON | MK_SHIFT, POINTL{5, 5}, &effect));
      EXPECT_EQ(effect_in, effect);
      EXPECT_HR(S_OK, target->Drop(self.Get(), MK_SHIFT, POINTL{5, 5}, &effect));
      EXPECT_EQ(effect_in, effect);
    }
    EXPECT_HR(E_POINTER, target->DragOver(0, POINTL{5, 5}, nullptr));
    EXPECT_HR(E_POINTER, target->Drop(self.Get(), 0, POINTL{5, 5}, nullptr));
  }
  PumpUntilIdle();
  EXPECT_EQ(3u, PlacedIn(shown.Get()).marker_texts.size());
  EXPECT_EQ(3, PlacedIn(shown.Get()).columns);
}

// A diagram without root places nothing and still refreshes; a root without children to browse
// fails the arrangement before anything is placed, and the view fires no Refresh.
TEST_F(MatrixViewTest, WithoutChildrenToBrowseNothingIsPlaced) {
  struct Case {
    const char* name;
    bool root;
    int refreshes;
  };
  const Case kCases[] = {{"no root", false, 1}, {"a root that is no browser", true, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FixedArrangement().clear();
    if (c.root) FixedArrangement().push_back(FakeDgmObject::Make(u"Raíz"));
    ComPtr<IZViewDiagram> view = HostWhole(RECT{0, 0, 400, 300});
    ASSERT_TRUE(view);
    EventLog log(view.Get());
    ASSERT_HR(S_OK, view->putref_Diagram(MakeFakeDiagram().Get()));
    PumpUntilIdle();
    EXPECT_EQ(c.refreshes, log.Count(4));
    const Placed placed = PlacedIn(view.Get());
    EXPECT_TRUE(placed.row_headings.empty());
    EXPECT_TRUE(placed.column_headings.empty());
    EXPECT_TRUE(placed.markers.empty());
    LONG width = -1;
    view->get_DiagramWidth(&width);
    EXPECT_EQ(0, width);
  }
}

// ---- Over the stand-in server's "Procesos": five objects and a shortcut.

class MatrixStandinTest : public zgraphic_test::LiveDiagramTestOf<MatrixViewTest> {
 protected:
  ComPtr<IZViewDiagram> HostProcesses() {
    ComPtr<IZViewDiagram> view = HostWhole(RECT{0, 0, 640, 420});
    EXPECT_TRUE(view);
    if (!view) return view;
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("carpeta.procesos"), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, view->putref_Diagram(diagram.Get()));
    PumpUntilIdle();
    return view;
  }
};

TEST_F(MatrixStandinTest, ProcesosShowsSixHeadingsEachWayAndSixMarkers) {
  ComPtr<IZViewDiagram> view = HostProcesses();
  ASSERT_TRUE(view);
  const Placed placed = PlacedIn(view.Get());
  EXPECT_EQ(6, placed.columns);
  EXPECT_EQ(6, placed.rows);
  EXPECT_EQ(6u, placed.row_headings.size());
  EXPECT_EQ(6u, placed.column_headings.size());
  EXPECT_EQ(6u, placed.markers.size());
  EXPECT_EQ(placed.row_headings, placed.column_headings);
  EXPECT_EQ(placed.column_headings, placed.marker_texts);
  ASSERT_TRUE(SaveWindowImagePng(WindowOf(view.Get()), (UiTestOutputDir() + "/matrix_procesos.png").c_str()));
}

TEST_F(MatrixStandinTest, ProcesosScrolledOneColumnStartsAtTheSecondChild) {
  ComPtr<IZViewDiagram> view = HostProcesses();
  ASSERT_TRUE(view);
  const std::vector<std::string> all = PlacedIn(view.Get()).column_headings;
  ASSERT_EQ(6u, all.size());
  const SIZE cell = CellOf(view.Get());

  // A thumb drag of less than one line does not scroll.
  Scroll(view.Get(), WM_HSCROLL, SB_THUMBTRACK, static_cast<WORD>(cell.cx - 1));
  EXPECT_EQ(0, Position(view.Get()).x);
  EXPECT_EQ(all, PlacedIn(view.Get()).column_headings);

  Scroll(view.Get(), WM_HSCROLL, SB_LINERIGHT);
  EXPECT_EQ(cell.cx, Position(view.Get()).x);
  const Placed placed = PlacedIn(view.Get());
  EXPECT_EQ(5, placed.columns);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), placed.column_headings);
  EXPECT_EQ(all, placed.row_headings);
  ASSERT_TRUE(SaveWindowImagePng(WindowOf(view.Get()),
                                 (UiTestOutputDir() + "/matrix_procesos_scrolled.png").c_str()));

  const RECT top_left = CellRect(view.Get(), 0, 0);
  EXPECT_EQ("ALTA de Relación en coordenadas [1,0]",
            ClickAndReadBox(view.Get(), POINT{top_left.left + 3, top_left.top + 3}));
}

}  // namespace
}  // namespace zctldgm_test
