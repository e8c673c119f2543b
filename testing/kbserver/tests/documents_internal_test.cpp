// The server's readers and writers of query documents, parameter lists and date texts.
#include <gtest/gtest.h>

#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/text_match.h"
#include "testing/kbserver/src/view.h"

namespace zelvo::kbserver {
namespace {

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
  EXPECT_FALSE(OperatorFromWord("#!op!#", &op));
  EXPECT_FALSE(OperatorFromWord("ANDY", &op));
  EXPECT_STREQ("#!op!#", OperatorWord(7));
  EXPECT_STREQ("IS CHILD LEVEL6 OF", OperatorWord(134));
}

TEST(QueryDocumentTest, ADefaultQueryWritesSelectAndAnEmptyWhere) {
  EXPECT_EQ(
      "<ZQL><Select fields=\"Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, "
      "UpdateDate, "
      "DeleteDate, BeginDate, EndDate\"/><Where></Where></ZQL>",
      WriteQuery(Query{}));
  Query empty_fields;
  empty_fields.fields = 0;
  empty_fields.name = "Q";
  empty_fields.loop = -1;
  EXPECT_EQ("<ZQL name=\"Q\" loop=\"-1\"><Select/><Where></Where></ZQL>", WriteQuery(empty_fields));
}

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
  query.where = Join(Leaf("Name", kOpLike, "a<b & \"c\""), kOpAnd, Leaf("Class", kOpNotIn, ".fld;.dc"));
  query.order = {{ZMASK_NAME, false}, {ZMASK_CREATEDATE, true}};
  query.has_full_text = true;
  query.full_text_fields = ZMASK_DESCRIPTION;
  query.full_text = "palabra \"una frase\"";
  query.result = Parameter{"Prueba_Result", kDirInput, 0, std::nullopt};
  query.sub = std::make_shared<Query>();
  query.sub->where = Leaf("Id", kOpEqual, ".prj");

  const std::string text = WriteQuery(query);
  Query read;
  std::string error;
  ASSERT_TRUE(ReadQueryText(text, &read, &error)) << error;
  EXPECT_EQ(text, WriteQuery(read));
  EXPECT_EQ(0, read.parent_deep);
  EXPECT_EQ(3u, read.access_check);
  ASSERT_EQ(2u, read.order.size());
  EXPECT_FALSE(read.order[0].ascending);
  ASSERT_TRUE(read.where && read.where->left.condition);
  EXPECT_EQ("a<b & \"c\"", read.where->left.condition->right.text);
}

TEST(QueryDocumentTest, OrderTextsSplitAsTheClientSplitsThem) {
  std::vector<OrderEntry> order = ReadOrderText("Name DESC;CreateDate");
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ(ZMASK_NAME, order[0].mask);
  EXPECT_FALSE(order[0].ascending);
  EXPECT_EQ(ZMASK_CREATEDATE, order[1].mask);
  EXPECT_TRUE(order[1].ascending);
  order = ReadOrderText("name desc, Id ASC, , Nada");
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ(ZMASK_ID, order[1].mask);
  EXPECT_TRUE(order[1].ascending);
}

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
  EXPECT_FALSE(parameters[0].value);
  EXPECT_EQ(kDirOutput, parameters[1].direction);
  EXPECT_EQ("10", parameters[1].value.value_or(""));
  EXPECT_FALSE(parameters[2].value);
  EXPECT_FALSE(ReadParametersText("<Parameters><Parameter value=\"1\"/></Parameters>", &parameters, &error));
}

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
    double date = 99;
    ASSERT_TRUE(ParseDateText(c.text, &date));
    EXPECT_DOUBLE_EQ(c.date, date);
  }
  for (const char* bad : {"", "ayer", "32/01/2000", "2000-13-01", "01/01/2000 25:00", "01/01/2000 10:00 x"}) {
    SCOPED_TRACE(bad);
    double date = 0;
    EXPECT_FALSE(ParseDateText(bad, &date));
  }
  EXPECT_EQ("01/03/2004 12:00:00", DateText(38047.5));
  EXPECT_EQ("29/12/1899 06:00:00", DateText(-1.25));
  EXPECT_LT(DateToLinear(-1.25), DateToLinear(-0.5));
}

TEST(TextMatchTest, FoldsAccentsAndCaseOfSpanishTexts) {
  EXPECT_EQ("organo nandu camion", FoldText("Órgano Ñandú CAMIÓN"));
  EXPECT_TRUE(MatchesLike("Gestión de Pedidos", "gestion%"));
  EXPECT_FALSE(MatchesLike("Gestión", "gestion_"));
  EXPECT_TRUE(MatchesLike("abcabd", "%ab_"));
  EXPECT_FALSE(MatchesLike("abcabe", "%abd"));
  // A pattern of many runs against a long text ends at once.
  EXPECT_FALSE(MatchesLike(std::string(20000, 'a'), std::string(60, '%') + std::string(30, 'a') + "b"));
  TextCriteria criteria = CriteriaFromExpression("pedido \"de venta\" -compra OR cobro");
  EXPECT_EQ((std::vector<std::string>{"venta", "factura"}), CriteriaFromExpression("Venta or Factura").any);
  EXPECT_EQ((std::vector<std::string>{"pedido", "cobro"}), criteria.all);
  EXPECT_EQ(std::vector<std::string>{"de venta"}, criteria.phrases);
  EXPECT_EQ(std::vector<std::string>{"compra"}, criteria.none);
  EXPECT_TRUE(MatchesCriteria(CriteriaFromParts("pedido", "", "", ""), {"Un pedido más"}));
  EXPECT_FALSE(MatchesCriteria(CriteriaFromParts("pedido", "", "", ""), {"pedidos"}));
  EXPECT_TRUE(MatchesCriteria(CriteriaFromParts("pedido*", "", "", ""), {"pedidos"}));
}

}  // namespace
}  // namespace zelvo::kbserver
