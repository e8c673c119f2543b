// The table dialogs over a real HTML editing control, offscreen: what they read from a table or
// a cell, what they write back, the table they build at the selection, and the columns and rows
// they insert. One control serves the suite (the engine starts several processes); each test
// loads its own text.
#include "desktop/src/table_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/updown.h"

namespace zelvo::desktop {
namespace {

using zelvo::ui::testing::Recorder;

// The buffer holds 255 characters and the terminator; a longer text comes back cut.
std::u16string TextOf(HWND window) {
  char16_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

std::u16string ItemText(HWND dialog, int id) {
  return TextOf(::GetDlgItem(dialog, id));
}

// Sends the notification of a click and not the mouse messages. The handler has finished when this
// returns, and so has any modal dialog that it opens. A disabled button would be notified all the
// same, so tests of the enabled state must ask the window itself.
void Click(HWND dialog, int id) {
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Selects an item of a combo box as the user would: the selection, then its notification.
void Choose(HWND dialog, int id, int index) {
  ::SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::pair<int, int> SpinRange(HWND dialog, int id) {
  // Both start at -1, which is in none of the expected ranges, so a missing control or an
  // unanswered message shows up as a wrong range.
  int low = -1, high = -1;
  ::SendDlgItemMessageW(dialog, id, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                        reinterpret_cast<LPARAM>(&high));
  return {low, high};
}

// Gives -1 (CB_ERR) when nothing is selected.
int ComboIndex(HWND dialog, int id) {
  return static_cast<int>(::SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// Whether any child of the window shows the text (the colour dialog's custom colour buttons show
// their colours so).
bool AnyChildShows(HWND window, const std::u16string& text) {
  // Walks the direct children only, which is enough for the controls of a dialog.
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (TextOf(child) == text) return true;
  return false;
}

// Dispatches window messages for a while (the engine draws in between).
void PumpUntilIdleFor(int milliseconds) {
  // Waits for the whole time even when the queue is empty, because the engine works in other
  // processes and an empty queue does not mean that it has finished drawing. The short sleep keeps
  // the loop from using a full processor meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Picture(HWND window, const char* name) {
  // A picture that cannot be saved is reported with its path, and the test goes on, so a dialog
  // being answered still gets its closing click.
  const std::string path = UiTestOutputDir() + "/" + name;
  EXPECT_TRUE(::SaveWindowScreenPng(window, path.c_str())) << path;
}

class TableDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window class must be registered before CreateWindowExW can use its name.
    ASSERT_TRUE(RegisterHtmlEditClass());
    recorder_ = new Recorder();
    host_ = recorder_->CreateTop(640, 400);
    // For a child window the menu parameter carries the control id, here 100.
    edit_ = ::CreateWindowExW(0, kHtmlEditClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 400, host_,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(100)), nullptr, nullptr);
    ASSERT_NE(nullptr, edit_);
  }
  // Destroying the host destroys the editing control with it. The recorder goes last, since it
  // made the host window and may still receive messages while that window is being destroyed.
  static void TearDownTestSuite() {
    ::DestroyWindow(host_);
    delete recorder_;
    recorder_ = nullptr;
  }
  // Responders capture locals of their test by reference. One left installed would refer to
  // variables that no longer exist when a later test opens the same dialog.
  void TearDown() override { ClearModalResponders(); }

  // Replaces the whole document, so element handles taken before a Load must not be used after it.
  // The body names its font to keep the pictures from depending on the engine's default.
  void Load(const std::string& body) {
    ASSERT_EQ(S_OK, HtmlEditLoad(edit_, "<html><body style=\"font-family: 'Liberation Sans'\">" + body +
                                            "</body></html>"));
  }
  // The body's markup as the control saves it.
  std::string Body() {
    std::string bytes;
    EXPECT_EQ(S_OK, HtmlEditSave(edit_, &bytes));
    // The body tag has a style attribute, so its end is searched for from the start of the tag. If
    // there is no body tag, the inner find gives npos, the outer one then finds nothing either,
    // and the whole text is returned for the failing comparison to show.
    const size_t open = bytes.find('>', bytes.find("<body"));
    const size_t close = bytes.rfind("</body>");
    if (open == std::string::npos || close == std::string::npos) return bytes;
    return bytes.substr(open + 1, close - open - 1);
  }
  HTMLELEM Find(const char16_t* tag) {
    // Stays 0 if the tag is not found, and the dialogs refuse 0 with E_INVALIDARG, so a wrong tag
    // cannot be taken for a valid element.
    HTMLELEM element = 0;
    EXPECT_EQ(S_OK, HtmlEditFindElement(edit_, tag, &element)) << Utf16ToUtf8(tag);
    return element;
  }
  // The caret into the element of the id (a script finds it, as no call of the control does).
  void CaretInto(const char* id, LONG offset = 0) {
    HTMLELEM element = 0;
    std::vector<HtmlElementInfo> elements;
    // Goes through all elements and compares their id attributes. There is no early exit, so if an
    // id occurred twice the last element would win. A failed ASSERT here ends the helper, not the
    // test that called it.
    ASSERT_EQ(S_OK, HtmlEditElements(edit_, {}, &elements));
    for (const HtmlElementInfo& info : elements) {
      std::u16string value;
      if (HtmlElementGetAttribute(edit_, info.element, u"id", &value) == S_OK && value == Utf8ToUtf16(id))
        element = info.element;
    }
    ASSERT_NE(0, element) << id;
    ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, element, offset));
  }
  // The element's own tag together with its content; tests that care about attributes alone cut it
  // at the first closing bracket.
  std::u16string Outer(HTMLELEM element) {
    std::u16string html;
    EXPECT_EQ(S_OK, HtmlElementOuterHtml(edit_, element, &html));
    return html;
  }

  // Static because the host and the control live from the first test of the suite to the last; a
  // test that changes the host, by hiding it for instance, has to put it back.
  static Recorder* recorder_;
  static HWND host_;
  static HWND edit_;
};

Recorder* TableDialogsTest::recorder_ = nullptr;
HWND TableDialogsTest::host_ = nullptr;
HWND TableDialogsTest::edit_ = nullptr;

// The defaults of a new table: 3 rows of 2 cells, 300 pixels wide, so each cell gets "50%"; the
// table follows the paragraph the caret is in.
TEST_F(TableDialogsTest, ANewTableOfTheDefaultsFollowsTheParagraph) {
  Load("<p id=p>ab</p><p>cd</p>");
  // Offset 1 is between the two letters, so the expected markup also shows that the paragraph is
  // not split: the table goes after it as a whole.
  CaretInto("p", 1);
  // The values are copied while the dialog is open, since its controls no longer exist once
  // DoModal returns. The initial values differ from what is expected of the unit, the alignment
  // and the ranges, so a responder that did not run cannot pass.
  struct Seen {
    std::u16string caption;
    BOOL rows_enabled = FALSE;
    std::u16string rows, columns, width, padding, spacing, border;
    int unit = -1, align = -1;
    std::pair<int, int> width_range, rows_range;
  } seen;
  // Installed before DoModal, which does not return until something closes the dialog; the click
  // on OK at the end of the responder does that.
  RespondToDialog(IDD_TABLE, [&](HWND dialog) {
    seen.caption = TextOf(dialog);
    seen.rows_enabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_TABLE_ROWS));
    seen.rows = ItemText(dialog, IDC_TABLE_ROWS);
    seen.columns = ItemText(dialog, IDC_TABLE_COLUMNS);
    seen.width = ItemText(dialog, IDC_TABLE_WIDTH);
    seen.padding = ItemText(dialog, IDC_TABLE_PADDING);
    seen.spacing = ItemText(dialog, IDC_TABLE_SPACING);
    seen.border = ItemText(dialog, IDC_TABLE_BORDER);
    seen.unit = ComboIndex(dialog, IDC_TABLE_WIDTH_UNIT);
    seen.align = ComboIndex(dialog, IDC_TABLE_ALIGN);
    seen.width_range = SpinRange(dialog, IDC_TABLE_WIDTH_SPIN);
    seen.rows_range = SpinRange(dialog, IDC_TABLE_ROWS_SPIN);
    Picture(dialog, "table_dialog_new.png");
    Click(dialog, IDOK);
  });
  CZTableDialog dialog;
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ(u"Insertar tabla", seen.caption);
  EXPECT_TRUE(seen.rows_enabled);
  EXPECT_EQ(u"3", seen.rows);
  EXPECT_EQ(u"2", seen.columns);
  EXPECT_EQ(u"300", seen.width);
  EXPECT_EQ(u"1", seen.padding);
  EXPECT_EQ(u"1", seen.spacing);
  EXPECT_EQ(u"1", seen.border);
  EXPECT_EQ(kWidthPixels, seen.unit);
  EXPECT_EQ(0, seen.align);
  // A new table starts in pixels, with a limit of 999; in percent the same control stops at 100.
  EXPECT_EQ(std::make_pair(0, 999), seen.width_range);
  EXPECT_EQ(std::make_pair(1, 100), seen.rows_range);

