// The tooltip: a pop-up label, its tools, and the timers that show and hide it.
#include <QLabel>
#include <cstring>

#include "platform/sys/text.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/tooltip.h"

namespace zelvo::ui {
namespace {

// Relayed mouse moves are matched to a list of tools; entering a tool starts a timer, and when it
// fires the label is filled, sized, placed and shown until a second timer or a mouse press hides
// it. The hovered, waiting and shown tools are kept as indexes into that list, so removing a tool
// has to correct them. Asking for a text and announcing a show or hide run other windows' code in
// the middle of a method. The code therefore copies what it still needs first, and tests after a
// text request or show notice that its window still exists.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr int kDefaultInitial = 500;  // the double-click time
constexpr int kPadding = 4;
// A text a tool's window hands back is read no further than this.
constexpr size_t kMaxText = 4096;

DWORD StyleOf(HWND handle) {
  return static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
}

// The window and id together identify a tool. With TTF_IDISHWND the id is itself a window handle
// and rect isn't used for finding the tool.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  bool callback = false;
  std::u16string text;
  LPARAM param = 0;
};

// A zero-terminated text of unknown length, read up to kMaxText characters.
std::u16string Bounded(const char16_t* text) {
  std::u16string out;
  for (size_t i = 0; text && i < kMaxText && text[i]; ++i) out += text[i];
  return out;
}

class Tooltip final : public Control {
 public:
  Tooltip(Window* window, QWidget* parent) : Control(window->handle, MakeLabel(window, parent)) {}

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    switch (message) {
      case WM_CREATE:
        // Tips speak in the system's own font until told otherwise.
        SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        *handled = false;
        return 0;
      case TTM_ADDTOOLW:
      case TTM_ADDTOOLA: {
        Tool tool;
        if (!Read(message == TTM_ADDTOOLA, lparam, &tool, true)) return FALSE;
        // Adding a known tool replaces it in place, so the stored indexes keep pointing at the
        // right entries.
        if (Tool* same = Find(tool.hwnd, tool.id)) {
          *same = std::move(tool);
        } else {
          tools_.push_back(std::move(tool));
        }
        return TRUE;
      }
      case TTM_DELTOOLW:
      case TTM_DELTOOLA: {
        Tool key;
        if (!Read(message == TTM_DELTOOLA, lparam, &key, false)) return 0;
        for (size_t i = 0; i < tools_.size(); ++i) {
          if (tools_[i].hwnd != key.hwnd || tools_[i].id != key.id) continue;
          // Both run before the erase: Pop still reads the tool to tell its window, and a waiting
          // timer must not fire for a tool that is gone.
          if (shown_ == static_cast<int>(i)) Pop();
          if (pending_ == static_cast<int>(i)) CancelPending();
          tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(i));
          // Indexes after it move down.
          auto moved = [i](int& index) {
            // If tool 2 is erased while tool 4 is shown, shown_ becomes 3. An index of -1 is left
            // alone.
            if (index > static_cast<int>(i)) --index;
          };
          moved(shown_);
          moved(pending_);
          // Forgetting the hovered tool makes the next relayed move look it up afresh.
          hover_ = -1;
          break;
        }
        return 0;
      }
      case TTM_NEWTOOLRECTW:
      case TTM_NEWTOOLRECTA: {
        Tool key;
        if (!Read(message == TTM_NEWTOOLRECTA, lparam, &key, false)) return 0;
        // Just the area changes: a tip already on screen stays where it is until it is shown
        // again.
        if (Tool* tool = Find(key.hwnd, key.id)) tool->rect = key.rect;
        return 0;
      }
      case TTM_UPDATETIPTEXTW:
      case TTM_UPDATETIPTEXTA: {
        Tool key;
        if (!Read(message == TTM_UPDATETIPTEXTA, lparam, &key, true)) return 0;
        Tool* tool = Find(key.hwnd, key.id);
        if (!tool) return 0;
        tool->callback = key.callback;
        tool->text = key.text;
        tool->instance = key.instance;
        // A tip on screen is shown anew, which resizes it for its text and restarts its hide
        // timer.
        if (shown_ >= 0 && &tools_[static_cast<size_t>(shown_)] == tool) Show(shown_);
        return 0;
      }
      case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tools_.size());
      case TTM_GETTOOLINFOW: {
        auto* info = reinterpret_cast<TTTOOLINFOW*>(lparam);
        const Tool* tool = info ? Find(info->hwnd, info->uId) : nullptr;
        if (!tool) return FALSE;
        info->uFlags = tool->flags;
        info->rect = tool->rect;
        info->hinst = tool->instance;
        info->lParam = tool->param;
        return TRUE;
      }
      case TTM_GETTEXTW: {
        // wparam: the size of the caller's buffer in characters; 0, as older callers pass,
        // means the 80 characters those callers give.
        auto* info = reinterpret_cast<TTTOOLINFOW*>(lparam);
        const Tool* tool = info ? Find(info->hwnd, info->uId) : nullptr;
        if (!info || !info->lpszText) return 0;
        // Gives the stored text without asking the tool's window, so a tool still on callback
        // gives an empty one.
        return CopyText(tool ? tool->text : std::u16string(), wparam ? wparam : 80,
                        reinterpret_cast<LPARAM>(info->lpszText));
      }
      case TTM_ACTIVATE: {
        const bool was = std::exchange(active_, wparam != 0);
        if (!active_) {
          CancelPending();
          Pop();
        }
        // Switched off or on again: the next relayed move starts over, even in the same tool.
        if (was != active_) hover_ = -1;
        return 0;
      }
      case TTM_SETDELAYTIME:
        // The low word is taken as signed, so -1 stays negative and selects the default delay.
        SetDelay(wparam, static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lparam))));
        return 0;
      case TTM_GETDELAYTIME:
        return wparam == TTDT_RESHOW ? reshow_ : wparam == TTDT_AUTOPOP ? autopop_ : initial_;
      case TTM_SETMAXTIPWIDTH: {
        int previous = max_width_;
        max_width_ = static_cast<int>(lparam);
        return previous;
      }
      case TTM_GETMAXTIPWIDTH:
        return max_width_;
      case TTM_RELAYEVENT:
        if (auto* msg = reinterpret_cast<const MSG*>(lparam)) Relay(*msg);
        return 0;
      case TTM_POP:
        CancelPending();
        Pop();
        return 0;
      case TTM_POPUP:
        if (hover_ >= 0 && active_) Show(hover_);
        return 0;
      case WM_TIMER:
        if (wparam == kShowTimer) {
          // Window timers repeat, so this one is stopped on its first tick. The waiting index is
          // cleared before Show, which can run other windows' code.
          KillTimer(handle(), kShowTimer);
          int tool = std::exchange(pending_, -1);
          // Tested again now, since a menu may have opened or the active window changed during the
          // delay.
          if (tool >= 0 && active_ && MayShow(tools_[static_cast<size_t>(tool)])) Show(tool);
        } else if (wparam == kPopTimer) {
          Pop();
        }
        return 0;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
        // A click on the tip itself hides it.
        if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) Pop();
        return 0;
    }
    *handled = false;
    return 0;
  }

 private:
  // Static because it runs while the base class is being constructed, before the tooltip's own
  // members exist.
  static QWidget* MakeLabel(Window* window, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    // Without this, a text that looks like markup would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setMargin(kPadding);
    label->setStyleSheet((window->style & TTS_BALLOON)
                             ? QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #767676; border-radius: 6px; }")
                             : QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #767676; }"));
    return label;
  }

  // The pointer goes into tools_ and is good until a tool is added or removed.
  Tool* Find(HWND hwnd, UINT_PTR id) {
    for (Tool& tool : tools_)
      if (tool.hwnd == hwnd && tool.id == id) return &tool;
    return nullptr;
  }

  // Reads a TTTOOLINFO of either kind; with_text takes its text too.
  static bool Read(bool ansi, LPARAM lparam, Tool* tool, bool with_text) {
    // A null structure is refused, and the callers then leave the list as it is.
    if (!lparam) return false;
    const char* text_a = nullptr;
    const char16_t* text_w = nullptr;
    if (ansi) {
      const auto* info = reinterpret_cast<const TTTOOLINFOA*>(lparam);
      *tool = Tool{info->uFlags, info->hwnd, info->uId, info->rect, info->hinst, false, {}, info->lParam};
      text_a = info->lpszText;
    } else {
      const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lparam);
      *tool = Tool{info->uFlags, info->hwnd, info->uId, info->rect, info->hinst, false, {}, info->lParam};
      text_w = info->lpszText;
    }
    if (!with_text) return true;
    // The text field has several meanings: all bits set asks for a callback, a value below 65536
    // is a string resource number, and anything else but null is a pointer to text.
    const auto raw = ansi ? reinterpret_cast<uintptr_t>(text_a) : reinterpret_cast<uintptr_t>(text_w);
    if (raw == static_cast<uintptr_t>(-1)) {
      tool->callback = true;
    } else if (raw != 0 && (raw >> 16) == 0) {
      // A string resource of the tool's module.
      if (tool->instance) LoadStringText(tool->instance, static_cast<UINT>(raw), &tool->text);
    } else if (ansi && text_a) {
      tool->text = AnsiToUtf16(std::string_view(text_a, strnlen(text_a, kMaxText)));
    } else if (text_w) {
      tool->text = Bounded(text_w);
    }
    return true;
  }

  void SetDelay(WPARAM kind, int time) {
    switch (kind) {
      case TTDT_AUTOMATIC:
        // One time sets all three: 400 gives 400 before showing, 4000 until hiding and 80 between
        // neighbouring tools.
        if (time < 0) time = kDefaultInitial;
        initial_ = time;
        autopop_ = time * 10;
        reshow_ = time / 5;
        break;
      case TTDT_INITIAL:
        initial_ = time < 0 ? kDefaultInitial : time;
        break;
      case TTDT_AUTOPOP:
        autopop_ = time < 0 ? kDefaultInitial * 10 : time;
        break;
      case TTDT_RESHOW:
        reshow_ = time < 0 ? kDefaultInitial / 5 : time;
        break;
    }
  }

  // The tool under a point of a window's client area; -1 when none.
  int ToolAt(HWND hwnd, POINT point) const {
    // Searched in list order, so where areas overlap the tool added first wins.
    for (size_t i = 0; i < tools_.size(); ++i) {
      const Tool& tool = tools_[i];
      if (tool.flags & TTF_IDISHWND) {
        // A window tool covers the whole client area of its window, measured now, so it follows a
        // resize by itself.
        if (reinterpret_cast<HWND>(tool.id) != hwnd) continue;
        RECT client{};
        GetClientRect(hwnd, &client);
        if (PtInRect(&client, point)) return static_cast<int>(i);
      } else if (tool.hwnd == hwnd && PtInRect(&tool.rect, point)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  bool MayShow(const Tool& tool) const {
    if (IsInMenuMode()) return false;  // nothing shows over an open menu
    if (StyleOf(handle()) & TTS_ALWAYSTIP) return true;
    // Without TTS_ALWAYSTIP, tips appear just while the tool's top-level window is the active one.
    HWND root = GetAncestor(tool.hwnd, GA_ROOT);
    return root && root == GetActiveWindow();
  }

  void Relay(const MSG& msg) {
    if (!IsWindow(msg.hwnd)) return;
    switch (msg.message) {
      case WM_MOUSEMOVE: {
        POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        int tool = ToolAt(msg.hwnd, point);
        // Moves within one tool change nothing: the delay runs from entering it and isn't
        // restarted by each move. Moves over no tool stop here too, as both sides are -1.
        if (tool == hover_) return;
        hover_ = tool;
        pressed_ = false;
        // Has to run before the test below: Pop records the time, which is what makes the step to
        // the next tool count as recent.
        if (shown_ >= 0 && shown_ != tool) Pop();
        CancelPending();
        if (tool < 0 || !active_) return;
        pending_ = tool;
        // Moving from one tip straight to the next tool shows it after the reshow delay.
        const bool recently = NowMs() - last_pop_ < static_cast<DWORD>(std::max(reshow_, 0) + 100) && last_pop_ != 0;
        // With the default delays, a tip hidden less than 200 milliseconds ago makes the next one
        // wait 100 instead of 500.
        SetTimer(handle(), kShowTimer, static_cast<UINT>(recently ? reshow_ : initial_), nullptr);
        return;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK:
        // A press hides the tip until the mouse goes to another tool.
        pressed_ = true;
        CancelPending();
        Pop();
        return;
    }
  }

  void CancelPending() {
    if (pending_ >= 0) KillTimer(handle(), kShowTimer);
    pending_ = -1;
  }

  std::u16string TextOf(int index) {
    Tool& tool = tools_[static_cast<size_t>(index)];
    if (!tool.callback) return tool.text;
    NMTTDISPINFOW info{};
    info.uFlags = tool.flags;
    info.lParam = tool.param;
    info.hdr.hwndFrom = handle();
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFOW;
    HWND self = handle();
    SendMessageW(tool.hwnd, WM_NOTIFY, static_cast<WPARAM>(tool.id), reinterpret_cast<LPARAM>(&info));
    // The handler may have destroyed the tooltip or removed tools. The handle is a local copy, so
    // this test doesn't touch a member of an object that may be gone.
    if (!IsWindow(self) || index >= static_cast<int>(tools_.size())) return {};
    std::u16string text;
    const auto raw = reinterpret_cast<uintptr_t>(info.lpszText);
    if (raw != 0 && (raw >> 16) == 0) {
      if (info.hinst) LoadStringText(info.hinst, static_cast<UINT>(raw), &text);
    } else if (info.lpszText == info.szText || !info.lpszText) {
      // The handler may fill all 80 characters, so the end is forced before the buffer is read as
      // a string.
      info.szText[79] = 0;
      text = Bounded(info.szText);
    } else if (raw != static_cast<uintptr_t>(-1)) {
      text = Bounded(info.lpszText);
    }
    // The tool's window asks for its answer to be kept: later shows use the stored text and don't
    // ask again.
    if (info.uFlags & TTF_DI_SETITEM) {
      tools_[static_cast<size_t>(index)].text = text;
      tools_[static_cast<size_t>(index)].callback = false;
    }
    return text;
  }

  void Show(int index) {
    if (pressed_) return;
    HWND self = handle();
    // Fetched first, because a callback can change the tool list; the index is tested before it is
    // used again. An empty text shows nothing.
    std::u16string text = TextOf(index);
    if (!IsWindow(self) || index >= static_cast<int>(tools_.size()) || text.empty()) return;
    // A copy, as the TTN_SHOW handler below may add or remove tools and move the list's memory.
    const Tool tool = tools_[static_cast<size_t>(index)];
    auto* label = static_cast<QLabel*>(widget());
    label->setText(Shown(text));
    // The window's text is the tip shown.
    DefWindowProcW(self, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The size the text needs, wrapped at the maximum width when there is one.
    const QFontMetrics metrics = label->fontMetrics();
    // Padding of 4 and a border of 1 on both sides make 10, so a maximum width of 200 wraps the
    // text at 190.
    const int frame = 2 * (kPadding + 1);
    QRect bounds = max_width_ > 0 ? metrics.boundingRect(QRect(0, 0, max_width_ - frame, 100000),
                                                         Qt::TextWordWrap | Qt::AlignLeft, label->text())
                                  : metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, label->text());
    label->setWordWrap(max_width_ > 0);
    const int width = bounds.width() + frame + 1;
    const int height = bounds.height() + frame;
    // Set before TTN_SHOW goes out, so a handler that pops the tip or deletes the tool finds it
    // marked as shown.
    shown_ = index;
    NMHDR show{self, tool.id, TTN_SHOW};
    LRESULT placed = SendMessageW(tool.hwnd, WM_NOTIFY, static_cast<WPARAM>(tool.id), reinterpret_cast<LPARAM>(&show));
    if (!IsWindow(self)) return;
    // A nonzero answer means the handler has placed the tip itself: its position is kept and just
    // its size is set.
    if (placed) {
      SetWindowPos(self, HWND_TOPMOST, 0, 0, width, height, SWP_NOMOVE | SWP_NOACTIVATE);
    } else {
      POINT at{};
      if (tool.flags & TTF_CENTERTIP) {
        RECT rect = tool.rect;
        if (tool.flags & TTF_IDISHWND) GetClientRect(reinterpret_cast<HWND>(tool.id), &rect);
        at = POINT{(rect.left + rect.right) / 2, rect.bottom};
        ClientToScreen((tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd, &at);
        // Centres the tip under the tool: for a tool from 0 to 100 and a tip 40 wide, the left
        // edge is 50 - 20 = 30 from the tool's.
        at.x -= width / 2;
      } else {
        GetCursorPos(&at);
        at.y += 20;  // below the arrow cursor
      }
      SetWindowPos(self, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE);
    }
    ShowWindow(self, SW_SHOWNOACTIVATE);
    KillTimer(self, kPopTimer);
    // The time counts from the latest show. A delay of 0 starts no timer, and the tip then stays
    // until something else hides it.
    if (autopop_ > 0) SetTimer(self, kPopTimer, static_cast<UINT>(autopop_), nullptr);
  }

  void Pop() {
    HWND self = handle();
    KillTimer(self, kPopTimer);
    // Calling this with no tip shown does nothing and sends no TTN_POP, so callers needn't check
    // first.
    if (shown_ < 0) return;
    const Tool tool = tools_[static_cast<size_t>(shown_)];
    // Cleared before any message goes out, so a handler that leads back here returns at once. The
    // tool was copied above for the same reason.
    shown_ = -1;
    last_pop_ = NowMs();
    ShowWindow(self, SW_HIDE);
    NMHDR pop{self, tool.id, TTN_POP};
    SendMessageW(tool.hwnd, WM_NOTIFY, static_cast<WPARAM>(tool.id), reinterpret_cast<LPARAM>(&pop));
  }

  // Line ends as Qt shows them; without TTS_NOPREFIX a single "&" is not shown.
  QString Shown(const std::u16string& text) const {
    std::u16string out;
    const bool prefix = !(StyleOf(handle()) & TTS_NOPREFIX);
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      // Dropping the carriage return leaves the line feed, which is what breaks the line in the
      // label.
      if (c == u'\r') continue;
      if (c == u'\t') c = u' ';
      // Takes the character after the "&" unexamined, so "Save && &Exit" shows as "Save & Exit".
      // An "&" at the very end has nothing after it and is shown.
      if (prefix && c == u'&' && i + 1 < text.size()) c = text[++i];
      out += c;
    }
    return ToQt(out);
  }

  std::vector<Tool> tools_;
  bool active_ = true;
  // Set by a press and cleared when the mouse enters another tool or leaves them; while set, Show
  // does nothing.
  bool pressed_ = false;
  int initial_ = kDefaultInitial;
  int autopop_ = kDefaultInitial * 10;
  int reshow_ = kDefaultInitial / 5;
  // Zero or less means no wrapping: the tip is as wide as its longest line.
  int max_width_ = -1;
  int hover_ = -1;    // the tool the mouse was last over
  int pending_ = -1;  // the tool waiting for the initial delay
  int shown_ = -1;    // the tool whose tip is shown
  // When a tip was last hidden; 0 means none has been yet, and the first tip then waits the
  // initial delay.
  DWORD last_pop_ = 0;
};

}  // namespace

void RegisterTooltipClass() {
  RegisterControlClass(TOOLTIPS_CLASS, [](Window* w, QWidget* p) -> Control* { return new Tooltip(w, p); });
}

}  // namespace zelvo::ui
