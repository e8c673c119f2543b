/*
 * Shows one flow of a diagram in the controls of a property page and writes the user's edits back
 * to it. Fill loads the flow through FillFlow, or disables the controls when there are several
 * objects, and then clears edited_. OnCommand turns control notifications into EditedField bits;
 * ApplyChanges writes the fields whose bits are set, then flushes or aborts the workspace.
 * OnMessage paints the four lists and the swatch from colour_, so whatever changes that colour
 * must also drop swatch_ and invalidate those controls.
 */
#include "dialogs/src/flow_page.h"

#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/src/dialog_helpers.h"
#include "platform/com/color.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/zicons.h"

namespace zelvo::zcontrol {

namespace {

// The pen style of each ZDgmFlowTypeLine value, in order.
constexpr int kDashStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
// Width values run from 1 to this count, and DrawListItem uses the value itself as the pen width
// in pixels.
constexpr LONG kWidthCount = 5;
// Arrow values run from 0 to 6. DrawArrow indexes kTip with them, so the count and that table must
// grow together.
constexpr LONG kArrowCount = 7;
// The lists drawn in colour_. OnMessage declines measure and draw messages for a list that is not
// entered here, and ChooseLineColour repaints exactly these.
constexpr int kLists[] = {CZFlowPage::kTypeLine, CZFlowPage::kWidthLine, CZFlowPage::kBeginArrow,
                          CZFlowPage::kEndArrow};

bool IsList(UINT id) {
  for (int list : kLists) {
    if (static_cast<UINT>(list) == id) return true;
  }
  return false;
}

void EnableControls(HWND page, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE);
}

void ShowControls(HWND page, std::initializer_list<int> ids, bool show) {
  for (int id : ids) ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE);
}

/// Fills list with the values first .. first + count - 1 as item data and selects value.
void FillList(HWND page, int list, LONG first, LONG count, LONG value) {
  // CB_ADDSTRING is given the number in place of a string pointer, which works for an owner-drawn
  // combo box without strings: the number becomes the item data that WM_DRAWITEM and SelectedValue
  // get back.
  HWND control = GetDlgItem(page, list);
  SendMessageW(control, CB_RESETCONTENT, 0, 0);
  for (LONG v = first; v < first + count; ++v) SendMessageW(control, CB_ADDSTRING, 0, static_cast<LPARAM>(v));
  // The index is the value less first: width 3 in a list starting at 1 is at index 2. A value
  // outside the list leaves no selection, and SelectedValue then answers with its fallback. The
  // list must stay unsorted for this arithmetic to hold.
  SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(value - first), 0);
}

/// A shaft from 14 pixels left of (x, y) to tip_x, and the head's outline filled.
void DrawArrow(HDC dc, LONG_PTR arrow, int x, int y) {
  // Pixels by which the shaft's end is moved from x for each arrow value, so that line and head
  // meet properly. The index is not checked here; DrawListItem lets through 0 to kArrowCount - 1.
  static constexpr int kTip[] = {0, -2, -1, -2, 1, 0, 0};
  MoveToEx(dc, x - 14, y, nullptr);
  LineTo(dc, x + kTip[arrow], y);
  switch (arrow) {
    case zlvDgmFlowArrowFilled: {
      const POINT head[] = {{x - 6, y - 6}, {x - 6, y + 6}, {x, y}};
      Polygon(dc, head, 3);
      break;
    }
    // Drawn with Polyline, which neither closes nor fills the outline, so this head stays open
    // while the Polygon heads are filled with the brush selected by DrawListItem.
    case zlvDgmFlowArrowNormal: {
      const POINT head[] = {{x - 5, y - 5}, {x, y}, {x - 6, y + 6}};
      Polyline(dc, head, 3);
      break;
    }
    case zlvDgmFlowArrowBold: {
      const POINT head[] = {{x - 10, y - 5}, {x - 6, y}, {x - 10, y + 5}, {x, y}};
      Polygon(dc, head, 4);
      break;
    }
    case zlvDgmFlowArrowRombo: {
      const POINT head[] = {{x - 8, y}, {x - 4, y - 5}, {x, y}, {x - 4, y + 5}};
      Polygon(dc, head, 4);
      break;
    }
    case zlvDgmFlowArrowRectangle: {
      const POINT head[] = {{x - 8, y - 4}, {x, y - 4}, {x, y + 4}, {x - 8, y + 4}};
      Polygon(dc, head, 4);
      break;
    }
    case zlvDgmFlowArrowCircle: {
      const POINT head[] = {{x - 8, y + 2}, {x - 8, y - 2}, {x - 6, y - 4}, {x - 2, y - 4},
                            {x, y - 2},     {x, y + 2},     {x - 3, y + 5}, {x - 5, y + 5}};
      Polygon(dc, head, 8);
      break;
    }
    // An arrow value without a head, such as zlvDgmFlowArrowNothing, shows just the shaft drawn
    // above.
    default:
      break;
  }
}

}  // namespace

