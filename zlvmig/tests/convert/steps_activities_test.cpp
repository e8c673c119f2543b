// The activity steps: an ".ac" object under each procedure that holds an activity, and the
// activity content document made of the manual's numbered lines, read back through the
// Activity diagram type as users read it; damaged lines and a flush the server refuses.
#include <algorithm>

#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "zlvmig/tests/convert/steps_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

class StepsActivitiesTest : public StepsTest {
 protected:
  /// The items of the activity's content as the Activity diagram shows them, depth first:
  /// "P:text" or "ZObject:name of the invoked object", " (beside)" when beside, indented by
  /// two blanks per level.
  std::vector<std::string> DiagramItems(const zelvo::kbserver::ObjectRecord& activity) {
    std::vector<std::string> items;
    // A workspace of its own reads what the server stored.
    ComPtr<IZWorkspace> reader;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, reader.Out()));
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, reader->GetCachedObject(activity.id, object.Out()));
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmActivity, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!object || !diagram) return items;
    EXPECT_HR(S_OK, diagram->putref_Workspace(reader.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(object.Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    if (root) Walk(root.Get(), 0, &items);
    return items;
  }
  static void Walk(IZDgmObject* node, int depth, std::vector<std::string>* items) {
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    if (FAILED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || !children) {
      return;
    }
    LONG count = 0;
    children->get_Count(&count);
    for (LONG i = 0; i < count && depth < 16; ++i) {
      ComPtr<IZDgmObject> child;
      if (FAILED(children->get_Item(i, child.Out())) || !child) continue;
      std::string item(2 * depth, ' ');
      ComPtr<IZObject> user;
      if (SUCCEEDED(child->get_UserObject(user.Out())) && user) {
        Bstr name;
        user->GetString(ZMASK_NAME, name.Out());
        item += "ZObject:" + Utf8(name);
      } else {
        Bstr text;
        child->get_Text(text.Out());
        item += "P:" + Utf8(text);
      }
      SetErrorInfo(0, nullptr);
      ComPtr<IZHierarchicalInfo> info;
      VARIANT_BOOL beside = VARIANT_FALSE;
      if (SUCCEEDED(child->QueryInterface(IidOf<IZHierarchicalInfo>(), info.OutVoid())) &&
          SUCCEEDED(info->get_Beside(&beside)) && beside) {
        item += " (beside)";
      }
      items->push_back(item);
      Walk(child.Get(), depth + 1, items);
    }
  }
  /// The ".ac" objects named name, with the path of each.
  std::vector<std::pair<std::string, const zelvo::kbserver::ObjectRecord*>> Activities(
      const std::string& name) {
    std::vector<std::pair<std::string, const zelvo::kbserver::ObjectRecord*>> found;
    for (const auto& [key, record] : records_) {
      if (zelvo::kbserver::IdText(record.cls) == ".ac" && record.Utf8(ZPart::kName) == name) {
        found.emplace_back(Path(record.id), &record);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  /// The relations of class cls from the object id.
  size_t RelationsFrom(const ZID& id, const char* cls) const {
    size_t count = 0;
    for (const auto& [key, record] : records_) {
      if (!InlineIsEqualZID_NULL(record.child) && InlineIsEqualZID(record.parent, id) &&
          zelvo::kbserver::IdText(record.cls) == cls) {
        ++count;
      }
    }
    return count;
  }
};

/// The lines of "Registrar factura" as the Activity diagram shows them.
const std::vector<std::string> kRegistrarFactura = {
    "P:Si el pedido está completo",
    "  ZObject:Controlar",
    "  P:la factura (beside)",
    "  P:Mientras haya renglones",
    "    ZObject:Sistema Contable",
    "    ZObject:Controlar",
    "    P:cada renglón (beside)",
    // "Caso contrario" closes the block of "Si" before it opens its own.
    "P:Caso contrario",
    "  ZObject:Pedido",
    "  ZObject:Pedido (Tabla)",
    "P:Fin del registro.",
    "P:Hasta cerrar el lote",
};

TEST_F(StepsActivitiesTest, EachHolderGetsAnActivityWithItsContent) {
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, Convert(SampleManual(), &result)) << TransferLog();
  ReadServer();
  // An activity once under each procedure that holds it; one that nothing holds is placed by
  // its category. (The server's own sample has activities of the same names outside "Objetos".)
  struct Placed {
    const char* name;
    std::vector<std::string> paths;
  };
  const Placed kPlaced[] = {
      {"Registrar factura",
       {"Objetos/Procesos/Cobranza/Registrar factura", "Objetos/Procesos/Facturación/Registrar factura"}},
      {"Emitir factura", {"Objetos/Procesos/Cobranza mensual/Emitir factura"}},
      {"Cobrar", {"Objetos/Procesos/Cobranza mensual/Cobrar"}},
      {"Archivar copia", {"Objetos/Procesos/Archivar copia"}},
  };
  for (const Placed& placed : kPlaced) {
    std::vector<std::string> paths;
    for (const auto& [path, activity] : Activities(placed.name)) {
      if (path.rfind("Objetos/", 0) == 0) paths.push_back(path);
    }
    EXPECT_EQ(placed.paths, paths) << placed.name;
  }
  const auto held = Activities("Registrar factura");
  ASSERT_EQ(2u, held.size());
  for (const auto& [path, activity] : held) {
    SCOPED_TRACE(path);
    EXPECT_EQ(".sl", zelvo::kbserver::IdText(activity->format));
    EXPECT_EQ(kRegistrarFactura, DiagramItems(*activity));
    // The verb used twice has one relation: the system, the verb and the form's two objects.
    EXPECT_EQ(4u, RelationsFrom(activity->id, ".rinvoke"));
    EXPECT_EQ(1u, RelationsFrom(activity->id, ".rresponsible"));
  }
  const auto alone = Activities("Archivar copia");
  ASSERT_EQ(1u, alone.size());
  EXPECT_EQ((std::vector<std::string>{"ZObject:Archivar", "P:la copia (beside)"}),
            DiagramItems(*alone[0].second));
  EXPECT_EQ(0u, RelationsFrom(alone[0].second->id, ".rresponsible"));

  const std::vector<std::string> trace = Trace();
  for (const char* line :
       {"begin: CZZLVConvert::GetResponsable", "end: CZZLVConvert::GetResponsable hr=0x0",
        "end: CZZLVConvert::GetResponsable hr=0x0 recResp=0x0", "begin: CZZLVConvert::LoadDgmActivities",
        "begin: CZZLVConvert::CreateDgmActivities lpszExtResponsability=.rresponsible nRows=11",
        "begin: CZZLVConvert::CreateActResponsable", "end: CZZLVConvert::CreateActResponsable hr=0x0",
        "begin: CZZLVConvert::SetActivityContent txt=Fin del registro. bBeside=0",
        "end: CZZLVConvert::CreateDgmActivities hr=0x0", "end: CZZLVConvert::CreateActivities hr=0x0",
        "end: CZZLVConvert::CreateDgmsActivities hr=0x0"}) {
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), line)) << line;
  }
}

