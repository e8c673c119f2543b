// The sample knowledge base gives every diagram type and every shell command something real
// to show: diagrams of a known size, contents (activity documents, a FlowChart grid, a table,
// visions, a large catalogue), shortcuts, security, audit trails, a deleted object and a
// history.
#include <gtest/gtest.h>

#include <set>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/parts.h"
#include "testing/kbserver/src/query.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::SoapTestClient;

const std::string kAdmin = IdText(kAdminStateId);

// A server with the sample and a client for each test, so restoring or applying in one test does
// not change the counts another expects.
class SampleContentsTest : public ::testing::Test {
 protected:
  static ServerOptions WithSample() {
    ServerOptions options;
    options.seed_sample = true;
    return options;
  }
  Answer Diagram(const char* type, const std::string& root) {
    return client_.Call("ReadDiagram",
                        {{"Id", root}, {"Diagram", type}, {"Filter", std::nullopt}, {"State", kAdmin}});
  }
  // Reads the published record straight from the server, without a SOAP call. An unknown key is
  // noted as a failure and gives a blank record, so the caller's checks fail in turn and no empty
  // optional is dereferenced.
  ObjectRecord Object(const char* key) {
    std::optional<ObjectRecord> found = server_.Find(SampleId(key), kAdminStateId);
    EXPECT_TRUE(found) << key;
    return found.value_or(ObjectRecord{});
  }
  // The elements of a content document, depth first.
  static void Walk(const XmlElement& element, const std::function<void(const XmlElement&)>& visit) {
    visit(element);
    // The element itself was visited first, so a parent comes before its children and siblings
    // keep document order.
    for (const auto& child : element.children) Walk(*child, visit);
  }
  // Parses the record's content part. The check is an EXPECT because ASSERT cannot be used in a
  // function that returns a value; the parser's message goes into the failure.
  static std::unique_ptr<XmlElement> Document(const ObjectRecord& record) {
    std::unique_ptr<XmlElement> root;
    std::string error;
    EXPECT_TRUE(ParseXmlBytes(record.Part(ZPart::kContent), &root, &error)) << error;
    return root;
  }

  KbServer server_{WithSample()};
  SoapTestClient client_{server_};
};

