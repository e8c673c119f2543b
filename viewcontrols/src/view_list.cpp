// The folder and search views: the children of a diagram's root as rows under column headings
// (small style) or as a grid of icons or shapes (the other styles). A heading click sorts the
// diagram's list by that column; the folder view takes drops (files become imported objects,
// objects of views are reordered, linked, inserted or moved) and goes one folder up.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zorder_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zimport/zexternal_import.h"
#include "interfaces/zimport/ztransfer.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/heap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/header_control.h"
#include "platform/ui/resources.h"
#include "viewcontrols/src/view_control.h"
#include "viewcontrols/src/view_controls.h"

namespace zelvo::zctldgm {

namespace {

// Object flags handed to the frame per style, and the bit that lets an object take drop marks.
constexpr LONG kFlagsSmall = 0x2812600A;
constexpr LONG kFlagsLarge = 0x2020020A;
constexpr LONG kFlagsShape = 0x0E40020A;
constexpr LONG kFlagDropMarks = 0x20;
// The flags of a row's text cells.
constexpr LONG kTextCellFlags = 0x20006000;
// Drop marks answer this hit mask; a mark before its object carries kMarkBefore.
constexpr LONG kHitDropMark = 0x10;
constexpr LONG kMarkBefore = 0x10000000;
// The caption buffer of a column heading, in characters.
constexpr int kCaptionLength = 256;
// The most rows or icons an arrangement places: a sibling chain that comes back on itself ends
// there.
constexpr LONG kMostChildren = 1 << 20;

/// The text of a row's cell, read from the object's information.
using CellText = HRESULT (STDMETHODCALLTYPE IZDgmObjectInfo::*)(BSTR*);

/// One column of a list view: its caption (string id), width in logical units, the sort key
/// a click on it puts into the diagram's order, and its cell text (null: the object itself,
/// drawn as a node).
struct ListColumn {
  UINT caption;
  LONG width;
  LONG sort_key;
  CellText text;
};

constexpr ListColumn kFolderColumns[] = {
    {125, 200, 1, nullptr},                           // Nombre
    {126, 80, 2, &IZDgmObjectInfo::get_NameClass},    // Tipo
    {147, 80, 3, &IZDgmObjectInfo::get_NameFormat},   // Formato
    {128, 100, 5, &IZDgmObjectInfo::get_NameState},   // Proyecto
    {130, 100, 7, &IZDgmObjectInfo::get_UpdateDate},  // Modificación
};

constexpr ListColumn kSearchColumns[] = {
    {125, 200, 1, nullptr},                           // Nombre
    {126, 80, 2, &IZDgmObjectInfo::get_NameClass},    // Tipo
    {127, 100, 4, &IZDgmObjectInfo::get_NameFolder},  // Carpeta
    {147, 80, 3, &IZDgmObjectInfo::get_NameFormat},   // Formato
    {128, 100, 5, &IZDgmObjectInfo::get_NameState},   // Proyecto
    {130, 100, 7, &IZDgmObjectInfo::get_UpdateDate},  // Modificación
    {133, 100, 8, &IZDgmObjectInfo::get_DeleteDate},  // Eliminación
};

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

/// Whether the diagram lists search results (its Open text is "ZDgmSearch" in any case); an
/// empty or missing text is not.
bool IsSearchDiagram(IZDiagram* diagram) {
  Bstr open;
  if (!diagram || FAILED(diagram->get_Open(open.Out()))) return false;
  return EqualsIgnoringAsciiCase(open.View(), u"ZDgmSearch");
}

ListViewState* ListState(CZDiagramView& view) { return view.TypeState<ListViewState>(); }

bool HasHeader(const ListViewState* state) { return state && state->header && IsWindow(state->header); }

/// Adds the kind's columns to the header, captions from the module's string table.
HRESULT AddColumns(ListViewState& state, std::span<const ListColumn> columns) {
  for (const ListColumn& column : columns) {
    char16_t caption[kCaptionLength] = {};
    LoadStringW(ZGetThisModule(), column.caption, caption, kCaptionLength);
    HRESULT hr = state.AddColumn(caption, column.width, column.sort_key, HDF_LEFT);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

/// The most columns of a list view.
constexpr size_t kMostColumns = 16;
static_assert(std::size(kFolderColumns) <= kMostColumns && std::size(kSearchColumns) <= kMostColumns);
// Every cell's key (row times kMostColumns plus column) fits a LONG.
static_assert(int64_t{kMostChildren} * kMostColumns <= INT32_MAX);

/// The texts of the rows' cells, read from each row's object information when a cell is first
/// drawn: a folder of many objects reads those of the rows shown only. A cell's key is its row
/// number times kMostColumns plus its column. An object without information, or a text that
/// cannot be read, leaves its cell empty.
class ListTexts final : public ComObject<ListTexts, IZTextSource> {
 public:
  void SetColumns(std::span<const ListColumn> columns) { columns_ = columns; }
  /// The row number of object, added as the next row.
  HRESULT Append(IZDgmObject* object, LONG* row) {
    try {
      rows_.emplace_back(object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    *row = static_cast<LONG>(rows_.size() - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(LONG key, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (key < 0) return E_INVALIDARG;
    const size_t row = static_cast<size_t>(key) / kMostColumns;
    const size_t column = static_cast<size_t>(key) % kMostColumns;
    if (row >= rows_.size() || column >= columns_.size() || !columns_[column].text) return E_INVALIDARG;
    ComPtr<IZDgmObjectInfo> info;
    HRESULT hr = rows_[row]->get_ObjectInfo(info.Out());
    if (FAILED(hr)) return hr;
    if (!info) return E_FAIL;
    return (info.Get()->*columns_[column].text)(text);
  }

 private:
  std::vector<ComPtr<IZDgmObject>> rows_;
  std::span<const ListColumn> columns_;
};

/// What every row of one arrangement shares.
struct RowContext {
  HDC dc;
  LONG style;
  LONG flags;
  VARIANT_BOOL icons;
  IZGraphicFactory* factory;
  IZDeferredText* cells;
  ListTexts* texts;
  IZGraphicObjects* objects;
  std::span<const ListColumn> columns;
  std::span<const LONG> widths;
};

/// Adds the cells of one row: the object as a node in the first column, then one element with
/// a text cell per column from the object's information, each read when the cell is first
/// drawn. row's right edge is where the first cell starts; on return it is where the last one
/// ends.
HRESULT AddRow(const RowContext& context, RECT* row, IZDgmObject* object) {
  RECT cell = *row;
  cell.left = cell.right;
  cell.right = cell.left + context.widths[0];
  ComPtr<IZGraphicObject> node;
  HRESULT hr = context.factory->CreateObject(context.dc, context.style, &cell, object, context.icons, context.flags,
                                             node.Out());
  if (FAILED(hr)) return hr;
  hr = context.objects->Add(node.Get());
  if (FAILED(hr)) return hr;
  RECT cells[kMostColumns];
  LONG columns[kMostColumns];
  LONG count = 0;
  for (size_t i = 1; i < context.columns.size(); ++i) {
    cell.left = cell.right;
    cell.right = cell.left + context.widths[i];
    if (!context.columns[i].text) continue;
    cells[count] = cell;
    columns[count] = static_cast<LONG>(i);
    ++count;
  }
  row->right = cell.right;
  if (count == 0) return S_OK;
  LONG number = 0;
  hr = context.texts->Append(object, &number);
  if (FAILED(hr)) return hr;
  LONG keys[kMostColumns];
  for (LONG i = 0; i < count; ++i) keys[i] = number * static_cast<LONG>(kMostColumns) + columns[i];
  ComPtr<IZGraphicObject> element;
  hr = context.cells->CreateTextRow(context.dc, count, cells, keys, context.texts, nullptr, kTextCellFlags,
                                    element.Out());
  if (FAILED(hr)) return hr;
  return context.objects->Add(element.Get());
}

/// The small style: one row per visible child under the header, made with its columns the
/// first time. Answers the diagram's width and its number of grid rows.
HRESULT ArrangeRows(CZDiagramView& view, HDC dc, LONG style, LONG flags, IZGrid* grid, IZDgmObject* root,
                    std::span<const ListColumn> columns, LONG* width, LONG* rows) {
  ListViewState* state = ListState(view);
  if (!state) return E_UNEXPECTED;
  if (!HasHeader(state)) {
    HRESULT hr = state->MakeHeader(view.ViewWindow(), true);
    if (FAILED(hr)) return hr;
    hr = AddColumns(*state, columns);
    if (FAILED(hr)) return hr;
  }
  ShowWindow(state->header, SW_SHOW);
  RECT header_place{};
  GetWindowRect(state->header, &header_place);
  POINT origin{0, header_place.bottom - header_place.top};
  grid->SetOrigin(&origin);
  grid->put_VerticalLines(VARIANT_FALSE);

  std::vector<LONG> widths(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    HRESULT hr = state->ColumnWidth(static_cast<LONG>(i), &widths[i]);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZGraphicFactory> factory;
  HRESULT hr = view.frame()->QueryInterface(IidOf<IZGraphicFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDeferredText> cells;
  hr = factory->QueryInterface(IidOf<IZDeferredText>(), cells.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ListTexts> texts;
  hr = ListTexts::Create(&texts);
  if (FAILED(hr)) return hr;
  texts->SetColumns(columns);
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  if (!objects) return E_NOINTERFACE;
  const RowContext context{dc,
                           style,
                           flags,
                           view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE,
                           factory.Get(),
                           cells.Get(),
                           texts.Get(),
                           objects.Get(),
                           columns,
                           widths};
  LONG n = 0;
  LONG reached = 0;
  ComPtr<IZDgmObject> child;
  for (hr = root ? view.GetFirstVisibleChild(root, child.Out()) : S_FALSE; hr == S_OK && child && n < kMostChildren;
       ++n) {
    RECT row{};
    HRESULT row_hr = grid->ObjectRect(0, n, &row);
    if (FAILED(row_hr)) return row_hr;
    row.right = 0;
    row_hr = AddRow(context, &row, child.Get());
    if (FAILED(row_hr)) return row_hr;
    reached = row.right;
    ComPtr<IZDgmObject> next;
    hr = view.GetNextVisibleSibling(child.Get(), next.Out());
    child = std::move(next);
  }
  if (FAILED(hr)) return hr;
  *width = reached;
  *rows = n + 2;
  return S_OK;
}

/// The large and shape styles: the visible children fill the client width with cells, row by
/// row.
HRESULT ArrangeIcons(CZDiagramView& view, HDC dc, LONG style, LONG flags, IZGrid* grid, IZDgmObject* root,
                     LONG client_width, SIZE cell, LONG* width, LONG* rows) {
  if (ListViewState* state = ListState(view); HasHeader(state)) ShowWindow(state->header, SW_HIDE);
  POINT origin{0, 0};
  grid->SetOrigin(&origin);
  grid->put_VerticalLines(VARIANT_TRUE);
  const LONG columns = cell.cx > 0 ? std::max<LONG>(client_width / cell.cx, 1) : 1;
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  if (!objects) return E_NOINTERFACE;
  const VARIANT_BOOL icons = view.HasOption(kOptionIcons) ? VARIANT_TRUE : VARIANT_FALSE;
  LONG n = 0;
  ComPtr<IZDgmObject> child;
  HRESULT hr = S_OK;
  for (hr = root ? view.GetFirstVisibleChild(root, child.Out()) : S_FALSE; hr == S_OK && child && n < kMostChildren;
       ++n) {
    ComPtr<IZGraphicObject> created;
    HRESULT placed = view.frame()->InsertObject(dc, style, n % columns, n / columns, child.Get(), icons, flags,
                                                created.Out());
    if (FAILED(placed)) return placed;
    placed = objects->Add(created.Get());
    if (FAILED(placed)) return placed;
    ComPtr<IZDgmObject> next;
    hr = view.GetNextVisibleSibling(child.Get(), next.Out());
    child = std::move(next);
  }
  if (FAILED(hr)) return hr;
  *width = cell.cx * columns;
  // Truncated toward zero: no objects make one row, or none with a single column.
  *rows = (n - 1) / columns + 1;
  return S_OK;
}

/// The arrangement of both list views; S_FALSE (nothing placed) while the client area is
/// empty.
template <const auto& kColumns>
HRESULT ArrangeObjects(CZDiagramView& view, HDC dc) {
  RECT client{};
  if (HWND window = view.ViewWindow()) GetClientRect(window, &client);
  if (client.right - client.left == 0 || client.bottom - client.top == 0) return S_FALSE;
  IZFrame* frame = view.frame();
  if (!frame || !view.diagram()) return E_UNEXPECTED;
  frame->MeasureCells(dc);
  LONG style = 0;
  frame->get_Style(&style);
  ComPtr<IZGrid> grid;
  HRESULT hr = frame->QueryInterface(IidOf<IZGrid>(), grid.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> root;
  const HRESULT root_hr = view.diagram()->get_Root(root.Out());
  if (FAILED(root_hr)) return root_hr;

  const LONG reorder = IsSearchDiagram(view.diagram()) ? 0 : kFlagDropMarks;
  ComPtr<IZCellSize> cells;
  hr = grid->QueryInterface(IidOf<IZCellSize>(), cells.OutVoid());
  if (FAILED(hr)) return hr;
  SIZE cell{};
  cells->get_CellSize(&cell);

  LONG width = 0, rows = 0;
  if (style == ZVIEWSTYLE_SMALL) {
    hr = ArrangeRows(view, dc, style, kFlagsSmall | reorder, grid.Get(), root.Get(), kColumns, &width, &rows);
  } else {
    const LONG flags = (style == ZVIEWSTYLE_LARGE ? kFlagsLarge : kFlagsShape) | reorder;
    hr = ArrangeIcons(view, dc, style, flags, grid.Get(), root.Get(), client.right - client.left, cell, &width,
                      &rows);
  }
  if (FAILED(hr)) return hr;
  view.SetDiagramSize(width, SaturatedLong(static_cast<double>(rows) * cell.cy));
  return root_hr;
}

/// WM_NOTIFY from the header: a click puts the column's sort key into the diagram's order, a
/// resized column arranges anew.
LRESULT OnNotify(CZDiagramView& view, UINT, WPARAM, LPARAM lparam, BOOL&) {
  const auto* header = reinterpret_cast<const NMHEADERW*>(lparam);
  ListViewState* state = ListState(view);
  if (!header || !HasHeader(state) || header->hdr.hwndFrom != state->header) return 0;
  if (header->hdr.code == HDN_ITEMCLICK) {
    if (!view.diagram()) return 0;
    HDITEMW item{};
    item.mask = HDI_LPARAM;
    if (!SendMessageW(state->header, HDM_GETITEM, static_cast<WPARAM>(header->iItem),
                      reinterpret_cast<LPARAM>(&item)))
      return 0;
    ComPtr<IZDgmListOrder> order;
    if (FAILED(view.diagram()->QueryInterface(IidOf<IZDgmListOrder>(), order.OutVoid()))) return 0;
    if (SUCCEEDED(order->put_Order(static_cast<LONG>(item.lParam)))) view.RequestArrange();
  } else if (header->hdr.code == HDN_ITEMCHANGED) {
    view.RequestArrange();
  }
  return 0;
}

/// WM_SIZE: in the small style the header is stretched over the scrolled width when the rows
/// end before it; the other styles arrange anew, since the number of columns follows the width.
LRESULT OnSize(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  LONG style = 0;
  if (view.frame()) view.frame()->get_Style(&style);
  if (style == ZVIEWSTYLE_SMALL) {
    ListViewState* state = ListState(view);
    LONG diagram_width = 0;
    view.get_DiagramWidth(&diagram_width);
    if (HasHeader(state)) {
      POINT position{};
      view.GetScrollPosition(&position);
      const LONG reach = position.x + static_cast<LONG>(LOWORD(lparam));
      RECT place{};
      GetWindowRect(state->header, &place);
      if (diagram_width < reach && place.right - place.left < reach) {
        MoveWindow(state->header, -position.x, 0, reach, place.bottom - place.top, TRUE);
      }
    }
  } else if (view.diagram()) {
    view.RequestArrange();
    return 0;
  }
  return BaseViewHandlers().on_size(view, message, wparam, lparam, handled);
}

// ---- The keys of a list that is a dialog's control.

enum class Toward { kUp, kDown, kLeft, kRight };

/// The selectable object an arrow moves to from the object at: for Up and Down the nearest row
/// above or below and in it the object nearest in x, for Left and Right the nearest object of
/// the same row; null when none lies that way.
ComPtr<IZGraphicObject> Neighbour(IZGraphicObjects* objects, IZGraphicObject* from, Toward toward) {
  RECT at{};
  LONG count = 0;
  if (FAILED(from->GetRect(&at)) || FAILED(objects->get_Count(&count))) return nullptr;
  struct Candidate {
    ComPtr<IZGraphicObject> object;
    RECT rect;
  };
  auto centre_x = [](const RECT& r) { return (static_cast<long long>(r.left) + r.right) / 2; };
  auto centre_y = [](const RECT& r) { return (static_cast<long long>(r.top) + r.bottom) / 2; };
  std::vector<Candidate> candidates;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    VARIANT_BOOL answer = VARIANT_FALSE;
    RECT rect{};
    if (objects->Item(i, object.Out()) != S_OK || !object || object.Get() == from ||
        object->TestFlags(kHitSelectable, &answer) != S_OK || FAILED(object->GetRect(&rect)))
      continue;
    const bool same_row = rect.top < at.bottom && rect.bottom > at.top;
    bool there = false;
    switch (toward) {
      case Toward::kUp:
        there = centre_y(rect) < at.top;
        break;
      case Toward::kDown:
        there = centre_y(rect) >= at.bottom;
        break;
      case Toward::kLeft:
        there = same_row && centre_x(rect) < at.left;
        break;
      case Toward::kRight:
        there = same_row && centre_x(rect) >= at.right;
        break;
    }
    if (there) candidates.push_back(Candidate{std::move(object), rect});
  }
  if (candidates.empty()) return nullptr;
  const long long x = centre_x(at), y = centre_y(at);
  if (toward == Toward::kUp || toward == Toward::kDown) {
    // The nearest row: the objects that reach the height of the nearest centre.
    long long row = centre_y(candidates.front().rect);
    for (const Candidate& c : candidates)
      if (std::llabs(centre_y(c.rect) - y) < std::llabs(row - y)) row = centre_y(c.rect);
    std::erase_if(candidates, [&](const Candidate& c) { return row < c.rect.top || row >= c.rect.bottom; });
    if (candidates.empty()) return nullptr;
  }
  const Candidate* best = &candidates.front();
  for (const Candidate& c : candidates)
    if (std::llabs(centre_x(c.rect) - x) < std::llabs(centre_x(best->rect) - x)) best = &c;
  return best->object;
}

/// The height the column heading covers at the top of the window in the small style.
LONG HeadingHeight(CZDiagramView& view) {
  ListViewState* state = ListState(view);
  RECT place{};
  if (!HasHeader(state) || !IsWindowVisible(state->header) || !GetWindowRect(state->header, &place)) return 0;
  return place.bottom - place.top;
}

/// WM_KEYDOWN. In a dialog the list moves among its objects as a dialog's list does: an arrow
/// selects the object it reaches and Space the object the keys act on; with Ctrl and
/// MultiSelect an arrow moves only the focus and Space toggles the object. Elsewhere, and for
/// other keys, the view's own keys.
LRESULT OnListKeyDown(CZDiagramView& view, UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const bool arrow = wparam == VK_UP || wparam == VK_DOWN || wparam == VK_LEFT || wparam == VK_RIGHT;
  if ((!arrow && wparam != VK_SPACE) || !view.IsDialogControl() || GetKeyState(VK_SHIFT) < 0)
    return CZDiagramView::OnKeyDown(view, message, wparam, lparam, handled);
  HWND window = view.ViewWindow();
  if (window) SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  if (view.HasOption(kOptionArrangePending)) return 0;
  ComPtr<IZGraphicObjects> objects = view.FrameObjects();
  ComPtr<IZGraphicObject> target = view.KeyFocusObject();
  if (!objects || !target) return 0;
  // An arrow moves from the object the cue shows, the first one before any had the focus.
  if (arrow) {
    const Toward toward = wparam == VK_UP     ? Toward::kUp
                          : wparam == VK_DOWN ? Toward::kDown
                          : wparam == VK_LEFT ? Toward::kLeft
                                              : Toward::kRight;
    target = Neighbour(objects.Get(), target.Get(), toward);
    if (!target) return 0;
  }
  const bool control = GetKeyState(VK_CONTROL) < 0 && view.HasOption(kOptionMultiSelect);
  const bool selects = !(arrow && control);
  if (!arrow && control) {
    target->ToggleSelected();
  } else if (selects) {
    objects->UnselectAll();
    target->put_Selected(VARIANT_TRUE);
  }
  view.SetFocusObject(target.Get());
  RECT rect{};
  if (SUCCEEDED(target->GetRect(&rect))) view.ScrollIntoView(rect, HeadingHeight(view));
  if (window) InvalidateRect(window, nullptr, FALSE);
  if (selects) {
    LONG status = zlvEventStatusOK;
    view.Fire_ChangeSelection(&status);
  }
  return 0;
}

template <const auto& kColumns, TargetModes kModes>
const ViewHandlers& ListHandlers() {
  static const ViewHandlers handlers = [] {
    ViewHandlers h = HandlersWithModes<kModes>();
    h.arrange_objects = &ArrangeObjects<kColumns>;
    h.on_notify = &OnNotify;
    h.on_size = &OnSize;
    h.on_key_down = &OnListKeyDown;
    return h;
  }();
  return handlers;
}

// ---- The folder view's drops.

/// The effect of the keys held: Ctrl+Shift link, Shift+Alt copy, Shift move, Ctrl copy, Alt
/// link, none move.
constexpr KeyEffects kFolderKeyEffects{DROPEFFECT_LINK, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_COPY,
                                       DROPEFFECT_COPY, DROPEFFECT_LINK, DROPEFFECT_MOVE};

HRESULT FolderDragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = DROPEFFECT_NONE;
  view.DragScroll(point);
  if (view.IsViewReadOnly()) return S_FALSE;
  ComPtr<IZGraphicObject> mark = view.HitTest(ZLAYER_DROPMARKS, view.ScreenToLogical(point), kHitDropMark);
  if (mark) {
    view.SetHotObject(mark.Get(), 0x1000);
  } else {
    view.ClearHotObject();
  }
  *effect = EffectOfKeys(keys, kFolderKeyEffects);
  return S_OK;
}

/// Keeps the thread's error information across a call that may replace it (an abort after
/// the failure that is to be shown).
template <class F>
void KeepingErrorInfo(F&& call) {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Out());
  call();
  SetErrorInfo(0, info.Get());
}

/// Imports each dropped path, read whole, through the files plug-in under the folder object,
/// while every import succeeds and the plug-in lets the next one go on.
HRESULT ImportPaths(CZDiagramView& view, HDROP drop, IZDgmObject* root, IZWorkspace** used_workspace) {
  ComPtr<IZTransfer> transfer;
  HRESULT hr = CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(),
                                transfer.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZExternalImport> files;
  hr = CoCreateInstance(CLSID_ZImportFiles, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalImport>(),
                        files.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = view.diagram()->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return E_UNEXPECTED;
  *used_workspace = ComPtr<IZWorkspace>(workspace).Detach();
  ComPtr<IZObject> folder;
  hr = root->get_UserObject(folder.Out());
  if (FAILED(hr)) return hr;
  hr = transfer->SetWorkspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetParent(folder.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetShowWindow(VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  ComPtr<IZTransferManager> manager;
  hr = transfer->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid());
  if (FAILED(hr)) return hr;

  VARIANT_BOOL go_on = VARIANT_TRUE;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && SUCCEEDED(hr) && go_on == VARIANT_TRUE; ++i) {
    // The length first, so that a long path is passed whole rather than cut into another one.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    std::u16string path(static_cast<size_t>(length) + 1, u'\0');
    const UINT copied = DragQueryFileW(drop, i, path.data(), length + 1);
    if (copied == 0) continue;
    path.resize(copied);
    Bstr source(path);
    hr = files->ImportFrom(source.Get(), manager.Get(), &go_on);
  }
  return hr;
}

/// Files dropped from another program: each imported under the folder object, the workspace
/// flushed after all went well and abandoned otherwise; a failure is shown.
HRESULT ImportDroppedFiles(CZDiagramView& view, IDataObject* data, IZDgmObject* root) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  HRESULT hr = data->GetData(&format, &medium);
  if (FAILED(hr)) return hr;
  if (medium.tymed != TYMED_HGLOBAL || !GlobalLock(medium.hGlobal)) {
    ReleaseStgMedium(&medium);
    return E_UNEXPECTED;
  }
  ComPtr<IZWorkspace> workspace;
  hr = ImportPaths(view, reinterpret_cast<HDROP>(medium.hGlobal), root, workspace.Out());
  if (workspace && SUCCEEDED(hr)) {
    hr = workspace->Flush();
  } else if (workspace) {
    KeepingErrorInfo([&] { workspace->Abort(); });
  }
  if (FAILED(hr)) view.ShowError(hr);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return hr;
}

/// The Id of the object's first parent; false when it has none or no Id.
bool FirstParentId(CZDiagramView& view, IZDgmObject* object, Bstr* id) {
  ComPtr<IZDgmObject> parent;
  if (view.GetFirstParent(object, parent.Out()) != S_OK || !parent) return false;
  return parent->get_Id(id->Out()) == S_OK && id->Get();
}

/// Whether dropping the selection on target within this view only reorders siblings: every
/// selected object has the target's parent.
bool IsReorder(CZDiagramView& view, IZDgmObject* target, IZDgmObjects* selection) {
  Bstr parent_id;
  if (!FirstParentId(view, target, &parent_id)) return false;
  LONG count = 0;
  if (FAILED(selection->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> object;
    Bstr id;
    if (FAILED(selection->get_Item(i, object.Out())) || !object || !FirstParentId(view, object.Get(), &id) ||
        id.View() != parent_id.View())
      return false;
  }
  return true;
}

/// One shortcut (".lnk") per selected object under the root's object, created in the
/// diagram's workspace; stops at the first failure.
HRESULT CreateLinks(CZDiagramView& view, IZDgmObject* root, IZDgmObjects* selection) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = view.diagram()->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return E_UNEXPECTED;
  Bstr root_id;
  hr = root->get_Id(root_id.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = selection->get_Count(&count);
  if (FAILED(hr)) return hr;
  const HANDLE heap = GetProcessHeap();
  PZPERSIST record = ZPersistAlloc(heap, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  ZIdFromText(root_id.Get(), &record->Parent);
  record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  record->Status = 0;
  record->Class = ZKEY_LNK;
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZDgmObject> object;
    hr = selection->get_Item(i, object.Out());
    if (FAILED(hr)) break;
    if (!object) continue;
    Bstr child_id;
    hr = object->get_Id(child_id.Out());
    if (FAILED(hr)) break;
    ZIdFromText(child_id.Get(), &record->Child);
    ComPtr<IZObject> made;
    hr = workspace->CreateObject(record, made.Out());
  }
  ZPersistFree(heap, record);
  return hr;
}

/// Objects dragged from a view: reordered within this view on a drop mark, else linked,
/// inserted (copy) or moved under the receiving node; a move is reported as a copy, since the
/// objects have their new parent already and the source must not delete them.
HRESULT DropViewObjects(CZDiagramView& view, IDataObject* data, IZViewDiagram* source, IZDgmObject* root,
                        POINTL point, DWORD* effect) {
  ComPtr<IZDgmObjects> selection;
  HRESULT hr = source->get_Selection(selection.Out());
  if (FAILED(hr)) return hr;
  if (!selection) return E_UNEXPECTED;
  const POINT logical = view.ScreenToLogical(point);
  ComPtr<IZDgmObject> target;
  LONG where = VARIANT_FALSE;
  if (ComPtr<IZGraphicObject> mark = view.HitTest(ZLAYER_DROPMARKS, logical, kHitDropMark)) {
    if (FAILED(mark->get_DgmObject(target.Out()))) target.Reset();
    LONG flags = 0;
    mark->get_Flags(&flags);
    where = (flags & kMarkBefore) ? VARIANT_TRUE : VARIANT_FALSE;
  }

  ComPtr<IUnknown> self, dragged;
  static_cast<IZViewDiagram*>(&view)->QueryInterface(IidOf<IUnknown>(), self.OutVoid());
  data->QueryInterface(IidOf<IUnknown>(), dragged.OutVoid());
  ComPtr<IZDgmNode> target_node;
  if (self && self == dragged && target &&
      SUCCEEDED(target->QueryInterface(IidOf<IZDgmNode>(), target_node.OutVoid())) &&
      IsReorder(view, target.Get(), selection.Get())) {
    if (target_node->SortObjects(selection.Get(), where) != S_OK) return E_UNEXPECTED;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

  if (*effect == DROPEFFECT_LINK) return CreateLinks(view, root, selection.Get());

  ComPtr<IZDgmObject> receiver;
  if (target) {
    if (view.GetFirstParent(target.Get(), receiver.Out()) != S_OK) receiver.Reset();
  } else if (ComPtr<IZGraphicObject> hit = view.HitTest(ZLAYER_MAIN, logical, kHitDropMark)) {
    if (FAILED(hit->get_DgmObject(receiver.Out()))) receiver.Reset();
  }
  if (!receiver) receiver = root;
  ComPtr<IZDgmNode> node;
  hr = receiver->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
  if (FAILED(hr)) return hr;
  if (*effect == DROPEFFECT_COPY) return node->InsertObjects(selection.Get(), nullptr, 0);
  hr = node->MoveObjects(selection.Get(), nullptr, 0);
  *effect = DROPEFFECT_COPY;
  return hr;
}

HRESULT FolderDrop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (!effect) return E_POINTER;
  // The control cleared the drop mark and refused a read-only view; the effect is the one the
  // drag-over answered for these keys, with no drop mark made hot again.
  *effect = EffectOfKeys(keys, kFolderKeyEffects);
  if (!data) return E_INVALIDARG;
  ComPtr<IZDgmObject> root;
  HRESULT hr = view.diagram()->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  ComPtr<IZViewDiagram> source;
  if (FAILED(data->QueryInterface(IidOf<IZViewDiagram>(), source.OutVoid())) || !source) {
    return ImportDroppedFiles(view, data, root.Get());
  }
  return DropViewObjects(view, data, source.Get(), root.Get(), point, effect);
}

// ---- The folder view's commands.

HRESULT FolderUpState(CZDiagramView& view, LONG* state) {
  *state = 0;
  IZDiagram* diagram = view.diagram();
  if (!diagram) return S_OK;
  ComPtr<IPersist> persist;
  CLSID kind{};
  if (FAILED(diagram->QueryInterface(IidOf<IPersist>(), persist.OutVoid())) || FAILED(persist->GetClassID(&kind)) ||
      kind != CLSID_ZDgmExplorer)
    return S_OK;
  *state = zlvUpdateCmdSupported;
  ComPtr<IZDgmObject> root;
  ComPtr<IZObject> folder, parent;
  if (diagram->get_Root(root.Out()) == S_OK && root && SUCCEEDED(root->get_UserObject(folder.Out())) && folder &&
      folder->GetObject(ZMASK_PARENT, parent.Out()) == S_OK && parent)
    *state |= zlvUpdateCmdEnabled;
  return S_OK;
}

/// Rebuilds the explorer diagram from the parent of its folder; the diagram's own event then
/// arranges the view anew.
HRESULT FolderUp(CZDiagramView& view) {
  IZDiagram* diagram = view.diagram();
  if (!diagram) return E_UNEXPECTED;
  ComPtr<IZDgmObject> root;
  HRESULT hr = diagram->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  ComPtr<IZObject> folder;
  hr = root->get_UserObject(folder.Out());
  if (FAILED(hr)) return hr;
  if (!folder) return E_UNEXPECTED;
  ComPtr<IZObject> parent;
  hr = folder->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr)) return hr;
  if (!parent) return E_UNEXPECTED;
  return diagram->CreateFromObject(parent.Get(), nullptr, nullptr);
}

/// The order dialog over the view; it stores the diagram's order itself.
HRESULT ShowOrderDialog(CZDiagramView& view) {
  ComPtr<IZOrderDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZOrderDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZOrderDialog>(),
                                dialog.OutVoid());
  if (FAILED(hr)) return hr;
  hr = dialog->putref_Diagram(view.diagram());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = dialog->Show(reinterpret_cast<LONG_PTR>(view.ViewWindow()), &ok);
  return FAILED(hr) ? hr : S_OK;
}

struct FolderTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFolder;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return ListHandlers<kFolderColumns, TargetModes{2, 2}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
  static HRESULT UpdateCommand(CZDiagramView& view, ZViewCommand command, LONG* state) {
    if (command == zlvCmdFolderUp) {
      if (!state) return E_POINTER;
      return FolderUpState(view, state);
    }
    if (command == zlvCmdOrder) {
      if (!state) return E_POINTER;
      *state = zlvUpdateCmdSupported | (view.IsViewReadOnly() ? 0 : zlvUpdateCmdEnabled);
      return S_OK;
    }
    return view.CZDiagramView::UpdateCommand(command, state);
  }
  static HRESULT Command(CZDiagramView& view, ZViewCommand command) {
    if (command == zlvCmdFolderUp) return FolderUp(view);
    if (command == zlvCmdOrder) return ShowOrderDialog(view);
    return view.CZDiagramView::Command(command);
  }
  static HRESULT DragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect) {
    return FolderDragOver(view, keys, point, effect);
  }
  static HRESULT Drop(CZDiagramView& view, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    return FolderDrop(view, data, keys, point, effect);
  }
};

struct SearchTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmSearch;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return ListHandlers<kSearchColumns, TargetModes{2, 0}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
  // Search results take no drops.
  static HRESULT DragOver(CZDiagramView&, DWORD, POINTL, DWORD* effect) {
    if (!effect) return E_POINTER;
    *effect = DROPEFFECT_NONE;
    return S_FALSE;
  }
  static HRESULT Drop(CZDiagramView&, IDataObject*, DWORD, POINTL, DWORD* effect) {
    if (effect) *effect = DROPEFFECT_NONE;
    return E_FAIL;
  }
};

}  // namespace

HRESULT CreateViewDgmFolder(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FolderTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmSearch(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<SearchTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm
