// Old tables as HTML pages and as XML table documents read back through ZXMLTable, and
// external references as ".url" content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/zlv_tables.h"

namespace zelvo::zlvmig::testing {
namespace {

constexpr char kPage[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
    "<title>Tabla</title></head><body>";
constexpr char kFont[] = "<font face=\"verdana, arial, helvetica\" size=\"2\">";

// Row comes before column here, while the braces of a ZLVTable give columns first: {1, 2, ...} is
// one column of two rows. With starts false the place begins no cell of its own and belongs to the
// cell on its left. The fixed width of 10 gives two columns 50% each.
ZLVCell Cell(int row, int column, std::u16string text, bool starts = true) {
  ZLVCell cell;
  cell.row = row;
  cell.column = column;
  cell.width = 10;
  cell.text = std::move(text);
  cell.starts = starts;
  return cell;
}

/// A page of table_attributes and rows, as TableToHtml writes it.
std::string Page(const std::string& table_attributes, const std::string& rows) {
  return std::string(kPage) + "<table border=\"1\"" + table_attributes + ">" + rows +
         "</table></body></html>";
}

// The font element opens and closes here, so size and style tags belong in text. attributes bring
// their own leading blank, and their order counts because pages are compared as one string.
std::string Td(const std::string& attributes, const std::string& text) {
  return "<td" + attributes + " valign=\"top\">" + kFont + text + "</font></td>";
}

std::string StreamBytes(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  // Reads from the stream's current position, so a stream left at its end gives an empty string. A
  // failed read ends the loop as the end does and shows as missing bytes in the comparison.
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

TEST(TableHtml, CellsSpansFontsAndTexts) {
  ZLVCell bold = Cell(0, 0, u"X");
  // Style is a set of bits. 2 | 4 gives strong and em here, and 2 | 0x10 gives bold and
  // strikethrough without italic in the XML test, so 2 is bold. The size code is written less one:
  // 3 gives +2 and 0 gives -1.
  bold.style = 2 | 4;
  bold.size_code = 3;
  ZLVCell small = Cell(0, 0, u"s");
  small.size_code = 0;
  ZLVCell grey = Cell(0, 0, u"g");
  grey.grey = true;
  grey.alignment = 1;
  ZLVCell fixed = Cell(0, 0, u"A");
  fixed.no_merge_down = true;
  ZLVCell narrow = Cell(0, 0, u"n");
  narrow.width = 0;
  struct Case {
    const char* what;
    ZLVTable table;
    std::string html;
  };
  // The table's width is twice the sum of its column widths: 10 + 10 gives 40. A cell over two
  // columns still states the share of its own column, 50%. An empty starting cell goes into the
  // cell above as a rowspan, unless that one has no_merge_down, and its row stays as an empty tr.
  // A total width of zero leaves no share to work out, so both width attributes are left out.
  // Cells at column 5 or row -1 are dropped.
  const Case kCases[] = {
      {"colspan",
       {2, 2, {Cell(0, 0, u"A"), Cell(0, 1, u"", false), Cell(1, 0, u"B"), Cell(1, 1, u"C")}},
       Page(" width=\"40\"", "<tr>" + Td(" width=\"50%\" colspan=\"2\"", "A") + "</tr><tr>" +
                                 Td(" width=\"50%\"", "B") + Td(" width=\"50%\"", "C") + "</tr>")},
      {"rowspan absorbs an empty starting cell",
       {1, 2, {Cell(0, 0, u"A"), Cell(1, 0, u"")}},
       Page(" width=\"20\"", "<tr>" + Td(" width=\"100%\" rowspan=\"2\"", "A") + "</tr><tr></tr>")},
      {"no merge down keeps the cell below",
       {1, 2, {fixed, Cell(1, 0, u"")}},
       Page(" width=\"20\"",
            "<tr>" + Td(" width=\"100%\"", "A") + "</tr><tr>" + Td(" width=\"100%\"", "&nbsp;") + "</tr>")},
      {"bold italic size 3",
       {1, 1, {bold}},
       Page(" width=\"20\"",
            "<tr>" + Td(" width=\"100%\"", "<font size=+2><strong><em>X</font></strong></em>") + "</tr>")},
      {"size 0",
       {1, 1, {small}},
       Page(" width=\"20\"", "<tr>" + Td(" width=\"100%\"", "<font size=-1>s</font>") + "</tr>")},
      {"grey centred",
       {1, 1, {grey}},
       Page(" width=\"20\"",
            "<tr>" + Td(" width=\"100%\" bgcolor=\"#C0C0C0\" align=\"center\"", "g") + "</tr>")},
      {"CR LF and markup in a text",
       {1, 1, {Cell(0, 0, u"uno\r\ndos <b> & \"tres\"")}},
       Page(" width=\"20\"",
            "<tr>" + Td(" width=\"100%\"", "uno<br>dos &lt;b&gt; &amp; &quot;tres&quot;") + "</tr>")},
      {"empty starting cell",
       {1, 1, {Cell(0, 0, u"")}},
       Page(" width=\"20\"", "<tr>" + Td(" width=\"100%\"", "&nbsp;") + "</tr>")},
      {"zero total width", {1, 1, {narrow}}, Page("", "<tr>" + Td("", "n") + "</tr>")},
      {"cells outside the table",
       {1, 1, {Cell(0, 0, u"in"), Cell(0, 5, u"out"), Cell(-1, 0, u"out")}},
       Page(" width=\"20\"", "<tr>" + Td(" width=\"100%\"", "in") + "</tr>")},
      {"no columns", {0, 3, {Cell(0, 0, u"x")}}, Page("", "<tr></tr><tr></tr><tr></tr>")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.html, TableToHtml(c.table));
  }
}

TEST(TableHtml, ColumnSharesAddUpToAHundred) {
  // Three equal columns at 33% make only 99, so one must take the odd point: 33 + 33 + 34. Which
  // one takes it is not checked.
  ZLVTable table{3, 1, {Cell(0, 0, u"a"), Cell(0, 1, u"b"), Cell(0, 2, u"c")}};
  const std::string html = TableToHtml(table);
  EXPECT_NE(std::string::npos, html.find("<td width=\"33%\" valign=\"top\">")) << html;
  EXPECT_NE(std::string::npos, html.find("<td width=\"34%\" valign=\"top\">")) << html;
}

TEST(TableHtml, TextsOutsideAsciiAreCharacterReferences) {
  struct Case {
    std::u16string text;
    std::string html;
  };
  // Each number is the decimal code point: U+20AC is 8364, and the surrogate pair of U+1F600 is
  // joined into the single number 128512. A surrogate without its partner has no character of its
  // own and gives 65533, the replacement character.
  const Case kCases[] = {
      {u"Descripción", "Descripci&#243;n"},
      // Characters the page's declared code page would show as control characters.
      {u"\u0080\u009F", "&#128;&#159;"},
      {u"10 \u20AC", "10 &#8364;"},
      {u"\U0001F600", "&#128512;"},
      {std::u16string(1, u'\xD800') + u"x", "&#65533;x"},
  };
  for (const Case& c : kCases) {
    ZLVTable table{1, 1, {Cell(0, 0, c.text)}};
    const std::string html = TableToHtml(table);
    EXPECT_NE(std::string::npos, html.find(">" + c.html + "</font></td>")) << html;
  }
}

class TableXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZXMLDGM_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
  }
  void TearDown() override { CoUninitialize(); }

  /// The document in stream loaded into a new ZXMLTable.
  ComPtr<IZXMLTable> ReadBack(IStream* stream) {
    // A function that returns a value cannot use ASSERT_HR, so failures are only recorded. The
    // result is null when the object could not be created, hence the callers' check before use.
    ComPtr<IZXMLTable> xml;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                                     xml.OutVoid()));
    if (xml) {
      EXPECT_HR(S_OK, xml->Load(stream));
    }
    return xml;
  }