TEST_F(SampleContentsTest, EveryDiagramTypeAnswersAKnownCollection) {
  struct Case {
    const char* type;
    const char* root;  // null: the administration state
    size_t rows;       // the records the diagram asked for
    // Never less than rows, because it counts the rows too. ZDgmDesktop, for example, asks for 6
    // records and brings 1 more that they link to.
    size_t records;    // with the objects they link to, up to the root
    const char* holds;
  };
  // The numbers follow from the sample file: an object or relation added there can change several
  // lines here. An exact count catches a diagram that returns too much as well as one that returns
  // too little.
  const Case cases[] = {
      {"ZDgmActivity", "ac.registrar", 14, 32, "Pedido recibido"},
      {"ZDgmComponent", "fl.clientes", 3, 8, "Ficha de Cliente"},
      {"ZDgmDesktop", "org", 6, 7, "Procesos"},
      {"ZDgmExplorer", "carpeta.documentos", 12, 17, "Circuito de venta (acceso directo)"},
      {"ZDgmFlowChart", "pr.pedidos", 24, 39, "Remito"},
      {"ZDgmSignature", "pr.facturacion", 5, 10, "Cobrar"},
      {"ZDgmHierDocument", "dc.manual", 4, 10, "Formulario de Pedido"},
      {"ZDgmHierFolder", "org", 53, 54, "Catálogo de Productos"},
      {"ZDgmHierProcess", "ciclo.comercial", 12, 17, "Control de stock"},
      {"ZDgmHierState", nullptr, 7, 8, "Manual de Calidad, revisión 1"},
      {"ZDgmMenu", "carpeta.documentos", 12, 17, "Tabla de Tarifas"},
      {"ZDgmObjectHistory", "dc.manual", 2, 7, "Documentos"},
      {"ZDgmOrgChart", "ou.direccion", 11, 24, "Carlos Ruiz"},
      {"ZDgmPath", "ac.verificar", 13, 30, "Verificar stock"},
      {"ZDgmRelations", "pr.facturacion", 5, 11, "Política de Precios"},
      {"ZDgmResponsability", "pr.pedidos", 2, 7, "Departamento de Ventas"},
      {"ZDgmSearch", "dc.manual", 6, 16, "Manual de Calidad (acceso directo)"},
      {"ZDgmTable", "dc.tarifas", 3, 9, "Carlos Ruiz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Answer answer = Diagram(c.type, c.root ? IdText(SampleId(c.root)) : kAdmin);
    ASSERT_EQ(200, answer.status) << answer.body;
    // Rows and records are checked apart, so a failure shows whether the query chose other objects
    // or the set of linked ones changed.
    EXPECT_EQ(c.rows, answer.Rows().size());
    const std::vector<ObjectRecord> records = answer.Records();
    EXPECT_EQ(c.records, records.size());
    std::set<std::string> names;
    for (const ObjectRecord& record : records) names.insert(record.Utf8(ZPart::kName));
    // The name may belong to a linked object and need not be among the rows.
    EXPECT_TRUE(names.count(c.holds)) << "missing " << c.holds;
  }
}

TEST_F(SampleContentsTest, ActivityDocumentsNameTheActivitysInvocationsAndFlows) {
  for (const char* key : {"ac.registrar", "ac.verificar"}) {
    SCOPED_TRACE(key);
    const ObjectRecord activity = Object(key);
    EXPECT_TRUE(InlineIsEqualZID(IdFromText(".sl"), activity.format));
    std::unique_ptr<XmlElement> document = Document(activity);
    ASSERT_TRUE(document);
    EXPECT_EQ("Ac", document->local);
    ASSERT_FALSE(document->children.empty());
    EXPECT_EQ("Root", document->children[0]->local);
    size_t objects = 0, flows = 0;
    Walk(*document, [&](const XmlElement& element) {
      // Other elements are passed over; only these two carry an nid that must lead to a published
      // object.
      if (element.local != "ZObject" && element.local != "ZFlow") return;
      std::optional<ObjectRecord> named =
          server_.Find(IdFromText(element.AttributeOr("nid", "")), kAdminStateId);
      // Inside a lambda ASSERT leaves only the lambda. It protects the uses of named below, and
      // the walk goes on with the next element.
      ASSERT_TRUE(named) << element.AttributeOr("nid", "");
      EXPECT_EQ(32u, element.AttributeOr("key", "").size());
      if (element.local == "ZObject") {
        ++objects;
        // The document names the relation that makes the invocation, whose parent is the activity,
        // and not the object that is invoked.
        EXPECT_TRUE(InlineIsEqualZID(IdFromText(".rinvoke"), named->cls));
        EXPECT_TRUE(InlineIsEqualZID(activity.id, named->parent));
      } else {
        ++flows;
        EXPECT_TRUE(InlineIsEqualZID(IdFromText(".flw"), named->cls));
      }
    });
    // Without these counts a document with no such elements would pass, since the checks in the
    // walk would never run.
    EXPECT_GT(objects, 0u);
    EXPECT_EQ(1u, flows);
  }
}

TEST_F(SampleContentsTest, TheFlowChartGridAndTheTableNameTheirObjects) {
  const ObjectRecord process = Object("pr.pedidos");
  EXPECT_TRUE(InlineIsEqualZID(IdFromText(".fc"), process.format));
  size_t cells = 0;
  Walk(*Document(process), [&](const XmlElement& element) {
    // A cell without a key is read as "0", so cells with no key and cells with key 0 are skipped
    // by the same test.
    const std::string key = element.AttributeOr("key", "0");
    if (element.local != "TD" || key == "0") return;
    ++cells;
    std::optional<ObjectRecord> shown = server_.Find(IdFromText(key), kAdminStateId);
    ASSERT_TRUE(shown);
    // The grid may show only what hangs directly from the process, so a cell that names an object
    // of another process fails here.
    EXPECT_TRUE(InlineIsEqualZID(process.id, shown->parent));
  });
  // Counts the cells that show an object; the empty ones were left out above.
  EXPECT_EQ(5u, cells);

  const ObjectRecord table = Object("dc.tarifas");
  EXPECT_TRUE(InlineIsEqualZID(IdFromText(".tbl"), table.format));
  size_t linked = 0;
  Walk(*Document(table), [&](const XmlElement& element) {
    // Only cells with a ZID attribute are linked, and plain text cells are skipped. As in the
    // activity documents, the identifier is that of a relation, here one whose parent is the
    // table.
    if (element.local != "TD" || !element.Attribute("ZID")) return;
    ++linked;
    std::optional<ObjectRecord> relation =
        server_.Find(IdFromText(element.AttributeOr("ZID", "")), kAdminStateId);
    ASSERT_TRUE(relation);
    EXPECT_TRUE(InlineIsEqualZID(IdFromText(".rinvoke"), relation->cls));
    EXPECT_TRUE(InlineIsEqualZID(table.id, relation->parent));
  });
  // Counts cells and not relations, so a relation named by two cells counts twice.
  EXPECT_EQ(3u, linked) << "two cells name the same relation";
}

TEST_F(SampleContentsTest, AVisionWithASubVisionHidesObjects) {
  const ObjectRecord vision = Object("vis.pedidos");
  const ObjectRecord sub = Object("vis.pedidos.stock");
  EXPECT_TRUE(InlineIsEqualZID(SampleId("pr.pedidos"), vision.parent));
  // The sub-vision hangs from the vision, which hangs from the process, so the parents alone give
  // the nesting.
  EXPECT_TRUE(InlineIsEqualZID(vision.id, sub.parent));
  // Both documents keep the same form: a Vision element with at least one child, where each child
  // is a Hide whose key is the identifier of a published object.
  for (const ObjectRecord* v : {&vision, &sub}) {
    std::unique_ptr<XmlElement> document = Document(*v);
    ASSERT_TRUE(document);
    EXPECT_EQ("Vision", document->local);
    ASSERT_FALSE(document->children.empty());
    for (const auto& hide : document->children) {
      EXPECT_EQ("Hide", hide->local);
      EXPECT_TRUE(server_.Find(IdFromText(hide->AttributeOr("key", "")), kAdminStateId));
    }
  }
  // Two shortcuts in folders, one of them to the vision.
  const ObjectRecord shortcut = Object("lnk.circuito");
  EXPECT_TRUE(InlineIsEqualZID(IdFromText(".lnk"), shortcut.cls));
  // A shortcut keeps its target in child, while its parent is the folder that shows it, as the
  // last check has it for the manual's shortcut.
  EXPECT_TRUE(InlineIsEqualZID(vision.id, shortcut.child));
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_FLD, Object("carpeta.documentos").cls));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.procesos"), Object("lnk.manual").parent));
}