CZFlowPage::~CZFlowPage() {
  if (swatch_) DeleteObject(swatch_);
}

// The list and the item's range decide which tools are made, and the tools decide what is drawn: a
// pen alone gives a line across the whole rectangle, a pen with a brush gives an arrow, and no pen
// gives the frame alone. An item of -1 or one out of range fails all three tests and so ends as an
// empty frame.
void CZFlowPage::DrawListItem(HDC dc, int list, LONG_PTR item, const RECT& rect, bool selected,
                              COLORREF colour) {
  const int saved = SaveDC(dc);
  const int x = (rect.left + rect.right) / 2;
  const int y = (rect.top + rect.bottom) / 2;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  if (list == kTypeLine && item >= 0 && item < static_cast<LONG_PTR>(std::size(kDashStyles))) {
    const LOGBRUSH solid{BS_SOLID, colour, 0};
    // A cosmetic pen must have width 1 and a solid brush; the dash pattern comes from the style,
    // looked up by the item's value.
    pen = ExtCreatePen(PS_COSMETIC | kDashStyles[item], 1, &solid, 0, nullptr);
  } else if (list == kWidthLine && item >= 1 && item <= kWidthCount) {
    pen = CreatePen(PS_SOLID, static_cast<int>(item), colour);
  } else if ((list == kBeginArrow || list == kEndArrow) && item >= 0 && item < kArrowCount) {
    pen = CreatePen(PS_SOLID, 1, colour);
    brush = CreateSolidBrush(colour);
  }
  if (pen) {
    SelectObject(dc, pen);
    if (brush) {
      SelectObject(dc, brush);
      DrawArrow(dc, item, x, y);
    } else {
      MoveToEx(dc, rect.left, y, nullptr);
      LineTo(dc, rect.right, y);
    }
  }
  if (selected) {
    DrawFocusRect(dc, &rect);
  } else {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // Restoring the saved state takes the pen and brush out of dc. This has to come before the
  // deletions, because GDI objects must not be deleted while selected into a device context.
  RestoreDC(dc, saved);
  if (pen) DeleteObject(pen);
  if (brush) DeleteObject(brush);
}

// Loads the page from the current objects. One object fills its own line and, if it is a flow, all
// the fields; several go to FillSeveral; with none, the source, target and component texts are
// just left empty.
HRESULT CZFlowPage::Fill(HWND) {
  HWND page = window();
  for (int id : {kSource, kTarget, kComponent}) ZSetDlgItemTextWide(page, id, u"");
  if (object_count() == 1) {
    ComPtr<IZPropertyObject> property;
    ComPtr<IZDgmObject> object;
    HRESULT hr = DgmObjectOf(0, &property, &object);
    // Only this failure stops the filling, before SetFilled, so the page does not count as filled.
    // After others the page is completed without the object's data, and ApplyChanges later returns
    // S_OK if it gets no object either.
    if (hr == E_UNEXPECTED) return hr;
    if (object) {
      ShowObjectLine(object.Get(), kText, kIcon);
      ComPtr<IZDgmFlow> flow;
      if (SUCCEEDED(object->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid())) && flow) FillFlow(flow.Get());
    }
  } else if (object_count() > 1) {
    FillSeveral();
  }
  SetFilled();
  // The controls now show what the flow holds: nothing of it is the user's yet.
  edited_ = 0;
  return S_OK;
}

