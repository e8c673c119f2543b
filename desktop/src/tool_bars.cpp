/*
 * Builds the toolbars of the main frame from their resources and keeps the state bar's mode. Both
 * derived bars create themselves through the base CreateBar, which makes the window, loads the
 * buttons and only then names the bar and lets it dock. The mode is a type key that starts as
 * ZKEY_PRJ, goes back to it when the bar is created and is replaced by SetMode.
 */
#include "desktop/src/tool_bars.h"

#include "common/shared/zshared.h"

namespace zelvo::desktop {

// ---------------------------------------------------------------------------------------------
// CZToolBar

BOOL CZToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  if (!CreateEx(parent, TBSTYLE_FLAT, kToolBarStyle, id)) return FALSE;
  if (!LoadToolBar(id)) {
    // The window exists by now, so it is destroyed here; a caller that gets FALSE has no
    // half-built bar to clean up.
    DestroyWindow();
    return FALSE;
  }
  SetWindowText(name);
  EnableDocking(CBRS_ALIGN_ANY);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CZStateToolBar

CZStateToolBar::CZStateToolBar() : mode_(ZKEY_PRJ) {}

CZStateToolBar::~CZStateToolBar() = default;

BOOL CZStateToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  // Set before the window is made: a mode chosen earlier through SetMode is dropped, even when the
  // creation then fails.
  mode_ = ZKEY_PRJ;
  return CZToolBar::CreateBar(parent, id, name);
}

HRESULT CZStateToolBar::GetWorkspace(IZWorkspace** workspace) const {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  return S_OK;
}

HRESULT CZStateToolBar::GetMode(ZID* mode) const {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

HRESULT CZStateToolBar::SetMode(REFZID mode) {
  // The key is copied, so the caller's need not outlive the call.
  mode_ = mode;
  return S_OK;
}

HRESULT CZStateToolBar::SetKnowledgeBase(IZKnowledgeBase* knowledge_base, REFZID state) {
  (void)knowledge_base;
  (void)state;
  return E_NOTIMPL;
}

HRESULT CZStateToolBar::OpenWorkspace(REFZID state) {
  (void)state;
  return E_NOTIMPL;
}

HRESULT CZStateToolBar::CloseWorkspace() { return E_NOTIMPL; }

HRESULT CZStateToolBar::FillStates() { return E_NOTIMPL; }

HRESULT CZStateToolBar::SelectState(REFZID state) {
  (void)state;
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// CZZoomToolBar

BOOL CZZoomToolBar::CreateBar(CFrameWnd* parent, UINT id, const char16_t* name) {
  return CZToolBar::CreateBar(parent, id, name);
}

BOOL CZZoomToolBar::PreTranslateZoom(MSG* msg) {
  (void)msg;
  return FALSE;
}

}  // namespace zelvo::desktop
