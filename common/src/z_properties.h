// CZProperties: the bag of named VARIANTs (class ZProperties), and what the three property
// classes share: the order of names and the error codes of their XML readers.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/src/xml_reader_base.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/com_object.h"
#include "platform/xml/sax.h"

/// Codes the property readers raise for the parser's error, fatal error and warning.
constexpr HRESULT kPropertiesXmlError = static_cast<HRESULT>(0xC1000038u);
constexpr HRESULT kPropertiesXmlFatalError = static_cast<HRESULT>(0xC1000039u);
constexpr HRESULT kPropertiesXmlWarning = static_cast<HRESULT>(0xC100003Au);
/// No entry of the name asked for (argument: the name).
constexpr HRESULT kPropertyNotFound = static_cast<HRESULT>(0xC0400019u);

/// The order of property names: UTF-16 code units compared after folding A to Z to lower
/// case, and nothing else (accented letters are not folded).
struct PropertyNameLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};

/// The name of a BSTR as a key (a null BSTR is the empty name).
inline std::u16string_view BstrView(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

/// True when the element's local name (or, when the reader reports none, its qualified name)
/// is name, without regard to the case of A to Z.
inline bool SaxElementIs(const char16_t* local_name, int local_name_length, const char16_t* qname,
                         int qname_length, std::u16string_view name) {
  if (local_name_length > 0) return SaxNameIs(local_name, local_name_length, name);
  return SaxNameIs(qname, qname_length, name);
}

class CZProperties;
using CZPropertiesBase =
    SaxErrorHandlerRaising<SaxContentHandlerDefaults<ComObject<CZProperties, IZProperties, ISAXContentHandler,
                                                               ISAXErrorHandler, IZXMLWriter>>,
                           kPropertiesXmlError, kPropertiesXmlFatalError, kPropertiesXmlWarning>;

class CZProperties final : public CZPropertiesBase {
 public:
  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZProperties
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_Property(BSTR name, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Property(BSTR name, VARIANT value) override;
  HRESULT STDMETHODCALLTYPE GetEnum(IEnumVARIANT** names) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR name) override;
  HRESULT STDMETHODCALLTYPE Append(IZProperties* properties) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Clone(IZProperties** clone) override;

  // IZXMLWriter: the Properties element with one Property element (name, value) per entry
  // whose value converts to text; other entries (objects) are left out.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: every Property element with name and value becomes a text entry; one
  // with a name and no value becomes a nested bag, which reads the element's content.
  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override;

  ~CZProperties() override;

 private:
  /// put_Property for a name given as text.
  HRESULT PutEntry(std::u16string_view name, const VARIANT& value);

  std::map<std::u16string, Variant, PropertyNameLess> entries_;
  NestedXmlReader nested_{this};
};
