// What the common controls (header, list view, tree view, combo boxes) share besides the
// control base: images of image lists for Qt's views, owner-drawn items painted through a
// context, a sort that stays in bounds whatever the caller's comparison answers.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVariant>
#include <functional>
#include <vector>

#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/icons.h"

namespace zelvo::ui {

/// The image at index of an image list as a pixmap; an empty variant for none.
QVariant ImageListPixmap(HIMAGELIST list, int index);

/// Moves a header control's headings with the rows under it scrolled by offset pixels.
void SetHeaderOffset(HWND header, int offset);

/// Lets the parent paint an owner-drawn item: sends WM_DRAWITEM with a context over an image of
/// size (cleared to background first) and answers the image.
QImage PaintOwnerDrawn(HWND control, QSize size, QColor background, DRAWITEMSTRUCT draw);

/// Whether control shows its focus cue: it has the keyboard focus, and its window shows focus
/// cues (WM_QUERYUISTATE: the keyboard has moved the focus there).
bool ShowsFocusCue(HWND control);
/// A key moved the focus or the current item of control: its window shows focus cues from now on.
void NoteKeyboardNavigation(HWND control);
/// The platform's focus cue: the border of rect in dots that invert what lies under them.
void DrawFocusCue(QPainter* painter, const QRect& rect);

/// Draws an item view's selection and focus from the control's own item state (read through
/// state_role) instead of Qt's selection, which the controls leave unused.
class StateDelegate final : public QStyledItemDelegate {
 public:
  using IndexTest = std::function<bool(const QModelIndex&)>;
  StateDelegate(QObject* parent, int state_role, UINT selected_bit, IndexTest shows_selection,
                IndexTest focus_rect, std::function<bool()> active);
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  /// From now on an item that focus_rect names shows the platform's dotted focus cue, drawn over
  /// it, instead of the style's focus.
  void DrawFocusAsCue() { focus_as_cue_ = true; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool focus_as_cue_ = false;
  int state_role_;
  UINT selected_bit_;
  IndexTest shows_selection_;
  IndexTest focus_rect_;
  std::function<bool()> active_;
};

/// A Qt item view whose item options (as its StateDelegate makes them) the control reads for
/// hit tests.
template <typename Base>
class OptionView : public Base {
 public:
  using Base::Base;
  QStyleOptionViewItem Option(const QModelIndex& index) {
    QStyleOptionViewItem option;
    this->initViewItemOption(&option);
    option.rect = this->visualRect(index);
    static_cast<StateDelegate*>(this->itemDelegateForIndex(index))->initStyleOption(&option, index);
    return option;
  }
};

/// A list or tree view: it takes presses, releases and keys itself (so that its notifications
/// come in the platform's order), wants arrows and characters in dialogs, and tells its parent
/// of the focus with NM_SETFOCUS and NM_KILLFOCUS.
class ItemViewControl : public Control {
 public:
  using Control::Control;
  LRESULT DialogCode(const MSG*) override;
  void FocusChanged(bool focused) override;
  // The edges its styles ask for (WS_BORDER, WS_EX_CLIENTEDGE) lie outside its client area, as
  // the platform's list and tree views have them, and are drawn there; its scroll bars are its
  // widget's, inside the client area.
  bool DrawsOwnFrame() const override { return false; }
  bool ScrollsInsideClient() const override { return true; }
  void PaintOutsideClient(QWidget* root) override;

 protected:
  /// The client area in the widget's coordinates (the widget covers the whole window).
  QRect ClientArea() const;

  /// The input messages; false for others.
  bool TakeInput(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual void MouseDown(UINT message, WPARAM keys, LPARAM lparam) = 0;
  virtual void MouseUp(UINT message, WPARAM keys, LPARAM lparam) = 0;
  virtual void KeyDown(int key) = 0;
  /// Shows the focus change.
  virtual void Repaint() = 0;
};

/// Sorts items with a caller's comparison (negative, zero, positive), keeping the order of
/// equal items; a comparison that contradicts itself leaves some order, never a fault.
template <typename T>
void StableSortBy(std::vector<T>* items, const std::function<int(const T&, const T&)>& compare) {
  std::vector<T> buffer(items->size());
  for (size_t width = 1; width < items->size(); width *= 2) {
    for (size_t left = 0; left < items->size(); left += 2 * width) {
      size_t middle = std::min(left + width, items->size());
      size_t right = std::min(left + 2 * width, items->size());
      size_t a = left, b = middle, out = left;
      while (a < middle && b < right)
        buffer[out++] = compare((*items)[b], (*items)[a]) < 0 ? (*items)[b++] : (*items)[a++];
      while (a < middle) buffer[out++] = (*items)[a++];
      while (b < right) buffer[out++] = (*items)[b++];
    }
    items->swap(buffer);
  }
}

}  // namespace zelvo::ui
