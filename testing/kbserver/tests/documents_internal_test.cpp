// The server's readers and writers of query documents, parameter lists, date texts and
// request envelopes.
#include <gtest/gtest.h>

#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/soap.h"
#include "testing/kbserver/src/text_match.h"
#include "testing/kbserver/src/view.h"
#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {
namespace {

// The table shows how the values are built: a NOT form is the bitwise complement of its plain
// operator, so CONTAINS 16 gives -17 and IN 64 gives -65, and a child level is added to 128, so
// level 3 gives 131. Case does not matter. Some shortened words are taken, as "I" for IN and "IS
// CHILD" for IS CHILD OF, and both "!=" and "<>" read as 3.
TEST(OperatorWordsTest, ReadAsTheClientReadsThem) {
  struct Case {
    const char* word;
    int op;
  };
  const Case cases[] = {
      {"=", 4},
      {"<", 1},
      {">", 2},
      {"<=", 5},
      {">=", 6},
      {"!=", 3},
      {"<>", 3},
      {"like", 32},
      {"Contains", 16},
      {"NOT CONTAINS", -17},
      {"and not", -9},
      {"OR NOT", -10},
      {"IN", 64},
      {"NOT IN", -65},
      {"IS CHILD OF", 128},
      {"is child level3 of", 131},
      {"IS CHILD", 128},
      {"I", 64},
      {"", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int op = 0;
    ASSERT_TRUE(OperatorFromWord(c.word, &op));
    EXPECT_EQ(c.op, op);
  }
  int op = 0;
  // The word written for a value that names no operator, such as 7 below, is refused on reading,
  // so it cannot come back as an operator. "ANDY" shows that a known word with more letters after
  // it is refused too.
  EXPECT_FALSE(OperatorFromWord("#!op!#", &op));
  EXPECT_FALSE(OperatorFromWord("ANDY", &op));
  EXPECT_STREQ("#!op!#", OperatorWord(7));
  EXPECT_STREQ("IS CHILD LEVEL6 OF", OperatorWord(134));
}

// Whole texts are compared, so the order of attributes and fields and the exact spacing count.
// Where is written even when there is no condition.
TEST(QueryDocumentTest, ADefaultQueryWritesSelectAndAnEmptyWhere) {
  EXPECT_EQ(
      "<ZQL><Select fields=\"Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, "
      "UpdateDate, "
      "DeleteDate, BeginDate, EndDate\"/><Where></Where></ZQL>",
      WriteQuery(Query{}));
  Query empty_fields;
  // A mask of zero leaves the fields attribute out altogether, and Select stays as a bare element.
  empty_fields.fields = 0;
  empty_fields.name = "Q";
  empty_fields.loop = -1;
  EXPECT_EQ("<ZQL name=\"Q\" loop=\"-1\"><Select/><Where></Where></ZQL>", WriteQuery(empty_fields));
}

// Sets members of many kinds at once, writes the query, reads the text back and writes it again.
TEST(QueryDocumentTest, WrittenQueriesReadBackWhole) {
  Query query;
  query.name = "Prueba";
  query.loop = -1;
  query.from = 2;
  query.to = 9;
  query.access_check = 3;
  query.fields = ZMASK_ID | ZMASK_NAME | ZMASK_CREATEDATE;
  query.parent = "Parent";
  query.parent_deep = 0;
  // The value holds a less-than sign, an ampersand and quotes, which must be escaped on writing
  // and restored on reading. The check on the left leaf at the end looks for exactly this text.
  query.where = Join(Leaf("Name", kOpLike, "a<b & \"c\""), kOpAnd, Leaf("Class", kOpNotIn, ".fld;.dc"));
  query.order = {{ZMASK_NAME, false}, {ZMASK_CREATEDATE, true}};
  query.has_full_text = true;
  query.full_text_fields = ZMASK_DESCRIPTION;
  query.full_text = "palabra \"una frase\"";
  query.result = Parameter{"Prueba_Result", kDirInput, 0, std::nullopt};
  query.sub = std::make_shared<Query>();
  // The nested query sets its condition alone, so its other members go through the round trip with
  // their defaults.
  query.sub->where = Leaf("Id", kOpEqual, ".prj");

  const std::string text = WriteQuery(query);
  Query read;
  std::string error;
  ASSERT_TRUE(ReadQueryText(text, &read, &error)) << error;
  // Equal texts cover what the writer writes. A member it left out would be missing from both
  // texts and pass here, which is why some members are also checked one by one below.
  EXPECT_EQ(text, WriteQuery(read));
  EXPECT_EQ(0, read.parent_deep);
  EXPECT_EQ(3u, read.access_check);
  ASSERT_EQ(2u, read.order.size());
  EXPECT_FALSE(read.order[0].ascending);
  // Stops the test before the next line follows a null pointer, should the condition or its left
  // leaf not have been read.
  ASSERT_TRUE(read.where && read.where->left.condition);
  EXPECT_EQ("a<b & \"c\"", read.where->left.condition->right.text);
}

TEST(QueryDocumentTest, OrderTextsSplitAsTheClientSplitsThem) {
  // An entry with no direction word is ascending: Name gets false from DESC, CreateDate gets true
  // from nothing.
  std::vector<OrderEntry> order = ReadOrderText("Name DESC;CreateDate");
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ(ZMASK_NAME, order[0].mask);
  EXPECT_FALSE(order[0].ascending);
  EXPECT_EQ(ZMASK_CREATEDATE, order[1].mask);
  EXPECT_TRUE(order[1].ascending);
  // Commas separate as semicolons do. Of the four pieces, the blank one and the unknown name Nada
  // are dropped without failing the rest, which leaves two.
  order = ReadOrderText("name desc, Id ASC, , Nada");
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ(ZMASK_ID, order[1].mask);
  EXPECT_TRUE(order[1].ascending);
}

// Four Parameter elements give three entries: the one nested in another element is found, and the
// second Clase takes the place of the first instead of adding an entry.
TEST(ParameterListTest, ParametersAreTakenWhereverTheyStand) {
  std::vector<Parameter> parameters;
  std::string error;
  ASSERT_TRUE(ReadParametersText(
      "<Parameters><Parameter name=\"Clase\" direction=\"in\" attributes=\"Id\" value=\".fld\"/>"
      "<Otro><Parameter name=\"Max\" direction=\"OUT\" value=\"10\"/></Otro>"
      "<Parameter name=\"Clase\" direction=\"both\"/><Parameter name=\"id\" value=\"\"/></Parameters>",
      &parameters, &error))
      << error;
  ASSERT_EQ(3u, parameters.size());
  EXPECT_EQ("Clase", parameters[0].name);
  EXPECT_EQ(kDirBoth, parameters[0].direction);
  // The second Clase has no value, and the .fld of the first is not kept: the later element
  // replaces the earlier one whole, at the earlier one's position.
  EXPECT_FALSE(parameters[0].value);
  EXPECT_EQ(kDirOutput, parameters[1].direction);
  EXPECT_EQ("10", parameters[1].value.value_or(""));
  EXPECT_FALSE(parameters[2].value);
  // One parameter without a name fails the whole list.
  EXPECT_FALSE(ReadParametersText("<Parameters><Parameter value=\"1\"/></Parameters>", &parameters, &error));
}

// A date is a count of days from 30 December 1899 with the time of day as its fraction, so noon of
// 1 March 2004 is 38047.5. Before day zero the fraction still counts forward from midnight: 06:00
// on 29 December is day -1 with a quarter, written -1.25.
TEST(DateTextTest, ReadsTheFormsClientsSend) {
  struct Case {
    const char* text;
    double date;
  };
  const Case cases[] = {
      {"1899-12-30 00:00", 0},       {"30/12/1899", 0},      {"01/03/2004 12:00:00", 38047.5},
      {"2004-03-01 12:00", 38047.5}, {"38047.25", 38047.25}, {"1899-12-29 06:00", -1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value that no case expects, so a parser that reports success without setting the
    // date fails even where 0 is right.
    double date = 99;
    ASSERT_TRUE(ParseDateText(c.text, &date));
    EXPECT_DOUBLE_EQ(c.date, date);
  }
  // A day, month or hour out of range is refused, not carried over into the next unit, and so is
  // text left over after a complete date.
  for (const char* bad : {"", "ayer", "32/01/2000", "2000-13-01", "01/01/2000 25:00", "01/01/2000 10:00 x"}) {
    SCOPED_TRACE(bad);
    double date = 0;
    EXPECT_FALSE(ParseDateText(bad, &date));
  }
  EXPECT_EQ("01/03/2004 12:00:00", DateText(38047.5));
  EXPECT_EQ("29/12/1899 06:00:00", DateText(-1.25));
  // Raw values before day zero do not run evenly with time: -1.25 is 06:00 of day -1, while -0.5
  // is noon of day zero. The linear form must put the earlier moment first.
  EXPECT_LT(DateToLinear(-1.25), DateToLinear(-0.5));
}

TEST(TextMatchTest, FoldsAccentsAndCaseOfSpanishTexts) {
  EXPECT_EQ("organo nandu camion", FoldText("Órgano Ñandú CAMIÓN"));
  EXPECT_TRUE(MatchesLike("Gestión de Pedidos", "gestion%"));
  // An underscore takes exactly one character, and nothing is left for it once the seven letters
  // have matched.
  EXPECT_FALSE(MatchesLike("Gestión", "gestion_"));
  // The first "ab" leads nowhere, since the underscore would take "c" and leave "abd" over. The
  // matcher has to go back and let the percent sign run on to the second "ab".
  EXPECT_TRUE(MatchesLike("abcabd", "%ab_"));
  EXPECT_FALSE(MatchesLike("abcabe", "%abd"));
  // A pattern of many runs against a long text ends at once.
  EXPECT_FALSE(MatchesLike(std::string(20000, 'a'), std::string(60, '%') + std::string(30, 'a') + "b"));
  // The OR here follows an excluded word, and cobro ends up required along with pedido. Between
  // two plain words, as in the next line, OR makes both of them alternatives.
  TextCriteria criteria = CriteriaFromExpression("pedido \"de venta\" -compra OR cobro");
  EXPECT_EQ((std::vector<std::string>{"venta", "factura"}), CriteriaFromExpression("Venta or Factura").any);
  EXPECT_EQ((std::vector<std::string>{"pedido", "cobro"}), criteria.all);
  EXPECT_EQ(std::vector<std::string>{"de venta"}, criteria.phrases);
  EXPECT_EQ(std::vector<std::string>{"compra"}, criteria.none);
  EXPECT_TRUE(MatchesCriteria(CriteriaFromParts("pedido", "", "", ""), {"Un pedido más"}));
  // A term matches a whole word, so pedido does not find pedidos unless a star ends it, as below.
  EXPECT_FALSE(MatchesCriteria(CriteriaFromParts("pedido", "", "", ""), {"pedidos"}));
  EXPECT_TRUE(MatchesCriteria(CriteriaFromParts("pedido*", "", "", ""), {"pedidos"}));
}

// A request's parameters view their texts in the body where they stand there as they read,
// and are copies where they read otherwise; either way they read right.
TEST(SoapRequestTest, TextsStayInTheBodyWhereTheyReadAsTheyStand) {
  struct Case {
    const char* what;
    std::string markup;  // the parameter element
    std::string text;
    bool in_body;
  };
  const Case cases[] = {
      {"base64", "<P>QUJDRA==</P>", "QUJDRA==", true},
      {"UTF-8 letters",
       "<P>Caf\xC3\xA9 \xC3\xB1"
       "and\xC3\xBA</P>",
       "Caf\xC3\xA9 \xC3\xB1"
       "and\xC3\xBA",
       true},
      {"a text of megabytes", "<P>" + std::string(3u << 20, 'A') + "</P>", std::string(3u << 20, 'A'), true},
      {"an entity reference", "<P>a &amp; b</P>", "a & b", false},
      {"a reference after a long text", "<P>" + std::string(100000, 'x') + "&lt;</P>",
       std::string(100000, 'x') + "<", false},
      {"a character reference", "<P>&#233;</P>", "\xC3\xA9", false},
      {"a CDATA section", "<P><![CDATA[x<y]]></P>", "x<y", false},
      {"text around an element", "<P>a<i>b</i>c</P>", "ac", false},
      {"an empty element", "<P/>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The body must outlive the request, whose parameter texts may point into it. Q follows each
    // form of P to show that reading goes on at the right place after it.
    const std::string body = std::string("<soap:Envelope xmlns:soap=\"") + kSoapEnvelopeNs +
                             "\"><soap:Body><a:Act xmlns:a=\"urn:a\">" + c.markup +
                             "<Q>fin</Q></a:Act></soap:Body></soap:Envelope>";
    SoapRequest request;
    std::string error;
    ASSERT_EQ(SoapReadError::kNone, ReadSoapRequest(body, &request, &error)) << error;
    ASSERT_NE(nullptr, request.Param("P"));
    const std::string_view text = request.Param("P")->text;
    // Compared inside EXPECT_TRUE, with only 80 characters printed, so that a failure does not
    // print megabytes.
    EXPECT_TRUE(text == c.text) << text.substr(0, 80);
    // An empty text is ruled out first, because where its pointer lies says nothing about a view.
    const bool in_body =
        !text.empty() && text.data() >= body.data() && text.data() < body.data() + body.size();
    EXPECT_EQ(c.in_body, in_body);
    EXPECT_EQ("fin", request.Param("Q")->text);
  }
  // Bytes of another encoding are read as that encoding, never viewed as they stand.
  const std::string latin =
      std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><soap:Envelope xmlns:soap=\"") +
      kSoapEnvelopeNs +
      "\"><soap:Body><a:Act xmlns:a=\"urn:a\"><P>Caf\xE9</P></a:Act></soap:Body></soap:Envelope>";
  SoapRequest request;
  std::string error;
  ASSERT_EQ(SoapReadError::kNone, ReadSoapRequest(latin, &request, &error)) << error;
  // The single byte E9 becomes the two bytes C3 A9, so this text has to be a converted copy.
  EXPECT_EQ("Caf\xC3\xA9", request.Param("P")->text);
}

TEST(XmlEscapeTest, EveryCharacterIsEscapedWhereverItStandsInALongText) {
  // Long texts are passed over a word at a time: each character that is escaped or replaced is
  // put at every place of the words around it, in texts that are clean for pages besides.
  struct Case {
    const char* what;
    // A view with its own length, because a plain C string would end at the NUL that one case
    // tests.
    std::string_view raw;
    const char* text;
    // Quote, line feed and tab are escaped in attributes only, where a parser would end the value
    // or turn them into spaces. A carriage return is escaped in both, as parsers read a bare one
    // as a line feed.
    const char* attribute;
  };
  const Case kCases[] = {
      {"ampersand", "&", "&amp;", "&amp;"},
      {"less than", "<", "&lt;", "&lt;"},
      {"greater than", ">", "&gt;", "&gt;"},
      {"quote", "\"", "\"", "&quot;"},
      {"line feed", "\n", "\n", "&#10;"},
      {"carriage return", "\r", "&#13;", "&#13;"},
      {"tab", "\t", "\t", "&#9;"},
      {"a control character", "\x01", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"the last control character", "\x1F", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"NUL", std::string_view("\0", 1), "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"two-byte UTF-8", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"space and tilde stay", " ~", " ~", " ~"},
  };
  // Holds nothing that either form escapes, and is longer than the 20 places tried, so the
  // expected text differs from the input at one spot.
  const std::string clean = "Zm9vYmFy+/09AZaz ~!#$%'()*,-./:;=?@[]^_`{|}";
  for (const Case& c : kCases) {
    // Twenty places take the character through each offset of an eight-byte word at least twice.
    for (size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at));
      const std::string before = clean.substr(0, at), after = clean + clean;
      const std::string text = before + std::string(c.raw) + after;
      EXPECT_EQ(before + c.text + after, XmlEscape(text));
      EXPECT_EQ(before + c.attribute + after, XmlEscape(text, true));
      std::string out = "head";
      EXPECT_TRUE(AppendXmlEscaped(&out, text));
      EXPECT_EQ("head" + before + c.text + after, out);
    }
  }
  // Not UTF-8 after a long clean run: nothing is appended.
  std::string out = "head";
  // C3 opens a two-byte sequence and the parenthesis cannot continue it. The clean run before it
  // must not be left in the output either.
  EXPECT_FALSE(AppendXmlEscaped(&out, clean + "\xC3(" + clean));
  EXPECT_EQ("head", out);
}

}  // namespace
}  // namespace zelvo::kbserver
