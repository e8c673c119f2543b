// The application framework of the desktop program: command targets with message maps, command
// routing and user-interface updates, windows as C++ objects, frames (single, MDI frame and MDI
// child), documents and views with their templates, the application object with its profile,
// recent file list and message loop, control bars (toolbars and the status bar) docked on the
// four sides of a frame, and dialogs with data exchange.
//
// Routing of a command (WM_COMMAND, an update request, a notification) starts at the main frame:
// the active MDI child frame gives it to its active view, the view to its document, the document
// to its template; then the child frame itself, then the main frame, then the application. The
// first handler met wins. Every level's OnCmdMsg is virtual, so a class may route further.
//
// Windows: a CWnd is attached to its handle from the window's first message (for classes the
// framework registers) or by subclassing after creation (for the layer's control classes). A
// frame and a view are made with new and delete themselves when their window is destroyed
// (PostNcDestroy); control bars are members of their frames; a CDocument with m_bAutoDelete is
// deleted when it closes.
//
// Everything runs on the thread that runs the layer's windows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/sys/global_memory.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"

class CCmdTarget;
class CCmdUI;
class CWnd;
class CFrameWnd;
class CMDIFrameWnd;
class CMDIChildWnd;
class CDocument;
class CView;
class CDocTemplate;
class CWinApp;
class CControlBar;
class CDataExchange;

// ---------------------------------------------------------------------------------------------
// Identifiers the framework gives meaning to.

constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;  // 57616
constexpr UINT ID_FILE_MRU_FILE16 = 0xE11F;
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_HELP_FINDER = 0xE143;
constexpr UINT ID_CONTEXT_HELP = 0xE145;
constexpr UINT ID_HELP = 0xE146;
/// Help contexts of frames: their resource id (m_nIDHelp) above this base.
constexpr DWORD HID_BASE_RESOURCE = 0x00020000;
constexpr UINT ID_WINDOW_NEW = 0xE130;  // 57648
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_NEXT_PANE = 0xE150;
constexpr UINT ID_INDICATOR_CAPS = 0xE701;  // 59137
constexpr UINT ID_INDICATOR_NUM = 0xE702;   // 59138
constexpr UINT ID_INDICATOR_SCRL = 0xE703;
constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;

constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;  // 59393
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_FIRST_MDICHILD = 0xFF00;

/// The prompt "Save changes to %1?" of SaveModified, a string of the resource handle.
constexpr UINT AFX_IDP_ASK_TO_SAVE = 61699;
/// "Please enter an integer." of DDX_Text for an int.
constexpr UINT AFX_IDP_PARSE_INT = 61704;
/// The application title string (used when the application gives none).
constexpr UINT AFX_IDS_APP_TITLE = 57344;
/// The status bar's first pane between menu prompts ("Ready").
constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
constexpr UINT AFX_IDS_UNTITLED = 61443;

constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

// Framework messages.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;  // wparam: disable commands without a handler
constexpr UINT WM_MDICREATE = 0x0220;
constexpr UINT WM_MDIACTIVATE = 0x0222;  // to the client: wparam the child; to a child: wparam
                                         // the child losing, lparam the child gaining
constexpr UINT WM_MDIRESTORE = 0x0223;
constexpr UINT WM_MDINEXT = 0x0224;
constexpr UINT WM_MDIMAXIMIZE = 0x0225;
constexpr UINT WM_MDITILE = 0x0226;
constexpr UINT WM_MDICASCADE = 0x0227;
constexpr UINT WM_MDIGETACTIVE = 0x0229;  // lparam: BOOL* maximized (may be null)

// Frame styles beyond the window styles.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD FWS_PREFIXTITLE = 0x00004000;

// Control bar styles (the low word of a bar's style; WS_CHILD | WS_VISIBLE go to its window).
constexpr DWORD CBRS_NOALIGN = 0x00000000;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x00000004;
constexpr DWORD CBRS_TOOLTIPS = 0x00000010;
constexpr DWORD CBRS_FLYBY = 0x00000800;
constexpr DWORD CBRS_ALIGN_LEFT = 0x00001000;
constexpr DWORD CBRS_ALIGN_TOP = 0x00002000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x00004000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x00008000;
constexpr DWORD CBRS_ALIGN_ANY = 0x0000F000;
constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_ORIENT_HORZ = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;

// Toolbar button styles as CToolBar speaks them.
constexpr UINT TBBS_BUTTON = BTNS_BUTTON;
constexpr UINT TBBS_SEPARATOR = BTNS_SEP;
constexpr UINT TBBS_CHECKBOX = BTNS_CHECK;
constexpr UINT TBBS_DROPDOWN = BTNS_DROPDOWN;

// Status bar pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

// The status bar window class ("msctls_statusbar32") and its messages.
inline constexpr const char16_t* STATUSCLASSNAME = u"msctls_statusbar32";
constexpr UINT SB_SETTEXTW = WM_USER + 11;  // wparam: part | SBT_*, lparam: text
constexpr UINT SB_GETTEXTW = WM_USER + 13;  // answers MAKELONG(length, SBT_*)
constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
constexpr UINT SB_SETPARTS = WM_USER + 4;  // wparam: count (at most 256), lparam: right edges (-1: to the end)
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
constexpr UINT SB_GETRECT = WM_USER + 10;
constexpr UINT SBT_NOBORDERS = 0x0100;
constexpr UINT SBT_POPOUT = 0x0200;
/// What a status bar tells its parent of a click (NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_RDBLCLK):
/// the part under the mouse (-1 for none) and the point in the bar's client coordinates.
struct NMMOUSE {
  NMHDR hdr;
  DWORD_PTR dwItemSpec;
  DWORD_PTR dwItemData;
  POINT pt;
  LPARAM dwHitInfo;
};
/// The layer's status bar class: parts with texts on a button-face strip; WM_GETTEXT and
/// WM_SETTEXT read and write part 0's text. Registered on first use by the framework; answers
/// FALSE when it could not be.
BOOL AfxRegisterStatusBarClass();

