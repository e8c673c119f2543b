// The HTML editing control: the window class "ZHtmlEdit", a web engine showing one HTML text in
// design mode (the user edits the formatted text in place), its commands by the MSHTML command
// numbers, and a small DOM of element handles. A library of its own (libzelvo_ui_html), linked
// only by the programs that edit HTML; RegisterHtmlEditClass registers the class. The engine is
// a library beside it (libzelvo_ui_html_engine), loaded by the first call of any function here,
// so that those programs start without the web engine.
//
// Texts come in and go out as Windows-1252 bytes, whatever character set the text itself
// declares; a character that Windows-1252 cannot hold is saved as a numeric character reference
// ("&#8364;" style), never as "?". The engine keeps the markup as written (unknown attributes,
// comments, font elements, relative addresses); it writes names in lower case, quotes every
// attribute value and adds the tbody of a table.
//
// The text's own scripts never run, the text cannot navigate anywhere, and images load only from
// http, https and file addresses. Every call waits for the engine's answer without dispatching
// window messages or user input, for at most a bound (5 seconds; loading 30 seconds); past it the
// call fails with HRESULT_FROM_WIN32(ERROR_TIMEOUT).
//
// Notifications to the parent window are posted, never sent, so that they arrive after the call
// that caused them: WM_COMMAND with HEN_UPDATEUI (the selection or the text changed), and
// WM_CONTEXTMENU (wparam the control, lparam the point in screen coordinates) when the user asks
// for a context menu; the engine shows no menu of its own.
//
// Keys and mouse messages that reach the control go to the engine, so synthetic input types into
// the text as a user would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/window.h"

struct DEVMODEW;

inline constexpr const char16_t* kHtmlEditClass = u"ZHtmlEdit";

/// Registers the class "ZHtmlEdit" (once; later calls answer TRUE again). FALSE, with
/// ERROR_NOT_SUPPORTED and a line on stderr the first time, when the engine cannot run: it needs
/// a writable /dev/shm (without one it would abort the whole program); the program goes on
/// without the control. The same with ERROR_MOD_NOT_FOUND when the engine's library cannot be
/// loaded: the line on stderr (in the thread's interface language) says why; every other
/// function then fails as for a window that is no HTML editing control.
BOOL RegisterHtmlEditClass();

/// WM_COMMAND notification code (high word of wparam; lparam the control): the selection, the
/// text or a command state changed. Coalesced: one post for what happened in one pass of the
/// event loop.
constexpr WORD HEN_UPDATEUI = 0x0600;

// The MSHTML command numbers the control answers.
constexpr DWORD IDM_COPY = 15;
constexpr DWORD IDM_CUT = 16;
constexpr DWORD IDM_FONTNAME = 18;
constexpr DWORD IDM_FONTSIZE = 19;
constexpr DWORD IDM_PASTE = 26;
constexpr DWORD IDM_SELECTALL = 31;
constexpr DWORD IDM_UNDO = 43;
constexpr DWORD IDM_BOLD = 52;
constexpr DWORD IDM_FORECOLOR = 55;
constexpr DWORD IDM_ITALIC = 56;
constexpr DWORD IDM_JUSTIFYCENTER = 57;
constexpr DWORD IDM_JUSTIFYLEFT = 59;
constexpr DWORD IDM_JUSTIFYRIGHT = 60;
constexpr DWORD IDM_UNDERLINE = 63;
constexpr DWORD IDM_FONT = 90;
constexpr DWORD IDM_HYPERLINK = 2124;
constexpr DWORD IDM_IMAGE = 2168;
constexpr DWORD IDM_ORDERLIST = 2184;
constexpr DWORD IDM_UNORDERLIST = 2185;
constexpr DWORD IDM_INDENT = 2186;
constexpr DWORD IDM_OUTDENT = 2187;
constexpr DWORD IDM_GETBLOCKFMTS = 2233;
constexpr DWORD IDM_BLOCKFMT = 2234;
constexpr DWORD IDM_ABSOLUTE_POSITION = 2397;

