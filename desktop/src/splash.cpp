#include "desktop/src/splash.h"

#include "desktop/src/main_frame.h"
#include "platform/sys/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/resources.h"

namespace zelvo::desktop {

namespace {

bool g_splash_enabled = false;
CZSplashWnd* g_splash = nullptr;

/// Where the version text is drawn on the bitmap.
constexpr RECT kVersionRect{3, 225, 500, 250};

void RepaintMainWindow() {
  if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->UpdateWindow();
}

/// format with each "%d" replaced by the next number.
std::u16string FormatNumbers(std::u16string format, std::initializer_list<int> numbers) {
  size_t at = 0;
  for (int number : numbers) {
    at = format.find(u"%d", at);
    if (at == std::u16string::npos) break;
    std::u16string text = Utf8ToUtf16(std::to_string(number));
    format.replace(at, 2, text);
    at += text.size();
  }
  return format;
}

}  // namespace

void EnableSplash(bool enable) {
  g_splash_enabled = enable;
  if (!enable && g_splash) {
    g_splash->DestroyWindow();
    RepaintMainWindow();
  }
}

void ShowSplash(CWnd* parent) {
  if (!g_splash_enabled || g_splash) return;
  auto* splash = new CZSplashWnd;
  // A window that could not be made has let itself go (PostNcDestroy deletes it).
  if (!splash->Create(parent)) return;
  splash->UpdateWindow();
}

CZSplashWnd::CZSplashWnd() = default;

CZSplashWnd::~CZSplashWnd() {
  if (g_splash == this) g_splash = nullptr;
  if (bitmap_) ::DeleteObject(bitmap_);
}

CZSplashWnd* CZSplashWnd::Current() { return g_splash; }

std::u16string CZSplashWnd::VersionText(int major, int minor, int third, int fourth) {
  if (third != 0) return FormatNumbers(AfxLoadString(IDS_VERSION_FULL), {major, minor, third, fourth});
  return FormatNumbers(AfxLoadString(IDS_VERSION), {major, minor, fourth});
}

BOOL CZSplashWnd::Create(CWnd* parent) {
  bitmap_ = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDB_SPLASH));
  if (!bitmap_) {
    delete this;
    return FALSE;
  }
  BITMAP info{};
  ::GetObjectW(bitmap_, sizeof info, &info);
  size_ = SIZE{info.bmWidth, info.bmHeight};
  const char16_t* window_class = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
  g_splash = this;
  return CreateEx(0, window_class, u"", WS_POPUP | WS_VISIBLE, RECT{0, 0, size_.cx, size_.cy}, parent, 0);
}

int CZSplashWnd::OnCreate(CREATESTRUCTW* create) {
  if (CWnd::OnCreate(create) == -1) return -1;
  CenterWindow();
  return 0;
}

BOOL CZSplashWnd::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  HDC memory = ::CreateCompatibleDC(dc);
  HGDIOBJ old_bitmap = ::SelectObject(memory, bitmap_);
  ::BitBlt(dc, 0, 0, size_.cx, size_.cy, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old_bitmap);
  ::DeleteDC(memory);

  std::u16string version = VersionText(ZELVO_VERSION_MAJOR, ZELVO_VERSION_MINOR, ZELVO_VERSION_THIRD,
                                       ZELVO_VERSION_FOURTH);
  HFONT font = ::CreateFontW(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, u"Arial");
  HGDIOBJ old_font = ::SelectObject(dc, font);
  ::SetTextColor(dc, RGB(0x80, 0x80, 0x80));
  ::SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
  RECT place = kVersionRect;
  ::DrawTextW(dc, version.c_str(), -1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc, old_font);
  ::DeleteObject(font);
  ::EndPaint(m_hWnd, &paint);
  return TRUE;
}

BOOL CZSplashWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // A key or a left click closes the splash; a right click does nothing.
  if (message == WM_CHAR || message == WM_LBUTTONDOWN) {
    Close();
    if (result) *result = 0;
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wparam, lparam, result);
}

void CZSplashWnd::Close() {
  DestroyWindow();
  RepaintMainWindow();
}

void CZSplashWnd::PostNcDestroy() { delete this; }

}  // namespace zelvo::desktop
