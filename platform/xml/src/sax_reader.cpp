// SAXXMLReader40: the SAX reader, over libxml2's SAX2 interface.
//
// libxml2 is run in pure SAX mode: no tree is built, internal entities are expanded by
// re-parsing their text (so their content arrives as ordinary events), and external entities
// are never loaded (their references become skippedEntity). This reader keeps its own bounds:
// the element depth, the text it gathers for one characters call or one attribute value, and
// the volume of events against the input consumed, so that expanding entities cannot produce
// far more work than the document's size. With those in place libxml2's own limits (10,000,000
// bytes of text) are lifted, so that a text or attribute value up to the reader's bound is
// read; where a document has a DTD, and so may declare entities, they come back with libxml2's
// checks on entity nesting and amplification.
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/src/sax_internal.h"
#include "platform/xml/src/xml_private.h"

namespace zelvo::xml {

namespace {

constexpr char16_t kFeatureNamespaces[] = u"http://xml.org/sax/features/namespaces";
constexpr char16_t kFeatureNamespacePrefixes[] = u"http://xml.org/sax/features/namespace-prefixes";
constexpr char16_t kFeatureProhibitDtd[] = u"prohibit-dtd";
constexpr char16_t kPropertyLexicalHandler[] = u"http://xml.org/sax/properties/lexical-handler";
constexpr char16_t kPropertyDeclarationHandler[] = u"http://xml.org/sax/properties/declaration-handler";
constexpr char16_t kPropertyMaxElementDepth[] = u"max-element-depth";

// Features the reader accepts but whose setting changes nothing: external entities are never
// loaded, nothing is validated, nothing goes to a server, line breaks are always normalised.
struct FixedFeature {
  const char16_t* name;
  bool value;
};
constexpr FixedFeature kFixedFeatures[] = {
    {u"http://xml.org/sax/features/external-general-entities", false},
    {u"http://xml.org/sax/features/external-parameter-entities", false},
    {u"schema-validation", false},
    {u"use-schema-location", false},
    {u"exhaustive-errors", false},
    {u"server-http-request", false},
    {u"normalize-line-breaks", true},
};

constexpr char16_t kCdata[] = u"CDATA";

// The text gathered for one characters call is bounded. Plain text costs its sender as many
// bytes as it holds, so the bound is generous; text made by entities meets the amplification
// bound below long before.
constexpr size_t kMaxTextBytes = kSaxMaxTextBytes;
// Events beyond this volume (bytes of text, plus a flat cost per other event) must stay
// within kAmplificationFactor times the input read so far.
constexpr uint64_t kAmplificationAllowance = uint64_t{8} << 20;
constexpr uint64_t kAmplificationFactor = 20;
constexpr uint64_t kEventCost = 16;

bool SameName(const char16_t* a, const char16_t* b) {
  return a && std::u16string_view(a) == b;
}

// The UTF-16 form of the names libxml2 hands to the element callbacks (local names, prefixes,
// namespace URIs). It keeps them in the parser's dictionary, where they stay unchanged until the
// parse ends, so a name comes back as the same pointer each time: each is converted once, when
// first seen. A name from anywhere else is converted into the caller's scratch string.
class NameCache {
 public:
  void Attach(xmlDictPtr dict) { dict_ = dict; }

  /// The name's text (empty for null); valid until the parse ends, or until scratch changes.
  std::u16string_view Get(const xmlChar* name, std::u16string* scratch) {
    if (!name) return kEmpty;
    if (const std::u16string* known = Find(name)) return *known;
    const std::string_view bytes(reinterpret_cast<const char*>(name));
    if (!dict_ || xmlDictOwns(dict_, name) != 1) {
      Utf8ToUtf16(bytes, scratch);
      return *scratch;
    }
    texts_.push_back(Utf8ToUtf16(bytes));
    Insert(name, &texts_.back());
    return texts_.back();
  }

  /// True when the name's text stays put until the parse ends (the table holds it), or for null.
  bool Keeps(const xmlChar* name) const { return !name || Find(name); }

  /// The qualified name "prefix:local", or the local name alone.
  std::u16string_view QName(const xmlChar* prefix, const xmlChar* local_name, std::u16string* scratch) {
    if (!prefix) return Get(local_name, scratch);
    std::u16string part;
    std::u16string_view local = Get(local_name, &part);
    std::u16string joined(Get(prefix, scratch));
    joined += u':';
    joined += local;
    *scratch = std::move(joined);
    return *scratch;
  }

 private:
  // A document uses few names and meets one at every event: they are kept in a small table
  // of their pointers, at most half full, probed from a multiplicative hash of the pointer.
  struct Slot {
    const xmlChar* name = nullptr;
    const std::u16string* text = nullptr;
  };

  size_t Home(const xmlChar* name) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }

  const std::u16string* Find(const xmlChar* name) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(name);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].name == name) return slots_[i].text;
      if (!slots_[i].name) return nullptr;
    }
  }

  void Insert(const xmlChar* name, const std::u16string* text) {
    if ((texts_.size()) * 2 > slots_.size()) {
      std::vector<Slot> old(size_t{1} << ++bits_);
      old.swap(slots_);
      for (const Slot& slot : old)
        if (slot.name) Place(slot);
    }
    Place({name, text});
  }

  void Place(const Slot& slot) {
    size_t i = Home(slot.name);
    while (slots_[i].name) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }

  static constexpr std::u16string_view kEmpty = u"";
  xmlDictPtr dict_ = nullptr;
  std::deque<std::u16string> texts_;  // where the table's texts stay put
  std::vector<Slot> slots_;
  unsigned bits_ = 3;  // slots_ holds 2^bits_ slots once it is made
};

