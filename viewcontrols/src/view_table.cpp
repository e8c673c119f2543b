// The table view: a table diagram's rows and cells under resizable column headings. The root of
// a table diagram has one child per row and every row one child per cell; a cell may span
// further columns and rows, carries its own width and alignment, and holds either an object of
// the knowledge base or a piece of text.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "interfaces/zxmldgm/zdgm_table.h"
#include "platform/sys/module.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/header_control.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/updown.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

// The flags of a cell's node box: selectable, draggable, fitted to its text's height, a
// rectangle round it, small icons; a text cell is also a drop target.
constexpr LONG kObjectCellFlags = 0x0944000A;
constexpr LONG kTextCellFlags = 0x0944001A;
constexpr LONG kCenteredCell = 0x200;
constexpr LONG kRightAlignedCell = 0x400;
/// The mask a drop hit-tests with: only text cells take drops.
constexpr LONG kDropTargetMask = 0x10;
constexpr LONG kDefaultColumnWidth = 50;
/// Narrower columns are refused.
constexpr LONG kMinColumnWidth = 11;
/// The most places (columns times rows) and span markings one arrangement takes on: a table
/// beyond them is not arranged.
constexpr int64_t kMaxPlaces = int64_t{1} << 24;
constexpr int64_t kMaxMarkings = int64_t{1} << 26;
/// The farthest a cell's edge is placed: the graphic elements keep their coordinates within it,
/// whatever widths the cells ask for.
constexpr int64_t kMaxExtent = int64_t{1} << 28;
/// The most rows and columns one insertion adds.
constexpr LONG kMaxInsert = 100;

// The dialogs: their templates, controls and help contexts.
constexpr UINT kInsertTableDialog = 119;
constexpr UINT kInsertCellsDialog = 120;
constexpr UINT kDeleteCellsDialog = 121;
constexpr int kEditColumns = 211;
constexpr int kEditRows = 212;
constexpr int kSpinColumns = 213;
constexpr int kSpinRows = 214;
constexpr int kRadioRight = 215;
constexpr int kRadioLeft = 216;
constexpr int kRadioAbove = 217;
constexpr int kRadioBelow = 218;
constexpr int kRadioColumns = 219;
constexpr int kRadioRows = 220;
constexpr DWORD kInsertHelpContext = 0x50010;
constexpr DWORD kDeleteHelpContext = 0x50011;

/// What the two insertion dialogs ask for: how many columns and rows, within the maxima, and
/// (for new cells) on which side of the selected cell. "Insertar Tabla" makes a new table.
struct Insertion {
  explicit Insertion(bool new_table) : table(new_table), columns(new_table ? 2 : 0), rows(columns) {}
  bool table;
  LONG max_columns = kMaxInsert;
  LONG max_rows = kMaxInsert;
  LONG columns;
  LONG rows;
  bool right = true;
  bool below = true;
};

/// What "Eliminar Celdas" asks for: the selected cells' columns, or their rows.
struct CellDeletion {
  bool columns = true;
};

/// The index of ListViewState::cell_counters that holds the rows, and the columns.
constexpr int kRowCounter = 0;
constexpr int kColumnCounter = 1;

/// How ChildIndex failures and absent interfaces read as positions.
HRESULT ChildIndexOf(IZDgmObject* object, LONG* index) {
  ComPtr<IZDgmBrowser> browser;
  HRESULT hr = object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  return browser->get_ChildIndex(index);
}

/// The children of a diagram object through its browser; a null collection is an error.
HRESULT ChildrenOf(IZDgmObject* object, ComPtr<IZDgmObjects>* children) {
  if (!object) return E_POINTER;
  ComPtr<IZDgmBrowser> browser;
  HRESULT hr = object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  hr = browser->get_Children(children->Out());
  if (FAILED(hr)) return hr;
  return *children ? S_OK : E_UNEXPECTED;
}

/// The rows of a table diagram and their number, and the number of cells of the first row.
struct TableShape {
  ComPtr<IZDgmObject> root;
  ComPtr<IZDgmObjects> rows;
  LONG row_count = 0;
  LONG column_count = 0;
};

