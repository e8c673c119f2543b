// Query documents: what queries and condition nodes write through the XML writer, what they read
// back through the SAX reader, the operator words in every spelling, and the failures of the
// reader on bad documents.
#include <functional>
#include <string>

#include "common/tests/zql_test_support.h"

namespace zql_test {
namespace {

// Checks the XML form of queries from both ends. Setup lambdas build a query through its setters
// and the written text is compared with a literal document; hand-typed documents are read into
// queries and inspected through getters or the text of TreeOf. The round trips join the halves by
// writing, reading and writing again, which catches loss between writer and reader, while the
// literal documents catch a mistake both would share. Most cases sit in tables whose rows
// SCOPED_TRACE names on failure. The codes here are the ones the last test expects from bad
// documents.
constexpr HRESULT kUnknownQueryElement = Code(0xC0400033);
constexpr HRESULT kQueryNotAfterField = Code(0xC040001D);
constexpr HRESULT kThirdOperand = Code(0xC040001E);
constexpr HRESULT kUnknownOperator = Code(0xC040001F);
// Expected in the error information alone: for a document that is not well-formed the read returns
// XML_E_ENDTAGMISMATCH, while the raised error carries this code.
constexpr HRESULT kParserFatalError = Code(0xC100002E);

// The field list written when no mask was set. It is compared as text, so names, order and
// separators all count, both for the new query and for the query nested in a node.
const std::string kDefaultFields =
    "Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, UpdateDate, DeleteDate, "
    "BeginDate, "
    "EndDate";

using QueryDocumentTest = ZqlTest;

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(QueryDocumentTest, QueriesWriteOnlyWhatDiffersFromANewQuery) {
  // The setup gets the fixture as well as the query because some rows need its NewQuery or Leaf;
  // the lambdas themselves capture nothing.
  struct Case {
    const char* title;
    std::function<void(QueryDocumentTest*, IZQL*)> setup;
    std::string document;
  };
  // Select and Where are in every expected document, even when empty. Attributes and the other
  // elements appear only in rows whose setters gave them a value.
  const Case kCases[] = {
      {"new query", [](QueryDocumentTest*, IZQL*) {},
       "<ZQL><Select fields=\"" + kDefaultFields + "\"/><Where/></ZQL>"},
      {"page and loop",
       [](QueryDocumentTest*, IZQL* q) {
         q->put_LoopLevel(-1);
         q->put_From(10);
         q->put_To(19);
         q->put_FieldsMask(ZMASK_ID | ZMASK_NAME);
       },
       "<ZQL loop=\"-1\" from=\"10\" to=\"19\"><Select fields=\"Id, Name\"/><Where/></ZQL>"},
      {"no fields, named",
       [](QueryDocumentTest*, IZQL* q) {
         // Zero is a mask of its own and not a return to the default: Select stays, but without a
         // fields attribute. The next row gives the same result for a mask whose field has no
         // name.
         q->put_FieldsMask(0);
         q->put_Name(Bstr(u"Q").Get());
         q->put_LoopLevel(2);
       },
       "<ZQL name=\"Q\" loop=\"2\"><Select/><Where/></ZQL>"},
      {"fields without names", [](QueryDocumentTest*, IZQL* q) { q->put_FieldsMask(ZMASK_CONTENTLEN); },
       "<ZQL><Select/><Where/></ZQL>"},
      {"all fields, access",
       [](QueryDocumentTest*, IZQL* q) {
         // The full mask is written as a single asterisk instead of a list, while access bits are
         // written as words joined by a comma and a space.
         q->put_FieldsMask(ZMASK_ALL);
         q->put_AccessCheck(ZACCESS_READ | ZACCESS_WRITE);
       },
       "<ZQL accesscheck=\"Read, Write\"><Select fields=\"*\"/><Where/></ZQL>"},
      {"parent without depth",
       [](QueryDocumentTest*, IZQL* q) {
         q->put_FieldsMask(ZMASK_ID);
         q->put_Parent(Bstr(u"0F0F").Get());
       },
       "<ZQL><Select fields=\"Id\"/><Where><Parent>0F0F</Parent></Where></ZQL>"},
      {"parent with depth 0",
       [](QueryDocumentTest*, IZQL* q) {
         q->put_FieldsMask(ZMASK_ID);
         q->put_Parent(Bstr(u"Parent").Get());
         // Depth 0 counts as a value that was set, so deep="0" is written. The row before never
         // sets a depth and gets no attribute.
         q->put_ParentDeep(0);
       },
       "<ZQL><Select fields=\"Id\"/><Where><Parent deep=\"0\">Parent</Parent></Where></ZQL>"},
      {"condition, full text, order",
       [](QueryDocumentTest*, IZQL* q) {
         // The mask names Id alone, yet Select is expected to list Id and Name: using Name in the
         // condition and the order brings it in. Description, used just in the full text fields,
         // stays out.
         q->put_FieldsMask(ZMASK_ID);
         q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"a<b"));
         q->put_FullText(Text(u"palabra"));
         q->put_FullTextFieldsMask(ZMASK_NAME | ZMASK_DESCRIPTION);
         q->put_OrderString(Bstr(u"Name DESC").Get());
       },
       "<ZQL><Select fields=\"Id, Name\"/><Where><Item "
       "op=\"=\"><Value>Name</Value><Value>a&lt;b</Value></Item>"
       "<FullText fields=\"Name, Description\">palabra</FullText></Where><Order fields=\"Name "
       "DESC\"/></ZQL>"},
      {"full text number becomes text",
       [](QueryDocumentTest*, IZQL* q) {
         q->put_FieldsMask(0);
         q->put_FullText(Variant(static_cast<LONG>(42)));
       },
       "<ZQL><Select/><Where><FullText>42</FullText></Where></ZQL>"},
      {"full text condition",
       [](QueryDocumentTest* t, IZQL* q) {
         q->put_FieldsMask(0);
         // An object given as full text writes itself inside the element, so an Item stands where
         // the text would be.
         q->put_FullText(Object(t->Leaf(u"Name", zqlOpContains, Text(u"x")).Get(), VT_DISPATCH));
       },
       "<ZQL><Select/><Where><FullText><Item op=\"CONTAINS\"><Value>Name</Value><Value>x</Value></Item>"
       "</FullText></Where></ZQL>"},
      {"result and sub-query",
       [](QueryDocumentTest* t, IZQL* q) {
         q->put_FieldsMask(0);
         q->put_Name(Bstr(u"Q").Get());
         ComPtr<IZParameter> result;
         // The parameter's name is built from the query's: Q gives Q_Result. Its direction is "in"
         // as long as nobody sets another.
         q->CreateResult(result.Out());
         ComPtr<IZQL> sub = t->NewQuery();
         // Without this the sub-query would write the default field list, as a new query does.
         sub->put_FieldsMask(0);
         q->putref_SubZQL(sub.Get());
       },
       "<ZQL name=\"Q\"><Select/><Where/><Parameter name=\"Q_Result\" direction=\"in\"/>"
       "<ZQL><Select/><Where/></ZQL></ZQL>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    ComPtr<IZQL> query = NewQuery();
    c.setup(this, query.Get());
    EXPECT_EQ(c.document, Write(query.Get()));
  }
}

TEST_F(QueryDocumentTest, NodesWriteTheirOperands) {
  struct Case {
    const char* title;
    Variant left;
    // A LONG and not a ZQLOperator, so that the table can hold codes without a word, such as 7 and
    // 0.
    LONG op;
    Variant right;
    std::string document;
  };
  // An operand that has a type but no object behind it. Its row expects no element for it, whereas
  // a null object as full text is an error in the next test.
  Variant null_object;
  null_object.vt = VT_DISPATCH;
  null_object.pdispVal = nullptr;
  // An empty string still writes an empty Value, but an empty Variant writes nothing, so the two
  // remain distinct in the document. The word written for 7 and 0 is one the reader refuses with
  // kUnknownOperator, so such a node can be written but not read back.
  const Case kCases[] = {
      {"empty string", Text(u"Name"), zqlOpEqual, Text(u""),
       "<Item op=\"=\"><Value>Name</Value><Value/></Item>"},
      {"empty operands", Variant(), zqlOpLess, Variant(), "<Item op=\"&lt;\"/>"},
      {"number", Text(u"Id"), zqlOpGreaterEqual, Variant(2.5),
       "<Item op=\"&gt;=\"><Value>Id</Value><Value>2.5</Value></Item>"},
      {"no word for 7", Text(u"Id"), 7, Text(u"x"),
       "<Item op=\"#!op!#\"><Value>Id</Value><Value>x</Value></Item>"},
      {"no word for 0", Text(u"Id"), 0, Text(u"x"),
       "<Item op=\"#!op!#\"><Value>Id</Value><Value>x</Value></Item>"},
      {"null and foreign objects", Text(u"Id"), zqlOpIn, null_object,
       "<Item op=\"IN\"><Value>Id</Value></Item>"},
      {"nested query", Text(u"Parent"), zqlOpIn, Object(NewQuery().Get(), VT_DISPATCH),
       "<Item op=\"IN\"><Value>Parent</Value><ZQL><Select fields=\"" + kDefaultFields +
           "\"/><Where/></ZQL></Item>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    ComPtr<IZQLItem> item = NewItem();
    item->Create(c.left, static_cast<ZQLOperator>(c.op), c.right);
    EXPECT_EQ(c.document, Write(item.Get()));
  }
  // A value without a text form ends the writing with the conversion's code.
  ComPtr<IZQLItem> item = Leaf(u"Id", zqlOpIn, Texts({u"a"}));
  HRESULT hr = S_OK;
  Write(item.Get(), &hr);
  EXPECT_HR(DISP_E_TYPEMISMATCH, hr);
  ComPtr<IZXMLWriter> writer = item.As<IZXMLWriter>();
  // Save is called directly here, without the Write helper, to pass a null handler; nodes and
  // queries both refuse it.
  EXPECT_HR(E_INVALIDARG, writer->Save(nullptr));
  EXPECT_HR(E_INVALIDARG, NewQuery().As<IZXMLWriter>()->Save(nullptr));
}

TEST_F(QueryDocumentTest, AFullTextObjectThatCannotWriteItselfEndsTheWriting) {
  ComPtr<IZQL> query = NewQuery();
  // The failure is looked for when the query is written, not when the full text is set: Write
  // reports the E_NOINTERFACE through its second argument.
  query->put_FullText(Object(FakeObject::Make().Get()));
  HRESULT hr = S_OK;
  Write(query.Get(), &hr);
  EXPECT_HR(E_NOINTERFACE, hr);
  // The same query is used again, with the null reference taking the place of the fake object. The
  // expected code changes to E_UNEXPECTED, which tells a missing object from one without the
  // needed interface.
  Variant null_object;
  null_object.vt = VT_UNKNOWN;
  null_object.punkVal = nullptr;
  query->put_FullText(null_object);
  Write(query.Get(), &hr);
  EXPECT_HR(E_UNEXPECTED, hr);
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_F(QueryDocumentTest, WrittenQueriesReadBackTheSame) {
  // No expected document here: what the built query writes is itself the reference for what is
  // read back.
  struct Case {
    const char* title;
    std::function<void(QueryDocumentTest*, IZQL*)> setup;
  };
  const Case kCases[] = {
      {"new query", [](QueryDocumentTest*, IZQL*) {}},
      {"every attribute",
       [](QueryDocumentTest*, IZQL* q) {
         q->put_Name(Bstr(u"Consulta 1").Get());
         q->put_LoopLevel(-1);
         q->put_From(3);
         q->put_To(30);
         q->put_AccessCheck(ZACCESS_READ | ZACCESS_READAUDIT);
         q->put_FieldsMask(ZMASK_ID | ZMASK_AUDIT);
         q->put_Parent(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get());
         q->put_ParentDeep(1);
         q->put_OrderString(Bstr(u"Name DESC, CreateDate").Get());
       }},
      {"and of two leaves",
       [](QueryDocumentTest* t, IZQL* q) {
         // Condition comes before get_Item in the rows that split, because the query needs a root
         // node to hand out.
         q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"x"));
         ComPtr<IZQLItem> root;
         q->get_Item(root.Out());
         root->SplitToLeft(Object(t->Leaf(u"Class", zqlOpEqual, Text(u".fld")).Get(), VT_DISPATCH), zqlOpAnd);
       }},
      {"deep tree with every operator",
       [](QueryDocumentTest* t, IZQL* q) {
         // Together with the zqlOpEqual of the first condition, code 4, these are the same 22
         // operators as in EveryOperatorReadsBackAsWritten.
         const LONG kOperators[] = {1,   2,   3,   5,   6,   9,   16,  32,  64, 128, 129,
                                    130, 131, 132, 133, 134, -65, -17, -10, -9, 8};
         q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"x"));
         ComPtr<IZQLItem> root;
         q->get_Item(root.Out());
         for (LONG op : kOperators) {
           // Each operator is used twice, inside the new leaf and as the word joining it to the
           // tree. Comparison operators therefore also stand above other nodes, where the reader
           // must accept them as it does AND and OR.
           root->SplitToRight(
               Object(t->Leaf(u"Id", static_cast<ZQLOperator>(op), Text(u"v")).Get(), VT_DISPATCH),
               static_cast<ZQLOperator>(op));
         }
       }},
      {"empty text operand",
       [](QueryDocumentTest*, IZQL* q) { q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"")); }},
      {"numbers come back as text",
       [](QueryDocumentTest*, IZQL* q) {
         q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Variant(static_cast<LONG>(5)));
       }},
      {"full text with fields",
       [](QueryDocumentTest*, IZQL* q) {
         q->Condition(Bstr(u"Class").Get(), zqlOpEqual, Text(u".fld"));
         q->put_FullText(Text(u"dos palabras"));
         q->put_FullTextFieldsMask(ZMASK_NAME | ZMASK_KEYWORDS);
       }},
      {"full text condition",
       [](QueryDocumentTest* t, IZQL* q) {
         q->put_FullText(Object(t->Leaf(u"Name", zqlOpLike, Text(u"a%")).Get(), VT_DISPATCH));
       }},
      {"nested query under a field",
       [](QueryDocumentTest* t, IZQL* q) {
         ComPtr<IZQL> inner = t->NewQuery();
         inner->put_Name(Bstr(u"inner").Get());
         inner->Condition(Bstr(u"Class").Get(), zqlOpEqual, Text(u".prj"));
         q->Condition(Bstr(u"Parent").Get(), zqlOpIn, Object(inner.Get(), VT_DISPATCH));
       }},
      {"long left-leaning chain holding queries",
       [](QueryDocumentTest* t, IZQL* q) {
         // Nested nodes are read by the reader of the outermost one; the queries and full text
         // nested in them bring readers of their own at several depths.
         q->Condition(Bstr(u"Name").Get(), zqlOpEqual, Text(u"0"));
         ComPtr<IZQLItem> root;
         q->get_Item(root.Out());
         // The loop splits the same root 199 times, so the written Items are nested far deeper
         // than in the other rows.
         for (int i = 1; i < 200; ++i) {
           const std::u16string n = Utf8ToUtf16(std::to_string(i));
           Variant right = Text(n);
           // True for 25, 75, 125 and 175: in these four places the right operand is a query with
           // a condition and a full text of its own, instead of the number as text.
           if (i % 50 == 25) {
             ComPtr<IZQL> inner = t->NewQuery();
             inner->Condition(Bstr(u"Class").Get(), zqlOpEqual, Text(n));
             inner->put_FullText(Object(t->Leaf(u"Name", zqlOpLike, Text(u"a%")).Get(), VT_DISPATCH));
             right = Object(inner.Get(), VT_DISPATCH);
           }
           root->SplitToLeft(Object(t->Leaf(u"Id", zqlOpEqual, right).Get(), VT_DISPATCH),
                             i % 2 ? zqlOpAnd : zqlOpOr);
         }
         // Belongs to the outermost query and follows the whole chain, so it comes back only if
         // reading has returned to that query after the inner ones. The accented letter also takes
         // the text through the UTF-8 and UTF-16 conversions.
         q->put_FullText(Text(u"después"));
       }},
      {"result and sub-query",
       [](QueryDocumentTest* t, IZQL* q) {
         q->put_Name(Bstr(u"Q").Get());
         ComPtr<IZParameter> result;
         q->CreateResult(result.Out());
         // A new result has direction "in", so setting the other one makes a dropped attribute
         // visible.
         result->put_Direction(zqlDirOutput);
         ComPtr<IZQL> sub = t->NewQuery();
         sub->Condition(Bstr(u"Id").Get(), zqlOpEqual, Text(u".fld"));
         q->putref_SubZQL(sub.Get());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    ComPtr<IZQL> query = NewQuery();
    c.setup(this, query.Get());
    const std::string document = Write(query.Get());
    ComPtr<IZQL> read = Read(document);
    // Equal documents alone would not reveal something the writer leaves out both times, which is
    // why the trees of the two queries are compared as well.
    EXPECT_EQ(document, Write(read.Get()));
    // Operands come back as text: numbers included.
    std::string tree = TreeOf(query.Get());
    // VT_I4 has the value 3, so a LONG operand carries this mark in the built query but not in the
    // one read back, where it is text. The mark is six characters long, and the search starts over
    // until none is left.
    for (size_t at; (at = tree.find("<vt 3>")) != std::string::npos;) tree.erase(at, 6);
    EXPECT_EQ(tree, TreeOf(read.Get()));
  }
}

