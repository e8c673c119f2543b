// The apply command (32811) of the workspace holder, in process against the stand-in server and
// its sample: the apply dialog's choice reaches ApplyObject, the change report runs only for
// top-level projects and reads its settings through the main frame, the workspace is opened
// again on the same state, and message 104 comes last, followed by a portal link the report
// could not set. The report's own content is html_report_test's; here the cases show that the
// command carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/tests/app_fixture.h"
#include "desktop/tests/report_test_support.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_object.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/src/sample.h"
#include "testing/scoped_env.h"

namespace zelvo::desktop::testing {
namespace {

using report_testing::IdHex;
using report_testing::PropertiesXml;
using report_testing::PropertyIn;
using report_testing::RefusingWorkspace;
using report_testing::WaitForNextSecond;
using zelvo::kbserver::Fault;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::ui::testing::PumpUntilIdle;

constexpr int kApplyDialog = 288;
constexpr int kOtherProject = 168;
constexpr int kProjects = 306;
constexpr int kErrorList = 263;

constexpr const char* kApplied = "box:Los cambios se aplicaron correctamente.";
constexpr const char* kGoOn =
    "box:No se pudo crear el reporte. \xC2\xBF"
    "Desea continuar con la aplicaci\xC3\xB3n de cambios?";

const ZID kPedidos = SampleId("proy.pedidos");
const ZID kCobro = SampleId("proy.cobro");
const ZID kChange = SampleId("ac.confirmar.pago");

/// The entry text of a ComboBoxEx item.
std::string EntryText(HWND combo, int index) {
  char16_t text[512] = {};
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT;
  item.iItem = index;
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return Utf16ToUtf8(text);
}

class LinkRefusingBase;

class ApplyTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    // Boxes by the program's caption; the dialogs, newer, answer by their templates first.
    RespondToCaption(u"ZELVO Darlix", [this](HWND box) {
      char16_t text[256] = {};
      GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 256);
      shown_.push_back("box:" + Utf16ToUtf8(text));
      const std::string png = UiTestOutputDir() + (GetDlgItem(box, IDYES) ? "/desktop_apply_go_on.png"
                                                                          : "/desktop_apply_done.png");
      EXPECT_TRUE(SaveWindowScreenPng(box, png.c_str())) << png;
      HWND yes = GetDlgItem(box, IDYES);
      SendMessageW(yes ? GetDlgItem(box, go_on_ ? IDYES : IDNO) : GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    RespondToDialog(kApplyDialog, [this](HWND dialog) {
      shown_.push_back("dialog");
      const std::string png = UiTestOutputDir() + "/desktop_apply_dialog.png";
      EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
      if (project_.empty()) {
        ::SendMessageW(GetDlgItem(dialog, choice_), BM_CLICK, 0, 0);
        return;
      }
      ::SendMessageW(GetDlgItem(dialog, kOtherProject), BM_CLICK, 0, 0);
      HWND combo = GetDlgItem(dialog, kProjects);
      const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        if (EntryText(combo, i) != project_) continue;
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kProjects, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
      }
      ::SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    RespondToDialog(kErrorDialog, [this](HWND dialog) {
      HWND list = GetDlgItem(dialog, kErrorList);
      char16_t code[64] = {};
      if (ListView_GetItemCount(list) > 0) ListView_GetItemText(list, 0, 0, code, 64);
      shown_.push_back("error:" + Utf16ToUtf8(code));
      EndDialog(dialog, IDOK);
    });
  }

  /// A setting of the global configuration's "Reports" section on the server (nullopt: none).
  void SetReportSetting(const std::string& name, const std::optional<std::string>& value) {
    for (ObjectRecord record : server_.Objects()) {
      std::string& xml = record.Part(ZPart::kProperties);
      if (record.Utf8(ZPart::kName) != "Reports" || xml.find("TEMPLATE_SEPARATOR") == std::string::npos)
        continue;
      size_t at = xml.find("<Property name=\"" + name + "\"");
      size_t end = at == std::string::npos ? at : xml.find("/>", at) + 2;
      if (at == std::string::npos) at = end = xml.find("</Properties>");
      xml.replace(at, end - at,
                  value ? "<Property name=\"" + name + "\" value=\"" + *value + "\" type=\"String\"/>" : "");
      server_.Seed(record);
      return;
    }
    ADD_FAILURE() << "no setting " << name;
  }

  /// Gives "Confirmar pago" these properties as a change of the state.
  void SetChange(const ZID& state, const std::vector<std::pair<std::string, std::string>>& values) {
    std::optional<ObjectRecord> record = server_.Find(kChange, kPedidos);
    if (!record) record = server_.Find(kChange, kAdminStateId);
    ASSERT_TRUE(record);
    record->state = state;
    record->Part(ZPart::kProperties) = PropertiesXml(values);
    server_.Seed(*record);
  }

  /// "Cambio" of "Confirmar pago" where it now stands: in the project when it was not applied,
  /// else in the published state.
  std::optional<std::string> Cambio(const ZID& project) {
    std::optional<ObjectRecord> record = server_.Find(kChange, project);
    if (!record) record = server_.Find(kChange, kAdminStateId);
    if (!record) return std::nullopt;
    return PropertyIn(record->Part(ZPart::kProperties), "Cambio");
  }

  /// The documents the server keeps in a sample folder of the published state.
  std::vector<ObjectRecord> DocumentsIn(const char* folder) {
    std::vector<ObjectRecord> found;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.parent, SampleId(folder)) &&
          InlineIsEqualZID(record.state, kAdminStateId) && InlineIsEqualZID(record.cls, ZKEY_DC))
        found.push_back(record);
    }
    return found;
  }