HRESULT ReadTableShape(IZDiagram* diagram, TableShape* shape) {
  if (!diagram) return E_UNEXPECTED;
  HRESULT hr = diagram->get_Root(shape->root.Out());
  if (FAILED(hr)) return hr;
  if (!shape->root) return E_UNEXPECTED;
  hr = ChildrenOf(shape->root.Get(), &shape->rows);
  if (FAILED(hr)) return hr;
  hr = shape->rows->get_Count(&shape->row_count);
  if (FAILED(hr)) return hr;
  shape->row_count = std::max<LONG>(shape->row_count, 0);
  if (shape->row_count == 0) return S_OK;
  ComPtr<IZDgmObject> first_row;
  hr = shape->rows->get_Item(0, first_row.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObjects> cells;
  hr = ChildrenOf(first_row.Get(), &cells);
  if (FAILED(hr)) return hr;
  hr = cells->get_Count(&shape->column_count);
  if (FAILED(hr)) return hr;
  shape->column_count = std::max<LONG>(shape->column_count, 0);
  return S_OK;
}

/// The cells of every row, read once; a row that cannot be read has none.
std::vector<ComPtr<IZDgmObjects>> RowCells(const TableShape& shape) {
  std::vector<ComPtr<IZDgmObjects>> cells(static_cast<size_t>(shape.row_count));
  for (LONG i = 0; i < shape.row_count; ++i) {
    ComPtr<IZDgmObject> row;
    if (FAILED(shape.rows->get_Item(i, row.Out())) || !row) continue;
    ChildrenOf(row.Get(), &cells[static_cast<size_t>(i)]);
  }
  return cells;
}

ComPtr<IZDgmObject> CellAt(IZDgmObjects* cells, LONG column) {
  ComPtr<IZDgmObject> cell;
  if (!cells || FAILED(cells->get_Item(column, cell.Out()))) cell = nullptr;
  return cell;
}

/// The width a cell asks for: its CX, or the default for a cell without one.
LONG CellWidth(IZDgmObject* cell) {
  if (!cell) return kDefaultColumnWidth;
  ComPtr<IZSize> size;
  LONG width = 0;
  if (FAILED(cell->QueryInterface(IidOf<IZSize>(), size.OutVoid())) || FAILED(size->get_CX(&width)) ||
      width <= 0)
    return kDefaultColumnWidth;
  // A stored width is the server's: no column is wider than the elements' coordinates reach.
  return static_cast<LONG>(std::min<int64_t>(width, kMaxExtent));
}

/// The further columns and rows a cell covers, (0, 0) without a span.
POINT CellSpan(IZDgmObject* cell) {
  ComPtr<IZPoint> point;
  tagPOINT span{};
  if (FAILED(cell->QueryInterface(IidOf<IZPoint>(), point.OutVoid())) || FAILED(point->GetPoint(&span)))
    return POINT{};
  return POINT{std::max<LONG>(span.x, 0), std::max<LONG>(span.y, 0)};
}

/// The flags of a cell's node box: an object cell or a text cell, and its alignment.
LONG CellFlags(IZDgmObject* cell) {
  Bstr id;
  LONG flags = SUCCEEDED(cell->get_Id(id.Out())) ? kObjectCellFlags : kTextCellFlags;
  ComPtr<IZLayout> layout;
  SHORT alignment = 0;
  if (SUCCEEDED(cell->QueryInterface(IidOf<IZLayout>(), layout.OutVoid())) &&
      SUCCEEDED(layout->get_Alignment(&alignment))) {
    if (alignment == 1) flags |= kCenteredCell;
    if (alignment == 2) flags |= kRightAlignedCell;
  }
  return flags;
}

/// The places of the table covered by a cell that spans into them, one byte per place.
class Occupancy {
 public:
  Occupancy(LONG columns, LONG rows)
      : columns_(columns), rows_(rows), covered_(static_cast<size_t>(int64_t{columns} * rows), 0) {}
  bool Covered(LONG column, LONG row) const { return covered_[Index(column, row)] != 0; }
  /// Marks the places a cell at (column, row) with span covers, all but its own and none
  /// outside the table; false once the markings of the arrangement run over their bound.
  bool Mark(LONG column, LONG row, POINT span) {
    const LONG last_column = static_cast<LONG>(std::min<int64_t>(int64_t{column} + span.x, columns_ - 1));
    const LONG last_row = static_cast<LONG>(std::min<int64_t>(int64_t{row} + span.y, rows_ - 1));
    markings_ += (int64_t{last_column} - column + 1) * (int64_t{last_row} - row + 1);
    if (markings_ > kMaxMarkings) return false;
    for (LONG r = row; r <= last_row; ++r) {
      for (LONG c = column; c <= last_column; ++c) {
        if (r != row || c != column) covered_[Index(c, r)] = 1;
      }
    }
    return true;
  }

 private:
  size_t Index(LONG column, LONG row) const { return static_cast<size_t>(int64_t{row} * columns_ + column); }
  LONG columns_, rows_;
  int64_t markings_ = 0;
  std::vector<uint8_t> covered_;
};

ListViewState* TableState(CZDiagramView& view) {
  return view.TypeState<ListViewState>();
}

/// Rebuilds the headings: one empty, centred heading per column with the column's width. The
/// heading control is made first when the view may change its diagram. Answers the height of
/// the headings, 0 without them.
LONG RebuildHeadings(CZDiagramView& view, const std::vector<LONG>& widths) {
  ListViewState* state = TableState(view);
  HWND window = view.ViewWindow();
  if (!state || !window) return 0;
  if (!view.IsViewReadOnly() && FAILED(state->MakeHeader(window, true))) return 0;
  if (!state->header) return 0;
  if (FAILED(state->DeleteAllItems())) return 0;
  for (LONG width : widths) {
    if (FAILED(state->AddColumn(u"", width, 0, HDF_CENTER))) break;
  }
  return state->HeaderHeight();
}

HRESULT ArrangeTable(CZDiagramView& view, HDC dc) {
  IZFrame* frame = view.frame();
  if (!frame) return E_UNEXPECTED;
  HRESULT hr = frame->MeasureCells(dc);
  if (FAILED(hr)) return hr;
  LONG style = 0;
  hr = frame->get_Style(&style);
  if (FAILED(hr)) return hr;
  TableShape shape;
  hr = ReadTableShape(view.diagram(), &shape);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicFactory> factory;
  hr = frame->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> placed;
  hr = frame->QueryInterface(IidOf<IZGraphicObjects>(), placed.OutVoid());
  if (FAILED(hr)) return hr;
  if (ListViewState* state = TableState(view)) {
    state->cell_counters[kRowCounter] = shape.row_count;
    state->cell_counters[kColumnCounter] = shape.column_count;
  }
  const LONG rows = shape.row_count, columns = shape.column_count;
  if (rows == 0 || columns == 0) return S_FALSE;
  if (int64_t{rows} * columns > kMaxPlaces) return E_OUTOFMEMORY;

  const std::vector<ComPtr<IZDgmObjects>> cells = RowCells(shape);
  std::vector<LONG> widths(static_cast<size_t>(columns), 0);
  for (const ComPtr<IZDgmObjects>& row : cells) {
    for (LONG j = 0; j < columns; ++j) {
      LONG& width = widths[static_cast<size_t>(j)];
      width = std::max(width, CellWidth(CellAt(row.Get(), j).Get()));
    }
  }
  // Where each column starts, so that a span's width is one subtraction.
  std::vector<LONG> starts(static_cast<size_t>(columns) + 1, 0);
  for (size_t j = 0; j < widths.size(); ++j)
    starts[j + 1] = static_cast<LONG>(std::min<int64_t>(int64_t{starts[j]} + widths[j], kMaxExtent));

  // The objects of each row: the cells that end in it.
  std::vector<ComPtr<IZGraphicObjects>> ending(static_cast<size_t>(rows));
  for (ComPtr<IZGraphicObjects>& objects : ending) {
    hr = frame->CreateObjects(objects.Out());
    if (FAILED(hr)) return hr;
    if (!objects) return E_UNEXPECTED;
  }

  const LONG heading_height = RebuildHeadings(view, widths);
  const VARIANT_BOOL with_icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  Occupancy occupancy(columns, rows);
  LONG y = heading_height;
  for (LONG i = 0; i < rows; ++i) {
    const LONG top = y;
    LONG bottom = y;
    for (LONG j = 0; j < columns; ++j) {
      if (occupancy.Covered(j, i)) continue;
      ComPtr<IZDgmObject> cell = CellAt(cells[static_cast<size_t>(i)].Get(), j);
      if (!cell) continue;
      const LONG flags = CellFlags(cell.Get());
      const POINT span = CellSpan(cell.Get());
      if (!occupancy.Mark(j, i, span)) return E_OUTOFMEMORY;
      const LONG last_column = static_cast<LONG>(std::min<int64_t>(int64_t{j} + span.x, columns - 1));
      const LONG last_row = static_cast<LONG>(std::min<int64_t>(int64_t{i} + span.y, rows - 1));
      RECT rect{starts[static_cast<size_t>(j)], top, starts[static_cast<size_t>(last_column) + 1], 0};
      ComPtr<IZGraphicObject> object;
      hr = factory->CreateObject(dc, style, &rect, cell.Get(), with_icons, flags, object.Out());
      if (FAILED(hr)) return hr;
      if (!object) return E_UNEXPECTED;
      hr = ending[static_cast<size_t>(last_row)]->Add(object.Get());
      if (FAILED(hr)) return hr;
      RECT made{};
      if (SUCCEEDED(object->GetRect(&made))) bottom = std::max(bottom, made.bottom);
    }
    // Every cell that ends in this row reaches down to the row's bottom.
    IZGraphicObjects* row_objects = ending[static_cast<size_t>(i)].Get();
    LONG count = 0;
    row_objects->get_Count(&count);
    for (LONG k = 0; k < count; ++k) {
      ComPtr<IZGraphicObject> object;
      RECT rect{};
      if (row_objects->Item(k, object.Out()) != S_OK || FAILED(object->GetRect(&rect))) continue;
      rect.bottom = bottom;
      object->SetRect(&rect);
    }
    y = bottom;
  }
  for (const ComPtr<IZGraphicObjects>& objects : ending) {
    hr = placed->AddObjects(objects.Get());
    if (FAILED(hr)) return hr;
  }
  view.SetDiagramSize(starts.back(), y);
  return S_OK;
}

// ---- The headings' notifications.

/// Selects the cells of the column whose heading was clicked.
void SelectColumn(CZDiagramView& view, LONG column) {
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  if (!objects) return;
  objects->UnselectAll();
  LONG count = 0;
  objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    ComPtr<IZDgmObject> cell;
    LONG index = -1;
    if (objects->Item(i, object.Out()) != S_OK || !object || FAILED(object->get_DgmObject(cell.Out())) ||
        !cell || FAILED(ChildIndexOf(cell.Get(), &index)) || index != column)
      continue;
    object->put_Selected(VARIANT_TRUE);
  }
  if (HWND window = view.ViewWindow()) InvalidateRect(window, nullptr, TRUE);
}