TEST_F(QueryDocumentTest, ReadOperandsAreTextAndNodesAreDispatchReferences) {
  ComPtr<IZQL> query = Read(
      "<ZQL><Where><Item op=\"and\"><Item op=\"=\"><Value>Name</Value><Value/></Item>"
      "<Item op=\"in\"><Value>Parent</Value><ZQL name=\"n\"/></Item></Item></Where></ZQL>");
  ComPtr<IZQLItem> root;
  query->get_Item(root.Out());
  ASSERT_TRUE(root);
  Variant left, right;
  root->get_Left(&left);
  root->get_Right(&right);
  ASSERT_EQ(VT_DISPATCH, left.vt);
  ASSERT_EQ(VT_DISPATCH, right.vt);
  ComPtr<IZQLItem> leaf;
  // Reading punkVal from a VT_DISPATCH variant works because both pointers share the same storage
  // and IDispatch derives from IUnknown.
  ASSERT_HR(S_OK, left.punkVal->QueryInterface(leaf.Out()));
  Variant empty;
  // The empty Value has to give a string and not VT_EMPTY: the writer omits an empty Variant, so
  // the element would be lost on the next write.
  leaf->get_Right(&empty);
  EXPECT_EQ(VT_BSTR, empty.vt);
  EXPECT_EQ(0u, SysStringLen(empty.bstrVal));
  ComPtr<IZQLItem> in;
  right.punkVal->QueryInterface(in.Out());
  Variant nested;
  in->get_Right(&nested);
  ASSERT_EQ(VT_DISPATCH, nested.vt);
  ComPtr<IZQL> inner;
  ASSERT_HR(S_OK, nested.punkVal->QueryInterface(inner.Out()));
  Bstr name;
  inner->get_Name(name.Out());
  EXPECT_EQ("n", Utf8(name.Get()));
}

