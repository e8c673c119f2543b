/*
 * Hosts the HTML editing control as a child window and turns menu, toolbar and dialog commands
 * into calls on it. A command goes through ExecCommand, which asks the control for the command's
 * state first, or works directly on element handles found from the selection. HEN_UPDATEUI carries
 * news the other way, to the document's modified flag and the font boxes. When the view is
 * activated, text edited in the source pane is loaded into the control. Portal links are rewritten
 * between a relative form and an absolute one holding the state's id, for the editor's text or for
 * a saved copy.
 */
#include "desktop/src/html_view.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_doc.h"
#include "desktop/src/html_frame.h"
#include "desktop/src/hyperlink_checker.h"
#include "desktop/src/hyperlink_dialog.h"
#include "desktop/src/image_dialog.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/table_dialogs.h"
#include "platform/com/color.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/print.h"
#include "platform/ui/toolbar.h"

namespace zelvo::desktop {
namespace {

/// The editing control's child id inside the view.
constexpr UINT kEditorId = 1;
constexpr size_t kStateLength = 43;  // "State=", 32 hexadecimal digits, "&amp;"
// Counts the terminating zero: Save As cuts a proposed name to 259 characters, so its buffer of
// 260 still ends in a zero.
constexpr size_t kMaxFileName = 260;
/// The toolbar buttons the colour dialog and the block-format menu are placed by.
constexpr int kColorButton = 6;
constexpr int kBlockFormatButton = 2;
constexpr const char16_t* kColorCaption = u"Choose a Foreground Color";
// What the absolute conversion looks for. The way back to relative links matches the shorter
// "cgi-bin", so a pattern added here needs its counterpart in ConvertPortalLinks.
constexpr const char* kPortalPatterns[] = {"diagram.zht", "cgi-bin/lumeron.dll"};

/// A command of the editing map: the view's command, the control's command, and whether its
/// latched state shows as a check mark.
struct EditCommand {
  UINT id;
  DWORD command;
  bool check;
};
// The ranges of the message map can take in an id that has no row here. OnEditCommand then does
// nothing and OnUpdateEditCommand disables the item, so a new command needs both a row and a map
// entry.
constexpr EditCommand kEditCommands[] = {
    {ID_EDIT_CUT, IDM_CUT, false},
    {ID_EDIT_COPY, IDM_COPY, false},
    {ID_EDIT_PASTE, IDM_PASTE, false},
    {ID_EDIT_UNDO, IDM_UNDO, false},
    {ID_EDIT_SELECT_ALL, IDM_SELECTALL, false},
    {ID_HTML_FONT, IDM_FONT, false},
    {ID_HTML_INDENT, IDM_INDENT, false},
    {ID_HTML_OUTDENT, IDM_OUTDENT, false},
    {ID_HTML_BOLD, IDM_BOLD, true},
    {ID_HTML_ITALIC, IDM_ITALIC, true},
    {ID_HTML_UNDERLINE, IDM_UNDERLINE, true},
    {ID_HTML_BULLETS, IDM_UNORDERLIST, true},
    {ID_HTML_NUMBERS, IDM_ORDERLIST, true},
    {ID_HTML_LEFT, IDM_JUSTIFYLEFT, true},
    {ID_HTML_CENTER, IDM_JUSTIFYCENTER, true},
    {ID_HTML_RIGHT, IDM_JUSTIFYRIGHT, true},
};

/// What the properties command runs for an element of a tag (upper case, as the editor names it).
struct PropertiesRow {
  const char16_t* tag;
  UINT command;
};
// PropertiesCommand compares these with each element on the way up, so the innermost listed tag
// decides, not the order of the rows: a caret in a link inside a table cell gives the hyperlink
// command, since A is met before TD.
constexpr PropertiesRow kPropertiesRows[] = {
    {u"A", ID_HTML_HYPERLINK},         {u"IMG", ID_HTML_IMAGE},          {u"TABLE", ID_HTML_TABLE_PROPERTIES},
    {u"TR", ID_HTML_TABLE_PROPERTIES}, {u"TD", ID_HTML_CELL_PROPERTIES},
};
/// How far up the properties command looks: deeper than any text the editor keeps.
constexpr int kMaxElementDepth = 4096;

const EditCommand* FindEditCommand(UINT id) {
  for (const EditCommand& row : kEditCommands)
    if (row.id == id) return &row;
  return nullptr;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// Whether a "State=" marker of the relative conversion stands at pos: "State=", 32
/// hexadecimal digits and "&amp;".
bool IsStateMarker(std::string_view html, size_t pos) {
  // The caller passes a pos found in the text, so the unsigned subtraction cannot wrap. The length
  // test comes first because the loop below reads up to pos + 37 without checking.
  if (html.size() - pos < kStateLength || html.compare(pos, 6, "State=") != 0) return false;
  for (size_t i = pos + 6; i < pos + 38; ++i)
    if (!IsHexDigit(html[i])) return false;
  // 6 characters of "State=" and 32 digits put the "&amp;" at pos + 38; its 5 characters complete
  // the 43 of kStateLength.
  return html.compare(pos + 38, 5, "&amp;") == 0;
}

/// The first place at or after a starting point where a search succeeds (the text's size when
/// it does not), kept for the next starting point: while the starting points only grow, an
/// answer that lies at or after the new one is still the first, so the text is searched once.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, size_t (*search)(std::string_view, size_t))
      : text_(text), search_(search) {}
  size_t From(size_t from) {
    // With a hit at 40, From(10) searches and From(25) answers 40 without searching, while
    // From(41) searches again. searched_ is needed because found_ starts at 0, which would
    // otherwise pass for an answer to From(0). Starting points must not go down, or an earlier hit
    // would be missed.
    if (!searched_ || found_ < from) {
      const size_t at = search_(text_, from);
      found_ = at == std::string_view::npos ? text_.size() : at;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  size_t (*search_)(std::string_view, size_t);
  size_t found_ = 0;
  bool searched_ = false;
};

/// The absolute form in one pass: the address in front of each portal pattern that has no "/"
/// before it, and the state marker before the first "Id=" of that link's own address (which ends
/// at a quote, a blank or a tag bracket), once for each "Id=".
void AbsoluteLinks(std::string* html, const std::string& address, const std::string& marker) {
  // A view of the caller's string: it must stay unchanged until the result is moved over it at the
  // end.
  const std::string_view text(*html);
  constexpr size_t kPatterns = std::size(kPortalPatterns);
  ForwardSearch ends(text,
                     [](std::string_view t, size_t from) { return t.find_first_of("\"' \t\r\n<>", from); });
  ForwardSearch ids(text, [](std::string_view t, size_t from) { return t.find("Id=", from); });
  // The next place of each pattern, kept side by side so the matches are taken in text order. For
  // "diagram.zht?Id=7" in quotes the pattern stands at 1 and "Id=" at 13, before the closing quote
  // at 17; the output is the quote, the address, "diagram.zht?", the marker and then "Id=7" with
  // its quote.
  size_t next[kPatterns];
  for (size_t i = 0; i < kPatterns; ++i) next[i] = text.find(kPortalPatterns[i]);
  std::string out;
  size_t copied = 0;                       // text before this is in out
  size_t owed = std::string_view::npos;    // an "Id=" whose marker is still to be written
  size_t marked = std::string_view::npos;  // the last "Id=" given a marker
  for (;;) {
    // npos is the largest size_t, so a pattern with no further match loses to one that has a
    // match, and npos as the minimum means that none is left.
    const size_t which = static_cast<size_t>(std::min_element(next, next + kPatterns) - next);
    const size_t pos = next[which];
    if (pos == std::string_view::npos) break;
    if (out.empty()) out.reserve(text.size() + text.size() / 8);
    // The marker owed to an earlier link belongs before this match, so it is written first to keep
    // the output in text order. With nothing owed the value is npos, which is never at or below a
    // real position.
    if (owed <= pos) {
      out.append(text, copied, owed - copied);
      out += marker;
      copied = owed;
      owed = std::string_view::npos;
    }
    out.append(text, copied, pos - copied);
    copied = pos;
    // A "/" in front means the name already follows a path or an address, so none is added.
    if (pos == 0 || text[pos - 1] != '/') out += address;
    const size_t length = std::char_traits<char>::length(kPortalPatterns[which]);
    // Both searches answer the text's size when they find nothing, so a link without an "Id="
    // fails the comparison below. An "Id=" beyond the end of the address belongs to some later
    // text and is not marked either. The marker is only noted here, since another pattern may
    // still come before it; two patterns in one address share one marker.
    const size_t id = ids.From(pos + length);
    if (id < ends.From(pos + length) && id != marked) owed = marked = id;
    next[which] = text.find(kPortalPatterns[which], pos + length);
  }
  // No pattern was found and the text stays as it is. Testing copied alone would not do: a match
  // at position 0 leaves it 0, but then the address is already in out.
  if (copied == 0 && out.empty()) return;
  if (owed != std::string_view::npos) {
    out.append(text, copied, owed - copied);
    out += marker;
    copied = owed;
  }
  out.append(text, copied, std::string_view::npos);
  *html = std::move(out);
}

// Replaces in one pass and does not look inside the text it put in, so a replacement that contains
// the searched text cannot loop. An empty search text would match everywhere and is refused.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::string out;
  size_t start = 0;
  for (size_t pos = text->find(from); pos != std::string::npos; pos = text->find(from, start)) {
    if (start == 0) out.reserve(text->size());
    out.append(*text, start, pos - start);
    out += to;
    start = pos + from.size();
  }
  // from is not empty, so a single match makes start at least 1; 0 can only mean that there was
  // none.
  if (start == 0) return;  // nothing found: no copy
  out.append(*text, start, std::string::npos);
  *text = std::move(out);
}

void ShowInformation(const char16_t* text) {
  AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

std::u16string SourceText(std::string_view html) {
  std::u16string text = AnsiToUtf16(html);
  std::u16string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a line feed without its carriage return gets one: "a\nb" becomes "a\r\nb", while
    // "a\r\nb" stays. LoadSourceText depends on this form when it compares the editor's text with
    // the source pane's.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Portal links

void ConvertPortalLinks(std::string* html, std::string_view address_in, std::string_view state,
                        bool absolute) {
  std::string address(address_in);
  // "P" and "P/" both give "P/", so the joined links have one slash and the searches for the
  // relative form match what the absolute form wrote.
  if (address.empty() || address.back() != '/') address += '/';
  if (absolute) {
    AbsoluteLinks(html, address, "State=" + std::string(state) + "&amp;");
    return;
  }
  // Undoes the absolute form: the address goes and the name behind it stays. The state argument is
  // not used in this direction, since any marker of the right shape is taken out below, whatever
  // state it names.
  ReplaceAll(html, address + "cgi-bin", "cgi-bin");
  ReplaceAll(html, address + "diagram.zht", "diagram.zht");
  std::string out;
  size_t start = 0;
  // Only whole markers go; a "State=" followed by anything but 32 hexadecimal digits and "&amp;"
  // is left in the text. With P as the address, "P/diagram.zht?State=(32 digits)&amp;Id=7" ends as
  // "diagram.zht?Id=7".
  for (size_t pos = html->find("State="); pos != std::string::npos; pos = html->find("State=", pos + 1)) {
    if (!IsStateMarker(*html, pos)) continue;
    if (start == 0) out.reserve(html->size());
    out.append(*html, start, pos - start);
    start = pos + kStateLength;
    // The loop adds one, so the search goes on right behind the marker: for a marker at 20, start
    // is 63, pos becomes 62 and the next search begins at 63. Two markers in a row are both
    // removed.
    pos = start - 1;
  }
  if (start == 0) return;  // no marker: no copy
  out.append(*html, start, std::string::npos);
  *html = std::move(out);
}

// Reads the portal's address from the configuration. On failure the caller's string keeps its
// value, which callers must not take for an address.
HRESULT PortalAddress(IZWorkspace* workspace, std::string* address) {
  if (!address) return E_POINTER;
  Bstr text;
  HRESULT hr = GetConfigString(workspace, u"Lumeron", u"url", &text);
  if (FAILED(hr)) return hr;
  *address = Utf16ToAnsi(std::u16string_view(text.Get(), text.Length()));
  return S_OK;
}

// Gives the id of the workspace's state as text, the part that goes between "State=" and "&amp;"
// in absolute links. ConvertPortalLinks finds it again only if it is 32 hexadecimal digits.
HRESULT StateIdText(IZWorkspace* workspace, std::string* state) {
  if (!state) return E_POINTER;
  if (!workspace) return E_UNEXPECTED;
  ComPtr<IZObject> state_object;
  HRESULT hr = workspace->get_State(state_object.Out());
  if (FAILED(hr)) return hr;
  // A success without an object is turned into a failure, so S_OK from this function means that
  // the id was read.
  if (!state_object) return E_FAIL;
  Bstr id;
  hr = state_object->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  *state = Utf16ToAnsi(std::u16string_view(id.Get(), id.Length()));
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZHtmlEditView

IMPLEMENT_DYNCREATE(CZHtmlEditView)

BEGIN_MESSAGE_MAP(CZHtmlEditView, CView)
ON_CONTROL(HEN_UPDATEUI, kEditorId, &CZHtmlEditView::OnUpdateUI)
// The editing command map.
ON_COMMAND_RANGE(ID_EDIT_COPY, ID_EDIT_CUT, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_EDIT_COPY, ID_EDIT_CUT, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_EDIT_PASTE, ID_EDIT_PASTE, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_EDIT_SELECT_ALL, ID_EDIT_UNDO, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_EDIT_SELECT_ALL, ID_EDIT_UNDO, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_FONT, ID_HTML_FONT, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI(ID_HTML_FONT, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_BOLD, ID_HTML_BOLD, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI(ID_HTML_BOLD, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_CENTER, ID_HTML_CENTER, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI(ID_HTML_CENTER, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_ITALIC, ID_HTML_UNDERLINE, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_HTML_ITALIC, ID_HTML_UNDERLINE, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_LEFT, ID_HTML_NUMBERS, &CZHtmlEditView::OnEditCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_HTML_LEFT, ID_HTML_NUMBERS, &CZHtmlEditView::OnUpdateEditCommand)
ON_COMMAND_RANGE(ID_HTML_POSITION_ABSOLUTE, ID_HTML_POSITION_ABSOLUTE, &CZHtmlEditView::OnPositionCommand)
ON_COMMAND_RANGE(ID_HTML_POSITION_ABSOLUTE2, ID_HTML_POSITION_ABSOLUTE2, &CZHtmlEditView::OnPositionCommand)
ON_COMMAND_RANGE(ID_HTML_POSITION_STATIC, ID_HTML_POSITION_STATIC, &CZHtmlEditView::OnPositionCommand)
ON_COMMAND_RANGE(ID_HTML_POSITION_STATIC2, ID_HTML_POSITION_STATIC2, &CZHtmlEditView::OnPositionCommand)
// The dialog commands.
ON_COMMAND(ID_HTML_HYPERLINK, &CZHtmlEditView::OnHyperlink)
ON_UPDATE_COMMAND_UI(ID_HTML_HYPERLINK, &CZHtmlEditView::OnUpdateHyperlink)
ON_COMMAND(ID_HTML_IMAGE, &CZHtmlEditView::OnImage)
ON_UPDATE_COMMAND_UI(ID_HTML_IMAGE, &CZHtmlEditView::OnUpdateImage)
ON_COMMAND(ID_HTML_PROPERTIES, &CZHtmlEditView::OnProperties)
ON_UPDATE_COMMAND_UI(ID_HTML_PROPERTIES, &CZHtmlEditView::OnUpdateProperties)
ON_COMMAND(ID_HTML_TABLE, &CZHtmlEditView::OnInsertTable)
ON_COMMAND(ID_HTML_TABLE2, &CZHtmlEditView::OnInsertTable)
ON_UPDATE_COMMAND_UI(ID_HTML_TABLE, &CZHtmlEditView::OnUpdateInsertTable)
ON_UPDATE_COMMAND_UI(ID_HTML_TABLE2, &CZHtmlEditView::OnUpdateInsertTable)
ON_COMMAND(ID_HTML_TABLE_INSERT, &CZHtmlEditView::OnInsertColumnsAndRows)
ON_UPDATE_COMMAND_UI(ID_HTML_TABLE_INSERT, &CZHtmlEditView::OnUpdateInsertColumnsAndRows)
ON_COMMAND(ID_HTML_TABLE_PROPERTIES, &CZHtmlEditView::OnTableProperties)
ON_UPDATE_COMMAND_UI(ID_HTML_TABLE_PROPERTIES, &CZHtmlEditView::OnUpdateTableProperties)
ON_COMMAND(ID_HTML_CELL_PROPERTIES, &CZHtmlEditView::OnCellProperties)
ON_UPDATE_COMMAND_UI(ID_HTML_CELL_PROPERTIES, &CZHtmlEditView::OnUpdateCellProperties)
ON_COMMAND(ID_HTML_TABLE_DELETE, &CZHtmlEditView::OnDeleteTable)
ON_COMMAND(ID_HTML_ROW_DELETE, &CZHtmlEditView::OnDeleteRow)
ON_COMMAND(ID_HTML_COLUMN_DELETE, &CZHtmlEditView::OnDeleteColumn)
ON_COMMAND(ID_HTML_CELL_DELETE, &CZHtmlEditView::OnDeleteCell)
ON_COMMAND(ID_FILE_SAVE, &CZHtmlEditView::OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &CZHtmlEditView::OnFileSaveAs)
ON_COMMAND(ID_FILE_PRINT, &CZHtmlEditView::OnFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CZHtmlEditView::OnUpdateFilePrint)
ON_COMMAND(ID_HTML_REFRESH, &CZHtmlEditView::OnIgnore)
ON_COMMAND_RANGE(ID_BLOCK_FORMAT_FIRST, ID_BLOCK_FORMAT_LAST, &CZHtmlEditView::OnBlockFormat)
ON_UPDATE_COMMAND_UI(ID_HTML_TEXT_COLOR, &CZHtmlEditView::OnUpdateTextColor)
ON_UPDATE_COMMAND_UI(ID_HTML_BLOCK_FORMAT, &CZHtmlEditView::OnUpdateBlockFormat)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, &CZHtmlEditView::OnToolBarDropDown)
END_MESSAGE_MAP()

CZHtmlEditView::CZHtmlEditView() = default;

CZHtmlEditView::~CZHtmlEditView() {
  // The view owns the block-format menu: it is kept after it was shown and goes here or when
  // BuildBlockFormatMenu makes the next one.
  if (block_menu_) ::DestroyMenu(block_menu_);
}

CZHtmlEditDoc* CZHtmlEditView::GetDocument() const {
  // Null when no document is attached or it is of another class; callers test for it before use.
  return dynamic_cast<CZHtmlEditDoc*>(m_pDocument);
}

CZHtmlChildFrame* CZHtmlEditView::Frame() const {
  return dynamic_cast<CZHtmlChildFrame*>(GetParentFrame());
}

int CZHtmlEditView::OnCreate(CREATESTRUCTW* create) {
  // Any -1 from here makes the creation of the window fail. The control's class has to be
  // registered before its window is made, and kEditorId as the child id is what ties HEN_UPDATEUI
  // to OnUpdateUI in the message map.
  if (CView::OnCreate(create) == -1) return -1;
  if (!RegisterHtmlEditClass()) return -1;
  editor_ = ::CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, std::max(create->cx, 1),
                              std::max(create->cy, 1), m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(kEditorId)), nullptr, nullptr);
  return editor_ ? 0 : -1;
}

void CZHtmlEditView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (editor_) ::MoveWindow(editor_, 0, 0, cx, cy, TRUE);
}

BOOL CZHtmlEditView::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // wparam names the window that was clicked, so only a click on the editing control opens the
  // editing menu. GET_X_LPARAM keeps the sign, which matters for screens left of or above the main
  // one, where coordinates are negative.
  if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wparam) == editor_) {
    OnShowContextMenu(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    *result = 0;
    return TRUE;
  }
  // The popups are tracked with this view as their owner, so Windows sends this message here and
  // not to the frame. lparam holds the item's position in its low word and the window-menu flag in
  // its high word.
  if (message == WM_INITMENUPOPUP) {
    // The context menu's items take their states from the update handlers, as the frame's
    // menus do.
    if (CFrameWnd* frame = GetParentFrame())
      frame->OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), LOWORD(static_cast<uintptr_t>(lparam)),
                             HIWORD(static_cast<uintptr_t>(lparam)));
    *result = 0;
    return TRUE;
  }
  // The view has no input of its own: the focus goes on to the control, so keys reach the text as
  // soon as the view is activated.
  if (message == WM_SETFOCUS && editor_) {
    ::SetFocus(editor_);
    *result = 0;
    return TRUE;
  }
  return CView::OnWndMsg(message, wparam, lparam, result);
}

HRESULT CZHtmlEditView::GetDocumentHTML(std::string* html) const {
  if (!editor_) return E_UNEXPECTED;
  return HtmlEditSave(editor_, html);
}

HRESULT CZHtmlEditView::SetDocumentHTML(std::string_view html) {
  if (!editor_) return E_UNEXPECTED;
  PumpMessages();
  return HtmlEditLoad(editor_, html);
}

// Answers 0 when there is no editor or the query fails, which callers read as neither supported
// nor enabled. Where a failure must be told from a disabled command, as in OnUpdateEditCommand,
// the control is asked directly.
DWORD CZHtmlEditView::CommandStatus(DWORD command) const {
  DWORD flags = 0;
  if (!editor_ || FAILED(HtmlEditQueryStatus(editor_, command, &flags))) return 0;
  return flags;
}

// Runs a command only when the control says it is supported and enabled. The two refusals have
// codes of their own because OnEditCommand stays silent on them and shows any other failure. in
// carries the command's value and out receives a state, such as the font name; the same call
// serves both.
HRESULT CZHtmlEditView::ExecCommand(DWORD command, DWORD option, const VARIANT* in, VARIANT* out) {
  if (!editor_) return OLECMDERR_E_NOTSUPPORTED;
  DWORD flags = 0;
  // A state the editor did not give (in time, say) fails the command with that reason.
  HRESULT hr = HtmlEditQueryStatus(editor_, command, &flags);
  if (FAILED(hr)) return hr;
  if (!(flags & OLECMDF_SUPPORTED)) return OLECMDERR_E_NOTSUPPORTED;
  if (!(flags & OLECMDF_ENABLED)) return OLECMDERR_E_DISABLED;
  return HtmlEditExec(editor_, command, option, in, out);
}

// Looks for an element with the given tag around the selection; a null tag asks for the element at
// the selection, whatever it is. Callers take S_OK alone as found and treat other successes as
// none. The handle is set to 0 first, so EditHyperlink can later tell from it whether there was a
// link.
HRESULT CZHtmlEditView::FindEnclosingElement(const char16_t* tag, HTMLELEM* element) const {
  if (!element) return E_INVALIDARG;
  *element = 0;
  if (!editor_) return E_INVALIDARG;
  return HtmlEditEnclosingElement(editor_, tag, element);
}

// ---------------------------------------------------------------------------------------------
// The editor's notifications

void CZHtmlEditView::OnUpdateUI() {
  // The hidden pane follows nothing.
  if (GetDlgCtrlID() == AFX_IDW_PANE_LAST) return;
  // The flag is only ever set here, never cleared: an editor that is not dirty may belong to a
  // document that was modified in another way, such as by a table dialog.
  if (CZHtmlEditDoc* document = GetDocument(); document && HtmlEditIsDirty(editor_) == S_OK)
    document->SetModifiedFlag(TRUE);
  UpdateFontCombos();
  // Posted, not sent: the message loop then goes through its idle work, where toolbar buttons ask
  // the update handlers for their state at the new selection.
  if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_KICKIDLE);
}

