// Buttons (push, check, radio, group box), edits (one line and multi-line) and statics.
#include <malloc.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QProxyStyle>
#include <QScrollBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>

#include "platform/ui/controls/src/common_internal.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/icons.h"

namespace zelvo::ui {
namespace {

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// ---------------------------------------------------------------------------------------------
// Button.

// A group box as the platform draws it: an etched frame whose top line runs through the
// middle of the title, the title on the control's background over the line.
class GroupBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height() / 2;
    const QRect frame = rect().adjusted(0, line, 0, 0);
    auto colour = [](int index) {
      COLORREF c = GetSysColor(index);
      return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    painter.setPen(colour(COLOR_BTNSHADOW));
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    painter.setPen(colour(COLOR_BTNHIGHLIGHT));
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    if (title().isEmpty()) return;
    constexpr int kIndent = 8;  // the title's place from the left edge, a space on each side
    const int space = metrics.horizontalAdvance(QLatin1Char(' ')) / 2;
    const QRect text(kIndent, 0, metrics.horizontalAdvance(title()), metrics.height());
    painter.fillRect(text.adjusted(-space, 0, space, 0), palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
  }
};

// A BS_OWNERDRAW button: the parent paints it whole on WM_DRAWITEM, each time it is shown.
class OwnerDrawnButton final : public QPushButton {
 public:
  OwnerDrawnButton(HWND handle, QWidget* parent) : QPushButton(parent), handle_(handle) { setAutoDefault(false); }

 protected:
  void paintEvent(QPaintEvent*) override {
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = static_cast<UINT>(GetDlgCtrlID(handle_));
    draw.itemAction = ODA_DRAWENTIRE;
    if (isDown()) draw.itemState |= ODS_SELECTED;
    if (GetFocus() == handle_) draw.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(handle_)) draw.itemState |= ODS_DISABLED;
    QImage image = PaintOwnerDrawn(handle_, size(), palette().color(QPalette::Button), draw);
    QPainter(this).drawImage(0, 0, image);
  }

 private:
  HWND handle_;
};

// A push button as the platform draws it: the default button has the heavier border, and the
// button that has the keyboard shows a dotted rectangle inside its face once the window shows
// focus cues. The style's own focus frame is left out: it looks like the default border, so a
// dialog would show two framed buttons and no way to tell which one Space acts on.
class PushButton final : public QPushButton {
 public:
  PushButton(HWND handle, QWidget* parent) : QPushButton(parent), handle_(handle) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (ShowsFocusCue(handle_)) {
      constexpr int kInset = 4;  // inside the border and its bevel
      DrawFocusCue(&painter, rect().adjusted(kInset, kInset, -kInset, -kInset));
    }
  }

 private:
  HWND handle_;
};

class Button final : public Control {
 public:
  Button(Window* window, QWidget* parent) : Control(window->handle, Make(window, parent)), text_() {
    // A group box is a frame, not a Qt button: nothing to click.
    if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
      QObject::connect(button, &QAbstractButton::clicked, [handle = window->handle] {
        if (auto* control = static_cast<Button*>(ControlOf(handle))) control->Clicked();
      });
    }
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    switch (message) {
      case WM_SETTEXT:
        DefWindowProcW(handle(), message, wparam, lparam);
        text_ = lparam ? reinterpret_cast<const char16_t*>(lparam) : u"";
        if (auto* box = qobject_cast<QGroupBox*>(widget())) {
          box->setTitle(ToQt(text_));
        } else if (button) {
          button->setText(ToQt(text_));
          // Qt would make "&x" an Alt+X shortcut of its own; the dialog manager answers
          // mnemonics (IsDialogMessage), with Alt or typed alone, in one place.
          button->setShortcut(QKeySequence());
        }
        return TRUE;
      case BM_GETCHECK:
        return check_;
      case BM_SETCHECK:
        SetCheck(static_cast<UINT>(wparam));
        return 0;
      case BM_GETSTATE:
        return check_ | (GetFocus() == handle() ? BST_FOCUS : 0);
      case BM_SETSTYLE: {
        DWORD style = (StyleOf(handle()) & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
        SetWindowLongPtrW(handle(), GWL_STYLE, static_cast<LONG>(style));
        if (auto* push = qobject_cast<QPushButton*>(widget())) push->setDefault(Type() == BS_DEFPUSHBUTTON);
        return 0;
      }
      case BM_CLICK:
        if (IsWindowEnabled(handle())) Clicked();
        return 0;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG*) override {
    switch (Type()) {
      case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      case BS_PUSHBUTTON:
      case BS_OWNERDRAW:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
      case BS_GROUPBOX:
        return DLGC_STATIC;
    }
    return DLGC_BUTTON;
  }

  void FocusChanged(bool focused) override {
    if (StyleOf(handle()) & BS_NOTIFY) Command(focused ? BN_SETFOCUS : BN_KILLFOCUS);
  }

  // The edges and bars its styles ask for lie outside its client area.
  bool DrawsOwnFrame() const override { return false; }

  // Push buttons ask as buttons (and keep their face); check boxes, radio buttons and group
  // boxes as statics, as the platform's do.
  UINT ColorMessage() const override {
    switch (Type()) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
      case BS_OWNERDRAW:
        return WM_CTLCOLORBTN;
    }
    return WM_CTLCOLORSTATIC;
  }

