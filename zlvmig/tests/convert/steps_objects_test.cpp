// The first four steps run on the sample manual: the folders under "Objetos" (prefixes and
// categories), the verbs, the objects of every type with their contents, and the relations of
// the manual's links.
#include <algorithm>

#include "zlvmig/tests/convert/steps_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

class StepsObjectsTest : public StepsTest {
 protected:
  void SetUp() override {
    StepsTest::SetUp();
    NextStepsOptions() = {.tables_as_html = false, .texts_as_html = true};
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, Convert(SampleManual(), &result)) << TransferLog();
    EXPECT_EQ(VARIANT_TRUE, result);
    ReadServer();
  }
};

TEST_F(StepsObjectsTest, TheSampleGivesTheTreeUnderObjetos) {
  struct Expected {
    const char* path;
    const char* cls;
    const char* format;  // "" for none
  };
  const Expected kTree[] = {
      {"Objetos", ".fld", ""},
      // The roots "Gestión , X,Sistemas": a trailing and a leading blank become '_'; the text
      // after the last comma is no prefix.
      {"Objetos/Gestión_", ".fld", ""},
      {"Objetos/_X", ".fld", ""},
      {"Objetos/Procesos", ".fld", ""},
      {"Objetos/Normativas", ".fld", ""},
      {"Objetos/Organigrama", ".fld", ""},
      {"Objetos/Agentes", ".fld", ""},
      {"Objetos/Flujos", ".fld", ""},
      {"Objetos/Componentes", ".fld", ""},
      // A text with a picture stays a Word document even when texts go as HTML.
      {"Objetos/Procesos/Ventas", ".cy", ".doc"},
      {"Objetos/Descripción Detallada/Ventas", ".cy", ".txt"},
      // A procedure keeps its text (without pictures: HTML) apart.
      {"Objetos/Procesos/Facturación", ".pr", ".fc"},
      {"Objetos/Procesos/Facturación (Texto)", ".pr", ".htm"},
      {"Objetos/Procesos/Cobranza", ".pr", ".fc"},
      {"Objetos/Procesos/Cobranza mensual", ".pr", ".fc"},
      {"Objetos/Normativas/Calidad", ".dc", ""},
      {"Objetos/Normativas/Calidad de servicio", ".dc", ""},
      // Placed by its prefix, which it loses.
      {"Objetos/Gestión_/Comercial", ".ou", ""},
      {"Objetos/Organigrama/Ana Pérez", ".prs", ""},
      {"Objetos/Organigrama/Vendedor", ".gf", ""},
      {"Objetos/Agentes/Cliente", ".ea", ""},
      {"Objetos/_X/Proveedor", ".ea", ""},
      {"Objetos/Agentes/Sistema Contable", ".si", ".url"},
      {"Objetos/Agentes/Facturas", ".fl", ""},
      {"Objetos/Componentes/Pedido", ".frm", ".htm"},
      {"Objetos/Componentes/Pedido (Tabla)", ".frm", ".tbl"},
      {"Objetos/Componentes/Aviso de pago", ".msg", ""},
      {"Objetos/Componentes/Número de factura", ".el", ""},
      {"Objetos/Componentes/Factura", ".frm", ""},
      {"Objetos/Componentes/Recibo", ".frm", ""},
      // A flow of two components gathers them; one of none is a message apart.
      {"Objetos/Flujos/Circuito de la factura", ".objfld", ""},
      {"Objetos/Flujos convertidos/Aviso de cobro", ".msg", ""},
      // A procedure met as a component, once.
      {"Objetos/Procedimientos externos/Cobranza", ".ea", ""},
      {"Verbos/Recibir", ".verb_begin", ""},
      {"Verbos/Archivar", ".verb_end", ""},
      {"Verbos/Controlar", ".verb_action", ""},
      // The index below the root "Indice General", and the best themes.
      {"Contenidos/Facturación y cobranza", ".fld", ""},
      {"Mejores Apuestas/Cobranza", ".fld", ""},
  };
  for (const Expected& e : kTree) {
    SCOPED_TRACE(e.path);
    const zelvo::kbserver::ObjectRecord* record = At(e.path);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(e.cls, zelvo::kbserver::IdText(record->cls));
    EXPECT_EQ(e.format, InlineIsEqualZID_NULL(record->format) ? "" : zelvo::kbserver::IdText(record->format));
  }
  // Nothing is left under the names the prefixes took away, and nothing twice.
  EXPECT_EQ(nullptr, At("Objetos/Organigrama/Gestión Comercial"));
  EXPECT_EQ(nullptr, At("Objetos/Sistemas"));
  std::vector<std::string> agents;
  for (const auto& [key, record] : records_) {
    if (Path(record.id).rfind("Objetos/Procedimientos externos/", 0) == 0) agents.push_back(Path(record.id));
  }
  EXPECT_EQ(1u, agents.size());
  // Contents and descriptions as the manual holds them.
  EXPECT_EQ("Verifica los datos.", At("Verbos/Controlar")->Utf8(ZPart::kDescription));
  EXPECT_EQ("Desde el pedido hasta el cobro.",
            At("Objetos/Descripción Detallada/Ventas")->Part(ZPart::kContent));
  EXPECT_NE(std::string::npos, At("Objetos/Componentes/Pedido")->Part(ZPart::kContent).find("pedido"));
  EXPECT_NE(std::string::npos,
            At("Objetos/Componentes/Pedido (Tabla)")->Part(ZPart::kContent).find("Cantidad"));
}

