// The boundary to libxml2. Every parser of this layer (the SAX reader, the DOM, XSLT) is set
// up through these helpers, so that documents from servers, files and users never reach the
// network or the file system through the parser and cannot exhaust memory or the stack.
//
// Rules for code that uses libxml2 here:
// - Call InitLibxml() before the first libxml2 call of an entry point (it is cheap after the
//   first time).
// - Parse with SafeParseOptions(extra): XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR,
//   XML_PARSE_DTDVALID, XML_PARSE_XINCLUDE and XML_PARSE_HUGE are always removed, and
//   XML_PARSE_NONET is always added. Only a parser that bounds depth and text itself lifts
//   libxml2's limits (UseLayerLimits), and gives them back where a DTD begins
//   (RestoreLibxmlLimits).
// - Never let libxml2 open a file or URL itself: xmlReadFile, xmlCtxtReadFile,
//   xmlCreateURLParserCtxt, xmlParseFile and libxslt's default document loader all go through
//   the external entity loader, which refuses everything (they fail). Read the bytes
//   yourself (OpenLocalFile) and parse memory, or use xmlCreateIOParserCtxt.
// - Do not install global error functions (xmlSetGenericErrorFunc, xmlSetStructuredErrorFunc):
//   report through the parser context's SAX serror callback (which libxml2 prefers to the
//   thread's functions), an XPath context's error callback, or read ctxt->lastError.
//   InitLibxml() installs silent functions for the thread, so nothing goes to stderr.
#pragma once

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/xml/sax.h"

namespace zelvo::xml {

/// Options that are never used: they load external entities or DTDs, expand entities into
/// trees without the amplification checks SAX mode keeps, or lift libxml2's limits on entity
/// expansion, text size and element depth (256 levels).
constexpr int kForbiddenParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                                       XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE | XML_PARSE_HUGE;

/// XML_PARSE_NONET plus extra, less the forbidden options.
constexpr int SafeParseOptions(int extra = 0) {
  return (extra | XML_PARSE_NONET) & ~kForbiddenParseOptions;
}

/// Nesting beyond this many elements is refused by every parser of the layer: libxml2's own
/// bound, which parsers that lift libxml2's limits keep themselves.
constexpr int kMaxElementDepth = 256;

/// Initialises libxml2 once per process (xmlInitParser; the external entity loader that
/// refuses every URL, see ScopedEntityLoader) and once per calling thread (libxml2's generic
/// error output silenced: its error functions are per thread). Safe to call from any thread,
/// any number of times.
void InitLibxml();

/// Calls xmlCtxtUseOptions(ctxt, SafeParseOptions(extra)) and sets the limits that are not
/// options. Returns what xmlCtxtUseOptions returns (0 on success).
int UseSafeOptions(xmlParserCtxtPtr ctxt, int extra = 0);

/// UseSafeOptions, then libxml2's limits lifted (XML_PARSE_HUGE): without them a text node or
/// an attribute value may be as large as the document, instead of 10,000,000 bytes, and
/// elements nest without bound. For a parser that keeps kMaxElementDepth and bounds what it
/// gathers itself. libxml2 also drops its checks on entity expansion under this option, and
/// entities are declared only in a DTD: so the parser calls RestoreLibxmlLimits as soon as
/// the document's DTD begins (its internalSubset callback), before any entity is declared.
int UseLayerLimits(xmlParserCtxtPtr ctxt, int extra = 0);

/// Puts libxml2's limits and its entity checks back for the rest of the parse.
void RestoreLibxmlLimits(xmlParserCtxtPtr ctxt);

/// The process's external entity loader refuses every load. While one of these lives, loads
/// asked for on its thread go to loader instead (for example, an XSLT import the caller has
/// checked); loader returns null to refuse. Nests; not for use across threads.
class ScopedEntityLoader {
 public:
  using Loader = std::function<xmlParserInputPtr(const char* url, const char* id, xmlParserCtxtPtr ctxt)>;
  explicit ScopedEntityLoader(Loader loader);
  ~ScopedEntityLoader();
  ScopedEntityLoader(const ScopedEntityLoader&) = delete;
  ScopedEntityLoader& operator=(const ScopedEntityLoader&) = delete;

 private:
  Loader loader_;
  ScopedEntityLoader* previous_;
  friend xmlParserInputPtr RefusingEntityLoader(const char*, const char*, xmlParserCtxtPtr);
};

/// Installs the allocation functions libxml2 and libxslt use (InitLibxml does, before anything
/// else), which keep the ScopedMemoryBudget of the calling thread.
void InstallMemoryHooks();

/// While one lives, what libxml2 and libxslt allocate on its thread counts against limit
/// (live bytes: what is freed again is given back), and so do the byte buffers the layer holds
/// for the work (see BudgetCharge). Once an allocation goes beyond it, exceeded() is true and
/// the stop function (see OnExceeded) is called once, so that the work ends; from then on
/// every allocation of kLargeAllocation bytes or more fails as if memory were short. Smaller
/// ones still succeed: libxml2 and libxslt do not survive a failure of every small allocation
/// (their bookkeeping), and what is large (strings, buffers) is what grows without end.
/// Nests: what is counted under an inner budget counts against every enclosing one as well,
/// and an allocation that goes beyond an enclosing one stops the inner work too (exceeded()
/// is then true for the inner budgets and the one passed). Not for use across threads.
class ScopedMemoryBudget {
 public:
  static constexpr size_t kLargeAllocation = 64 * 1024;
  /// A limit that is never reached: the budget only follows (and stops) the work under it
  /// while the enclosing ones count.
  static constexpr size_t kNoLimit = size_t{1} << 62;

