// ZImport against the stand-in server: the flush interval, the transfer log, the end of a run,
// the progress window with its cancel button, and the closing message.
#include <fstream>

#include "platform/ui/animation.h"
#include "platform/ui/controls.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

using zelvo::testing::GuidText;

constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0xC0400004u);
constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AAu);

class ImportManagerTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    ListPlugIn(u"Import", GuidText(CLSID_TestPlugIn), u"Prueba");
    log_path_ = sandbox_.folder() + "/import.log";
  }

  /// A script that creates the objects named, under the manager's parent, recording each
  /// call's result and the server's flush count after it.
  void CreateObjects(std::vector<std::u16string> names) {
    Script().import = [this, names](IZTransferManager* manager, VARIANT_BOOL* result) {
      ComPtr<IZObject> parent;
      EXPECT_HR(S_OK, manager->GetParent(parent.Out()));
      ZID parent_id{};
      ZID state{};
      parent->GetId(ZMASK_ID, &parent_id);
      parent->GetId(ZMASK_STATE, &state);
      for (const std::u16string& name : names) {
        PZPERSIST record = MakeRecord(name, parent_id, state, "contenido");
        ComPtr<IZObject> created;
        results_.push_back(manager->CreateObject(record, created.Out()));
        created_.push_back(static_cast<bool>(created));
        flushes_after_.push_back(FlushCalls());
        FreeRecord(record);
        if (FAILED(results_.back())) return results_.back();
      }
      *result = VARIANT_TRUE;
      return S_OK;
    };
  }

  std::string log_path_;
  std::vector<HRESULT> results_;
  std::vector<bool> created_;
  std::vector<size_t> flushes_after_;
};

TEST_F(ImportManagerTest, FlushSkipTakesZeroToAHundred) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  SHORT skip = 0;
  EXPECT_HR(S_OK, manager->GetFlushSkip(&skip));
  EXPECT_EQ(1, skip);
  struct Case {
    SHORT value;
    HRESULT expected;
    SHORT after;
  };
  const Case kCases[] = {{101, E_INVALIDARG, 1}, {-1, E_INVALIDARG, 1}, {0, S_OK, 0},
                         {100, S_OK, 100},       {SHORT{-32768}, E_INVALIDARG, 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_HR(c.expected, manager->SetFlushSkip(c.value));
    EXPECT_HR(S_OK, manager->GetFlushSkip(&skip));
    EXPECT_EQ(c.after, skip);
  }
  VARIANT_BOOL show = VARIANT_TRUE;
  EXPECT_HR(S_OK, manager->GetShowWindow(&show));
  EXPECT_EQ(VARIANT_FALSE, show);
  EXPECT_HR(E_POINTER, manager->GetFlushSkip(nullptr));
  EXPECT_HR(E_POINTER, manager->GetWorkspace(nullptr));
}

// Every third object is flushed and logged with its class and full name; the rest goes with
// the run's own flush at the end.
TEST_F(ImportManagerTest, FlushSkipThreeFlushesAfterTheThirdAndSixthAndLogsThose) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetFlushSkip(3));
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  CreateObjects({u"Uno", u"Dos", u"Tres", u"Cuatro", u"Cinco", u"Seis", u"Siete"});
  server_.ClearCalls();
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(std::vector<std::string>{"/origen"}, Script().sources);
  EXPECT_EQ((std::vector<size_t>{0, 0, 1, 1, 1, 2, 2}), flushes_after_);
  EXPECT_EQ(std::vector<bool>(7, true), created_);
  EXPECT_EQ(3u, FlushCalls());
  const ZID org = zelvo::kbserver::SampleId("org");
  for (const char* name : {"Uno", "Tres", "Siete"}) EXPECT_EQ(1u, CountNamed(name, org)) << name;

  // The log is closed before the run says "Finalizando...".
  const std::vector<std::string> lines = ReadLines(log_path_);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Comenzando...", LoggedText(lines[0]));
  EXPECT_EQ("Documento: //Andina Servicios S.A./Tres", LoggedText(lines[1]));
  EXPECT_EQ("Documento: //Andina Servicios S.A./Seis", LoggedText(lines[2]));
}

