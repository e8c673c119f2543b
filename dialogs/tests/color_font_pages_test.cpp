// The colour and font pages over live cells of the sample's table of rates: the stock pages'
// choice reaching every object and the server, the first object's colours copied to the others
// only when they changed, and a failure aborting the workspace and being shown.
#include "dialogs/src/color_font_pages.h"

#include "dialogs/src/property_sheet.h"
#include "dialogs/tests/property_page_test_support.h"
#include "platform/com/font.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::ZBuildSheet;

constexpr int kErrorDialog = 247;
// OLE_COLOR holds blue, green and red from the high byte down, so 0x000080 is a red of 128 with no
// green or blue. The sheet test presses the button at the first colour id plus 4 and expects this
// value.
constexpr OLE_COLOR kRed = 0x000080;  // "Red" of the stock colour page, its fifth colour

// The two colours the page copies, held together so that whole cells can be compared. The
// defaulted comparison takes in both, so a test that expects a new fill also fails when a text
// colour is disturbed.
struct Colours {
  OLE_COLOR fill;
  OLE_COLOR fore;
  bool operator==(const Colours&) const = default;
};

// Builds live cells, puts a colour page over their property objects, and reads the result back
// through a second workspace. That second reading is what tells a flushed change from one held
// only in ws_. The helpers return empty pointers on failure instead of stopping, so a test checks
// what it was given before using it.
class ColorPageTest : public PropertyPageTest {
 protected:
  /// The table of rates read in workspace (the fixture's by default).
  ComPtr<IZDgmObject> Table(IZWorkspace* workspace = nullptr) {
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZDgmObject> root;
    // The failure is already recorded above. The empty root passes through Cell and LayoutOf
    // without being dereferenced.
    if (!diagram) return root;
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(zelvo::kbserver::SampleId("dc.tarifas"), start.Out()));
    // The diagram gets the workspace that start was read from before it is built, so its cells
    // belong to that workspace. ColoursOnServer depends on this to read through a fresh one.
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    // The caller receives only the root, so the fixture keeps the reference to the diagram itself.
    diagrams_.push_back(diagram);
    return root;
  }
  // Reaches a child through the node's browser interface. A null node, or one without that
  // interface, gives an empty pointer and records no failure; a failing get_Children or get_Item
  // is recorded.
  static ComPtr<IZDgmObject> Child(IZDgmObject* node, LONG index) {
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    ComPtr<IZDgmObject> child;
    if (!node || FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid()))) return child;
    EXPECT_HR(S_OK, browser->get_Children(children.Out()));
    if (children) {
      EXPECT_HR(S_OK, children->get_Item(index, child.Out()));
    }
    return child;
  }
  // Rows are the table's children and cells are the children of a row, so a cell takes two steps.
  // If the row is missing, the second step gets null and gives an empty pointer.
  static ComPtr<IZDgmObject> Cell(IZDgmObject* table, LONG row, LONG column) {
    return Child(Child(table, row).Get(), column);
  }
  // A null cell gives an empty layout silently, while a cell that refuses IZLayout is recorded as
  // a failure.
  static ComPtr<IZLayout> LayoutOf(IZDgmObject* cell) {
    ComPtr<IZLayout> layout;
    if (cell) {
      EXPECT_HR(S_OK, cell->QueryInterface(IidOf<IZLayout>(), layout.OutVoid()));
    }
    return layout;
  }
  static Colours ColoursOf(IZDgmObject* cell) {
    // The starting value matches none of the colours used in these tests, so a cell without layout
    // or a failed read can't pass for an expected colour.
    Colours colours{0xDEADBEEF, 0xDEADBEEF};
    ComPtr<IZLayout> layout = LayoutOf(cell);
    if (layout) {
      EXPECT_HR(S_OK, layout->get_FillColor(&colours.fill));
      EXPECT_HR(S_OK, layout->get_ForeColor(&colours.fore));
    }
    return colours;
  }
  // Writes only to the cell's workspace; the server sees the colours after a flush. The ASSERT
  // macros leave just this helper, so the calling test goes on after a failure here.
  static void SetColours(IZDgmObject* cell, Colours colours) {
    ComPtr<IZLayout> layout = LayoutOf(cell);
    ASSERT_TRUE(layout);
    ASSERT_HR(S_OK, layout->put_FillColor(colours.fill));
    ASSERT_HR(S_OK, layout->put_ForeColor(colours.fore));
  }
  /// The cells the tests use, in the fixture's workspace or another one.
  static std::vector<ComPtr<IZDgmObject>> Cells(IZDgmObject* table) {
    // The order matters: the first cell becomes the first object of the page, the one whose
    // colours are copied to the others. Using the same positions in every workspace lets the
    // results be compared index by index.
    return {Cell(table, 1, 0), Cell(table, 2, 1), Cell(table, 2, 2)};
  }

  /// Three cells with fills and text colours of their own, written to the server.
  std::vector<ComPtr<IZDgmObject>> ColouredCells() {
    ComPtr<IZDgmObject> table = Table();
    std::vector<ComPtr<IZDgmObject>> cells = Cells(table.Get());
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_TRUE(cells[i]) << i;
      if (cells[i]) SetColours(cells[i].Get(), kStart[i]);
    }
    // Without this flush the fresh workspace of ColoursOnServer would have no starting colours to
    // show, and the test of the aborted copy compares against exactly these.
    EXPECT_HR(S_OK, ws_->Flush());
    return cells;
  }
  /// The colours of the three cells as a new workspace reads them from the server.
  std::vector<Colours> ColoursOnServer() {
    ComPtr<IZWorkspace> fresh = FreshWorkspace();
    // Held by the fixture, so the workspace outlives this call along with the diagram built over
    // it.
    workspaces_.push_back(fresh);
    std::vector<Colours> colours;
    for (const ComPtr<IZDgmObject>& cell : Cells(Table(fresh.Get()).Get())) colours.push_back(ColoursOf(cell.Get()));
    return colours;
  }

  /// The colour page over the property objects of objects, not shown.
  ComPtr<IPropertyPage> PageOver(std::initializer_list<IZDgmObject*> objects) {
    ComPtr<IZDgmObjects> collection = Collection(objects);
    std::vector<CLSID> pages;
    // ZBuildSheet turns the diagram objects into property objects, in the order of the collection.
    // They go into a member, not a local, because the tests change the first one through
    // Property(0) after the page has been built. The page classes it also returns are not needed,
    // as the colour page is created directly.
    EXPECT_HR(S_OK, ZBuildSheet(collection.Get(), static_cast<LONG>(objects.size()), &properties_, &pages));
    ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZColorPage);
    // SetObjects takes an array of plain pointers. These borrow from properties_, which keeps the
    // references.
    std::vector<IUnknown*> raw;
    for (auto& property : properties_) raw.push_back(property.Get());
    if (page) {
      EXPECT_HR(S_OK, page->SetObjects(static_cast<ULONG>(raw.size()), raw.data()));
    }
    return page;
  }
  IZPropertyObject* Property(size_t index) { return properties_[index].As<IZPropertyObject>().Get(); }

  // All fills differ from each other and from the new fills the tests use (0x000080, 0x800000 and
  // 0x008000), so a cell that was skipped or mixed up with another shows in the comparison. The
  // text colours differ too, which exposes a copy that takes the first cell's text colour along.
  static constexpr Colours kStart[] = {{0x00FFFF, 0x000000}, {0xFF0000, 0x0000FF}, {0x00FF00, 0x808080}};
  std::vector<ComPtr<IZWorkspace>> workspaces_;
  std::vector<ComPtr<IUnknown>> properties_;
};

