/*
 * Runs the main window: it builds the bars and restores the window's place, answers the knowledge
 * base's login requests and opens objects in child windows. A diagram command takes workspace,
 * selection and vision from the active diagram, or the workspace alone from the main bar;
 * NewDiagramOn turns them into start objects, OpenObject picks the kind of window and
 * OpenDiagramView builds the diagram. Inner methods hand failures back as HRESULTs, and the
 * command handlers show them. Login state is shared between AuthInfo, which records the realms
 * answered, and NoteLoginRefused, which withdraws one. The bar layout and placement written by
 * OnClose are what OnCreate reads at the next start.
 */
#include "desktop/src/main_frame.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "common/shared/zshared.h"
#include "desktop/src/app.h"
#include "desktop/src/container.h"
#include "desktop/src/diagram_frame.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/outside_copies.h"
#include "desktop/src/splash.h"
#include "desktop/src/text_frame.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zcontrol/zcontrol.h"
#include "interfaces/zcontrol/zlogin_dialog.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zcontrol/zproperty_sheet.h"
#include "interfaces/zcontrol/zsearch_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zconfig.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/menus.h"
#include "platform/ui/shell.h"

/// The private query interface of the search diagram: its first method takes the query.
struct IZDgmSearchQuery : IUnknown {
  // Calls go by the method's position, so SetQuery must stay the first one after those of
  // IUnknown.
  virtual HRESULT STDMETHODCALLTYPE SetQuery(IZQL* query, LONG reserved) = 0;
};
// Ties the identifier to the type, which lets SearchDeletedObjects ask a diagram for this
// interface with As.
ZELVO_IID(IZDgmSearchQuery, "A69363EC-BDC5-413F-B219-6D2D1F71C9C4");

