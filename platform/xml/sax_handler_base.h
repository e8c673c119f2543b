// A base for content handlers that care about a few events: every ISAXContentHandler method
// answers S_OK until the class overrides it.
//
//   class TitleHandler final : public SaxHandlerBase<TitleHandler> {
//     HRESULT STDMETHODCALLTYPE startElement(...) override;
//   };
#pragma once

#include "platform/com/com_object.h"
#include "platform/xml/sax.h"

template <class Derived>
class SaxHandlerBase : public ComObject<Derived, ISAXContentHandler> {
 public:
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                                         ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }
};
