// Windows and messages: window classes, windows with message procedures, the thread's message
// queue and loop, timers, painting into a window's retained image, and the geometry calls.
//
// A window is a 32-bit handle from a table with generations: a handle of a destroyed window
// fails IsWindow and every call (0, FALSE or null), never reaches freed memory. Every window of
// a registered class keeps an image of its client area; WM_PAINT paints into it for what was
// invalidated, GetDC paints into it at any time, and the screen only shows it.
//
// Messages carry the platform's numbers and argument packing. SendMessage calls the procedure
// at once; PostMessage queues. GetMessage and PeekMessage take, in this order: posted and input
// messages (one at a time, oldest first), WM_QUIT once the queue is empty, WM_PAINT for a window
// with an invalid area, WM_TIMER for a timer that is due. The queue runs Qt's events as it
// waits, so widgets stay live. Windows are used from the thread that runs Qt.
//
// A procedure may destroy its own window, or kill the timer it is handling: the window's
// record is kept until the procedure returns, though its handle is already invalid.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "platform/ui/ui_types.h"

using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using HMENU = struct HMENU__*;
using HACCEL = struct HACCEL__*;
using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HHOOK = struct HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);

constexpr WORD LOWORD(uintptr_t value) {
  return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t value) {
  return static_cast<WORD>((value >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high)));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(MAKELONG(low, high));
}
/// Signed coordinates packed in an LPARAM.
constexpr int GET_X_LPARAM(LPARAM value) {
  return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(value)));
}
constexpr int GET_Y_LPARAM(LPARAM value) {
  return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(value)));
}
constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM value) {
  return static_cast<SHORT>(HIWORD(value));
}
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM value) {
  return LOWORD(value);
}

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush, or a system colour index + 1
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

/// A window's state and its restored place (GetWindowPlacement, SetWindowPlacement).
struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
/// WINDOWPLACEMENT flags: a minimised window that was maximised comes back maximised.
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

/// What WM_HELP asks help for (lparam): here always a window, the one in hItemHandle.
constexpr int HELPINFO_WINDOW = 1;
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  ULONG_PTR dwContextId;
  POINT MousePos;
};

// ---------------------------------------------------------------------------------------------
// Messages.

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_DELETEITEM = 0x002D;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_COMPAREITEM = 0x0039;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MDIDESTROY = 0x0221;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_KICKIDLE = 0x036A;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Hit-test codes (the wparam of the non-client mouse messages).
constexpr WPARAM HTNOWHERE = 0;
constexpr WPARAM HTCLIENT = 1;
constexpr WPARAM HTHSCROLL = 6;
constexpr WPARAM HTVSCROLL = 7;
constexpr WPARAM HTBORDER = 18;

// WM_SETICON and WM_GETICON: which icon. DefWindowProc keeps both; WM_SETICON answers the
// previous one, WM_GETICON ICON_SMALL2 the small one or else the big one.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
constexpr WPARAM ICON_SMALL2 = 2;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_NEXTWINDOW = 0xF040;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// Key and button states in mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_ALT = 0x0020;  // not the platform's; a caller's own flag with this value
constexpr int WHEEL_DELTA = 120;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Window longs.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_HBRBACKGROUND = -10;
constexpr int GCL_STYLE = -26;

// ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// GetWindow.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
// GetAncestor.
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// RedrawWindow and ScrollWindowEx.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;
constexpr UINT SW_ERASE = 0x0004;

// Hooks.
constexpr int WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0;

constexpr UINT USER_TIMER_MINIMUM = 10;

// Errors the window calls leave for GetLastError.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

// ---------------------------------------------------------------------------------------------
// Classes.

/// Registers a class of this process; answers its atom, or 0 (ERROR_CLASS_ALREADY_EXISTS) for
/// a name that is taken, a null procedure or name. cbWndExtra bytes (at most 256) per window
/// are read and written with GetWindowLongPtr at byte offsets.
ATOM RegisterClassExW(const WNDCLASSEXW* window_class);
ATOM RegisterClassW(const WNDCLASSW* window_class);
inline ATOM RegisterClassEx(const WNDCLASSEXW* window_class) {
  return RegisterClassExW(window_class);
}
inline ATOM RegisterClass(const WNDCLASSW* window_class) {
  return RegisterClassW(window_class);
}
/// FALSE when the class is unknown or a window of it is alive.
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
/// Of a class of this process or one the layer provides (controls, dialogs). Each control
/// class answers a procedure of its own: a class registered with it as the procedure its own
/// procedure calls (CallWindowProc) makes windows with that control (a superclass).
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* window_class);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSW* window_class);
inline BOOL GetClassInfo(HINSTANCE instance, LPCWSTR class_name, WNDCLASSW* window_class) {
  return GetClassInfoW(instance, class_name, window_class);
}
inline BOOL GetClassInfoEx(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* window_class) {
  return GetClassInfoExW(instance, class_name, window_class);
}
ULONG_PTR GetClassLongPtrW(HWND window, int index);
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
/// The class name copied with its terminator cut to size; answers the characters copied.
int GetClassNameW(HWND window, LPWSTR name, int size);

