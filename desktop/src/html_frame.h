// CZHtmlChildFrame: the MDI child frame of the HTML editor's template (119). It carries the
// format toolbar (CZFormatToolBar, with a font name and a font size combo box) and holds two
// views of the document in one client area: the editing view and the source view (CSourceView,
// the HTML source in a fixed-pitch font), one of them shown at a time.
#pragma once

#include "desktop/src/html_view.h"
#include "platform/ui/framework.h"

namespace zelvo::desktop {

/// The format toolbar: toolbar 144 with the font name combo on button 0 and the font size combo
/// on button 1; buttons 3 and 8 have drop-down arrows.
class CZFormatToolBar : public CToolBar {
 public:
  CZFormatToolBar() = default;
  ~CZFormatToolBar() override = default;

  /// Creates the bar in the frame, loads toolbar 144 and makes the combo boxes; FALSE when the
  /// window, the resource or a combo box failed.
  BOOL CreateBar(CFrameWnd* frame);
  HWND FontNameCombo() const { return font_name_; }
  HWND FontSizeCombo() const { return font_size_; }

 private:
  HWND font_name_ = nullptr;
  HWND font_size_ = nullptr;
};

/// The source view: the HTML of the editor as text, in a fixed-pitch font. It holds any length.
class CSourceView : public CEditView {
  DECLARE_DYNCREATE(CSourceView)

 public:
  CSourceView() = default;
  ~CSourceView() override;
  /// Before it is shown, the source view takes the editor's HTML.
  void OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) override;
  void OnInitialUpdate() override {}
  /// The edit control (child, visible, border), then its font: "COURIER" of 10 points, else the
  /// stock fixed font. Its text limit is lifted.
  BOOL CreateView(CWnd* parent, UINT id, CCreateContext* context) override;

 protected:
  void OnFileSave();
  void OnIgnore() {}

 private:
  HFONT font_ = nullptr;
  bool own_font_ = false;
  DECLARE_MESSAGE_MAP()
};

class CZHtmlChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CZHtmlChildFrame)

 public:
  CZHtmlChildFrame() = default;
  ~CZHtmlChildFrame() override = default;

  CZFormatToolBar& FormatBar() { return format_bar_; }
  CSourceView* SourceView() const { return source_view_; }
  CZHtmlEditView* EditView() const { return edit_view_; }
  /// ID_HTML_SHOW_EDITOR or ID_HTML_SHOW_SOURCE: the view shown.
  UINT Mode() const { return mode_; }
  bool AbsoluteLinks() const { return absolute_links_; }

  /// Shows the editing view (ID_HTML_SHOW_EDITOR) or the source view (ID_HTML_SHOW_SOURCE).
  void ShowView(UINT mode);

 protected:
  int OnCreate(CREATESTRUCTW* create) override;
  BOOL OnCreateClient(CREATESTRUCTW* create, CCreateContext* context) override;

  void OnShowEditor() { ShowView(ID_HTML_SHOW_EDITOR); }
  void OnShowSource() { ShowView(ID_HTML_SHOW_SOURCE); }
  void OnUpdateShowEditor(CCmdUI* cmd_ui);
  void OnUpdateShowSource(CCmdUI* cmd_ui);
  void OnToggleAbsoluteLinks();
  void OnUpdateAbsoluteLinks(CCmdUI* cmd_ui);
  void OnFontName();
  void OnFontSize();
  void OnToggleFormatBar();
  void OnUpdateFormatBar(CCmdUI* cmd_ui);
  void OnUpdateFontCombo(CCmdUI* cmd_ui);
  void OnUpdateAlwaysEnabled(CCmdUI* cmd_ui);

 private:
  CZFormatToolBar format_bar_;
  CSourceView* source_view_ = nullptr;
  CZHtmlEditView* edit_view_ = nullptr;
  UINT mode_ = ID_HTML_SHOW_EDITOR;
  bool absolute_links_ = false;
  DECLARE_MESSAGE_MAP()
};

}  // namespace zelvo::desktop