  HTMLELEM table = 0;
  ASSERT_EQ(S_OK, dialog.BuildTable(edit_, &table));
  // Each cell's share is worked out from the table's width: 300 / 2 = 150 pixels, and 150 * 100 /
  // 300 = 50 percent. The height and the alignment were left unset, so the expected table tag has
  // neither.
  const std::string row = "<tr><td width=\"50%\"></td><td width=\"50%\"></td></tr>";
  EXPECT_EQ(
      "<p id=\"p\">ab</p><table border=\"1\" cellpadding=\"1\" cellspacing=\"1\" width=\"300\"><tbody>" +
          row + row + row + "</tbody></table><p>cd</p>",
      Body());
  // S_OK means that the document was changed. S_FALSE would also count as success in COM, so the
  // exact value is compared.
  EXPECT_EQ(S_OK, HtmlEditIsDirty(edit_));
}

// Each cell's share of the width is worked out in integers from left to right.
TEST_F(TableDialogsTest, CellsGetTheirShareOfTheWidth) {
  struct Case {
    int width, columns, unit;
    const char16_t* cell_width;  // null: the cells get none
  };
  // Two divisions, each dropping its remainder. For width 7 and 3 columns: 7 / 3 = 2, then 2 * 100
  // / 7 = 28, not 33. For 50 and 100 columns: 50 / 100 = 0, so "0%". A width of 0 cannot be
  // divided by, and the cells then get no attribute at all. The unit does not change the
  // arithmetic.
  const Case kCases[] = {
      {300, 2, kWidthPixels, u"50%"}, {100, 3, kWidthPercent, u"33%"}, {7, 3, kWidthPixels, u"28%"},
      {0, 2, kWidthPixels, nullptr},  {50, 100, kWidthPercent, u"0%"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.columns));
    Load("<p>x</p>");
    // A new dialog object for each case, with its fields set directly: BuildTable works from the
    // fields, so the dialog need not be shown.
    CZTableDialog dialog;
    dialog.m_nRows = 1;
    dialog.m_nWidth = c.width;
    dialog.m_nColumns = c.columns;
    dialog.m_nWidthUnit = c.unit;
    HTMLELEM table = 0;
    ASSERT_EQ(S_OK, dialog.BuildTable(edit_, &table));
    std::vector<HTMLELEM> rows, cells;
    ASSERT_EQ(S_OK, HtmlTableRows(edit_, table, &rows));
    // Exactly one row is required before rows[0] is read.
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(S_OK, HtmlRowCells(edit_, rows[0], &cells));
    ASSERT_EQ(static_cast<size_t>(c.columns), cells.size());
    std::u16string width;
    // The last cell is the one examined, so a share given to the first cells alone would be
    // noticed.
    HRESULT hr = HtmlElementGetAttribute(edit_, cells.back(), u"width", &width);
    if (c.cell_width) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(c.cell_width, width);
    } else {
      // S_FALSE says that the attribute is absent, which is not the same as present with an empty
      // value.
      EXPECT_EQ(S_FALSE, hr);
    }
  }
}