// ---------------------------------------------------------------------------------------------
// Windows.

/// Creates a window of a registered class (or of a control class the layer provides).
/// Sends WM_GETMINMAXINFO (top-level only), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE and
/// WM_MOVE; with WS_VISIBLE then shows it (WM_SHOWWINDOW). x, y are relative to the parent's
/// client area for a child. CW_USEDEFAULT gives (0, 0) and 640 x 480. A child's menu argument
/// is its control id. Null when WM_NCCREATE answers FALSE or WM_CREATE answers -1 (the
/// window is then destroyed), for an unknown class, or a child without a valid parent. The
/// window's styles are those given with what the platform adds: WS_CLIPSIBLINGS unless it is a
/// plain child, WS_CAPTION when it is overlapped, WS_EX_WINDOWEDGE with a dialog or sizing frame
/// (also when SetWindowLongPtr sets them later).
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExW(ex_style, class_name, window_name, style, x, y, width, height, parent, menu,
                         instance, param);
}
/// Tells a child's parent WM_PARENTNOTIFY (WM_DESTROY; not with WS_EX_NOPARENTNOTIFY), destroys
/// the windows it owns, hides the window, sends WM_DESTROY to it and then to its children
/// (parents first), then WM_NCDESTROY (children first). Focus, capture and the active window
/// leave it as when it is hidden (ShowWindow); its timers die and its queued messages are
/// dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
/// Windows alive now.
int WindowCount();

/// Shows or hides a window; the command also sets its state. SW_SHOWMAXIMIZED (SW_MAXIMIZE)
/// maximises it (WS_MAXIMIZE; a top-level window to the work area, a child to its parent's
/// client area, or where WM_GETMINMAXINFO puts it), SW_MINIMIZE, SW_SHOWMINIMIZED and
/// SW_SHOWMINNOACTIVE minimise it (WS_MINIMIZE; a child goes to the bottom left of its parent,
/// SM_CXMINIMIZED x SM_CYMINIMIZED, after the other minimised children), SW_RESTORE brings it
/// back to its restored place (a minimised window that was maximised: maximised again) and
/// SW_SHOWNORMAL restores a shown window. Each change sends WM_WINDOWPOSCHANGING,
/// WM_WINDOWPOSCHANGED, WM_SIZE with SIZE_MAXIMIZED, SIZE_MINIMIZED (0 x 0) or SIZE_RESTORED and
/// WM_MOVE when the place moved. Unlike the platform, a hidden window shown with SW_SHOWNORMAL,
/// SW_SHOW or SW_SHOWNA keeps the state SetWindowPlacement gave it. A top-level window under a
/// window manager asks it for the state as well, and what the manager then does comes back as
/// it would from the user (below).
///
/// Top-level windows under a window manager (Qt's X platform; the offscreen one has none): a
/// window with a caption (WS_CAPTION, or any window without WS_POPUP) is a decorated window
/// whose title is its text, with a close box for WS_SYSMENU (it sends WM_SYSCOMMAND SC_CLOSE)
/// and minimise and maximise boxes for WS_MINIMIZEBOX and WS_MAXIMIZEBOX, resizable with
/// WS_THICKFRAME (within WM_GETMINMAXINFO's track sizes), transient for its owner and modal to it
/// while the owner is disabled; a popup without a caption (menus, tooltips, a splash) is placed
/// by the layer alone, undecorated. A move, resize, maximise, minimise or restore made by the
/// manager or the user reaches the window, when the queue is next looked at, as
/// WM_GETMINMAXINFO, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE (SIZE_RESTORED,
/// SIZE_MAXIMIZED or SIZE_MINIMIZED) and WM_MOVE, and the window's place (GetWindowRect,
/// ClientToScreen) is where the manager put its client area; a window the manager activates
/// becomes the active window, and the layer's activation asks the manager for the keyboard.
///
/// Hidden (SW_HIDE, or SetWindowPos with SWP_HIDEWINDOW even with SWP_NOACTIVATE), the active
/// window gives the activation to its owner when that can take it (shown and enabled), else to
/// the window active before it that can, else to none; a focus inside it goes to its parent
/// (none for a top-level window, or when the parent is disabled: SetFocus refuses it).
BOOL ShowWindow(HWND window, int command);
/// The state (SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED), WPF_RESTORETOMAXIMIZED for a
/// minimised window that comes back maximised, and the restored place (in the parent's client
/// coordinates for a child); ptMinPosition and ptMaxPosition are (-1, -1). length must be
/// sizeof(WINDOWPLACEMENT).
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
/// Sets the restored place and applies showCmd's state as ShowWindow does (SW_RESTORE of a
/// minimised window with WPF_RESTORETOMAXIMIZED maximises it). A hidden window stays hidden and
/// keeps the state for when it is shown. FALSE for an empty restored place.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
/// TRUE when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
/// Disabling the focus window takes the focus away; a disabled window's focused child keeps it.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
/// Screen coordinates (a child's place plus its ancestors').
BOOL GetWindowRect(HWND window, RECT* rect);
/// (0, 0, width, height) of the client area: the window less what the layer draws around it
/// for a window of a class without a control of the layer's: WS_BORDER (1 pixel) and
/// WS_EX_CLIENTEDGE (2) on a child, and the WS_VSCROLL and WS_HSCROLL bars (SM_CXVSCROLL,
/// SM_CYHSCROLL). A top-level window's caption and frame are the desktop's and not counted.
/// The frame follows the styles at creation, after SetWindowPos(SWP_FRAMECHANGED) and when
/// the scroll bar calls show or hide a bar.
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
/// Maps points from one window's client coordinates to another's (null: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
/// Centres the window over another (its owner when null) or the screen.
BOOL CenterWindow(HWND window, HWND over);

HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND parent);
HWND GetWindow(HWND window, UINT relation);
HWND GetAncestor(HWND window, UINT kind);
BOOL IsChild(HWND parent, HWND window);
/// The child with the control id; null when none.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
/// Every descendant, depth first in creation order; stops when the callback answers FALSE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data);
/// Every top-level window, oldest first; stops when the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM data);
/// The deepest visible and enabled child under a point of the parent's client area
/// (the parent itself when none).
HWND ChildWindowFromPoint(HWND parent, POINT point);
/// The deepest visible window under a screen point, top-level windows newest first.
HWND WindowFromPoint(POINT point);

/// Window text through WM_SETTEXT / WM_GETTEXT. The A forms speak the ANSI code page.
/// DefWindowProc's WM_SETTEXT (and WM_NCCREATE's name) of a top-level window is also its title
/// for the window manager.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
BOOL SetWindowTextA(HWND window, LPCSTR text);
inline BOOL SetWindowText(HWND window, LPCWSTR text) {
  return SetWindowTextW(window, text);
}
/// Copies at most size - 1 characters and a terminator; answers the characters copied.
int GetWindowTextW(HWND window, LPWSTR text, int size);
int GetWindowTextA(HWND window, LPSTR text, int size);
inline int GetWindowText(HWND window, LPWSTR text, int size) {
  return GetWindowTextW(window, text, size);
}
int GetWindowTextLengthW(HWND window);
inline int GetWindowTextLength(HWND window) {
  return GetWindowTextLengthW(window);
}

/// GWLP_WNDPROC, GWLP_HINSTANCE, GWLP_HWNDPARENT (the owner, or the parent of a child),
/// GWLP_ID, GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA, or a byte offset into the class's extra
/// bytes (0 and ERROR_INVALID_INDEX past their end). Setting GWL_STYLE or GWL_EXSTYLE sends
/// WM_STYLECHANGING and WM_STYLECHANGED.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
inline LONG_PTR GetWindowLongPtr(HWND window, int index) {
  return GetWindowLongPtrW(window, index);
}
inline LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  return SetWindowLongPtrW(window, index, value);
}
inline LONG GetWindowLongW(HWND window, int index) {
  return static_cast<LONG>(GetWindowLongPtrW(window, index));
}
inline LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}
inline LONG GetWindowLong(HWND window, int index) {
  return GetWindowLongW(window, index);
}
inline LONG SetWindowLong(HWND window, int index, LONG value) {
  return SetWindowLongW(window, index, value);
}

