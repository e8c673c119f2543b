// The SAX reader: the event interfaces a parse calls (content, error, DTD, lexical), the
// attribute list and locator it hands out, the reader itself, and the error codes of malformed
// documents. The reader class is served built in (CoCreateInstance finds it without the
// registry) and through CreateSaxReader.
//
// Strings handed to handlers are UTF-16 with an explicit length; they are not zero-terminated
// and live only for the duration of the call.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// Codes a parse returns for a document that is not well-formed (after fatalError, when an
// error handler is set). They belong to the platform's family of XML parse errors; which
// libxml2 error maps to which code is ours.
#define ZELVO_XML_HR(x) static_cast<HRESULT>(x##u)
/// Any other well-formedness error.
constexpr HRESULT XML_E_SYNTAXERROR = ZELVO_XML_HR(0xC00CE500);
/// A name with a character that names may not hold.
constexpr HRESULT XML_E_BADNAMECHAR = ZELVO_XML_HR(0xC00CE504);
/// A character that XML does not allow, or bytes that are not valid in the document's encoding.
constexpr HRESULT XML_E_BADCHARINDATA = ZELVO_XML_HR(0xC00CE508);
/// A reference to an entity that is not declared (or an external one where none is allowed).
constexpr HRESULT XML_E_ENTITYUNDEFINED = ZELVO_XML_HR(0xC00CE50E);
/// Entity references that expand beyond the parser's limits, or refer to themselves.
constexpr HRESULT XML_E_ENTITYEXPANSION = ZELVO_XML_HR(0xC00CE50F);
/// An element nested deeper than the parser allows (256 levels, or the reader's
/// max-element-depth), or text larger than it allows.
constexpr HRESULT XML_E_RESOURCELIMIT = ZELVO_XML_HR(0xC00CE510);
/// Content after the document element.
constexpr HRESULT XML_E_INVALIDATROOTLEVEL = ZELVO_XML_HR(0xC00CE556);
/// No document element (an empty document included).
constexpr HRESULT XML_E_MISSINGROOT = ZELVO_XML_HR(0xC00CE558);
/// The document ends inside an element, a tag, a comment or a section.
constexpr HRESULT XML_E_UNCLOSEDTAG = ZELVO_XML_HR(0xC00CE55F);
/// An end tag that does not match its start tag.
constexpr HRESULT XML_E_ENDTAGMISMATCH = ZELVO_XML_HR(0xC00CE56D);
/// A prefix used without a namespace declaration, or another namespace error.
constexpr HRESULT XML_E_UNDECLAREDPREFIX = ZELVO_XML_HR(0xC00CE01D);
#undef ZELVO_XML_HR

/// The most bytes of UTF-8 the reader takes for one text (what one characters call hands
/// over) or one attribute value; beyond it the parse fails with XML_E_RESOURCELIMIT. An
/// attribute value counts as the parser hands it over, where each "&" stands as the five
/// bytes "&#38;" and other references are replaced.
constexpr size_t kSaxMaxTextBytes = size_t{64} << 20;

struct ISAXAttributes;
struct ISAXLocator;

/// The position of the event being reported. Lines and columns count from 1.
struct ISAXLocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* column) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* line) = 0;
  /// The public identifier of the document: always empty here (*public_id is null).
  virtual HRESULT STDMETHODCALLTYPE getPublicId(const char16_t** public_id) = 0;
  /// The document's URL as given to parseURL, else the base URL; null when neither is known.
  virtual HRESULT STDMETHODCALLTYPE getSystemId(const char16_t** system_id) = 0;
};
ZELVO_IID(ISAXLocator, "9B7E472A-0DE4-4640-BFF3-84D38A051C31");