/// Calls the diagram's Abort, keeping the error of the change that failed.
void AbortKeepingError(IZDiagram* diagram) {
  if (!diagram) return;
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Out());
  diagram->Abort();
  SetErrorInfo(0, info.Get());
}

/// Writes a column's new width into every cell of the column and stores it.
HRESULT WriteColumnWidth(CZDiagramView& view, LONG column, LONG width) {
  TableShape shape;
  HRESULT hr = ReadTableShape(view.diagram(), &shape);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < shape.row_count && SUCCEEDED(hr); ++i) {
    ComPtr<IZDgmObject> row;
    ComPtr<IZDgmObjects> cells;
    ComPtr<IZDgmObject> cell;
    ComPtr<IZSize> size;
    hr = shape.rows->get_Item(i, row.Out());
    if (SUCCEEDED(hr)) hr = ChildrenOf(row.Get(), &cells);
    if (SUCCEEDED(hr)) hr = cells->get_Item(column, cell.Out());
    if (SUCCEEDED(hr)) hr = cell ? cell->QueryInterface(IidOf<IZSize>(), size.OutVoid()) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = size->put_CX(width);
  }
  if (FAILED(hr)) {
    AbortKeepingError(view.diagram());
    return hr;
  }
  return view.diagram()->Flush();
}