/// The procedures that handle what callers leave to the layer. DefWindowProc turns WM_RBUTTONUP
/// into WM_CONTEXTMENU (wparam the window, lparam the screen point) and the menu key (VK_APPS
/// up) or Shift+F10 into a posted one with lparam -1; a child passes WM_CONTEXTMENU to its parent.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}
/// Calls a procedure taken from GWLP_WNDPROC (a subclass's predecessor).
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return CallWindowProcW(procedure, window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// Messages and the loop.

/// Calls the window's procedure and answers its result; 0 for an invalid window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(window, message, wparam, lparam);
}
/// Queues a message; FALSE for an invalid window. A null window queues a thread message.
/// May be called from any thread.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return PostMessageW(window, message, wparam, lparam);
}
void PostQuitMessage(int exit_code);
/// Waits for a message (running Qt meanwhile); FALSE for WM_QUIT. window limits the messages
/// taken to it and its children; min and max (both 0: all) to a range.
BOOL GetMessageW(MSG* msg, HWND window, UINT min, UINT max);
inline BOOL GetMessage(MSG* msg, HWND window, UINT min, UINT max) {
  return GetMessageW(msg, window, min, max);
}
/// Runs Qt's waiting events and answers one message if there is one (PM_REMOVE takes it).
BOOL PeekMessageW(MSG* msg, HWND window, UINT min, UINT max, UINT remove);
inline BOOL PeekMessage(MSG* msg, HWND window, UINT min, UINT max, UINT remove) {
  return PeekMessageW(msg, window, min, max, remove);
}
/// For WM_KEYDOWN of a key that makes a character, posts WM_CHAR with it; TRUE when it did.
BOOL TranslateMessage(const MSG* msg);
/// Calls the procedure of msg's window (a WM_TIMER with a timer procedure calls that instead).
LRESULT DispatchMessageW(const MSG* msg);
inline LRESULT DispatchMessage(const MSG* msg) {
  return DispatchMessageW(msg);
}
/// Waits until a message or a Qt event arrives (or a timer falls due).
BOOL WaitMessage();
DWORD GetMessageTime();
/// Milliseconds since the layer started, as message times count them.
DWORD GetTickCountUi();

/// WH_GETMESSAGE only: the hook sees every message GetMessage or PeekMessage takes
/// (code HC_ACTION, wparam PM_REMOVE or PM_NOREMOVE, lparam the MSG, which it may change).
HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE instance, DWORD thread_id);
inline HHOOK SetWindowsHookEx(int kind, HOOKPROC procedure, HINSTANCE instance, DWORD thread_id) {
  return SetWindowsHookExW(kind, procedure, instance, thread_id);
}
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);

/// A timer of a window (id as given; replaces the window's timer with that id) or, for a null
/// window, of the thread (the id made here). elapse is raised to USER_TIMER_MINIMUM. WM_TIMER
/// comes when the queue has nothing else, at most one waiting per timer. Answers the id, or 0
/// for an invalid window.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---------------------------------------------------------------------------------------------
// Painting.