TEST_F(ImportManagerTest, APlugInThatDoesNotConfirmLeavesNothingBehind) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetFlushSkip(0));
  const std::vector<std::u16string> names = {u"Borrador"};
  CreateObjects(names);
  auto create = Script().import;
  Script().import = [create](IZTransferManager* manager, VARIANT_BOOL* result) {
    HRESULT hr = create(manager, result);
    *result = VARIANT_FALSE;
    return hr;
  };
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ(0u, CountNamed("Borrador", zelvo::kbserver::SampleId("org")));
  EXPECT_EQ(0u, FlushCalls());
}

TEST_F(ImportManagerTest, ARunChecksItsResultWorkspaceAndIndexFirst) {
  ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZImport);
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_POINTER, manager->TransferFrom(0, Bstr(u"/origen").Get(), nullptr));
  EXPECT_HR(kNoWorkspace, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  // Raised with error information, and no log made.
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_FALSE(std::ifstream(log_path_).good());
  ASSERT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
  EXPECT_HR(E_INVALIDARG, manager->TransferFrom(1, Bstr(u"/origen").Get(), &result));
  EXPECT_HR(E_INVALIDARG, manager->Transfer(-1, 0, &result));
  EXPECT_TRUE(Script().sources.empty());
}

// The progress window's pump can hand the host a second command while the plug-in works: that
// run is refused, and the first goes on.
TEST_F(ImportManagerTest, ASecondRunWhileOneIsInProgressIsRefused) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  HRESULT nested = S_OK;
  Script().import = [&](IZTransferManager* running, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> same;
    EXPECT_HR(S_OK, running->QueryInterface(IidOf<IZTransfer>(), same.OutVoid()));
    VARIANT_BOOL inner = VARIANT_TRUE;
    nested = same->TransferFrom(0, Bstr(u"/otro").Get(), &inner);
    EXPECT_EQ(VARIANT_FALSE, inner);
    // A host makes a new manager per run: that one is refused as well.
    ComPtr<IZTransfer> other = ImportManager();
    EXPECT_HR(kBusy, other->TransferFrom(0, Bstr(u"/tercero").Get(), &inner));
    *result = VARIANT_TRUE;
    return S_OK;
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_HR(kBusy, nested);
  EXPECT_EQ(std::vector<std::string>{"/origen"}, Script().sources);
}

TEST_F(ImportManagerTest, MessagesGoToTheLogAsTheyCome) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  Script().import = [](IZTransferManager* running, VARIANT_BOOL* result) {
    EXPECT_HR(S_OK, running->Message(nullptr));
    EXPECT_HR(S_OK, running->Message(Bstr(u"").Get()));
    EXPECT_HR(S_OK, running->Message(Bstr(u"Leyendo Informe.doc (año 2026)").Get()));
    *result = VARIANT_TRUE;
    return S_OK;
  };
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  const std::vector<std::string> lines = ReadLines(log_path_);
  ASSERT_EQ(1u, lines.size());
  // The text is written in the ANSI code page (Windows-1252).
  EXPECT_EQ("Leyendo Informe.doc (a\xF1o 2026)", LoggedText(lines[0]));
  // The next run of the same manager makes the log anew.
  Script().import = nullptr;
  ASSERT_HR(S_OK, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
  EXPECT_TRUE(ReadLines(log_path_).empty());
}