 private:
  static QWidget* Make(Window* window, QWidget* parent) {
    QAbstractButton* button = nullptr;
    switch (window->style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        button = new QCheckBox(parent);
        break;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: {
        auto* radio = new QRadioButton(parent);
        radio->setAutoExclusive(false);  // groups are the dialog's, by WS_GROUP
        button = radio;
        break;
      }
      case BS_GROUPBOX:
        return new GroupBox(parent);
      case BS_OWNERDRAW:
        return new OwnerDrawnButton(window->handle, parent);
      default: {
        auto* push = new PushButton(window->handle, parent);
        push->setAutoDefault(false);
        push->setDefault((window->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        button = push;
        break;
      }
    }
    return button;
  }

  DWORD Type() const { return StyleOf(handle()) & BS_TYPEMASK; }

  void SetCheck(UINT check) {
    check_ = check;
    if (auto* box = qobject_cast<QCheckBox*>(widget())) {
      box->setTristate(Type() == BS_3STATE || Type() == BS_AUTO3STATE);
      box->setCheckState(check == BST_CHECKED         ? Qt::Checked
                         : check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget())) {
      radio->setChecked(check == BST_CHECKED);
    }
  }

  // A click: automatic kinds change their own state (an automatic radio button unchecks the
  // others of its group), then the parent hears BN_CLICKED.
  void Clicked() {
    HWND self = handle();
    switch (Type()) {
      case BS_AUTOCHECKBOX:
        SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
      case BS_AUTO3STATE:
        SetCheck((check_ + 1) % 3);
        break;
      case BS_AUTORADIOBUTTON: {
        HWND parent = GetParent(self);
        for (HWND other = GetNextDlgGroupItemAll(parent, self); other && other != self;
             other = GetNextDlgGroupItemAll(parent, other)) {
          if (SendMessageW(other, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
            SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        SetCheck(BST_CHECKED);
        break;
      }
      default:
        SetCheck(check_);  // Qt toggled a plain check box or radio button; the parent decides
        break;
    }
    if (IsWindow(self)) Command(BN_CLICKED);
  }

  // The next control of the group, hidden or disabled ones included, wrapping at its end.
  static HWND GetNextDlgGroupItemAll(HWND parent, HWND control) {
    HWND next = GetWindow(control, GW_HWNDNEXT);
    if (!next || (GetWindowLongPtrW(next, GWL_STYLE) & WS_GROUP)) {
      // Back to the start of the group.
      HWND start = control;
      while (!(GetWindowLongPtrW(start, GWL_STYLE) & WS_GROUP)) {
        HWND previous = GetWindow(start, GW_HWNDPREV);
        if (!previous) break;
        start = previous;
      }
      (void)parent;
      return start;
    }
    return next;
  }

  std::u16string text_;
  UINT check_ = BST_UNCHECKED;
};

// ---------------------------------------------------------------------------------------------
// Edit.

// A one-line edit with WS_BORDER and no client edge: a one-pixel line of the window frame
// colour around it, over the widget's own drawing.
class BorderedLineEdit final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    painter.setPen(QColor(GetRValue(frame), GetGValue(frame), GetBValue(frame)));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// The style of a control's own scroll bars: the application's, with the system's thickness.
class SystemBarProxy final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarExtent) return GetSystemMetrics(SM_CXVSCROLL);
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// One for every control; never destroyed, as widgets may outlive any owner of it.
QStyle* SystemBarStyle() {
  static auto* style = new SystemBarProxy();
  return style;
}

// Characters without a blank beyond which a run is broken anywhere: Qt looks for a word's end
// before it breaks a word longer than the line, once per line, so a long run costs the square
// of its length; broken anywhere it costs its length.
constexpr int kLongestWrappedWord = 1000;

// A wrapping multi-line edit breaks its lines between words, and a word longer than a line
// anywhere, as the platform's does; a text that holds a run longer than kLongestWrappedWord
// is broken anywhere, which keeps its layout linear in its length. Set only on a change, as
// each setting lays the whole text out again.
void FitWrap(QPlainTextEdit* edit, const QString& text) {
  int run = 0;
  bool long_run = false;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWrappedWord) {
      long_run = true;
      break;
    }
  }
  const QTextOption::WrapMode mode =
      long_run ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
  if (edit->wordWrapMode() != mode) edit->setWordWrapMode(mode);
}

// A multi-line edit's widget: text pasted or dropped into it goes through the edit, which holds
// it to the limit as it does text put in with EM_REPLACESEL.
class MultiLineText final : public QPlainTextEdit {
 public:
  MultiLineText(HWND handle, QWidget* parent) : QPlainTextEdit(parent), handle_(handle) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  HWND handle_;
};

// Lines (Qt's blocks) longer than this keep what their layout found (the characters' break
// points, their items and glyphs) after it is done. Qt drops it at the end of a layout, and
// every later question about a line's content (the caret's place, painting a part of it) works
// it all out again over the whole line: for a line of a million characters each costs as much
// as the layout itself. Shorter lines are cheap to work out again and keep nothing.
constexpr int kLongLine = 4096;

// Qt lays a line out in one block of memory of about 35 bytes a character (the characters'
// break points, and glyphs for half as many again as there are characters), which it zeroes as
// it takes it. glibc serves a block past its mapping threshold with fresh pages from the system
// and unmaps it when it is freed; it raises that threshold to the size of such a block freed,
// but never past 32 MB. So the layout of a line of up to some 900,000 characters comes to
// reuse the heap's memory, while a longer line's faults in and zeroes every page again at
// each layout, which at a million characters costs more than the layout itself. Raised here as
// glibc raises them (the trim threshold at twice the mapping one) to what the longest line
// laid out so far takes, the thresholds let such a block stay in the heap for the next layout,
// or any other allocation, as a shorter line's does.
void KeepLayoutMemoryInHeap(int characters) {
  constexpr size_t kBytesPerCharacter = 40;  // what Qt takes, with room to spare
  constexpr size_t kGlibcHighestThreshold = size_t{32} << 20;
  constexpr size_t kHighest = size_t{512} << 20;  // twice it still an int, as mallopt takes
  static size_t raised = kGlibcHighestThreshold;
  const size_t wanted = std::min(static_cast<size_t>(characters) * kBytesPerCharacter, kHighest);
  if (wanted <= raised) return;
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(wanted)) &&
      mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * wanted)))
    raised = wanted;
}

