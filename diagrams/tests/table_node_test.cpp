// The Table diagram over the sample's table of rates on the stand-in server: object and text
// cells, spans, objects dropped into cells, changes of shape, fonts, and what is written back
// to the server after the flush.
#include "diagrams/src/table_node.h"

#include "platform/com/font.h"
#include "platform/com/stream.h"
#include "testing/scoped_env.h"
#include "node_test_support.h"

namespace zdiagram_test {
namespace {

using zelvo::kbserver::kAdminStateId;
using zelvo::zdiagram::BuildTableRoot;

// Drives a table's node tree through its COM interfaces, then checks the content and relation
// records that the server holds. Root builds a tree whose children are rows and whose
// grandchildren are cells; Cell and As lead from there to the interface under test. A test
// flushes, directly or through ServerGrid, before it looks at the server's copy, and builds a new
// Root to read the result back. Unusual stored attributes are planted with SetAttributeOnServer
// before Root is called. The constant below is the refusal expected when a drop does not fit its
// cell.
constexpr HRESULT kCellTaken = static_cast<HRESULT>(0xC1000023u);

class TableNodeTest : public DiagramTest {
 protected:
  /// A new Table diagram of the rates table and its root.
  ComPtr<IZDgmObject> Root() {
    // Each call replaces diagram_, so the fixture holds only the diagram of the latest root.
    // ServerGrid calls Root too, which is why tests that go on editing after it build a fresh root
    // first.
    diagram_ = NewDiagram();
    diagram_->type_name = u"ZDgmTable";
    diagram_->pass_type_name = false;
    diagram_->relation_classes = {ZIdKey(".rinvoke")};
    EXPECT_HR(S_OK, diagram_->CreateFromObject(Get("dc.tarifas").Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, BuildTableRoot(Get("dc.tarifas").Get(), diagram_->content(), &root));
    return root;
  }
  // Serves both levels of the tree: given the root it lists the rows, given a row it lists the
  // cells.
  static ComPtr<IZDgmObjects> ChildList(IZDgmObject* node) {
    ComPtr<IZDgmBrowser> browser;
    EXPECT_HR(S_OK, node->QueryInterface(browser.Out()));
    ComPtr<IZDgmObjects> children;
    EXPECT_HR(S_OK, browser->get_Children(children.Out()));
    return children;
  }
  static LONG CountOf(IZDgmObject* node) {
    // Starting from -1 keeps a failed count apart from an empty list, and a loop bounded by it
    // does not run.
    LONG count = -1;
    EXPECT_HR(S_OK, ChildList(node)->get_Count(&count));
    return count;
  }
  // Row and column count from zero. A missing row records a failure and gives a null cell instead
  // of being dereferenced, so callers that go on to use the cell may need to check it.
  static ComPtr<IZDgmObject> Cell(IZDgmObject* root, LONG row, LONG column) {
    ComPtr<IZDgmObject> row_node;
    EXPECT_HR(S_OK, ChildList(root)->get_Item(row, row_node.Out()));
    ComPtr<IZDgmObject> cell;
    if (row_node) {
      EXPECT_HR(S_OK, ChildList(row_node.Get())->get_Item(column, cell.Out()));
    }
    return cell;
  }
  // The object must not be null, since QueryInterface is called on it at once; an unsupported
  // interface records a failure and yields a null pointer.
  template <class I>
  static ComPtr<I> As(IUnknown* object) {
    ComPtr<I> as;
    EXPECT_HR(S_OK, object->QueryInterface(IidOf<I>(), as.OutVoid()));
    return as;
  }
  /// The grid as the server keeps it after a flush, read by a new diagram: each row's cell
  /// texts joined by "|".
  std::vector<std::string> ServerGrid() {
    // The flush has to come before the new root, so that the rows returned reflect what was
    // written back. An empty table gives an empty vector.
    EXPECT_HR(S_OK, ws_->Flush());
    ComPtr<IZDgmObject> root = Root();
    std::vector<std::string> rows;
    for (LONG r = 0; r < CountOf(root.Get()); ++r) {
      ComPtr<IZDgmObject> row_node;
      ChildList(root.Get())->get_Item(r, row_node.Out());
      std::string row;
      // The separator goes before every cell but the first, so empty cells still show: four empty
      // cells read "|||" and two read "|".
      for (LONG c = 0; c < CountOf(row_node.Get()); ++c) row += (c ? "|" : "") + TextOf(Cell(root.Get(), r, c).Get());
      rows.push_back(row);
    }
    return rows;
  }
  /// Replaces one cell's attribute in the server's content of the table.
  void SetAttributeOnServer(LONG row, LONG column, const char16_t* name, const char16_t* value) {
    ComPtr<IZXMLTable> table;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                     table.OutVoid()));
    // The edit starts from the server's text, not from a node tree, so it can store values that
    // the cell interfaces would refuse, such as a negative span. A tree built earlier is not
    // updated by it; call this before Root.
    const std::string content = ServerContent("dc.tarifas");
    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ULONG written = 0;
    ASSERT_HR(S_OK, stream->Write(content.data(), static_cast<ULONG>(content.size()), &written));
    // Writing leaves the position at the end of the stream, and Load would find nothing to read
    // without going back to the start.
    ASSERT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    ASSERT_HR(S_OK, table->Load(stream.Get()));
    ASSERT_HR(S_OK, table->SetAttribute(row, column, Bstr(name).Get(), Variant(value)));
    ComPtr<IStream> saved;
    ASSERT_HR(S_OK, table->Save(saved.Out()));
    ASSERT_HR(S_OK, Edit(Get("dc.tarifas").Get())->SetContent(saved.Get()));
    ASSERT_HR(S_OK, ws_->Flush());
  }
  /// The name of a sample object in display form 1, as the cells show it.
  std::string Name(const char* key) {
    Bstr name;
    EXPECT_HR(S_OK, Get(key)->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
    return Utf8(name.Get());
  }
  bool RelationDeleted(const char* key) {
    // Deletion leaves the record in place with a nonzero delete_date. A record that cannot be
    // found counts as not deleted, and the answer reflects the server, so flush first.
    auto record = server_.Find(SampleId(key), kAdminStateId);
    return record && record->delete_date != 0;
  }

  ComPtr<TestDiagram> diagram_;
};

TEST_F(TableNodeTest, ObjectAndTextCells) {
  ComPtr<IZDgmObject> root = Root();
  EXPECT_EQ(5, CountOf(root.Get()));
  struct Case {
    LONG row, column;
    std::string text;
    bool object;
  };
  // The kind of cell decides two results: an object cell answers S_FALSE to get_Multiline and has
  // a user object, while a text cell answers S_OK and has none. The empty cell at row 4, column 3
  // counts as text, and it is still in the tree although the span from column 0 covers it.
  const Case kCases[] = {
      {0, 0, "Zona", false},
      {1, 1, Name("ou.logistica"), true},
      {2, 1, Name("prs.ruiz"), true},
      {2, 2, "$ 1.450", false},
      {4, 0, "Vigencia: desde el 1 de marzo de 2024", false},
      {4, 3, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ComPtr<IZDgmObject> cell = Cell(root.Get(), c.row, c.column);
    ASSERT_TRUE(cell);
    EXPECT_EQ(c.text, TextOf(cell.Get()));
    VARIANT_BOOL multiline = VARIANT_FALSE;
    EXPECT_HR(c.object ? S_FALSE : S_OK, cell->get_Multiline(&multiline));
    ComPtr<IZObject> user;
    EXPECT_HR(c.object ? S_OK : E_FAIL, cell->get_UserObject(user.Out()));
    Bstr key;
    EXPECT_HR(E_UNEXPECTED, cell->get_Key(key.Out()));
  }
  // The span of the last row's first cell and its fill colour; a missing one is white.
  tagPOINT span{};
  EXPECT_HR(S_OK, As<IZPoint>(Cell(root.Get(), 4, 0).Get())->GetPoint(&span));
  EXPECT_EQ(3, span.x);
  OLE_COLOR fill = 0;
  EXPECT_HR(S_OK, As<IZLayout>(Cell(root.Get(), 4, 0).Get())->get_FillColor(&fill));
  // 15790320 is 0xF0F0F0, a light grey.
  EXPECT_EQ(15790320u, fill);
  EXPECT_HR(S_OK, As<IZLayout>(Cell(root.Get(), 0, 0).Get())->get_FillColor(&fill));
  EXPECT_EQ(0xFFFFFFu, fill);
}

TEST_F(TableNodeTest, SpansStayInsideTheGrid) {
  // The grid has five rows and four columns. From cell (1, 1) at most 4 - 1 - 1 = 2 further
  // columns and 5 - 1 - 1 = 3 further rows can be covered, so the stored 5 and 9 are read as 2 and
  // 3.
  SetAttributeOnServer(1, 1, u"X", u"5");
  SetAttributeOnServer(1, 1, u"Y", u"9");
  SetAttributeOnServer(2, 0, u"X", u"-4");
  ComPtr<IZDgmObject> root = Root();
  tagPOINT span{};
  EXPECT_HR(S_OK, As<IZPoint>(Cell(root.Get(), 1, 1).Get())->GetPoint(&span));
  EXPECT_EQ(2, span.x);
  EXPECT_EQ(3, span.y);
  EXPECT_HR(S_OK, As<IZPoint>(Cell(root.Get(), 2, 0).Get())->GetPoint(&span));
  EXPECT_EQ(0, span.x) << "a negative span covers nothing";
  // Reading tolerates a negative span in stored content, but setting one is refused.
  EXPECT_HR(E_INVALIDARG, As<IZPoint>(Cell(root.Get(), 2, 0).Get())->SetPoint(tagPOINT{-1, 0}));
}

TEST_F(TableNodeTest, AWiderSpanEmptiesTheCellsItNewlyCovers) {
  // Norte's row: Norte | Logística | $ 1.200 | 48 h; the span from 0 to 2 covers cells 1 and 2.
  ComPtr<IZDgmObject> root = Root();
  EXPECT_HR(S_OK, As<IZPoint>(Cell(root.Get(), 1, 0).Get())->SetPoint(tagPOINT{2, 0}));
  // Covered cells lose their contents but keep their places in the row, so "48 h" remains the
  // fourth cell.
  const std::vector<std::string> grid = ServerGrid();
  ASSERT_EQ(5u, grid.size());
  EXPECT_EQ("Norte|||48 h", grid[1]);
  // Logística is still named by Centro's row, so its relation stays.
  EXPECT_EQ("Centro|" + Name("ou.logistica") + "|$ 980|24 h", grid[3]);
  EXPECT_FALSE(RelationDeleted("inv.tarifas.logistica"));
}

TEST_F(TableNodeTest, ARelationGoesWithTheLastCellThatNamesIt) {
  // Centro names Logística in the braced form; the count finds it all the same.
  OLECHAR braced[40] = {};
  // The ZID attribute of an object cell holds the relation's identifier, not that of the object
  // shown; the cell's text is the name of the object at the relation's other end. The braced form
  // takes 38 characters and a terminator, which fits the buffer of 40.
  StringFromGUID2(SampleId("inv.tarifas.logistica"), braced, 40);
  SetAttributeOnServer(3, 1, u"ZID", braced);
  ComPtr<IZDgmObject> root = Root();
  EXPECT_EQ(Name("ou.logistica"), TextOf(Cell(root.Get(), 3, 1).Get()));
  // The two deletions differ in what is left: Centro's cell still names the relation to Logística,
  // while no other cell names the one to Ruiz. Only the second relation may therefore be deleted.
  EXPECT_HR(S_OK, As<IZDgmNode>(Cell(root.Get(), 1, 1).Get())->DeleteObject());
  EXPECT_HR(S_OK, As<IZDgmNode>(Cell(root.Get(), 2, 1).Get())->DeleteObject());
  const std::vector<std::string> grid = ServerGrid();
  EXPECT_EQ("Norte||$ 1.200|48 h", grid[1]);
  EXPECT_EQ("Sur||$ 1.450|72 h", grid[2]);
  EXPECT_FALSE(RelationDeleted("inv.tarifas.logistica"));
  EXPECT_TRUE(RelationDeleted("inv.tarifas.ruiz"));
}

TEST_F(TableNodeTest, DroppedObjectsFillEmptyCellsOneAtATime) {
  ComPtr<IZDgmObject> root = Root();
  // The nodes to drop: two cells' objects.
  ComPtr<IZDgmObjects> two;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                   two.OutVoid()));
  ASSERT_HR(S_OK, two->Add(Cell(root.Get(), 1, 1).Get()));
  ASSERT_HR(S_OK, two->Add(Cell(root.Get(), 2, 1).Get()));
  ComPtr<IZDgmNode> plazo = As<IZDgmNode>(Cell(root.Get(), 0, 3).Get());
  // Clearing the thread's error information first means that the S_OK from GetErrorInfo below can
  // only come from error information set by the refused insert.
  SetErrorInfo(0, nullptr);
  // The target holds only text, so it is the number of dropped nodes that causes the refusal; a
  // single node is accepted by the same cell further down.
  EXPECT_HR(kCellTaken, plazo->InsertObjects(two.Get(), nullptr, 0));
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_HR(kCellTaken, As<IZDgmNode>(Cell(root.Get(), 1, 1).Get())->InsertObjects(two.Get(), nullptr, 0));
  const std::string header = ServerGrid()[0];
  EXPECT_EQ("Zona|Responsable|Tarifa|Plazo", header) << "nothing changed";

