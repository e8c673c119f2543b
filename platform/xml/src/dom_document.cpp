// The document classes (DOMDocument40, FreeThreadedDOMDocument40 and the 3.0 versions): node
// creation, loading, saving and properties.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/com/class_table.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

// Keeps a libxml2 tree behind a COM document object and covers loading, node creation, saving and
// properties. Text, files, byte arrays, streams and other documents all end in LoadBytes once
// their bytes are at hand. It parses first, then swaps the new tree in through ReplaceTree, or an
// empty one through LoadFailed, and leaves a fresh parse error object either way. Reading files
// and streams is charged to the memory budget of the calling thread. The creators make a libxml2
// node without a parent, wrap it, and free it when wrapping fails.
constexpr size_t kMaxStreamBytes = size_t{1} << 30;

std::string Utf8Of(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// Case is ignored. A null name matches nothing, not even an empty expected name.
bool SameName(BSTR name, std::u16string_view expected) {
  return name && FoldCase(std::u16string_view(name, SysStringLen(name))) == FoldCase(expected);
}

// Follows a chain of by-reference variants to the value itself and stops at a null link. The
// result points into the caller's data, so it must not outlive the argument.
const VARIANT* Dereference(const VARIANT* v) {
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  return v;
}

// The pointer is borrowed: no reference is added. punkVal also serves for VT_DISPATCH, because
// IDispatch derives from IUnknown and the members share storage. Other types give null.
IUnknown* UnknownOf(const VARIANT* v) {
  if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) return v->punkVal;
  if ((v->vt == (VT_BYREF | VT_UNKNOWN) || v->vt == (VT_BYREF | VT_DISPATCH)) && v->ppunkVal)
    return *v->ppunkVal;
  return nullptr;
}

// What reading a file or a stream gives when the bytes do not fit in the memory budget of the
// calling thread (ScopedMemoryBudget): the load fails with OverBudgetReason.
constexpr HRESULT kOverBudget = XML_E_RESOURCELIMIT;

// Appends data to bytes, what the string then holds counted first in *charge (*charged bytes
// so far); false, with nothing appended, when that does not fit.
bool AppendCharged(std::string* bytes, const char* data, size_t size, BudgetCharge* charge, size_t* charged) {
  const size_t needed = bytes->size() + size;
  if (needed > bytes->capacity()) {
    // Doubling keeps many small appends cheap. With a full capacity of 16384 and 100 bytes to add,
    // needed is 16484 and the new capacity 32768; if 16384 were charged so far, the next line
    // charges another 16384.
    const size_t capacity = std::max(needed, bytes->capacity() * 2);
    if (capacity > *charged) {
      // The charge comes before the reserve, so no memory is taken that the budget has not
      // granted.
      if (!charge->Add(capacity - *charged)) return false;
      *charged = capacity;
    }
    bytes->reserve(capacity);
  }
  bytes->append(data, size);
  return true;
}

// A stream's bytes from where it stands to its end, counted in *charge. A stream that tells
// its size has it counted (and refused when it does not fit) before anything is read.
HRESULT ReadStream(ISequentialStream* stream, std::string* bytes, BudgetCharge* charge) {
  bytes->clear();
  size_t charged = 0;
  ComPtr<IStream> full;
  STATSTG status{};
  // Stat belongs to IStream. A stream that has no more than ISequentialStream, or whose Stat
  // fails, is simply read and charged as it grows.
  if (stream->QueryInterface(IidOf<IStream>(), full.OutVoid()) == S_OK && full &&
      SUCCEEDED(full->Stat(&status, STATFLAG_NONAME))) {
    // The 64-bit size is capped at one byte over the limit. The cast then cannot lose high bits,
    // and a stream that is too large is still seen as such by the next test.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(status.cbSize.QuadPart, kMaxStreamBytes + 1));
    if (size > kMaxStreamBytes) return E_OUTOFMEMORY;
    if (!charge->Add(size)) return kOverBudget;
    // AppendCharged compares with this figure, so bytes within the announced size are not charged
    // twice.
    charged = size;
    bytes->reserve(size);
  }
  char buffer[16384];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, sizeof(buffer), &read);
    if (FAILED(hr)) return hr;
    // The count comes from the stream's own code. One larger than the buffer would make the append
    // read past its end.
    if (read > sizeof(buffer)) return E_UNEXPECTED;
    if (!AppendCharged(bytes, buffer, read, charge, &charged)) return kOverBudget;
    // The announced size may be missing or wrong, so the limit is tested again on what really
    // arrived.
    if (bytes->size() > kMaxStreamBytes) return E_OUTOFMEMORY;
    // Streams signal their end in two ways, with zero bytes or with S_FALSE. Bytes that came along
    // with S_FALSE have been appended by now.
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