// A table's attributes as the dialog reads them: texts as 16-bit numbers, "%" for percent,
// alignments without regard to case.
TEST_F(TableDialogsTest, FillingFromATableReadsItsAttributes) {
  struct Case {
    const char* table;
    int width, unit, height, border, align, padding, spacing;
    const char16_t* border_color;
    const char16_t* bg_color;
  };
  // The third case holds the odd inputs. "70000" is more than a signed 16-bit number can hold and
  // stops at 32767; "x" has no digits and gives 0; " 5px" gives 5, as the blank before and the
  // letters after are passed over; "middle" is not an alignment of a table and counts as none. In
  // the first two, CENTER gives 3 and Left gives 1.
  const Case kCases[] = {
      {"<table width=\"50%\" height=120 border=2 align=CENTER cellpadding=3 cellspacing=4 "
       "bordercolor=#ff0000 "
       "bgcolor=#00ff00>",
       50, kWidthPercent, 120, 2, 3, 3, 4, u"#ff0000", u"#00ff00"},
      {"<table width=300 align=Left>", 300, kWidthPixels, 0, 0, 1, 0, 0, u"", u""},
      {"<table width=\"70000\" align=middle border=x cellpadding=\" 5px\">", 32767, kWidthPixels, 0, 0, 0, 5,
       0, u"", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table);
    Load(std::string(c.table) + "<tr><td>a</td></tr></table>");
    CZTableDialog dialog;
    ASSERT_EQ(S_OK, dialog.FillFromTable(edit_, Find(u"table")));
    // Reading from an existing table is what puts the dialog into edit mode; the test never sets
    // the flag itself.
    EXPECT_TRUE(dialog.m_bEditMode);
    EXPECT_EQ(c.width, dialog.m_nWidth);
    EXPECT_EQ(c.unit, dialog.m_nWidthUnit);
    EXPECT_EQ(c.height, dialog.m_nHeight);
    EXPECT_EQ(c.border, dialog.m_nBorder);
    EXPECT_EQ(c.align, dialog.m_nAlign);
    EXPECT_EQ(c.padding, dialog.m_nCellPadding);
    EXPECT_EQ(c.spacing, dialog.m_nCellSpacing);
    EXPECT_EQ(c.border_color, dialog.m_strBorderColor);
    EXPECT_EQ(c.bg_color, dialog.m_strBgColor);
  }
  CZTableDialog dialog;
  EXPECT_EQ(E_INVALIDARG, dialog.FillFromTable(edit_, 0));
}