// Command codes of OnCmdMsg.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;
/// The code of a WM_NOTIFY notification in OnCmdMsg: the notification's code in the low word.
constexpr int CN_NOTIFY_CODE(UINT code) {
  return static_cast<int>(MAKELONG(static_cast<WORD>(code & 0xFFFF), static_cast<WORD>(WM_NOTIFY)));
}

/// The extra argument of a notification routed through OnCmdMsg.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

/// What a handler search fills when asked (OnCmdMsg with a handler info): the target that has one.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
};

// ---------------------------------------------------------------------------------------------
// Run-time classes: what templates create documents, frames and views from.

class CObject {
 public:
  virtual ~CObject() = default;
};

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define DECLARE_DYNCREATE(class_name)  \
 public:                               \
  static const CRuntimeClass class##class_name; \
  static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(class_name)                                   \
  CObject* class_name::CreateObject() { return new class_name; }          \
  const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// ---------------------------------------------------------------------------------------------
// Message maps.

/// How a map row's handler is called.
enum AfxSig : UINT {
  AfxSig_end = 0,
  AfxSig_vv,       // void (): a command
  AfxSig_bw,       // BOOL (UINT id): a command of a range (FALSE: not handled, routing goes on)
  AfxSig_vw,       // void (UINT id): a command of a range
  AfxSig_cmdui,    // void (CCmdUI*): an update handler (of one id or a range)
  AfxSig_notify,   // void (NMHDR*, LRESULT*): a notification
  AfxSig_lwl,      // LRESULT (WPARAM, LPARAM): a message
};

/// The handler of one row, by its signature.
union AfxHandler {
  void (CCmdTarget::*vv)();
  BOOL (CCmdTarget::*bw)(UINT);
  void (CCmdTarget::*vw)(UINT);
  void (CCmdTarget::*cmdui)(CCmdUI*);
  void (CCmdTarget::*notify)(NMHDR*, LRESULT*);
  LRESULT (CCmdTarget::*lwl)(WPARAM, LPARAM);
};

/// One row: a message (WM_COMMAND for commands and update handlers, WM_NOTIFY for
/// notifications, or any other message), the code (CN_COMMAND, CN_UPDATE_COMMAND_UI, a control
/// notification code or a WM_NOTIFY code), the id range and the handler.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  AfxSig nSig;
  AfxHandler pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                              \
 protected:                                                \
  static const AFX_MSGMAP* GetThisMessageMap();            \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(the_class, base_class)                                            \
  const AFX_MSGMAP* the_class::GetMessageMap() const { return GetThisMessageMap(); }       \
  const AFX_MSGMAP* the_class::GetThisMessageMap() {                                        \
    using ThisClass = the_class;                                                            \
    using TheBaseClass = base_class;                                                        \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                   \
  {0, 0, 0, 0, AfxSig_end, {}}                                              \
  }                                                                         \
  ;                                                                         \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                              \
  }

// A range written last id first is taken the right way round.
#define AFX_RANGE_FIRST(first, last) \
  (static_cast<UINT>(first) <= static_cast<UINT>(last) ? static_cast<UINT>(first) : static_cast<UINT>(last))
#define AFX_RANGE_LAST(first, last) \
  (static_cast<UINT>(first) <= static_cast<UINT>(last) ? static_cast<UINT>(last) : static_cast<UINT>(first))

#define ON_COMMAND(id, member)                                 \
  {WM_COMMAND, static_cast<UINT>(CN_COMMAND), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, \
   {.vv = static_cast<void (CCmdTarget::*)()>(static_cast<void (ThisClass::*)()>(member))}},
#define ON_COMMAND_RANGE(first, last, member)                                                   \
  {WM_COMMAND, static_cast<UINT>(CN_COMMAND), AFX_RANGE_FIRST(first, last), AFX_RANGE_LAST(first, last), AfxSig_vw, \
   {.vw = static_cast<void (CCmdTarget::*)(UINT)>(static_cast<void (ThisClass::*)(UINT)>(member))}},
#define ON_COMMAND_EX_RANGE(first, last, member)                                                \
  {WM_COMMAND, static_cast<UINT>(CN_COMMAND), AFX_RANGE_FIRST(first, last), AFX_RANGE_LAST(first, last), AfxSig_bw, \
   {.bw = static_cast<BOOL (CCmdTarget::*)(UINT)>(static_cast<BOOL (ThisClass::*)(UINT)>(member))}},
#define ON_COMMAND_EX(id, member) ON_COMMAND_EX_RANGE(id, id, member)
#define ON_UPDATE_COMMAND_UI(id, member)                                                        \
  {WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id), static_cast<UINT>(id),     \
   AfxSig_cmdui,                                                                                \
   {.cmdui = static_cast<void (CCmdTarget::*)(CCmdUI*)>(static_cast<void (ThisClass::*)(CCmdUI*)>(member))}},
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, member)                                            \
  {WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), AFX_RANGE_FIRST(first, last), AFX_RANGE_LAST(first, last), \
   AfxSig_cmdui,                                                                                   \
   {.cmdui = static_cast<void (CCmdTarget::*)(CCmdUI*)>(static_cast<void (ThisClass::*)(CCmdUI*)>(member))}},
/// A control's WM_COMMAND notification (CBN_SELCHANGE, EN_CHANGE, ...) from control id.
#define ON_CONTROL(code, id, member)                                                          \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_vv, \
   {.vv = static_cast<void (CCmdTarget::*)()>(static_cast<void (ThisClass::*)()>(member))}},
