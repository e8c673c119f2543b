// The main frame's toolbars: CZToolBar (a toolbar made from its resource), CZStateToolBar
// ("Principal", the workspace holder: the open knowledge base, the workspace and the state
// combo) and CZZoomToolBar ("Ver", with the zoom combo).
#pragma once

#include <functional>

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

/// The style every toolbar of the main frame is created with: child, visible, top, gripper,
/// tool tips, fly-by help, dynamic size.
constexpr DWORD kToolBarStyle = 0x5040283C;

/// A toolbar of the main frame. No behaviour beyond its creation.
class CZToolBar : public CToolBar {
 public:
  /// Creates the bar as a flat toolbar with kToolBarStyle and the control id id, loads its
  /// buttons from the toolbar resource id, gives it name as window text and lets it dock on
  /// every side. FALSE when the window or the resource failed (the bar then has no window).
  virtual BOOL CreateBar(CFrameWnd* parent, UINT id, const char16_t* name);
};

/// "Principal": the workspace holder of the program.
class CZStateToolBar : public CZToolBar {
 public:
  /// The state combo's control id.
  static constexpr UINT kStateComboId = 551;
  /// What closing the workspace answers when the user kept a window open (Cancel at a save
  /// question): the workspace stays, and there is no failure to show.
  static constexpr HRESULT kKeptByUser = HRESULT_FROM_WIN32(ERROR_CANCELLED);

  CZStateToolBar();
  ~CZStateToolBar() override;

  /// The toolbar, then the state combo on button 0 with its image list; the mode becomes ".prj".
  BOOL CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) override;

  /// S_OK with the held workspace (a reference of the caller's), or *workspace null when none
  /// is held. E_POINTER for a null out pointer.
  [[nodiscard]] HRESULT GetWorkspace(IZWorkspace** workspace) const;
  /// The mode: ".prj" (projects) or ".his" (history), as a type key.
  [[nodiscard]] HRESULT GetMode(ZID* mode) const;
  /// Replaces the mode; always S_OK.
  HRESULT SetMode(REFZID mode);
  /// Closes every window, the workspace and the held knowledge base, keeps knowledge_base (may
  /// be null) and, with one, opens a workspace on state.
  [[nodiscard]] HRESULT SetKnowledgeBase(IZKnowledgeBase* knowledge_base, REFZID state);
  /// Opens a workspace on the state (all-zero: the knowledge base's default, always reopened);
  /// the state already open does nothing.
  [[nodiscard]] HRESULT OpenWorkspace(REFZID state);
  /// Closes every window and the workspace; a refusing workspace is kept and its failure
  /// answered, kKeptByUser when the user kept a window open.
  [[nodiscard]] HRESULT CloseWorkspace();
  /// Fills the state combo: the current state, the fixed base state, then the mode's states.
  [[nodiscard]] HRESULT FillStates();
  /// Selects the state in the combo (adding it when missing) and switches the workspace to it.
  [[nodiscard]] HRESULT SelectState(REFZID state);
  /// The states of the mode: projects (".prj" and ".hprj"), or, in history mode, the shortcuts
  /// under the system object "IndexedVersions" and the base state, newest first. 0xC0400004
  /// without a workspace.
  [[nodiscard]] HRESULT ReadStates(IZObjects** states);
  /// The state combo's window (null before creation).
  HWND StateCombo() const { return state_combo_; }

  /// Applies the changes of the held workspace's state (the apply command): the apply dialog
  /// picks the target (none: the upper level); a top-level project first gets its change
  /// report (a failed report is shown, and "No" to going on ends with S_FALSE); the
  /// workspace applies while the holder shows none; then the knowledge base is handed back to
  /// the holder on the same state (every window closes, a new workspace opens) and message 104
  /// says so. A portal link the report could not set is shown after that message, or, when
  /// the apply or the reopening fails, after that failure, both shown here (S_FALSE then).
  /// S_FALSE when the user cancelled or declined; 0xC0400004 without a workspace; any other
  /// failure as it came (an apply that failed leaves the workspace held; a reopening that
  /// failed leaves none).
  [[nodiscard]] HRESULT Apply();

 protected:
  /// CBN_SELCHANGE: opens the chosen state; a failure is shown and the previous state reopened.
  void OnStateChange();
  /// CBN_DROPDOWN: fills the list and widens it for its longest text.
  void OnStateDropDown();
  /// Clears the combo, closes the workspace and then the knowledge base.
  void OnDestroy() override;

 private:
  /// The application's "close all windows", sent to the frame the bar docks in.
  void CloseAllWindows();
  /// Inserts the state an entry stands for (a shortcut stands for its child) at item at; the
  /// item holds a reference to it. *index is where it went.
  [[nodiscard]] HRESULT AddState(IZObject* entry, int at, int* index);
  [[nodiscard]] HRESULT StateIdAt(int index, ZID* id) const;
  /// Empties the combo, releasing the state objects its items hold.
  void ClearStates();
  /// The combo shows the held workspace's state alone (nothing without a workspace).
  void ShowCurrentState();
  void WidenStateList();

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  HWND state_combo_ = nullptr;
  HIMAGELIST images_ = nullptr;
  ZID mode_{};
  DECLARE_MESSAGE_MAP()
};

/// "Ver": the toolbar with the zoom combo.
class CZZoomToolBar : public CZToolBar {
 public:
  /// The zoom combo's control id.
  static constexpr UINT kZoomComboId = 552;

  /// The toolbar, then the zoom combo on button 7, filled with its seven items.
  BOOL CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) override;
  /// Called by the main frame with each message before it is translated: Enter in the zoom
  /// combo's edit applies the typed zoom. TRUE when the message was taken.
  BOOL PreTranslateZoom(MSG* msg);
  /// The zoom combo's window (null before creation).
  HWND ZoomCombo() const { return zoom_combo_; }

  /// Where a typed zoom goes: the active diagram frame's view control, or a failure when the
  /// active child is no diagram frame. Unset, the main frame's GetActiveDiagramView answers.
  using ViewSource = std::function<HRESULT(IZViewDiagram** view)>;
  /// Sets the source (empty: the main frame's); answers the previous one.
  ViewSource SetViewSource(ViewSource source);

 private:
  [[nodiscard]] HRESULT ActiveView(IZViewDiagram** view);
  /// Enter in the combo: the typed value to the view, or refused and the selection restored.
  void ApplyTypedZoom();

  HWND zoom_combo_ = nullptr;
  ViewSource view_source_;
};

}  // namespace zelvo::desktop
