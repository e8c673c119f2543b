// A property bag over a map, as a container keeps one, for tests of persistence by name.
#pragma once

#include <map>
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/variant.h"
#include "platform/ui/ole.h"

class MapPropertyBag final : public ComObject<MapPropertyBag, IPropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    auto found = values.find(name);
    if (found == values.end()) return E_INVALIDARG;
    VariantClear(value);
    return VariantCopy(value, &found->second);
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override { return VariantCopy(&values[name], value); }
  std::map<std::u16string, Variant> values;
};
