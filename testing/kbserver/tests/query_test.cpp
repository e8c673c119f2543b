// Queries through ReadObjects and CountObjects: the query documents the client's builders
// make, evaluated over a small knowledge base.
#include <gtest/gtest.h>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/service.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::MakeObject;
using testing::MakeRelation;
using testing::SoapTestClient;
using testing::TestId;

constexpr char kNull[] = "00000000000000000000000000000000";

// Escapes the text, so a name holding & or < stays data and does not become markup.
std::string Value(std::string_view text) {
  return "<Value>" + XmlEscape(text) + "</Value>";
}
// One comparison: Leaf("Name", "=", "x") gives <Item
// op="="><Value>Name</Value><Value>x</Value></Item>. The operator is escaped as well, because one
// such as < may not stand raw inside an attribute.
std::string Leaf(std::string_view field, std::string_view op, std::string_view value) {
  return "<Item op=\"" + XmlEscape(op, true) + "\">" + Value(field) + Value(value) + "</Item>";
}
// Joins two conditions that are already XML, so they are not escaped again. It takes exactly two,
// so three conditions need one Node inside another; an AND over three is among the queries the
// server has to refuse.
std::string Node(const std::string& a, std::string_view op, const std::string& b) {
  return "<Item op=\"" + std::string(op) + "\">" + a + b + "</Item>";
}
// The attributes are glued straight onto "<ZQL", so they must begin with a space, as in "
// loop=\"-1\"". The text in before_where goes inside the Where element, ahead of the condition,
// while after follows the closed Where, the place for an Order or a sub-query.
std::string Zql(const std::string& where, const std::string& attributes = "", const std::string& after = "",
                const std::string& before_where = "") {
  return "<ZQL" + attributes +
         "><Select fields=\"Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, "
         "UpdateDate, "
         "DeleteDate, BeginDate, EndDate\"/><Where>" +
         before_where + where + "</Where>" + after + "</ZQL>";
}
std::string Id(const char* name) {
  return IdText(TestId(name));
}

// A small knowledge base:
//   Root
//     Carpeta A (fld)
//       Carpeta B (fld)
//         Documento Uno (dc)          layered in the project as "Documento Uno (proyecto)"
//       Documento Dos (dc, deleted)
//     Proceso (pr)
//       Actividad 1 (ac) --rflw--> Actividad 2 (ac)
//     Proceso --rresponsible--> Unidad (ou)
//     Proyecto (prj)
class QueryTest : public ::testing::Test {
 protected:
  // Creation dates rise by one day per call, from 38000 to 38011, so a date condition can cut out
  // a known range. Twelve calls make eleven objects, because d1 is seeded twice. Tests rely on
  // these counts, dates and names, so a new object here can change their expected results.
  void SetUp() override {
    Seed(MakeObject(TestId("f1"), ZKEY_FLD, "Carpeta A", kRootFolderId), 38000);
    Seed(MakeObject(TestId("f2"), ZKEY_FLD, "Carpeta B", TestId("f1")), 38001);
    Seed(MakeObject(TestId("d1"), IdFromText(".dc"), "Documento Uno", TestId("f2")), 38002);
    ObjectRecord deleted = MakeObject(TestId("d2"), IdFromText(".dc"), "Documento Dos", TestId("f1"));
    // A delete date other than zero marks the object as deleted. Day zero is 1899-12-30, the date
    // the queries compare with to leave deleted objects out.
    deleted.delete_date = 38100.5;
    Seed(deleted, 38003);
    Seed(MakeObject(TestId("p1"), IdFromText(".pr"), "Proceso", kRootFolderId), 38004);
    Seed(MakeObject(TestId("a1"), IdFromText(".ac"), "Actividad 1", TestId("p1")), 38005);
    Seed(MakeObject(TestId("a2"), IdFromText(".ac"), "Actividad 2", TestId("p1")), 38006);
    Seed(MakeObject(TestId("ou"), IdFromText(".ou"), "Unidad", kRootFolderId), 38007);
    // A relation keeps its ends as parent and child: r1 has a1 as Parent and a2 as Child, and the
    // queries find it by those fields.
    Seed(MakeRelation(TestId("r1"), IdFromText(".rflw"), TestId("a1"), TestId("a2")), 38008);
    Seed(MakeRelation(TestId("r3"), IdFromText(".rresponsible"), TestId("p1"), TestId("ou")), 38009);
    Seed(MakeObject(TestId("prj"), ZKEY_PRJ, "Proyecto", kRootFolderId), 38010);
    // The same id as before but with the project as its state: a layer over the published
    // document, not another object.
    Seed(MakeObject(TestId("d1"), IdFromText(".dc"), "Documento Uno (proyecto)", TestId("f2"), TestId("prj")),
         38011);
  }