// Edit mode: its caption, the counts disabled, the table's values shown; a width of 0 removes
// the attribute, no alignment removes "align", and a height of 0 leaves the height alone.
TEST_F(TableDialogsTest, EditModeShowsTheTableAndWritesItBack) {
  Load(
      "<table width=\"50%\" height=120 border=2 align=center cellpadding=3 cellspacing=4 bordercolor=#ff0000>"
      "<tr><td>a</td></tr></table>");
  // The handle is taken once and used for reading, for both write-backs and for the comparisons,
  // since the document is not loaded again in between.
  const HTMLELEM table = Find(u"table");
  CZTableDialog dialog;
  ASSERT_EQ(S_OK, dialog.FillFromTable(edit_, table));
  std::u16string caption, width;
  // Filled in the order of the ids in the loop below: the four controls of the row and column
  // counts first, then height and width. That gives four times FALSE and two times TRUE.
  std::vector<BOOL> enabled;
  std::pair<int, int> width_range;
  int unit = -1, align = -1;
  RespondToDialog(IDD_TABLE, [&](HWND d) {
    caption = TextOf(d);
    for (int id : {IDC_TABLE_COLUMNS, IDC_TABLE_ROWS, IDC_TABLE_ROWS_SPIN, IDC_TABLE_COLUMNS_SPIN,
                   IDC_TABLE_HEIGHT, IDC_TABLE_WIDTH})
      enabled.push_back(::IsWindowEnabled(::GetDlgItem(d, id)));
    width = ItemText(d, IDC_TABLE_WIDTH);
    unit = ComboIndex(d, IDC_TABLE_WIDTH_UNIT);
    align = ComboIndex(d, IDC_TABLE_ALIGN);
    width_range = SpinRange(d, IDC_TABLE_WIDTH_SPIN);
    Picture(d, "table_dialog_edit.png");
    ::SetDlgItemTextW(d, IDC_TABLE_WIDTH, u"0");
    ::SetDlgItemTextW(d, IDC_TABLE_HEIGHT, u"0");
    // Index 0 is the entry for no alignment, so "align" has to disappear when the dialog is
    // written back.
    Choose(d, IDC_TABLE_ALIGN, 0);
    Click(d, IDOK);
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ(u"Propiedades de tabla", caption);
  EXPECT_EQ((std::vector<BOOL>{FALSE, FALSE, FALSE, FALSE, TRUE, TRUE}), enabled);
  // The number and its unit are shown apart: "50%" becomes 50 in the edit and percent in the
  // combo, and the range of the spin control is that of percent from the start.
  EXPECT_EQ(u"50", width);
  EXPECT_EQ(kWidthPercent, unit);
  EXPECT_EQ(3, align);
  EXPECT_EQ(std::make_pair(0, 100), width_range);

  ASSERT_EQ(S_OK, dialog.ApplyToTable(edit_, table));
  // Only the start tag is compared, up to and including its first closing bracket. Width and align
  // are gone, while height keeps its 120 although the dialog held 0.
  const std::u16string html = Outer(table);
  EXPECT_EQ(
      u"<table height=\"120\" border=\"2\" cellpadding=\"3\" cellspacing=\"4\" bordercolor=\"#ff0000\">",
      html.substr(0, html.find(u'>') + 1));

  // A width in pixels, an alignment and a background colour come back as written.
  dialog.m_nWidth = 640;
  dialog.m_nWidthUnit = kWidthPixels;
  // The dialog object still has a height of 0 from the first round, so this second write must
  // leave the 120 alone again. Attributes that were removed or are new come after the remaining
  // ones in the expected tag: align, width, bgcolor.
  dialog.m_nAlign = 2;
  dialog.m_strBgColor = u"#0000ff";
  ASSERT_EQ(S_OK, dialog.ApplyToTable(edit_, table));
  const std::u16string again = Outer(table);
  EXPECT_EQ(
      u"<table height=\"120\" border=\"2\" cellpadding=\"3\" cellspacing=\"4\" bordercolor=\"#ff0000\" "
      u"align=\"right\" width=\"640\" bgcolor=\"#0000ff\">",
      again.substr(0, again.find(u'>') + 1));
}

// Percent limits the width to 100 in both dialogs; pixels give the range back.
TEST_F(TableDialogsTest, SwitchingTheUnitToPercentLimitsTheWidth) {
  Load("<table><tr><td id=c>a</td></tr></table>");
  struct Case {
    const char* name;
    UINT template_id;
    int unit, width, spin;
    // Builds and runs the dialog when called, so each case gets a fresh object and both dialog
    // classes go through the same responder.
    std::function<INT_PTR()> run;
  };
  const Case kCases[] = {
      {"table", IDD_TABLE, IDC_TABLE_WIDTH_UNIT, IDC_TABLE_WIDTH, IDC_TABLE_WIDTH_SPIN,
       [] {
         CZTableDialog dialog;
         return dialog.DoModal();
       }},
      {"cell", IDD_CELL_PROPERTIES, IDC_CELL_WIDTH_UNIT, IDC_CELL_WIDTH, IDC_CELL_WIDTH_SPIN,
       [this] {
         CZCellPropertiesDialog dialog;
         // The cell dialog is not shown until it has been given a cell, and then the responder
         // would never run.
         EXPECT_EQ(S_OK, dialog.SetCell(edit_, Find(u"td")));
         return dialog.DoModal();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> widths;
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::u16string> units;
    // Three steps. 250 is cut to 100 on the change to percent; going back to pixels restores the
    // range to 999 but not the old 250; and 80, already within the limit, passes to percent
    // unchanged. That gives the widths 100, 100, 80.
    RespondToDialog(static_cast<int>(c.template_id), [&](HWND d) {
      ::SetDlgItemTextW(d, c.width, u"250");
      Choose(d, c.unit, kWidthPercent);
      units.push_back(ItemText(d, c.unit));
      widths.push_back(ItemText(d, c.width));
      ranges.push_back(SpinRange(d, c.spin));
      Choose(d, c.unit, kWidthPixels);
      units.push_back(ItemText(d, c.unit));
      widths.push_back(ItemText(d, c.width));
      ranges.push_back(SpinRange(d, c.spin));
      ::SetDlgItemTextW(d, c.width, u"80");
      Choose(d, c.unit, kWidthPercent);
      widths.push_back(ItemText(d, c.width));
      Click(d, IDCANCEL);
    });
    // Every run ends with Cancel, so only the controls are being tested and nothing is written to
    // the document.
    EXPECT_EQ(IDCANCEL, c.run());
    EXPECT_EQ((std::vector<std::u16string>{u"100", u"100", u"80"}), widths);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 100}, {0, 999}}), ranges);
    // The units read in the program's language.
    EXPECT_EQ((std::vector<std::u16string>{u"porcentaje", u"píxeles"}), units);
  }
}