// Marks the long lines among the blocks a change touched to keep their layout's findings and
// readies the heap for their layout; the document tells of the change before its layout lays
// the blocks out.
void KeepLongLayouts(QTextDocument* document, int from, int added) {
  for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= from + added;
       block = block.next()) {
    if (block.length() <= kLongLine) continue;
    block.layout()->setCacheEnabled(true);
    KeepLayoutMemoryInHeap(block.length());
  }
}

// A widget that was never shown learns its size (its resize event) only when it is shown, and
// so do its viewport and bars: a text put into it before would be laid out at a default width
// first and again at its own when shown. Told its size now, the text is laid out once, at the
// width it shows at; a long line's layout costs as much as the line.
void DeliverPendingResizes(QWidget* widget) {
  QList<QWidget*> widgets{widget};
  widgets += widget->findChildren<QWidget*>();
  for (QWidget* each : widgets) {
    if (!each->testAttribute(Qt::WA_PendingResizeEvent)) continue;
    each->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent resized(each->size(), QSize());
    QCoreApplication::sendEvent(each, &resized);
  }
}

// A plain border: WS_BORDER without WS_EX_CLIENTEDGE.
bool PlainBorder(const Window* window) {
  return (window->style & WS_BORDER) && !(window->ex_style & WS_EX_CLIENTEDGE);
}

