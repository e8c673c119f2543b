/*
 * Bridges Win32 control behaviour and Qt item views. While a row is drawn, the delegate rebuilds
 * its selection, focus and active flags from the control's item state and the callbacks given at
 * construction. Input messages go the other way: TakeInput passes presses, releases and keys to
 * the subclass's handlers and tells the caller whether the message was consumed. Free functions
 * manage the focus cue and let a parent window paint an item into an image.
 */
#include "platform/ui/controls/src/common_internal.h"

#include <QPainter>

#include "platform/ui/dialogs.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"

namespace zelvo::ui {

QVariant ImageListPixmap(HIMAGELIST list, int index) {
  if (!list || index < 0) return {};
  QImage image = ImageListImage(list, index);
  if (image.isNull()) return {};
  return QPixmap::fromImage(image);
}

// The three callbacks must not be empty: they are called without a check, and calling an empty
// std::function throws.
StateDelegate::StateDelegate(QObject* parent, int state_role, UINT selected_bit, IndexTest shows_selection,
                             IndexTest focus_rect, std::function<bool()> active)
    : QStyledItemDelegate(parent),
      state_role_(state_role),
      selected_bit_(selected_bit),
      shows_selection_(std::move(shows_selection)),
      focus_rect_(std::move(focus_rect)),
      active_(std::move(active)) {}

// Runs from the base paint and from OptionView::Option, so hit tests work on the same flags as
// drawing. An index with no data under state_role_ reads as 0 and is drawn unselected.
void StateDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  UINT state = index.data(state_role_).toUInt();
  option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
  if ((state & selected_bit_) && shows_selection_(index)) option->state |= QStyle::State_Selected;
  if (!focus_as_cue_ && focus_rect_(index)) option->state |= QStyle::State_HasFocus;
  if (active_()) {
    option->state |= QStyle::State_Active;
  } else {
    option->state &= ~QStyle::State_Active;
  }
}

void ItemViewControl::PaintOutsideClient(QWidget* root) {
  const Window* window = LookupWindow(handle());
  if (!window || window->frame.isNull()) return;
  QPainter painter(root);
  PaintBorders(window, painter);
}

QRect ItemViewControl::ClientArea() const {
  const Window* window = LookupWindow(handle());
  return window ? QRect(ClientOffset(window), ClientSize(window)) : widget()->rect();
}

void StateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (focus_as_cue_ && focus_rect_(index)) DrawFocusCue(painter, option.rect);
}

bool ShowsFocusCue(HWND control) {
  // The query returns the hidden cues as bits, so a clear UISF_HIDEFOCUS means the cue is visible.
  return GetFocus() == control && !(SendMessageW(control, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

void NoteKeyboardNavigation(HWND control) {
  SendMessageW(control, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void DrawFocusCue(QPainter* painter, const QRect& rect) {
  if (rect.isEmpty()) return;
  painter->save();
  PaintFocusDots(painter, rect);
  painter->restore();
}

LRESULT ItemViewControl::DialogCode(const MSG*) {
  return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void ItemViewControl::FocusChanged(bool focused) {
  NMHDR header{};
  Notify(&header, focused ? NM_SETFOCUS : NM_KILLFOCUS);
  if (ControlOf(handle()) == this) Repaint();
}

bool ItemViewControl::TakeInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      MouseDown(message, wparam, lparam);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      MouseUp(message, wparam, lparam);
      return true;
    // VK_PRIOR to VK_DOWN is the unbroken range 0x21 to 0x28: paging, End, Home and the arrows.
    case WM_KEYDOWN: {
      const auto key = static_cast<int>(wparam);
      // Moving among the items by keys shows the focus cues, as a Tab into the view does.
      if ((key >= VK_PRIOR && key <= VK_DOWN) || key == VK_SPACE) NoteKeyboardNavigation(handle());
      KeyDown(key);
      return true;
    }
    case WM_CHAR:
      return true;
    case WM_KEYUP:
      // The menu key asks for the context menu from the keyboard.
      *result = DefWindowProcW(handle(), message, wparam, lparam);
      return true;
    case WM_GETDLGCODE:
      *result = DialogCode(nullptr);
      return true;
  }
  return false;
}

QImage PaintOwnerDrawn(HWND control, QSize size, QColor background, DRAWITEMSTRUCT draw) {
  // A QImage with a zero side is null and cannot be painted on, so a 0x20 size gets a 1x20 image,
  // while rcItem keeps the requested width of 0.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  HDC dc = CreateSurfaceDC(&image, QPoint(0, 0), QRegion(image.rect()));
  if (!dc) return image;
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))) SelectObject(dc, font);
  draw.hwndItem = control;
  draw.hDC = dc;
  draw.rcItem = RECT{0, 0, size.width(), size.height()};
  // Saved after the font is selected, so the restore undoes whatever the parent selected or
  // changed but keeps that font.
  int saved = SaveDC(dc);
  SendMessageW(GetParent(control), WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
  RestoreDC(dc, saved);
  DeleteDC(dc);
  return image;
}

}  // namespace zelvo::ui