TEST_F(SampleContentsTest, PartsForTheShellsCommands) {
  // TYPE: a catalogue of more than 1 MB, made when the sample is loaded.
  Answer catalogue = client_.Call(
      "ReadObjects",
      {{"State", kAdmin},
       {"ZQL", "<ZQL><Select fields=\"Id, Name, Content\"/><Where><Item op=\"=\"><Value>Id</Value><Value>" +
                   IdText(SampleId("dc.catalogo")) + "</Value></Item></Where></ZQL>"},
       {"Parameters", std::nullopt}});
  // The content went through a ReadObjects call, so the size check also covers a large part
  // travelling in an answer, which Object would not.
  ASSERT_EQ(1u, catalogue.Rows().size());
  EXPECT_GE(catalogue.Rows()[0].Part(ZPart::kContent).size(), 1024u * 1024);
  EXPECT_NE(std::string::npos,
            Object("dc.politica.precios").Part(ZPart::kContent).find("Descuento por volumen"));
  // CACLS: access entries.
  EXPECT_NE(std::string::npos, Object("dc.manual").Part(ZPart::kSecurity).find("<Ace user=\"Invitado\""));
  // OBJECTAUDIT: every object starts its trail with its creation.
  const auto audit = ReadAudit(Object("ac.registrar").Part(ZPart::kAudit));
  ASSERT_EQ(1u, audit.size());
  // An audit entry is a list of pairs; the second pair of the first entry holds the operation.
  EXPECT_EQ("Create", audit[0][1].second);
  // RESTORE: a deleted object comes back.
  const ObjectRecord deleted = Object("dc.proc.ventas.2019");
  // A deleted object keeps its record. Find still returns it, and a delete date other than 0 is
  // what marks it as deleted.
  EXPECT_NE(0, deleted.delete_date);
  EXPECT_EQ("Sistema", deleted.Utf8(ZPart::kDeleteUser));
  ObjectRecord restore;
  // Restoring is an ordinary update. The mask names the delete date while the record leaves it
  // unset, and that clears it on the server. The name and the content are not in the mask.
  restore.mask = ZMASK_ID | ZMASK_STATE | ZMASK_UPDATEDATE | ZMASK_DELETEDATE;
  restore.id = deleted.id;
  restore.state = kAdminStateId;
  ASSERT_EQ(200, client_
                     .Call("Flush", {{"State", kAdmin},
                                     {"CreateObjects", ""},
                                     {"UpdateObjects", BufferText({restore})},
                                     {"DestroyObjects", ""},
                                     {"SortObjects", ""}})
                     .status);
  // Reads the object again, since the 200 above says only that the call was accepted.
  EXPECT_EQ(0, Object("dc.proc.ventas.2019").delete_date);
  // HISTORY: the manual's earlier revision, kept in a history state of a history project.
  Answer history = Diagram("ZDgmObjectHistory", IdText(SampleId("dc.manual")));
  ASSERT_EQ(2u, history.Rows().size());
  // Row 0 is the current manual and row 1 the earlier revision, which is told apart by its
  // description.
  EXPECT_EQ("Manual de calidad, revisión 2 (2023)", history.Rows()[1].Utf8(ZPart::kDescription));
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_HPRJ, Object("proy.versiones").cls));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("proy.pedidos"), Object("proy.cobro").parent));
  // CONFIG global: the general preferences, in the system folder the server keeps.
  Answer config = client_.Call(
      "SystemObject",
      {{"State", kAdmin},
       {"SystemObject", "Config"},
       {"Properties",
        "<Properties><Property name=\"Create\" value=\"-1\"/><Property name=\"Fields\" value=\"Properties\"/>"
        "</Properties>"}});
  ASSERT_EQ(1u, config.Rows().size());
  EXPECT_EQ("Config", config.Rows()[0].Utf8(ZPart::kName));
  EXPECT_NE(std::string::npos, config.Rows()[0].Part(ZPart::kProperties).find("MonedaPorDefecto"));
  const std::vector<ObjectRecord> all = server_.Objects();
  // Asking with Create must find the folder the sample brought. A second "Config" would mean that
  // the server had made its own next to it.
  EXPECT_EQ(1, std::count_if(all.begin(), all.end(),
                             [](const ObjectRecord& r) { return r.Utf8(ZPart::kName) == "Config"; }));
}

