// The toolbar: buttons laid out in a row and painted with Qt's style; clicks, check groups,
// images and the tooltip are the control's own.
#include <QPainter>
#include <QStyleOption>
#include <cstring>
#include <vector>

#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/icons.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/tooltip.h"

namespace zelvo::ui {
namespace {

// Window messages drive the toolbar: they change a list of buttons, a layout pass turns the list
// into rectangles, and painting, hit testing and the tooltip all work from those rectangles. The
// Qt widget holds just the window handle and finds its control through it when it has to paint.
// Mouse messages track a pressed and a hot button, and a completed click updates the check state
// before the parent gets WM_COMMAND. CreateToolbarEx sends the same messages as any other caller,
// and their order matters: structure size before buttons, bitmap size before bitmaps.
constexpr int kSeparatorWidth = 8;
constexpr int kDivider = 2;  // the line above the buttons without CCS_NODIVIDER
// Bounds the total of buttons and the images of one TB_ADDBITMAP. Insert tests the new count
// against it before adding it to Count(), so the sum can't overflow an int.
constexpr int kMaxButtons = 4096;

// Reads the style afresh on each call, so a style changed after creation counts from the next
// layout or paint.
DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// The toolbar's own copy of a TBBUTTON, plus the place Layout gave it. For a separator, image is
// not a picture but the width in pixels.
struct Button {
  int image = 0;
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  DWORD_PTR data = 0;
  // Kept as the caller's raw value and handed back by TB_GETBUTTON; the toolbar doesn't read or
  // paint a text through it.
  INT_PTR string = 0;
  QRect rect;  // empty while hidden
};

class Toolbar;

// Created while Toolbar's base class is still being constructed, so it takes the window handle
// instead of a pointer to the toolbar.
class ButtonsWidget final : public QWidget {
 public:
  ButtonsWidget(QWidget* parent, HWND handle) : QWidget(parent), handle_(handle) {
    setMouseTracking(true);  // moves without a button light buttons up and reach the tooltip
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  HWND handle_;
};

class Toolbar final : public Control {
 public:
  Toolbar(Window* window, QWidget* parent) : Control(window->handle, new ButtonsWidget(parent, window->handle)) {}

