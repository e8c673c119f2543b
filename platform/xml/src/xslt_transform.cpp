// XSLT 1.0 transforms with libxslt (and the EXSLT functions), locked down: a stylesheet can
// read no file or URL (document() of anything but the stylesheet itself, imports and
// includes all fail), write no file, create no directory and reach no network.
//
// libxslt works on copies: the source subtree and the stylesheet are copied into documents of
// their own (with a name dictionary, as libxslt expects of parsed documents), so that nothing
// it does (white space stripping, precomputed data) touches the nodes callers hold.
//
// libxslt and libexslt are loaded the first time a transform runs, not with this library: most
// programs never run one.
#include <libexslt/exslt.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <time.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/sys/interrupt.h"
#include "platform/sys/system_library.h"
#include "platform/sys/text.h"
#include "platform/xml/src/dom_private.h"

namespace zelvo::xml::dom {

namespace {

constexpr char kMsxslNamespace[] = "urn:schemas-microsoft-com:xslt";
// libxslt reports errors a line at a time; a runaway stylesheet could report without end.
constexpr size_t kMaxErrorText = 4096;
// A stylesheet is a program: these bound what one transform may take. Nested template calls
// with their parameters and variables (each call takes stack; a call with one parameter
// counts twice):
constexpr int kMaxTemplateDepth = 2000;
// Instructions carried out:
constexpr unsigned long kXsltOperationLimit = 20'000'000;
// Memory for what the transform makes (variables, strings, the result and its text), beyond
// the copies of its source and stylesheet: a template that doubles a string, or a tree,
// reaches it within a few dozen calls.
constexpr size_t kTransformMemoryLimit = kXmlTransformMemoryLimit;
// What a stopped transform may still allocate before it sees that it was stopped.
constexpr size_t kStoppedTransformGrace = size_t{4} << 20;
// The processor time one transform may take. Some of libxslt's own walks count no operation
// (xsl:number counts the nodes before the current one, each time, without an XPath step), so
// the limits above let a short stylesheet run for minutes over a source of a few hundred
// kilobytes. Each such walk is begun by an instruction, and libxslt tells its debugging hook
// of every instruction it carries out: the time is looked at there. The thread's own processor
// time, not the wall clock: a busy machine does not stop a transform that the other limits
// would let finish. That clock is a system call (a microsecond or more), many times the cost
// of an instruction: it is read only once kClockLook has passed on the wall clock (read
// through the vDSO, every kClockStride instructions). The program's interrupt (Ctrl-C) is
// looked at then too.
constexpr auto kTransformTimeLimit = std::chrono::seconds(3);
constexpr unsigned kClockStride = 32;
constexpr auto kClockLook = std::chrono::milliseconds(20);

std::chrono::nanoseconds ThreadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The limit of the transform running on this thread, if one is.
struct TransformClock {
  std::chrono::nanoseconds deadline;
  std::chrono::steady_clock::time_point next_look{};
  unsigned instructions = 0;
  bool passed = false;
  bool interrupted = false;
};
thread_local TransformClock* t_clock = nullptr;

void OnInstruction(xmlNodePtr, xmlNodePtr, xsltTemplatePtr, xsltTransformContextPtr ctxt) {
  TransformClock* clock = t_clock;
  if (!clock || !ctxt) return;
  if (!clock->passed && !clock->interrupted) {
    if (++clock->instructions % kClockStride != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < clock->next_look) return;
    clock->next_look = now + kClockLook;
    clock->interrupted = sys::InterruptRequested();
    clock->passed = !clock->interrupted && ThreadTime() >= clock->deadline;
    if (!clock->passed && !clock->interrupted) return;
  }
  ctxt->state = XSLT_STATE_STOPPED;
}

// The call stack of the debugging hooks is not kept.
int OnTemplateCall(xsltTemplatePtr, xmlNodePtr) { return 0; }
void OnTemplateReturn() {}

class ClockScope {
 public:
  explicit ClockScope(TransformClock* clock) : previous_(t_clock) { t_clock = clock; }
  ~ClockScope() { t_clock = previous_; }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;