  // Failures and missing attributes come back as marker texts that no expected value equals, so
  // the comparison itself shows what went wrong. Other types are turned into text first, so one
  // table of strings checks them all.
  static std::string Attribute(IZXMLTable* xml, LONG row, LONG column, const char16_t* name) {
    Variant value;
    if (FAILED(xml->GetAttribute(row, column, Bstr(name).Get(), &value))) return "<failed>";
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return "<none>";
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return "<not a text>";
    return Utf16ToUtf8(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
  }

  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(TableXmlTest, TheTableDocumentReadsBack) {
  ZLVCell bold = Cell(1, 0, u"B");
  bold.style = 2 | 0x10;
  bold.size_code = 3;
  bold.grey = true;
  bold.alignment = 2;
  ZLVTable table{2, 3, {Cell(0, 0, u"A"), Cell(0, 1, u"", false), bold, Cell(1, 1, u"C"), Cell(2, 1, u"")}};
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, TableToXml(table, stream.Out()));
  ASSERT_TRUE(stream);
  ComPtr<IZXMLTable> xml = ReadBack(stream.Get());
  ASSERT_TRUE(xml);
  LONG rows = 0;
  LONG columns = 0;
  ASSERT_HR(S_OK, xml->GetRows(&rows));
  ASSERT_HR(S_OK, xml->GetColumns(&columns));
  EXPECT_EQ(3, rows);
  EXPECT_EQ(2, columns);
  Bstr text;
  ASSERT_HR(S_OK, xml->GetText(0, 0, text.Out()));
  EXPECT_EQ("A", Utf16ToUtf8(text.View()));
  struct Expected {
    LONG row;
    LONG column;
    const char16_t* name;
    std::string value;
  };
  // X and Y count the further columns and rows a cell covers: A lies over two columns and has X 1,
  // not 2. Size is 10 where the test sets no size code and 14 for code 3. FillColor 12632256 is
  // 0xC0C0C0, the grey of the HTML page.
  const Expected kValues[] = {
      {0, 0, u"X", "1"},
      {0, 0, u"Y", "0"},
      {0, 0, u"Face", "Arial"},
      {0, 0, u"Size", "10"},
      {0, 0, u"CX", "20"},
      {1, 0, u"Bold", "1"},
      {1, 0, u"Italic", "0"},
      {1, 0, u"Strikethrough", "1"},
      {1, 0, u"Size", "14"},
      {1, 0, u"Alignment", "2"},
      {1, 0, u"FillColor", "12632256"},
      {1, 1, u"Y", "1"},  // the empty starting cell below is absorbed
  };
  for (const Expected& e : kValues) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column) + " " + Utf16ToUtf8(e.name));
    EXPECT_EQ(e.value, Attribute(xml.Get(), e.row, e.column, e.name));
  }
}