  // Some cases act on a message and still set *handled to false: creation, destruction and sizing
  // are reported as not consumed, as is any message without a case here.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case WM_CREATE:
        // The style is looked at once, at creation: adding TBSTYLE_TOOLTIPS later makes no
        // tooltip.
        if (StyleOf(handle()) & TBSTYLE_TOOLTIPS) MakeTooltip();
        AutoSize();
        *handled = false;
        return 0;
      case WM_DESTROY:
        // The tooltip may be gone before its toolbar, hence the IsWindow test. A tooltip set with
        // TB_SETTOOLTIPS is destroyed here as well. Clearing the handle afterwards stops the tool
        // methods from sending to a dead window.
        if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
        tooltip_ = nullptr;
        *handled = false;
        return 0;
      case WM_NOTIFY: {
        // The tooltip asks for a button's text: the parent answers.
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        // The structure is passed on by the same pointer, so what the parent writes into it
        // reaches the tooltip directly.
        if (header && header->hwndFrom == tooltip_)
          return SendMessageW(GetParent(handle()), WM_NOTIFY, wparam, lparam);
        return 0;
      }
      case WM_SIZE:
        Layout();
        *handled = false;
        return 0;
      case TB_BUTTONSTRUCTSIZE:
        // A size outside 12 to 256 is ignored and the previous one stays. Twelve bytes cover the
        // image, command, state and style, which Insert reads without looking at the size again.
        if (wparam >= 12 && wparam <= 256) struct_size_ = static_cast<size_t>(wparam);
        return 0;
      case TB_SETBITMAPSIZE:
        image_size_ = QSize(std::max<int>(LOWORD(static_cast<uintptr_t>(lparam)), 1),
                            std::max<int>(HIWORD(static_cast<uintptr_t>(lparam)), 1));
        // Passing the current size back in raises it if the new images need more room: 32 by 32
        // images turn a 24 by 22 button into 39 by 39.
        SetButtonSize(button_size_);
        return TRUE;
      case TB_SETBUTTONSIZE:
        SetButtonSize(QSize(LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam))));
        return TRUE;
      case TB_GETBUTTONSIZE:
        return MAKELONG(static_cast<WORD>(button_size_.width()), static_cast<WORD>(button_size_.height()));
      case TB_AUTOSIZE:
        AutoSize();
        return 0;
      case TB_ADDBITMAP:
        return AddBitmap(static_cast<int>(wparam), reinterpret_cast<const TBADDBITMAP*>(lparam));
      case TB_SETIMAGELIST: {
        auto previous = reinterpret_cast<LRESULT>(image_list_);
        // The list stays the caller's: neither the new nor the previous one is destroyed here.
        // While a list is set it replaces the images from TB_ADDBITMAP, and null brings those
        // back.
        image_list_ = reinterpret_cast<HIMAGELIST>(lparam);
        widget()->update();
        return previous;
      }
      case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(image_list_);
      case TB_ADDBUTTONSW:
      case TB_ADDBUTTONSA:
        // The ANSI and wide forms can share one reader because they differ in the text alone, and
        // that field is stored unread.
        return Insert(static_cast<int>(buttons_.size()), static_cast<int>(wparam), reinterpret_cast<const BYTE*>(lparam));
      case TB_INSERTBUTTONW:
      case TB_INSERTBUTTONA:
        return Insert(static_cast<int>(wparam), 1, reinterpret_cast<const BYTE*>(lparam));
      case TB_DELETEBUTTON: {
        auto index = static_cast<int>(wparam);
        if (index < 0 || index >= Count()) return FALSE;
        // The tool is found by the button's command, so it has to go before the button is erased.
        RemoveTool(buttons_[static_cast<size_t>(index)]);
        buttons_.erase(buttons_.begin() + index);
        Layout();
        return TRUE;
      }
      case TB_GETBUTTON: {
        auto index = static_cast<int>(wparam);
        auto* out = reinterpret_cast<TBBUTTON*>(lparam);
        if (!out || index < 0 || index >= Count()) return FALSE;
        const Button& b = buttons_[static_cast<size_t>(index)];
        *out = TBBUTTON{b.image, b.command, b.state, b.style, {}, b.data, b.string};
        return TRUE;
      }
      case TB_BUTTONCOUNT:
        return Count();
      case TB_COMMANDTOINDEX:
        return IndexOf(static_cast<int>(wparam));
      case TB_GETITEMRECT:
        return RectOf(static_cast<int>(wparam), reinterpret_cast<RECT*>(lparam));
      case TB_GETRECT:
        return RectOf(IndexOf(static_cast<int>(wparam)), reinterpret_cast<RECT*>(lparam));
      case TB_HITTEST: {
        auto* point = reinterpret_cast<const POINT*>(lparam);
        // A separator, a gap and a missing point all give -1.
        return point ? ButtonAt(QPoint(point->x, point->y)) : -1;
      }
      case TB_GETSTATE: {
        int index = IndexOf(static_cast<int>(wparam));
        return index < 0 ? -1 : buttons_[static_cast<size_t>(index)].state;
      }
      case TB_SETSTATE: {
        int index = IndexOf(static_cast<int>(wparam));
        if (index < 0) return FALSE;
        // The whole state byte is replaced, so bits the caller leaves out are cleared; the
        // single-state messages below keep the others.
        SetState(index, static_cast<BYTE>(LOWORD(static_cast<uintptr_t>(lparam))));
        return TRUE;
      }
      case TB_ENABLEBUTTON:
        return ChangeState(static_cast<int>(wparam), TBSTATE_ENABLED, LOWORD(static_cast<uintptr_t>(lparam)) != 0);
      case TB_PRESSBUTTON:
        return ChangeState(static_cast<int>(wparam), TBSTATE_PRESSED, LOWORD(static_cast<uintptr_t>(lparam)) != 0);
      case TB_HIDEBUTTON:
        return ChangeState(static_cast<int>(wparam), TBSTATE_HIDDEN, LOWORD(static_cast<uintptr_t>(lparam)) != 0);
      case TB_INDETERMINATE:
        return ChangeState(static_cast<int>(wparam), TBSTATE_INDETERMINATE,
                           LOWORD(static_cast<uintptr_t>(lparam)) != 0);
      case TB_CHECKBUTTON: {
        int index = IndexOf(static_cast<int>(wparam));
        if (index < 0) return FALSE;
        // Checking goes through the group rule, while unchecking touches this button alone and can
        // leave a group with nothing checked.
        if (LOWORD(static_cast<uintptr_t>(lparam))) {
          Check(index);
        } else {
          SetState(index, buttons_[static_cast<size_t>(index)].state & ~TBSTATE_CHECKED);
        }
        return TRUE;
      }
      case TB_ISBUTTONENABLED:
        return HasState(static_cast<int>(wparam), TBSTATE_ENABLED);
      case TB_ISBUTTONCHECKED:
        return HasState(static_cast<int>(wparam), TBSTATE_CHECKED);
      case TB_ISBUTTONPRESSED:
        return HasState(static_cast<int>(wparam), TBSTATE_PRESSED);
      case TB_ISBUTTONHIDDEN:
        return HasState(static_cast<int>(wparam), TBSTATE_HIDDEN);
      case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(tooltip_);
      case TB_SETTOOLTIPS:
        tooltip_ = reinterpret_cast<HWND>(wparam);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        Relay(message, wparam, lparam);
        int index = ButtonAt(QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        if (index < 0 || !(buttons_[static_cast<size_t>(index)].state & TBSTATE_ENABLED)) return 0;
        // A drop-down acts on the press. It returns before pressed_ is set, so the release that
        // follows is not taken for a click.
        if (buttons_[static_cast<size_t>(index)].style & BTNS_DROPDOWN) {
          DropDown(index);
          return 0;
        }
        pressed_ = index;
        down_ = true;
        // With the capture the release arrives even when the mouse has left the toolbar, and
        // pressed_ can't stay set after it.
        SetCapture(handle());
        widget()->update();
        return 0;
      }
      case WM_MOUSEMOVE: {
        Relay(message, wparam, lparam);
        const QPoint at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        int index = ButtonAt(at);
        // While a button is held, hot_ is frozen and the held button alone reacts: it rises when
        // the mouse slides off and sinks again when it comes back.
        if (pressed_ >= 0) {
          bool inside = index == pressed_;
          if (inside != down_) {
            down_ = inside;
            widget()->update();
          }
        } else if (index != hot_) {
          hot_ = index;
          widget()->update();
          // A leave request is used up once WM_MOUSELEAVE arrives, so it is made again whenever
          // the hot button changes. Without it the last button would stay lit after the mouse
          // left.
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, handle(), 0};
          TrackMouseEvent(&track);
        }
        return 0;
      }
      case WM_MOUSELEAVE:
        hot_ = -1;
        widget()->update();
        return 0;
      case WM_LBUTTONUP: {
        Relay(message, wparam, lparam);
        // The press is cleared before the capture is released and before Click, since both can
        // send messages that come back into this method.
        int index = std::exchange(pressed_, -1);
        if (GetCapture() == handle()) ReleaseCapture();
        widget()->update();
        // The index is tested again because buttons may have been deleted during the press.
        // Releasing elsewhere, or on a button disabled meanwhile, cancels the click.
        if (index >= 0 && index < Count() && ButtonAt(QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) == index &&
            (buttons_[static_cast<size_t>(index)].state & TBSTATE_ENABLED))
          Click(index);
        return 0;
      }
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
        return 0;
    }
    *handled = false;
    return 0;
  }

  // Works on the stored rectangles and changes nothing in the toolbar. Each button is drawn frame
  // first, then image, so the image lies on top.
  void Paint(QPainter* painter, QWidget* on) const {
    const DWORD style = StyleOf(handle());
    if (!(style & CCS_NODIVIDER)) {
      painter->setPen(on->palette().color(QPalette::Dark));
      painter->drawLine(0, 0, on->width(), 0);
      painter->setPen(on->palette().color(QPalette::Light));
      painter->drawLine(0, 1, on->width(), 1);
    }
    for (int i = 0; i < Count(); ++i) {
      const Button& b = buttons_[static_cast<size_t>(i)];
      if (b.rect.isEmpty()) continue;
      if (b.style & BTNS_SEP) {
        // In the flat style a separator is an etched line, dark beside light; otherwise it is an
        // empty gap.
        if (style & TBSTYLE_FLAT) {
          const int x = b.rect.center().x();
          painter->setPen(on->palette().color(QPalette::Dark));
          painter->drawLine(x, b.rect.top() + 2, x, b.rect.bottom() - 2);
          painter->setPen(on->palette().color(QPalette::Light));
          painter->drawLine(x + 1, b.rect.top() + 2, x + 1, b.rect.bottom() - 2);
        }
        continue;
      }
      const bool enabled = (b.state & TBSTATE_ENABLED) != 0;
      // Three things push a button in: its checked state, its pressed state, or the mouse held
      // down over it.
      const bool sunken = (b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) || (i == pressed_ && down_);
      // Outside the flat style each button has a frame. In the flat style a frame that isn't
      // sunken appears under the mouse, and not on a disabled button.
      const bool raised = !(style & TBSTYLE_FLAT) || (enabled && i == hot_);
      if (sunken || raised) {
        QStyleOption option;
        option.initFrom(on);
        option.rect = b.rect;
        // Assigned rather than added, so the focus, hover or disabled flags initFrom took from the
        // whole widget don't show on single buttons. A disabled button thus differs by its image,
        // not its frame.
        option.state = QStyle::State_Enabled | (sunken ? QStyle::State_Sunken | QStyle::State_On : QStyle::State_Raised);
        on->style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, painter, on);
      }
      QImage image = ImageOf(b.image);
      if (image.isNull()) continue;
      QPixmap pixmap = QPixmap::fromImage(image);
      if (!enabled) {
        QStyleOption option;
        option.initFrom(on);
        pixmap = on->style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
      }
      // Centres the image: a 16 by 15 image in a 24 by 22 button starts 4 pixels in and 3 down. A
      // sunken button then shifts it by one pixel each way.
      QPoint at(b.rect.left() + (b.rect.width() - image.width()) / 2, b.rect.top() + (b.rect.height() - image.height()) / 2);
      if (sunken) at += QPoint(1, 1);
      painter->drawPixmap(at, pixmap);
    }
  }

 private:
  int Count() const { return static_cast<int>(buttons_.size()); }

  // Separators are passed over, since their command may equal a real button's. If two buttons
  // share a command, the first is found.
  int IndexOf(int command) const {
    for (int i = 0; i < Count(); ++i)
      if (buttons_[static_cast<size_t>(i)].command == command && !(buttons_[static_cast<size_t>(i)].style & BTNS_SEP))
        return i;
    return -1;
  }

  // A hidden button has an empty rectangle, which contains no point, so it needs no test of its
  // own.
  int ButtonAt(QPoint point) const {
    for (int i = 0; i < Count(); ++i) {
      const Button& b = buttons_[static_cast<size_t>(i)];
      if (!(b.style & BTNS_SEP) && b.rect.contains(point)) return i;
    }
    return -1;
  }

  LRESULT RectOf(int index, RECT* rect) const {
    if (!rect || index < 0 || index >= Count()) return FALSE;
    // QRect's right() and bottom() are the last pixels inside, while a RECT ends one past them. A
    // button at x 24 and 24 wide has right() 47 and is reported as 48.
    const QRect& r = buttons_[static_cast<size_t>(index)].rect;
    if (r.isEmpty()) return FALSE;
    *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
  }

  LRESULT HasState(int command, BYTE state) const {
    int index = IndexOf(command);
    return index >= 0 && (buttons_[static_cast<size_t>(index)].state & state) ? TRUE : FALSE;
  }

  LRESULT ChangeState(int command, BYTE state, bool on) {
    int index = IndexOf(command);
    if (index < 0) return FALSE;
    BYTE current = buttons_[static_cast<size_t>(index)].state;
    SetState(index, on ? (current | state) : (current & ~state));
    return TRUE;
  }

  void SetState(int index, BYTE state) {
    Button& b = buttons_[static_cast<size_t>(index)];
    // The exclusive or leaves the bits that differ. Hiding and wrapping move other buttons and
    // need a new layout; pressing, checking or enabling needs just a repaint.
    const bool layout_changed = ((b.state ^ state) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) != 0;
    b.state = state;
    if (layout_changed) Layout();
    widget()->update();
  }

  // The buttons of index's check group: the run of BTNS_GROUP buttons around it.
  std::pair<int, int> GroupOf(int index) const {
    // Walks outwards from index until a button without BTNS_GROUP or a separator stops it. With
    // three group buttons, a separator and a fourth group button, index 1 gives {0, 2} and index 4
    // gives {4, 4}.
    int first = index, last = index;
    auto grouped = [this](int i) {
      const Button& b = buttons_[static_cast<size_t>(i)];
      return (b.style & BTNS_GROUP) && !(b.style & BTNS_SEP);
    };
    while (first > 0 && grouped(first - 1)) --first;
    while (last + 1 < Count() && grouped(last + 1)) ++last;
    return {first, last};
  }

  // Checks a button; in a check group the others are unchecked.
  void Check(int index) {
    if (buttons_[static_cast<size_t>(index)].style & BTNS_GROUP) {
      auto [first, last] = GroupOf(index);
      // The others are written directly, as a checked bit moves nothing; the SetState below
      // repaints for the whole group.
      for (int i = first; i <= last; ++i)
        if (i != index) buttons_[static_cast<size_t>(i)].state &= ~TBSTATE_CHECKED;
    }
    SetState(index, buttons_[static_cast<size_t>(index)].state | TBSTATE_CHECKED);
  }

  // A drop-down button asks its parent for its menu as it is pressed.
  void DropDown(int index) {
    const Button& b = buttons_[static_cast<size_t>(index)];
    NMTOOLBARW note{};
    note.iItem = b.command;
    note.tbButton = TBBUTTON{b.image, b.command, b.state, b.style, {}, b.data, b.string};
    note.rcButton = RECT{b.rect.left(), b.rect.top(), b.rect.right() + 1, b.rect.bottom() + 1};
    // This notification is all the parent gets for a drop-down: no WM_COMMAND follows.
    Notify(&note.hdr, TBN_DROPDOWN);
  }

  void Click(int index) {
    Button& b = buttons_[static_cast<size_t>(index)];
    const int command = b.command;
    if (b.style & BTNS_CHECK) {
      // Clicking a checked group button leaves it checked, so a click can't empty the group; a
      // lone check button toggles.
      if ((b.style & BTNS_GROUP) || !(b.state & TBSTATE_CHECKED)) {
        Check(index);
      } else {
        SetState(index, b.state & ~TBSTATE_CHECKED);
      }
    }
    HWND self = handle();
    // Sent last: the parent already sees the new check state, and its handler may delete buttons
    // or destroy the toolbar, so no member is used afterwards.
    SendMessageW(GetParent(self), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), BN_CLICKED),
                 reinterpret_cast<LPARAM>(self));
  }

  // Reads buttons the caller laid out struct_size_ bytes apart.
  LRESULT Insert(int at, int count, const BYTE* data) {
    if (!data || count <= 0 || count > kMaxButtons || Count() + count > kMaxButtons) return FALSE;
    // An index past the end appends and a negative one inserts at the front, instead of failing.
    at = std::clamp(at, 0, Count());
    std::vector<Button> added;
    for (int i = 0; i < count; ++i) {
      const BYTE* item = data + static_cast<size_t>(i) * struct_size_;
      Button b;
      // Copied byte by byte because a caller's stride need not keep the fields aligned.
      std::memcpy(&b.image, item + offsetof(TBBUTTON, iBitmap), sizeof b.image);
      std::memcpy(&b.command, item + offsetof(TBBUTTON, idCommand), sizeof b.command);
      b.state = item[offsetof(TBBUTTON, fsState)];
      b.style = item[offsetof(TBBUTTON, fsStyle)];
      // Fields beyond the caller's structure stay zero. With 8-byte pointers TBBUTTON takes 32
      // bytes: a size of 24 gives the data but no string, and 20 gives neither.
      if (struct_size_ >= offsetof(TBBUTTON, dwData) + sizeof(DWORD_PTR))
        std::memcpy(&b.data, item + offsetof(TBBUTTON, dwData), sizeof b.data);
      if (struct_size_ >= sizeof(TBBUTTON)) std::memcpy(&b.string, item + offsetof(TBBUTTON, iString), sizeof b.string);
      added.push_back(b);
    }
    buttons_.insert(buttons_.begin() + at, added.begin(), added.end());
    // The tools are added without a rectangle, so this has to come before Layout, which sends each
    // tool its place.
    for (const Button& b : added) AddTool(b);
    Layout();
    return TRUE;
  }

  // The size asked for is a wish: with 16 by 15 images, a request for 10 by 10 becomes 23 by 22.
  void SetButtonSize(QSize size) {
    // A button holds its image with room for its edges.
    button_size_ = QSize(std::max(size.width(), image_size_.width() + 7), std::max(size.height(), image_size_.height() + 7));
    AutoSize();
    // Needed even after AutoSize, which returns early under CCS_NORESIZE and then causes no
    // WM_SIZE.
    Layout();
  }

  int Top() const { return (StyleOf(handle()) & CCS_NODIVIDER) ? 0 : kDivider; }

  // A button with TBSTATE_WRAP ends its row: the next one starts a row below.
  void Layout() {
    int x = 0;
    int y = Top();
    for (Button& b : buttons_) {
      // Skipped before the wrap test below, so a hidden button takes no room and doesn't end a row
      // either.
      if (b.state & TBSTATE_HIDDEN) {
        b.rect = QRect();
        continue;
      }
      const int width = (b.style & BTNS_SEP) ? (b.image > 0 ? std::min(b.image, 1000) : kSeparatorWidth)
                                             : button_size_.width();
      b.rect = QRect(x, y, width, button_size_.height());
      x += width;
      // With the divider and 24 by 22 buttons, a wrap on the second button puts four of them at
      // (0,2), (24,2), (0,24) and (24,24).
      if (b.state & TBSTATE_WRAP) {
        x = 0;
        y += button_size_.height();
      }
    }
    if (tooltip_) {
      for (const Button& b : buttons_) {
        if (b.style & BTNS_SEP) continue;
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = handle();
        tool.uId = static_cast<UINT_PTR>(b.command);
        // A hidden button's tool gets an empty rectangle, so the tooltip can't find it under the
        // mouse.
        tool.rect = b.rect.isEmpty() ? RECT{} : RECT{b.rect.left(), b.rect.top(), b.rect.right() + 1, b.rect.bottom() + 1};
        SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
      }
    }
    widget()->update();
  }

  // Without CCS_NORESIZE: a row of buttons high; without CCS_NOPARENTALIGN, across the top
  // (or bottom) of the parent.
  void AutoSize() {
    HWND self = handle();
    const DWORD style = StyleOf(self);
    if (style & CCS_NORESIZE) return;
    // One row, whatever wraps there are: 22 for the buttons, 2 for the divider and 2 spare make
    // 26.
    const int height = button_size_.height() + Top() + 2;
    RECT parent{};
    GetClientRect(GetParent(self), &parent);
    if (style & CCS_NOPARENTALIGN) {
      SetWindowPos(self, nullptr, 0, 0, parent.right, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      // CCS_BOTTOM is made of more than one bit and shares them with other alignment styles, so
      // the whole value is compared; a plain bit test would also match CCS_TOP.
      const int y = (style & CCS_BOTTOM) == CCS_BOTTOM ? parent.bottom - height : 0;
      SetWindowPos(self, nullptr, 0, y, parent.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  LRESULT AddBitmap(int count, const TBADDBITMAP* add) {
    if (!add || count <= 0 || count > kMaxButtons) return -1;
    QImage image;
    // Without a module, nID is a bitmap handle, which stays the caller's; with one, it is a
    // resource number.
    if (!add->hInst) {
      auto* bitmap = Lookup<BitmapObject>(reinterpret_cast<HGDIOBJ>(add->nID), OBJ_BITMAP);
      if (!bitmap) return -1;
      image = bitmap->image;
    } else {
      image = ReadSmallPng(ImageResourcePath(add->hInst, MAKEINTRESOURCE(static_cast<WORD>(add->nID)), "bitmaps", ".png"));
      if (image.isNull()) return -1;
    }
    // The loop below treats each scan line as QRgb values, which needs 32 bits a pixel, and
    // clearing a pixel needs an alpha channel.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // After the conversion the top left pixel decides: if it is opaque, light grey pixels become
    // transparent; if not, the image keeps its own transparency.
    if (!image.hasAlphaChannel() || image.pixelColor(0, 0).alpha() == 255) {
      // The platform's bitmaps show the button face through their light grey.
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          if ((line[x] & 0x00FFFFFF) == 0x00C0C0C0) line[x] = 0;
      }
    }
    const LRESULT first = static_cast<LRESULT>(images_.size());
    // The bitmap is a strip cut at the current image size: with 16 pixel images, the third starts
    // at x 32. Pieces beyond its edge come out transparent.
    for (int i = 0; i < count; ++i) images_.push_back(image.copy(i * image_size_.width(), 0, image_size_.width(), image_size_.height()));
    widget()->update();
    return first;
  }

  QImage ImageOf(int index) const {
    if (index < 0) return {};
    if (image_list_) {
      // This makes a new icon on each call, so it is destroyed once its image is taken. A null
      // image tells Paint to draw the frame alone.
      HICON icon = ImageList_GetIcon(image_list_, index, ILD_NORMAL);
      if (!icon) return {};
      QImage image;
      if (IconObject* object = LookupIcon(icon)) image = object->ImageAt(object->LargestSize());
      DestroyIcon(icon);
      return image;
    }
    return index < static_cast<int>(images_.size()) ? images_[static_cast<size_t>(index)] : QImage();
  }

  void MakeTooltip() {
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, handle(), nullptr, nullptr, nullptr);
  }

  void AddTool(const Button& b) {
    if (!tooltip_ || (b.style & BTNS_SEP)) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = handle();
    tool.uId = static_cast<UINT_PTR>(b.command);
    // The tooltip asks for the text when it needs it. The tool names the toolbar as its window, so
    // the question arrives at WM_NOTIFY above.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  void RemoveTool(const Button& b) {
    if (!tooltip_ || (b.style & BTNS_SEP)) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = handle();
    tool.uId = static_cast<UINT_PTR>(b.command);
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  // The toolbar's own mouse messages reach its tooltip.
  void Relay(UINT message, WPARAM wparam, LPARAM lparam) {
    // The tooltip can be destroyed independently of the toolbar, so the handle is tested before
    // each relay.
    if (!tooltip_ || !IsWindow(tooltip_)) return;
    MSG msg{handle(), message, wparam, lparam, 0, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}};
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }

  std::vector<Button> buttons_;
  // Indexed by Button::image while no image list is set. It grows at the end, so indexes already
  // given out stay valid.
  std::vector<QImage> images_;
  HIMAGELIST image_list_ = nullptr;
  size_t struct_size_ = sizeof(TBBUTTON);
  QSize image_size_{16, 15};
  QSize button_size_{24, 22};
  HWND tooltip_ = nullptr;
  int pressed_ = -1;  // the button the mouse went down on
  bool down_ = false;  // the mouse is still over it
  // The button under the mouse, or -1.
  int hot_ = -1;
};

void ButtonsWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The lookup can give null, and then nothing is painted. The cast holds because Toolbar's
  // constructor is what creates this widget, with its own handle.
  if (auto* toolbar = static_cast<Toolbar*>(ControlOf(handle_))) toolbar->Paint(&painter, this);
}

}  // namespace

