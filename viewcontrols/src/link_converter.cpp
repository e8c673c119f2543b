/*
 * Rewrites the links of stored HTML pages so that they address their targets by identifier instead
 * of by file name, and keeps a tab-separated log of what it found. Run indexes the targets, then
 * takes each page through one pass per tag row: a link is read, resolved to a target, rebuilt,
 * logged and handed to the page's checker. The name index must exist before a page is converted,
 * since resolving and folder tests search it. Each page is flushed or aborted on its own; the log
 * is stored after the last page, and images marked along the way are renamed at the end.
 */
#include "viewcontrols/src/link_converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/hyperlinks/hyperlink_checker.h"
#include "common/shared/zhtml_scanner.h"
#include "common/shared/zpersist.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"

namespace zelvo::zctldgm {
namespace {

// Links are put in upper case before they are searched, so these two patterns must be in upper
// case to match.
constexpr std::string_view kKnowledgeBasePage = "DIAGRAM.ZHT?ID=";
constexpr std::string_view kKnowledgeBaseContent = "CGI-BIN/LUMERON.DLL?";
constexpr std::string_view kNotInBase = "No pertenece al repocitorio de ZELVO.";
constexpr std::string_view kNullIdText = "0x00000000000000000000000000000000";
// An identifier is 128 bits, four to a hexadecimal digit.
constexpr size_t kIdDigits = 32;
constexpr ZID kXlsFormat = ZIdKey(".xls");
/// The server's code for a name already taken under the same parent, class and state.
constexpr HRESULT kNameTaken = static_cast<HRESULT>(0xC1000016u);
/// How many names a log tries before its failure ends the run.
constexpr int kMaxLogNameAttempts = 20;
/// An anchor's inner text may run to the end of a page: the log and the checker get this many
/// bytes of it at most.
constexpr size_t kLinkTextLimit = 1024;

// Source tags ("frame", "iframe", "img", "msimg") come first, then the reference tags ("a",
// "area"), each group in the order of its names.
struct TagRow {
  const char* tag;
  const char* attribute;
  bool source;
};
// Each row costs one pass over the page, and a pass reads the text as the passes before it left
// it.
constexpr TagRow kTags[] = {
    {"frame", "src", true},   {"iframe", "src", true}, {"img", "src", true},
    {"msimg", "mssrc", true}, {"a", "href", false},    {"area", "href", false},
};

/// Whether the name stands at at, letters compared without regard to case.
bool FindAt(const char* text, std::string_view name, uint32_t at, uint32_t end) {
  uint32_t found = 0;
  const uint32_t size = static_cast<uint32_t>(name.size());
  // Callers hand a std::string's view: its data is NUL-terminated, as the search wants.
  return at <= end && end - at >= size && ZFindTextNoCase(text, name.data(), at, at + size, &found);
}

/// The first c in [from, to). Punctuation has no case, so a plain byte search does.
bool FindChar(const char* text, char c, uint32_t from, uint32_t to, uint32_t* found) {
  // Callers pass the position after a character, which may already be the end; without this test a
  // start past the end would wrap the unsigned length below.
  if (from >= to) return false;
  const void* at = std::memchr(text + from, c, to - from);
  if (!at) return false;
  *found = static_cast<uint32_t>(static_cast<const char*>(at) - text);
  return true;
}

// Changes only a to z and never the length, so the bytes of accented characters pass untouched and
// an offset found in the upper-case link also holds in the raw one.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// The 32 characters at at when they are hexadecimal digits, else empty.
std::string IdDigitsAt(const std::string& link, size_t at) {
  // The first test keeps the subtraction from wrapping when at lies past the end.
  if (at > link.size() || link.size() - at < kIdDigits) return {};
  std::string digits = link.substr(at, kIdDigits);
  // One wrong character rejects the whole text; characters after the 32nd are not looked at.
  return std::all_of(digits.begin(), digits.end(), IsHexDigit) ? digits : std::string();
}

// Checks the shape only: each lead byte must be followed by the number of continuation bytes it
// announces. Empty text passes.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // Plain ASCII never gets in here, so the result is false: either the byte cannot lead a
    // character (0x80 gives 4), or the text ends too early (0xE9 as the last byte still wants two
    // more).
    if (extra == 4 || text.size() - i <= extra) return extra == 0;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

/// Page bytes as text: UTF-8 when they read as such, else Windows-1252.
std::u16string DecodeText(std::string_view bytes) {
  return IsValidUtf8(bytes) ? Utf8ToUtf16(bytes) : AnsiToUtf16(bytes);
}

// Takes the length from the BSTR, not from the first zero character, and reads a null as empty
// text.
std::u16string ToText(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The name after the last separator, up to its last dot: "DOCS/PAGE.V2.HTM" gives "PAGE.V2". A
// name without a dot gives empty text, which ResolveTarget takes as not resolvable.
std::string FileTitleOf(const std::string& link) {
  const size_t slash = link.find_last_of("/\\");
  const std::string name = slash == link.npos ? link : link.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == name.npos ? std::string() : name.substr(0, dot);
}

// Only the folder directly above the file: for "A/B/C.HTM" the last separator is at 3 and the one
// before it at 1, which leaves "B". "B/C.HTM" also gives "B", while "C.HTM" and "/C.HTM" give
// empty text.
std::string FolderOf(const std::string& link) {
  const size_t last = link.find_last_of("/\\");
  if (last == link.npos) return {};
  size_t start = 0;
  for (size_t i = last; i > 0; --i) {
    if (IsSeparator(link[i - 1])) {
      start = i;
      break;
    }
  }
  return link.substr(start, last - start);
}

// All that follows the last dot must be the extension, so "P.PNG?X=1" does not count as an image.
bool IsImageFile(const std::string& link) {
  const size_t dot = link.rfind('.');
  if (dot == link.npos) return false;
  std::string extension = link.substr(dot);
  for (char& c : extension) c = UpperAscii(c);
  return extension == ".JPG" || extension == ".GIF" || extension == ".PNG";
}

// The two link forms: source tags ask for the content itself, reference tags for the page that
// shows the object. link is the upper-case form used for searching, raw the same text in its
// written case.
std::string BuildLink(bool source, const std::string& id_text, const std::string& link,
                      const std::string& raw) {
  if (source) {
    // The ampersands are written as entities because the result goes straight into an HTML
    // attribute value.
    std::string built = "cgi-bin/lumeron.dll?Handler=Content&amp;Id=" + id_text;
    static constexpr std::pair<const char*, const char*> kOpen[] = {{".JPG", "&amp;Open=.jpg"},
                                                                    {".GIF", "&amp;Open=.gif"},
                                                                    {".PNG", "&amp;Open=.png"},
                                                                    {".BMP", "&amp;Open=.bmp"}};
    for (const auto& [extension, open] : kOpen) {
      // The extension may stand anywhere after the first character, so one followed by a query is
      // still recognised; the first row that matches decides.
      if (link.find(extension, 1) != link.npos) return built + open;
    }
    return built;
  }
  std::string built = "diagram.zht?Id=" + id_text;
  // The fragment names an anchor, which is case-sensitive: it keeps the case it was written in.
  const size_t hash = link.rfind('#');
  // The offset found in link is used on raw, which works because both have the same length:
  // "Docs/Page.htm#Top" ends as "diagram.zht?Id=" plus the identifier plus "#Top". A link that is
  // only a fragment has its hash at 0 and gets none.
  if (hash != link.npos && hash > 1) built += raw.substr(hash);
  return built;
}

/// The first match of a pattern at or after a position, remembered: the anchors of one pass come
/// in page order and may share one long inner text, so each stretch of the page is searched once.
class ForwardSearch {
 public:
  explicit ForwardSearch(const char* pattern)
      : pattern_(pattern), size_(static_cast<uint32_t>(std::strlen(pattern))) {}

  /// Whether the pattern lies wholly inside [from, to) of text, which has length bytes.
  bool Within(const char* text, uint32_t from, uint32_t to, uint32_t length) {
    // The remembered answer holds while from lies between the start of the last search and its
    // hit. After a search from 100 with a hit at 500, a call from 300 reuses it and one from 600
    // searches again. A search without a hit answers all later starts too. This needs the same
    // text in each call, so every pass makes its own searches.
    if (!searched_ || from < searched_from_ || (found_ && from > found_at_)) {
      searched_ = true;
      searched_from_ = from;
      // Searches to the end of the page, not just to the end of this anchor: a hit further on is
      // kept for the anchors that follow.
      found_ = ZFindTextNoCase(text, pattern_, from, length, &found_at_);
    }
    // The whole pattern must fit: with 4 bytes found at 496, an end of 500 is enough and 499 is
    // not. Comparing first keeps the subtraction from wrapping.
    return found_ && found_at_ <= to && to - found_at_ >= size_;
  }

 private:
  const char* pattern_;
  uint32_t size_;
  bool searched_ = false;
  bool found_ = false;
  uint32_t searched_from_ = 0;
  uint32_t found_at_ = 0;
};

/// The inner text of an anchor as the log and the checker get it: at most kLinkTextLimit bytes,
/// cut before a character that the cut would split.
std::string_view BoundedLinkText(std::string_view inner) {
  if (inner.size() <= kLinkTextLimit) return inner;
  size_t cut = kLinkTextLimit;
  // A UTF-8 character has at most three continuation bytes, hence three steps back. When a
  // two-byte character fills bytes 1023 and 1024, the cut moves from 1024 to 1023 and the
  // character is left out whole.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(inner[cut]) >> 6) == 2; ++back) --cut;
  return inner.substr(0, cut);
}

// Source tags have no inner text, but they always come with image set, so the wording for an
// external address is left to anchors with nothing between their tags.
std::string LinkTextOf(bool image, std::string_view text) {
  if (image) return "(IMAGEN)";
  return text.empty() ? std::string(" Direccion externa.") : std::string(text);
}

std::string CheckerTextOf(bool image, std::string_view text) {
  if (image) return "IMAGEN";
  return text.empty() ? std::string("Direccion externa a zelvo.") : std::string(text);
}

/// The full display name followed by the format text (".htm"), or empty when it cannot be read.
HRESULT ObjectPath(IZObject* object, std::u16string* path) {
  Bstr name, format;
  HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  // A failure leaves *path as the caller had it, so callers must look at the result before using
  // it.
  if (FAILED(hr)) return hr;
  // The format is optional: without it the path simply carries no extension.
  if (FAILED(object->GetString(ZMASK_FORMAT, format.Out()))) format = Bstr();
  *path = ToText(name.Get()) + ToText(format.Get());
  return S_OK;
}

std::string IdText(REFZID id) {
  Bstr text;
  // Empty text tells ResolveTarget's callers that there is no target, so the link is then left as
  // it is.
  if (FAILED(ZIdToText(id, text.Out(), false))) return {};
  return Utf16ToUtf8(ToText(text.Get()));
}

HRESULT NewStream(std::string_view bytes, ComPtr<IStream>* stream) {
  // TRUE hands the memory to the stream, which frees it on its last release; there is no handle to
  // free here.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream->Out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  if (!bytes.empty()) {
    hr = (*stream)->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
  }
  // Writing leaves the position at the end; without the way back a reader starting at the current
  // position would get no bytes.
  LARGE_INTEGER start{};
  return (*stream)->Seek(start, STREAM_SEEK_SET, nullptr);
}

/// The hyperlink checker behind the converter's view of a checker.
class HyperlinkCheck final : public ZLinkCheck {
 public:
  HyperlinkCheck(IZWorkspace* workspace, REFZID id, std::u16string_view name)
      : checker_(workspace, id, name) {}
  HRESULT LoadLinks() override { return checker_.LoadLinks(); }
  void SetLinkText(std::u16string_view text) override { checker_.SetLinkText(text); }
  HRESULT CheckLink(std::u16string_view link) override { return checker_.CheckLink(link); }