// Text and icon are independent: an empty text leaves the control as it is, but the icon is still
// looked up by the key of the object's class. A failed get_Text gives up both. A null object is
// accepted, since FillFlow passes on what the getters return.
void CZFlowPage::ShowObjectLine(IZDgmObject* object, int text_id, int icon_id) {
  if (!object) return;
  HWND page = window();
  Bstr text;
  if (FAILED(object->get_Text(text.Out()))) return;
  if (!text.View().empty()) ZSetDlgItemTextWide(page, text_id, text.View());
  ComPtr<IZDgmObjectInfo> info;
  Bstr key;
  if (FAILED(object->get_ObjectInfo(info.Out())) || !info || FAILED(info->get_Class(key.Out()))) return;
  if (HICON icon = GetZIcon(Utf16ToUtf8(key.View()).c_str(), FALSE)) {
    SendDlgItemMessageW(page, icon_id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
}

void CZFlowPage::FillFlow(IZDgmFlow* flow) {
  HWND page = window();
  Bstr legend;
  if (SUCCEEDED(flow->get_Legend(legend.Out())) && !legend.View().empty()) {
    SetDlgItemTextW(page, kLegend, std::u16string(legend.View()).c_str());
  }
  // The flag starts as false and the box is only ever checked here, so a failed getter and a false
  // value both leave the box as it was.
  VARIANT_BOOL alternate = VARIANT_FALSE;
  if (SUCCEEDED(flow->get_Alternate(&alternate)) && alternate == VARIANT_TRUE) {
    CheckDlgButton(page, kAlternate, BST_CHECKED);
  }
  VARIANT_BOOL alternate_text = VARIANT_FALSE;
  if (SUCCEEDED(flow->get_AlternateText(&alternate_text)) && alternate_text == VARIANT_TRUE) {
    CheckDlgButton(page, kAlternateText, BST_CHECKED);
  }

  ComPtr<IZDgmObject> source, target, component;
  if (SUCCEEDED(flow->get_Source(source.Out()))) ShowObjectLine(source.Get(), kSource, kSourceIcon);
  if (SUCCEEDED(flow->get_Target(target.Out()))) ShowObjectLine(target.Get(), kTarget, kTargetIcon);
  if (SUCCEEDED(flow->get_Component(component.Out())) && component) {
    ShowObjectLine(component.Get(), kComponent, kComponentIcon);
  } else {
    // The legend and the alternate text mark are disabled together with the component's line when
    // the flow has no component or it cannot be read. Only the component's own two controls are
    // hidden.
    EnableControls(page, {kComponent, kComponentIcon, kLegend, kAlternateText}, false);
    ShowControls(page, {kComponent, kComponentIcon}, false);
  }

  // The colour is written back as read (a system colour stays one) unless another is chosen;
  // one that cannot be read is not written at all.
  line_colour_.reset();
  colour_ = RGB(0, 0, 0);
  colour_shown_ = false;
  OLE_COLOR line = 0;
  if (SUCCEEDED(flow->get_ColorLine(&line))) {
    // Two forms of the colour are kept. For the system colour 0x80000005, line_colour_ holds that
    // number while colour_ holds the RGB value it currently stands for, which is what gets
    // painted.
    line_colour_ = line;
    COLORREF rgb = 0;
    colour_shown_ = SUCCEEDED(OleTranslateColor(line, nullptr, &rgb));
    if (colour_shown_) colour_ = rgb;
  }
  // The brush was made for the former colour; SwatchBrush makes a new one from colour_ at the next
  // paint.
  if (swatch_) DeleteObject(std::exchange(swatch_, nullptr));

  ZDgmFlowTypeLine type = zlvDgmFlowTypeSolid;
  // The members take the flow's values even where a list cannot show them. A width of 9, for
  // example, selects nothing in the list but stays in width_line_ as the fallback.
  if (SUCCEEDED(flow->get_TypeLine(&type))) type_line_ = type;
  ZDgmFlowWidthLine width = zlvDgmFlowWidthOne;
  if (SUCCEEDED(flow->get_WidthLine(&width))) width_line_ = width;
  ZDgmFlowArrow begin = zlvDgmFlowArrowNothing, end = zlvDgmFlowArrowNothing;
  if (SUCCEEDED(flow->get_BeginArrow(&begin))) begin_arrow_ = begin;
  if (SUCCEEDED(flow->get_EndArrow(&end))) end_arrow_ = end;
  FillList(page, kTypeLine, 0, static_cast<LONG>(std::size(kDashStyles)), type_line_);
  FillList(page, kWidthLine, 1, kWidthCount, width_line_);
  FillList(page, kBeginArrow, 0, kArrowCount, begin_arrow_);
  FillList(page, kEndArrow, 0, kArrowCount, end_arrow_);
}

// With every editing control disabled the user can set no EditedField bit, so ApplyChanges has
// nothing to write for several objects.
void CZFlowPage::FillSeveral() {
  HWND page = window();
  EnableControls(page,
                 {kSource, kSourceIcon, kTarget, kTargetIcon, kComponent, kComponentIcon, kLegend, kAlternate,
                  kAlternateText, kTypeLine, kWidthLine, kBeginArrow, kEndArrow, kChooseColor},
                 false);
  ShowControls(page, {kSource, kSourceIcon, kTarget, kTargetIcon, kComponent, kComponentIcon}, false);
}

LONG CZFlowPage::SelectedValue(int list, LONG fallback) const {
  HWND control = GetDlgItem(window(), list);
  const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return fallback;
  return static_cast<LONG>(SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
}

// Writes the edited fields in a fixed order and carries hr along, so the first setter that fails
// skips the rest. edited_ is cleared only on success: after a failure the same fields are written
// again at the next apply.
HRESULT CZFlowPage::ApplyChanges() {
  // Without the window there are no controls to read the flow from.
  HWND page = window();
  if (!page) return E_UNEXPECTED;
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  // No object, or one that is not a flow, counts as success, since there is nothing to store.
  if (DgmObjectOf(0, &property, &object) != S_OK) return S_OK;
  ComPtr<IZDgmFlow> flow;
  if (FAILED(object->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid())) || !flow) return S_OK;

  // Only what the user edited is written: a field left alone keeps what the flow holds, also
  // where the page shows it otherwise (a width or arrow the lists lack, an unread colour).
  if (!edited_) return S_OK;
  auto edited = [this](unsigned field) { return (edited_ & field) != 0; };
  auto checked = [page](int id) {
    return IsDlgButtonChecked(page, id) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE;
  };
  HRESULT hr = S_OK;
  if (edited(kLegendEdited)) {
    Bstr legend;
    hr = ZGetDlgItemTextWide(page, kLegend, legend.Out());
    if (SUCCEEDED(hr)) hr = flow->put_Legend(legend.Get());
  }
  if (SUCCEEDED(hr) && edited(kAlternateEdited)) hr = flow->put_Alternate(checked(kAlternate));
  if (SUCCEEDED(hr) && edited(kAlternateTextEdited)) hr = flow->put_AlternateText(checked(kAlternateText));
  if (SUCCEEDED(hr) && edited(kTypeLineEdited))
    hr = flow->put_TypeLine(static_cast<ZDgmFlowTypeLine>(SelectedValue(kTypeLine, type_line_)));
  if (SUCCEEDED(hr) && edited(kWidthLineEdited))
    hr = flow->put_WidthLine(static_cast<ZDgmFlowWidthLine>(SelectedValue(kWidthLine, width_line_)));
  if (SUCCEEDED(hr) && edited(kBeginArrowEdited))
    hr = flow->put_BeginArrow(static_cast<ZDgmFlowArrow>(SelectedValue(kBeginArrow, begin_arrow_)));
  if (SUCCEEDED(hr) && edited(kEndArrowEdited))
    hr = flow->put_EndArrow(static_cast<ZDgmFlowArrow>(SelectedValue(kEndArrow, end_arrow_)));
  // A chosen colour sets both line_colour_ and its bit, so the test for a value guards the
  // dereference.
  if (SUCCEEDED(hr) && edited(kColourEdited) && line_colour_) hr = flow->put_ColorLine(*line_colour_);

  // The flow's node gives the workspace: flushed when every setter succeeded, else aborted
  // so that no half-written flow is left pending. Without one the setters' result stands.
  ComPtr<IZDgmNode> node;
  ComPtr<IZWorkspace> workspace;
  if (SUCCEEDED(ZQueryDgmNode(object.Get(), node.Out())) && node &&
      FAILED(node->GetWorkspace(workspace.Out())))
    workspace.Reset();
  if (workspace) hr = FAILED(hr) ? AbortAfter(workspace.Get(), hr) : workspace->Flush();
  if (SUCCEEDED(hr)) edited_ = 0;
  return hr;
}

// Setting the legend's text from FillFlow also raises EN_CHANGE and arrives here. MarkEdited
// records no field while the page is unfilled, and Fill clears edited_ at its end, so those
// notifications do not count as edits.
void CZFlowPage::OnCommand(int id, WORD code) {
  // The notification by which the user edits each field.
  struct Edit {
    int id;
    WORD code;
    unsigned field;
  };
  static constexpr Edit kEdits[] = {
      {kLegend, EN_CHANGE, kLegendEdited},           {kAlternate, BN_CLICKED, kAlternateEdited},
      {kAlternateText, BN_CLICKED, kAlternateTextEdited}, {kTypeLine, CBN_SELCHANGE, kTypeLineEdited},
      {kWidthLine, CBN_SELCHANGE, kWidthLineEdited}, {kBeginArrow, CBN_SELCHANGE, kBeginArrowEdited},
      {kEndArrow, CBN_SELCHANGE, kEndArrowEdited},
  };
  if (id == kChooseColor && code == BN_CLICKED) {
    ChooseLineColour();
    return;
  }
  for (const Edit& edit : kEdits) {
    if (edit.id == id && edit.code == code) MarkEdited(edit.field);
  }
}

void CZFlowPage::ChooseLineColour() {
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = window();
  choose.rgbResult = colour_;
  choose.Flags = CC_RGBINIT;
  // No array of our own: the dialog keeps the process's custom colours from one use to the next.
  choose.lpCustColors = nullptr;
  if (!ChooseColorW(&choose)) return;
  // The colour shown chosen again changes nothing; black chosen over a colour shown as black
  // only because it could not be read or translated is a change.
  if (colour_shown_ && choose.rgbResult == colour_) return;
  // All three members change together: colour_ is painted, line_colour_ is written, and
  // colour_shown_ lets the next choice be compared with the true colour.
  colour_ = choose.rgbResult;
  line_colour_ = choose.rgbResult;
  colour_shown_ = true;
  if (swatch_) DeleteObject(std::exchange(swatch_, nullptr));
  InvalidateRect(GetDlgItem(window(), kColorSwatch), nullptr, TRUE);
  MarkEdited(kColourEdited);
  for (int list : kLists) InvalidateRect(GetDlgItem(window(), list), nullptr, TRUE);
}

// The page keeps ownership of the brush and hands out the same one until the colour changes or the
// window goes. The result is null when GDI cannot make one.
HBRUSH CZFlowPage::SwatchBrush() {
  if (!swatch_) swatch_ = CreateSolidBrush(colour_);
  return swatch_;
}

bool CZFlowPage::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer) {
  switch (message) {
    // Uses neither window() nor the flow, because the system may ask for the item size while the
    // dialog is still creating its controls.
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      if (!measure || measure->CtlType != ODT_COMBOBOX || !IsList(measure->CtlID)) return false;
      measure->itemWidth = kItemWidth;
      measure->itemHeight = kItemHeight;
      *answer = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      if (!draw || draw->CtlType != ODT_COMBOBOX || !IsList(draw->CtlID)) return false;
      // An itemID of -1 means the combo box has no item to draw, so itemData holds no value of
      // ours; -1 makes DrawListItem draw the frame alone.
      const LONG_PTR item =
          draw->itemID == static_cast<UINT>(-1) ? -1 : static_cast<LONG_PTR>(draw->itemData);
      DrawListItem(draw->hDC, static_cast<int>(draw->CtlID), item, draw->rcItem,
                   (draw->itemState & ODS_SELECTED) != 0, colour_);
      *answer = TRUE;
      return true;
    }
    // The brush returned through answer is what the system fills the swatch with. It must outlive
    // the message, which is why it is cached in swatch_ rather than made and deleted here.
    case WM_CTLCOLORSTATIC: {
      if (!window() || reinterpret_cast<HWND>(lparam) != GetDlgItem(window(), kColorSwatch)) return false;
      HBRUSH brush = SwatchBrush();
      if (!brush) return false;
      SetBkColor(reinterpret_cast<HDC>(wparam), colour_);
      *answer = reinterpret_cast<INT_PTR>(brush);
      return true;
    }
    default:
      return false;
  }
}

void CZFlowPage::OnDestroyWindow() {
  // The exchange leaves null behind, so the destructor does not delete the same brush again.
  if (swatch_) DeleteObject(std::exchange(swatch_, nullptr));
}

HRESULT CreateFlowPage(IUnknown* outer, REFIID riid, void** out) {
  return CZFlowPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