  // One object into a text cell: the relation from the table is made, the text goes.
  root = Root();
  ComPtr<IZDgmObjects> one;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                   one.OutVoid()));
  // The dropped node is itself a cell of this table. What gets inserted is the object it shows, so
  // the header's last cell ends up with the same name as the cell in row 2.
  ASSERT_HR(S_OK, one->Add(Cell(root.Get(), 2, 1).Get()));
  EXPECT_HR(S_OK, As<IZDgmNode>(Cell(root.Get(), 0, 3).Get())->InsertObjects(one.Get(), nullptr, 0));
  EXPECT_EQ("Zona|Responsable|Tarifa|" + Name("prs.ruiz"), ServerGrid()[0]);
}

TEST_F(TableNodeTest, CellsMadeBeforeAChangeOfShapeRefuseChanges) {
  ComPtr<IZDgmObject> root = Root();
  ComPtr<IZDgmObject> cell = Cell(root.Get(), 1, 0);
  // Inserts one row before row 0 and no columns. The cell fetched above was in row 1, which is now
  // the header row, so a write by its old position would land in the wrong row; both its text and
  // its size refuse changes.
  EXPECT_HR(S_OK, As<IZDgmTable>(root.Get())->InsertCells(0, 1, 0, 0));
  EXPECT_HR(E_UNEXPECTED, cell->put_Text(Bstr(u"Oeste").Get()));
  EXPECT_HR(E_UNEXPECTED, As<IZSize>(cell.Get())->put_CX(40));
  const std::vector<std::string> grid = ServerGrid();
  ASSERT_EQ(6u, grid.size());
  EXPECT_EQ("|||", grid[0]);
  EXPECT_EQ("Zona|Responsable|Tarifa|Plazo", grid[1]);
  EXPECT_EQ("Norte|" + Name("ou.logistica") + "|$ 1.200|48 h", grid[2]);
}