 private:
  hyperlinks::CZHyperlinkChecker checker_;
};

}  // namespace

std::unique_ptr<ZLinkCheck> MakeHyperlinkCheck(IZWorkspace* workspace, REFZID id, std::u16string_view name) {
  return std::make_unique<HyperlinkCheck>(workspace, id, name);
}

// ---- The scanner.

bool IsBlankChar(char c) {
  // A zero byte counts as a blank, so a page that holds some is scanned on past them rather than
  // cut short.
  return c == 0 || c == 9 || c == 10 || c == 13 || c == 32;
}

// False means the end was reached, and *at then equals end; callers must not read text[*at] in
// that case.
bool SkipBlanks(const char* text, uint32_t* at, uint32_t end) {
  while (*at < end && IsBlankChar(text[*at])) ++*at;
  return *at < end;
}

bool SkipToBlank(const char* text, uint32_t* at, uint32_t end) {
  while (*at < end && !IsBlankChar(text[*at])) ++*at;
  return *at < end;
}

// Finds the next opening tag of this name that has something after it. area_at gets the first byte
// past the name and its blanks, close_at the closing bracket, so the attributes lie in [area_at,
// close_at).
bool FindTagAttribute(const char* text, std::string_view tag, uint32_t from, uint32_t length,
                      uint32_t* area_at, uint32_t* close_at) {
  const uint32_t size = static_cast<uint32_t>(tag.size());
  // The size is tested first because length - size - 1 is unsigned and would wrap on a page
  // shorter than the tag.
  if (length < size + 1 || from >= length - size - 1) return false;
  const std::string name(tag);
  uint32_t at = from;
  while (at < length - size - 1) {
    uint32_t open = 0;
    if (!FindChar(text, '<', at, length, &open)) return false;
    at = open + 1;
    if (!SkipBlanks(text, &at, length)) return false;
    // On a mismatch the search goes on from here, past the bracket just tried, so each round moves
    // forward.
    if (!FindAt(text, name, at, length)) continue;
    at += size;
    // A blank must follow the name: this keeps "<area" from matching "a", and passes over "<a>",
    // which has no attributes to read.
    if (at >= length || !IsBlankChar(text[at])) continue;
    if (!SkipBlanks(text, &at, length)) return false;
    uint32_t close = 0;
    if (!FindChar(text, '>', at, length, &close)) return false;
    *area_at = at;
    *close_at = close;
    return true;
  }
  return false;
}

// Walks the attribute area and returns the value as offsets into text, without its quotes. False
// means there is no value to work with, and the caller then leaves the tag alone.
bool ReadAttributeValue(const char* text, std::string_view attribute, uint32_t from, uint32_t end,
                        uint32_t* value_at, uint32_t* value_end) {
  const std::string name(attribute);
  const uint32_t size = static_cast<uint32_t>(name.size());
  uint32_t at = from;
  while (at < end) {
    const char c = text[at];
    // Quoted text of other attributes is jumped over whole, so in alt="src=x" src="p.gif" only the
    // second src is seen. A quote that never closes ends the search.
    if (c == '"' || c == '\'') {
      uint32_t closing = 0;
      if (!FindChar(text, c, at + 1, end, &closing)) return false;
      at = closing + 1;
      continue;
    }
    if (!FindAt(text, name, at, end)) {
      ++at;
      continue;
    }
    at += size;
    // The name without an equals sign is no assignment; the walk goes on after it.
    if (!SkipBlanks(text, &at, end) || text[at] != '=') continue;
    ++at;
    if (!SkipBlanks(text, &at, end)) return false;
    const char first = text[at];
    if (first != '"' && first != '\'') {
      *value_at = at;
      // An unquoted value ends at a blank or with the tag, so the result does not matter: in <a
      // href=x.htm> the value runs up to end, the closing bracket.
      SkipToBlank(text, &at, end);
      *value_end = at;
      return true;
    }
    uint32_t start = at + 1;
    uint32_t closing = 0;
    if (!FindChar(text, first, start, end, &closing)) return false;
    // Blanks after the opening quote stay outside the value, so they remain in the page ahead of
    // the new link. A value of blanks only comes back empty, with start equal to closing.
    SkipBlanks(text, &start, closing);
    *value_at = start;
    *value_end = closing;
    return true;
  }
  return false;
}

// Finds the next closing tag of this name and returns the offset of its opening bracket, which is
// where the inner text ends. Blanks around the slash are accepted.
bool FindClosingTag(const char* text, std::string_view tag, uint32_t from, uint32_t length,
                    uint32_t* open_at) {
  const uint32_t size = static_cast<uint32_t>(tag.size());
  if (length < size + 1 || from >= length - size - 1) return false;
  const std::string name(tag);
  uint32_t at = from;
  while (at < length) {
    uint32_t open = 0;
    if (!FindChar(text, '<', at, length, &open)) return false;
    at = open + 1;
    // The look ahead uses its own position: after a failed try the search resumes right behind the
    // bracket and misses no tag that starts in between.
    uint32_t scan = at;
    if (!SkipBlanks(text, &scan, length) || text[scan] != '/') continue;
    ++scan;
    if (!SkipBlanks(text, &scan, length) || !FindAt(text, name, scan, length)) continue;
    scan += size;
    // The name must end here: "</abbr>" closes no "a".
    if (scan >= length || (!IsBlankChar(text[scan]) && text[scan] != '>')) continue;
    uint32_t close = 0;
    if (!FindChar(text, '>', scan, length, &close)) return false;
    *open_at = open;
    return true;
  }
  return false;
}

// ---- The converter.

CZLinkConverter::CZLinkConverter(IZWorkspace* workspace, ZLinkCheckFactory checker_factory)
    : workspace_(workspace), checker_factory_(std::move(checker_factory)) {
  // From here on the factory is never empty, and BeginChecks calls it without asking.
  if (!checker_factory_) checker_factory_ = MakeHyperlinkCheck;
}

CZLinkConverter::~CZLinkConverter() = default;

// Stops at the first failure and returns it. Pages flushed before that stay converted, but the log
// is then not stored and no image is renamed. With no sources nothing is written at all.
HRESULT CZLinkConverter::Run(IZObjects* sources, IZObjects* targets) {
  if (!sources || !targets || !workspace_) return E_UNEXPECTED;
  try {
    LONG count = 0;
    HRESULT hr = sources->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count > 0) {
      // Also sets the target collection that PathOf and RenameMarked search later.
      hr = BuildNameIndex(targets);
      if (SUCCEEDED(hr)) hr = WriteLogHeader(sources, targets);
    }
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      ComPtr<IZObject> source;
      hr = sources->get_Item(i, source.Out());
      if (FAILED(hr)) break;
      ZID format{};
      if (!source || FAILED(source->GetId(ZMASK_FORMAT, &format)) || !InlineIsEqualZID(format, ZKEY_HTM)) {
        // An object that is not an HTML page, or whose format cannot be read, is passed over;
        // clearing the error object keeps a stale error from reaching the caller of a run that
        // succeeds.
        SetErrorInfo(0, nullptr);
        hr = S_OK;
        continue;
      }
      hr = ConvertObject(source.Get());
      // The checker removes the relations the page no longer links as it goes: those removals
      // are stored with the page's content, or dropped with it.
      EndChecks();
      if (SUCCEEDED(hr)) hr = workspace_->Flush();
      if (FAILED(hr)) {
        // Drops what this page left pending; the pages before it were already flushed.
        workspace_->Abort();
        break;
      }
    }
    if (count > 0 && SUCCEEDED(hr)) {
      hr = SaveLog();
      // Renames come after the log because SaveLog may abort the workspace between two attempts,
      // which would drop renames still pending.
      if (SUCCEEDED(hr)) hr = RenameMarked();
    }
    return hr;
  } catch (const std::bad_alloc&) {
    // A page was being converted: its checker's removals and all else it left pending go.
    const bool converting = checker_ != nullptr;
    EndChecks();
    if (converting) workspace_->Abort();
    return E_OUTOFMEMORY;
  }
}