 private:
  TransformClock* previous_;
};

thread_local std::string* t_errors = nullptr;

void CollectError(void*, const char* format, ...) {
  if (!t_errors || t_errors->size() >= kMaxErrorText) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *t_errors += line;
}

xmlDocPtr RefuseDocument(const xmlChar*, xmlDictPtr, int, void*, xsltLoadType) {
  return nullptr;
}

// The functions of libxslt and libexslt this file uses.
struct Xslt {
  decltype(&xsltInit) init;
  decltype(&xsltNewSecurityPrefs) new_security_prefs;
  decltype(&xsltSetSecurityPrefs) set_security_prefs;
  decltype(&xsltSecurityForbid) security_forbid;
  decltype(&xsltRegisterExtModuleFunction) register_ext_module_function;
  decltype(&xsltFunctionNodeSet) function_node_set;
  decltype(&xsltSetLoaderFunc) set_loader_func;
  decltype(&xsltSetDefaultSecurityPrefs) set_default_security_prefs;
  decltype(&xsltSetGenericErrorFunc) set_generic_error_func;
  decltype(&xsltSetDebuggerCallbacks) set_debugger_callbacks;
  decltype(&xsltParseStylesheetDoc) parse_stylesheet_doc;
  decltype(&xsltFreeStylesheet) free_stylesheet;
  decltype(&xsltNewTransformContext) new_transform_context;
  decltype(&xsltFreeTransformContext) free_transform_context;
  decltype(&xsltSetCtxtSecurityPrefs) set_ctxt_security_prefs;
  decltype(&xsltSetTransformErrorFunc) set_transform_error_func;
  decltype(&xsltApplyStylesheetUser) apply_stylesheet_user;
  decltype(&xsltSaveResultToString) save_result_to_string;
  decltype(&exsltRegisterAll) exslt_register_all;
};

// Loads libxslt and libexslt once per process; null, with a line on stderr the first time,
// when either cannot be loaded or lacks a function (no transform can then run).
const Xslt* LoadXslt() {
  static const Xslt* const loaded = []() -> const Xslt* {
    static Xslt table;
    sys::SystemLibrary xslt("libxslt.so.1");
    xslt.Find("xsltInit", &table.init);
    xslt.Find("xsltNewSecurityPrefs", &table.new_security_prefs);
    xslt.Find("xsltSetSecurityPrefs", &table.set_security_prefs);
    xslt.Find("xsltSecurityForbid", &table.security_forbid);
    xslt.Find("xsltRegisterExtModuleFunction", &table.register_ext_module_function);
    xslt.Find("xsltFunctionNodeSet", &table.function_node_set);
    xslt.Find("xsltSetLoaderFunc", &table.set_loader_func);
    xslt.Find("xsltSetDefaultSecurityPrefs", &table.set_default_security_prefs);
    xslt.Find("xsltSetGenericErrorFunc", &table.set_generic_error_func);
    xslt.Find("xsltSetDebuggerCallbacks", &table.set_debugger_callbacks);
    xslt.Find("xsltParseStylesheetDoc", &table.parse_stylesheet_doc);
    xslt.Find("xsltFreeStylesheet", &table.free_stylesheet);
    xslt.Find("xsltNewTransformContext", &table.new_transform_context);
    xslt.Find("xsltFreeTransformContext", &table.free_transform_context);
    xslt.Find("xsltSetCtxtSecurityPrefs", &table.set_ctxt_security_prefs);
    xslt.Find("xsltSetTransformErrorFunc", &table.set_transform_error_func);
    xslt.Find("xsltApplyStylesheetUser", &table.apply_stylesheet_user);
    xslt.Find("xsltSaveResultToString", &table.save_result_to_string);
    sys::SystemLibrary exslt("libexslt.so.0");
    exslt.Find("exsltRegisterAll", &table.exslt_register_all);
    for (const sys::SystemLibrary* library : {&xslt, &exslt}) {
      if (library->problem().empty()) continue;
      library->Report({u"the XSLT library cannot be loaded, and no transform is run",
                       u"no se puede cargar la biblioteca XSLT, y no se hace ninguna transformación"});
      return nullptr;
    }
    return &table;
  }();
  return loaded;
}

xsltSecurityPrefsPtr SecurityPrefs(const Xslt& x) {
  static xsltSecurityPrefsPtr prefs = [&x] {
    xsltSecurityPrefsPtr made = x.new_security_prefs();
    for (xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
      x.set_security_prefs(made, option, x.security_forbid);
    }
    return made;
  }();
  return prefs;
}

// The loaded library, set up once per process; null when it cannot be loaded.
const Xslt* InitXslt() {
  InitLibxml();
  const Xslt* x = LoadXslt();
  if (!x) return nullptr;
  static std::once_flag once;
  std::call_once(once, [x] {
    x->init();
    x->exslt_register_all();
    // The platform's own extension namespace offers node-set() too.
    x->register_ext_module_function(BAD_CAST "node-set", BAD_CAST kMsxslNamespace, x->function_node_set);
    x->set_loader_func(&RefuseDocument);
    x->set_default_security_prefs(SecurityPrefs(*x));
    x->set_generic_error_func(nullptr, &CollectError);
    // Called only for transform contexts whose debugging status is set (Transform sets it on
    // its own); the process-wide status stays off.
    static void* hooks[] = {reinterpret_cast<void*>(&OnInstruction), reinterpret_cast<void*>(&OnTemplateCall),
                            reinterpret_cast<void*>(&OnTemplateReturn)};
    x->set_debugger_callbacks(3, hooks);
  });
  return x;
}

class ErrorScope {
 public:
  explicit ErrorScope(std::string* sink) : previous_(t_errors) { t_errors = sink; }
  ~ErrorScope() { t_errors = previous_; }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  std::string* previous_;
};

struct DocDeleter {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// A document with its own name dictionary holding copies of node (a document's children
// without its declaration and DTD, a fragment's children, or the node itself).
HRESULT CopyIntoDocument(xmlNodePtr node, DocPtr* out) {
  DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) return E_OUTOFMEMORY;
  doc->dict = xmlDictCreate();
  if (!doc->dict) return E_OUTOFMEMORY;
  std::vector<xmlNodePtr> sources;
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) {
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if (IsXmlDeclaration(child) || child->type == XML_DTD_NODE) continue;
      sources.push_back(child);
    }
  } else if (node->type == XML_ATTRIBUTE_NODE) {
    return ReportError(E_FAIL, u"An attribute cannot be transformed.");
  } else {
    sources.push_back(node);
  }
  for (xmlNodePtr source : sources) {
    xmlNodePtr copy = xmlDocCopyNode(source, doc.get(), 1);
    if (!copy) return E_OUTOFMEMORY;
    WalkSubtree(copy, [](xmlNodePtr n) {
      n->_private = nullptr;
      return true;
    });
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc.get()), copy);
  }
  *out = std::move(doc);
  return S_OK;
}