// Where the bytes of a document come from. Read returns the count read, 0 at the end, or -1
// after a failure (kept in error()).
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual int Read(char* buffer, int size) = 0;
  /// The whole document when it is already in memory (and not empty); false otherwise.
  virtual bool InMemory(const char** /*data*/, int* /*size*/) const { return false; }
  HRESULT error() const { return error_; }

 protected:
  HRESULT error_ = S_OK;
};

class MemorySource final : public InputSource {
 public:
  MemorySource(const char* data, size_t size) : data_(data), size_(size) {}
  int Read(char* buffer, int size) override {
    size_t count = std::min(static_cast<size_t>(size), size_ - position_);
    std::copy(data_ + position_, data_ + position_ + count, buffer);
    position_ += count;
    return static_cast<int>(count);
  }
  bool InMemory(const char** data, int* size) const override {
    if (size_ == 0 || size_ > static_cast<size_t>(INT_MAX)) return false;
    *data = data_;
    *size = static_cast<int>(size_);
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t position_ = 0;
};

class StreamSource final : public InputSource {
 public:
  explicit StreamSource(ISequentialStream* stream) : stream_(stream) {}
  // Fills the buffer as far as the stream goes: libxml2 needs its look-ahead, and streams may
  // hand out little at a time. A read of nothing is the end.
  int Read(char* buffer, int size) override {
    if (FAILED(error_)) return -1;
    int total = 0;
    while (total < size && !ended_) {
      ULONG read = 0;
      HRESULT hr = stream_->Read(buffer + total, static_cast<ULONG>(size - total), &read);
      if (FAILED(hr)) {
        error_ = hr;
        return -1;
      }
      if (read > static_cast<ULONG>(size - total)) {
        error_ = E_UNEXPECTED;
        return -1;
      }
      if (read == 0) ended_ = true;
      total += static_cast<int>(read);
    }
    return total;
  }

 private:
  ComPtr<ISequentialStream> stream_;
  bool ended_ = false;
};

class FileSource final : public InputSource {
 public:
  explicit FileSource(FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  int Read(char* buffer, int size) override {
    size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file_);
    if (got == 0 && std::ferror(file_)) {
      error_ = STG_E_READFAULT;
      return -1;
    }
    return static_cast<int>(got);
  }

