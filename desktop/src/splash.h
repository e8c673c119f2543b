// The splash window: bitmap 500 with the program's version, shown over the main frame at
// start-up and by About; a key press or a left click closes it.
#pragma once

#include "platform/ui/framework.h"

namespace zelvo::desktop {

/// Enables or disables the splash; disabling destroys a splash window that is shown and
/// repaints the main window.
void EnableSplash(bool enable);
/// Shows the splash over parent, when enabled and none is shown.
void ShowSplash(CWnd* parent);

class CZSplashWnd : public CWnd {
 public:
  CZSplashWnd();
  ~CZSplashWnd() override;
  /// The splash window shown now (null when none).
  static CZSplashWnd* Current();
  /// The version text drawn on the bitmap: string 103 with the four numbers when the third is
  /// not 0, else string 102 with major, minor and the fourth number.
  static std::u16string VersionText(int major, int minor, int third, int fourth);

  BOOL Create(CWnd* parent);
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  int OnCreate(CREATESTRUCTW* create) override;
  BOOL OnPaint() override;
  void PostNcDestroy() override;

 private:
  void Close();
  HBITMAP bitmap_ = nullptr;
  SIZE size_{};
};

}  // namespace zelvo::desktop
