// ZXMLTable: loading and saving table documents, the shapes Insert and Delete leave, cells,
// attributes and texts, FindCell's comparison, errors, registration and aggregation.
#include <string>
#include <vector>

#include "dgmdoc/tests/zxmldgm_test_support.h"
#include "platform/com/stream.h"
#include "testing/registry_sandbox.h"

namespace zxmldgm_test {
namespace {

using Strings = std::vector<std::string>;

// Write leaves the position at the end of the text, so the stream is wound back before it is
// returned; without that a reader would find nothing. TRUE lets the stream free its memory with
// its last reference.
ComPtr<IStream> StreamOf(const std::string& text) {
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ULONG written = 0;
  EXPECT_HR(S_OK, stream->Write(text.data(), static_cast<ULONG>(text.size()), &written));
  EXPECT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  return stream;
}

/// What stream holds from its position on.
std::string ReadAll(IStream* stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    // A read of zero bytes ends the loop, and so does a failed read, which leaves the text
    // gathered up to then.
    if (FAILED(stream->Read(buffer, sizeof(buffer), &read)) || read == 0) break;
    text.append(buffer, read);
  }
  return text;
}

/// A table document of rows of cells; each cell's text is its row and column ("12").
std::string Grid(int rows, int columns) {
  // Each text is two digits long only while both numbers stay at ten or below. Grid(3, 4) runs
  // from "00" to "23".
  std::string text = "<?xml version='1.0'?><TABLE>";
  for (int r = 0; r < rows; ++r) {
    text += "<TR>";
    for (int c = 0; c < columns; ++c) text += "<TD>" + std::to_string(r) + std::to_string(c) + "</TD>";
    text += "</TR>";
  }
  return text + "</TABLE>";
}

// Each test starts with a new table that has no document. Tests whose cases must not see each
// other's leftovers create a table per case; others load into table_ again, which replaces the
// document before.
class XmlTableTest : public ZxmldgmTest {
 protected:
  void SetUp() override {
    ZxmldgmTest::SetUp();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, table_.Out()));
  }
  void TearDown() override {
    // The table is released before the base class tears down, the reverse of the order in SetUp.
    table_.Reset();
    ZxmldgmTest::TearDown();
  }

  // The temporary stream lives until Load has returned, so its pointer is good for the whole call.
  HRESULT LoadText(IZXMLTable* table, const std::string& text) { return table->Load(StreamOf(text).Get()); }

  /// The table's rows as texts: each cell's text, "#" for a cell that does not exist, "_" for
  /// an empty one, joined by blanks.
  static Strings Shape(IZXMLTable* table) {
    // The column count is one number for the whole table, so a row with fewer cells shows "#" and
    // cells past the count do not show. With a count of 0, each row gives an empty string.
    LONG rows = 0, columns = 0;
    EXPECT_HR(S_OK, table->GetRows(&rows));
    EXPECT_HR(S_OK, table->GetColumns(&columns));
    Strings shape;
    for (LONG r = 0; r < rows; ++r) {
      std::string line;
      for (LONG c = 0; c < columns; ++c) {
        Bstr text;
        const HRESULT hr = table->GetText(r, c, text.Out());
        // A non-empty line means that a cell came before, because even an empty cell adds a
        // character.
        if (!line.empty()) line += " ";
        line += hr == E_INVALIDARG ? "#" : text.Length() ? Utf8(text.Get()) : "_";
      }
      shape.push_back(line);
    }
    return shape;
  }

  /// The document the table saves, as text; "<none>" when it saves none.
  static std::string SavedText(IZXMLTable* table) {
    ComPtr<IStream> saved;
    EXPECT_HR(S_OK, table->Save(saved.Out()));
    if (!saved) return "<none>";
    std::string text = ReadAll(saved.Get());
    // Line breaks go so that a search for neighbouring tags works wherever the writer breaks its
    // lines. Breaks inside a cell's text go as well.
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
  }

  /// The shape of what the table saves, read by a new table.
  Strings ShapeAfterReload(IZXMLTable* table) {
    // The saved stream is loaded without a seek, so this also requires Save to hand it out
    // positioned at its start.
    ComPtr<IStream> saved;
    EXPECT_HR(S_OK, table->Save(saved.Out()));
    if (!saved) return {"<none>"};
    ComPtr<IZXMLTable> again;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, again.Out()));
    EXPECT_HR(S_OK, again->Load(saved.Get()));
    return Shape(again.Get());
  }

  ComPtr<IZXMLTable> table_;
};