// The progress window shows each message; "&Cancelar" stops the run: later objects are
// refused, later messages neither logged nor shown, and the closing message says so.
TEST_F(ImportManagerTest, CancellingFromTheProgressWindowEndsTheRun) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetShowWindow(VARIANT_TRUE));
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  const std::string dir = UiTestOutputDir();
  std::string shown_text;
  bool progress_saved = false;
  HRESULT after_cancel = S_OK;
  Script().import = [&](IZTransferManager* running, VARIANT_BOOL* result) {
    EXPECT_HR(S_OK, running->Message(Bstr(u"Importando Manual de procedimientos.htm").Get()));
    HWND progress = FindTopWindow(u"Importando/Exportando...");
    EXPECT_TRUE(progress);
    if (!progress) return E_FAIL;
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_EQ(owner_, GetWindow(progress, GW_OWNER));
    char16_t text[128] = {};
    GetDlgItemTextW(progress, 201, text, 128);
    shown_text = Utf16ToUtf8(text);
    EXPECT_TRUE(SendDlgItemMessageW(progress, 202, ACM_ISPLAYING, 0, 0));
    PumpUntilIdle();
    progress_saved = SaveWindowScreenPng(progress, (dir + "/progress_window.png").c_str());
    SendMessageW(progress, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindowVisible(progress));
    EXPECT_HR(S_OK, running->Message(Bstr(u"Después de cancelar").Get()));
    PZPERSIST record = MakeRecord(u"Tarde", zelvo::kbserver::SampleId("org"), zelvo::kbserver::kAdminStateId);
    ComPtr<IZObject> created;
    after_cancel = running->CreateObject(record, created.Out());
    FreeRecord(record);
    *result = VARIANT_TRUE;
    return S_OK;
  };
  std::string closing_text;
  bool closing_saved = false;
  AnswerClosingMessage("closing_message_cancelled.png", &closing_text, &closing_saved);
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_OK, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ(1, Script().interactive_runs);
  EXPECT_EQ("Importando Manual de procedimientos.htm", shown_text);
  EXPECT_TRUE(progress_saved);
  EXPECT_HR(E_FAIL, after_cancel);
  EXPECT_EQ("El proceso de importación/exportación de objetos fue cancelado.", closing_text);
  EXPECT_TRUE(closing_saved);
  const std::vector<std::string> lines = ReadLines(log_path_);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Importando Manual de procedimientos.htm", LoggedText(lines[0]));
}