  explicit ScopedMemoryBudget(size_t limit);
  ~ScopedMemoryBudget();
  ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
  ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;

  /// The innermost budget of the calling thread, or null.
  static ScopedMemoryBudget* Current();

  /// stop(context) is called when the limit is first passed.
  void OnExceeded(void (*stop)(void*), void* context) {
    stop_ = stop;
    stop_context_ = context;
  }
  /// Once the work has gone grace bytes past the point where it was stopped, every
  /// allocation fails, small ones too: for work that may go on for a while before it sees
  /// that it was stopped (an XSLT instruction copying a whole tree).
  void FailAllAfter(size_t grace) { grace_ = static_cast<int64_t>(grace); }
  bool exceeded() const { return exceeded_; }
  /// The limit of the budget whose passing stopped this one's work (its own or an enclosing
  /// one's); 0 while not exceeded.
  size_t passed_limit() const { return passed_limit_; }
  size_t limit() const { return static_cast<size_t>(limit_); }
  /// The most bytes counted at once.
  size_t peak() const { return static_cast<size_t>(peak_ > 0 ? peak_ : 0); }

  // For the allocation functions: Take reserves size before an allocation (false when it
  // is to fail); Adjust adds what an allocation holds beyond what was
  // taken, or takes off what a free gives back.
  bool Take(size_t size);
  void Adjust(int64_t change);
  /// Counts size only when it fits in this budget and every enclosing one; otherwise the
  /// budget is exceeded (as by Take) and nothing is counted.
  bool Reserve(size_t size);

 private:
  // The first budget from this one outwards that size would pass; null when it fits.
  ScopedMemoryBudget* Passed(size_t size) const;
  void Exceed(ScopedMemoryBudget* passed);

  int64_t limit_;
  int64_t used_ = 0;
  int64_t peak_ = 0;
  bool exceeded_ = false;
  size_t passed_limit_ = 0;
  int64_t exceeded_at_ = 0;
  int64_t grace_ = -1;
  void (*stop_)(void*) = nullptr;
  void* stop_context_ = nullptr;
  ScopedMemoryBudget* previous_;
};

/// Bytes the layer holds for a piece of work (a file read, a stream's bytes, a text made),
/// counted against the calling thread's budgets while it lives. Without a budget, every
/// charge succeeds and counts nothing. Must end before the budget it charged.
class BudgetCharge {
 public:
  BudgetCharge() = default;
  ~BudgetCharge() { Release(); }
  BudgetCharge(const BudgetCharge&) = delete;
  BudgetCharge& operator=(const BudgetCharge&) = delete;

  /// Counts size more; false (and nothing more counted) when it does not fit.
  bool Add(size_t size);
  void Release();

 private:
  ScopedMemoryBudget* budget_ = nullptr;
  size_t size_ = 0;
};

/// Most XPath operations (steps, node tests, nodes visited, function calls) one selection or
/// one transform may take. Ample for queries of large documents; an expression whose cost
/// grows with a power of the document's size (a count of a count over thousands of nodes)
/// is stopped within a second instead of running for minutes.
constexpr unsigned long kXPathOperationLimit = 50'000'000;
/// The code of the error an XPath context records when it reaches its operation limit.
constexpr int kXPathOperationLimitCode =
    static_cast<int>(XML_XPATH_EXPRESSION_OK) + static_cast<int>(XPATH_OP_LIMIT_EXCEEDED);

/// UTF-8 from libxml2 (always valid) to UTF-16. Null gives an empty string.
std::u16string Utf16FromXml(const xmlChar* text);
std::u16string Utf16FromXml(const xmlChar* text, size_t length);
/// The same as a new BSTR (null text gives an empty, non-null BSTR).
Bstr BstrFromXml(const xmlChar* text);
/// UTF-16 to the UTF-8 libxml2 takes (unpaired surrogates become U+FFFD).
std::string XmlFromUtf16(std::u16string_view text);
inline const xmlChar* XmlChars(const std::string& utf8) {
  return reinterpret_cast<const xmlChar*>(utf8.c_str());
}

/// The XML_E_ code (sax.h) for a libxml2 error code (xmlParserErrors); XML_E_SYNTAXERROR for
/// codes without a closer one.
HRESULT HResultFromXmlError(int code);
/// The error's message on one line, without libxml2's trailing newline; "XML parse error" when
/// it has none.
std::u16string XmlErrorMessage(const xmlError* error);

/// The local path a path or a file:// URL names (UTF-8; percent-escapes decoded, host empty
/// or "localhost", query and fragment dropped). E_INVALIDARG for other URL schemes (nothing
/// is ever fetched) and for empty names.
[[nodiscard]] HRESULT LocalPathFromUrl(std::u16string_view url, std::string* path);

/// What opening a path that names no regular file (a FIFO, a device, a socket, a folder)
/// gives: such a path is refused at once, neither waited on nor read.
constexpr HRESULT kNotRegularFile = HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);

/// Opens the local file a path or a file:// URL names, for reading (see LocalPathFromUrl).
/// E_INVALIDARG for other URL schemes and for empty names, kNotRegularFile for what is not a
/// regular file, STG_E_FILENOTFOUND when the file cannot be opened.
[[nodiscard]] HRESULT OpenLocalFile(std::u16string_view url, FILE** file);


}  // namespace zelvo::xml
