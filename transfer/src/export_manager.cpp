// ZExport: a run of an export plug-in over the subtree of the manager's Parent. The plug-in
// chooses the target, the walk hands it every object (ExportWalk), and the run ends with the
// closing message.
#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/sys/text.h"
#include "transfer/src/export_copy.h"
#include "transfer/src/export_walk.h"
#include "transfer/src/portal_address.h"
#include "transfer/src/transfer_manager.h"

namespace zelvo::zimport {

HRESULT CZExport::Transfer(LONG index, LONG_PTR parent_window, VARIANT_BOOL* value) {
  HRESULT hr = core_.BeginRun(index, value);
  if (FAILED(hr)) return hr;
  hr = RunPlugIn(index, reinterpret_cast<HWND>(parent_window));
  // A walk that went through: objects it left out make it S_FALSE, with the closing text as
  // the log's last line.
  if (hr == S_OK) hr = core_.ConcludeRun(hr);
  core_.EndRun();
  core_.progress().Hide();
  const bool cancelled = core_.cancelled();
  if (cancelled) hr = S_OK;
  if (SUCCEEDED(hr)) core_.ShowClosingMessage();
  // Only a run that exported everything without failure and without being cancelled
  // succeeded; a target refused in the chooser (S_FALSE) exported nothing.
  if (hr == S_OK && !cancelled) *value = VARIANT_TRUE;
  core_.RestoreCursor();
  return hr;
}

HRESULT CZExport::RunPlugIn(LONG index, HWND owner) {
  IZWorkspace* workspace = core_.workspace();
  ComPtr<IZObject> parent;
  HRESULT hr = core_.GetParent(parent.Out());
  if (FAILED(hr)) return hr;
  // Nothing to walk from: refused before anything is asked or exported.
  if (!parent) return E_INVALIDARG;
  ComPtr<IZExternalExport> plug_in;
  hr = CoCreateInstance(core_.plug_in_class(index), nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalExport>(),
                        plug_in.OutVoid());
  if (FAILED(hr)) return hr;
  std::string portal;
  hr = ReadPortalAddress(workspace, &portal);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> state;
  hr = workspace->get_State(state.Out());
  if (FAILED(hr)) return hr;
  // Every link is bound to the state: without one there is nothing to bind them to.
  if (!state) return E_UNEXPECTED;
  Bstr state_text;
  hr = state->GetString(ZMASK_ID, state_text.Out());
  if (FAILED(hr)) return hr;
  ExportWalk walk(core_, plug_in.Get(), std::move(portal), StateParameter(Utf16ToAnsi(state_text.View())));
  hr = walk.Prepare(parent.Get());
  if (FAILED(hr)) return hr;
  Bstr target;
  hr = plug_in->ExportTo(reinterpret_cast<LONG_PTR>(owner), target.Out());
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || target.Empty()) return S_FALSE;
  return walk.Run(parent.Get(), target.Get());
}

HRESULT CZExport::TransferFrom(LONG, BSTR, VARIANT_BOOL*) {
  return E_NOTIMPL;
}

HRESULT CZExport::CreateObject(PZPERSIST, IZObject**) {
  return E_NOTIMPL;
}

HRESULT CreateExport(IUnknown* outer, REFIID riid, void** out) {
  return CZExport::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zimport