// Insert takes positions from 0 up to and including the count, where the count itself appends, and
// refuses others even when nothing is to be added. Delete refuses negative values but cuts its
// range to the table: from row 1, 100 rows are rows 1 and 2, and row 5 is simply nothing.
TEST_F(XmlTableTest, InsertAndDeleteShapesOfAThreeByFourTable) {
  // The numbers are a first row and a row count, then a first column and a column count. Both
  // pairs act in one call: deleting row 2 and columns from 3 on leaves 2 rows of 3 cells. An empty
  // shape means that no table is left.
  struct Case {
    const char* name;
    bool insert;
    LONG row, rows, column, columns;
    HRESULT hr;
    Strings shape;
  };
  // This is what Grid(3, 4) gives, and what a refused call must leave behind.
  const Strings kUnchanged = {"00 01 02 03", "10 11 12 13", "20 21 22 23"};
  const Case kCases[] = {
      {"a row before the second",
       true,
       1,
       1,
       0,
       0,
       S_OK,
       {"00 01 02 03", "_ _ _ _", "10 11 12 13", "20 21 22 23"}},
      {"a cell after the last column",
       true,
       0,
       0,
       4,
       1,
       S_OK,
       {"00 01 02 03 _", "10 11 12 13 _", "20 21 22 23 _"}},
      {"two cells before column 1",
       true,
       0,
       0,
       1,
       2,
       S_OK,
       {"00 _ _ 01 02 03", "10 _ _ 11 12 13", "20 _ _ 21 22 23"}},
      {"a row at the end with a new column first",
       true,
       3,
       1,
       0,
       1,
       S_OK,
       {"_ 00 01 02 03", "_ 10 11 12 13", "_ 20 21 22 23", "_ _ _ _ _"}},
      {"nothing at all", true, 3, 0, 4, 0, S_OK, kUnchanged},
      {"a row beyond the end", true, 4, 1, 0, 0, E_INVALIDARG, kUnchanged},
      {"a column beyond the end", true, 0, 0, 5, 1, E_INVALIDARG, kUnchanged},
      {"a negative row", true, -1, 1, 0, 0, E_INVALIDARG, kUnchanged},
      {"a negative count", true, 0, -1, 0, 0, E_INVALIDARG, kUnchanged},
      {"rows 1 and beyond", false, 1, 100, 0, 0, S_OK, {"00 01 02 03"}},
      {"the middle row", false, 1, 1, 0, 0, S_OK, {"00 01 02 03", "20 21 22 23"}},
      {"columns 1 and 2", false, 0, 0, 1, 2, S_OK, {"00 03", "10 13", "20 23"}},
      {"columns from 2 on, cut to the table", false, 0, 0, 2, 100, S_OK, {"00 01", "10 11", "20 21"}},
      {"the last row and the last column", false, 2, 1, 3, 5, S_OK, {"00 01 02", "10 11 12"}},
      {"rows beyond the end", false, 5, 1, 0, 0, S_OK, kUnchanged},
      {"a negative column", false, 0, 0, -1, 1, E_INVALIDARG, kUnchanged},
      {"every row", false, 0, 3, 0, 0, S_OK, {}},
      {"every column", false, 1, 0, 0, 4, S_OK, {}},
  };
  // A new table for each case keeps one case's changes out of the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZXMLTable> table;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, table.Out()));
    ASSERT_HR(S_OK, LoadText(table.Get(), Grid(3, 4)));
    if (c.insert)
      EXPECT_HR(c.hr, table->Insert(c.row, c.rows, c.column, c.columns));
    else
      EXPECT_HR(c.hr, table->Delete(c.row, c.rows, c.column, c.columns));
    // The table answers for the document as it now is, and the document says the same.
    EXPECT_EQ(c.shape, Shape(table.Get()));
    if (c.shape.empty())
      EXPECT_EQ("<none>", SavedText(table.Get())) << "the whole table goes with its document";
    else
      EXPECT_EQ(c.shape, ShapeAfterReload(table.Get()));
  }
}