#define ON_NOTIFY(code, id, member)                                                             \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSig_notify, \
   {.notify = static_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(                               \
        static_cast<void (ThisClass::*)(NMHDR*, LRESULT*)>(member))}},
#define ON_MESSAGE(message, member)                                                          \
  {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl,                                          \
   {.lwl = static_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(                              \
        static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(member))}},

// ---------------------------------------------------------------------------------------------
// Command targets.

class CCmdTarget : public CObject {
 public:
  CCmdTarget();
  ~CCmdTarget() override;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  /// Looks the command up in this object's message map and its bases' (the first row that
  /// matches wins) and calls the handler. code is CN_COMMAND, CN_UPDATE_COMMAND_UI (extra: the
  /// CCmdUI), a control notification code, or CN_NOTIFY_CODE(code) (extra: AFX_NOTIFY). With a
  /// handler info only says whether there is a handler (filling the info), calling nothing.
  /// Routing classes override it and pass the command on. TRUE when handled.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

  /// Automation: the object's IDispatch, served from GetDispatchMembers (a table of the
  /// platform's dispatch rows whose invokers reach the object through FromIDispatch), answering
  /// QueryInterface for IUnknown, IDispatch and the identifiers of GetDispatchIids. Null until
  /// EnableAutomation. add_ref: the caller gets a reference of its own.
  void EnableAutomation();
  IDispatch* GetIDispatch(BOOL add_ref);
  /// The command target an IDispatch of GetIDispatch belongs to; null for any other.
  static CCmdTarget* FromIDispatch(IDispatch* dispatch);

  /// The wait cursor while a long operation runs: calls nest (a count for the thread); the
  /// cursor before the first Begin comes back with the last End. RestoreWaitCursor shows it
  /// again after something (a message box) changed the cursor.
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  virtual std::span<const DispMember> GetDispatchMembers() const { return {}; }
  virtual std::span<const IID> GetDispatchIids() const { return {}; }

  /// Finds the row of a message map for a message (not WM_COMMAND or WM_NOTIFY); null when none.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
  /// Calls one row's handler for a command or notification; FALSE for a BOOL handler that declined.
  BOOL DispatchCmdMsg(const AFX_MSGMAP_ENTRY* entry, UINT id, int code, void* extra);

 private:
  class DispatchObject;
  DispatchObject* dispatch_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Update requests: one command's enabled, checked and text state, asked of its handler.

class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  HMENU m_pMenu = nullptr;        // the popup holding a menu item, or null
  HMENU m_pSubMenu = nullptr;     // the popup an item opens, or null
  CWnd* m_pOther = nullptr;       // a bar or a window that is not a menu, or null
  BOOL m_bEnableChanged = FALSE;  // a handler called Enable
  BOOL m_bContinueRouting = FALSE;

  /// A menu item: MF_GRAYED; a window: EnableWindow.
  virtual void Enable(BOOL on = TRUE);
  /// 0 unchecked, 1 checked, 2 indeterminate.
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const char16_t* text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  /// Asks target (through its routing) for the state; with no handler and disable_if_no_handler,
  /// disables the item. TRUE when a handler answered.
  BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);
};

// ---------------------------------------------------------------------------------------------
// Windows.

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  /// The object attached to the window; null when none is.
  static CWnd* FromHandlePermanent(HWND window);
  BOOL Attach(HWND window);
  HWND Detach();
  /// Attaches to a window of another class, sending its messages through this object first.
  BOOL SubclassWindow(HWND window);

  /// Creates the window and attaches this object. class_name null: the framework's plain class.
  /// FALSE when the window could not be made or went during creation (OnCreate answered -1):
  /// PostNcDestroy has then been called, once, so a frame or view made with new is already
  /// deleted and the caller must not touch it again. An object that has a window already (or is
  /// being created) answers FALSE and is left as it is.
  BOOL CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
  /// The same with a parent that has no object (the MDI client).
  BOOL CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                const RECT& rect, HWND parent, UINT id, void* param = nullptr);
  BOOL Create(const char16_t* class_name, const char16_t* window_name, DWORD style, const RECT& rect,
              CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();

  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  /// Handles what the class handles; FALSE sends the message on to DefWindowProc.
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  /// Called with each message of the loop meant for this window or its children before it is
  /// translated: TRUE takes it (it is then neither translated nor dispatched).
  virtual BOOL PreTranslateMessage(MSG* msg);
  /// After WM_NCDESTROY, once the object is detached and the thread's outermost window procedure
  /// or routed command has returned (or at once when CreateEx fails): frames and views delete
  /// themselves; bars, members of their frames, do not.
  virtual void PostNcDestroy() {}

  virtual int OnCreate(CREATESTRUCTW* create);
  virtual void OnDestroy() {}
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnClose();
  virtual BOOL OnPaint() { return FALSE; }

  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void SetWindowText(const char16_t* text) const { ::SetWindowTextW(m_hWnd, text); }
  std::u16string GetWindowText() const;
  UINT GetDlgCtrlID() const { return static_cast<UINT>(::GetDlgCtrlID(m_hWnd)); }
  /// Centres the window: a child over its parent's client area; a top-level window over
  /// alternate_owner, else its owner, else the main window (the work area when none is
  /// visible), kept inside the work area.
  void CenterWindow(CWnd* alternate_owner = nullptr) const;
  /// Paints what is invalid now (WM_PAINT sent, not posted).
  void UpdateWindow() const { ::UpdateWindow(m_hWnd); }
  /// Makes the whole client area invalid: painted with the next WM_PAINT.
  void Invalidate(BOOL erase = TRUE) const { ::InvalidateRect(m_hWnd, nullptr, erase); }
  CWnd* GetParent() const { return FromHandlePermanent(::GetParent(m_hWnd)); }
  /// The nearest frame among the ancestors (not this window itself).
  CFrameWnd* GetParentFrame() const;
  /// The top-level frame of this window (itself when it is one).
  CFrameWnd* GetTopLevelFrame() const;
  virtual BOOL IsFrameWnd() const { return FALSE; }
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE) const;
  /// Sends the message to every descendant (depth first).
  void SendMessageToDescendants(UINT message, WPARAM wparam, LPARAM lparam) const;

  /// The window placement (the layer's GetWindowPlacement and SetWindowPlacement): the state
  /// (SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED) and the normal rectangle (kept while
  /// the window is minimised or maximised). Set: a rectangle of at least 1 x 1; then the
  /// state: maximised fills the work area (a child: its parent's client area), minimised takes
  /// the normal rectangle with WS_MINIMIZE (a child: its parent's bottom left). FALSE for a bad
  /// rectangle.
  struct Placement {
    UINT flags = 0;
    UINT show_command = SW_SHOWNORMAL;
    POINT min_position{-1, -1};
    POINT max_position{-1, -1};
    RECT normal{};
  };
  /// flags: WPF_RESTORETOMAXIMIZED (2) with a minimised state: a later SW_RESTORE maximises
  /// the window again (else SW_RESTORE is SW_SHOWNORMAL); read back while it stays minimised. Coordinates are brought into -32767..32767.
  BOOL GetWindowPlacement(Placement* placement) const;
  BOOL SetWindowPlacement(const Placement& placement);
  BOOL IsIconic() const;
  BOOL IsZoomed() const;

  /// The class of the framework's plain windows (views, frames): registered on first use.
  static const char16_t* FrameworkClass();

 protected:
  LRESULT Default();
  WNDPROC m_pfnSuper = nullptr;
  // CreateEx under way, and whether the window went (WM_NCDESTROY) before it returned.
  bool in_create_ = false;
  bool destroyed_in_create_ = false;
  // The message being handled (for Default).
  UINT current_message_ = 0;
  WPARAM current_wparam_ = 0;
  LPARAM current_lparam_ = 0;

 private:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

