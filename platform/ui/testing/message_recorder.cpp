/*
 * Logs the messages of all windows of one class into the recorder that a file-wide pointer names,
 * then passes each to a test's handler or to DefWindowProcW. The constructor sets that pointer and
 * the destructor clears it, so a recorder must exist before its windows are made, and one recorder
 * serves at a time. The pump functions drain the queue, so that posted messages are in the log
 * before a test reads it.
 */
#include "platform/ui/testing/message_recorder.h"

#include "platform/ui/dialogs.h"

#include <algorithm>
#include <cstdio>

namespace zelvo::ui::testing {
namespace {

// A window procedure gets no recorder argument and finds it here. When null, messages go
// unrecorded to DefWindowProcW.
Recorder* current = nullptr;

struct Name {
  UINT message;
  const char* name;
};
constexpr Name kNames[] = {
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_ENABLE, "WM_ENABLE"},
    {WM_SETTEXT, "WM_SETTEXT"},
    {WM_GETTEXT, "WM_GETTEXT"},
    {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
    {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_ERASEBKGND, "WM_ERASEBKGND"},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
    {WM_SETCURSOR, "WM_SETCURSOR"},
    {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
    {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
    {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
    {WM_NCCREATE, "WM_NCCREATE"},
    {WM_NCDESTROY, "WM_NCDESTROY"},
    {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
    {WM_SYSKEYUP, "WM_SYSKEYUP"},
    {WM_COMMAND, "WM_COMMAND"},
    {WM_TIMER, "WM_TIMER"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    {WM_LBUTTONUP, "WM_LBUTTONUP"},
    {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
    {WM_RBUTTONUP, "WM_RBUTTONUP"},
    {WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"},
    {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
    {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
    {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
    {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
    {WM_STYLECHANGING, "WM_STYLECHANGING"},
    {WM_STYLECHANGED, "WM_STYLECHANGED"},
    {WM_USER, "WM_USER"},
    {WM_USER + 1, "WM_USER+1"},
    {WM_USER + 2, "WM_USER+2"},
    {WM_NOTIFY, "WM_NOTIFY"},
    {WM_INITDIALOG, "WM_INITDIALOG"},
    {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
    {WM_INITMENU, "WM_INITMENU"},
    {WM_MENUSELECT, "WM_MENUSELECT"},
    {WM_ENTERMENULOOP, "WM_ENTERMENULOOP"},
    {WM_EXITMENULOOP, "WM_EXITMENULOOP"},
    {0x0125, "WM_UNINITMENUPOPUP"},
    {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
};

}  // namespace

// A number missing from the table gets at least four digits: WM_USER + 3 gives "0x0403". Even
// eight digits fit the buffer.
std::string MessageName(UINT message) {
  for (const Name& n : kNames)
    if (n.message == message) return n.name;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", message);
  return buffer;
}

Recorder::Recorder() {
  static bool registered = false;
  // A window class lasts as long as the process, so it is registered once; after a failure the
  // flag stays false and the next recorder tries again.
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Recorder::Procedure;
    wc.cbWndExtra = 16;
    // A class background given as a system colour is its index plus one, so that index 0 is not
    // taken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"ZRecorder";
    registered = RegisterClassExW(&wc) != 0;
  }
  current = this;
}

// The handlers go before the windows, because a handler may refer to locals of the test that no
// longer exist when DestroyWindow sends its messages. The pointer is cleared last, so those
// messages still find a live recorder.
Recorder::~Recorder() {
  // Windows the test left behind go, and the messages still queued for them with them.
  handlers_.clear();
  // The handles are gathered first and destroyed afterwards, so the list of windows does not
  // change while EnumWindows walks it.
  std::vector<HWND> left;
  EnumWindows(
      [](HWND window, LPARAM data) {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  for (HWND window : left) DestroyWindow(window);
  PumpUntilIdle();
  current = nullptr;
}

HWND Recorder::CreateTop(int width, int height, DWORD style) {
  return CreateWindowExW(0, u"ZRecorder", u"top", style, 10, 20, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

// For a child window the menu argument of CreateWindowExW carries the control id.
HWND Recorder::CreateChild(HWND parent, int id, int x, int y, int width, int height, DWORD style) {
  return CreateWindowExW(0, u"ZRecorder", u"child", style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

std::vector<std::string> Recorder::Names(HWND window) const {
  std::vector<std::string> names;
  for (const Recorded& r : messages_)
    if (!window || r.window == window) names.push_back(MessageName(r.message));
  return names;
}

// The message is logged before its handler runs, so messages the handler sends come after it in
// the log. The keep list limits only the log: a handler also runs for a message that is not kept,
// and its result replaces the default processing.
LRESULT Recorder::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Recorder* recorder = current;
  if (recorder) {
    if (recorder->keep_.empty() ||
        std::find(recorder->keep_.begin(), recorder->keep_.end(), message) != recorder->keep_.end())
      recorder->messages_.push_back(Recorded{window, message, wparam, lparam});
    auto handler = recorder->handlers_.find(message);
    if (handler != recorder->handlers_.end()) return handler->second(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void PumpUntilIdle() {
  MSG msg;
  // Twice idle in a row: Qt events posted meanwhile turn into messages on the second look.
  for (int idle = 0; idle < 2;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      idle = 0;
      // A quit message is taken out and dropped, so it neither ends the pump nor stays for a later
      // loop.
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      ++idle;
    }
  }
}

void PumpDialogUntilIdle(HWND dialog) {
  MSG msg;
  for (int idle = 0; idle < 2;) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ++idle;
      continue;
    }
    idle = 0;
    // A nonzero answer means the dialog manager has already processed the message; dispatching it
    // again would deliver it twice.
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace zelvo::ui::testing