TEST_F(StepsObjectsTest, LinksBecomeRelationsBetweenTheNewObjects) {
  const std::vector<std::string> relations = Relations();
  const std::vector<std::string> expected = {
      ".rcharge Objetos/Gestión_/Comercial -> Objetos/Organigrama/Ana Pérez",
      ".rcontain Objetos/Normativas/Calidad -> Objetos/Normativas/Calidad de servicio",
      // A flow's own object holds its components; connections join the component links.
      ".rcompound Objetos/Flujos/Circuito de la factura -> Objetos/Componentes/Factura",
      ".rcompound Objetos/Flujos/Circuito de la factura -> Objetos/Componentes/Recibo",
      ".rflw Objetos/Procesos/Cobranza mensual/Cobrar -> Objetos/Componentes/Recibo",
      ".rflw Objetos/Procesos/Cobranza mensual/Emitir factura -> Objetos/Procesos/Cobranza mensual/Cobrar",
      // The index's and the themes' shortcuts.
      ".lnk Contenidos/Facturación y cobranza -> Objetos/Componentes/Factura",
      ".lnk Contenidos/Facturación y cobranza -> Objetos/Procesos/Cobranza mensual",
      ".lnk Mejores Apuestas/Cobranza -> Objetos/Componentes/Recibo",
      ".lnk Mejores Apuestas/Cobranza -> Objetos/Procesos/Cobranza mensual",
      // Every new object of the procedure holds its relations, the text too.
      ".rinvoke Objetos/Procesos/Facturación (Texto) -> Objetos/Agentes/Sistema Contable",
      ".rinvoke Objetos/Procesos/Facturación (Texto) -> Objetos/Procedimientos externos/Cobranza",
      ".rinvoke Objetos/Procesos/Facturación -> Objetos/Agentes/Sistema Contable",
      ".rinvoke Objetos/Procesos/Facturación -> Objetos/Procedimientos externos/Cobranza",
      ".rreference Objetos/Procesos/Ventas -> Objetos/Descripción Detallada/Ventas",
      // "EJ" makes the relation; Cobranza's "SO" link makes none.
      ".rresponsible Objetos/Procesos/Facturación (Texto) -> Objetos/Gestión_/Comercial",
      ".rresponsible Objetos/Procesos/Facturación -> Objetos/Gestión_/Comercial",
      ".rsupervises Objetos/Gestión_/Comercial -> Objetos/Organigrama/Vendedor",
  };
  for (const std::string& relation : expected) {
    EXPECT_NE(relations.end(), std::find(relations.begin(), relations.end(), relation)) << relation;
  }
  for (const std::string& relation : relations) {
    EXPECT_EQ(std::string::npos, relation.find(".rresponsible Objetos/Procesos/Cobranza -> ")) << relation;
  }
  // Each step traced its begin and end.
  const std::vector<std::string> trace = Trace();
  for (const char* step : {"CreateCategories", "CreateVerbs", "CreateObjects", "CreateHierarchies"}) {
    const std::string end = std::string("end: CZZLVConvert::") + step + " hr=0x0";
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), end)) << end;
  }
}

TEST_F(StepsTest, ARefusedRelationDropsOnlyThatObjectsChanges) {
  // The server refuses the flush that carries the unit's supervision of "Vendedor".
  zelvo::kbserver::Fault refuse = zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush");
  refuse.on_record = [](const zelvo::kbserver::ObjectRecord& record) {
    return InlineIsEqualZID(record.cls, ZIdKey(".rsupervises"));
  };
  server_.InjectFault(refuse);
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_FALSE, Convert(SampleManual(), &result)) << TransferLog();
  EXPECT_EQ(VARIANT_FALSE, result);
  ReadServer();
  const std::vector<std::string> relations = Relations();
  for (const std::string& relation : relations) {
    EXPECT_EQ(std::string::npos, relation.find(".rsupervises Objetos/")) << relation;
  }
  // The unit itself, its responsible and the relations of the other objects are kept.
  EXPECT_NE(nullptr, At("Objetos/Gestión_/Comercial"));
  for (const char* kept : {".rcharge Objetos/Gestión_/Comercial -> Objetos/Organigrama/Ana Pérez",
                           ".rcontain Objetos/Normativas/Calidad -> Objetos/Normativas/Calidad de servicio",
                           ".rinvoke Objetos/Procesos/Facturación -> Objetos/Agentes/Sistema Contable"}) {
    EXPECT_NE(relations.end(), std::find(relations.begin(), relations.end(), kept)) << kept;
  }
  EXPECT_NE(std::string::npos,
            FindLinePair(TransferLog(), "No se pudo agregar la relaci\xF3n con ",
                         "Unidad Organizacional: Gesti\xF3n Comercial"))
      << TransferLog();
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