// QueryStatus flags and Exec options, as IOleCommandTarget has them.
constexpr DWORD OLECMDF_SUPPORTED = 0x1;
constexpr DWORD OLECMDF_ENABLED = 0x2;
constexpr DWORD OLECMDF_LATCHED = 0x4;
constexpr DWORD OLECMDF_NINCHED = 0x8;
constexpr DWORD OLECMDEXECOPT_DODEFAULT = 0;
constexpr DWORD OLECMDEXECOPT_PROMPTUSER = 1;
constexpr DWORD OLECMDEXECOPT_DONTPROMPTUSER = 2;
constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = static_cast<HRESULT>(0x80040100);
constexpr HRESULT OLECMDERR_E_DISABLED = static_cast<HRESULT>(0x80040101);

/// Loads Windows-1252 bytes as the text (a meta element naming another character set is
/// overruled), in design mode, and waits until the text can be edited. The dirty state is
/// cleared. E_FAIL when the engine could not load it; E_INVALIDARG for a window that is no
/// HTML editing control.
HRESULT HtmlEditLoad(HWND edit, std::string_view bytes);
/// The same, but shown for reading only (no design mode).
HRESULT HtmlEditLoadReadOnly(HWND edit, std::string_view bytes);
/// The text as Windows-1252 bytes: the document type (when the text has one) and a line end,
/// then the outer HTML of the root element.
HRESULT HtmlEditSave(HWND edit, std::string* bytes);
/// Text as Windows-1252 bytes: each character the code page holds as its byte, any other (a
/// surrogate pair as one code point) as a numeric character reference "&#n;".
std::string ToWindows1252(std::u16string_view text);
/// S_OK when the text changed since it was last loaded (typing, commands or DOM changes),
/// S_FALSE when not.
HRESULT HtmlEditIsDirty(HWND edit);
/// Marks the text as unchanged, as a load does, without loading it again (after the text was
/// stored elsewhere); a later change makes it dirty again.
HRESULT HtmlEditSetClean(HWND edit);

/// The state of a command: OLECMDF_* flags in *flags. OLECMDERR_E_NOTSUPPORTED (and *flags 0)
/// for a number the control does not answer.
HRESULT HtmlEditQueryStatus(HWND edit, DWORD command, DWORD* flags);
/// Runs a command. in is its value, or null; out, when given, receives the command's value
/// (VT_BSTR for IDM_FONTNAME and IDM_BLOCKFMT, VT_I4 for IDM_FONTSIZE and IDM_FORECOLOR, a
/// VT_ARRAY | VT_BSTR of the block format names for IDM_GETBLOCKFMTS). A command that is
/// supported but disabled answers OLECMDERR_E_DISABLED and does nothing.
/// - IDM_BLOCKFMT takes a name of the IDM_GETBLOCKFMTS list; any other name does nothing and
///   answers E_INVALIDARG.
/// - IDM_FORECOLOR takes six hexadecimal digits ("rrggbb", "#" allowed) or a COLORREF (VT_I4).
/// - IDM_FONTSIZE takes an HTML size 1 to 7.
/// - IDM_HYPERLINK and IDM_IMAGE take the address (OLECMDEXECOPT_DONTPROMPTUSER); the image
///   is inserted at the selection, or the selected image gets the address, and the image is
///   selected afterwards.
/// - IDM_ABSOLUTE_POSITION takes a VT_BOOL: the selected element gets (or loses) the style
///   "position: absolute".
/// - IDM_FONT shows the font dialog (ChooseFont) and applies the chosen face, size, weight,
///   slant, underline and colour to the selection; S_FALSE when the dialog was cancelled.
HRESULT HtmlEditExec(HWND edit, DWORD command, DWORD option, const VARIANT* in, VARIANT* out);
/// The block format names IDM_GETBLOCKFMTS answers, in order.
const std::vector<std::u16string>& HtmlEditBlockFormats();

// ---------------------------------------------------------------------------------------------
// The document's elements. A handle stands for one element of the text loaded last; a handle
// of an earlier text, or 0, fails with E_INVALIDARG. Handles are not released one by one: they
// live until the next load.

using HTMLELEM = LONGLONG;

