// The up-down control: two arrows drawn with Qt's style; the steps, the buddy and the
// notifications are the control's own. UDS_ARROWKEYS subclasses the buddy to take its Up and
// Down keys.
#include <QPainter>
#include <QStyleOption>
#include <map>

#include "platform/sys/locale.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/updown.h"

namespace zelvo::ui {
namespace {

// Timer id of the held arrow. One timer serves both phases: it starts with the 500 ms delay and
// each tick sets it again at 100 ms, which under the same id replaces the interval.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kRepeatDelayMs = 500;
constexpr UINT kRepeatEveryMs = 100;

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// The two arrows; part 0 raises the position (up, or right with UDS_HORZ), part 1 lowers it.
class ArrowsWidget final : public QWidget {
 public:
  ArrowsWidget(QWidget* parent, bool horizontal) : QWidget(parent), horizontal_(horizontal) {}

  // Splits at the same half as paintEvent, so a click lands on the arrow drawn there. An odd pixel
  // goes to the right or the bottom part: at width 17 the right arrow starts at x = 8 and is 9
  // wide.
  int PartAt(QPoint point) const {
    if (horizontal_) return point.x() >= width() / 2 ? 0 : 1;
    return point.y() < height() / 2 ? 0 : 1;
  }
  // Takes 0 or 1 for the arrow to draw sunken; -1 matches neither part, so both are drawn raised.
  void SetPressed(int part) {
    pressed_ = part;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int part = 0; part < 2; ++part) {
      QRect area = horizontal_ ? (part == 0 ? QRect(width() / 2, 0, width() - width() / 2, height())
                                            : QRect(0, 0, width() / 2, height()))
                               : (part == 0 ? QRect(0, 0, width(), height() / 2)
                                            : QRect(0, height() / 2, width(), height() - height() / 2));
      // Built afresh for each part, since the state flags are OR-ed in and a sunken flag from part
      // 0 would otherwise carry over to part 1.
      QStyleOption option;
      option.initFrom(this);
      option.rect = area;
      option.state |= pressed_ == part ? QStyle::State_Sunken : QStyle::State_Raised;
      style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
      option.rect = area.adjusted(2, 1, -2, -1);
      QStyle::PrimitiveElement arrow = horizontal_ ? (part == 0 ? QStyle::PE_IndicatorArrowRight
                                                                : QStyle::PE_IndicatorArrowLeft)
                                                   : (part == 0 ? QStyle::PE_IndicatorArrowUp
                                                                : QStyle::PE_IndicatorArrowDown);
      style()->drawPrimitive(arrow, &option, &painter, this);
    }
  }