TEST_F(XmlTableTest, InsertIntoANewTableMakesTheDocument) {
  EXPECT_HR(E_INVALIDARG, table_->Insert(1, 1, 0, 0)) << "a new table has only row 0";
  // The column position is checked although no columns are asked for.
  EXPECT_HR(E_INVALIDARG, table_->Insert(0, 1, 1, 0));
  // The refused calls must not leave an empty document behind.
  EXPECT_EQ("<none>", SavedText(table_.Get()));

  ASSERT_HR(S_OK, table_->Insert(0, 2, 0, 3));
  EXPECT_EQ((Strings{"_ _ _", "_ _ _"}), Shape(table_.Get()));
  const std::string saved = SavedText(table_.Get());
  // The search is for a part of the text, because an XML declaration may stand before the root
  // element.
  EXPECT_NE(std::string::npos, saved.find("<TABLE><TR><TD/><TD/><TD/></TR><TR><TD/><TD/><TD/></TR></TABLE>"))
      << saved;

  // The text marks the last cell, so the next insert shows where it goes: one row and one column
  // before it move it from (1, 2) to (2, 3).
  ASSERT_HR(S_OK, table_->SetText(1, 2, Bstr(u"fin")));
  ASSERT_HR(S_OK, table_->Insert(1, 1, 1, 1));
  EXPECT_EQ((Strings{"_ _ _ _", "_ _ _ _", "_ _ _ fin"}), Shape(table_.Get()))
      << "the new row has the new column too";

  // An empty TABLE is a table too.
  ComPtr<IZXMLTable> empty;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, empty.Out()));
  // Even with both counts 0, Insert creates the document, unlike a Delete of every row, which
  // removes it.
  ASSERT_HR(S_OK, empty->Insert(0, 0, 0, 0));
  EXPECT_NE(std::string::npos, SavedText(empty.Get()).find("<TABLE/>"));
}

TEST_F(XmlTableTest, InsertRefusesTablesTooLargeToMake) {
  ASSERT_HR(S_OK, LoadText(table_.Get(), Grid(2, 2)));
  // Two rows and 0x7FFFFFFF more are 2147483649, beyond what a LONG holds, and the same goes for
  // the columns. The second call asks for no rows, yet widening the two that exist meets the same
  // limit.
  EXPECT_HR(E_OUTOFMEMORY, table_->Insert(0, 0x7FFFFFFF, 0, 0x7FFFFFFF));
  EXPECT_HR(E_OUTOFMEMORY, table_->Insert(0, 0, 0, 0x7FFFFFFF));
  EXPECT_EQ((Strings{"00 01", "10 11"}), ShapeAfterReload(table_.Get())) << "nothing was added";
}

TEST_F(XmlTableTest, DeleteWithoutDocumentRaisesAnError) {
  // The constant is unsigned and above the largest HRESULT, hence the cast; its top bit makes it a
  // failure code.
  EXPECT_HR(static_cast<HRESULT>(0xC0400004u), table_->Delete(0, 1, 0, 1));
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread. The S_FALSE at the end of the test
  // therefore shows that the calls in between set no new one.
  ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
  ASSERT_TRUE(info);
  Bstr source;
  EXPECT_HR(S_OK, info->GetSource(source.Out()));
  EXPECT_NE(std::string::npos, Utf8(source.Get()).find("libZXMLDGM.so")) << Utf8(source.Get());

  // The other operations answer without error information.
  LONG row = 7, column = 7;
  EXPECT_HR(E_FAIL, table_->FindCell(Bstr(u"key"), Variant(u"x"), &row, &column));
  EXPECT_HR(E_INVALIDARG, table_->GetText(0, 0, Bstr().Out()));
  EXPECT_HR(S_FALSE, GetErrorInfo(0, info.Out()));
}

