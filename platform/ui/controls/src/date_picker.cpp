// The date and time picker: Qt's date editor with, for DTS_SHOWNONE, a check box before it.
// The control keeps the date and time itself (the editor may show the date alone) and tells
// the parent of what the user changes.
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QResizeEvent>

#include "platform/sys/locale.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/dialogs.h"

namespace zelvo::ui {
namespace {

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

class DateFrame final : public QWidget {
 public:
  // The check box exists only when asked for, so users of check() must allow for null. The focus
  // proxy matters beyond Qt's focus: Control::Forward sends keys to it, which is how typing
  // reaches the date editor.
  DateFrame(QWidget* parent, bool show_none) : QWidget(parent), edit_(new QDateTimeEdit(this)) {
    if (show_none) check_ = new QCheckBox(this);
    setFocusProxy(edit_);
  }

  QDateTimeEdit* edit() const { return edit_; }
  QCheckBox* check() const { return check_; }

 protected:
  // The check box takes its preferred width after a margin of 2, and the editor takes the rest.
  // With a box 18 wide in a frame of 200, the editor starts at 22 and is 178 wide; a frame
  // narrower than 22 leaves it a width of 0.
  void resizeEvent(QResizeEvent* event) override {
    const QSize size = event->size();
    int left = 0;
    if (check_) {
      const int box = check_->sizeHint().width();
      check_->setGeometry(2, 0, box, size.height());
      left = box + 4;
    }
    edit_->setGeometry(left, 0, std::max(size.width() - left, 0), size.height());
  }