// Fills two views of the targets: names_ sorted by folded name for links, by_id_ sorted by
// identifier for parents. by_id_ holds addresses inside names_, so names_ must not change once
// this is done.
HRESULT CZLinkConverter::BuildNameIndex(IZObjects* targets) {
  if (!targets) return E_UNEXPECTED;
  targets_ = targets;
  names_.clear();
  by_id_.clear();
  // The cached paths belong to the former targets.
  paths_.clear();
  LONG count = 0;
  HRESULT hr = targets->get_Count(&count);
  if (FAILED(hr)) return hr;
  // A negative count would turn into a huge size without the lower bound of 0.
  names_.reserve(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> target;
    hr = targets->get_Item(i, target.Out());
    if (FAILED(hr)) break;
    if (!target) continue;
    Bstr name;
    Target entry{};
    hr = target->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
    if (SUCCEEDED(hr)) hr = target->GetId(ZMASK_ID, &entry.id);
    if (SUCCEEDED(hr)) hr = target->GetId(ZMASK_PARENT, &entry.parent);
    if (FAILED(hr)) break;
    // No link can name an object without a name, so it stays out of the index and is not found as
    // a parent either.
    if (SysStringLen(name.Get()) == 0) continue;
    entry.folded_name = FoldCase(ToText(name.Get()));
    names_.push_back(std::move(entry));
  }
  ZIdLess id_less;
  std::sort(names_.begin(), names_.end(), [&](const Target& a, const Target& b) {
    // Equal names are ordered by identifier, which ResolveTarget relies on when it falls back to
    // the first entry as the lowest.
    const int order = a.folded_name.compare(b.folded_name);
    return order != 0 ? order < 0 : id_less(a.id, b.id);
  });
  by_id_.reserve(names_.size());
  // The addresses are taken only after the sort above, which moves the entries.
  for (const Target& entry : names_) by_id_.push_back(&entry);
  std::sort(by_id_.begin(), by_id_.end(),
            [&](const Target* a, const Target* b) { return id_less(a->id, b->id); });
  return hr;
}

