// CZDiagramFrame: the MDI child window that shows one diagram. It hosts one view control
// (created by class identifier through the layer's control host) as its only pane, hands it
// the diagram, routes the program's view commands to the control's IZViewCommand, keeps the
// zoom combo of "Ver" in step with the control, answers the control's events (open, refresh,
// selection, close, new diagram) and offers the vision commands of diagrams with visions.
#pragma once

#include <span>
#include <string>

#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

class CZMainFrame;

// The frame's own commands.
constexpr UINT ID_ZOOM_FIRST = 32771;  // 25%
constexpr UINT ID_ZOOM_LAST = 32776;   // 200%
constexpr UINT ID_VIEW_STRETCH = 32777;
constexpr UINT ID_VISION_UP = 32789;
constexpr UINT ID_VISION_MENU = 32790;
constexpr UINT ID_DIAGRAM_RELOAD = 32814;
/// The control identifier of the hosted control's window: the frame's first pane.
constexpr UINT ID_DIAGRAM_PANE = AFX_IDW_PANE_FIRST;

/// One row of the routing table: a command of the program and the view command it runs.
struct ViewCommandRoute {
  UINT id;
  ZViewCommand command;
};

class CZDiagramFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CZDiagramFrame)

 public:
  CZDiagramFrame();
  ~CZDiagramFrame() override;

  /// The routing table: the commands that go to the control's IZViewCommand.
  static std::span<const ViewCommandRoute> CommandRoutes();
  /// The zoom of a preset command (ID_ZOOM_FIRST .. ID_ZOOM_LAST); 0 for another id.
  static LONG PresetZoom(UINT id);

  /// Creates the view control of view_class as the frame's pane (window id ID_DIAGRAM_PANE,
  /// client edge), listens to its events and hands it diagram; the result of that is the
  /// result. E_FAIL when the control's window could not be made (an unknown or all-zero class
  /// among them), E_UNEXPECTED when it has no control, the control's answer when it is no
  /// view. On success the control fills the frame, the frame's small icon is the root object's
  /// and the control has the focus.
  [[nodiscard]] HRESULT CreateView(REFCLSID view_class, IZDiagram* diagram);
  /// Brings the main frame's zoom combo in step with the view: no view clears and disables it;
  /// a stretched view selects "Ajustar a la ventana"; otherwise the zoom's item, or its text.
  void UpdateZoomCombo();
  /// The view control held (a reference of the caller's); null, and S_FALSE, when none.
  HRESULT GetView(IZViewDiagram** view) const;
  /// The window of the control's site (ID_DIAGRAM_PANE); null before CreateView.
  HWND ControlSiteWindow() const { return site_window_; }
  /// Opens the shown object whose text is text as a user's double click does: it alone is
  /// selected and the control runs its open command, which fires Open to this frame.
  /// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when no object shown has that text; E_FAIL without a
  /// view.
  [[nodiscard]] HRESULT OpenItem(const char16_t* text);
  /// The caption the frame shows while its diagram gives no name (a search over a query of the
  /// program's own); shown at once when the frame has no caption yet.
  void SetDefaultTitle(std::u16string title);

  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  // The control's events; each acts only when *status is zlvEventStatusOK and never changes it.
  /// The status bar's counts from the view; the title from the diagram's name.
  virtual void OnViewRefresh(LONG* status, IZViewDiagram* view);
  virtual void OnViewChangeSelection(LONG* status, IZViewDiagram* view);
  /// Opens the object of the diagram object: in this window when its kind is this diagram's
  /// type (a relation object re-roots the relations diagram), else through OpenObject.
  virtual void OnViewOpen(LONG* status, IZDgmObject* object, BSTR mime, IZViewDiagram* view);
  /// Lets go of the view and closes the frame.
  virtual void OnViewClose(LONG* status, IZViewDiagram* view);
  /// Opens the new diagram in a new frame with the search control.
  virtual void OnViewNewDiagram(LONG* status, IZDiagram* diagram, IZViewDiagram* view);

 protected:
  void OnClose() override;
  void OnDestroy() override;
  LRESULT OnSetFocusMessage(WPARAM wparam, LPARAM lparam);

  void OnFileClose();
  void OnZoomPreset(UINT id);
  void OnZoomComboChange();
  void OnVisionMenu();
  void OnVisionUp();
  void OnReload();
  void OnUpdateNeedsView(CCmdUI* cmd_ui);
  void OnUpdateZoomPreset(CCmdUI* cmd_ui);
  void OnUpdateVisionMenu(CCmdUI* cmd_ui);
  void OnUpdateVisionUp(CCmdUI* cmd_ui);

  [[nodiscard]] HRESULT OpenFromView(IZDgmObject* object, BSTR mime);
  [[nodiscard]] HRESULT ZoomPreset(UINT id);
  [[nodiscard]] HRESULT VisionMenu();
  [[nodiscard]] HRESULT VisionUp();
  /// The diagram's ReLoad, then the view's Refresh, under the wait cursor.
  [[nodiscard]] HRESULT Reload();
  /// The diagram shown and its IZVision with the current vision (null when none); E_NOINTERFACE
  /// for a diagram without visions.
  [[nodiscard]] HRESULT CurrentVision(ComPtr<IZVision>* visions, ComPtr<IZObject>* vision) const;
  /// The hosted control's IZViewCommand (whether or not the view is still held); null when none.
  ComPtr<IZViewCommand> ViewCommands() const;
  /// Whether the keyboard focus is in the main frame's zoom combo or its edit.
  bool ZoomComboHasFocus() const;
  void ShowFailure(HRESULT code);
  CZMainFrame* MainFrame() const;

 private:
  HWND site_window_ = nullptr;
  std::u16string default_title_;
  ComPtr<IZViewDiagram> view_;
  DECLARE_MESSAGE_MAP()
};

}  // namespace zelvo::desktop
