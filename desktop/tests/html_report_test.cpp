// The HTML change report through the real client against the stand-in server and its sample
// knowledge base, whose global configuration has a "Reports" section (off until
// REPORT_ENABLE says otherwise) with two templates, two target folders and the "Último reporte"
// link object; the project "Mejora de la Gestión de Pedidos" holds "Confirmar pago" with a
// value of the variable attribute "Cambio".
#include "desktop/src/html_report.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/tests/report_test_support.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zupdate_object.h"
#include "kbclient/tests/kbclient_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::Utf8;
using zelvo::desktop::ConfigReader;
using zelvo::desktop::CZHtmlReport;
using zelvo::desktop::ZHTMLREPORT_S_LINK_NOT_UPDATED;
using zelvo::desktop::report_testing::IdHex;
using zelvo::desktop::report_testing::PropertiesXml;
using zelvo::desktop::report_testing::PropertyIn;
using zelvo::desktop::report_testing::RefusingWorkspace;
using zelvo::desktop::report_testing::WaitForNextSecond;
using zelvo::kbserver::Fault;
using zelvo::kbserver::FaultKind;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

const ZID kProject = SampleId("proy.pedidos");

class HtmlReportTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  void SetUp() override {
    SampleWorkspaceTest::SetUp();
    if (HasFatalFailure()) return;
    overrides_[u"REPORT_ENABLE"] = u"si";
    const std::optional<ObjectRecord> kept = server_.Find(SampleId("ac.confirmar.pago"), kProject);
    ASSERT_TRUE(kept);
    change_ = *kept;
  }

  /// A workspace on the project.
  ComPtr<IZWorkspace> Project() {
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(Bstr(Utf8ToUtf16(IdHex(kProject))).Get(), 0, nullptr,
                                                     ws.Out()));
    return ws;
  }

  /// The configuration as the main frame reads it (global configuration, a property of a
  /// section as text, an empty text missing), with the values of overrides_ put first
  /// (nullopt: missing).
  ConfigReader Reader(IZWorkspace* ws) {
    return [this, ws](const OLECHAR* section, const OLECHAR* property, Bstr* value) -> HRESULT {
      if (auto found = overrides_.find(property); found != overrides_.end()) {
        if (!found->second) return E_INVALIDARG;
        *value = Bstr(*found->second);
        return S_OK;
      }
      ComPtr<IZConfig> config;
      HRESULT hr = ws->get_GlobalConfig(config.Out());
      ComPtr<IZObjectProperties> bag;
      if (SUCCEEDED(hr)) hr = config->get_Properties(Bstr(section).Get(), bag.Out());
      ComPtr<IZObjectProperty> item;
      if (SUCCEEDED(hr)) hr = bag->get_Property(Bstr(property).Get(), item.Out());
      Variant raw, text;
      if (SUCCEEDED(hr)) hr = item->get_Value(&raw);
      if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &raw, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      if (!text.bstrVal || SysStringLen(text.bstrVal) == 0) return E_INVALIDARG;
      *value = Bstr(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
      return S_OK;
    };
  }

  /// Runs a report on a new workspace of the project, as the apply command does.
  HRESULT RunReport(bool* reported = nullptr) {
    ComPtr<IZWorkspace> ws = Project();
    CZHtmlReport report(Reader(ws.Get()));
    const HRESULT hr = report.Run(ws.Get());
    if (reported) *reported = report.reported();
    return hr;
  }

  /// Gives an object of the project (a new one named after key under "Gestión de Pedidos",
  /// or "Confirmar pago" for null) these properties.
  ZID SetValues(const char* key, const std::vector<std::pair<std::string, std::string>>& values) {
    ObjectRecord record = change_;
    if (key) {
      record.id = SampleId(key);
      record.SetUtf8(ZPart::kName, key);
    }
    record.SetBytes(ZPart::kProperties, PropertiesXml(values));
    server_.Seed(record);
    return record.id;
  }

  std::optional<std::string> ValueOnServer(const ZID& id, const std::string& name) {
    const std::optional<ObjectRecord> record = server_.Find(id, kProject);
    if (!record) return std::nullopt;
    return PropertyIn(record->Part(ZPart::kProperties), name);
  }

  /// The documents the server keeps in a sample folder (base state).
  std::vector<ObjectRecord> DocumentsIn(const char* folder) {
    std::vector<ObjectRecord> found;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, SampleId(folder)) &&
          InlineIsEqualZID(record.state, kAdminStateId) && InlineIsEqualZID(record.cls, ZKEY_DC))
        found.push_back(record);
    }
    return found;
  }
  std::vector<ObjectRecord> PerApply() { return DocumentsIn("carpeta.reportes.aplicacion"); }
  std::vector<ObjectRecord> Cumulative() { return DocumentsIn("carpeta.reportes.historial"); }
  std::string LinkContent() {
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.id, SampleId("url.ultimo.reporte")) &&
          InlineIsEqualZID(record.state, kProject))
        return record.Part(ZPart::kContent);
    }
    return "(not in the project)";
  }

  std::map<std::u16string, std::optional<std::u16string>> overrides_;
  ObjectRecord change_;
};

