/*
 * Supplies the tables and helpers that the kinds of view share: the persisted properties and page
 * lists handed to the control template, the drop effect for the keys held, the column header
 * window, and the unpacking of a dropped selection. The header has a required order: MakeHeader
 * creates the window hidden and computes its place, then AddColumn appends columns and shows it.
 * The other header calls fail with a raised error while no live window exists. DeleteAllItems
 * empties the header but keeps the window for new columns.
 */
#include "viewcontrols/src/view_controls.h"

#include <algorithm>
#include <limits>
#include <cstdint>

#include "common/shared/zshared.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/header_control.h"
#include "platform/ui/icons.h"
#include "viewcontrols/src/view_control.h"

namespace zelvo::zctldgm {

std::span<const ControlProperty> ViewProperties() {
  // Static storage keeps the returned span valid after the call.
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
  // A span needs contiguous elements, so leaving out the second page takes an array of its own.
  static constexpr CLSID kWithoutObjectPage[] = {CLSID_ZDgmSettingsPage, CLSID_StockColorPage, CLSID_StockFontPage};
  if (object_page) return kAll;
  return kWithoutObjectPage;
}

DWORD EffectOfKeys(DWORD keys, const KeyEffects& effects) {
  const bool shift = (keys & MK_SHIFT) != 0, control = (keys & MK_CONTROL) != 0, alt = (keys & MK_ALT) != 0;
  // Pairs are tested before single keys, or Shift alone would hide them. With all three held this
  // first test wins: under kCopyingKeyEffects that gives no effect, while Shift+Alt gives copy.
  if (shift && control) return effects.control_shift;
  if (shift && alt) return effects.shift_alt;
  if (shift) return effects.shift;
  if (control && alt) return effects.control_alt;
  if (control) return effects.control;
  if (alt) return effects.alt;
  return effects.none;
}

ListViewState::~ListViewState() {
  // A child window is destroyed with its parent, so the handle may already be dead here.
  if (header && IsWindow(header)) DestroyWindow(header);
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

HRESULT ListViewState::MakeHeader(HWND parent, bool buttons) {
  if (header && IsWindow(header)) return S_OK;
  // A header that went with its parent's window left its columns' width behind.
  header_width = 0;
  header = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(WC_HEADERW), nullptr,
                           WS_CHILD | (buttons ? HDS_BUTTONS : 0), 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (!header) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_HEADER, nullptr, S_OK);
    return ZCTL_E_NO_HEADER;
  }
  // The font is set before HDM_LAYOUT because the header derives its height from it.
  SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  RECT client{};
  GetClientRect(parent, &client);
  HDLAYOUT request{&client, &layout};
  // The header writes its place into layout through the request; it is not moved until AddColumn
  // applies that place.
  SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&request));
  return S_OK;
}

HRESULT ListViewState::AddColumn(const char16_t* caption, LONG width, LPARAM value, int format) {
  LONG count = 0;
  // The count doubles as the insertion index, which puts the new column last.
  HRESULT hr = ItemCount(&count);
  if (FAILED(hr)) return hr;
  HDITEMW item{};
  item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_LPARAM;
  item.cxy = width;
  item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(caption ? caption : u""));
  item.fmt = format;
  item.lParam = value;
  if (SendMessageW(header, HDM_INSERTITEM, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item)) < 0) {
    return S_OK;
  }
  // Widths come from the server (a table's cells): the sum saturates instead of wrapping.
  header_width = static_cast<LONG>(std::clamp<int64_t>(int64_t{header_width} + width, 0, std::numeric_limits<LONG>::max()));
  // The header never gets narrower than its layout: with layout.cx 300, columns of 120 and 100
  // leave it at 300, and a third of 150 widens it to 370.
  SetWindowPos(header, layout.hwndInsertAfter, layout.x, layout.y, std::max(header_width, static_cast<LONG>(layout.cx)),
               layout.cy, layout.flags | SWP_SHOWWINDOW);
  return S_OK;
}

HRESULT ListViewState::ColumnWidth(LONG index, LONG* width) {
  if (!width) return E_POINTER;
  *width = 0;
  if (!header || !IsWindow(header)) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_HEADER, nullptr, S_OK);
    return ZCTL_E_NO_HEADER;
  }
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  // The header answers zero for an index it does not have.
  if (!SendMessageW(header, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) {
    return E_INVALIDARG;
  }
  *width = item.cxy;
  return S_OK;
}

HRESULT ListViewState::DeleteAllItems() {
  if (!header || !IsWindow(header)) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_HEADER, nullptr, S_OK);
    return ZCTL_E_NO_HEADER;
  }
  header_width = 0;
  // Deleting from the end keeps the remaining indexes valid: three items go as 2, 1, 0, and an
  // empty header starts at -1 and skips the loop.
  for (LRESULT i = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) - 1; i >= 0; --i) {
    SendMessageW(header, HDM_DELETEITEM, static_cast<WPARAM>(i), 0);
  }
  return S_OK;
}

HRESULT DroppedSelection(IDataObject* data, ComPtr<IZViewDiagram>* source, ComPtr<IZDgmObjects>* selection) {
  source->Reset();
  selection->Reset();
  if (!data) return E_INVALIDARG;
  // A view drags itself as the data object, so asking the data for the view interface finds the
  // source.
  HRESULT hr = data->QueryInterface(IidOf<IZViewDiagram>(), source->OutVoid());
  if (FAILED(hr)) return hr;
  if (!*source) return E_UNEXPECTED;
  // On failure from here on, source stays set while selection may be null, so callers must go by
  // the result.
  hr = (*source)->get_Selection(selection->Out());
  if (FAILED(hr)) return hr;
  return *selection ? S_OK : E_UNEXPECTED;
}

}  // namespace zelvo::zctldgm