class Edit final : public Control {
 public:
  Edit(Window* window, QWidget* parent) : Control(window->handle, Make(window, parent)) {
    HWND handle = window->handle;
    auto changed = [handle] {
      auto* edit = static_cast<Edit*>(ControlOf(handle));
      if (!edit || edit->quiet_) return;
      edit->Command(EN_UPDATE);
      if (auto* again = static_cast<Edit*>(ControlOf(handle))) again->Command(EN_CHANGE);
    };
    if (auto* line = qobject_cast<QLineEdit*>(widget())) {
      QObject::connect(line, &QLineEdit::textChanged, changed);
      QObject::connect(line, &QLineEdit::textEdited, [handle] {
        auto* edit = static_cast<Edit*>(ControlOf(handle));
        if (!edit) return;
        edit->modified_ = true;
        edit->FitLimit();
      });
    } else {
      auto* text = static_cast<QPlainTextEdit*>(widget());
      QTextDocument* document = text->document();
      QObject::connect(document, &QTextDocument::contentsChange, text,
                       [document](int from, int, int added) { KeepLongLayouts(document, from, added); });
      QObject::connect(text, &QPlainTextEdit::textChanged, changed);
      QObject::connect(text, &QPlainTextEdit::textChanged, [handle] {
        auto* edit = static_cast<Edit*>(ControlOf(handle));
        auto* shown = edit ? qobject_cast<QPlainTextEdit*>(edit->widget()) : nullptr;
        // WM_SETTEXT chose the wrapping for its text before it went in.
        if (shown && !edit->quiet_) FitWrap(shown, shown->document()->toRawText());
      });
    }
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    auto* line = qobject_cast<QLineEdit*>(widget());
    auto* text = qobject_cast<QPlainTextEdit*>(widget());
    switch (message) {
      case WM_SETTEXT: {
        // Read where it lies: a text of megabytes is copied once, into the widget.
        const std::u16string_view value(lparam ? reinterpret_cast<const char16_t*>(lparam) : u"");
        // A multi-line edit says nothing of text set this way; a one-line edit does.
        quiet_ = text != nullptr;
        if (line) {
          // The limit bounds typing only: a longer text set this way is kept whole.
          line->setMaxLength(std::max(line_limit_, static_cast<int>(value.size())));
          line->setText(ToQt(value));
          // The caret stands at the start of a text set this way, nothing selected.
          line->setCursorPosition(0);
        } else {
          const QString shown = ToQt(value);
          // Chosen before the text goes in, so that it is laid out once.
          DeliverPendingResizes(text);
          FitWrap(text, shown);
          text->setPlainText(shown);
          text->document()->setModified(false);
        }
        quiet_ = false;
        modified_ = false;
        return TRUE;
      }
      case WM_GETTEXT:
        return CopyText(Text(), wparam, lparam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(Text().size());
      case EM_GETSEL: {
        auto [start, end] = Selection();
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(start);
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(end);
        return MAKELONG(static_cast<WORD>(std::min(start, 0xFFFF)), static_cast<WORD>(std::min(end, 0xFFFF)));
      }
      case EM_SETSEL: {
        int length = static_cast<int>(Text().size());
        auto start = static_cast<int>(static_cast<intptr_t>(wparam));
        auto end = static_cast<int>(lparam);
        if (start < 0) {
          start = end = -1;  // no selection: the caret stays
        }
        if (end < 0 || end > length) end = length;
        start = std::clamp(start, 0, length);
        start = QtPosition(start);
        end = QtPosition(end);
        if (line) {
          line->setSelection(start, end - start);
        } else {
          QTextCursor cursor = text->textCursor();
          cursor.setPosition(start);
          cursor.setPosition(end, QTextCursor::KeepAnchor);
          text->setTextCursor(cursor);
        }
        return 0;
      }
      case EM_REPLACESEL: {
        std::u16string inserted = lparam ? reinterpret_cast<const char16_t*>(lparam) : u"";
        if (!FitInsertion(&inserted)) return 0;
        if (line) {
          line->insert(ToQt(inserted));
        } else {
          text->insertPlainText(ToQt(inserted));
        }
        if (wparam) modified_ = true;
        return 0;
      }
      case WM_CHAR: {
        // A character typed into a full edit is refused with EN_MAXTEXT (a one-line edit's
        // widget would refuse it too, without a word); a surrogate pair is counted whole at its
        // first half.
        const auto typed = static_cast<char16_t>(wparam);
        const int needed = QChar::isHighSurrogate(typed) ? 2 : 1;
        const bool read_only = text ? text->isReadOnly() : line->isReadOnly();
        const bool room = text ? RoomFor(needed)
                               : line->text().size() - line->selectedText().size() + needed <= line->maxLength();
        if (!room && !read_only && typed >= 0x20 && !QChar::isLowSurrogate(typed)) {
          Command(EN_MAXTEXT);
          return 0;
        }
        break;
      }
      case WM_KEYDOWN:
        // Enter makes a line break, two characters: refused whole when they do not fit.
        if (text && !text->isReadOnly() && wparam == VK_RETURN && !RoomFor(2)) {
          Command(EN_MAXTEXT);
          return 0;
        }
        break;
      case EM_GETMODIFY:
        return line ? modified_ : text->document()->isModified();
      case EM_SETMODIFY:
        modified_ = wparam != 0;
        if (text) text->document()->setModified(wparam != 0);
        return 0;
      case EM_LIMITTEXT:
        limit_ = wparam ? static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFE)) : 0x7FFFFFFE;
        line_limit_ = limit_;
        FitLimit();
        return 0;
      case EM_GETLIMITTEXT:
        return limit_;
      case EM_SETREADONLY:
        if (line) line->setReadOnly(wparam != 0);
        if (text) text->setReadOnly(wparam != 0);
        SetWindowLongPtrW(handle(), GWL_STYLE,
                          wparam ? (StyleOf(handle()) | ES_READONLY) : (StyleOf(handle()) & ~ES_READONLY));
        return TRUE;
      case EM_GETLINECOUNT:
        return text ? text->document()->blockCount() : 1;
      case EM_LINEFROMCHAR: {
        auto index = static_cast<intptr_t>(wparam);
        size_t at = index < 0 ? static_cast<size_t>(Selection().first) : static_cast<size_t>(index);
        return static_cast<LRESULT>(LineOf(LineStarts(Text()), at));
      }
      case EM_LINEINDEX: {
        std::u16string all = Text();
        std::vector<size_t> starts = LineStarts(all);
        auto line = static_cast<intptr_t>(wparam);
        if (line < 0) line = LineOf(starts, static_cast<size_t>(Selection().second));
        return line < static_cast<intptr_t>(starts.size()) ? static_cast<LRESULT>(starts[line]) : -1;
      }
      case EM_CANUNDO:
        return line ? line->isUndoAvailable() : text->document()->isUndoAvailable();
      case EM_UNDO:
      case WM_UNDO:
        if (line) line->undo();
        if (text) text->undo();
        return TRUE;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG* msg) override { return EditDialogCode(handle(), msg); }

