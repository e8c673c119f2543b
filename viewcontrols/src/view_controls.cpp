#include "viewcontrols/src/view_controls.h"

#include "common/shared/zshared.h"
#include "platform/ui/header_control.h"
#include "platform/ui/icons.h"
#include "viewcontrols/src/view_control.h"

namespace zelvo::zctldgm {

std::span<const ControlProperty> ViewProperties() {
  static constexpr ControlProperty kMap[] = {
      {u"Style", 1, VT_I4},
      {u"Stretch", 2, VT_BOOL},
      {u"Zoom", 3, VT_I4},
      {u"HiddenLevel", 4, VT_I2},
      {u"UsedPositions", 5, VT_BOOL},
      {u"MultiSelect", 6, VT_BOOL},
      {u"ReadOnly", 7, VT_BOOL},
      {u"Grid", 8, VT_BOOL},
      {u"Icons", 9, VT_BOOL},
      {u"Hypertext", 10, VT_BOOL},
      {u"WithChild", 11, VT_BOOL},
      {u"BackColor", DISPID_BACKCOLOR, VT_UI4},
      {u"FillColor", DISPID_FILLCOLOR, VT_UI4},
      {u"ForeColor", DISPID_FORECOLOR, VT_UI4},
      {u"BorderColor", DISPID_BORDERCOLOR, VT_UI4},
      {u"Font", DISPID_FONT, VT_DISPATCH},
      {u"BgColor", 12, VT_BSTR},
      {u"FlColor", 13, VT_BSTR},
      {u"FgColor", 14, VT_BSTR},
      {u"BrColor", 15, VT_BSTR},
      // A view that never loaded a document keeps none: the empty address is not put back.
      {u"XmlUrl", 16, VT_BSTR, true},
  };
  return kMap;
}

std::span<const CLSID> ViewPropertyPages(bool object_page) {
  static constexpr CLSID kAll[] = {CLSID_ZDgmSettingsPage, CLSID_ZDgmObjectSettingsPage, CLSID_StockColorPage,
                                   CLSID_StockFontPage};
  static constexpr CLSID kWithoutObjectPage[] = {CLSID_ZDgmSettingsPage, CLSID_StockColorPage, CLSID_StockFontPage};
  if (object_page) return kAll;
  return kWithoutObjectPage;
}

ListViewState::~ListViewState() {
  if (header) DestroyWindow(header);
}

HRESULT ListViewState::ItemCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!header || !IsWindow(header)) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_HEADER, nullptr, S_OK);
    return ZCTL_E_NO_HEADER;
  }
  *count = static_cast<LONG>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  return S_OK;
}

HRESULT ListViewState::DeleteAllItems() {
  if (!header || !IsWindow(header)) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_HEADER, nullptr, S_OK);
    return ZCTL_E_NO_HEADER;
  }
  header_width = 0;
  for (LRESULT i = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) - 1; i >= 0; --i) {
    SendMessageW(header, HDM_DELETEITEM, static_cast<WPARAM>(i), 0);
  }
  return S_OK;
}

namespace {

// The handlers of a kind of view; the kinds that replace handlers get tables of their own with
// the views that place their objects.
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

HRESULT SetFrameStyle(CZDiagramView& view, LONG style) { return view.frame()->put_Style(style); }

struct TableTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmTable;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = false;
  static constexpr DWORD kHelpContext = 0x5000B;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{1, 2}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return S_OK;
  }
};

struct FlowChartTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFlowChart;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 2}>(); }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
};

struct ActivityTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmActivity;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameActivity;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ActivityViewState>());
    return SetFrameStyle(view, 1);
  }
};

struct FolderTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmFolder;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 2}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
};

struct MatrixTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmMatrix;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameMatrix;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    auto state = std::make_unique<MatrixViewState>();
    state->icon = LoadIconW(ZGetThisModule(), MAKEINTRESOURCE(kMatrixIcon));
    view.SetTypeState(std::move(state));
    return S_OK;
  }
};

struct HierarchicalTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmHierarchical;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameHierarchical;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{3, 3}>(); }
  static HRESULT Construct(CZDiagramView&) { return S_OK; }
};

struct SearchTraits {
  static constexpr CLSID kClassId = CLSID_ZViewDgmSearch;
  static constexpr CLSID kFrameClassId = CLSID_ZFrameList;
  static constexpr bool kObjectPage = true;
  static constexpr DWORD kHelpContext = 0;
  static const ViewHandlers& Handlers() { return HandlersWithModes<TargetModes{2, 0}>(); }
  static HRESULT Construct(CZDiagramView& view) {
    view.SetTypeState(std::make_unique<ListViewState>());
    return SetFrameStyle(view, 1);
  }
};

}  // namespace

HRESULT CreateViewDgmHierarchical(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<HierarchicalTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmTable(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<TableTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmFlowChart(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FlowChartTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmActivity(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<ActivityTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmSearch(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<SearchTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmFolder(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<FolderTraits>::CreateInstance(outer, riid, out);
}
HRESULT CreateViewDgmMatrix(IUnknown* outer, REFIID riid, void** out) {
  return CZViewControl<MatrixTraits>::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zctldgm