// Runs the whole path a user takes: the sheet opens, the Colors tab is selected, a colour button
// is pressed and OK applies. The expected values combine the one new fill with each cell's own
// text colour, read back from the server.
TEST_F(ColorPageTest, ANewFillChosenInTheSheetReachesEveryCellAndLeavesTheTextColours) {
  std::vector<ComPtr<IZDgmObject>> cells = ColouredCells();
  ASSERT_EQ(3u, cells.size());
  ComPtr<IZDgmObjects> collection = Collection({cells[0].Get(), cells[1].Get(), cells[2].Get()});
  bool saved = false;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              // Cancelling ends the modal sheet when the tab or the page can't be found. The test
              // then fails on saved, which is still false, instead of waiting for ever.
              if (!SelectTabTitled(frame, "Colors")) return Press(frame, IDCANCEL);
              PumpUntilIdle();
              HWND page = PageHolding(frame, kColorPageColorFirstId);
              if (!page) return Press(frame, IDCANCEL);
              saved = SaveWindowScreenPng(frame, (UiTestOutputDir() + "/color_page.png").c_str());
              // Colour buttons have consecutive ids, so first id plus 4 is the fifth colour, kRed.
              Press(page, kColorPageColorFirstId + 4);
              Press(frame, IDOK);
            }));
  EXPECT_TRUE(saved);
  const std::vector<Colours> expected = {{kRed, kStart[0].fore}, {kRed, kStart[1].fore}, {kRed, kStart[2].fore}};
  EXPECT_EQ(expected, ColoursOnServer());
}

