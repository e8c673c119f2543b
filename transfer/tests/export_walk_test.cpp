// ZExport against the stand-in server: the subtree of the Parent handed to an export plug-in,
// parents first, shortcuts followed, the replace question on what is already in the target
// folder, the log of the run and its closing message. The plug-in is a recording wrapper that
// hands every call to the files plug-in, so the files are really written, CheckExists really
// looks at them, and a folder already in the target is answered by the files plug-in itself.
#include "transfer/src/export_walk.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kbclient/tests/forwarding_workspace.h"
#include "platform/com/class_table.h"
#include "testing/kbserver/src/sample.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

namespace fs = std::filesystem;
using zelvo::kbserver::SampleId;
using zelvo::testing::GuidText;

constexpr CLSID CLSID_RecordingExport = MakeGuid("3E6F1B2A-8C4D-4E5F-9A7B-1C2D3E4F5A6B");
constexpr int kQuestion = 109;
constexpr int kReplaceAll = 4;
constexpr HRESULT kPropertyNotFound = static_cast<HRESULT>(0xC0400019u);

const char kCancelled[] = "El proceso de importación/exportación de objetos fue cancelado.";


// Trees beside the sample: "Salida" with a folder of two documents and a shortcut to a
// document outside it; "Bucle", whose inner folder holds a shortcut back to it; "Espejo" with a
// shortcut to itself; "Par" with two shortcuts to each other; "Repetido" with a document and a
// shortcut to it.
const char kTrees[] = R"(<KnowledgeBase>
  <Object key="x.raiz" class=".fld" name="Salida" parent="Root">
    <Object key="x.carpeta" class=".fld" name="Carpeta">
      <Object key="x.uno" class=".dc" name="Uno" format=".htm">
        <Content><![CDATA[<a href="diagram.zht?Id={{x.dos}}">Dos</a> <a href="/portal/diagram.zht?Id={{x.dos}}">Dos</a>]]></Content>
      </Object>
      <Object key="x.dos" class=".dc" name="Dos" format=".doc">
        <Content>diagram.zht?Id=sin cambios</Content>
      </Object>
    </Object>
    <Relation key="x.atajo" class=".lnk" parent="x.raiz" child="x.afuera" name="Atajo"/>
  </Object>
  <Object key="x.afuera" class=".dc" name="Afuera" format=".htm" parent="Root">
    <Content>fuera del árbol</Content>
  </Object>
  <Object key="x.bucle" class=".fld" name="Bucle" parent="Root">
    <Object key="x.interno" class=".fld" name="Interno">
      <Relation key="x.vuelta" class=".lnk" parent="x.interno" child="x.bucle" name="Vuelta"/>
    </Object>
  </Object>
  <Object key="x.espejo" class=".fld" name="Espejo" parent="Root">
    <Relation key="x.reflejo" class=".lnk" parent="x.espejo" child="x.reflejo" name="Reflejo"/>
  </Object>
  <Object key="x.par" class=".fld" name="Par" parent="Root">
    <Relation key="x.ida" class=".lnk" parent="x.par" child="x.regreso" name="Ida"/>
    <Relation key="x.regreso" class=".lnk" parent="x.par" child="x.ida" name="Regreso"/>
  </Object>
  <Object key="x.repetido" class=".fld" name="Repetido" parent="Root">
    <Object key="x.hoja" class=".dc" name="Hoja" format=".doc">
      <Content>hoja</Content>
    </Object>
    <Relation key="x.otra" class=".lnk" parent="x.repetido" child="x.hoja" name="Otra vez"/>
  </Object>
</KnowledgeBase>)";

/// What the recording plug-in answers and what it was asked.
struct ExportScript {
  /// ExportTo's target; empty: the user cancelled the chooser.
  std::string target;
  /// The object whose export is followed by "&Cancelar" pressed in the progress window
  /// (posted, so that the walk's next message hands it on); empty for none.
  std::string cancel_after;
  /// "check <name> @<target>" and "export <name> @<target>", the target relative to the
  /// chosen one ("." for itself).
  std::vector<std::string> calls;
};

ExportScript& Recording() {
  static ExportScript script;
  return script;
}

std::string NameOf(PZPERSIST record) {
  Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
  return Utf16ToUtf8(name.View());
}