/// The attributes of one start tag. Indexes count from 0; an index outside 0..length-1 or a
/// name that is not there gives E_INVALIDARG. Out strings are not zero-terminated; they stay
/// valid until the handler returns. A null out pointer gives E_POINTER.
struct ISAXAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getLength(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getURI(int index, const char16_t** uri, int* uri_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLocalName(int index, const char16_t** local_name,
                                                 int* local_name_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getQName(int index, const char16_t** qname, int* qname_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getName(int index, const char16_t** uri, int* uri_length,
                                            const char16_t** local_name, int* local_name_length,
                                            const char16_t** qname, int* qname_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromName(const char16_t* uri, int uri_length,
                                                     const char16_t* local_name, int local_name_length,
                                                     int* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromQName(const char16_t* qname, int qname_length,
                                                      int* index) = 0;
  /// "CDATA" for every attribute the reader reports (no DTD is validated against).
  virtual HRESULT STDMETHODCALLTYPE getType(int index, const char16_t** type, int* type_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromName(const char16_t* uri, int uri_length,
                                                    const char16_t* local_name, int local_name_length,
                                                    const char16_t** type, int* type_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getTypeFromQName(const char16_t* qname, int qname_length,
                                                     const char16_t** type, int* type_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValue(int index, const char16_t** value, int* value_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromName(const char16_t* uri, int uri_length,
                                                     const char16_t* local_name, int local_name_length,
                                                     const char16_t** value, int* value_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromQName(const char16_t* qname, int qname_length,
                                                      const char16_t** value, int* value_length) = 0;
};
ZELVO_IID(ISAXAttributes, "F078ABE1-45D2-4832-91EA-4466CE2F25C9");

/// The events of a document, in document order. A method that returns a failure code ends
/// the parse, and parse returns that code.
struct ISAXContentHandler : IUnknown {
  /// Called once, before startDocument.
  virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
  /// Not called when the parse ends early (a fatal error, a handler's failure).
  virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
  /// Before the startElement of the element that declares the prefix (empty for the default
  /// namespace).
  virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t* prefix, int prefix_length,
                                                       const char16_t* uri, int uri_length) = 0;
  /// After the endElement of the element that declared the prefix.
  virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t* prefix, int prefix_length) = 0;
  /// With the namespaces feature on (the default), uri and local_name are the element's
  /// namespace and local part; with it off both are empty. qname is the name as written.
  virtual HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length,
                                                 const char16_t* local_name, int local_name_length,
                                                 const char16_t* qname, int qname_length,
                                                 ISAXAttributes* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length,
                                               const char16_t* local_name, int local_name_length,
                                               const char16_t* qname, int qname_length) = 0;
  /// The character data between two other events, in one call: text, character and entity
  /// references that follow each other arrive together, and CDATA sections with them unless
  /// a lexical handler is set (which gets each section's boundaries around its own text).
  virtual HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) = 0;
  /// Not called by the reader (it does not validate, so white space is reported through
  /// characters); the writer writes what it is given.
  virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t* chars, int length) = 0;
  /// data is empty (not null) for a processing instruction without data.
  virtual HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t* target, int target_length,
                                                          const char16_t* data, int data_length) = 0;
  /// A reference to an entity the reader does not expand: an external entity (never loaded)
  /// or one not declared in a document whose DTD has parts that are not read.
  virtual HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t* name, int name_length) = 0;
};
ZELVO_IID(ISAXContentHandler, "1545CDFA-9E4E-4497-A8A4-2BF7D0112C44");

/// Notations and unparsed entities declared in the document's internal subset.
struct ISAXDTDHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE notationDecl(const char16_t* name, int name_length,
                                                 const char16_t* public_id, int public_id_length,
                                                 const char16_t* system_id, int system_id_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE unparsedEntityDecl(const char16_t* name, int name_length,
                                                       const char16_t* public_id, int public_id_length,
                                                       const char16_t* system_id, int system_id_length,
                                                       const char16_t* notation_name,
                                                       int notation_name_length) = 0;
};
ZELVO_IID(ISAXDTDHandler, "E15C1BAF-AFB3-4D60-8C36-19A8C45DEFED");

/// Kept for callers that set one. The reader loads no external entity, so it never asks.
struct ISAXEntityResolver : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE resolveEntity(const char16_t* public_id, const char16_t* system_id,
                                                  VARIANT* input) = 0;
};
ZELVO_IID(ISAXEntityResolver, "99BCA7BD-E8C4-4D5F-A0CF-6D907901FF07");

/// Errors of a parse: message is the parser's text (one line, no trailing newline) and code
/// the HRESULT the parse returns for it (one of the XML_E_ codes).
struct ISAXErrorHandler : IUnknown {
  /// A recoverable error; the parse goes on unless the handler returns a failure.
  virtual HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const char16_t* message, HRESULT code) = 0;
  /// The document is not well-formed (namespace errors included) or goes beyond a bound; the
  /// parse ends after this call and returns code, whatever the handler answers.
  virtual HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const char16_t* message,
                                               HRESULT code) = 0;
  /// A warning; the parse goes on unless the handler returns a failure.
  virtual HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* locator, const char16_t* message,
                                                     HRESULT code) = 0;
};
ZELVO_IID(ISAXErrorHandler, "A60511C4-CCF5-479E-98A3-DC8DC545B7D0");

