// The XML writer (MXXMLWriter40) and the attribute list callers build for it
// (SAXAttributes40). Both are dual interfaces, served built in (CoCreateInstance finds them
// without the registry) and through CreateMXWriter / CreateSaxAttributes.
//
// The writer is a SAX content handler: callers (or a SAX reader) send it events through
// ISAXContentHandler, which it answers next to IMXWriter, and ISAXLexicalHandler (comments,
// CDATA sections, the DOCTYPE line).
#pragma once

#include "platform/com/dispatch_table.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/xml/sax.h"

/// Settings take effect for what is written after them. Defaults: output a string, encoding
/// "UTF-8", byteOrderMark on, indent off, standalone not written, omitXMLDeclaration off,
/// version "1.0", disableOutputEscaping off.
///
/// What it writes, event by event:
/// - startDocument: `<?xml version="1.0" encoding="UTF-8"?>` and CR LF, with
///   ` standalone="yes"`/`"no"` only once put_standalone has been called; nothing with
///   omitXMLDeclaration. endDocument flushes a stream output.
/// - startElement: `<qname` and its attributes as `name="value"`; the tag is closed by the
///   next event, so an element with no content is written `<a/>`. Namespace mappings given by
///   startPrefixMapping are written as xmlns attributes on the next start tag unless its
///   attributes already declare them.
/// - characters: escaped (& < > as entity references) unless disableOutputEscaping is on or
///   inside a CDATA section. Attribute values escape & < > " and write tabs, line breaks and
///   other control characters as character references. Characters the output encoding
///   cannot hold (only windows-1252, ISO-8859-1 and US-ASCII streams have such) are written
///   as character references in text and attribute values, and as "?" in names.
/// - processingInstruction: `<?target data?>`; comment: `<!--text-->`; skippedEntity: `&name;`.
/// - indent on: each start tag, end tag, comment and processing instruction that does not
///   follow character data goes on its own line (CR LF), indented by one tab per level.
///
/// Methods fail with the stream's code when writing to a stream output fails.
struct IMXWriter : IDispatch {
  /// VT_EMPTY: write to a string (what was written so far is dropped). VT_UNKNOWN or
  /// VT_DISPATCH holding an IStream or ISequentialStream: write its bytes there (what was
  /// pending for the previous stream is flushed first). E_INVALIDARG for anything else.
  virtual HRESULT STDMETHODCALLTYPE put_output(VARIANT destination) = 0;
  /// For a string output, VT_BSTR with everything written since put_output (always UTF-16
  /// text, whatever encoding the declaration names); for a stream, VT_UNKNOWN with it.
  virtual HRESULT STDMETHODCALLTYPE get_output(VARIANT* destination) = 0;
  /// "UTF-8", "UTF-16" (little-endian), "windows-1252", "ISO-8859-1" or "US-ASCII", in any
  /// case; E_INVALIDARG for other names. The declaration repeats the name as given.
  virtual HRESULT STDMETHODCALLTYPE put_encoding(BSTR encoding) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_encoding(BSTR* encoding) = 0;
  /// Writes FF FE before UTF-16 output to a stream (the other encodings get no mark).
  virtual HRESULT STDMETHODCALLTYPE put_byteOrderMark(VARIANT_BOOL write_mark) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_byteOrderMark(VARIANT_BOOL* write_mark) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_indent(VARIANT_BOOL indent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_indent(VARIANT_BOOL* indent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_standalone(VARIANT_BOOL standalone) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_standalone(VARIANT_BOOL* standalone) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_omitXMLDeclaration(VARIANT_BOOL omit) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_omitXMLDeclaration(VARIANT_BOOL* omit) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_version(BSTR version) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_version(BSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_disableOutputEscaping(VARIANT_BOOL disable) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_disableOutputEscaping(VARIANT_BOOL* disable) = 0;
  /// Writes what is pending to a stream output (nothing to do for a string).
  virtual HRESULT STDMETHODCALLTYPE flush() = 0;
};
ZELVO_IID(IMXWriter, "4D7FF4BA-1565-4EA8-94E1-6E724A46F98D");

/// An attribute list to pass to ISAXContentHandler::startElement (the object also answers
/// ISAXAttributes). Indexes count from 0; an index outside the list gives E_INVALIDARG. Null
/// BSTRs are empty strings.
struct IMXAttributes : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE addAttribute(BSTR uri, BSTR local_name, BSTR qname, BSTR type,
                                                 BSTR value) = 0;
  /// Appends attribute index of attributes (VT_UNKNOWN or VT_DISPATCH holding an
  /// ISAXAttributes).
  virtual HRESULT STDMETHODCALLTYPE addAttributeFromIndex(VARIANT attributes, int index) = 0;
  virtual HRESULT STDMETHODCALLTYPE clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE removeAttribute(int index) = 0;
  virtual HRESULT STDMETHODCALLTYPE setAttribute(int index, BSTR uri, BSTR local_name, BSTR qname, BSTR type,
                                                 BSTR value) = 0;
  /// Replaces the list with a copy of attributes (as for addAttributeFromIndex).
  virtual HRESULT STDMETHODCALLTYPE setAttributes(VARIANT attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE setLocalName(int index, BSTR local_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE setQName(int index, BSTR qname) = 0;
  virtual HRESULT STDMETHODCALLTYPE setType(int index, BSTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE setURI(int index, BSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE setValue(int index, BSTR value) = 0;
};
ZELVO_IID(IMXAttributes, "F10D27CC-3EC0-415C-8ED8-77AB1C5E7262");

template <>
struct DispatchTableOf<IMXWriter> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"output", 0x569, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_output>},
        {u"output", 0x569, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_output>},
        {u"encoding", 0x56B, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_encoding>},
        {u"encoding", 0x56B, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_encoding>},
        {u"byteOrderMark", 0x56C, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_byteOrderMark, VT_BOOL>},
        {u"byteOrderMark", 0x56C, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_byteOrderMark>},
        {u"indent", 0x56D, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_indent, VT_BOOL>},
        {u"indent", 0x56D, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_indent>},
        {u"standalone", 0x56E, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_standalone, VT_BOOL>},
        {u"standalone", 0x56E, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_standalone>},
        {u"omitXMLDeclaration", 0x56F, DISPATCH_PROPERTYGET,
         DispGet<&IMXWriter::get_omitXMLDeclaration, VT_BOOL>},
        {u"omitXMLDeclaration", 0x56F, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_omitXMLDeclaration>},
        {u"version", 0x570, DISPATCH_PROPERTYGET, DispGet<&IMXWriter::get_version>},
        {u"version", 0x570, DISPATCH_PROPERTYPUT, DispPut<&IMXWriter::put_version>},
        {u"disableOutputEscaping", 0x571, DISPATCH_PROPERTYGET,
         DispGet<&IMXWriter::get_disableOutputEscaping, VT_BOOL>},
        {u"disableOutputEscaping", 0x571, DISPATCH_PROPERTYPUT,
         DispPut<&IMXWriter::put_disableOutputEscaping>},
        {u"flush", 0x572, DISPATCH_METHOD, DispMethod<&IMXWriter::flush>},
    };
    return kMembers;
  }
};

template <>
struct DispatchTableOf<IMXAttributes> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"addAttribute", 0x578, DISPATCH_METHOD, DispMethod<&IMXAttributes::addAttribute>},
        {u"addAttributeFromIndex", 0x58B, DISPATCH_METHOD, DispMethod<&IMXAttributes::addAttributeFromIndex>},
        {u"clear", 0x579, DISPATCH_METHOD, DispMethod<&IMXAttributes::clear>},
        {u"removeAttribute", 0x57A, DISPATCH_METHOD, DispMethod<&IMXAttributes::removeAttribute>},
        {u"setAttribute", 0x57B, DISPATCH_METHOD, DispMethod<&IMXAttributes::setAttribute>},
        {u"setAttributes", 0x57C, DISPATCH_METHOD, DispMethod<&IMXAttributes::setAttributes>},
        {u"setLocalName", 0x57D, DISPATCH_METHOD, DispMethod<&IMXAttributes::setLocalName>},
        {u"setQName", 0x57E, DISPATCH_METHOD, DispMethod<&IMXAttributes::setQName>},
        {u"setType", 0x57F, DISPATCH_METHOD, DispMethod<&IMXAttributes::setType>},
        {u"setURI", 0x580, DISPATCH_METHOD, DispMethod<&IMXAttributes::setURI>},
        {u"setValue", 0x581, DISPATCH_METHOD, DispMethod<&IMXAttributes::setValue>},
    };
    return kMembers;
  }
};

constexpr CLSID CLSID_MXXMLWriter40 = MakeGuid("88D969C8-F192-11D4-A65F-0040963251E5");
constexpr CLSID CLSID_SAXAttributes40 = MakeGuid("88D969CA-F192-11D4-A65F-0040963251E5");

/// A new writer (the MXXMLWriter40 class).
HRESULT CreateMXWriter(IMXWriter** writer);
/// A new, empty attribute list (the SAXAttributes40 class).
HRESULT CreateSaxAttributes(IMXAttributes** attributes);