// Follows the remembered colours through two Applies. In the first, the first object's fill has
// gone from 0x00FFFF to 0x800000 and is copied to the other two; its text colour is unchanged and
// is not copied. In the second, the fill is still 0x800000, so there is no change to pass on.
TEST_F(ColorPageTest, TheFirstObjectsChangedColoursAreCopiedOnceAndThenNoMore) {
  std::vector<ComPtr<IZDgmObject>> cells = ColouredCells();
  ASSERT_EQ(3u, cells.size());
  ComPtr<IPropertyPage> page = PageOver({cells[0].Get(), cells[1].Get(), cells[2].Get()});
  ASSERT_TRUE(page);
  // What the stock page does on Apply, done to the first object alone: only its fill changes.
  ASSERT_HR(S_OK, Property(0)->put_BackColor(0x800000));
  EXPECT_HR(S_OK, page->Apply());
  const std::vector<Colours> copied = {
      {0x800000, kStart[0].fore}, {0x800000, kStart[1].fore}, {0x800000, kStart[2].fore}};
  EXPECT_EQ(copied, ColoursOnServer());

  // The first object's colours are now the remembered ones: a second Apply copies nothing,
  // so the second cell keeps a fill given to it meanwhile.
  SetColours(cells[1].Get(), {0x008000, kStart[1].fore});
  EXPECT_HR(S_OK, page->Apply());
  EXPECT_EQ((Colours{0x008000, kStart[1].fore}), ColoursOf(cells[1].Get()));
  // The fill 0x008000 was only set in the workspace, so finding it on the server proves that Apply
  // flushes even when it copies nothing.
  EXPECT_EQ((Colours{0x008000, kStart[1].fore}), ColoursOnServer()[1]) << "flushed, not copied over";
}

// Uses layouts that count their puts, because the resulting colour alone can't tell a skipped
// object from one that was given the colour it already had.
TEST_F(ColorPageTest, TheCopySkipsAnObjectOfTheColourAndPutsWhereTheColourCannotBeRead) {
  std::vector<ComPtr<IZDgmObject>> cells = ColouredCells();
  ASSERT_EQ(3u, cells.size());
  // Objects of the test's own beside a live first cell, their layouts counting the puts.
  struct Case {
    const char* name;
    OLE_COLOR fill;
    bool reads_fail;
    int fill_puts;
  };
  const Case kCases[] = {
      {"an object already of the new fill", 0x800000, false, 0},
      {"an object whose colours cannot be read", 0x00FF00, true, 1},
  };
  std::vector<ComPtr<FakeDgmObject>> fakes;
  for (const Case& c : kCases) {
    ComPtr<FakeDgmObject> fake;
    ASSERT_HR(S_OK, FakeDgmObject::Create(&fake));
    // Both switches are needed for a usable layout: has_layout together with a layout object that
    // the test can inspect afterwards.
    fake->has_layout = true;
    ASSERT_HR(S_OK, FakeLayout::Create(&fake->layout));
    fake->layout->fill = c.fill;
    fake->layout->reads_fail = c.reads_fail;
    fakes.push_back(fake);
  }
  // The live cell comes first, so its fill is the one copied, and the two fakes are the receivers.
  ComPtr<IPropertyPage> page = PageOver({cells[0].Get(), fakes[0].Get(), fakes[1].Get()});
  ASSERT_TRUE(page);
  // Counts error dialogs. It must stay at zero: colours that can't be read lead to a put and are
  // not reported as a failure.
  int shown = 0;
  RespondToDialog(kErrorDialog, [&](HWND dialog) {
    ++shown;
    EndDialog(dialog, IDOK);
  });
  ASSERT_HR(S_OK, Property(0)->put_BackColor(0x800000));
  EXPECT_HR(S_OK, page->Apply());
  EXPECT_EQ(0, shown);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    // The object already at 0x800000 gets no put. The unreadable one can't be compared, so it gets
    // one, which takes it from 0x00FF00 to 0x800000.
    EXPECT_EQ(kCases[i].fill_puts, fakes[i]->layout->fill_puts);
    EXPECT_EQ(0, fakes[i]->layout->fore_puts) << "the text colour did not change";
    EXPECT_EQ(0x800000u, fakes[i]->layout->fill);
  }
  EXPECT_EQ((Colours{0x800000, kStart[0].fore}), ColoursOnServer()[0]);
}