/// An activity whose lines close blocks they never opened, beside an agent.
constexpr char kUnopenedEnds[] = R"({
  "records": [
    {"id": "version", "version": 1536},
    {"id": "agent", "object": {"type": 3, "group": 0, "name": "Cliente", "created": [20030401, 80000],
                               "modified": [20040315, 173000]}},
    {"id": "activity", "object": {"type": 0, "group": 2, "name": "Revisar", "created": [20030401, 80000],
                                  "modified": [20040315, 173000]}},
    {"id": "end-first", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 1}, {"at": 2, "u16": 6}]},
    {"id": "plain", "type": 10028, "size": 85,
     "fields": [{"at": 0, "u16": 2}, {"at": 2, "u16": 65535}, {"at": 4, "text": "uno"}]},
    {"id": "if", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 3}, {"at": 2, "u16": 0}, {"at": 4, "text": "x"}]},
    {"id": "end-if", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 4}, {"at": 2, "u16": 6}]},
    {"id": "otherwise", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 5}, {"at": 2, "u16": 5}]},
    {"id": "end-otherwise", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 6}, {"at": 2, "u16": 6}]},
    {"id": "end-again", "type": 10028, "size": 85, "fields": [{"at": 0, "u16": 7}, {"at": 2, "u16": 6}]},
    {"id": "last", "type": 10028, "size": 85,
     "fields": [{"at": 0, "u16": 8}, {"at": 2, "u16": 65535}, {"at": 4, "text": "dos"}]}
  ],
  "sets": [
    {"set": 20037, "owner": "activity",
     "members": ["end-first", "plain", "if", "end-if", "otherwise", "end-otherwise", "end-again", "last"]}
  ]
})";

