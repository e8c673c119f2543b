/*
 * Reads and writes the attributes of HTML tables and cells through the editor's Html functions,
 * and inserts rows and columns at the selection. For tables and cells, attribute texts become
 * members, the data exchange moves the members to the controls and back, and the members then
 * become a list of writes. The cell and insertion dialogs change the document themselves on OK;
 * the table dialog only gathers values, and its caller then calls ApplyToTable or BuildTable.
 * SetCell must succeed before the cell dialog is shown, as DoModal cancels without a cell.
 */
#include "desktop/src/table_dialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/src/hyperlink_dialog.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/updown.h"

namespace zelvo::desktop {
namespace {

// A label's position is the unit itself: the combo's index is stored in m_nWidthUnit and compared
// with kWidthPercent, so the order here must agree with kWidthPercent and kWidthPixels.
constexpr const char16_t* kUnitLabels[] = {u"porcentaje", u"píxeles"};
constexpr const char16_t* kTableAlignLabels[] = {u"no especificada", u"izquierda", u"derecha", u"centro"};
// Runs parallel to the labels above: the same index gives the shown word and the HTML value. Entry
// 0 is null because "not specified" has no value to write.
constexpr const char16_t* kTableAlignValues[] = {nullptr, u"left", u"right", u"center"};
constexpr const char16_t* kCellAlignLabels[] = {u"no especificada", u"centro", u"derecha", u"justificada",
                                                u"izquierda"};
// The order differs from the table's list: index 1 is "center" here but "left" there, so an index
// is meaningful only with its own pair of arrays.
constexpr const char16_t* kCellAlignValues[] = {nullptr, u"center", u"right", u"justify", u"left"};
constexpr const char16_t* kCellVAlignLabels[] = {u"no especificada", u"Linea de base", u"Parte inferior",
                                                 u"Mitad", u"Superior"};
constexpr const char16_t* kCellVAlignValues[] = {nullptr, u"baseline", u"bottom", u"middle", u"top"};

constexpr int kMaxPixels = 999;
constexpr int kMaxPercent = 100;

// The custom colours of the colour dialog, kept for the program's life by each dialog class;
// white at the start, as the colour dialog's own.
struct CustomColors {
  CustomColors() { std::fill(std::begin(colors), std::end(colors), RGB(255, 255, 255)); }
  COLORREF colors[16];
};
CustomColors g_table_custom_colors;
CustomColors g_cell_custom_colors;

// Widening char by char is enough because the text holds only digits and perhaps a minus sign.
std::u16string Decimal(long long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// An attribute text read as a number: its leading decimal digits (blanks before and a sign
// allowed), kept within 16 bits.
int ReadShort(std::u16string_view text) {
  // Text after the digits is ignored and a text without digits gives 0, so "12px" reads as 12 and
  // an absent attribute as 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long value = 0;
  // Digits stop counting once the value has passed 32768, so a long row of them cannot overflow:
  // "9999999" stops at 99999, which the clamp below lowers to 32767. The loop still walks over the
  // remaining digits.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value <= 32768) value = value * 10 + (text[i] - u'0');
  if (negative) value = -value;
  return static_cast<int>(std::clamp(value, -32768L, 32767L));
}

// A width text: "NN%" is percent, anything else pixels.
void ReadWidth(const std::u16string& text, int* width, int* unit) {
  // "50%" is found at 2, so "50" is read and the unit is percent. Without a sign the position is
  // npos, which makes substr take the whole text: "120" gives 120 pixels. An empty text gives 0
  // pixels.
  const size_t percent = text.find(u'%');
  *unit = percent == std::u16string::npos ? kWidthPixels : kWidthPercent;
  *width = ReadShort(std::u16string_view(text).substr(0, percent));
}

// The index of a value among the labels' values (compared without case); 0 when none matches.
int IndexOfValue(std::span<const char16_t* const> values, const std::u16string& text) {
  // Starts at 1 because entry 0 is null and has no text to compare with. A value outside the list
  // therefore shows as "not specified".
  for (size_t i = 1; i < values.size(); ++i)
    if (EqualsIgnoringCase(text, values[i])) return static_cast<int>(i);
  return 0;
}

// The value of an index; null for 0 or an index out of the list.
const char16_t* ValueOfIndex(std::span<const char16_t* const> values, int index) {
  // The test for above 0 comes first, so that a combo without a selection, index -1, is not turned
  // into a huge unsigned number.
  return index > 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)]
                                                                 : nullptr;
}

// One pending change to an element, kept as data so that the same list can serve an existing table
// and a new one. With remove set, value is not used.
struct AttributeWrite {
  std::u16string name;
  std::u16string value;
  bool remove = false;
};

// The width as written: its decimal text, with "%" when in percent; removed when 0.
AttributeWrite WidthWrite(int width, int unit) {
  // A width of 0 means that none is given, so the attribute is taken away instead of being written
  // as "0". Otherwise 50 becomes "50%" in percent and "50" in pixels.
  if (width == 0) return {u"width", u"", true};
  return {u"width", Decimal(width) + (unit == kWidthPercent ? u"%" : u"")};
}

// Applies the writes in order and stops at the first failure; the writes before it stay in the
// document, as nothing here takes them back.
HRESULT WriteAttributes(HWND edit, HTMLELEM element, const std::vector<AttributeWrite>& writes) {
  for (const AttributeWrite& write : writes) {
    HRESULT hr = write.remove ? HtmlElementRemoveAttribute(edit, element, write.name)
                              : HtmlElementSetAttribute(edit, element, write.name, write.value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The list is emptied first and filled in array order, since the index of an entry is the stored
// value. The combo must not sort its entries, or the indexes would no longer match the value
// arrays.
void FillCombo(HWND dialog, int id, std::span<const char16_t* const> labels) {
  ::SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
  for (const char16_t* label : labels)
    ::SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
}

void SetSpinRange(HWND dialog, int id, int low, int high) {
  ::SendDlgItemMessageW(dialog, id, UDM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

// The width spin follows the unit: 0..100 in percent, where a larger width is lowered to 100;
// 0..999 in pixels.
void FollowWidthUnit(HWND dialog, int unit_combo, int width_edit, int width_spin) {
  // Asks the combo rather than the member, because m_nWidthUnit still holds the old unit until the
  // next data exchange.
  const bool percent = ::SendDlgItemMessageW(dialog, unit_combo, CB_GETCURSEL, 0, 0) == kWidthPercent;
  SetSpinRange(dialog, width_spin, 0, percent ? kMaxPercent : kMaxPixels);
  if (!percent) return;
  BOOL read = FALSE;
  // A width of 250 becomes 100 on a change to percent, while 80 stays. An edit whose text is no
  // number leaves read FALSE and is not touched. Going back to pixels only widens the range and
  // keeps the number.
  const int width = static_cast<int>(::GetDlgItemInt(dialog, width_edit, &read, TRUE));
  if (read && width > kMaxPercent) ::SetDlgItemInt(dialog, width_edit, kMaxPercent, TRUE);
}

// The colour dialog, starting from white, with the class's custom colours; the choice goes into
// the text control as "#rrggbb".
void PickColor(HWND dialog, int text_id, COLORREF* custom_colors) {
  // The colour dialog reads and updates the 16 entries behind custom_colors, which is how colours
  // mixed once are offered again the next time. Without CC_RGBINIT it would not start from
  // rgbResult.
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.rgbResult = RGB(255, 255, 255);
  choose.lpCustColors = custom_colors;
  choose.Flags = CC_RGBINIT;
  // Cancel, like a failure of the dialog, leaves the text control as it was.
  if (!::ChooseColorW(&choose)) return;
  ::SetDlgItemTextW(dialog, text_id, ColorText(choose.rgbResult).c_str());
}

// One attribute to read and what takes its text (empty when the element has none); present is
// false then.
struct AttributeRead {
  const char16_t* name;
  std::function<void(const std::u16string& text, bool present)> take;
};

// Reads the attributes in order; the first failing read ends it with its HRESULT.
HRESULT ReadAttributes(HWND edit, HTMLELEM element, std::span<const AttributeRead> reads) {
  for (const AttributeRead& read : reads) {
    // A fresh text for each attribute, so that the value of one cannot pass to the next when the
    // element lacks it.
    std::u16string text;
    HRESULT hr = HtmlElementGetAttribute(edit, element, read.name, &text);
    if (FAILED(hr)) return hr;
    // A success code other than S_OK means that the attribute is absent. The taker runs even then,
    // so a member left from an earlier element is replaced by the value its taker gives for an
    // empty text.
    read.take(text, hr == S_OK);
  }
  return S_OK;
}

}  // namespace

// A COLORREF keeps red in its lowest byte, so printing the number directly would swap red and
// blue. RGB(255, 128, 0) gives "#ff8000". The buffer has 8 places for 7 characters and the closing
// null, which is not copied.
std::u16string ColorText(COLORREF color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return std::u16string(text, text + 7);
}

// ---------------------------------------------------------------------------------------------
// CZTableDialog

BEGIN_MESSAGE_MAP(CZTableDialog, CDialog)
ON_CONTROL(CBN_SELCHANGE, IDC_TABLE_WIDTH_UNIT, &CZTableDialog::OnChangeUnit)
ON_CONTROL(BN_CLICKED, IDC_TABLE_BORDER_COLOR_BUTTON, &CZTableDialog::OnBorderColor)
ON_CONTROL(BN_CLICKED, IDC_TABLE_BG_COLOR_BUTTON, &CZTableDialog::OnBgColor)
END_MESSAGE_MAP()

CZTableDialog::CZTableDialog(CWnd* parent) : CDialog(IDD_TABLE, parent) {}

// Prepares the dialog for an existing table and must run before it is shown, since OnInitDialog
// looks at m_bEditMode. The row and column counts are not read; their controls are disabled in
// this mode. A failing read leaves the members after it unchanged.
HRESULT CZTableDialog::FillFromTable(HWND edit, HTMLELEM table) {
  m_bEditMode = TRUE;
  // The takers capture this and run inside ReadAttributes, before the array goes out of scope.
  const AttributeRead reads[] = {
      {u"height", [this](const std::u16string& text, bool) { m_nHeight = ReadShort(text); }},
      {u"width", [this](const std::u16string& text, bool) { ReadWidth(text, &m_nWidth, &m_nWidthUnit); }},
      {u"border", [this](const std::u16string& text, bool) { m_nBorder = ReadShort(text); }},
      {u"align",
       [this](const std::u16string& text, bool) { m_nAlign = IndexOfValue(kTableAlignValues, text); }},
      {u"cellpadding", [this](const std::u16string& text, bool) { m_nCellPadding = ReadShort(text); }},
      {u"cellspacing", [this](const std::u16string& text, bool) { m_nCellSpacing = ReadShort(text); }},
      {u"bordercolor", [this](const std::u16string& text, bool) { m_strBorderColor = text; }},
      {u"bgcolor", [this](const std::u16string& text, bool) { m_strBgColor = text; }},
  };
  return ReadAttributes(edit, table, reads);
}

namespace {

// The table's attributes as the dialog writes them, in order.
std::vector<AttributeWrite> TableWrites(const CZTableDialog& d) {
  // These three are written even when 0, because an explicit 0 differs from an absent attribute:
  // without cellpadding and cellspacing, browsers use small defaults.
  std::vector<AttributeWrite> writes = {
      {u"border", Decimal(d.m_nBorder)},
      {u"cellpadding", Decimal(d.m_nCellPadding)},
      {u"cellspacing", Decimal(d.m_nCellSpacing)},
  };
  // No alignment: the attribute goes, rather than staying as an empty text.
  if (const char16_t* align = ValueOfIndex(kTableAlignValues, d.m_nAlign))
    writes.push_back({u"align", align});
  else
    writes.push_back({u"align", u"", true});
  writes.push_back(WidthWrite(d.m_nWidth, d.m_nWidthUnit));
  if (d.m_nHeight != 0) writes.push_back({u"height", Decimal(d.m_nHeight)});
  if (!d.m_strBorderColor.empty()) writes.push_back({u"bordercolor", d.m_strBorderColor});
  if (!d.m_strBgColor.empty()) writes.push_back({u"bgcolor", d.m_strBgColor});
  return writes;
}

}  // namespace

// Writes the members as they stand, so the data exchange of an accepted dialog must have run
// before.
HRESULT CZTableDialog::ApplyToTable(HWND edit, HTMLELEM table) const {
  return WriteAttributes(edit, table, TableWrites(*this));
}

// Creates a new table from the members and passes the new element back through table. The table's
// attributes come from the same list as ApplyToTable uses, so new and edited tables are written
// alike.
HRESULT CZTableDialog::BuildTable(HWND edit, HTMLELEM* table) const {
  std::vector<HtmlAttribute> cell_attributes;
  // Both numbers are divisors below, so a 0 in either gives the cells no width. For 50 and 3
  // columns the share is 50 / 3 = 16, 16 * 100 = 1600, 1600 / 50 = 32, so each cell gets "32%".
  // The unit cancels out, so a pixel width gives percentages too.
  if (m_nWidth != 0 && m_nColumns != 0) {
    // Integer arithmetic from left to right, as the cells have always been given their share.
    const long long share = static_cast<long long>(m_nWidth) / m_nColumns * 100 / m_nWidth;
    cell_attributes.push_back({u"width", Decimal(share) + u"%"});
  }
  // A new table has no attribute to remove.
  std::vector<HtmlAttribute> table_attributes;
  // The temporary list lives until the loop ends and belongs to nobody else, so its texts can be
  // moved out instead of copied.
  for (AttributeWrite& write : TableWrites(*this))
    if (!write.remove) table_attributes.push_back({std::move(write.name), std::move(write.value)});
  return HtmlEditInsertTable(edit, m_nRows, m_nColumns, table_attributes, cell_attributes, table);
}

BOOL CZTableDialog::OnInitDialog() {
  // The attributes alone can be edited on an existing table, so the size controls and their spins
  // are disabled; rows and columns are added through the insertion dialog.
  if (m_bEditMode) {
    for (int id : {IDC_TABLE_COLUMNS, IDC_TABLE_ROWS, IDC_TABLE_ROWS_SPIN, IDC_TABLE_COLUMNS_SPIN})
      ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    ::SetWindowTextW(m_hWnd, u"Propiedades de tabla");
  }
  // The combos must be filled before the base class runs at the end, because its data exchange
  // selects entries by index and an empty list has none to select.
  FillCombo(m_hWnd, IDC_TABLE_WIDTH_UNIT, kUnitLabels);
  FillCombo(m_hWnd, IDC_TABLE_ALIGN, kTableAlignLabels);
  SetSpinRange(m_hWnd, IDC_TABLE_ROWS_SPIN, 1, 100);
  SetSpinRange(m_hWnd, IDC_TABLE_COLUMNS_SPIN, 1, 100);
  // The range is taken from the member because the combo has no selection yet. Selecting the unit
  // by program sends no CBN_SELCHANGE either, so OnChangeUnit would not set it at the start.
  SetSpinRange(m_hWnd, IDC_TABLE_WIDTH_SPIN, 0, m_nWidthUnit == kWidthPercent ? kMaxPercent : kMaxPixels);
  SetSpinRange(m_hWnd, IDC_TABLE_HEIGHT_SPIN, 0, kMaxPixels);
  for (int id : {IDC_TABLE_PADDING_SPIN, IDC_TABLE_SPACING_SPIN, IDC_TABLE_BORDER_SPIN})
    SetSpinRange(m_hWnd, id, 0, 99);
  return CDialog::OnInitDialog();
}

// The one list serves both directions: members to controls when the dialog opens, controls to
// members when it is accepted. A control missing here would neither show nor save its member.
void CZTableDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_TABLE_ROWS, m_nRows);
  DDX_Text(dx, IDC_TABLE_COLUMNS, m_nColumns);
  DDX_Text(dx, IDC_TABLE_HEIGHT, m_nHeight);
  DDX_Text(dx, IDC_TABLE_WIDTH, m_nWidth);
  DDX_CBIndex(dx, IDC_TABLE_WIDTH_UNIT, m_nWidthUnit);
  DDX_CBIndex(dx, IDC_TABLE_ALIGN, m_nAlign);
  DDX_Text(dx, IDC_TABLE_PADDING, m_nCellPadding);
  DDX_Text(dx, IDC_TABLE_SPACING, m_nCellSpacing);
  DDX_Text(dx, IDC_TABLE_BORDER, m_nBorder);
  DDX_Text(dx, IDC_TABLE_BORDER_COLOR, m_strBorderColor);
  DDX_Text(dx, IDC_TABLE_BG_COLOR, m_strBgColor);
}

// Runs only on the user's own choice of a unit, and adjusts controls alone; the members follow at
// the next exchange.
void CZTableDialog::OnChangeUnit() {
  FollowWidthUnit(m_hWnd, IDC_TABLE_WIDTH_UNIT, IDC_TABLE_WIDTH, IDC_TABLE_WIDTH_SPIN);
}

// Shares its custom colours with the background button, so a colour mixed for one is offered for
// the other.
void CZTableDialog::OnBorderColor() {
  PickColor(m_hWnd, IDC_TABLE_BORDER_COLOR, g_table_custom_colors.colors);
}

void CZTableDialog::OnBgColor() {
  PickColor(m_hWnd, IDC_TABLE_BG_COLOR, g_table_custom_colors.colors);
}

// ---------------------------------------------------------------------------------------------
// CZCellPropertiesDialog

BEGIN_MESSAGE_MAP(CZCellPropertiesDialog, CDialog)
ON_CONTROL(CBN_SELCHANGE, IDC_CELL_WIDTH_UNIT, &CZCellPropertiesDialog::OnChangeUnit)
ON_CONTROL(BN_CLICKED, IDC_CELL_BG_COLOR_BUTTON, &CZCellPropertiesDialog::OnBgColor)
ON_CONTROL(BN_CLICKED, IDC_CELL_BORDER_COLOR_BUTTON, &CZCellPropertiesDialog::OnBorderColor)
END_MESSAGE_MAP()

CZCellPropertiesDialog::CZCellPropertiesDialog(CWnd* parent) : CDialog(IDD_CELL_PROPERTIES, parent) {}

// Binds the dialog to a cell and reads its attributes, which DoModal and ApplyToCell rely on.
HRESULT CZCellPropertiesDialog::SetCell(HWND edit, HTMLELEM cell) {
  std::u16string tag;
  HRESULT hr = HtmlElementTag(edit, cell, &tag);
  if (FAILED(hr)) return hr;
  // Checked before anything is stored, so a refused element leaves an earlier cell and its values
  // in place. The comparison is exact and expects the tag in capitals.
  if (tag != u"TD" && tag != u"TH") return E_NOINTERFACE;
  edit_ = edit;
  cell_ = cell;
  // For nowrap the presence alone counts, whatever its text, so its taker looks at the flag; the
  // others go by the text, where empty stands for absent.
  const AttributeRead reads[] = {
      {u"bgcolor", [this](const std::u16string& text, bool) { m_strBgColor = text; }},
      {u"bordercolor", [this](const std::u16string& text, bool) { m_strBorderColor = text; }},
      {u"nowrap", [this](const std::u16string&, bool present) { m_bNoWrap = present; }},
      {u"align",
       [this](const std::u16string& text, bool) { m_nAlign = IndexOfValue(kCellAlignValues, text); }},
      {u"valign",
       [this](const std::u16string& text, bool) { m_nVAlign = IndexOfValue(kCellVAlignValues, text); }},
      {u"colspan", [this](const std::u16string& text, bool) { m_nColSpan = ReadShort(text); }},
      {u"rowspan", [this](const std::u16string& text, bool) { m_nRowSpan = ReadShort(text); }},
      {u"height", [this](const std::u16string& text, bool) { m_nHeight = ReadShort(text); }},
      {u"width", [this](const std::u16string& text, bool) { ReadWidth(text, &m_nWidth, &m_nWidthUnit); }},
  };
  return ReadAttributes(edit, cell, reads);
}

INT_PTR CZCellPropertiesDialog::DoModal() {
  // Without a cell no window opens and the caller gets the same answer as for the user's Cancel.
  if (!cell_) return IDCANCEL;
  return CDialog::DoModal();
}

// Works on the editor and cell kept by SetCell, so that cell must still be in the document when OK
// is pressed.
HRESULT CZCellPropertiesDialog::ApplyToCell() const {
  if (!cell_) return E_UNEXPECTED;
  std::vector<AttributeWrite> writes;
  if (!m_strBgColor.empty()) writes.push_back({u"bgcolor", m_strBgColor});
  if (!m_strBorderColor.empty()) writes.push_back({u"bordercolor", m_strBorderColor});
  // A boolean attribute: a checked box sets it with an empty value, a cleared box removes it. The
  // remove flag is therefore the opposite of the member.
  writes.push_back({u"nowrap", u"", !m_bNoWrap});
  if (const char16_t* align = ValueOfIndex(kCellAlignValues, m_nAlign)) writes.push_back({u"align", align});
  if (const char16_t* valign = ValueOfIndex(kCellVAlignValues, m_nVAlign))
    writes.push_back({u"valign", valign});
  // A cell without colspan was read as 0, so 0 writes nothing and a cell opened and accepted
  // unchanged does not gain the attribute. The row span below follows the same rule.
  if (m_nColSpan != 0) writes.push_back({u"colspan", Decimal(m_nColSpan)});
  if (m_nRowSpan != 0) writes.push_back({u"rowspan", Decimal(m_nRowSpan)});
  writes.push_back(WidthWrite(m_nWidth, m_nWidthUnit));
  if (m_nHeight != 0) writes.push_back({u"height", Decimal(m_nHeight)});
  return WriteAttributes(edit_, cell_, writes);
}

// As in the table dialog, the lists are filled and the ranges set before the base class puts the
// members into the controls.
BOOL CZCellPropertiesDialog::OnInitDialog() {
  FillCombo(m_hWnd, IDC_CELL_ALIGN, kCellAlignLabels);
  FillCombo(m_hWnd, IDC_CELL_VALIGN, kCellVAlignLabels);
  FillCombo(m_hWnd, IDC_CELL_WIDTH_UNIT, kUnitLabels);
  SetSpinRange(m_hWnd, IDC_CELL_COLSPAN_SPIN, 1, 100);
  SetSpinRange(m_hWnd, IDC_CELL_ROWSPAN_SPIN, 1, 100);
  SetSpinRange(m_hWnd, IDC_CELL_WIDTH_SPIN, 0, m_nWidthUnit == kWidthPercent ? kMaxPercent : kMaxPixels);
  SetSpinRange(m_hWnd, IDC_CELL_HEIGHT_SPIN, 0, kMaxPixels);
  return CDialog::OnInitDialog();
}

void CZCellPropertiesDialog::OnOK() {
  // ApplyToCell works from the members, so they must be taken from the controls first. When the
  // exchange fails, the dialog stays open and the document is unchanged.
  if (!UpdateData(TRUE)) return;
  (void)ApplyToCell();  // a failed write ends the changes silently; the dialog closes all the same
  EndDialog(IDOK);
}

void CZCellPropertiesDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_CELL_COLSPAN, m_nColSpan);
  DDX_Text(dx, IDC_CELL_ROWSPAN, m_nRowSpan);
  DDX_CBIndex(dx, IDC_CELL_ALIGN, m_nAlign);
  DDX_CBIndex(dx, IDC_CELL_VALIGN, m_nVAlign);
  DDX_Check(dx, IDC_CELL_NOWRAP, m_bNoWrap);
  DDX_Text(dx, IDC_CELL_HEIGHT, m_nHeight);
  DDX_Text(dx, IDC_CELL_WIDTH, m_nWidth);
  DDX_CBIndex(dx, IDC_CELL_WIDTH_UNIT, m_nWidthUnit);
  DDX_Text(dx, IDC_CELL_BG_COLOR, m_strBgColor);
  DDX_Text(dx, IDC_CELL_BORDER_COLOR, m_strBorderColor);
}

void CZCellPropertiesDialog::OnChangeUnit() {
  FollowWidthUnit(m_hWnd, IDC_CELL_WIDTH_UNIT, IDC_CELL_WIDTH, IDC_CELL_WIDTH_SPIN);
}

void CZCellPropertiesDialog::OnBgColor() {
  PickColor(m_hWnd, IDC_CELL_BG_COLOR, g_cell_custom_colors.colors);
}

void CZCellPropertiesDialog::OnBorderColor() {
  PickColor(m_hWnd, IDC_CELL_BORDER_COLOR, g_cell_custom_colors.colors);
}

// ---------------------------------------------------------------------------------------------
// CZTableInsertDialog

INT_PTR CZTableInsertDialog::DoModal() {
  // This dialog runs on a plain dialog procedure instead of CDialog, so the object travels as the
  // creation parameter. It must outlive the call, which returns only when the dialog has ended.
  if (!edit_) return IDCANCEL;
  return ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCE(static_cast<WORD>(IDD_TABLE_INSERT)),
                           ::GetActiveWindow(), &CZTableInsertDialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CZTableInsertDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object's address is stored before OnInit, because setting the counts there sends EN_CHANGE
  // straight back into this procedure, which needs to find it.
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    reinterpret_cast<CZTableInsertDialog*>(lparam)->OnInit(dialog);
    return TRUE;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no address is stored yet; they
  // are left to the default handling.
  auto* self = reinterpret_cast<CZTableInsertDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  if ((id == IDC_INSERT_COLUMNS || id == IDC_INSERT_ROWS) && code == EN_CHANGE) {
    self->OnCountChanged(dialog, id);
    return TRUE;
  }
  // The counts are already in the members, kept current by EN_CHANGE; only the two choices of side
  // are still to be read, and that must happen before Insert uses them.
  if (id == IDOK && code == BN_CLICKED) {
    self->m_bColumnsAfter = ::IsDlgButtonChecked(dialog, IDC_INSERT_COLUMNS_AFTER) == BST_CHECKED;
    self->m_bRowsAfter = ::IsDlgButtonChecked(dialog, IDC_INSERT_ROWS_AFTER) == BST_CHECKED;
    (void)self->Insert();  // a failed call ends the insertion silently
    ::EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL && code == BN_CLICKED) {
    ::EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

void CZTableInsertDialog::OnInit(HWND dialog) {
  // Centred over the owner, or over the work area when the owner is hidden or minimised.
  RECT area{};
  HWND owner = ::GetWindow(dialog, GW_OWNER);
  // A minimised window's rectangle lies off the screen, so centring over it would hide the dialog.
  if (owner && ::IsWindowVisible(owner) && !(::GetWindowLongPtrW(owner, GWL_STYLE) & WS_MINIMIZE))
    ::GetWindowRect(owner, &area);
  else
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT own{};
  ::GetWindowRect(dialog, &own);
  // Half of the space left over goes before the dialog: an area from 200 to 1000 and a width of
  // 300 give 200 + (800 - 300) / 2 = 450.
  const int width = own.right - own.left, height = own.bottom - own.top;
  ::SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  SetSpinRange(dialog, IDC_INSERT_COLUMNS_SPIN, 0, kMaxCount);
  SetSpinRange(dialog, IDC_INSERT_ROWS_SPIN, 0, kMaxCount);
  ::SetDlgItemInt(dialog, IDC_INSERT_COLUMNS, static_cast<UINT>(m_nColumns), FALSE);
  ::SetDlgItemInt(dialog, IDC_INSERT_ROWS, static_cast<UINT>(m_nRows), FALSE);
  ::CheckRadioButton(dialog, IDC_INSERT_COLUMNS_AFTER, IDC_INSERT_COLUMNS_BEFORE,
                     m_bColumnsAfter ? IDC_INSERT_COLUMNS_AFTER : IDC_INSERT_COLUMNS_BEFORE);
  ::CheckRadioButton(dialog, IDC_INSERT_ROWS_BEFORE, IDC_INSERT_ROWS_AFTER,
                     m_bRowsAfter ? IDC_INSERT_ROWS_AFTER : IDC_INSERT_ROWS_BEFORE);
  // Called directly because the changes made above are passed over while the dialog is hidden; OK
  // would otherwise not reflect the starting counts.
  UpdateOk(dialog);
}

void CZTableInsertDialog::OnCountChanged(HWND dialog, int id) {
  // Setting the counts at the start changes the edits before the dialog is shown.
  if (!::IsWindowVisible(dialog)) return;
  BOOL read = FALSE;
  // Read as unsigned, so "-3" fails like an empty edit does. Both then count as 0, which disables
  // OK if the other count is 0 too.
  const UINT count = ::GetDlgItemInt(dialog, id, &read, FALSE);
  // What is no count, or more than any count could be, is none.
  const int value = read && count <= static_cast<UINT>(INT32_MAX) ? static_cast<int>(count) : 0;
  (id == IDC_INSERT_COLUMNS ? m_nColumns : m_nRows) = value;
  UpdateOk(dialog);
}

// One count may be 0 as long as the other is not: 0 columns and 3 rows enable OK, 0 and 0 do not.
void CZTableInsertDialog::UpdateOk(HWND dialog) const {
  // A count above the limit would insert more than the dialog offers: OK waits for it to come down.
  const bool within = m_nColumns >= 0 && m_nColumns <= kMaxCount && m_nRows >= 0 && m_nRows <= kMaxCount;
  ::EnableWindow(::GetDlgItem(dialog, IDOK), within && (m_nColumns > 0 || m_nRows > 0));
}

// Inserts the columns first and the rows second. The order matters: new rows take their cell count
// from the current row, which by then includes the new columns. With one of each in a table of 2
// by 2, both rows grow to 3 cells and the added row gets 3 as well.
HRESULT CZTableInsertDialog::Insert() const {
  // Checked before the document is touched, so a count out of range changes nothing.
  if (m_nColumns < 0 || m_nColumns > kMaxCount || m_nRows < 0 || m_nRows > kMaxCount) return E_INVALIDARG;
  HTMLELEM table = 0;
  HRESULT hr = HtmlEditEnclosingElement(edit_, u"table", &table);
  if (FAILED(hr)) return hr;
  // The selection is outside a table: a success that inserted nothing, told apart from S_OK.
  if (!table) return S_FALSE;
  if (m_nColumns > 0) {
    HTMLELEM cell = 0;
    hr = HtmlEditEnclosingElement(edit_, u"td", &cell);
    if (FAILED(hr)) return hr;
    LONG index = -1;
    if (cell) {
      hr = HtmlCellIndex(edit_, cell, &index);
      if (FAILED(hr)) return hr;
    }
    // With the selection in cell 1, "after" gives position 2 and "before" gives 1, where the new
    // cell pushes the old one to the right.
    const LONG position = index + (m_bColumnsAfter ? 1 : 0);
    std::vector<HTMLELEM> rows;
    hr = HtmlTableRows(edit_, table, &rows);
    if (FAILED(hr)) return hr;
    // The same position is used in each row, whichever row holds the selection. A failure ends the
    // work at once and leaves the cells added so far.
    for (HTMLELEM row : rows) {
      for (int i = 0; i < m_nColumns; ++i) {
        hr = HtmlRowInsertCell(edit_, row, position, nullptr);
        if (FAILED(hr)) return hr;
      }
    }
  }
  if (m_nRows > 0) {
    HTMLELEM row = 0;
    hr = HtmlEditEnclosingElement(edit_, u"tr", &row);
    if (FAILED(hr)) return hr;
    if (!row) return E_FAIL;  // no current row to take the place and the cells from
    LONG index = -1;
    hr = HtmlRowIndex(edit_, row, &index);
    if (FAILED(hr)) return hr;
    // Only the number of cells is taken from the current row; their attributes and contents are
    // not copied.
    std::vector<HTMLELEM> cells;
    hr = HtmlRowCells(edit_, row, &cells);
    if (FAILED(hr)) return hr;
    // From row 2, "after" gives 3 and "before" gives 2. The position stays fixed in the loop: each
    // new row pushes the one added before it down, and as they are all alike the order does not
    // show.
    const LONG position = index + (m_bRowsAfter ? 1 : 0);
    for (int i = 0; i < m_nRows; ++i) {
      HTMLELEM added = 0;
      hr = HtmlTableInsertRow(edit_, table, position, &added);
      if (FAILED(hr)) return hr;
      for (size_t c = 0; c < cells.size(); ++c) {
        // Position -1 appends, so the row fills from left to right.
        hr = HtmlRowInsertCell(edit_, added, -1, nullptr);
        if (FAILED(hr)) return hr;
      }
    }
  }
  return S_OK;
}

}  // namespace zelvo::desktop