  // Takes a copy, so both dates can be set without touching the caller's record.
  void Seed(ObjectRecord record, double created) {
    record.create_date = record.update_date = created;
    server_.Seed(record);
  }

  // An empty argument means left out: no state reads as the administration state, and no
  // parameters sends no value at all.
  Answer Read(const std::string& zql, const std::string& parameters = "", const std::string& state = "") {
    return client_.Call("ReadObjects",
                        {{"State", state.empty() ? IdText(kAdminStateId) : state},
                         {"ZQL", zql},
                         {"Parameters", parameters.empty() ? std::nullopt : std::optional(parameters)}});
  }
  std::vector<std::string> Names(const std::string& zql, const std::string& parameters = "",
                                 const std::string& state = "") {
    Answer answer = Read(zql, parameters, state);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void. A refused call is reported with its body, and the caller's comparison then still runs.
    EXPECT_EQ(200, answer.status) << answer.body;
    return answer.RowNames();
  }
  int Count(const std::string& zql, const std::string& parameters = "") {
    Answer answer = client_.Call(
        "CountObjects", {{"State", IdText(kAdminStateId)},
                         {"ZQL", zql},
                         {"Parameters", parameters.empty() ? std::nullopt : std::optional(parameters)}});
    EXPECT_EQ(200, answer.status) << answer.body;
    return atoi(answer.Text("return").c_str());
  }

