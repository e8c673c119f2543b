// The progress window of a transfer (dialog 107): the current message over a looping
// animation and "&Cancelar", modeless, made on the first message shown and kept, hidden
// between runs, until its manager goes. Pressing "&Cancelar" (or destroying the window) sets
// the cancel flag that the manager reads.
#pragma once

#include <string_view>

#include "platform/ui/window.h"

namespace zelvo::zimport {

inline constexpr int kProgressDialog = 107;
inline constexpr int kProgressText = 201;
inline constexpr int kProgressAnimation = 202;
inline constexpr int kProgressAnimationResource = 203;

class ProgressWindow {
 public:
  ProgressWindow() = default;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() { Destroy(); }

  /// Shows text (ANSI, as the static takes it), making the window first, owned by owner or,
  /// without one, by the active window. False when the window cannot be made.
  bool Show(HWND owner, std::u16string_view text);
  /// Hides the window, if any.
  void Hide();
  void Destroy();

  /// Sets the cancel flag as "&Cancelar" does, for a run ended by another question.
  void Cancel() { cancelled_ = true; }
  /// Clears the cancel flag for a new run: a cancel ends its own run only.
  void Reset() { cancelled_ = false; }

  HWND window() const { return window_; }
  bool cancelled() const { return cancelled_; }

 private:
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace zelvo::zimport
