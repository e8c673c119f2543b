// The seven view controls, one per family of diagrams, and the state the kinds of view keep
// beside the view base.
#pragma once

#include "platform/ui/drag_drop.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

/// The column header window of the table, folder and search views, and the table's two cell
/// counters (zeroed at construction).
class ListViewState final : public ViewTypeState {
 public:
  ~ListViewState() override;
  HWND header = nullptr;
  /// The accumulated width of the header's columns.
  LONG header_width = 0;
  LONG cell_counters[2] = {};

  /// The header's item count; 0xC040003C (raised) when the header window is missing.
  HRESULT ItemCount(LONG* count);
  /// Resets the accumulated width and deletes the header's items, last first; 0xC040003C
  /// (raised) when the header window is missing.
  HRESULT DeleteAllItems();
  /// Makes the header window over the parent's client area: a child with clickable headings
  /// when buttons, in the stock GUI font, its place computed by HDM_LAYOUT into layout. 0xC040003C
  /// (raised) when the window cannot be made. A header that exists is kept.
  HRESULT MakeHeader(HWND parent, bool buttons);
  /// Appends a column (caption, width in logical units, item value, HDF_ format) and stretches
  /// the header over all columns, at least over its layout width, showing it. 0xC040003C
  /// (raised) when the header window is missing.
  HRESULT AddColumn(const char16_t* caption, LONG width, LPARAM value, int format);
  /// The width of column index (HDM_GETITEM with HDI_WIDTH); 0xC040003C (raised) when the header
  /// window is missing, E_INVALIDARG for an index the header lacks.
  HRESULT ColumnWidth(LONG index, LONG* width);
  /// The height of the header's place as HDM_LAYOUT computed it; 0 without a header.
  LONG HeaderHeight() const { return header ? layout.cy : 0; }

  /// Where HDM_LAYOUT placed the header when it was made.
  WINDOWPOS layout{};
};

/// The activity view's two flow lists, incoming (0) and outgoing (1): whether each shows its
/// flows or only its heading (both at first; a click on the list's expander toggles it), and the
/// plus/minus box the last arrangement made for its heading (null when none was made).
class ActivityViewState final : public ViewTypeState {
 public:
  bool list_expanded[2] = {true, true};
  ComPtr<IZGraphicObject> list_expander[2];
};

/// The matrix view's marker icons (owned by the drawing layer) and what its last arrangement
/// placed: the body's rectangle, the first column and row it started at, and the scrollable
/// size the scroll bars were given (logical units, like the matrix's scroll state).
class MatrixViewState final : public ViewTypeState {
 public:
  HICON icon = nullptr;
  HICON small_icon = nullptr;
  RECT body{};
  LONG first_column = 0;
  LONG first_row = 0;
  POINT scrollable{};
};

/// The error raised when a column header operation finds no header window.
constexpr HRESULT ZCTL_E_NO_HEADER = static_cast<HRESULT>(0xC040003C);

/// The handler table of a kind of view that keeps the base's handlers, with its two command
/// target modes (see CZDiagramView::GetCommandTarget).
struct TargetModes {
  LONG insert;
  LONG new_object;
};
template <TargetModes kModes>
const ViewHandlers& HandlersWithModes() {
  static const ViewHandlers handlers = [] {
    ViewHandlers h = BaseViewHandlers();
    h.insert_target_mode = kModes.insert;
    h.new_object_target_mode = kModes.new_object;
    return h;
  }();
  return handlers;
}

inline HRESULT SetFrameStyle(CZDiagramView& view, LONG style) { return view.frame()->put_Style(style); }

/// The drop effects a kind of view gives the keys held, in the order they are tried:
/// Ctrl+Shift, Shift+Alt, Shift, Ctrl+Alt, Ctrl, Alt, none of them.
struct KeyEffects {
  DWORD control_shift, shift_alt, shift, control_alt, control, alt, none;
};
/// The table and tree views': Ctrl+Shift none, Shift+Alt copy, Shift move, Alt (with or without
/// Ctrl) none, else copy.
constexpr KeyEffects kCopyingKeyEffects{DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_NONE,
                                        DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY};
/// The effect effects gives the keys held (MK_SHIFT, MK_CONTROL, MK_ALT).
DWORD EffectOfKeys(DWORD keys, const KeyEffects& effects);

/// The drag-over of the hierarchical and activity views: no effect, drag scrolling, S_FALSE for
/// a read-only view; then the drop mark (layer 4) or else the object (layer 1) under the point
/// becomes hot, and only over one the keys choose the effect: Ctrl+Shift none, Shift+Alt copy,
/// Shift move, Alt none, else copy.
HRESULT TreeDragOver(CZDiagramView& view, DWORD keys, POINTL point, DWORD* effect);

/// What a drop of objects from a view brings: the source view and its selection. E_INVALIDARG
/// for no data, the QueryInterface failure for data that is not a view, E_UNEXPECTED for a
/// view that answers no selection.
HRESULT DroppedSelection(IDataObject* data, ComPtr<IZViewDiagram>* source, ComPtr<IZDgmObjects>* selection);
/// The commands of the hierarchical and activity views: zlvCmdExpandAll empties the collapsed
/// set, zlvCmdCollapsedLoad fills it from the nodes' stored Collapsed, zlvCmdCollapsedSave writes
/// it into the nodes that store otherwise and flushes the diagram (aborts it when a write
/// fails; 0xC040003A, raised, in a read-only view). The first two ask for a new arrangement.
/// Without a diagram the load and the save raise 0xC0400038. Every other command is the view
/// base's.
HRESULT TreeCommand(CZDiagramView& view, ZViewCommand command);
/// Refills the collapsed set of a tree view from the nodes' stored state; rearrange asks for a
/// new arrangement (an arrangement that reads the state first asks for none, as it goes on with
/// the set it filled).
HRESULT LoadCollapsed(CZDiagramView& view, bool rearrange);

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmTable(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmFlowChart(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmActivity(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmSearch(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmFolder(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmMatrix(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zctldgm