// Only TR children count as rows and only TD children as cells. With a last row of two cells, the
// third cell of a longer row is out of reach; with a last row of three, a row of one cell gives "a
// # #".
TEST_F(XmlTableTest, TheTableIsTheFirstTableElementAndItsLastRowGivesTheColumns) {
  struct Case {
    const char* name;
    std::string text;
    Strings shape;
  };
  const Case kCases[] = {
      {"names in any case", "<table><tr><td>a</td><Td>b</Td></tr></table>", {"a b"}},
      {"a shorter last row",
       "<TABLE><TR><TD>a</TD><TD>b</TD><TD>c</TD></TR><TR><TD>d</TD><TD>e</TD></TR></TABLE>",
       {"a b", "d e"}},
      {"a shorter first row",
       "<TABLE><TR><TD>a</TD></TR><TR><TD>b</TD><TD>c</TD><TD>d</TD></TR></TABLE>",
       {"a # #", "b c d"}},
      {"other nodes beside rows and cells",
       "<TABLE><!-- c --><CAPTION>t</CAPTION><TR><TH>h</TH><TD>a</TD></TR>x<TR><TD>b</TD></TR></TABLE>",
       {"a", "b"}},
      {"the first table inside another element",
       "<HTML><BODY><P>p</P><TABLE><TR><TD>first</TD></TR></TABLE><TABLE><TR><TD>second</TD></TR></TABLE>"
       "</BODY></HTML>",
       {"first"}},
      {"no table", "<TABLA><TR><TD>a</TD></TR></TABLA>", {}},
      {"a table with no rows", "<TABLE/>", {}},
  };
  // The same table is loaded for each case, so a shape must owe nothing to the document before it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK, LoadText(table_.Get(), c.text));
    EXPECT_EQ(c.shape, Shape(table_.Get()));
    // An empty shape alone could also mean that there is no document; the saved text tells the two
    // apart.
    EXPECT_NE("<none>", SavedText(table_.Get())) << "the document is kept";
  }
}

TEST_F(XmlTableTest, LoadRefusesWhatIsNotADocumentAndReadsNoExternalEntity) {
  EXPECT_HR(E_INVALIDARG, table_->Load(nullptr));
  // A good document comes first, so that the failed load is seen to drop it rather than leave the
  // old table standing.
  ASSERT_HR(S_OK, LoadText(table_.Get(), Grid(1, 1)));
  // The row is not closed, so the text is not well-formed XML.
  EXPECT_HR(E_FAIL, LoadText(table_.Get(), "<TABLE><TR><TD>a</TD></TABLE>"));
  EXPECT_EQ(Strings{}, Shape(table_.Get()));
  EXPECT_EQ("<none>", SavedText(table_.Get())) << "a table that did not load keeps no document";

  const std::string secret = WriteFile("secret.txt", "secreto");
  const HRESULT hr =
      LoadText(table_.Get(), "<?xml version='1.0'?><!DOCTYPE TABLE [<!ENTITY s SYSTEM 'file://" + secret +
                                 "'>]><TABLE><TR><TD>&s;</TD></TR></TABLE>");
  // Either answer will do: the load may fail, or it may succeed with the entity left without the
  // file's text. What must not appear is the file's word in a cell.
  if (SUCCEEDED(hr)) {
    for (const std::string& line : Shape(table_.Get())) EXPECT_EQ(std::string::npos, line.find("secreto"));
  }
}