// The bytes of the local file a path or a file:// URL names (see OpenLocalFile), up to 1 GiB,
// counted in *charge: a file that does not fit is refused before anything of it is read.
HRESULT ReadFile(std::u16string_view url, std::string* bytes, BudgetCharge* charge) {
  constexpr size_t kMaxFileBytes = size_t{1} << 30;
  bytes->clear();
  FILE* opened = nullptr;
  HRESULT hr = OpenLocalFile(url, &opened);
  if (FAILED(hr)) return hr;
  // From here the file is closed on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(opened, &std::fclose);
  size_t charged = 0;
  struct stat status {};
  // A size of zero or a failed fstat is no error: the read loop finds out what the file holds.
  if (fstat(fileno(file.get()), &status) == 0 && status.st_size > 0) {
    if (static_cast<uint64_t>(status.st_size) > kMaxFileBytes) return E_OUTOFMEMORY;
    charged = static_cast<size_t>(status.st_size);
    if (!charge->Add(charged)) return kOverBudget;
    bytes->reserve(charged);
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // The file may have grown since its size was taken, so the limit is tested for each block,
    // before the block is appended.
    if (bytes->size() + got > kMaxFileBytes) return E_OUTOFMEMORY;
    if (!AppendCharged(bytes, buffer, got, charge, &charged)) return kOverBudget;
  }
  // fread returns 0 at the end and on an error alike, and ferror tells them apart.
  return std::ferror(file.get()) ? STG_E_READFAULT : S_OK;
}

// The parse error of a load that did not fit in the thread's memory budget.
ParseErrorInfo OverBudget(std::u16string_view url) {
  ParseErrorInfo error;
  error.url = url;
  error.code = XML_E_RESOURCELIMIT;
  const ScopedMemoryBudget* budget = ScopedMemoryBudget::Current();
  // The reason names the limit that was passed, or 0 when the thread has no current budget.
  error.reason = OverBudgetReason(budget ? budget->passed_limit() : 0);
  return error;
}

// Writes in pieces of at most 1 MiB and goes on after a partial write from where the stream
// stopped. If the stream takes whole pieces, 2.5 MiB need three calls.
HRESULT WriteStream(ISequentialStream* stream, std::string_view bytes) {
  while (!bytes.empty()) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), size_t{1} << 20));
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes.data(), chunk, &written);
    if (FAILED(hr)) return hr;
    // Zero bytes written would keep the loop going forever, and a count above the piece could move
    // the view past its end.
    if (written == 0 || written > chunk) return STG_E_WRITEFAULT;
    bytes.remove_prefix(written);
  }
  return S_OK;
}

// Asks for ISequentialStream first and then for IStream, because an object may answer for the
// derived interface and not for its base. Null means the object is no stream.
ComPtr<ISequentialStream> StreamOf(IUnknown* unknown) {
  ComPtr<ISequentialStream> stream;
  if (unknown->QueryInterface(IidOf<ISequentialStream>(), stream.OutVoid()) == S_OK && stream) return stream;
  ComPtr<IStream> full;
  if (unknown->QueryInterface(IidOf<IStream>(), full.OutVoid()) == S_OK && full)
    return ComPtr<ISequentialStream>(full);
  return nullptr;
}

// The type argument of createNode: a number, or the name nodeTypeString gives.
bool NodeTypeOf(const VARIANT& type, DOMNodeType* out) {
  const VARIANT* v = Dereference(&type);
  // A string has to be one of the names below, in any case. A string of digits is not read as a
  // number and fails.
  if (v->vt == VT_BSTR) {
    struct Named {
      const char16_t* name;
      DOMNodeType type;
    };
    static constexpr Named kNames[] = {
        {u"element", NODE_ELEMENT},
        {u"attribute", NODE_ATTRIBUTE},
        {u"text", NODE_TEXT},
        {u"cdatasection", NODE_CDATA_SECTION},
        {u"entityreference", NODE_ENTITY_REFERENCE},
        {u"processinginstruction", NODE_PROCESSING_INSTRUCTION},
        {u"comment", NODE_COMMENT},
        {u"documentfragment", NODE_DOCUMENT_FRAGMENT},
    };
    for (const Named& named : kNames) {
      if (SameName(v->bstrVal, named.name)) {
        *out = named.type;
        return true;
      }
    }
    return false;
  }
  Variant number;
  // The range is not checked here: a number that is no node type is refused by the default case in
  // createNode.
  if (FAILED(VariantChangeTypeEx(&number, v, 0x0409, 0, VT_I4))) return false;
  *out = static_cast<DOMNodeType>(number.lVal);
  return true;
}

// Cuts at the first colon: "a:b" gives "a" and "b", and "b" gives an empty prefix. "a:b:c" would
// give "a" and "b:c", so createNode checks IsValidQName before it uses the parts.
void SplitQName(const std::string& qname, std::string* prefix, std::string* local) {
  size_t colon = qname.find(':');
  if (colon == std::string::npos) {
    prefix->clear();
    *local = qname;
  } else {
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
  }
}