namespace zelvo::desktop {

// Gives the frame the IDispatch through which the knowledge base's events arrive; InvokeAuthInfo
// finds its way back to the frame from it.
CZMainFrame::CZMainFrame() { EnableAutomation(); }

CZMainFrame::~CZMainFrame() = default;

// A bar's window id doubles as its menu command: OnBarCheck and OnUpdateControlBarMenu find the
// bar by the id they receive, so OnCreate must create the bars with these same ids. The range
// entries cover each id between their two ends.
BEGIN_MESSAGE_MAP(CZMainFrame, CMDIFrameWnd)
ON_COMMAND(ID_OBJECT_PROPERTIES, &CZMainFrame::OnObjectProperties)
ON_UPDATE_COMMAND_UI(ID_OBJECT_PROPERTIES, &CZMainFrame::OnUpdateNeedsWorkspace)
ON_COMMAND_RANGE(ID_DIAGRAM_FIRST, ID_DIAGRAM_LAST, &CZMainFrame::OnNewDiagram)
ON_UPDATE_COMMAND_UI_RANGE(ID_DIAGRAM_FIRST, ID_DIAGRAM_LAST, &CZMainFrame::OnUpdateNeedsWorkspace)
ON_UPDATE_COMMAND_UI(ID_ZOOM_COMBO, &CZMainFrame::OnUpdateZoomCombo)
ON_COMMAND(ID_APPLY_CHANGES, &CZMainFrame::OnApplyChanges)
ON_UPDATE_COMMAND_UI(ID_APPLY_CHANGES, &CZMainFrame::OnUpdateApplyChanges)
ON_COMMAND(ID_SETTINGS, &CZMainFrame::OnSettings)
ON_UPDATE_COMMAND_UI(ID_SETTINGS, &CZMainFrame::OnUpdateAlwaysDisabled)
ON_COMMAND(ID_MODE_PROJECTS, &CZMainFrame::OnModeProjects)
ON_UPDATE_COMMAND_UI(ID_MODE_PROJECTS, &CZMainFrame::OnUpdateModeProjects)
ON_COMMAND(ID_MODE_HISTORY, &CZMainFrame::OnModeHistory)
ON_UPDATE_COMMAND_UI(ID_MODE_HISTORY, &CZMainFrame::OnUpdateModeHistory)
ON_COMMAND(ID_WINDOW_NEW, &CZMainFrame::OnNewWindow)
ON_UPDATE_COMMAND_UI(ID_WINDOW_NEW, &CZMainFrame::OnUpdateNewWindow)
ON_UPDATE_COMMAND_UI(ID_TOOLBAR_MAIN, &CZMainFrame::OnUpdateControlBarMenu)
ON_UPDATE_COMMAND_UI(ID_TOOLBAR_DIAGRAMS, &CZMainFrame::OnUpdateControlBarMenu)
ON_UPDATE_COMMAND_UI_RANGE(ID_TOOLBAR_VIEW, ID_TOOLBAR_VISION, &CZMainFrame::OnUpdateControlBarMenu)
ON_COMMAND_EX(ID_TOOLBAR_MAIN, &CZMainFrame::OnBarCheck)
ON_COMMAND_EX(ID_TOOLBAR_DIAGRAMS, &CZMainFrame::OnBarCheck)
ON_COMMAND_EX_RANGE(ID_TOOLBAR_VIEW, ID_TOOLBAR_VISION, &CZMainFrame::OnBarCheck)
ON_COMMAND(ID_DEFAULT_HELP, &CZMainFrame::OnDefaultHelp)
END_MESSAGE_MAP()


namespace {

constexpr const char16_t* kSettingsSection = u"Settings";
// One text of ten numbers, written by FormatWindowPos and read by ParseWindowPos.
constexpr const char16_t* kWindowPosEntry = u"WindowPos";
constexpr const char16_t* kBarStateSection = u"General";

// The one kind OpenObject accepts without a start object, provided a list is given.
constexpr const char16_t* kDiagramTypeSearch = u"ZDgmSearch";
/// The login dialog's prompt after the server refused the password typed.
constexpr const char16_t* kLoginRefusedText = u"El servidor rechazó la contraseña. Escríbala de nuevo.";

// Pairs a diagram class with the view control that shows it. Several classes share a control:
// ZDgmOrgChart and ZDgmHierProcess both use the hierarchical one. A diagram class without a row
// gets GUID_NULL from ViewControlOf.
const DiagramTypeRow kDiagramTypes[] = {
    {u"ZDgmExplorer", CLSID_ZDgmExplorer, CLSID_ZViewDgmFolder},
    {u"ZDgmDesktop", CLSID_ZDgmDesktop, CLSID_ZViewDgmFolder},
    {u"ZDgmComponent", CLSID_ZDgmComponent, CLSID_ZViewDgmFolder},
    {u"ZDgmRelations", CLSID_ZDgmRelations, CLSID_ZViewDgmHierarchical},
    {u"ZDgmHierFolder", CLSID_ZDgmHierFolder, CLSID_ZViewDgmHierarchical},
    {u"ZDgmHierState", CLSID_ZDgmHierState, CLSID_ZViewDgmHierarchical},
    {u"ZDgmHierDocument", CLSID_ZDgmHierDocument, CLSID_ZViewDgmHierarchical},
    {u"ZDgmOrgChart", CLSID_ZDgmOrgChart, CLSID_ZViewDgmHierarchical},
    {u"ZDgmHierProcess", CLSID_ZDgmHierProcess, CLSID_ZViewDgmHierarchical},
    {u"ZDgmFlowChart", CLSID_ZDgmFlowChart, CLSID_ZViewDgmFlowChart},
    {u"ZDgmActivity", CLSID_ZDgmActivity, CLSID_ZViewDgmActivity},
    {u"ZDgmTable", CLSID_ZDgmTable, CLSID_ZViewDgmTable},
    {u"ZDgmSearch", CLSID_ZDgmSearch, CLSID_ZViewDgmSearch},
};

// A command's id, its diagram type and the system object it opens when no suitable object is
// selected. Command 412 then opens "Root", while 405 has no such object and lets the user choose.
// Two ids may share a type, as 404 and 410 do.
const DiagramCommandRow kDiagramCommands[] = {
    {401, u"ZDgmSearch", nullptr},        {402, u"ZDgmHierDocument", nullptr},
    {404, u"ZDgmHierProcess", nullptr},   {405, u"ZDgmOrgChart", nullptr},
    {406, u"ZDgmActivity", nullptr},      {407, u"ZDgmFlowChart", nullptr},
    {409, u"ZDgmTable", nullptr},         {410, u"ZDgmHierProcess", nullptr},
    {412, u"ZDgmHierFolder", u"Root"},    {413, u"ZDgmHierState", u"RootState"},
    {414, u"ZDgmExplorer", u"Root"},      {415, u"ZDgmDesktop", u"Desktop"},
};

/// Whether text starts with prefix, without regard to ASCII case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // Refusing a shorter text first keeps text[i] within range in the loop.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    // Adding 32 turns "A" (65) into "a" (97); characters outside A to Z must match exactly.
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

/// The addresses an internet shortcut may hand to the shell: web pages and mail.
bool IsOpenableAddress(std::u16string_view address) {
  // The colon is part of the prefix, so "HTTP:" matches but "httpx:" does not. A plain file path
  // has none of these schemes and is refused, where the shell might otherwise run it.
  for (const char16_t* scheme : {u"http:", u"https:", u"mailto:"}) {
    if (StartsWithNoCase(address, scheme)) return true;
  }
  return false;
}

// OpenShortcut compares with this code to tell an object worth reading again from a failure it
// must hand back.
constexpr HRESULT kPartNotInMask = static_cast<HRESULT>(0xC0400003u);
/// The longest content taken as an internet shortcut's address.
constexpr ULONG_PTR kMaxAddressBytes = 8192;

/// The object's content as an address (UTF-8 text): empty when the object has no content;
/// kPartNotInMask when it was read without it; E_INVALIDARG for content too long to be one.
HRESULT ContentAddress(IZObject* object, Bstr* address) {
  *address = Bstr();
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  HRESULT hr = ContentBytes(object, &bytes, &length);
  if (FAILED(hr)) return hr;
  // No content is a success with an empty address, which sends OpenShortcut on to the object's
  // description.
  if (length == 0) return S_OK;
  if (length > kMaxAddressBytes) return E_INVALIDARG;
  // Copied by length, since nothing here promises a closing null. Line ends and nulls at the end
  // are then cut, so "mailto:x\r\n" becomes "mailto:x".
  std::string text(reinterpret_cast<const char*>(bytes), length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
  // The shortcut page stores an address whose characters all fit the ANSI code page in it, and
  // others in UTF-8.
  *address = Bstr(Utf8OrAnsiToUtf16(text).c_str());
  return S_OK;
}

/// A string of the resource file with its "%d" replaced by value.
std::u16string FormatCount(UINT id, LONG value) {
  std::u16string format = AfxLoadString(id);
  // The text is searched, not used as a printf format, so another "%" in it does no harm. With the
  // value 3, "%d objetos" becomes "3 objetos"; a text without "%d" is shown as it stands.
  size_t at = format.find(u"%d");
  if (at == std::u16string::npos) return format;
  return format.replace(at, 2, Utf8ToUtf16(std::to_string(value)));
}

/// Reads "WindowPos": exactly ten numbers of the format it is written with.
bool ParseWindowPos(const std::u16string& text, CWnd::Placement* placement) {
  std::string utf8 = Utf16ToUtf8(text);
  unsigned flags = 0, show = 0;
  int v[8] = {};
  int read = std::sscanf(utf8.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show, &v[0], &v[1], &v[2], &v[3],
                         &v[4], &v[5], &v[6], &v[7]);
  // All ten numbers or nothing: *placement is written only after this test. The empty text of a
  // first start fails it too, and OnCreate then falls back to PlaceFirstTime.
  if (read != 10) return false;
  placement->flags = flags;
  placement->show_command = show;
  // The order must match FormatWindowPos: after the two unsigned numbers come the minimised and
  // maximised positions, then left, top, right and bottom. "0,1,-1,-1,-1,-1,100,50,900,650" gives
  // a normal rectangle 800 wide and 600 high.
  placement->min_position = POINT{v[0], v[1]};
  placement->max_position = POINT{v[2], v[3]};
  placement->normal = RECT{v[4], v[5], v[6], v[7]};
  return true;
}

std::u16string FormatWindowPos(const CWnd::Placement& p) {
  // Two unsigned numbers of up to 10 characters, eight signed ones of up to 11, nine commas and
  // the closing null need 118 characters at most.
  char text[160];
  std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.show_command,
                static_cast<int>(p.min_position.x), static_cast<int>(p.min_position.y),
                static_cast<int>(p.max_position.x), static_cast<int>(p.max_position.y),
                static_cast<int>(p.normal.left), static_cast<int>(p.normal.top), static_cast<int>(p.normal.right),
                static_cast<int>(p.normal.bottom));
  return Utf8ToUtf16(text);
}

/// The invoker of AuthInfo: (status by reference, realm, knowledge base), last first.
HRESULT InvokeAuthInfo(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  (void)result;
  (void)arg_err;
  // The dispatch pointer is led back to its C++ object; the cast refuses a target that is not this
  // frame class.
  auto* frame = dynamic_cast<CZMainFrame*>(CCmdTarget::FromIDispatch(self));
  if (!frame) return E_UNEXPECTED;
  if (!params || params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
  // Automation passes arguments in reverse, so the first one, the status, has the highest index.
  VARIANT& status = params->rgvarg[2];
  VARIANT& realm = params->rgvarg[1];
  VARIANT& knowledge_base = params->rgvarg[0];
  // The status must be a reference, because AuthInfo reports a cancelled login by writing through
  // it.
  if (status.vt != (VT_BYREF | VT_I4) || !status.plVal) return DISP_E_TYPEMISMATCH;
  // A realm or knowledge base of another type becomes null instead of failing the call; AuthInfo
  // copes with both being null.
  BSTR realm_text = realm.vt == VT_BSTR ? realm.bstrVal : nullptr;
  IDispatch* base = knowledge_base.vt == VT_DISPATCH ? knowledge_base.pdispVal : nullptr;
  return frame->AuthInfo(reinterpret_cast<LONG*>(status.plVal), realm_text, base);
}


/// Loads child (frame resource 118) as an MDI child of parent with style, gives it the
/// application's shared menu and accelerators, shows it and runs open on it. A frame that
/// cannot be loaded has let itself go: E_FAIL. When open fails the frame is destroyed and the
/// failure, with its error information, is answered.
template <class Open>
HRESULT LoadAndOpenChild(CMDIChildWnd* child, DWORD style, CWnd* parent, Open open) {
  if (!child->LoadFrame(IDR_MAINFRAME, style, parent)) return E_FAIL;
  if (CZApp* app = ZApp()) {
    // Set before InitialUpdateFrame activates the child, so that the menu and accelerators are in
    // place when it becomes the active window.
    child->m_hMenuShared = app->SharedMenu();
    child->m_hAccelTable = app->SharedAccelerators();
  }
  child->InitialUpdateFrame(nullptr, TRUE);
  child->UpdateWindow();
  // Runs on a frame that already has its window, so that open can create controls inside it.
  HRESULT hr = open();
  if (FAILED(hr)) {
    // Destroying the window may run code that replaces the thread's error information, so the
    // failure's own is held until that is done.
    KeepErrorInfo keep;
    child->DestroyWindow();
  }
  return hr;
}

}  // namespace

std::span<const DiagramTypeRow> DiagramTypes() { return kDiagramTypes; }

// A type without a row is not reported as a failure: the caller receives GUID_NULL.
CLSID ViewControlOf(REFCLSID diagram_type) {
  for (const DiagramTypeRow& row : kDiagramTypes) {
    if (IsEqualGUID(row.diagram, diagram_type)) return row.view;
  }
  return GUID_NULL;
}

DiagramCommandRow DiagramCommand(UINT id) {
  for (const DiagramCommandRow& row : kDiagramCommands) {
    if (row.id == id) return row;
  }
  // The type is empty rather than null because NewDiagramOn builds a string from it; an empty type
  // also switches off the filtering there.
  return {id, u"", nullptr};
}

// The frame keeps no workspace of its own. The main bar is asked on each call, so two calls need
// not give the same one.
HRESULT CZMainFrame::GetWorkspace(IZWorkspace** workspace) const { return main_bar_.GetWorkspace(workspace); }

// ---------------------------------------------------------------------------------------------
// Creation and closing

int CZMainFrame::OnCreate(CREATESTRUCTW* create) {
  // The base class goes first, as the bars need the frame's window; -1 makes the creation of the
  // window fail.
  if (CMDIFrameWnd::OnCreate(create) == -1) return -1;
  CWinApp* app = AfxGetApp();
  bool placed = false;
  if (app) {
    Placement placement;
    if (ParseWindowPos(app->GetProfileString(kSettingsSection, kWindowPosEntry), &placement))
      placed = SetWindowPlacement(placement) != FALSE;
  }
  // UpdateStatusBar writes the two counts by position, into panes 1 and 2, so they must keep their
  // places after the separator.
  static const UINT kIndicators[] = {ID_SEPARATOR, IDS_OBJECT_COUNT, IDS_SELECTION_COUNT, ID_INDICATOR_CAPS,
                                     ID_INDICATOR_NUM};
  if (!status_bar_.Create(this) || !status_bar_.SetIndicators(kIndicators, 5)) return -1;
  // Without a view both counts are shown as 0 until a diagram reports its own.
  UpdateStatusBar(nullptr);

  EnableDocking(CBRS_ALIGN_ANY);
  struct BarRow {
    CZToolBar* bar;
    UINT id;
    const char16_t* name;
    bool shown;
    bool required;
  };
  // The order of the rows is the order of the bars on screen. A required bar that cannot be
  // created ends the start of the program, even a hidden one such as "Tabla"; the others are
  // simply skipped.
  const BarRow kBars[] = {
      {&main_bar_, ID_TOOLBAR_MAIN, u"Principal", true, true},
      {&view_bar_, ID_TOOLBAR_VIEW, u"Ver", true, true},
      {&diagrams_bar_, ID_TOOLBAR_DIAGRAMS, u"Diagramas", true, true},
      {&table_bar_, ID_TOOLBAR_TABLE, u"Tabla", false, true},
      {&flows_bar_, ID_TOOLBAR_FLOWS, u"Flujos", false, false},
      {&vision_bar_, ID_TOOLBAR_VISION, u"Visión", false, false},
  };
  CControlBar* previous = nullptr;
  for (const BarRow& row : kBars) {
    if (!row.bar->CreateBar(this, row.id, row.name)) {
      if (row.required) return -1;
      continue;
    }
    // The shown bars share the top row in creation order; the hidden ones wait docked below.
    if (row.shown && previous) {
      DockControlBarBeside(row.bar, previous);
    } else {
      DockControlBar(row.bar, CBRS_ALIGN_TOP);
    }
    // Only a shown bar becomes the neighbour for the next one: "Ver" goes beside "Principal" and
    // "Diagramas" beside "Ver".
    if (row.shown) previous = row.bar;
    if (!row.shown) ShowControlBar(row.bar, FALSE);
  }
  // The saved layout is applied over the default one, so all bars must have been created and
  // docked by now.
  LoadBarState(kBarStateSection);
  // Comes after the bars are in their final layout, because the first size is measured from them.
  if (!placed) PlaceFirstTime();
  ShowSplash(this);
  return 0;
}

void CZMainFrame::PlaceFirstTime() {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG work_width = work.right - work.left, work_height = work.bottom - work.top;
  // The widest of the menu bar and the rows of shown bars docked at the top or bottom.
  LONG needed = 0;
  RECT item{};
  // The loop ends at the first index without a menu item; the largest right edge is the width the
  // menu bar needs.
  for (int i = 0; GetMenuBarItemRect(i, &item); ++i) needed = std::max(needed, item.right);
  // Keyed by docking side and row number, so bars in one row add up while equal row numbers at top
  // and bottom stay apart. Two bars of 300 and 250 in one row need 550.
  std::map<std::pair<DWORD, int>, LONG> rows;
  for (CControlBar* bar : ControlBars()) {
    // Hidden bars, bars that are not horizontal and the status bar do not decide the width.
    if (!bar->m_hWnd || !bar->IsVisible() || !bar->IsHorz() || dynamic_cast<CStatusBar*>(bar)) continue;
    rows[{bar->DockSide(), bar->Row()}] += bar->CalcFixedLayout(FALSE, TRUE).cx;
  }
  for (const auto& [row, width] : rows) needed = std::max(needed, width);
  // Four fifths of the work area, more if the bars need it, but not more than the area itself. For
  // an area 1000 wide, a need of 500 gives 800, a need of 900 gives 900 and a need of 1200 gives
  // 1000.
  const LONG width = std::min(std::max(work_width * 4 / 5, needed), work_width);
  const LONG height = work_height * 4 / 5;
  ::SetWindowPos(m_hWnd, nullptr, work.left + (work_width - width) / 2, work.top + (work_height - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CZMainFrame::OnClose() {
  // Unsaved texts are asked for first; a Cancel keeps the program open.
  if (!CloseTextFrames(this)) return;
  // So are outside documents saved since they were last written back.
  if (!SaveOutsideCopies()) return;
  // A minimised window would store its icon's place: nothing is written then.
  if (!IsIconic()) {
    // Saved before the base class closes the frame, while the bars still exist and can be asked
    // for their places.
    SaveBarState(kBarStateSection);
    Placement placement;
    if (GetWindowPlacement(&placement)) {
      // The reported flags are replaced, so only whether the window is maximised counts. The
      // normal rectangle is stored beside it, and a maximised window can return to its earlier
      // size.
      placement.flags = IsZoomed() ? WPF_RESTORETOMAXIMIZED : 0;
      if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(kSettingsSection, kWindowPosEntry, FormatWindowPos(placement).c_str());
    }
  }
  CMDIFrameWnd::OnClose();
}

BOOL CZMainFrame::PreTranslateMessage(MSG* msg) {
  // The zoom box sees a message before the general handling does; a message it takes goes no
  // further.
  if (view_bar_.m_hWnd && view_bar_.PreTranslateZoom(msg)) return TRUE;
  if (msg->message == WM_RBUTTONDOWN) {
    // Over a control bar (or a control on one): the bars' popup at the click.
    bool over_bar = false;
    int depth = 0;
    // Climbs from the clicked window through its parents, because the click may land on a control
    // inside a bar. It ends at the frame, at a window without a parent or after 64 steps.
    for (HWND window = msg->hwnd; window && window != m_hWnd && depth < 64; window = ::GetParent(window), ++depth) {
      // The permanent map returns the real C++ object or null, without making a temporary wrapper
      // that the cast could not recognise.
      if (dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(window))) {
        over_bar = true;
        break;
      }
    }
    if (over_bar) {
      HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_TOOLBAR_POPUP));
      if (menu) {
        // The position is relative to the clicked window, not to the frame, and must be converted
        // with that window's handle.
        POINT at{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        ::ClientToScreen(msg->hwnd, &at);
        ::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
        ::DestroyMenu(menu);
      }
    }
  }
  return CMDIFrameWnd::PreTranslateMessage(msg);
}

void CZMainFrame::OnDefaultHelp() {
  if (CWinApp* app = AfxGetApp()) app->OnHelp();
}

// ---------------------------------------------------------------------------------------------
// The knowledge base's events

std::span<const DispMember> CZMainFrame::GetDispatchMembers() const {
  // Static because the returned span only points at the table, which must outlive the call.
  static const DispMember kMembers[] = {{u"AuthInfo", DISPID_AUTHINFO, DISPATCH_METHOD, &InvokeAuthInfo}};
  return kMembers;
}

std::span<const IID> CZMainFrame::GetDispatchIids() const {
  // An event source asks its sink for the event interface by this identifier, so the frame's
  // dispatch object has to answer to it.
  static const IID kIids[] = {DIID__IZKnowledgeBaseEvents};
  return kIids;
}

HRESULT CZMainFrame::AuthInfo(LONG* status, BSTR realm, IDispatch* knowledge_base) {
  // Acts only while the status is still OK; with any other status no login is asked for and the
  // status stays as it is.
  if (!status || *status != zlvEventStatusOK) return S_OK;
  // The realm's text is the key of answered_realms_; a null realm uses the empty text.
  const std::u16string realm_text = realm ? std::u16string(realm, SysStringLen(realm)) : std::u16string();
  ComPtr<IZKnowledgeBase> base;
  // If the interface is not there, base stays null: the dialog is still shown, but nothing is
  // filled in or stored.
  if (knowledge_base) knowledge_base->QueryInterface(IidOf<IZKnowledgeBase>(), base.OutVoid());
  ComPtr<IZLoginDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZLoginDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZLoginDialog>(),
                                dialog.OutVoid());
  if (SUCCEEDED(hr)) {
    // After a refusal the dialog says so (in place of the realm's prompt).
    if (login_refused_) {
      hr = dialog->put_Message(Bstr(kLoginRefusedText).Get());
    } else if (realm && *realm) {
      hr = dialog->put_Message(realm);
    }
  }
  if (SUCCEEDED(hr) && base) {
    // The values already kept for the realm fill in the dialog, unless they are complete and were
    // answered before, in which case no dialog is shown.
    Bstr user, password, domain;
    hr = base->get_Username(realm, user.Out());
    if (SUCCEEDED(hr)) hr = base->get_Password(realm, password.Out());
    if (SUCCEEDED(hr)) hr = base->get_Domain(realm, domain.Out());
    // The user answered for this realm and the server took it: another connection of the
    // knowledge base (its workspace's) uses what was typed without asking again.
    if (SUCCEEDED(hr) && !user.Empty() && !password.Empty() && answered_realms_.count(realm_text)) return S_OK;
    if (SUCCEEDED(hr)) hr = dialog->put_Username(user.Get());
    if (SUCCEEDED(hr)) hr = dialog->put_Password(password.Get());
    if (SUCCEEDED(hr)) hr = dialog->put_Domain(domain.Get());
  }
  if (FAILED(hr)) {
    ShowFailure(hr);
    return hr;
  }
  // The splash would cover the dialog the user must answer: it goes first.
  EnableSplash(false);
  // Cleared before the dialog is shown, so one refusal is announced once; NoteLoginRefused sets it
  // again for the next.
  login_refused_ = false;
  // Anything but S_OK counts as a cancel. It is told through the status, while the call itself
  // succeeds.
  if (dialog->Show(reinterpret_cast<LONG_PTR>(m_hWnd), nullptr) != S_OK) {
    *status = zlvEventStatusCancel;
    return S_OK;
  }
  if (!base) return S_OK;
  Bstr user, password, domain;
  // Each step runs only if those before it succeeded, so all three values are read from the dialog
  // before the first one is stored.
  hr = dialog->get_Username(user.Out());
  if (SUCCEEDED(hr)) hr = dialog->get_Password(password.Out());
  if (SUCCEEDED(hr)) hr = dialog->get_Domain(domain.Out());
  if (SUCCEEDED(hr)) hr = base->put_Username(realm, user.Get());
  if (SUCCEEDED(hr)) hr = base->put_Password(realm, password.Get());
  if (SUCCEEDED(hr)) hr = base->put_Domain(realm, domain.Get());
  if (FAILED(hr)) {
    ShowFailure(hr);
    return hr;
  }
  // Counted only after all three values are stored. A failure above leaves the realm unanswered,
  // and the next request asks the user again.
  ++logins_answered_;
  last_login_realm_ = realm_text;
  answered_realms_.insert(realm_text);
  return S_OK;
}

void CZMainFrame::NoteLoginRefused(const std::u16string& realm) {
  // Without this, AuthInfo would find the refused user and password complete and answered, and
  // would use them again without showing the dialog.
  answered_realms_.erase(realm);
  login_refused_ = true;
}

// ---------------------------------------------------------------------------------------------
// Helpers

HRESULT CZMainFrame::OpenObject(IZObject* object, IZObjects* objects, IZObject* vision, const char16_t* kind,
                                IZWorkspace* workspace) {
  std::u16string_view text = kind ? std::u16string_view(kind) : std::u16string_view();
  // A search over objects needs no start object: ZDgmSearch builds itself from the list.
  if (!object && !(objects && text == kDiagramTypeSearch)) return E_INVALIDARG;
  // No kind at all means the relations diagram.
  if (text.empty()) return OpenDiagramView(object, objects, vision, CLSID_ZDgmRelations, workspace);
  // Only the beginning is compared, so ".html" is opened here as well. These tests must come
  // before the general one for a leading ".", which would look the kind up as a class.
  if (StartsWithNoCase(text, u".htm")) return OpenHtmlObject(object, workspace);
  if (StartsWithNoCase(text, u".url")) return OpenShortcut(object, workspace);
  if (StartsWithNoCase(text, u".txt") || (text.size() == 4 && StartsWithNoCase(text, u".mht")))
    return OpenTextFrame(object, workspace);
  // Compared with case, unlike the extensions. It opens no window: the object's identifier becomes
  // the state selected in the main bar.
  if (text.size() >= 10 && text.substr(0, 10) == u"_OpenState") {
    ZID state{};
    HRESULT hr = object->GetId(ZMASK_ID, &state);
    if (FAILED(hr)) return hr;
    return main_bar_.SelectState(state);
  }
  // Placed after "_OpenState", which needs no workspace from the caller; the kinds below do.
  if (!workspace) return E_INVALIDARG;
  if (text[0] == u'.') {
    // The extension is turned into the identifier of its class, and that class decides between a
    // hosted document and a diagram.
    ZID key{};
    Bstr key_text(text);
    ZIdFromText(key_text.Get(), &key);
    ComPtr<IZObject> class_object;
    HRESULT hr = workspace->GetCachedObject(key, class_object.Out());
    if (FAILED(hr)) return hr;
    if (!class_object) return E_FAIL;
    ULONG_PTR attributes = 0;
    hr = class_object->GetLong(ZMASK_ATTRIBUTES, &attributes);
    if (FAILED(hr)) return hr;
    if (attributes & ZATTRIBUTES_EXTERNAL) return OpenExternalDocument(object, kind, workspace);
    ComPtr<IZClass> zclass;
    hr = class_object.As(&zclass);
    if (FAILED(hr)) return hr;
    // The class names its own diagram type and also translates that name into a CLSID, so no table
    // in this file is needed for the extension.
    Bstr diagram;
    hr = zclass->GetDiagram(diagram.Out());
    if (FAILED(hr)) return hr;
    CLSID type{};
    hr = zclass->CLSIDFromDiagram(diagram.Get(), &type);
    if (FAILED(hr)) return hr;
    return OpenDiagramView(object, objects, vision, type, workspace);
  }
  CLSID type{};
  HRESULT hr = S_OK;
  if (object) {
    ComPtr<IZObject> class_object;
    // A diagram name such as "ZDgmOrgChart" is translated by the class of the object itself.
    hr = object->GetObject(ZMASK_CLASS, class_object.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZClass> zclass;
    if (!class_object || FAILED(class_object.As(&zclass))) return E_FAIL;
    Bstr name(text);
    hr = zclass->CLSIDFromDiagram(name.Get(), &type);
    if (FAILED(hr)) return hr;
  } else {
    // Reached only for a search over a list: the first check lets a null object through for no
    // other kind.
    type = CLSID_ZDgmSearch;
  }
  return OpenDiagramView(object, objects, vision, type, workspace);
}

HRESULT CZMainFrame::OpenDiagramView(IZObject* object, IZObjects* objects, IZObject* vision, REFCLSID type,
                                     IZWorkspace* workspace) {
  CLSID view = ViewControlOf(type);
  ComPtr<IZDiagram> diagram;
  HRESULT hr = CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid());
  if (FAILED(hr)) return hr;
  // The steps run in a fixed order: workspace, start object, vision, window. A failure in the
  // first three returns before any window has been made.
  hr = diagram->putref_Workspace(workspace);
  if (FAILED(hr)) return hr;
  hr = diagram->CreateFromObject(object, objects, nullptr);
  if (FAILED(hr)) return hr;
  if (vision) {
    ComPtr<IZVision> visions;
    // A diagram that does not offer IZVision is opened without the vision; only a refused vision
    // is a failure.
    if (SUCCEEDED(diagram.As(&visions))) {
      hr = visions->putref_Vision(vision);
      if (FAILED(hr)) return hr;
    }
  }
  NewDiagramFrame(view, diagram.Get());
  return hr;
}

// ---- Text frames and outside documents

HRESULT CZMainFrame::OpenTextFrame(IZObject* object, IZWorkspace* workspace) {
  if (!workspace) return E_INVALIDARG;
  // Not deleted here: the frame goes away with its window, which LoadAndOpenChild destroys when
  // Open fails.
  auto* frame = new CZTextDocFrame;
  return LoadAndOpenChild(frame, WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, this,
                          [&] { return frame->Open(workspace, object); });
}

HRESULT CZMainFrame::OpenExternalDocument(IZObject* object, const char16_t* kind, IZWorkspace* workspace) {
  CZApp* app = ZApp();
  CDocTemplate* container = app ? app->ContainerTemplate() : nullptr;
  if (!container) return E_FAIL;
  // FALSE asks for a document whose window is not shown yet; the window appears below, once the
  // content has been opened.
  auto* document = dynamic_cast<CZDocument*>(container->OpenDocumentFile(nullptr, FALSE));
  if (!document) return E_FAIL;
  HRESULT hr = document->Open(workspace, object, kind);
  if (SUCCEEDED(hr)) {
    for (CView* view : document->Views()) {
      if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame(SW_SHOWNORMAL);
    }
    return hr;
  }
  {
    KeepErrorInfo keep;
    // Closing also disposes of the document, so the pointer must not be used after this line.
    document->OnCloseDocument();
  }
  // No server takes the content in place: the shell opens it from a file of its own.
  if (hr == STG_E_FILEALREADYEXISTS) return OpenContentWithShell(m_hWnd, object, kind, workspace);
  return hr;
}

// ----

CZDiagramFrame* CZMainFrame::NewDiagramFrame(REFCLSID view, IZDiagram* diagram) {
  CZDiagramFrame* frame = nullptr;
  // The reason for a failure is lost here; a caller that needs it must use OpenDiagramFrame.
  if (FAILED(OpenDiagramFrame(view, diagram, &frame))) return nullptr;
  return frame;
}

HRESULT CZMainFrame::OpenDiagramFrame(REFCLSID view, IZDiagram* diagram, CZDiagramFrame** frame) {
  // Emptied first, so that a failure leaves the caller with null and not with an older pointer.
  if (frame) *frame = nullptr;
  auto* child = new CZDiagramFrame;
  HRESULT hr = LoadAndOpenChild(child, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, this,
                                [&] { return child->CreateView(view, diagram); });
  if (SUCCEEDED(hr) && frame) *frame = child;
  return hr;
}

HRESULT CZMainFrame::OpenShortcut(IZObject* object, IZWorkspace* workspace) {
  if (!object) return E_INVALIDARG;
  Bstr address;
  // The first try costs no request. Only the answer that the content was not read, together with a
  // workspace, leads to the query below.
  HRESULT hr = ContentAddress(object, &address);
  if (hr == kPartNotInMask && workspace) {
    // Read without its content: read it again with the content.
    ComPtr<IZQL> query;
    hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZQLItem> item;
    hr = query->CreateItem(item.Out());
    if (FAILED(hr)) return hr;
    // The query asks for the one object whose "Id" equals this object's and adds the content to
    // the fields read.
    hr = item->CreateFromObject(Bstr(u"Id").Get(), zqlOpEqual, object, ZMASK_ID);
    if (FAILED(hr)) return hr;
    hr = query->putref_Item(item.Get());
    if (FAILED(hr)) return hr;
    hr = query->AddFields(ZMASK_CONTENT);
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> read;
    hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
    if (FAILED(hr)) return hr;
    // The returned list is not used: the read is relied on to bring the content into object
    // itself, which is asked a second time.
    hr = ContentAddress(object, &address);
  }
  if (FAILED(hr)) return hr;
  // A shortcut without an address in its content may carry it in its description; if both are
  // empty there is nothing to open, and that is no failure.
  if (!address || !*address.Get()) {
    address = Bstr();
    hr = object->GetString(ZMASK_DESCRIPTION, address.Out());
    if (FAILED(hr)) return hr;
  }
  if (!address || !*address.Get()) return S_OK;
  // Addresses come from server data: only web pages and mail go to the shell.
  if (!IsOpenableAddress(address.Get())) return E_ACCESSDENIED;
  HINSTANCE result = ::ShellExecuteW(m_hWnd, u"open", address.Get(), nullptr, nullptr, SW_SHOWNORMAL);
  auto code = reinterpret_cast<intptr_t>(result);
  // ShellExecuteW answers more than 32 on success and a small error number otherwise. That number
  // becomes the low half of a Win32 HRESULT: 2 gives 0x80070002.
  if (code <= 32) return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF));
  return S_OK;
}