const CZLinkConverter::Target* CZLinkConverter::FindTarget(REFZID id) const {
  // The search gives the first entry not below the identifier, which may be another one, hence the
  // comparison that follows. Null means the object is not among the indexed targets.
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [](const Target* entry, REFZID key) { return ZIdLess()(entry->id, key); });
  return it != by_id_.end() && InlineIsEqualZID((*it)->id, id) ? *it : nullptr;
}

HRESULT CZLinkConverter::WriteLogHeader(IZObjects* sources, IZObjects* targets) {
  std::u16string path;
  ComPtr<IZObject> first;
  // The source path is informative only: when it cannot be read the header goes without that line.
  if (SUCCEEDED(sources->get_Item(0, first.Out())) && first && SUCCEEDED(ObjectPath(first.Get(), &path))) {
    log_ += "Origen : ";
    LogText(Utf16ToAnsi(path));
    log_ += "\n";
  }
  // Unlike the source, a failure to read or name the first target is returned, and Run then stops
  // before converting a page.
  HRESULT result = targets->get_Item(0, first.Out());
  if (SUCCEEDED(result) && first) {
    result = ObjectPath(first.Get(), &path);
    if (SUCCEEDED(result)) {
      log_ += "Destino : ";
      LogText(Utf16ToAnsi(path));
      log_ += "\n";
    }
  }
  DATE now = 0;
  ZGetCurrentDate(&now);
  Bstr date;
  if (SUCCEEDED(ZDateToText(now, date.Out()))) {
    log_ += "Fecha de Parseo : ";
    LogText(Utf16ToAnsi(ToText(date.Get())));
  }
  log_ += "\n \n";
  // Nine columns; ConvertTagLinks and LogKnowledgeBaseLink write their cells in this order and
  // number, so a new column needs a cell in each kind of row.
  log_ +=
      " Path y nombre del Archivo \t ID \t Hipervinculo \t Texto Link  \t Nombre del documento referenciado "
      "\t "
      "Convertida \t ID invocado \t Path Objeto invocado \t Hipervinculo ZELVO \n";
  return result;
}