class DomImplementation final : public ComObject<DomImplementation, IXMLDOMImplementation> {
 public:
  HRESULT STDMETHODCALLTYPE hasFeature(BSTR feature, BSTR version, VARIANT_BOOL* has_feature) override {
    if (!has_feature) return E_INVALIDARG;
    bool known = SameName(feature, u"XML") || SameName(feature, u"DOM") || SameName(feature, u"MS-DOM");
    // A missing or empty version asks about the feature in general, so it matches.
    bool version_ok = !version || SysStringLen(version) == 0 || SameName(version, u"1.0");
    *has_feature = known && version_ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

// Properties that are accepted and kept but change nothing, with their defaults.
struct KeptProperty {
  const char16_t* name;
  // setProperty converts a value to this type before it is kept, so getProperty returns this type
  // whatever the caller passed.
  VARTYPE type;
  // Serves both types: for VT_BOOL any value but 0 is reported as VARIANT_TRUE.
  LONG default_value;
};
constexpr KeptProperty kKeptProperties[] = {
    {u"NewParser", VT_BOOL, 0},       {u"AllowDocumentFunction", VT_BOOL, 1},
    {u"AllowXsltScript", VT_BOOL, 1}, {u"ServerHTTPRequest", VT_BOOL, 0},
    {u"MaxElementDepth", VT_I4, 0},   {u"MaxXMLSize", VT_I4, 0},
};

// Returns an entry of the static table, so the pointer stays valid. Null means the name is
// unknown, which both property methods report as an error.
const KeptProperty* FindKeptProperty(BSTR name) {
  for (const KeptProperty& property : kKeptProperties)
    if (SameName(name, property.name)) return &property;
  return nullptr;
}

}  // namespace

// No tree is made here, because a constructor cannot return an HRESULT. FinalConstruct does that
// part.
DomDocument::DomDocument(bool version3) : version3_(version3), resolve_externals_(version3) {}

DomDocument::~DomDocument() {
  // state_ is still null when FinalConstruct failed before the state was made. Otherwise this
  // gives up the document's own reference.
  if (state_) ReleaseState(state_);
}

// Makes an empty tree and an empty parse error, so the other methods find both in place before
// anything is loaded.
HRESULT DomDocument::FinalConstruct() {
  InitLibxml();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return E_OUTOFMEMORY;
  state_ = NewState(doc, this);
  // Version 3 documents start with the older pattern language, and setProperty can change it.
  selection_language_ = version3_ ? u"XSLPattern" : u"XPath";
  return NewParseError(ParseErrorInfo{}, parse_error_.Out());
}

HRESULT DomDocument::CreateInstance40(IUnknown* outer, REFIID riid, void** out) {
  return NodeImpl::CreateInstance(outer, riid, out, false);
}

HRESULT DomDocument::CreateInstance30(IUnknown* outer, REFIID riid, void** out) {
  return NodeImpl::CreateInstance(outer, riid, out, true);
}

// Takes over doc and makes it the current tree. The caller must have a finished document ready, as
// the old tree is given up here.
void DomDocument::ReplaceTree(xmlDocPtr doc) {
  TouchTrees();
  DocState* old = state_;
  // Nodes of the old tree that someone holds live on without a parent; the rest goes with
  // the old libxml2 document.
  if (old->refs > 1) {
    while (xmlNodePtr child = old->doc->children) RemoveNode(child);
  }
  // The new state is in place before the old one is released, so state_ does not point at a
  // released state in between.
  state_ = NewState(doc, this);
  ReleaseState(old);
}

// Leaves the document empty instead of keeping the previous content. The result is S_FALSE, not an
// error code: the details are in the parse error object, and load and loadXML report the failure
// through their success flag.
HRESULT DomDocument::LoadFailed(ParseErrorInfo info) {
  xmlDocPtr empty = xmlNewDoc(BAD_CAST "1.0");
  // Without memory for an empty tree the old one stays, and so does the old parse error.
  if (!empty) return E_OUTOFMEMORY;
  ReplaceTree(empty);
  // The previous error object is dropped before its slot is filled. A caller that still holds it
  // keeps it unchanged.
  parse_error_.Reset();
  HRESULT hr = NewParseError(info, parse_error_.Out());
  if (FAILED(hr)) return hr;
  return S_FALSE;
}

// from_text is true for text that was converted to UTF-8 here or came from another document, and
// false for the raw bytes of files, arrays and streams. Returns S_OK for a loaded tree and S_FALSE
// for bytes that do not parse.
HRESULT DomDocument::LoadBytes(std::string_view bytes, bool from_text, std::u16string_view url) {
  ParseOptions options;
  options.preserve_white_space = preserve_white_space_;
  options.prohibit_dtd = prohibit_dtd_;
  options.prohibit_external_entities = prohibit_external_entities_;
  options.from_text = from_text;
  xmlDocPtr doc = nullptr;
  ParseErrorInfo error;
  // Parsing comes before any change to the tree. The bytes may have been made from this very
  // document, and they are complete by now.
  ParseDocument(bytes, options, &doc, &error);
  // The address is recorded for both outcomes, so get_url also names a source that failed to
  // parse.
  url_ = url;
  if (!doc) {
    error.url = url;
    return LoadFailed(std::move(error));
  }
  ReplaceTree(doc);
  parse_error_.Reset();
  return NewParseError(ParseErrorInfo{}, parse_error_.Out());
}

// Tries the kinds of source in turn: a path, a byte array, another document, a stream. A file that
// cannot be read becomes a parse error and S_FALSE with an emptied document. A source of the wrong
// kind returns an error code and leaves the current tree alone.
HRESULT DomDocument::LoadSource(const VARIANT& source) {
  const VARIANT* v = Dereference(&source);
  if (v->vt == VT_BSTR || v->vt == (VT_BYREF | VT_BSTR)) {
    BSTR path = v->vt == VT_BSTR ? v->bstrVal : (v->pbstrVal ? *v->pbstrVal : nullptr);
    std::u16string url(path ? std::u16string_view(path, SysStringLen(path)) : std::u16string_view());
    // The charge is declared beside the bytes it counts and stays in scope until LoadBytes has
    // parsed them.
    BudgetCharge charge;
    std::string bytes;
    HRESULT hr = ReadFile(url, &bytes, &charge);
    if (hr == kOverBudget) {
      url_ = url;
      return LoadFailed(OverBudget(url));
    }
    if (FAILED(hr)) {
      ParseErrorInfo error;
      error.url = url;
      // OpenLocalFile answers this way for an address it does not take as local, and the caller is
      // told that access is denied.
      if (hr == E_INVALIDARG) {
        // A URL of another scheme: documents are never fetched from the network.
        error.code = E_ACCESSDENIED;
        error.reason = u"Access is denied: only local files are loaded.";
      } else if (hr == STG_E_FILENOTFOUND) {
        error.code = static_cast<HRESULT>(0x800C0006u);
        error.reason = u"The system cannot locate the object specified.";
      } else if (hr == kNotRegularFile) {
        error.code = hr;
        error.reason = u"The path does not name a regular file.";
      } else {
        error.code = hr;
        error.reason = u"The file cannot be read.";
      }
      url_ = url;
      return LoadFailed(std::move(error));
    }
    return LoadBytes(bytes, false, url);
  }
  if (v->vt == (VT_ARRAY | VT_UI1) || v->vt == (VT_BYREF | VT_ARRAY | VT_UI1)) {
    SAFEARRAY* array = v->vt == (VT_ARRAY | VT_UI1) ? v->parray : (v->pparray ? *v->pparray : nullptr);
    std::string bytes;
    if (array) {
      // Bytes in more than one dimension have no single order as a document, so they are refused.
      if (SafeArrayGetDim(array) != 1) return E_INVALIDARG;
      LONG lower = 0;
      // These starting bounds describe an empty array, so if the bounds cannot be read nothing is
      // copied.
      LONG upper = -1;
      SafeArrayGetLBound(array, 1, &lower);
      SafeArrayGetUBound(array, 1, &upper);
      if (upper >= lower) {
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) return hr;
        // Bounds 0 and 9 give 10 bytes. Each bound is widened before the subtraction, since the
        // difference of two LONG values can overflow. The bytes are copied, so the array can be
        // unlocked before parsing.
        bytes.assign(static_cast<const char*>(data),
                     static_cast<size_t>(upper) - static_cast<size_t>(lower) + 1);
        SafeArrayUnaccessData(array);
      }
    }
    return LoadBytes(bytes, false, u"");
  }
  IUnknown* unknown = UnknownOf(v);
  if (!unknown) return E_INVALIDARG;
  ComPtr<IXMLDOMDocument> other;
  // A document is looked for before a stream, so an object that offers both is copied as a
  // document.
  if (unknown->QueryInterface(IidOf<IXMLDOMDocument>(), other.OutVoid()) == S_OK && other) {
    // When NodeOf finds a node, its text is made directly. Otherwise the document is some other
    // implementation, and its text comes through the public get_xml. Either way the content
    // travels as text, so the two trees share no nodes.
    xmlNodePtr node = NodeOf(other.Get());
    std::string text;
    if (node) {
      text = NodeXml(node);
    } else {
      Bstr xml;
      HRESULT hr = other->get_xml(xml.Out());
      if (FAILED(hr)) return hr;
      text = xml.Utf8();
    }
    return LoadBytes(text, true, u"");
  }
  ComPtr<ISequentialStream> stream = StreamOf(unknown);
  if (!stream) return E_INVALIDARG;
  BudgetCharge charge;
  std::string bytes;
  HRESULT hr = ReadStream(stream.Get(), &bytes, &charge);
  if (hr == kOverBudget) {
    // A stream has no address, so one left from an earlier load must not remain.
    url_.clear();
    return LoadFailed(OverBudget(u""));
  }
  // A stream that fails to read returns its own error, and the current tree is kept.
  if (FAILED(hr)) return hr;
  return LoadBytes(bytes, false, u"");
}