 private:
  bool horizontal_;
  int pressed_ = -1;
};

class UpDown;

// Buddies subclassed for UDS_ARROWKEYS: the buddy, the up-down, and the buddy's procedure.
struct BuddyHook {
  // Kept as a handle rather than a pointer: BuddyProc looks the control up again for each key, so
  // an up-down that is gone yields null and the key passes on to the buddy.
  HWND updown;
  WNDPROC previous;
};
// One map shared by all up-downs and keyed by the buddy, so a buddy has at most one entry.
// BuddyProc has only the window handle to go by and finds its hook here.
std::map<HWND, BuddyHook>& BuddyHooks() {
  static std::map<HWND, BuddyHook> hooks;
  return hooks;
}
// Declared ahead because SetBuddy and Unhook need its address, while its body needs the complete
// UpDown.
LRESULT BuddyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Holds the range, position and base, and passes every step through Step, whether it comes from a
// click, the repeat timer, or a key in the control or its buddy. When the buddy shows the number
// its text counts as the newest position: it is read before a step or a position query and written
// after a change. Sending messages can run code that destroys the control, so members are not to
// be touched after a send without looking the control up again.
class UpDown final : public Control {
 public:
  // The orientation of the arrows is fixed here from the creation style. Handle casts widget()
  // back to ArrowsWidget, which holds because this constructor is what makes it.
  UpDown(Window* window, QWidget* parent)
      : Control(window->handle, new ArrowsWidget(parent, (window->style & UDS_HORZ) != 0)) {}

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case WM_CREATE:
        // Whether the buddy shows the number is the style's at creation; a later change of the
        // style leaves it.
        buddy_int_ = (StyleOf(handle()) & UDS_SETBUDDYINT) != 0;
        if (StyleOf(handle()) & UDS_AUTOBUDDY) SetBuddy(GetWindow(handle(), GW_HWNDPREV));
        *handled = false;
        return 0;
      case WM_DESTROY:
        // Gives the buddy its own procedure back and drops the hook while this window's handle is
        // still valid.
        SetBuddy(nullptr);
        *handled = false;
        return 0;
      case UDM_SETRANGE:
        // The upper end is in the low word and the lower end in the high word. The SHORT cast
        // keeps the sign: 0xFFFB is read as -5, not 65531.
        upper_ = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam)));
        lower_ = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lparam)));
        return 0;
      case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(upper_), static_cast<WORD>(lower_));
      case UDM_SETRANGE32:
        lower_ = static_cast<int>(static_cast<intptr_t>(wparam));
        upper_ = static_cast<int>(lparam);
        return 0;
      case UDM_GETRANGE32:
        if (wparam) *reinterpret_cast<int*>(wparam) = lower_;
        if (lparam) *reinterpret_cast<int*>(lparam) = upper_;
        return 0;
      case UDM_SETPOS:
        return SetPos(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam))));
      case UDM_SETPOS32:
        return SetPos(static_cast<int>(lparam));
      case UDM_GETPOS: {
        bool valid = ReadBuddy();
        // The high word is 1 when no number could be taken from the buddy; the low word then still
        // carries the last known position, cut to 16 bits.
        return MAKELONG(static_cast<WORD>(pos_), valid ? 0 : 1);
      }
      case UDM_GETPOS32: {
        bool valid = ReadBuddy();
        if (lparam) *reinterpret_cast<BOOL*>(lparam) = valid ? FALSE : TRUE;
        return pos_;
      }
      case UDM_SETBUDDY: {
        auto previous = reinterpret_cast<LRESULT>(buddy_);
        SetBuddy(reinterpret_cast<HWND>(wparam));
        return previous;
      }
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(buddy_);
      case UDM_SETBASE: {
        // Only decimal and hexadecimal are accepted. 0 is never a base, so as a result it tells
        // the caller that nothing changed.
        if (wparam != 10 && wparam != 16) return 0;
        int previous = base_;
        base_ = static_cast<int>(wparam);
        return previous;
      }
      case UDM_GETBASE:
        return base_;
      case UDM_SETACCEL: {
        auto* accel = reinterpret_cast<const UDACCEL*>(lparam);
        if (!accel || wparam == 0 || wparam > 64) return FALSE;
        // Copied, so the caller's array need not outlive the message. The order is kept and
        // matters, as HeldIncrement takes the last entry that applies.
        accels_.assign(accel, accel + wparam);
        return TRUE;
      }
      case UDM_GETACCEL: {
        auto* accel = reinterpret_cast<UDACCEL*>(lparam);
        size_t n = std::min<size_t>(wparam, accels_.size());
        if (accel) std::copy_n(accels_.begin(), n, accel);
        // Returns the full count, not the number copied, so a caller can pass a null array to
        // learn the size it needs.
        return static_cast<LRESULT>(accels_.size());
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        if (!IsWindowEnabled(handle())) return 0;
        auto* arrows = static_cast<ArrowsWidget*>(widget());
        int part = arrows->PartAt(QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        arrows->SetPressed(part);
        SetCapture(handle());
        // Held down, the arrow steps again after a pause, then faster as the accelerations say.
        held_direction_ = part == 0 ? 1 : -1;
        // The hold state and the timer are set before Step, because Step notifies the parent,
        // whose handler may destroy this control.
        held_since_ = NowMs();
        SetTimer(handle(), kRepeatTimer, kRepeatDelayMs, nullptr);
        Step(held_direction_);
        return 0;
      }
      case WM_TIMER:
        if (wparam == kRepeatTimer && held_direction_ != 0) {
          // Set again before stepping for the same reason as in the button press: after Step the
          // control may no longer exist.
          SetTimer(handle(), kRepeatTimer, kRepeatEveryMs, nullptr);
          Step(held_direction_, HeldIncrement());
        }
        return 0;
      case WM_LBUTTONUP:
      case WM_CAPTURECHANGED:
        KillTimer(handle(), kRepeatTimer);
        held_direction_ = 0;
        static_cast<ArrowsWidget*>(widget())->SetPressed(-1);
        // Only a button release that still holds the capture ends the scroll. The
        // WM_CAPTURECHANGED that ReleaseCapture causes comes back through this case, finds the
        // hold already cleared and sends no second SB_ENDSCROLL.
        if (message == WM_LBUTTONUP && GetCapture() == handle()) {
          ReleaseCapture();
          EndScroll();
        }
        return 0;
      case WM_MOUSEMOVE:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        return 0;
      case WM_KEYDOWN:
        // Keys step by 1 however long they are held; the accelerations apply to the mouse only.
        if (wparam == VK_UP || wparam == VK_DOWN) Step(wparam == VK_UP ? 1 : -1);
        return 0;
      case WM_KEYUP:
        if (wparam == VK_UP || wparam == VK_DOWN) EndScroll();
        return 0;
    }
    *handled = false;
    return 0;
  }

  LRESULT DialogCode(const MSG*) override { return DLGC_WANTARROWS; }

  /// One step of increment: direction 1 toward the upper end of the range, -1 toward the lower.
  void Step(int direction, int increment = 1) {
    HWND self = handle();
    ReadBuddy();
    // Up always means toward upper_, which may be the smaller number. With the initial range of
    // 100 down to 0, direction 1 gives a delta of -1, so 50 becomes 49.
    const int delta = (upper_ >= lower_ ? direction : -direction) * increment;
    const int low = std::min(lower_, upper_);
    const int high = std::max(lower_, upper_);
    const bool wrap = (StyleOf(self) & UDS_WRAP) != 0;
    int next = pos_ + delta;
    // Wrapping goes to the opposite end whatever the overshoot: in 0 to 100, 98 plus 5 becomes 0,
    // not 2. Without UDS_WRAP it stops at 100.
    if (next > high) next = wrap ? low : high;
    if (next < low) next = wrap ? high : low;
    NMUPDOWN change{};
    change.iPos = pos_;
    change.iDelta = delta;
    // Sent before anything changes, with the old position in iPos; a nonzero answer cancels the
    // step. It is sent even when the position is already at its end and will not move.
    if (Notify(&change.hdr, UDN_DELTAPOS)) return;
    // The handler may have destroyed the control, so it is looked up again by the saved handle
    // instead of going on through this.
    auto* control = static_cast<UpDown*>(ControlOf(self));
    if (!control || next == control->pos_) return;
    control->pos_ = next;
    control->WriteBuddy();
    // Setting the buddy's text can notify its parent, which may destroy the up-down as well.
    if (!IsWindow(self)) return;
    // The message has room for 16 bits of position: 70000 arrives as 4464. A parent with a larger
    // range has to ask with UDM_GETPOS32.
    SendMessageW(GetParent(self), (StyleOf(self) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                 MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(self));
  }

  void EndScroll() {
    HWND self = handle();
    SendMessageW(GetParent(self), (StyleOf(self) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                 MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(pos_)), reinterpret_cast<LPARAM>(self));
  }

 private:
  LRESULT SetPos(int pos) {
    int previous = pos_;
    // A position outside the range is brought to the lower end, then to the upper one, as the
    // platform does: with an inverted range every such position ends at the upper end.
    if (pos < std::min(lower_, upper_) || pos > std::max(lower_, upper_)) {
      // With the range 100 down to 0, -5 is first raised to 100 and then lowered to 0, while 150
      // goes straight to 0.
      if (pos < lower_) pos = lower_;
      if (pos > upper_) pos = upper_;
    }
    pos_ = pos;
    WriteBuddy();
    return previous;
  }

  // Lets go of the old buddy first, then hooks and aligns the new one. A null or dead handle
  // leaves the control without a buddy, which is how WM_DESTROY uses it.
  void SetBuddy(HWND buddy) {
    HWND self = handle();
    if (buddy_) Unhook(buddy_, self);
    buddy_ = IsWindow(buddy) ? buddy : nullptr;
    if (!buddy_) return;
    DWORD style = StyleOf(self);
    if (style & UDS_ARROWKEYS) {
      auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(buddy_, GWLP_WNDPROC));
      BuddyHooks()[buddy_] = BuddyHook{self, previous};
      SetWindowLongPtrW(buddy_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
    }
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
      // The up-down takes the buddy's height and sits against its edge, inside its old width.
      RECT place{};
      GetWindowRect(buddy_, &place);
      POINT corner{place.left, place.top};
      // GetWindowRect gives screen coordinates but MoveWindow wants the parent's. The same corner
      // places both windows, so the up-down must share the buddy's parent.
      ScreenToClient(GetParent(buddy_), &corner);
      // An aligned up-down takes the platform's own width, whatever it was made with.
      constexpr int width = 16;
      // With UDS_ALIGNRIGHT a buddy 100 wide at x = 20 shrinks to 84 and the up-down goes to x =
      // 104. A buddy narrower than 16 ends at width 0, not a negative one.
      const int buddy_width = std::max<int>(place.right - place.left - width, 0);
      const int height = place.bottom - place.top;
      const int x = (style & UDS_ALIGNRIGHT) ? corner.x + buddy_width : corner.x;
      MoveWindow(buddy_, (style & UDS_ALIGNRIGHT) ? corner.x : corner.x + width, corner.y, buddy_width, height, TRUE);
      MoveWindow(self, x, corner.y, width, height, TRUE);
    }
  }

  static void Unhook(HWND buddy, HWND self) {
    auto found = BuddyHooks().find(buddy);
    if (found == BuddyHooks().end() || found->second.updown != self) return;
    // The procedure is put back only while BuddyProc is the current one; if something subclassed
    // the buddy later, writing the old procedure would cut that out.
    if (IsWindow(buddy) && GetWindowLongPtrW(buddy, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&BuddyProc))
      SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.previous));
    BuddyHooks().erase(found);
  }

  // Takes the number the buddy shows (UDS_SETBUDDYINT at creation); false when it is not one,
  // and when there is no buddy showing a number to take.
  bool ReadBuddy() {
    if (!buddy_ || !buddy_int_ || !IsWindow(buddy_)) return false;
    char16_t text[64] = {};
    GetWindowTextW(buddy_, text, 64);
    std::u16string_view digits(text);
    while (!digits.empty() && digits.front() == u' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == u' ') digits.remove_suffix(1);
    bool negative = !digits.empty() && digits.front() == u'-';
    if (negative) digits.remove_prefix(1);
    // Needs a digit after the prefix: a bare "0x" is left whole and fails at the x. The sign has
    // been removed by now, so "-0x10" reads as -16.
    if (base_ == 16 && digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X'))
      digits.remove_prefix(2);
    const std::u16string separator = Separator();
    long long value = 0;
    int count = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
      char16_t c = digits[i];
      int digit = -1;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      if (base_ == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      if (base_ == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      if (digit < 0) {
        // A separator is skipped wherever it follows a digit, without checking the grouping:
        // "1,234" and "12,34" both give 1234, while ",123" is refused. An empty separator must be
        // ruled out, as it would match everywhere.
        if (base_ == 10 && !separator.empty() && digits.substr(i, separator.size()) == separator && count > 0) {
          i += separator.size() - 1;
          continue;
        }
        return false;
      }
      value = value * base_ + digit;
      // Twelve digits, leading zeros included, stay below 2^48 even in base 16, so value cannot
      // overflow before it is clamped.
      if (++count > 12) return false;
    }
    if (count == 0) return false;
    if (negative) value = -value;
    // pos_ is assigned only here, so text that fails to parse leaves the last position. A number
    // out of range is clamped without touching the text: 250 in 0 to 100 counts as 100. The ends
    // are sorted because std::clamp needs low before high.
    pos_ = static_cast<int>(std::clamp<long long>(value, std::min(lower_, upper_), std::max(lower_, upper_)));
    return true;
  }

  void WriteBuddy() {
    if (!buddy_ || !buddy_int_ || !IsWindow(buddy_)) return;
    std::u16string text;
    if (base_ == 16) {
      char buffer[16];
      // Padded to at least four digits, so 31 shows as 0x001F; a full 32-bit value takes 10
      // characters and fits the buffer.
      std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(pos_));
      for (const char* c = buffer; *c; ++c) text += static_cast<char16_t>(*c);
    } else {
      // Widened before negating, because the lowest int has no positive counterpart in int.
      std::string digits = std::to_string(pos_ < 0 ? -static_cast<long long>(pos_) : pos_);
      const std::u16string separator = (StyleOf(handle()) & UDS_NOTHOUSANDS) ? u"" : Separator();
      for (size_t i = 0; i < digits.size(); ++i) {
        // Groups are counted from the right: in 1234567 separators go before indexes 1 and 4,
        // giving 1,234,567. The sign is added afterwards so that it does not count as a digit.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
        text += static_cast<char16_t>(digits[i]);
      }
      if (pos_ < 0) text.insert(text.begin(), u'-');
    }
    SetWindowTextW(buddy_, text.c_str());
  }

  static std::u16string Separator() {
    char16_t separator[8] = {};
    // Falls back to a comma when the locale cannot be read. A locale may also give an empty
    // string, in which case WriteBuddy does not group.
    if (GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8) <= 0) return u",";
    return separator;
  }

  HWND buddy_ = nullptr;
  bool buddy_int_ = false;  // UDS_SETBUDDYINT at creation
  int lower_ = 100;  // the platform's range before UDM_SETRANGE: 100 down to 0
  int upper_ = 0;
  int pos_ = 0;
  int base_ = 10;
  // The increment of a repeated step: the last acceleration whose time the arrow was held.
  int HeldIncrement() const {
    // Whole seconds, so 2.9 s counts as 2. With the default table that gives an increment of 5,
    // and from 5 s on it is 20. An nInc of 0 is raised to 1 so that a held arrow keeps moving.
    const DWORD held = (NowMs() - held_since_) / 1000;
    int increment = 1;
    for (const UDACCEL& accel : accels_)
      if (accel.nSec <= held) increment = static_cast<int>(std::clamp<UINT>(accel.nInc, 1, 0x7FFF));
    return increment;
  }

  std::vector<UDACCEL> accels_{{0, 1}, {2, 5}, {5, 20}};
  int held_direction_ = 0;  // the arrow held down: 1, -1, or 0 for none
  DWORD held_since_ = 0;
};

