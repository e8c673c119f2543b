// ZExport: the export manager's own members. The walk that hands each object of the parent's
// subtree to the plug-in is not built yet; until then a run answers E_NOTIMPL after the checks
// every run makes.
#include "transfer/src/transfer_manager.h"

namespace zelvo::zimport {

HRESULT CZExport::Transfer(LONG index, LONG_PTR, VARIANT_BOOL* value) {
  HRESULT hr = core_.BeginRun(index, value);
  if (FAILED(hr)) return hr;
  core_.EndRun();
  return E_NOTIMPL;
}

HRESULT CZExport::TransferFrom(LONG, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }

HRESULT CZExport::CreateObject(PZPERSIST, IZObject**) { return E_NOTIMPL; }

HRESULT CreateExport(IUnknown* outer, REFIID riid, void** out) { return CZExport::CreateInstance(outer, riid, out); }

}  // namespace zelvo::zimport
