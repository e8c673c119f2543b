// The combo box and the extended combo box over one QComboBox subclass and a model of the
// control's own items. The current selection is the control's; Qt's current index follows it
// quietly, and what the user does in Qt's popup comes back as the platform's notifications.
#include "platform/ui/combo_box.h"

#include <algorithm>
#include <string>
#include <vector>
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "platform/ui/controls/src/common_internal.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"

namespace zelvo::ui {
namespace {

// Upper bound on items, 1,048,576. Insert answers CB_ERRSPACE and CBEM_INSERTITEMW answers -1 once
// the list holds this many.
constexpr int kMaxItems = 1 << 20;
constexpr int kIndentPixels = 10;
// Heights set with CB_SETITEMHEIGHT must lie in 1 to 255, and heights a parent answers to
// WM_MEASUREITEM are clamped to the same range.
constexpr int kMaxItemHeight = 255;

// One list entry. In an owner-drawn list without CBS_HASSTRINGS the text stays empty and the value
// passed on insertion lands in data instead.
struct ComboItem {
  std::u16string text;
  LPARAM data = 0;
  int image = -1;
  int selected_image = -1;
  int indent = 0;
  int height = 0;  // owner-drawn variable items
};

// The items live here and Qt reads them through data(). Changes to the number of rows must go
// through Insert, Remove and Clear, or Qt's views lose step with the vector. Fields that Qt does
// not display, such as data and height, are written directly by Combo.
class ComboModel final : public QAbstractListModel {
 public:
  static constexpr int kIndentRole = Qt::UserRole + 1;

  int rowCount(const QModelIndex& parent) const override {
    // The list is flat, so a valid parent, which is an item, has no rows of its own.
    return parent.isValid() ? 0 : static_cast<int>(items.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(items.size())) return {};
    const ComboItem& item = items[index.row()];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        return ToQt(item.text);
      case Qt::DecorationRole:
        return ImageListPixmap(images, item.image);
      case kIndentRole:
        return item.indent;
    }
    return {};
  }
  // The position must be within 0 to items.size(), where the size appends. Qt has to hear of the
  // row before and after the vector changes, so the begin and end calls enclose the insertion.
  void Insert(int at, ComboItem item) {
    beginInsertRows({}, at, at);
    items.insert(items.begin() + at, std::move(item));
    endInsertRows();
  }
  void Remove(int at) {
    beginRemoveRows({}, at, at);
    items.erase(items.begin() + at);
    endRemoveRows();
  }
  // A reset also drops Qt's current index, so the caller brings its own selection back in line
  // afterwards.
  void Clear() {
    beginResetModel();
    items.clear();
    endResetModel();
  }
  void Changed(int at) { emit dataChanged(index(at), index(at)); }

