// The front of the HTML editing control: the functions of html_edit.h, served by the engine
// library (libzelvo_ui_html_engine, over Qt WebEngine), which is loaded on the first call. A
// program that links the control starts without the web engine's libraries, which take longer
// to load than the rest of the program's start; they come with the first HTML editor.
#include <dlfcn.h>
#include <errno.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/html/src/engine_entry.h"

namespace {

// A bare file name: Engine() puts the folder of this library before it, so the two files have to
// be installed side by side and under this exact name.
constexpr char kEngineFile[] = "libzelvo_ui_html_engine.so";

// Where messages that are let through go. LeaveOutOpenGlWarnings stays installed for good and uses
// this pointer, so this library has to stay loaded for as long as Qt can still log.
QtMessageHandler g_previous_handler = nullptr;

// The engine's pages are drawn into images here, without OpenGL, and two of its warnings would
// only mislead: as its library is loaded into a running program it says that it should have been
// loaded before the application object was made, to share OpenGL contexts with the windows; as
// it starts it says that it found no graphics backend. Every other message goes on as before.
void LeaveOutOpenGlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Matched by severity and by the opening words, as the rest of the text may vary. The same words
  // logged at another severity pass, and so would a warning whose opening Qt has reworded.
  if (type == QtWarningMsg &&
      (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
       message.startsWith(QLatin1String("No suitable graphics backend found"))))
    return;
  // The pointer is set only once qInstallMessageHandler has returned, while the new handler is
  // already active before that. A message arriving in between finds null here and is written out
  // below instead of being lost.
  if (g_previous_handler) {
    g_previous_handler(type, context, message);
  } else {
    // qFormatLogMessage applies the program's message pattern, as Qt's own output does, but adds
    // no line end, hence the one in the format.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

// The engine library beside this one, in the folder this library was loaded from; null, with
// a line on stderr the first time, when it cannot be loaded (its file missing, or a library it
// needs). Never unloaded.
const HtmlEngineEntry* Engine() {
  // The initialiser of a local static runs once, even when several threads make the first call
  // together, and the others wait for it. A failure is kept like a success: null is remembered,
  // and the load is not tried again. Nothing run in here, such as the library's static
  // initialisers or its entry function, may call back into this file's functions, as that would
  // enter the same initialisation again.
  static const HtmlEngineEntry* const entry = []() -> const HtmlEngineEntry* {
    // The address of a function of this file identifies the library that holds it, whatever
    // program has loaded it and whatever the current directory is.
    std::string path = ModuleFilePath(ModuleHandleOf(reinterpret_cast<const void*>(&Engine)));
    // Keeps everything up to the last slash: "/opt/app/lib/x.so" has it at 12, so 13 characters
    // stay, "/opt/app/lib/". Without a slash rfind gives npos, npos + 1 wraps to 0, and only the
    // bare file name is left.
    path = path.substr(0, path.rfind('/') + 1) + kEngineFile;
    std::string problem;
    // Refuses a path that is not absolute. Given a name without a slash, dlopen would search the
    // system's library folders and might load some other copy.
    if (path[0] != '/') {
      problem = "no folder of its own";
    } else if (void* library = [&] {
                 // Installed for good: the second warning comes with the first page.
                 g_previous_handler = qInstallMessageHandler(LeaveOutOpenGlWarnings);
                 // The handler has to be in place before this call, since the first of the two
                 // warnings is given while the library loads. RTLD_NOW resolves every function at
                 // once, so an unresolved one fails here, with a message, and not in the middle of
                 // a later call. RTLD_LOCAL keeps the library's symbols out of the lookups of
                 // libraries loaded afterwards; its functions are reached through the entry table.
                 return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
               }()) {
      using EntryFunction = const HtmlEngineEntry* (*)();
      // The one symbol looked up by name; everything else comes from the table it returns. The
      // pointer is kept for the rest of the run, so the table has to live as long as the process.
      if (auto find = reinterpret_cast<EntryFunction>(dlsym(library, kHtmlEngineEntryName))) return find();
      problem = path + ": no " + kHtmlEngineEntryName;
    } else {
      // dlerror describes the latest failure and may return null, in which case the path alone has
      // to serve as the explanation.
      const char* error = dlerror();
      problem = error ? error : path;
    }
    const std::u16string said = UiText{u"the HTML editor cannot be loaded, and HTML texts are not opened",
                                       u"no se puede cargar el editor HTML, y los textos HTML no se abren"}
                                    .Get();
    std::fprintf(stderr, "%s: %s (%s)\n", program_invocation_short_name, Utf16ToUtf8(said).c_str(),
                 problem.c_str());
    return nullptr;
  }();
  return entry;
}

// Calls the engine's function; fallback without an engine (no window can then be an HTML
// editing control).
template <typename Function, typename Result, typename... Args>
Result Call(Function HtmlEngineEntry::*function, Result fallback, Args&&... args) {
  // Result is deduced from the fallback alone, so the fallback must have exactly the type the
  // caller returns. The result comes back by value, which rules out functions returning a
  // reference; those returning void have no fallback to give. Both kinds ask Engine() themselves.
  // Without an engine the arguments are not touched, so output parameters keep what the caller had
  // in them.
  const HtmlEngineEntry* engine = Engine();
  return engine ? (engine->*function)(std::forward<Args>(args)...) : fallback;
}

}  // namespace

BOOL RegisterHtmlEditClass() {
  const HtmlEngineEntry* engine = Engine();
  if (engine) return engine->RegisterHtmlEditClass();
  // Set after Engine() has returned, since the attempt to load may itself change the last error.
  // It is set again on each failing call, although the load is tried only once.
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

HRESULT HtmlEditLoad(HWND edit, std::string_view bytes) {
  return Call(&HtmlEngineEntry::HtmlEditLoad, E_INVALIDARG, edit, bytes);
}

HRESULT HtmlEditLoadReadOnly(HWND edit, std::string_view bytes) {
  return Call(&HtmlEngineEntry::HtmlEditLoadReadOnly, E_INVALIDARG, edit, bytes);
}

// The engine fills the caller's own string, so both sides have to be built with the same C++
// standard library; this holds for the vectors passed elsewhere too.
HRESULT HtmlEditSave(HWND edit, std::string* bytes) {
  return Call(&HtmlEngineEntry::HtmlEditSave, E_INVALIDARG, edit, bytes);
}

// Takes no window, so it can be the call that first loads the engine. Without one the result is
// empty, just as for an empty text.
std::string ToWindows1252(std::u16string_view text) {
  return Call(&HtmlEngineEntry::ToWindows1252, std::string(), text);
}

// Without an engine this is a failure code, which says neither that the text was changed nor that
// it was not.
HRESULT HtmlEditIsDirty(HWND edit) {
  return Call(&HtmlEngineEntry::HtmlEditIsDirty, E_INVALIDARG, edit);
}

HRESULT HtmlEditSetClean(HWND edit) {
  return Call(&HtmlEngineEntry::HtmlEditSetClean, E_INVALIDARG, edit);
}

HRESULT HtmlEditQueryStatus(HWND edit, DWORD command, DWORD* flags) {
  return Call(&HtmlEngineEntry::HtmlEditQueryStatus, E_INVALIDARG, edit, command, flags);
}

// Without an engine out is not written, so a caller that clears it afterwards must have
// initialised it first.
HRESULT HtmlEditExec(HWND edit, DWORD command, DWORD option, const VARIANT* in, VARIANT* out) {
  return Call(&HtmlEngineEntry::HtmlEditExec, E_INVALIDARG, edit, command, option, in, out);
}

const std::vector<std::u16string>& HtmlEditBlockFormats() {
  static const std::vector<std::u16string> none;
  const HtmlEngineEntry* engine = Engine();
  // Not done through Call, which would return a copy and leave this function's reference dangling.
  // Both sides of the choice must remain lvalues of the same type for the same reason; the static
  // empty list provides one that outlives the call.
  return engine ? engine->HtmlEditBlockFormats() : none;
}

HRESULT HtmlEditSelectionType(HWND edit, std::u16string* type) {
  return Call(&HtmlEngineEntry::HtmlEditSelectionType, E_INVALIDARG, edit, type);
}

HRESULT HtmlEditEnclosingElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  return Call(&HtmlEngineEntry::HtmlEditEnclosingElement, E_INVALIDARG, edit, tag, element);
}

HRESULT HtmlEditSelectElement(HWND edit, HTMLELEM element) {
  return Call(&HtmlEngineEntry::HtmlEditSelectElement, E_INVALIDARG, edit, element);
}

HRESULT HtmlEditSetCaret(HWND edit, HTMLELEM element, LONG offset) {
  return Call(&HtmlEngineEntry::HtmlEditSetCaret, E_INVALIDARG, edit, element, offset);
}

HRESULT HtmlEditSelectWord(HWND edit, HTMLELEM element, LONG offset) {
  return Call(&HtmlEngineEntry::HtmlEditSelectWord, E_INVALIDARG, edit, element, offset);
}

HRESULT HtmlEditFindElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  return Call(&HtmlEngineEntry::HtmlEditFindElement, E_INVALIDARG, edit, tag, element);
}