// "si", "SI" and "Yes" make a report, "No" and a missing entry nothing at all: no second
// workspace, no flush, the values kept.
TEST_F(HtmlReportTest, TheEnableValueDecides) {
  struct Case {
    std::optional<std::u16string> enable;
    bool made;
  };
  const Case kCases[] = {{u"No", false}, {std::nullopt, false}, {u"si", true}, {u"SI", true}, {u"Yes", true}};
  size_t made = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.enable ? Utf16ToUtf8(*c.enable) : "(missing)");
    overrides_[u"REPORT_ENABLE"] = c.enable;
    SetValues(nullptr, {{"Area", "Comercial"}, {"Titulo", "Confirmar pago"}, {"Cambio", "Cobro anticipado"}});
    if (c.made) WaitForNextSecond();
    server_.ClearCalls();
    bool reported = false;
    EXPECT_HR(S_OK, RunReport(&reported));
    EXPECT_EQ(c.made, reported);
    made += c.made;
    EXPECT_EQ(made, PerApply().size());
    EXPECT_EQ(made ? 1u : 0u, Cumulative().size());
    EXPECT_EQ(c.made ? 3u : 0u, CallsOf(server_, "Flush")) << "the link, the values, the reports";
    EXPECT_EQ(std::optional<std::string>(c.made ? "" : "Cobro anticipado"),
              ValueOnServer(SampleId("ac.confirmar.pago"), "Cambio"));
  }
}

// What one report holds: the template's markup as it stands, the date, the header of a group
// with a section and not of one without, escaped values, links to the objects, the position of
// the sections, names with the date's "/" and ":" made "-" and ".", and the link object
// pointing at the new report.
TEST_F(HtmlReportTest, WritesTheReportsAndTheLink) {
  const ZID other =
      SetValues("cambio.operaciones", {{"Area", "Operaciones"}, {"Titulo", ""}, {"Cambio", "Stock"}});
  SetValues(nullptr, {{"Area", "Comercial"},
                      {"Titulo", "<b>&"},
                      {"Responsable", "María"},
                      {"Cambio", "\"Pago\" & 'envío'"}});
  ASSERT_HR(S_OK, RunReport());

  const std::vector<ObjectRecord> per_apply = PerApply();
  ASSERT_EQ(1u, per_apply.size());
  const std::string name = per_apply[0].Utf8(ZPart::kName);
  std::smatch date;
  ASSERT_TRUE(std::regex_match(name, date,
                               std::regex(R"(Reporte de cambios (\d\d)-(\d\d)-(\d{4}) \d\d\.\d\d\.\d\d)")))
      << name;
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_HTM, per_apply[0].format));
  const std::string& content = per_apply[0].Part(ZPart::kContent);
  const std::string day = date[1].str() + "/" + date[2].str() + "/" + date[3].str();
  EXPECT_EQ(0u, content.find("<html><head><meta charset=\"windows-1252\"><title>Reporte de cambios</title>"))
      << content;
  EXPECT_NE(std::string::npos, content.find("<h1>Cambios aplicados el " + day + " ")) << content;
  const std::string link =
      "<A href=\"diagram.zht?Id=" + IdHex(SampleId("ac.confirmar.pago")) + "\" target=_self>";
  const std::string comercial = "<h2>\xC1rea Comercial</h2>\n<p><b>" + link +
                                "&lt;b&gt;&amp;</a></b>: &quot;Pago&quot; &amp; &#39;env\xEDo&#39; (Mar\xED"
                                "a)</p>\n";
  EXPECT_NE(std::string::npos, content.find(comercial)) << content;
  // An empty link value writes no anchor.
  EXPECT_NE(std::string::npos, content.find("<h2>\xC1rea de Operaciones</h2>\n<p><b></b>: Stock ()</p>\n"))
      << content;
  EXPECT_EQ(std::string::npos, content.find("Administraci\xF3n</h2>")) << content;
  EXPECT_EQ(std::string::npos, content.find("##")) << content;
  EXPECT_EQ(std::to_string(content.find("<h2>")),
            PropertyIn(per_apply[0].Part(ZPart::kProperties), "LastStructurePosition"));

  const std::vector<ObjectRecord> cumulative = Cumulative();
  ASSERT_EQ(1u, cumulative.size());
  EXPECT_EQ("Historial de cambios " + date[2].str() + "-" + date[3].str(), cumulative[0].Utf8(ZPart::kName));
  const std::string& history = cumulative[0].Part(ZPart::kContent);
  EXPECT_NE(std::string::npos,
            history.find("<h1>Historial de cambios de " + date[2].str() + "/" + date[3].str()))
      << history;
  const size_t rows = history.find("<tr><td>" + day);
  EXPECT_EQ(std::to_string(rows),
            PropertyIn(cumulative[0].Part(ZPart::kProperties), "LastStructurePosition"));
  EXPECT_LT(history.find("Comercial</td><td>" + link), history.find("Operaciones</td><td></td><td>Stock"));

  EXPECT_EQ("diagram.zht?Id=" + IdHex(per_apply[0].id) + "&Open=ZDgmHierDocument" + std::string(1, '\0'),
            LinkContent());
  EXPECT_EQ("", ValueOnServer(other, "Cambio"));
  EXPECT_EQ("Operaciones", ValueOnServer(other, "Area"));
}