  using Names_ = std::vector<std::string>;
  // Must stay ahead of client_, which is built from it: members are constructed in the order they
  // are declared.
  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(QueryTest, RootsOfAStateFindTheRootFolderTheAdministrationStateAndTheProjects) {
  const std::string root = IdText(kRootFolderId), admin = IdText(kAdminStateId);
  const std::string roots =
      Node(Node(Node(Leaf("Id", "=", root), "AND",
                     Node(Leaf("Class", "=", ".fld"), "AND", Leaf("Parent", "=", kNull))),
                "OR",
                Node(Leaf("Id", "=", admin), "AND",
                     Node(Leaf("Class", "=", ".adm"), "AND", Leaf("Parent", "=", root)))),
           "OR", Node(Leaf("Class", "=", ".prj"), "AND", Leaf("Parent", "=", root)));
  // The extra parentheses around the list keep the macro from splitting it at its commas.
  EXPECT_EQ((Names_{"Root", "Admin", "Proyecto"}), Names(Zql(roots)));
  // A project's workspace adds [Id = state] and sees the same roots.
  EXPECT_EQ((Names_{"Root", "Admin", "Proyecto"}),
            Names(Zql(Node(roots, "OR", Leaf("Id", "=", Id("prj")))), "", Id("prj")));
}

TEST_F(QueryTest, AStateSeesItsLayersInPlaceOfThePublishedObjects) {
  const std::string query = Zql(Leaf("Id", "=", Id("d1")));
  EXPECT_EQ((Names_{"Documento Uno"}), Names(query));
  Answer in_project = Read(query, "", Id("prj"));
  std::vector<ObjectRecord> rows = in_project.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("Documento Uno (proyecto)", rows[0].Utf8(ZPart::kName));
  // The row carries the layer status and the project as its state, which is how a reader tells it
  // from the published document of the same id.
  EXPECT_EQ(static_cast<uint32_t>(ZSTATUS_LAYER), rows[0].status);
  EXPECT_TRUE(InlineIsEqualZID(TestId("prj"), rows[0].state));

  // The other layers of an object: ([State != s] AND ([Id = i] OR T)).
  const std::string exist_layer =
      Node(Leaf("State", "!=", Id("prj")), "AND",
           Node(Leaf("Id", "=", Id("d1")), "OR",
                Node(Leaf("Class", "=", ".dc"), "AND", Leaf("Parent", "=", Id("f2")))));
  // Asked from the project but with its own state ruled out, the query has to reach the published
  // document that the layer normally hides. Both sides of the OR match it, and it still comes back
  // as one row.
  Answer layers = Read(Zql(exist_layer), "", Id("prj"));
  ASSERT_EQ(1u, layers.Rows().size());
  EXPECT_TRUE(InlineIsEqualZID(kAdminStateId, layers.Rows()[0].state));
  EXPECT_EQ("Documento Uno", layers.Rows()[0].Utf8(ZPart::kName));
}

TEST_F(QueryTest, ChildrenWithAndWithoutDeletedOnes) {
  const std::string children = Leaf("Parent", "=", Id("f1"));
  EXPECT_EQ((Names_{"Carpeta B", "Documento Dos"}), Names(Zql(children)));
  // FilterDeleted: ([DeleteDate = "1899-12-30 00:00"] AND X).
  EXPECT_EQ((Names_{"Carpeta B"}),
            Names(Zql(Node(Leaf("DeleteDate", "=", "1899-12-30 00:00"), "AND", children))));
}

TEST_F(QueryTest, RecursiveChildrenThroughParametersLoopUntilNothingIsNew) {
  const std::string parameters =
      "<Parameters><Parameter name=\"Parent\" direction=\"both\" attributes=\"Id\" value=\"" + Id("f1") +
      "\"/></Parameters>";
  // The second "Parent" names the parameter, not the field. Its direction is "both", so each round
  // puts the ids it found back into it: f1 finds Carpeta B and Documento Dos, those two find
  // Documento Uno, and the next round finds nothing and ends the loop.
  const std::string loop = Zql(Leaf("Parent", "=", "Parent"), " loop=\"-1\"");
  // The rows come round by round, so Documento Uno stands last although its folder is first.
  EXPECT_EQ((Names_{"Carpeta B", "Documento Dos", "Documento Uno"}), Names(loop, parameters));
  EXPECT_EQ((Names_{"Carpeta B", "Documento Dos"}),
            Names(Zql(Leaf("Parent", "=", "Parent"), " loop=\"1\""), parameters));
  // Recursive with attributes 1: the parents go into the query's Parent element.
  const std::string subtree = Zql("", "", "", "<Parent>Parent</Parent>");
  // Here the order follows the tree: Documento Uno comes right after the folder that holds it and
  // before Documento Dos, unlike the loop above.
  EXPECT_EQ((Names_{"Carpeta B", "Documento Uno", "Documento Dos"}), Names(subtree, parameters));
  // With deep="0" only direct children count. The id is written into the element itself, so no
  // parameters are needed.
  const std::string first_level = Zql("", "", "", "<Parent deep=\"0\">" + Id("f1") + "</Parent>");
  EXPECT_EQ((Names_{"Carpeta B", "Documento Dos"}), Names(first_level));
}

TEST_F(QueryTest, RelationsAndDependencies) {
  // FindRelations: (([Class = R] AND [Parent = P]) AND [Child = C]).
  const std::string relation = Node(Node(Leaf("Class", "=", ".rflw"), "AND", Leaf("Parent", "=", Id("a1"))),
                                    "AND", Leaf("Child", "=", Id("a2")));
  Answer found = Read(Zql(relation));
  ASSERT_EQ(1u, found.Rows().size());
  EXPECT_TRUE(InlineIsEqualZID(TestId("r1"), found.Rows()[0].id));
  // The ends of the relation come along as dependencies, then their parents up to the root.
  std::vector<ObjectRecord> all = found.Records();
  // The relation, its two ends, the Proceso they share and Root: the shared parent is sent once.
  // Rows leaves the dependencies out and Records keeps them, with the match first, so the check
  // below starts at 1.
  ASSERT_EQ(5u, all.size());
  for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(static_cast<uint32_t>(ZSTATUS_DEPENDENCY), all[i].status);
  EXPECT_EQ("Actividad 1", all[1].Utf8(ZPart::kName));
  EXPECT_EQ("Actividad 2", all[2].Utf8(ZPart::kName));
  EXPECT_EQ("Proceso", all[3].Utf8(ZPart::kName));
  EXPECT_EQ("Root", all[4].Utf8(ZPart::kName));

  // ReadDependencies: ([Parent = X] OR [Child = X]); recursive, it follows the other ends.
  const std::string dependencies = Node(Leaf("Parent", "=", Id("p1")), "OR", Leaf("Child", "=", Id("p1")));
  // Both activities and the relation r3 have p1 as their parent, which makes three.
  EXPECT_EQ(3, Count(Zql(dependencies)));
  std::vector<ObjectRecord> rows = Read(Zql(dependencies, " loop=\"-1\"")).Rows();
  // The loop adds one row to those three: r1, which joins the two activities. It is reached from
  // both of them but listed once.
  ASSERT_EQ(4u, rows.size());
  EXPECT_TRUE(InlineIsEqualZID(TestId("r1"), rows[3].id));
  // (K AND (P OR C)) with the relation classes in front.
  EXPECT_EQ(1, Count(Zql(Node(Leaf("Class", "=", ".rresponsible"), "AND", dependencies))));
}

TEST_F(QueryTest, AnAnswerCarriesEveryParentUpToTheRootOnceAndStopsAtALoopOrTooDeep) {
  // The names of the records of an answer that are there only as links, in order.
  auto linked = [](const Answer& answer) {
    std::vector<std::string> names;
    for (const ObjectRecord& record : answer.Records())
      if (record.status & ZSTATUS_DEPENDENCY) names.push_back(record.Utf8(ZPart::kName));
    return names;
  };
  auto by_id = [](const char* key) { return Zql(Leaf("Id", "=", Id(key))); };
  // A document and one in the folder below share their parents: each is sent once.
  Answer both = Read(Zql(Node(Leaf("Id", "=", Id("d1")), "OR", Leaf("Id", "=", Id("d2")))));
  // The parents come nearest first. Carpeta A is the parent of both Documento Dos and Carpeta B,
  // yet it appears once.
  ASSERT_EQ(200, both.status) << both.body;
  EXPECT_EQ((Names_{"Carpeta B", "Carpeta A", "Root"}), linked(both));

  // Three folders whose parents go round, and a document in one of them.
  Seed(MakeObject(TestId("c1"), ZKEY_FLD, "Vuelta 1", TestId("c3")), 38020);
  Seed(MakeObject(TestId("c2"), ZKEY_FLD, "Vuelta 2", TestId("c1")), 38021);
  Seed(MakeObject(TestId("c3"), ZKEY_FLD, "Vuelta 3", TestId("c2")), 38022);
  Seed(MakeObject(TestId("c.doc"), IdFromText(".dc"), "En la vuelta", TestId("c2")), 38023);
  // From the document the way up is c2, c1, c3 and then c2 again. It has to stop there, with each
  // folder sent once and Root never reached.
  Answer loop = Read(by_id("c.doc"));
  ASSERT_EQ(200, loop.status) << loop.body;
  EXPECT_EQ((Names_{"En la vuelta"}), loop.RowNames());
  EXPECT_EQ((Names_{"Vuelta 2", "Vuelta 1", "Vuelta 3"}), linked(loop));

  // A chain deeper than the answer follows ends where the levels run out.
  const int depth = kMaxLinkLevels + 20;
  // Each folder becomes the parent of the next, so deep.0 hangs from the root and the last one is
  // the deepest.
  ZID parent = kRootFolderId;
  for (int level = 0; level < depth; ++level) {
    const std::string key = "deep." + std::to_string(level);
    Seed(MakeObject(TestId(key), ZKEY_FLD, key, parent), 38100 + level);
    parent = TestId(key);
  }
  const std::string deepest = "deep." + std::to_string(depth - 1);
  Answer deep = Read(by_id(deepest.c_str()));
  ASSERT_EQ(200, deep.status) << deep.body;
  const std::vector<std::string> chain = linked(deep);
  // Fatal, because front and back below need a chain that is not empty.
  ASSERT_EQ(static_cast<size_t>(kMaxLinkLevels), chain.size());
  EXPECT_EQ("deep." + std::to_string(depth - 2), chain.front());
  // The deepest folder is the row itself, so the links begin one above it. With depth =
  // kMaxLinkLevels + 20 the last one sent is deep.19, and the nineteen folders above it and Root
  // are left out.
  EXPECT_EQ("deep." + std::to_string(depth - 1 - kMaxLinkLevels), chain.back());
}

TEST_F(QueryTest, StatesOfAHistoryClassReadNewestFirst) {
  // ReadStates(".his", P): (([Class = .lnk] AND [Parent = P]) OR [Class = .adm]), CreateDate DESC.
  const std::string states = Node(Node(Leaf("Class", "=", ".lnk"), "AND", Leaf("Parent", "=", Id("f1"))),
                                  "OR", Leaf("Class", "=", ".adm"));
  Answer answer = Read(Zql(states, "", "<Order fields=\"CreateDate DESC\"/>"));
  // Carpeta A has no .lnk below it, so only the second half of the condition finds a row.
  EXPECT_EQ((Names_{"Admin"}), answer.RowNames());
  // ReadStates of another class: ([Class = c] OR [Class = .hprj]) with an access check.
  EXPECT_EQ((Names_{"Proyecto"}),
            Names(Zql(Node(Leaf("Class", "=", ".prj"), "OR", Leaf("Class", "=", ".hprj")),
                      " accesscheck=\"Read, Write\"")));
}

TEST_F(QueryTest, OrderPagesAndCounts) {
  const std::string activities = Node(Leaf("Parent", "=", Id("p1")), "AND", Leaf("Class", "=", ".ac"));
  EXPECT_EQ((Names_{"Actividad 2", "Actividad 1"}),
            Names(Zql(activities, "", "<Order fields=\"Name DESC\"/>")));
  EXPECT_EQ((Names_{"Actividad 1", "Actividad 2"}), Names(Zql(activities, "", "<Order fields=\"Name\"/>")));
  // Pages are cut after sorting, and positions count from 0 with both ends included. Name DESC
  // gives Actividad 2, Actividad 1, so from 1 leaves Actividad 1, and to 0 leaves Actividad 2.
  EXPECT_EQ((Names_{"Actividad 1"}), Names(Zql(activities, " from=\"1\"", "<Order fields=\"Name DESC\"/>")));
  EXPECT_EQ((Names_{"Actividad 2"}), Names(Zql(activities, " to=\"0\"", "<Order fields=\"Name DESC\"/>")));
  EXPECT_TRUE(Names(Zql(activities, " from=\"5\"")).empty());
  // A count is of every match, whatever page the query names.
  EXPECT_EQ(2, Count(Zql(activities, " from=\"1\" to=\"1\"")));
  // CheckCardinality: ([Class = c] AND [Parent = p]).
  EXPECT_EQ(1, Count(Zql(Node(Leaf("Class", "=", ".rflw"), "AND", Leaf("Parent", "=", Id("a1"))))));
}

TEST_F(QueryTest, FieldsNamedBySelectAreTheOnesSent) {
  // Written out by hand because Zql always selects the same thirteen fields.
  Answer answer =
      Read("<ZQL><Select fields=\"Name, Keywords\"/><Where>" + Leaf("Id", "=", Id("p1")) + "</Where></ZQL>");
  std::vector<ObjectRecord> rows = answer.Rows();
  ASSERT_EQ(1u, rows.size());
  // The id comes along although Select does not name it. The parent was not asked for, so it reads
  // as null even though Proceso lies under the root.
  EXPECT_EQ(ZMASK_ID | ZMASK_NAME | ZMASK_KEYWORDS, rows[0].mask);
  EXPECT_TRUE(InlineIsEqualZID_NULL(rows[0].parent));
}

TEST_F(QueryTest, OperatorsOnEachKindOfField) {
  struct Case {
    std::string condition;
    Names_ names;
  };
  // The table also fixes how text compares: LIKE and CONTAINS ignore case, while = does not, so
  // "carpeta a" finds nothing. In LIKE, % stands for a run of characters and _ for one. AND NOT
  // and OR NOT negate their second condition only. Dates may be given as day numbers: from 38005
  // to below 38007 picks the two activities.
  const Case cases[] = {
      {Leaf("Name", "LIKE", "Documento%"), {"Documento Uno", "Documento Dos"}},
      {Leaf("Name", "LIKE", "carpeta _"), {"Carpeta A", "Carpeta B"}},
      {Leaf("Name", "CONTAINS", "UNO"), {"Documento Uno"}},
      {Node(Leaf("Class", "=", ".dc"), "AND", Leaf("Name", "NOT CONTAINS", "uno")), {"Documento Dos"}},
      {Leaf("Name", "=", "carpeta a"), {}},
      {Leaf("Name", "IN", "Proceso;Unidad"), {"Proceso", "Unidad"}},
      {Leaf("Class", "IN", ".ac;.ou"), {"Actividad 1", "Actividad 2", "Unidad"}},
      {Node(Leaf("Class", "=", ".dc"), "AND", Leaf("Id", "NOT IN", Id("d1"))), {"Documento Dos"}},
      {Node(Leaf("Class", "=", ".fld"), "AND", Leaf("Id", "<>", IdText(kRootFolderId))),
       {"Carpeta A", "Carpeta B"}},
      {Leaf("Id", "IS CHILD OF", Id("f1")), {"Carpeta B", "Documento Uno", "Documento Dos"}},
      {Leaf("Id", "IS CHILD LEVEL1 OF", Id("f1")), {"Carpeta B", "Documento Dos"}},
      {Leaf("DeleteDate", ">", "01/01/2000 00:00:00"), {"Documento Dos"}},
      {Node(Leaf("CreateDate", ">=", "38005"), "AND", Leaf("CreateDate", "<", "38007")),
       {"Actividad 1", "Actividad 2"}},
      {Node(Leaf("Class", "=", ".ac"), "AND NOT", Leaf("Name", "=", "Actividad 1")), {"Actividad 2"}},
      {Node(Leaf("Class", "=", ".ou"), "OR NOT", Leaf("Attributes", "<", "1")), {"Root", "Admin", "Unidad"}},
      {Leaf("Status", "=", "1"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    Names_ names = Names(Zql(c.condition));
    // Leave the system folders out of cases that do not look for them.
    std::erase_if(names, [&](const std::string& n) {
      // A system name is dropped only when the case does not list it, so a case meant to find one
      // of these folders has to name it.
      return (n == "System" || n == "Users" || n == "All Users" || n == "Default User" || n == "Config") &&
             std::find(c.names.begin(), c.names.end(), n) == c.names.end();
    });
    EXPECT_EQ(c.names, names);
  }
}

TEST_F(QueryTest, FullTextNestedQueriesAndSubQueries) {
  EXPECT_EQ((Names_{"Documento Uno"}), Names(Zql("<FullText fields=\"Name\">uno</FullText>")));
  // The minus sign shuts a word out, and without a fields attribute the search is not tied to
  // Name.
  EXPECT_EQ((Names_{"Documento Uno", "Documento Dos"}),
            Names(Zql("<FullText>documento -proceso</FullText>")));
  // [Parent = (the folders)]: children of every folder.
  const std::string folders = "<ZQL><Where>" + Leaf("Class", "=", ".fld") + "</Where></ZQL>";
  // The inner query takes the place of the second Value, so Parent is compared with all the ids it
  // finds.
  const std::string under_folders = "<Item op=\"=\"><Value>Parent</Value>" + folders + "</Item>";
  // Documento Uno lies in Carpeta B and Documento Dos in Carpeta A. The class condition removes
  // the folders, which lie in folders too.
  Names_ names = Names(Zql(Node(under_folders, "AND", Leaf("Class", "=", ".dc"))));
  EXPECT_EQ((Names_{"Documento Uno", "Documento Dos"}), names);
  // A sub-query's matches join the query's own.
  const std::string sub = "<ZQL><Where>" + Leaf("Name", "=", "Unidad") + "</Where></ZQL>";
  EXPECT_EQ((Names_{"Proceso", "Unidad"}), Names(Zql(Leaf("Name", "=", "Proceso"), "", sub)));
}

TEST_F(QueryTest, QueriesItCannotRunAreRefusedAsTheClientsFault) {
  // Each entry breaks one thing: an unknown field, an operator that does not fit its field, an
  // unreadable date or number, an unknown operator, three operands, a missing operator, a bad loop
  // count, a wrong root or inner element, and XML that breaks off.
  const std::string cases[] = {
      Zql(Leaf("Color", "=", "rojo")),
      Zql(Leaf("Name", "IS CHILD OF", "x")),
      Zql(Leaf("CreateDate", ">", "ayer")),
      Zql(Leaf("Attributes", "=", "muchos")),
      Zql("<Item op=\"#!op!#\"><Value>Name</Value><Value>x</Value></Item>"),
      Zql("<Item op=\"AND\">" + Leaf("Name", "=", "a") + Leaf("Name", "=", "b") + Leaf("Name", "=", "c") +
          "</Item>"),
      Zql("<Item>" + Value("Name") + Value("x") + "</Item>"),
      "<ZQL loop=\"muchos\"/>",
      "<Consulta/>",
      "<ZQL><Where><Otro/></Where></ZQL>",
      "<ZQL",
  };
  for (const std::string& zql : cases) {
    SCOPED_TRACE(zql);
    Answer answer = Read(zql);
    // SOAP over HTTP reports a fault with status 500 even when the caller is to blame; the
    // faultcode says whose fault it is.
    EXPECT_EQ(500, answer.status);
    EXPECT_EQ("soap:Client", answer.FaultPart("faultcode"));
    EXPECT_EQ(0x80070057u, answer.FaultCode());
  }
}

TEST_F(QueryTest, DeeplyNestedConditionsAreRefusedNotFollowed) {
  std::string condition = Leaf("Name", "=", "x");
  // Each turn wraps the whole condition so far as the first operand of a new OR, so the first
  // comparison ends up 150 levels down. The query is well formed and is refused for its depth
  // alone.
  for (int i = 0; i < 150; ++i) condition = Node(condition, "OR", Leaf("Name", "=", "y"));
  Answer answer = Read(Zql(condition));
  EXPECT_EQ(500, answer.status);
}

TEST_F(QueryTest, AQueryWithoutConditionReadsEveryObject) {
  // Calls the service directly because the fixture's Count sends a ZQL text every time, and here
  // there must be none.
  Answer answer =
      client_.Call("CountObjects",
                   {{"State", IdText(kAdminStateId)}, {"ZQL", std::nullopt}, {"Parameters", std::nullopt}});
  // The seeded objects and the seven system objects.
  EXPECT_EQ(std::to_string(11 + 7), answer.Text("return"));
}

}  // namespace
}  // namespace zelvo::kbserver