HRESULT CZMainFrame::FilterByDiagramType(const char16_t* type, IZObjects* list) {
  return KeepDiagramType(type, list, false);
}

// Keeps the items whose class names exactly this diagram type. The result replaces the contents of
// the same list object, so callers holding it see the filtered items.
HRESULT KeepDiagramType(const char16_t* type, IZObjects* list, bool items_are_classes) {
  if (!type || !list) return E_INVALIDARG;
  // The matches are gathered in a second list, so indexes do not shift during the loop and a
  // failure in it leaves the given list unchanged.
  ComPtr<IZObjects> kept;
  HRESULT hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), kept.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> kept_update;
  hr = kept.As(&kept_update);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = list->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    hr = list->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    if (!item) continue;
    // A list of classes is tested directly; for a list of objects, the class of each is fetched
    // first.
    ComPtr<IZObject> class_object = item;
    if (!items_are_classes) {
      class_object = ComPtr<IZObject>();
      // An item whose class or diagram name cannot be had is left out and does not stop the
      // filtering.
      if (FAILED(item->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object) continue;
    }
    ComPtr<IZClass> zclass;
    if (FAILED(class_object.As(&zclass))) continue;
    Bstr diagram;
    if (FAILED(zclass->GetDiagram(diagram.Out())) || !diagram) continue;
    if (std::u16string_view(diagram.Get()) != std::u16string_view(type)) continue;
    hr = kept_update->Add(item.Get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZUpdateObjects> list_update;
  hr = list->QueryInterface(IidOf<IZUpdateObjects>(), list_update.OutVoid());
  if (FAILED(hr)) return hr;
  // Emptied only now that all matches are known, and then refilled with them.
  hr = list_update->Clear();
  if (FAILED(hr)) return hr;
  return list_update->Append(kept.Get());
}

void CZMainFrame::UpdateStatusBar(IZViewDiagram* view, LONG* objects, LONG* selected) {
  LONG object_count = 0;
  LONG selection_count = 0;
  if (view) {
    ComPtr<IZDgmObjects> shown;
    // A count that cannot be read stays 0, since the status bar is no place to report a failure.
    if (SUCCEEDED(view->get_Objects(shown.Out())) && shown) shown->get_Count(&object_count);
    ComPtr<IZDgmObjects> selection;
    if (SUCCEEDED(view->get_Selection(selection.Out())) && selection) selection->get_Count(&selection_count);
  }
  if (status_bar_.m_hWnd) {
    status_bar_.SetPaneText(1, FormatCount(IDS_OBJECT_COUNT, object_count).c_str());
    status_bar_.SetPaneText(2, FormatCount(IDS_SELECTION_COUNT, selection_count).c_str());
  }
  // Both outputs are optional, and they are set even when there is no status bar to write to.
  if (objects) *objects = object_count;
  if (selected) *selected = selection_count;
}

HRESULT CZMainFrame::OpenHtmlObject(IZObject* object, IZWorkspace* workspace) {
  CZApp* app = ZApp();
  CDocTemplate* html = app ? app->HtmlTemplate() : nullptr;
  if (!html) return E_NOTIMPL;
  // Opened without a name, the template makes a new, empty document, which LoadObject then fills.
  auto* document = dynamic_cast<CZHtmlEditDoc*>(html->OpenDocumentFile(nullptr));
  if (!document) return E_FAIL;
  HRESULT hr = document->LoadObject(workspace, object);
  if (FAILED(hr)) {
    KeepErrorInfo keep;
    document->OnCloseDocument();
  }
  return hr;
}

HRESULT CZMainFrame::GetActiveDiagramView(IZViewDiagram** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  // Diagram frames are the only children that hold a view control.
  auto* frame = dynamic_cast<CZDiagramFrame*>(MDIGetActive());
  // GetView must answer exactly S_OK; another success code means that the frame has no view to
  // hand out.
  if (!frame || frame->GetView(view) != S_OK) return E_FAIL;
  return S_OK;
}

HRESULT CZMainFrame::GetConfigString(const char16_t* section, const char16_t* property, Bstr* text) {
  if (!text) return E_POINTER;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  // The namespace is spelled out because the plain name would find this method itself and not the
  // shared function.
  return zelvo::desktop::GetConfigString(workspace.Get(), section, property, text);
}

void CZMainFrame::ShowFailure(HRESULT code) { ShowErrorDialog(code, m_hWnd); }

// ---------------------------------------------------------------------------------------------
// Commands

void CZMainFrame::OnObjectProperties() {
  HRESULT hr = ObjectProperties();
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZMainFrame::ObjectProperties() {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZDgmObjects> selection;
  ComPtr<IZViewDiagram> view;
  // Having no active diagram is no failure here. With one, its own workspace is used, which need
  // not be the main bar's.
  if (SUCCEEDED(GetActiveDiagramView(view.Out())) && view) {
    ComPtr<IZDiagram> diagram;
    if (SUCCEEDED(view->get_Diagram(diagram.Out())) && diagram) diagram->get_Workspace(workspace.Out());
    view->get_Selection(selection.Out());
  }
  LONG count = 0;
  if (selection) selection->get_Count(&count);
  // Nothing selected: the user picks a single object instead, and leaving that dialog without a
  // choice ends the command silently.
  if (count == 0) {
    if (!workspace) {
      HRESULT hr = GetWorkspace(workspace.Out());
      if (FAILED(hr)) return hr;
    }
    ComPtr<IZObjectsDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                                  dialog.OutVoid());
    if (FAILED(hr)) return hr;
    hr = dialog->putref_Workspace(workspace.Get());
    if (FAILED(hr)) return hr;
    hr = dialog->put_MultiSelect(VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    if (dialog->Show(0, nullptr) != S_OK) return S_OK;
    selection = ComPtr<IZDgmObjects>();
    hr = dialog->get_Selection(selection.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZPropertySheet> sheet;
  HRESULT hr = CoCreateInstance(CLSID_ZPropertySheet, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZPropertySheet>(),
                                sheet.OutVoid());
  if (FAILED(hr)) return hr;
  // The sheet receives the same kind of collection whether the objects came from the view or from
  // the dialog.
  return sheet->Show(selection.Get(), reinterpret_cast<LONG_PTR>(m_hWnd));
}

void CZMainFrame::OnNewDiagram(UINT id) {
  HRESULT hr = NewDiagram(id);
  if (FAILED(hr)) ShowFailure(hr);
}

HRESULT CZMainFrame::NewDiagram(UINT id) {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> vision;
  ComPtr<IZObjects> chosen;
  ComPtr<IZViewDiagram> view;
  // Unlike in ObjectProperties, a failure to read the active diagram ends the command; only the
  // lack of a diagram window leads to the main bar's workspace.
  if (SUCCEEDED(GetActiveDiagramView(view.Out())) && view) {
    ComPtr<IZDiagram> diagram;
    HRESULT hr = view->get_Diagram(diagram.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmObjects> selection;
    hr = view->get_Selection(selection.Out());
    if (FAILED(hr)) return hr;
    if (diagram) {
      hr = diagram->get_Workspace(workspace.Out());
      if (FAILED(hr)) return hr;
      ComPtr<IZVision> visions;
      // The new window takes over the active diagram's vision; a diagram without visions leaves it
      // null.
      if (SUCCEEDED(diagram.As(&visions))) visions->get_Vision(vision.Out());
    }
    if (selection) {
      hr = selection->get_UserObjects(chosen.Out());
      if (FAILED(hr)) return hr;
    }
  } else {
    HRESULT hr = GetWorkspace(workspace.Out());
    if (FAILED(hr)) return hr;
  }
  return NewDiagramOn(id, chosen.Get(), vision.Get(), workspace.Get());
}

HRESULT CZMainFrame::NewDiagramOn(UINT id, IZObjects* selection, IZObject* given_vision, IZWorkspace* workspace) {
  if (id < ID_DIAGRAM_FIRST || id > ID_DIAGRAM_LAST) return E_INVALIDARG;
  // Handled before the workspace test because SearchDeletedObjects tests for itself and ignores
  // the selection.
  if (id == ID_DIAGRAM_DELETED) return SearchDeletedObjects(workspace);
  if (!workspace) return static_cast<HRESULT>(0xC0400004u);
  DiagramCommandRow command = DiagramCommand(id);
  std::u16string type = command.type;
  ComPtr<IZObject> vision(given_vision);
  ComPtr<IZObjects> chosen(selection);

  LONG count = 0;
  if (chosen) {
    if (!type.empty()) {
      // KeepDiagramType compares with the diagram named by an object's class. For the folder
      // hierarchy the objects wanted are those whose class names "ZDgmExplorer", so that name is
      // used for the filter while the window opened is still "ZDgmHierFolder".
      HRESULT hr = FilterByDiagramType(type == u"ZDgmHierFolder" ? u"ZDgmExplorer" : type.c_str(), chosen.Get());
      if (FAILED(hr)) return hr;
    }
    // Counted after the filtering: a selection without any suitable object is treated like no
    // selection.
    chosen->get_Count(&count);
  }
  if (count == 0) {
    if (command.system_object) {
      ComPtr<IZSystemObjects> system;
      HRESULT hr = workspace->get_SystemObjects(system.Out());
      if (FAILED(hr)) return hr;
      ComPtr<IZObject> root;
      hr = system->GetObject(Bstr(command.system_object).Get(), TRUE, FALSE, root.Out());
      if (FAILED(hr)) return hr;
      return OpenObject(root.Get(), nullptr, vision.Get(), type.c_str(), workspace);
    }
    // What the user picks from here on does not come from the active diagram, so that diagram's
    // vision is not applied to it.
    vision = ComPtr<IZObject>();
    if (id == ID_DIAGRAM_SEARCH) {
      ComPtr<IZSearchDialog> search;
      HRESULT hr = CoCreateInstance(CLSID_ZSearchDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZSearchDialog>(),
                                    search.OutVoid());
      if (FAILED(hr)) return hr;
      hr = search->putref_Workspace(workspace);
      if (FAILED(hr)) return hr;
      if (search->Show(0, nullptr) != S_OK) return S_OK;
      ComPtr<IZDiagram> found;
      hr = search->get_Diagram(found.Out());
      if (FAILED(hr)) return hr;
      // The search dialog hands over a finished diagram, so it goes straight into a frame without
      // passing through OpenObject.
      if (found) NewDiagramFrame(CLSID_ZViewDgmSearch, found.Get());
      return S_OK;
    }
    ComPtr<IZSchema> schema;
    HRESULT hr = workspace->get_Schema(schema.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> classes;
    hr = schema->GetDerivedClasses(ZKEY_OBJECT, TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT, classes.Out());
    if (FAILED(hr)) return hr;
    if (!type.empty() && classes) {
      // The items are classes themselves, hence true: the dialog then offers only those that have
      // the command's diagram type.
      hr = KeepDiagramType(type.c_str(), classes.Get(), true);
      if (FAILED(hr)) return hr;
    }
    ComPtr<IZObjectsDialog> dialog;
    hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                          dialog.OutVoid());
    if (FAILED(hr)) return hr;
    hr = dialog->putref_ClassObjects(classes.Get());
    if (FAILED(hr)) return hr;
    hr = dialog->putref_Workspace(workspace);
    if (FAILED(hr)) return hr;
    if (dialog->Show(0, nullptr) != S_OK) return S_OK;
    ComPtr<IZDgmObjects> selection;
    hr = dialog->get_Selection(selection.Out());
    if (FAILED(hr)) return hr;
    // The filtered, empty selection is let go before the dialog's choice takes its place.
    chosen = ComPtr<IZObjects>();
    if (selection) {
      hr = selection->get_UserObjects(chosen.Out());
      if (FAILED(hr)) return hr;
    }
    if (!chosen) return S_OK;
  }

  // The wait cursor lasts until the method returns. The repaint after it removes what a closed
  // dialog left on the window before the slow part begins.
  CWaitCursor wait;
  UpdateWindow();
  // A search takes the whole list into one window; the other types open one window for each
  // object.
  if (id == ID_DIAGRAM_SEARCH) return OpenObject(nullptr, chosen.Get(), vision.Get(), type.c_str(), workspace);
  // Counted again, because the list may have come from the dialog after the first count.
  chosen->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    HRESULT hr = chosen->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    hr = OpenObject(object.Get(), nullptr, vision.Get(), type.c_str(), workspace);
    // The first object that does not open ends the loop; windows opened before it stay.
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

namespace {

/// The view's hidden level that shows every object, however deep it is hidden.
constexpr SHORT kShowEveryHiddenLevel = 0x7FFF;

}  // namespace

HRESULT CZMainFrame::SearchDeletedObjects(IZWorkspace* workspace) {
  if (!workspace) return static_cast<HRESULT>(0xC0400004u);
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> classes;
  hr = schema->GetDerivedClasses(ZKEY_OBJECT, TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT, classes.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr never;
  hr = FormatDateTime(0.0, &never);
  if (FAILED(hr)) return hr;
  // (Class IN the classes) AND (DeleteDate <> the text of date 0).
  ComPtr<IZQLItem> in_classes, deleted, both;
  hr = query->CreateItem(in_classes.Out());
  if (SUCCEEDED(hr)) hr = query->CreateItem(deleted.Out());
  if (SUCCEEDED(hr)) hr = query->CreateItem(both.Out());
  if (FAILED(hr)) return hr;
  // The classes go to the server as one list of their identifiers: a collection has no text
  // of its own in the query's document.
  std::u16string class_list;
  LONG class_count = 0;
  if (classes) {
    hr = classes->get_Count(&class_count);
    if (FAILED(hr)) return hr;
  }
  for (LONG i = 0; i < class_count; ++i) {
    ComPtr<IZObject> item;
    hr = classes->get_Item(i, item.Out());
    if (FAILED(hr)) return hr;
    Bstr id;
    hr = item->GetString(ZMASK_ID, id.Out());
    if (FAILED(hr)) return hr;
    // The comma goes before each identifier but the first, so three classes give "a,b,c" without
    // one at the end.
    if (!class_list.empty()) class_list += u',';
    class_list += id.View();
  }
  hr = in_classes->Create(Variant(u"Class"), zqlOpIn, Variant(class_list));
  if (FAILED(hr)) return hr;
  hr = deleted->Create(Variant(u"DeleteDate"), zqlOpNotEqual, Variant(never.Get()));
  if (FAILED(hr)) return hr;
  Variant left;
  left.vt = VT_DISPATCH;
  left.pdispVal = in_classes.Get();
  // The Variant releases its pointer when it is destroyed, and so does the ComPtr. This extra
  // reference balances the two; without it the item would be released once too often.
  in_classes->AddRef();
  Variant right;
  right.vt = VT_DISPATCH;
  right.pdispVal = deleted.Get();
  deleted->AddRef();
  hr = both->Create(left, zqlOpAnd, right);
  if (FAILED(hr)) return hr;
  hr = query->putref_Item(both.Get());
  if (FAILED(hr)) return hr;
  // The content is left out of the fields read, as a list of results does not need it.
  hr = query->RemoveFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  ComPtr<IZDiagram> diagram;
  hr = CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid());
  if (FAILED(hr)) return hr;
  hr = diagram->putref_Workspace(workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmSearchQuery> search;
  hr = diagram.As(&search);
  if (FAILED(hr)) return hr;
  hr = search->SetQuery(query.Get(), 0);
  if (FAILED(hr)) return hr;
  CZDiagramFrame* frame = NewDiagramFrame(CLSID_ZViewDgmSearch, diagram.Get());
  if (!frame) return S_OK;
  // The search has no name of its own: the window is called as the command.
  frame->SetDefaultTitle(AfxLoadString(IDS_DELETED_OBJECTS));
  // A deleted object stands at a hidden level of its own: the view shows every level, or the
  // objects found would not show.
  ComPtr<IZViewDiagram> view;
  // Done once the frame holds its view, because the level belongs to the view and not to the
  // diagram.
  if (frame->GetView(view.Out()) == S_OK && view) return view->put_HiddenLevel(kShowEveryHiddenLevel);
  return S_OK;
}

void CZMainFrame::OnApplyChanges() {
  const HRESULT hr = main_bar_.Apply();
  if (FAILED(hr)) ShowFailure(hr);
}

void CZMainFrame::OnSettings() {
  ComPtr<IZDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZSettingsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDialog>(),
                                dialog.OutVoid());
  // A dialog closed with S_FALSE is no failure, so a cancel shows no message.
  if (SUCCEEDED(hr)) hr = dialog->Show(0, nullptr);
  if (FAILED(hr)) ShowFailure(hr);
}

// Only the bar's mode is set; the menu's check marks follow by themselves, since their update
// handlers ask the bar.
void CZMainFrame::OnModeProjects() { main_bar_.SetMode(ZKEY_PRJ); }

void CZMainFrame::OnModeHistory() { main_bar_.SetMode(ZKEY_HIS); }

void CZMainFrame::OnNewWindow() {
  ComPtr<IZViewDiagram> view;
  // Each step below runs only while hr is a success, so the first failure skips the rest and is
  // shown once at the end.
  HRESULT hr = GetActiveDiagramView(view.Out());
  ComPtr<IPersist> persist;
  if (SUCCEEDED(hr)) hr = view.As(&persist);
  CLSID view_class{};
  // The view's class is taken from the running control, so the new window uses the same control
  // without a look-up by diagram type.
  if (SUCCEEDED(hr)) hr = persist->GetClassID(&view_class);
  ComPtr<IZDiagram> diagram;
  if (SUCCEEDED(hr)) hr = view->get_Diagram(diagram.Out());
  // A success without a diagram is turned into a failure here, before Clone would be called on a
  // null pointer.
  if (SUCCEEDED(hr) && !diagram) hr = E_FAIL;
  ComPtr<IZDiagram> clone;
  // The new window gets a copy, so the two windows do not share one diagram object.
  if (SUCCEEDED(hr)) hr = diagram->Clone(clone.Out());
  if (SUCCEEDED(hr)) NewDiagramFrame(view_class, clone.Get());
  if (FAILED(hr)) ShowFailure(hr);
}

void CZMainFrame::OnUpdateNeedsWorkspace(CCmdUI* cmd_ui) {
  ComPtr<IZWorkspace> workspace;
  cmd_ui->Enable(SUCCEEDED(GetWorkspace(workspace.Out())) && workspace);
}

void CZMainFrame::OnUpdateApplyChanges(CCmdUI* cmd_ui) {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> state;
  ZID key{};
  // The chain stops at the first step that fails, so key is compared only after it has really been
  // read. The command is enabled when the current state's class is one of the two project keys.
  bool project = SUCCEEDED(GetWorkspace(workspace.Out())) && workspace &&
                 SUCCEEDED(workspace->get_State(state.Out())) && state &&
                 SUCCEEDED(state->GetId(ZMASK_CLASS, &key)) &&
                 (InlineIsEqualZID(key, ZKEY_PRJ) || InlineIsEqualZID(key, ZKEY_HPRJ));
  cmd_ui->Enable(project);
}

void CZMainFrame::OnUpdateAlwaysDisabled(CCmdUI* cmd_ui) { cmd_ui->Enable(FALSE); }

void CZMainFrame::OnUpdateModeProjects(CCmdUI* cmd_ui) {
  OnUpdateNeedsWorkspace(cmd_ui);
  // Given a defined value first, because the result of GetMode is not looked at.
  ZID mode{};
  (void)main_bar_.GetMode(&mode);
  // Two keys count as the project mode, the same two that OnUpdateApplyChanges accepts; the
  // history mode has only one.
  cmd_ui->SetCheck(InlineIsEqualZID(mode, ZKEY_PRJ) || InlineIsEqualZID(mode, ZKEY_HPRJ) ? 1 : 0);
}

void CZMainFrame::OnUpdateModeHistory(CCmdUI* cmd_ui) {
  OnUpdateNeedsWorkspace(cmd_ui);
  ZID mode{};
  (void)main_bar_.GetMode(&mode);
  cmd_ui->SetCheck(InlineIsEqualZID(mode, ZKEY_HIS) ? 1 : 0);
}

// The diagram frame handles the zoom combo while it is active; otherwise the combo rests.
void CZMainFrame::OnUpdateZoomCombo(CCmdUI* cmd_ui) { cmd_ui->Enable(FALSE); }

void CZMainFrame::OnUpdateNewWindow(CCmdUI* cmd_ui) {
  ComPtr<IZViewDiagram> view;
  // The same test OnNewWindow begins with, so the command is offered only while a diagram window
  // with a view is active.
  cmd_ui->Enable(SUCCEEDED(GetActiveDiagramView(view.Out())));
}

}  // namespace zelvo::desktop