std::string Relative(BSTR target) {
  const std::string path = Utf8(target);
  const std::string& root = Recording().target;
  if (path == root) return ".";
  return path.starts_with(root) ? path.substr(root.size()) : path;
}

class RecordingExport final : public ComObject<RecordingExport, IZExternalExport> {
 public:
  RecordingExport() {
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZImportFiles, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZExternalExport>(), files_.OutVoid()));
  }
  HRESULT STDMETHODCALLTYPE ExportTo(LONG_PTR, BSTR* target) override {
    Recording().calls.push_back("target");
    if (Recording().target.empty()) return S_FALSE;
    *target = Bstr(Utf8ToUtf16(Recording().target)).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Export(PZPERSIST record, BSTR target, BSTR* child_target) override {
    Recording().calls.push_back("export " + NameOf(record) + " @" + Relative(target));
    const HRESULT hr = files_->Export(record, target, child_target);
    if (NameOf(record) == Recording().cancel_after) {
      HWND progress = FindTopWindow(u"Importando/Exportando...");
      EXPECT_TRUE(progress);
      PumpUntilIdle();
      PostMessageW(progress, WM_COMMAND, IDCANCEL, 0);
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CheckExists(PZPERSIST record, BSTR target, VARIANT_BOOL* exists) override {
    Recording().calls.push_back("check " + NameOf(record) + " @" + Relative(target));
    return files_->CheckExists(record, target, exists);
  }

 private:
  ComPtr<IZExternalExport> files_;
};

HRESULT CreateRecordingExport(IUnknown* outer, REFIID riid, void** out) {
  return RecordingExport::CreateInstance(outer, riid, out);
}

constexpr ClassEntry kRecordingClasses[] = {
    {.clsid = &CLSID_RecordingExport,
     .description = u"Recording export plug-in",
     .create = &CreateRecordingExport},
};

/// A workspace that answers its state as none (S_OK with null) and hands everything else to
/// the workspace it wraps.
class StatelessWorkspace final : public kbclient_test::ForwardingWorkspace<StatelessWorkspace> {
 public:
  using ForwardingWorkspace::ForwardingWorkspace;

  HRESULT STDMETHODCALLTYPE get_State(IZObject** value) override {
    *value = nullptr;
    return S_OK;
  }
};

class ExportWalkTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    static const bool registered = [] {
      RegisterBuiltinClasses(kRecordingClasses);
      return true;
    }();
    (void)registered;
    Recording() = ExportScript{};
    ListPlugIn(u"Export", GuidText(CLSID_RecordingExport), u"Archivos y carpetas");
    std::vector<zelvo::kbserver::ObjectRecord> records;
    std::string error;
    ASSERT_TRUE(zelvo::kbserver::LoadSampleText(kTrees, 45000.0, &records, &error)) << error;
    server_.Seed(records);
    SetPortal(u"http://portal.ejemplo/zelvo");
    log_path_ = sandbox_.folder() + "/export.log";
  }

  void TearDown() override {
    Recording() = ExportScript{};
    TransferTest::TearDown();
  }

  /// One run of a new manager (as hosts make one per run) from the object of parent_key into
  /// target, answering the closing message (and taking its picture when one is named); the
  /// run's result and flag.
  HRESULT Export(const char* parent_key, const fs::path& target, bool show_window, VARIANT_BOOL* flag,
                 const std::string& picture = "") {
    ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZExport);
    if (!manager) return E_FAIL;
    EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    if (parent_key) {
      EXPECT_HR(S_OK, manager->SetParent(Object(parent_key).Get()));
    }
    EXPECT_HR(S_OK, manager->SetShowWindow(show_window ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    return Transfer(manager.Get(), target, flag, picture);
  }

  /// One run of manager into target, as Export does.
  HRESULT Transfer(IZTransfer* manager, const fs::path& target, VARIANT_BOOL* flag,
                   const std::string& picture = "") {
    Recording().target = target.string();
    Recording().calls.clear();
    closing_.clear();
    closing_saved_ = false;
    AnswerClosingMessage(picture, &closing_, &closing_saved_);
    *flag = VARIANT_TRUE;
    return manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), flag);
  }

  /// A fresh target folder for one case.
  fs::path Target(const std::string& name) {
    const fs::path path = fs::path(sandbox_.folder()) / name;
    fs::create_directories(path);
    return path;
  }

  std::string log_path_;
  std::string closing_;
  bool closing_saved_ = false;
};

