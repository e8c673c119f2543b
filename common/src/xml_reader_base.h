// What the library's XML readers and writers share.
//
// Reading. An object that reads itself from XML is the content handler of a SAX reader (a
// caller makes it the handler and parses). When an element stands for a nested object, the
// enclosing reader creates that object at the element's start and passes it the notifications
// up to the element's end, through a NestedXmlReader; nested objects nest further the same
// way. The enclosing reader keeps no other state for them:
//
//   class CZThing final : public SaxContentHandlerDefaults<ComObject<CZThing, IZThing,
//                                                                    ISAXContentHandler>> {
//     HRESULT startElement(...) override {
//       if (nested_.Active()) return nested_.StartElement(uri, ..., attributes);
//       if (SaxNameIs(local_name, local_name_length, u"Child")) {
//         ComPtr<ISAXContentHandler> child = ...;   // a new object
//         return nested_.BeginElement(child.Get(), uri, ..., attributes);
//       }
//       ...
//     }
//     HRESULT endElement(...) override {
//       if (nested_.Active()) return nested_.EndElement(uri, ...);
//       ...
//     }
//     NestedXmlReader nested_{this};
//   };
//
// Element nesting is bounded by the SAX reader (256 levels), which bounds how deep readers
// pass notifications on.
//
// Writing. Objects send their XML form as SAX events into a caller's content handler
// (IZXMLWriter::Save): elements and attributes with an empty namespace URI, a qualified name
// equal to the local name, and attributes of empty type, built in the platform's attribute
// list object (SAXAttributes40).
#pragma once

#include <string_view>
#include <vector>

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"

// ---------------------------------------------------------------------------------------------
// Reading

/// Puts between ComObject<...> and a content handler class: every ISAXContentHandler method
/// answers S_OK and does nothing until the class overrides it.
template <class Base>
class SaxContentHandlerDefaults : public Base {
 public:
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                                         ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const char16_t*, int, const char16_t*, int, const char16_t*,
                                       int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const char16_t*, int, const char16_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const char16_t*, int) override { return S_OK; }
};

/// Raises code from this library with message (zero-terminated, or null) as argument and
/// inner as inner cause; answers the result of raising, not code.
HRESULT RaiseSaxErrorInfo(HRESULT code, const char16_t* message, HRESULT inner);

/// Puts between ComObject<...> and a class that answers ISAXErrorHandler: each notification
/// raises its code (kError, kFatal, kWarning) from this library with the parser's message as
/// argument and the parser's code as inner cause, and answers the result of raising (S_OK
/// once the error is recorded). The parse itself still returns the parser's code.
template <class Base, HRESULT kError, HRESULT kFatal, HRESULT kWarning>
class SaxErrorHandlerRaising : public Base {
 public:
  HRESULT STDMETHODCALLTYPE error(ISAXLocator*, const char16_t* message, HRESULT code) override {
    return RaiseSaxErrorInfo(kError, message, code);
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator*, const char16_t* message, HRESULT code) override {
    return RaiseSaxErrorInfo(kFatal, message, code);
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const char16_t* message, HRESULT code) override {
    return RaiseSaxErrorInfo(kWarning, message, code);
  }
};

/// The reader of a nested object while the element that created it is open. Not active until
/// Begin; it ends itself at the end of that element and releases the object.
///
/// Objects nested in nested objects are not reached through a call per level: when the object
/// a reader passes notifications to begins a nested object of its own (through the reader it
/// was made with, see the constructor), the outer reader takes that object over and passes
/// the notifications straight to it, until its element ends. Each notification then costs the
/// same however deep the objects nest, so reading a long chain takes time in proportion to
/// its length. What every object receives is the same as if each passed them on itself.
class NestedXmlReader {
 public:
  /// owner: the content handler of the object that keeps this reader, as the objects it is
  /// nested in pass notifications to it; null when it is nobody's nested object.
  explicit NestedXmlReader(ISAXContentHandler* owner = nullptr) : owner_(owner) {}
  ~NestedXmlReader() { Reset(); }
  NestedXmlReader(const NestedXmlReader&) = delete;
  NestedXmlReader& operator=(const NestedXmlReader&) = delete;