HRESULT CZLinkConverter::BeginChecks(IZObject* object) {
  ZID id{};
  Bstr name;
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  // The checker can do without the page's name, but not without its identifier.
  if (FAILED(object->GetString(ZMASK_NAME, name.Out()))) name = Bstr();
  checker_ = checker_factory_(workspace_.Get(), id, ToText(name.Get()));
  if (!checker_) return E_OUTOFMEMORY;
  return checker_->LoadLinks();
}

// Prepares the log cells and the checker before the content is scanned, since each link found uses
// both at once.
HRESULT CZLinkConverter::ConvertObject(IZObject* object) {
  if (!object) return E_UNEXPECTED;
  std::u16string path;
  HRESULT hr = ObjectPath(object, &path);
  if (FAILED(hr)) return hr;
  ZID id{};
  hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  current_file_ = Utf16ToAnsi(path);
  current_id_ = IdText(id);
  hr = BeginChecks(object);
  if (FAILED(hr)) return hr;
  std::string content;
  hr = ReadContent(object, &content);
  if (FAILED(hr)) return hr;
  std::string converted;
  bool changed = false;
  hr = ConvertContent(object, content, &converted, &changed);
  if (FAILED(hr)) return hr;
  // A page without converted links is not written again, though Run still flushes what the checker
  // changed.
  return changed ? SaveContent(object, converted) : S_OK;
}

HRESULT CZLinkConverter::ReadContent(IZObject* object, std::string* content) {
  Bstr id;
  HRESULT hr = object->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> item;
  hr = query->CreateItem(item.Out());
  // The query asks for this one object by its identifier, with the content field added to what is
  // read.
  if (SUCCEEDED(hr)) hr = item->Create(Variant(u"Id"), zqlOpEqual, Variant(id.Get()));
  if (SUCCEEDED(hr)) hr = query->putref_Item(item.Get());
  if (SUCCEEDED(hr)) hr = query->AddFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  // The object already held takes the record just read: afterwards it answers its content.
  ComPtr<IZObjects> read;
  hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, read.Out());
  if (FAILED(hr)) return hr;
  read.Reset();
  ULONG_PTR length = 0;
  hr = object->GetLong(ZMASK_CONTENTLEN, &length);
  if (FAILED(hr)) return hr;
  content->clear();
  // An empty page has nothing to convert, and its address is not asked for.
  if (length == 0) return S_OK;
  // The scanner works with 32-bit offsets and keeps room past the end.
  if (length >= 0xFFFFFF00u) return E_OUTOFMEMORY;
  ULONG_PTR address = 0;
  // The content comes as an address in a number; the bytes are copied below, so the scan does not
  // depend on that memory.
  hr = object->GetLong(ZMASK_CONTENT, &address);
  if (FAILED(hr)) return hr;
  if (!address) return E_UNEXPECTED;
  content->assign(reinterpret_cast<const char*>(address), length);
  return S_OK;
}