 private:
  FILE* file_;
};

int ReadThunk(void* context, char* buffer, int size) {
  return static_cast<InputSource*>(context)->Read(buffer, size);
}
int CloseThunk(void*) {
  return 0;
}

/// The locator handed to putDocumentLocator. It reads the position from the parser while the
/// parse runs and keeps the last one after it.
class CSaxLocator final : public ComObject<CSaxLocator, ISAXLocator> {
 public:
  void Attach(xmlParserCtxtPtr ctxt, std::u16string system_id, bool has_system_id) {
    ctxt_ = ctxt;
    system_id_ = std::move(system_id);
    has_system_id_ = has_system_id;
  }
  void Detach() {
    Snapshot();
    ctxt_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE getColumnNumber(int* column) override {
    if (!column) return E_POINTER;
    Snapshot();
    *column = column_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getLineNumber(int* line) override {
    if (!line) return E_POINTER;
    Snapshot();
    *line = line_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getPublicId(const char16_t** public_id) override {
    if (!public_id) return E_POINTER;
    *public_id = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getSystemId(const char16_t** system_id) override {
    if (!system_id) return E_POINTER;
    *system_id = has_system_id_ ? system_id_.c_str() : nullptr;
    return S_OK;
  }

 private:
  void Snapshot() {
    if (!ctxt_ || !ctxt_->input) return;
    line_ = ctxt_->input->line > 0 ? ctxt_->input->line : 1;
    column_ = ctxt_->input->col > 0 ? ctxt_->input->col : 1;
  }

  xmlParserCtxtPtr ctxt_ = nullptr;
  int line_ = 1;
  int column_ = 1;
  std::u16string system_id_;
  bool has_system_id_ = false;
};

struct ReaderSettings {
  bool namespaces = true;
  bool prohibit_dtd = false;
  LONG max_element_depth = 0;
  ComPtr<ISAXContentHandler> content;
  ComPtr<ISAXErrorHandler> errors;
  ComPtr<ISAXDTDHandler> dtd;
  ComPtr<ISAXLexicalHandler> lexical;
};

/// One parse: the libxml2 callbacks, the text gathered between events and the outcome.
/// Callbacks find it through the parser context's _private, which libxml2 hands on to the
/// contexts it makes for entity content.
class ParseSession {
 public:
  ParseSession(const ReaderSettings& settings, InputSource* source) : settings_(settings), source_(source) {}

  HRESULT Run(xmlCharEncoding encoding, int extra_options, std::u16string system_id, bool has_system_id) {
    HRESULT hr = CSaxLocator::Create(&locator_);
    if (FAILED(hr)) return hr;
    hr = CMXAttributes::Create(&attributes_);
    if (FAILED(hr)) return hr;

    xmlSAXHandler sax;
    MakeHandler(&sax);
    xmlParserCtxtPtr ctxt = NewContext(sax, encoding);
    if (!ctxt) return E_OUTOFMEMORY;
    top_ = ctxt;
    names_.Attach(ctxt->dict);
    UseLayerLimits(ctxt, extra_options);
    ctxt->_private = this;
    locator_->Attach(ctxt, std::move(system_id), has_system_id);

    if (settings_.content) {
      hr = settings_.content->putDocumentLocator(locator_.Get());
      if (FAILED(hr)) Stop(nullptr, hr);
    }
    if (!stopped_) xmlParseDocument(ctxt);

    locator_->Detach();
    if (!stopped_ && FAILED(source_->error())) {
      result_ = source_->error();
    } else if (!stopped_ && !ctxt->wellFormed) {
      result_ = HResultFromXmlError(ctxt->errNo);
    }
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    top_ = nullptr;
    return result_;
  }

 private:
  static ParseSession* From(void* ctx) {
    return static_cast<ParseSession*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  }
  static xmlParserCtxtPtr Ctxt(void* ctx) { return static_cast<xmlParserCtxtPtr>(ctx); }

  // A document already in memory is parsed where it lies: libxml2 then has all of it from the
  // start instead of asking for more at every step.
  xmlParserCtxtPtr NewContext(const xmlSAXHandler& sax, xmlCharEncoding encoding) {
    const char* data = nullptr;
    int size = 0;
    if (!source_->InMemory(&data, &size))
      return xmlCreateIOParserCtxt(const_cast<xmlSAXHandler*>(&sax), nullptr, &ReadThunk, &CloseThunk, source_,
                                   encoding);
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data, size);
    if (!ctxt) return nullptr;
    // The context's handler is its own copy, as xmlCreateIOParserCtxt makes it; callbacks get
    // the context itself as their user data.
    *ctxt->sax = sax;
    ctxt->userData = ctxt;
    if (encoding != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, encoding);
    return ctxt;
  }

  void MakeHandler(xmlSAXHandler* sax) {
    *sax = {};
    // The SAX2 defaults keep the document's DTD (entity, notation and attribute
    // declarations) so that references can be expanded; everything that reports content is
    // ours.
    xmlSAXVersion(sax, 2);
    sax->setDocumentLocator = nullptr;
    sax->resolveEntity = &OnResolveEntity;
    sax->externalSubset = &OnExternalSubset;
    sax->internalSubset = &OnInternalSubset;
    sax->notationDecl = &OnNotationDecl;
    sax->unparsedEntityDecl = &OnUnparsedEntityDecl;
    sax->startDocument = &OnStartDocument;
    sax->endDocument = &OnEndDocument;
    sax->reference = &OnReference;
    sax->characters = &OnCharacters;
    sax->cdataBlock = &OnCdata;
    // Without validation, white space in element content is character data.
    sax->ignorableWhitespace = &OnCharacters;
    sax->processingInstruction = &OnProcessingInstruction;
    sax->comment = &OnComment;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;
    sax->serror = &OnStructuredError;
    // libxml2 always parses with namespaces here (it turns its SAX2 mode on whenever the
    // handler is a SAX2 one, which serror needs); with the namespaces feature off its
    // namespace errors are ignored and names are reported as written.
    sax->startElement = nullptr;
    sax->endElement = nullptr;
    sax->startElementNs = &OnStartElementNs;
    sax->endElementNs = &OnEndElementNs;
  }

  // Ends the parse with hr (the first code wins). Only for use from SAX content callbacks,
  // where libxml2 expects to be stopped; ctxt null before the parse starts.
  void Stop(xmlParserCtxtPtr ctxt, HRESULT hr) {
    if (!stopped_) {
      stopped_ = true;
      result_ = hr;
    }
    if (ctxt) xmlStopParser(ctxt);
  }

  // The guard every callback starts with: after a stop, contexts that still call in (the
  // outer context once an entity's content has been abandoned) are stopped too.
  bool Halted(xmlParserCtxtPtr ctxt) {
    if (!stopped_) return false;
    xmlStopParser(ctxt);
    return true;
  }

  // Reports a fatal error of our own (a limit) and stops.
  void Fatal(xmlParserCtxtPtr ctxt, HRESULT code, const char16_t* message) {
    if (stopped_) return;
    if (settings_.errors) settings_.errors->fatalError(locator_.Get(), message, code);
    Stop(ctxt, code);
  }

  // Counts amount against the input consumed. read_to, when not null, is where what was just
  // reported ends: libxml2 hands over a run of plain text from its input before it moves past
  // it, and that text was read from the document, not made by an entity.
  bool Produce(xmlParserCtxtPtr ctxt, uint64_t amount, const xmlChar* read_to = nullptr) {
    produced_ += amount;
    if (produced_ <= kAmplificationAllowance) return true;
    uint64_t consumed = 0;
    if (top_ && top_->input) {
      const xmlParserInputPtr input = top_->input;
      consumed = input->consumed;
      const xmlChar* at = input->cur;
      if (read_to && at && input->end && read_to > at && read_to <= input->end) at = read_to;
      if (at && input->base) consumed += static_cast<uint64_t>(at - input->base);
    }
    if (produced_ <= kAmplificationFactor * consumed) return true;
    Fatal(ctxt, XML_E_ENTITYEXPANSION, u"Entity references expand beyond the allowed amount of content.");
    return false;
  }

  // Hands the text gathered so far to the content handler; its answer.
  HRESULT SendText() {
    Utf8ToUtf16(text_, &chars_);
    text_.clear();
    if (!settings_.content) return S_OK;
    return settings_.content->characters(chars_.data(), static_cast<int>(chars_.size()));
  }

  bool FlushText(xmlParserCtxtPtr ctxt) {
    if (text_.empty()) return true;
    HRESULT hr = SendText();
    if (FAILED(hr)) {
      Stop(ctxt, hr);
      return false;
    }
    return true;
  }

  // Flushes text, counts the event and checks the handler's answer of the previous step.
  bool BeginEvent(xmlParserCtxtPtr ctxt) {
    if (Halted(ctxt)) return false;
    if (!FlushText(ctxt)) return false;
    return Produce(ctxt, kEventCost);
  }

  bool Check(xmlParserCtxtPtr ctxt, HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    Stop(ctxt, hr);
    return false;
  }

  // An attribute value as libxml2 hands it over without entity replacement: "&" stands as
  // "&#38;" and entity references are left as written. Decoding them here applies libxml2's
  // entity checks (nesting depth, loops, amplification).
  bool AttributeValue(xmlParserCtxtPtr ctxt, const xmlChar* begin, const xmlChar* end,
                      std::u16string* value) {
    if (!begin || !end || end < begin) {
      value->clear();
      return true;
    }
    size_t length = static_cast<size_t>(end - begin);
    if (length > kMaxTextBytes) {
      Fatal(ctxt, XML_E_RESOURCELIMIT, u"An attribute value is larger than the allowed size.");
      return false;
    }
    if (!std::memchr(begin, '&', length)) {
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(begin), length), value);
      return Produce(ctxt, length);
    }
    xmlChar* decoded =
        xmlStringLenDecodeEntities(ctxt, begin, static_cast<int>(length), XML_SUBSTITUTE_REF, 0, 0, 0);
    if (!decoded) {
      if (!stopped_) Fatal(ctxt, XML_E_ENTITYEXPANSION, u"An attribute value could not be expanded.");
      return false;
    }
    if (stopped_) {
      xmlFree(decoded);
      return false;
    }
    size_t decoded_length = xmlStrlen(decoded);
    Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(decoded), decoded_length), value);
    xmlFree(decoded);
    return Produce(ctxt, decoded_length);
  }