// The colour buttons open the colour dialog on white and write the choice as "#rrggbb"; each
// dialog class keeps custom colours of its own.
TEST_F(TableDialogsTest, ColourButtonsWriteTheChosenColour) {
  // A COLORREF keeps red in its lowest byte, so printing the number as it is would give the
  // colours in reverse. 10, 20, 30 must read 0a, 14, 1e, in that order.
  EXPECT_EQ(u"#0a141e", ColorText(RGB(10, 20, 30)));
  // Small components keep their leading zero: 0 and 1 become "00" and "01", otherwise the text
  // would be shorter than six digits.
  EXPECT_EQ(u"#ff0001", ColorText(RGB(255, 0, 1)));
  Load("<table><tr><td>a</td></tr></table>");
  const std::u16string kChosen = u"#0a141e";

  // The table dialog: the border colour, and the choice added to its custom colours.
  std::u16string start_red, colour_caption;
  // This responder answers a dialog opened from within another one, so it has to be installed
  // before the table dialog is run.
  RespondToDialog(kChooseColorDialogId, [&](HWND color) {
    colour_caption = TextOf(color);
    start_red = ItemText(color, kColorRedEdit);
    ::SetDlgItemTextW(color, kColorRedEdit, u"10");
    ::SetDlgItemTextW(color, kColorGreenEdit, u"20");
    ::SetDlgItemTextW(color, kColorBlueEdit, u"30");
    // Adds the colour to the custom colours before accepting it; the cases below look for it
    // there.
    Click(color, kColorAddCustom);
    Click(color, IDOK);
  });
  RespondToDialog(IDD_TABLE, [&](HWND d) {
    // Returns only after the colour dialog has closed, so the OK that follows already takes the
    // chosen colour along.
    Click(d, IDC_TABLE_BORDER_COLOR_BUTTON);
    Click(d, IDOK);
  });
  CZTableDialog table_dialog;
  ASSERT_EQ(IDOK, table_dialog.DoModal());
  EXPECT_EQ(kChosen, table_dialog.m_strBorderColor);
  EXPECT_EQ(u"", table_dialog.m_strBgColor);
  EXPECT_EQ(u"Color", colour_caption);
  EXPECT_EQ(u"255", start_red);

  // The cell dialog's custom colours do not hold it; a table dialog's later do.
  struct Case {
    const char* name;
    UINT template_id;
    int button, text;
    bool custom_holds_it;
  };
  const Case kCases[] = {
      {"cell background", IDD_CELL_PROPERTIES, IDC_CELL_BG_COLOR_BUTTON, IDC_CELL_BG_COLOR, false},
      {"table background", IDD_TABLE, IDC_TABLE_BG_COLOR_BUTTON, IDC_TABLE_BG_COLOR, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of what is expected, so the case fails if the colour dialog never
    // opens and the responder does not run.
    bool holds = !c.custom_holds_it;
    std::u16string written;
    RespondToDialog(kChooseColorDialogId, [&](HWND color) {
      // The custom colours outlive the dialog object that added to them: the dialogs below are new
      // ones, and the table's still finds the colour.
      holds = AnyChildShows(color, kChosen);
      ::SetDlgItemTextW(color, kColorRedEdit, u"0");
      Click(color, IDOK);
    });
    RespondToDialog(static_cast<int>(c.template_id), [&](HWND d) {
      Click(d, c.button);
      written = ItemText(d, c.text);
      Click(d, IDCANCEL);
    });
    if (c.template_id == IDD_TABLE) {
      CZTableDialog dialog;
      dialog.DoModal();
    } else {
      CZCellPropertiesDialog dialog;
      ASSERT_EQ(S_OK, dialog.SetCell(edit_, Find(u"td")));
      dialog.DoModal();
    }
    EXPECT_EQ(c.custom_holds_it, holds);
    // Only red was set to 0. Green and blue are still 255 because the colour dialog opened on
    // white again and not on the colour chosen before.
    EXPECT_EQ(u"#00ffff", written);
  }

  // Cancelling the colour dialog leaves the text as it was.
  RespondToDialog(kChooseColorDialogId, [](HWND color) { Click(color, IDCANCEL); });
  std::u16string kept;
  RespondToDialog(IDD_TABLE, [&](HWND d) {
    ::SetDlgItemTextW(d, IDC_TABLE_BG_COLOR, u"#123456");
    Click(d, IDC_TABLE_BG_COLOR_BUTTON);
    // Read after the colour dialog has been cancelled and before the table dialog is, so it is the
    // text of the control itself that is checked.
    kept = ItemText(d, IDC_TABLE_BG_COLOR);
    Click(d, IDCANCEL);
  });
  CZTableDialog dialog;
  dialog.DoModal();
  EXPECT_EQ(u"#123456", kept);
}

// The cell dialog reads a cell's attributes, is shown only for a cell, and writes back what its
// controls hold: an empty colour text writes nothing, alignments and spans only when set.
TEST_F(TableDialogsTest, TheCellDialogReadsAndWritesTheCell) {
  Load(
      "<table><tr id=r><td id=full bgcolor=#ffffff bordercolor=#000000 nowrap align=JUSTIFY valign=Middle "
      "colspan=2 rowspan=3 height=40 width=\"25%\">a</td><td id=bare>b</td></tr></table>");
  // Both cells and the row are needed at once, so they are picked from the list of all elements by
  // tag, which the control gives in capitals. The cells come in document order here: the full one
  // first, the bare one second.
  std::vector<HtmlElementInfo> elements;
  ASSERT_EQ(S_OK, HtmlEditElements(edit_, {}, &elements));
  std::vector<HTMLELEM> cells;
  HTMLELEM row = 0;
  for (const HtmlElementInfo& info : elements) {
    if (info.tag == u"TD") cells.push_back(info.element);
    if (info.tag == u"TR") row = info.element;
  }
  ASSERT_EQ(2u, cells.size());

  // Stays 0 only if no dialog was created. The result of DoModal alone would not tell, since the
  // responder also answers with Cancel.
  int shown = 0;
  RespondToDialog(IDD_CELL_PROPERTIES, [&](HWND d) {
    ++shown;
    Click(d, IDCANCEL);
  });
  {
    CZCellPropertiesDialog dialog;
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(0, shown);
    // A row is a valid element but no cell, hence E_NOINTERFACE, while element 0 is refused with
    // E_INVALIDARG. After the failed call the dialog still has no cell and is still not shown.
    EXPECT_EQ(E_NOINTERFACE, dialog.SetCell(edit_, row));
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(0, shown);
    EXPECT_EQ(E_INVALIDARG, dialog.SetCell(edit_, 0));
  }

  CZCellPropertiesDialog full;
  ASSERT_EQ(S_OK, full.SetCell(edit_, cells[0]));
  EXPECT_EQ(u"#ffffff", full.m_strBgColor);
  EXPECT_EQ(u"#000000", full.m_strBorderColor);
  EXPECT_TRUE(full.m_bNoWrap);
  // The indexes are positions in the combo boxes, found without regard to case: JUSTIFY is 3 in
  // the horizontal list and Middle is 3 in the vertical one.
  EXPECT_EQ(3, full.m_nAlign);
  EXPECT_EQ(3, full.m_nVAlign);
  EXPECT_EQ(2, full.m_nColSpan);
  EXPECT_EQ(3, full.m_nRowSpan);
  EXPECT_EQ(40, full.m_nHeight);
  EXPECT_EQ(25, full.m_nWidth);
  EXPECT_EQ(kWidthPercent, full.m_nWidthUnit);
  std::vector<std::u16string> shown_texts;
  std::vector<int> shown_indexes;
  RespondToDialog(IDD_CELL_PROPERTIES, [&](HWND d) {
    for (int id : {IDC_CELL_BG_COLOR, IDC_CELL_BORDER_COLOR, IDC_CELL_COLSPAN, IDC_CELL_ROWSPAN,
                   IDC_CELL_HEIGHT, IDC_CELL_WIDTH})
      shown_texts.push_back(ItemText(d, id));
    for (int id : {IDC_CELL_ALIGN, IDC_CELL_VALIGN, IDC_CELL_WIDTH_UNIT})
      shown_indexes.push_back(ComboIndex(d, id));
    // The check box goes in last, after the three combo boxes, so four values are compared at
    // once.
    shown_indexes.push_back(static_cast<int>(::IsDlgButtonChecked(d, IDC_CELL_NOWRAP)));
    Picture(d, "cell_dialog.png");
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, full.DoModal());
  EXPECT_EQ((std::vector<std::u16string>{u"#ffffff", u"#000000", u"2", u"3", u"40", u"25"}), shown_texts);
  EXPECT_EQ((std::vector<int>{3, 3, kWidthPercent, BST_CHECKED}), shown_indexes);

  // The bare cell: only a border colour typed, so only the border colour is written.
  struct Case {
    const char* name;
    std::function<void(HWND)> type;
    const char16_t* expected;
  };
  // The cases build on one another, as all of them write to the same cell. The second empties the
  // border colour text, yet "#123456" stays, because an empty text writes nothing. The third
  // removes nowrap and the width and keeps the alignments and the span set by the second. They
  // cannot be reordered or run alone.
  const Case kCases[] = {
      {"border colour alone", [](HWND d) { ::SetDlgItemTextW(d, IDC_CELL_BORDER_COLOR, u"#123456"); },
       u"<td id=\"bare\" bordercolor=\"#123456\">b</td>"},
      {"wrap off, alignments, a span and a width in percent",
       [](HWND d) {
         ::SetDlgItemTextW(d, IDC_CELL_BORDER_COLOR, u"");
         ::CheckDlgButton(d, IDC_CELL_NOWRAP, BST_CHECKED);
         Choose(d, IDC_CELL_ALIGN, 2);
         Choose(d, IDC_CELL_VALIGN, 4);
         ::SetDlgItemTextW(d, IDC_CELL_COLSPAN, u"2");
         Choose(d, IDC_CELL_WIDTH_UNIT, kWidthPercent);
         ::SetDlgItemTextW(d, IDC_CELL_WIDTH, u"40");
       },
       u"<td id=\"bare\" bordercolor=\"#123456\" nowrap=\"\" align=\"right\" valign=\"top\" colspan=\"2\" "
       u"width=\"40%\">b</td>"},
      {"wrap on again, width 0 removes it",
       [](HWND d) {
         ::CheckDlgButton(d, IDC_CELL_NOWRAP, BST_UNCHECKED);
         ::SetDlgItemTextW(d, IDC_CELL_WIDTH, u"0");
       },
       u"<td id=\"bare\" bordercolor=\"#123456\" align=\"right\" valign=\"top\" colspan=\"2\">b</td>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RespondToDialog(IDD_CELL_PROPERTIES, [&](HWND d) {
      // The case's own input goes in first and OK follows in the same responder, so the dialog
      // closes with exactly what was typed.
      c.type(d);
      Click(d, IDOK);
    });
    CZCellPropertiesDialog dialog;
    // Each case reads the cell again into a new dialog, so its controls start with what the case
    // before has written.
    ASSERT_EQ(S_OK, dialog.SetCell(edit_, cells[1]));
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(c.expected, Outer(cells[1]));
  }
}

// Columns go into every row at the current cell's place (or at the start or the end of each row
// when the caret is in no cell); rows go at the current row's place with as many cells.
TEST_F(TableDialogsTest, InsertingColumnsAndRows) {
  const std::string kTable =
      "<table><caption id=cap>cap</caption><tbody><tr><td id=a>a</td><td id=b>b</td></tr><tr><td id=c>c</td>"
      "<td id=d>d</td></tr></tbody></table>";
  // The markup as the control saves it, with quotes around attribute values, whereas kTable is
  // written without them.
  const std::string kCaption = "<table><caption id=\"cap\">cap</caption><tbody>";
  const std::string kA = "<td id=\"a\">a</td>", kB = "<td id=\"b\">b</td>", kC = "<td id=\"c\">c</td>",
                    kD = "<td id=\"d\">d</td>", kNew = "<td></td>";
  // Builds the expected table from the cells of each row, one string per row, so the cases below
  // show only what differs.
  auto rows = [&](std::initializer_list<std::string> list) {
    std::string out = kCaption;
    for (const std::string& row : list) out += "<tr>" + row + "</tr>";
    return out + "</tbody></table>";
  };
  struct Case {
    const char* name;
    std::string body;
    const char* caret;
    int columns, rows;
    bool columns_after, rows_after;
    HRESULT result;
    std::string expected;
  };
  // In the short-row case the table is cut before the last cell, so the second row has one cell.
  // The caret is in the second column: the first row gets its new cell, the second row has no cell
  // at that place, and E_INVALIDARG ends the work. The cell already inserted stays and no row is
  // added, so a failure is not undone.
  const Case kCases[] = {
      {"two columns after the first cell", kTable, "a", 2, 0, true, true, S_OK,
       rows({kA + kNew + kNew + kB, kC + kNew + kNew + kD})},
      {"a column before the second cell", kTable, "b", 1, 0, false, true, S_OK,
       rows({kA + kNew + kB, kC + kNew + kD})},
      {"caret in no cell, after: at the start", kTable, "cap", 1, 0, true, true, S_OK,
       rows({kNew + kA + kB, kNew + kC + kD})},
      {"caret in no cell, before: at the end", kTable, "cap", 1, 0, false, true, S_OK,
       rows({kA + kB + kNew, kC + kD + kNew})},
      {"a row after the current one", kTable, "a", 0, 1, true, true, S_OK,
       rows({kA + kB, kNew + kNew, kC + kD})},
      {"two rows before the current one", kTable, "d", 0, 2, true, false, S_OK,
       rows({kA + kB, kNew + kNew, kNew + kNew, kC + kD})},
      {"columns first, then rows as wide as the row has become", kTable, "a", 1, 1, true, true, S_OK,
       rows({kA + kNew + kB, kNew + kNew + kNew, kC + kNew + kD})},
      {"caret in no row: no rows", kTable, "cap", 0, 1, true, true, E_FAIL, rows({kA + kB, kC + kD})},
      {"a short row stops the columns and the rows",
       kTable.substr(0, kTable.find("<td id=d>")) + "</tr></tbody></table>", "b", 1, 1, true, true,
       E_INVALIDARG, rows({kA + kB + kNew, kC})},
      {"no table", "<p id=p>x</p>", "p", 1, 1, true, true, S_FALSE, "<p id=\"p\">x</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Load(c.body);
    // The caret goes behind the first character. The cell or row it lies in decides the place of
    // insertion, and in the caption it lies in neither.
    CaretInto(c.caret, 1);
    CZTableInsertDialog dialog;
    // The dialog is never shown here; Insert works from the document and the public fields, which
    // are set by hand.
    dialog.SetDocument(edit_);
    dialog.m_nColumns = c.columns;
    dialog.m_nRows = c.rows;
    dialog.m_bColumnsAfter = c.columns_after;
    dialog.m_bRowsAfter = c.rows_after;
    EXPECT_EQ(c.result, dialog.Insert());
    // The document is compared after failures too, since some of them have already changed it.
    EXPECT_EQ(c.expected, Body());
  }
}

// The insert dialog: not shown without a document; centred over its owner, or over the work
// area when the owner is hidden; OK only while a count is above 0 and none above 99; OK inserts.
TEST_F(TableDialogsTest, TheInsertDialogEnablesOkAndInserts) {
  int shown = 0;
  RespondToDialog(IDD_TABLE_INSERT, [&](HWND d) {
    ++shown;
    Click(d, IDCANCEL);
  });
  // No SetDocument call, so DoModal must return Cancel without creating a window, and shown must
  // stay 0.
  CZTableInsertDialog nothing;
  EXPECT_EQ(IDCANCEL, nothing.DoModal());
  EXPECT_EQ(0, shown);

  Load("<table><tbody><tr><td id=a>a</td><td>b</td></tr></tbody></table>");
  CaretInto("a", 1);
  ::SetActiveWindow(host_);
  std::vector<BOOL> ok;
  std::vector<std::pair<int, int>> ranges;
  std::vector<UINT> checked;
  RECT owner{}, placed{};
  ::GetWindowRect(host_, &owner);
  // Runs the whole session in one go: notes the position and the initial state, types a series of
  // counts, then sets the final values and accepts.
  RespondToDialog(IDD_TABLE_INSERT, [&](HWND d) {
    ::GetWindowRect(d, &placed);
    ranges = {SpinRange(d, IDC_INSERT_COLUMNS_SPIN), SpinRange(d, IDC_INSERT_ROWS_SPIN)};
    for (int id :
         {IDC_INSERT_COLUMNS_AFTER, IDC_INSERT_COLUMNS_BEFORE, IDC_INSERT_ROWS_AFTER, IDC_INSERT_ROWS_BEFORE})
      checked.push_back(::IsDlgButtonChecked(d, id));
    HWND button = ::GetDlgItem(d, IDOK);
    // The state before anything is typed: both counts are 0, so there is nothing to insert and OK
    // is disabled.
    ok.push_back(::IsWindowEnabled(button));
    // The counts add up over the steps. Columns 2: enabled. Columns 100: too many, disabled. Rows
    // 1: still disabled, because the columns are still 100. Columns 0: enabled by the one row.
    // Rows "x": counts as 0, disabled. Rows 99: the highest allowed, enabled.
    const std::pair<int, const char16_t*> kTyped[] = {
        {IDC_INSERT_COLUMNS, u"2"}, {IDC_INSERT_COLUMNS, u"100"}, {IDC_INSERT_ROWS, u"1"},
        {IDC_INSERT_COLUMNS, u"0"}, {IDC_INSERT_ROWS, u"x"},      {IDC_INSERT_ROWS, u"99"}};
    for (const auto& [id, text] : kTyped) {
      ::SetDlgItemTextW(d, id, text);
      // Setting the text notifies the dialog before the call returns, so the button can be asked
      // right away without running the message queue.
      ok.push_back(::IsWindowEnabled(button));
    }
    ::SetDlgItemTextW(d, IDC_INSERT_ROWS, u"1");
    ::SetDlgItemTextW(d, IDC_INSERT_COLUMNS, u"1");
    ::CheckRadioButton(d, IDC_INSERT_COLUMNS_AFTER, IDC_INSERT_COLUMNS_BEFORE, IDC_INSERT_COLUMNS_BEFORE);
    Picture(d, "table_insert_dialog.png");
    Click(d, IDOK);
  });
  CZTableInsertDialog dialog;
  dialog.SetDocument(edit_);
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<BOOL>{FALSE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE}), ok);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 99}, {0, 99}}), ranges);
  EXPECT_EQ((std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}), checked);
  // Halving odd sizes drops half a pixel, so the two centres may differ by one.
  EXPECT_NEAR((owner.left + owner.right) / 2, (placed.left + placed.right) / 2, 1);
  EXPECT_NEAR((owner.top + owner.bottom) / 2, (placed.top + placed.bottom) / 2, 1);
  EXPECT_EQ(1, dialog.m_nColumns);
  EXPECT_EQ(1, dialog.m_nRows);
  EXPECT_FALSE(dialog.m_bColumnsAfter);
  EXPECT_TRUE(dialog.m_bRowsAfter);
  // The column goes in before the first cell, giving three cells, and the row added after it has
  // three as well. The row is inserted by the OK button, with no call to Insert from the test.
  EXPECT_EQ(
      "<table><tbody><tr><td></td><td "
      "id=\"a\">a</td><td>b</td></tr><tr><td></td><td></td><td></td></tr></tbody>"
      "</table>",
      Body());

  // A hidden owner: the dialog is centred over the work area.
  ::ShowWindow(host_, SW_HIDE);
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Takes the place of the responder above and writes to the same rectangle, so placed now holds
  // the second position.
  RespondToDialog(IDD_TABLE_INSERT, [&](HWND d) {
    ::GetWindowRect(d, &placed);
    Click(d, IDCANCEL);
  });
  // The same dialog object is run a second time and cancelled, so nothing more is inserted. The
  // host is shown again straight afterwards because the other tests share it.
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ::ShowWindow(host_, SW_SHOW);
  EXPECT_NEAR((area.left + area.right) / 2, (placed.left + placed.right) / 2, 1);
  EXPECT_NEAR((area.top + area.bottom) / 2, (placed.top + placed.bottom) / 2, 1);
}