LRESULT BuddyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto found = BuddyHooks().find(window);
  if (found == BuddyHooks().end()) return DefWindowProcW(window, message, wparam, lparam);
  // A copy, because the entry may be erased before its last use: by the WM_NCDESTROY line below,
  // or by a handler that Step sets off.
  const BuddyHook hook = found->second;
  if ((message == WM_KEYDOWN || message == WM_KEYUP) && (wparam == VK_UP || wparam == VK_DOWN)) {
    if (auto* updown = static_cast<UpDown*>(ControlOf(hook.updown))) {
      if (message == WM_KEYDOWN) {
        updown->Step(wparam == VK_UP ? 1 : -1);
      } else {
        updown->EndScroll();
      }
      // The key stops here, so an edit buddy does not also move its caret.
      return 0;
    }
  }
  // Removed before the last message is forwarded, so a later window that gets the same handle
  // value does not find a stale hook.
  if (message == WM_NCDESTROY) BuddyHooks().erase(window);
  return CallWindowProcW(hook.previous, window, message, wparam, lparam);
}

}  // namespace

// The one function visible outside the unnamed namespace; it ties the class name to a factory that
// makes an UpDown for each window of the class.
void RegisterUpDownClass() {
  RegisterControlClass(UPDOWN_CLASS, [](Window* w, QWidget* p) -> Control* { return new UpDown(w, p); });
}

}  // namespace zelvo::ui