// The desktop's state list in history mode reads the shortcuts under the system folder
// "IndexedVersions" and the administration state, newest first; each shortcut's state comes
// with it, and the discarded draft's shortcut is there too, deleted.
TEST_F(SampleContentsTest, HistoryStatesAreShortcutsUnderIndexedVersions) {
  // Create would make the folder if it were missing, so finding one proves little. The description
  // checked below shows that it is the sample's.
  Answer folder = client_.Call(
      "SystemObject", {{"State", kAdmin},
                       {"SystemObject", "IndexedVersions"},
                       {"Properties", "<Properties><Property name=\"Create\" value=\"-1\"/></Properties>"}});
  ASSERT_EQ(1u, folder.Rows().size()) << folder.body;
  const ZID indexed = folder.Rows()[0].id;
  EXPECT_EQ("Accesos directos a las versiones guardadas", folder.Rows()[0].Utf8(ZPart::kDescription));
  const std::vector<ObjectRecord> all = server_.Objects();
  EXPECT_EQ(1, std::count_if(all.begin(), all.end(), [](const ObjectRecord& r) {
              return r.Utf8(ZPart::kName) == "IndexedVersions";
            })) << "the server's system object is the sample's folder, not a second one";

  auto leaf = [](const std::string& field, const std::string& value) {
    return "<Item op=\"=\"><Value>" + field + "</Value><Value>" + value + "</Value></Item>";
  };
  // Reads as (Class = .lnk AND Parent = the folder) OR Class = .adm. The parent test keeps out the
  // sample's other shortcuts, and the second branch adds the administration state, which is not in
  // the folder.
  const std::string where = "<Item op=\"OR\"><Item op=\"AND\">" + leaf("Class", ".lnk") +
                            leaf("Parent", IdText(indexed)) + "</Item>" + leaf("Class", ".adm") + "</Item>";
  Answer states = client_.Call(
      "ReadObjects",
      {{"State", kAdmin},
       {"ZQL", "<ZQL><Select fields=\"Id, Class, Parent, Child, Name, CreateDate, DeleteDate\"/><Where>" + where +
                   "</Where><Order fields=\"CreateDate DESC\"/></ZQL>"},
       {"Parameters", std::nullopt}});
  ASSERT_EQ(200, states.status) << states.body;
  EXPECT_EQ((std::vector<std::string>{"Admin", "Versión indexada: revisión 2", "Versión indexada: revisión 1",
                                      "Versión indexada: borrador"}),
            states.RowNames());
  const std::vector<ObjectRecord> rows = states.Rows();
  // Stops the test before the loop reads rows 1 to 3.
  ASSERT_EQ(4u, rows.size());
  const char* const kStates[] = {"his.manual.2", "his.manual.1", "his.manual.borrador"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kStates[i]);
    // Row 0 is the administration state, so the shortcuts start one further on: kStates[0],
    // "his.manual.2", goes with row 1, "Versión indexada: revisión 2".
    const ObjectRecord& shortcut = rows[i + 1];
    EXPECT_TRUE(InlineIsEqualZID(SampleId(kStates[i]), shortcut.child));
    // Only the last one, the draft, is deleted. It is listed all the same because the query sets
    // no condition on the delete date; a client tells it apart by that field.
    EXPECT_EQ(i == 2, shortcut.delete_date != 0);
    const ObjectRecord state = Object(kStates[i]);
    EXPECT_TRUE(InlineIsEqualZID(ZKEY_HIS, state.cls));
    EXPECT_TRUE(InlineIsEqualZID(SampleId("proy.versiones"), state.parent));
    EXPECT_EQ(i == 2, state.delete_date != 0);
    // The query selects shortcuts and the administration state, so the history states are not
    // rows. They are among the records because the shortcuts link to them.
    const std::vector<ObjectRecord> records = states.Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const ObjectRecord& r) { return InlineIsEqualZID(r.id, state.id); }))
        << "the shortcut's state comes with the answer";
  }
}

