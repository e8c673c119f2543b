// The program zelvo run as a user runs it, with the test hooks: it opens the knowledge base the
// command line names, writes a picture of its window and ends; a failure is printed and ends it
// with 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/src/start_probe.h"
#include "desktop/tests/app_fixture.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/scoped_env.h"

extern char** environ;

namespace zelvo::desktop::testing {
namespace {

struct ProgramRun {
  int status = -1;
  std::string errors;
  std::string left;  // the processes of its session still there when it returned ("PID COMMAND" lines)
  std::string output;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Runs program with the arguments in a session of its own, stdout and stderr kept; killed after a
/// minute.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
  ProgramRun run;
  const std::string errors = folder + "/stderr.txt";
  const std::string output = folder + "/stdout.txt";
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // At once: what the program started must have ended before it returned.
  if (FILE* listing = popen(("pgrep -a -s " + std::to_string(pid)).c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, listing)) run.left += line;
    pclose(listing);
  }
  run.errors = ReadWhole(errors);
  run.output = ReadWhole(output);
  return run;
}

using ProgramTest = DesktopTest;

TEST_F(ProgramTest, ExitAfterLoadWritesThePictureOfTheOpenKnowledgeBase) {
  const std::string png = UiTestOutputDir() + "/desktop_exit_after_load.png";
  std::filesystem::remove(png);
  ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra"), "--exit-after-load", "--screenshot", png},
                       sandbox_.folder());
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_TRUE(std::filesystem::exists(png));
  // The program asked the server as a desktop client would: the version, then the workspace.
  EXPECT_GT(server_.HttpRequestCount(), 0u);
}

TEST_F(ProgramTest, AFailedOpeningIsPrintedAndEndsWithOne) {
  struct Case {
    const char* what;
    std::string target;
    std::string line;  // the line expected; empty: any "0xXXXXXXXX text"
  };
  const Case kCases[] = {
      {"no server there", "http://127.0.0.1:1/", ""},
      // The system's text in the program's language, Spanish, whatever the user's locale (the
      // tests run with LANG=en_US.UTF-8).
      {"a missing shortcut file", sandbox_.folder() + "/no-such.zkb",
       "0x80070002 El sistema no puede encontrar el archivo especificado.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = RunProgram(ZELVO_PATH, {c.target, "--exit-after-load"}, sandbox_.folder());
    EXPECT_EQ(1, run.status);
    // A line "0xXXXXXXXX text" (Qt may have written lines of its own before it).
    EXPECT_TRUE(std::regex_search(run.errors, std::regex("(^|\n)0x[0-9A-F]{8} [^\n]+\n")))
        << run.errors;
    if (!c.line.empty()) {
      EXPECT_NE(std::string::npos, run.errors.find(c.line)) << run.errors;
    }
  }
}

// The start measurement's hook: asked in the environment, the program says when the first frame
// of its main window (the knowledge base open in it) was painted, and ends with 0.
TEST_F(ProgramTest, AskedItEndsAtTheFirstPaintOfItsMainWindow) {
  zelvo::testing::ScopedEnv asked(kExitAtFirstPaintVariable, "1");
  ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra")}, sandbox_.folder());
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ(std::string(kFirstPaintLine) + "\n", run.output);
  EXPECT_GT(server_.HttpRequestCount(), 0u);
}

// Without a display (Qt's X platform, its default, with neither DISPLAY nor WAYLAND_DISPLAY)
// the program says so and ends with 6 before it starts Qt, whatever its switches; a platform
// that needs no display starts as usual.
TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEndsWithSix) {
  const std::string script = sandbox_.folder() + "/guion.txt";
  std::ofstream(script) << "quit\n";
  const std::string no_display = "zelvo: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n";
  struct Case {
    const char* what;
    const char* platform;  // QT_QPA_PLATFORM; null: unset
    std::vector<std::string> arguments;
    int status;
    std::string errors;  // empty: anything but the no-display line
  };
  const Case kCases[] = {
      {"exit after load", nullptr, {"--exit-after-load"}, 6, no_display},
      {"a shortcut and exit after load", nullptr, {Shortcut("muestra"), "--exit-after-load"}, 6, no_display},
      {"a script", nullptr, {"--script", script}, 6, no_display},
      {"no switch at all", nullptr, {}, 6, no_display},
      {"X named outright", "xcb", {"--exit-after-load"}, 6, no_display},
      {"the offscreen platform", "offscreen", {"--exit-after-load"}, 0, ""},
  };
  zelvo::testing::ScopedEnv display("DISPLAY", nullptr);
  zelvo::testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    zelvo::testing::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    ProgramRun run = RunProgram(ZELVO_PATH, c.arguments, sandbox_.folder());
    EXPECT_EQ(c.status, run.status) << run.errors;
    if (c.errors.empty()) {
      EXPECT_EQ(std::string::npos, run.errors.find("no display")) << run.errors;
    } else {
      EXPECT_EQ(c.errors, run.errors);
    }
  }
}

// The program returns once the processes it started have ended: the HTML engine's helpers (an
// HTML text was opened) leave nothing running in its session. The engine, loaded with the first
// editor, gives no advice about OpenGL nor says it found no graphics backend: its pages need none.
TEST_F(ProgramTest, NothingItStartedOutlivesIt) {
  const std::string script = sandbox_.folder() + "/guion.txt";
  std::ofstream(script) << "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\nquit\n";
  ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra"), "--script", script}, sandbox_.folder());
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("", run.left);
  EXPECT_EQ(std::string::npos, run.errors.find("OpenGL")) << run.errors;
  EXPECT_EQ(std::string::npos, run.errors.find("graphics backend")) << run.errors;
}

// Without a writable /dev/shm (a read-only one in a mount namespace of the test's own) the
// program says why it cannot open an HTML text instead of letting the engine abort it, and
// goes on: the line fails, the program ends as a failed line ends it.
TEST_F(ProgramTest, WithoutSharedMemoryItSaysWhyAndGoesOnWithoutTheEditor) {
  const char* kReadOnlyShm = "mount -t tmpfs -o ro tmpfs /dev/shm";
  if (std::system(("unshare -rm sh -c '" + std::string(kReadOnlyShm) + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  const std::string script = sandbox_.folder() + "/guion.txt";
  std::ofstream(script) << "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\nquit\n";
  ProgramRun run = RunProgram("/usr/bin/unshare",
                              {"-rm", "sh", "-c", std::string(kReadOnlyShm) + " && exec \"$0\" \"$@\"", ZELVO_PATH,
                               Shortcut("muestra"), "--script", script},
                              sandbox_.folder());
  EXPECT_EQ(1, run.status) << run.errors;
  EXPECT_NE(std::string::npos,
            run.errors.find("zelvo: the HTML editor needs a writable /dev/shm, and no file can be created in "
                            "/dev/shm (Read-only file system): HTML texts are not opened"))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("line 1: ")) << run.errors;
  EXPECT_EQ("", run.left);
}

// The HTML engine's library is loaded with the first HTML text, from the folder of the editor's
// front. Without it there (the front alone in a folder that LD_LIBRARY_PATH puts first) the
// program starts all the same, says in its language why it cannot open the text, and goes on:
// the line fails, the program ends as a failed line ends it.
TEST_F(ProgramTest, WithoutTheEngineLibraryItSaysWhyAndGoesOnWithoutTheEditor) {
  const std::string folder = sandbox_.folder() + "/front-only";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(ZELVO_PATH).parent_path() / "libzelvo_ui_html.so",
                             folder + "/libzelvo_ui_html.so", std::filesystem::copy_options::overwrite_existing);
  zelvo::testing::ScopedEnv libraries("LD_LIBRARY_PATH", folder.c_str());
  const std::string script = sandbox_.folder() + "/guion.txt";
  std::ofstream(script) << "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\nquit\n";
  ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra"), "--script", script}, sandbox_.folder());
  EXPECT_EQ(1, run.status) << run.errors;
  EXPECT_NE(std::string::npos,
            run.errors.find("zelvo: no se puede cargar el editor HTML, y los textos HTML no se abren (" +
                            folder + "/libzelvo_ui_html_engine.so: cannot open shared object file"))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("line 1: ")) << run.errors;
  EXPECT_EQ("", run.left);
}

// A DISPLAY naming an X display that cannot be opened (its server gone, an old remote login's
// forwarding) is said so and ends the program with 6, as no display does, before Qt starts.
TEST_F(ProgramTest, ADisplayThatCannotBeOpenedIsNamedAndEndsWithSix) {
  zelvo::testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const char* platform : {static_cast<const char*>(nullptr), "xcb"}) {
    for (const char* display : {":9871", "localhost:9871.0", "/nowhere/socket:0"}) {
      SCOPED_TRACE(std::string(display) + (platform ? " with xcb named" : ""));
      zelvo::testing::ScopedEnv named("DISPLAY", display);
      zelvo::testing::ScopedEnv qt("QT_QPA_PLATFORM", platform);
      ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra"), "--exit-after-load"}, sandbox_.folder());
      EXPECT_EQ(6, run.status) << run.errors;
      EXPECT_EQ("zelvo: cannot open the display " + std::string(display) + "\n", run.errors);
    }
  }
  // A platform that needs no display is not held back by it.
  zelvo::testing::ScopedEnv named("DISPLAY", ":9871");
  zelvo::testing::ScopedEnv qt("QT_QPA_PLATFORM", "offscreen");
  ProgramRun run = RunProgram(ZELVO_PATH, {Shortcut("muestra"), "--exit-after-load"}, sandbox_.folder());
  EXPECT_EQ(0, run.status) << run.errors;
}

// --help and -h print the usage on standard output and end with 0, display or not, wherever
// they stand; as the value of a switch, or misspelt, they are not the usage.
TEST_F(ProgramTest, HelpPrintsTheUsage) {
  zelvo::testing::ScopedEnv display("DISPLAY", nullptr);
  zelvo::testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  zelvo::testing::ScopedEnv qt("QT_QPA_PLATFORM", nullptr);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {Shortcut("muestra"), "--exit-after-load", "-h"}}) {
    SCOPED_TRACE(arguments.back());
    ProgramRun run = RunProgram(ZELVO_PATH, arguments, sandbox_.folder());
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(0u, run.output.rfind("usage: zelvo [FILE|ADDRESS]", 0)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("--script FILE")) << run.output;
    EXPECT_EQ("", run.errors);
  }
  // Not the usage: "--help" as a script's name is that script's (with no display here, 6);
  // a misspelt switch is named as typed.
  ProgramRun as_value = RunProgram(ZELVO_PATH, {"--script", "--help"}, sandbox_.folder());
  EXPECT_EQ(6, as_value.status);
  EXPECT_EQ("", as_value.output);
  zelvo::testing::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  ProgramRun misspelt = RunProgram(ZELVO_PATH, {"--helps"}, sandbox_.folder());
  EXPECT_NE(0, misspelt.status);
  EXPECT_NE(std::string::npos, misspelt.errors.find("unknown option or missing value: --helps\n")) << misspelt.errors;
}

// Without its resource file the program says which file it misses and does not start.
TEST_F(ProgramTest, AMissingResourceFileIsNamed) {
  const std::string copy = sandbox_.folder() + "/zelvo";
  std::filesystem::copy_file(ZELVO_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  ProgramRun run = RunProgram(copy, {"--exit-after-load"}, sandbox_.folder());
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.errors.find("No se encuentra el archivo de recursos zelvo.zres")) << run.errors;
}

}  // namespace
}  // namespace zelvo::desktop::testing
