// CZParameters: the parameter list (class ZParameters).
#pragma once

#include <map>
#include <string>

#include "common/src/z_parameter.h"
#include "platform/sys/locale.h"

/// A parameter of that name is already in the list (no arguments).
constexpr HRESULT kParameterExists = static_cast<HRESULT>(0xC0400001u);

class CZParameters;
using CZParametersBase =
    SaxContentHandlerDefaults<ComObject<CZParameters, IZParameters, ISAXContentHandler, IZXMLWriter>>;

class CZParameters final : public CZParametersBase {
 public:
  CZParameters();

  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZParameters
  HRESULT STDMETHODCALLTYPE GetEnum(IEnumVARIANT** parameters) override;
  HRESULT STDMETHODCALLTYPE GetParameter(BSTR name, IZParameter** parameter) override;
  HRESULT STDMETHODCALLTYPE CreateParameter(BSTR name, IZParameter** parameter) override;
  HRESULT STDMETHODCALLTYPE CreateParameter2(BSTR name, VARIANT value, LONG attributes,
                                             ZQLDirection direction) override;
  HRESULT STDMETHODCALLTYPE CreateParameterFromObject(BSTR name, IZObject* object, ULONG mask,
                                                      LONG attributes, ZQLDirection direction) override;
  HRESULT STDMETHODCALLTYPE Clone(IZParameters** clone) override;

  // IZXMLWriter: the Parameters element holding each parameter's element in name order.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: every Parameter element, wherever it stands, becomes a new parameter
  // read from it and stored under its name, replacing one of the same name. A parameter that
  // cannot be read stops the parse; those read before it stay.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;

  ~CZParameters() override;

 private:
  /// The key of a name in parameters_: its collation sort key.
  std::string NameKey(BSTR name) const;
  std::string NameKey(std::u16string_view name) const;

  // Parameters are ordered by name in the locale's collation without flags (case counts),
  // and two names are one name when they collate as equal. The locale is fixed when the list
  // is made, so the order of a list never changes under it. Each name is kept as its sort
  // key, made once, so that finding a place compares bytes instead of collating.
  LCID lcid_;
  std::map<std::string, ComPtr<IZParameter>> parameters_;
  CZParameter::FieldsRead fields_read_;  // the field names the parameters read last
};