  /// The program on the sample, its workspace on state with the configuration as the server
  /// now has it.
  void OpenOn(const ZID& state) {
    if (!app_) {
      ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    }
    ASSERT_HR(S_OK, Frame()->StateBar().OpenWorkspace(kAdminStateId));
    ASSERT_HR(S_OK, Frame()->StateBar().OpenWorkspace(state));
  }

  ComPtr<IZWorkspace> Held() {
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    return workspace;
  }

  ZID HeldState() {
    ZID id{};
    ComPtr<IZWorkspace> workspace = Held();
    ComPtr<IZObject> state;
    if (workspace && SUCCEEDED(workspace->get_State(state.Out())) && state) state->GetId(ZMASK_ID, &id);
    return id;
  }

  /// The program on the sample with a report to make, its holder on the project through a
  /// knowledge base whose workspaces refuse the portal link's flush.
  ComPtr<LinkRefusingBase> OpenOnLinkRefusingBase();

  /// The command as the menu gives it.
  void RunApply() {
    shown_.clear();
    server_.ClearCalls();
    Frame()->OnCmdMsg(ID_APPLY_CHANGES, CN_COMMAND, nullptr, nullptr);
    PumpUntilIdle();
  }

  std::vector<zelvo::kbserver::RecordedCall> ApplyCalls() {
    std::vector<zelvo::kbserver::RecordedCall> calls;
    for (const auto& call : server_.Calls())
      if (call.action == "ApplyObject") calls.push_back(call);
    return calls;
  }

  /// The client waits after an apply before it reads the applied state again; not here.
  zelvo::testing::ScopedEnv no_apply_delay_{"ZELVO_APPLY_DELAY_MS", "0"};
  /// What the command showed, in order: "dialog", "error:CODE", "box:TEXT".
  std::vector<std::string> shown_;
  /// The apply dialog's answer: a button (the upper level is checked at first), or, when
  /// project_ is set, "a otro proyecto" with that entry and "Aplicar cambios".
  int choice_ = IDOK;
  std::string project_;
  /// The answer to the question whether to go on after a failed report.
  bool go_on_ = false;
};

