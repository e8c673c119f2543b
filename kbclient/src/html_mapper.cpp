/*
 * Make is where both fields are set; the getters then read them, and Map succeeds with null.
 */
#include "kbclient/src/html_mapper.h"

#include "common/shared/zshared.h"

namespace zelvo::zio {

HRESULT CZHtmlMapper::Make(REFZID parent, IUnknown* content, IZHtmlMapper** out) {
  // Arguments are checked before a mapper is created, and past this check *out is null on each
  // failure, so a caller can rely on the pointer too.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!content || InlineIsEqualZID_NULL(parent)) return E_INVALIDARG;
  ComPtr<CZHtmlMapper> mapper;
  HRESULT hr = Create(&mapper);
  if (FAILED(hr)) return hr;
  mapper->parent_ = parent;
  mapper->content_ = ComPtr<IUnknown>(content);
  *out = mapper.Detach();
  return S_OK;
}

HRESULT CZHtmlMapper::get_Parent(ZID* value) {
  if (!value) return E_POINTER;
  *value = parent_;
  return S_OK;
}

HRESULT CZHtmlMapper::get_Content(IUnknown** value) {
  if (!value) return E_POINTER;
  return content_.CopyTo(value);
}

HRESULT CZHtmlMapper::Map(IZProperties** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return S_OK;
}

}  // namespace zelvo::zio
