// The main frame's toolbars: CZToolBar (a toolbar made from its resource), CZStateToolBar
// ("Principal", the workspace holder: the open knowledge base, the workspace and the state
// combo) and CZZoomToolBar ("Ver", with the zoom combo).
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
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
  /// Closes every window and the workspace; a refusing workspace is kept and its failure answered.
  [[nodiscard]] HRESULT CloseWorkspace();
  /// Fills the state combo: the current state, the fixed base state, then the mode's states.
  [[nodiscard]] HRESULT FillStates();
  /// Selects the state in the combo (adding it when missing) and switches the workspace to it.
  [[nodiscard]] HRESULT SelectState(REFZID state);
  /// The state combo's window (null before creation).
  HWND StateCombo() const { return state_combo_; }

 private:
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  HWND state_combo_ = nullptr;
  ZID mode_{};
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

 private:
  HWND zoom_combo_ = nullptr;
};

}  // namespace zelvo::desktop
