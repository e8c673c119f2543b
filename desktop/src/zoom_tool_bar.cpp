// CZZoomToolBar: "Ver", with the zoom combo on its button 7. Choosing an item is the active
// diagram frame's business; a value typed in the combo's field and confirmed with Enter is
// applied here, before the message is translated.
#include <algorithm>
#include <string>

#include "desktop/src/main_frame.h"
#include "desktop/src/tool_bars.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/gdi.h"

namespace zelvo::desktop {
namespace {

constexpr int kZoomButton = 7;
constexpr int kZoomComboWidth = 100;
// A drop-down combo's creation height includes its opened list, so this is not the height of the
// closed field.
constexpr int kZoomDropHeight = 100;
constexpr const char16_t* kZoomItems[] = {
    u"25%", u"50%", u"75%", u"100%", u"150%", u"200%", u"Ajustar a la ventana"};
/// The item "100%".
constexpr int kZoomHundred = 3;
constexpr LONG kMinZoom = 1;
constexpr LONG kMaxZoom = 1000;

/// How a typed text reads: a number (digits, at most one "%" as the last character), or refused.
struct TypedZoom {
  bool number = false;
  bool has_percent = false;
  LONG value = 0;  // kMaxZoom + 1 for anything larger
};

std::u16string WindowText(HWND window) {
  // One unit more than the text for the terminator; the resize below then cuts the string to the
  // units really copied.
  std::u16string text(static_cast<size_t>(std::max(0, GetWindowTextLengthW(window))) + 1, u'\0');
  text.resize(
      static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), static_cast<int>(text.size())))));
  return text;
}

// Takes off one trailing "%" and wants plain digits in the rest: "150%" gives 150 with has_percent
// set, while "%", "1.5", "-5" and "50 %" are no numbers.
TypedZoom ReadTypedZoom(std::u16string_view text) {
  TypedZoom typed;
  if (!text.empty() && text.back() == u'%') {
    typed.has_percent = true;
    text.remove_suffix(1);
  }
  if (text.empty()) return typed;
  LONG value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return typed;
    // Past the range the digits only need checking.
    if (value <= kMaxZoom) value = value * 10 + (c - u'0');
  }
  typed.number = true;
  // The loop stops adding digits once the value passes kMaxZoom, so it never exceeds 10009 and
  // cannot overflow. "99999" stops at 9999 and comes out as 1001, which the caller sees as out of
  // range.
  typed.value = value > kMaxZoom ? kMaxZoom + 1 : value;
  return typed;
}

}  // namespace

BOOL CZZoomToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  if (!CZToolBar::CreateBar(parent, id, name)) return FALSE;
  // For a separator the last argument is its width in pixels, so the button becomes a 100-pixel
  // gap for the combo. This has to precede GetItemRect, which then measures the widened gap.
  SetButtonInfo(kZoomButton, kZoomComboId, TBBS_SEPARATOR, kZoomComboWidth);
  RECT place{};
  GetItemRect(kZoomButton, &place);
  zoom_combo_ =
      CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                      place.left, place.top, place.right - place.left, kZoomDropHeight, m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kZoomComboId)), nullptr, nullptr);
  if (!zoom_combo_) return FALSE;
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  if (!font) font = GetStockObject(ANSI_VAR_FONT);
  // The combo is created without WS_VISIBLE and shown only after it has its font, so it does not
  // appear first in another one.
  SendMessageW(zoom_combo_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::ShowWindow(zoom_combo_, SW_SHOW);
  // The combo has no CBS_SORT style, so the items keep the array's order; kZoomHundred relies on
  // that as an index.
  for (const char16_t* item : kZoomItems)
    SendMessageW(zoom_combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  return TRUE;
}

CZZoomToolBar::ViewSource CZZoomToolBar::SetViewSource(ViewSource source) {
  // The old source is handed back so that a caller can restore it later.
  ViewSource previous = std::move(view_source_);
  view_source_ = std::move(source);
  return previous;
}

HRESULT CZZoomToolBar::ActiveView(IZViewDiagram** view) {
  // A source that is set decides alone: its failure is returned, and the main frame is not tried.
  if (view_source_) return view_source_(view);
  auto* frame = dynamic_cast<CZMainFrame*>(GetTopLevelFrame());
  if (!frame) return E_FAIL;
  return frame->GetActiveDiagramView(view);
}

BOOL CZZoomToolBar::PreTranslateZoom(MSG* msg) {
  if (!msg || !zoom_combo_ || msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN) return FALSE;
  // The keyboard focus is normally in the edit inside the combo, so the message carries that
  // child's handle, not the combo's.
  if (msg->hwnd != zoom_combo_ && !IsChild(zoom_combo_, msg->hwnd)) return FALSE;
  // Bit 30: the key was down already (a repeat): taken, and nothing done.
  if (msg->lParam & 0x40000000) return TRUE;
  ApplyTypedZoom();
  return TRUE;
}

void CZZoomToolBar::ApplyTypedZoom() {
  // CB_GETCURSEL answers -1 when no item is selected; the end of the method then has nothing to go
  // back to and chooses 100%.
  const auto previous = static_cast<int>(SendMessageW(zoom_combo_, CB_GETCURSEL, 0, 0));
  ComPtr<IZViewDiagram> view;
  if (FAILED(ActiveView(view.Out())) || !view) {
    SendMessageW(zoom_combo_, CB_SETCURSEL, kZoomHundred, 0);
    return;
  }
  const std::u16string text = WindowText(zoom_combo_);
  if (text.empty()) {
    SendMessageW(zoom_combo_, CB_SETCURSEL, kZoomHundred, 0);
    return;
  }
  const TypedZoom typed = ReadTypedZoom(text);
  if (typed.number && typed.value >= kMinZoom && typed.value <= kMaxZoom) {
    // Stretching is turned off before the zoom is set, and the zoom is not tried when that fails.
    // On either failure the typed text stays in the combo as it was.
    if (FAILED(view->put_Stretch(VARIANT_FALSE)) || FAILED(view->put_Zoom(typed.value))) return;
    if (!typed.has_percent) SetWindowTextW(zoom_combo_, (text + u"%").c_str());
    return;
  }
  // Only a number outside the range gets the message, such as "0" or "1001"; text like "abc" goes
  // straight to the restored selection.
  if (typed.number) AfxMessageBox(u"Rango permitido: 1..1000", MB_OK);
  if (previous >= 0) {
    SendMessageW(zoom_combo_, CB_SETCURSEL, static_cast<WPARAM>(previous), 0);
    return;
  }
  (void)view->put_Stretch(VARIANT_FALSE);
  (void)view->put_Zoom(100);
  SendMessageW(zoom_combo_, CB_SETCURSEL, kZoomHundred, 0);
}

}  // namespace zelvo::desktop
