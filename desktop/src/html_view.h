// CZHtmlEditView: the view of the HTML editor's template (119). It hosts the HTML editing
// control ("ZHtmlEdit") in design mode and owns the editor's commands: clipboard and character
// formatting by the control's command numbers, hyperlinks, images and tables through their
// dialogs, block formats and the text colour from the format toolbar's drop-down buttons, table
// deletions, a context menu, saving a copy as an HTML file,
// the link check pass, and the conversion of portal links between their stored relative form
// and their absolute form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/ui/framework.h"
#include "platform/ui/html_edit.h"

namespace zelvo::desktop {

class CZHtmlEditDoc;
class CZHtmlChildFrame;

// Identifiers of the HTML editor's windows, menus and commands.
constexpr UINT IDR_HTML_FORMAT_BAR = 144;
constexpr UINT ID_FORMAT_BAR_CONTROL = 103;
constexpr UINT ID_FONT_NAME_COMBO = 104;
constexpr UINT ID_FONT_SIZE_COMBO = 105;
constexpr UINT ID_FORMAT_BAR_EXTRA = 145;
/// The identifier of the hidden one of the frame's two views.
constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;

constexpr UINT ID_FILE_SAVE_AS = 0xE104;  // 57604
constexpr UINT ID_FILE_PRINT = 0xE107;    // 57607
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_CUT = 57635;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_EDIT_SELECT_ALL = 57642;
constexpr UINT ID_EDIT_UNDO = 57643;
constexpr UINT ID_HTML_IMAGE = 32766;
constexpr UINT ID_HTML_FONT = 32767;
constexpr UINT ID_HTML_POSITION_ABSOLUTE = 32765;
constexpr UINT ID_HTML_POSITION_ABSOLUTE2 = 32808;
constexpr UINT ID_HTML_POSITION_STATIC = 32800;
constexpr UINT ID_HTML_POSITION_STATIC2 = 32825;
constexpr UINT ID_HTML_REFRESH = 32814;
constexpr UINT ID_HTML_HYPERLINK = 32820;
constexpr UINT ID_HTML_BOLD = 32821;
constexpr UINT ID_HTML_CENTER = 32823;
constexpr UINT ID_HTML_ITALIC = 32826;
constexpr UINT ID_HTML_UNDERLINE = 32827;
constexpr UINT ID_HTML_TABLE = 32829;
constexpr UINT ID_HTML_LEFT = 32830;
constexpr UINT ID_HTML_RIGHT = 32831;
constexpr UINT ID_HTML_BULLETS = 32832;
constexpr UINT ID_HTML_OUTDENT = 32833;
constexpr UINT ID_HTML_INDENT = 32834;
constexpr UINT ID_HTML_NUMBERS = 32835;
constexpr UINT ID_HTML_FORMAT_BAR = 32836;
constexpr UINT ID_HTML_TABLE2 = 32839;
constexpr UINT ID_HTML_TABLE_INSERT = 32840;
constexpr UINT ID_HTML_TABLE_DELETE = 32842;
constexpr UINT ID_HTML_ROW_DELETE = 32843;
constexpr UINT ID_HTML_COLUMN_DELETE = 32844;
constexpr UINT ID_HTML_TABLE_PROPERTIES = 32846;
constexpr UINT ID_HTML_CELL_PROPERTIES = 32847;
constexpr UINT ID_HTML_CELL_DELETE = 32856;
constexpr UINT ID_HTML_PROPERTIES = 32857;
constexpr UINT ID_HTML_TEXT_COLOR = 32858;
constexpr UINT ID_HTML_BLOCK_FORMAT = 32859;
constexpr UINT ID_HTML_SHOW_EDITOR = 32818;
constexpr UINT ID_HTML_SHOW_SOURCE = 32819;
constexpr UINT ID_HTML_ABSOLUTE_LINKS = 32878;
/// Block format n of the block-format menu is command ID_BLOCK_FORMAT_FIRST + n.
constexpr UINT ID_BLOCK_FORMAT_FIRST = 200;
constexpr UINT ID_BLOCK_FORMAT_LAST = 300;

/// The framework's "refresh the toolbars" message, posted after the editor changed.
constexpr UINT WM_KICKIDLE = 0x036A;

/// Rewrites the portal links of an HTML text (ANSI, case-sensitive) to their absolute form (the
/// address, with "/" appended when missing, in front of "diagram.zht" and "cgi-bin/lumeron.dll"
/// unless a "/" stands before them, and "State=" state "&amp;" before the link's "Id=") or to
/// their relative form (the address taken off, and each "State=" with 32 hexadecimal digits and
/// "&amp;" removed). A link whose address ends before an "Id=" gets no state.
void ConvertPortalLinks(std::string* html, std::string_view address, std::string_view state, bool absolute);

class CZHtmlEditView : public CView {
  DECLARE_DYNCREATE(CZHtmlEditView)