// ---------------------------------------------------------------------------------------------
// Operator words

TEST_F(QueryDocumentTest, OperatorWordsAreReadInEverySpelling) {
  struct Case {
    // Pasted unchanged into the op attribute, so a less-than sign must be given as an entity,
    // while a greater-than sign may be given either way.
    const char* word;
    LONG op;
  };
  const Case kCases[] = {
      {"=", 4},
      {"&lt;", 1},
      {">", 2},
      {"&gt;", 2},
      {"&lt;=", 5},
      {"&gt;=", 6},
      {"!=", 3},
      {"&lt;&gt;", 3},
      {"LIKE", 32},
      {"like", 32},
      {"CONTAINS", 16},
      {"Contains", 16},
      {"NOT CONTAINS", -17},
      {"AND", 8},
      {"and", 8},
      {"OR", 9},
      {"AND NOT", -9},
      {"and not", -9},
      {"OR NOT", -10},
      {"IN", 64},
      {"NOT IN", -65},
      {"IS CHILD OF", 128},
      {"IS CHILD LEVEL1 OF", 129},
      {"IS CHILD LEVEL2 OF", 130},
      {"IS CHILD LEVEL3 OF", 131},
      {"IS CHILD LEVEL4 OF", 132},
      {"IS CHILD LEVEL5 OF", 133},
      {"is child level6 of", 134},
      // A beginning of a word reads as the first word it begins.
      {"", 4},
      {"I", 64},
      {"IS CHILD", 128},
      {"N", -17},
      {"NOT", -17},
      {"NOT I", -65},
      {"A", 8},
      {"L", 32},
      {"C", 16},
      {"IS CHILD LEVEL", 129},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    // An Item with an operator and no operands is enough to give the query a root node.
    ComPtr<IZQL> query = Read(std::string("<ZQL><Where><Item op=\"") + c.word + "\"/></Where></ZQL>");
    ComPtr<IZQLItem> root;
    query->get_Item(root.Out());
    ASSERT_TRUE(root);
    ZQLOperator op = zqlOpEqual;
    root->get_Operator(&op);
    EXPECT_EQ(c.op, op);
  }
}