/// Adds the rectangle (null: the whole client area) to the window's invalid area; erase asks
/// for WM_ERASEBKGND at BeginPaint.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
/// Sends WM_PAINT at once when the window has an invalid area.
BOOL UpdateWindow(HWND window);
/// The bounding box of the invalid area; FALSE when there is none.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
/// A context clipped to the invalid area (sending WM_ERASEBKGND first when asked); the area
/// becomes valid. EndPaint frees the context and has the screen repaint the part of the image
/// the context drew (a bound of it: each drawing call's box, clipped), nothing when it drew
/// nothing.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
/// A context over the window's image (the whole client area), outside WM_PAINT too;
/// ReleaseDC frees it and has the screen repaint the part it drew, as EndPaint does.
/// GetWindowDC is the same here.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
/// The window of a context GetDC, GetWindowDC or BeginPaint gave (until it is released); null
/// for other contexts.
HWND WindowFromDC(HDC dc);
/// Scrolls the pixels of the window's image within scroll (null: all) clipped to clip (null:
/// all), and the invalid area with them; the area uncovered is put in update (a region, may be
/// null) and in rect_update, and invalidated with SW_INVALIDATE (and SW_ERASE).
/// SW_SCROLLCHILDREN moves the children whose place lies in scroll. Answers the kind of the
/// uncovered region.
int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   RECT* rect_update, UINT flags);
/// Writes the window's image to a PNG file (tests look at what was painted).
BOOL SaveWindowImagePng(HWND window, const char* path);
/// Writes what the screen shows of the window to a PNG file: its image or its control's
/// widget, with the child windows over it.
BOOL SaveWindowScreenPng(HWND window, const char* path);
/// One pixel of what the screen shows of the window; CLR_INVALID outside it.
COLORREF GetWindowScreenPixel(HWND window, int x, int y);
/// Called with each area (client pixels; the region lives for the call) that the screen
/// repaints of a window from its image, as Qt's paint events reach the window's widget.
using ScreenRepaintWatcher = void (*)(HWND window, HRGN area, void* data);
/// Sets the one watcher of screen repaints (null: none), for tests that check that what is
/// drawn reaches the screen.
void WatchScreenRepaints(ScreenRepaintWatcher watcher, void* data);
/// The colour of one pixel of the window's image; CLR_INVALID outside it.
COLORREF GetWindowPixel(HWND window, int x, int y);

// ---------------------------------------------------------------------------------------------
// Focus, activation and capture: the layer's own state, the same on a screen and offscreen.

/// Moves the keyboard focus: WM_KILLFOCUS to the window losing it (wparam the new one), then
/// WM_SETFOCUS to the new one (wparam the old one); a window of another top-level window is
/// activated first. Null takes the focus away. Answers the previous focus; null (and nothing
/// changes) for an invalid, hidden or disabled window.
HWND SetFocus(HWND window);
HWND GetFocus();
/// Makes a top-level window (the root of what is given) the active one: WM_ACTIVATE
/// WA_INACTIVE to the previous one, WA_ACTIVE to the new one. Answers the previous one.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
inline BOOL SetForegroundWindow(HWND window) {
  return SetActiveWindow(window) != nullptr || GetActiveWindow() == window;
}
inline HWND GetForegroundWindow() {
  return GetActiveWindow();
}
/// Mouse messages go to the window until ReleaseCapture (WM_CAPTURECHANGED to the window losing
/// it, lparam the new one).
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse.

// Virtual keys ('0' .. '9' and 'A' .. 'Z' are their characters).
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_HELP = 0x2F;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;

/// The state of a key as the messages taken so far leave it: the high bit (the value is
/// negative) when down, the low bit when toggled (every press flips it).
SHORT GetKeyState(int virtual_key);
/// The same state here (no device is read).
SHORT GetAsyncKeyState(int virtual_key);

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
/// TME_LEAVE: one WM_MOUSELEAVE when the mouse leaves the window (at once when it is not over
/// it). TME_CANCEL stops it.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

/// 500 milliseconds; a second press within it and within SM_CXDOUBLECLK x SM_CYDOUBLECLK of
/// the first, on a window of a CS_DBLCLKS class, comes as WM_xBUTTONDBLCLK.
UINT GetDoubleClickTime();
/// The last mouse position the layer saw, in screen coordinates.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// Cursors: shapes the layer shows over its windows.
#define IDC_ARROW (MAKEINTRESOURCE(32512))
#define IDC_IBEAM (MAKEINTRESOURCE(32513))
#define IDC_WAIT (MAKEINTRESOURCE(32514))
#define IDC_CROSS (MAKEINTRESOURCE(32515))
#define IDC_SIZENWSE (MAKEINTRESOURCE(32642))
#define IDC_SIZENESW (MAKEINTRESOURCE(32643))
#define IDC_SIZEWE (MAKEINTRESOURCE(32644))
#define IDC_SIZENS (MAKEINTRESOURCE(32645))
#define IDC_SIZEALL (MAKEINTRESOURCE(32646))
#define IDC_NO (MAKEINTRESOURCE(32648))
#define IDC_HAND (MAKEINTRESOURCE(32649))
#define IDC_APPSTARTING (MAKEINTRESOURCE(32650))
/// The system cursors (instance null) by IDC_* id; null for others.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) {
  return LoadCursorW(instance, name);
}
/// Sets the cursor shown now; answers the previous one. Before a window hears a mouse message
/// (unless the mouse is captured) it is sent WM_SETCURSOR (wParam the window, lParam HTCLIENT and
/// the mouse message): a window that sets a cursor of its own answers TRUE; DefWindowProc asks a
/// child's parent first, then shows the class cursor when the class has one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
/// The id of a system cursor (IDC_* value) a handle stands for; 0 for others.
int CursorId(HCURSOR cursor);

