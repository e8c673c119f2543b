// The table view: the arrangement of a table's cells under its column headings (widths, spans,
// one bottom per row, the flags of object and text cells), the headings' clicks and resizes,
// the commands that insert and delete cells with their three dialogs, and drops on text cells.
// The sample's "Tabla de Tarifas" on the stand-in server is the live table; small XML diagram
// documents give the edge cases.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zxmldgm/zdgm_table.h"
#include "platform/sys/module.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/header_control.h"
#include "platform/ui/shell.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

constexpr LONG kObjectCellFlags = 0x0944000A;
constexpr LONG kTextCellFlags = 0x0944001A;

HWND WindowOf(IZViewDiagram* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

/// The column heading control of a view's window, or null.
HWND HeaderOf(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char16_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (std::u16string(name) == u"SysHeader32") return child;
  }
  return nullptr;
}

ComPtr<IZDgmObjects> ChildrenOf(IZDgmObject* object) {
  ComPtr<IZDgmBrowser> browser;
  ComPtr<IZDgmObjects> children;
  if (object && SUCCEEDED(object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())))
    browser->get_Children(children.Out());
  return children;
}

LONG CountOf(IZDgmObjects* objects) {
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  return count;
}

std::string TextOf(IZDgmObject* object) {
  Bstr text;
  if (object) object->get_Text(text.Out());
  return Utf8(text.Get());
}

LONG ChildIndexOf(IZDgmObject* object) {
  ComPtr<IZDgmBrowser> browser;
  LONG index = -1;
  if (object && SUCCEEDED(object->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())))
    browser->get_ChildIndex(&index);
  return index;
}

/// One graphic object the view placed: its cell's text and column, its rectangle and flags.
struct Placed {
  ComPtr<IZGraphicObject> object;
  std::string text;
  LONG column;
  RECT rect;
  LONG flags;
};

std::vector<Placed> PlacedObjects(IZViewDiagram* view) {
  std::vector<Placed> placed;
  ComPtr<IZGraphicObjects> objects;
  EXPECT_HR(S_OK, view->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    Placed item{};
    if (objects->Item(i, item.object.Out()) != S_OK || !item.object) continue;
    ComPtr<IZDgmObject> cell;
    item.object->get_DgmObject(cell.Out());
    item.text = TextOf(cell.Get());
    item.column = ChildIndexOf(cell.Get());
    item.object->GetRect(&item.rect);
    item.object->get_Flags(&item.flags);
    placed.push_back(std::move(item));
  }
  return placed;
}

const Placed* Find(const std::vector<Placed>& placed, const std::string& text) {
  for (const Placed& item : placed)
    if (item.text == text) return &item;
  return nullptr;
}

LONG State(IZViewDiagram* view, ZViewCommand command) {
  ComPtr<IZViewCommand> commands;
  EXPECT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  LONG state = -1;
  EXPECT_HR(S_OK, commands->UpdateCommand(command, &state));
  return state;
}

HRESULT RunCommand(IZViewDiagram* view, ZViewCommand command) {
  ComPtr<IZViewCommand> commands;
  EXPECT_HR(S_OK, view->QueryInterface(IidOf<IZViewCommand>(), commands.OutVoid()));
  return commands ? commands->Command(command) : E_NOINTERFACE;
}

void SetNumber(HWND dialog, int id, const char16_t* text) {
  SetDlgItemTextW(dialog, id, reinterpret_cast<LPCWSTR>(text));
}

bool OkEnabled(HWND dialog) {
  return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
}