HRESULT CZLinkConverter::ConvertContent(IZObject* object, std::string_view content, std::string* out,
                                        bool* changed) {
  if (!object || !out || !changed) return E_POINTER;
  if (content.size() >= 0xFFFFFF00u) return E_OUTOFMEMORY;
  *changed = false;
  try {
    std::string current(content);
    std::string next;
    for (const TagRow& row : kTags) {
      next.clear();
      bool pass_changed = false;
      const TagAttribute tag{row.tag, row.attribute, row.source};
      HRESULT hr = ConvertTagLinks(object, tag, current, &next, &pass_changed);
      if (FAILED(hr)) return hr;
      if (pass_changed) {
        // next holds a full page only when the pass changed something; otherwise current goes on
        // to the next pass as it is.
        current.swap(next);
        *changed = true;
      }
    }
    *out = std::move(current);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// One pass for one tag and attribute. Expects *out empty and *changed false; when no link is
// converted *out stays empty, and the caller must keep its own text.
HRESULT CZLinkConverter::ConvertTagLinks(IZObject* object, const TagAttribute& tag, std::string_view content,
                                         std::string* out, bool* changed) {
  const uint32_t length = static_cast<uint32_t>(content.size());
  if (length == 0) return S_OK;
  const char* text = content.data();
  const std::string_view name(tag.tag);
  uint32_t position = 0;
  // The end of the part of the page already accounted for in *out.
  uint32_t copied = 0;
  // The last closing tag found and where its search began: a later search from before it
  // finds it again, so each stretch of the page is searched once.
  uint32_t closing_from = 0, closing_at = 0;
  bool closing_searched = false, closing_found = false;
  // An inner text shows an image when it holds "<img" and, past its first byte, "src=\"".
  ForwardSearch image_tag("<IMG"), image_source("SRC=\"");
  uint32_t area = 0, close = 0;
  while (FindTagAttribute(text, name, position, length, &area, &close)) {
    // The next search starts at the end of this opening tag, not after the anchor, so tags inside
    // the inner text are met as well.
    position = close;
    uint32_t value_at = 0, value_end = 0;
    // A tag without the attribute, such as an anchor with only a name, gets no log row.
    if (!ReadAttributeValue(text, tag.attribute, area, close, &value_at, &value_end)) continue;
    std::string_view inner;
    if (!tag.source) {
      // Only reference tags show their inner text.
      if (!closing_searched || close < closing_from || (closing_found && close > closing_at)) {
        closing_searched = true;
        closing_from = close;
        closing_found = FindClosingTag(text, name, close, length, &closing_at);
      }
      if (closing_found && closing_at > close) inner = content.substr(close + 1, closing_at - close - 1);
    }
    const bool image =
        tag.source || (!inner.empty() && image_tag.Within(text, close + 1, closing_at, length) &&
                       image_source.Within(text, close + 2, closing_at, length));
    const std::string_view link_text = BoundedLinkText(inner);
    // The link: "%20" read as a blank, in upper case; raw keeps the case for the fragment.
    std::string raw;
    const std::string_view value = content.substr(value_at, value_end - value_at);
    raw.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      // Only "%20" is decoded: "My%20Doc.htm" becomes "My Doc.htm", while other escapes stay as
      // written. Near the end the comparison sees fewer than three characters and fails by itself.
      if (value.compare(i, 3, "%20") == 0) {
        raw += ' ';
        i += 2;
      } else {
        raw += value[i];
      }
    }
    std::string link = raw;
    for (char& c : link) c = UpperAscii(c);

    // A link that already leads into the knowledge base is logged and checked there, and its text
    // in the page is kept.
    if (LogKnowledgeBaseLink(link, image, link_text)) continue;
    const std::string target = ResolveTarget(link, object);
    const std::string title = FileTitleOf(link);
    Cell(current_file_);
    Cell(current_id_);
    Cell(link);
    Cell(LinkTextOf(image, link_text));
    Cell(title.empty() ? kNotInBase : std::string_view(title));
    // An empty target means that no object was found: the link stays and its row says "NO".
    if (!target.empty()) {
      const std::string built = BuildLink(tag.source, target, link, raw);
      Cell("SI");
      Cell(target);
      Cell(PathOf(target));
      Cell(built);
      CheckLink(CheckerTextOf(image, link_text), built);
      // Copies the untouched stretch, then the new link. For <a href="b.htm"> at the start of a
      // page the value spans 9 to 14: bytes 0 to 8 are copied, the link follows, and the next copy
      // starts at 14 with the closing quote.
      out->append(text + copied, value_at - copied);
      out->append(built);
      copied = value_end;
      *changed = true;
    } else {
      Cell("NO");
      Cell(kNullIdText);
      Cell(" No se encontro el Objeto");
      Cell("Hipervinculo Windows");
    }
    RowEnd();
  }
  if (*changed) out->append(text + copied, length - copied);
  return S_OK;
}

// Expects the link in upper case. False means the link is of another kind and nothing was logged,
// so the caller goes on to resolve it.
bool CZLinkConverter::LogKnowledgeBaseLink(const std::string& link, bool image, std::string_view text) {
  if (link.find(kKnowledgeBasePage) == link.npos && link.find(kKnowledgeBaseContent) == link.npos)
    return false;
  // No page is needed: for these addresses ResolveTarget reads the identifier from the link and
  // never gets to the name search.
  const std::string id = ResolveTarget(link, nullptr);
  const std::string title = FileTitleOf(link);
  Cell(current_file_);
  Cell(current_id_);
  Cell("DIRECCION ZELVO");
  Cell(LinkTextOf(image, text));
  Cell(title.empty() ? kNotInBase : std::string_view(title));
  Cell("NO ");
  Cell(id);
  // An address without a full identifier leaves both cells empty, and PathOf is not asked to
  // remember an empty key.
  Cell(id.empty() ? std::string() : PathOf(id));
  Cell(link);
  RowEnd();
  CheckLink(CheckerTextOf(image, text), link);
  return true;
}

// Two ways to an identifier: read from a knowledge base address, or looked up by the file title
// among the target names. Empty text means neither worked. The name search needs the page, so a
// null object allows the first way only.
std::string CZLinkConverter::ResolveTarget(const std::string& link, IZObject* object) {
  size_t at = link.find(kKnowledgeBasePage);
  if (at != link.npos) return IdDigitsAt(link, at + kKnowledgeBasePage.size());
  if (link.find(kKnowledgeBaseContent) != link.npos) {
    at = link.find("ID=");
    return at == link.npos ? std::string() : IdDigitsAt(link, at + 3);
  }
  if (!object) return {};
  const std::string title = FileTitleOf(link);
  if (title.empty()) return {};
  // Folded with the same function as the index, or the binary search would compare unlike texts.
  const std::u16string folded = FoldCase(DecodeText(title));
  auto first = std::lower_bound(
      names_.begin(), names_.end(), folded,
      [](const Target& entry, const std::u16string& key) { return entry.folded_name < key; });
  // Entries of one name lie side by side, so the candidates are the range from first to last.
  auto last = first;
  while (last != names_.end() && last->folded_name == folded) ++last;
  if (first == last) return {};
  // The end is counted from first because last may be the end of the vector, which must not be
  // dereferenced.
  const Target* chosen = ChooseCandidate(link, object, &*first, &*first + (last - first));
  // None passes: the lowest identifier of the name.
  return IdText((chosen ? chosen : &*first)->id);
}

// Picks the first candidate whose place fits the link. Without a folder in the link it must share
// the page's parent; with one, a document's parent must bear that folder's name, and an image's
// parent must be the page's own image folder. Null leaves the choice to the caller.
const CZLinkConverter::Target* CZLinkConverter::ChooseCandidate(const std::string& link, IZObject* object,
                                                                const Target* first, const Target* last) {
  const std::string folder = FolderOf(link);
  ZID page_parent{};
  if (folder.empty() && FAILED(object->GetId(ZMASK_PARENT, &page_parent))) page_parent = ZID{};
  const bool image = IsImageFile(link);
  const std::u16string folder_text = DecodeText(folder);
  for (const Target* candidate = first; candidate != last; ++candidate) {
    if (folder.empty() && !InlineIsEqualZID(candidate->parent, page_parent)) continue;
    if (image) {
      if (!folder.empty() && !IsImageFolder(candidate->parent, u"_FILES", object) &&
          !IsImageFolder(candidate->parent, u"_ARCHIVOS", object)) {
        continue;
      }
      // The search from 1 wants at least one character before the suffix: "INFORME_FILES" matches
      // at 7, "_FILES" alone does not. Matching images are noted for RenameMarked; keyed by
      // identifier, one used many times is noted once.
      if (folder.find("_FILES", 1) != folder.npos || folder.find("_ARCHIVOS", 1) != folder.npos) {
        marked_[candidate->id] = candidate->parent;
      }
      return candidate;
    }
    if (folder.empty() || IsParentNamed(candidate->parent, folder_text)) return candidate;
  }
  return nullptr;
}

// Whether parent is the folder that goes with this page: for a page named "Informe" it must be
// called "Informe_FILES", in whatever case, and lie under the same parent as the page.
bool CZLinkConverter::IsImageFolder(REFZID parent, std::u16string_view suffix, IZObject* object) const {
  const Target* folder = FindTarget(parent);
  if (!folder) return false;
  Bstr name;
  if (FAILED(object->GetString(ZMASK_NAME, name.Out())) || SysStringLen(name.Get()) == 0) return false;
  if (FoldCase(ToText(name.Get()) + std::u16string(suffix)) != folder->folded_name) return false;
  ZID page_parent{};
  return SUCCEEDED(object->GetId(ZMASK_PARENT, &page_parent)) &&
         InlineIsEqualZID(folder->parent, page_parent);
}

// Compares only the folder directly above the object; a parent outside the targets never matches.
bool CZLinkConverter::IsParentNamed(REFZID parent, std::u16string_view folder) const {
  const Target* named = FindTarget(parent);
  return named && !folder.empty() && named->folded_name == FoldCase(folder);
}

const std::string& CZLinkConverter::PathOf(const std::string& id_text) {
  auto [entry, added] = paths_.try_emplace(id_text);
  // An identifier is looked up once; one that could not be found or named stays as an empty path
  // and is not tried again.
  if (!added || !targets_) return entry->second;
  ZID id{};
  ZIdFromText(Utf8ToUtf16(id_text).c_str(), &id);
  ComPtr<IZObject> target;
  std::u16string path;
  if (SUCCEEDED(targets_->Find(id, target.Out())) && target && SUCCEEDED(ObjectPath(target.Get(), &path))) {
    entry->second = Utf16ToAnsi(path);
  }
  return entry->second;
}

// The text is set first, so that the checker has it when the link comes. Without a checker this
// does nothing.
void CZLinkConverter::CheckLink(const std::string& text, const std::string& link) {
  if (!checker_) return;
  std::string upper = link;
  // Built links are in mixed case and logged ones already in upper case; this gives the checker
  // one form for both.
  for (char& c : upper) c = UpperAscii(c);
  checker_->SetLinkText(DecodeText(text));
  // Problems are the checker's to report; they do not stop the conversion.
  checker_->CheckLink(DecodeText(upper));
}

void CZLinkConverter::LogText(std::string_view text) {
  // Tabs and line ends separate the log's cells and rows, and it holds no zero bytes, whatever
  // the pages and names held.
  for (char c : text) {
    if (c == '\0') continue;
    log_ += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
  }
}

void CZLinkConverter::Cell(std::string_view text) {
  LogText(text);
  log_ += " \t";
}

// The new content is only pending on return; Run's flush stores it together with the checker's
// changes.
HRESULT CZLinkConverter::SaveContent(IZObject* object, std::string_view content) {
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace_->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  hr = NewStream(content, &stream);
  if (SUCCEEDED(hr)) hr = update->SetContent(stream.Get());
  return hr;
}

// Appends the current date and time. Slashes and colons are replaced in the stamp alone, so
// 10:20:30 becomes 10.20.30 and the given name is kept as it is.
std::u16string CZLinkConverter::MakeStampedName(std::u16string_view name) {
  DATE now = 0;
  ZGetCurrentDate(&now);
  Bstr date;
  std::u16string stamp;
  if (SUCCEEDED(ZDateToText(now, date.Out()))) stamp = ToText(date.Get());
  for (char16_t& c : stamp) {
    if (c == u'/') c = u'-';
    if (c == u':') c = u'.';
  }
  return std::u16string(name) + u" " + stamp;
}

HRESULT CZLinkConverter::GetLogsFolder(ZID* id) {
  ComPtr<IZSystemObjects> system_objects;
  HRESULT hr = workspace_->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  if (!system_objects) return E_UNEXPECTED;
  ComPtr<IZObject> logs;
  hr = system_objects->GetObject(Bstr(u"Logs").Get(), VARIANT_TRUE, VARIANT_TRUE, logs.Out());
  if (FAILED(hr)) return hr;
  // Success without an object counts as a failure, so that the log is never filed under an unset
  // parent.
  if (!logs) return E_UNEXPECTED;
  return logs->GetId(ZMASK_ID, id);
}

HRESULT CZLinkConverter::SaveLog() {
  ZID parent{};
  HRESULT hr = GetLogsFolder(&parent);
  if (FAILED(hr)) return hr;
  // The stamp is to the second: a second run within the same second finds the name taken, and
  // its log goes in as "<stamp> (2)", "(3)" and so on rather than failing the run.
  const std::u16string stamped = MakeStampedName(u"Conversión");
  for (int attempt = 1;; ++attempt) {
    // Each attempt starts from the plain stamped name, so the second adds " (2)" and the third "
    // (3)" without piling up.
    std::u16string name = stamped;
    if (attempt > 1) name += u" (" + Utf8ToUtf16(std::to_string(attempt)) + u")";
    hr = StoreLog(parent, name);
    if (SUCCEEDED(hr) || attempt == kMaxLogNameAttempts) return hr;
    ComPtr<IErrorInfo> info;
    // This takes the error object away from the thread; it is put back below when the failure goes
    // to the caller.
    if (GetErrorInfo(0, info.Out()) != S_OK) info.Reset();
    ComPtr<IZErrorCode> code;
    // Without a detailed error the plain result decides.
    HRESULT server_code = hr;
    if (info && SUCCEEDED(info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid())) && code)
      (void)code->GetCode(&server_code);
    if (server_code != kNameTaken) {
      SetErrorInfo(0, info.Get());
      return hr;
    }
    // A store that fails at its flush leaves the new object pending; it must go before the next
    // name is tried.
    workspace_->Abort();
  }
}