TEST_F(TableNodeTest, AWholeTableDeletedIsWrittenAsAnEmptyTable) {
  ComPtr<IZDgmObject> root = Root();
  // The count of 100 goes past the five rows and is accepted, removing all of them.
  EXPECT_HR(S_OK, As<IZDgmTable>(root.Get())->DeleteCells(0, 100, 0, 0));
  EXPECT_TRUE(ServerGrid().empty());
  EXPECT_NE(std::string::npos, ServerContent("dc.tarifas").find("<TABLE/>"));
  // The empty table can be filled again.
  root = Root();
  // With no rows left there is no width to take over, so the call gives both one row and two
  // columns; the result is a single row of two empty cells.
  EXPECT_HR(S_OK, As<IZDgmTable>(root.Get())->InsertCells(0, 1, 0, 2));
  EXPECT_EQ((std::vector<std::string>{"|"}), ServerGrid());
}

TEST_F(TableNodeTest, ContentThatIsNoTableIsLeftAsItIs) {
  // One text is well-formed XML of another kind and the other does not parse. Both still give a
  // root, but one without rows that refuses changes of shape, unlike the empty table above, which
  // can be filled again. The flush must then leave the content exactly as it was.
  for (const std::string& content : {std::string("<Informe><Linea>Sin tabla</Linea></Informe>"),
                                     std::string("no es XML <<<")}) {
    SCOPED_TRACE(content);
    SetContent(Get("dc.tarifas").Get(), content);
    ComPtr<IZDgmObject> root = Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(0, CountOf(root.Get()));
    EXPECT_HR(E_UNEXPECTED, As<IZDgmTable>(root.Get())->InsertCells(0, 1, 0, 1));
    EXPECT_HR(E_UNEXPECTED, As<IZDgmTable>(root.Get())->DeleteCells(0, 1, 0, 1));
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(content, ServerContent("dc.tarifas"));
  }
}