HRESULT STDMETHODCALLTYPE DomDocument::load(VARIANT source, VARIANT_BOOL* success) {
  if (success) *success = VARIANT_FALSE;
  DomLock lock;
  HRESULT hr = LoadSource(source);
  // The test is for S_OK and not for success in general: a failed parse returns S_FALSE, which
  // SUCCEEDED would accept.
  if (success) *success = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::loadXML(BSTR xml, VARIANT_BOOL* success) {
  if (success) *success = VARIANT_FALSE;
  DomLock lock;
  std::u16string_view text = xml ? std::u16string_view(xml, SysStringLen(xml)) : std::u16string_view();
  // A byte order mark has no use in text that is already decoded, so one at the front is dropped
  // before the parser sees it.
  if (!text.empty() && text.front() == u'\xFEFF') text.remove_prefix(1);
  HRESULT hr = LoadBytes(Utf16ToUtf8(text), true, u"");
  if (success) *success = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// Writes to a file path, into another document or to a stream, depending on the variant.
// By-reference forms are accepted for each.
HRESULT STDMETHODCALLTYPE DomDocument::save(VARIANT destination) {
  DomLock lock;
  const VARIANT* v = Dereference(&destination);
  if (v->vt == VT_BSTR || v->vt == (VT_BYREF | VT_BSTR)) {
    BSTR target = v->vt == VT_BSTR ? v->bstrVal : (v->pbstrVal ? *v->pbstrVal : nullptr);
    std::string path;
    HRESULT hr = LocalPathFromUrl(
        target ? std::u16string_view(target, SysStringLen(target)) : std::u16string_view(), &path);
    if (FAILED(hr)) return hr;
    std::string bytes;
    // The bytes are made before the file is opened, because mode "wb" empties an existing file. If
    // they cannot be made, the old file is untouched.
    hr = DocumentBytes(doc(), &bytes);
    if (FAILED(hr)) return hr;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      // The usual causes get their own result codes, so callers can tell a refused path from a
      // missing folder.
      if (errno == EACCES || errno == EPERM || errno == EROFS) return E_ACCESSDENIED;
      if (errno == ENOENT || errno == ENOTDIR) return STG_E_PATHNOTFOUND;
      return E_FAIL;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered data may reach the disk as late as fclose, so its result counts too. The &= form
    // calls fclose even after a short write, which keeps the file from staying open.
    written &= std::fclose(file) == 0;
    return written ? S_OK : STG_E_WRITEFAULT;
  }
  IUnknown* unknown = UnknownOf(v);
  if (!unknown) return E_INVALIDARG;
  ComPtr<IXMLDOMDocument> other;
  if (unknown->QueryInterface(IidOf<IXMLDOMDocument>(), other.OutVoid()) == S_OK && other) {
    std::string text = NodeXml(XmlNode());
    xmlNodePtr node = NodeOf(other.Get());
    // A document of this library is loaded through its owner directly. The S_FALSE of a failed
    // parse becomes E_FAIL, since save has no success flag to report it with.
    if (node && node->type == XML_DOCUMENT_NODE)
      return OwnerOf(node)->LoadBytes(text, true, u"") == S_OK ? S_OK : E_FAIL;
    Bstr xml = Bstr::FromUtf8(text);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = other->loadXML(xml, &loaded);
    if (FAILED(hr)) return hr;
    // loadXML can return S_FALSE for a failed parse, which passes the test above, so the flag
    // decides.
    return loaded ? S_OK : E_FAIL;
  }
  ComPtr<ISequentialStream> stream = StreamOf(unknown);
  if (!stream) return E_INVALIDARG;
  // The bytes go to the stream as they are made, never whole in memory besides it.
  struct Sink {
    ISequentialStream* stream;
    // The callback can return just an int, so the stream's real error is kept here for save to
    // return.
    HRESULT result = S_OK;
  } sink{stream.Get()};
  // Called with each piece of output. Returning -1 reports the failure to the writer, and a
  // negative length is treated as no bytes.
  auto write = [](void* context, const char* bytes, int length) -> int {
    auto* into = static_cast<Sink*>(context);
    into->result =
        WriteStream(into->stream, std::string_view(bytes, static_cast<size_t>(std::max(length, 0))));
    return FAILED(into->result) ? -1 : length;
  };
  HRESULT hr = WriteDocument(doc(), write, &sink);
  // The stream's own error goes first, as it says more than the writer's general failure.
  if (FAILED(sink.result)) return sink.result;
  return hr;
}

// In libxml2 the internal subset stands for the DOCTYPE, and it is null when the document has
// none.
HRESULT STDMETHODCALLTYPE DomDocument::get_doctype(IXMLDOMDocumentType** doctype) {
  DomLock lock;
  return WrapNode(reinterpret_cast<xmlNodePtr>(doc()->intSubset), doctype);
}

// Takes no lock: the object has no state and is made new for each call, without touching the tree.
HRESULT STDMETHODCALLTYPE DomDocument::get_implementation(IXMLDOMImplementation** implementation) {
  return DomImplementation::CreateInstance(nullptr, IidOf<IXMLDOMImplementation>(),
                                           reinterpret_cast<void**>(implementation));
}

HRESULT STDMETHODCALLTYPE DomDocument::get_documentElement(IXMLDOMElement** element) {
  DomLock lock;
  return WrapNode(xmlDocGetRootElement(doc()), element);
}

// Replaces, adds or removes the root element. Null removes it, and the comments and processing
// instructions around it stay.
HRESULT STDMETHODCALLTYPE DomDocument::putref_documentElement(IXMLDOMElement* element) {
  DomLock lock;
  xmlNodePtr root = xmlDocGetRootElement(doc());
  ComPtr<IXMLDOMNode> current;
  // The reference in current keeps the old root in use while it is taken out of the tree below.
  HRESULT hr = WrapNode(root, current.Out());
  if (FAILED(hr)) return hr;
  if (!element) {
    if (root) DetachNode(root);
    return S_OK;
  }
  xmlNodePtr node = NodeOf(element);
  if (!node || node->type != XML_ELEMENT_NODE) return E_INVALIDARG;
  // Setting the root that is already there must do nothing, since a replacement would have to take
  // out the node it puts in.
  if (node == root) return S_OK;
  ComPtr<IXMLDOMNode> added;
  hr = element->QueryInterface(IidOf<IXMLDOMNode>(), added.OutVoid());
  if (FAILED(hr)) return hr;
  // Replacing puts the new root in the old one's place among its siblings, where appending would
  // move it behind them.
  if (root) return NodeReplaceChild(XmlNode(), added.Get(), current.Get(), nullptr);
  return NodeAppendChild(XmlNode(), added.Get(), nullptr);
}

// The name is stored whole, so "a:b" makes an element with that name and no namespace. createNode
// is the way to give it one. The new element has no parent until the caller inserts it.
HRESULT STDMETHODCALLTYPE DomDocument::createElement(BSTR tag_name, IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  DomLock lock;
  std::string name = Utf8Of(tag_name);
  if (!IsValidName(name)) return ReportError(E_FAIL, u"The element name is not a valid XML name.");
  xmlNodePtr node = xmlNewDocNode(doc(), nullptr, BAD_CAST name.c_str(), nullptr);
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, element);
  // Without a wrapper nobody would own the node, so it is freed here. The other creators do the
  // same.
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createDocumentFragment(IXMLDOMDocumentFragment** fragment) {
  if (!fragment) return E_INVALIDARG;
  *fragment = nullptr;
  DomLock lock;
  xmlNodePtr node = xmlNewDocFragment(doc());
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, fragment);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createTextNode(BSTR data, IXMLDOMText** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  DomLock lock;
  std::string content = Utf8Of(data);
  // This libxml2 call stores the characters as they are, so an ampersand in the data stays plain
  // text and does not start an entity.
  xmlNodePtr node = xmlNewDocTextLen(doc(), BAD_CAST content.data(), static_cast<int>(content.size()));
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, text);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createComment(BSTR data, IXMLDOMComment** comment) {
  if (!comment) return E_INVALIDARG;
  *comment = nullptr;
  DomLock lock;
  std::string content = Utf8Of(data);
  xmlNodePtr node = xmlNewDocComment(doc(), BAD_CAST content.c_str());
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, comment);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) {
  if (!cdata) return E_INVALIDARG;
  *cdata = nullptr;
  DomLock lock;
  std::string content = Utf8Of(data);
  xmlNodePtr node = xmlNewCDataBlock(doc(), BAD_CAST content.data(), static_cast<int>(content.size()));
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, cdata);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createProcessingInstruction(BSTR target, BSTR data,
                                                                   IXMLDOMProcessingInstruction** pi) {
  if (!pi) return E_INVALIDARG;
  *pi = nullptr;
  DomLock lock;
  std::string name = Utf8Of(target);
  // The target becomes the node's name, so it must be a valid XML name, while the data is free
  // text.
  if (!IsValidName(name)) return ReportError(E_FAIL, u"The target is not a valid XML name.");
  std::string content = Utf8Of(data);
  xmlNodePtr node = xmlNewDocPI(doc(), BAD_CAST name.c_str(), BAD_CAST content.c_str());
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, pi);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
  if (!attribute) return E_INVALIDARG;
  *attribute = nullptr;
  DomLock lock;
  std::string qname = Utf8Of(name);
  if (!IsValidName(qname)) return ReportError(E_FAIL, u"The attribute name is not a valid XML name.");
  // A null value leaves the attribute without children, which reads as an empty string until
  // put_value. It belongs to no element until setAttributeNode.
  xmlNodePtr node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc(), BAD_CAST qname.c_str(), nullptr));
  if (!node) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(node, attribute);
  if (FAILED(hr)) FreeIfUnused(node);
  return hr;
}