// Cancel in the dialog changes nothing and shows nothing more; without a workspace the
// command has nothing to apply.
TEST_F(ApplyTest, CancelChangesNothing) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  EXPECT_HR(ZIO_E_NOT_BOUND, Frame()->StateBar().Apply());
  SetErrorInfo(0, nullptr);
  StopApp();

  SetReportSetting("REPORT_ENABLE", "SI");
  OpenOn(kPedidos);
  const ComPtr<IZWorkspace> before = Held();
  choice_ = IDCANCEL;
  EXPECT_HR(S_FALSE, Frame()->StateBar().Apply());
  RunApply();
  EXPECT_EQ(std::vector<std::string>{"dialog"}, shown_);
  EXPECT_TRUE(ApplyCalls().empty());
  EXPECT_EQ(before.Get(), Held().Get());
  EXPECT_TRUE(DocumentsIn("carpeta.reportes.aplicacion").empty());
  EXPECT_NE(std::nullopt, Cambio(kPedidos));
  EXPECT_NE("", Cambio(kPedidos));
}

// The report cases through the command on the top-level project: whether a report is made,
// what it holds, whether the values that fed it are cleared, and what the user is shown. Every
// case that goes on applies the project to its upper level (no target text) and reopens the
// workspace on the project.
TEST_F(ApplyTest, TheReportCasesThroughTheCommand) {
  struct Case {
    const char* what;
    std::optional<std::string> enable;
    std::vector<std::pair<std::string, std::string>> values;
    std::function<void()> before;  // set-up beyond the values
    bool go_on;
    bool report;               // a per-apply report is made
    std::string in_report;     // its content holds it
    std::string at_position;   // the cumulative report holds it at its position
    std::string at_end;        // the cumulative report ends with it
    const char* cambio_after;  // "Cambio" once done
    std::vector<std::string> shown;
  };
  const std::string row = "<tr><td>";
  const std::string link = "<A href=\"diagram.zht?Id=" + IdHex(kChange) + "\" target=_self>";
  const Case kCases[] = {
      {"\"si\" makes a report: the date in its name, escaped values, links, the values cleared",
       "si",
       {{"Area", "Comercial"}, {"Titulo", "<b>&"}, {"Responsable", "Ana"}, {"Cambio", "Primero"}},
       nullptr,
       false,
       true,
       "<p><b>" + link + "&lt;b&gt;&amp;</a></b>: Primero (Ana)</p>",
       "",
       "",
       "",
       {"dialog", kApplied}},
      {"\"No\" makes none and keeps the values",
       "No",
       {{"Area", "Comercial"}, {"Cambio", "Se queda"}},
       nullptr,
       false,
       false,
       "",
       "",
       "",
       "Se queda",
       {"dialog", kApplied}},
      {"no entry makes none",
       std::nullopt,
       {{"Area", "Comercial"}, {"Cambio", "Sin entrada"}},
       nullptr,
       false,
       false,
       "",
       "",
       "",
       "Sin entrada",
       {"dialog", kApplied}},
      {"no value of a variable attribute makes none",
       "SI",
       {{"Area", "Comercial"}, {"Titulo", "Nada"}, {"Cambio", ""}},
       nullptr,
       false,
       false,
       "",
       "",
       "",
       "",
       {"dialog", kApplied}},
      {"a second apply puts its rows into the cumulative report at its position",
       "SI",
       {{"Area", "Operaciones"}, {"Titulo", "Segundo"}, {"Cambio", "Stock"}},
       nullptr,
       false,
       true,
       "Segundo</a></b>: Stock ()</p>",
       "<td>Operaciones</td><td>" + link + "Segundo</a></td><td>Stock</td></tr>\n",
       "",
       "",
       {"dialog", kApplied}},
      {"a report whose flush fails, answered No: nothing applied, the values kept",
       "SI",
       {{"Area", "Comercial"}, {"Cambio", "Falla"}},
       [this] { server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush")); },
       false,
       false,
       "",
       "",
       "",
       "Falla",
       {"dialog", "error:C1000042", kGoOn}},
      {"a report whose flush fails, answered Yes: applied with the values kept",
       "SI",
       {{"Area", "Comercial"}, {"Cambio", "Falla"}},
       [this] { server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush")); },
       true,
       false,
       "",
       "",
       "",
       "Falla",
       {"dialog", "error:C1000042", kGoOn, kApplied}},
      {"a cumulative report whose position lies past its end takes the rows at the end",
       "SI",
       {{"Area", "Comercial"}, {"Titulo", "Tercero"}, {"Cambio", "Final"}},
       [this] {
         std::vector<ObjectRecord> cumulative = DocumentsIn("carpeta.reportes.historial");
         ASSERT_EQ(1u, cumulative.size());
         cumulative[0].Part(ZPart::kProperties) = PropertiesXml({{"LastStructurePosition", "99999"}});
         server_.Seed(cumulative[0]);
       },
       false,
       true,
       "Tercero</a></b>: Final ()</p>",
       "",
       "<td>Comercial</td><td>" + link + "Tercero</a></td><td>Final</td></tr>\n",
       "",
       {"dialog", kApplied}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetReportSetting("REPORT_ENABLE", c.enable);
    SetChange(kPedidos, c.values);
    OpenOn(kPedidos);
    if (c.before) c.before();
    const size_t reports = DocumentsIn("carpeta.reportes.aplicacion").size();
    std::optional<ObjectRecord> cumulative_before;
    if (auto found = DocumentsIn("carpeta.reportes.historial"); !found.empty()) cumulative_before = found[0];
    const ComPtr<IZWorkspace> before = Held();
    if (c.report) WaitForNextSecond();
    go_on_ = c.go_on;
    RunApply();
    server_.ClearFaults();

    EXPECT_EQ(c.shown, shown_);
    const bool applied = std::find(c.shown.begin(), c.shown.end(), kApplied) != c.shown.end();
    const auto calls = ApplyCalls();
    ASSERT_EQ(applied ? 1u : 0u, calls.size());
    if (applied) {
      EXPECT_EQ(IdHex(kPedidos), calls[0].Text("State"));
      EXPECT_EQ(IdHex(kPedidos), calls[0].Text("Id"));
      EXPECT_EQ("", calls[0].Text("Target"));
      EXPECT_NE(before.Get(), Held().Get()) << "a new workspace";
    } else {
      EXPECT_EQ(before.Get(), Held().Get());
    }
    EXPECT_TRUE(InlineIsEqualZID(kPedidos, HeldState()));
    EXPECT_EQ(c.cambio_after, Cambio(kPedidos));

    const std::vector<ObjectRecord> per_apply = DocumentsIn("carpeta.reportes.aplicacion");
    ASSERT_EQ(reports + (c.report ? 1 : 0), per_apply.size());
    if (!c.report) continue;
    const ObjectRecord* made = nullptr;
    for (const ObjectRecord& record : per_apply) {
      if (record.Part(ZPart::kContent).find(c.in_report) != std::string::npos) made = &record;
    }
    ASSERT_NE(nullptr, made) << c.in_report;
    EXPECT_TRUE(std::regex_match(made->Utf8(ZPart::kName),
                                 std::regex(R"(Reporte de cambios \d\d-\d\d-\d{4} \d\d\.\d\d\.\d\d)")))
        << made->Utf8(ZPart::kName);
    const std::vector<ObjectRecord> cumulative = DocumentsIn("carpeta.reportes.historial");
    ASSERT_EQ(1u, cumulative.size());
    const std::string& history = cumulative[0].Part(ZPart::kContent);
    if (!c.at_position.empty()) {
      ASSERT_TRUE(cumulative_before);
      const std::optional<std::string> position =
          PropertyIn(cumulative_before->Part(ZPart::kProperties), "LastStructurePosition");
      ASSERT_TRUE(position);
      const size_t at = std::stoul(*position);
      EXPECT_EQ(at, history.find(row)) << history;
      EXPECT_NE(std::string::npos, history.find(c.at_position, at)) << history;
      EXPECT_LT(history.find(c.at_position), history.find("Primero")) << history;
    }
    if (!c.at_end.empty()) {
      ASSERT_GE(history.size(), c.at_end.size());
      EXPECT_EQ(c.at_end, history.substr(history.size() - c.at_end.size())) << history;
    }
  }
}

// A sub-project (its parent is a project) is applied without a report; the project chosen in
// the dialog is the target the server is given.
TEST_F(ApplyTest, ASubProjectHasNoReportAndTheChosenTargetIsApplied) {
  SetReportSetting("REPORT_ENABLE", "SI");
  SetChange(kCobro, {{"Area", "Comercial"}, {"Cambio", "En el subproyecto"}});
  OpenOn(kCobro);
  RunApply();
  EXPECT_EQ((std::vector<std::string>{"dialog", kApplied}), shown_);
  auto calls = ApplyCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("", calls[0].Text("Target"));
  EXPECT_TRUE(DocumentsIn("carpeta.reportes.aplicacion").empty());
  // The change went up to the project with its value.
  std::optional<ObjectRecord> moved = server_.Find(kChange, kPedidos);
  ASSERT_TRUE(moved);
  EXPECT_EQ("En el subproyecto", PropertyIn(moved->Part(ZPart::kProperties), "Cambio"));
  EXPECT_TRUE(InlineIsEqualZID(kCobro, HeldState()));

  SetReportSetting("REPORT_ENABLE", "NO");
  SetChange(kPedidos, {{"Area", "Comercial"}, {"Cambio", "Al subproyecto"}});
  OpenOn(kPedidos);
  project_ = "//Mejora de la Gesti\xC3\xB3n de Pedidos.Cobro anticipado";
  RunApply();
  EXPECT_EQ((std::vector<std::string>{"dialog", kApplied}), shown_);
  calls = ApplyCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(IdHex(kCobro), calls[0].Text("Target"));
  EXPECT_TRUE(server_.Find(kChange, kCobro));
}

// An apply the server refuses is shown; the workspace and the windows stay as they were.
TEST_F(ApplyTest, AFailedApplyKeepsTheWorkspace) {
  SetChange(kPedidos, {{"Area", "Comercial"}, {"Cambio", "Rechazado"}});
  OpenOn(kPedidos);
  const ComPtr<IZWorkspace> before = Held();
  server_.InjectFault(Fault::Soap(0xC1000042, "No se aplica", "ApplyObject"));
  RunApply();
  EXPECT_EQ((std::vector<std::string>{"dialog", "error:C1000042"}), shown_);
  EXPECT_EQ(before.Get(), Held().Get());
  EXPECT_EQ("Rechazado", Cambio(kPedidos));
}

/// A knowledge base for tests that hands every call to the one it wraps, but whose workspaces
/// on a project refuse their first flush as a history state does (0xC100004A): in an apply
/// with a report, that is the flush of the portal link, before the values' flush (the report
/// objects' workspace, on the base state, flushes as usual). With refuse_workspaces set it
/// opens no workspace.
class LinkRefusingBase final : public ComObject<LinkRefusingBase, IZKnowledgeBase> {
 public:
  explicit LinkRefusingBase(IZKnowledgeBase* inner) : inner_(inner) {}

  HRESULT STDMETHODCALLTYPE CreateWorkspace(BSTR state, BOOL new_auth_info, IUnknown* unknown,
                                            IZWorkspace** workspace) override {
    if (refuse_workspaces) return ZRaise(static_cast<HRESULT>(0xC1000042), u"Sin servidor");
    ComPtr<IZWorkspace> real;
    HRESULT hr = inner_->CreateWorkspace(state, new_auth_info, unknown, real.Out());
    if (FAILED(hr) || !real) return hr;
    if (state && Utf16ToUtf8(std::u16string_view(state, SysStringLen(state))) == IdHex(kAdminStateId)) {
      *workspace = real.Detach();
      return S_OK;
    }
    ComPtr<RefusingWorkspace> wrapped;
    hr = RefusingWorkspace::Create(&wrapped, real.Get(), 1);
    if (FAILED(hr)) return hr;
    *workspace = wrapped.Detach();
    return S_OK;
  }

  bool refuse_workspaces = false;

  // The rest as the wrapped knowledge base answers.
  HRESULT STDMETHODCALLTYPE get_Server(BSTR* v) override { return inner_->get_Server(v); }
  HRESULT STDMETHODCALLTYPE put_Server(BSTR v) override { return inner_->put_Server(v); }
  HRESULT STDMETHODCALLTYPE get_Timeout(LONG* v) override { return inner_->get_Timeout(v); }
  HRESULT STDMETHODCALLTYPE put_Timeout(LONG v) override { return inner_->put_Timeout(v); }
  HRESULT STDMETHODCALLTYPE get_Method(BSTR* v) override { return inner_->get_Method(v); }
  HRESULT STDMETHODCALLTYPE put_Method(BSTR v) override { return inner_->put_Method(v); }
  HRESULT STDMETHODCALLTYPE get_AuthMethod(BSTR r, BSTR* v) override { return inner_->get_AuthMethod(r, v); }
  HRESULT STDMETHODCALLTYPE put_AuthMethod(BSTR r, BSTR v) override { return inner_->put_AuthMethod(r, v); }
  HRESULT STDMETHODCALLTYPE get_Username(BSTR r, BSTR* v) override { return inner_->get_Username(r, v); }
  HRESULT STDMETHODCALLTYPE put_Username(BSTR r, BSTR v) override { return inner_->put_Username(r, v); }
  HRESULT STDMETHODCALLTYPE get_Password(BSTR r, BSTR* v) override { return inner_->get_Password(r, v); }
  HRESULT STDMETHODCALLTYPE put_Password(BSTR r, BSTR v) override { return inner_->put_Password(r, v); }
  HRESULT STDMETHODCALLTYPE get_Domain(BSTR r, BSTR* v) override { return inner_->get_Domain(r, v); }
  HRESULT STDMETHODCALLTYPE put_Domain(BSTR r, BSTR v) override { return inner_->put_Domain(r, v); }
  HRESULT STDMETHODCALLTYPE get_Suffix(BSTR r, BSTR* v) override { return inner_->get_Suffix(r, v); }
  HRESULT STDMETHODCALLTYPE put_Suffix(BSTR r, BSTR v) override { return inner_->put_Suffix(r, v); }
  HRESULT STDMETHODCALLTYPE get_Prefix(BSTR r, BSTR* v) override { return inner_->get_Prefix(r, v); }
  HRESULT STDMETHODCALLTYPE put_Prefix(BSTR r, BSTR v) override { return inner_->put_Prefix(r, v); }
  HRESULT STDMETHODCALLTYPE get_ProxyServer(BSTR* v) override { return inner_->get_ProxyServer(v); }
  HRESULT STDMETHODCALLTYPE put_ProxyServer(BSTR v) override { return inner_->put_ProxyServer(v); }
  HRESULT STDMETHODCALLTYPE get_ProxyPort(SHORT* v) override { return inner_->get_ProxyPort(v); }
  HRESULT STDMETHODCALLTYPE put_ProxyPort(SHORT v) override { return inner_->put_ProxyPort(v); }
  HRESULT STDMETHODCALLTYPE get_ServerSide(BOOL* v) override { return inner_->get_ServerSide(v); }
  HRESULT STDMETHODCALLTYPE put_ServerSide(BOOL v) override { return inner_->put_ServerSide(v); }
  HRESULT STDMETHODCALLTYPE get_Version(LONG* v) override { return inner_->get_Version(v); }
  HRESULT STDMETHODCALLTYPE Open(BOOL keep) override { return inner_->Open(keep); }
  HRESULT STDMETHODCALLTYPE Close() override { return inner_->Close(); }
  HRESULT STDMETHODCALLTYPE Upgrade() override { return inner_->Upgrade(); }
  HRESULT STDMETHODCALLTYPE Maintenance(LONG o, LONG s, BOOL now) override {
    return inner_->Maintenance(o, s, now);
  }
  HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR s, BSTR* r) override { return inner_->ServiceStatus(s, r); }

 private:
  ComPtr<IZKnowledgeBase> inner_;
};

ComPtr<LinkRefusingBase> ApplyTest::OpenOnLinkRefusingBase() {
  SetReportSetting("REPORT_ENABLE", "SI");
  SetChange(kPedidos, {{"Area", "Comercial"}, {"Titulo", "Enlace"}, {"Cambio", "Con enlace"}});
  if (!app_ && !StartApp({Shortcut("muestra"), "--exit-after-load"})) return nullptr;
  ComPtr<IZKnowledgeBase> real;
  ComPtr<LinkRefusingBase> base;
  HRESULT hr = CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                real.OutVoid());
  if (SUCCEEDED(hr)) hr = real->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get());
  if (SUCCEEDED(hr)) hr = real->Open(FALSE);
  if (SUCCEEDED(hr)) hr = LinkRefusingBase::Create(&base, real.Get());
  if (SUCCEEDED(hr)) hr = Frame()->StateBar().SetKnowledgeBase(base.Get(), kPedidos);
  EXPECT_HR(S_OK, hr);
  if (FAILED(hr)) return {};
  return base;
}