// About what copying node into a document of its own takes (CopyIntoDocument): a node's
// structure and its text for every node below it (names come from the document's
// dictionary, once each).
size_t CopyCost(xmlNodePtr node) {
  constexpr size_t kNodeCost = 136;
  constexpr size_t kTextOverhead = 24;
  size_t cost = 0;
  WalkSubtree(node, [&](xmlNodePtr n) {
    cost += kNodeCost;
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->content)
      cost += static_cast<size_t>(xmlStrlen(n->content)) + kTextOverhead;
    return true;
  });
  return cost;
}

HRESULT TransformError(const std::string& errors, std::u16string_view fallback) {
  std::string text = errors;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return ReportError(E_FAIL, text.empty() ? std::u16string(fallback) : Utf8ToUtf16(text));
}

// libxslt writes the declaration with the encoding it wrote in (UTF-8 here); the text
// becomes UTF-16.
void DeclareUtf16(std::string* text) {
  if (text->compare(0, 6, "<?xml ") != 0) return;
  size_t end = text->find("?>");
  if (end == std::string::npos) return;
  constexpr std::string_view kUtf8 = "encoding=\"UTF-8\"";
  size_t at = text->find(kUtf8);
  if (at == std::string::npos || at > end) return;
  text->replace(at, kUtf8.size(), "encoding=\"UTF-16\"");
}

}  // namespace