  // The edges and bars its styles ask for lie outside its client area.
  bool DrawsOwnFrame() const override { return false; }

  // A read-only or disabled edit is coloured as a static.
  UINT ColorMessage() const override {
    return (StyleOf(handle()) & ES_READONLY) || !IsWindowEnabled(handle()) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  }

  void FocusChanged(bool focused) override { Command(focused ? EN_SETFOCUS : EN_KILLFOCUS); }

  /// Text pasted or dropped into a multi-line edit, cut to the limit as EM_REPLACESEL cuts.
  void Paste(const QString& pasted) {
    std::u16string inserted = FromQt(pasted);
    if (!FitInsertion(&inserted)) return;
    auto* text = static_cast<QPlainTextEdit*>(widget());
    if (inserted.empty() && !text->textCursor().hasSelection()) return;
    text->insertPlainText(ToQt(inserted));
  }

 private:
  static QWidget* Make(Window* window, QWidget* parent) {
    DWORD style = window->style;
    if (style & ES_MULTILINE) {
      auto* text = new MultiLineText(window->handle, parent);
      text->setReadOnly(style & ES_READONLY);
      text->setTabChangesFocus(true);
      // The window scroll bars its styles ask for, always shown (disabled when there is nothing
      // to scroll) and as thick as the system's, so that they fill the edges its client area
      // leaves out; none without the styles.
      text->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      text->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      text->verticalScrollBar()->setStyle(SystemBarStyle());
      text->horizontalScrollBar()->setStyle(SystemBarStyle());
      text->setLineWrapMode((style & (WS_HSCROLL | ES_AUTOHSCROLL)) ? QPlainTextEdit::NoWrap
                                                                    : QPlainTextEdit::WidgetWidth);
      if (PlainBorder(window)) {
        text->setFrameStyle(QFrame::Box | QFrame::Plain);
        text->setLineWidth(1);
      } else if (!(window->ex_style & WS_EX_CLIENTEDGE)) {
        // Neither border nor client edge: the text lies flat in its window, as a one-line
        // edit without a frame does.
        text->setFrameStyle(QFrame::NoFrame);
      }
      return text;
    }
    auto* line = PlainBorder(window) ? new BorderedLineEdit(parent) : new QLineEdit(parent);
    line->setReadOnly(style & ES_READONLY);
    line->setFrame(window->ex_style & WS_EX_CLIENTEDGE);
    if (style & ES_PASSWORD) line->setEchoMode(QLineEdit::Password);
    if (style & ES_RIGHT) line->setAlignment(Qt::AlignRight);
    if (style & ES_CENTER) line->setAlignment(Qt::AlignHCenter);
    return line;
  }

  std::u16string Text() const {
    if (auto* line = qobject_cast<QLineEdit*>(widget())) return FromQt(line->text());
    // Lines end in "\r\n" as the platform's multi-line edit gives them.
    QString plain = static_cast<QPlainTextEdit*>(widget())->toPlainText();
    plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return FromQt(plain);
  }