void Press(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

/// A case of a dialog's OK rule: the two counts typed, and whether OK is then enabled.
struct OkCase {
  const char16_t* columns;
  const char16_t* rows;
  bool enabled;
};

class TableViewTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void TearDown() override {
    ClearModalResponders();
    read_.clear();
    view_.Reset();
    zgraphic_test::LiveDiagramTestOf<ViewTest>::TearDown();
  }

  /// A live Table diagram of the rates table in workspace (ours by default).
  ComPtr<IZDiagram> TableDiagram(IZWorkspace* workspace = nullptr) {
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!diagram) return diagram;
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(zelvo::kbserver::SampleId("dc.tarifas"), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    return diagram;
  }

  /// A hosted table view showing the rates table from a workspace of its own, laid out by its
  /// first paint. The view shown before lets its diagram (and the diagram's lock) go.
  void ShowTable() {
    if (view_) view_->putref_Diagram(nullptr);
    view_ = Host(CLSID_ZViewDgmTable, RECT{0, 0, 400, 300});
    ASSERT_TRUE(view_);
    ComPtr<IZWorkspace> workspace;
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, workspace.Out()));
    diagram_ = TableDiagram(workspace.Get());
    ASSERT_HR(S_OK, view_->putref_Diagram(diagram_.Get()));
    PumpUntilIdle();
    window_ = WindowOf(view_.Get());
  }
  /// Puts the server's rates table back as the sample has it.
  void RestoreTable() {
    if (view_) view_->putref_Diagram(nullptr);
    if (original_) server_.Seed(*original_);
  }

  /// The rows of the rates table as the server keeps it, read by a new workspace.
  ComPtr<IZDgmObjects> ServerRows() {
    ComPtr<IZWorkspace> fresh;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
    ComPtr<IZDiagram> diagram = TableDiagram(fresh.Get());
    ComPtr<IZDgmObject> root;
    if (diagram) {
      EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    }
    read_.push_back(diagram);
    return ChildrenOf(root.Get());
  }
  static ComPtr<IZDgmObject> CellOf(IZDgmObjects* rows, LONG row, LONG column) {
    ComPtr<IZDgmObject> row_node, cell;
    if (rows && SUCCEEDED(rows->get_Item(row, row_node.Out()))) {
      if (ComPtr<IZDgmObjects> cells = ChildrenOf(row_node.Get())) cells->get_Item(column, cell.Out());
    }
    return cell;
  }
  /// The server's table: each row's cell texts joined by "|".
  std::vector<std::string> ServerGrid() {
    std::vector<std::string> grid;
    ComPtr<IZDgmObjects> rows = ServerRows();
    for (LONG r = 0; r < CountOf(rows.Get()); ++r) {
      ComPtr<IZDgmObject> row;
      rows->get_Item(r, row.Out());
      std::string line;
      for (LONG c = 0; c < CountOf(ChildrenOf(row.Get()).Get()); ++c) {
        line += (c ? "|" : "") + TextOf(CellOf(rows.Get(), r, c).Get());
      }
      grid.push_back(line);
    }
    return grid;
  }
  std::string ServerContent() {
    auto record = server_.Find(zelvo::kbserver::SampleId("dc.tarifas"), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string();
  }

  /// Selects exactly the placed cells whose texts are given.
  void Select(const std::vector<std::string>& texts) {
    for (const Placed& item : PlacedObjects(view_.Get())) {
      const bool chosen = std::find(texts.begin(), texts.end(), item.text) != texts.end();
      item.object->put_Selected(chosen ? VARIANT_TRUE : VARIANT_FALSE);
    }
  }

  /// Whether OK of the dialog that inserting cells opens is enabled once the counts of c are
  /// typed; the dialog is cancelled.
  bool OkEnabledWith(int dialog, const OkCase& c);

  std::string Name(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out()));
    Bstr name;
    if (object) object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    return Utf8(name.Get());
  }

  void SetUp() override {
    zgraphic_test::LiveDiagramTestOf<ViewTest>::SetUp();
    original_ = server_.Find(zelvo::kbserver::SampleId("dc.tarifas"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(original_);
  }

  ComPtr<IZViewDiagram> view_;
  ComPtr<IZDiagram> diagram_;
  HWND window_ = nullptr;
  std::optional<zelvo::kbserver::ObjectRecord> original_;
  // The diagrams read back from the server, kept while their nodes are looked at.
  std::vector<ComPtr<IZDiagram>> read_;
};

// The rates table has no widths: four columns of 50 under four empty, centred headings; the
// last row's "Vigencia" cell spans the four columns and hides the three cells under it; the
// cells that end in a row share one bottom edge; object cells take no drops, text cells do.
TEST_F(TableViewTest, TheRatesTableArrangesUnderItsHeadings) {
  ShowTable();
  LONG width = 0, height = 0;
  EXPECT_HR(S_OK, view_->get_DiagramWidth(&width));
  EXPECT_HR(S_OK, view_->get_DiagramHeight(&height));
  EXPECT_EQ(200, width);

  HWND header = HeaderOf(window_);
  ASSERT_TRUE(header);
  ASSERT_EQ(4, SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < 4; ++i) {
    HDITEMW item{};
    char16_t text[16] = {u'x'};
    item.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
    item.pszText = reinterpret_cast<LPWSTR>(text);
    item.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(50, item.cxy);
    EXPECT_EQ(HDF_CENTER, item.fmt & HDF_JUSTIFYMASK);
    EXPECT_EQ(u"", std::u16string(text));
  }
  RECT header_rect{};
  GetWindowRect(header, &header_rect);
  const LONG heading_height = header_rect.bottom - header_rect.top;
  EXPECT_GT(heading_height, 0);

  const std::vector<Placed> placed = PlacedObjects(view_.Get());
  ASSERT_EQ(17u, placed.size()) << "four rows of four cells and the one cell of the last row";
  const Placed* vigencia = Find(placed, "Vigencia: desde el 1 de marzo de 2024");
  ASSERT_TRUE(vigencia);
  EXPECT_EQ(0, vigencia->rect.left);
  EXPECT_EQ(200, vigencia->rect.right);
  EXPECT_EQ(height, vigencia->rect.bottom);
  // The rows follow each other under the headings; each row's cells have one top and one bottom.
  LONG top = heading_height;
  for (const char* first : {"Zona", "Norte", "Sur", "Centro"}) {
    SCOPED_TRACE(first);
    const Placed* cell = Find(placed, first);
    ASSERT_TRUE(cell);
    EXPECT_EQ(top, cell->rect.top);
    int in_row = 0;
    for (const Placed& other : placed) {
      if (other.rect.top != cell->rect.top) continue;
      ++in_row;
      EXPECT_EQ(cell->rect.bottom, other.rect.bottom) << other.text;
      EXPECT_EQ(other.column * 50, other.rect.left) << other.text;
      EXPECT_EQ(other.column * 50 + 50, other.rect.right) << other.text;
    }
    EXPECT_EQ(4, in_row);
    EXPECT_GT(cell->rect.bottom, cell->rect.top);
    top = cell->rect.bottom;
  }
  EXPECT_EQ(top, vigencia->rect.top);
  // Logística and Ruiz are objects of the knowledge base; the rest is text.
  for (const Placed& item : placed) {
    SCOPED_TRACE(item.text);
    const bool object = item.text == Name("ou.logistica") || item.text == Name("prs.ruiz");
    EXPECT_EQ(object ? kObjectCellFlags : kTextCellFlags, item.flags);
  }
  const std::string path = UiTestOutputDir() + "/table_rates.png";
  EXPECT_TRUE(SaveWindowScreenPng(window_, path.c_str()));
}

// A click on a heading selects exactly the cells whose index in their row is the heading's.
TEST_F(TableViewTest, AHeadingClickSelectsItsColumn) {
  ShowTable();
  Select({"Zona"});
  HWND header = HeaderOf(window_);
  ASSERT_TRUE(header);
  SyntheticClick(header, 125, 5);
  PumpUntilIdle();
  std::vector<std::string> selected;
  for (const Placed& item : PlacedObjects(view_.Get())) {
    VARIANT_BOOL on = VARIANT_FALSE;
    item.object->get_Selected(&on);
    if (on != VARIANT_FALSE) selected.push_back(item.text);
  }
  EXPECT_EQ((std::vector<std::string>{"Tarifa", "$ 1.200", "$ 1.450", "$ 980"}), selected);
  const std::string path = UiTestOutputDir() + "/table_column_selected.png";
  EXPECT_TRUE(SaveWindowScreenPng(window_, path.c_str()));
}

// A column dragged narrower than 11 only beeps; a width of 80 goes into every cell of the
// column and reaches the server, where a new workspace reads it back.
TEST_F(TableViewTest, AResizedColumnWritesItsWidthIntoEveryCell) {
  ShowTable();
  HWND header = HeaderOf(window_);
  ASSERT_TRUE(header);
  const std::string before = ServerContent();
  auto resize = [&](int width) {
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    item.cxy = width;
    return SendMessageW(header, HDM_SETITEMW, 1, reinterpret_cast<LPARAM>(&item));
  };
  const int beeps = MessageBeepCount();
  resize(10);
  EXPECT_EQ(beeps + 1, MessageBeepCount());
  EXPECT_EQ(before, ServerContent());

  resize(80);
  EXPECT_EQ(beeps + 1, MessageBeepCount());
  ComPtr<IZDgmObjects> rows = ServerRows();
  ASSERT_EQ(5, CountOf(rows.Get()));
  for (LONG r = 0; r < 5; ++r) {
    ComPtr<IZSize> size;
    ComPtr<IZDgmObject> cell = CellOf(rows.Get(), r, 1);
    ASSERT_TRUE(cell);
    ASSERT_HR(S_OK, cell->QueryInterface(IidOf<IZSize>(), size.OutVoid()));
    LONG cx = 0;
    EXPECT_HR(S_OK, size->get_CX(&cx));
    EXPECT_EQ(80, cx) << "row " << r;
  }
  // The next arrangement takes the width from the cells.
  ASSERT_HR(S_OK, view_->Refresh());
  PumpUntilIdle();
  LONG width = 0;
  EXPECT_HR(S_OK, view_->get_DiagramWidth(&width));
  EXPECT_EQ(230, width);
}

// A resize whose width cannot be read (a heading the control lacks) writes nothing and
// answers 1; an insertion into content that is no table fails, is aborted and leaves the
// content as it was.
TEST_F(TableViewTest, AFailedChangeIsAnsweredAndAborted) {
  ShowTable();
  const std::string before = ServerContent();
  HWND header = HeaderOf(window_);
  ASSERT_TRUE(header);
  NMHEADERW changed{};
  changed.hdr = NMHDR{header, 0, HDN_ITEMCHANGED};
  changed.iItem = 7;
  EXPECT_EQ(1, SendMessageW(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&changed)));
  // A notification of another window is not the headings'.
  changed.hdr.hwndFrom = window_;
  EXPECT_EQ(0, SendMessageW(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&changed)));
  EXPECT_EQ(before, ServerContent());

  zelvo::kbserver::ObjectRecord no_table = *original_;
  no_table.Part(ZPart::kContent) = "no es XML <<<";
  server_.Seed(no_table);
  ShowTable();
  RespondToDialog(119, [](HWND dialog) { Press(dialog, IDOK); });
  EXPECT_HR(E_UNEXPECTED, RunCommand(view_.Get(), zlvCmdInsertCells));
  ASSERT_HR(S_OK, diagram_->Flush());
  EXPECT_EQ("no es XML <<<", ServerContent());
}