TEST_F(QueryDocumentTest, EveryOperatorReadsBackAsWritten) {
  // Codes 0 and 7 are left out because they have no word and would not survive the reading.
  const LONG kOperators[] = {1,   2,   3,   4,   5,   6,   8,   9,   16,  32,  64,
                             128, 129, 130, 131, 132, 133, 134, -65, -17, -10, -9};
  for (LONG op : kOperators) {
    SCOPED_TRACE(op);
    ComPtr<IZQL> query = NewQuery();
    // The values run from -65 to 134, so the cast to SHORT keeps them intact, sign included.
    query->Condition(Bstr(u"Id").Get(), static_cast<SHORT>(op), Text(u"x"));
    ComPtr<IZQL> read = Read(Write(query.Get()));
    EXPECT_EQ(TreeOf(query.Get()), TreeOf(read.Get()));
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(QueryDocumentTest, ElementNamesMatchFromTheirBeginningInAnyCase) {
  // The names are cut short: z for ZQL, s for Select, w for Where, i for Item, v for Value. Parent
  // and Parameter share their first three letters, so pare and para are the shortest forms that
  // tell them apart. Order stands before Where here, although the writer puts it after, and is
  // still read.
  ComPtr<IZQL> query = Read(
      "<z name=\"q\" loop=\"-1\" from=\"1\" to=\"7\" accesscheck=\"Read, Write\"><s fields=\"Id, Name\"/>"
      "<o fields=\"Name DESC\"/><w><pare deep=\"2\">P1</pare><i op=\"=\"><v>Name</v><v>x</v></i>"
      "<fullt fields=\"Name\">palabra</fullt></w><para name=\"q_Result\" direction=\"out\"/></z>");
  Bstr text;
  query->get_Name(text.Out());
  EXPECT_EQ("q", Utf8(text.Get()));
  // The starting zeros differ from every expected value, so a getter that wrote nothing would fail
  // the comparison.
  LONG loop = 0, from = 0, to = 0;
  query->get_LoopLevel(&loop);
  query->get_From(&from);
  query->get_To(&to);
  EXPECT_EQ(-1, loop);
  EXPECT_EQ(1, from);
  EXPECT_EQ(7, to);
  ULONG access = 0, fields = 0, full_text_fields = 0;
  query->get_AccessCheck(&access);
  query->get_FieldsMask(&fields);
  query->get_FullTextFieldsMask(&full_text_fields);
  EXPECT_EQ(3u, access);
  EXPECT_EQ(static_cast<ULONG>(ZMASK_ID | ZMASK_NAME), fields);
  EXPECT_EQ(static_cast<ULONG>(ZMASK_NAME), full_text_fields);
  query->get_Parent(text.Out());
  EXPECT_EQ("P1", Utf8(text.Get()));
  SHORT deep = 0;
  query->get_ParentDeep(&deep);
  EXPECT_EQ(2, deep);
  EXPECT_EQ("[Name = x]", TreeOf(query.Get()));
  Variant full_text;
  query->get_FullText(&full_text);
  EXPECT_EQ("palabra", Describe(full_text));
  query->get_OrderString(text.Out());
  EXPECT_EQ("Name DESC", Utf8(text.Get()));
  ComPtr<IZParameter> result;
  query->get_Result(result.Out());
  ASSERT_TRUE(result);
  // Starts at the opposite of the expected direction, for the same reason as the zeros above.
  ZQLDirection direction = zqlDirInput;
  result->get_Direction(&direction);
  EXPECT_EQ(zqlDirOutput, direction);
}

TEST_F(QueryDocumentTest, OnlyTheFirstOfEachNestedElementIsRead) {
  // The repeated elements hold content that would fail if it were read: an unknown operator, a
  // parameter without a name, an unknown element in a query without a condition. The later ones
  // must therefore be skipped with everything inside them, not read and then dropped.
  ComPtr<IZQL> query = Read(
      "<ZQL><Where><Item op=\"=\"><Value>Name</Value><Value>a</Value><Value>ignored</Value></Item>"
      "<Item op=\"bogus\"><Value>Class</Value></Item>"
      "<FullText>uno</FullText><FullText>dos<Item op=\"=\"/></FullText></Where>"
      "<Parameter name=\"p1\"/><Parameter/>"
      "<ZQL name=\"s1\"/><ZQL name=\"s2\"><Bogus/></ZQL></ZQL>");
  // The third Value of the node is passed over silently, whereas a third Item under a node is an
  // error, kThirdOperand.
  EXPECT_EQ("[Name = a]", TreeOf(query.Get()));
  Variant full_text;
  query->get_FullText(&full_text);
  EXPECT_EQ("uno", Describe(full_text));
  ComPtr<IZParameter> result;
  query->get_Result(result.Out());
  ASSERT_TRUE(result);
  Bstr name;
  result->get_Name(name.Out());
  EXPECT_EQ("p1", Utf8(name.Get()));
  ComPtr<IZQL> sub;
  query->get_SubZQL(sub.Out());
  ASSERT_TRUE(sub);
  sub->get_Name(name.Out());
  EXPECT_EQ("s1", Utf8(name.Get()));
}

TEST_F(QueryDocumentTest, ElementTextIsTheFirstTextInside) {
  // The first Value must give just Name: neither the text of the inner element nor the tail after
  // it is added. The CDATA section counts as text, and its ampersand arrives as it is.
  ComPtr<IZQL> query = Read(
      "<ZQL><Where><Parent deep=\"0\"></Parent><Item op=\"=\"><Value>Name<b>x</b>tail</Value>"
      "<Value><![CDATA[a&b]]></Value></Item></Where></ZQL>");
  Bstr parent;
  query->get_Parent(parent.Out());
  // SysStringLen gives 0 for a null BSTR too, so the check accepts either form of an empty parent.
  EXPECT_EQ(0u, SysStringLen(parent.Get()));
  EXPECT_EQ("[Name = a&b]", TreeOf(query.Get()));

  // Other elements at the query level belong to the root condition: a Value under Where fills
  // its empty operand.
  query = Read("<ZQL><Where><Item op=\"&lt;\"><Value>Id</Value></Item><Value>5</Value></Where></ZQL>");
  // The root has just one operand when its Item closes, and the later Value becomes the second.
  // With no root condition, the same element fails with kUnknownQueryElement.
  EXPECT_EQ("[Id < 5]", TreeOf(query.Get()));

  // A full text holding a condition or a query.
  query = Read(
      "<ZQL><Where><FullText fields=\"Name\"> <Item op=\"LIKE\"><Value>Name</Value><Value>a%</Value>"
      "</Item> </FullText></Where></ZQL>");
  // The blanks around the Item must not be taken as the full text; the value is the condition.
  Variant full_text;
  query->get_FullText(&full_text);
  EXPECT_EQ("[Name LIKE a%]", Describe(full_text));
  // A condition inside FullText does not become the condition of the query itself.
  EXPECT_EQ("<none>", TreeOf(query.Get()));
  query = Read("<ZQL><Where><FullText><ZQL name=\"s\"/></FullText></Where></ZQL>");
  // A query inside FullText is found as the sub-query, the same place a ZQL element directly under
  // the query fills.
  ComPtr<IZQL> sub;
  query->get_SubZQL(sub.Out());
  EXPECT_TRUE(sub);
}

TEST_F(QueryDocumentTest, BadDocumentsFailWithTheReaderCodes) {
  struct Case {
    const char* title;
    const char* document;
    // What the read itself returns. It equals the raised code where the reader raises its own
    // error; for a missing operator or name and for bad numbers nothing is raised, and the raised
    // code is S_OK.
    HRESULT code;
    // The code of the thread's error information after the read, and a text its
    // description holds.
    HRESULT raised;
    const char* description;
  };
  // Shortening works in one direction: AND is a word and A begins one, but ANDY is longer than any
  // match and fails. A nested query needs a text field as the operand before it, so both an absent
  // operand and a node in that place give kQueryNotAfterField. The row with a valid "to" after the
  // bad "loop" checks that a later good attribute does not hide the earlier failure.
  const Case kCases[] = {
      {"unknown operator", "<ZQL><Where><Item op=\"#!op!#\"/></Where></ZQL>", kUnknownOperator,
       kUnknownOperator, "#!op!#"},
      {"operator longer than every word", "<ZQL><Where><Item op=\"ANDY\"/></Where></ZQL>", kUnknownOperator,
       kUnknownOperator, "ANDY"},
      {"missing operator", "<ZQL><Where><Item><Value>Name</Value></Item></Where></ZQL>", E_INVALIDARG, S_OK,
       ""},
      {"third operand",
       "<ZQL><Where><Item op=\"AND\"><Item op=\"=\"/><Item op=\"=\"/><Item op=\"=\"/></Item></Where></ZQL>",
       kThirdOperand, kThirdOperand, ""},
      {"query under a node without field", "<ZQL><Where><Item op=\"IN\"><ZQL/></Item></Where></ZQL>",
       kQueryNotAfterField, kQueryNotAfterField, "ZQL"},
      {"query under a node whose field is a node",
       "<ZQL><Where><Item op=\"IN\"><Item op=\"=\"/><ZQL/></Item></Where></ZQL>", kQueryNotAfterField,
       kQueryNotAfterField, ""},
      {"unknown element without a condition", "<ZQL><Where><Value>x</Value></Where></ZQL>",
       kUnknownQueryElement, kUnknownQueryElement, ""},
      {"bad number", "<ZQL loop=\"uno\"/>", DISP_E_TYPEMISMATCH, S_OK, ""},
      {"bad number before a good one", "<ZQL loop=\"uno\" to=\"5\"/>", DISP_E_TYPEMISMATCH, S_OK, ""},
      {"bad depth", "<ZQL><Where><Parent deep=\"x\">P</Parent></Where></ZQL>", DISP_E_TYPEMISMATCH, S_OK, ""},
      {"nested parameter without name", "<ZQL><Parameter direction=\"in\"/></ZQL>", E_INVALIDARG, S_OK, ""},
      {"not well-formed", "<ZQL><Where></ZQL>", XML_E_ENDTAGMISMATCH, kParserFatalError, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    HRESULT hr = S_OK;
    Read(c.document, &hr);
    EXPECT_HR(c.code, hr);
    // Collected right after the read, before another call can replace the thread's error
    // information.
    RaisedError raised = TakeError();
    EXPECT_HR(c.raised, raised.code);
    // An empty description is found at position 0 of any string, so those rows check the codes
    // alone.
    EXPECT_NE(std::string::npos, raised.description.find(c.description)) << raised.description;
  }
}

}  // namespace
}  // namespace zql_test