void CZHtmlEditView::UpdateFontCombos() {
  CZHtmlChildFrame* frame = Frame();
  if (!frame) return;
  HWND name_combo = frame->FormatBar().FontNameCombo();
  // A list the user has open is left alone, or the choice would move under the pointer.
  // CB_SETCURSEL sends no CBN_SELCHANGE, so showing the selection's font does not come back as a
  // command to change it.
  if (name_combo && !::SendMessageW(name_combo, CB_GETDROPPEDSTATE, 0, 0)) {
    Variant value;
    if (SUCCEEDED(ExecCommand(IDM_FONTNAME, OLECMDEXECOPT_DODEFAULT, nullptr, &value)) &&
        value.vt == VT_BSTR && value.bstrVal) {
      std::u16string name(value.bstrVal, SysStringLen(value.bstrVal));
      // One more than the reported length, for the terminating zero; the resize below then cuts
      // the text to the characters really copied, so that the comparison with the font's name is
      // exact.
      std::u16string shown(static_cast<size_t>(std::max(0, ::GetWindowTextLengthW(name_combo))) + 1, u'\0');
      shown.resize(static_cast<size_t>(
          std::max(0, ::GetWindowTextW(name_combo, shown.data(), static_cast<int>(shown.size())))));
      if (shown != name) {
        LRESULT index = ::SendMessageW(name_combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(name.c_str()));
        if (index != CB_ERR) ::SendMessageW(name_combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
    }
  }
  HWND size_combo = frame->FormatBar().FontSizeCombo();
  if (size_combo && !::SendMessageW(size_combo, CB_GETDROPPEDSTATE, 0, 0)) {
    // Anything but a VT_I4 answer leaves size at 0. The box then changes only if it has an entry
    // that begins with "0"; otherwise it keeps what it showed.
    Variant value;
    LONG size = 0;
    if (SUCCEEDED(ExecCommand(IDM_FONTSIZE, OLECMDEXECOPT_DODEFAULT, nullptr, &value)) && value.vt == VT_I4)
      size = value.lVal;
    const std::u16string text = Utf8ToUtf16(std::to_string(size));
    LRESULT index = ::SendMessageW(size_combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(text.c_str()));
    if (index != CB_ERR) ::SendMessageW(size_combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

// Builds the menu for each click, with the table submenus only inside a table. TrackPopupMenu runs
// without TPM_RETURNCMD, so a choice arrives as WM_COMMAND at this view and takes the same message
// map as the main menu.
void CZHtmlEditView::OnShowContextMenu(POINT at) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return;
  ::AppendMenuW(menu, MF_STRING, ID_EDIT_CUT, u"Cor&tar");
  ::AppendMenuW(menu, MF_STRING, ID_EDIT_COPY, u"&Copiar");
  ::AppendMenuW(menu, MF_STRING, ID_EDIT_PASTE, u"&Pegar");
  HTMLELEM table = 0;
  HMENU resource = nullptr;
  // The resource is loaded only after a table was found; otherwise it stays null and nothing has
  // to be freed for it at the end.
  if (FindEnclosingElement(u"table", &table) == S_OK &&
      (resource = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_HTML_TEMPLATE)))) {
    HMENU table_menu = ::GetSubMenu(resource, 5);
    HMENU insert = table_menu ? ::GetSubMenu(table_menu, 0) : nullptr;
    HMENU remove = table_menu ? ::GetSubMenu(table_menu, 1) : nullptr;
    // Position 1 is taken out before position 0, since removing the first would move the second
    // up. Once appended, both popups belong to menu and go with its DestroyMenu. If either is
    // missing nothing is moved, and both are freed with the resource.
    if (insert && remove) {
      // A popup lives in one menu at a time: taken out of the resource's menu first.
      ::RemoveMenu(table_menu, 1, MF_BYPOSITION);
      ::RemoveMenu(table_menu, 0, MF_BYPOSITION);
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(insert), u"&Insertar");
      ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(remove), u"&Eliminar");
    }
  }
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, ID_HTML_PROPERTIES, u"P&ropiedades");
  ::TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
  // Destroys what is left of the resource's menu. The moved submenus are no longer part of it, so
  // they are not destroyed twice.
  if (resource) ::DestroyMenu(resource);
}