TEST_F(TableViewTest, TheCommandsStatesFollowTheSelection) {
  ShowTable();
  struct Case {
    const char* name;
    ZViewCommand command;
    std::vector<std::string> selected;
    bool read_only;
    LONG expected;
  };
  const Case kCases[] = {
      {"small icons", zlvCmdViewSmall, {}, false, 0},
      {"large icons", zlvCmdViewLarge, {}, false, 0},
      {"grid", zlvCmdViewGrid, {}, false, 0},
      {"stretch", zlvCmdViewStretch, {}, false, 0},
      {"hidden", zlvCmdViewHidden, {}, false, 0},
      {"insert cells, none selected", zlvCmdInsertCells, {}, false, 3},
      {"insert cells, one selected", zlvCmdInsertCells, {"Zona"}, false, 3},
      {"insert cells, two selected", zlvCmdInsertCells, {"Zona", "Sur"}, false, 1},
      {"insert cells, read-only", zlvCmdInsertCells, {}, true, 1},
      {"delete cells, none selected", zlvCmdDeleteCells, {}, false, 1},
      {"delete cells, one selected", zlvCmdDeleteCells, {"Zona"}, false, 3},
      {"delete cells, two selected", zlvCmdDeleteCells, {"Zona", "Sur"}, false, 3},
      {"delete cells, read-only", zlvCmdDeleteCells, {"Zona"}, true, 1},
      {"the base's print", zlvCmdPrint, {}, false, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Select(c.selected);
    ASSERT_HR(S_OK, view_->put_ReadOnly(c.read_only ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_EQ(c.expected, State(view_.Get(), c.command));
  }
  // Without a diagram both cell commands are disabled.
  ASSERT_HR(S_OK, view_->put_ReadOnly(VARIANT_FALSE));
  ASSERT_HR(S_OK, view_->putref_Diagram(nullptr));
  EXPECT_EQ(1, State(view_.Get(), zlvCmdInsertCells));
  EXPECT_EQ(1, State(view_.Get(), zlvCmdDeleteCells));
}

// "Insertar Celdas" with nothing selected appends its columns at the right and its rows at the
// bottom; with one cell selected, "&Izquierda" and "&Arriba" insert at the cell's own column
// and row. Insert without exactly one selected object is the same command.
TEST_F(TableViewTest, InsertedCellsGoAtTheEndOrBesideTheSelectedCell) {
  struct Case {
    const char* name;
    ZViewCommand command;
    std::vector<std::string> selected;
    std::vector<int> radios;
    const char16_t* columns;
    const char16_t* rows;
    std::vector<std::string> grid;
  };
  const std::string logistica = Name("ou.logistica"), ruiz = Name("prs.ruiz");
  const std::string vigencia = "Vigencia: desde el 1 de marzo de 2024|||";
  const Case kCases[] = {
      {"appended",
       zlvCmdInsertCells,
       {},
       {},
       u"1",
       u"2",
       {"Zona|Responsable|Tarifa|Plazo|", "Norte|" + logistica + "|$ 1.200|48 h|",
        "Sur|" + ruiz + "|$ 1.450|72 h|", "Centro|" + logistica + "|$ 980|24 h|", vigencia + "|", "||||",
        "||||"}},
      {"left of and above the cell",
       zlvCmdInsertCells,
       {"$ 1.450"},
       {216, 217},
       u"1",
       u"1",
       {"Zona|Responsable||Tarifa|Plazo", "Norte|" + logistica + "||$ 1.200|48 h", "||||",
        "Sur|" + ruiz + "||$ 1.450|72 h", "Centro|" + logistica + "||$ 980|24 h",
        "Vigencia: desde el 1 de marzo de 2024||||"}},
      {"insert with nothing selected",
       zlvCmdInsert,
       {},
       {},
       u"0",
       u"1",
       {"Zona|Responsable|Tarifa|Plazo", "Norte|" + logistica + "|$ 1.200|48 h",
        "Sur|" + ruiz + "|$ 1.450|72 h", "Centro|" + logistica + "|$ 980|24 h", vigencia, "|||"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RestoreTable();
    ShowTable();
    Select(c.selected);
    RespondToDialog(120, [&](HWND dialog) {
      for (int radio : c.radios) {
        const bool columns = radio == 215 || radio == 216;
        CheckRadioButton(dialog, columns ? 215 : 217, columns ? 216 : 218, radio);
      }
      SetNumber(dialog, 211, c.columns);
      SetNumber(dialog, 212, c.rows);
      Press(dialog, IDOK);
    });
    EXPECT_HR(S_OK, RunCommand(view_.Get(), c.command));
    EXPECT_EQ(c.grid, ServerGrid());
    ClearModalResponders();
  }
}

// Insert with exactly one object selected is the view base's insertion of objects into it
// (whose objects dialog is not there yet), not "Insertar Celdas".
TEST_F(TableViewTest, InsertWithOneCellSelectedInsertsObjectsIntoIt) {
  ShowTable();
  const std::string before = ServerContent();
  Select({"Plazo"});
  bool asked = false;
  RespondToDialog(120, [&](HWND dialog) {
    asked = true;
    Press(dialog, IDCANCEL);
  });
  EXPECT_HR(REGDB_E_CLASSNOTREG, RunCommand(view_.Get(), zlvCmdInsert));
  EXPECT_FALSE(asked);
  EXPECT_EQ(before, ServerContent());
}

// Two cells of one column delete that column once; two cells of two rows delete both rows,
// and Cancel changes nothing.
TEST_F(TableViewTest, DeletingCellsDeletesEachChosenColumnOrRowOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    int choice;  // the radio button, or IDCANCEL
    std::vector<std::string> grid;
  };
  const std::string logistica = Name("ou.logistica"), ruiz = Name("prs.ruiz");
  const Case kCases[] = {
      {"two cells of one column",
       {"$ 1.200", "$ 1.450"},
       219,
       {"Zona|Responsable|Plazo", "Norte|" + logistica + "|48 h", "Sur|" + ruiz + "|72 h",
        "Centro|" + logistica + "|24 h", "Vigencia: desde el 1 de marzo de 2024||"}},
      {"cells of two rows",
       {"Norte", "72 h"},
       220,
       {"Zona|Responsable|Tarifa|Plazo", "Centro|" + logistica + "|$ 980|24 h",
        "Vigencia: desde el 1 de marzo de 2024|||"}},
      {"cancelled",
       {"Norte"},
       IDCANCEL,
       {"Zona|Responsable|Tarifa|Plazo", "Norte|" + logistica + "|$ 1.200|48 h",
        "Sur|" + ruiz + "|$ 1.450|72 h", "Centro|" + logistica + "|$ 980|24 h",
        "Vigencia: desde el 1 de marzo de 2024|||"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RestoreTable();
    ShowTable();
    Select(c.selected);
    RespondToDialog(121, [&](HWND dialog) {
      if (c.choice == IDCANCEL) {
        Press(dialog, IDCANCEL);
        return;
      }
      CheckRadioButton(dialog, 219, 220, c.choice);
      Press(dialog, IDOK);
    });
    EXPECT_HR(c.choice == IDCANCEL ? S_FALSE : S_OK, RunCommand(view_.Get(), zlvCmdDeleteCells));
    EXPECT_EQ(c.grid, ServerGrid());
    ClearModalResponders();
  }
}

bool TableViewTest::OkEnabledWith(int dialog, const OkCase& c) {
  std::optional<bool> enabled;
  RespondToDialog(dialog, [&](HWND window) {
    SetNumber(window, 211, c.columns);
    SetNumber(window, 212, c.rows);
    enabled = OkEnabled(window);
    Press(window, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, RunCommand(view_.Get(), zlvCmdInsertCells));
  ClearModalResponders();
  EXPECT_TRUE(enabled.has_value());
  return enabled.value_or(false);
}

/// The texts of the two count edits of a dialog.
std::vector<std::u16string> Counts(HWND dialog) {
  std::vector<std::u16string> texts;
  for (int id : {211, 212}) {
    char16_t text[16] = {};
    GetDlgItemTextW(dialog, id, reinterpret_cast<LPWSTR>(text), 16);
    texts.push_back(text);
  }
  return texts;
}

// The OK button of "Insertar Celdas" wants a count of columns or of rows within 1 to 100 (the
// edits start at 0, with "&Derecha" and "A&bajo" checked); "Eliminar Celdas" starts with
// "&Columnas" checked. Cancel changes nothing.
TEST_F(TableViewTest, TheInsertCellsDialogsOkRule) {
  const OkCase kCases[] = {
      {u"0", u"0", false},  {u"1", u"0", true},   {u"100", u"0", true},  {u"101", u"0", false},
      {u"0", u"1", true},   {u"0", u"100", true}, {u"0", u"101", false}, {u"101", u"1", true},
      {u"-1", u"0", false}, {u"x", u"0", false},
  };
  ShowTable();
  const std::vector<std::string> before = ServerGrid();
  for (const OkCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << Utf16ToUtf8(c.columns) << " " << Utf16ToUtf8(c.rows));
    EXPECT_EQ(c.enabled, OkEnabledWith(120, c));
  }
  EXPECT_EQ(before, ServerGrid());

  std::vector<std::u16string> texts;
  std::vector<bool> checks;
  auto read = [&](HWND dialog) {
    if (GetDlgItem(dialog, 211)) texts = Counts(dialog);
    checks.push_back(OkEnabled(dialog));
    for (int id : {215, 216, 217, 218, 219, 220})
      if (GetDlgItem(dialog, id)) checks.push_back(IsDlgButtonChecked(dialog, id) == BST_CHECKED);
    Press(dialog, IDCANCEL);
  };
  RespondToDialog(120, read);
  RespondToDialog(121, read);
  Select({"Zona"});
  EXPECT_HR(S_FALSE, RunCommand(view_.Get(), zlvCmdInsertCells));
  EXPECT_HR(S_FALSE, RunCommand(view_.Get(), zlvCmdDeleteCells));
  EXPECT_EQ((std::vector<std::u16string>{u"0", u"0"}), texts);
  EXPECT_EQ((std::vector<bool>{false, true, false, false, true, true, true, false}), checks);
}

// On an empty table the command asks "Insertar Tabla" for a new table: both counts within 1
// to 100 (they start at 2), inserted at the first column and row.
TEST_F(TableViewTest, AnEmptyTableAsksForANewTable) {
  ShowTable();
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram_->get_Root(root.Out()));
  ComPtr<IZDgmTable> table;
  ASSERT_HR(S_OK, root->QueryInterface(IidOf<IZDgmTable>(), table.OutVoid()));
  ASSERT_HR(S_OK, table->DeleteCells(0, 100, 0, 0));
  ASSERT_HR(S_OK, diagram_->Flush());
  ShowTable();
  ASSERT_EQ(std::vector<std::string>{}, ServerGrid());

  const OkCase kCases[] = {
      {u"0", u"2", false},   {u"1", u"2", true},    {u"100", u"2", true},
      {u"101", u"2", false}, {u"2", u"0", false},   {u"2", u"1", true},
      {u"2", u"100", true},  {u"2", u"101", false}, {u"100", u"100", true},
  };
  for (const OkCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << Utf16ToUtf8(c.columns) << " " << Utf16ToUtf8(c.rows));
    EXPECT_EQ(c.enabled, OkEnabledWith(119, c));
  }
  EXPECT_EQ(std::vector<std::string>{}, ServerGrid());

  std::vector<std::u16string> texts;
  bool enabled = false;
  RespondToDialog(119, [&](HWND dialog) {
    const std::string path = UiTestOutputDir() + "/table_dialog_119.png";
    EXPECT_TRUE(SaveWindowScreenPng(dialog, path.c_str()));
    texts = Counts(dialog);
    enabled = OkEnabled(dialog);
    SetNumber(dialog, 211, u"3");
    Press(dialog, IDOK);
  });
  EXPECT_HR(S_OK, RunCommand(view_.Get(), zlvCmdInsertCells));
  EXPECT_EQ((std::vector<std::u16string>{u"2", u"2"}), texts);
  EXPECT_TRUE(enabled);
  EXPECT_EQ((std::vector<std::string>{"||", "||"}), ServerGrid());
}

// "Ayuda" opens the program's help file at each dialog's context.
TEST_F(TableViewTest, TheDialogsHelpOpensTheProgramsHelpFile) {
  ShowTable();
  char16_t program[4096] = {};
  const DWORD length = GetModuleFileName(nullptr, program, 4096);
  ASSERT_GT(length, 0u);
  std::u16string expected_file(program, length);
  expected_file += u".chm";
  // The requests are what is looked at: no help file is opened (nor said to be missing).
  const HelpHandler previous = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
  struct Case {
    int dialog;
    ZViewCommand command;
    DWORD context;
  };
  for (const Case& c : {Case{120, zlvCmdInsertCells, 0x50010}, Case{121, zlvCmdDeleteCells, 0x50011}}) {
    SCOPED_TRACE(c.dialog);
    ClearHelpRequests();
    Select({"Zona"});
    RespondToDialog(c.dialog, [&](HWND dialog) {
      const std::string path = UiTestOutputDir() + "/table_dialog_" + std::to_string(c.dialog) + ".png";
      EXPECT_TRUE(SaveWindowScreenPng(dialog, path.c_str()));
      Press(dialog, IDHELP);
      Press(dialog, IDCANCEL);
    });
    EXPECT_HR(S_FALSE, RunCommand(view_.Get(), c.command));
    const std::vector<HelpRequest> requests = HelpRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(expected_file, requests[0].file);
    EXPECT_EQ(HH_HELP_CONTEXT, requests[0].command);
    EXPECT_EQ(c.context, requests[0].data);
    ClearModalResponders();
  }
  SetHelpHandler(previous);
}

TEST_F(TableViewTest, TheDragOverEffectFollowsTheKeys) {
  ShowTable();
  ComPtr<IDropTarget> target;
  ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
  struct Case {
    DWORD keys;
    DWORD effect;
  };
  const Case kCases[] = {
      {0, DROPEFFECT_COPY},
      {MK_CONTROL, DROPEFFECT_COPY},
      {MK_SHIFT, DROPEFFECT_MOVE},
      {MK_ALT, DROPEFFECT_NONE},
      {MK_SHIFT | MK_ALT, DROPEFFECT_COPY},
      {MK_SHIFT | MK_CONTROL, DROPEFFECT_NONE},
  };
  POINT middle{200, 150};
  ClientToScreen(window_, &middle);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    DWORD effect = 99;
    EXPECT_HR(S_OK, target->DragOver(c.keys, POINTL{middle.x, middle.y}, &effect));
    EXPECT_EQ(c.effect, effect);
  }
}

// A text cell dropped on a text cell gives it its text; an object cell dropped on a text cell
// puts the object there; an object cell takes nothing.
TEST_F(TableViewTest, DropsGoIntoTextCellsOnly) {
  struct Case {
    const char* name;
    std::string dragged;
    std::string target;
    DWORD effect;
    std::string first_row;
  };
  const Case kCases[] = {
      {"text on text", "Norte", "Plazo", DROPEFFECT_COPY, "Zona|Responsable|Tarifa|Norte"},
      {"an object on text", Name("prs.ruiz"), "Plazo", DROPEFFECT_COPY,
       "Zona|Responsable|Tarifa|" + Name("prs.ruiz")},
      {"text on an object", "Zona", Name("ou.logistica"), DROPEFFECT_NONE, "Zona|Responsable|Tarifa|Plazo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RestoreTable();
    ShowTable();
    Select({c.dragged});
    const std::vector<Placed> placed = PlacedObjects(view_.Get());
    const Placed* target_cell = Find(placed, c.target);
    ASSERT_TRUE(target_cell);
    POINT at{(target_cell->rect.left + target_cell->rect.right) / 2,
             (target_cell->rect.top + target_cell->rect.bottom) / 2};
    ClientToScreen(window_, &at);
    ComPtr<IDropTarget> target;
    ComPtr<IDataObject> data;
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IDropTarget>(), target.OutVoid()));
    ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IDataObject>(), data.OutVoid()));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_HR(S_OK, target->Drop(data.Get(), 0, POINTL{at.x, at.y}, &effect));
    EXPECT_EQ(c.effect, effect);
    ASSERT_HR(S_OK, diagram_->Flush());
    EXPECT_EQ(c.first_row, ServerGrid()[0]);
  }
}

// ---- Edge cases over small XML diagram documents (read-only views: no headings).

class TableViewDocumentTest : public ViewTest {
 protected:
  /// A hosted table view over a document whose root holds the rows; each row a list of cells
  /// written as ZObject bodies.
  ComPtr<IZViewDiagram> ShowDocument(const std::string& name,
                                     const std::vector<std::vector<std::string>>& rows) {
    std::string xml = "<?xml version='1.0'?><ZDiagram State='S1'><Name>Tabla</Name><ZObject Key='root'>";
    int key = 0;
    for (const auto& row : rows) {
      xml += "<ZObject Key='r" + std::to_string(key++) + "'>";
      for (const std::string& cell : row)
        xml += "<ZObject Key='c" + std::to_string(key++) + "'>" + cell + "</ZObject>";
      xml += "</ZObject>";
    }
    xml += "</ZObject></ZDiagram>";
    const std::string path = UiTestOutputDir() + "/" + name + ".xml";
    std::ofstream(path) << xml;
    ComPtr<IZViewDiagram> view = Host(CLSID_ZViewDgmTable, RECT{0, 0, 400, 300});
    EXPECT_HR(S_OK, view->put_FillColor(RGB(255, 255, 255)));
    EXPECT_HR(S_OK, view->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()));
    PumpUntilIdle();
    return view;
  }
  static std::string Text(const std::string& text) { return "<Text>" + text + "</Text>"; }
  static std::string Span(int x, int y) {
    return "<ZPoint><X>" + std::to_string(x) + "</X><Y>" + std::to_string(y) + "</Y></ZPoint>";
  }
};