// A variable attribute whose name has no ANSI form (a Greek letter) is cleared like any
// other: the report is made and both values go.
TEST_F(HtmlReportTest, AVariableNameOutsideAnsiIsCleared) {
  overrides_[u"VAR_ATTR"] = u"Cambio,\u0394 nota";
  SetValues(nullptr, {{"Area", "Comercial"}, {"Cambio", "Uno"}, {"\u0394 nota", "Revisar"}});
  ASSERT_HR(S_OK, RunReport());
  EXPECT_EQ(1u, PerApply().size());
  EXPECT_EQ("", ValueOnServer(SampleId("ac.confirmar.pago"), "\u0394 nota"));
  EXPECT_EQ("", ValueOnServer(SampleId("ac.confirmar.pago"), "Cambio"));
  EXPECT_EQ("Comercial", ValueOnServer(SampleId("ac.confirmar.pago"), "Area"));
}

// No object carries a value of a variable attribute: both reports are dropped and nothing is
// sent, though objects carry the fixed attributes.
TEST_F(HtmlReportTest, WithoutVariableValuesNothingIsWritten) {
  SetValues(nullptr, {{"Area", "Comercial"}, {"Titulo", "Confirmar pago"}, {"Cambio", ""}});
  SetValues("sin.cambio", {{"Area", "Operaciones"}, {"Responsable", "Jorge"}});
  server_.ClearCalls();
  bool reported = true;
  EXPECT_HR(S_OK, RunReport(&reported));
  EXPECT_FALSE(reported);
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));
  EXPECT_TRUE(PerApply().empty());
  EXPECT_TRUE(Cumulative().empty());
}