/// The procedure of the framework's window classes: hands messages to the attached CWnd.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---------------------------------------------------------------------------------------------
// Frames, views and documents.

/// What a template hands a frame to create its view with.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd();
  ~CFrameWnd() override;

  /// Loads the title (string resource_id up to its first "\n"), the menu and the accelerator
  /// table resource_id of the resource handle and creates the frame (FWS_ADDTOTITLE keeps the
  /// title updated from the active document). A child frame gets parent's MDI client. FALSE
  /// when it fails; the frame has then let itself go (PostNcDestroy: deleted, when made with new).
  virtual BOOL LoadFrame(UINT resource_id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);
  BOOL IsFrameWnd() const override { return TRUE; }

  /// The view (or nothing) that gets commands first and whose OnActivateView hears activation.
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  /// For an MDI frame the active child; otherwise this frame.
  virtual CFrameWnd* GetActiveFrame() { return this; }
  /// Runs OnInitialUpdate of the frame's views, activates the frame and shows it.
  void InitialUpdateFrame(CDocument* document, BOOL make_visible);
  virtual void ActivateFrame(int command = -1);
  virtual void OnUpdateFrameTitle(BOOL add_to_title);
  void SetTitle(const char16_t* title) { m_strTitle = title; }
  const std::u16string& GetTitle() const { return m_strTitle; }
  /// The menu shown now (the frame's, or for an MDI frame the active child's shared menu). A
  /// top-level frame shows it in a menu bar across the top of its client area, whose items open
  /// their popups owned by the frame; a frame without a menu shows no bar.
  HMENU GetMenu() const { return m_hMenuCurrent; }
  void SetMenu(HMENU menu);
  HWND GetMenuBar() const { return m_hWndMenuBar; }
  /// A top item's rectangle in the menu bar's client coordinates; FALSE without a bar or item.
  BOOL GetMenuBarItemRect(int index, RECT* rect) const;

  // Control bars.
  void EnableDocking(DWORD dock_style);
  /// Docks the bar on a side (CBRS_ALIGN_TOP, ...; 0: the first its style allows) in a new row
  /// at the end of that side, or in row (0 first) at position order when row >= 0.
  void DockControlBar(CControlBar* bar, DWORD side = 0, int row = -1, int order = -1);
  /// Docks bar in the row of other, after it.
  void DockControlBarBeside(CControlBar* bar, CControlBar* other);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = FALSE);
  CControlBar* GetControlBar(UINT id) const;
  const std::vector<CControlBar*>& ControlBars() const { return m_listControlBars; }
  /// Lays the bars out on their sides, row by row in their order (a row longer than its side
  /// goes on in a line of its own, so that every bar stays whole), and gives the rest to the
  /// client (the view or MDI client).
  virtual void RecalcLayout(BOOL notify = TRUE);
  /// The client area the bars leave, in client coordinates.
  RECT GetClientAreaLeft() const { return m_rectClient; }
  /// Writes and reads each bar's visibility, side, row and order under the profile section
  /// "<section>-Bar<i>" (and "<section>-Summary"); unknown bars and bad values are skipped.
  void SaveBarState(const char16_t* section) const;
  void LoadBarState(const char16_t* section);

  /// Runs the update handlers of every bar of the frame (and of its children's bars).
  virtual void OnIdleUpdateCmdUI();
  /// The strip at the top of the client area the frame draws its caption in (0: none).
  virtual int CaptionHeight() const { return 0; }
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  /// A top-level frame's menu bar and accelerators: keys in the bar's keyboard mode go to the
  /// bar, then the accelerators (FirstAccelerators', then the frame's own) are tried, then the
  /// bar's way in: Alt pressed and released alone or F10 puts it in keyboard mode (Left and
  /// Right move along the enabled titles, Down, Up or Enter open one, a letter opens the title
  /// its "&" marks, Esc, Alt or F10 leave), Alt with a letter opens that title. A popup opened
  /// from the keyboard starts on its first enabled item; grayed items are passed over; Left
  /// and Right on a popup itself open the neighbouring title's, Esc goes back to keyboard
  /// mode on its title. Choices come as WM_COMMAND, as a click's do.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  /// A toolbar's tooltip asks for a button's text (TTN_GETDISPINFO) that no map row gives: the
  /// command's string resource after its "\n" (the whole string when it has none).
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  int OnCreate(CREATESTRUCTW* create) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override;
  void OnDestroy() override;
  void PostNcDestroy() override;
  virtual BOOL OnCreateClient(CREATESTRUCTW* create, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  /// Fills the states of a popup's items from their update handlers (WM_INITMENUPOPUP).
  void OnInitMenuPopup(HMENU popup, UINT index, BOOL system_menu);
  /// The status bar's first pane: the text given (null: the idle message, string 57345).
  void SetMessageText(const char16_t* text);
  /// As the menu selection moves (WM_MENUSELECT), the first pane shows the chosen command's
  /// prompt (its string up to "\n"), and the idle message once the menu closes.
  void OnMenuSelect(UINT id, UINT flags, HMENU menu);

  HMENU m_hMenuDefault = nullptr;
  HACCEL m_hAccelTable = nullptr;
  UINT m_nIDHelp = 0;
  std::u16string m_strTitle;
  DWORD m_dwDockStyle = 0;
  DWORD m_dwFrameStyle = 0;
  /// The number shown after the document's title when it has several windows (-1: none).
  int m_nWindow = -1;

 protected:
  void OnUpdateKeyIndicator(CCmdUI* cmd_ui);
  void OnUpdateControlBarMenu(CCmdUI* cmd_ui);
  BOOL OnBarCheck(UINT id);
  void UpdateFrameTitleForDocument(const char16_t* document_name);
  virtual HWND ClientWindow() const;
  /// Accelerators asked before the frame's own table; null when none.
  virtual HACCEL FirstAccelerators() const { return nullptr; }
  /// Passes a command down to the active view or child. A route that comes back to this frame
  /// with the same command (a view forwarding to the application) skips it: FALSE.
  BOOL RouteDown(CCmdTarget* target, UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

  CView* m_pViewActive = nullptr;
  HMENU m_hMenuCurrent = nullptr;
  HWND m_hWndMenuBar = nullptr;
  std::vector<CControlBar*> m_listControlBars;
  // While WM_CREATE runs the bars are made one by one: they are laid out once, after it.
  bool creating_ = false;
  RECT m_rectClient{};
  BOOL m_bOwnsMenu = FALSE;
  // The accelerator table LoadFrame loaded (a child's comes from its template and is shared).
  HACCEL owned_accel_ = nullptr;
  // The command being passed down (RouteDown), to know it when it comes back.
  struct RouteMark {
    bool down = false;
    UINT id = 0;
    int code = 0;
  };
  RouteMark routing_;
  friend class CControlBar;
  DECLARE_MESSAGE_MAP()
};

class CMDIFrameWnd : public CFrameWnd {
 public:
  HWND m_hWndMDIClient = nullptr;

  /// Creates the "MDIClient" window that holds the child frames.
  virtual BOOL CreateClient(CREATESTRUCTW* create, HMENU window_menu);
  BOOL OnCreateClient(CREATESTRUCTW* create, CCreateContext* context) override;
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIActivate(CWnd* child) const;
  void MDINext() const;
  CFrameWnd* GetActiveFrame() override;
  CDocument* GetActiveDocument() override;
  /// The active child first (its view, document, itself), then this frame and the application.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  void OnUpdateFrameTitle(BOOL add_to_title) override;
  void OnIdleUpdateCmdUI() override;
  /// After the accelerators, the MDI keys: Ctrl+F4 sends the active child WM_SYSCOMMAND
  /// SC_CLOSE (so its WM_CLOSE runs), Ctrl+F6 activates the next child (with Shift the
  /// previous one).
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  HWND ClientWindow() const override { return m_hWndMDIClient; }
  /// The active child's accelerators, asked before this frame's.
  HACCEL FirstAccelerators() const override;
};

class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)

 public:
  /// The menu and accelerators the MDI frame shows while this child is active (the template's,
  /// shared by its children; not destroyed by the child).
  HMENU m_hMenuShared = nullptr;

  BOOL LoadFrame(UINT resource_id, DWORD style = WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy();
  void ActivateFrame(int command = -1) override;
  /// Called as the child gains or loses activation: switches the frame's menu and tells the view.
  virtual void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  void OnUpdateFrameTitle(BOOL add_to_title) override;
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDestroy() override;
  /// A child with WS_CAPTION draws its caption in a strip at its top, in the active or inactive
  /// caption colour: the system menu box, the title, and the minimise, maximise (restore) and
  /// close boxes, which send WM_SYSCOMMAND; a double click maximises or restores, a drag moves
  /// the child. Maximised, the child has no strip: its boxes are in the frame's menu bar.
  /// WM_SYSCOMMAND SC_MAXIMIZE and SC_RESTORE of a maximised child go to the MDI client
  /// (WM_MDIMAXIMIZE, WM_MDIRESTORE), SC_NEXTWINDOW as WM_MDINEXT.
  int CaptionHeight() const override;
  BOOL OnPaint() override;

 private:
  RECT CaptionStrip() const;
  BOOL OnCaptionMouse(UINT message, POINT at);

  bool active_ = false;
  int pressed_box_ = 0;  // the caption box pressed (mdi_caption's CaptionBox; 0: none)
  bool pressed_in_ = false;
  bool dragging_ = false;
  POINT drag_from_{};
};