  std::vector<ComboItem> items;
  // Borrowed from whoever sent CBEM_SETIMAGELIST; it is not destroyed here.
  HIMAGELIST images = nullptr;
};

class Combo;

// Qt's combo box, with its popup's opening and closing and its painting handed to the control.
class ComboWidget final : public QComboBox {
 public:
  // Keeps the window handle rather than a Combo pointer. The Combo does not exist yet while its
  // constructor makes this widget, so each use looks it up and copes with finding none.
  ComboWidget(HWND handle, QWidget* parent) : QComboBox(parent), handle_(handle) {}
  void showPopup() override;
  void hidePopup() override;
  // These two run Qt's own code, bypassing the overrides. Combo must use them once it has decided
  // to open or close, since calling the virtual ones from there would lead back into Opening or
  // Closed.
  void ShowPopupNow() { QComboBox::showPopup(); }
  void HidePopupNow() { QComboBox::hidePopup(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND handle_;
};

// Items in the open list: indented, or painted by the parent for an owner-drawn combo box.
class ItemDelegate final : public QStyledItemDelegate {
 public:
  ItemDelegate(HWND handle, QObject* parent) : QStyledItemDelegate(parent), handle_(handle) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  HWND handle_;
};

// Reads the style afresh on each call, so a bit changed after creation counts here, whereas
// owner_drawn_ and the presence of an edit field are settled in the constructor.
DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// The height Qt asks for a combo box like this one as it is made (no items yet) in the
// application's font (Control::MeasuredFont), measured once on a combo box of that font.
int MadeHeight(const QComboBox* like) {
  struct Made {
    QFont font;
    bool editable;
    int height;
  };
  // Entries are kept for the life of the process and keyed by font and editability, so a new
  // application font adds an entry instead of returning a height measured for the old one.
  static std::vector<Made> made;
  const QFont font = QApplication::font(like);
  const bool editable = like->isEditable();
  for (const Made& m : made)
    if (m.editable == editable && m.font == font) return m.height;
  QComboBox probe;
  probe.setEditable(editable);
  made.push_back(Made{font, editable, probe.sizeHint().height()});
  return made.back().height;
}

class Combo final : public Control {
 public:
  // The model and the initial index are set before currentIndexChanged is connected, so this setup
  // sends no notification. The connections capture the handle, not this, and look the control up
  // when they fire.
  Combo(Window* window, QWidget* parent, bool extended)
      : Control(window->handle, new ComboWidget(window->handle, parent)), extended_(extended) {
    auto* combo = Widget();
    HWND handle = window->handle;
    // The low two style bits hold the kind as a number, not as separate flags: CBS_SIMPLE is 1,
    // CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. Only the first two get an edit field.
    DWORD kind = window->style & 0x3;
    // The extended combo box ignores the owner-draw bits, so its items are drawn by Qt with image
    // and indent.
    owner_drawn_ = !extended && (window->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE));
    combo->setModel(&model_);
    combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    // The field keeps what is typed: Qt would complete it from the items and pick one.
    if (combo->isEditable()) combo->setCompleter(nullptr);
    // Without this Qt would add the typed text to the items when Enter is pressed in the field.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(30);
    combo->setCurrentIndex(-1);
    QObject::connect(combo, &QComboBox::currentIndexChanged, [handle](int index) {
      if (auto* self = static_cast<Combo*>(ControlOf(handle))) self->ChosenInQt(index);
    });
    if (QLineEdit* edit = combo->lineEdit()) {
      // QLineEdit emits textEdited for the user's edits but not for setText, so text set by the
      // program sends no edit notification.
      QObject::connect(edit, &QLineEdit::textEdited, [handle] {
        auto* self = static_cast<Combo*>(ControlOf(handle));
        if (!self) return;
        self->edit_changed_ = true;
        self->Command(CBN_EDITUPDATE);
        // The parent may destroy the control while handling CBN_EDITUPDATE, so the control is
        // looked up again before the second notification.
        if (ControlOf(handle) == self) self->Command(CBN_EDITCHANGE);
      });
    }
  }

  // The cast holds because the constructor gives Control a ComboWidget and nothing else.
  ComboWidget* Widget() const { return static_cast<ComboWidget*>(widget()); }
  bool owner_drawn() const { return owner_drawn_; }
  const ComboModel& model() const { return model_; }
  int current() const { return current_; }

  // Answers the platform's messages. Those both kinds share are handled first; what is left goes
  // to Extended for the extended kind, and otherwise *handled is cleared so that the message is
  // treated as not dealt with here.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    // Narrowing to int makes -1 come out the same whether the caller passed 0xFFFFFFFF or the full
    // 64-bit value, so the tests for -1 and for negative indexes below work with both.
    auto index = static_cast<int>(static_cast<intptr_t>(wparam));
    switch (message) {
      // Measuring comes first because FieldTotal depends on field_height_. With a height of 200
      // and a field of 24, list_height_ becomes 176, and SetWindowPos then passes through
      // WM_WINDOWPOSCHANGING, which cuts the control itself to 24.
      case WM_CREATE: {
        if (owner_drawn_) MeasureAtCreation();
        // The height given at creation counts the open list; the control is the field's height.
        RECT rect{};
        GetClientRect(handle(), &rect);
        list_height_ = std::max(0, static_cast<int>(rect.bottom) - FieldTotal());
        SetWindowPos(handle(), nullptr, 0, 0, rect.right, rect.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        *handled = false;
        return 0;
      }
      case WM_DESTROY:
        // The widget goes before the control's record: the open list closes while both are here.
        if (Dropped()) Widget()->HidePopupNow();
        *handled = false;
        return 0;
      case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        // Except for CBS_SIMPLE, any new height is replaced by the field's. A taller request is
        // read as field plus list: 150 with a field of 24 leaves 126 for the list. A request no
        // taller than the field leaves list_height_ as it was.
        if (pos && !(pos->flags & SWP_NOSIZE) && (StyleOf(handle()) & 0x3) != CBS_SIMPLE) {
          if (pos->cy > FieldTotal()) list_height_ = pos->cy - FieldTotal();
          pos->cy = FieldTotal();
        }
        *handled = false;
        return 0;
      }
      case CB_ADDSTRING:
        return Insert(-1, lparam, /*sorted=*/true);
      case CB_INSERTSTRING:
        return Insert(index, lparam, /*sorted=*/false);
      case CB_DELETESTRING:
        return Delete(index);
      case CB_RESETCONTENT:
        Reset();
        return CB_OKAY;
      case CB_GETCOUNT:
        return static_cast<LRESULT>(model_.items.size());
      case CB_GETCURSEL:
        return current_;
      case CB_SETCURSEL:
        // An invalid index, -1 included, clears the selection and the edit field and still returns
        // CB_ERR, so that result does not mean nothing changed.
        Select(Valid(index) ? index : -1);
        ShowSelectedText();
        return Valid(index) ? index : CB_ERR;
      case CB_GETLBTEXT:
        if (!Valid(index) || !lparam) return CB_ERR;
        // Without strings the buffer receives the item's LPARAM value, not text, and
        // CB_GETLBTEXTLEN accordingly reports sizeof(LPARAM).
        if (!HasStrings()) {
          *reinterpret_cast<LPARAM*>(lparam) = model_.items[index].data;
          return sizeof(LPARAM);
        }
        // The caller's buffer holds CB_GETLBTEXTLEN characters and a terminator.
        return CopyText(model_.items[index].text, model_.items[index].text.size() + 1, lparam);
      case CB_GETLBTEXTLEN:
        return Valid(index)
                   ? (HasStrings() ? static_cast<LRESULT>(model_.items[index].text.size()) : sizeof(LPARAM))
                   : CB_ERR;
      case CB_GETITEMDATA:
        return Valid(index) ? model_.items[index].data : CB_ERR;
      case CB_SETITEMDATA:
        if (!Valid(index)) return CB_ERR;
        model_.items[index].data = lparam;
        return TRUE;
      case CB_FINDSTRING:
      case CB_FINDSTRINGEXACT:
        return Find(index, lparam, message == CB_FINDSTRINGEXACT);
      case CB_SELECTSTRING: {
        LRESULT found = Find(index, lparam, /*exact=*/false);
        if (found != CB_ERR) Select(static_cast<int>(found));
        return found;
      }
      case CB_SHOWDROPDOWN:
        // Asking for the state the list is already in does nothing, so no second set of
        // notifications goes out. Opening runs through the virtual showPopup and so through
        // Opening; closing this way counts as a cancel.
        if (wparam && !Dropped()) {
          Widget()->showPopup();
        } else if (!wparam && Dropped()) {
          Close(/*accepted=*/false);
        }
        return TRUE;
      case CB_GETDROPPEDSTATE:
        return Dropped();
      case CB_SETDROPPEDWIDTH:
        if (index < 0) return CB_ERR;
        // The stored width is capped at 32768, but the answer is the width in effect: asking for
        // 100 on a control 150 wide returns 150.
        dropped_width_ = std::min(index, 1 << 15);
        return DroppedWidth();
      case CB_GETDROPPEDWIDTH:
        return DroppedWidth();
      case CB_GETDROPPEDCONTROLRECT: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect) return CB_ERR;
        GetWindowRect(handle(), rect);
        rect->right = rect->left + DroppedWidth();
        // The rectangle covers the field and the list below it, using the remembered list height
        // whether or not the list is open.
        rect->bottom = rect->top + widget()->height() + list_height_;
        return TRUE;
      }
      case CB_SETITEMHEIGHT:
        if (static_cast<int>(lparam) < 1 || lparam > kMaxItemHeight) return CB_ERR;
        // Index -1 means the selection field. Field plus list height is passed to SetWindowPos
        // because WM_WINDOWPOSCHANGING takes the sum apart again, which leaves list_height_
        // unchanged.
        if (index == -1) {
          field_height_ = static_cast<int>(lparam);
          // The control is as high as its field: it takes the new height now, the open list
          // keeping its own.
          if ((StyleOf(handle()) & 0x3) != CBS_SIMPLE)
            SetWindowPos(handle(), nullptr, 0, 0, widget()->width(), FieldTotal() + list_height_,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if ((StyleOf(handle()) & CBS_OWNERDRAWVARIABLE) && Valid(index)) {
          model_.items[index].height = static_cast<int>(lparam);
        } else {
          // Reached for lists without variable heights, whatever the index, and for an index that
          // is not an item: the height then applies to all items without one of their own.
          item_height_ = static_cast<int>(lparam);
        }
        return 0;
      case CB_GETITEMHEIGHT:
        if (index == -1) return FieldHeight();
        return ItemHeight(Valid(index) ? index : 0);
      case CB_SETEXTENDEDUI:
        extended_ui_ = wparam != 0;
        return CB_OKAY;
      case CB_GETEXTENDEDUI:
        return extended_ui_;
      case CB_GETTOPINDEX:
        return 0;
      case CB_INITSTORAGE:
        // Only reserves room, so the item count does not change; a request of kMaxItems or more is
        // ignored and the present capacity is returned.
        if (wparam < static_cast<WPARAM>(kMaxItems)) model_.items.reserve(wparam);
        return static_cast<LRESULT>(model_.items.capacity());
      case CB_LIMITTEXT:
        if (QLineEdit* edit = Widget()->lineEdit())
          edit->setMaxLength(wparam ? static_cast<int>(std::min<WPARAM>(wparam, 32767)) : 32767);
        return TRUE;
      case CB_GETEDITSEL: {
        QLineEdit* edit = Widget()->lineEdit();
        if (!edit) return CB_ERR;
        // Without a selection both ends are the caret position, so a caret after the third
        // character gives 3 and 3.
        int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        int end = edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(start);
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(end);
        return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
      }
      case CB_SETEDITSEL: {
        QLineEdit* edit = Widget()->lineEdit();
        if (!edit) return CB_ERR;
        int length = static_cast<int>(edit->text().size());
        // Both halves are read as signed 16-bit values so that -1 is recognised. In a text of 5
        // characters, start 2 and end -1 become setSelection(2, 3), which selects from the third
        // character to the end.
        int start = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam)));
        int end = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lparam)));
        if (start < 0) {
          edit->deselect();
          return TRUE;
        }
        // A negative end, or one past the text, means the end of the text.
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
        edit->setSelection(start, end - start);
        return TRUE;
      }
      case WM_SETTEXT:
        return SetText(lparam ? reinterpret_cast<const char16_t*>(lparam) : u"");
      case WM_GETTEXT:
        return CopyText(Text(), wparam, lparam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(Text().size());
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        MouseDown(message, wparam, lparam);
        return 0;
      case WM_LBUTTONUP:
      case WM_MOUSEMOVE:
        if (Widget()->isEditable()) Forward(message, wparam, lparam);
        return 0;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // KeyDown takes the keys that belong to the list; the rest reach the edit field if there
        // is one and are otherwise swallowed.
        if (KeyDown(static_cast<int>(wparam), message == WM_SYSKEYDOWN)) return 0;
        if (Widget()->isEditable()) Forward(message, wparam, lparam);
        return 0;
      case WM_CHAR:
        if (Widget()->isEditable()) Forward(message, wparam, lparam);
        return 0;
    }
    if (extended_) return Extended(message, wparam, lparam, handled);
    *handled = false;
    return 0;
  }

  // Arrows and characters are claimed at all times, so a dialog does not use the arrow keys to
  // move between its controls.
  LRESULT DialogCode(const MSG* msg) override {
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    // While the list is open Enter and Esc close it instead of reaching the dialog.
    if (Dropped() && msg && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
      code |= DLGC_WANTALLKEYS;
    return code;
  }

  // Losing the focus cancels an open list first, so the parent gets the closing notifications
  // before CBN_KILLFOCUS.
  void FocusChanged(bool focused) override {
    if (!focused && Dropped()) Close(/*accepted=*/false);
    Widget()->update();  // the focus cue
    Command(focused ? CBN_SETFOCUS : CBN_KILLFOCUS);
  }

  /// Before Qt's popup opens (from the control or from Qt itself).
  void Opening() {
    // The parent may ask for the list again while it handles CBN_DROPDOWN; that nested call ends
    // here instead of sending the notification a second time.
    if (opening_) return;
    opening_ = true;
    HWND self = handle();
    Command(CBN_DROPDOWN);  // the parent may fill the list now
    // The handler of CBN_DROPDOWN may have destroyed this control, so no member may be touched
    // before this test.
    if (ControlOf(self) != this) return;
    opening_ = false;
    // Each opening starts as a cancel with no change; a choice, Enter or a click on an item sets
    // these before the list closes.
    accepted_ = false;
    changed_while_open_ = false;
    // The popup's delegate, filter and width must be in place before Qt shows it. The highlight is
    // set after that, from the control's own selection.
    if (!popup_made_) MakePopup();
    Widget()->view()->setMinimumWidth(DroppedWidth());
    Widget()->ShowPopupNow();
    if (Valid(current_)) Widget()->view()->setCurrentIndex(model_.index(current_));
  }

  /// After Qt's popup closed, by the control or by Qt (a click in the list or elsewhere).
  void Closed() {
    if (closing_) return;
    // Qt may call hidePopup when nothing is visible. The call is passed on if a popup exists, but
    // no closing notifications are sent for a list that was not open.
    if (!Dropped()) {
      if (popup_made_) Widget()->HidePopupNow();
      return;
    }
    // Hiding the popup raises the Hide event that PopupFilter reports to PopupHidden. The flag
    // makes that report do nothing, so Notices runs once, from here.
    closing_ = true;
    Widget()->HidePopupNow();
    closing_ = false;
    Notices();
  }

  /// Qt's popup went away by itself (a click outside it).
  void PopupHidden() {
    if (!closing_ && !opening_) Notices();
  }

  // Sends the closing notifications in order: CBN_SELENDOK or CBN_SELENDCANCEL, CBN_CLOSEUP, then
  // CBN_SELCHANGE if the choice changed while the list was open. The parent may destroy the
  // control in each of them, hence the local copies and the lookups between.
  void Notices() {
    HWND self = handle();
    bool changed = changed_while_open_;
    changed_while_open_ = false;
    Command(accepted_ ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (ControlOf(self) != this) return;
    Command(CBN_CLOSEUP);
    if (changed && ControlOf(self) == this) Command(CBN_SELCHANGE);
  }

  void Accept() { accepted_ = true; }

  // The height inside the frame: the one set or measured if there is one, else the font's height
  // plus 4 pixels.
  int FieldHeight() const {
    return field_height_ > 0 ? field_height_ : QFontMetrics(MeasuredFont()).height() + 4;
  }
  /// The control's own height: the selection field with its frame.
  int FieldTotal() const {
    // The 6 pixels are the frame. An owner-drawn field gets exactly what was asked; otherwise Qt's
    // own height is the minimum, so a field of 20 gives 26, or 30 if Qt wants 30.
    if (owner_drawn_) return FieldHeight() + 6;
    const int asked = MeasuresLentFont() ? MadeHeight(Widget()) : Widget()->sizeHint().height();
    return std::max(asked, FieldHeight() + 6);
  }
  // The item's own height wins under CBS_OWNERDRAWVARIABLE, then the height shared by all items,
  // then the font's height plus 2 pixels. An invalid index such as -1 skips the first step.
  int ItemHeight(int index) const {
    if ((StyleOf(handle()) & CBS_OWNERDRAWVARIABLE) && Valid(index) && model_.items[index].height > 0)
      return model_.items[index].height;
    return item_height_ > 0 ? item_height_ : QFontMetrics(MeasuredFont()).height() + 2;
  }
  UINT Id() const { return static_cast<UINT>(GetDlgCtrlID(handle())); }
  // popup_made_ is tested first because Qt's view() builds the popup on demand, and merely asking
  // whether it is open should not do that.
  bool Dropped() const { return popup_made_ && Widget()->view()->isVisible(); }

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(model_.items.size()); }
  bool HasStrings() const { return !owner_drawn_ || (StyleOf(handle()) & CBS_HASSTRINGS); }
  int DroppedWidth() const { return std::max(dropped_width_, widget()->width()); }

  // What stands in the edit field wins over the selection, so typed text is returned even when it
  // matches no item. Without an edit field and without strings the result is empty.
  std::u16string Text() const {
    if (QLineEdit* edit = Widget()->lineEdit()) return FromQt(edit->text());
    return Valid(current_) && HasStrings() ? model_.items[current_].text : std::u16string();
  }

  LRESULT SetText(const std::u16string& text) {
    DefWindowProcW(handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (QLineEdit* edit = Widget()->lineEdit()) {
      quiet_ = true;
      edit->setText(ToQt(text));
      // The caret stands at the start of a text set this way, nothing selected.
      edit->setCursorPosition(0);
      quiet_ = false;
      return TRUE;
    }
    // A drop-down list shows only its items: the text selects the item that starts with it.
    LRESULT found = Find(-1, reinterpret_cast<LPARAM>(text.c_str()), /*exact=*/false);
    // When no item starts with the text, the selection stays as it was and CB_ERR is returned.
    if (found == CB_ERR) return CB_ERR;
    Select(static_cast<int>(found));
    return TRUE;
  }

  void MeasureAtCreation() {
    bool variable = (StyleOf(handle()) & CBS_OWNERDRAWVARIABLE) != 0;
    // Item number -1 asks the parent for the selection field's height. Variable items are not
    // asked about here, since Place measures each as it is inserted.
    field_height_ = Measure(static_cast<UINT>(-1), 0, FieldHeight());
    if (!variable) item_height_ = Measure(0, 0, ItemHeight(0));
  }

  // Asks the parent for a height with WM_MEASUREITEM. The structure already holds the fallback, so
  // a parent that leaves it alone gets that height. Answers are clamped: 0 becomes 1 and 400
  // becomes 255.
  int Measure(UINT item, LPARAM data, int fallback) {
    HWND parent = GetParent(handle());
    if (!parent) return fallback;
    MEASUREITEMSTRUCT measure{ODT_COMBOBOX,
                              Id(),
                              item,
                              static_cast<UINT>(widget()->width()),
                              static_cast<UINT>(fallback),
                              static_cast<ULONG_PTR>(data)};
    SendMessageW(parent, WM_MEASUREITEM, Id(), reinterpret_cast<LPARAM>(&measure));
    return std::clamp(static_cast<int>(measure.itemHeight), 1, kMaxItemHeight);
  }

  // A negative position appends and one beyond the count fails. Sorting applies to CB_ADDSTRING
  // only, which is why CB_INSERTSTRING keeps the caller's position even under CBS_SORT.
  LRESULT Insert(int at, LPARAM text_or_data, bool sorted) {
    if (model_.items.size() >= static_cast<size_t>(kMaxItems)) return CB_ERRSPACE;
    ComboItem item;
    if (HasStrings()) {
      item.text = text_or_data ? reinterpret_cast<const char16_t*>(text_or_data) : u"";
    } else {
      item.data = text_or_data;
    }
    int count = static_cast<int>(model_.items.size());
    if (at > count) return CB_ERR;
    if (at < 0) at = count;
    if (sorted && !extended_ && (StyleOf(handle()) & CBS_SORT) && HasStrings()) {
      QString key = ToQt(item.text);
      // Walks to the first item greater than the new text, ignoring case, so equal texts keep
      // their order of arrival: "pear" added to "apple", "Pear", "plum" goes in at 2.
      at = 0;
      while (at < count && QString::compare(ToQt(model_.items[at].text), key, Qt::CaseInsensitive) <= 0) ++at;
    }
    return Place(at, std::move(item));
  }

  // Shared by both kinds of insertion. The height is measured before the item enters the model, so
  // Qt already finds it when it lays out the new row.
  LRESULT Place(int at, ComboItem item) {
    if (owner_drawn_ && (StyleOf(handle()) & CBS_OWNERDRAWVARIABLE))
      item.height = Measure(static_cast<UINT>(at), item.data, ItemHeight(-1));
    // Qt selects the first item put into an empty combo box by itself. quiet_ keeps that from
    // being taken for the user's choice, and SyncCurrent then restores the control's own
    // selection.
    quiet_ = true;
    model_.Insert(at, std::move(item));
    quiet_ = false;
    // The selected item moves down when something goes in at or above it: with item 2 selected, an
    // insertion at 1 or 2 makes it 3, one at 3 leaves it.
    if (current_ >= at) ++current_;
    SyncCurrent();
    return at;
  }

  LRESULT Delete(int index) {
    if (!Valid(index)) return CB_ERR;
    if (extended_) NotifyItem(CBEN_DELETEITEM, index);
    // The parent may have changed the list while handling CBEN_DELETEITEM, so the index is tested
    // again before the removal.
    if (!Valid(index)) return CB_ERR;
    quiet_ = true;
    model_.Remove(index);
    quiet_ = false;
    // Deleting the selected item leaves no selection. Deleting one above it shifts the index: with
    // 4 selected, removing 1 makes it 3.
    current_ = current_ == index ? -1 : current_ > index ? current_ - 1 : current_;
    SyncCurrent();
    return static_cast<LRESULT>(model_.items.size());
  }

  void Reset() {
    // The notifications go out before the model is cleared, because each carries the contents of
    // the item it is about.
    if (extended_)
      for (int i = 0; i < static_cast<int>(model_.items.size()); ++i) NotifyItem(CBEN_DELETEITEM, i);
    quiet_ = true;
    model_.Clear();
    current_ = -1;
    SyncCurrent();
    if (QLineEdit* edit = Widget()->lineEdit()) edit->clear();
    quiet_ = false;
  }

  // Changes the selection without telling the parent; callers acting for the user send
  // CBN_SELCHANGE themselves.
  void Select(int index) {
    current_ = index;
    SyncCurrent();
  }

  /// The edit field shows the selected item's text, or nothing without a selection, even when
  /// the selection stays where it was and the field holds something typed since.
  void ShowSelectedText() {
    QLineEdit* edit = Widget()->lineEdit();
    if (!edit) return;
    quiet_ = true;
    edit->setText(Valid(current_) ? ToQt(model_.items[current_].text) : QString());
    quiet_ = false;
  }

  // Pushes current_ into Qt, never the other way. quiet_ makes ChosenInQt ignore the signal that
  // setCurrentIndex raises, so a selection made by the program sends no notification.
  void SyncCurrent() {
    quiet_ = true;
    if (Widget()->currentIndex() != current_) Widget()->setCurrentIndex(current_);
    quiet_ = false;
    widget()->update();
  }

  // Searches all items once, beginning after start and wrapping round. With 5 items and start 2
  // the order is 3, 4, 0, 1, 2, so the start item comes last; a start outside the list begins at
  // 0.
  LRESULT Find(int start, LPARAM wanted, bool exact) const {
    int count = static_cast<int>(model_.items.size());
    if (count == 0) return CB_ERR;
    QString key = HasStrings() && wanted ? ToQt(reinterpret_cast<const char16_t*>(wanted)) : QString();
    int first = start < 0 || start >= count ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
      int i = (first + n) % count;
      const ComboItem& item = model_.items[i];
      if (!HasStrings()) {
        // Without strings the wanted value is compared with each item's data as a number, not read
        // as a pointer to text.
        if (item.data == wanted) return i;
        continue;
      }
      QString text = ToQt(item.text);
      if (exact ? QString::compare(text, key, Qt::CaseInsensitive) == 0
                : text.startsWith(key, Qt::CaseInsensitive))
        return i;
    }
    return CB_ERR;
  }

  /// Qt changed its current index: a choice in its popup, or typing that matched an item.
  void ChosenInQt(int index) {
    // Changes the control makes itself arrive with quiet_ set and are dropped here, as is an index
    // that is already current.
    if (quiet_ || index == current_) return;
    current_ = index;
    // While the list is open or closing, the choice is only recorded, and Notices reports it after
    // CBN_CLOSEUP. Otherwise CBN_SELCHANGE goes out at once.
    if (Dropped() || closing_) {
      changed_while_open_ = true;
      accepted_ = true;
      return;
    }
    Command(CBN_SELCHANGE);
  }

  /// The user moved the selection (keys): the control's selection, then CBN_SELCHANGE.
  void MoveTo(int index) {
    // The list must not be empty, or the upper bound would be -1; KeyDown returns before this for
    // an empty list. Moving past either end stops at the first or last item, and staying put sends
    // nothing.
    index = std::clamp(index, 0, static_cast<int>(model_.items.size()) - 1);
    if (index == current_) return;
    Select(index);
    if (Dropped()) Widget()->view()->setCurrentIndex(model_.index(index));
    Command(CBN_SELCHANGE);
  }

  void Close(bool accepted) {
    // Set before Closed runs, since Notices reads it to choose between CBN_SELENDOK and
    // CBN_SELENDCANCEL.
    accepted_ = accepted;
    Closed();
  }

  // Returns true when the key was used up by the list, and false when it should go on to the edit
  // field.
  bool KeyDown(int key, bool alt) {
    int count = static_cast<int>(model_.items.size());
    bool dropped = Dropped();
    if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
      if (dropped) {
        Close(/*accepted=*/true);
      } else {
        Widget()->showPopup();
      }
      return true;
    }
    if (dropped && key == VK_RETURN) {
      Close(/*accepted=*/true);
      return true;
    }
    if (dropped && key == VK_ESCAPE) {
      Close(/*accepted=*/false);
      return true;
    }
    // With no items there is nothing to move to, but Up and Down are still taken so that they do
    // not reach the edit field.
    if (count == 0) return key == VK_UP || key == VK_DOWN;
    // A page keeps one item of overlap: 30 visible items make 29 steps. From item 5 of 40, Page
    // Down goes to 34 and the next one stops at 39.
    int page = std::max(1, Widget()->maxVisibleItems() - 1);
    switch (key) {
      case VK_DOWN:
        MoveTo(current_ < 0 ? 0 : current_ + 1);
        return true;
      case VK_UP:
        MoveTo(current_ < 0 ? 0 : current_ - 1);
        return true;
      case VK_HOME:
      case VK_END:
        if (Widget()->isEditable() && !dropped) return false;  // the edit field's
        MoveTo(key == VK_HOME ? 0 : count - 1);
        return true;
      case VK_NEXT:
        MoveTo(std::max(current_, 0) + page);
        return true;
      case VK_PRIOR:
        MoveTo(current_ - page);
        return true;
    }
    return false;
  }

  void MouseDown(UINT message, WPARAM keys, LPARAM lparam) {
    HWND self = handle();
    if (GetFocus() != self) SetFocus(self);
    // Taking the focus sends notifications, and the parent may destroy the control in them.
    if (ControlOf(self) != this) return;
    QStyleOptionComboBox option;
    option.initFrom(widget());
    option.editable = Widget()->isEditable();
    // The style knows where the arrow lies. In an editable combo box only a press there toggles
    // the list and the rest goes to the edit field; in a drop-down list a press anywhere toggles
    // it.
    QRect arrow =
        widget()->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, widget());
    QPoint at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    if (Widget()->isEditable() && !arrow.contains(at)) {
      Forward(message, keys, lparam);
      return;
    }
    if (Dropped()) {
      Close(/*accepted=*/false);
    } else {
      Widget()->showPopup();
    }
  }

  // Qt's popup, made when the list first opens: the user's input in it is Qt's (it is a window
  // of its own, as the platform's list is), watched so that a release on an item or Enter
  // accepts (Qt then picks the item and closes).
  void MakePopup() {
    // Set at the start, so the delegate and the filter are installed once for the life of the
    // control.
    popup_made_ = true;
    HWND handle = this->handle();
    Widget()->setItemDelegate(new ItemDelegate(handle, Widget()));
    if (QWidget* container = Widget()->view()->parentWidget()) Unwatch(container);
    class PopupFilter final : public QObject {
     public:
      PopupFilter(HWND handle, QObject* parent) : QObject(parent), handle_(handle) {}
      bool eventFilter(QObject* object, QEvent* event) override {
        auto* self = static_cast<Combo*>(ControlOf(handle_));
        // The filter belongs to the view and finds the control by handle, so events that arrive
        // when the control is no longer registered pass through untouched.
        if (!self) return false;
        if (event->type() == QEvent::MouseButtonRelease) {
          auto* view = self->Widget()->view();
          QPoint at =
              view->viewport()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
          // A release over empty space below the items is not a choice, so the list would then
          // close as cancelled.
          if (view->indexAt(at).isValid()) self->Accept();
        } else if (event->type() == QEvent::Hide && object == self->Widget()->view()->parentWidget()) {
          self->PopupHidden();
        } else if (event->type() == QEvent::KeyPress) {
          int key = static_cast<QKeyEvent*>(event)->key();
          if (key == Qt::Key_Return || key == Qt::Key_Enter) self->Accept();
        }
        // The filter only observes: returning false lets Qt handle the event as usual.
        return false;
      }

     private:
      HWND handle_;
    };
    auto* filter = new PopupFilter(handle, Widget()->view());
    // Three objects are watched because the events arrive at different ones: keys at the view,
    // mouse releases at its viewport, and Hide at the container around them.
    Widget()->view()->installEventFilter(filter);
    Widget()->view()->viewport()->installEventFilter(filter);
    if (QWidget* container = Widget()->view()->parentWidget()) container->installEventFilter(filter);
  }

  // -------------------------------------------------------------------------------------------
  // The extended combo box's own messages.

  LRESULT Extended(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    switch (message) {
      case CBEM_INSERTITEMW: {
        auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lparam);
        if (!item || model_.items.size() >= static_cast<size_t>(kMaxItems)) return -1;
        int count = static_cast<int>(model_.items.size());
        // A negative position or one beyond the count appends instead of failing, unlike
        // CB_INSERTSTRING.
        int at = item->iItem < 0 || item->iItem > count ? count : static_cast<int>(item->iItem);
        ComboItem record;
        ApplyItem(item, &record);
        at = static_cast<int>(Place(at, std::move(record)));
        NotifyItem(CBEN_INSERTITEM, at);
        return at;
      }
      case CBEM_SETITEMW: {
        auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lparam);
        if (!item) return FALSE;
        // Item -1 is the selection field: the current item here.
        int index = item->iItem == -1 ? current_ : static_cast<int>(item->iItem);
        if (!Valid(index)) return FALSE;
        ApplyItem(item, &model_.items[index]);
        model_.Changed(index);
        widget()->update();
        return TRUE;
      }
      case CBEM_GETITEMW: {
        auto* item = reinterpret_cast<COMBOBOXEXITEMW*>(lparam);
        if (!item) return FALSE;
        int index = item->iItem == -1 ? current_ : static_cast<int>(item->iItem);
        if (!Valid(index)) return FALSE;
        const ComboItem& record = model_.items[index];
        // Text is copied only if the caller asked for it and supplied a buffer with room. Each
        // other field is likewise filled only when its mask bit is set.
        if ((item->mask & CBEIF_TEXT) && item->pszText && item->cchTextMax > 0)
          CopyText(record.text, static_cast<WPARAM>(item->cchTextMax),
                   reinterpret_cast<LPARAM>(item->pszText));
        if (item->mask & CBEIF_IMAGE) item->iImage = record.image;
        if (item->mask & CBEIF_SELECTEDIMAGE) item->iSelectedImage = record.selected_image;
        if (item->mask & CBEIF_INDENT) item->iIndent = record.indent;
        if (item->mask & CBEIF_LPARAM) item->lParam = record.data;
        return TRUE;
      }
      case CBEM_SETIMAGELIST: {
        HIMAGELIST previous = model_.images;
        model_.images = reinterpret_cast<HIMAGELIST>(lparam);
        // Without an image list the icon size goes back to 16 by 16. The previous list is
        // returned, so the sender can dispose of it.
        int cx = 16, cy = 16;
        if (model_.images) ImageList_GetIconSize(model_.images, &cx, &cy);
        Widget()->setIconSize(QSize(cx, cy));
        widget()->update();
        return reinterpret_cast<LRESULT>(previous);
      }
      case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(model_.images);
      case CBEM_GETCOMBOCONTROL:
        // One window plays both parts, so the inner combo box is the control itself.
        return reinterpret_cast<LRESULT>(handle());
      case CBEM_GETEDITCONTROL:
        return 0;
      case CBEM_SETEXTENDEDSTYLE:
      case CBEM_SETEXSTYLE: {
        DWORD previous = ex_style_;
        // A mask of 0 means all bits, as does CBEM_SETEXSTYLE. With style 0x5, mask 0x4 and value
        // 0, only bit 0x4 is cleared and 0x1 remains.
        DWORD mask = message == CBEM_SETEXTENDEDSTYLE && wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
        ex_style_ = (ex_style_ & ~mask) | (static_cast<DWORD>(lparam) & mask);
        return previous;
      }
      case CBEM_GETEXTENDEDSTYLE:
        return ex_style_;
      case CBEM_HASEDITCHANGED: {
        bool changed = edit_changed_;
        // Asking resets the flag, so each answer covers the time since the last question.
        edit_changed_ = false;
        return changed;
      }
    }
    *handled = false;
    return 0;
  }

  // Copies only the fields named in the mask, so the others keep their values. A text pointer of
  // -1 is the platform's callback marker, not an address, and leaves the text alone; the indent is
  // held to 0 to 64 levels.
  static void ApplyItem(const COMBOBOXEXITEMW* item, ComboItem* record) {
    if ((item->mask & CBEIF_TEXT) && item->pszText != reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1)))
      record->text = item->pszText ? item->pszText : u"";
    if (item->mask & CBEIF_IMAGE) record->image = item->iImage;
    if (item->mask & CBEIF_SELECTEDIMAGE) record->selected_image = item->iSelectedImage;
    if (item->mask & CBEIF_INDENT) record->indent = std::clamp(item->iIndent, 0, 64);
    if (item->mask & CBEIF_LPARAM) record->data = item->lParam;
  }

  // The index must be valid. The text is copied first, so the pointer handed to the parent stays
  // good during the notification even if the parent changes the items.
  void NotifyItem(UINT code, int index) {
    NMCOMBOBOXEXW notice{};
    notice.ceItem.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    notice.ceItem.iItem = index;
    const ComboItem& item = model_.items[index];
    std::u16string text = item.text;
    notice.ceItem.pszText = text.data();
    notice.ceItem.cchTextMax = static_cast<int>(text.size() + 1);
    notice.ceItem.iImage = item.image;
    notice.ceItem.iSelectedImage = item.selected_image;
    notice.ceItem.iIndent = item.indent;
    notice.ceItem.lParam = item.data;
    Notify(&notice.hdr, code);
  }

  ComboModel model_;
  bool extended_;
  bool owner_drawn_ = false;
  // Set while the control itself changes Qt's index or text, so that the resulting signals are not
  // mistaken for the user's actions.
  bool quiet_ = false;
  bool opening_ = false;
  bool closing_ = false;
  // Whether the open list will be reported as accepted or cancelled when it closes; each opening
  // resets it.
  bool accepted_ = false;
  bool changed_while_open_ = false;
  bool popup_made_ = false;
  bool extended_ui_ = false;
  bool edit_changed_ = false;
  // The selection as the platform sees it, -1 for none. Insertions, deletions and resets must
  // adjust it, and SyncCurrent then carries it to Qt.
  int current_ = -1;
  int dropped_width_ = 0;
  // Height left for the list below the field, taken from the sizes the control is given.
  int list_height_ = 0;
  // Zero in this and in item_height_ means not set, and the height then comes from the font.
  int field_height_ = 0;
  int item_height_ = 0;
  DWORD ex_style_ = 0;
};

