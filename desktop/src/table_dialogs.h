// The HTML editor's table dialogs: CZTableDialog (568) sets the properties of a new or an
// existing table and builds a new one, CZCellPropertiesDialog (570) sets those of the cell at the
// selection, CZTableInsertDialog (569) inserts columns and rows into the table at the selection.
// They work on the elements of a "ZHtmlEdit" control (platform/ui/html_edit.h). Failures of the
// control's calls end filling, applying or inserting silently at the failing step; what was
// already written stays, and the control marks its text modified.
#pragma once

#include <string>

#include "platform/ui/framework.h"
#include "platform/ui/html_edit.h"

namespace zelvo::desktop {

constexpr UINT IDD_TABLE = 568;
constexpr UINT IDD_TABLE_INSERT = 569;
constexpr UINT IDD_CELL_PROPERTIES = 570;

// Template 568.
constexpr int IDC_TABLE_COLUMNS = 1088;
constexpr int IDC_TABLE_ROWS = 1089;
constexpr int IDC_TABLE_ROWS_SPIN = 1090;
constexpr int IDC_TABLE_COLUMNS_SPIN = 1091;
constexpr int IDC_TABLE_HEIGHT = 1092;
constexpr int IDC_TABLE_HEIGHT_SPIN = 1093;
constexpr int IDC_TABLE_WIDTH = 1095;
constexpr int IDC_TABLE_WIDTH_UNIT = 1096;
constexpr int IDC_TABLE_WIDTH_SPIN = 1097;
constexpr int IDC_TABLE_ALIGN = 1098;
constexpr int IDC_TABLE_PADDING = 1099;
constexpr int IDC_TABLE_PADDING_SPIN = 1100;
constexpr int IDC_TABLE_SPACING = 1101;
constexpr int IDC_TABLE_SPACING_SPIN = 1102;
constexpr int IDC_TABLE_BORDER = 1103;
constexpr int IDC_TABLE_BORDER_SPIN = 1104;
constexpr int IDC_TABLE_BORDER_COLOR = 1105;
constexpr int IDC_TABLE_BORDER_COLOR_BUTTON = 1106;
constexpr int IDC_TABLE_BG_COLOR_BUTTON = 1107;
constexpr int IDC_TABLE_BG_COLOR = 1108;

// Template 570.
constexpr int IDC_CELL_BG_COLOR = 1109;
constexpr int IDC_CELL_BORDER_COLOR = 1110;
constexpr int IDC_CELL_ALIGN = 1111;
constexpr int IDC_CELL_VALIGN = 1112;
constexpr int IDC_CELL_COLSPAN = 1113;
constexpr int IDC_CELL_ROWSPAN = 1114;
constexpr int IDC_CELL_COLSPAN_SPIN = 1115;
constexpr int IDC_CELL_ROWSPAN_SPIN = 1116;
constexpr int IDC_CELL_NOWRAP = 1117;
constexpr int IDC_CELL_HEIGHT = 1118;
constexpr int IDC_CELL_HEIGHT_SPIN = 1119;
constexpr int IDC_CELL_WIDTH = 1120;
constexpr int IDC_CELL_WIDTH_SPIN = 1121;
constexpr int IDC_CELL_WIDTH_UNIT = 1122;
constexpr int IDC_CELL_BG_COLOR_BUTTON = 1123;
constexpr int IDC_CELL_BORDER_COLOR_BUTTON = 1124;

// Template 569.
constexpr int IDC_INSERT_COLUMNS_AFTER = 32848;
constexpr int IDC_INSERT_COLUMNS_BEFORE = 32849;
constexpr int IDC_INSERT_COLUMNS = 32850;
constexpr int IDC_INSERT_COLUMNS_SPIN = 32851;
constexpr int IDC_INSERT_ROWS_BEFORE = 32852;
constexpr int IDC_INSERT_ROWS_AFTER = 32853;
constexpr int IDC_INSERT_ROWS = 32854;
constexpr int IDC_INSERT_ROWS_SPIN = 32855;

/// Width units of the unit combo boxes.
constexpr int kWidthPercent = 0;
constexpr int kWidthPixels = 1;

/// A colour as the dialogs write it: "#" and six lower-case hexadecimal digits, red, green, blue.
std::u16string ColorText(COLORREF color);

/// The properties of an HTML table: filled from a table (edit mode) or the defaults of a new one.
class CZTableDialog : public CDialog {
 public:
  explicit CZTableDialog(CWnd* parent = nullptr);

