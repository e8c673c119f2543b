// The --script hook: zelvo run as a process, as a user runs it, with scripts that check what it
// reports (exit code, stderr, the state file) against the stand-in server on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/shared/zshared.h"
#include "desktop/src/main_frame.h"
#include "desktop/src/script_runner.h"
#include "desktop/src/url_dialog.h"
#include "desktop/tests/app_fixture.h"
#include "desktop/tests/program_sandbox_fixture.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zio/zio.h"
#include "platform/registry/registry.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace zelvo::desktop {
namespace {

struct ProgramRun {
  int status = -1;
  std::string errors;  // what the program wrote on stderr
};

// zelvo with its arguments in folder, its stderr read until it ends (at most 60 seconds, then
// it is killed); extra_env: NAME=VALUE pairs added to its environment.
ProgramRun RunZelvo(const std::vector<std::string>& args, const std::string& folder,
                    const std::vector<std::string>& extra_env = {}) {
  ProgramRun result;
  int errors[2];
  if (pipe(errors) != 0) return result;
  std::vector<char*> argv{const_cast<char*>(ZELVO_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errors[1], STDERR_FILENO);
    close(errors[0]);
    close(errors[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& pair : extra_env) putenv(const_cast<char*>(pair.c_str()));
    execv(ZELVO_PATH, argv.data());
    _exit(127);
  }
  close(errors[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd fd{errors[0], POLLIN, 0};
    if (poll(&fd, 1, 200) > 0) {
      const ssize_t n = read(errors[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      result.errors.append(buffer, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(errors[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The program's report of a failing line ("line N: ..."): Qt may print notes of its own.
std::string ReportedLine(const std::string& errors) {
  std::istringstream stream(errors);
  for (std::string line; std::getline(stream, line);)
    if (line.rfind("line ", 0) == 0) return line;
  return {};
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ScriptTest : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    // A recent entry in the program's profile.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\ZELVO\\ZELVO Darlix\\Recent File List", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const std::u16string recent = u"/kb/uno.zkb";
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueEx(key, u"File1", 0, REG_SZ, reinterpret_cast<const BYTE*>(recent.c_str()),
                            static_cast<DWORD>((recent.size() + 1) * sizeof(char16_t))));
    RegCloseKey(key);
  }

  // Runs the script (written to script.txt in the test's folder) with a short wait for
  // unanswered windows.
  // target, when given, is the command line's file or address.
  ProgramRun RunScript(const std::string& script, const std::string& target = "") {
    std::ofstream(folder() + "/script.txt", std::ios::binary) << script;
    std::vector<std::string> args;
    if (!target.empty()) args.push_back(target);
    args.insert(args.end(), {"--script", "script.txt"});
    return RunZelvo(args, folder(), {"ZELVO_SCRIPT_DIALOG_TIMEOUT_MS=1500", "ZELVO_APPLY_DELAY_MS=0"});
  }
  /// A workspace of a new knowledge base on the server, on state (null: the default state).
  ComPtr<IZWorkspace> NewWorkspace(const char16_t* state = nullptr) {
    ComPtr<IZKnowledgeBase> knowledge_base;
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     knowledge_base.OutVoid()));
    if (!knowledge_base) return workspace;
    EXPECT_HR(S_OK, knowledge_base->put_Server(Bstr(Utf8ToUtf16(Address())).Get()));
    EXPECT_HR(S_OK, knowledge_base->CreateWorkspace(state ? Bstr(state).Get() : nullptr, FALSE, nullptr,
                                                    workspace.Out()));
    return workspace;
  }
  std::string Address() const { return server_.BaseUrl(); }
};

TEST(ScriptWordsTest, BlanksSeparateQuotesKeepThem) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    bool ok;
  };
  const Case kCases[] = {
      {"open Documentos", {"open", "Documentos"}, true},
      {"  state\t s.txt  32809 ", {"state", "s.txt", "32809"}, true},
      {"open \"Mis documentos/Informe anual\" .htm", {"open", "Mis documentos/Informe anual", ".htm"}, true},
      {"respond #554 ok 1000=\"http://a b/\"", {"respond", "#554", "ok", "1000=http://a b/"}, true},
      {"type \"\"", {"type", ""}, true},
      {"type \"sin cerrar", {}, false},
      {"", {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words{"left over"};
    EXPECT_EQ(SplitScriptWords(c.line, &words), c.ok);
    if (c.ok) {
      EXPECT_EQ(words, c.words);
    }
  }
}

// Scripts and what the program reports: its exit code, the start of what it printed, and the
// state file's lines when the script writes one.
TEST_F(ScriptTest, ScriptsAndWhatTheyLeave) {
  std::filesystem::create_directories(folder() + "/con blancos");
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::string errors;              // stderr starts with it ("" : nothing printed)
    std::vector<std::string> state;  // lines the state file has (none: no file)
    bool on_sample = false;          // the sample's shortcut on the command line
    std::string state_item = "";     // the "state=" line holds it ("": not looked at)
  };
  const std::string shortcut = SampleShortcut();
  const Case kCases[] = {
      {"the state of a program without a knowledge base, at the end without quit",
       "# comentario\n\nstate \"con blancos/estado.txt\" 57664 32815 59999\n",
       0,
       "",
       {"title=ZELVO Darlix", "recent=/kb/uno.zkb", "cmd.57664=1,0", "cmd.32815=0,0", "cmd.59999=0,0"}},
      {"an unknown command fails its line; the lines after it do not run",
       "# uno\n\nabrir Documentos\nstate \"con blancos/estado.txt\"\n",
       1,
       "line 3: 0x80070057",
       {}},
      {"a quote left open", "type \"http://x\n", 1, "line 1: 0x80070057", {}},
      {"a wrong count of words", "command\n", 1, "line 1: 0x80070057", {}},
      {"a key without a name", "key ctrl+\n", 1, "line 1: 0x80070057", {}},
      {"a disabled command fails", "command 32815\n", 1, "line 1: 0x80070032", {}},
      {"no combo of that id in the bars", "pick 999 Base\n", 1, "line 1: 0x80070490", {}},
      {"open needs a workspace", "open Documentos\n", 1, "line 1: 0xC0400004", {}},
      {"openitem needs a diagram frame", "openitem Documentos\n", 1, "line 1: 0x80004005", {}},
      // Alt+A opens the menu "Archivo"; the next lines run while it is open.
      {"keys close the menu their keys opened",
       "key alt+a\nkey esc\nkey esc\nstate \"con blancos/estado.txt\"\n",
       0,
       "",
       {"title=ZELVO Darlix"}},
      {"a menu nobody answers is cancelled and fails the line that opened it",
       "key alt+a\nwait 5000\nstate \"con blancos/estado.txt\"\n",
       1,
       "line 1: 0x800705B4",
       {}},
      {"quit ends the script there", "wait 50\nquit\ncommand 32815\n", 0, "", {}},
      {"the sample's shortcut on the command line: its address, a recent entry, the base state",
       "state \"con blancos/estado.txt\" 32809\n",
       0,
       "",
       {"title=" + Address(), "recent=" + shortcut, "recent=/kb/uno.zkb", "cmd.32809=1,0",
        "status1=Objetos: 0", "status2=Seleccionados: 0"},
       true,
       "Admin"},
      {"an address typed in the address dialog opens it and is not remembered",
       "respond #554 ok \"1000=" + Address() + "\"\ncommand 32824\nstate \"con blancos/estado.txt\" 32809\n",
       0,
       "",
       {"title=" + Address(), "recent=/kb/uno.zkb", "cmd.32809=1,0"}},
      {"an object below the root folder opens in the relations diagram",
       "open \"Andina Servicios S.A./Documentos/Manual de Calidad\"\n",
       0,
       "",
       {},
       true},
      {"a text document opens in a text frame, more than 1 MB of it",
       "open \"Andina Servicios S.A./Documentos/Catálogo de Productos\" .txt\n",
       0,
       "",
       {},
       true},
      {"a path that names nothing", "open \"Andina Servicios S.A./No existe\"\n", 1, "line 1: 0x80070003", {}, true},
      {"the new-diagram command on the object at a path",
       "diagram 414 \"Andina Servicios S.A./Documentos\"\n",
       0,
       "",
       {},
       true},
      {"openitem: the active diagram frame opens the object it shows, as a double click does",
       "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nopenitem \"Gestión de Pedidos\"\n"
       "state \"con blancos/estado.txt\"\n",
       0,
       "",
       {"child=Gestión de Pedidos"},
       true},
      {"openitem of a text the frame does not show",
       "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nopenitem \"No existe\"\n",
       1,
       "line 2: 0x80070490",
       {},
       true},
      {"a project picked in the state combo becomes the state",
       "pick 551 \"Cobro anticipado\"\nstate \"con blancos/estado.txt\"\n",
       0,
       "",
       {"title=" + Address()},
       true,
       "Cobro anticipado"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder() + "/con blancos/estado.txt");
    ProgramRun run = RunScript(c.script, c.on_sample ? shortcut : "");
    EXPECT_EQ(run.status, c.status) << run.errors;
    std::string reported = ReportedLine(run.errors);
    if (c.errors.empty()) {
      EXPECT_EQ(reported, "");
    } else {
      EXPECT_EQ(reported.rfind(c.errors, 0), 0u) << run.errors;
    }
    std::vector<std::string> state = Lines(folder() + "/con blancos/estado.txt");
    EXPECT_EQ(state.empty(), c.state.empty());
    for (const std::string& line : c.state) EXPECT_TRUE(HasLine(state, line)) << line;
    if (!c.state_item.empty()) {
      auto line = std::find_if(state.begin(), state.end(), [](const std::string& l) { return l.rfind("state=", 0) == 0; });
      ASSERT_NE(line, state.end());
      EXPECT_NE(line->find(c.state_item), std::string::npos) << *line;
    }
  }
}

// The apply command from a script: the apply dialog answered by its template and message 104
// by its caption. The sub-project goes to its upper level and stays the state.
TEST_F(ScriptTest, TheApplyCommandAppliesTheProject) {
  const std::string shortcut = SampleShortcut();
  ProgramRun run = RunScript(
      "pick 551 \"Cobro anticipado\"\nrespond #288 ok\nrespond \"ZELVO Darlix\" ok\ncommand 32811\n"
      "state estado.txt 32811\n",
      shortcut);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> state = Lines(folder() + "/estado.txt");
  EXPECT_TRUE(HasLine(state, "cmd.32811=1,0"));
  auto line = std::find_if(state.begin(), state.end(),
                           [](const std::string& l) { return l.rfind("state=", 0) == 0; });
  ASSERT_NE(line, state.end());
  EXPECT_NE(line->find("Cobro anticipado"), std::string::npos) << *line;
  size_t applied = 0;
  for (const auto& call : server_.Calls()) {
    if (call.action != "ApplyObject") continue;
    ++applied;
    EXPECT_EQ(call.Text("Target"), "");
  }
  EXPECT_EQ(applied, 1u);
}

// What a user meets on the sample, each script on its shortcut: Diagrama > Estados (413),
// Escritorio (415) and Objetos eliminados (416) show their objects (the deleted document is
// the one standard object deleted, and its window has a caption); a text opened from the
// explorer is titled with its object's full name; Archivo > Cerrar in an edited HTML editor and
// Ventana > Cerrar todas ask the save question, where Cancel keeps every window and No closes.
TEST_F(ScriptTest, WhatAUserMeetsOnTheSample) {
  const std::string shortcut = SampleShortcut();
  const std::string editor = "//Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios";
  const std::string explorer = "//Andina Servicios S.A./Documentos";
  const std::string edited =
      "open \"Andina Servicios S.A./Documentos\" ZDgmExplorer\n"
      "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\n"
      "selectword p\ncommand 32821\n";
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> present;  // lines of the state file
    std::vector<std::string> absent;
  };
  const Case kCases[] = {
      {"Estados: the states below the root folder", "diagram 413\n", {"child=/", "status1=Objetos: 7"}, {}},
      {"Escritorio: the user's desktop with its two shortcuts",
       "diagram 415\n",
       {"child=Invitado", "status1=Objetos: 2"},
       {}},
      {"Objetos eliminados: the deleted document, in a captioned window",
       "diagram 416\n",
       {"child=Objetos eliminados", "status1=Objetos: 1"},
       {}},
      {"a text opened from the explorer",
       "open \"Andina Servicios S.A./Documentos\" ZDgmExplorer\nopenitem \"Manual de Calidad\"\n",
       {"child=//Andina Servicios S.A./Documentos/Manual de Calidad", "child=" + explorer},
       {}},
      {"Cerrar in the edited editor, Cancel",
       edited + "respond \"ZELVO Darlix\" cancel\ncommand 57602\n",
       {"child=" + editor, "child=" + explorer},
       {}},
      {"Cerrar in the edited editor, No", edited + "respond \"ZELVO Darlix\" no\ncommand 57602\n",
       {"child=" + explorer},
       {"child=" + editor}},
      {"Cerrar todas with the edited editor, Cancel",
       edited + "respond \"ZELVO Darlix\" cancel\ncommand 32810\n",
       {"child=" + editor, "child=" + explorer},
       {}},
      {"Cerrar todas with the edited editor, No",
       edited + "respond \"ZELVO Darlix\" no\ncommand 32810\n",
       {},
       {"child=" + editor, "child=" + explorer}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder() + "/estado.txt");
    ProgramRun run = RunScript(c.script + "state estado.txt\n", shortcut);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReportedLine(run.errors), "");
    const std::vector<std::string> state = Lines(folder() + "/estado.txt");
    for (const std::string& line : c.present) EXPECT_TRUE(HasLine(state, line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(HasLine(state, line)) << line;
  }
}

// Objetos eliminados with the program and the server both in Spanish (Argentina), where the
// date of the query is read in that locale.
TEST_F(ScriptTest, TheDeletedObjectsAreListedInSpanishToo) {
  zelvo::kbserver::ServerOptions options = Sample();
  options.locale = 0x2C0A;
  zelvo::kbserver::KbServer spanish(options);
  const std::string shortcut = folder() + "/es.zkb";
  std::ofstream(shortcut) << "<KnowledgeBase href='" << spanish.BaseUrl() << "'></KnowledgeBase>";
  std::ofstream(folder() + "/script.txt", std::ios::binary) << "diagram 416\nstate estado.txt\n";
  ProgramRun run = RunZelvo({shortcut, "--script", "script.txt"}, folder(),
                            {"ZELVO_SCRIPT_DIALOG_TIMEOUT_MS=1500", "LANG=es_AR.UTF-8", "LC_ALL=es_AR.UTF-8"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> state = Lines(folder() + "/estado.txt");
  EXPECT_TRUE(HasLine(state, "child=Objetos eliminados"));
  EXPECT_TRUE(HasLine(state, "status1=Objetos: 1"));
}

TEST_F(ScriptTest, ScreenshotOfTheMainWindow) {
  ProgramRun run = RunScript("key f10\nkey right\nscreenshot principal.png\nkey esc\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::string shot = folder() + "/principal.png";
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
  std::filesystem::copy_file(shot, UiTestOutputDir() + "/script_screenshot.png",
                             std::filesystem::copy_options::overwrite_existing);
  run = RunScript("screenshot sin/carpeta/principal.png\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReportedLine(run.errors).rfind("line 1: 0x8007001D", 0), 0u) << run.errors;
}

// "html FILE" writes the active editor's text as it would be stored; without an editor the
// line fails.
TEST_F(ScriptTest, HtmlWritesTheActiveEditorsText) {
  ProgramRun run = RunScript("open \"Andina Servicios S.A./Documentos/Política de Precios\" .htm\nhtml precios.htm\n", Address());
  EXPECT_EQ(run.status, 0) << run.errors;
  std::ifstream file(folder() + "/precios.htm", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().rfind("<html", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("<h1>"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("State="), std::string::npos) << text.str();
  run = RunScript("html nada.htm\n", Address());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReportedLine(run.errors).rfind("line 1: 0x80070490", 0), 0u) << run.errors;
}

// "selectword TAG" selects the first word of the first such element of the active editor, so
// that a command acts on it alone; a tag the text lacks, or no editor, fails the line.
TEST_F(ScriptTest, SelectWordSelectsTheFirstWordOfTheActiveEditor) {
  const std::string open = "open \"Andina Servicios S.A./Documentos/Política de Precios\" .htm\n";
  ProgramRun run = RunScript(open + "selectword p\ncommand 32821\nhtml precios.htm\n", Address());
  EXPECT_EQ(run.status, 0) << run.errors;
  std::ifstream file(folder() + "/precios.htm", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("<p><b>Los</b> precios de lista"), std::string::npos) << text.str();
  struct Case {
    std::string script;
    std::string reported;
  };
  const Case kCases[] = {
      {open + "selectword table\n", "line 2: 0x80070490"},
      {"selectword p\n", "line 1: 0x80070490"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    run = RunScript(c.script, Address());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReportedLine(run.errors).rfind(c.reported, 0), 0u) << run.errors;
  }
}

// A table inserted while the linked word of a paragraph is selected takes the word's place
// in the text without leaving its link behind empty, and stands after the paragraph.
TEST_F(ScriptTest, ATableOverALinkedWordLeavesNoEmptyLink) {
  ProgramRun run = RunScript(
      "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\nselectword a\n"
      "respond #568 ok\ncommand 32839\nhtml precios.htm\n",
      Address());
  EXPECT_EQ(run.status, 0) << run.errors;
  std::ifstream file(folder() + "/precios.htm", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().find("<a "), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("el proceso de .</p><table"), std::string::npos) << text.str();
}

// ---------------------------------------------------------------------------------------------
// The desktop end to end, as a user meets it: the sample opened from its shortcut; the explorer
// of "Root" walked down to "Procesos" in one window; the flow chart of "Gestión de Pedidos" in
// a second one; the project chosen as the state; the price policy opened in the editor from the
// explorer of "Documentos". A picture after each step.

/// The lines up to the editor, each step followed by its picture "e2e-NN-what.png".
const char kUpToTheEditor[] =
    "screenshot e2e-01-muestra.png\n"
    "diagram 414\n"
    "screenshot e2e-02-raiz.png\n"
    "openitem \"Andina Servicios S.A.\"\n"
    "screenshot e2e-03-andina.png\n"
    "openitem Procesos\n"
    "screenshot e2e-04-procesos.png\n"
    "openitem \"Gestión de Pedidos\"\n"
    "screenshot e2e-05-flujo.png\n"
    "state e2e-flujo.txt\n"
    "pick 551 \"Mejora de la Gestión de Pedidos\"\n"
    "screenshot e2e-06-proyecto.png\n"
    "open \"Andina Servicios S.A./Documentos\" ZDgmExplorer\n"
    "screenshot e2e-07-documentos.png\n"
    "openitem \"Política de Precios\"\n"
    "screenshot e2e-08-editor.png\n"
    "state e2e-editor.txt\n";

class EndToEndTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    shortcut_ = folder() + "/muestra.zkb";
    std::ofstream(shortcut_) << "<KnowledgeBase href='" << Address() << "'></KnowledgeBase>";
  }

  /// The pictures the run wrote, copied where the test output goes; false when one is missing.
  bool KeepPictures(const std::vector<std::string>& names) {
    bool all = true;
    for (const std::string& name : names) {
      const std::string shot = folder() + "/" + name;
      if (!std::filesystem::exists(shot) || std::filesystem::file_size(shot) < 1000) {
        ADD_FAILURE() << "no picture " << name;
        all = false;
        continue;
      }
      std::filesystem::copy_file(shot, UiTestOutputDir() + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return all;
  }

  std::string shortcut_;
};

TEST_F(EndToEndTest, FromTheShortcutToThePricePolicyInTheEditor) {
  ProgramRun run = RunScript(kUpToTheEditor, shortcut_);
  ASSERT_EQ(run.status, 0) << run.errors;
  KeepPictures({"e2e-01-muestra.png", "e2e-02-raiz.png", "e2e-03-andina.png", "e2e-04-procesos.png",
                "e2e-05-flujo.png", "e2e-06-proyecto.png", "e2e-07-documentos.png", "e2e-08-editor.png"});
  // The explorer walked down in its own window; the flow chart opened beside it.
  std::vector<std::string> children;
  for (const std::string& line : Lines(folder() + "/e2e-flujo.txt"))
    if (line.rfind("child=", 0) == 0) children.push_back(line);
  EXPECT_EQ(children,
            (std::vector<std::string>{"child=Gestión de Pedidos", "child=//Andina Servicios S.A./Procesos"}));
  const std::vector<std::string> editor = Lines(folder() + "/e2e-editor.txt");
  auto state = std::find_if(editor.begin(), editor.end(),
                            [](const std::string& l) { return l.rfind("state=", 0) == 0; });
  ASSERT_NE(state, editor.end());
  EXPECT_NE(state->find("Mejora de la Gestión de Pedidos"), std::string::npos) << *state;
  auto active = std::find_if(editor.begin(), editor.end(),
                             [](const std::string& l) { return l.rfind("child=", 0) == 0; });
  ASSERT_NE(active, editor.end());
  EXPECT_NE(active->find("Política de Precios"), std::string::npos) << *active;
}

// Then the first word of the price policy's first paragraph is linked to "Facturación" through
// the hyperlink dialog and the objects dialog, and saved: the project holds the text with the
// link in its relative form and the ".rinvoke" relation, the base state neither. A second run
// applies the project; a second workspace on the base state then reads the link.
TEST_F(EndToEndTest, AWordLinkedSavedAndAppliedIsReadOnTheBaseState) {
  using zelvo::kbserver::IdText;
  using zelvo::kbserver::ObjectRecord;
  using zelvo::kbserver::SampleId;
  const ZID politica = SampleId("dc.politica.precios");
  const ZID facturacion = SampleId("pr.facturacion");
  const std::string link = "<a href=\"diagram.zht?Id=" + IdText(facturacion) + "\" target=\"_self\">Los</a> precios";
  // The text and the link relations of the price policy the server keeps, by state.
  auto stored = [&](bool base) {
    std::string text;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.id, politica) && record.delete_date == 0 &&
          InlineIsEqualZID(record.state, zelvo::kbserver::kAdminStateId) == base)
        text = record.Part(ZPart::kContent);
    }
    return text;
  };
  auto linked = [&](bool base) {
    size_t relations = 0;
    for (const ObjectRecord& record : server_.Objects()) {
      if (InlineIsEqualZID(record.cls, ZKEY_RINVOKE) && InlineIsEqualZID(record.parent, politica) &&
          InlineIsEqualZID(record.child, facturacion) && record.delete_date == 0 &&
          InlineIsEqualZID(record.state, zelvo::kbserver::kAdminStateId) == base)
        ++relations;
    }
    return relations;
  };
  ASSERT_EQ(stored(true).find(link), std::string::npos);

  ProgramRun run = RunScript(std::string(kUpToTheEditor) +
                                 "selectword p\n"
                                 "screenshot e2e-09-palabra.png\n"
                                 "choose \"Andina Servicios S.A.\" Procesos Facturación\n"
                                 "respond #567 1086,ok\n"
                                 "command 32820\n"
                                 "screenshot e2e-10-vinculo.png\n"
                                 "html e2e-vinculo.htm\n"
                                 "command 57603\n"
                                 "screenshot e2e-11-guardado.png\n",
                             shortcut_);
  ASSERT_EQ(run.status, 0) << run.errors;
  KeepPictures({"e2e-09-palabra.png", "e2e-10-vinculo.png", "e2e-11-guardado.png"});
  // Saved in the project: relative, as the link dialog gave it, with its relation.
  const std::string project_text = stored(false);
  EXPECT_NE(project_text.find(link), std::string::npos) << project_text;
  EXPECT_EQ(project_text.find("State="), std::string::npos) << project_text;
  EXPECT_EQ(linked(false), 1u);
  EXPECT_EQ(stored(true).find(link), std::string::npos);
  EXPECT_EQ(linked(true), 0u);

  run = RunScript(
      "pick 551 \"Mejora de la Gestión de Pedidos\"\n"
      "respond #288 ok\n"
      "respond \"ZELVO Darlix\" ok\n"
      "command 32811\n"
      "screenshot e2e-12-aplicado.png\n",
      shortcut_);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(stored(true).find(link), std::string::npos) << stored(true);
  EXPECT_EQ(linked(true), 1u);
  // The program started again is on the base state and opens the text with the link.
  run = RunScript(
      "open \"Andina Servicios S.A./Documentos/Política de Precios\" .htm\n"
      "wait 500\n"
      "screenshot e2e-13-base.png\n"
      "html e2e-base.htm\n"
      "state e2e-base.txt\n",
      shortcut_);
  ASSERT_EQ(run.status, 0) << run.errors;
  KeepPictures({"e2e-12-aplicado.png", "e2e-13-base.png"});
  EXPECT_TRUE(HasLine(Lines(folder() + "/e2e-base.txt"), "state=//Admin"));
  std::ifstream file(folder() + "/e2e-base.htm", std::ios::binary);
  std::stringstream shown;
  shown << file.rdbuf();
  EXPECT_NE(shown.str().find(link), std::string::npos) << shown.str();

  // A second workspace on the base state reads the link.
  ComPtr<IZWorkspace> base = NewWorkspace(Utf8ToUtf16(IdText(zelvo::kbserver::kAdminStateId)).c_str());
  ASSERT_TRUE(base);
  ComPtr<IZObject> object;
  ASSERT_HR(S_OK, base->GetCachedObject(politica, object.Out()));
  ASSERT_TRUE(object);
  const std::string text = testing::ReadContent(base.Get(), object.Get());
  EXPECT_NE(text.find(link), std::string::npos) << text;
  base->Close();
}

// ---------------------------------------------------------------------------------------------
// In process: the runner in the application's loop over a main frame whose command opens the
// address dialog, answered by "respond", by keys, or by nobody.

constexpr UINT kAskAddress = 40000;
constexpr UINT kAskObject = 40001;

class AskingFrame : public CZMainFrame {
 public:
  std::vector<std::string> answers;  // "ok:TEXT" or "cancel"
  ComPtr<IZWorkspace> workspace;     // where the objects dialog browses
  void OnAskAddress() {
    CZUrlDialog dialog(this);
    INT_PTR result = dialog.DoModal();
    answers.push_back(result == IDOK ? "ok:" + Utf16ToUtf8(dialog.m_strUrl) : "cancel");
  }
  // The objects dialog; "ok:" and the text of the object chosen.
  void OnAskObject() {
    ComPtr<IZObjectsDialog> dialog;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ComPtr<IZDgmObjects> chosen;
    ComPtr<IZDgmObject> first;
    Bstr text;
    if (FAILED(CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                                dialog.OutVoid())) ||
        FAILED(dialog->putref_Workspace(workspace.Get())) ||
        FAILED(dialog->Show(reinterpret_cast<LONG_PTR>(m_hWnd), &ok))) {
      answers.push_back("failed");
      return;
    }
    if (!ok || FAILED(dialog->get_Selection(chosen.Out())) || FAILED(chosen->get_Item(0, first.Out())) ||
        FAILED(first->get_Text(text.Out()))) {
      answers.push_back("cancel");
      return;
    }
    answers.push_back("ok:" + Utf16ToUtf8(text.View()));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AskingFrame, CZMainFrame)
ON_COMMAND(kAskAddress, &AskingFrame::OnAskAddress)
ON_COMMAND(kAskObject, &AskingFrame::OnAskObject)
END_MESSAGE_MAP()

/// Runs the script in process over a new AskingFrame (on workspace, when given); the frame's
/// answers, the exit status and the line reported ("" when none) come back.
struct InProcessRun {
  int status = -1;
  std::vector<std::string> answers;
  std::string reported;
  std::string errors;
};
InProcessRun RunInProcess(const std::string& folder, const std::string& script,
                          IZWorkspace* workspace = nullptr, const char* dialog_timeout = "500") {
  InProcessRun run;
  std::string path = folder + "/script.txt";
  std::ofstream(path, std::ios::binary) << script;
  ::setenv("ZELVO_SCRIPT_DIALOG_TIMEOUT_MS", dialog_timeout, 1);
  CWinApp app(u"Prueba");
  auto* frame = new AskingFrame;
  EXPECT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
  frame->workspace = workspace;
  app.m_pMainWnd = frame;
  frame->ShowWindow(SW_SHOW);
  ::testing::internal::CaptureStderr();
  int exit_code = 0;
  EXPECT_HR(S_OK, RunStartupScript(frame, Utf8ToUtf16(path), &exit_code));
  EXPECT_EQ(exit_code, -1) << "the program goes on running the lines";
  run.status = app.Run();
  run.errors = ::testing::internal::GetCapturedStderr();
  run.answers = frame->answers;
  run.reported = ReportedLine(run.errors);
  frame->workspace = nullptr;
  frame->DestroyWindow();
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  ::unsetenv("ZELVO_SCRIPT_DIALOG_TIMEOUT_MS");
  return run;
}

TEST(ScriptInProcessTest, DialogsAnsweredByRespondKeysOrNobody) {
  zelvo::testing::RegistrySandbox sandbox;
  AfxSetResourceHandle(::GetModuleHandle(nullptr));
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::vector<std::string> answers;
    std::string reported;  // the line reported starts with it ("": none)
  };
  const Case kCases[] = {
      {"texts set, then the button",
       "respond #554 ok \"1000=http://servidor uno/\"\ncommand 40000\n",
       0,
       {"ok:http://servidor uno/"},
       ""},
      {"by caption, oldest answer first",
       "respond \"Abrir dirección\" cancel\nrespond \"Abrir dirección\" ok 1000=dos\ncommand 40000\ncommand "
       "40000\n",
       0,
       {"cancel", "ok:dos"},
       ""},
      {"a disabled button cannot be pressed",
       "respond #554 ok\ncommand 40000\n",
       1,
       {"cancel"},
       "line 2: 0x80070032"},
      {"nobody answers", "wait 1\ncommand 40000\nquit\n", 1, {"cancel"}, "line 2: 0x800705B4"},
      {"buttons in turn; none after the one that closed the window",
       "respond #554 cancel,ok 1000=uno\ncommand 40000\n",
       0,
       {"cancel"},
       ""},
      {"a list of buttons ending in a comma", "respond #554 ok,\n", 1, {}, "line 1: 0x80070057"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InProcessRun run = RunInProcess(sandbox.folder(), c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.answers, c.answers);
    if (c.reported.empty()) {
      EXPECT_EQ(run.reported, "");
    } else {
      EXPECT_EQ(run.reported.rfind(c.reported, 0), 0u) << run.errors;
    }
  }
}

// ZELVO_SCRIPT_DIALOG_TIMEOUT_MS takes up to ten minutes (the window manager tests give a
// minute); another value is refused on stderr, and the usual time is taken.
TEST(ScriptInProcessTest, TheDialogTimeoutTakesUpToTenMinutes) {
  zelvo::testing::RegistrySandbox sandbox;
  AfxSetResourceHandle(::GetModuleHandle(nullptr));
  struct Case {
    const char* value;
    bool refused;
  };
  const Case kCases[] = {{"60000", false}, {"600000", false}, {"600001", true},
                         {"0", true},      {"diez", true},    {"-5", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    InProcessRun run = RunInProcess(sandbox.folder(), "quit\n", nullptr, c.value);
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string refusal = std::string("zelvo: ZELVO_SCRIPT_DIALOG_TIMEOUT_MS=") + c.value +
                                " is not a number of milliseconds from 1 to 600000; 30000 is used";
    EXPECT_EQ(run.errors.find(refusal) != std::string::npos, c.refused) << run.errors;
  }
}

// "waitfile" goes on once the file is there: at once for a file that exists, later for one
// another program writes meanwhile.
TEST(ScriptInProcessTest, WaitFileGoesOnOnceTheFileIsThere) {
  zelvo::testing::RegistrySandbox sandbox;
  AfxSetResourceHandle(::GetModuleHandle(nullptr));
  const std::string there = sandbox.folder() + "/ya.go", later = sandbox.folder() + "/luego.go";
  std::ofstream(there) << "go\n";
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(later) << "go\n";
  });
  const std::string shot = sandbox.folder() + "/hecho.png";
  InProcessRun run = RunInProcess(sandbox.folder(), "waitfile \"" + there + "\"\nwaitfile \"" + later +
                                                        "\"\nscreenshot \"" + shot + "\"\n");
  writer.join();
  EXPECT_EQ(run.status, 0) << run.errors;
  // The line after the wait ran once the file had come.
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GE(std::filesystem::last_write_time(shot), std::filesystem::last_write_time(later));
}

// "choose": the objects dialog opens the folders named and takes the object named last; a
// text its pane does not show cancels the dialog and fails the line that opened it.
TEST_F(ScriptTest, ChooseAnswersTheObjectsDialogRowByRow) {
  AfxSetResourceHandle(::GetModuleHandle(nullptr));
  ComPtr<IZWorkspace> workspace = NewWorkspace();
  ASSERT_TRUE(workspace);
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::vector<std::string> answers;
    std::string reported;
  };
  const Case kCases[] = {
      {"down two folders to an object",
       "choose \"Andina Servicios S.A.\" Procesos Facturación\ncommand 40001\n",
       0,
       {"ok:Facturación"},
       ""},
      {"a row the pane does not show",
       "choose \"Andina Servicios S.A.\" \"No existe\"\ncommand 40001\n",
       1,
       {"cancel"},
       "line 2: 0x80070490"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InProcessRun run = RunInProcess(folder(), c.script, workspace.Get());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.answers, c.answers);
    if (c.reported.empty()) {
      EXPECT_EQ(run.reported, "");
    } else {
      EXPECT_EQ(run.reported.rfind(c.reported, 0), 0u) << run.errors;
    }
  }
  workspace->Close();
}

}  // namespace
}  // namespace zelvo::desktop