// One object the copy can't write to undoes the whole Apply. By then the first cell already holds
// the new fill in the workspace, so the abort has to take back that change as well as any copy
// made before the failure.
TEST_F(ColorPageTest, AnObjectWithoutLayoutFailsTheCopyAbortsTheWorkspaceAndShowsTheError) {
  std::vector<ComPtr<IZDgmObject>> cells = ColouredCells();
  ASSERT_EQ(3u, cells.size());
  ComPtr<IZDgmObject> manual = Node("dc.manual");
  ASSERT_TRUE(manual);
  // The manual's node has no layout to take a colour, so the copy over these three ends in
  // DISP_E_MEMBERNOTFOUND.
  ComPtr<IPropertyPage> page = PageOver({cells[0].Get(), cells[1].Get(), manual.Get()});
  ASSERT_TRUE(page);
  int shown = 0;
  std::string description;
  RespondToDialog(kErrorDialog, [&](HWND dialog) {
    ++shown;
    // Control 250 is the description of the error dialog. It is read before EndDialog, while the
    // control still exists.
    description = ItemText(dialog, 250);
    EndDialog(dialog, IDOK);
  });
  ASSERT_HR(S_OK, Property(0)->put_BackColor(0x800000));
  EXPECT_HR(DISP_E_MEMBERNOTFOUND, page->Apply());
  EXPECT_EQ(1, shown);
  EXPECT_FALSE(description.empty());
  // Nothing was flushed, and a later flush of the workspace writes nothing of it either.
  EXPECT_HR(S_OK, ws_->Flush());
  // All three cells are compared, the first included, although its fill was put directly and not
  // by the copy.
  const std::vector<Colours> unchanged(std::begin(kStart), std::end(kStart));
  EXPECT_EQ(unchanged, ColoursOnServer());
}

// Sets the page beside the stock page it stands on and expects the same title and size. The calls
// after that cover its answers to a null array, to an empty set of objects and to a request for an
// interface it does not give.
TEST_F(ColorPageTest, EveryOtherCallIsTheStockPages) {
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZColorPage);
  ComPtr<IPropertyPage> stock;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_StockColorPage, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPropertyPage>(),
                                   stock.OutVoid()));
  ASSERT_TRUE(page);
  PROPPAGEINFO ours{}, theirs{};
  // The caller states the size of the structure before the call, as GetPageInfo requires.
  ours.cb = theirs.cb = sizeof(PROPPAGEINFO);
  ASSERT_HR(S_OK, page->GetPageInfo(&ours));
  ASSERT_HR(S_OK, stock->GetPageInfo(&theirs));
  EXPECT_EQ(Utf8(theirs.pszTitle), Utf8(ours.pszTitle));
  EXPECT_EQ(theirs.size.cx, ours.size.cx);
  EXPECT_EQ(theirs.size.cy, ours.size.cy);
  // The strings of PROPPAGEINFO belong to the caller and are freed with the COM task allocator,
  // after the titles have been compared. CoTaskMemFree accepts null, so a string that was not
  // filled in needs no check.
  for (PROPPAGEINFO* info : {&ours, &theirs}) {
    CoTaskMemFree(info->pszTitle);
    CoTaskMemFree(info->pszDocString);
    CoTaskMemFree(info->pszHelpFile);
  }
  // A count of 1 with no array is refused, while a count of 0 needs no array and is accepted. The
  // calls below therefore run on a page without objects.
  EXPECT_HR(E_POINTER, page->SetObjects(1, nullptr));
  EXPECT_HR(S_OK, page->SetObjects(0, nullptr));
  // S_FALSE is the answer for a page with nothing to apply.
  EXPECT_HR(S_FALSE, page->IsPageDirty());
  EXPECT_HR(S_OK, page->Apply()) << "no objects: nothing to write";
  ComPtr<IDispatch> dispatch;
  EXPECT_HR(E_NOINTERFACE, page->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
}

// ---- The font page

using FontPageTest = ColorPageTest;

