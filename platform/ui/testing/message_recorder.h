// A window class whose procedure records the messages it gets, for tests that compare message
// sequences with an expected list; handlers may be set per message.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace zelvo::ui::testing {

struct Recorded {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

/// The messages the recorder's windows got, with handlers a test sets.
class Recorder {
 public:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  /// The recording class "ZRecorder" (CS_DBLCLKS, white background) and this recorder as the
  /// one its windows report to.
  Recorder();
  ~Recorder();

  HWND CreateTop(int width = 200, int height = 100, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND CreateChild(HWND parent, int id, int x, int y, int width, int height,
                   DWORD style = WS_CHILD | WS_VISIBLE);

  void On(UINT message, Handler handler) { handlers_[message] = std::move(handler); }
  /// Forgets what was recorded; only these messages are kept from now on (all when empty).
  void Keep(std::vector<UINT> messages) {
    keep_ = std::move(messages);
    messages_.clear();
  }
  void Clear() { messages_.clear(); }
  const std::vector<Recorded>& Messages() const { return messages_; }
  /// The kept messages as names ("WM_LBUTTONDOWN"), of one window or all (null).
  std::vector<std::string> Names(HWND window = nullptr) const;

  static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  std::vector<Recorded> messages_;
  std::vector<UINT> keep_;
  std::map<UINT, Handler> handlers_;
};

/// The name of a message ("WM_PAINT"), or its number in hexadecimal.
std::string MessageName(UINT message);

/// Takes and dispatches messages (translating keys) until the queue has none left.
void PumpUntilIdle();
/// The same as a modeless dialog's loop: the dialog manager sees each message first.
void PumpDialogUntilIdle(HWND dialog);

}  // namespace zelvo::ui::testing
