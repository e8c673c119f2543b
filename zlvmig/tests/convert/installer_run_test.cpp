// The converter as a user meets it: its library registered and listed under Import by the
// installer script, the sample manual built by zlvmanual, and an interactive run of the import
// manager (ZImport::Transfer) into the stand-in server's sample under "org": the settings
// dialog answered with the manual's folder, the progress window pictured while the run goes
// on, the closing message answered, and the transfer log read back.
//
// The run goes in a fresh copy of this program: other tests of the program serve the
// converter's class from classes of their own, which would stand in front of the library the
// installer listed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/registry/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "zlvmig/src/settings_dialog.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig::testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;

constexpr char kChildVariable[] = "ZLVMIG_INSTALLER_RUN_CHILD";

/// Runs command through the shell; its output (standard and error) and exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// The build's program folder (where the libraries, zregsvr and zlvmanual are).
std::string BinFolder() {
  return std::filesystem::path(ZLVMIG_PATH).parent_path().string();
}
/// The checkout's root, above testing/zlvmanual.
std::string SourceRoot() {
  return std::filesystem::path(ZLVMIG_SAMPLE_MANUAL).parent_path().parent_path().parent_path().string();
}

/// The lines of a transfer log without their CR LF, each without its date and time stamp
/// ("<bad stamp> ..." when a line has none).
std::vector<std::string> LoggedLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::vector<std::string> lines;
  const std::string text = bytes.str();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) line += "<no CR LF>";
    const bool stamped = line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                         line[13] == ':' && line[16] == ':' && line[19] == ' ';
    lines.push_back(stamped ? line.substr(20) : "<bad stamp> " + line);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

/// The progress window as a timer finds it while the run goes on.
struct ProgressSeen {
  UINT_PTR timer = 0;
  bool visible = false;
  bool saved = false;
  std::string text;
};
ProgressSeen& Progress() {
  static ProgressSeen seen;
  return seen;
}

HWND FindTopWindow(const std::u16string& caption) {
  struct Search {
    std::u16string caption;
    HWND found = nullptr;
  } search{caption};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char16_t text[128] = {};
        GetWindowTextW(window, text, 128);
        if (s->caption != text) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

/// Pictures the progress window the first time the timer finds it shown with a message.
void LookAtProgress(HWND, UINT, UINT_PTR, DWORD) {
  ProgressSeen& seen = Progress();
  HWND progress = FindTopWindow(u"Importando/Exportando...");
  if (!progress || !IsWindowVisible(progress)) return;
  char16_t text[256] = {};
  GetDlgItemTextW(progress, 201, text, 256);
  if (!text[0]) return;
  KillTimer(nullptr, seen.timer);
  seen.visible = true;
  seen.text = Utf16ToUtf8(text);
  UpdateWindow(progress);
  seen.saved = SaveWindowScreenPng(progress, (UiTestOutputDir() + "/zlv_installed_progress.png").c_str());
}

class InstallerRunTest : public ManualFolderTest {
 protected:
  void SetUp() override {
    ManualFolderTest::SetUp();
    if (!getenv(kChildVariable)) return;
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    owner_ = recorder_.CreateTop(600, 400);
    PumpUntilIdle();
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZKnowledgeBase>(), knowledge_base_.OutVoid()));
    ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, knowledge_base_->put_Timeout(kMinimumTimeout));
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
  }
  void TearDown() override {
    if (getenv(kChildVariable)) {
      ws_.Reset();
      knowledge_base_.Reset();
      ClearModalResponders();
      DestroyWindow(owner_);
      PumpUntilIdle();
      SetErrorInfo(0, nullptr);
      CoUninitialize();
    }
    ManualFolderTest::TearDown();
  }

  /// Outside the fresh copy: runs this test in one and reports what it printed when it fails.
  /// True when the caller is that copy and goes on with the run.
  bool InFreshCopy() {
    if (getenv(kChildVariable)) return true;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const CommandResult run = RunCommand(std::string(kChildVariable) + "=1 " +
                                         Quoted(std::filesystem::read_symlink("/proc/self/exe").string()) +
                                         " --gtest_filter=" + Quoted(filter));
    EXPECT_EQ(0, run.status) << run.output;
    return false;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::ui::testing::Recorder recorder_;
  HWND owner_ = nullptr;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
};