/// Shows the wait cursor while it lives (nested scopes keep it until the outermost ends).
class WaitCursorScope {
 public:
  WaitCursorScope();
  ~WaitCursorScope();
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  HCURSOR previous_;
};

// Carets: one per thread, drawn by the layer over the owner's image.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);

// System metrics: a fixed table.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMINIMIZED = 57;
constexpr int SM_CYMINIMIZED = 58;
constexpr int SM_CXMAXTRACK = 59;
constexpr int SM_CYMAXTRACK = 60;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_MOUSEWHEELPRESENT = 75;
/// Values of a 1920 x 1080 screen at 96 dots per inch with the classic metrics; 0 for an index
/// not in the table. Under a window manager the screen's size (SM_CXSCREEN, SM_CYSCREEN) and the
/// maximised and full-screen sizes are those of the display's primary screen.
int GetSystemMetrics(int index);

// SystemParametersInfo: the values of the screen GetSystemMetrics describes.
constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;
constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr UINT WHEEL_PAGESCROLL = 0xFFFFFFFF;
struct NONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
};
using NONCLIENTMETRICS = NONCLIENTMETRICSW;
/// Reads one value into param: SPI_GETWORKAREA the screen less the task bar (a RECT: 0, 0,
/// 1920, 1040; under a window manager the primary screen's available area), SPI_GETNONCLIENTMETRICS (cbSize set by the caller: the structure's size, or
/// the same less iPaddedBorderWidth), SPI_GETICONTITLELOGFONT (a LOGFONTW), and
/// SPI_GETWHEELSCROLLLINES (a UINT: 3). The fonts are "Tahoma" of 8 points (-11), the caption
/// font bold. FALSE (ERROR_INVALID_PARAMETER) for another action, a null param or a bad size.
BOOL SystemParametersInfoW(UINT action, UINT ui_param, void* param, UINT win_ini);
inline BOOL SystemParametersInfo(UINT action, UINT ui_param, void* param, UINT win_ini) {
  return SystemParametersInfoW(action, ui_param, param, win_ini);
}

// Window scroll bars (WS_HSCROLL, WS_VSCROLL): the layer keeps their state.
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
// Scroll bar requests (WM_HSCROLL, WM_VSCROLL low word).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;
// EnableScrollBar: which arrows are disabled.
constexpr UINT ESB_ENABLE_BOTH = 0;
constexpr UINT ESB_DISABLE_LTUP = 1;
constexpr UINT ESB_DISABLE_RTDN = 2;
constexpr UINT ESB_DISABLE_BOTH = 3;
/// Sets what the mask names; the page is kept within the range and the position within
/// min .. max - max(page - 1, 0). Answers the position. When the mask holds SIF_RANGE,
/// SIF_PAGE or SIF_DISABLENOSCROLL the bar's showing follows: a bar with something to scroll
/// (min < max - max(page - 1, 0)) is shown and enabled; one with nothing is hidden, or with
/// SIF_DISABLENOSCROLL shown disabled. Showing or hiding changes the client area (WM_SIZE).
///
/// The bars the layer draws take the mouse as the platform's do: a press on an arrow sends
/// WM_VSCROLL / WM_HSCROLL (to the window, lparam 0) with SB_LINEUP or SB_LINEDOWN, on the
/// track SB_PAGEUP or SB_PAGEDOWN, repeated while the button is held there (after 200, then
/// every 50 milliseconds); dragging the thumb sends SB_THUMBTRACK with the position under it
/// (in the high word and in nTrackPos) each time it changes, and releasing it
/// SB_THUMBPOSITION; the release always ends with SB_ENDSCROLL. The position itself is the
/// window's to set. As on the platform, window scroll bars take no keys.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int GetScrollPos(HWND window, int bar);
/// SetScrollInfo with SIF_RANGE (a range of nothing hides the bar).
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* min, int* max);
/// SB_HORZ, SB_VERT or SB_BOTH: sets or clears the styles, and the client area follows.
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
/// Disables the arrows ESB_* names (SB_BOTH: of both bars); FALSE when nothing changed.
BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);