/// A column resized: below the least width only a beep; otherwise the width goes into the
/// column's cells. Answers 1 when the work failed (the failure is shown), else 0.
LRESULT ResizeColumn(CZDiagramView& view, ListViewState& state, LONG column) {
  LONG width = 0;
  HRESULT hr = state.ColumnWidth(column, &width);
  if (SUCCEEDED(hr) && width < kMinColumnWidth) {
    MessageBeep(0xFFFFFFFF);
    return 0;
  }
  if (SUCCEEDED(hr)) hr = WriteColumnWidth(view, column, width);
  if (SUCCEEDED(hr)) return 0;
  view.ShowError(hr);
  return 1;
}

LRESULT OnTableNotify(CZDiagramView& view, UINT, WPARAM, LPARAM lparam, BOOL&) {
  const auto* header = reinterpret_cast<const NMHEADERW*>(lparam);
  ListViewState* state = TableState(view);
  if (!header || !state || !state->header || header->hdr.hwndFrom != state->header) return 0;
  switch (header->hdr.code) {
    case HDN_ITEMCLICK:
      SelectColumn(view, header->iItem);
      return 0;
    case HDN_ITEMCHANGED:
      return ResizeColumn(view, *state, header->iItem);
    default:
      return 0;
  }
}

const ViewHandlers& TableHandlers() {
  static const ViewHandlers handlers = [] {
    ViewHandlers h = HandlersWithModes<TargetModes{1, 2}>();
    h.arrange_objects = &ArrangeTable;
    h.on_notify = &OnTableNotify;
    return h;
  }();
  return handlers;
}

