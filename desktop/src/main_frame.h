// CZMainFrame: the desktop program's MDI main window. It carries the status bar and the six
// toolbars (the first, "Principal", holds the knowledge base and the workspace), keeps the
// window placement and the toolbar layout in the profile, answers the knowledge base's
// AuthInfo event with the login dialog, and offers the commands and helpers that open diagrams
// and objects.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/ui/framework.h"
#include "desktop/src/tool_bars.h"

namespace zelvo::desktop {

class CZDiagramFrame;

// Resource and command identifiers the frame and the application share.
constexpr UINT IDR_MAINFRAME = 118;
constexpr UINT IDR_CONTAINER_INPLACE = 117;
constexpr UINT IDR_HTML_TEMPLATE = 119;
constexpr UINT IDR_CONTAINER_TEMPLATE = 302;
constexpr UINT IDR_TOOLBAR_POPUP = 301;
constexpr UINT IDB_SPLASH = 500;
constexpr UINT IDD_URL = 554;
constexpr UINT IDC_URL_EDIT = 1000;
constexpr UINT IDS_OLE_INIT_FAILED = 100;
constexpr UINT IDS_VERSION = 102;
constexpr UINT IDS_VERSION_FULL = 103;
constexpr UINT IDS_OBJECT_COUNT = 502;
constexpr UINT IDS_SELECTION_COUNT = 503;
constexpr UINT IDS_HIDDEN_LEVELS = 550;
/// The caption of the window of deleted objects (command 416).
constexpr UINT IDS_DELETED_OBJECTS = 549;
// The apply command.
constexpr UINT IDS_CHANGES_APPLIED = 104;

constexpr UINT ID_TOOLBAR_MAIN = 116;      // "Principal"
constexpr UINT ID_TOOLBAR_DIAGRAMS = 300;  // "Diagramas"
constexpr UINT ID_TOOLBAR_VIEW = 303;      // "Ver"
constexpr UINT ID_TOOLBAR_FLOWS = 304;     // "Flujos"
constexpr UINT ID_TOOLBAR_TABLE = 305;     // "Tabla"
constexpr UINT ID_TOOLBAR_VISION = 306;    // "Visión"

constexpr UINT ID_OBJECT_PROPERTIES = 231;
constexpr UINT ID_DIAGRAM_FIRST = 400;
constexpr UINT ID_DIAGRAM_SEARCH = 401;
constexpr UINT ID_DIAGRAM_DELETED = 416;
constexpr UINT ID_DIAGRAM_LAST = 430;
constexpr UINT ID_ZOOM_COMBO = 552;
constexpr UINT ID_CLOSE_KNOWLEDGE_BASE = 32809;
constexpr UINT ID_CLOSE_ALL_WINDOWS = 32810;
constexpr UINT ID_APPLY_CHANGES = 32811;
constexpr UINT ID_KNOWLEDGE_BASE_PROPERTIES = 32813;
constexpr UINT ID_SETTINGS = 32815;
constexpr UINT ID_APP_HELP = 32816;
constexpr UINT ID_OPEN_ADDRESS = 32824;
constexpr UINT ID_SERVER_HOME_PAGE = 32828;
constexpr UINT ID_MODE_PROJECTS = 32873;
constexpr UINT ID_MODE_HISTORY = 32874;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_DEFAULT_HELP = 57671;

/// The knowledge base's AuthInfo event (dispatch identifier 3).
constexpr DISPID DISPID_AUTHINFO = 3;

/// One row of the table of diagram types: the type's name and class, and the view control that
/// shows it (all-zero when none does).
struct DiagramTypeRow {
  const char16_t* name;
  CLSID diagram;
  CLSID view;
};
/// The table of diagram types and view controls.
std::span<const DiagramTypeRow> DiagramTypes();
/// The view control of a diagram type's class; all-zero for a type outside the table.
CLSID ViewControlOf(REFCLSID diagram_type);
/// The diagram type name and the system object (null when none) of a new-diagram command.
struct DiagramCommandRow {
  UINT id;
  const char16_t* type;
  const char16_t* system_object;
};
DiagramCommandRow DiagramCommand(UINT id);
/// Keeps in list the items whose class has the diagram type (ordinal comparison): the class of
/// each object, or each item itself when the items are classes.
[[nodiscard]] HRESULT KeepDiagramType(const char16_t* type, IZObjects* list, bool items_are_classes);

class CZMainFrame : public CMDIFrameWnd {
 public:
  CZMainFrame();
  ~CZMainFrame() override;