  // The names of the element being reported, as the handler receives them: its namespace URI
  // and local name (empty with the namespaces feature off) and its qualified name.
  void ElementNames(const xmlChar* local_name, const xmlChar* prefix, const xmlChar* uri) {
    element_qname_ = names_.QName(prefix, local_name, &qname_scratch_);
    if (settings_.namespaces) {
      element_uri_ = names_.Get(uri, &uri_scratch_);
      // Without a prefix the qualified name is the local name.
      element_local_ = prefix ? names_.Get(local_name, &local_scratch_) : element_qname_;
    } else {
      element_uri_ = element_local_ = u"";
    }
  }

  bool CheckDepth(xmlParserCtxtPtr ctxt) {
    ++depth_;
    if (settings_.max_element_depth > 0 && depth_ > settings_.max_element_depth) {
      Fatal(ctxt, XML_E_RESOURCELIMIT, u"Elements are nested deeper than the maximum element depth.");
      return false;
    }
    // libxml2's limits are lifted, its bound on depth with them.
    if (depth_ > kMaxElementDepth) {
      Fatal(ctxt, XML_E_RESOURCELIMIT, u"Elements are nested deeper than 256 levels.");
      return false;
    }
    return true;
  }

  // libxml2 callbacks.

  static xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

  static void OnInternalSubset(void* ctx, const xmlChar* name, const xmlChar* external_id,
                               const xmlChar* system_id) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    // Entities may be declared from here on: libxml2's checks on their expansion apply.
    if (self->top_) RestoreLibxmlLimits(self->top_);
    if (!self->BeginEvent(ctxt)) return;
    if (self->settings_.prohibit_dtd) {
      self->Fatal(ctxt, XML_E_SYNTAXERROR, u"A DTD is prohibited.");
      return;
    }
    xmlSAX2InternalSubset(ctx, name, external_id, system_id);
    if (!self->settings_.lexical) return;
    std::u16string name16 = Utf16FromXml(name), public16 = Utf16FromXml(external_id),
                   system16 = Utf16FromXml(system_id);
    self->Check(ctxt, self->settings_.lexical->startDTD(name16.data(), static_cast<int>(name16.size()),
                                                        public16.data(), static_cast<int>(public16.size()),
                                                        system16.data(), static_cast<int>(system16.size())));
  }

  // Called after the internal subset: the end of the DTD. The external subset is not read.
  static void OnExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt)) return;
    if (self->settings_.lexical) self->Check(ctxt, self->settings_.lexical->endDTD());
  }

  static void OnNotationDecl(void* ctx, const xmlChar* name, const xmlChar* public_id,
                             const xmlChar* system_id) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt)) return;
    xmlSAX2NotationDecl(ctx, name, public_id, system_id);
    if (!self->settings_.dtd) return;
    std::u16string name16 = Utf16FromXml(name), public16 = Utf16FromXml(public_id),
                   system16 = Utf16FromXml(system_id);
    self->Check(ctxt, self->settings_.dtd->notationDecl(name16.data(), static_cast<int>(name16.size()),
                                                        public16.data(), static_cast<int>(public16.size()),
                                                        system16.data(), static_cast<int>(system16.size())));
  }

  static void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* public_id,
                                   const xmlChar* system_id, const xmlChar* notation) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt)) return;
    xmlSAX2UnparsedEntityDecl(ctx, name, public_id, system_id, notation);
    if (!self->settings_.dtd) return;
    std::u16string name16 = Utf16FromXml(name), public16 = Utf16FromXml(public_id),
                   system16 = Utf16FromXml(system_id), notation16 = Utf16FromXml(notation);
    self->Check(ctxt,
                self->settings_.dtd->unparsedEntityDecl(
                    name16.data(), static_cast<int>(name16.size()), public16.data(),
                    static_cast<int>(public16.size()), system16.data(), static_cast<int>(system16.size()),
                    notation16.data(), static_cast<int>(notation16.size())));
  }

  static void OnStartDocument(void* ctx) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    // Keeps the document object the DTD declarations are stored in.
    xmlSAX2StartDocument(ctx);
    if (ctxt != self->top_ || self->Halted(ctxt)) return;
    if (self->settings_.content) self->Check(ctxt, self->settings_.content->startDocument());
  }

  static void OnEndDocument(void* ctx) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (ctxt != self->top_ || !self->BeginEvent(ctxt)) return;
    if (self->settings_.content) self->Check(ctxt, self->settings_.content->endDocument());
  }

  // libxml2 reports every general entity reference it does not replace by itself: internal
  // entities after their content was reported (nothing to add), external entities (never
  // loaded) and undeclared ones in documents whose DTD is not read in full.
  static void OnReference(void* ctx, const xmlChar* name) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (self->Halted(ctxt)) return;
    xmlEntityPtr entity = ctxt->myDoc ? xmlGetDocEntity(ctxt->myDoc, name) : nullptr;
    if (entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY) return;
    if (!self->BeginEvent(ctxt)) return;
    if (!self->settings_.content) return;
    std::u16string name16 = Utf16FromXml(name);
    self->Check(ctxt, self->settings_.content->skippedEntity(name16.data(), static_cast<int>(name16.size())));
  }

  static void OnCharacters(void* ctx, const xmlChar* chars, int length) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (self->Halted(ctxt) || length <= 0) return;
    if (self->text_.size() + static_cast<size_t>(length) > kMaxTextBytes) {
      self->Fatal(ctxt, XML_E_RESOURCELIMIT, u"A text node is larger than the allowed size.");
      return;
    }
    if (!self->Produce(ctxt, static_cast<uint64_t>(length), chars + length)) return;
    self->text_.append(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
  }

  // libxml2 hands over a CDATA section's text in one call. With a lexical handler the section
  // is reported as one, its text in a characters call of its own between startCDATA and
  // endCDATA (an empty section gives only the two), so that a writer can keep it a section;
  // without one its text joins the text around it.
  static void OnCdata(void* ctx, const xmlChar* chars, int length) {
    ParseSession* self = From(ctx);
    if (!self->settings_.lexical) {
      OnCharacters(ctx, chars, length);
      return;
    }
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt) || !self->Check(ctxt, self->settings_.lexical->startCDATA())) return;
    OnCharacters(ctx, chars, length);
    if (self->Halted(ctxt) || !self->FlushText(ctxt)) return;
    self->Check(ctxt, self->settings_.lexical->endCDATA());
  }

  static void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt) || !self->settings_.content) return;
    std::u16string target16 = Utf16FromXml(target), data16 = Utf16FromXml(data);
    self->Check(ctxt, self->settings_.content->processingInstruction(
                          target16.data(), static_cast<int>(target16.size()), data16.data(),
                          static_cast<int>(data16.size())));
  }

  static void OnComment(void* ctx, const xmlChar* value) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt) || !self->settings_.lexical) return;
    std::u16string text = Utf16FromXml(value);
    self->Check(ctxt, self->settings_.lexical->comment(text.data(), static_cast<int>(text.size())));
  }

  static void OnStartElementNs(void* ctx, const xmlChar* local_name, const xmlChar* prefix,
                               const xmlChar* uri, int namespace_count, const xmlChar** namespaces,
                               int attribute_count, int, const xmlChar** attributes) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt) || !self->CheckDepth(ctxt)) return;
    ISAXContentHandler* content = self->settings_.content.Get();
    const bool namespaces_on = self->settings_.namespaces;

    const size_t total = static_cast<size_t>(namespace_count) + static_cast<size_t>(attribute_count);
    AttributeEntry* entries = self->attributes_->Refill(total);
    EntryNames* held_names = self->HeldNames(total);
    size_t declared = 0;
    for (int i = 0; i < namespace_count; ++i) {
      const xmlChar* ns_prefix = namespaces[2 * i];
      const xmlChar* ns_uri = namespaces[2 * i + 1];
      AttributeEntry& entry = *entries++;
      *held_names++ = {};
      entry.uri.clear();
      entry.local_name = self->names_.Get(ns_prefix, &self->name_scratch_);  // the prefix, for now
      entry.value = self->names_.Get(ns_uri, &self->name_scratch_);
      if (namespaces_on) {
        if (content && !self->Check(ctxt, content->startPrefixMapping(
                                              entry.local_name.data(), static_cast<int>(entry.local_name.size()),
                                              entry.value.data(), static_cast<int>(entry.value.size()))))
          return;
        self->prefixes_.push_back(entry.local_name);
        ++declared;
      }
      // Declarations are reported as attributes too, as the platform's reader does.
      if (ns_prefix) {
        entry.qname.assign(u"xmlns:");
        entry.qname += entry.local_name;
      } else {
        entry.qname.assign(u"xmlns");
        entry.local_name.assign(u"xmlns");
      }
      if (!namespaces_on) entry.local_name.clear();
      entry.type.assign(kCdata);
    }
    self->declared_.push_back(declared);

    for (int i = 0; i < attribute_count; ++i) {
      const xmlChar** attribute = attributes + 5 * i;
      AttributeEntry& entry = *entries++;
      EntryNames& held = *held_names++;
      const EntryNames names{attribute[0], attribute[1], attribute[2], true};
      if (held != names) {
        entry.qname = self->names_.QName(attribute[1], attribute[0], &self->name_scratch_);
        if (namespaces_on) {
          if (attribute[1]) {
            entry.local_name = self->names_.Get(attribute[0], &self->name_scratch_);
          } else {
            entry.local_name = entry.qname;
          }
          entry.uri = self->names_.Get(attribute[2], &self->name_scratch_);
        } else {
          entry.local_name.clear();
          entry.uri.clear();
        }
        entry.type.assign(kCdata);
        // Names from the parser's dictionary are the same texts at the same addresses until
        // the parse ends, so the next tag that has these names in this place keeps the texts.
        const bool kept = self->names_.Keeps(attribute[0]) && self->names_.Keeps(attribute[1]) &&
                          self->names_.Keeps(attribute[2]);
        held = kept ? names : EntryNames{};
      }
      if (!self->AttributeValue(ctxt, attribute[3], attribute[4], &entry.value)) return;
    }
    if (!content) return;
    self->ElementNames(local_name, prefix, uri);
    self->Check(ctxt, content->startElement(self->element_uri_.data(), static_cast<int>(self->element_uri_.size()),
                                            self->element_local_.data(),
                                            static_cast<int>(self->element_local_.size()),
                                            self->element_qname_.data(),
                                            static_cast<int>(self->element_qname_.size()), self->attributes_.Get()));
  }

  static void OnEndElementNs(void* ctx, const xmlChar* local_name, const xmlChar* prefix,
                             const xmlChar* uri) {
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    if (!self->BeginEvent(ctxt)) return;
    --self->depth_;
    ISAXContentHandler* content = self->settings_.content.Get();
    if (content) {
      self->ElementNames(local_name, prefix, uri);
      if (!self->Check(ctxt, content->endElement(self->element_uri_.data(),
                                                 static_cast<int>(self->element_uri_.size()),
                                                 self->element_local_.data(),
                                                 static_cast<int>(self->element_local_.size()),
                                                 self->element_qname_.data(),
                                                 static_cast<int>(self->element_qname_.size()))))
        return;
    }
    if (self->declared_.empty()) return;
    size_t declared = self->declared_.back();
    self->declared_.pop_back();
    size_t first = self->prefixes_.size() - declared;
    for (size_t i = first; i < self->prefixes_.size(); ++i) {
      const std::u16string& ns_prefix = self->prefixes_[i];
      if (content &&
          !self->Check(ctxt, content->endPrefixMapping(ns_prefix.data(), static_cast<int>(ns_prefix.size()))))
        return;
    }
    self->prefixes_.resize(first);
  }

  // Errors come here from anywhere in libxml2, not only from points where it expects to be
  // stopped: so this never calls xmlStopParser; it only turns the events off. libxml2 stops
  // by itself after a fatal error.
  static void OnStructuredError(void* ctx, xmlErrorPtr error) {
    if (!ctx || !error) return;
    ParseSession* self = From(ctx);
    xmlParserCtxtPtr ctxt = Ctxt(ctx);
    auto silence = [&](HRESULT hr) {
      if (!self->stopped_) {
        self->stopped_ = true;
        self->result_ = hr;
      }
      ctxt->disableSAX = 1;
      if (self->top_) self->top_->disableSAX = 1;
    };
    if (self->stopped_) {
      silence(self->result_);
      return;
    }
    // A failing stream ends the parse with its own code, not with the parser's complaint
    // about the missing rest.
    if (FAILED(self->source_->error())) {
      silence(self->source_->error());
      return;
    }
    // With the namespaces feature off, names are only names.
    if (error->domain == XML_FROM_NAMESPACE && !self->settings_.namespaces) return;
    HRESULT code = HResultFromXmlError(error->code);
    std::u16string message = XmlErrorMessage(error);
    // Text read before the error is reported before it.
    if (!self->text_.empty() && self->settings_.content) {
      HRESULT hr = self->SendText();
      if (FAILED(hr)) {
        silence(hr);
        return;
      }
    }
    ISAXErrorHandler* handler = self->settings_.errors.Get();
    if (error->level == XML_ERR_WARNING) {
      if (!handler) return;
      HRESULT hr = handler->ignorableWarning(self->locator_.Get(), message.c_str(), code);
      if (FAILED(hr)) silence(hr);
      return;
    }
    if (error->level == XML_ERR_ERROR && error->domain != XML_FROM_NAMESPACE) {
      if (!handler) return;
      HRESULT hr = handler->error(self->locator_.Get(), message.c_str(), code);
      if (FAILED(hr)) silence(hr);
      return;
    }
    // Fatal, and namespace errors, which the platform treats as fatal too.
    if (handler) handler->fatalError(self->locator_.Get(), message.c_str(), code);
    silence(code);
  }

  const ReaderSettings& settings_;
  InputSource* source_;
  xmlParserCtxtPtr top_ = nullptr;
  ComPtr<CSaxLocator> locator_;
  ComPtr<CMXAttributes> attributes_;
  std::string text_;      // UTF-8 gathered for the next characters call
  std::u16string chars_;  // the same as UTF-16, for the call
  NameCache names_;
  // The names each entry of attributes_ was last given by a start tag (the parser's own
  // pointers), or nothing known; forgotten whenever a caller edits the list.
  struct EntryNames {
    const xmlChar* local_name = nullptr;
    const xmlChar* prefix = nullptr;
    const xmlChar* uri = nullptr;
    bool known = false;
    bool operator==(const EntryNames&) const = default;
  };
  EntryNames* HeldNames(size_t count) {
    if (attributes_->Edits() != edits_seen_) {
      held_names_.clear();
      edits_seen_ = attributes_->Edits();
    }
    if (held_names_.size() < count) held_names_.resize(count);
    return held_names_.data();
  }
  std::vector<EntryNames> held_names_;
  uint64_t edits_seen_ = 0;

  // The element names of the event being reported.
  std::u16string_view element_uri_, element_local_, element_qname_;
  std::u16string uri_scratch_, local_scratch_, qname_scratch_, name_scratch_;
  std::vector<std::u16string> prefixes_;
  std::vector<size_t> declared_;  // prefixes declared by each open element
  LONG depth_ = 0;
  uint64_t produced_ = 0;
  HRESULT result_ = S_OK;
  bool stopped_ = false;
};