HRESULT STDMETHODCALLTYPE DomDocument::createEntityReference(BSTR, IXMLDOMEntityReference** reference) {
  if (reference) *reference = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE DomDocument::getElementsByTagName(BSTR tag_name, IXMLDOMNodeList** elements) {
  if (!elements) return E_INVALIDARG;
  DomLock lock;
  return NewSnapshotList(ElementsByTagName(XmlNode(), Utf8Of(tag_name)), elements);
}

// Makes a node of the kind asked for. The name matters for elements, attributes and processing
// instructions, and the namespace for the first two; the other kinds ignore both and start empty.
HRESULT STDMETHODCALLTYPE DomDocument::createNode(VARIANT type, BSTR name, BSTR namespace_uri,
                                                  IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  DOMNodeType kind = NODE_INVALID;
  if (!NodeTypeOf(type, &kind)) return E_INVALIDARG;
  DomLock lock;
  std::string qname = Utf8Of(name);
  std::string uri = Utf8Of(namespace_uri);
  std::string prefix;
  std::string local;
  SplitQName(qname, &prefix, &local);
  xmlNodePtr created = nullptr;
  switch (kind) {
    case NODE_ELEMENT:
      if (!IsValidName(qname)) return ReportError(E_FAIL, u"The element name is not a valid XML name.");
      // Without a namespace the whole name is kept, colon included, just as createElement does.
      if (uri.empty()) {
        created = xmlNewDocNode(doc(), nullptr, BAD_CAST qname.c_str(), nullptr);
        break;
      }
      if (!IsValidQName(qname))
        return ReportError(E_FAIL, u"The element name is not a valid qualified name.");
      // With a namespace the node stores the local name, and the prefix goes into a declaration on
      // the element itself. For "a:b" the element is called "b" and declares "a", so it is
      // complete even before it has a parent.
      created = xmlNewDocNode(doc(), nullptr, BAD_CAST local.c_str(), nullptr);
      if (created) {
        xmlNsPtr ns =
            xmlNewNs(created, BAD_CAST uri.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        if (!ns) {
          // No wrapper exists yet, so the node is freed directly.
          xmlFreeNode(created);
          return ReportError(E_FAIL, u"The namespace cannot be declared with that prefix.");
        }
        xmlSetNs(created, ns);
      }
      break;
    case NODE_ATTRIBUTE:
      if (!IsValidName(qname)) return ReportError(E_FAIL, u"The attribute name is not a valid XML name.");
      if (uri.empty()) {
        created = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc(), BAD_CAST qname.c_str(), nullptr));
        break;
      }
      if (!IsValidQName(qname))
        return ReportError(E_FAIL, u"The attribute name is not a valid qualified name.");
      // An attribute cannot carry a declaration in libxml2. Its namespace therefore comes from the
      // document, and an element need not exist yet.
      created = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc(), BAD_CAST local.c_str(), nullptr));
      if (created)
        created->ns = DocumentNamespace(doc(), BAD_CAST uri.c_str(),
                                        prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
      break;
    case NODE_TEXT:
      created = xmlNewDocText(doc(), BAD_CAST "");
      break;
    case NODE_CDATA_SECTION:
      created = xmlNewCDataBlock(doc(), BAD_CAST "", 0);
      break;
    case NODE_COMMENT:
      created = xmlNewDocComment(doc(), BAD_CAST "");
      break;
    case NODE_PROCESSING_INSTRUCTION:
      if (!IsValidName(qname)) return ReportError(E_FAIL, u"The target is not a valid XML name.");
      created = xmlNewDocPI(doc(), BAD_CAST qname.c_str(), nullptr);
      break;
    case NODE_DOCUMENT_FRAGMENT:
      created = xmlNewDocFragment(doc());
      break;
    default:
      return E_INVALIDARG;
  }
  // Shared by the cases above: one that left created null ran out of memory, since bad names and
  // kinds have returned before.
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = WrapNode(created, node);
  if (FAILED(hr)) FreeIfUnused(created);
  return hr;
}