HRESULT HtmlEditCreateElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  return Call(&HtmlEngineEntry::HtmlEditCreateElement, E_INVALIDARG, edit, tag, element);
}

HRESULT HtmlEditInsertHtml(HWND edit, std::u16string_view html) {
  return Call(&HtmlEngineEntry::HtmlEditInsertHtml, E_INVALIDARG, edit, html);
}

HRESULT HtmlEditUnlink(HWND edit) {
  return Call(&HtmlEngineEntry::HtmlEditUnlink, E_INVALIDARG, edit);
}

HRESULT HtmlElementTag(HWND edit, HTMLELEM element, std::u16string* tag) {
  return Call(&HtmlEngineEntry::HtmlElementTag, E_INVALIDARG, edit, element, tag);
}

HRESULT HtmlElementParent(HWND edit, HTMLELEM element, HTMLELEM* parent) {
  return Call(&HtmlEngineEntry::HtmlElementParent, E_INVALIDARG, edit, element, parent);
}

HRESULT HtmlElementGetAttribute(HWND edit, HTMLELEM element, std::u16string_view name,
                                std::u16string* value) {
  return Call(&HtmlEngineEntry::HtmlElementGetAttribute, E_INVALIDARG, edit, element, name, value);
}

HRESULT HtmlElementSetAttribute(HWND edit, HTMLELEM element, std::u16string_view name,
                                std::u16string_view value) {
  return Call(&HtmlEngineEntry::HtmlElementSetAttribute, E_INVALIDARG, edit, element, name, value);
}