TEST_F(ImportManagerTest, ASuccessfulInteractiveRunClosesWithTheSuccessMessage) {
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  CreateObjects({u"Nuevo informe"});
  std::string closing_text;
  bool closing_saved = false;
  AnswerClosingMessage("closing_message.png", &closing_text, &closing_saved);
  VARIANT_BOOL result = VARIANT_FALSE;
  EXPECT_HR(S_OK, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ("El proceso de importación/exportación de objetos finalizó exitosamente.", closing_text);
  EXPECT_TRUE(closing_saved);
  EXPECT_EQ(1u, CountNamed("Nuevo informe", zelvo::kbserver::SampleId("org")));
}

// A plug-in that names objects it left out, objects it made without their content and files it
// omitted: the run's closing text says how many of each, in the message box with a window and
// as the log's last line, and the result is S_FALSE, also when every object arrived but some
// without their content; omitted files alone do not make the run a failure.
TEST_F(ImportManagerTest, ObjectsLeftOutAndFilesOmittedReachTheClosingTextTheLogAndTheResult) {
  struct Case {
    bool window;
    LONG left_out;
    LONG omitted;
    HRESULT expected;
    std::string closing;
    LONG without_content = 0;
  };
  const Case cases[] = {
      {true, 3, 0, S_FALSE,
       "El proceso de importación/exportación de objetos finalizó con errores: 3 objetos no se transfirieron. "
       "Vea el registro para más detalles."},
      {false, 2, 5, S_FALSE, WithErrors("2 objetos no se transfirieron; 5 archivos omitidos")},
      {true, 0, 4, S_OK, "El proceso de importación/exportación de objetos finalizó exitosamente. 4 archivos omitidos."},
      {true, 0, 0, S_FALSE, WithErrors("6 objetos sin su texto"), 6},
      {false, 2, 3, S_FALSE, WithErrors("2 objetos no se transfirieron; 1 objeto sin su texto; 3 archivos omitidos"), 1},
      {true, 1, 1, S_FALSE, WithErrors("1 objeto no se transfirió; 1 archivo omitido")},
      {false, 0, 1, S_OK, std::string(kSucceeded) + " 1 archivo omitido."},
  };
  // One manager for every case: each run starts its counts again.
  ComPtr<IZTransfer> manager = ImportManager();
  ASSERT_TRUE(manager);
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    Script().import = [&c](IZTransferManager* running, VARIANT_BOOL* result) {
      ComPtr<IZTransferTally> tally;
      EXPECT_HR(S_OK, running->QueryInterface(IidOf<IZTransferTally>(), tally.OutVoid()));
      if (!tally) return E_FAIL;
      EXPECT_HR(E_INVALIDARG, tally->NotTransferred(-1));
      EXPECT_HR(S_OK, running->Message(Bstr(u"No se importó: enlace").Get()));
      // Counted in two calls: the counts add up.
      EXPECT_HR(S_OK, tally->NotTransferred(c.left_out > 0 ? 1 : 0));
      EXPECT_HR(S_OK, tally->NotTransferred(c.left_out > 0 ? c.left_out - 1 : 0));
      EXPECT_HR(S_OK, tally->Omitted(c.omitted));
      ComPtr<IZTransferContentTally> content;
      EXPECT_HR(S_OK, running->QueryInterface(IidOf<IZTransferContentTally>(), content.OutVoid()));
      if (!content) return E_FAIL;
      EXPECT_HR(E_INVALIDARG, content->WithoutContent(-1));
      EXPECT_HR(S_OK, content->WithoutContent(c.without_content));
      *result = VARIANT_TRUE;
      return S_OK;
    };
    std::string closing_text;
    bool closing_saved = false;
    VARIANT_BOOL result = VARIANT_FALSE;
    if (c.window) {
      AnswerClosingMessage("closing_message_left_out.png", &closing_text, &closing_saved);
      EXPECT_HR(c.expected, manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), &result));
      EXPECT_EQ(c.closing, closing_text);
    } else {
      EXPECT_HR(c.expected, manager->TransferFrom(0, Bstr(u"/origen").Get(), &result));
    }
    // Objects left out: S_FALSE comes with VARIANT_FALSE, as from the export manager.
    EXPECT_EQ(c.expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, result);
    const std::vector<std::string> lines = ReadLines(log_path_);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("No se importó: enlace", Utf16ToUtf8(AnsiToUtf16(LoggedText(lines[0]))));
    EXPECT_EQ(c.closing, Utf16ToUtf8(AnsiToUtf16(LoggedText(lines[1]))));
  }
}

TEST_F(ImportManagerTest, TheExportManagerCreatesNothing) {
  ComPtr<IZTransfer> exporter = Create<IZTransfer>(CLSID_ZExport);
  ASSERT_TRUE(exporter);
  ComPtr<IZTransferManager> manager;
  ASSERT_HR(S_OK, exporter->QueryInterface(IidOf<IZTransferManager>(), manager.OutVoid()));
  PZPERSIST record = MakeRecord(u"Nada", zelvo::kbserver::SampleId("org"), zelvo::kbserver::kAdminStateId);
  ComPtr<IZObject> created;
  EXPECT_HR(E_NOTIMPL, manager->CreateObject(record, created.Out()));
  FreeRecord(record);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_HR(E_NOTIMPL, exporter->TransferFrom(0, Bstr(u"/destino").Get(), &result));
}

