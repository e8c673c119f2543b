// Loading documents: the parse (untrusted input, through the layer's safe setup), the tree
// made ready for the DOM (internal entities expanded within a budget, white space dropped,
// the XML declaration as a node) and the parse error object.
#include <libxml/SAX2.h>
#include <libxml/entities.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Expanding internal entities copies their content into the tree. The copies may cost this
// much, plus this many times the document's size.
constexpr size_t kExpansionAllowance = size_t{8} << 20;
constexpr size_t kExpansionFactor = 20;
constexpr size_t kExpansionNodeCost = 16;
// A line shown as srcText is cut here.
constexpr size_t kMaxSourceText = 4096;

struct ParseState {
  bool have_error = false;
  int code = 0;
  std::u16string message;
  int line = 0;
  int column = 0;
  bool prohibit_dtd = false;
  bool dtd_refused = false;
  // The document's own context, and how many of its elements are open.
  xmlParserCtxtPtr top = nullptr;
  int depth = 0;
  // The memory budget of the calling thread was passed: nothing more is built.
  bool over_budget = false;
};

// Called from an allocation of the parse when it passes the thread's budget. As libxml2 does
// itself when an allocation fails: the tree builder is called no more (the tree grows no
// more) and the parser's loops end at their next check, without reading the rest.
void StopBuilding(void* context) {
  auto* state = static_cast<ParseState*>(context);
  state->over_budget = true;
  if (state->top) {
    state->top->disableSAX = 1;
    state->top->wellFormed = 0;
    state->top->instate = XML_PARSER_EOF;
  }
}

thread_local ParseState* t_parse = nullptr;

void CaptureError(void*, xmlErrorPtr error) {
  ParseState* state = t_parse;
  if (!state || state->have_error || !error || error->level < XML_ERR_ERROR) return;
  state->have_error = true;
  state->code = error->code;
  state->message = XmlErrorMessage(error);
  state->line = error->line;
  state->column = error->int2;
}

void RefuseDtd(void* context, const xmlChar* name, const xmlChar* external_id, const xmlChar* system_id) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  // Entities may be declared from here on: libxml2's checks on their expansion apply.
  RestoreLibxmlLimits(ctxt);
  ParseState* state = t_parse;
  if (state && state->prohibit_dtd) {
    state->dtd_refused = true;
    if (!state->have_error) {
      state->have_error = true;
      state->code = -1;
      state->message = u"A DTD is prohibited.";
      state->line = xmlSAX2GetLineNumber(ctxt);
      state->column = xmlSAX2GetColumnNumber(ctxt);
    }
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2InternalSubset(context, name, external_id, system_id);
}

// libxml2's limits are lifted (UseLayerLimits), its bound on depth with them: the tree is
// kept to kMaxElementDepth levels here. Elements of entity content, parsed in contexts of
// their own, are left to libxml2, whose limits are back once a DTD declares entities.
void StartElement(void* context, const xmlChar* local_name, const xmlChar* prefix, const xmlChar* uri,
                  int namespace_count, const xmlChar** namespaces, int attribute_count, int defaulted,
                  const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  ParseState* state = t_parse;
  if (state && ctxt == state->top && ++state->depth > kMaxElementDepth) {
    if (!state->have_error) {
      state->have_error = true;
      state->code = XML_ERR_INTERNAL_ERROR;
      state->message = u"Elements are nested deeper than 256 levels.";
      state->line = xmlSAX2GetLineNumber(ctxt);
      state->column = xmlSAX2GetColumnNumber(ctxt);
    }
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartElementNs(context, local_name, prefix, uri, namespace_count, namespaces, attribute_count,
                        defaulted, attributes);
}

void EndElement(void* context, const xmlChar* local_name, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  ParseState* state = t_parse;
  if (state && ctxt == state->top) --state->depth;
  xmlSAX2EndElementNs(context, local_name, prefix, uri);
}

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The input as UTF-8, for showing the line of an error: UTF-16 (by its byte order mark or
// its first character) is converted, anything else is taken as it is.
std::string InputAsUtf8(std::string_view bytes) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool little = false;
  bool big = false;
  size_t start = 0;
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true;
    start = 2;
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    big = true;
    start = 2;
  } else if (bytes.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
    little = true;
  } else if (bytes.size() >= 2 && byte(0) == 0 && byte(1) == '<') {
    big = true;
  }
  if (!little && !big) {
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  std::u16string text;
  for (size_t i = start; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1)));
  return Utf16ToUtf8(text);
}