// A 3 x 3 table without widths, whose first cell spans (1, 1): the three places under it are
// not drawn, it is two columns wide and reaches the bottom of the second row.
TEST_F(TableViewDocumentTest, ASpanCoversItsPlacesAndReachesItsLastRow) {
  ComPtr<IZViewDiagram> view = ShowDocument("table_span", {{Text("a") + Span(1, 1), Text("b"), Text("c")},
                                                           {Text("d"), Text("e"), Text("f")},
                                                           {Text("g"), Text("h"), Text("i")}});
  LONG width = 0;
  EXPECT_HR(S_OK, view->get_DiagramWidth(&width));
  EXPECT_EQ(150, width);
  EXPECT_FALSE(HeaderOf(WindowOf(view.Get())));
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  std::vector<std::string> texts;
  for (const Placed& item : placed) texts.push_back(item.text);
  EXPECT_EQ((std::vector<std::string>{"c", "a", "f", "g", "h", "i"}), texts)
      << "cells by the row they end in";
  const Placed* a = Find(placed, "a");
  ASSERT_TRUE(a && Find(placed, "f") && Find(placed, "g"));
  EXPECT_EQ(0, a->rect.top);
  EXPECT_EQ(100, a->rect.right);
  EXPECT_EQ(Find(placed, "f")->rect.bottom, a->rect.bottom);
  EXPECT_EQ(Find(placed, "f")->rect.bottom, Find(placed, "g")->rect.top);
  const std::string path = UiTestOutputDir() + "/table_span.png";
  EXPECT_TRUE(SaveWindowScreenPng(WindowOf(view.Get()), path.c_str()));
}

