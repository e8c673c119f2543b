// The hyperlink checker through the real client against the stand-in server: relations made,
// restored, destroyed or marked deleted as the links of a text say, and the report of the links
// it cannot honour.
#include "common/hyperlinks/hyperlink_checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/zio/zio.h"
#include "kbclient/tests/kbclient_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::Utf8;
using zelvo::hyperlinks::CZHyperlinkChecker;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

std::u16string IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), false);
  return std::u16string(text.Get(), SysStringLen(text.Get()));
}

/// A link into the knowledge base to the sample object key, in upper case as callers pass it.
std::u16string LinkTo(const char* key) {
  return u"DIAGRAM.ZHT?ID=" + IdText(SampleId(key));
}

// The sample knowledge base on the stand-in server and a workspace in its system state.
class HyperlinkCheckerTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  /// A workspace in the system state (null) or in the state of a sample project.
  ComPtr<IZWorkspace> OpenWorkspace(const char* project) {
    ComPtr<IZWorkspace> ws;
    Bstr state = project ? Bstr(IdText(SampleId(project))) : Bstr();
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(state.Get(), 0, nullptr, ws.Out()));
    return ws;
  }

  /// The ".rinvoke" relations the server keeps (in any state) from the sample object parent.
  std::vector<ObjectRecord> LinkRelations(const char* parent) {
    std::vector<ObjectRecord> found;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_RINVOKE) && InlineIsEqualZID(record.parent, SampleId(parent)))
        found.push_back(record);
    }
    return found;
  }

  std::string Report(CZHyperlinkChecker& checker) {
    Bstr report;
    EXPECT_HR(S_OK, checker.BuildReport(report.Out()));
    return Utf8(report.Get());
  }

  /// The report of a checker of "Política de Precios" given each (link text, link) in turn (no
  /// text set for an empty one). The lists are emptied by the report, so a second one adds
  /// nothing; the checker is gone when this returns.
  std::string ReportAfter(const std::vector<std::pair<std::u16string, std::u16string>>& links) {
    CZHyperlinkChecker checker(ws_.Get(), SampleId("dc.politica.precios"), u"Política de Precios");
    EXPECT_HR(S_OK, checker.LoadLinks());
    for (const auto& [text, link] : links) {
      if (!text.empty()) checker.SetLinkText(text);
      EXPECT_HR(S_OK, checker.CheckLink(link));
    }
    const std::string report = Report(checker);
    EXPECT_EQ(report, Report(checker));
    return report;
  }
};

TEST_F(HyperlinkCheckerTest, ThreeLinksToOneTargetMakeOneRelation) {
  const std::u16string link = LinkTo("si.gestion");
  EXPECT_EQ("", ReportAfter({{u"Sistema", link}, {u"Sistema", link}, {u"Sistema", link}}));
  ASSERT_HR(S_OK, ws_->Flush());
  const std::vector<ObjectRecord> relations = LinkRelations("dc.politica.precios");
  ASSERT_EQ(1u, relations.size());
  EXPECT_TRUE(InlineIsEqualZID(SampleId("si.gestion"), relations[0].child));
  EXPECT_TRUE(InlineIsEqualZID(kAdminStateId, relations[0].state));
}