void FillPosition(std::string_view bytes, int line, int column, ParseErrorInfo* info) {
  info->line = std::max(line, 0);
  info->line_position = std::max(column, 0);
  if (line <= 0) return;
  std::string text = InputAsUtf8(bytes);
  size_t start = 0;
  for (int i = 1; i < line && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start > text.size()) return;
  size_t end = text.find('\n', start);
  std::string_view source =
      std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
  if (!source.empty() && source.back() == '\r') source.remove_suffix(1);
  std::u16string shown = Utf8ToUtf16(source);
  if (shown.size() > kMaxSourceText) shown.resize(kMaxSourceText);
  info->source_text = std::move(shown);
  info->file_position = static_cast<LONG>(std::min<size_t>(start + std::max(column - 1, 0), LONG_MAX));
}

// Replaces references to internal entities by copies of their content. false when the copies
// would go beyond the budget.
bool ExpandEntities(xmlDocPtr doc, size_t budget) {
  std::vector<xmlNodePtr> references;
  WalkSubtree(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr node) {
    if (node->type == XML_ENTITY_REF_NODE) references.push_back(node);
    return true;
  });
  if (references.empty()) return true;
  size_t spent = 0;
  bool expanded = false;
  while (!references.empty()) {
    xmlNodePtr reference = references.back();
    references.pop_back();
    xmlEntityPtr entity = xmlGetDocEntity(doc, reference->name);
    // External entities are never loaded: their references stay, with no content.
    reference->children = nullptr;
    reference->last = nullptr;
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->children || !reference->parent)
      continue;
    spent += static_cast<size_t>(std::max(entity->length, 0)) + kExpansionNodeCost;
    if (spent > budget) return false;
    // The thread's memory budget (ScopedMemoryBudget) was passed by the copies so far.
    if (ScopedMemoryBudget* memory = ScopedMemoryBudget::Current(); memory && memory->exceeded())
      return false;
    xmlNodePtr copies = xmlDocCopyNodeList(doc, entity->children);
    xmlNodePtr parent = reference->parent;
    while (copies) {
      xmlNodePtr next = copies->next;
      copies->next = nullptr;
      copies->prev = nullptr;
      copies->parent = nullptr;
      WalkSubtree(copies, [&](xmlNodePtr node) {
        node->_private = nullptr;
        if (node->type == XML_ENTITY_REF_NODE) references.push_back(node);
        spent += kExpansionNodeCost;
        return true;
      });
      InsertChild(parent, copies, reference);
      copies = next;
    }
    if (spent > budget) return false;
    xmlUnlinkNode(reference);
    xmlFreeNode(reference);
    expanded = true;
  }
  if (expanded) NormalizeText(reinterpret_cast<xmlNodePtr>(doc));
  return true;
}

// The name of the first external entity (which is never loaded) that the document refers
// to, in document order; empty when there is none.
std::string ExternalReference(xmlDocPtr doc) {
  std::string name;
  WalkSubtree(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr node) {
    if (!name.empty()) return false;
    if (node->type != XML_ENTITY_REF_NODE) return true;
    xmlEntityPtr entity = xmlGetDocEntity(doc, node->name);
    if (entity && entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
        entity->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
      name = reinterpret_cast<const char*>(node->name);
    }
    return name.empty();
  });
  return name;
}