TEST_F(XmlTableTest, CellsKeepAttributesAndTexts) {
  ASSERT_HR(S_OK, LoadText(table_.Get(),
                           "<TABLE><TR><TD key='k1' Span='2'>uno</TD><TD>dos<B>!</B></TD></TR>"
                           "<TR><TD>tres</TD><TD/></TR><TR><TD>cuatro</TD></TR></TABLE>"));
  LONG columns = 0;
  EXPECT_HR(S_OK, table_->GetColumns(&columns));
  // The last row has one cell, so the count is 1 although the rows above have two.
  EXPECT_EQ(1, columns);
  // Without the last row, of one cell, the table has two columns at once.
  ASSERT_HR(S_OK, table_->Delete(2, 1, 0, 0));
  EXPECT_HR(S_OK, table_->GetColumns(&columns));
  EXPECT_EQ(2, columns);
  Variant value;
  EXPECT_HR(S_OK, table_->GetAttribute(0, 0, Bstr(u"key"), value.Out()));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ("k1", Utf8(value.bstrVal));
  EXPECT_HR(E_FAIL, table_->GetAttribute(0, 0, Bstr(u"KEY"), value.Out()))
      << "attribute names keep their case";
  // The variant held "k1" from the call before; after a failure it is empty and not stale.
  EXPECT_EQ(VT_EMPTY, value.vt);

  // The number replaces the text '2' and is kept as text itself: after the reload it reads "3".
  ASSERT_HR(S_OK, table_->SetAttribute(0, 0, Bstr(u"Span"), Variant(LONG{3})));
  ASSERT_HR(S_OK, table_->SetAttribute(0, 0, Bstr(u"BackColor"), Variant(u"#ff0000")));
  // The string is taken as characters, not as markup, and replaces all the cell held, the B
  // element's "!" included.
  ASSERT_HR(S_OK, table_->SetText(0, 1, Bstr(u"dos & <dos>")));
  Bstr text;
  ASSERT_HR(S_OK, table_->GetText(0, 1, text.Out()));
  EXPECT_EQ("dos & <dos>", Utf8(text.Get()));

  // Cells beyond the column count do not exist.
  struct Cell {
    LONG row, column;
  };
  // After the delete the table has 2 rows and 2 columns, so {0, 2} and {2, 0} lie just past its
  // edges and the other two just before them.
  for (const Cell& cell : {Cell{0, 2}, Cell{2, 0}, Cell{-1, 0}, Cell{0, -1}}) {
    SCOPED_TRACE(testing::Message() << cell.row << "," << cell.column);
    EXPECT_HR(E_INVALIDARG, table_->GetText(cell.row, cell.column, text.Out()));
    EXPECT_FALSE(text);
    EXPECT_HR(E_INVALIDARG, table_->SetText(cell.row, cell.column, Bstr(u"x")));
    EXPECT_HR(E_INVALIDARG, table_->GetAttribute(cell.row, cell.column, Bstr(u"key"), value.Out()));
    EXPECT_HR(E_INVALIDARG, table_->SetAttribute(cell.row, cell.column, Bstr(u"key"), Variant(u"x")));
  }
  EXPECT_HR(E_POINTER, table_->GetText(0, 0, nullptr));
  EXPECT_HR(E_POINTER, table_->GetAttribute(0, 0, Bstr(u"key"), nullptr));
  EXPECT_HR(E_POINTER, table_->GetRows(nullptr));
  EXPECT_HR(E_POINTER, table_->Save(nullptr));

  // What was set is in the document the table saves.
  ComPtr<IStream> saved;
  ASSERT_HR(S_OK, table_->Save(saved.Out()));
  ComPtr<IZXMLTable> again;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, again.Out()));
  ASSERT_HR(S_OK, again->Load(saved.Get()));
  EXPECT_HR(S_OK, again->GetAttribute(0, 0, Bstr(u"Span"), value.Out()));
  EXPECT_EQ("3", Utf8(value.bstrVal));
  EXPECT_HR(S_OK, again->GetAttribute(0, 0, Bstr(u"BackColor"), value.Out()));
  EXPECT_EQ("#ff0000", Utf8(value.bstrVal));
  // Row 0 is two cells, "uno" and "dos & <dos>"; the blanks inside the second look like the ones
  // Shape puts between cells.
  EXPECT_EQ((Strings{"uno dos & <dos>", "tres _"}), Shape(again.Get()));
}

