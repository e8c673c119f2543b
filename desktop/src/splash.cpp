/*
 * Implements the splash switch and its window class: EnableSplash records the flag, Create answers
 * FALSE without making a window, and window messages and creation pass on to CWnd.
 */
#include "desktop/src/splash.h"

namespace zelvo::desktop {

namespace {
bool g_splash_enabled = false;
CZSplashWnd* g_splash = nullptr;
}  // namespace

void EnableSplash(bool enable) {
  g_splash_enabled = enable;
  (void)g_splash;
}

void ShowSplash(CWnd* parent) { (void)parent; }

CZSplashWnd::CZSplashWnd() = default;
CZSplashWnd::~CZSplashWnd() = default;
CZSplashWnd* CZSplashWnd::Current() { return g_splash; }
std::u16string CZSplashWnd::VersionText(int major, int minor, int third, int fourth) {
  (void)major;
  (void)minor;
  (void)third;
  (void)fourth;
  return {};
}
BOOL CZSplashWnd::Create(CWnd* parent) {
  (void)parent;
  return FALSE;
}
BOOL CZSplashWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  return CWnd::OnWndMsg(message, wparam, lparam, result);
}
int CZSplashWnd::OnCreate(CREATESTRUCTW* create) { return CWnd::OnCreate(create); }
BOOL CZSplashWnd::OnPaint() { return FALSE; }
// The object frees itself once its window is gone, so it has to come from new and must not be
// touched after that.
void CZSplashWnd::PostNcDestroy() { delete this; }
void CZSplashWnd::Close() {}

}  // namespace zelvo::desktop