// ---- The dialogs.

/// Opens the program's help file at context for a dialog's "Ayuda".
void ShowDialogHelp(HWND dialog, DWORD context) {
  char16_t path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return;
  const std::u16string file = HelpFileOf(std::u16string_view(path, length));
  HtmlHelpW(dialog, file.c_str(), HH_HELP_CONTEXT, context);
}

/// A number field of a dialog with its spin: the range, the start value and the buddy edit.
void SetUpSpin(HWND dialog, int spin, int edit, int lowest, int highest, int start) {
  SendDlgItemMessageW(dialog, spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, edit)), 0);
  SendDlgItemMessageW(dialog, spin, UDM_SETRANGE32, static_cast<WPARAM>(lowest),
                      static_cast<LPARAM>(highest));
  SendDlgItemMessageW(dialog, spin, UDM_SETPOS32, 0, static_cast<LPARAM>(start));
  SetDlgItemInt(dialog, edit, static_cast<UINT>(start), TRUE);
}

/// A number read from an edit, signed or not: 0 for text that is no number.
LONG ReadNumber(HWND dialog, int edit, bool signed_value) {
  BOOL translated = FALSE;
  const UINT value = GetDlgItemInt(dialog, edit, &translated, signed_value ? TRUE : FALSE);
  if (!translated) return 0;
  if (signed_value) return static_cast<LONG>(static_cast<INT>(value));
  return static_cast<LONG>(std::min<UINT>(value, 0x7FFFFFFF));
}

bool InRange(LONG value, LONG maximum) {
  return value > 0 && value <= maximum;
}

/// The commands every dialog of the view shares: Cancel, and "Ayuda" at the dialog's help
/// context. False for any other command.
bool CommonDialogCommand(HWND dialog, WORD id, DWORD help_context) {
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return true;
  }
  if (id == IDHELP) {
    ShowDialogHelp(dialog, help_context);
    return true;
  }
  return false;
}