  // The bars.
  CStatusBar& StatusBar() { return status_bar_; }
  /// "Principal": the workspace holder.
  CZStateToolBar& StateBar() { return main_bar_; }
  /// "Ver": the zoom combo's bar.
  CZZoomToolBar& ZoomBar() { return view_bar_; }

  /// The workspace the holder keeps (null when none): a shortcut for GetWorkspace.
  [[nodiscard]] HRESULT GetWorkspace(IZWorkspace** workspace) const;

  // Helpers of the other windows.

  /// The open-object dispatcher: opens object by kind (a format key such as ".htm", a class key,
  /// a diagram type name, "_OpenState", or empty for the relations diagram) in workspace.
  /// E_INVALIDARG without an object.
  [[nodiscard]] HRESULT OpenObject(IZObject* object, IZObjects* objects, IZObject* vision, const char16_t* kind,
                                   IZWorkspace* workspace);
  /// A new window of the HTML template loaded with the object's text; a window whose loading
  /// fails is closed and the failure answered.
  [[nodiscard]] HRESULT OpenHtmlObject(IZObject* object, IZWorkspace* workspace);
  /// Creates the diagram of type, gives it the workspace, builds it from object (or objects),
  /// sets the vision when given and the diagram has visions, then opens it in a new diagram
  /// frame with the view control of the table. The result is the diagram's; whether a frame
  /// opened does not change it.
  [[nodiscard]] HRESULT OpenDiagramView(IZObject* object, IZObjects* objects, IZObject* vision, REFCLSID type,
                                        IZWorkspace* workspace);
  /// The new diagram frame for the diagram with the view control view; null when none opened.
  CZDiagramFrame* NewDiagramFrame(REFCLSID view, IZDiagram* diagram);
  /// NewDiagramFrame with its failure: a diagram frame loaded with frame resource 118 as a
  /// child of this frame, given the application's menu and accelerators, shown, then its view
  /// control created on the diagram (CZDiagramFrame::CreateView). A frame that cannot be
  /// loaded gives E_FAIL; one whose control fails is destroyed and the failure answered.
  /// *frame (when asked for) is the new frame, or null.
  [[nodiscard]] HRESULT OpenDiagramFrame(REFCLSID view, IZDiagram* diagram, CZDiagramFrame** frame);
  // ---- Text frames and outside documents
  /// A new text frame (frame resource 118, the application's menu and accelerators) opened on
  /// object; the frame is destroyed when its opening fails, whose failure is answered.
  [[nodiscard]] HRESULT OpenTextFrame(IZObject* object, IZWorkspace* workspace);
  /// A new document of the container template opened on object; when no document server takes
  /// it (STG_E_FILEALREADYEXISTS) the content opens with the shell (OpenContentWithShell).
  [[nodiscard]] HRESULT OpenExternalDocument(IZObject* object, const char16_t* kind, IZWorkspace* workspace);
  // ----