  // In the edit's own character positions, where a line break counts two.
  std::pair<int, int> Selection() const {
    if (auto* line = qobject_cast<QLineEdit*>(widget())) {
      if (!line->hasSelectedText()) return {line->cursorPosition(), line->cursorPosition()};
      int start = line->selectionStart();
      return {start, start + static_cast<int>(line->selectedText().size())};
    }
    QTextCursor cursor = static_cast<QPlainTextEdit*>(widget())->textCursor();
    return {NativePosition(cursor.selectionStart()), NativePosition(cursor.selectionEnd())};
  }

  // Qt's multi-line text has one character ("\n") where the edit's text has two ("\r\n").
  int NativePosition(int qt) const {
    auto* text = qobject_cast<QPlainTextEdit*>(widget());
    if (!text) return qt;
    QString plain = text->toPlainText();
    return qt + static_cast<int>(plain.left(qt).count(QLatin1Char('\n')));
  }
  int QtPosition(int native) const {
    if (!qobject_cast<QPlainTextEdit*>(widget())) return native;
    std::u16string all = Text();
    std::vector<size_t> starts = LineStarts(all);
    size_t line = LineOf(starts, static_cast<size_t>(native));
    size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : all.size();
    // A position inside a line break stands at its start.
    return static_cast<int>(std::min(static_cast<size_t>(native), end) - line);
  }

  // Where each line starts in the edit's text.
  static std::vector<size_t> LineStarts(const std::u16string& all) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < all.size(); ++i)
      if (all[i] == u'\r' && all[i + 1] == u'\n') starts.push_back(i + 2);
    return starts;
  }
  // The line of a position (the last line for one past the end).
  static size_t LineOf(const std::vector<size_t>& starts, size_t at) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  }

  // Every line break of a text going into a multi-line edit as the edit keeps it, "\r\n": Qt
  // makes a line of a lone "\r" or "\n" and of its own separators too, each counting two.
  static std::u16string WithLineBreaks(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += u"\r\n";
      } else {
        out += c;
      }
    }
    return out;
  }

  /// Whether `needed` more characters (a line break two) fit in place of a multi-line edit's
  /// selection.
  bool RoomFor(int64_t needed) const {
    auto* text = static_cast<QPlainTextEdit*>(widget());
    // Each of Qt's characters is at most two of the edit's: a text under half the limit has
    // room without counting.
    const int64_t most = 2 * static_cast<int64_t>(text->document()->characterCount() - 1);
    if (most + needed <= limit_) return true;
    auto [start, end] = Selection();
    return static_cast<int64_t>(Text().size()) - (end - start) + needed <= limit_;
  }

  /// Cuts what EM_REPLACESEL inserts to what the limit leaves room for, counted as the edit
  /// counts (a line break two), and tells the parent EN_MAXTEXT when it cut; false when the
  /// parent's answer destroyed the edit.
  bool FitInsertion(std::u16string* inserted) {
    if (!qobject_cast<QLineEdit*>(widget())) *inserted = WithLineBreaks(*inserted);
    const int limit = qobject_cast<QLineEdit*>(widget()) ? line_limit_ : limit_;
    auto [start, end] = Selection();
    const auto kept = static_cast<int64_t>(Text().size()) - (end - start);
    const int64_t room = std::max<int64_t>(0, limit - kept);
    if (static_cast<int64_t>(inserted->size()) <= room) return true;
    HWND self = handle();
    Command(EN_MAXTEXT);
    if (ControlOf(self) != this) return false;
    auto cut = static_cast<size_t>(room);
    // Neither half of a line break nor of a surrogate pair is left alone at the cut.
    if (cut > 0 && (((*inserted)[cut - 1] == u'\r' && (*inserted)[cut] == u'\n') ||
                    QChar::isHighSurrogate((*inserted)[cut - 1])))
      --cut;
    inserted->resize(cut);
    return true;
  }

  /// A one-line edit's typing limit, never below its text: Qt's limit would cut a longer
  /// text, where the platform keeps it and refuses only typing past the limit.
  void FitLimit() {
    auto* line = qobject_cast<QLineEdit*>(widget());
    const int wanted = line ? std::max(line_limit_, static_cast<int>(line->text().size())) : 0;
    if (!line || line->maxLength() == wanted) return;
    // Qt sets its text again for a new limit, which puts the caret at the end: the caret and
    // the selection are put back where they were.
    const int cursor = line->cursorPosition();
    const int start = line->selectionStart();
    const int length = static_cast<int>(line->selectedText().size());
    line->setMaxLength(wanted);
    if (start < 0) {
      line->setCursorPosition(cursor);
    } else {
      const int anchor = cursor == start ? start + length : start;
      line->setSelection(anchor, cursor - anchor);
    }
  }

  bool quiet_ = false;
  bool modified_ = false;
  int limit_ = 30000;
  // What typing may reach in a one-line edit: Qt's own limit until EM_LIMITTEXT sets one.
  int line_limit_ = 32767;
};