class CView : public CWnd {
  DECLARE_DYNCREATE(CView)

 public:
  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object);
  virtual void OnDraw(HDC dc) { (void)dc; }
  /// activate: this view gains (TRUE) or loses activation; the views gaining and losing.
  virtual void OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view);
  virtual void OnActivateFrame(UINT state, CFrameWnd* frame) {
    (void)state;
    (void)frame;
  }
  /// The view itself, then its document.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  int OnCreate(CREATESTRUCTW* create) override;
  void OnDestroy() override;
  BOOL OnPaint() override;
  void PostNcDestroy() override;
  /// Creates the view's window as a child of the frame (the context names the document). FALSE
  /// when it fails; the view has then let itself go (PostNcDestroy), as CreateEx does.
  virtual BOOL CreateView(CWnd* parent, UINT id, CCreateContext* context);

 protected:
  CDocument* m_pDocument = nullptr;
  friend class CDocument;
};

/// A view that is a multi-line edit control ("Edit", subclassed).
class CEditView : public CView {
  DECLARE_DYNCREATE(CEditView)
 public:
  BOOL CreateView(CWnd* parent, UINT id, CCreateContext* context) override;
  std::u16string GetEditText() const { return GetWindowText(); }
  void SetEditText(const char16_t* text) const { SetWindowText(text); }
};