TEST_F(XmlTableTest, FindCellComparesWithoutCaseSymbolsAndWidthButWithAccents) {
  struct Case {
    // The value the cell holds; the value searched for is "abc" in every case.
    const char16_t* held;
    bool found;
  };
  const Case kCases[] = {
      {u"abc", true},   {u"ABC", true},  {u"a-b-c", true},
      {u"A.B C", true}, {u"ábc", false}, {u"\uFF41bc", true},  // a fullwidth a
      {u"abd", false},  {u"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.held));
    ComPtr<IZXMLTable> table;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, table.Out()));
    // Of the four cells only (1, 1) gets the attribute, so a hit can have just one position.
    ASSERT_HR(S_OK, table->Insert(0, 2, 0, 2));
    ASSERT_HR(S_OK, table->SetAttribute(1, 1, Bstr(u"key"), Variant(c.held)));
    // 9 lies outside the table, so it shows that a search without a hit leaves both outputs
    // untouched.
    LONG row = 9, column = 9;
    EXPECT_HR(c.found ? S_OK : E_FAIL, table->FindCell(Bstr(u"key"), Variant(u"abc"), &row, &column));
    EXPECT_EQ(c.found ? 1 : 9, row);
    EXPECT_EQ(c.found ? 1 : 9, column);
  }
}

TEST_F(XmlTableTest, FindCellTakesTheFirstCellRowByRowAndSkipsMissingCells) {
  // The last row sets three columns, which hides the 'x' of row 0 in column 3. Row 1 lacks columns
  // 1 and 2, and the search must go on past them. In row 2 the 'X' in column 1 matches despite its
  // case, before the 'x' beside it. A search column by column would have given row 3, column 0.
  ASSERT_HR(S_OK, LoadText(table_.Get(),
                           "<TABLE>"
                           "<TR><TD/><TD/><TD/><TD id='x'/></TR>"
                           "<TR><TD/></TR>"
                           "<TR><TD/><TD id='X'/><TD id='x'/></TR>"
                           "<TR><TD id='x'/><TD/><TD/></TR>"
                           "</TABLE>"));
  LONG row = -1, column = -1;
  ASSERT_HR(S_OK, table_->FindCell(Bstr(u"id"), Variant(u"x"), &row, &column));
  EXPECT_EQ(2, row) << "the cell of row 0 lies beyond the column count";
  EXPECT_EQ(1, column);
  EXPECT_HR(E_FAIL, table_->FindCell(Bstr(u"key"), Variant(u"x"), &row, &column));
  EXPECT_EQ(2, row);
  EXPECT_HR(E_FAIL, table_->FindCell(Bstr(u"id"), Variant(LONG{1}), &row, &column)) << "a number is no text";
  EXPECT_HR(E_POINTER, table_->FindCell(Bstr(u"id"), Variant(u"x"), nullptr, &column));
  EXPECT_HR(E_POINTER, table_->FindCell(Bstr(u"id"), Variant(u"x"), &row, nullptr));

  ASSERT_HR(S_OK, LoadText(table_.Get(), "<TABLE/>"));
  EXPECT_HR(E_FAIL, table_->FindCell(Bstr(u"id"), Variant(u"x"), &row, &column));
}