// A text that links only one of the targets its object has relations to loses the others'
// relations when the checker goes: destroyed in the system state and in the relation's own
// project, marked deleted in a project that sees it from above.
TEST_F(HyperlinkCheckerTest, TheRelationOfAnUnlinkedTargetGoesAtDestruction) {
  ObjectRecord own;
  own.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  own.id = SampleId("inv.registrar.tarifas");
  own.state = SampleId("proy.pedidos");
  own.parent = SampleId("ac.registrar");
  own.child = SampleId("dc.tarifas");
  own.cls = ZKEY_RINVOKE;
  server_.Seed(own);
  struct Case {
    const char* project;
    const char* edited;
    const char* linked;
    const char* kept;
    const char* removed;
    bool destroyed;
  };
  const Case kCases[] = {
      {nullptr, "dc.tarifas", "ou.logistica", "inv.tarifas.logistica", "inv.tarifas.ruiz", true},
      {"proy.pedidos", "ac.registrar", "si.gestion", "inv.registrar.sistema", "inv.registrar.formulario",
       false},
      {"proy.pedidos", "ac.registrar", "si.gestion", "inv.registrar.sistema", "inv.registrar.tarifas", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.removed);
    ComPtr<IZWorkspace> ws = OpenWorkspace(c.project);
    ASSERT_TRUE(ws);
    {
      CZHyperlinkChecker checker(ws.Get(), SampleId(c.edited), u"Editado");
      ASSERT_HR(S_OK, checker.LoadLinks());
      EXPECT_HR(S_OK, checker.CheckLink(LinkTo(c.linked)));
    }
    ASSERT_HR(S_OK, ws->Flush());
    const ZID state = c.project ? SampleId(c.project) : kAdminStateId;
    const std::optional<ObjectRecord> gone = server_.Find(SampleId(c.removed), state);
    EXPECT_EQ(!c.destroyed, gone.has_value());
    if (gone) {
      EXPECT_NE(0, gone->delete_date);
    }
    const std::optional<ObjectRecord> kept = server_.Find(SampleId(c.kept), kAdminStateId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(0, kept->delete_date);
    EXPECT_FALSE(server_.Find(SampleId(c.kept), SampleId("proy.pedidos")));
  }
}

TEST_F(HyperlinkCheckerTest, ADeletedRelationLinkedAgainIsRestored) {
  ComPtr<IZWorkspace> ws = OpenWorkspace("proy.pedidos");
  ASSERT_TRUE(ws);
  {
    CZHyperlinkChecker checker(ws.Get(), SampleId("dc.tarifas"), u"Tabla de Tarifas");
    ASSERT_HR(S_OK, checker.LoadLinks());
    EXPECT_HR(S_OK, checker.CheckLink(LinkTo("ou.logistica")));
  }
  ASSERT_HR(S_OK, ws->Flush());
  ASSERT_NE(0, server_.Find(SampleId("inv.tarifas.ruiz"), SampleId("proy.pedidos"))->delete_date);

  ComPtr<IZWorkspace> again = OpenWorkspace("proy.pedidos");
  {
    CZHyperlinkChecker checker(again.Get(), SampleId("dc.tarifas"), u"Tabla de Tarifas");
    ASSERT_HR(S_OK, checker.LoadLinks());
    EXPECT_HR(S_OK, checker.CheckLink(LinkTo("ou.logistica")));
    EXPECT_HR(S_OK, checker.CheckLink(LinkTo("prs.ruiz")));
  }
  ASSERT_HR(S_OK, again->Flush());
  const std::optional<ObjectRecord> restored =
      server_.Find(SampleId("inv.tarifas.ruiz"), SampleId("proy.pedidos"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(0, restored->delete_date);
}

// A relation kept to a target that has since been deleted: the first link removes the relation
// and lists the target, the second only adds to its count: one entry, counted twice.
TEST_F(HyperlinkCheckerTest, ALinkedDeletedTargetLosesItsRelationAndIsListedOnce) {
  ObjectRecord relation;
  relation.mask = ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  relation.id = SampleId("inv.precios.ventas.2019");
  relation.state = kAdminStateId;
  relation.parent = SampleId("dc.politica.precios");
  relation.child = SampleId("dc.proc.ventas.2019");
  relation.cls = ZKEY_RINVOKE;
  server_.Seed(relation);
  const std::u16string link = LinkTo("dc.proc.ventas.2019");
  const std::string report = ReportAfter({{u"Ventas 2019", link}, {u"Ventas 2019", link}});
  EXPECT_NE(std::string::npos, report.find("-\" Ventas 2019\"  ( 2 ) \n")) << report;
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(server_.Find(relation.id, kAdminStateId));
}

// Texts that are not links into the knowledge base, or are malformed ones: what CheckLink
// answers, and that no relation comes of them.
TEST_F(HyperlinkCheckerTest, LinksThatMakeNoRelation) {
  const std::u16string id = IdText(SampleId("si.gestion"));
  struct Case {
    std::u16string text;
    HRESULT expected;
    bool reported;
  };
  const Case kCases[] = {
      {u"LUMERON.DLL?HANDLER=CONTENT&AMP;ID=" + id, S_OK, false},  // only at the very start
      {u"HTTP://EXAMPLE.ORG/PAGINA.HTM", S_OK, false},
      {u"ID=" + id, S_OK, false},
      {u"DIAGRAM.ZHT?KEY=" + id, E_FAIL, false},
      {u"CGI-BIN/LUMERON.DLL?HANDLER=CONTENT", E_FAIL, false},
      {u"DIAGRAM.ZHT?ID=" + id.substr(0, 31), S_OK, true},  // short, ends with the text
      {u"DIAGRAM.ZHT?ID=" + id.substr(0, 30) + u"XY", S_OK, true},
      {u"DIAGRAM.ZHT?ID=", S_OK, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // A checker of its own: the report keeps what earlier calls built.
    CZHyperlinkChecker checker(ws_.Get(), SampleId("dc.politica.precios"), u"Política de Precios");
    ASSERT_HR(S_OK, checker.LoadLinks());
    server_.ClearCalls();
    EXPECT_HR(c.expected, checker.CheckLink(c.text));
    const std::string report = Report(checker);
    EXPECT_EQ(c.reported,
              report.find("El ID del objeto al que se esta apuntando es incorrecto.") != report.npos)
        << report;
    EXPECT_EQ(0u, kbclient_test::CallsOf(server_, "ReadObjects"));
  }
  EXPECT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(LinkRelations("dc.politica.precios").empty());
}

// Malformed identifiers are listed by their own text: distinct ones stay apart even when they
// read as the same identifier (a digit without its pair is dropped, so "12AB5" reads as "12AB"
// and "1" as ""), and a repeated one is counted.
TEST_F(HyperlinkCheckerTest, WrongIdentifiersAreListedByTheirText) {
  const std::string report = ReportAfter({
      {u"Uno", u"DIAGRAM.ZHT?ID=12AB"},
      {u"Dos", u"DIAGRAM.ZHT?ID=12AB5"},
      {u"Tres", u"DIAGRAM.ZHT?ID="},
      {u"Cuatro", u"DIAGRAM.ZHT?ID=1"},
      {u"Uno", u"DIAGRAM.ZHT?ID=12AB"},
  });
  EXPECT_EQ(
      "Nombre del Objeto editado: Política de Precios\n \n"
      "Los ID de los objetos que se estan apuntando son icorrectos. \nLos hipervínculos a los objetos son "
      "los siguientes:\n"
      "-\" Tres\" \n"
      "-\" Cuatro\" \n"
      "-\" Uno\"  ( 2 ) \n"
      "-\" Dos\" \n"
      "\n",
      report);
}

// The identifier as the value of the parameter "ID": only right after "?" or "&", and only 32
// hexadecimal digits up to the parameter's end make one; another value is listed as wrong and
// makes no relation. Each case's checker keeps or removes the relation the cases before made,
// so after each flush the relation is there exactly when the case named si.gestion.
TEST_F(HyperlinkCheckerTest, TheIdParameterRuleTakesOnlyAWholeParameter) {
  const std::u16string id = IdText(SampleId("si.gestion"));
  const std::u16string state = IdText(SampleId("proy.pedidos"));
  struct Case {
    std::u16string text;
    const char16_t* link_text;
    HRESULT expected;
    bool related;
    std::string report_line;  // of the wrong identifiers' section; empty for no report
  };
  const Case kCases[] = {
      {u"DIAGRAM.ZHT?ID=" + id, u"", S_OK, true, ""},
      {u"DIAGRAM.ZHT?STATE=" + state + u"&ID=" + id, u"", S_OK, true, ""},
      {u"CGI-BIN/LUMERON.DLL?HANDLER=CONTENT&ID=" + id + u"&OPEN=.HTM", u"", S_OK, true, ""},
      {u"DIAGRAM.ZHT?ID=" + id + u"#ZONA", u"", S_OK, true, ""},
      {u"DIAGRAM.ZHT?VALID=" + id, u"", E_FAIL, false, ""},
      {u"DIAGRAM.ZHT?VALID=1&ID=" + id, u"", S_OK, true, ""},
      {u"DIAGRAM.ZHT?ID=" + id.substr(0, 20) + u"&OPEN=" + id, u"Corto", S_OK, false, "-\" Corto\" \n"},
      {u"DIAGRAM.ZHT?ID=" + id + u"0", u"Largo", S_OK, false, "-\" Largo\" \n"},
      {u"DIAGRAM.ZHT?ID=" + id.substr(0, 31) + u"G", u"Hex", S_OK, false, "-\" Hex\" \n"},
      {u"DIAGRAM.ZHT?ID=" + id.substr(0, 10), u"", S_OK, false,
       "-\" " + Utf16ToUtf8(id.substr(0, 10)) + "\" ( Imagen ) \n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    {
      CZHyperlinkChecker checker(ws_.Get(), SampleId("dc.politica.precios"), u"Política de Precios");
      checker.SetIdRule(CZHyperlinkChecker::IdRule::kIdParameter);
      ASSERT_HR(S_OK, checker.LoadLinks());
      checker.SetLinkText(c.link_text);
      EXPECT_HR(c.expected, checker.CheckLink(c.text));
      const std::string report = Report(checker);
      if (c.report_line.empty()) {
        EXPECT_EQ("", report);
      } else {
        EXPECT_NE(std::string::npos,
                  report.find("incorrecto. \nEl hipervinculo al objeto es el siguiente:\n" + c.report_line))
            << report;
      }
    }
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(c.related ? 1u : 0u, LinkRelations("dc.politica.precios").size());
  }
}

// A checker told to keep its relations removes none at destruction, however few links it saw.
TEST_F(HyperlinkCheckerTest, KeptRelationsOutliveTheChecker) {
  {
    CZHyperlinkChecker checker(ws_.Get(), SampleId("dc.tarifas"), u"Tabla de Tarifas");
    ASSERT_HR(S_OK, checker.LoadLinks());
    EXPECT_HR(S_OK, checker.CheckLink(LinkTo("ou.logistica")));
    checker.KeepUnlinkedRelations();
  }
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(2u, LinkRelations("dc.tarifas").size());
  for (const char* key : {"inv.tarifas.logistica", "inv.tarifas.ruiz"}) {
    const std::optional<ObjectRecord> kept = server_.Find(SampleId(key), kAdminStateId);
    ASSERT_TRUE(kept) << key;
    EXPECT_EQ(0, kept->delete_date) << key;
  }
}

TEST_F(HyperlinkCheckerTest, CheckingNeedsLoadedLinksAndLoadingAWorkspace) {
  CZHyperlinkChecker unloaded(ws_.Get(), SampleId("dc.politica.precios"));
  EXPECT_HR(E_UNEXPECTED, unloaded.CheckLink(LinkTo("si.gestion")));
  CZHyperlinkChecker without(nullptr, u"Sin espacio de trabajo");
  EXPECT_HR(E_INVALIDARG, without.LoadLinks());
  EXPECT_HR(E_UNEXPECTED, without.CheckLink(LinkTo("si.gestion")));

  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "ReadObjects"));
  CZHyperlinkChecker failing(ws_.Get(), SampleId("dc.tarifas"), u"Tabla de Tarifas");
  EXPECT_TRUE(FAILED(failing.LoadLinks()));
  EXPECT_HR(E_UNEXPECTED, failing.CheckLink(LinkTo("si.gestion")));
}

// One deleted target linked twice, the edited object linked twice and two identifiers the
// knowledge base does not have: the report names the object once, then one section per list in
// its fixed order, singular or plural by the number of entries, with the counts of repeats.
TEST_F(HyperlinkCheckerTest, TheReportListsTheLinksItCannotHonour) {
  const std::u16string unknown1 = u"00000000000000000000000000000001";
  const std::u16string unknown2 = u"00000000000000000000000000000002";
  const std::u16string deleted = LinkTo("dc.proc.ventas.2019"), self = LinkTo("dc.politica.precios");
  const std::string report = ReportAfter({
      {u"Ventas 2019", deleted},
      {u"Esta página", self},
      {u"Ventas 2019", deleted},
      {u"Esta página", self},
      {u"", u"CGI-BIN/LUMERON.DLL?HANDLER=CONTENT&AMP;ID=" + unknown2},
      {u"Perdido", u"DIAGRAM.ZHT?ID=" + unknown1 + u"#ZONA"},
  });
  EXPECT_EQ(
      "Nombre del Objeto editado: Política de Precios\n \n"
      "El objeto al que se esta apuntando no es vigente. \nEl hipervínculo al objeto es el siguiente:\n"
      "-\" Ventas 2019\"  ( 2 ) \n"
      "\n"
      "Los objetos referenciados, no pertenece al repositorio. \nLos hipervínculos a los objetos son los "
      "siguientes:\n"
      "-\" Perdido\" \n"
      "-\" " +
          Utf16ToUtf8(unknown2) +
          "\" ( Imagen ) \n"
          "\n"
          "El objeto al que se esta apuntando es igual al documento que se esta editando. \nEl hipervínculo "
          "al "
          "Objeto es el siguiente:\n"
          "-\" Esta página\"  ( 2 ) \n"
          "\n",
      report);
  ASSERT_HR(S_OK, ws_->Flush());
  // The deleted target and the object itself get no relation.
  EXPECT_TRUE(LinkRelations("dc.politica.precios").empty());
}

}  // namespace