class CDocument : public CCmdTarget {
 public:
  CDocument();
  ~CDocument() override;

  const std::u16string& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const char16_t* title);
  const std::u16string& GetPathName() const { return m_strPathName; }
  virtual void SetPathName(const char16_t* path, BOOL add_to_recent = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  void AddView(CView* view);
  /// Takes the view out of the list; an m_bAutoDelete document whose last view goes closes
  /// (OnCloseDocument), so no document outlives every window on it.
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return m_viewList; }
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hint_object = nullptr);
  void UpdateFrameCounts();

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const char16_t* path);
  virtual BOOL OnSaveDocument(const char16_t* path);
  /// Destroys the document's frames (or lone views) and calls DeleteContents; an m_bAutoDelete
  /// document then leaves its template and is deleted once the thread's outermost window
  /// procedure or routed command has returned (at once when none runs).
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  /// Unmodified: TRUE. Otherwise asks with prompt 61699 ("%1" the title), Yes/No/Cancel: Yes
  /// saves (TRUE when saving succeeded), No TRUE, Cancel FALSE.
  virtual BOOL SaveModified();
  /// Whether the frame may close: the document's last frame asks SaveModified.
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  virtual BOOL DoFileSave();
  /// The document itself, then its template.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  BOOL m_bAutoDelete = TRUE;

 protected:
  std::u16string m_strTitle;
  std::u16string m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  std::vector<CView*> m_viewList;
  BOOL m_bModified = FALSE;
  friend class CDocTemplate;
};

class CDocTemplate : public CCmdTarget {
 public:
  CDocTemplate(UINT resource_id, const CRuntimeClass* document_class, const CRuntimeClass* frame_class,
               const CRuntimeClass* view_class);
  ~CDocTemplate() override;

  /// Creates a document (a new one for a null path, else opened from it), its frame and view.
  /// Null when any step fails; what was made is then destroyed.
  virtual CDocument* OpenDocumentFile(const char16_t* path, BOOL make_visible = TRUE);
  virtual CDocument* CreateNewDocument();
  virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL make_visible = TRUE);
  virtual void SetDefaultTitle(CDocument* document);
  void AddDocument(CDocument* document);
  void RemoveDocument(CDocument* document);
  const std::vector<CDocument*>& Documents() const { return m_docList; }
  /// Asks every document's SaveModified (end_session: all must agree), then closes them.
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL end_session);
  /// A piece of the template's string (resource_id, "\n"-separated): 0 the window title, 1 the
  /// document name.
  BOOL GetDocString(std::u16string* text, int index) const;

  UINT m_nIDResource;
  HMENU m_hMenuShared = nullptr;
  HACCEL m_hAccelTable = nullptr;
  /// Menu used while a document server is active in place (kept, not used here).
  UINT m_nIDServerResource = 0;

 protected:
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  std::vector<CDocument*> m_docList;
  UINT m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
  /// Keeps container information (the in-place menu's resource id).
  void SetContainerInfo(UINT resource_id) { m_nIDServerResource = resource_id; }
};

// ---------------------------------------------------------------------------------------------
// Control bars.