TEST_F(TableNodeTest, FontsRoundTripInEveryLocale) {
  zelvo::testing::ScopedLocale locale("es_AR.UTF-8");
  ComPtr<IZDgmObject> root = Root();
  ComPtr<IZLayout> layout = As<IZLayout>(Cell(root.Get(), 0, 0).Get());
  // A cell without all six attributes has the default font.
  ComPtr<IFontDisp> font_disp;
  ASSERT_HR(S_OK, layout->get_Font(font_disp.Out()));
  ComPtr<IFont> font = As<IFont>(font_disp.Get());
  Bstr face;
  CY size{};
  // Starting from TRUE makes the check for a plain face meaningful, since the getter has to write
  // FALSE for it to pass.
  BOOL bold = TRUE;
  EXPECT_HR(S_OK, font->get_Name(face.Out()));
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_HR(S_OK, font->get_Bold(&bold));
  EXPECT_EQ("Arial", Utf8(face.Get()));
  EXPECT_EQ(80000, size.int64);
  EXPECT_FALSE(bold);

  // The size is 10.5 points in ten-thousandths, and the weight of 700 is what makes the font bold.
  // The last three flags are italic, underline and strikethrough, in that order.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Verdana"), CY{.int64 = 105000}, 700, 0, TRUE, FALSE, TRUE};
  ComPtr<IFontDisp> chosen;
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), chosen.OutVoid()));
  EXPECT_HR(E_INVALIDARG, layout->putref_Font(nullptr));
  ASSERT_HR(S_OK, layout->put_Font(chosen.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  // The stored size keeps its point although the active locale uses a comma.
  EXPECT_NE(std::string::npos, ServerContent("dc.tarifas").find("Size=\"10.50\""));

  root = Root();
  font_disp.Reset();
  ASSERT_HR(S_OK, As<IZLayout>(Cell(root.Get(), 0, 0).Get())->get_Font(font_disp.Out()));
  font = As<IFont>(font_disp.Get());
  // Each flag starts as the opposite of the value expected, so a getter that wrote nothing would
  // be noticed.
  BOOL italic = FALSE;
  BOOL strikethrough = FALSE;
  BOOL underline = TRUE;
  face = Bstr();
  EXPECT_HR(S_OK, font->get_Name(face.Out()));
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_HR(S_OK, font->get_Bold(&bold));
  EXPECT_HR(S_OK, font->get_Italic(&italic));
  EXPECT_HR(S_OK, font->get_Strikethrough(&strikethrough));
  EXPECT_HR(S_OK, font->get_Underline(&underline));
  EXPECT_EQ("Verdana", Utf8(face.Get()));
  EXPECT_EQ(105000, size.int64);
  EXPECT_TRUE(bold && italic && strikethrough);
  EXPECT_FALSE(underline);
}

TEST_F(TableNodeTest, LayoutValuesAreWrittenBack) {
  ComPtr<IZDgmObject> root = Root();
  ComPtr<IZDgmObject> cell = Cell(root.Get(), 2, 2);
  EXPECT_HR(S_OK, As<IZLayout>(cell.Get())->put_ForeColor(0x0000FF));
  EXPECT_HR(S_OK, As<IZLayout>(cell.Get())->put_Alignment(2));
  EXPECT_HR(S_OK, As<IZSize>(cell.Get())->put_CX(120));
  // The refused width must leave the earlier one alone: 120 is read back at the end.
  EXPECT_HR(E_INVALIDARG, As<IZSize>(cell.Get())->put_CX(-1));
  LONG cy = 0;
  // A cell has a width but no height of its own.
  EXPECT_HR(E_UNEXPECTED, As<IZSize>(cell.Get())->get_CY(&cy));
  EXPECT_HR(S_OK, cell->put_Text(Bstr(u"$ 1.500").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  // A new tree is needed here, as the old cell could answer from values it still holds.
  root = Root();
  cell = Cell(root.Get(), 2, 2);
  OLE_COLOR fore = 0;
  SHORT alignment = 0;
  LONG cx = 0;
  EXPECT_HR(S_OK, As<IZLayout>(cell.Get())->get_ForeColor(&fore));
  EXPECT_HR(S_OK, As<IZLayout>(cell.Get())->get_Alignment(&alignment));
  EXPECT_HR(S_OK, As<IZSize>(cell.Get())->get_CX(&cx));
  EXPECT_EQ(0x0000FFu, fore);
  EXPECT_EQ(2, alignment);
  EXPECT_EQ(120, cx);
  EXPECT_EQ("$ 1.500", TextOf(cell.Get()));
}

}  // namespace
}  // namespace zdiagram_test