 public:
  CZHtmlEditView();
  ~CZHtmlEditView() override;

  CZHtmlEditDoc* GetDocument() const;
  /// The editing control's window (null before creation).
  HWND Editor() const { return editor_; }

  /// The edited HTML as Windows-1252 bytes.
  [[nodiscard]] HRESULT GetDocumentHTML(std::string* html) const;
  /// Loads the bytes into the editor after handling waiting messages; fails when the engine
  /// could not load them (within its bound).
  [[nodiscard]] HRESULT SetDocumentHTML(std::string_view html);

  /// The link check pass: every anchor and image of the text through a link checker, the
  /// relations it made flushed, its report shown. Nothing without a workspace.
  void CheckLinks();
  /// Converts the editor's links to the absolute form (with the configuration's portal address
  /// and the workspace state's identifier) or back to the relative form (with the address and
  /// state used to make them absolute). The text is loaded again; a document that was modified
  /// stays modified. An absolute conversion without a portal address fails and changes nothing.
  [[nodiscard]] HRESULT ToggleAbsoluteLinks(bool absolute);
  /// Whether the editor shows absolute links, and the address and state they were made with.
  bool ShowsAbsoluteLinks() const { return absolute_; }
  const std::string& AbsoluteAddress() const { return absolute_address_; }
  const std::string& AbsoluteState() const { return absolute_state_; }
  /// The source view's text into the editor, when it holds one that differs from the editor's;
  /// the document is then modified. Fails when the text could not be loaded.
  [[nodiscard]] HRESULT LoadSourceText();

  /// The element under the selection (with tag: it or its nearest ancestor of the tag).
  /// S_FALSE and 0 when none.
  [[nodiscard]] HRESULT FindEnclosingElement(const char16_t* tag, HTMLELEM* element) const;

  /// Executes an editing command after checking that it is supported and enabled.
  [[nodiscard]] HRESULT ExecCommand(DWORD command, DWORD option, const VARIANT* in, VARIANT* out = nullptr);
  /// The command's flags (0 when unsupported).
  DWORD CommandStatus(DWORD command) const;

  /// Saves a copy of the text with absolute links in path (what Save As writes once a file is
  /// chosen); the messages of Save As are shown on failure. TRUE when written.
  BOOL WriteCopy(const std::u16string& path);
  /// The block format names of the last block-format menu.
  const std::vector<std::u16string>& BlockFormatNames() const { return block_formats_; }
  /// Rebuilds the block-format menu from the editor (what the drop-down shows); the menu
  /// belongs to the view.
  HMENU BuildBlockFormatMenu();

  void OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) override;
  void OnInitialUpdate() override {}

 protected:
  int OnCreate(CREATESTRUCTW* create) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  /// The editor's notification: the selection or the text changed.
  void OnUpdateUI();
  /// The context menu at the point (screen coordinates).
  void OnShowContextMenu(POINT at);

  // Commands.
  void OnEditCommand(UINT id);
  void OnUpdateEditCommand(CCmdUI* cmd_ui);
  void OnPositionCommand(UINT id);
  void OnFileSave();
  void OnFileSaveAs();
  void OnFilePrint();
  void OnUpdateFilePrint(CCmdUI* cmd_ui);
  void OnIgnore() {}
  void OnBlockFormat(UINT id);
  void OnUpdateTextColor(CCmdUI* cmd_ui);
  void OnUpdateBlockFormat(CCmdUI* cmd_ui);
  void OnToolBarDropDown(NMHDR* header, LRESULT* result);
  void OnHyperlink();
  void OnImage();
  void OnProperties();
  void OnUpdateHyperlink(CCmdUI* cmd_ui);
  void OnUpdateImage(CCmdUI* cmd_ui);
  void OnUpdateProperties(CCmdUI* cmd_ui);
  void OnInsertTable();
  void OnInsertColumnsAndRows();
  void OnTableProperties();
  void OnCellProperties();
  void OnUpdateInsertTable(CCmdUI* cmd_ui);
  void OnUpdateInsertColumnsAndRows(CCmdUI* cmd_ui);
  void OnUpdateTableProperties(CCmdUI* cmd_ui);
  void OnUpdateCellProperties(CCmdUI* cmd_ui);
  void OnDeleteTable();
  void OnDeleteRow();
  void OnDeleteColumn();
  void OnDeleteCell();

