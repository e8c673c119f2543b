// The HTML mapper of a workspace: the identifier of the object an HTML text belongs to and
// the text's content object. Mapping produces nothing.
#pragma once

#include "interfaces/zio/zhtml_mapper.h"
#include "platform/com/com_object.h"

namespace zelvo::zio {

class CZHtmlMapper final : public ComObject<CZHtmlMapper, IZHtmlMapper> {
 public:
  /// E_INVALIDARG for a null content or the null identifier.
  static HRESULT Make(REFZID parent, IUnknown* content, IZHtmlMapper** out);

  HRESULT STDMETHODCALLTYPE get_Parent(ZID* value) override;
  HRESULT STDMETHODCALLTYPE get_Content(IUnknown** value) override;
  HRESULT STDMETHODCALLTYPE Map(IZProperties** value) override;

 private:
  ZID parent_{};
  ComPtr<IUnknown> content_;
};

}  // namespace zelvo::zio