class CControlBar : public CWnd {
 public:
  /// Its size docked on a horizontal side (horz) or a vertical one.
  virtual SIZE CalcFixedLayout(BOOL stretch, BOOL horz) = 0;
  /// Asks target for the state of each item (routing from the frame).
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) = 0;
  /// The sides the bar may dock on (CBRS_ALIGN_*); 0 keeps it where it is created.
  void EnableDocking(DWORD style) { m_dwDockStyle = style & CBRS_ALIGN_ANY; }
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  BOOL IsVisible() const { return m_bVisible; }
  /// The side it is docked on now (a CBRS_ALIGN_* flag).
  DWORD DockSide() const { return m_dwSide; }
  int Row() const { return m_nRow; }
  int Order() const { return m_nOrder; }
  CFrameWnd* GetDockingFrame() const { return m_pDockSite; }
  BOOL IsHorz() const { return (m_dwSide & CBRS_ORIENT_HORZ) != 0; }
  /// Leaves its frame's list of bars.
  ~CControlBar() override;
  void PostNcDestroy() override;
  void OnDestroy() override;
  /// Commands of the controls a bar holds (a combo box on a separator) go to the bar's own map
  /// first, then to its frame, where they are routed as any command.
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  DWORD m_dwDockStyle = 0;

 protected:
  /// Registers the bar with its frame (in creation order) and sets its side from the style.
  void AttachToFrame(CWnd* parent, DWORD style);
  /// Called when the side changes between horizontal and vertical.
  virtual void OnOrientationChanged() {}
  void DetachFromFrame();

  CFrameWnd* m_pDockSite = nullptr;
  DWORD m_dwStyle = 0;
  DWORD m_dwSide = CBRS_ALIGN_TOP;
  int m_nRow = 0;
  int m_nOrder = 0;
  BOOL m_bVisible = TRUE;
  friend class CFrameWnd;
};

class CToolBar : public CControlBar {
 public:
  /// A flat toolbar ("ToolbarWindow32") child of the frame; style: WS_CHILD | WS_VISIBLE with
  /// CBRS_* bits (the alignment gives the starting side).
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD toolbar_style = TBSTYLE_FLAT,
                DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, UINT id = AFX_IDW_TOOLBAR);
  /// Loads the toolbar resource: its button size and command ids (separators 0), and the bitmap
  /// of the same id for the images. FALSE when the resource is missing.
  BOOL LoadToolBar(UINT resource_id);
  /// Sets the buttons: ID_SEPARATOR gives a separator; the others take images 0, 1, ... in order.
  BOOL SetButtons(const UINT* ids, int count);
  int GetCount() const;
  UINT GetItemID(int index) const;
  /// The index of the button with the command; -1 when none.
  int CommandToIndex(UINT id) const;
  void GetButtonInfo(int index, UINT* id, UINT* style, int* image) const;
  /// A separator (TBBS_SEPARATOR) takes image as its width: the place for a control of the bar.
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  /// The button's rectangle in the bar's client coordinates.
  void GetItemRect(int index, RECT* rect) const;
  SIZE GetButtonSize() const { return button_size_; }
  /// Adds the images of a bitmap (a strip of images of the bar's image size) after those the bar
  /// has: the images of a bar whose resource has no bitmap file.
  BOOL SetBitmap(HBITMAP bitmap);

  SIZE CalcFixedLayout(BOOL stretch, BOOL horz) override;
  /// Each button, then each child control of the bar (by its id; one without a handler keeps
  /// its state), asks target's update handlers.
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;

 protected:
  void OnOrientationChanged() override;

 private:
  SIZE button_size_{23, 22};
  SIZE image_size_{16, 15};
};

class CStatusBar : public CControlBar {
 public:
  /// A "msctls_statusbar32" child docked at the bottom, below every other bar.
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  /// One pane per id: ID_SEPARATOR (stretching when first) or a string id whose text is the
  /// pane's text and sets its width. FALSE for a missing string.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(panes_.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  BOOL SetPaneText(int index, const char16_t* text, BOOL update = TRUE);
  std::u16string GetPaneText(int index) const;
  void GetPaneInfo(int index, UINT* id, UINT* style, int* width) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);

  SIZE CalcFixedLayout(BOOL stretch, BOOL horz) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    std::u16string text;
  };
  void UpdateParts();
  void ShowPane(int index);
  std::vector<Pane> panes_;
};

// ---------------------------------------------------------------------------------------------
// Dialogs and data exchange.

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  /// Runs the dialog of the template (a resource of the resource handle); answers EndDialog's
  /// result, -1 when the dialog could not be made.
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  /// Moves data between the controls and the members; FALSE when a check failed.
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  void EndDialog(int result) const;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  /// Commands, notifications and ON_MESSAGE rows; everything else goes to the dialog manager.
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  UINT m_nIDHelp;

 protected:
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }
  static INT_PTR DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  CWnd* m_pParentWnd;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save_and_validate) : m_pDlgWnd(dialog), m_bSaveAndValidate(save_and_validate) {}
  /// The control about to be exchanged.
  HWND PrepareCtrl(int id);
  /// Marks the exchange failed (the focus goes to the last control); later exchanges do nothing.
  void Fail();
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  BOOL m_bFailed = FALSE;
  int m_idLastControl = 0;
};

void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
/// Saving: a whole decimal number (blanks around it allowed), else the message 61704 and Fail.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
/// The selected index of a combo box (-1: none).
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
/// Loading: limits the edit to max characters; saving: a longer text fails.
void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int max);

// ---------------------------------------------------------------------------------------------
// The application.

/// The recent file list: most recent first, at most its size (up to 16), no path twice
/// (compared without regard to case), kept in the profile section under entry_format with "%1"
/// for the number from 1 ("File%1": "File1", "File2", ...).
class CRecentFileList {
 public:
  CRecentFileList(UINT start_id, const char16_t* section, const char16_t* entry_format, int size);
  void Add(const char16_t* path);
  void Remove(int index);
  int GetSize() const { return size_; }
  int Count() const { return static_cast<int>(paths_.size()); }
  const std::u16string& operator[](int index) const { return paths_[static_cast<size_t>(index)]; }
  void ReadList();
  void WriteList() const;
  /// Puts the list into the menu of the update request at the item of the first id ("&1 path",
  /// ...); an empty list leaves the item disabled.
  void UpdateMenu(CCmdUI* cmd_ui);

 private:
  UINT start_id_;
  std::u16string section_;
  std::u16string entry_format_;
  int size_;
  std::vector<std::u16string> paths_;
  std::u16string placeholder_;  // the menu item's own text, shown while the list is empty
};