// A run whose last batch the server refuses, waited for or in flight, fails and leaves nothing
// pending in the workspace: the host's next flush is not refused for the run's creations.
TEST_F(ImportManagerTest, ARunEndedByARefusedBatchLeavesNothingPending) {
  const struct {
    const char* what;
    bool logged;
  } kCases[] = {{"the last batch waited for", true}, {"the batch in flight", false}};
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = "fin" + std::to_string(++round) + "-";
    ComPtr<IZTransfer> manager = ImportManager();
    ASSERT_TRUE(manager);
    ASSERT_HR(S_OK, manager->SetFlushSkip(c.logged ? 100 : 2));
    if (c.logged) {
      ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    }
    // The second "C" is refused: its name is taken under the same parent.
    std::vector<std::u16string> names;
    for (const char* name : {"A", "B", "C", "C"}) names.push_back(Utf8ToUtf16(prefix + name));
    CreateObjects(names);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_TRUE(FAILED(manager->TransferFrom(0, Bstr(u"/origen").Get(), &result)));
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_HR(S_OK, ws_->Flush());
  }
}

// With batches of several objects, a refusal drops creations the plug-in was told were made:
// the manager says how many of the last ones (IZBatchedCreations), the batch refused and, when
// it was flushed ahead, the batch made since; a batch the server took is not among them. The
// creations still pending at the end are flushed the same way.
TEST_F(ImportManagerTest, ARefusedBatchSaysHowManyCreationsItDropped) {
  struct Case {
    const char* what;
    SHORT flush_skip;
    bool logged;
    // The second "B" is refused: its name is taken under the same parent.
    std::vector<std::u16string> names;
    // The creation that fails (-1: none; the flush at the end then answers).
    int failing;
    HRESULT flushed;
    LONG dropped;
  };
  const Case kCases[] = {
      {"a batch waited for", 2, true, {u"A", u"B", u"B", u"C", u"D", u"E"}, 3, S_OK, 2},
      {"a batch flushed ahead, refused a batch later",
       2,
       false,
       {u"A", u"B", u"B", u"C", u"D", u"E"},
       5,
       S_OK,
       4},
      {"the last batch at the end", 100, true, {u"A", u"B", u"C", u"C"}, -1, E_FAIL, 4},
      {"the batch in flight at the end", 2, false, {u"A", u"B", u"C", u"C"}, -1, E_FAIL, 2},
      {"nothing refused", 2, false, {u"A", u"B", u"C"}, -1, S_OK, 0},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::u16string prefix = u"lote" + Utf8ToUtf16(std::to_string(++round)) + u"-";
    std::vector<std::u16string> names;
    for (const std::u16string& name : c.names) names.push_back(prefix + name);
    ComPtr<IZTransfer> manager = ImportManager();
    ASSERT_TRUE(manager);
    ASSERT_HR(S_OK, manager->SetFlushSkip(c.flush_skip));
    if (c.logged) {
      ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    }
    results_.clear();
    CreateObjects(names);
    auto create = Script().import;
    HRESULT flushed = S_OK;
    LONG dropped = -1;
    Script().import = [&](IZTransferManager* running, VARIANT_BOOL* result) {
      const HRESULT hr = create(running, result);
      ComPtr<IZBatchedCreations> batches;
      EXPECT_HR(S_OK, running->QueryInterface(IidOf<IZBatchedCreations>(), batches.OutVoid()));
      if (SUCCEEDED(hr)) flushed = batches->FlushCreations();
      EXPECT_HR(S_OK, batches->GetDroppedCreations(&dropped));
      *result = VARIANT_FALSE;
      return hr;
    };
    VARIANT_BOOL result = VARIANT_TRUE;
    manager->TransferFrom(0, Bstr(u"/origen").Get(), &result);
    SetErrorInfo(0, nullptr);
    const int failing = FAILED(results_.back()) ? static_cast<int>(results_.size()) - 1 : -1;
    EXPECT_EQ(c.failing, failing);
    EXPECT_EQ(SUCCEEDED(c.flushed), SUCCEEDED(flushed)) << std::hex << flushed;
    EXPECT_EQ(c.dropped, dropped);
  }
}

}  // namespace
}  // namespace zimport_test
