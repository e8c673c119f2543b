// A parser that takes a document in pieces as they arrive and reports its elements and text
// in UTF-8, for readers that keep little of what they read (a large answer decoded as it comes
// in, without a copy of the whole text). Whatever the document's encoding, names and text come
// out as UTF-8.
//
//   XmlPushParser parser(&handler);
//   while (more) if (FAILED(hr = parser.Feed(piece))) break;
//   if (SUCCEEDED(hr)) hr = parser.Finish();
//
// The document is parsed as the SAX reader parses one with "prohibit-dtd" on: a DOCTYPE is
// refused, nothing outside is loaded, entity references other than the predefined ones and
// character references are errors, and nesting deeper than kMaxDepth elements stops it.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/com/unknown.h"

namespace zelvo::xml {

/// One attribute of a start tag: its namespace URI, local name and value as the parser hands
/// it (character references decoded, "&" as "&#38;").
struct PushAttribute {
  std::string_view uri;
  std::string_view local_name;
  std::string_view value;
};

/// What the parser reports. A failure code from a callback stops the parse, and Feed or
/// Finish returns it.
class XmlPushHandler {
 public:
  virtual HRESULT StartElement(std::string_view uri, std::string_view local_name,
                               std::span<const PushAttribute> attributes) = 0;
  virtual HRESULT EndElement() = 0;
  /// Character data (CDATA sections and white space between elements too), in pieces of any
  /// size: one run of text may come in several calls.
  virtual HRESULT Characters(std::string_view text) = 0;

 protected:
  ~XmlPushHandler() = default;
};

class XmlPushParser {
 public:
  /// The most elements open at once.
  static constexpr int kMaxDepth = 256;

  explicit XmlPushParser(XmlPushHandler* handler);
  ~XmlPushParser();
  XmlPushParser(const XmlPushParser&) = delete;
  XmlPushParser& operator=(const XmlPushParser&) = delete;

  /// Parses the next piece of the document. Once a call has failed, every later one returns
  /// the same code: the handler's, or an XML_E_* code of the SAX reader's for a document that
  /// is not well formed (XML_E_RESOURCELIMIT past kMaxDepth or libxml2's own limits).
  HRESULT Feed(std::string_view bytes);
  /// Ends the document: XML_E_* when it is cut short or has no root element.
  HRESULT Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelvo::xml