/// "None" (nothing selected, the editor never had a caret), "Text" (a caret or a range of text)
/// or "Control" (one image, table, horizontal rule or form control selected whole).
HRESULT HtmlEditSelectionType(HWND edit, std::u16string* type);
/// The element under the selection: for a text selection the parent element of its range, for
/// a control selection the control; with tag (compared without case) that element or its
/// nearest ancestor of the tag. S_FALSE and *element 0 when there is none.
HRESULT HtmlEditEnclosingElement(HWND edit, const char16_t* tag, HTMLELEM* element);
/// Selects the element whole (a control selection for an image or a table).
HRESULT HtmlEditSelectElement(HWND edit, HTMLELEM element);
/// Places the caret at offset characters into the element's text (0: before its first
/// character; past the end: after the last).
HRESULT HtmlEditSetCaret(HWND edit, HTMLELEM element, LONG offset);
/// Selects the word at offset characters into the element's text as a double click there
/// does: the run of non-blank characters holding the offset, else the next one after blanks.
/// S_FALSE, and the selection unchanged, when no word lies at or after the offset.
HRESULT HtmlEditSelectWord(HWND edit, HTMLELEM element, LONG offset);
/// The first element of the tag in document order (the body, a table); S_FALSE and 0 when none.
HRESULT HtmlEditFindElement(HWND edit, const char16_t* tag, HTMLELEM* element);
/// A new element of the tag, not yet in the text.
HRESULT HtmlEditCreateElement(HWND edit, const char16_t* tag, HTMLELEM* element);
/// Parses the HTML and inserts it at the selection in place of what is selected
/// (Range.insertNode of the parsed fragment); the caret goes after it.
HRESULT HtmlEditInsertHtml(HWND edit, std::u16string_view html);
/// Removes the links around the selection (the selected text or control).
HRESULT HtmlEditUnlink(HWND edit);

/// The tag name in upper case ("A", "TD").
HRESULT HtmlElementTag(HWND edit, HTMLELEM element, std::u16string* tag);
/// The parent element; S_FALSE and 0 for the root.
HRESULT HtmlElementParent(HWND edit, HTMLELEM element, HTMLELEM* parent);
/// The attribute as written (getAttribute: a relative address stays relative); S_FALSE and an
/// empty text when the element has no such attribute.
HRESULT HtmlElementGetAttribute(HWND edit, HTMLELEM element, std::u16string_view name, std::u16string* value);
HRESULT HtmlElementSetAttribute(HWND edit, HTMLELEM element, std::u16string_view name,
                                std::u16string_view value);
HRESULT HtmlElementRemoveAttribute(HWND edit, HTMLELEM element, std::u16string_view name);
HRESULT HtmlElementOuterHtml(HWND edit, HTMLELEM element, std::u16string* html);
/// Replaces the element with the parsed HTML (empty: removes it).
HRESULT HtmlElementSetOuterHtml(HWND edit, HTMLELEM element, std::u16string_view html);
/// The element's rendered text (innerText).
HRESULT HtmlElementOuterText(HWND edit, HTMLELEM element, std::u16string* text);

/// One element of a walk.
struct HtmlElementInfo {
  HTMLELEM element = 0;
  std::u16string tag;         // upper case
  std::u16string outer_html;  // filled for the tags asked for in full
  std::u16string outer_text;
  /// For the tags asked for in full: the attributes asked for, in that order, as written
  /// (getAttribute); an empty text for one the element lacks.
  std::vector<std::u16string> attributes;
};
/// Every element of the document in document order, in one call; for elements whose tag is in
/// full_tags (compared without case) the outer HTML and text are filled too. E_OUTOFMEMORY when
/// those come to more than 32 Mi characters in all (nested elements each give their whole markup).
HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         std::vector<HtmlElementInfo>* elements);
/// The same, with the attributes named read from the elements asked for in full (their values
/// count toward the 32 Mi characters too): the links of a text in one call.
HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         const std::vector<std::u16string>& attributes,
                         std::vector<HtmlElementInfo>* elements);