// Yields null for a handle with no control and for a control of another kind, so callers must test
// the result.
Combo* ComboOf(HWND handle) {
  return dynamic_cast<Combo*>(ControlOf(handle));
}

// Qt calls this for its own reasons as well, so openings started by Qt also send CBN_DROPDOWN
// first.
void ComboWidget::showPopup() {
  if (Combo* combo = ComboOf(handle_)) {
    combo->Opening();
  } else {
    QComboBox::showPopup();
  }
}

void ComboWidget::hidePopup() {
  if (Combo* combo = ComboOf(handle_)) {
    combo->Closed();
  } else {
    QComboBox::hidePopup();
  }
}

// Index -1 stands for an empty selection field: itemID becomes 0xFFFFFFFF and itemData stays 0.
DRAWITEMSTRUCT DrawItemOf(const Combo& combo, int index, UINT state) {
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_COMBOBOX;
  draw.CtlID = combo.Id();
  draw.itemID = static_cast<UINT>(index);
  draw.itemAction = ODA_DRAWENTIRE;
  draw.itemState = state | (IsWindowEnabled(combo.handle()) ? 0 : ODS_DISABLED);
  if (index >= 0 && index < static_cast<int>(combo.model().items.size()))
    draw.itemData = static_cast<ULONG_PTR>(combo.model().items[index].data);
  return draw;
}

