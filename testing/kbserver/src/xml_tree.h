// A small read-only tree of an XML document, built from libxml2's SAX events for bytes (request
// bodies may hold texts as large as the body limit) and with the platform's SAX reader for
// text, and the escaping the server's writers use. Documents reach the server from the
// network: the readers load nothing external, refuse a DOCTYPE, bound nesting and the number
// of elements.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/unknown.h"

namespace zelvo::kbserver {

struct XmlAttribute {
  std::string uri;
  std::string local;
  std::string qname;
  std::string value;
};

struct XmlElement {
  std::string uri;
  std::string local;
  std::string qname;
  /// Without the namespace declarations.
  std::vector<XmlAttribute> attributes;
  /// The character data directly inside the element, joined. A parse that leaves texts in
  /// place (XmlTexts::kInPlace) leaves this empty for a text that stands in the parsed bytes
  /// just as it reads, and in_bytes views it there instead; Text() gives either.
  std::string text;
  std::string_view in_bytes;
  std::string_view Text() const { return in_bytes.data() ? in_bytes : std::string_view(text); }
  std::vector<std::unique_ptr<XmlElement>> children;

  /// The first child whose local name equals name (letter case ignored when no_case).
  const XmlElement* Child(std::string_view name, bool no_case = false) const;
  /// The first attribute whose local name equals name (letter case ignored), or null.
  const XmlAttribute* Attribute(std::string_view name) const;
  /// The attribute's value, or fallback when absent.
  std::string AttributeOr(std::string_view name, std::string_view fallback) const;
};

/// Most elements a document may hold.
constexpr size_t kMaxXmlElements = 200000;

/// Where a parse of bytes leaves the elements' texts: copied into the tree, or, where a text
/// stands in the bytes as it reads (no references, no CDATA section, no other encoding), left
/// there for XmlElement::in_bytes to view; the bytes must then outlive the tree's use. A
/// request of tens of megabytes is then held once, not twice.
enum class XmlTexts { kCopied, kInPlace };

/// Parses document bytes (encoding from the byte order mark or the declaration, UTF-8 by
/// default). libxml2 reads them where they lie, a piece at a time, so that a large document is
/// not copied whole; a single text may be as large as the document. False with *error set
/// when the document is not well-formed, has a DOCTYPE, nests deeper than 256 levels or holds
/// more than kMaxXmlElements elements.
bool ParseXmlBytes(std::string_view bytes, std::unique_ptr<XmlElement>* root, std::string* error,
                   XmlTexts texts = XmlTexts::kCopied);
/// The same for bytes that are UTF-8 whatever encoding their declaration names.
bool ParseXmlUtf8(std::string_view bytes, std::unique_ptr<XmlElement>* root, std::string* error,
                  XmlTexts texts = XmlTexts::kCopied);
/// Parses a document given as text (UTF-8 here; an encoding named in its declaration is
/// ignored, as the text is already decoded).
bool ParseXmlText(std::string_view text, std::unique_ptr<XmlElement>* root, std::string* error);

/// Escapes &, <, > and, for attributes, " and the white space that attribute values would
/// otherwise lose. Characters XML cannot hold are replaced by U+FFFD.
std::string XmlEscape(std::string_view text, bool attribute = false);
/// The same appended to *out in one pass; false, leaving *out as it was, when text is not
/// well-formed UTF-8 (XmlEscape then reads it as the platform decodes it).
bool AppendXmlEscaped(std::string* out, std::string_view text, bool attribute = false);

/// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

/// Case-insensitive comparison of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace zelvo::kbserver