void DropWhiteSpace(xmlDocPtr doc) {
  std::vector<xmlNodePtr> blanks;
  WalkSubtree(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr node) {
    if (node->type != XML_TEXT_NODE || !node->parent || node->parent->type != XML_ELEMENT_NODE) return true;
    const char* text = node->content ? reinterpret_cast<const char*>(node->content) : "";
    for (; *text; ++text)
      if (!IsXmlSpace(*text)) return true;
    if (xmlNodeGetSpacePreserve(node->parent) != 1) blanks.push_back(node);
    return true;
  });
  for (xmlNodePtr blank : blanks) {
    xmlUnlinkNode(blank);
    xmlFreeNode(blank);
  }
}

// The characters of the document's start as ASCII (a declaration is all ASCII), whatever
// its encoding among those a declaration can be read in.
std::string AsciiStart(std::string_view bytes, size_t max_chars) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t start = 0;
  size_t step = 1;
  size_t offset = 0;
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    start = 3;
  } else if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    start = 2, step = 2;
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    start = 2, step = 2, offset = 1;
  } else if (bytes.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
    step = 2;
  } else if (bytes.size() >= 2 && byte(0) == 0 && byte(1) == '<') {
    step = 2, offset = 1;
  }
  std::string text;
  for (size_t i = start + offset; i < bytes.size() && text.size() < max_chars; i += step) {
    unsigned char c = byte(i);
    if (c >= 0x80) break;
    if (step == 2) {
      // The other byte of a UTF-16 unit must be zero for an ASCII character.
      size_t other = offset == 0 ? i + 1 : i - 1;
      if (other >= bytes.size() || byte(other) != 0) break;
    }
    text += static_cast<char>(c);
  }
  return text;
}

// The data of the document's XML declaration, written the way the DOM keeps it; empty when
// the document has none.
std::string DeclarationData(std::string_view bytes) {
  std::string start = AsciiStart(bytes, 1024);
  if (start.size() < 7 || start.compare(0, 5, "<?xml") != 0 || !IsXmlSpace(start[5])) return {};
  size_t end = start.find("?>");
  if (end == std::string::npos) return {};
  std::string_view raw = std::string_view(start).substr(5, end - 5);
  std::string data;
  for (const char* name : {"version", "encoding", "standalone"}) {
    std::string value;
    if (!DeclarationValue(raw, name, &value)) continue;
    if (!data.empty()) data += ' ';
    data += name;
    data += "=\"" + value + '"';
  }
  return data;
}

class ParseError final : public ComObject<ParseError, IXMLDOMParseError> {
 public:
  explicit ParseError(ParseErrorInfo info) : info_(std::move(info)) {}

  HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) override { return Number(info_.code, code); }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override { return Text(info_.url, url); }
  HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) override { return Text(info_.reason, reason); }
  HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) override { return Text(info_.source_text, text); }
  HRESULT STDMETHODCALLTYPE get_line(LONG* line) override { return Number(info_.line, line); }
  HRESULT STDMETHODCALLTYPE get_linepos(LONG* position) override {
    return Number(info_.line_position, position);
  }
  HRESULT STDMETHODCALLTYPE get_filepos(LONG* position) override {
    return Number(info_.file_position, position);
  }

 private:
  static HRESULT Number(LONG value, LONG* out) {
    if (!out) return E_INVALIDARG;
    *out = value;
    return S_OK;
  }
  static HRESULT Text(const std::u16string& value, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (value.empty()) return S_FALSE;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  ParseErrorInfo info_;
};

}  // namespace