/// What the command line asks: a new file (nothing named), a file to open (the first argument
/// that is not an option), or nothing. Options are arguments starting with "-" (a path may
/// start with "/"); a program reads its own by overriding ParseParam.
class CCommandLineInfo {
 public:
  enum { FileNew, FileOpen, FileNothing } m_nShellCommand = FileNew;
  virtual ~CCommandLineInfo() = default;
  /// Called once per argument in order: flag for an option (param without its first "-"), last
  /// for the last argument.
  virtual void ParseParam(const char16_t* param, BOOL flag, BOOL last);
  std::u16string m_strFileName;
  /// The options seen, in order, without their first "-".
  std::vector<std::u16string> m_options;
};

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char16_t* app_name = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  /// The loop: idle processing while the queue is empty, then each message through
  /// PreTranslateMessage, translation and dispatch, until WM_QUIT (answers ExitInstance).
  virtual int Run();
  /// Takes one message and handles it; FALSE for WM_QUIT.
  BOOL PumpMessage();
  /// count 0: the bars of the main frame (and of its children) run their update handlers.
  /// TRUE while more idle work remains.
  virtual BOOL OnIdle(LONG count);
  /// The window chain of msg's window, up to and including the main window, then the main
  /// window itself (its frame's accelerators, the active child's first).
  virtual BOOL PreTranslateMessage(MSG* msg);
  /// Messages that restart idle processing (not WM_MOUSEMOVE at the same place, not timers).
  virtual BOOL IsIdleMessage(const MSG* msg);

  /// Profile under HKEY_CURRENT_USER\Software\<key>\<profile name>\<section>.
  void SetRegistryKey(const char16_t* key);
  void LoadStdProfileSettings(UINT max_recent = 4);
  std::u16string GetProfileString(const char16_t* section, const char16_t* entry,
                                  const char16_t* default_value = u"") const;
  BOOL WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) const;
  UINT GetProfileInt(const char16_t* section, const char16_t* entry, int default_value) const;
  BOOL WriteProfileInt(const char16_t* section, const char16_t* entry, int value) const;
  /// The key of a section (for callers that read values of their own); empty without a registry key.
  std::u16string ProfileKey(const char16_t* section) const;

  /// The program's arguments (argv[0] left out), read by ParseCommandLine.
  void SetCommandLine(int argc, char** argv);
  void ParseCommandLine(CCommandLineInfo& info) const;
  /// New file: OnFileNew; open: OpenDocumentFile (FALSE when it fails); nothing: TRUE.
  virtual BOOL ProcessShellCommand(CCommandLineInfo& info);
  /// A new document of the first template.
  virtual void OnFileNew();

  void AddDocTemplate(CDocTemplate* doc_template);
  const std::vector<CDocTemplate*>& DocTemplates() const { return templates_; }
  virtual CDocument* OpenDocumentFile(const char16_t* path);
  virtual void AddToRecentFileList(const char16_t* path);
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL end_session);

  /// Help (ID_HELP): the help file's context of the active frame (HID_BASE_RESOURCE plus its
  /// m_nIDHelp); ID_CONTEXT_HELP: that of the frame of the window with the focus; ID_HELP_FINDER:
  /// the file's contents. All through HtmlHelp, owned by the main window; nothing without
  /// m_pszHelpFilePath.
  void OnHelp();
  void OnHelpFinder();
  void OnContextHelp();
  /// ID_FILE_PRINT_SETUP: the print setup dialog; the printer and settings chosen are kept
  /// (m_hDevMode, m_hDevNames) and offered the next time.
  void OnFilePrintSetup();

  /// The main window's frame first, then the application's own map.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  std::u16string m_pszAppName;
  std::u16string m_pszRegistryKey;
  std::u16string m_pszProfileName;
  std::u16string m_pszHelpFilePath;
  HGLOBAL m_hDevMode = nullptr;
  HGLOBAL m_hDevNames = nullptr;
  CWnd* m_pMainWnd = nullptr;
  CRecentFileList* m_pRecentFileList = nullptr;
  HINSTANCE m_hInstance = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

 protected:
  BOOL OnOpenRecentFile(UINT id);
  void OnUpdateRecentFileMenu(CCmdUI* cmd_ui);
  void OnAppExit();

 private:
  std::vector<std::u16string> arguments_;
  std::vector<CDocTemplate*> templates_;
  MSG msg_cur_{};
  POINT last_mouse_{-1, -1};
  UINT last_mouse_message_ = 0;
  DECLARE_MESSAGE_MAP()
};

/// Runs the application: InitInstance, then the loop (Run) when it succeeded; answers the
/// loop's exit code, or 1 after a failed start (ExitInstance having run).
int AfxRunApp(CWinApp* app);

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
/// The module the framework loads menus, accelerators, strings, dialogs and toolbars from.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
/// A string of the resource handle; empty when missing.
std::u16string AfxLoadString(UINT id);
/// Replaces "%1" in the format with the argument.
std::u16string AfxFormatString1(const std::u16string& format, const std::u16string& argument);
/// A message box owned by the main window, captioned with the application's name.
int AfxMessageBox(const char16_t* text, UINT type = MB_OK);
int AfxMessageBox(UINT string_id, UINT type = MB_OK);

/// Registers (once for the same arguments) a window class whose procedure is the framework's,
/// so a CWnd created with it is attached from its first message and gets OnCreate. cursor,
/// background and icon may be null. Answers the class name, valid for the process's life; null
/// when the class could not be registered.
const char16_t* AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                    HICON icon = nullptr);

/// The wait cursor for the life of the object (BeginWaitCursor / EndWaitCursor of the
/// application).
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore();
};