void CZHtmlEditView::OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) {
  // Only a change from another view, or from none, loads the source text. The framework also calls
  // this with the same view on both sides, when the frame itself is activated, and that must not
  // reload the editor.
  if (activate && activate_view == this && deactivate_view != this) {
    HRESULT hr = LoadSourceText();
    if (FAILED(hr)) ShowErrorDialog(hr, m_hWnd);
  }
  CView::OnActivateView(activate, activate_view, deactivate_view);
}

// Carries the source pane's text into the editor if it differs from what the editor has. Reloading
// an equal text would mark an untouched document as modified. A missing frame or pane and an empty
// text are nothing to carry and give S_OK, so an empty source pane does not empty the editor.
HRESULT CZHtmlEditView::LoadSourceText() {
  CZHtmlChildFrame* frame = Frame();
  CSourceView* source = frame ? frame->SourceView() : nullptr;
  if (!source || !source->m_hWnd) return S_OK;
  const std::u16string text = source->GetEditText();
  if (text.empty()) return S_OK;
  // The text the editor has already: the one the source view was given, or the one carried
  // last (which the engine wrote back in its own form, "<B>" as "<b>", "\u0141" as "&#321;").
  std::string current;
  if (SUCCEEDED(GetDocumentHTML(&current)) &&
      ((text == carried_source_ && current == carried_html_) || SourceText(current) == text))
    return S_OK;
  // What Windows-1252 cannot hold goes as a numeric character reference: nothing typed is lost.
  HRESULT hr = SetDocumentHTML(ToWindows1252(text));
  if (FAILED(hr)) return hr;
  // Remembered only after the load succeeded, as a pair: the text given and the engine's own form
  // of it. If either side changes later, the pair no longer matches and the texts are compared
  // afresh.
  carried_source_ = text;
  carried_html_.clear();
  // Without the engine's form the pair is useless. An emptied carried_source_ matches no text,
  // because empty texts were turned away above.
  if (FAILED(GetDocumentHTML(&carried_html_))) carried_source_.clear();
  if (CZHtmlEditDoc* document = GetDocument()) document->SetModifiedFlag(TRUE);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CZHtmlEditView::OnEditCommand(UINT id) {
  const EditCommand* row = FindEditCommand(id);
  if (!row) return;
  // A command the editor did not carry out says why; one it does not offer here says nothing,
  // as its menu item shows it disabled.
  const HRESULT hr = ExecCommand(row->command, OLECMDEXECOPT_DODEFAULT, nullptr);
  if (FAILED(hr) && hr != OLECMDERR_E_DISABLED && hr != OLECMDERR_E_NOTSUPPORTED) ShowErrorDialog(hr, m_hWnd);
}

void CZHtmlEditView::OnUpdateEditCommand(CCmdUI* cmd_ui) {
  // Each command takes its state from the control itself, so menus and toolbar show the same
  // thing. The toggles of the table, such as bold, also get a check mark from OLECMDF_LATCHED.
  const EditCommand* row = FindEditCommand(cmd_ui->m_nID);
  if (!row || !editor_) {
    cmd_ui->Enable(FALSE);
    return;
  }
  DWORD flags = 0;
  // An editor too busy to tell the state in time leaves the command enabled: a key or a click
  // on it then runs the command, which does its work or says why it could not, instead of
  // being dropped without a word.
  if (HtmlEditQueryStatus(editor_, row->command, &flags) == HRESULT_FROM_WIN32(ERROR_TIMEOUT)) {
    cmd_ui->Enable(TRUE);
    return;
  }
  cmd_ui->Enable((flags & OLECMDF_SUPPORTED) && (flags & OLECMDF_ENABLED));
  if (row->check) cmd_ui->SetCheck((flags & OLECMDF_LATCHED) ? 1 : 0);
}

// The menu has two ids for each choice; both absolute ids give VARIANT_TRUE and both static ones
// VARIANT_FALSE. The control then gets one command with the wanted state, not a toggle, so a
// repeated choice asks for the same state again.
void CZHtmlEditView::OnPositionCommand(UINT id) {
  Variant on;
  on.vt = VT_BOOL;
  on.boolVal =
      (id == ID_HTML_POSITION_ABSOLUTE || id == ID_HTML_POSITION_ABSOLUTE2) ? VARIANT_TRUE : VARIANT_FALSE;
  (void)ExecCommand(IDM_ABSOLUTE_POSITION, OLECMDEXECOPT_DODEFAULT, &on);
}

void CZHtmlEditView::OnFileSave() {
  if (CZHtmlEditDoc* document = GetDocument()) document->OnSaveDocument(nullptr);
}

void CZHtmlEditView::OnUpdateTextColor(CCmdUI* cmd_ui) {
  const DWORD flags = CommandStatus(IDM_FORECOLOR);
  if ((flags & OLECMDF_SUPPORTED) && (flags & OLECMDF_ENABLED)) cmd_ui->Enable(TRUE);
}

void CZHtmlEditView::OnUpdateBlockFormat(CCmdUI* cmd_ui) {
  const DWORD flags = CommandStatus(IDM_BLOCKFMT);
  cmd_ui->Enable((flags & OLECMDF_SUPPORTED) && (flags & OLECMDF_ENABLED));
}

void CZHtmlEditView::OnToolBarDropDown(NMHDR* header, LRESULT* result) {
  *result = TBDDRET_DEFAULT;
  // For TBN_DROPDOWN the header is the first member of an NMTOOLBARW, and iItem is the command id
  // of the button whose arrow was clicked.
  const auto* toolbar = reinterpret_cast<const NMTOOLBARW*>(header);
  if (toolbar->iItem == static_cast<int>(ID_HTML_TEXT_COLOR)) {
    ChooseTextColor();
  } else if (toolbar->iItem == static_cast<int>(ID_HTML_BLOCK_FORMAT)) {
    ShowBlockFormatMenu();
  }
}

void CZHtmlEditView::ChooseTextColor() {
  CZHtmlChildFrame* frame = Frame();
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = m_hWnd;
  choose.Flags = CC_ANYCOLOR;
  choose.lpszCaption = kColorCaption;
  // GetItemRect answers in the toolbar's client coordinates, so the button's lower right corner is
  // turned into screen coordinates before it is used. Without a toolbar no position is asked for.
  if (frame && frame->FormatBar().m_hWnd) {
    RECT button{};
    frame->FormatBar().GetItemRect(kColorButton, &button);
    POINT corner{button.right, button.bottom};
    ::ClientToScreen(frame->FormatBar().m_hWnd, &corner);
    choose.Flags |= CC_POSITION;
    choose.ptPosition = corner;
  }
  if (!::ChooseColorW(&choose)) return;
  // Six digits and the terminating zero need 7 of the 8 characters. The digits are written red
  // first, while a COLORREF holds red in its lowest byte: red 255, green 128, blue 0 gives
  // "ff8000", and %.2x keeps the leading zero of small values.
  char text[8];
  std::snprintf(text, sizeof(text), "%.2x%.2x%.2x", GetRValue(choose.rgbResult), GetGValue(choose.rgbResult),
                GetBValue(choose.rgbResult));
  Variant value{std::u16string_view(Utf8ToUtf16(text))};
  (void)ExecCommand(IDM_FORECOLOR, OLECMDEXECOPT_DODEFAULT, &value);
}

// Rebuilt at each opening, since the names come from the control and the check mark from the
// current selection. block_formats_ is filled in the same run: the place of a name in it is its
// command id less ID_BLOCK_FORMAT_FIRST, which RunBlockFormat counts on, so menu and list must
// change together.
HMENU CZHtmlEditView::BuildBlockFormatMenu() {
  if (block_menu_) ::DestroyMenu(block_menu_);
  block_menu_ = ::CreatePopupMenu();
  block_formats_.clear();
  Variant names;
  if (SUCCEEDED(ExecCommand(IDM_GETBLOCKFMTS, OLECMDEXECOPT_DODEFAULT, nullptr, &names)) &&
      names.vt == (VT_ARRAY | VT_BSTR) && names.parray) {
    // These starting values make an empty range: if the bounds cannot be read, the loop below does
    // not run.
    LONG low = 0;
    LONG high = -1;
    SafeArrayGetLBound(names.parray, 1, &low);
    SafeArrayGetUBound(names.parray, 1, &high);
    for (LONG i = low; i <= high; ++i) {
      BSTR name = nullptr;
      // SafeArrayGetElement hands out a copy of the string, which is freed below once its text is
      // in the list.
      if (FAILED(SafeArrayGetElement(names.parray, &i, &name))) continue;
      block_formats_.emplace_back(name ? name : u"", name ? SysStringLen(name) : 0);
      SysFreeString(name);
    }
  }
  Variant current;
  std::u16string current_name;
  if (SUCCEEDED(ExecCommand(IDM_BLOCKFMT, OLECMDEXECOPT_DODEFAULT, nullptr, &current)) &&
      current.vt == VT_BSTR && current.bstrVal)
    current_name.assign(current.bstrVal, SysStringLen(current.bstrVal));
  // Names beyond the range of command ids stay in the list but get no menu item, as their id would
  // belong to another command.
  for (size_t n = 0; n < block_formats_.size() && ID_BLOCK_FORMAT_FIRST + n <= ID_BLOCK_FORMAT_LAST; ++n) {
    const UINT flags = MF_STRING | (block_formats_[n] == current_name ? MF_CHECKED : 0);
    ::AppendMenuW(block_menu_, flags, ID_BLOCK_FORMAT_FIRST + n, block_formats_[n].c_str());
  }
  return block_menu_;
}

void CZHtmlEditView::ShowBlockFormatMenu() {
  HMENU menu = BuildBlockFormatMenu();
  // The menu remains owned by the view after TrackPopupMenu returns and must not be destroyed
  // here; a choice comes to OnBlockFormat as a command id.
  if (!menu) return;
  POINT at{0, 0};
  if (CZHtmlChildFrame* frame = Frame(); frame && frame->FormatBar().m_hWnd) {
    RECT button{};
    frame->FormatBar().GetItemRect(kBlockFormatButton, &button);
    at = POINT{button.left + 3, button.bottom};
    ::ClientToScreen(frame->FormatBar().m_hWnd, &at);
  }
  ::TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
}

void CZHtmlEditView::OnBlockFormat(UINT id) {
  (void)RunBlockFormat(id - ID_BLOCK_FORMAT_FIRST);
}

HRESULT CZHtmlEditView::RunBlockFormat(UINT n) {
  // A number of a menu shown before the list changed does nothing.
  if (n >= block_formats_.size()) return E_INVALIDARG;
  Variant name{std::u16string_view(block_formats_[n])};
  return ExecCommand(IDM_BLOCKFMT, OLECMDEXECOPT_DODEFAULT, &name);
}

// ---------------------------------------------------------------------------------------------
// Hyperlinks, images and the properties of the element at the selection

void CZHtmlEditView::OnHyperlink() {
  (void)EditHyperlink();
}
void CZHtmlEditView::OnImage() {
  (void)EditImage();
}
void CZHtmlEditView::OnProperties() {
  (void)ShowProperties();
}

void CZHtmlEditView::OnUpdateHyperlink(CCmdUI* cmd_ui) {
  const DWORD flags = CommandStatus(IDM_HYPERLINK);
  cmd_ui->Enable((flags & OLECMDF_SUPPORTED) && (flags & OLECMDF_ENABLED));
}

void CZHtmlEditView::OnUpdateImage(CCmdUI* cmd_ui) {
  const DWORD flags = CommandStatus(IDM_IMAGE);
  cmd_ui->Enable((flags & OLECMDF_SUPPORTED) && (flags & OLECMDF_ENABLED));
}

void CZHtmlEditView::OnUpdateProperties(CCmdUI* cmd_ui) {
  cmd_ui->Enable(PropertiesCommand() != 0);
}

// Shows the dialog with the link around the selection, if there is one, and writes the answer
// back. The outcomes are: an empty address removes the link, an address with a link changes it in
// place, and an address without one makes a new link. S_FALSE stands for a cancelled dialog, or
// for no link found after the command, so the target was not set.
HRESULT CZHtmlEditView::EditHyperlink() {
  CZHtmlEditDoc* document = GetDocument();
  HTMLELEM link = 0;
  HRESULT hr = FindEnclosingElement(u"a", &link);
  if (FAILED(hr)) return hr;
  CZHyperlinkDialog dialog(this);
  if (hr == S_OK) {
    std::u16string href;
    hr = HtmlElementGetAttribute(editor_, link, u"href", &href);
    if (FAILED(hr)) return hr;
    hr = dialog.SetAddress(Variant(std::u16string_view(href)));
    if (FAILED(hr)) return hr;
    std::u16string target;
    hr = HtmlElementGetAttribute(editor_, link, u"target", &target);
    if (FAILED(hr)) return hr;
    // An empty target is not handed to the dialog, which keeps its own starting value.
    if (!target.empty()) {
      hr = dialog.SetTarget(Variant(std::u16string_view(target)));
      if (FAILED(hr)) return hr;
    }
  }
  hr = dialog.SetWorkspace(document ? document->Workspace() : nullptr);
  if (FAILED(hr)) return hr;
  if (dialog.DoModal() != IDOK) return S_FALSE;
  Variant address;
  std::u16string address_text;
  hr = dialog.GetAddress(&address);
  if (FAILED(hr)) return hr;
  hr = TextOfVariant(address, &address_text);
  if (FAILED(hr)) return hr;
  if (address_text.empty()) {
    // The link the dialog showed goes whole, however little of it was selected.
    if (link) {
      hr = HtmlEditSelectElement(editor_, link);
      if (FAILED(hr)) return hr;
    }
    return HtmlEditUnlink(editor_);
  }
  if (link) {
    // The link the dialog showed gets the address in place, its markup as it was: the engine's
    // link command would put a new link inside it at a caret, or take its inner elements out.
    hr = HtmlElementSetAttribute(editor_, link, u"href", address_text);
    if (FAILED(hr)) return hr;
  } else {
    hr = ExecCommand(IDM_HYPERLINK, OLECMDEXECOPT_DONTPROMPTUSER, &address);
    if (FAILED(hr)) return hr;
    // The command gives no handle of what it made, so the new link is looked up from the
    // selection. It has to be found before the target can be set on it.
    hr = FindEnclosingElement(u"a", &link);
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  }
  Variant target;
  std::u16string target_text;
  hr = dialog.GetTarget(&target);
  if (FAILED(hr)) return hr;
  hr = TextOfVariant(target, &target_text);
  if (FAILED(hr)) return hr;
  return HtmlElementSetAttribute(editor_, link, u"target", target_text);
}

// Shows the dialog with the attributes of the image at the selection, or blank ones, then runs the
// image command with the source and sets the other attributes one by one. A failure on the way
// returns at once; what was set before it stays.
HRESULT CZHtmlEditView::EditImage() {
  CZHtmlEditDoc* document = GetDocument();
  HTMLELEM image = 0;
  HRESULT hr = FindEnclosingElement(u"img", &image);
  if (FAILED(hr)) return hr;
  CZImageDialog dialog(this);
  if (hr == S_OK) {
    // The attributes as written, each handed over as text; one the image lacks reads as the
    // empty text, which leaves the dialog's number as it is and is no alignment.
    struct Read {
      const char16_t* name;
      HRESULT (CZImageDialog::*set)(const VARIANT&);
    };
    // Name and setter in pairs, called through a pointer to member, so an attribute that the
    // dialog should show needs one more row. "src" is read here but is not in kWritten, since the
    // image command writes it.
    static constexpr Read kRead[] = {
        {u"src", &CZImageDialog::SetSource},           {u"alt", &CZImageDialog::SetAlternativeText},
        {u"border", &CZImageDialog::SetBorder},        {u"hspace", &CZImageDialog::SetHorizontalSpace},
        {u"vspace", &CZImageDialog::SetVerticalSpace}, {u"align", &CZImageDialog::SetAlignment},
    };
    for (const Read& row : kRead) {
      std::u16string value;
      hr = HtmlElementGetAttribute(editor_, image, row.name, &value);
      if (FAILED(hr)) return hr;
      hr = (dialog.*row.set)(Variant(std::u16string_view(value)));
      if (FAILED(hr)) return hr;
    }
  }
  hr = dialog.SetWorkspace(document ? document->Workspace() : nullptr);
  if (FAILED(hr)) return hr;
  if (dialog.DoModal() != IDOK) return S_FALSE;
  Variant source;
  hr = dialog.GetSource(&source);
  if (FAILED(hr)) return hr;
  hr = ExecCommand(IDM_IMAGE, OLECMDEXECOPT_DONTPROMPTUSER, &source);
  if (FAILED(hr)) return hr;
  // Looked up again after the command: an image just inserted had no handle before, and the
  // attributes below need one.
  hr = FindEnclosingElement(u"img", &image);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  struct Written {
    const char16_t* name;
    HRESULT (CZImageDialog::*get)(VARIANT*) const;
  };
  static constexpr Written kWritten[] = {
      {u"alt", &CZImageDialog::GetAlternativeText},  {u"align", &CZImageDialog::GetAlignment},
      {u"vspace", &CZImageDialog::GetVerticalSpace}, {u"hspace", &CZImageDialog::GetHorizontalSpace},
      {u"border", &CZImageDialog::GetBorder},
  };
  // The type of the getter's answer decides: empty removes the attribute, a VT_I4 is written in
  // decimal, so a border of 2 becomes "2", and anything else goes as its text.
  for (const Written& row : kWritten) {
    Variant value;
    hr = (dialog.*row.get)(&value);
    if (FAILED(hr)) return hr;
    if (value.vt == VT_EMPTY) {
      // No alignment: the attribute goes.
      hr = HtmlElementRemoveAttribute(editor_, image, row.name);
    } else if (value.vt == VT_I4) {
      hr = HtmlElementSetAttribute(editor_, image, row.name, Utf8ToUtf16(std::to_string(value.lVal)));
    } else {
      std::u16string text;
      hr = TextOfVariant(value, &text);
      if (SUCCEEDED(hr)) hr = HtmlElementSetAttribute(editor_, image, row.name, text);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Climbs from the element at the selection until a tag of kPropertiesRows is met and gives that
// row's command. For a bold word in a cell it passes B and stops at TD, which gives the cell's
// properties. 0 means no properties here, also when the control fails to answer.
UINT CZHtmlEditView::PropertiesCommand() const {
  HTMLELEM element = 0;
  if (FindEnclosingElement(nullptr, &element) != S_OK) return 0;
  // The depth bound ends the climb even if the control kept naming parents.
  for (int depth = 0; element && depth < kMaxElementDepth; ++depth) {
    std::u16string tag;
    if (FAILED(HtmlElementTag(editor_, element, &tag))) return 0;
    for (const PropertiesRow& row : kPropertiesRows)
      if (EqualsIgnoringCase(tag, row.tag)) return row.command;
    HTMLELEM parent = 0;
    if (HtmlElementParent(editor_, element, &parent) != S_OK) return 0;
    element = parent;
  }
  return 0;
}

// Repeats the climb that OnUpdateProperties made for the menu item, because the selection may have
// moved since. S_FALSE when nothing with properties is there.
HRESULT CZHtmlEditView::ShowProperties() {
  switch (PropertiesCommand()) {
    case ID_HTML_HYPERLINK:
      return EditHyperlink();
    case ID_HTML_IMAGE:
      return EditImage();
    case ID_HTML_TABLE_PROPERTIES:
      return TableProperties();
    case ID_HTML_CELL_PROPERTIES:
      return CellProperties();
    default:
      return S_FALSE;
  }
}

// ---------------------------------------------------------------------------------------------
// The table dialogs

void CZHtmlEditView::OnInsertTable() {
  (void)InsertTable();
}
void CZHtmlEditView::OnInsertColumnsAndRows() {
  (void)InsertColumnsAndRows();
}
void CZHtmlEditView::OnTableProperties() {
  (void)TableProperties();
}
void CZHtmlEditView::OnCellProperties() {
  (void)CellProperties();
}

void CZHtmlEditView::OnUpdateInsertTable(CCmdUI* cmd_ui) {
  std::u16string type;
  // "Text" is asked for by name, so an object selected as a whole, which reads as "Control",
  // disables the command.
  cmd_ui->Enable(editor_ && HtmlEditSelectionType(editor_, &type) == S_OK && type == u"Text");
}

void CZHtmlEditView::OnUpdateInsertColumnsAndRows(CCmdUI* cmd_ui) {
  HTMLELEM table = 0;
  cmd_ui->Enable(FindEnclosingElement(u"table", &table) == S_OK);
}

void CZHtmlEditView::OnUpdateTableProperties(CCmdUI* cmd_ui) {
  HTMLELEM table = 0;
  // The table itself has to be selected as an object; a caret in one of its cells is not enough,
  // unlike for the insert command above, which looks for an enclosing table.
  cmd_ui->Enable(SelectedTable(&table) == S_OK);
}

void CZHtmlEditView::OnUpdateCellProperties(CCmdUI* cmd_ui) {
  HTMLELEM cell = 0;
  cmd_ui->Enable(FindEnclosingElement(u"td", &cell) == S_OK);
}

// S_OK with the handle only when the selection is one object and that object is a table; S_FALSE
// and 0 for any other selection. The caller must pass a valid pointer, which is written before
// anything else.
HRESULT CZHtmlEditView::SelectedTable(HTMLELEM* table) const {
  *table = 0;
  if (!editor_) return E_UNEXPECTED;
  std::u16string type;
  HRESULT hr = HtmlEditSelectionType(editor_, &type);
  if (FAILED(hr)) return hr;
  if (type != u"Control") return S_FALSE;
  HTMLELEM control = 0;
  // With an object selected, the element at the selection is that object, so no search for an
  // outer table is made: an image selected inside a table gives S_FALSE.
  hr = FindEnclosingElement(nullptr, &control);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  std::u16string tag;
  hr = HtmlElementTag(editor_, control, &tag);
  if (FAILED(hr)) return hr;
  if (!EqualsIgnoringCase(tag, u"TABLE")) return S_FALSE;
  *table = control;
  return S_OK;
}

void CZHtmlEditView::TableChanged() {
  // The dialogs change the elements directly, out of the engine's undo: the text is modified.
  if (CZHtmlEditDoc* document = GetDocument()) document->SetModifiedFlag(TRUE);
}

HRESULT CZHtmlEditView::InsertTable() {
  if (!editor_) return E_UNEXPECTED;
  std::u16string type;
  HRESULT hr = HtmlEditSelectionType(editor_, &type);
  if (FAILED(hr)) return hr;
  // The type is asked for again, since this can run without the menu's update handler having been
  // called. Nothing is shown while an object is selected.
  if (type == u"Control") return S_FALSE;
  CZTableDialog dialog(this);
  if (dialog.DoModal() != IDOK) return S_FALSE;
  hr = dialog.BuildTable(editor_, nullptr);
  // Marked as modified only when the table was built, in contrast to TableProperties below.
  if (SUCCEEDED(hr)) TableChanged();
  return hr;
}

HRESULT CZHtmlEditView::TableProperties() {
  HTMLELEM table = 0;
  HRESULT hr = SelectedTable(&table);
  if (hr != S_OK) return hr;
  CZTableDialog dialog(this);
  hr = dialog.FillFromTable(editor_, table);
  if (FAILED(hr)) return hr;
  if (dialog.DoModal() != IDOK) return S_FALSE;
  // The answer is kept until after TableChanged: the document counts as modified even on a
  // failure, as some of the attributes may have been written before it.
  hr = dialog.ApplyToTable(editor_, table);
  TableChanged();
  return hr;
}

HRESULT CZHtmlEditView::CellProperties() {
  HTMLELEM cell = 0;
  HRESULT hr = FindEnclosingElement(u"td", &cell);
  if (FAILED(hr)) return hr;
  CZCellPropertiesDialog dialog(this);
  if (hr == S_OK) {
    hr = dialog.SetCell(editor_, cell);
    if (FAILED(hr)) return hr;
  }
  // Without a cell the dialog does not show.
  if (dialog.DoModal() != IDOK) return S_FALSE;
  // The dialog was given the editor and the cell by SetCell, so after OK only the modified flag is
  // left to set here.
  TableChanged();
  return S_OK;
}

HRESULT CZHtmlEditView::InsertColumnsAndRows() {
  HTMLELEM table = 0;
  HRESULT hr = FindEnclosingElement(u"table", &table);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  CZTableInsertDialog dialog;
  // The dialog gets the editor and not the table found above; that search only decides whether to
  // show it at all.
  dialog.SetDocument(editor_);
  if (dialog.DoModal() != IDOK) return S_FALSE;
  TableChanged();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Table deletions

void CZHtmlEditView::OnDeleteTable() {
  (void)DeleteTable();
}
void CZHtmlEditView::OnDeleteRow() {
  (void)DeleteRow();
}
void CZHtmlEditView::OnDeleteColumn() {
  (void)DeleteColumn();
}
void CZHtmlEditView::OnDeleteCell() {
  (void)DeleteCell();
}

HRESULT CZHtmlEditView::DeleteTable() {
  HTMLELEM table = 0;
  HRESULT hr = FindEnclosingElement(u"table", &table);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  // Replacing the element's outer HTML with nothing takes the table out together with its rows and
  // cells.
  return HtmlElementSetOuterHtml(editor_, table, u"");
}

// Finds the row or cell at the selection and gives its index, together with the element that holds
// it. S_OK promises a usable holder and an index of 0 or more, so the delete functions test for
// exactly that and pass S_FALSE on when the selection is outside a table.
HRESULT CZHtmlEditView::EnclosingPart(const char16_t* part, const char16_t* container, HTMLELEM* holder,
                                      LONG* index) const {
  HTMLELEM element = 0;
  HRESULT hr = FindEnclosingElement(part, &element);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  hr = FindEnclosingElement(container, holder);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  *index = -1;
  // The second letter tells the two supported parts apart: "tr" asks for the row's index and "td"
  // for the cell's. Another part would be taken for a cell, so a new caller must keep to these
  // two.
  hr = part[1] == u'r' ? HtmlRowIndex(editor_, element, index) : HtmlCellIndex(editor_, element, index);
  if (FAILED(hr)) return hr;
  return *index < 0 ? S_FALSE : S_OK;
}

HRESULT CZHtmlEditView::DeleteRow() {
  HTMLELEM table = 0;
  LONG index = -1;
  // The index is counted in the table, the same element the row is then deleted from.
  HRESULT hr = EnclosingPart(u"tr", u"table", &table, &index);
  if (hr != S_OK) return hr;
  return HtmlTableDeleteRow(editor_, table, index);
}

// Takes the index of the selected cell in its own row and deletes the cell with that index from
// the table's rows. There is no way back on a failure: the rows already handled stay shorter.
HRESULT CZHtmlEditView::DeleteColumn() {
  HTMLELEM table = 0;
  LONG index = -1;
  HRESULT hr = EnclosingPart(u"td", u"table", &table, &index);
  if (hr != S_OK) return hr;
  // The rows are collected before the first deletion, so the loop does not depend on the table
  // while it changes.
  std::vector<HTMLELEM> rows;
  hr = HtmlTableRows(editor_, table, &rows);
  if (FAILED(hr)) return hr;
  // Row by row in order; a row too short to have the column stops it there.
  for (HTMLELEM row : rows) {
    hr = HtmlRowDeleteCell(editor_, row, index);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZHtmlEditView::DeleteCell() {
  HTMLELEM row = 0;
  LONG index = -1;
  // Here the container is the row, not the table, because a cell is deleted by its index within
  // its row.
  HRESULT hr = EnclosingPart(u"td", u"tr", &row, &index);
  if (hr != S_OK) return hr;
  return HtmlRowDeleteCell(editor_, row, index);
}

// ---------------------------------------------------------------------------------------------
// Save As

void CZHtmlEditView::OnFileSaveAs() {
  CZHtmlEditDoc* document = GetDocument();
  std::u16string name;
  // Proposes the object's editing name with its format behind it. Without a document or an object,
  // or when either text is empty or cannot be read, the dialog opens with an empty name.
  if (IZObject* object = document ? document->Object() : nullptr) {
    Bstr editing;
    Bstr format;
    if (SUCCEEDED(object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, editing.Out())) &&
        SUCCEEDED(object->GetString(ZMASK_FORMAT, format.Out())) && editing.Length() && format.Length()) {
      // The names as the ANSI code page has them.
      name = AnsiToUtf16(Utf16ToAnsi(std::u16string(editing.Get(), editing.Length()) +
                                     std::u16string(format.Get(), format.Length())));
      if (name.size() >= kMaxFileName) name.resize(kMaxFileName - 1);
    }
  }
  // The link check runs before the file dialog, so it takes place even when the user then cancels.
  CheckLinks();
  // Filled with zeros, which end the copied name; the dialog writes the chosen path into the same
  // buffer.
  std::u16string buffer(kMaxFileName, u'\0');
  std::copy(name.begin(), name.end(), buffer.begin());
  // Pairs of a label and a pattern. The zero written after "*.txt" and the one that ends the
  // literal together make the double zero the dialog needs to find the end of the list.
  static const char16_t kFilter[] = u"Documento HTML\0*.htm\0Documento TXT\0*.txt\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
  dialog.lpstrFilter = kFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrDefExt = u"htm";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING;
  if (!::GetSaveFileNameW(&dialog)) return;
  // Cut at the first zero, or the path would carry the rest of the 260 characters with it.
  buffer.resize(StrLen16(buffer.c_str()));
  WriteCopy(buffer);
}

// Archivo > Imprimir: the print dialog, starting from the printer chosen last in the program
// (the dialog's choice is kept for the next time, as print setup keeps it), then the text as it
// shows on the printer chosen.
void CZHtmlEditView::OnFilePrint() {
  if (!editor_) return;
  CWinApp* app = AfxGetApp();
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : m_hWnd;
  dialog.Flags = PD_NOSELECTION | PD_NOPAGENUMS;
  dialog.hDevMode = app ? app->m_hDevMode : nullptr;
  dialog.hDevNames = app ? app->m_hDevNames : nullptr;
  // The dialog's handles go back to the application even after a cancel, since PrintDlgW may have
  // replaced the ones it was given; the old values must not be used again.
  const BOOL chosen = PrintDlgW(&dialog);
  if (app) {
    app->m_hDevMode = dialog.hDevMode;
    app->m_hDevNames = dialog.hDevNames;
  }
  HRESULT hr = S_OK;
  if (chosen && dialog.hDevNames) {
    const auto* names = static_cast<const DEVNAMES*>(GlobalLock(dialog.hDevNames));
    // Either handle may be missing: without device names nothing is printed, while without a mode
    // the control gets a null pointer for it. Each lock that succeeded is released below, after
    // printing, because the pointers are used until then.
    const auto* mode = dialog.hDevMode ? static_cast<const DEVMODEW*>(GlobalLock(dialog.hDevMode)) : nullptr;
    if (names) {
      // The offsets in DEVNAMES count characters from the start of the structure, not bytes, so
      // the arithmetic is done on a char16_t pointer. Its four WORD fields take 8 bytes, so the
      // first text cannot start before character 4.
      const auto* text = reinterpret_cast<const char16_t*>(names);
      hr = HtmlEditPrint(editor_, text + names->wDeviceOffset, text + names->wOutputOffset, mode);
    } else {
      hr = E_OUTOFMEMORY;
    }
    if (mode) GlobalUnlock(dialog.hDevMode);
    if (names) GlobalUnlock(dialog.hDevNames);
  }
  // With an application object the handles belong to it and live on for the next print; without
  // one nobody else holds them.
  if (!app) {
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
  }
  if (FAILED(hr)) ShowInformation(u"No se pudo imprimir el texto.");
}

void CZHtmlEditView::OnUpdateFilePrint(CCmdUI* cmd_ui) {
  cmd_ui->Enable(editor_ != nullptr);
}

// Writes the text with absolute links to a file. The conversion works on the string read here, so
// the editor goes on showing its own links.
BOOL CZHtmlEditView::WriteCopy(const std::u16string& path) {
  std::string html;
  // Read before the file is opened: opening truncates it, and a failed read must not empty a file
  // that was there.
  if (FAILED(GetDocumentHTML(&html))) return FALSE;
  std::ofstream file(Utf16ToUtf8(path), std::ios::binary | std::ios::trunc);
  if (!file) {
    ShowInformation(u"No se pudo crear el archivo.");
    return FALSE;
  }
  // An editor that shows absolute links has them in the copy already.
  if (!absolute_) {
    CZHtmlEditDoc* document = GetDocument();
    IZWorkspace* workspace = document ? document->Workspace() : nullptr;
    std::string address;
    std::string state;
    // Both values are needed for an absolute link. If either is missing the user is told, and the
    // copy is still written with the links as they are.
    if (SUCCEEDED(PortalAddress(workspace, &address)) && SUCCEEDED(StateIdText(workspace, &state))) {
      ConvertPortalLinks(&html, address, state, true);
    } else {
      ShowInformation(u"\tNo se almacenaron direcciones absolutas.\t");
    }
  }
  file.write(html.data(), static_cast<std::streamsize>(html.size()));
  // Closed before the test, so that an error in writing out the last buffered bytes shows in the
  // stream's state. An empty text is reported as not saved too.
  file.close();
  if (!file || html.empty()) {
    ShowInformation(u"No se pudo guardar el archivo.");
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Absolute links

HRESULT CZHtmlEditView::ToggleAbsoluteLinks(bool absolute) {
  // Converts the links of the text in the editor and loads it again. The members change only after
  // the load succeeded, so a failure leaves them describing the text that is still shown. An empty
  // text has no links and returns before the mode is changed.
  std::string html;
  HRESULT hr = GetDocumentHTML(&html);
  if (FAILED(hr)) return hr;
  if (html.empty()) return S_OK;
  CZHtmlEditDoc* document = GetDocument();
  IZWorkspace* workspace = document ? document->Workspace() : nullptr;
  // The way back uses the address the links were made with, not the configured one, which may have
  // changed meanwhile and would then no longer match them.
  std::string address = absolute_address_;
  std::string state = absolute_state_;
  if (absolute) {
    // Without a portal address the links would point at "/": refused.
    hr = PortalAddress(workspace, &address);
    if (FAILED(hr)) return hr;
    hr = StateIdText(workspace, &state);
    if (FAILED(hr)) return hr;
  }
  // Noted before the reload and restored after it, so that unsaved changes are not forgotten when
  // the load resets the flag. True only with a document, which is why the pointer is used below
  // without a test.
  const bool was_modified = document && document->IsModified();
  ConvertPortalLinks(&html, address, state, absolute);
  hr = SetDocumentHTML(html);
  if (FAILED(hr)) return hr;
  if (was_modified) document->SetModifiedFlag(TRUE);
  // WriteCopy reads absolute_ to know whether its copy still has to be converted, and the address
  // and state are kept only as long as absolute links are shown.
  absolute_ = absolute;
  absolute_address_ = absolute ? address : std::string();
  absolute_state_ = absolute ? state : std::string();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The link check pass

void CZHtmlEditView::CheckLinks() {
  CZHtmlEditDoc* document = GetDocument();
  IZWorkspace* workspace = document ? document->Workspace() : nullptr;
  IZObject* object = document ? document->Object() : nullptr;
  // The pass needs the editor's text, the workspace and the object it belongs to; for a view
  // without them it is skipped silently and Save As goes on.
  if (!workspace || !object || !editor_) return;
  // The pass shows its own report; its failures end it without a message.
  (void)CZHyperlinkChecker::RunLinkPass(editor_, workspace, object);
}

}  // namespace zelvo::desktop
