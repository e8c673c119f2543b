/*
 * Goes from the workspace's global configuration through a section and a property to one text
 * value, stopping at the first failure, and fills *address only once the finished text ends in
 * "/".
 */
#include "transfer/src/portal_address.h"

#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zio/zconfig.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"

namespace zelvo::zimport {

HRESULT ReadPortalAddress(IZWorkspace* workspace, std::string* address) {
  address->clear();
  if (!workspace) return E_INVALIDARG;
  ComPtr<IZConfig> config;
  HRESULT hr = workspace->get_GlobalConfig(config.Out());
  if (FAILED(hr)) return hr;
  // Success with a null pointer counts as a failure too, since config is used next.
  if (!config) return E_FAIL;
  Bstr section(u"Lumeron");
  hr = config->Load(section.Get(), FALSE, FALSE);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperties> properties;
  hr = config->get_Properties(section.Get(), properties.Out());
  if (FAILED(hr)) return hr;
  if (!properties) return E_INVALIDARG;
  ComPtr<IZObjectProperty> url;
  hr = properties->get_Property(Bstr(u"url").Get(), url.Out());
  if (FAILED(hr)) return hr;
  if (!url) return E_INVALIDARG;
  Variant value;
  hr = url->get_Value(&value);
  if (FAILED(hr)) return hr;
  if (value.vt != VT_BSTR || !value.bstrVal || SysStringLen(value.bstrVal) == 0) return E_INVALIDARG;
  std::string text = Utf16ToAnsi(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
  if (text.empty()) return E_INVALIDARG;
  // The separator is added only where it is missing: "a/b" becomes "a/b/", and "a/b/" stays. The
  // empty check must come first, as back() on an empty string is undefined.
  if (text.back() != '/') text += '/';
  *address = std::move(text);
  return S_OK;
}

}  // namespace zelvo::zimport