  /// Opens an internet shortcut object's address (its content, else its description) with the
  /// shell. Only http:, https: and mailto: addresses are handed on; others E_ACCESSDENIED.
  [[nodiscard]] HRESULT OpenShortcut(IZObject* object, IZWorkspace* workspace);
  /// Runs the new-diagram command id (ID_DIAGRAM_FIRST .. ID_DIAGRAM_LAST) on selection as the
  /// command runs on the active diagram's selection: the objects whose diagram type suits the
  /// command are kept in selection and opened (search: all in one diagram) with vision in
  /// workspace; with none left, or no selection, the command's root object or its dialogs.
  /// E_INVALIDARG for another id.
  [[nodiscard]] HRESULT NewDiagramOn(UINT id, IZObjects* selection, IZObject* vision, IZWorkspace* workspace);
  /// Keeps in list only the objects whose class's diagram type is type (ordinal comparison).
  [[nodiscard]] static HRESULT FilterByDiagramType(const char16_t* type, IZObjects* list);
  /// Panes 1 and 2: strings 502 and 503 with the view's object and selection counts (0 without
  /// a view). The counts are also answered when the pointers are given.
  void UpdateStatusBar(IZViewDiagram* view, LONG* objects = nullptr, LONG* selected = nullptr);
  /// The active diagram frame's view control. E_POINTER for a null pointer; E_FAIL when the
  /// active child is no diagram frame or holds no view.
  [[nodiscard]] HRESULT GetActiveDiagramView(IZViewDiagram** view);
  /// The global configuration's value of property in section, as text; E_INVALIDARG when empty.
  [[nodiscard]] HRESULT GetConfigString(const char16_t* section, const char16_t* property, Bstr* text);

  /// The AuthInfo event: the login dialog for the realm, its answer stored on the knowledge base.
  HRESULT AuthInfo(LONG* status, BSTR realm, IDispatch* knowledge_base);
  /// How many login dialogs were answered with OK (and stored) since the frame was made, and
  /// the realm of the last one.
  int LoginsAnswered() const { return logins_answered_; }
  const std::u16string& LastLoginRealm() const { return last_login_realm_; }
  /// The server refused what was typed for the realm: the next dialog for it says so, with
  /// the password empty and the caret in it.
  void NoteLoginRefused(const std::u16string& realm);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(CREATESTRUCTW* create) override;
  void OnClose() override;
  std::span<const DispMember> GetDispatchMembers() const override;
  std::span<const IID> GetDispatchIids() const override;

  // Commands.
  void OnObjectProperties();
  void OnNewDiagram(UINT id);
  void OnApplyChanges();
  void OnSettings();
  void OnModeProjects();
  void OnModeHistory();
  void OnNewWindow();
  void OnUpdateNeedsWorkspace(CCmdUI* cmd_ui);
  void OnUpdateApplyChanges(CCmdUI* cmd_ui);
  void OnUpdateAlwaysDisabled(CCmdUI* cmd_ui);
  void OnUpdateModeProjects(CCmdUI* cmd_ui);
  void OnUpdateModeHistory(CCmdUI* cmd_ui);
  void OnUpdateZoomCombo(CCmdUI* cmd_ui);
  void OnUpdateNewWindow(CCmdUI* cmd_ui);
  void OnDefaultHelp();

  /// Without a stored "WindowPos": 80 % of the work area, wider when the menu bar or a row of
  /// the shown toolbars needs it (the work area at most), centred in it.
  void PlaceFirstTime();

  [[nodiscard]] HRESULT NewDiagram(UINT id);
  [[nodiscard]] HRESULT SearchDeletedObjects(IZWorkspace* workspace);
  [[nodiscard]] HRESULT ObjectProperties();
  void ShowFailure(HRESULT code);

 private:
  CStatusBar status_bar_;
  CZStateToolBar main_bar_;
  CZToolBar diagrams_bar_;
  CZZoomToolBar view_bar_;
  CZToolBar flows_bar_;
  CZToolBar table_bar_;
  CZToolBar vision_bar_;
  HMENU toolbar_popup_ = nullptr;
  int logins_answered_ = 0;
  std::u16string last_login_realm_;
  /// The realms a login dialog was answered for and the server has not refused since: another
  /// connection of the same knowledge base asking for one is answered with what it holds.
  std::set<std::u16string> answered_realms_;
  bool login_refused_ = false;
  DECLARE_MESSAGE_MAP()
};

}  // namespace zelvo::desktop