// Documents in other formats than HTML and text: a PDF presentation, and the change report's
// templates, which are windows-1252 HTML with markers; the report's settings are a section of
// the global configuration, and the report is off until a user turns it on.
TEST_F(SampleContentsTest, APresentationAndTheChangeReportsTemplates) {
  const ObjectRecord presentation = Object("dc.presentacion");
  EXPECT_TRUE(InlineIsEqualZID(IdFromText(".pdf"), presentation.format));
  // Position 0 means that the content starts with the signature; finding it further in would not
  // do.
  EXPECT_EQ(0u, presentation.Part(ZPart::kContent).find("%PDF-1.4\n"));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.documentos"), presentation.parent));
  for (const char* key : {"plantilla.reporte", "plantilla.historial"}) {
    SCOPED_TRACE(key);
    const std::string content = Object(key).Part(ZPart::kContent);
    // The byte F3 is "ó" in windows-1252, where UTF-8 would take two bytes. The check thus fails
    // if loading the sample converts the template to another encoding.
    EXPECT_NE(std::string::npos, content.find("##Rep Area=Administraci\xF3n##")) << content;
    EXPECT_NE(std::string::npos, content.find("##Rep Fin##")) << content;
  }
  const std::vector<ObjectRecord> all = server_.Objects();
  // Takes the class into account as well as the name, so an object of another class called
  // "Reports" is not mistaken for the folder.
  const auto reports = std::find_if(all.begin(), all.end(), [](const ObjectRecord& r) {
    return r.Utf8(ZPart::kName) == "Reports" && InlineIsEqualZID(ZKEY_FLD, r.cls);
  });
  // Stops the test before the iterator is dereferenced if there is no such folder.
  ASSERT_NE(all.end(), reports);
  const std::string& settings = reports->Part(ZPart::kProperties);
  EXPECT_NE(std::string::npos, settings.find("name=\"REPORT_ENABLE\" value=\"NO\"")) << settings;
  EXPECT_NE(std::string::npos, settings.find("name=\"TEMPLATE_SEPARATOR\" value=\"##\"")) << settings;
}

TEST_F(SampleContentsTest, ASubProjectSeesItsProjectAndAppliesToIt) {
  const std::string sub = IdText(SampleId("proy.cobro"));
  // The read from the sub-project gives the name from the project above it and not the published
  // one, so the nearest state up the chain wins.
  Answer seen = client_.Call("GetCachedObject", {{"Id", IdText(SampleId("pr.pedidos"))}, {"State", sub}});
  EXPECT_EQ((std::vector<std::string>{"Gestión de Pedidos (revisión)"}), seen.RowNames());
  ASSERT_EQ(200, client_.Call("ApplyObject", {{"State", sub}, {"Id", sub}, {"Target", std::nullopt}}).status);
  // With no target given the changes go one level up, to the parent project. They reach the
  // published state only when that project is applied in turn, so the document must not be found
  // there yet.
  EXPECT_TRUE(server_.Find(SampleId("dc.medios.pago"), SampleId("proy.pedidos")));
  EXPECT_FALSE(server_.Find(SampleId("dc.medios.pago"), kAdminStateId));
}

}  // namespace
}  // namespace zelvo::kbserver
