/*
 * Builds and runs the child window in which one HTML text is edited either as a formatted page or
 * as raw source, with a bar of formatting controls. Both panes are created once and stay alive;
 * switching changes which one is visible and moves the text across, since each pane holds its own
 * copy. Activating the source pane pulls in the editor's HTML, and leaving it pushes the text back
 * through LoadSourceText. The current mode also decides the menu checks, whether the font boxes
 * are enabled and whether a link conversion has to pass through the source text.
 */
#include "desktop/src/html_frame.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "desktop/src/frame_helpers.h"
#include "desktop/src/html_doc.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"

namespace zelvo::desktop {
namespace {

constexpr DWORD kFormatBarStyle = 0x50002800;   // child, visible, top, bottom border
constexpr DWORD kFontNameStyle = 0x10210102;    // visible, vertical scroll bar, tab stop, sorted, drop-down
constexpr DWORD kFontSizeStyle = 0x10010003;    // visible, tab stop, drop-down list
constexpr DWORD kSourceViewStyle = 0x50800000;  // child, visible, border
constexpr DWORD kSourceEditStyle = 0x0004 | 0x0040 | 0x1000;  // multi-line, vertical scroll, Enter
// Positions in the loaded toolbar, not command identifiers: CreateBar turns these two buttons into
// separators that reserve room for the combo boxes.
constexpr int kFontNameButton = 0;
constexpr int kFontSizeButton = 1;
constexpr int kFontNameWidth = 150;
constexpr int kFontSizeWidth = 50;
constexpr int kComboTop = 3;
// The combo's rectangle is 200 pixels high (203 - 3), because the height given at creation
// includes the list that drops down, not just the closed box.
constexpr int kComboBottom = 203;
// The highest index stands last: CreateBar uses the second entry to check that the toolbar has
// enough buttons.
constexpr int kDropDownButtons[] = {3, 8};
constexpr BYTE kOutTrueTypePrecision = 4;  // OUT_TT_PRECIS
constexpr const char16_t* kFontSizes[] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7"};

// Callback of EnumFontFamiliesW, which hands the combo's window handle through data. With no
// family name given it runs once for each family, and the combo's sorted style puts the names in
// order.
int AddFontFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
  ::SendMessageW(reinterpret_cast<HWND>(data), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  // Nonzero keeps the enumeration going; zero would end the list after this font.
  return 1;
}

HWND MakeCombo(HWND bar, DWORD style, UINT id, const RECT& place) {
  // Made as children of the bar, as a combo box object makes them.
  return ::CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | style, place.left, place.top,
                           place.right - place.left, place.bottom - place.top, bar,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

// Reads the chosen entry from the list and not the window text, because during CBN_SELCHANGE the
// edit field of a combo still shows the previous text. No selection or a failed call gives an
// empty string.
std::u16string SelectedText(HWND combo) {
  LRESULT index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_ERR is -1, so the first test also catches a failed length query; the second bounds the
  // allocation below to 65536 characters.
  if (length <= 0 || length > 0x10000) return {};
  // One unit more than the length, since CB_GETLBTEXT also writes a terminating zero: "Arial"
  // needs 6 units and is cut back to 5 afterwards.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  LRESULT copied =
      ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(std::min(copied, length)) : 0);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZFormatToolBar

BOOL CZFormatToolBar::CreateBar(CFrameWnd* frame) {
  if (!CreateEx(frame, TBSTYLE_FLAT, kFormatBarStyle, AFX_IDW_TOOLBAR)) return FALSE;
  // Drop-down styles are set further down on buttons up to index 8, so a toolbar with fewer than
  // nine is refused here.
  if (!LoadToolBar(IDR_HTML_FORMAT_BAR) || GetCount() <= kDropDownButtons[1]) return FALSE;
  SetBarStyle(GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);

  // For a separator the last argument is its width in pixels. It has to be set before GetItemRect,
  // which then returns the widened gap as the place for the combo.
  SetButtonInfo(kFontNameButton, ID_FONT_NAME_COMBO, TBBS_SEPARATOR, kFontNameWidth);
  RECT place{};
  GetItemRect(kFontNameButton, &place);
  place.top = kComboTop;
  place.bottom = kComboBottom;
  font_name_ = MakeCombo(m_hWnd, kFontNameStyle, ID_FONT_NAME_COMBO, place);
  if (!font_name_) return FALSE;
  if (HDC dc = ::GetDC(frame->m_hWnd)) {
    ::EnumFontFamiliesW(dc, nullptr, &AddFontFamily, reinterpret_cast<LPARAM>(font_name_));
    ::ReleaseDC(frame->m_hWnd, dc);
  }

  // The second gap is measured only after the first has its width, because that width shifts the
  // buttons to its right.
  SetButtonInfo(kFontSizeButton, ID_FONT_SIZE_COMBO, TBBS_SEPARATOR, kFontSizeWidth);
  GetItemRect(kFontSizeButton, &place);
  // Keeps the two boxes apart: the size combo starts 5 pixels into its 50 pixel gap and is 45
  // wide.
  place.left += 5;
  place.top = kComboTop;
  place.bottom = kComboBottom;
  font_size_ = MakeCombo(m_hWnd, kFontSizeStyle, ID_FONT_SIZE_COMBO, place);
  if (!font_size_) return FALSE;
  for (const char16_t* size : kFontSizes)
    ::SendMessageW(font_size_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));

  for (int button : kDropDownButtons) SetButtonStyle(button, GetButtonStyle(button) | TBBS_DROPDOWN);

  HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
  // Index -1 leaves both boxes without a selection, so they show no font until the user picks one.
  // The stock font is shared and is not deleted by the bar.
  for (HWND combo : {font_name_, font_size_}) {
    ::SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  }
  EnableDocking(CBRS_ALIGN_ANY);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CSourceView

IMPLEMENT_DYNCREATE(CSourceView)

BEGIN_MESSAGE_MAP(CSourceView, CEditView)
ON_COMMAND(ID_FILE_SAVE, &CSourceView::OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &CSourceView::OnIgnore)
END_MESSAGE_MAP()

CSourceView::~CSourceView() {
  // Only a font made by CreateFontW belongs to the view; the stock fallback must not be counted as
  // owned.
  if (own_font_ && font_) ::DeleteObject(font_);
}

BOOL CSourceView::CreateView(CWnd* parent, UINT id, CCreateContext* context) {
  const RECT empty{0, 0, 0, 0};
  if (!CreateEx(0, u"Edit", nullptr, kSourceViewStyle | WS_VSCROLL | kSourceEditStyle, empty, parent, id,
                context))
    return FALSE;
  // With a document in the context the view attaches itself at once. OnCreateClient passes a
  // context without one and attaches the view later.
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  // The source holds any length: the editor's whole text, and whatever is typed into it.
  SendMessage(EM_LIMITTEXT, 0, 0);
  int height = 10;
  if (HDC dc = ::GetDC(m_hWnd)) {
    // A negative height asks for the character height without internal leading. At 96 dots per
    // inch, 10 points give 10 * 96 / 72, rounded to 13, so -13.
    height = -MulDiv(10, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    ::ReleaseDC(m_hWnd, dc);
  }
  font_ =
      ::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, kOutTrueTypePrecision,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"COURIER");
  own_font_ = font_ != nullptr;
  if (!font_) font_ = static_cast<HFONT>(::GetStockObject(ANSI_FIXED_FONT));
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  return TRUE;
}

void CSourceView::OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) {
  // Refreshes only when activation comes from another view. When the window itself is reactivated
  // both arguments name this view, and reloading then would overwrite source text typed since the
  // switch.
  if (activate && activate_view == this && deactivate_view != this) {
    auto* document = dynamic_cast<CZHtmlEditDoc*>(GetDocument());
    CZHtmlEditView* editor = document ? document->EditView() : nullptr;
    std::string html;
    if (editor && SUCCEEDED(editor->GetDocumentHTML(&html))) {
      const std::u16string text = SourceText(html);
      SetEditText(text.c_str());
      // The edit control reports no failure when it cannot hold the text, so the length is read
      // back. A shorter result means the source shown is cut off.
      if (GetEditText().size() < text.size()) ShowErrorDialog(E_OUTOFMEMORY, m_hWnd);
    }
  }
  CEditView::OnActivateView(activate, activate_view, deactivate_view);
}

void CSourceView::OnFileSave() {
  if (CDocument* document = GetDocument()) document->OnSaveDocument(nullptr);
}

// ---------------------------------------------------------------------------------------------
// CZHtmlChildFrame

IMPLEMENT_DYNCREATE(CZHtmlChildFrame)

BEGIN_MESSAGE_MAP(CZHtmlChildFrame, CMDIChildWnd)
ON_COMMAND_EX(ID_FORMAT_BAR_CONTROL, &CZHtmlChildFrame::OnBarCheck)
ON_UPDATE_COMMAND_UI(ID_FORMAT_BAR_CONTROL, &CZHtmlChildFrame::OnUpdateControlBarMenu)
ON_CONTROL(CBN_SELCHANGE, ID_FONT_NAME_COMBO, &CZHtmlChildFrame::OnFontName)
ON_CONTROL(CBN_SELCHANGE, ID_FONT_SIZE_COMBO, &CZHtmlChildFrame::OnFontSize)
ON_COMMAND(ID_HTML_FORMAT_BAR, &CZHtmlChildFrame::OnToggleFormatBar)
ON_UPDATE_COMMAND_UI(ID_HTML_FORMAT_BAR, &CZHtmlChildFrame::OnUpdateFormatBar)
ON_COMMAND(ID_HTML_SHOW_EDITOR, &CZHtmlChildFrame::OnShowEditor)
ON_UPDATE_COMMAND_UI(ID_HTML_SHOW_EDITOR, &CZHtmlChildFrame::OnUpdateShowEditor)
ON_COMMAND(ID_HTML_SHOW_SOURCE, &CZHtmlChildFrame::OnShowSource)
ON_UPDATE_COMMAND_UI(ID_HTML_SHOW_SOURCE, &CZHtmlChildFrame::OnUpdateShowSource)
ON_COMMAND(ID_HTML_ABSOLUTE_LINKS, &CZHtmlChildFrame::OnToggleAbsoluteLinks)
ON_UPDATE_COMMAND_UI(ID_HTML_ABSOLUTE_LINKS, &CZHtmlChildFrame::OnUpdateAbsoluteLinks)
ON_UPDATE_COMMAND_UI_RANGE(ID_FONT_NAME_COMBO, ID_FONT_SIZE_COMBO, &CZHtmlChildFrame::OnUpdateFontCombo)
ON_UPDATE_COMMAND_UI(ID_FORMAT_BAR_EXTRA, &CZHtmlChildFrame::OnUpdateAlwaysEnabled)
END_MESSAGE_MAP()

int CZHtmlChildFrame::OnCreate(CREATESTRUCTW* create) {
  if (CMDIChildWnd::OnCreate(create) == -1) return -1;
  if (!format_bar_.CreateBar(this)) return -1;
  // The frame must allow docking before DockControlBar can attach the bar, which allows it for its
  // own part in CreateBar.
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&format_bar_);
  return 0;
}

BOOL CZHtmlChildFrame::OnCreateClient(CREATESTRUCTW* create, CCreateContext* context) {
  if (!context || !context->m_pCurrentDoc) return FALSE;
  auto* source = new CSourceView;
  // Made without the document, so that the editing view stays the document's first view.
  CCreateContext source_context;
  source_context.m_pCurrentFrame = this;
  // Takes the last pane identifier, which leaves the first one free for the editing view that the
  // base class creates below.
  if (!source->CreateView(this, AFX_IDW_PANE_LAST, &source_context)) return FALSE;
  source_view_ = source;
  if (!CMDIChildWnd::OnCreateClient(create, context)) return FALSE;
  CDocument* document = context->m_pCurrentDoc;
  // The base class has attached its view by now, so the front entry is the editing view. The
  // source view may join the list only after this lookup.
  if (document->Views().empty()) return FALSE;
  edit_view_ = dynamic_cast<CZHtmlEditView*>(document->Views().front());
  if (!edit_view_) return FALSE;
  document->AddView(source_view_);
  ::ShowWindow(source_view_->m_hWnd, SW_HIDE);
  return TRUE;
}

void CZHtmlChildFrame::ShowView(UINT mode) {
  if (!edit_view_ || !source_view_) return;
  // The source text goes into the editor before the source view is hidden: when the editor
  // cannot take it, the source view stays with the text, and the failure is shown.
  if (mode == ID_HTML_SHOW_EDITOR && mode_ == ID_HTML_SHOW_SOURCE) {
    HRESULT hr = edit_view_->LoadSourceText();
    if (FAILED(hr)) {
      ShowErrorDialog(hr, m_hWnd);
      return;
    }
  }
  // The views also exchange child identifiers, because the frame's layout gives the client area to
  // the first pane. The hidden view gives up that identifier before the shown one takes it, so the
  // two never share it.
  CView* shown = mode == ID_HTML_SHOW_SOURCE ? static_cast<CView*>(source_view_) : edit_view_;
  CView* hidden = mode == ID_HTML_SHOW_SOURCE ? static_cast<CView*>(edit_view_) : source_view_;
  ::SetWindowLongPtrW(hidden->m_hWnd, GWLP_ID, AFX_IDW_PANE_LAST);
  ::SetWindowLongPtrW(shown->m_hWnd, GWLP_ID, AFX_IDW_PANE_FIRST);
  mode_ = mode;
  shown->ShowWindow(SW_SHOW);
  hidden->ShowWindow(SW_HIDE);
  // Activating the source view makes its OnActivateView load the editor's HTML, so no explicit
  // copy is needed in that direction.
  SetActiveView(shown, TRUE);
  RecalcLayout();
}

void CZHtmlChildFrame::OnUpdateShowEditor(CCmdUI* cmd_ui) {
  cmd_ui->SetCheck(mode_ == ID_HTML_SHOW_EDITOR);
}

void CZHtmlChildFrame::OnUpdateShowSource(CCmdUI* cmd_ui) {
  cmd_ui->SetCheck(mode_ == ID_HTML_SHOW_SOURCE);
}

void CZHtmlChildFrame::OnToggleAbsoluteLinks() {
  if (!edit_view_) return;
  // With the source view shown the links of its text are converted: it goes into the editor
  // first and comes back converted, so that a later switch does not bring the old links back.
  const bool source = mode_ == ID_HTML_SHOW_SOURCE && source_view_;
  HRESULT hr = source ? edit_view_->LoadSourceText() : S_OK;
  if (SUCCEEDED(hr)) hr = edit_view_->ToggleAbsoluteLinks(!absolute_links_);
  if (FAILED(hr)) {
    ShowErrorDialog(hr, m_hWnd);
    return;
  }
  // Flipped only after the conversion succeeded, so the menu check keeps matching the links in the
  // text.
  absolute_links_ = !absolute_links_;
  std::string html;
  if (source && SUCCEEDED(edit_view_->GetDocumentHTML(&html)))
    source_view_->SetEditText(SourceText(html).c_str());
}

void CZHtmlChildFrame::OnUpdateAbsoluteLinks(CCmdUI* cmd_ui) {
  cmd_ui->SetCheck(absolute_links_);
}

void CZHtmlChildFrame::OnFontName() {
  HWND combo = format_bar_.FontNameCombo();
  if (!edit_view_ || !combo) return;
  const std::u16string name = SelectedText(combo);
  if (name.empty()) return;
  Variant value{std::u16string_view(name)};
  (void)edit_view_->ExecCommand(IDM_FONTNAME, OLECMDEXECOPT_DODEFAULT, &value);
}

void CZHtmlChildFrame::OnFontSize() {
  HWND combo = format_bar_.FontSizeCombo();
  if (!edit_view_ || !combo) return;
  // The HTML size 1 to 7, not points.
  Variant value;
  value.vt = VT_I2;
  // The list holds digits as text, so "3" becomes the number 3 that the command takes as a 16-bit
  // value.
  value.iVal = static_cast<SHORT>(std::atoi(Utf16ToUtf8(SelectedText(combo)).c_str()));
  (void)edit_view_->ExecCommand(IDM_FONTSIZE, OLECMDEXECOPT_DODEFAULT, &value);
}

void CZHtmlChildFrame::OnToggleFormatBar() {
  ShowControlBar(&format_bar_, !format_bar_.IsVisible(), FALSE);
}

void CZHtmlChildFrame::OnUpdateFormatBar(CCmdUI* cmd_ui) {
  cmd_ui->SetCheck(format_bar_.IsVisible());
}

void CZHtmlChildFrame::OnUpdateFontCombo(CCmdUI* cmd_ui) {
  // The editor's state for the block format command stands for both font boxes. Without an editing
  // view the flags are 0 and the boxes are disabled.
  const DWORD flags = edit_view_ ? edit_view_->CommandStatus(IDM_BLOCKFMT) : 0;
  cmd_ui->Enable(mode_ != ID_HTML_SHOW_SOURCE && (flags & OLECMDF_ENABLED));
}

void CZHtmlChildFrame::OnUpdateAlwaysEnabled(CCmdUI* cmd_ui) {
  cmd_ui->Enable(TRUE);
}

}  // namespace zelvo::desktop