TEST_F(XmlTableTest, ALastRowWithoutCellsKeepsTheRowsBeforeIt) {
  // The column count is 0 here: the table is not empty, so nothing may treat it as such.
  const std::string kText = "<TABLE><TR><TD>a</TD><TD>b</TD></TR><TR/></TABLE>";
  struct Case {
    const char* name;
    bool insert;
    LONG row, rows, column, columns;
    Strings reloaded;
  };
  // With a count of 0 each row reads as "", so two rows give two empty strings. Deleting the empty
  // row makes row 0 the last one and brings back "a b". One new column gives the last row its
  // first cell, so the count is 1 and "b" is kept but not shown.
  const Case kCases[] = {
      {"no change at all", false, 0, 0, 0, 0, {"", ""}},
      {"a delete of the empty row", false, 1, 1, 0, 0, {"a b"}},
      {"an insert of a row", true, 0, 1, 0, 0, {"", "", ""}},
      {"an insert of a column, after the cells", true, 0, 0, 0, 1, {"a", "_"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK, LoadText(table_.Get(), kText));
    if (c.insert)
      EXPECT_HR(S_OK, table_->Insert(c.row, c.rows, c.column, c.columns));
    else
      EXPECT_HR(S_OK, table_->Delete(c.row, c.rows, c.column, c.columns));
    EXPECT_EQ(c.reloaded, ShapeAfterReload(table_.Get()));
    // The shape cannot show cells beyond the column count, so the saved text is searched for them.
    EXPECT_NE(std::string::npos, SavedText(table_.Get()).find("<TD>a</TD><TD>b</TD>")) << "the cells stay";
  }
}

TEST_F(XmlTableTest, RegisteredAggregatableAndFreeThreaded) {
  for (const char16_t* prog_id : {u"ZXMLDGM.ZXMLTable", u"ZXMLDGM.ZXMLTable.1"}) {
    SCOPED_TRACE(Utf16ToUtf8(prog_id));
    CLSID clsid{};
    ASSERT_HR(S_OK, CLSIDFromProgID(prog_id, &clsid));
    EXPECT_EQ(CLSID_ZXMLTable, clsid);
  }
  // Answering IMarshal is how an object with the free-threaded marshaler shows itself.
  EXPECT_TRUE(table_.As<IMarshal>());
  EXPECT_FALSE(table_.As<IDispatch>()) << "the interface is not dual";

  // An outer object that holds the table inside it and answers IZXMLTable through it.
  class Outer final : public IUnknown {
   public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (!out) return E_POINTER;
      // The outer object answers IUnknown itself, so that the pair has one identity. Passing this
      // on to the inner object would give a second one.
      if (riid == IidOf<IUnknown>()) {
        *out = this;
        AddRef();
        return S_OK;
      }
      if (riid == IidOf<IZXMLTable>()) return inner->QueryInterface(riid, out);
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Release only counts and deletes nothing, since the object lives on the stack; the first
    // reference stands for the test itself.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The inner object's own IUnknown, which controls its lifetime. Interfaces obtained through it
    // count on the outer object instead.
    ComPtr<IUnknown> inner;
    ULONG refs = 1;
  };
  Outer outer;
  ComPtr<IZXMLTable> refused;
  // COM allows only IUnknown to be asked for when an outer object is given, because the outer one
  // needs that pointer to control the inner one.
  EXPECT_FALSE(SUCCEEDED(CoCreateInstance(CLSID_ZXMLTable, &outer, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                          refused.OutVoid())))
      << "an aggregated object is asked for its inner IUnknown only";
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, &outer, CLSCTX_INPROC_SERVER, IidOf<IUnknown>(),
                                   outer.inner.OutVoid()));
  {
    // The block ends the lives of table and identity, so that the count is back at 1 after it. The
    // 2 inside is the first reference plus table's; the inner object holds none on the outer,
    // which would be a cycle.
    ComPtr<IZXMLTable> table;
    ASSERT_HR(S_OK, outer.QueryInterface(IidOf<IZXMLTable>(), table.OutVoid()));
    EXPECT_EQ(2u, outer.refs) << "the inner object counts on the outer one";
    ComPtr<IUnknown> identity;
    ASSERT_HR(S_OK, table->QueryInterface(identity.Out()));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
    // The table must work inside the outer object too, not just answer for its interfaces.
    ASSERT_HR(S_OK, table->Insert(0, 1, 0, 1));
    LONG rows = 0;
    EXPECT_HR(S_OK, table->GetRows(&rows));
    EXPECT_EQ(1, rows);
  }
  EXPECT_EQ(1u, outer.refs);
  // The inner object is let go while the outer one is still whole, not during its destruction.
  outer.inner.Reset();
}

}  // namespace
}  // namespace zxmldgm_test