void MultiLineText::insertFromMimeData(const QMimeData* source) {
  auto* edit = dynamic_cast<Edit*>(ControlOf(handle_));
  if (!edit || edit->widget() != this || !source || isReadOnly()) return;
  if (source->hasText()) edit->Paste(source->text());
}

// ---------------------------------------------------------------------------------------------
// Static.

// What a static shows: its text (elided with SS_ENDELLIPSIS or SS_PATHELLIPSIS), its icon or
// bitmap, or an etched line or frame.
class StaticWidget final : public QLabel {
 public:
  StaticWidget(HWND handle, QWidget* parent) : QLabel(parent), handle_(handle) {}

  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;

  // The image the static shows now; null for none.
  QImage Image() const {
    DWORD type = StyleOf(handle_) & SS_TYPEMASK;
    if (type == SS_ICON) {
      IconObject* found = LookupIcon(icon);
      return found ? found->ImageAt(found->LargestSize()) : QImage();
    }
    auto* found = type == SS_BITMAP ? Lookup<BitmapObject>(bitmap, OBJ_BITMAP) : nullptr;
    return found ? found->image : QImage();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    PaintContent(event);
    // The window scroll bars, as the layer draws any window's.
    const Window* window = LookupWindow(handle_);
    if (window && (window->style & (WS_VSCROLL | WS_HSCROLL))) {
      QPainter painter(this);
      PaintNonClient(window, painter);
    }
  }

 private:
  void PaintContent(QPaintEvent* event) {
    DWORD style = StyleOf(handle_);
    DWORD type = style & SS_TYPEMASK;
    QPainter painter(this);
    if (type == SS_ICON || type == SS_BITMAP) {
      QImage image = Image();
      if (image.isNull()) return;
      QPoint at(0, 0);
      if (style & SS_CENTERIMAGE) at = rect().center() - image.rect().center();
      painter.drawImage(at, image);
      return;
    }
    if (type >= SS_ETCHEDHORZ && type <= SS_ETCHEDFRAME) {
      Etched(painter, type);
      return;
    }
    if (style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS)) {
      QRect inside = contentsRect();
      QString shown = fontMetrics().elidedText(text(), (style & SS_PATHELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight,
                                               inside.width());
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(inside, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
      return;
    }
    painter.end();
    QLabel::paintEvent(event);
  }

  // A shadow line with a highlight beside it: along the top, down the left side, or around.
  void Etched(QPainter& painter, DWORD type) {
    const QColor shadow = QColorOf(GetSysColor(COLOR_BTNSHADOW));
    const QColor light = QColorOf(GetSysColor(COLOR_BTNHIGHLIGHT));
    const QRect r = rect();
    if (type == SS_ETCHEDHORZ) {
      painter.fillRect(QRect(0, 0, r.width(), 1), shadow);
      painter.fillRect(QRect(0, 1, r.width(), 1), light);
    } else if (type == SS_ETCHEDVERT) {
      painter.fillRect(QRect(0, 0, 1, r.height()), shadow);
      painter.fillRect(QRect(1, 0, 1, r.height()), light);
    } else {
      painter.setPen(shadow);
      painter.drawRect(r.adjusted(0, 0, -2, -2));
      painter.setPen(light);
      painter.drawRect(r.adjusted(1, 1, -1, -1));
    }
  }

  static QColor QColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

  HWND handle_;
};

class Static final : public Control {
 public:
  Static(Window* window, QWidget* parent) : Control(window->handle, new StaticWidget(window->handle, parent)) {
    auto* label = Label();
    DWORD style = window->style;
    // The text keeps off the window scroll bars, which the widget draws over its right and
    // bottom edges.
    label->setContentsMargins(0, 0, (style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0,
                              (style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    Qt::Alignment align = Qt::AlignTop | Qt::AlignLeft;
    if ((style & SS_TYPEMASK) == SS_CENTER) align = Qt::AlignTop | Qt::AlignHCenter;
    if ((style & SS_TYPEMASK) == SS_RIGHT) align = Qt::AlignTop | Qt::AlignRight;
    if (style & SS_CENTERIMAGE) align = (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    label->setAlignment(align);
    label->setWordWrap((style & SS_TYPEMASK) <= SS_RIGHT && !(style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS)));
    label->setTextFormat(Qt::PlainText);
    // The edges a static's styles ask for: a black line, a sunken one or a sunken pair.
    if (window->ex_style & WS_EX_CLIENTEDGE) {
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setLineWidth(2);
    } else if (window->ex_style & WS_EX_STATICEDGE) {
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setLineWidth(1);
    } else if (style & WS_BORDER) {
      label->setFrameStyle(QFrame::Box | QFrame::Plain);
      label->setLineWidth(1);
    }
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case WM_SETTEXT: {
        DefWindowProcW(handle(), message, wparam, lparam);
        std::u16string text = lparam ? reinterpret_cast<const char16_t*>(lparam) : u"";
        if (IsImage()) {
          LoadImageNamed(text);
          return TRUE;
        }
        Label()->setText((StyleOf(handle()) & SS_NOPREFIX) ? ToQt(text) : StripPrefix(text));
        return TRUE;
      }
      case STM_SETICON:
        return SetImage(IMAGE_ICON, reinterpret_cast<HANDLE>(wparam));
      case STM_SETIMAGE:
        return SetImage(static_cast<UINT>(wparam), reinterpret_cast<HANDLE>(lparam));
      case STM_GETICON:
        return reinterpret_cast<LRESULT>(Label()->icon);
      case STM_GETIMAGE:
        return wparam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(Label()->bitmap)
                                      : reinterpret_cast<LRESULT>(Label()->icon);
      case WM_LBUTTONDOWN:
        if (StyleOf(handle()) & SS_NOTIFY) Command(STN_CLICKED);
        return 0;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG*) override { return DLGC_STATIC; }
  // The edges and bars its styles ask for lie outside its client area.
  bool DrawsOwnFrame() const override { return false; }
  UINT ColorMessage() const override { return WM_CTLCOLORSTATIC; }

 private:
  StaticWidget* Label() const { return static_cast<StaticWidget*>(widget()); }

  bool IsImage() const {
    DWORD type = StyleOf(handle()) & SS_TYPEMASK;
    return type == SS_ICON || type == SS_BITMAP;
  }

  // The text of an image static names its resource: "#205" is number 205.
  void LoadImageNamed(const std::u16string& text) {
    if (text.empty()) return;
    LPCWSTR name = text.c_str();
    if (text[0] == u'#' && text.size() > 1 && text.size() <= 6) {
      unsigned number = 0;
      for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return;
        number = number * 10 + (text[i] - u'0');
      }
      if (number == 0 || number > 0xFFFF) return;
      name = MAKEINTRESOURCE(static_cast<WORD>(number));
    }
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(handle(), GWLP_HINSTANCE));
    if ((StyleOf(handle()) & SS_TYPEMASK) == SS_ICON) {
      SetImage(IMAGE_ICON, LoadIconW(instance, name));
    } else {
      // The static made this one; it is the static's for good.
      SetImage(IMAGE_BITMAP, LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_SHARED));
    }
  }