 private:
  QDateTimeEdit* edit_;
  QCheckBox* check_ = nullptr;
};

// The years match the widest range the editor is given. The day is checked against its month and
// year, so 30 February fails; wDayOfWeek is not looked at.
bool ValidTime(const SYSTEMTIME& st) {
  if (st.wYear < 1601 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999)
    return false;
  return QDate::isValid(st.wYear, st.wMonth, st.wDay);
}

QDateTime QtDateTime(const SYSTEMTIME& st) {
  return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

SYSTEMTIME SystemTimeOf(const QDateTime& value) {
  SYSTEMTIME st{};
  const QDate date = value.date();
  const QTime time = value.time();
  st.wYear = static_cast<WORD>(date.year());
  st.wMonth = static_cast<WORD>(date.month());
  st.wDay = static_cast<WORD>(date.day());
  // Qt counts Monday as 1 to Sunday as 7, so only Sunday changes: 7 % 7 is 0.
  st.wDayOfWeek = static_cast<WORD>(date.dayOfWeek() % 7);  // Sunday is 0
  st.wHour = static_cast<WORD>(time.hour());
  st.wMinute = static_cast<WORD>(time.minute());
  st.wSecond = static_cast<WORD>(time.second());
  st.wMilliseconds = static_cast<WORD>(time.msec());
  return st;
}

// A date or time picture of the platform ("dd/MM/yyyy", "h:mm:ss tt") as Qt's display format.
QString QtFormat(std::u16string_view picture) {
  // Works run by run, a run being one character repeated. "h:mm:ss tt" gives "h:mm:ss AP", while
  // "dd/MM/yyyy" comes out unchanged because those letters and separators mean the same to Qt.
  QString out;
  for (size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (c == u'\'') {
      // Quoted text is copied with its quotes; '' is one quote.
      size_t end = i + 1;
      while (end < picture.size() && picture[end] != u'\'') ++end;
      // Letters inside quotes must not be read as fields, such as the d in "d 'de' MMMM". A quote
      // left open runs to the end of the picture and is closed here. 'o''clock' is read as two
      // quoted pieces and comes out the same.
      out += QStringLiteral("'") + ToQt(picture.substr(i + 1, end - i - 1)) + QStringLiteral("'");
      i = std::min(end + 1, picture.size());
      continue;
    }
    switch (c) {
      case u'y':
        out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        break;
      case u't':
        out += run == 1 ? QStringLiteral("A") : QStringLiteral("AP");
        break;
      case u'g':
        break;  // the era is not shown
      default:
        out += ToQt(picture.substr(i, run));
        break;
    }
    i += run;
  }
  return out;
}

std::u16string LocalePicture(LCTYPE type) {
  char16_t picture[80] = {};
  if (GetLocaleInfo(LOCALE_USER_DEFAULT, type, picture, 80) <= 0) return u"M/d/yyyy";
  return picture;
}

// time_ and none_ are the control's state and the editor only displays them. Show() carries them
// to the editor; a user's edit comes back through EditedByUser, which stores it and notifies the
// parent. quiet_ keeps the first path from setting off the second.
class DatePicker final : public Control {
 public:
  DatePicker(Window* window, QWidget* parent)
      : Control(window->handle, new DateFrame(parent, (window->style & DTS_SHOWNONE) != 0)) {
    QDateTimeEdit* edit = Frame()->edit();
    edit->setCalendarPopup(!(window->style & DTS_UPDOWN));
    edit->setDateTimeRange(QDateTime(QDate(1601, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    GetLocalTime(&time_);
    time_.wMilliseconds = 0;
    SetFormat(nullptr, window->style);
    Show();
    HWND handle = window->handle;
    // The control is looked up by handle at each change, so a signal that comes while the window
    // has no control is dropped.
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, [handle](const QDateTime& value) {
      if (auto* picker = static_cast<DatePicker*>(ControlOf(handle))) picker->EditedByUser(value);
    });
    if (QCheckBox* check = Frame()->check()) {
      check->setChecked(true);
      check->setFocusPolicy(Qt::NoFocus);
    }
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case DTM_GETSYSTEMTIME: {
        auto* st = reinterpret_cast<SYSTEMTIME*>(lparam);
        if (!st) return static_cast<LRESULT>(GDT_ERROR);
        // The caller's structure is left untouched when no date is chosen.
        if (none_) return static_cast<LRESULT>(GDT_NONE);
        *st = time_;
        return static_cast<LRESULT>(GDT_VALID);
      }
      case DTM_SETSYSTEMTIME: {
        if (wparam == GDT_NONE) {
          if (!(StyleOf(handle()) & DTS_SHOWNONE)) return FALSE;
          // time_ is kept, so ticking the box again brings the same date back.
          none_ = true;
          Show();
          return TRUE;
        }
        auto* st = reinterpret_cast<const SYSTEMTIME*>(lparam);
        if (wparam != GDT_VALID || !st || !ValidTime(*st)) return FALSE;
        QDateTime value = QtDateTime(*st);
        // A date out of range is refused, not clamped. The widest maximum has no milliseconds, so
        // 23:59:59.500 on 31 December 9999 is refused too.
        if (value < Frame()->edit()->minimumDateTime() || value > Frame()->edit()->maximumDateTime()) return FALSE;
        // Converting back works out wDayOfWeek from the date, whatever the caller put there.
        time_ = SystemTimeOf(value);
        none_ = false;
        Show();
        return TRUE;
      }
      case DTM_SETRANGE: {
        auto* range = reinterpret_cast<const SYSTEMTIME*>(lparam);
        QDateTimeEdit* edit = Frame()->edit();
        // Both limits first return to the widest range, so one not given this time does not
        // linger. Qt moves the other limit when the two would cross: a minimum of 1 June with a
        // maximum of 1 January ends with both at 1 January. The editor may shift its date
        // meanwhile, which must not pass for a user's edit.
        quiet_ = true;
        edit->setMinimumDateTime(QDateTime(QDate(1601, 1, 1), QTime(0, 0)));
        edit->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
        range_flags_ = 0;
        if (range && (wparam & GDTR_MIN) && ValidTime(range[0])) {
          edit->setMinimumDateTime(QtDateTime(range[0]));
          range_flags_ |= GDTR_MIN;
        }
        if (range && (wparam & GDTR_MAX) && ValidTime(range[1])) {
          edit->setMaximumDateTime(QtDateTime(range[1]));
          range_flags_ |= GDTR_MAX;
        }
        quiet_ = false;
        // The date held moves into the range.
        QDateTime held = std::clamp(QtDateTime(time_), edit->minimumDateTime(), edit->maximumDateTime());
        time_ = SystemTimeOf(held);
        Show();
        return TRUE;
      }
      case DTM_GETRANGE: {
        auto* range = reinterpret_cast<SYSTEMTIME*>(lparam);
        if (!range) return 0;
        // The editor has limits at all times, so the flags tell which ones the program set; the
        // others are answered as zeros.
        range[0] = (range_flags_ & GDTR_MIN) ? SystemTimeOf(Frame()->edit()->minimumDateTime()) : SYSTEMTIME{};
        range[1] = (range_flags_ & GDTR_MAX) ? SystemTimeOf(Frame()->edit()->maximumDateTime()) : SYSTEMTIME{};
        return static_cast<LRESULT>(range_flags_);
      }
      case DTM_SETFORMATW:
        SetFormat(reinterpret_cast<const char16_t*>(lparam), StyleOf(handle()));
        return TRUE;
      case WM_GETTEXT:
        // The disabled editor still holds a date while none_ is set, so its text cannot be used
        // then.
        return CopyText(none_ ? std::u16string() : FromQt(Frame()->edit()->text()), wparam, lparam);
      case WM_GETTEXTLENGTH:
        return none_ ? 0 : static_cast<LRESULT>(Frame()->edit()->text().size());
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        // A click on the check box is the control's; elsewhere it goes on to the date editor.
        QCheckBox* check = Frame()->check();
        // The point and the box's geometry can be compared directly because the client area is the
        // whole window (DrawsOwnFrame).
        if (!check || !check->geometry().contains(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) break;
        HWND self = handle();
        // ControlProc moves the focus only for clicks left to it. SetFocus runs other handlers
        // that may destroy the window, hence the copied handle and the IsWindow test before any
        // member is used.
        if (GetFocus() != self) SetFocus(self);
        if (IsWindow(self)) ToggleNone();
        return 0;
      }
      case WM_KEYDOWN:
        if (wparam == VK_SPACE && (StyleOf(handle()) & DTS_SHOWNONE)) {
          ToggleNone();
          return 0;
        }
        break;
      case WM_CHAR:
        // The key press already toggled the box; its character must not reach the editor as well.
        if (wparam == u' ' && (StyleOf(handle()) & DTS_SHOWNONE)) return 0;
        break;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG*) override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

  void FocusChanged(bool focused) override {
    NMHDR header{};
    Notify(&header, focused ? NM_SETFOCUS : NM_KILLFOCUS);
  }

 private:
  DateFrame* Frame() const { return static_cast<DateFrame*>(widget()); }

  void SetFormat(const char16_t* format, DWORD style) {
    QString qt_format;
    if (format) {
      qt_format = QtFormat(format);
    } else if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
      // DTS_TIMEFORMAT is more than one bit and shares one with DTS_UPDOWN, so the whole value is
      // compared: a plain bit test would take an up-down date picker for a time picker.
      qt_format = QtFormat(LocalePicture(LOCALE_STIMEFORMAT));
    } else if (style & DTS_LONGDATEFORMAT) {
      qt_format = QtFormat(LocalePicture(LOCALE_SLONGDATE));
    } else {
      qt_format = QtFormat(LocalePicture(LOCALE_SSHORTDATE));
    }
    quiet_ = true;
    Frame()->edit()->setDisplayFormat(qt_format);
    Frame()->edit()->setCurrentSectionIndex(0);
    quiet_ = false;
  }

  // Shows the date held and the check box.
  void Show() {
    quiet_ = true;
    Frame()->edit()->setDateTime(QtDateTime(time_));
    Frame()->edit()->setEnabled(!none_);
    if (QCheckBox* check = Frame()->check()) check->setChecked(!none_);
    quiet_ = false;
  }

  void EditedByUser(const QDateTime& value) {
    // Drops changes made by the control itself, those before WM_CREATE is over, and those while no
    // date is chosen.
    if (quiet_ || creating || none_) return;
    time_ = SystemTimeOf(value);
    Changed();
  }

  void ToggleNone() {
    none_ = !none_;
    Show();
    Changed();
  }

  void Changed() {
    // The parent gets the address of nmhdr and casts it to the whole structure, which works
    // because nmhdr is its first member. st carries the held date even with GDT_NONE. Callers
    // update time_ and none_ first, since the parent may ask for them while handling this.
    NMDATETIMECHANGE change{};
    change.dwFlags = none_ ? GDT_NONE : GDT_VALID;
    change.st = time_;
    Notify(&change.nmhdr, DTN_DATETIMECHANGE);
  }

  SYSTEMTIME time_{};
  bool none_ = false;
  // A plain flag, not a count: Show and SetFormat clear it on leaving, so neither may be called
  // inside another quiet stretch.
  bool quiet_ = false;
  WPARAM range_flags_ = 0;
};

}  // namespace

void RegisterDatePickerClass() {
  RegisterControlClass(DATETIMEPICK_CLASS, [](Window* w, QWidget* p) -> Control* { return new DatePicker(w, p); });
}

}  // namespace zelvo::ui