// A second apply makes a new per-apply report and puts its sections into the cumulative report
// at its "LastStructurePosition", before those of the first.
TEST_F(HtmlReportTest, ASecondApplyAddsToTheCumulativeReport) {
  SetValues(nullptr, {{"Area", "Comercial"}, {"Titulo", "Primero"}, {"Cambio", "Uno"}});
  ASSERT_HR(S_OK, RunReport());
  ASSERT_EQ(1u, PerApply().size());
  const ZID first_report = PerApply()[0].id;
  ASSERT_EQ(1u, Cumulative().size());
  const ObjectRecord first = Cumulative()[0];
  const std::string before = first.Part(ZPart::kContent);
  const std::optional<std::string> position =
      PropertyIn(first.Part(ZPart::kProperties), "LastStructurePosition");
  ASSERT_TRUE(position);

  WaitForNextSecond();
  SetValues(nullptr, {{"Area", "Administraci\xC3\xB3n"}, {"Titulo", "Segundo"}, {"Cambio", "Dos"}});
  ASSERT_HR(S_OK, RunReport());
  const std::vector<ObjectRecord> per_apply = PerApply();
  ASSERT_EQ(2u, per_apply.size());
  EXPECT_NE(per_apply[0].Utf8(ZPart::kName), per_apply[1].Utf8(ZPart::kName));
  const ObjectRecord& second = InlineIsEqualZID(per_apply[0].id, first_report) ? per_apply[1] : per_apply[0];
  EXPECT_FALSE(InlineIsEqualZID(first_report, second.id));
  EXPECT_NE(std::string::npos, second.Part(ZPart::kContent).find("Administraci\xF3n</h2>"));
  EXPECT_EQ(std::string::npos, second.Part(ZPart::kContent).find("Primero"));

  const std::vector<ObjectRecord> cumulative = Cumulative();
  ASSERT_EQ(1u, cumulative.size());
  EXPECT_TRUE(InlineIsEqualZID(first.id, cumulative[0].id));
  const std::string& after = cumulative[0].Part(ZPart::kContent);
  const size_t at = std::stoul(*position);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(before.substr(0, at), after.substr(0, at));
  EXPECT_EQ(before.substr(at), after.substr(after.size() - (before.size() - at)));
  const std::string added = after.substr(at, after.size() - before.size());
  EXPECT_EQ(0u, added.find("<tr><td>")) << added;
  EXPECT_NE(std::string::npos, added.find("<td>Administraci\xF3n</td>")) << added;
  EXPECT_NE(std::string::npos, added.find("Segundo</a></td><td>Dos</td></tr>\n")) << added;
  EXPECT_EQ(position, PropertyIn(cumulative[0].Part(ZPart::kProperties), "LastStructurePosition"));
}

// An existing cumulative report takes the new sections at its position, or at its end when the
// position lies past it or cannot be read.
TEST_F(HtmlReportTest, AnExistingReportTakesTheSectionsAtItsPosition) {
  struct Case {
    std::optional<std::string> position;
    const char* expected;
  };
  const Case kCases[] = {
      {"6", "<html>ROW</html>"},       {"99999", "<html></html>ROW"},      {"-3", "<html></html>ROW"},
      {"ninguna", "<html></html>ROW"}, {std::nullopt, "<html></html>ROW"},
  };
  ASSERT_HR(S_OK, RunReport());
  ASSERT_EQ(1u, Cumulative().size());
  ObjectRecord existing = Cumulative()[0];
  // A template whose single section writes ROW for the group Comercial.
  std::optional<ObjectRecord> source = server_.Find(SampleId("plantilla.historial"), kAdminStateId);
  ASSERT_TRUE(source);
  source->SetBytes(ZPart::kContent, "<x>##Rep Area=Comercial##ROW##Rep Fin##</x>");
  server_.Seed(*source);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position ? *c.position : "(none)");
    existing.SetBytes(ZPart::kContent, "<html></html>");
    existing.SetBytes(ZPart::kProperties,
                      c.position ? PropertiesXml({{"LastStructurePosition", *c.position}}) : "<Properties/>");
    server_.Seed(existing);
    SetValues(nullptr, {{"Area", "Comercial"}, {"Cambio", "Otro"}});
    WaitForNextSecond();
    ASSERT_HR(S_OK, RunReport());
    EXPECT_EQ(c.expected, Cumulative()[0].Part(ZPart::kContent));
  }
}

// A report whose flush fails leaves no report, and the values that fed it stay on the objects.
TEST_F(HtmlReportTest, AFailedReportFlushKeepsTheValues) {
  SetValues(nullptr, {{"Area", "Comercial"}, {"Cambio", "Se conserva"}});
  const std::string link = LinkContent();
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  const HRESULT hr = RunReport();
  EXPECT_HR(ZIO_E_SERVER_ACTION, hr);
  const auto raised = kbclient_test::TakeRaised();
  EXPECT_NE(std::string::npos, raised.description.find("Sin lugar")) << raised.description;
  EXPECT_TRUE(PerApply().empty());
  EXPECT_TRUE(Cumulative().empty());
  EXPECT_EQ("Se conserva", ValueOnServer(SampleId("ac.confirmar.pago"), "Cambio"));
  EXPECT_EQ(link, LinkContent());
}