void ComboWidget::paintEvent(QPaintEvent* event) {
  Combo* combo = ComboOf(handle_);
  if (!combo || !combo->owner_drawn()) {
    QComboBox::paintEvent(event);
    // A drop-down list shows the focus on its field; an editable one has its caret.
    if (!isEditable() && ShowsFocusCue(handle_)) {
      QStyleOptionComboBox option;
      initStyleOption(&option);
      QPainter painter(this);
      DrawFocusCue(&painter,
                   style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this));
    }
    return;
  }
  // The frame and the arrow are Qt's; the selection field is the parent's to paint.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Text and icon are emptied so that the style has only the frame and arrow to draw, leaving the
  // field to the parent.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The field is drawn as selected while the combo box has the focus.
  UINT state = ODS_COMBOBOXEDIT | (GetFocus() == handle_ ? ODS_SELECTED | ODS_FOCUS : 0);
  QImage image = PaintOwnerDrawn(handle_, field.size(), palette().color(QPalette::Base),
                                 DrawItemOf(*combo, combo->current(), state));
  painter.drawImage(field.topLeft(), image);
}

void ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  Combo* combo = ComboOf(handle_);
  if (combo && combo->owner_drawn()) {
    UINT state = (option.state & QStyle::State_Selected) ? ODS_SELECTED | ODS_FOCUS : 0;
    QImage image = PaintOwnerDrawn(handle_, option.rect.size(), option.palette.color(QPalette::Base),
                                   DrawItemOf(*combo, index.row(), state));
    painter->drawImage(option.rect.topLeft(), image);
    return;
  }
  QStyleOptionViewItem indented = option;
  // The left edge moves by 10 pixels a level, so indent 2 starts 20 pixels in. sizeHint adds the
  // same amount to the width, and the two must stay in step or indented text is cut off.
  indented.rect.setLeft(option.rect.left() + kIndentPixels * index.data(ComboModel::kIndentRole).toInt());
  QStyledItemDelegate::paint(painter, indented, index);
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  Combo* combo = ComboOf(handle_);
  // The width is Qt's, but the height has to match what the parent was told or asked for, since it
  // paints the whole row.
  if (combo && combo->owner_drawn()) return QSize(size.width(), combo->ItemHeight(index.row()));
  return QSize(size.width() + kIndentPixels * index.data(ComboModel::kIndentRole).toInt(), size.height());
}

}  // namespace