  LRESULT SetImage(UINT type, HANDLE image) {
    StaticWidget* label = Label();
    LRESULT previous = 0;
    if (type == IMAGE_ICON) {
      previous = reinterpret_cast<LRESULT>(label->icon);
      label->icon = static_cast<HICON>(image);
    } else if (type == IMAGE_BITMAP) {
      previous = reinterpret_cast<LRESULT>(label->bitmap);
      label->bitmap = static_cast<HBITMAP>(image);
    } else {
      return 0;
    }
    // The static takes its image's size, unless it centres the image in its own.
    QImage shown = label->Image();
    if (!shown.isNull() && !(StyleOf(handle()) & SS_CENTERIMAGE))
      SetWindowPos(handle(), nullptr, 0, 0, shown.width(), shown.height(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    label->update();
    return previous;
  }

  // "&&" shows one "&"; a single "&" marks the next character and is not shown.
  static QString StripPrefix(const std::u16string& text) {
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'&' && i + 1 < text.size()) ++i;
      shown += text[i];
    }
    return ToQt(shown);
  }
};

}  // namespace

LRESULT EditDialogCode(HWND edit, const MSG* msg) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // Enter belongs to a multi-line edit only with ES_WANTRETURN; elsewhere the default button
  // takes it.
  if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN &&
      (StyleOf(edit) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
    code |= DLGC_WANTALLKEYS;
  return code;
}

void EnsureControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterControlClass(u"Button", [](Window* w, QWidget* p) -> Control* { return new Button(w, p); });
  RegisterControlClass(u"Edit", [](Window* w, QWidget* p) -> Control* { return new Edit(w, p); });
  RegisterControlClass(u"Static", [](Window* w, QWidget* p) -> Control* { return new Static(w, p); });
  RegisterHeaderClass();
  RegisterListViewClass();
  RegisterComboBoxClasses();
  RegisterTreeViewClass();
  RegisterTabControlClass();
  RegisterUpDownClass();
  RegisterDatePickerClass();
  RegisterRichEditClasses();
  RegisterTooltipClass();
  RegisterAnimationClass();
  RegisterToolbarClass();
}

}  // namespace zelvo::ui
