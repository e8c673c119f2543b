// CZObjectProperties: the bag of an object's typed properties (class ZObjectProperties), which
// also serves as an IPropertyBag for components that persist themselves into one.
#pragma once

#include "common/src/z_object_property.h"
#include "platform/com/stream.h"

class CZObjectProperties;
using CZObjectPropertiesBase = SaxErrorHandlerRaising<
    SaxContentHandlerDefaults<ComObject<CZObjectProperties, IZObjectProperties, ISAXContentHandler,
                                        ISAXErrorHandler, IZXMLWriter, IPropertyBag>>,
    kPropertiesXmlError, kPropertiesXmlFatalError, kPropertiesXmlWarning>;

class CZObjectProperties final : public CZObjectPropertiesBase {
 public:
  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZObjectProperties
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_Property(BSTR name, IZObjectProperty** property) override;
  HRESULT STDMETHODCALLTYPE CreateProperty(BSTR name, IZObjectProperty** property) override;
  HRESULT STDMETHODCALLTYPE GetEnum(IEnumUnknown** properties) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR name) override;
  HRESULT STDMETHODCALLTYPE Append(IZObjectProperties* properties) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Clone(IZObjectProperties** clone) override;

  // IPropertyBag. Read gives a copy of the named property's value: E_INVALIDARG for a null or
  // empty name or a null value, 0xC0400019 raised for an absent name; *value is cleared
  // first. Write stores a copy of *value in the property of that name, made when there is
  // none (an existing one keeps its attributes); E_INVALIDARG for a null name or value.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

  // IZXMLWriter: the Properties element holding each property's element in name order. The
  // first property that cannot be written ends the save with its code, after the elements of
  // the properties before it.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: each Property element with attributes becomes a new property (read
  // from that element) stored under its name, replacing one of the same name; a property
  // that cannot be read stops the parse and is not stored. Property elements are read at
  // any depth.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;

  ~CZObjectProperties() override;

 private:
  /// The property of that name, made when there is none.
  HRESULT FindOrCreate(std::u16string_view name, ComPtr<IZObjectProperty>* property);

  std::map<std::u16string, ComPtr<IZObjectProperty>, PropertyNameLess> properties_;
};