// Both window classes are served by the same Combo; the last argument alone decides whether it
// acts as the extended one.
void RegisterComboBoxClasses() {
  RegisterControlClass(WC_COMBOBOXW,
                       [](Window* w, QWidget* p) -> Control* { return new Combo(w, p, false); });
  RegisterControlClass(WC_COMBOBOXEXW,
                       [](Window* w, QWidget* p) -> Control* { return new Combo(w, p, true); });
}

}  // namespace zelvo::ui

// Measures each item's text in the combo's own font and widens the open list to fit the longest;
// it never narrows it. Texts are read up to max_text characters, and images and indents are not
// counted, so margin has to cover them.
void WidenComboExDropDown(HWND combo, int max_text, int margin) {
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  if (count <= 0 || max_text <= 0) return;
  HDC dc = GetDC(combo);
  if (!dc) return;
  HGDIOBJ previous = nullptr;
  if (auto font = reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0))) previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  std::vector<char16_t> text(static_cast<size_t>(max_text) + 1);
  LONG widest = 0;
  for (int i = 0; i < count; ++i) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = i;
    item.pszText = text.data();
    item.cchTextMax = max_text + 1;
    // Cleared for each item, so one whose text is not filled in does not get measured with the
    // previous item's.
    text[0] = u'\0';
    if (!SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
    SIZE extent{};
    const auto length = static_cast<int>(std::char_traits<char16_t>::length(text.data()));
    if (GetTextExtentPoint32W(dc, text.data(), length, &extent))
      widest = std::max(widest, extent.cx + metrics.tmAveCharWidth);
  }
  // The combo's font must be out of the DC before the DC is released.
  if (previous) SelectObject(dc, previous);
  ReleaseDC(combo, dc);
  // With a widest text of 126 including the spare character, borders of 1, a scroll bar of 17 and
  // a margin of 10, the width is 126 + 2 + 17 + 10 = 155.
  const LONG width = widest + 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXVSCROLL) + margin;
  if (width > static_cast<LONG>(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0)))
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

// Saves a picture of the open list as a PNG. It returns FALSE if the handle is not a combo box,
// the list is closed, the path is null or the file cannot be written.
BOOL SaveComboListPng(HWND handle, const char* path) {
  zelvo::ui::Combo* combo = zelvo::ui::ComboOf(handle);
  if (!combo || !path || !combo->Dropped()) return FALSE;
  // The container around the view is preferred, so the picture includes the popup's frame.
  QWidget* popup = combo->Widget()->view()->parentWidget();
  if (!popup) popup = combo->Widget()->view();
  return popup->grab().toImage().save(QString::fromUtf8(path), "PNG") ? TRUE : FALSE;
}
