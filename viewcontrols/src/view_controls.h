// The seven view controls, one per family of diagrams, and the state the kinds of view keep
// beside the view base.
#pragma once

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
};

/// The activity view's two flags (both set at construction) and the objects it keeps.
class ActivityViewState final : public ViewTypeState {
 public:
  bool flags[2] = {true, true};
  ComPtr<IZDgmObject> objects[2];
  ComPtr<IUnknown> further;
};

/// The matrix view's icon (resource 118 of the library).
class MatrixViewState final : public ViewTypeState {
 public:
  HICON icon = nullptr;
};

/// The error raised when a column header operation finds no header window.
constexpr HRESULT ZCTL_E_NO_HEADER = static_cast<HRESULT>(0xC040003C);
/// The icon the matrix view loads at construction.
constexpr UINT kMatrixIcon = 118;

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmTable(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmFlowChart(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmActivity(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmSearch(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmFolder(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateViewDgmMatrix(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zctldgm