void RegisterToolbarClass() {
  RegisterControlClass(TOOLBARCLASSNAME, [](Window* w, QWidget* p) -> Control* { return new Toolbar(w, p); });
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

HWND CreateToolbarEx(HWND parent, DWORD style, UINT id, int num_bitmaps, HINSTANCE bitmap_module, UINT_PTR bitmap_id,
                     LPCTBBUTTON buttons, int num_buttons, int button_cx, int button_cy, int bitmap_cx, int bitmap_cy,
                     UINT struct_size) {
  EnsureControlClasses();
  // The 100 by 30 size is provisional: AutoSize replaces it during creation unless CCS_NORESIZE is
  // set.
  HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAME, nullptr, style | WS_CHILD, 0, 0, 100, 30, parent,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  if (!toolbar) return nullptr;
  SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, struct_size, 0);
  // AddBitmap cuts the strip at the size in force when it runs, so this has to precede the bitmap.
  if (bitmap_cx > 0 && bitmap_cy > 0)
    SendMessageW(toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(static_cast<WORD>(bitmap_cx), static_cast<WORD>(bitmap_cy)));
  if (button_cx > 0 && button_cy > 0)
    SendMessageW(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(static_cast<WORD>(button_cx), static_cast<WORD>(button_cy)));
  // The results of these messages aren't looked at: the toolbar is returned even if its images or
  // buttons are refused.
  if (num_bitmaps > 0) {
    TBADDBITMAP add{bitmap_module, bitmap_id};
    SendMessageW(toolbar, TB_ADDBITMAP, static_cast<WPARAM>(num_bitmaps), reinterpret_cast<LPARAM>(&add));
  }
  if (buttons && num_buttons > 0)
    SendMessageW(toolbar, TB_ADDBUTTONSW, static_cast<WPARAM>(num_buttons), reinterpret_cast<LPARAM>(buttons));
  return toolbar;
}