  /// Reads the table's attributes into the members and sets edit mode (counts disabled, caption
  /// "Propiedades de tabla"). The first failing read ends the filling with its HRESULT.
  HRESULT FillFromTable(HWND edit, HTMLELEM table);
  /// Writes the members to the table: border, cell padding and spacing, alignment (removed for
  /// index 0), width (removed when 0), height (when not 0), border and background colour (when
  /// not empty). Stops at the first failing write with its HRESULT.
  HRESULT ApplyToTable(HWND edit, HTMLELEM table) const;
  /// Builds a new table of the members' rows and columns with their properties, in one call of
  /// the control, at the selection (after the paragraph the selection lies in). Each cell's width
  /// is width / columns * 100 / width percent when both are non-zero. *table (optional) is the
  /// new table.
  HRESULT BuildTable(HWND edit, HTMLELEM* table) const;

  BOOL m_bEditMode = FALSE;
  int m_nRows = 3;
  int m_nColumns = 2;
  int m_nHeight = 0;
  int m_nWidth = 300;
  int m_nWidthUnit = kWidthPixels;
  /// 0 none, 1 "left", 2 "right", 3 "center".
  int m_nAlign = 0;
  int m_nCellPadding = 1;
  int m_nCellSpacing = 1;
  int m_nBorder = 1;
  std::u16string m_strBorderColor;
  std::u16string m_strBgColor;

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnChangeUnit();
  void OnBorderColor();
  void OnBgColor();
  DECLARE_MESSAGE_MAP()
};

/// The properties of one table cell. Shown only when a cell was set.
class CZCellPropertiesDialog : public CDialog {
 public:
  explicit CZCellPropertiesDialog(CWnd* parent = nullptr);

  /// Keeps the cell (a "TD" or "TH" element; E_NOINTERFACE for another) and reads its
  /// attributes into the members; the first failing read ends the filling with its HRESULT.
  HRESULT SetCell(HWND edit, HTMLELEM cell);
  /// IDCANCEL without showing anything when no cell was set.
  INT_PTR DoModal() override;
  /// Writes the members to the cell: background and border colour (when not empty), no wrap,
  /// alignments (when not 0), spans (when not 0), width (removed when 0), height (when not 0).
  /// Stops at the first failing write with its HRESULT.
  HRESULT ApplyToCell() const;

  int m_nColSpan = 0;
  int m_nRowSpan = 0;
  /// 0 none, 1 "center", 2 "right", 3 "justify", 4 "left".
  int m_nAlign = 0;
  /// 0 none, 1 "baseline", 2 "bottom", 3 "middle", 4 "top".
  int m_nVAlign = 0;
  int m_bNoWrap = FALSE;
  int m_nHeight = 0;
  int m_nWidth = 0;
  int m_nWidthUnit = kWidthPixels;
  std::u16string m_strBgColor;
  std::u16string m_strBorderColor;

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnChangeUnit();
  void OnBgColor();
  void OnBorderColor();
  DECLARE_MESSAGE_MAP()

 private:
  HWND edit_ = nullptr;
  HTMLELEM cell_ = 0;
};

/// Inserts columns and rows into the table at the selection; runs template 569 with a dialog
/// procedure of its own.
class CZTableInsertDialog {
 public:
  static constexpr int kMaxCount = 99;

  /// The editing control whose selection the insertion works at.
  void SetDocument(HWND edit) { edit_ = edit; }
  /// IDCANCEL without showing anything when no control was set; otherwise the dialog over the
  /// active window: IDOK after inserting, IDCANCEL.
  INT_PTR DoModal();
  /// Inserts m_nColumns cells into every row of the table at the selection, after (or before) the
  /// cell at the selection, then m_nRows rows after (or before) the row at the selection, each
  /// with as many cells as that row. S_FALSE when the selection is in no table; the first
  /// failure stops it with its HRESULT.
  HRESULT Insert() const;

  int m_nColumns = 0;
  int m_nRows = 0;
  bool m_bColumnsAfter = true;
  bool m_bRowsAfter = true;

 private:
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void OnInit(HWND dialog);
  void OnCountChanged(HWND dialog, int id);
  void UpdateOk(HWND dialog) const;

  HWND edit_ = nullptr;
};

}  // namespace zelvo::desktop