TEST_F(InstallerRunTest, TheListedConverterRunsFromTransferWithItsDialogsProgressAndLog) {
  if (!InFreshCopy()) return;

  // The installer's listing, run as a user runs it, into this test's registry.
  const CommandResult listed =
      RunCommand(Quoted(SourceRoot() + "/scripts/register-plugins") + " " + Quoted(BinFolder()));
  ASSERT_EQ(0, listed.status) << listed.output;
  const std::u16string key = u"Software\\ZELVO\\Import\\" + zelvo::testing::GuidText(CLSID_ZZLVConvert);
  std::u16string description;
  ASSERT_EQ(ERROR_SUCCESS, RegGetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, &description));
  EXPECT_EQ(u"Manuales de ZELVO", description);

  // The sample manual, built by the tool.
  const std::string manual = root_ + "/Manual de muestra";
  const CommandResult built = RunCommand(Quoted(BinFolder() + "/zlvmanual") + " build " +
                                         Quoted(ZLVMIG_SAMPLE_MANUAL) + " " + Quoted(manual));
  ASSERT_EQ(0, built.status) << built.output;

  ComPtr<IZTransfer> manager;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(),
                                   manager.OutVoid()));
  ComPtr<IZObject> parent;
  ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("org"), parent.Out()));
  ASSERT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
  ASSERT_HR(S_OK, manager->SetParent(parent.Get()));
  ASSERT_HR(S_OK, manager->SetShowWindow(VARIANT_TRUE));
  const std::string log_path = root_ + "/conversion.log";
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path)).Get()));

  // The plug-in choice as a host offers it: the manager's list, picked by its description.
  LONG count = 0;
  ASSERT_HR(S_OK, manager->GetCount(&count));
  std::vector<std::string> offered;
  LONG chosen = -1;
  for (LONG i = 0; i < count; ++i) {
    Bstr text;
    ASSERT_HR(S_OK, manager->GetDescription(i, text.Out()));
    offered.push_back(Utf16ToUtf8(text.View()));
    if (offered.back() == "Manuales de ZELVO") chosen = i;
  }
  ASSERT_LE(0, chosen) << ::testing::PrintToString(offered);

  std::string settings_shown = "<not shown>";
  bool settings_saved = false;
  RespondToDialog(kSettingsDialog, [&](HWND dialog) {
    char16_t text[512] = {};
    GetDlgItemTextW(dialog, kSettingsFolder, text, 512);
    settings_shown = Utf16ToUtf8(text);
    SetDlgItemTextW(dialog, kSettingsFolder, Utf8ToUtf16(manual).c_str());
    CheckDlgButton(dialog, kSettingsTablesAsHtml, BST_CHECKED);
    PumpUntilIdle();
    settings_saved = SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/zlv_installed_settings.png").c_str());
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  std::string closing = "<not shown>";
  RespondToCaption(u"Importar/Exportar", [&](HWND box) {
    char16_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    closing = Utf16ToUtf8(text);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Progress() = ProgressSeen();
  Progress().timer = SetTimer(nullptr, 0, 1, &LookAtProgress);
  ASSERT_NE(0u, Progress().timer);

  VARIANT_BOOL result = VARIANT_FALSE;
  const HRESULT hr = manager->Transfer(chosen, reinterpret_cast<LONG_PTR>(owner_), &result);
  KillTimer(nullptr, Progress().timer);
  const std::vector<std::string> lines = LoggedLines(log_path);
  ASSERT_HR(S_OK, hr) << ::testing::PrintToString(lines);
  EXPECT_EQ(VARIANT_TRUE, result);
  EXPECT_EQ("", settings_shown);
  EXPECT_TRUE(settings_saved);
  EXPECT_EQ("El proceso de importación/exportación de objetos finalizó exitosamente.", closing);

  // The progress window showed while the converter ran, with one of the run's lines.
  EXPECT_TRUE(Progress().visible);
  EXPECT_TRUE(Progress().saved);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), Progress().text)) << Progress().text;

  // The log: one line per object the manager flushed, its class and full name under the
  // knowledge base in the ANSI code page, in the order of the steps (folders, verbs, objects,
  // their relations, activities); and no line of a failure.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Carpeta: //Andina Servicios S.A./Objetos", lines.front());
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find("<bad stamp>")) << line;
    EXPECT_EQ(std::string::npos, line.find("<no CR LF>")) << line;
    EXPECT_EQ(std::string::npos, line.find("Error")) << line;
    EXPECT_EQ(std::string::npos, line.find("no convertidos")) << line;
  }
  const char* const kLogged[] = {
      "Carpeta: //Andina Servicios S.A./Verbos",
      "Verbo: //Andina Servicios S.A./Verbos/Controlar",
      "Ente Externo: //Andina Servicios S.A./Objetos/Agentes/Cliente",
      "Procedimiento: //Andina Servicios S.A./Objetos/Procesos/Facturaci\xF3n",
      "Sistema: //Andina Servicios S.A./Objetos/Agentes/Sistema Contable",
      "Invoca: //Andina Servicios S.A./Objetos/Procesos/Facturaci\xF3n invoca a "
      "//Andina Servicios S.A./Objetos/Agentes/Sistema Contable",
      "Actividad: //Andina Servicios S.A./Objetos/Procesos/Facturaci\xF3n.Registrar factura",
  };
  size_t previous = 0;
  for (const char* expected : kLogged) {
    const auto found = std::find(lines.begin(), lines.end(), expected);
    ASSERT_NE(lines.end(), found) << expected << "\n" << ::testing::PrintToString(lines);
    const auto at = static_cast<size_t>(found - lines.begin());
    EXPECT_LT(previous, at) << expected << " comes after the lines before it";
    previous = at;
  }
}

}  // namespace
}  // namespace zelvo::zlvmig::testing