/// "Insertar Tabla" and "Insertar Celdas": the counts as the edits change, OK enabled by the
/// dialog's rule (both counts for a new table, either for new cells), the side on OK.
INT_PTR InsertDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* values = reinterpret_cast<Insertion*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    const int lowest = values->table ? 1 : 0;
    // Taken first: filling the first edit reads both edits back into the values.
    const int columns = static_cast<int>(std::min(values->columns, values->max_columns));
    const int rows = static_cast<int>(std::min(values->rows, values->max_rows));
    SetUpSpin(dialog, kSpinColumns, kEditColumns, lowest, kMaxInsert, columns);
    SetUpSpin(dialog, kSpinRows, kEditRows, lowest, kMaxInsert, rows);
    if (!values->table) {
      CheckRadioButton(dialog, kRadioRight, kRadioLeft, kRadioRight);
      CheckRadioButton(dialog, kRadioAbove, kRadioBelow, kRadioBelow);
    }
    return TRUE;
  }
  auto* values = reinterpret_cast<Insertion*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || !values) return FALSE;
  const WORD id = LOWORD(wparam);
  if (id == kEditColumns || id == kEditRows) {
    if (HIWORD(wparam) != EN_CHANGE) return TRUE;
    values->columns = ReadNumber(dialog, kEditColumns, !values->table);
    values->rows = ReadNumber(dialog, kEditRows, !values->table);
    const bool columns = InRange(values->columns, values->max_columns),
               rows = InRange(values->rows, values->max_rows);
    EnableWindow(GetDlgItem(dialog, IDOK), values->table ? columns && rows : columns || rows);
    return TRUE;
  }
  if (id == IDOK) {
    if (!values->table) {
      values->right = IsDlgButtonChecked(dialog, kRadioRight) == BST_CHECKED;
      values->below = IsDlgButtonChecked(dialog, kRadioBelow) == BST_CHECKED;
    }
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return CommonDialogCommand(dialog, id, kInsertHelpContext) ? TRUE : FALSE;
}

INT_PTR DeleteCellsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    CheckRadioButton(dialog, kRadioColumns, kRadioRows, kRadioColumns);
    return TRUE;
  }
  auto* values = reinterpret_cast<CellDeletion*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || !values) return FALSE;
  if (LOWORD(wparam) == IDOK) {
    values->columns = IsDlgButtonChecked(dialog, kRadioColumns) == BST_CHECKED;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return CommonDialogCommand(dialog, LOWORD(wparam), kDeleteHelpContext) ? TRUE : FALSE;
}

/// Runs a dialog of the library's templates over the active window: S_OK for OK, S_FALSE for
/// Cancel, an error when the dialog could not be shown.
HRESULT RunDialog(UINT template_id, DLGPROC procedure, void* values) {
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(template_id), GetActiveWindow(),
                                         procedure, reinterpret_cast<LPARAM>(values));
  if (answer == -1)
    return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
  return answer == IDOK ? S_OK : S_FALSE;
}

// ---- The commands.

/// The frame's selection and its size.
HRESULT Selection(CZDiagramView& view, ComPtr<IZGraphicObjects>* selection, LONG* count) {
  *count = 0;
  if (!view.frame()) return E_UNEXPECTED;
  HRESULT hr = view.frame()->get_Selection(selection->Out());
  if (FAILED(hr)) return hr;
  if (!*selection) return E_UNEXPECTED;
  return (*selection)->get_Count(count);
}

/// The (column, row) of the cell a graphic object shows.
HRESULT CellPositionOf(IZGraphicObject* object, POINT* position) {
  ComPtr<IZDgmObject> cell;
  HRESULT hr = object->get_DgmObject(cell.Out());
  if (FAILED(hr)) return hr;
  if (!cell) return E_UNEXPECTED;
  hr = ChildIndexOf(cell.Get(), &position->x);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmBrowser> browser;
  hr = cell->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> row;
  hr = browser->get_FirstParent(row.Out());
  if (FAILED(hr)) return hr;
  if (!row) return E_UNEXPECTED;
  return ChildIndexOf(row.Get(), &position->y);
}