HRESULT HtmlElementRemoveAttribute(HWND edit, HTMLELEM element, std::u16string_view name) {
  return Call(&HtmlEngineEntry::HtmlElementRemoveAttribute, E_INVALIDARG, edit, element, name);
}

HRESULT HtmlElementOuterHtml(HWND edit, HTMLELEM element, std::u16string* html) {
  return Call(&HtmlEngineEntry::HtmlElementOuterHtml, E_INVALIDARG, edit, element, html);
}

HRESULT HtmlElementSetOuterHtml(HWND edit, HTMLELEM element, std::u16string_view html) {
  return Call(&HtmlEngineEntry::HtmlElementSetOuterHtml, E_INVALIDARG, edit, element, html);
}

HRESULT HtmlElementOuterText(HWND edit, HTMLELEM element, std::u16string* text) {
  return Call(&HtmlEngineEntry::HtmlElementOuterText, E_INVALIDARG, edit, element, text);
}

HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         std::vector<HtmlElementInfo>* elements) {
  return Call(&HtmlEngineEntry::HtmlEditElements, E_INVALIDARG, edit, full_tags, elements);
}

HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         const std::vector<std::u16string>& attributes,
                         std::vector<HtmlElementInfo>* elements) {
  // The table's members cannot share a name as the two overloads do, so the form with attributes
  // has a member of its own.
  return Call(&HtmlEngineEntry::HtmlEditElementsWithAttributes, E_INVALIDARG, edit, full_tags, attributes,
              elements);
}

HRESULT HtmlTableRows(HWND edit, HTMLELEM table, std::vector<HTMLELEM>* rows) {
  return Call(&HtmlEngineEntry::HtmlTableRows, E_INVALIDARG, edit, table, rows);
}

HRESULT HtmlRowCells(HWND edit, HTMLELEM row, std::vector<HTMLELEM>* cells) {
  return Call(&HtmlEngineEntry::HtmlRowCells, E_INVALIDARG, edit, row, cells);
}

