// CZObjectProperty: one typed property of an object (coclass ZObjectProperty, made only by
// ZObjectProperties and Clone).
#pragma once

#include "common/src/z_properties.h"

/// Raised when a Property element of an object's properties has no name (argument
/// "Property").
constexpr HRESULT kPropertyWithoutName = static_cast<HRESULT>(0xC1000024u);

/// Raised when a value is too large to be stored ("No se pudo actualizar el objeto.", with a
/// text naming the property and the limit).
constexpr HRESULT kPropertyValueTooLarge = static_cast<HRESULT>(0xC0400007u);

class CZObjectProperty;
using CZObjectPropertyBase = SaxErrorHandlerRaising<
    SaxContentHandlerDefaults<
        ComObject<CZObjectProperty, IZObjectProperty, ISAXContentHandler, ISAXErrorHandler, IZXMLWriter>>,
    kPropertiesXmlError, kPropertiesXmlFatalError, kPropertiesXmlWarning>;

class CZObjectProperty final : public CZObjectPropertyBase {
 public:
  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  /// Sets the name (a copy). E_OUTOFMEMORY when it cannot be copied.
  HRESULT SetName(std::u16string_view name);
  /// The name as a key (empty for none).
  std::u16string_view NameView() const { return name_.View(); }
  /// Keeps value as it is, without put_Value's bound: for a copy of what a bag already holds,
  /// which was set within the bound or read from a document, and so reads back.
  void TakeValue(Variant value) { value_ = std::move(value); }

  // IZObjectProperty
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributes) override;
  HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributes) override;
  HRESULT STDMETHODCALLTYPE Clone(IZObjectProperty** clone) override;
  HRESULT STDMETHODCALLTYPE SetTypeValue(BSTR type, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetTypeValue(VARIANT value, BSTR* type) override;

  // IZXMLWriter: one Property element with the attributes name, value (the value as text; a
  // font as the Base64 text of its persisted form) and type. A value without a text form
  // fails the save with the coercion's code; a VT_DISPATCH value that is no font with the
  // code of the query for it.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: a Property element sets the name, and the value from the value and
  // type attributes. A missing or empty name raises 0xC1000024; a value that does not convert
  // to its type fails with the coercion's code. Nothing is changed on failure.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;

 private:
  HRESULT ReadAttributes(ISAXAttributes* attributes);

  Bstr name_;
  Variant value_;
  LONG attributes_ = 0;
};

/// The Base64 text (CR LF after every 76 characters) of the persisted form of the standard
/// font in value (VT_DISPATCH). E_NOINTERFACE for a null object; the query's code for an
/// object that is no font; the stream's, the font's or the encoder's failure.
HRESULT EncodeFontValue(const VARIANT& value, BSTR* text);
/// A new standard font loaded from the Base64 text of its persisted form, as VT_DISPATCH in
/// *value (replaced only on success). Characters outside the Base64 alphabet are skipped;
/// the font's failure to load (E_FAIL for a cut or foreign record) is returned.
HRESULT DecodeFontValue(std::u16string_view text, Variant* value);