TEST_F(ExportWalkTest, TheSubtreeGoesOutParentsFirst) {
  struct Case {
    const char* what;
    const char* parent;
    /// Exported once, without window, before the run of the case.
    bool exported_before;
    bool show_window;
    /// The replace question's answers, in order; a question beyond them cancels.
    std::vector<int> answers;
    std::vector<std::string> calls;
    std::vector<std::string> logged;
    VARIANT_BOOL flag;
    const char* closing;
    /// The object after whose export "&Cancelar" is pressed in the progress window.
    const char* cancel_after;
  };
  const Case kCases[] = {
      {"a folder with two documents",
       "x.carpeta",
       false,
       false,
       {},
       {"target", "check Carpeta @.", "export Carpeta @.", "check Uno @/Carpeta", "export Uno @/Carpeta",
        "check Dos @/Carpeta", "export Dos @/Carpeta"},
       {"//Salida/Carpeta", "//Salida/Carpeta/Uno", "//Salida/Carpeta/Dos"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"a shortcut goes out as its object, under the shortcut's target",
       "x.raiz",
       false,
       false,
       {},
       {"target", "check Salida @.", "export Salida @.", "check Carpeta @/Salida", "export Carpeta @/Salida",
        "check Uno @/Salida/Carpeta", "export Uno @/Salida/Carpeta", "check Dos @/Salida/Carpeta",
        "export Dos @/Salida/Carpeta", "check Afuera @/Salida", "export Afuera @/Salida"},
       {"//Salida", "//Salida/Carpeta", "//Salida/Carpeta/Uno", "//Salida/Carpeta/Dos", "//Afuera"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"a shortcut back to an object being exported is skipped",
       "x.bucle",
       false,
       false,
       {},
       {"target", "check Bucle @.", "export Bucle @.", "check Interno @/Bucle", "export Interno @/Bucle"},
       {"//Bucle", "//Bucle/Interno",
        "Acceso directo omitido: lleva a un objeto ya exportado: //Bucle/Interno accede a //Bucle"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      // A second run completes what a first one cut short left.
      // The line of a document kept says so: it does not read as written.
      {"without window a folder there already is entered, a document there already is kept",
       "x.raiz",
       true,
       false,
       {},
       {"target", "check Salida @.", "export Salida @.", "check Carpeta @/Salida", "export Carpeta @/Salida",
        "check Uno @/Salida/Carpeta", "check Dos @/Salida/Carpeta", "check Afuera @/Salida"},
       {"//Salida", "//Salida/Carpeta", "//Salida/Carpeta/Uno: se conserva el archivo existente",
        "//Salida/Carpeta/Dos: se conserva el archivo existente",
        "//Afuera: se conserva el archivo existente"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"yes to all is asked once and checks no more",
       "x.raiz",
       true,
       true,
       {kReplaceAll},
       {"target", "check Salida @.", "export Salida @.", "export Carpeta @/Salida",
        "export Uno @/Salida/Carpeta", "export Dos @/Salida/Carpeta", "export Afuera @/Salida"},
       {"//Salida", "//Salida/Carpeta", "//Salida/Carpeta/Uno", "//Salida/Carpeta/Dos", "//Afuera"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"no skips the folder and everything in it",
       "x.raiz",
       true,
       true,
       {IDYES, IDNO, IDYES},
       {"target", "check Salida @.", "export Salida @.", "check Carpeta @/Salida", "check Afuera @/Salida",
        "export Afuera @/Salida"},
       {"//Salida", "//Salida/Carpeta", "//Afuera"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"cancel ends the run: nothing more is exported or asked",
       "x.raiz",
       true,
       true,
       {IDYES, IDCANCEL},
       {"target", "check Salida @.", "export Salida @.", "check Carpeta @/Salida"},
       {"//Salida", "//Salida/Carpeta"},
       VARIANT_FALSE,
       kCancelled,
       nullptr},
      {"cancel in the progress window: the object whose message handed it on is neither asked about "
       "nor exported",
       "x.carpeta",
       false,
       true,
       {},
       {"target", "check Carpeta @.", "export Carpeta @.", "check Uno @/Carpeta", "export Uno @/Carpeta"},
       {"//Salida/Carpeta", "//Salida/Carpeta/Uno", "//Salida/Carpeta/Dos"},
       VARIANT_FALSE,
       kCancelled,
       "Uno"},
      {"a shortcut to itself is skipped without being followed",
       "x.espejo",
       false,
       false,
       {},
       {"target", "check Espejo @.", "export Espejo @."},
       {"//Espejo", "Acceso directo omitido: lleva a un objeto ya exportado: Reflejo"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      {"two shortcuts to each other: the second is skipped, reached either way",
       "x.par",
       false,
       false,
       {},
       {"target", "check Par @.", "export Par @."},
       {"//Par", "Acceso directo omitido: lleva a un objeto ya exportado: Regreso",
        "Acceso directo omitido: lleva a un objeto ya exportado: Regreso"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
      // The set of a run holds every object exported in it, not only the current path.
      {"a shortcut to an object exported earlier in the run is skipped",
       "x.repetido",
       false,
       false,
       {},
       {"target", "check Repetido @.", "export Repetido @.", "check Hoja @/Repetido",
        "export Hoja @/Repetido"},
       {"//Repetido", "//Repetido/Hoja",
        "Acceso directo omitido: lleva a un objeto ya exportado: //Repetido accede a //Repetido/Hoja"},
       VARIANT_TRUE,
       kSucceeded,
       nullptr},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path target = Target("destino" + std::to_string(++round));
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (c.exported_before) {
      ASSERT_HR(S_OK, Export(c.parent, target, false, &flag));
      ASSERT_EQ(VARIANT_TRUE, flag);
    }
    Recording().cancel_after = c.cancel_after ? c.cancel_after : "";
    size_t questions = 0;
    RespondToDialog(kQuestion, [&](HWND dialog) {
      const int answer = questions < c.answers.size() ? c.answers[questions] : IDCANCEL;
      ++questions;
      SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    });
    EXPECT_HR(S_OK, Export(c.parent, target, c.show_window, &flag));
    ClearModalResponders();
    EXPECT_EQ(c.calls, Recording().calls);
    EXPECT_EQ(c.answers.size(), questions);
    EXPECT_EQ(c.flag, flag);
    EXPECT_EQ(c.closing, closing_);
    std::vector<std::string> logged;
    for (const std::string& line : ReadLines(log_path_)) logged.push_back(LoggedText(line));
    EXPECT_EQ(c.logged, logged);
  }
}

// A cancel or a "Sí a &Todos" answers its own run: the next run of the same manager asks again
// and exports.
TEST_F(ExportWalkTest, TheNextRunOfTheSameManagerStartsAfresh) {
  struct Case {
    const char* what;
    int first_answer;
    std::vector<std::string> first_calls;
    VARIANT_BOOL first_flag;
    const char* first_closing;
  };
  const Case kCases[] = {
      {"the first run cancelled", IDCANCEL, {"target", "check Carpeta @."}, VARIANT_FALSE, kCancelled},
      {"yes to all in the first run",
       kReplaceAll,
       {"target", "check Carpeta @.", "export Carpeta @.", "export Uno @/Carpeta", "export Dos @/Carpeta"},
       VARIANT_TRUE,
       kSucceeded},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path target = Target("otra_vez" + std::to_string(++round));
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_HR(S_OK, Export("x.carpeta", target, false, &flag));
    ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZExport);
    ASSERT_TRUE(manager);
    ASSERT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    ASSERT_HR(S_OK, manager->SetParent(Object("x.carpeta").Get()));
    ASSERT_HR(S_OK, manager->SetShowWindow(VARIANT_TRUE));
    // The first run's answer, then "&No" to what the second run asks.
    const int answers[] = {c.first_answer, IDNO};
    size_t questions = 0;
    RespondToDialog(kQuestion, [&](HWND dialog) {
      const int answer = questions < std::size(answers) ? answers[questions] : IDCANCEL;
      ++questions;
      SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    });
    EXPECT_HR(S_OK, Transfer(manager.Get(), target, &flag));
    EXPECT_EQ(c.first_calls, Recording().calls);
    EXPECT_EQ(c.first_flag, flag);
    EXPECT_EQ(c.first_closing, closing_);
    EXPECT_HR(S_OK, Transfer(manager.Get(), target, &flag));
    ClearModalResponders();
    EXPECT_EQ((std::vector<std::string>{"target", "check Carpeta @."}), Recording().calls);
    EXPECT_EQ(2u, questions);
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_EQ(kSucceeded, closing_);
  }
}

TEST_F(ExportWalkTest, PortalLinksLeaveAbsoluteAndBoundToTheState) {
  const fs::path target = Target("portal");
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_HR(S_OK, Export("x.carpeta", target, false, &flag));
  ASSERT_EQ(VARIANT_TRUE, flag);
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, ws_->get_State(state.Out()));
  Bstr state_text;
  ASSERT_HR(S_OK, state->GetString(ZMASK_ID, state_text.Out()));
  Bstr dos;
  ASSERT_HR(S_OK, Object("x.dos")->GetString(ZMASK_ID, dos.Out()));
  // The address had no "/" at its end; the link already absolute keeps its address and is
  // bound to the state all the same.
  const std::string bound = "State=" + Utf8(state_text.Get()) + "&amp;Id=" + Utf8(dos.Get());
  EXPECT_EQ("<a href=\"http://portal.ejemplo/zelvo/diagram.zht?" + bound +
                "\">Dos</a> <a href=\"/portal/diagram.zht?" + bound + "\">Dos</a>",
            ReadFile(target / "Carpeta" / "Uno.dc.htm"));
  // Only HTML texts are rewritten.
  EXPECT_EQ("diagram.zht?Id=sin cambios", ReadFile(target / "Carpeta" / "Dos.dc.doc"));
}

TEST_F(ExportWalkTest, TheRunEndsBeforeTheWalk) {
  struct Case {
    const char* what;
    const char* parent;
    const char16_t* portal;
    bool chooser_cancelled;
    bool target_missing;
    /// The workspace answers its state as none.
    bool stateless;
    HRESULT result;
    std::vector<std::string> calls;
    /// null: the text of three objects left out.
    const char* closing;
  };
  const Case kCases[] = {
      {"no Parent object", nullptr, u"http://portal.ejemplo/", false, false, false, E_INVALIDARG, {}, ""},
      {"an empty portal address", "x.carpeta", u"", false, false, false, E_INVALIDARG, {}, ""},
      {"no portal address", "x.carpeta", nullptr, false, false, false, kPropertyNotFound, {}, ""},
      {"a workspace without a state",
       "x.carpeta",
       u"http://portal.ejemplo/",
       false,
       false,
       true,
       E_UNEXPECTED,
       {},
       ""},
      {"the chooser cancelled",
       "x.carpeta",
       u"http://portal.ejemplo/",
       true,
       false,
       false,
       S_FALSE,
       {"target"},
       kSucceeded},
      {"a target that is not there: the first object fails, it and what it holds are counted",
       "x.carpeta",
       u"http://portal.ejemplo/",
       false,
       true,
       false,
       S_FALSE,
       {"target", "check Carpeta @.", "export Carpeta @."},
       nullptr},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetPortal(c.portal);
    fs::path target = Target("fin" + std::to_string(++round));
    if (c.target_missing) target /= "no/existe";
    ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZExport);
    ASSERT_TRUE(manager);
    VARIANT_BOOL flag = VARIANT_TRUE;
    ComPtr<IZWorkspace> stateless;
    if (c.stateless) {
      ASSERT_HR(S_OK, StatelessWorkspace::CreateInstance(nullptr, IidOf<IZWorkspace>(), stateless.OutVoid(),
                                                         ws_.Get()));
    }
    ASSERT_HR(S_OK, manager->SetWorkspace(c.stateless ? stateless.Get() : ws_.Get()));
    if (c.parent) {
      ASSERT_HR(S_OK, manager->SetParent(Object(c.parent).Get()));
    }
    Recording().target = c.chooser_cancelled ? std::string() : target.string();
    Recording().calls.clear();
    closing_.clear();
    AnswerClosingMessage("", &closing_, &closing_saved_);
    EXPECT_HR(c.result, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &flag));
    ClearModalResponders();
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_EQ(c.calls, Recording().calls);
    EXPECT_EQ(c.closing ? std::string(c.closing) : LeftOut(3), closing_);
  }
}

TEST_F(ExportWalkTest, AChainDeeperThanTheBoundStopsAtIt) {
  // Folders n0 > n1 > ... two levels past the bound, n0 under the root.
  const int levels = zelvo::zimport::kMaxExportDepth + 2;
  std::string text = "<KnowledgeBase>";
  for (int i = 0; i < levels; ++i) {
    const std::string parent = i == 0 ? "Root" : "x.n" + std::to_string(i - 1);
    text += "<Object key=\"x.n" + std::to_string(i) + "\" class=\".fld\" name=\"n" + std::to_string(i) +
            "\" parent=\"" + parent + "\"/>";
  }
  text += "</KnowledgeBase>";
  std::vector<zelvo::kbserver::ObjectRecord> records;
  std::string error;
  ASSERT_TRUE(zelvo::kbserver::LoadSampleText(text, 45000.0, &records, &error)) << error;
  server_.Seed(records);
  const fs::path target = Target("hondo");
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_HR(S_FALSE, Export("x.n0", target, false, &flag));
  // What lies below the bound is left out and counted: the run did not export everything.
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ(LeftOut(1), closing_);
  // The object at the bound is exported; what lies below it is not entered.
  fs::path deepest = target;
  for (int i = 0; i <= zelvo::zimport::kMaxExportDepth; ++i) deepest /= "n" + std::to_string(i);
  EXPECT_TRUE(fs::is_directory(deepest));
  EXPECT_FALSE(fs::exists(deepest / ("n" + std::to_string(levels - 1))));
  // The bound named, the object below it named, and the closing text last.
  const std::vector<std::string> lines = ReadLines(log_path_);
  ASSERT_GE(lines.size(), 3u);
  const std::string bound = LoggedText(lines[lines.size() - 3]);
  EXPECT_TRUE(bound.starts_with("Demasiados niveles; no se exporta debajo de: ")) << bound;
  EXPECT_TRUE(bound.ends_with("n" + std::to_string(zelvo::zimport::kMaxExportDepth))) << bound;
  const std::string below = LoggedText(lines[lines.size() - 2]);
  EXPECT_TRUE(below.starts_with("Demasiados niveles; no se exporta: ")) << below;
  EXPECT_TRUE(below.ends_with("n" + std::to_string(levels - 1))) << below;
  EXPECT_EQ(LeftOut(1), Utf16ToUtf8(AnsiToUtf16(LoggedText(lines.back()))));
}

TEST_F(ExportWalkTest, PicturesOfTheQuestionAndTheClosingMessages) {
  const fs::path target = Target("destino");
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_HR(S_OK, Export("x.raiz", target, false, &flag));
  std::string asked;
  std::string existing_date;
  bool question_saved = false;
  RespondToDialog(kQuestion, [&](HWND dialog) {
    PumpUntilIdle();
    char16_t text[300] = {};
    GetDlgItemTextW(dialog, 205, text, 300);
    asked = Utf16ToUtf8(text);
    GetDlgItemTextW(dialog, 209, text, 300);
    existing_date = Utf16ToUtf8(text);
    question_saved =
        SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/export_replace_question.png").c_str());
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZExport);
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
  ASSERT_HR(S_OK, manager->SetParent(Object("x.raiz").Get()));
  ASSERT_HR(S_OK, manager->SetShowWindow(VARIANT_TRUE));
  Recording().target = target.string();
  std::string cancelled_text;
  bool cancelled_saved = false;
  AnswerClosingMessage("export_closing_cancelled.png", &cancelled_text, &cancelled_saved);
  EXPECT_HR(S_OK, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &flag));
  ClearModalResponders();
  EXPECT_EQ("El objeto Carpeta: destino ya contiene un objeto llamado Carpeta: Salida.", asked);
  EXPECT_TRUE(existing_date.starts_with("modificado: ") && existing_date.size() == 31) << existing_date;
  EXPECT_TRUE(question_saved);
  EXPECT_EQ(kCancelled, cancelled_text);
  EXPECT_TRUE(cancelled_saved);

  ASSERT_HR(S_OK, Export("x.afuera", Target("otro"), false, &flag, "export_closing.png"));
  EXPECT_EQ(kSucceeded, closing_);
  EXPECT_TRUE(closing_saved_);
}

}  // namespace
}  // namespace zimport_test