// No lookup is made: the answer is "not found", with S_FALSE and a null node.
HRESULT STDMETHODCALLTYPE DomDocument::nodeFromID(BSTR, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return S_FALSE;
}

// load and loadXML finish their work before they return, so a caller sees the same final state at
// any time.
HRESULT STDMETHODCALLTYPE DomDocument::get_readyState(LONG* state) {
  if (!state) return E_INVALIDARG;
  *state = 4;
  return S_OK;
}

// Hands out the object of the latest load. The next load puts a new one in its place, so a caller
// that keeps this one still sees the error it asked for.
HRESULT STDMETHODCALLTYPE DomDocument::get_parseError(IXMLDOMParseError** error) {
  if (!error) return E_INVALIDARG;
  DomLock lock;
  return parse_error_.CopyTo(error);
}

HRESULT STDMETHODCALLTYPE DomDocument::get_url(BSTR* url) {
  if (!url) return E_INVALIDARG;
  *url = nullptr;
  DomLock lock;
  // No address is stored before the first load, or after one from text, an array or a stream.
  if (url_.empty()) return S_FALSE;
  *url = SysAllocStringLen(url_.data(), static_cast<UINT>(url_.size()));
  return *url ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE DomDocument::get_async(VARIANT_BOOL* async) {
  if (!async) return E_INVALIDARG;
  *async = async_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The flag is kept for get_async. load does its work within the call whatever it says.
HRESULT STDMETHODCALLTYPE DomDocument::put_async(VARIANT_BOOL async) {
  async_ = async != VARIANT_FALSE;
  return S_OK;
}

// No load is pending after load returns, so there is nothing to stop.
HRESULT STDMETHODCALLTYPE DomDocument::abort() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::get_validateOnParse(VARIANT_BOOL* validate) {
  if (!validate) return E_INVALIDARG;
  *validate = validate_on_parse_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The value is stored and given back. LoadBytes does not pass it to the parser.
HRESULT STDMETHODCALLTYPE DomDocument::put_validateOnParse(VARIANT_BOOL validate) {
  validate_on_parse_ = validate != VARIANT_FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::get_resolveExternals(VARIANT_BOOL* resolve) {
  if (!resolve) return E_INVALIDARG;
  *resolve = resolve_externals_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::put_resolveExternals(VARIANT_BOOL resolve) {
  resolve_externals_ = resolve != VARIANT_FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::get_preserveWhiteSpace(VARIANT_BOOL* preserve) {
  if (!preserve) return E_INVALIDARG;
  *preserve = preserve_white_space_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Read by the next load. The current tree keeps the whitespace it was parsed with.
HRESULT STDMETHODCALLTYPE DomDocument::put_preserveWhiteSpace(VARIANT_BOOL preserve) {
  preserve_white_space_ = preserve != VARIANT_FALSE;
  return S_OK;
}

// The three event setters accept a handler without keeping it, so pages and scripts that set one
// go on working.
HRESULT STDMETHODCALLTYPE DomDocument::put_onreadystatechange(VARIANT) {
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DomDocument::put_ondataavailable(VARIANT) {
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DomDocument::put_ontransformnode(VARIANT) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::get_namespaces(IXMLDOMSchemaCollection** namespaces) {
  if (namespaces) *namespaces = nullptr;
  return E_NOTIMPL;
}

// Reports that no schema collection is set: VT_NULL with S_FALSE.
HRESULT STDMETHODCALLTYPE DomDocument::get_schemas(VARIANT* schemas) {
  if (!schemas) return E_INVALIDARG;
  VariantInit(schemas);
  schemas->vt = VT_NULL;
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE DomDocument::putref_schemas(VARIANT) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE DomDocument::validate(IXMLDOMParseError** error) {
  if (error) *error = nullptr;
  return E_NOTIMPL;
}

// Names are matched without regard to case. The first groups change how this document selects or
// parses, and the names in the table are just converted and kept. Unknown names are an error.
HRESULT STDMETHODCALLTYPE DomDocument::setProperty(BSTR name, VARIANT value) {
  DomLock lock;
  const VARIANT* v = Dereference(&value);
  if (SameName(name, u"SelectionLanguage")) {
    if (v->vt != VT_BSTR) return E_FAIL;
    if (SameName(v->bstrVal, u"XPath")) {
      // The fixed spelling is stored, so getProperty returns "XPath" even when the caller wrote
      // "xpath".
      selection_language_ = u"XPath";
    } else if (SameName(v->bstrVal, u"XSLPattern")) {
      selection_language_ = u"XSLPattern";
    } else {
      return ReportError(E_FAIL, u"The selection language is not supported.");
    }
    return S_OK;
  }
  if (SameName(name, u"SelectionNamespaces")) {
    if (v->vt != VT_BSTR) return E_FAIL;
    std::u16string text(v->bstrVal ? std::u16string_view(v->bstrVal, SysStringLen(v->bstrVal))
                                   : std::u16string_view());
    std::vector<SelectionNamespace> parsed;
    // The text is parsed into a local list first, so malformed declarations leave the earlier
    // setting as it was.
    if (!ParseSelectionNamespaces(text, &parsed))
      return ReportError(E_FAIL, u"SelectionNamespaces must be namespace declarations.");
    // Both forms are kept together: the list for use, and the text so that getProperty can return
    // exactly what was set.
    selection_namespaces_ = std::move(parsed);
    selection_namespaces_text_ = std::move(text);
    return S_OK;
  }
  if (SameName(name, u"ProhibitDTD") || SameName(name, u"ProhibitExternalEntities")) {
    Variant flag;
    // Anything that converts to a boolean is accepted, such as the number 1. LoadBytes reads both
    // flags, so a change counts from the next load.
    if (FAILED(VariantChangeTypeEx(&flag, v, 0x0409, 0, VT_BOOL))) return E_FAIL;
    (SameName(name, u"ProhibitDTD") ? prohibit_dtd_ : prohibit_external_entities_) =
        flag.boolVal != VARIANT_FALSE;
    return S_OK;
  }
  const KeptProperty* kept = FindKeptProperty(name);
  if (!kept) return ReportError(E_FAIL, u"The property name is not known.");
  Variant converted;
  if (FAILED(VariantChangeTypeEx(&converted, v, 0x0409, 0, kept->type))) return E_FAIL;
  // The table's spelling is the key, not the caller's, so "maxxmlsize" and "MaxXMLSize" share one
  // entry and a second set overwrites the first.
  for (auto& [kept_name, kept_value] : kept_properties_) {
    if (kept_name == kept->name) {
      kept_value = std::move(converted);
      return S_OK;
    }
  }
  kept_properties_.emplace_back(kept->name, std::move(converted));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DomDocument::getProperty(BSTR name, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  DomLock lock;
  if (SameName(name, u"SelectionLanguage")) {
    // The variant built here owns a new string, and Detach passes it to the caller, who has to
    // clear it.
    Variant text{std::u16string_view(selection_language_)};
    *value = text.Detach();
    return S_OK;
  }
  if (SameName(name, u"SelectionNamespaces")) {
    Variant text{std::u16string_view(selection_namespaces_text_)};
    *value = text.Detach();
    return S_OK;
  }
  if (SameName(name, u"ProhibitDTD") || SameName(name, u"ProhibitExternalEntities")) {
    value->vt = VT_BOOL;
    const bool flag = SameName(name, u"ProhibitDTD") ? prohibit_dtd_ : prohibit_external_entities_;
    value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  const KeptProperty* kept = FindKeptProperty(name);
  if (!kept) return ReportError(E_FAIL, u"The property name is not known.");
  // A value that was set wins over the default. The caller gets a copy, so clearing it does not
  // affect the kept one.
  for (const auto& [kept_name, kept_value] : kept_properties_)
    if (kept_name == kept->name) return VariantCopy(value, &kept_value);
  if (kept->type == VT_BOOL) {
    value->vt = VT_BOOL;
    value->boolVal = kept->default_value ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    value->vt = VT_I4;
    value->lVal = kept->default_value;
  }
  return S_OK;
}

namespace {

// The plain and the free-threaded class of a version share one creator, so they differ by
// identifier and names alone. The two creators differ in the version flag they pass on.
constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_DOMDocument40,
     .prog_id = u"Msxml2.DOMDocument.4.0",
     .description = u"XML DOM Document 4.0",
     .threading_model = u"Both",
     .create = &DomDocument::CreateInstance40,
     .registered = false},
    {.clsid = &CLSID_FreeThreadedDOMDocument40,
     .prog_id = u"Msxml2.FreeThreadedDOMDocument.4.0",
     .description = u"Free Threaded XML DOM Document 4.0",
     .threading_model = u"Both",
     .create = &DomDocument::CreateInstance40,
     .registered = false},
    {.clsid = &CLSID_DOMDocument30,
     .prog_id = u"Msxml2.DOMDocument.3.0",
     .description = u"XML DOM Document 3.0",
     .threading_model = u"Both",
     .create = &DomDocument::CreateInstance30,
     .registered = false},
    {.clsid = &CLSID_FreeThreadedDOMDocument30,
     .prog_id = u"Msxml2.FreeThreadedDOMDocument.3.0",
     .description = u"Free Threaded XML DOM Document 3.0",
     .threading_model = u"Both",
     .create = &DomDocument::CreateInstance30,
     .registered = false},
};

// Runs when the library is loaded.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterBuiltinClasses(kClasses);
  return true;
}();

}  // namespace

}  // namespace zelvo::xml::dom

// Gives C++ callers a version 4 document without going through class lookup. The caller owns the
// one reference it returns, and on failure *document is null.
HRESULT CreateDomDocument(IXMLDOMDocument2** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  ComPtr<IXMLDOMDocument2> created;
  HRESULT hr =
      zelvo::xml::dom::DomDocument::CreateInstance40(nullptr, IidOf<IXMLDOMDocument2>(), created.OutVoid());
  if (FAILED(hr)) return hr;
  // Switched off for the caller, who would otherwise see whatever default the document starts
  // with.
  created->put_async(VARIANT_FALSE);
  *document = created.Detach();
  return S_OK;
}
