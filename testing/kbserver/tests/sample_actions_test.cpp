// The reading actions over the sample knowledge base: system objects, paths, cached objects,
// searches, diagrams, and applying a project.
#include <gtest/gtest.h>

#include <set>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/diagrams.h"
#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::SoapTestClient;

using Names = std::vector<std::string>;

const std::string kAdmin = IdText(kAdminStateId);

// Builds the property document that the actions take as one string argument. Names and values are
// escaped, so a value may itself be XML, as the filter in the system object test is. The text is
// copied out of the pointers, which need to live only until the call returns.
std::string Properties(std::initializer_list<std::pair<const char*, const char*>> entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>\n<Properties>";
  for (const auto& [name, value] : entries) {
    out += "<Property name=\"" + XmlEscape(name, true) + "\" value=\"" + XmlEscape(value, true) + "\"/>";
  }
  return out + "</Properties>";
}

// Each test gets its own server with the sample loaded, because gtest builds a new fixture for
// every test. What one test creates or applies is therefore not seen by the next.
class SampleTest : public ::testing::Test {
 protected:
  static ServerOptions WithSample() {
    ServerOptions options;
    options.seed_sample = true;
    return options;
  }

  // Empty properties are sent as nullopt, an absent argument, and not as an empty string.
  Answer SystemObject(const char* name, const std::string& properties = "") {
    return client_.Call("SystemObject",
                        {{"State", kAdmin},
                         {"SystemObject", name},
                         {"Properties", properties.empty() ? std::nullopt : std::optional(properties)}});
  }
  // Without a parent the argument is left out, and the path then starts at the root folder.
  Answer FindPath(const std::string& path, const std::string& parent = "",
                  const std::string& properties = "") {
    return client_.Call("FindObjectFullName",
                        {{"State", kAdmin},
                         {"Parent", parent.empty() ? std::nullopt : std::optional(parent)},
                         {"Path", path},
                         {"Properties", properties.empty() ? std::nullopt : std::optional(properties)}});
  }
  // The bounds are positions in the ordered result, counted from 0 and both included. The
  // defaults, 0 and -1, give the whole result.
  Answer Search(const std::string& properties, int from = 0, int to = -1) {
    return client_.Call("Search", {{"State", kAdmin},
                                   {"From", std::to_string(from)},
                                   {"To", std::to_string(to)},
                                   {"Properties", properties}});
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns an int. After a failed call atoi gives 0 for text that does not start
  // with a number, and the test goes on.
  int SearchCount(const std::string& properties) {
    Answer answer = client_.Call("SearchCount", {{"State", kAdmin}, {"Properties", properties}});
    EXPECT_EQ(200, answer.status) << answer.body;
    return atoi(answer.Text("return").c_str());
  }

  // Declared before the client, which is built from it and, as members are destroyed in reverse
  // order, goes away first.
  KbServer server_{WithSample()};
  SoapTestClient client_{server_};
};

TEST_F(SampleTest, SystemObjectsAreFoundByNameAndMadeWhenAsked) {
  Answer system = SystemObject("System");
  ASSERT_EQ(1u, system.Rows().size());
  EXPECT_EQ("System", system.Rows()[0].Utf8(ZPart::kName));
  EXPECT_TRUE(InlineIsEqualZID(kRootFolderId, system.Rows()[0].parent));
  // System names are matched without regard to case; the answer carries the object's own spelling.
  EXPECT_EQ("Users", SystemObject("users").RowNames().at(0));
  // The states' hierarchy starts at the root folder, where the top-level projects hang; the
  // sample's desktop holds its shortcuts.
  Answer states = SystemObject("RootState");
  ASSERT_EQ(1u, states.Rows().size());
  EXPECT_TRUE(InlineIsEqualZID(kRootFolderId, states.Rows()[0].id));
  Answer desktop = SystemObject("Desktop");
  ASSERT_EQ(1u, desktop.Rows().size());
  EXPECT_EQ("Desktop", desktop.Rows()[0].Utf8(ZPart::kName));
  EXPECT_TRUE(InlineIsEqualZID(system.Rows()[0].id, desktop.Rows()[0].parent));

  // The current user's folder and settings exist once they are asked for with Create.
  EXPECT_TRUE(SystemObject("CurrentUser", Properties({{"Create", "False"}})).Rows().empty());
  Answer mine = SystemObject("CurrentUser", Properties({{"Create", "True"}, {"OpenShortcut", "False"}}));
  ASSERT_EQ(1u, mine.Rows().size());
  EXPECT_EQ("Invitado", mine.Rows()[0].Utf8(ZPart::kName));
  // Create takes "-1" as well as "True". The settings object is made below the user's folder that
  // the call before created, which the parent check confirms.
  Answer settings = SystemObject("Settings", Properties({{"Create", "-1"}, {"Fields", "Properties"}}));
  ASSERT_EQ(1u, settings.Rows().size());
  EXPECT_TRUE(InlineIsEqualZID(mine.Rows()[0].id, settings.Rows()[0].parent));
  EXPECT_TRUE(settings.Rows()[0].mask & ZMASK_PROPERTIES);
  // The Properties part comes only when Fields asks for it, so a plain request for the same object
  // must leave its bit out of the mask.
  EXPECT_FALSE(SystemObject("Settings").Rows()[0].mask & ZMASK_PROPERTIES);
  // Asking again finds the same object.
  EXPECT_TRUE(InlineIsEqualZID(settings.Rows()[0].id,
                               SystemObject("Settings", Properties({{"Create", "-1"}})).Rows()[0].id));

  // A name that is not there gives an empty answer and not a fault, and the next call shows that
  // Create makes an object for it.
  EXPECT_TRUE(SystemObject("Informes").Rows().empty());
  EXPECT_EQ("Informes", SystemObject("Informes", Properties({{"Create", "True"}})).RowNames().at(0));

  // A filter the object does not meet gives nothing.
  const std::string filter = "<Item op=\"=\"><Value>Name</Value><Value>Otro</Value></Item>";
  EXPECT_TRUE(SystemObject("System", Properties({{"Filter", filter.c_str()}})).Rows().empty());
  // An empty name, unlike an unknown one, is a fault.
  EXPECT_EQ(500, SystemObject("").status);
}

TEST_F(SampleTest, PathsAreFollowedNameByNameFromTheRootOrAParent) {
  // The answer has one row for each step of the path, in order, so the last row is the object the
  // path leads to. The last step is written in lower case here and still matches.
  Answer found = FindPath("Andina Servicios S.A./Procesos/gestión de pedidos");
  EXPECT_EQ((Names{"Andina Servicios S.A.", "Procesos", "Gestión de Pedidos"}), found.RowNames());
  EXPECT_TRUE(InlineIsEqualZID(SampleId("pr.pedidos"), found.Rows().back().id));

  // A backslash separates steps as well as a slash. The parent the path starts from is not among
  // the rows.
  Answer below = FindPath("Gestión de Pedidos\\Registrar pedido", IdText(SampleId("carpeta.procesos")));
  EXPECT_EQ((Names{"Gestión de Pedidos", "Registrar pedido"}), below.RowNames());

  // The first step exists and the second does not. The answer is empty and does not hold the part
  // of the path that was found.
  EXPECT_TRUE(FindPath("Andina Servicios S.A./No existe").Rows().empty());
  // The folder exists, but below the company and not directly under the root, so a path that
  // starts with it leads nowhere.
  EXPECT_TRUE(FindPath("Procesos").Rows().empty());

  Answer with_properties = FindPath("Andina Servicios S.A./Documentos/Manual de Calidad", "",
                                    Properties({{"Fields", "Properties"}}));
  ASSERT_FALSE(with_properties.Rows().empty());
  const ObjectRecord manual = with_properties.Rows().back();
  EXPECT_NE(std::string::npos, manual.Part(ZPart::kProperties).find("Área de Calidad"));
}

TEST_F(SampleTest, CachedObjectsAreReadByIdentifier) {
  Answer root = client_.Call("GetCachedObject", {{"Id", IdText(kRootFolderId)}, {"State", kAdmin}});
  EXPECT_EQ((Names{"Root"}), root.RowNames());
  // The same process read in the project's state gives the project's own layer, which has another
  // name than the published record.
  Answer project_view = client_.Call("GetCachedObject", {{"Id", IdText(SampleId("pr.pedidos"))},
                                                         {"State", IdText(SampleId("proy.pedidos"))}});
  EXPECT_EQ((Names{"Gestión de Pedidos (revisión)"}), project_view.RowNames());
  // An identifier that no object has is a plain empty answer, status 200, and not a fault.
  Answer key = client_.Call("GetCachedObject", {{"Id", ".dbsys_nada"}, {"State", kAdmin}});
  EXPECT_EQ(200, key.status);
  EXPECT_TRUE(key.Rows().empty());
}

TEST_F(SampleTest, SearchesMatchWordsPhrasesClassesAndPlaces) {
  struct Case {
    const char* what;
    // With neither Name nor Keywords set, words are looked for in names, descriptions and
    // keywords; setting one of them narrows the search to it. "proveedor" thus finds Compras by
    // its keywords and nothing by name.
    std::string properties;
    // In the order the server must return them, which is alphabetical, since the comparison below
    // is between lists and not sets. An exact phrase may end inside a word: "de pedido" also finds
    // "Gestión de Pedidos".
    Names names;
  };
  const std::string processes = IdText(SampleId("carpeta.procesos"));
  // Names only, unless a case says otherwise.
  const Case cases[] = {
      {"all words, without accents or case",
       Properties({{"AllWords", "FACTURACION"}, {"Name", "True"}}),
       {"Facturación", "Módulo de Facturación"}},
      {"a word's beginning",
       Properties({{"AllWords", "pedid*"}, {"Name", "True"}}),
       {"Formulario de Pedido", "Gestión de Pedidos", "Mejora de la Gestión de Pedidos", "Pedido entregado",
        "Pedido recibido", "Registrar pedido"}},
      {"any word",
       Properties({{"AnyWords", "cobrar compras"}, {"Name", "True"}}),
       {"Cobrar", "Compras", "Procedimiento de Compras"}},
      {"an exact phrase",
       Properties({{"ExactPhrase", "de pedido"}, {"Name", "True"}}),
       {"Formulario de Pedido", "Gestión de Pedidos", "Mejora de la Gestión de Pedidos"}},
      {"words left out",
       Properties({{"AllWords", "pedid*"}, {"NotWords", "registrar formulario"}, {"Name", "True"}}),
       {"Gestión de Pedidos", "Mejora de la Gestión de Pedidos", "Pedido entregado", "Pedido recibido"}},
      {"a class",
       Properties({{"AllWords", "pedid*"}, {"Class", ".pr;.frm"}, {"Name", "True"}}),
       {"Formulario de Pedido", "Gestión de Pedidos"}},
      {"under a folder, in names, descriptions and keywords",
       Properties({{"AnyWords", "cliente pedido"}, {"Parent", processes.c_str()}}),
       {"Ciclo Comercial", "Gestión de Pedidos", "Pedido entregado", "Pedido recibido", "Preparar envío",
        "Registrar pedido"}},
      {"the keywords only", Properties({{"AllWords", "proveedor"}, {"Keywords", "True"}}), {"Compras"}},
      {"the name only", Properties({{"AllWords", "proveedor"}, {"Name", "True"}}), {}},
      {"a format", Properties({{"Format", ".tbl"}}), {"Tabla de Tarifas"}},
      {"created before 1900",
       Properties({{"AllWords", "cobrar"}, {"ToCreateDate", "01/01/1900 00:00:00"}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = Search(c.properties);
    ASSERT_EQ(200, answer.status) << answer.body;
    EXPECT_EQ(c.names, answer.RowNames());
    // The count is a separate action and must agree with the search for the same properties, the
    // empty results included.
    EXPECT_EQ(static_cast<int>(c.names.size()), SearchCount(c.properties));
  }
  const std::string words = Properties({{"AllWords", "pedid*"}, {"Name", "True"}});
  // The words match six names. Positions 1 to 2 skip "Formulario de Pedido" at 0 and stop before
  // "Pedido entregado" at 3.
  EXPECT_EQ((Names{"Gestión de Pedidos", "Mejora de la Gestión de Pedidos"}), Search(words, 1, 2).RowNames());
  // A date that cannot be read is a fault; it is not passed over as if no limit had been given.
  EXPECT_EQ(500, Search(Properties({{"FromCreateDate", "ayer"}})).status);
}

TEST_F(SampleTest, EveryDiagramTypeShowsSomething) {
  struct Case {
    const char* type;
    const char* root;
    const char* expected;  // one object the diagram must hold
  };
  const Case cases[] = {
      {"ZDgmActivity", "pr.pedidos", "Verificar stock"},
      {"ZDgmComponent", "fl.clientes", "Ficha de Cliente"},
      {"ZDgmDesktop", "org", "Procesos"},
      {"ZDgmExplorer", "org", "Documentos"},
      {"ZDgmFlowChart", "pr.pedidos", "Pedido entregado"},
      {"ZDgmHierDocument", "dc.manual", "Procedimiento de Ventas"},
      {"ZDgmHierFolder", "org", "Gerencia Comercial"},
      {"ZDgmHierProcess", "ciclo.comercial", "Facturación"},
      {"ZDgmHierState", nullptr, "Mejora de la Gestión de Pedidos"},
      {"ZDgmMenu", "carpeta.documentos", "Política de Precios"},
      {"ZDgmObjectHistory", "pr.compras", "Compras"},
      {"ZDgmOrgChart", "ou.direccion", "Departamento de Logística"},
      {"ZDgmPath", "ac.verificar", "Verificar stock"},
      {"ZDgmRelations", "pr.facturacion", "Facturación"},
      {"ZDgmResponsability", "pr.pedidos", "Gestión de Pedidos"},
      {"ZDgmSearch", "dc.manual", "Manual de Calidad"},
      {"ZDgmTable", "dc.tarifas", "Tabla de Tarifas"},
  };
  // A type added to kDiagramTypes stops the test here until the table gets a case for it. Only the
  // counts are compared, not the names.
  ASSERT_EQ(std::size(kDiagramTypes), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The state hierarchy starts at the administration state, which is not a sample object and has
    // no key, so its case has a null root.
    const std::string root = c.root ? IdText(SampleId(c.root)) : kAdmin;
    Answer answer = client_.Call(
        "ReadDiagram", {{"Id", root}, {"Diagram", c.type}, {"Filter", std::nullopt}, {"State", kAdmin}});
    ASSERT_EQ(200, answer.status) << answer.body;
    std::set<std::string> names;
    // Looks through all the records of the answer and not just its rows, so the expected object
    // may also be one that came along because a row links to it.
    for (const ObjectRecord& record : answer.Records()) names.insert(record.Utf8(ZPart::kName));
    EXPECT_TRUE(names.count(c.expected)) << "missing " << c.expected;
    // The query and parameter list come back as documents the client reads.
    Query query;
    std::vector<Parameter> parameters;
    std::string error;
    EXPECT_TRUE(ReadQueryText(answer.Text("ZQL"), &query, &error)) << error;
    EXPECT_EQ(c.type, query.name);
    EXPECT_TRUE(ReadParametersText(answer.Text("Parameters"), &parameters, &error)) << error;
    // Stops the test before parameters[0] is read from an empty list.
    ASSERT_FALSE(parameters.empty());
    // The first parameter carries the root the diagram was asked for, as text. A parameter without
    // a value compares as an empty string and fails here, where reading the optional directly
    // would not be valid.
    EXPECT_EQ(root, parameters[0].value.value_or(""));
  }
}

TEST_F(SampleTest, DiagramsTakeAFilterAndRefuseUnknownTypes) {
  const std::string filter = "<Item op=\"=\"><Value>Class</Value><Value>.ac</Value></Item>";
  Answer answer = client_.Call("ReadDiagram", {{"Id", IdText(SampleId("pr.facturacion"))},
                                               {"Diagram", "ZDgmFlowChart"},
                                               {"Filter", filter},
                                               {"State", kAdmin}});
  ASSERT_EQ(200, answer.status) << answer.body;
  // The filter asks for activities only, yet the root Facturación still leads the list: the filter
  // thins out what hangs from the root and not the root itself.
  EXPECT_EQ((Names{"Facturación", "Emitir factura", "Cobrar"}), answer.RowNames());

  // Type names are matched exactly. This one differs from ZDgmHierState in case alone and has a
  // valid root, so the name is what causes the fault.
  Answer unknown = client_.Call(
      "ReadDiagram",
      {{"Id", kAdmin}, {"Diagram", "zdgmhierstate"}, {"Filter", std::nullopt}, {"State", kAdmin}});
  EXPECT_EQ(500, unknown.status);
  Answer missing = client_.Call("ReadDiagram", {{"Id", IdText(testing::TestId("nada"))},
                                                {"Diagram", "ZDgmExplorer"},
                                                {"Filter", std::nullopt},
                                                {"State", kAdmin}});
  // Here the type is known and the root is not, which has a fault code of its own that a client
  // can tell apart.
  EXPECT_EQ(0x80070002u, missing.FaultCode());
}

TEST_F(SampleTest, ApplyingAProjectMovesItsChangesToThePublishedState) {
  // The project is named twice in the call below: it is the state whose changes are applied and
  // also the object being applied.
  const std::string project = IdText(SampleId("proy.pedidos"));
  ASSERT_EQ(
      200,
      client_.Call("ApplyObject", {{"State", project}, {"Id", project}, {"Target", std::nullopt}}).status);
  std::optional<ObjectRecord> published = server_.Find(SampleId("pr.pedidos"), kAdminStateId);
  ASSERT_TRUE(published);
  EXPECT_EQ("Gestión de Pedidos (revisión)", published->Utf8(ZPart::kName));
  // What was published before is the object's earlier record, and the trail notes the apply.
  Answer history = client_.Call("ReadDiagram", {{"Id", IdText(SampleId("pr.pedidos"))},
                                                {"Diagram", "ZDgmObjectHistory"},
                                                {"Filter", std::nullopt},
                                                {"State", kAdmin}});
  // Newest first: the revision that the project held, then the record it replaced. Applying keeps
  // the old record as history and does not overwrite it.
  EXPECT_EQ((Names{"Gestión de Pedidos (revisión)", "Gestión de Pedidos"}), history.RowNames());
  EXPECT_NE(std::string::npos, published->Part(ZPart::kAudit).find("Operation=Apply;"));
  EXPECT_TRUE(server_.Find(SampleId("ac.confirmar.pago"), kAdminStateId));
  // Find looks only in the state it is given and does not fall back to the published one, where
  // the process now is. An empty result therefore means that the project's layer was moved and not
  // copied.
  EXPECT_FALSE(server_.Find(SampleId("pr.pedidos"), SampleId("proy.pedidos")));
  // The project itself stays where it was; applying again finds nothing to apply.
  EXPECT_TRUE(server_.Find(SampleId("proy.pedidos"), kAdminStateId));
  // With its layers gone the project has nothing left to hand over, and the server reports that as
  // a fault and not as an empty success.
  EXPECT_EQ(
      500,
      client_.Call("ApplyObject", {{"State", project}, {"Id", project}, {"Target", std::nullopt}}).status);
}

TEST(SampleFileTest, RefusesSamplesThatDoNotHoldTogether) {
  struct Case {
    const char* what;
    const char* text;
  };
  // Each text is small and has one flaw, so a refusal points to the rule that its name states. The
  // relation, for example, has a valid class and parent, and only its child "b" is not defined.
  const Case cases[] = {
      {"another root", "<Base/>"},
      {"an object without class", "<KnowledgeBase><Object key=\"a\" name=\"A\"/></KnowledgeBase>"},
      {"a key twice",
       "<KnowledgeBase><Object key=\"a\" class=\".fld\" name=\"A\"/><Object key=\"a\" class=\".fld\" "
       "name=\"B\"/>"
       "</KnowledgeBase>"},
      {"a relation to nothing",
       "<KnowledgeBase><Object key=\"a\" class=\".fld\" name=\"A\"/><Relation class=\".rcontain\" "
       "parent=\"a\" "
       "child=\"b\"/></KnowledgeBase>"},
      {"an unknown element", "<KnowledgeBase><Carpeta/></KnowledgeBase>"},
      {"a layer of nothing",
       "<KnowledgeBase><Project key=\"p\" name=\"P\"><Layer of=\"x\"/></Project></KnowledgeBase>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObjectRecord> records;
    std::string error;
    EXPECT_FALSE(LoadSampleText(c.text, 40000, &records, &error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<ObjectRecord> records;
  std::string error;
  ASSERT_TRUE(LoadSample(ZKBSERVER_SAMPLE_FILE, 40000, &records, &error)) << error;
  // A lower bound and not an exact count, so the sample can grow without a change here, while a
  // file that loads almost nothing still fails.
  EXPECT_GT(records.size(), 80u);
  // Loading twice gives the same identifiers.
  std::vector<ObjectRecord> again;
  // Another number than in the first load, to show that identifiers do not depend on it. Tests
  // find objects through SampleId, which relies on a key giving the same identifier every time.
  ASSERT_TRUE(LoadSample(ZKBSERVER_SAMPLE_FILE, 40001, &again, &error));
  // Stops the test on a difference, because the loop indexes both lists with the size of the
  // first. The loop also requires the same order.
  ASSERT_EQ(records.size(), again.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(InlineIsEqualZID(records[i].id, again[i].id));
}

TEST(SampleSeedTest, ARunningServerTakesTheSampleOnRequest) {
  KbServer server;
  // Without the seed_sample option the server starts without the sample, so what is found further
  // down was put there by SeedSample.
  EXPECT_FALSE(server.Find(SampleId("org"), kAdminStateId));
  std::string error;
  ASSERT_TRUE(server.SeedSample(&error)) << error;
  std::optional<ObjectRecord> org = server.Find(SampleId("org"), kAdminStateId);
  ASSERT_TRUE(org);
  EXPECT_EQ("Andina Servicios S.A.", org->Utf8(ZPart::kName));
  // Seeding fills the projects' states as well as the published one: this is the project's own
  // layer of the process.
  EXPECT_TRUE(server.Find(SampleId("pr.pedidos"), SampleId("proy.pedidos")));
}

}  // namespace
}  // namespace zelvo::kbserver