/// The table interface of the diagram's root.
HRESULT RootTable(CZDiagramView& view, ComPtr<IZDgmTable>* table) {
  if (!view.diagram()) return E_UNEXPECTED;
  ComPtr<IZDgmObject> root;
  HRESULT hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  return root->QueryInterface(IidOf<IZDgmTable>(), table->OutVoid());
}

/// Ends a change of the table: Abort after a failure (whose error stays), else Flush.
HRESULT FinishChange(CZDiagramView& view, HRESULT hr) {
  if (FAILED(hr)) {
    AbortKeepingError(view.diagram());
    return hr;
  }
  return view.diagram()->Flush();
}

HRESULT InsertCells(CZDiagramView& view) {
  TableShape shape;
  HRESULT hr = ReadTableShape(view.diagram(), &shape);
  if (FAILED(hr)) return hr;
  LONG row = 0, rows = 0, column = 0, columns = 0;
  if (shape.row_count > 0 && shape.column_count > 0) {
    Insertion values(false);
    hr = RunDialog(kInsertCellsDialog, &InsertDialogProc, &values);
    if (hr != S_OK) return hr;
    ComPtr<IZGraphicObjects> selection;
    LONG selected = 0;
    hr = Selection(view, &selection, &selected);
    if (FAILED(hr)) return hr;
    if (selected == 1) {
      ComPtr<IZGraphicObject> object;
      hr = selection->Item(0, object.Out());
      if (FAILED(hr)) return hr;
      if (!object) return E_UNEXPECTED;
      POINT position{};
      hr = CellPositionOf(object.Get(), &position);
      if (FAILED(hr)) return hr;
      column = position.x + (values.right ? 1 : 0);
      row = position.y + (values.below ? 1 : 0);
    } else {
      column = shape.column_count;
      row = shape.row_count;
    }
    // A count outside the dialog's range inserts nothing in that direction.
    columns = InRange(values.columns, values.max_columns) ? values.columns : 0;
    rows = InRange(values.rows, values.max_rows) ? values.rows : 0;
  } else {
    Insertion values(true);
    hr = RunDialog(kInsertTableDialog, &InsertDialogProc, &values);
    if (hr != S_OK) return hr;
    columns = values.columns;
    rows = values.rows;
  }
  ComPtr<IZDgmTable> table;
  hr = RootTable(view, &table);
  if (FAILED(hr)) return hr;
  CZWaitCursor wait;
  return FinishChange(view, table->InsertCells(row, rows, column, columns));
}

HRESULT DeleteCells(CZDiagramView& view) {
  ComPtr<IZDgmTable> table;
  HRESULT hr = RootTable(view, &table);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObjects> selection;
  LONG selected = 0;
  hr = Selection(view, &selection, &selected);
  if (FAILED(hr)) return hr;
  CellDeletion values;
  hr = RunDialog(kDeleteCellsDialog, &DeleteCellsProc, &values);
  if (hr != S_OK) return hr;
  // Every position is read before the first deletion renumbers the cells; each column (or
  // row) goes once, the highest first, so that the lower indexes still name what was chosen.
  std::map<LONG, LONG, std::greater<>> chosen;  // column (or row) -> the other coordinate
  for (LONG i = 0; i < selected; ++i) {
    ComPtr<IZGraphicObject> object;
    hr = selection->Item(i, object.Out());
    if (FAILED(hr)) return hr;
    if (!object) continue;
    POINT position{};
    hr = CellPositionOf(object.Get(), &position);
    if (FAILED(hr)) return hr;
    if (values.columns) {
      chosen.try_emplace(position.x, position.y);
    } else {
      chosen.try_emplace(position.y, position.x);
    }
  }
  for (const auto& [index, other] : chosen) {
    hr = values.columns ? table->DeleteCells(other, 0, index, 1) : table->DeleteCells(index, 1, other, 0);
    if (FAILED(hr)) break;
  }
  return FinishChange(view, hr);
}

