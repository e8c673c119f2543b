// The push parser over libxml2's push mode (xmlParseChunk) with a SAX2 handler of our own.
#include "platform/xml/push_parser.h"

#include <vector>

#include "platform/xml/sax.h"
#include "platform/xml/src/xml_private.h"

namespace zelvo::xml {

namespace {

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view View(const xmlChar* begin, const xmlChar* end) {
  if (!begin || !end || end < begin) return {};
  return std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

struct XmlPushParser::State {
  XmlPushHandler* handler;
  xmlParserCtxtPtr ctxt = nullptr;
  // The first bytes, held until there are enough for libxml2 to tell the encoding by.
  std::string start;
  std::vector<PushAttribute> attributes;
  int depth = 0;
  HRESULT result = S_OK;
  bool finished = false;

  static State* From(void* ctx) { return static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

  // Ends the parse with hr (the first code wins).
  void Stop(HRESULT hr) {
    if (SUCCEEDED(result)) result = hr;
    if (ctxt) xmlStopParser(ctxt);
  }
  bool Check(HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    Stop(hr);
    return false;
  }

  static void OnStartElement(void* ctx, const xmlChar* local_name, const xmlChar*, const xmlChar* uri, int,
                             const xmlChar**, int count, int, const xmlChar** values) {
    State* self = From(ctx);
    if (FAILED(self->result)) return;
    if (++self->depth > kMaxDepth) {
      self->Stop(XML_E_RESOURCELIMIT);
      return;
    }
    self->attributes.clear();
    for (int i = 0; i < count; ++i) {
      const xmlChar** entry = values + 5 * i;
      self->attributes.push_back({View(entry[2]), View(entry[0]), View(entry[3], entry[4])});
    }
    self->Check(self->handler->StartElement(View(uri), View(local_name), self->attributes));
  }
  static void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    State* self = From(ctx);
    if (FAILED(self->result)) return;
    --self->depth;
    self->Check(self->handler->EndElement());
  }
  static void OnCharacters(void* ctx, const xmlChar* text, int length) {
    State* self = From(ctx);
    if (FAILED(self->result) || length <= 0) return;
    self->Check(self->handler->Characters(View(text, text + length)));
  }
  static void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    From(ctx)->Stop(XML_E_SYNTAXERROR);  // a DTD is refused
  }
  // Errors are read from the context after each piece; nothing is printed.
  static void OnError(void*, xmlErrorPtr) {}

  HRESULT Open(std::string_view first) {
    InitLibxml();
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &OnStartElement;
    sax.endElementNs = &OnEndElement;
    sax.characters = &OnCharacters;
    sax.cdataBlock = &OnCharacters;
    sax.ignorableWhitespace = &OnCharacters;
    sax.internalSubset = &OnInternalSubset;
    sax.serror = &OnError;
    ctxt = xmlCreatePushParserCtxt(&sax, nullptr, first.data(), static_cast<int>(first.size()), nullptr);
    if (!ctxt) return E_OUTOFMEMORY;
    UseSafeOptions(ctxt);
    ctxt->_private = this;
    return S_OK;
  }

  HRESULT Push(const char* bytes, size_t size, bool terminate) {
    // libxml2 takes an int per call.
    constexpr size_t kMaxPiece = 1u << 30;
    do {
      const size_t piece = size < kMaxPiece ? size : kMaxPiece;
      xmlParseChunk(ctxt, bytes, static_cast<int>(piece), terminate && piece == size);
      if (FAILED(result)) return result;
      if (!ctxt->wellFormed) return result = HResultFromXmlError(ctxt->errNo);
      bytes += piece;
      size -= piece;
    } while (size > 0);
    return S_OK;
  }
};

XmlPushParser::XmlPushParser(XmlPushHandler* handler) : state_(std::make_unique<State>()) {
  state_->handler = handler;
}

XmlPushParser::~XmlPushParser() {
  if (!state_->ctxt) return;
  if (state_->ctxt->myDoc) xmlFreeDoc(state_->ctxt->myDoc);
  state_->ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(state_->ctxt);
}

HRESULT XmlPushParser::Feed(std::string_view bytes) {
  State& s = *state_;
  if (FAILED(s.result)) return s.result;
  if (s.finished) return E_UNEXPECTED;
  if (!s.ctxt) {
    // libxml2 tells the encoding from the first four bytes of its first piece.
    if (s.start.size() + bytes.size() < 4) {
      s.start.append(bytes);
      return S_OK;
    }
    const size_t take = 4 - s.start.size();
    s.start.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    HRESULT hr = s.Open(s.start);
    if (FAILED(hr)) return s.result = hr;
    if (FAILED(s.result)) return s.result;
    if (!s.ctxt->wellFormed) return s.result = HResultFromXmlError(s.ctxt->errNo);
  }
  if (bytes.empty()) return S_OK;
  return s.Push(bytes.data(), bytes.size(), false);
}

HRESULT XmlPushParser::Finish() {
  State& s = *state_;
  if (FAILED(s.result)) return s.result;
  if (s.finished) return E_UNEXPECTED;
  s.finished = true;
  if (!s.ctxt) {
    if (s.start.empty()) return s.result = XML_E_MISSINGROOT;
    HRESULT hr = s.Open(s.start);
    if (FAILED(hr)) return s.result = hr;
  }
  return s.Push("", 0, true);
}

}  // namespace zelvo::xml