class CSAXXMLReader final : public ComObject<CSAXXMLReader, ISAXXMLReader> {
 public:
  HRESULT STDMETHODCALLTYPE getFeature(const char16_t* name, VARIANT_BOOL* value) override {
    if (!name || !value) return E_POINTER;
    if (SameName(name, kFeatureNamespaces)) return Answer(settings_.namespaces, value);
    if (SameName(name, kFeatureNamespacePrefixes)) return Answer(namespace_prefixes_, value);
    if (SameName(name, kFeatureProhibitDtd)) return Answer(settings_.prohibit_dtd, value);
    for (const FixedFeature& feature : kFixedFeatures)
      if (SameName(name, feature.name)) return Answer(feature.value, value);
    return E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE putFeature(const char16_t* name, VARIANT_BOOL value) override {
    if (!name) return E_POINTER;
    if (busy_) return E_UNEXPECTED;
    bool on = value != VARIANT_FALSE;
    if (SameName(name, kFeatureNamespaces)) {
      settings_.namespaces = on;
      return S_OK;
    }
    if (SameName(name, kFeatureNamespacePrefixes)) {
      namespace_prefixes_ = on;
      return S_OK;
    }
    if (SameName(name, kFeatureProhibitDtd)) {
      settings_.prohibit_dtd = on;
      return S_OK;
    }
    for (const FixedFeature& feature : kFixedFeatures)
      if (SameName(name, feature.name)) return S_OK;
    return E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE getProperty(const char16_t* name, VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    VariantInit(value);
    if (SameName(name, kPropertyLexicalHandler)) return AnswerUnknown(settings_.lexical.Get(), value);
    if (SameName(name, kPropertyDeclarationHandler)) return AnswerUnknown(declaration_handler_.Get(), value);
    if (SameName(name, kPropertyMaxElementDepth)) {
      value->vt = VT_I4;
      value->lVal = settings_.max_element_depth;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE putProperty(const char16_t* name, VARIANT value) override {
    if (!name) return E_POINTER;
    if (busy_) return E_UNEXPECTED;
    if (SameName(name, kPropertyLexicalHandler)) return UnknownFrom(value, &settings_.lexical);
    if (SameName(name, kPropertyDeclarationHandler)) return UnknownFrom(value, &declaration_handler_);
    if (SameName(name, kPropertyMaxElementDepth)) {
      Variant depth;
      HRESULT hr = VariantChangeTypeEx(&depth, &value, LOCALE_USER_DEFAULT, 0, VT_I4);
      if (FAILED(hr)) return E_INVALIDARG;
      if (depth.lVal < 0) return E_INVALIDARG;
      settings_.max_element_depth = depth.lVal;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE getEntityResolver(ISAXEntityResolver** resolver) override {
    return resolver_.CopyTo(resolver);
  }
  HRESULT STDMETHODCALLTYPE putEntityResolver(ISAXEntityResolver* resolver) override {
    if (busy_) return E_UNEXPECTED;
    resolver_ = resolver;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** handler) override {
    return settings_.content.CopyTo(handler);
  }
  HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* handler) override {
    if (busy_) return E_UNEXPECTED;
    settings_.content = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getDTDHandler(ISAXDTDHandler** handler) override {
    return settings_.dtd.CopyTo(handler);
  }
  HRESULT STDMETHODCALLTYPE putDTDHandler(ISAXDTDHandler* handler) override {
    if (busy_) return E_UNEXPECTED;
    settings_.dtd = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getErrorHandler(ISAXErrorHandler** handler) override {
    return settings_.errors.CopyTo(handler);
  }
  HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* handler) override {
    if (busy_) return E_UNEXPECTED;
    settings_.errors = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getBaseURL(const char16_t** base_url) override {
    if (!base_url) return E_POINTER;
    *base_url = has_base_url_ ? base_url_.c_str() : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putBaseURL(const char16_t* base_url) override {
    has_base_url_ = base_url != nullptr;
    base_url_ = base_url ? base_url : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getSecureBaseURL(const char16_t** secure_base_url) override {
    if (!secure_base_url) return E_POINTER;
    *secure_base_url = has_secure_base_url_ ? secure_base_url_.c_str() : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putSecureBaseURL(const char16_t* secure_base_url) override {
    has_secure_base_url_ = secure_base_url != nullptr;
    secure_base_url_ = secure_base_url ? secure_base_url : u"";
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE parse(VARIANT input) override {
    const VARIANT* v = &input;
    if (v->vt == (VT_BYREF | VT_VARIANT)) {
      if (!v->pvarVal) return E_INVALIDARG;
      v = v->pvarVal;
    }
    const bool by_ref = (v->vt & VT_BYREF) != 0;
    if (by_ref && !v->byref) return E_INVALIDARG;
    switch (v->vt & ~VT_BYREF) {
      case VT_BSTR: {
        BSTR text = by_ref ? *v->pbstrVal : v->bstrVal;
        // The text is already characters: the declaration's encoding does not apply.
        std::string utf8 = Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
        MemorySource source(utf8.data(), utf8.size());
        return Parse(&source, XML_CHAR_ENCODING_UTF8, XML_PARSE_IGNORE_ENC, DocumentId());
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* unknown = by_ref ? *v->ppunkVal : v->punkVal;
        if (!unknown) return E_INVALIDARG;
        ComPtr<IStream> stream;
        ComPtr<ISequentialStream> sequential;
        if (SUCCEEDED(unknown->QueryInterface(IidOf<IStream>(), stream.OutVoid())) && stream) {
          sequential = stream.Get();
        } else if (FAILED(unknown->QueryInterface(IidOf<ISequentialStream>(), sequential.OutVoid())) ||
                   !sequential) {
          return E_INVALIDARG;
        }
        StreamSource source(sequential.Get());
        return Parse(&source, XML_CHAR_ENCODING_NONE, 0, DocumentId());
      }
      case VT_ARRAY | VT_UI1: {
        SAFEARRAY* array = by_ref ? *v->pparray : v->parray;
        if (!array || SafeArrayGetDim(array) != 1 || array->cbElements != 1) return E_INVALIDARG;
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) return hr;
        MemorySource source(static_cast<const char*>(data), array->rgsabound[0].cElements);
        hr = Parse(&source, XML_CHAR_ENCODING_NONE, 0, DocumentId());
        SafeArrayUnaccessData(array);
        return hr;
      }
      default:
        return E_INVALIDARG;
    }
  }

  HRESULT STDMETHODCALLTYPE parseURL(const char16_t* url) override {
    if (!url) return E_POINTER;
    FILE* file = nullptr;
    HRESULT hr = OpenLocalFile(url, &file);
    if (FAILED(hr)) return hr;
    FileSource source(file);
    return Parse(&source, XML_CHAR_ENCODING_NONE, 0, {std::u16string(url), true});
  }

 private:
  struct DocumentIdentity {
    std::u16string system_id;
    bool known = false;
  };

  DocumentIdentity DocumentId() const { return {base_url_, has_base_url_}; }

  static HRESULT Answer(bool on, VARIANT_BOOL* value) {
    *value = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  static HRESULT AnswerUnknown(IUnknown* unknown, VARIANT* value) {
    value->vt = VT_UNKNOWN;
    value->punkVal = unknown;
    if (unknown) unknown->AddRef();
    return S_OK;
  }

  template <class I>
  static HRESULT UnknownFrom(const VARIANT& value, ComPtr<I>* out) {
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, &value);
    if (FAILED(hr)) return hr;
    if (direct.vt == VT_EMPTY || direct.vt == VT_NULL ||
        ((direct.vt == VT_UNKNOWN || direct.vt == VT_DISPATCH) && !direct.punkVal)) {
      out->Reset();
      return S_OK;
    }
    if (direct.vt != VT_UNKNOWN && direct.vt != VT_DISPATCH) return E_INVALIDARG;
    ComPtr<I> handler;
    hr = direct.punkVal->QueryInterface(IidOf<I>(), handler.OutVoid());
    if (FAILED(hr)) return E_NOINTERFACE;
    *out = std::move(handler);
    return S_OK;
  }

  HRESULT Parse(InputSource* source, xmlCharEncoding encoding, int extra_options, DocumentIdentity identity) {
    if (busy_) return E_UNEXPECTED;
    InitLibxml();
    busy_ = true;
    // The session works on a copy: handlers changed during the parse apply to the next one.
    ReaderSettings settings = settings_;
    ParseSession session(settings, source);
    HRESULT hr = session.Run(encoding, extra_options, std::move(identity.system_id), identity.known);
    busy_ = false;
    return hr;
  }

  ReaderSettings settings_;
  bool namespace_prefixes_ = false;
  ComPtr<ISAXDeclHandler> declaration_handler_;
  ComPtr<ISAXEntityResolver> resolver_;
  std::u16string base_url_;
  bool has_base_url_ = false;
  std::u16string secure_base_url_;
  bool has_secure_base_url_ = false;
  bool busy_ = false;
};

}  // namespace

HRESULT CreateSaxReaderInstance(IUnknown* outer, REFIID riid, void** out) {
  return CSAXXMLReader::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::xml

HRESULT CreateSaxReader(ISAXXMLReader** reader) {
  if (!reader) return E_POINTER;
  *reader = nullptr;
  return zelvo::xml::CreateSaxReaderInstance(nullptr, IidOf<ISAXXMLReader>(),
                                             reinterpret_cast<void**>(reader));
}