// A damaged manual may hold any byte in a cell's lines: what XML cannot hold becomes a blank,
// and the document still loads.
TEST_F(TableXmlTest, CharactersXmlCannotHoldBecomeBlanks) {
  // The literal is cut after its hex escapes because an escape takes in every hex digit that
  // follows: \x01 and b in one piece would be the single character 0x1B.
  const std::u16string kText = u"a\x01" "b\x1F" "c\td\xFFFF" "e\xD800" "f\U0001F600";
  ZLVTable table{2, 1, {Cell(0, 0, kText), Cell(0, 1, u"\x7F\x81")}};
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, TableToXml(table, stream.Out()));
  ASSERT_TRUE(stream);
  ComPtr<IZXMLTable> xml = ReadBack(stream.Get());
  ASSERT_TRUE(xml);
  struct Expected {
    LONG column;
    std::u16string text;
  };
  // The characters 0x01, 0x1F, 0xFFFF and the lone 0xD800 each give one blank, while the tab and
  // the full surrogate pair pass. 0x7F and 0x81 are control characters too, but XML 1.0 allows
  // them, so they stay.
  const Expected kTexts[] = {{0, u"a b c\td e f\U0001F600"}, {1, u"\x7F\x81"}};
  for (const Expected& e : kTexts) {
    SCOPED_TRACE(e.column);
    Bstr text;
    ASSERT_HR(S_OK, xml->GetText(0, e.column, text.Out()));
    EXPECT_EQ(Utf16ToUtf8(e.text), Utf16ToUtf8(text.View()));
  }
}

TEST(ExternalReference, IsTheAnsiTextWithItsZero) {
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, ReferenceToStream(u"Manual*v2\thttp://intranet/contable", stream.Out()));
  ASSERT_TRUE(stream);
  // 34 characters and the closing zero make 35 bytes. The length is given because a string made
  // from the bare literal would stop at the zero.
  EXPECT_EQ(std::string("Manual*v2\thttp://intranet/contable\0", 35), StreamBytes(stream.Get()));
  ComPtr<IStream> none;
  // An empty reference succeeds without making a stream, so the result code alone does not tell
  // whether there is one.
  EXPECT_HR(S_OK, ReferenceToStream(u"", none.Out()));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