TEST_F(StepsActivitiesTest, AnEndWithoutItsOpeningIsReportedAndPassedOver) {
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(Build(kUnopenedEnds), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  ReadServer();
  EXPECT_NE(nullptr, At("Objetos/Agentes/Cliente"));
  // A manual without a verb type record gets no verb folder.
  EXPECT_EQ(nullptr, At("Verbos"));
  const auto activity = Activities("Revisar");
  ASSERT_EQ(1u, activity.size());
  // The first end, "Caso contrario" with no block open, and the last end each are reported.
  EXPECT_EQ((std::vector<std::string>{"P:uno", "P:Si x", "P:Caso contrario", "P:dos"}),
            DiagramItems(*activity[0].second));
  const std::string log = TransferLog();
  size_t reports = 0;
  for (size_t at = log.find("Error cargando contenido de Actividad"); at != std::string::npos;
       at = log.find("Error cargando contenido de Actividad", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(3u, reports) << log;
  EXPECT_NE(std::string::npos, log.find("Actividad: Revisar")) << log;
}

TEST_F(StepsActivitiesTest, ARefusedContentDropsOnlyThatActivitysChanges) {
  // The server refuses the first flush that carries the content of "Registrar factura".
  zelvo::kbserver::Fault refuse = zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush");
  refuse.on_record = [](const zelvo::kbserver::ObjectRecord& record) {
    return InlineIsEqualZID(record.format, ZIdKey(".sl")) &&
           record.Part(ZPart::kContent).find("Fin del registro") != std::string::npos;
  };
  server_.InjectFault(refuse);
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(SampleManual(), &result)) << TransferLog();
  EXPECT_EQ(VARIANT_FALSE, result);
  ReadServer();
  const auto held = Activities("Registrar factura");
  ASSERT_EQ(2u, held.size());
  size_t refused = 0;
  for (const auto& [path, activity] : held) {
    SCOPED_TRACE(path);
    if (InlineIsEqualZID_NULL(activity->format)) {
      ++refused;
      // Its invocations went with its content; its responsible was made before.
      EXPECT_EQ(0u, RelationsFrom(activity->id, ".rinvoke"));
      EXPECT_EQ(1u, RelationsFrom(activity->id, ".rresponsible"));
      EXPECT_TRUE(DiagramItems(*activity).empty());
    } else {
      EXPECT_EQ(kRegistrarFactura, DiagramItems(*activity));
      EXPECT_EQ(4u, RelationsFrom(activity->id, ".rinvoke"));
    }
  }
  EXPECT_EQ(1u, refused);
  // What came before and after is all there.
  const auto alone = Activities("Archivar copia");
  ASSERT_EQ(1u, alone.size());
  EXPECT_EQ(".sl", zelvo::kbserver::IdText(alone[0].second->format));
  const std::vector<std::string> relations = Relations();
  EXPECT_NE(relations.end(),
            std::find(relations.begin(), relations.end(),
                      ".rsupervises Objetos/Gestión_/Comercial -> Objetos/Organigrama/Vendedor"));
  const std::string log = TransferLog();
  EXPECT_NE(std::string::npos,
            FindLinePair(log, "Error cargando contenido de Actividad ", "Actividad: Registrar factura"))
      << log;
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