  bool Active() const { return taken_over_by_ != nullptr || !levels_.empty(); }

  /// handler reads the element that starts now: it receives this start event and every
  /// notification up to and including the element's end. Returns the handler's answer to the
  /// start; on failure the reader is not active.
  HRESULT BeginElement(ISAXContentHandler* handler, const char16_t* uri, int uri_length,
                       const char16_t* local_name, int local_name_length, const char16_t* qname,
                       int qname_length, ISAXAttributes* attributes);
  /// handler reads the content of the element that started now: it receives the
  /// notifications inside the element, not the element's own start and end.
  void BeginContent(ISAXContentHandler* handler);

  /// Pass a notification on while Active().
  HRESULT StartElement(const char16_t* uri, int uri_length, const char16_t* local_name, int local_name_length,
                       const char16_t* qname, int qname_length, ISAXAttributes* attributes);
  HRESULT EndElement(const char16_t* uri, int uri_length, const char16_t* local_name, int local_name_length,
                     const char16_t* qname, int qname_length);
  HRESULT Characters(const char16_t* chars, int length);

  /// Drops the nested object (and those nested in it) without waiting for its end.
  void Reset();

 private:
  // A nested object being read: the first one this reader began, then those begun by the
  // object before it, which this reader took over.
  struct Level {
    ComPtr<ISAXContentHandler> handler;
    NestedXmlReader* begun_by;  // this reader, or the reader of the object before it
    int base;                   // depth_ when its element started, less one
    bool whole_element;
  };

  // Adds a level for handler, here or on the reader that passes notifications to owner_.
  // Returns the reader that keeps the level.
  NestedXmlReader* Push(ISAXContentHandler* handler, bool whole_element);
  // Calls the innermost object with call, noting for the time of the call who it is.
  template <class Call>
  HRESULT CallInnermost(Call call);
  // Drops the innermost level.
  void Pop();

  ISAXContentHandler* owner_;
  // While another reader passes this one's notifications on: that reader.
  NestedXmlReader* taken_over_by_ = nullptr;
  std::vector<Level> levels_;
  // Elements open since the first level's element started, that one counted as 1.
  int depth_ = 0;
};

/// True when the name (length units, not zero-terminated) equals expected without regard to
/// the case of A to Z, over its whole length.
bool SaxNameIs(const char16_t* name, int length, std::u16string_view expected);

/// The value of the attribute with that qualified name. The lookup's failure (E_INVALIDARG
/// for an absent name) is returned, and E_INVALIDARG for a null list; *value is then empty.
/// The text lives as long as the list.
HRESULT SaxGetAttribute(ISAXAttributes* attributes, std::u16string_view qname, std::u16string_view* value);

/// True when the list is not null and holds at least one attribute.
bool SaxHasAttributes(ISAXAttributes* attributes);

// ---------------------------------------------------------------------------------------------
// Writing

/// A new attribute list: the IMXAttributes to fill and the ISAXAttributes to send.
struct SaxAttributeList {
  ComPtr<IMXAttributes> list;
  ComPtr<ISAXAttributes> view;
};
[[nodiscard]] HRESULT CreateSaxAttributeList(SaxAttributeList* out);

/// Adds the attribute name with value (empty namespace URI and type, qualified name = name).
[[nodiscard]] HRESULT SaxAddAttribute(IMXAttributes* list, std::u16string_view name,
                                      std::u16string_view value);

/// Adds the attribute name with the text to_text makes of value (the field names of a mask,
/// access rights); adds nothing when value is 0 or its text is empty.
[[nodiscard]] HRESULT SaxAddNamesAttribute(IMXAttributes* list, std::u16string_view name, uint32_t value,
                                           HRESULT (*to_text)(uint32_t, BSTR*));

/// Sends the start of the element name (empty namespace URI, qualified name = name) with
/// attributes, which may be null.
[[nodiscard]] HRESULT SaxStartElement(ISAXContentHandler* handler, std::u16string_view name,
                                      ISAXAttributes* attributes);
[[nodiscard]] HRESULT SaxEndElement(ISAXContentHandler* handler, std::u16string_view name);
