// The apply command of the workspace holder: the changes of the held project state go to the
// target the apply dialog picks, after the change report of a top-level project, and the
// workspace is opened again on the same state so that every window shows the result.
#include <utility>

#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_report.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/tool_bars.h"
#include "interfaces/zcontrol/zapply_dialog.h"
#include "platform/com/com_runtime.h"

namespace zelvo::desktop {
namespace {

constexpr char16_t kGoOnQuestion[] =
    u"No se pudo crear el reporte. ¿Desea continuar con la aplicación de cambios?";

/// Whether state is a top-level project: its parent's class derives neither from ".prj" nor
/// from ".hprj". A state without a parent is one.
HRESULT IsTopLevel(IZObject* state, bool* top_level) {
  *top_level = true;
  ComPtr<IZObject> parent;
  HRESULT hr = state->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr) || !parent) return hr;
  ComPtr<IZObject> parent_class;
  hr = parent->GetObject(ZMASK_CLASS, parent_class.Out());
  if (FAILED(hr)) return hr;
  if (!parent_class) return E_UNEXPECTED;
  ComPtr<IZClass> zclass;
  hr = parent_class.As(&zclass);
  if (FAILED(hr)) return hr;
  *top_level = zclass->IsDerivedFrom(ZKEY_PRJ) != S_OK && zclass->IsDerivedFrom(ZKEY_HPRJ) != S_OK;
  return S_OK;
}

}  // namespace

HRESULT CZStateToolBar::Apply() {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  // The workspace stays alive for the whole command, whatever the holder does with its own.
  const ComPtr<IZWorkspace> workspace = workspace_;
  ComPtr<IZObject> state;
  HRESULT hr = workspace->get_State(state.Out());
  if (SUCCEEDED(hr) && !state) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ZID state_id{};
  hr = state->GetId(ZMASK_ID, &state_id);
  if (FAILED(hr)) return hr;

  ComPtr<IZApplyDialog> dialog;
  hr = CoCreateInstance(CLSID_ZApplyDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZApplyDialog>(),
                        dialog.OutVoid());
  if (FAILED(hr)) return hr;
  hr = dialog->putref_Workspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = dialog->putref_Object(state.Get());
  if (FAILED(hr)) return hr;
  hr = dialog->Show(0, nullptr);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  // No target: the upper level, which the server takes for an empty target text.
  ComPtr<IZObject> target;
  hr = dialog->get_Target(target.Out());
  if (FAILED(hr)) return hr;
  Bstr target_text;
  if (target) {
    hr = target->GetString(ZMASK_ID, target_text.Out());
    if (FAILED(hr)) return hr;
  }

  // A bar that docks nowhere reads the settings through the program's main frame.
  CFrameWnd* frame = GetDockingFrame();
  if (!frame) frame = GetTopLevelFrame();
  HWND owner = frame ? frame->m_hWnd : nullptr;
  bool top_level = true;
  hr = IsTopLevel(state.Get(), &top_level);
  if (FAILED(hr)) return hr;
  HRESULT link_refusal = S_OK;
  ComPtr<IErrorInfo> link_info;
  if (top_level) {
    auto* main_frame = dynamic_cast<CZMainFrame*>(frame);
    ConfigReader config;
    if (main_frame) {
      config = [main_frame](const OLECHAR* section, const OLECHAR* property, Bstr* value) {
        return main_frame->GetConfigString(section, property, value);
      };
    }
    CZHtmlReport report(std::move(config));
    HRESULT reported = S_OK;
    {
      CWaitCursor wait;
      reported = report.Run(workspace.Get());
    }
    if (reported == ZHTMLREPORT_S_LINK_NOT_UPDATED) {
      // Shown once the changes are applied; the calls until then must not lose what it said.
      link_refusal = report.link_refusal();
      GetErrorInfo(0, link_info.Out());
    } else if (FAILED(reported)) {
      ShowErrorDialog(reported, owner);
      if (AfxMessageBox(kGoOnQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
    }
  }

  {
    CWaitCursor wait;
    // While the server works the holder shows no workspace.
    ComPtr<IZWorkspace> lent = std::move(workspace_);
    hr = lent->ApplyObject(nullptr, target_text.Get());
    if (!workspace_) workspace_ = std::move(lent);
  }
  // The report's refusal to set the portal link, once the outcome of the apply is shown.
  auto show_link_refusal = [&] {
    SetErrorInfo(0, link_info.Get());
    ShowErrorDialog(link_refusal, owner);
  };
  // A failure with a refusal held: both are shown here, in that order, and S_FALSE tells the
  // caller that nothing is left to show.
  auto fail = [&](HRESULT failure) {
    if (SUCCEEDED(link_refusal)) return failure;
    ShowErrorDialog(failure, owner);
    show_link_refusal();
    return S_FALSE;
  };
  if (FAILED(hr)) return fail(hr);

  ComPtr<IZKnowledgeBase> knowledge_base = std::move(knowledge_base_);
  hr = SetKnowledgeBase(knowledge_base.Get(), state_id);
  // A workspace that refused to close leaves the knowledge base with the holder as it was.
  if (!knowledge_base_) knowledge_base_ = std::move(knowledge_base);
  if (FAILED(hr)) return fail(hr);

  AfxMessageBox(IDS_CHANGES_APPLIED, MB_OK);
  if (FAILED(link_refusal)) show_link_refusal();
  return S_OK;
}

}  // namespace zelvo::desktop
