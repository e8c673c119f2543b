// ZCOMMONLib: property bags. ZProperties is a bag of named VARIANTs; ZObjectProperties is the
// bag of typed properties of an object (each a ZObjectProperty with a name, a value and
// attribute bits), which also answers IPropertyBag.
//
// Names are compared without regard to case, folding only the letters A to Z (Width and WIDTH
// are one entry); enumerations and saved documents list the entries in that order. Both bags
// and the property write their XML form through IZXMLWriter and read it back as the content
// handler (and error handler) of a SAX reader:
//
//   <Properties><Property name="Caption" value="Ventas" type="String"/>...</Properties>
//
// Values travel as text made by the VARIANT coercion in the process locale, so a document is
// read back with the locale it was written in. Texts handed out are new BSTRs the caller
// frees; objects handed out carry a reference for the caller.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/bstr.h"
#include "platform/com/enumerators.h"
#include "platform/com/variant.h"

constexpr CLSID CLSID_ZProperties = MakeGuid("199A899B-0477-11D3-9CAF-00002148F361");
constexpr CLSID CLSID_ZObjectProperties = MakeGuid("5E9939FD-5B35-42CE-8CAE-C1C7EE9CCC2B");
/// Declared by the type library, not creatable: only ZObjectProperties (and Clone) make
/// properties.
constexpr CLSID CLSID_ZObjectProperty = MakeGuid("91897EB0-28C0-457A-8EB2-A5F7884E5C17");

/// A bag of named VARIANTs.
struct IZProperties : IUnknown {
  /// E_POINTER for a null result.
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  /// A copy of the named entry's value. E_POINTER for a null result, E_INVALIDARG for a null
  /// name; an absent name leaves *value VT_EMPTY and raises 0xC0400019 with the name.
  virtual HRESULT STDMETHODCALLTYPE get_Property(BSTR name, VARIANT* value) = 0;
  /// Creates the entry or replaces its value with a copy (a value held by reference is
  /// copied as the value it refers to). E_INVALIDARG for a null or empty name.
  virtual HRESULT STDMETHODCALLTYPE put_Property(BSTR name, VARIANT value) = 0;
  /// An enumerator over a snapshot of the entries' NAMES (VT_BSTR), in name order.
  virtual HRESULT STDMETHODCALLTYPE GetEnum(IEnumVARIANT** names) = 0;
  /// S_OK whether or not the entry was there; E_INVALIDARG for a null name.
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
  /// Adds the entries of properties whose names this bag lacks; names present keep their
  /// values. Always S_OK (a null bag included); a failing step ends the copy.
  virtual HRESULT STDMETHODCALLTYPE Append(IZProperties* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  /// A new bag with this bag's entries; object values are shared, not copied.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZProperties** clone) = 0;
};
ZELVO_IID(IZProperties, "199A899A-0477-11D3-9CAF-00002148F361");

/// The most bytes a property value's text may take in the object's Properties document, as
/// the XML reader counts them (UTF-8, each "&" as the five bytes "&#38;"): 32 MiB, within the
/// reader's bound on one attribute value (64 MiB), and with room for the Base64 of the record
/// that carries it to the server (a third more) in a request of 64 MiB.
constexpr size_t kMaxPropertyValueBytes = size_t{32} << 20;

/// One typed property. Its type is that of its value: VT_I2 "Short", VT_I4 "Int", VT_UI4
/// "UInt", VT_DECIMAL "Float", VT_BOOL "Boolean", VT_DATE "Date", VT_DISPATCH "Font" (a
/// standard font, written as the Base64 text of its persisted form), anything else "String".
struct IZObjectProperty : IUnknown {
  /// E_POINTER for a null result; a null BSTR when the property has no name.
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
  /// Keeps a copy (a value held by reference is copied as the value it refers to). A value
  /// whose text (a byte array's is the string of its bytes read as UTF-16 units, an odd last
  /// byte as a unit of its own) would take more than kMaxPropertyValueBytes, or would hold a
  /// character an XML document cannot (U+0000 to U+001F but tab, line feed and carriage
  /// return; U+FFFE; U+FFFF; a surrogate without its pair), is refused, so that nothing is
  /// stored that cannot be read back: 0xC0400007 is raised with a text naming the property
  /// and the limit or the character ("U+0001"), and the property keeps its value.
  virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
  /// Bits the property keeps for its users; 0 for a new property. Not written to XML.
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributes) = 0;
  /// A new property with copies of the name, the value and the attributes.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZObjectProperty** clone) = 0;
  /// Converts *value in place to the type named by type (compared without regard to case):
  /// "short", "int", "float", "boolean", "date", "dispatch" and "string" by the VARIANT
  /// coercion in the process locale (its failure is returned and *value kept); "uint" reads
  /// the value's text as an unsigned 32-bit number with automatic base (0x hexadecimal, a
  /// leading 0 octal; text that is no number gives 0). Any other name, "font" included,
  /// leaves *value unchanged and answers S_OK. E_INVALIDARG for a null or empty type or a
  /// null value.
  virtual HRESULT STDMETHODCALLTYPE SetTypeValue(BSTR type, VARIANT* value) = 0;
  /// The type name of value's VARIANT type (see above). E_INVALIDARG for a null result.
  virtual HRESULT STDMETHODCALLTYPE GetTypeValue(VARIANT value, BSTR* type) = 0;
};
ZELVO_IID(IZObjectProperty, "2FB83D1F-DB03-4AC1-B2C9-77300C3ED1FE");

/// The bag of an object's typed properties.
struct IZObjectProperties : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  /// The named property. *property is null first; E_POINTER for a null result, E_INVALIDARG
  /// for a null name; an absent name raises 0xC0400019 with the name.
  virtual HRESULT STDMETHODCALLTYPE get_Property(BSTR name, IZObjectProperty** property) = 0;
  /// The property of that name, made (empty value, attributes 0) when there is none. An
  /// empty name is a name; a null one gives E_INVALIDARG.
  virtual HRESULT STDMETHODCALLTYPE CreateProperty(BSTR name, IZObjectProperty** property) = 0;
  /// An enumerator over a snapshot of the property objects, in name order.
  virtual HRESULT STDMETHODCALLTYPE GetEnum(IEnumUnknown** properties) = 0;
  /// S_OK whether or not the property was there; E_INVALIDARG for a null name.
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
  /// Copies (as new property objects) the properties of properties whose names this bag
  /// lacks. Always S_OK; a failing step ends the copy.
  virtual HRESULT STDMETHODCALLTYPE Append(IZObjectProperties* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  /// A new bag of new property objects with the same names, attributes and copied values.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZObjectProperties** clone) = 0;
};
ZELVO_IID(IZObjectProperties, "135B0E5B-E68D-40E4-8BF9-BAABA809F7AF");