// Tables: rows of a table (all its sections, in order) and cells of a row. Indexes as the DOM's
// table operations take them: -1 appends; an index past the end fails with E_INVALIDARG and
// changes nothing.
HRESULT HtmlTableRows(HWND edit, HTMLELEM table, std::vector<HTMLELEM>* rows);
HRESULT HtmlRowCells(HWND edit, HTMLELEM row, std::vector<HTMLELEM>* cells);
HRESULT HtmlTableInsertRow(HWND edit, HTMLELEM table, LONG index, HTMLELEM* row);
HRESULT HtmlTableDeleteRow(HWND edit, HTMLELEM table, LONG index);
HRESULT HtmlRowInsertCell(HWND edit, HTMLELEM row, LONG index, HTMLELEM* cell);
HRESULT HtmlRowDeleteCell(HWND edit, HTMLELEM row, LONG index);
/// The row's index in its table (rowIndex) and the cell's in its row (cellIndex); -1 when
/// not in one.
HRESULT HtmlRowIndex(HWND edit, HTMLELEM row, LONG* index);
HRESULT HtmlCellIndex(HWND edit, HTMLELEM cell, LONG* index);

/// One attribute as written into an element.
struct HtmlAttribute {
  std::u16string name;
  std::u16string value;
};
/// The most cells (and rows) HtmlEditInsertTable builds.
constexpr LONG kHtmlTableMaxCells = 100000;
/// Builds a new table in one engine call and puts it into the text: rows rows appended by
/// insertRow, each with columns cells appended by insertCell, every cell given cell_attributes
/// and then the table table_attributes, in order. The table is complete before it goes in, so a
/// failure leaves the text as it was. What is selected is removed and the table goes in at the
/// selection, or with no selection at the end of the body; when that place lies inside a
/// paragraph (nearer than any table cell), the table goes right after the paragraph instead,
/// since a paragraph cannot hold a table. The caret goes after the table. *table (when given)
/// is the new table. E_INVALIDARG for a negative count, more than kHtmlTableMaxCells rows or
/// cells, or an attribute name that cannot be written.
HRESULT HtmlEditInsertTable(HWND edit, LONG rows, LONG columns,
                            const std::vector<HtmlAttribute>& table_attributes,
                            const std::vector<HtmlAttribute>& cell_attributes, HTMLELEM* table);

/// Prints the text as it shows (pages of the paper and orientation of settings, 10 mm margins)
/// on the printer device, a name as PrinterNames (platform/ui/print.h) gives it: the PDF file
/// printer writes the file port. settings null: the locale's paper, portrait. E_INVALIDARG for
/// a window that is no HTML editing control; HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME) for
/// an unknown printer, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for a PDF file that cannot be
/// written there (as StartDoc refuses it); E_UNEXPECTED before a text was loaded; E_FAIL when
/// the engine did not print; HRESULT_FROM_WIN32(ERROR_TIMEOUT) past a minute.
HRESULT HtmlEditPrint(HWND edit, const char16_t* device, const char16_t* port, const DEVMODEW* settings);

// ---------------------------------------------------------------------------------------------
// Seams for tests.

/// The bound of each engine call and each load in milliseconds (0: back to 5 and 30 seconds).
void SetHtmlEditCallBoundForTesting(int milliseconds);
/// Runs a script in the editor's own script world and answers its value as text (an object or
/// array as JSON).
HRESULT HtmlEditEvalForTesting(HWND edit, std::u16string_view script, std::u16string* result);
/// The process id of the engine's renderer of the control's text (0 when none).
DWORD HtmlEditRendererProcessForTesting(HWND edit);
/// Loads the bytes as Windows-1252 into a plain engine view of its own, none of the control's
/// code in the way, and waits for the load to finish: the floor of the load benchmark.
HRESULT HtmlBareEngineLoadForBenchmark(std::string_view bytes);
/// Runs a script in that view's page and waits for its value (as text).
HRESULT HtmlBareEngineRunForBenchmark(std::u16string_view script, std::u16string* result);
/// Posts the key of a lower-case letter (press and release) to that view, as typing does.
void HtmlBareEngineTypeForBenchmark(char16_t character);
