// Text forms of nodes and documents: the xml property and the bytes save writes.
#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cstring>

#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Serializes libxml2 trees through output buffers whose callback either appends to a string or
// passes the bytes on to a caller's function. NodeXml builds UTF-8 text for one node of whatever
// type, while WriteDocument emits a whole document in its declared encoding, and DocumentBytes is
// that same path with a string as the sink. Both read the XML declaration as plain text through
// DeclarationValue. Output is complete only after StringOutput::Finish, so each path calls it
// before using the result.
int AppendToString(void* context, const char* buffer, int length) {
  static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
  return length;
}

int CloseNothing(void*) {
  return 0;
}

// An output buffer of libxml2 that appends to a string (or hands its bytes to write), through
// encoder (none: UTF-8).
class StringOutput {
 public:
  StringOutput(std::string* sink, xmlCharEncodingHandlerPtr encoder)
      : out_(xmlOutputBufferCreateIO(&AppendToString, &CloseNothing, sink, encoder)) {}
  StringOutput(xmlOutputWriteCallback write, void* context, xmlCharEncodingHandlerPtr encoder)
      : out_(xmlOutputBufferCreateIO(write, &CloseNothing, context, encoder)) {}
  ~StringOutput() {
    if (out_) xmlOutputBufferClose(out_);
  }
  StringOutput(const StringOutput&) = delete;
  StringOutput& operator=(const StringOutput&) = delete;

  xmlOutputBufferPtr get() const { return out_; }
  /// Flushes and closes; false when writing or converting failed.
  bool Finish() {
    // A buffer that could not be created, or was already finished, counts as a failure.
    if (!out_) return false;
    // The error has to be read first, because closing frees the buffer. The close still runs when
    // an error is already set, since |= does not short-circuit.
    bool failed = out_->error != 0;
    failed |= xmlOutputBufferClose(out_) < 0;
    // Keeps the destructor from closing the freed buffer a second time.
    out_ = nullptr;
    return !failed;
  }

 private:
  xmlOutputBufferPtr out_;
};

// Escapes a value for use between double quotes, so an apostrophe passes through unchanged. Tab,
// line feed and carriage return become character references because a parser would otherwise
// normalize them to spaces: a, tab, b is written as a&#9;b.
void WriteAttributeValue(std::string* out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\n':
        *out += "&#10;";
        break;
      case '\r':
        *out += "&#13;";
        break;
      case '\t':
        *out += "&#9;";
        break;
      default:
        *out += c;
    }
  }
}

// The two zeros are the indent level and the format flag: no whitespace is added to the node's own
// content.
void DumpNode(xmlOutputBufferPtr out, xmlNodePtr node, const char* encoding) {
  xmlNodeDumpOutput(out, node->doc, node, 0, 0, encoding);
}

// An element below another element: its text carries the declarations it uses from its
// ancestors, which a copy made apart from them declares on itself.
void DumpElementApart(xmlOutputBufferPtr out, xmlNodePtr node) {
  xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0");
  if (!scratch) return;
  // The document owns its encoding string and xmlFreeDoc releases it, hence the heap copy instead
  // of a literal.
  scratch->encoding = xmlStrdup(BAD_CAST "UTF-8");
  xmlNodePtr copy = xmlDocCopyNode(node, scratch, 1);
  if (copy) {
    xmlNodeDumpOutput(out, scratch, copy, 0, 0, "UTF-8");
    // The copy was never linked into scratch, so xmlFreeDoc would not release it. It must go
    // first, while the document it points to still exists.
    xmlFreeNode(copy);
  }
  xmlFreeDoc(scratch);
}

// Rebuilds the declaration from version and standalone only: version="1.0" encoding="UTF-16"
// standalone="yes" becomes version="1.0" standalone="yes". When neither can be read, data is
// returned as it came.
std::string DeclarationForXmlProperty(std::string_view data) {
  // The text is UTF-16 by then: the encoding it was read in no longer applies.
  std::string result;
  for (const char* name : {"version", "standalone"}) {
    std::string value;
    if (!DeclarationValue(data, name, &value)) continue;
    if (!result.empty()) result += ' ';
    result += name;
    result += "=\"" + value + '"';
  }
  return result.empty() ? std::string(data) : result;
}