  /// The row ("tr") or cell ("td") under the selection, its index in its row or table, and the
  /// enclosing container ("tr" or "table"). S_FALSE when there is none.
  [[nodiscard]] HRESULT EnclosingPart(const char16_t* part, const char16_t* container, HTMLELEM* holder,
                                      LONG* index) const;
  /// The table selected alone (a control selection); S_FALSE when the selection is none.
  [[nodiscard]] HRESULT SelectedTable(HTMLELEM* table) const;
  /// After a table dialog changed the text: the document is modified.
  void TableChanged();
  /// The frame's combo boxes follow the editor's font name and size.
  void UpdateFontCombos();
  void ChooseTextColor();
  void ShowBlockFormatMenu();
  CZHtmlChildFrame* Frame() const;

 public:
  // The table deletions, by what they answer (for their commands and tests).
  [[nodiscard]] HRESULT DeleteTable();
  [[nodiscard]] HRESULT DeleteRow();
  [[nodiscard]] HRESULT DeleteColumn();
  [[nodiscard]] HRESULT DeleteCell();
  // The dialog commands, by what they answer: S_FALSE when the dialog was cancelled or the
  // selection offers nothing to work on; the first failing call of the editor ends them.
  /// Inserts a link at the selection, edits the one it lies in (its address and target), or,
  /// given an empty address, removes the links of the selection.
  [[nodiscard]] HRESULT EditHyperlink();
  /// Inserts an image at the selection or changes the selected one (source and attributes).
  [[nodiscard]] HRESULT EditImage();
  /// Asks for a new table (rows, columns, properties) and puts it in at the selection, unless
  /// a control is selected.
  [[nodiscard]] HRESULT InsertTable();
  /// The properties of the table selected alone.
  [[nodiscard]] HRESULT TableProperties();
  /// The properties of the cell at the selection; nothing outside a cell.
  [[nodiscard]] HRESULT CellProperties();
  /// Columns and rows into the table at the selection; nothing outside a table.
  [[nodiscard]] HRESULT InsertColumnsAndRows();
  /// The command of the nearest link, image, table, row or cell at or above the selection.
  [[nodiscard]] HRESULT ShowProperties();
  /// The command ShowProperties runs for the selection (0 when none).
  UINT PropertiesCommand() const;
  /// Runs block format n of the last block-format menu; E_INVALIDARG (nothing done) for a number
  /// outside it.
  [[nodiscard]] HRESULT RunBlockFormat(UINT n);

 private:
  HWND editor_ = nullptr;
  HMENU block_menu_ = nullptr;
  std::vector<std::u16string> block_formats_;
  bool absolute_ = false;
  std::string absolute_address_;
  std::string absolute_state_;
  /// The source text last carried into the editor and the editor's HTML right after it: the
  /// same source text again is not loaded a second time.
  std::u16string carried_source_;
  std::string carried_html_;
  DECLARE_MESSAGE_MAP()
};

/// The text the source view shows for HTML bytes: Windows-1252 as UTF-16, each line ended by
/// "\r\n" as an edit control keeps its lines.
std::u16string SourceText(std::string_view html);

/// The portal address of the workspace's configuration (section "Lumeron", property "url"), as
/// ANSI text; E_INVALIDARG when it is empty.
[[nodiscard]] HRESULT PortalAddress(IZWorkspace* workspace, std::string* address);
/// The identifier text of the workspace's state (ANSI).
[[nodiscard]] HRESULT StateIdText(IZWorkspace* workspace, std::string* state);

}  // namespace zelvo::desktop
