/*
 * Keeps a flow's settings as attributes on the top element of an XML document. Load fills the
 * document from the flow object's content, or starts an empty one; Read converts one attribute to
 * the wanted type; Write changes one and hands the whole document to an update. Load must succeed
 * before Write can.
 */
#include "diagrams/src/flow_document.h"

#include "diagrams/src/content_document.h"
#include "platform/com/stream.h"

namespace zelvo::zdiagram {

HRESULT FlowDocument::Load(IZObject* flow_object) {
  // Dropped first, so a failed Load leaves no document and not the previous flow's.
  document_.Reset();
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = NewContentDocument(&document);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = ContentStream(flow_object, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) {
    ComPtr<IXMLDOMElement> root;
    hr = document->createElement(Bstr(u"ZFlow").Get(), root.Out());
    if (FAILED(hr)) return hr;
    hr = document->appendChild(root.Get(), nullptr);
    if (FAILED(hr)) return hr;
  } else {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(Variant(static_cast<IUnknown*>(stream.Get())), &loaded);
    // Badly formed XML can come back as a success code with the flag false, so both are tested.
    if (FAILED(hr) || loaded != VARIANT_TRUE) return E_FAIL;
  }
  document_ = std::move(document);
  return S_OK;
}

HRESULT FlowDocument::Read(const char16_t* name, VARTYPE vt, Variant* value) const {
  if (!document_) return S_FALSE;
  // The document element: a stored document starts with its declaration.
  ComPtr<IXMLDOMElement> root;
  if (document_->get_documentElement(root.Out()) != S_OK || !root) return S_FALSE;
  Variant held;
  // A missing attribute gives S_FALSE and leaves *value untouched, so a caller's default survives.
  if (root->getAttribute(Bstr(name).Get(), &held) != S_OK || held.vt == VT_NULL) return S_FALSE;
  Variant converted;
  HRESULT hr = VariantChangeType(&converted, &held, 0, vt);
  if (FAILED(hr)) return hr;
  *value = std::move(converted);
  return S_OK;
}

HRESULT FlowDocument::Write(IZUpdateObject* update, const char16_t* name, const Variant& value) {
  if (!update) return E_INVALIDARG;
  if (!document_) return E_FAIL;
  ComPtr<IXMLDOMElement> root;
  if (document_->get_documentElement(root.Out()) != S_OK || !root) return E_FAIL;
  HRESULT hr = root->setAttribute(Bstr(name).Get(), value);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = SaveToStream(document_.Get(), &stream);
  if (FAILED(hr)) return hr;
  return update->SetContent(stream.Get());
}

}  // namespace zelvo::zdiagram
