// What a control told its parent, as short lines a test compares with an expected list:
// "<id> <notification>" for WM_NOTIFY and WM_COMMAND, "<id> WM_VSCROLL <request> <position>"
// for the scroll messages of up-down controls.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::testing {

inline std::string NotificationName(UINT code) {
  struct Entry {
    UINT code;
    const char* name;
  };
  static const Entry kNames[] = {
      {TCN_KEYDOWN, "TCN_KEYDOWN"},   {TCN_SELCHANGE, "TCN_SELCHANGE"},
      {TCN_SELCHANGING, "TCN_SELCHANGING"}, {UDN_DELTAPOS, "UDN_DELTAPOS"},
      {DTN_DATETIMECHANGE, "DTN_DATETIMECHANGE"}, {NM_SETFOCUS, "NM_SETFOCUS"},
      {NM_KILLFOCUS, "NM_KILLFOCUS"}, {NM_CLICK, "NM_CLICK"},
      {TTN_SHOW, "TTN_SHOW"}, {TTN_POP, "TTN_POP"}, {TTN_GETDISPINFOW, "TTN_GETDISPINFO"},
  };
  for (const Entry& e : kNames)
    if (e.code == code) return e.name;
  return std::to_string(static_cast<int>(code));
}

inline std::string CommandName(WORD code) {
  switch (code) {
    case EN_CHANGE:
      return "EN_CHANGE";
    case EN_UPDATE:
      return "EN_UPDATE";
    case EN_SETFOCUS:
      return "EN_SETFOCUS";
    case EN_KILLFOCUS:
      return "EN_KILLFOCUS";
    case EN_MAXTEXT:
      return "EN_MAXTEXT";
  }
  return "command " + std::to_string(code);
}

/// Writes down, as they come, the notifications and commands a recorder's windows hear (the
/// NMHDR a control passes lives only during the message). answer gives the result of each
/// WM_NOTIFY (0 when unset).
class NotificationLog {
 public:
  explicit NotificationLog(Recorder& recorder) {
    recorder.On(WM_NOTIFY, [this](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
      auto* header = reinterpret_cast<const NMHDR*>(lparam);
      lines.push_back(std::to_string(header->idFrom) + " " + NotificationName(header->code));
      if (on_notify) on_notify(header);
      return answer ? answer(header) : 0;
    });
    recorder.On(WM_COMMAND, [this](HWND, UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (lparam) lines.push_back(std::to_string(LOWORD(wparam)) + " " + CommandName(HIWORD(wparam)));
      return 0;
    });
    for (UINT scroll : {WM_VSCROLL, WM_HSCROLL}) {
      recorder.On(scroll, [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (lparam)
          lines.push_back(std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(lparam))) +
                          (message == WM_VSCROLL ? " WM_VSCROLL " : " WM_HSCROLL ") + std::to_string(LOWORD(wparam)) +
                          " " + std::to_string(static_cast<SHORT>(HIWORD(wparam))));
        return 0;
      });
    }
  }

  /// The lines so far, emptied.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;
  std::function<LRESULT(const NMHDR*)> answer;
  std::function<void(const NMHDR*)> on_notify;
};

inline HWND MakeChild(HWND parent, const char16_t* cls, DWORD style, int id, int x, int y, int cx, int cy,
                      const char16_t* text = u"") {
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

}  // namespace zelvo::ui::testing
