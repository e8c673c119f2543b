#include "dialogs/src/color_font_pages.h"

#include "dialogs/src/dialog_helpers.h"
#include <new>

#include "platform/com/com_runtime.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/window.h"

namespace zelvo::zcontrol {

HRESULT CZStockPageWrapper::CreateInner(const CLSID& clsid) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPropertyPage>(), stock_.OutVoid());
}

HRESULT CZStockPageWrapper::Finish(IZWorkspace* workspace, HRESULT hr) {
  if (SUCCEEDED(hr) && workspace) hr = workspace->Flush();
  if (FAILED(hr)) {
    hr = AbortAfter(workspace, hr);
    ZShowError(GetActiveWindow(), hr);
  }
  return hr;
}

// ---- ZColorPage

namespace {

// Puts colour on the object unless it has that colour already. A colour that cannot be read
// is put all the same: the put sets it right.
HRESULT PutIfOther(IZPropertyObject* object, HRESULT (STDMETHODCALLTYPE IZPropertyObject::*get)(OLE_COLOR*),
                   HRESULT (STDMETHODCALLTYPE IZPropertyObject::*put)(OLE_COLOR), OLE_COLOR colour) {
  OLE_COLOR current = 0;
  if (SUCCEEDED((object->*get)(&current)) && current == colour) return S_OK;
  return (object->*put)(colour);
}

}  // namespace

HRESULT CZColorPage::FinalConstruct() { return CreateInner(CLSID_StockColorPage); }

HRESULT CZColorPage::SetObjects(ULONG count, IUnknown** objects) {
  if (!objects && count) return E_POINTER;
  objects_.clear();
  try {
    objects_.reserve(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) objects_.emplace_back(objects[i]);
  if (!objects_.empty()) {
    ComPtr<IZPropertyObject> first;
    if (SUCCEEDED(ZQueryPropertyObject(objects_[0].Get(), first.Out()))) {
      first->get_BackColor(&back_);
      first->get_ForeColor(&fore_);
    }
  }
  return stock_->SetObjects(count, objects);
}

HRESULT CZColorPage::CopyFirstColors(OLE_COLOR* back, OLE_COLOR* fore) {
  HRESULT hr = S_OK;
  for (size_t i = 0; i < objects_.size() && SUCCEEDED(hr); ++i) {
    ComPtr<IZPropertyObject> property;
    hr = ZQueryPropertyObject(objects_[i].Get(), property.Out());
    if (FAILED(hr)) break;
    if (i == 0) {
      // The first object's colours as the inner page left them.
      hr = property->get_BackColor(back);
      if (SUCCEEDED(hr)) hr = property->get_ForeColor(fore);
      continue;
    }
    // An object the stock page already gave the colour is left as it is.
    if (*back != back_)
      hr = PutIfOther(property.Get(), &IZPropertyObject::get_BackColor, &IZPropertyObject::put_BackColor,
                      *back);
    if (SUCCEEDED(hr) && *fore != fore_)
      hr = PutIfOther(property.Get(), &IZPropertyObject::get_ForeColor, &IZPropertyObject::put_ForeColor,
                      *fore);
  }
  return hr;
}

HRESULT CZColorPage::Apply() {
  // The first object's workspace is taken before anything is written, so that what the inner
  // page already put on some objects is discarded when a later step fails.
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = S_OK;
  if (!objects_.empty()) {
    ComPtr<IZPropertyObject> first;
    hr = ZQueryPropertyObject(objects_[0].Get(), first.Out());
    if (SUCCEEDED(hr)) hr = first->get_Workspace(workspace.Out());
  }
  if (SUCCEEDED(hr)) hr = stock_->Apply();
  OLE_COLOR back = back_;
  OLE_COLOR fore = fore_;
  if (SUCCEEDED(hr)) hr = CopyFirstColors(&back, &fore);
  hr = Finish(workspace.Get(), hr);
  if (SUCCEEDED(hr)) {
    back_ = back;
    fore_ = fore;
  }
  return hr;
}

HRESULT CreateColorPage(IUnknown* outer, REFIID riid, void** out) {
  return CZColorPage::CreateInstance(outer, riid, out);
}

// ---- ZFontPage

HRESULT CZFontPage::FinalConstruct() { return CreateInner(CLSID_StockFontPage); }

HRESULT CZFontPage::SetObjects(ULONG count, IUnknown** objects) {
  if (!objects && count) return E_POINTER;
  workspace_.Reset();
  ComPtr<IZPropertyObject> first;
  if (count && SUCCEEDED(ZQueryPropertyObject(objects[0], first.Out()))) {
    if (FAILED(first->get_Workspace(workspace_.Out()))) workspace_.Reset();
  }
  return stock_->SetObjects(count, objects);
}

HRESULT CZFontPage::Apply() { return Finish(workspace_.Get(), stock_->Apply()); }

HRESULT CreateFontPage(IUnknown* outer, REFIID riid, void** out) {
  return CZFontPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