// Spans past the last column or row cover only the places inside the table; the widest CX of
// a column is its width; alignments 1 and 2 centre and right-align; a cell with an identifier
// is an object cell.
TEST_F(TableViewDocumentTest, SpansStayInsideAndWidthsAndAlignmentsComeFromTheCells) {
  ComPtr<IZViewDiagram> view = ShowDocument(
      "table_edges", {{Text("a"), Text("b") + Span(9, 0), Text("c")},
                      {Text("d") + "<ZLayout><Alignment>1</Alignment></ZLayout>",
                       Text("e") + "<ZSize><CX>80</CX></ZSize><ZLayout><Alignment>2</Alignment></ZLayout>",
                       Text("f") + "<Id>{00000000-0000-0000-0000-000000000001}</Id>" + Span(4, 7)}});
  LONG width = 0;
  EXPECT_HR(S_OK, view->get_DiagramWidth(&width));
  EXPECT_EQ(180, width);
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  ASSERT_EQ(5u, placed.size());
  const Placed* b = Find(placed, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(50, b->rect.left);
  EXPECT_EQ(180, b->rect.right);
  EXPECT_FALSE(Find(placed, "c"));
  struct Case {
    const char* text;
    LONG flags;
    LONG left, right;
  };
  const Case kCases[] = {
      {"d", kTextCellFlags | 0x200, 0, 50},
      {"e", kTextCellFlags | 0x400, 50, 130},
      {"f", kObjectCellFlags, 130, 180},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Placed* cell = Find(placed, c.text);
    ASSERT_TRUE(cell);
    EXPECT_EQ(c.flags, cell->flags);
    EXPECT_EQ(c.left, cell->rect.left);
    EXPECT_EQ(c.right, cell->rect.right);
  }
}

// Widths stored near the 32-bit limit neither wrap the table's width nor the heading's: each
// column is held to the elements' coordinate range.
TEST_F(TableViewDocumentTest, HugeStoredWidthsAreHeldWithinTheCoordinateRange) {
  const std::string huge = "<ZSize><CX>2000000000</CX></ZSize>";
  ComPtr<IZViewDiagram> view =
      ShowDocument("table_huge", {{Text("a") + huge, Text("b") + huge, Text("c") + huge}});
  ASSERT_TRUE(view);
  LONG width = 0;
  EXPECT_HR(S_OK, view->get_DiagramWidth(&width));
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 1 << 28);
  const std::vector<Placed> placed = PlacedObjects(view.Get());
  ASSERT_EQ(3u, placed.size());
  for (const Placed& cell : placed) EXPECT_LE(cell.rect.left, cell.rect.right) << cell.text;
}

// A table without rows, or whose first row has no cells, places nothing.
TEST_F(TableViewDocumentTest, AnEmptyTablePlacesNothing) {
  for (const auto& rows :
       {std::vector<std::vector<std::string>>{}, std::vector<std::vector<std::string>>{{}}}) {
    ComPtr<IZViewDiagram> view = ShowDocument("table_empty", rows);
    LONG width = -1, height = -1;
    EXPECT_HR(S_OK, view->get_DiagramWidth(&width));
    EXPECT_HR(S_OK, view->get_DiagramHeight(&height));
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    EXPECT_TRUE(PlacedObjects(view.Get()).empty());
  }
}

}  // namespace
}  // namespace zctldgm_test