// A picture of a built table in the editor.
TEST_F(TableDialogsTest, PictureOfABuiltTable) {
  Load("<p id=p>Antes de la tabla.</p><p>Despu\xe9s de la tabla.</p>");
  // In the middle of the first paragraph; the table should still be seen below the whole of it.
  CaretInto("p", 5);
  CZTableDialog dialog;
  // All values differ from the defaults of a new table except the three rows, so width, height,
  // border, alignment and both colours can be judged in the picture.
  dialog.m_nRows = 3;
  dialog.m_nColumns = 3;
  dialog.m_nWidth = 80;
  dialog.m_nWidthUnit = kWidthPercent;
  dialog.m_nHeight = 120;
  dialog.m_nBorder = 2;
  dialog.m_nAlign = 3;
  dialog.m_strBgColor = u"#ffffcc";
  dialog.m_strBorderColor = u"#336699";
  HTMLELEM table = 0;
  ASSERT_EQ(S_OK, dialog.BuildTable(edit_, &table));
  // Inserted without moving the caret, so the text lands where building the table has left it.
  ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, u"<p>Detr\u00e1s.</p>"));
  // Something to see in the first cell.
  std::vector<HTMLELEM> rows, cells;
  ASSERT_EQ(S_OK, HtmlTableRows(edit_, table, &rows));
  ASSERT_EQ(S_OK, HtmlRowCells(edit_, rows[0], &cells));
  // The caret is moved into the first cell, because HTML is inserted at the caret.
  ASSERT_EQ(S_OK, HtmlEditSetCaret(edit_, cells[0], 0));
  ASSERT_EQ(S_OK, HtmlEditInsertHtml(edit_, u"celda"));
  // The engine draws on its own time. Without this wait the picture could show the control before
  // the table has appeared.
  PumpUntilIdleFor(300);
  Picture(edit_, "table_built.png");
}

}  // namespace
}  // namespace zelvo::desktop
