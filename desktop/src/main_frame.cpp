#include "desktop/src/main_frame.h"

#include "desktop/src/app.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/splash.h"

namespace zelvo::desktop {

CZMainFrame::CZMainFrame() { EnableAutomation(); }

CZMainFrame::~CZMainFrame() = default;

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
END_MESSAGE_MAP()

HRESULT CZMainFrame::GetWorkspace(IZWorkspace** workspace) const { return main_bar_.GetWorkspace(workspace); }

int CZMainFrame::OnCreate(CREATESTRUCTW* create) {
  if (CMDIFrameWnd::OnCreate(create) == -1) return -1;
  ShowSplash(this);
  return 0;
}

void CZMainFrame::OnClose() { CMDIFrameWnd::OnClose(); }

BOOL CZMainFrame::PreTranslateMessage(MSG* msg) { return CMDIFrameWnd::PreTranslateMessage(msg); }

std::span<const DispMember> CZMainFrame::GetDispatchMembers() const { return {}; }

std::span<const IID> CZMainFrame::GetDispatchIids() const { return {}; }

HRESULT CZMainFrame::AuthInfo(LONG* status, BSTR realm, IDispatch* knowledge_base) {
  (void)status;
  (void)realm;
  (void)knowledge_base;
  return E_NOTIMPL;
}

HRESULT CZMainFrame::OpenObject(IZObject* object, IZObjects* objects, IZObject* vision, const char16_t* kind,
                                IZWorkspace* workspace) {
  (void)objects;
  (void)vision;
  (void)kind;
  (void)workspace;
  if (!object) return E_INVALIDARG;
  return E_NOTIMPL;
}

HRESULT CZMainFrame::OpenDiagramView(IZObject* object, IZObjects* objects, IZObject* vision, REFCLSID type,
                                     IZWorkspace* workspace) {
  (void)object;
  (void)objects;
  (void)vision;
  (void)type;
  (void)workspace;
  return E_NOTIMPL;
}

namespace {
CZMainFrame::DiagramFrameHook& FrameHook() {
  static CZMainFrame::DiagramFrameHook hook;
  return hook;
}
}  // namespace

CZMainFrame::DiagramFrameHook CZMainFrame::SetDiagramFrameHook(DiagramFrameHook hook) {
  DiagramFrameHook previous = std::move(FrameHook());
  FrameHook() = std::move(hook);
  return previous;
}

CMDIChildWnd* CZMainFrame::NewDiagramFrame(REFCLSID view, IZDiagram* diagram) {
  if (FrameHook()) return FrameHook()(view, diagram);
  return nullptr;
}

HRESULT CZMainFrame::OpenShortcut(IZObject* object, IZWorkspace* workspace) {
  (void)object;
  (void)workspace;
  return E_NOTIMPL;
}

HRESULT CZMainFrame::FilterByDiagramType(const char16_t* type, IZObjects* list) {
  (void)type;
  (void)list;
  return E_NOTIMPL;
}

void CZMainFrame::UpdateStatusBar(IZViewDiagram* view, LONG* objects, LONG* selected) {
  (void)view;
  if (objects) *objects = 0;
  if (selected) *selected = 0;
}

HRESULT CZMainFrame::GetActiveDiagramView(IZViewDiagram** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  return E_FAIL;
}

HRESULT CZMainFrame::GetConfigString(const char16_t* section, const char16_t* property, Bstr* text) {
  (void)section;
  (void)property;
  (void)text;
  return E_NOTIMPL;
}

void CZMainFrame::ShowFailure(HRESULT code) { ShowErrorDialog(code, m_hWnd); }

void CZMainFrame::OnObjectProperties() {}
void CZMainFrame::OnNewDiagram(UINT id) { (void)id; }
void CZMainFrame::OnApplyChanges() {}
void CZMainFrame::OnSettings() {}
void CZMainFrame::OnModeProjects() {}
void CZMainFrame::OnModeHistory() {}
void CZMainFrame::OnNewWindow() {}
void CZMainFrame::OnUpdateNeedsWorkspace(CCmdUI* cmd_ui) { (void)cmd_ui; }
void CZMainFrame::OnUpdateApplyChanges(CCmdUI* cmd_ui) { (void)cmd_ui; }
void CZMainFrame::OnUpdateAlwaysDisabled(CCmdUI* cmd_ui) { cmd_ui->Enable(FALSE); }
void CZMainFrame::OnUpdateModeProjects(CCmdUI* cmd_ui) { (void)cmd_ui; }
void CZMainFrame::OnUpdateModeHistory(CCmdUI* cmd_ui) { (void)cmd_ui; }
void CZMainFrame::OnUpdateZoomCombo(CCmdUI* cmd_ui) { (void)cmd_ui; }
void CZMainFrame::OnUpdateNewWindow(CCmdUI* cmd_ui) { (void)cmd_ui; }
HRESULT CZMainFrame::NewDiagram(UINT id) {
  (void)id;
  return E_NOTIMPL;
}
HRESULT CZMainFrame::SearchDeletedObjects(IZWorkspace* workspace) {
  (void)workspace;
  return E_NOTIMPL;
}
HRESULT CZMainFrame::ObjectProperties() { return E_NOTIMPL; }

std::span<const DiagramTypeRow> DiagramTypes() { return {}; }
CLSID ViewControlOf(REFCLSID diagram_type) {
  (void)diagram_type;
  return GUID_NULL;
}
DiagramCommandRow DiagramCommand(UINT id) { return {id, u"", nullptr}; }

}  // namespace zelvo::desktop