// The portal link's flush refused as in a history state: the project is still applied (to
// the project chosen in the dialog), the workspace reopened, and the refusal is shown after
// message 104, with the report made and the values cleared.
TEST_F(ApplyTest, ARefusedPortalLinkIsShownAfterTheMessage) {
  ComPtr<LinkRefusingBase> base = OpenOnLinkRefusingBase();
  ASSERT_TRUE(base);
  const std::string link_before =
      server_.Find(SampleId("url.ultimo.reporte"), kAdminStateId)->Part(ZPart::kContent);
  project_ = "//Mejora de la Gesti\xC3\xB3n de Pedidos.Cobro anticipado";
  WaitForNextSecond();
  RunApply();
  EXPECT_EQ((std::vector<std::string>{"dialog", kApplied, "error:C100004A"}), shown_);
  const auto calls = ApplyCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(IdHex(kCobro), calls[0].Text("Target"));
  EXPECT_EQ(1u, DocumentsIn("carpeta.reportes.aplicacion").size());
  std::optional<ObjectRecord> moved = server_.Find(kChange, kCobro);
  ASSERT_TRUE(moved);
  EXPECT_EQ("", PropertyIn(moved->Part(ZPart::kProperties), "Cambio"));
  EXPECT_EQ(link_before, server_.Find(SampleId("url.ultimo.reporte"), kAdminStateId)->Part(ZPart::kContent));
  EXPECT_TRUE(InlineIsEqualZID(kPedidos, HeldState()));
}

// The portal link refused, and then the apply or the reopening fails: the failure is shown,
// then the refusal, each once; an apply that failed keeps the workspace, a reopening that
// failed leaves none.
TEST_F(ApplyTest, ARefusedPortalLinkIsShownAfterAFailure) {
  struct Case {
    const char* name;
    bool reopening;
  };
  const Case kCases[] = {{"apply", false}, {"reopening", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<LinkRefusingBase> base = OpenOnLinkRefusingBase();
    ASSERT_TRUE(base);
    if (c.reopening)
      base->refuse_workspaces = true;
    else
      server_.InjectFault(Fault::Soap(0xC1000042, "No se aplica", "ApplyObject"));
    WaitForNextSecond();
    RunApply();
    EXPECT_EQ((std::vector<std::string>{"dialog", "error:C1000042", "error:C100004A"}), shown_);
    EXPECT_EQ(1u, ApplyCalls().size());
    if (c.reopening) {
      EXPECT_FALSE(Held());
    } else {
      EXPECT_TRUE(InlineIsEqualZID(kPedidos, HeldState()));
    }
    base->refuse_workspaces = false;
  }
}

}  // namespace
}  // namespace zelvo::desktop::testing