// The font page runs on the colour fixture under a second suite name. The test sets a face and a
// size through the controls, presses OK, and reads the fonts of the two cells through a fresh
// workspace, so the values have come from the server.
TEST_F(FontPageTest, AFaceAndSizeSetOnTwoCellsAreFlushedAndReadBack) {
  ComPtr<IZDgmObject> table = Table();
  std::vector<ComPtr<IZDgmObject>> cells = Cells(table.Get());
  ComPtr<IZDgmObjects> collection = Collection({cells[0].Get(), cells[1].Get()});
  bool saved = false;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              if (!SelectTabTitled(frame, "Fonts")) return Press(frame, IDCANCEL);
              PumpUntilIdle();
              HWND page = PageHolding(frame, kFontPageSizeId);
              if (!page) return Press(frame, IDCANCEL);
              saved = SaveWindowScreenPng(frame, (UiTestOutputDir() + "/font_page.png").c_str());
              // Exactly one of the three face buttons is left checked, the second, before the
              // press below tells the page about it.
              for (int face = 0; face < 3; ++face) {
                CheckDlgButton(page, kFontPageFaceFirstId + face, face == 1 ? BST_CHECKED : BST_UNCHECKED);
              }
              Press(page, kFontPageFaceFirstId + 1);
              SetDlgItemInt(page, kFontPageSizeId, 14, FALSE);
              // Sent in the form an edit control uses: its id in the low word, EN_CHANGE in the
              // high word and its window handle in lParam.
              SendMessageW(page, WM_COMMAND, MAKEWPARAM(kFontPageSizeId, EN_CHANGE),
                           reinterpret_cast<LPARAM>(GetDlgItem(page, kFontPageSizeId)));
              Press(frame, IDOK);
            }));
  EXPECT_TRUE(saved);
  ComPtr<IZWorkspace> fresh = FreshWorkspace();
  workspaces_.push_back(fresh);
  std::vector<ComPtr<IZDgmObject>> read = Cells(Table(fresh.Get()).Get());
  // Cells returns three cells, but only the first two were in the sheet.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IZLayout> layout = LayoutOf(read[i].Get());
    ASSERT_TRUE(layout);
    ComPtr<IFontDisp> font_disp;
    ASSERT_HR(S_OK, layout->get_Font(font_disp.Out()));
    ComPtr<IFont> font = font_disp.As<IFont>();
    ASSERT_TRUE(font);
    Bstr face;
    CY size{};
    EXPECT_HR(S_OK, font->get_Name(face.Out()));
    EXPECT_HR(S_OK, font->get_Size(&size));
    EXPECT_EQ("Liberation Serif", Utf8(face.Get()));
    // CY counts ten-thousandths, so 14 points are 14 × 10000 = 140000.
    EXPECT_EQ(140000, size.int64);
  }
}

// Makes the stock page's own Apply fail and checks both results: one error dialog, and a sheet the
// user can still correct or cancel.
TEST_F(FontPageTest, AFailedApplyIsShownAndKeepsTheFrameOpen) {
  // A diagram object of the test's own whose layout refuses fonts, and which has no node, so
  // no workspace to flush: the stock page's failure is shown, and the frame stays open.
  ComPtr<FakeDgmObject> fake;
  ASSERT_HR(S_OK, FakeDgmObject::Create(&fake));
  fake->has_layout = true;
  ComPtr<IZDgmObjects> collection = Collection({fake.Get()});
  bool open_after_ok = false;
  int shown = 0;
  RespondToDialog(kErrorDialog, [&](HWND dialog) {
    ++shown;
    EndDialog(dialog, IDOK);
  });
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              if (!SelectTabTitled(frame, "Fonts")) return Press(frame, IDCANCEL);
              PumpUntilIdle();
              HWND page = PageHolding(frame, kFontPageSizeId);
              // Changing the style gives the page something to apply. Without a change, OK would
              // have no font to write and nothing to fail on.
              if (page) Press(page, kFontPageBoldId);
              Press(frame, IDOK);
              PumpUntilIdle();
              // Asked after the pump, so that a closing frame would be gone by now;
              // IsWindowVisible gives FALSE for a destroyed window.
              open_after_ok = IsWindowVisible(frame) != FALSE;
              // The failed OK left the sheet running, so only this cancel lets ShowSheet return.
              if (open_after_ok) Press(frame, IDCANCEL);
            }));
  EXPECT_EQ(1, shown) << "the layout refuses a font";
  EXPECT_TRUE(open_after_ok);
}

}  // namespace
}  // namespace zcontrol_test