HRESULT HtmlTableInsertRow(HWND edit, HTMLELEM table, LONG index, HTMLELEM* row) {
  return Call(&HtmlEngineEntry::HtmlTableInsertRow, E_INVALIDARG, edit, table, index, row);
}

HRESULT HtmlTableDeleteRow(HWND edit, HTMLELEM table, LONG index) {
  return Call(&HtmlEngineEntry::HtmlTableDeleteRow, E_INVALIDARG, edit, table, index);
}

HRESULT HtmlRowInsertCell(HWND edit, HTMLELEM row, LONG index, HTMLELEM* cell) {
  return Call(&HtmlEngineEntry::HtmlRowInsertCell, E_INVALIDARG, edit, row, index, cell);
}

HRESULT HtmlRowDeleteCell(HWND edit, HTMLELEM row, LONG index) {
  return Call(&HtmlEngineEntry::HtmlRowDeleteCell, E_INVALIDARG, edit, row, index);
}

// The position comes through index and the return value tells only success or failure. Check that
// first: a 0 the caller had put there would otherwise pass for a position.
HRESULT HtmlRowIndex(HWND edit, HTMLELEM row, LONG* index) {
  return Call(&HtmlEngineEntry::HtmlRowIndex, E_INVALIDARG, edit, row, index);
}

HRESULT HtmlCellIndex(HWND edit, HTMLELEM cell, LONG* index) {
  return Call(&HtmlEngineEntry::HtmlCellIndex, E_INVALIDARG, edit, cell, index);
}

// Both attribute lists travel through Call by reference, so they are not copied on the way to the
// engine.
HRESULT HtmlEditInsertTable(HWND edit, LONG rows, LONG columns,
                            const std::vector<HtmlAttribute>& table_attributes,
                            const std::vector<HtmlAttribute>& cell_attributes, HTMLELEM* table) {
  return Call(&HtmlEngineEntry::HtmlEditInsertTable, E_INVALIDARG, edit, rows, columns, table_attributes,
              cell_attributes, table);
}

HRESULT HtmlEditPrint(HWND edit, const char16_t* device, const char16_t* port, const DEVMODEW* settings) {
  return Call(&HtmlEngineEntry::HtmlEditPrint, E_INVALIDARG, edit, device, port, settings);
}

// Loads the engine if nothing has yet; without one the call has no effect.
void SetHtmlEditCallBoundForTesting(int milliseconds) {
  if (const HtmlEngineEntry* engine = Engine()) engine->SetHtmlEditCallBoundForTesting(milliseconds);
}

HRESULT HtmlEditEvalForTesting(HWND edit, std::u16string_view script, std::u16string* result) {
  return Call(&HtmlEngineEntry::HtmlEditEvalForTesting, E_INVALIDARG, edit, script, result);
}

DWORD HtmlEditRendererProcessForTesting(HWND edit) {
  // Written DWORD{0} because a plain 0 would make Result an int, and the process number would pass
  // through a signed type.
  return Call(&HtmlEngineEntry::HtmlEditRendererProcessForTesting, DWORD{0}, edit);
}

HRESULT HtmlBareEngineLoadForBenchmark(std::string_view bytes) {
  // E_FAIL, as there is no window argument to blame. The engine's function gives the same code
  // when the page fails or does not finish within 30 seconds, so only the line on stderr tells a
  // missing engine apart.
  return Call(&HtmlEngineEntry::HtmlBareEngineLoadForBenchmark, E_FAIL, bytes);
}

// Runs an event loop until the script answers, for at most 30 seconds, and then fails with a
// timeout. result may be null, and it is written only when an answer came.
HRESULT HtmlBareEngineRunForBenchmark(std::u16string_view script, std::u16string* result) {
  return Call(&HtmlEngineEntry::HtmlBareEngineRunForBenchmark, E_FAIL, script, result);
}

// The engine only posts the key press and release, so the character has not arrived when this
// returns. It is delivered once an event loop runs, such as the one in
// HtmlBareEngineRunForBenchmark.
void HtmlBareEngineTypeForBenchmark(char16_t character) {
  if (const HtmlEngineEntry* engine = Engine()) engine->HtmlBareEngineTypeForBenchmark(character);
}