HRESULT Transform(xmlNodePtr source, xmlNodePtr stylesheet, bool utf16_text, std::string* output) {
  output->clear();
  const Xslt* x = InitXslt();
  if (!x) return ReportError(E_FAIL, u"The XSLT library cannot be loaded.");
  std::string errors;
  ErrorScope scope(&errors);
  // The budget covers the copies of the source and the stylesheet and the compiled stylesheet
  // too, not only what the transform makes; what it counts counts against the caller's
  // budgets as well (the memory a whole piece of work may take).
  ScopedMemoryBudget budget(kTransformMemoryLimit);
  auto too_much_memory = [&budget] {
    const std::u16string limit = Utf8ToUtf16(std::to_string(budget.passed_limit() >> 20));
    if (budget.passed_limit() != budget.limit())
      return ReportError(
          E_FAIL, u"The transform does not fit in the memory allowed (" + limit + u" MB); it was stopped.");
    return ReportError(E_FAIL, u"The transform needs more than " + limit + u" MB of memory; it was stopped.");
  };
  // libxml2 copies a tree whole once it has begun, whatever its allocations answer: copies
  // that cannot fit are not begun.
  const size_t copy_cost = CopyCost(stylesheet) + CopyCost(source);
  if (!budget.Reserve(copy_cost)) return too_much_memory();
  budget.Adjust(-static_cast<int64_t>(copy_cost));
  DocPtr style_doc;
  HRESULT hr = CopyIntoDocument(stylesheet, &style_doc);
  if (budget.exceeded()) return too_much_memory();
  if (FAILED(hr)) return hr;
  DocPtr input;
  hr = CopyIntoDocument(source, &input);
  if (budget.exceeded()) return too_much_memory();
  if (FAILED(hr)) return hr;

  // The stylesheet takes its document over when it compiles.
  xsltStylesheetPtr style = x->parse_stylesheet_doc(style_doc.get());
  if (style) style_doc.release();
  std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> style_owner(style, x->free_stylesheet);
  if (budget.exceeded()) return too_much_memory();
  if (!style) return TransformError(errors, u"The stylesheet is not valid.");

  xsltTransformContextPtr ctxt = x->new_transform_context(style, input.get());
  if (!ctxt) return E_OUTOFMEMORY;
  std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContextPtr)> ctxt_owner(
      ctxt, x->free_transform_context);
  x->set_ctxt_security_prefs(SecurityPrefs(*x), ctxt);
  x->set_transform_error_func(ctxt, nullptr, &CollectError);
  budget.OnExceeded(
      [](void* context) { static_cast<xsltTransformContextPtr>(context)->state = XSLT_STATE_STOPPED; }, ctxt);
  // An instruction does not look at the state while it runs: one copying a large tree would
  // go on allocating small nodes well past the budget.
  budget.FailAllAfter(kStoppedTransformGrace);
  TransformClock clock{ThreadTime() + kTransformTimeLimit};
  ClockScope clock_scope(&clock);
  ctxt->debugStatus = XSLT_DEBUG_RUN;
  ctxt->maxTemplateDepth = kMaxTemplateDepth;
  ctxt->opLimit = kXsltOperationLimit;
  if (ctxt->xpathCtxt) {
    ctxt->xpathCtxt->opLimit = kXPathOperationLimit;
    ctxt->xpathCtxt->opCount = 0;
  }

  DocPtr result(x->apply_stylesheet_user(style, input.get(), nullptr, nullptr, nullptr, ctxt));
  if (budget.exceeded()) return too_much_memory();
  // Once the operation limit is reached every further XPath evaluation fails, and libxslt
  // takes some of those failures (in match patterns, in keys) as "no match" and goes on: such
  // a run is a failure whatever state it ends in.
  if (clock.interrupted)
    return ReportError(HRESULT_FROM_WIN32(ERROR_CANCELLED), u"The transform was interrupted.");
  const xmlError* xpath_error = ctxt->xpathCtxt ? &ctxt->xpathCtxt->lastError : nullptr;
  if ((xpath_error && xpath_error->code == kXPathOperationLimitCode) || ctxt->opCount >= ctxt->opLimit ||
      clock.passed) {
    return ReportError(E_FAIL, u"The transform takes too many operations; it was stopped.");
  }
  if (!result || ctxt->state != XSLT_STATE_OK) return TransformError(errors, u"The transform failed.");
  if (xpath_error && xpath_error->code != XML_ERR_OK) {
    return TransformError(errors, u"An expression of the stylesheet cannot be evaluated.");
  }

  if (utf16_text) {
    // Written in UTF-8 whatever xsl:output says: the text is handed out as UTF-16.
    if (style->encoding) xmlFree(style->encoding);
    style->encoding = xmlStrdup(BAD_CAST "UTF-8");
  }
  xmlChar* text = nullptr;
  int length = 0;
  if (x->save_result_to_string(&text, &length, result.get(), style) != 0 || budget.exceeded()) {
    if (text) xmlFree(text);
    // Stopped by the budget while it wrote: the budget says why.
    if (budget.exceeded()) return too_much_memory();
    return TransformError(errors, u"The output of the transform cannot be written.");
  }
  if (text) {
    // The copy handed out counts while both are held.
    BudgetCharge copy;
    if (!copy.Add(static_cast<size_t>(std::max(length, 0)))) {
      xmlFree(text);
      return too_much_memory();
    }
    output->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(std::max(length, 0)));
    xmlFree(text);
  }
  if (utf16_text) DeclareUtf16(output);
  return S_OK;
}

}  // namespace zelvo::xml::dom