void ParseDocument(std::string_view bytes, const ParseOptions& options, xmlDocPtr* doc,
                   ParseErrorInfo* error) {
  *doc = nullptr;
  *error = ParseErrorInfo{};
  InitLibxml();
  if (bytes.empty()) {
    error->code = XML_E_MISSINGROOT;
    error->reason = u"XML document must have a top level element.";
    return;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    error->code = XML_E_RESOURCELIMIT;
    error->reason = u"The document is too large.";
    return;
  }
  // Under a memory budget of the caller the parse counts against it, and is stopped where it
  // passes it.
  ParseState state;
  std::optional<ScopedMemoryBudget> budget;
  if (ScopedMemoryBudget::Current()) {
    budget.emplace(ScopedMemoryBudget::kNoLimit);
    budget->OnExceeded(&StopBuilding, &state);
  }
  auto over_budget = [&] {
    error->code = XML_E_RESOURCELIMIT;
    error->reason = OverBudgetReason(budget->passed_limit());
  };
  // The parser works on a copy of the bytes (counted like the rest).
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (!ctxt) {
    if (budget && budget->exceeded()) return over_budget();
    error->code = E_OUTOFMEMORY;
    error->reason = u"Out of memory.";
    return;
  }
  int extra = XML_PARSE_NODICT | (options.from_text ? XML_PARSE_IGNORE_ENC : 0);
  UseLayerLimits(ctxt, extra);
  // IDs are never looked up (nodeFromID finds nothing), so libxml2 need not keep a table of
  // attributes that nodes moving between documents would have to follow.
  ctxt->loadsubset |= XML_SKIP_IDS;
  ctxt->sax->serror = &CaptureError;
  ctxt->sax->internalSubset = &RefuseDtd;
  ctxt->sax->startElementNs = &StartElement;
  ctxt->sax->endElementNs = &EndElement;
  state.prohibit_dtd = options.prohibit_dtd;
  state.top = ctxt;
  ParseState* previous = t_parse;
  t_parse = &state;
  xmlParseDocument(ctxt);
  t_parse = previous;
  state.top = nullptr;

  xmlDocPtr parsed = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (state.over_budget) {
    xmlFreeParserCtxt(ctxt);
    if (parsed) xmlFreeDoc(parsed);
    return over_budget();
  }
  bool ok = parsed && ctxt->wellFormed && ctxt->nsWellFormed && !state.dtd_refused;
  if (!ok) {
    if (!state.have_error) {
      const xmlError* last = &ctxt->lastError;
      state.code = last->code;
      state.message = XmlErrorMessage(last);
      state.line = last->line;
      state.column = last->int2;
    }
    error->code = state.dtd_refused ? XML_E_SYNTAXERROR : HResultFromXmlError(state.code);
    error->reason = state.message;
    FillPosition(bytes, state.line, state.column, error);
    xmlFreeParserCtxt(ctxt);
    if (parsed) xmlFreeDoc(parsed);
    return;
  }
  xmlFreeParserCtxt(ctxt);

  if (!ExpandEntities(parsed, kExpansionAllowance + kExpansionFactor * bytes.size())) {
    xmlFreeDoc(parsed);
    if (budget && budget->exceeded()) return over_budget();
    error->code = XML_E_ENTITYEXPANSION;
    error->reason = u"Entity references expand beyond the allowed size.";
    return;
  }
  // After the expansion, which leaves a reference to an external entity where it stands, also
  // inside the copy of an internal entity.
  if (options.prohibit_external_entities) {
    const std::string external = ExternalReference(parsed);
    if (!external.empty()) {
      xmlFreeDoc(parsed);
      error->code = XML_E_SYNTAXERROR;
      error->reason = u"Entidad externa no permitida: " + Utf8ToUtf16(external);
      return;
    }
  }
  if (!options.preserve_white_space) DropWhiteSpace(parsed);
  std::string declaration = DeclarationData(bytes);
  if (!declaration.empty()) {
    xmlNodePtr pi = xmlNewDocPI(parsed, BAD_CAST "xml", BAD_CAST declaration.c_str());
    if (pi) InsertChild(reinterpret_cast<xmlNodePtr>(parsed), pi, parsed->children);
  }
  if (budget && budget->exceeded()) {
    xmlFreeDoc(parsed);
    return over_budget();
  }
  *doc = parsed;
}

std::u16string OverBudgetReason(size_t limit) {
  return u"The document does not fit in the memory allowed (" + Utf8ToUtf16(std::to_string(limit >> 20)) +
         u" MB).";
}

HRESULT NewParseError(const ParseErrorInfo& info, IXMLDOMParseError** error) {
  return ParseError::CreateInstance(nullptr, IidOf<IXMLDOMParseError>(), reinterpret_cast<void**>(error),
                                    info);
}

}  // namespace zelvo::xml::dom