// The link's flush refused as in a history state: the reports stand and the values are
// cleared, and Run says that the link was not set (with the refusal as error information);
// the refusal of the values' flush after it is a failure like any other, and leaves no report
// (the link, flushed before, points at the report that was not made).
TEST_F(HtmlReportTest, ARefusedLinkIsToldApart) {
  struct Case {
    int refuse_at;
    HRESULT expected;
    const char* value_left;
    size_t reports_made;
    bool link_set;
  };
  const Case kCases[] = {{1, ZHTMLREPORT_S_LINK_NOT_UPDATED, "", 1, false},
                         {2, ZIO_E_HISTORY_FLUSH, "Cobro", 0, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.refuse_at);
    SetValues(nullptr, {{"Area", "Comercial"}, {"Cambio", "Cobro"}});
    const std::string link = LinkContent();
    const size_t reports = PerApply().size();
    WaitForNextSecond();
    ComPtr<IZWorkspace> project = Project();
    ComPtr<RefusingWorkspace> refusing;
    ASSERT_HR(S_OK, RefusingWorkspace::Create(&refusing, project.Get(), c.refuse_at));
    CZHtmlReport report(Reader(project.Get()));
    EXPECT_HR(c.expected, report.Run(refusing.Get()));
    EXPECT_EQ(ZIO_E_HISTORY_FLUSH, kbclient_test::TakeRaised().code);
    EXPECT_EQ(reports + c.reports_made, PerApply().size());
    EXPECT_EQ(c.value_left, ValueOnServer(SampleId("ac.confirmar.pago"), "Cambio"));
    EXPECT_EQ(c.link_set, link != LinkContent());
  }
}

// The stand-in failing at each of the report's flushes, refused (nothing taken) or with its
// answer lost (taken, the answer cut): a report object stays only when the values it reports
// were cleared, and the apply tried again afterwards writes no second report of the change.
TEST_F(HtmlReportTest, AFlushThatFailsLeavesNoReportOfValuesStillThere) {
  enum Flush { kLink, kValues, kReports };
  struct Case {
    const char* what;
    Flush flush;
    FaultKind kind;
    size_t reports_after_failure;
    const char* value_after_failure;
    size_t reports_after_retry;  // both runs together
  };
  const Case kCases[] = {
      {"the link refused", kLink, FaultKind::kSoapFault, 0, "Cobro", 1},
      {"the link's answer lost", kLink, FaultKind::kCutBody, 0, "Cobro", 1},
      {"the values refused", kValues, FaultKind::kSoapFault, 0, "Cobro", 1},
      {"the values' answer lost", kValues, FaultKind::kCutBody, 0, "", 0},
      {"the reports refused", kReports, FaultKind::kSoapFault, 0, "", 0},
      {"the reports' answer lost", kReports, FaultKind::kCutBody, 1, "", 1},
  };
  const ZID change = SampleId("ac.confirmar.pago");
  const ZID per_apply_folder = SampleId("carpeta.reportes.aplicacion");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetValues(nullptr, {{"Area", "Comercial"}, {"Cambio", "Cobro"}});
    const size_t before = PerApply().size();
    Fault fault = Fault::Of(c.kind, "Flush");
    fault.on_record = [&](const ObjectRecord& record) {
      switch (c.flush) {
        case kLink:
          return InlineIsEqualZID(record.id, SampleId("url.ultimo.reporte"));
        case kValues:
          return InlineIsEqualZID(record.id, change);
        case kReports:
          return InlineIsEqualZID(record.parent, per_apply_folder);
      }
      return false;
    };
    server_.InjectFault(fault);
    WaitForNextSecond();
    EXPECT_TRUE(FAILED(RunReport()));
    (void)kbclient_test::TakeRaised();
    EXPECT_EQ(before + c.reports_after_failure, PerApply().size());
    EXPECT_EQ(c.value_after_failure, ValueOnServer(change, "Cambio"));

    // The apply tried again, the server well.
    WaitForNextSecond();
    EXPECT_HR(S_OK, RunReport());
    EXPECT_EQ(before + c.reports_after_retry, PerApply().size());
    EXPECT_EQ("", ValueOnServer(change, "Cambio"));
  }
}

}  // namespace