const char* Chars(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// Scans name="value" pairs from the left, with either quote character, and compares names exactly,
// including case. Looking for encoding in version="1.0" encoding="UTF-8", the first round reads
// version, finds its closing quote at 12 and resumes at 13; the second returns UTF-8. Malformed
// text ends the scan with false, but a match before it is still found. On false, value is left
// untouched, so callers can rely on a default.
bool DeclarationValue(std::string_view data, std::string_view name, std::string* value) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  };
  while (i < data.size()) {
    skip_space();
    size_t name_start = i;
    while (i < data.size() && data[i] != '=' && data[i] != ' ' && data[i] != '\t' && data[i] != '\r' &&
           data[i] != '\n')
      ++i;
    std::string_view found = data.substr(name_start, i - name_start);
    skip_space();
    if (i >= data.size() || data[i] != '=') return false;
    ++i;
    skip_space();
    if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) return false;
    char quote = data[i++];
    size_t end = data.find(quote, i);
    if (end == std::string_view::npos) return false;
    if (found == name) {
      *value = std::string(data.substr(i, end - i));
      return true;
    }
    // Resuming past the closing quote means every round moves forward, so the loop ends.
    i = end + 1;
  }
  return false;
}

std::string NodeXml(xmlNodePtr node) {
  std::string text;
  switch (node->type) {
    case XML_DOCUMENT_NODE: {
      StringOutput out(&text, nullptr);
      for (xmlNodePtr child = node->children; child; child = child->next) {
        if (IsXmlDeclaration(child)) {
          std::string declaration = "<?xml " + DeclarationForXmlProperty(Chars(child->content)) + "?>";
          xmlOutputBufferWriteString(out.get(), declaration.c_str());
        } else {
          DumpNode(out.get(), child, "UTF-8");
        }
        xmlOutputBufferWriteString(out.get(), "\r\n");
      }
      // Finish flushes what the buffer still holds into text; leaving it to the destructor would
      // be too late for the returned string.
      out.Finish();
      return text;
    }
    case XML_ATTRIBUTE_NODE:
      text = QualifiedName(node) + "=\"";
      WriteAttributeValue(&text, TextContent(node));
      text += '"';
      return text;
    case XML_DOCUMENT_FRAG_NODE: {
      StringOutput out(&text, nullptr);
      for (xmlNodePtr child = node->children; child; child = child->next) DumpNode(out.get(), child, "UTF-8");
      out.Finish();
      return text;
    }
    case XML_ELEMENT_NODE:
      // A root element has the document as its parent, so it takes the plain dump below, with no
      // copy.
      if (node->parent && node->parent->type == XML_ELEMENT_NODE) {
        StringOutput out(&text, nullptr);
        DumpElementApart(out.get(), node);
        out.Finish();
        return text;
      }
      break;
    default:
      break;
  }
  StringOutput out(&text, nullptr);
  DumpNode(out.get(), node, "UTF-8");
  out.Finish();
  return text;
}

// Discards earlier contents of bytes. After a failure it may hold part of the output.
HRESULT DocumentBytes(xmlDocPtr doc, std::string* bytes) {
  bytes->clear();
  return WriteDocument(doc, &AppendToString, bytes);
}

HRESULT WriteDocument(xmlDocPtr doc, int (*write)(void* context, const char* bytes, int length),
                      void* context) {
  xmlNodePtr first = doc->children;
  bool declared = first && IsXmlDeclaration(first);
  // A document without a declaration gets this default. An existing one is written verbatim, so
  // the encoding it names matches the bytes that follow.
  std::string declaration = declared ? Chars(first->content) : "version=\"1.0\" encoding=\"UTF-8\"";
  std::string encoding;
  if (!DeclarationValue(declaration, "encoding", &encoding)) encoding = "UTF-8";
  bool utf8 = xmlStrcasecmp(BAD_CAST encoding.c_str(), BAD_CAST "UTF-8") == 0 ||
              xmlStrcasecmp(BAD_CAST encoding.c_str(), BAD_CAST "UTF8") == 0;
  // A null encoder leaves libxml2's internal UTF-8 unconverted.
  xmlCharEncodingHandlerPtr encoder = nullptr;
  if (!utf8) {
    encoder = xmlFindCharEncodingHandler(encoding.c_str());
    if (!encoder) return ReportError(E_FAIL, u"The encoding the document declares is not known.");
  }
  StringOutput out(write, context, encoder);
  if (!out.get()) return E_OUTOFMEMORY;
  std::string text = "<?xml " + declaration + "?>\r\n";
  xmlOutputBufferWriteString(out.get(), text.c_str());
  // The declaration node was already written above, so the loop starts after it.
  for (xmlNodePtr child = declared ? first->next : first; child; child = child->next) {
    DumpNode(out.get(), child, utf8 ? "UTF-8" : encoding.c_str());
    xmlOutputBufferWriteString(out.get(), "\r\n");
  }
  // The writes above go unchecked because the buffer remembers an error; a failing callback or
  // conversion surfaces here, when some bytes may already have reached write.
  if (!out.Finish())
    return ReportError(E_FAIL, u"The document cannot be written in the encoding it declares.");
  return S_OK;
}

}  // namespace zelvo::xml::dom