HRESULT CZLinkConverter::StoreLog(const ZID& parent, const std::u16string& name) {
  const HANDLE heap = GetProcessHeap();
  // The record wants the length in bytes: ten characters make 20.
  const uint32_t name_bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  PZPERSIST record = ZPersistAlloc(heap, name_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_FORMAT | ZMASK_NAME;
  record->Class = ZKEY_DC;
  record->Format = kXlsFormat;
  record->Parent = parent;
  ZPersistSetName(record, name.data(), name_bytes);
  ZPersistSetCheckSum(record);
  ComPtr<IZObject> made;
  HRESULT hr = workspace_->CreateObject(record, made.Out());
  // Freed before the result is looked at, so the early returns below have no record to release.
  ZPersistFree(heap, record);
  if (FAILED(hr)) return hr;
  if (!made) return E_UNEXPECTED;
  ComPtr<IZUpdateObject> update;
  hr = workspace_->UpdateObject(made.Get(), update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  hr = NewStream(log_, &stream);
  if (SUCCEEDED(hr)) hr = update->SetContent(stream.Get());
  if (FAILED(hr)) return hr;
  // The log gets a flush of its own, so it is already stored if a rename fails later.
  return workspace_->Flush();
}

// Adds a time stamp to the names of the images that ChooseCandidate noted. Links built here carry
// identifiers, so they do not depend on these names.
HRESULT CZLinkConverter::RenameMarked() {
  if (!targets_) return S_OK;
  int renamed = 0;
  for (const auto& [id, parent] : marked_) {
    ComPtr<IZObject> image;
    HRESULT hr = targets_->Find(id, image.Out());
    if (FAILED(hr)) return hr;
    // An image no longer among the targets is passed over and does not stop the others.
    if (!image) continue;
    Bstr name;
    hr = image->GetString(ZMASK_NAME, name.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZUpdateObject> update;
    hr = workspace_->UpdateObject(image.Get(), update.Out());
    if (FAILED(hr)) return hr;
    if (!update) return E_UNEXPECTED;
    hr = update->SetName(Bstr(MakeStampedName(ToText(name.Get()))).Get());
    if (FAILED(hr)) return hr;
    ++renamed;
  }
  // The renames are stored together; with none made there is nothing to flush.
  return renamed > 0 ? workspace_->Flush() : S_OK;
}

}  // namespace zelvo::zctldgm