/// Comments, the document type declaration and CDATA boundaries.
struct ISAXLexicalHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE startDTD(const char16_t* name, int name_length, const char16_t* public_id,
                                             int public_id_length, const char16_t* system_id,
                                             int system_id_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE endDTD() = 0;
  virtual HRESULT STDMETHODCALLTYPE startEntity(const char16_t* name, int name_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE endEntity(const char16_t* name, int name_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE startCDATA() = 0;
  virtual HRESULT STDMETHODCALLTYPE endCDATA() = 0;
  virtual HRESULT STDMETHODCALLTYPE comment(const char16_t* chars, int length) = 0;
};
ZELVO_IID(ISAXLexicalHandler, "7F85D5F5-47A8-4497-BDA5-84BA04819EA6");

/// Element, attribute and entity declarations of the DTD. Declared for callers that name it;
/// the reader does not report declarations.
struct ISAXDeclHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE elementDecl(const char16_t* name, int name_length, const char16_t* model,
                                                int model_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE attributeDecl(const char16_t* element_name, int element_name_length,
                                                  const char16_t* attribute_name, int attribute_name_length,
                                                  const char16_t* type, int type_length,
                                                  const char16_t* value_default, int value_default_length,
                                                  const char16_t* value, int value_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE internalEntityDecl(const char16_t* name, int name_length,
                                                       const char16_t* value, int value_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE externalEntityDecl(const char16_t* name, int name_length,
                                                       const char16_t* public_id, int public_id_length,
                                                       const char16_t* system_id, int system_id_length) = 0;
};
ZELVO_IID(ISAXDeclHandler, "862629AC-771A-47B2-8337-4E6843C1BE90");

/// The reader. Documents are untrusted: nothing is fetched from the network, no external
/// entity or external DTD subset is loaded (references to external entities are reported
/// through skippedEntity), entity expansion is bounded (libxml2's checks, and the content
/// entities produce may not exceed 20 times the input read once past 8 MB), elements nest at
/// most 256 deep, one characters call carries at most 64 MB of UTF-8; a document beyond a bound
/// fails like a malformed one (XML_E_ENTITYEXPANSION, XML_E_RESOURCELIMIT).
///
/// Namespace declarations are reported twice, as the platform's reader does: through
/// startPrefixMapping/endPrefixMapping and as attributes of their element (qualified name
/// "xmlns" or "xmlns:p", empty URI, listed before the element's other attributes). Attribute
/// types are "CDATA". Attribute defaults declared in the internal subset are reported.
///
/// Features (getFeature/putFeature), E_INVALIDARG for names not listed:
///   "http://xml.org/sax/features/namespaces"          on  (off: elements and attributes
///                                                          come with empty URI and local name,
///                                                          no prefix mappings, an undeclared
///                                                          prefix is no error)
///   "http://xml.org/sax/features/namespace-prefixes"  off (kept; declarations are reported
///                                                          as attributes either way)
///   "prohibit-dtd"                                    off (on: a document with a DOCTYPE
///                                                          fails with XML_E_SYNTAXERROR)
///   "http://xml.org/sax/features/external-general-entities",
///   "http://xml.org/sax/features/external-parameter-entities", "schema-validation",
///   "use-schema-location", "exhaustive-errors", "server-http-request"  always off, and
///   "normalize-line-breaks" always on: putting them answers S_OK and changes nothing.
/// Properties (getProperty/putProperty), E_INVALIDARG for other names:
///   "http://xml.org/sax/properties/lexical-handler"   VT_UNKNOWN with an ISAXLexicalHandler
///       (VT_EMPTY removes it; E_NOINTERFACE for other objects). Comments, the DOCTYPE
///       (startDTD, endDTD) and CDATA sections (startCDATA, the section's text in one
///       characters call of its own, endCDATA; an empty section gives no characters call)
///       are reported to it; entities are not, since their content is reported as if written
///       in their place.
///   "http://xml.org/sax/properties/declaration-handler"  kept, never called.
///   "max-element-depth"                               VT_I4, 0 (the default) for no limit
///       of our own; deeper elements fail with XML_E_RESOURCELIMIT.
///
/// Handlers and settings are taken when a parse starts; changing them during a parse gives
/// E_UNEXPECTED, as does starting a parse from inside a handler. The reader keeps a reference
/// to every handler it is given.
struct ISAXXMLReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getFeature(const char16_t* name, VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putFeature(const char16_t* name, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(const char16_t* name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putProperty(const char16_t* name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getEntityResolver(ISAXEntityResolver** resolver) = 0;
  virtual HRESULT STDMETHODCALLTYPE putEntityResolver(ISAXEntityResolver* resolver) = 0;
  virtual HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getDTDHandler(ISAXDTDHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putDTDHandler(ISAXDTDHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE getErrorHandler(ISAXErrorHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* handler) = 0;
  /// The string stays owned by the reader (null when none was set).
  virtual HRESULT STDMETHODCALLTYPE getBaseURL(const char16_t** base_url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putBaseURL(const char16_t* base_url) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSecureBaseURL(const char16_t** secure_base_url) = 0;
  virtual HRESULT STDMETHODCALLTYPE putSecureBaseURL(const char16_t* secure_base_url) = 0;
  /// input: VT_BSTR (the document's text; an encoding named in its declaration is ignored),
  /// VT_ARRAY|VT_UI1 (the document's bytes; encoding from the byte order mark or the
  /// declaration, UTF-8 by default), VT_UNKNOWN or VT_DISPATCH holding an IStream or
  /// ISequentialStream (read to its end; a read of 0 bytes is the end), each also by
  /// reference. E_INVALIDARG for other inputs. An empty text or array is a document without
  /// a root (XML_E_MISSINGROOT). A stream's read failure ends the parse with its code.
  /// The locator's system identifier is the base URL, if one was put.
  virtual HRESULT STDMETHODCALLTYPE parse(VARIANT input) = 0;
  /// url: a local path or a file:// URL (host empty or "localhost", percent-escapes decoded);
  /// it is the locator's system identifier. E_INVALIDARG for any other scheme (nothing is
  /// fetched), STG_E_FILENOTFOUND when the file cannot be opened, STG_E_READFAULT when it
  /// cannot be read, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE) at once for a path that names
  /// no regular file (a FIFO, a device, a socket, a folder).
  virtual HRESULT STDMETHODCALLTYPE parseURL(const char16_t* url) = 0;
};
ZELVO_IID(ISAXXMLReader, "A4F96ED0-F829-476E-81C0-CDC7BD2A0802");

constexpr CLSID CLSID_SAXXMLReader40 = MakeGuid("7C6E29BC-8B8B-4C3D-859E-AF6CD158BE0F");

/// A new reader (the SAXXMLReader40 class).
HRESULT CreateSaxReader(ISAXXMLReader** reader);
