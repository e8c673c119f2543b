// CZParameter: one named parameter of a query or a server procedure (made only by the
// parameter list, by the query and by Clone; it has no class identifier).
#pragma once

#include <cstdint>
#include <string>

#include "common/src/xml_reader_base.h"
#include "interfaces/zcommon/zparameters.h"
#include "platform/com/com_object.h"

class CZParameter;
using CZParameterBase =
    SaxContentHandlerDefaults<ComObject<CZParameter, IZParameter, ISAXContentHandler, IZXMLWriter>>;

class CZParameter final : public CZParameterBase {
 public:
  /// Sets the name (a copy). E_OUTOFMEMORY when it cannot be copied.
  HRESULT SetName(std::u16string_view name);
  /// The name as a key (empty for none).
  std::u16string_view NameView() const { return name_.View(); }

  // IZParameter
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributes) override;
  HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributes) override;
  HRESULT STDMETHODCALLTYPE get_Direction(ZQLDirection* direction) override;
  HRESULT STDMETHODCALLTYPE put_Direction(ZQLDirection direction) override;
  HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, ZQLOperator op, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE Clone(IZParameter** clone) override;

  // IZXMLWriter: one empty Parameter element with the attributes name (when the name is not
  // empty), direction ("in", "out", "both"), attributes (the field names, when there are any)
  // and value (the value as text, when it is not empty; a value without a text form fails
  // the save with the coercion's code).
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: the first element the parameter is given is its own (a caller hands
  // it the Parameter element): its attributes set the name (required: a missing name fails
  // with the lookup's code), the value as text, the direction and the field mask. Elements
  // after it are not read.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;

  /// The last field-name text a list read and its mask: the parameters of a list mostly name
  /// the same fields, so the text is parsed once.
  struct FieldsRead {
    std::u16string text;
    uint32_t mask = 0;
  };
  /// Reads the parameter from its element's attributes, as startElement does for its first
  /// element; fields (may be null) remembers the field names across the parameters of a list.
  HRESULT ReadElement(ISAXAttributes* attributes, FieldsRead* fields);

 private:
  HRESULT ReadAttributes(ISAXAttributes* attributes, FieldsRead* fields);

  Bstr name_;
  Variant value_;
  LONG attributes_ = 0;
  ZQLDirection direction_ = zqlDirInput;
  bool read_ = false;
};