/// The selection's count for the cell commands' states: 1 (disabled) without a diagram or in
/// a read-only view.
LONG CellCommandState(CZDiagramView& view, bool (*enabled)(LONG selected)) {
  if (!view.diagram() || view.IsViewReadOnly()) return zlvUpdateCmdSupported;
  ComPtr<IZGraphicObjects> selection;
  LONG selected = 0;
  if (FAILED(Selection(view, &selection, &selected))) return zlvUpdateCmdSupported;
  return enabled(selected) ? zlvUpdateCmdSupported | zlvUpdateCmdEnabled : zlvUpdateCmdSupported;
}

// ---- Drag and drop.

HRESULT TableDragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  view.DragScroll(point);
  if (view.IsViewReadOnly()) return S_OK;
  *effect = EffectOfKeys(keys, kCopyingKeyEffects);
  return S_OK;
}

HRESULT TableDrop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  view.ClearHotObject();
  *effect = DROPEFFECT_NONE;
  ComPtr<IZViewDiagram> source;
  ComPtr<IZDgmObjects> dropped;
  HRESULT hr = DroppedSelection(data, &source, &dropped);
  if (FAILED(hr)) return hr;
  ComPtr<IZGraphicObject> hit = view.HitTest(1, view.ScreenToLogical(point), kDropTargetMask);
  if (!hit) return S_OK;
  ComPtr<IZDgmObject> target, first;
  hr = hit->get_DgmObject(target.Out());
  if (FAILED(hr)) return hr;
  if (!target) return S_OK;
  // Nothing dragged: nothing to put into the cell.
  if (dropped->get_Item(0, first.Out()) != S_OK || !first) return S_OK;
  const bool move = (keys & MK_SHIFT) != 0;
  ComPtr<IZDgmNode> node;
  hr = target->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
  if (FAILED(hr)) return hr;
  *effect = move ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  Bstr id;
  if (FAILED(first->get_Id(id.Out()))) {
    // A text cell dragged from a table: its text goes into the target cell.
    Bstr text;
    hr = first->get_Text(text.Out());
    if (FAILED(hr)) return hr;
    return target->put_Text(text.Get());
  }
  return move ? node->MoveObjects(dropped.Get(), nullptr, 0) : node->InsertObjects(dropped.Get(), nullptr, 0);
}

struct TableTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmTable;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = false;
  static constexpr DWORD kHelpContext = 0x5000B;
  static const ViewHandlers& Handlers() { return TableHandlers(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return S_OK;
  }

  static HRESULT UpdateCommand(CZDiagramView& view, ZViewCommand command, LONG* state) {
    if (!state) return E_POINTER;
    switch (command) {
      case zlvCmdViewSmall:
      case zlvCmdViewLarge:
      case zlvCmdViewGrid:
      case zlvCmdViewStretch:
      case zlvCmdViewHidden:
        *state = 0;
        return S_OK;
      case zlvCmdInsertCells:
        *state = CellCommandState(view, [](LONG selected) { return selected <= 1; });
        return S_OK;
      case zlvCmdDeleteCells:
        *state = CellCommandState(view, [](LONG selected) { return selected >= 1; });
        return S_OK;
      default:
        return view.CZDiagramView::UpdateCommand(command, state);
    }
  }

  static HRESULT Command(CZDiagramView& view, ZViewCommand command) {
    switch (command) {
      case zlvCmdInsert: {
        ComPtr<IZGraphicObjects> selection;
        LONG selected = 0;
        HRESULT hr = Selection(view, &selection, &selected);
        if (FAILED(hr)) return hr;
        return selected == 1 ? view.CZDiagramView::Command(command) : InsertCells(view);
      }
      case zlvCmdInsertCells:
        return InsertCells(view);
      case zlvCmdDeleteCells:
        return DeleteCells(view);
      default:
        return view.CZDiagramView::Command(command);
    }
  }

  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return TableDragOver(view, keys, point, effect);
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    return TableDrop(view, data, keys, point, effect);
  }
};

}  // namespace

HRESULT CreateViewDgmTable(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<TableTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm
