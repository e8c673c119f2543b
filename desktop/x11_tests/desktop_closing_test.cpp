// zelvo on a display of its own with a window manager (run under x11_session), started as a user
// starts it (a shortcut file on its command line, no test switches) and ended as a user ends
// it: Archivo > Salir, the manager's close button, Alt+F4 and a close request from another
// program (wmctrl -c). Each time the process must end by itself, with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/tests/program_sandbox_fixture.h"
#include "platform/ui/testing/x11_support.h"

namespace zelvo::desktop {
namespace {

namespace x11 = zelvo::ui::x11;
constexpr int kWaitMs = 20000;
/// How long the program may take to end once its window was asked to close.
constexpr int kEndMs = 15000;

class DesktopClosingTest : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    shortcut_ = SampleShortcut();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts zelvo on the shortcut file, as a user would (with switches after it); its main window
  // once the knowledge base is open (titled with the server's address) and, when until_active,
  // the window has the keyboard.
  unsigned long StartOpened(const std::vector<std::string>& switches = {}, bool until_active = true) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(sandbox_.folder().c_str()) != 0) _exit(126);
      std::vector<const char*> argv{ZELVO_PATH, shortcut_.c_str()};
      for (const std::string& word : switches) argv.push_back(word.c_str());
      argv.push_back(nullptr);
      execv(ZELVO_PATH, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    unsigned long main_window = x11::FindWindow(server_.BaseUrl(), nullptr, kWaitMs);
    if (main_window && until_active &&
        !x11::WaitUntil([&] { return x11::ActiveWindow() == main_window; }, kWaitMs))
      return 0;
    return main_window;
  }
  // Waits for the program to end by itself; its exit status, -1 when it did not end in time
  // (it is killed then) or ended by a signal.
  int Ended(int timeout_ms = kEndMs) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const bool ended = x11::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
    if (!ended) {
      // The program first (the process started only waits for it), then the one started.
      const std::string program = ProgramPid();
      if (program != std::to_string(pid_)) kill(static_cast<pid_t>(std::stol(program)), SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string ProgramPid() const { return x11::ProgramPid(pid_); }
  // Whether a visible window of the program other than main_window (a menu) is on the screen.
  bool PopupShown(unsigned long main_window) {
    std::istringstream ids(x11::Run("xdotool search --onlyvisible --pid " + ProgramPid()));
    for (unsigned long id; ids >> id;) {
      x11::Geometry g;
      if (id != main_window && x11::WindowGeometry(id, &g) && g.width >= 40 && g.height >= 40) return true;
    }
    return false;
  }

  std::string shortcut_;
  pid_t pid_ = -1;
};

// Every way a user closes the main window ends the program, with status 0, while the
// knowledge base is open.
TEST_F(DesktopClosingTest, ClosingTheMainWindowEndsTheProgram) {
  struct Way {
    const char* name;
    std::function<void(unsigned long)> close;
  };
  const std::vector<Way> ways = {
      {"Archivo > Salir",
       [this](unsigned long main_window) {
         x11::Run("xdotool key alt+a");
         ASSERT_TRUE(x11::WaitUntil([&] { return PopupShown(main_window); }, kWaitMs)) << "no menu";
         x11::Run("xdotool key s");
       }},
      {"the close button",
       [](unsigned long main_window) {
         // openbox's close button is the last of its title bar, at the right end.
         x11::Geometry g;
         int frame[4] = {};
         ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
         ASSERT_TRUE(x11::FrameExtents(main_window, frame));
         ASSERT_GT(frame[2], 0) << "no title bar";
         const int x = g.x + g.width + frame[1] - frame[2] / 2 - 2, y = g.y - frame[2] / 2;
         x11::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
       }},
      {"Alt+F4", [](unsigned long) { x11::Run("xdotool key alt+F4"); }},
      {"wmctrl -c",
       [](unsigned long main_window) {
         int status = -1;
         x11::Run("wmctrl -i -c " + std::to_string(main_window), nullptr, &status);
         ASSERT_EQ(status, 0);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const unsigned long main_window = StartOpened();
    ASSERT_NE(main_window, 0u);
    way.close(main_window);
    EXPECT_EQ(Ended(), 0);
  }
}

// Without a knowledge base (started with nothing to open: the File Open dialog, cancelled with
// Esc), closing the main window ends the program too.
TEST_F(DesktopClosingTest, ClosingWithoutAKnowledgeBaseEndsTheProgram) {
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(sandbox_.folder().c_str()) != 0) _exit(126);
    execl(ZELVO_PATH, ZELVO_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  unsigned long box = 0;
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        box = x11::ActiveWindow();
        return box != 0 && x11::Property(box, "WM_TRANSIENT_FOR").find("window id") != std::string::npos;
      },
      kWaitMs))
      << "no File Open dialog";
  x11::Run("xdotool key Escape");
  const unsigned long main_window = x11::FindWindow("ZELVO Darlix", nullptr, kWaitMs);
  ASSERT_NE(main_window, 0u);
  ASSERT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() == main_window; }, kWaitMs));
  x11::Run("xdotool key alt+F4");
  EXPECT_EQ(Ended(), 0);
}

// Close requests from another program (what task bars and pagers send) on a freshly started
// main window: every one of them ends the program.
TEST_F(DesktopClosingTest, EveryCloseRequestOnAFreshWindowIsHonoured) {
  constexpr int kTries = 20;
  int honoured = 0;
  for (int i = 0; i < kTries; ++i) {
    // Asked as soon as the window shows the knowledge base, while the program may still be
    // finishing its start.
    const unsigned long main_window = StartOpened({}, false);
    ASSERT_NE(main_window, 0u) << "try " << i;
    x11::Run("wmctrl -i -c " + std::to_string(main_window));
    const int status = Ended();
    EXPECT_EQ(status, 0) << "try " << i;
    honoured += status == 0;
  }
  EXPECT_EQ(honoured, kTries);
}

// A modal dialog keeps the keyboard: a click on its owner (the main window) leaves the dialog
// active or gives it back at once, so that Esc then closes it; the program still ends with its
// window.
TEST_F(DesktopClosingTest, AModalDialogKeepsTheKeyboardWhenItsOwnerIsClicked) {
  const unsigned long main_window = StartOpened();
  ASSERT_NE(main_window, 0u);
  x11::Run("xdotool key ctrl+d");
  const unsigned long dialog = x11::FindWindow("Abrir direcci\xC3\xB3n", nullptr, kWaitMs);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() == dialog; }, kWaitMs));
  // A click on the owner's client area, away from the dialog.
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  x11::Run("xdotool mousemove " + std::to_string(g.x + 60) + " " + std::to_string(g.y + g.height - 60) + " click 1");
  // The manager may give the owner the keyboard for a moment; the dialog has it back.
  (void)x11::WaitUntil([&] { return x11::ActiveWindow() == main_window; }, 2000);
  EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() == dialog; }, kWaitMs)) << "the owner kept the keyboard";
  x11::Run("xdotool key Escape");
  EXPECT_TRUE(x11::WaitUntil(
      [&] { return x11::Property(dialog, "WM_STATE").find("Normal") == std::string::npos; }, kWaitMs))
      << "Esc did not close the dialog";
  x11::Run("wmctrl -i -c " + std::to_string(main_window));
  EXPECT_EQ(Ended(), 0);
}

// The first HTML editor opened in the maximised main window: the window stays the same X window,
// maximised and active, and the keys typed next reach the editor. The window is not made for
// OpenGL: the program starts without loading an OpenGL driver (an editor's page is drawn into
// images), which is what lets the window be kept. (The program runs a script whose "waitfile"
// lines wait for this test's steps; it ends by the script.) The process started, which waits
// for the program, loads neither Qt nor the program.
TEST_F(DesktopClosingTest, TheFirstHtmlEditorKeepsTheMainWindow) {
  const std::string folder = sandbox_.folder();
  std::ofstream(folder + "/script.txt", std::ios::binary)
      << "waitfile maximised.go\nopen \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\n"
         "state opened.txt\nwaitfile typed.go\nhtml typed.htm\nquit\n";
  const unsigned long main_window = StartOpened({"--script", "script.txt"});
  ASSERT_NE(main_window, 0u);
  x11::Run("wmctrl -i -r " + std::to_string(main_window) + " -b add,maximized_vert,maximized_horz");
  auto maximised = [&] {
    return x11::Property(main_window, "_NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos;
  };
  ASSERT_TRUE(x11::WaitUntil(maximised, kWaitMs));
  // The libraries of the names given that a process has loaded, one per line ("" when none).
  auto loaded = [&](const std::string& pid, std::initializer_list<const char*> libraries) {
    std::ifstream maps("/proc/" + pid + "/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
      for (const char* library : libraries)
        if (line.find(library) != std::string::npos && found.find(library) == std::string::npos)
          found += line.substr(line.rfind(' ') + 1) + "\n";
    }
    return found;
  };
  EXPECT_EQ("", loaded(ProgramPid(), {"libGLX_", "libEGL_", "libLLVM", "_dri.so", "libgallium"}))
      << "at the start";
  // The process the user started, which waits for the program, split off before the program
  // was loaded: it holds none of Qt's libraries nor the program's (only the system layer).
  EXPECT_EQ("", loaded(std::to_string(pid_), {"libQt6", "libzelvo_program", "libzelvo_ui"}));
  std::ofstream(folder + "/maximised.go") << "go\n";
  ASSERT_TRUE(x11::WaitUntil([&] { return std::ifstream(folder + "/opened.txt").good(); }, 60000)) << "no editor";

  EXPECT_NE(x11::Run("xwininfo -id " + std::to_string(main_window)).find("IsViewable"), std::string::npos)
      << "the main window is not shown any more";
  EXPECT_TRUE(maximised());
  EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() == main_window; }, kWaitMs));
  x11::Run("xdotool type --delay 30 zqxj");
  std::ofstream(folder + "/typed.go") << "go\n";
  EXPECT_EQ(Ended(60000), 0);
  std::ifstream typed(folder + "/typed.htm");
  std::stringstream text;
  text << typed.rdbuf();
  EXPECT_NE(text.str().find("zqxj"), std::string::npos) << "the keys typed went elsewhere";
}

// Logging in with the keyboard alone on a server with users: the right password is asked for
// once; after a wrong one the next dialog has the caret in the emptied password, so that the
// right one typed there opens the knowledge base.
TEST_F(DesktopClosingTest, LoggingInWithTheKeyboard) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  const std::string kTitle = "Autenticaci\xC3\xB3n";
  // The visible login dialog that has the keyboard, other than before (0 when none comes).
  auto login_dialog = [&](unsigned long before) {
    unsigned long found = 0;
    x11::WaitUntil(
        [&] {
          const unsigned long active = x11::ActiveWindow();
          if (active == 0 || active == before) return false;
          if (x11::Run("LC_ALL=C.UTF-8 xprop -id " + std::to_string(active) + " _NET_WM_NAME")
                  .find("\"" + kTitle + "\"") == std::string::npos)
            return false;
          found = active;
          return true;
        },
        kWaitMs);
    return found;
  };
  struct Case {
    const char* what;
    std::vector<const char*> passwords;  // typed in turn, the first after the user name
  };
  const Case kCases[] = {{"right at once", {"secreto"}}, {"wrong, then right", {"mala", "secreto"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(sandbox_.folder().c_str()) != 0) _exit(126);
      execl(ZELVO_PATH, ZELVO_PATH, shortcut_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    unsigned long dialog = login_dialog(0);
    ASSERT_NE(dialog, 0u) << "no login dialog with the keyboard";
    x11::Run("xdotool type --delay 20 ana");
    x11::Run("xdotool key Tab");
    for (size_t i = 0; i < c.passwords.size(); ++i) {
      if (i > 0) {
        dialog = login_dialog(dialog);
        ASSERT_NE(dialog, 0u) << "no second dialog after the refusal";
      }
      x11::Run(std::string("xdotool type --delay 20 ") + c.passwords[i]);
      x11::Run("xdotool key Return");
    }
    // The knowledge base opens with no further dialog.
    const unsigned long main_window = x11::FindWindow(server_.BaseUrl(), nullptr, kWaitMs);
    ASSERT_NE(main_window, 0u) << "the knowledge base did not open";
    EXPECT_EQ(x11::FindWindow(kTitle, nullptr, 0), 0u) << "another login dialog";
    EXPECT_EQ("ana", server_.LastCall().user);
    x11::Run("wmctrl -i -c " + std::to_string(main_window));
    EXPECT_EQ(Ended(), 0);
  }
}

}  // namespace
}  // namespace zelvo::desktop

int main(int argc, char** argv) {
  if (!zelvo::ui::x11::PinX11TestEnvironment()) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
