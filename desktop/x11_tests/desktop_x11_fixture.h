// What the desktop program's window-manager tests share: zelvo started on a script in a
// registry of its own with the stand-in server's sample, the "state" files it writes read back,
// and the display's tools (xdotool, xprop, xwininfo) to drive it as a user does. The programs
// run under x11_session.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/tests/program_sandbox_fixture.h"
#include "platform/ui/testing/image_compare.h"
#include "platform/ui/testing/shared_memory_check.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/testing/x11_support.h"

namespace zelvo::desktop {

namespace x11 = zelvo::ui::x11;
using zelvo::ui::testing::LookOfPushButton;
using zelvo::ui::testing::PushButtonLook;
// A deadline only: on a loaded machine the manager and the program may take long over a step.
constexpr int kWaitMs = 60000;

struct Rect {
  long left = 0, top = 0, right = 0, bottom = 0;
  long width() const { return right - left; }
  long height() const { return bottom - top; }
};

// A window inside the main window as a "state" file places it: its client area on the screen,
// with its caption across the top.
struct Child {
  Rect area;
  long caption = 0;
  std::string shown;  // normal, max or min
  std::string title;

  // Points on the screen: the caption's middle line, its icon (the system menu) and its close box.
  long CaptionY() const { return area.top + caption / 2; }
  long IconX() const { return area.left + 10; }
  long CloseX() const { return area.right - 2 - caption / 2; }
};

// A "state" file of the program: its lines, and the places it wrote.
struct State {
  std::vector<std::string> lines;
  std::map<std::string, Rect> places;  // window, client, mdi, bar.NAME
  std::vector<Child> children;         // the active one first
  long menu_end = 0;

  static State Read(const std::string& path) {
    State state;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
      state.lines.push_back(line);
      size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      if (key == "barplace") {
        size_t comma = value.find(',');
        key = "bar." + value.substr(0, comma);
        value = value.substr(comma + 1);
      }
      if (key == "menuend") state.menu_end = std::atol(value.c_str());
      if (key == "childplace") {
        Child child;
        int used = 0;
        if (std::sscanf(value.c_str(), "%ld,%ld,%ld,%ld,%ld,%n", &child.area.left, &child.area.top,
                        &child.area.right, &child.area.bottom, &child.caption, &used) == 5) {
          size_t comma = value.find(',', static_cast<size_t>(used));
          if (comma != std::string::npos) {
            child.shown = value.substr(static_cast<size_t>(used), comma - static_cast<size_t>(used));
            child.title = value.substr(comma + 1);
            state.children.push_back(child);
          }
        }
        continue;
      }
      Rect r;
      if (std::sscanf(value.c_str(), "%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right, &r.bottom) == 4)
        state.places[key] = r;
    }
    return state;
  }
  int Children() const {
    int count = 0;
    for (const std::string& line : lines) count += line.rfind("child=", 0) == 0;
    return count;
  }
  std::string Title() const { return Value("title"); }
  std::string Value(const std::string& key) const {
    for (const std::string& line : lines)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
  }
  std::string Active() const { return children.empty() ? std::string() : children.front().title; }
  // The child with that title (an empty one when there is none).
  Child Named(const std::string& title) const {
    for (const Child& child : children)
      if (child.title == title) return child;
    return {};
  }
};

// The script's lines that open the sample's HTML text in an editor and then say where it is.
constexpr char kOpenPricePolicy[] =
    "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\nstate editor.txt\n";
// The shell's lines that show that text as stored.
constexpr char kTypePricePolicy[] =
    "CD \"/Andina Servicios S.A./Documentos\"\nTYPE \"Pol\xC3\xADtica de Precios\"\n";

// The share of a picture's pixels in a rectangle that are pure black.
inline double BlackShare(const QImage& image, const QRect& area) {
  QRect inside = area & image.rect();
  if (inside.isEmpty()) return 0;
  long black = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) black += (image.pixel(x, y) & 0xFFFFFF) == 0;
  return static_cast<double>(black) / (static_cast<double>(inside.width()) * inside.height());
}

class DesktopWindowManagerTest : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    shortcut_ = SampleShortcut();
  }
  void TearDown() override { Stop(); }

  std::string File(const std::string& name) const { return folder() + "/" + name; }

  // Starts zelvo on the script (in the test's folder), with target on its command line.
  void Start(const std::string& script, const std::string& target = "") {
    std::ofstream(File("script.txt"), std::ios::binary) << script;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder().c_str()) != 0) _exit(126);
      setenv("ZELVO_SCRIPT_DIALOG_TIMEOUT_MS", dialog_timeout_ms_.c_str(), 1);
      setenv("ZELVO_APPLY_DELAY_MS", "0", 1);
      std::vector<const char*> argv{ZELVO_PATH};
      if (!target.empty()) argv.push_back(target.c_str());
      argv.insert(argv.end(), {"--script", "script.txt", nullptr});
      execv(ZELVO_PATH, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
  }
  // Waits for the program's end; its exit status (-1 when it had to be killed).
  int Stop(int timeout_ms = 60000) {
    if (pid_ <= 0) return -1;
    int status = 0;
    bool ended = x11::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits for a file the program writes (whole: it renames it into place); its path.
  std::string Written(const std::string& name) {
    EXPECT_TRUE(x11::WaitUntil([&] { return std::filesystem::exists(File(name)); }, kWaitMs)) << name;
    return File(name);
  }
  // The file once written, read as a state, or as a whole text.
  State WaitState(const std::string& name) { return State::Read(Written(name)); }
  std::string WaitText(const std::string& name) {
    std::ifstream file(Written(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  void Go(const std::string& name) { std::ofstream(File(name)) << "go\n"; }

  // What the shell shows for the lines, connected to the stand-in server (its whole output).
  std::string Zcli(const std::string& lines) {
    std::ofstream(File("zcli.txt"), std::ios::binary) << "CONNECT " << server_.BaseUrl() << "\n" << lines;
    return x11::Run(std::string("'") + ZCLI_PATH + "' < '" + File("zcli.txt") + "' 2>&1");
  }
  // The main window once the manager has shown and framed it; the script goes on at its first
  // "waitfile shown.go".
  unsigned long Shown() {
    unsigned long main_window = x11::FindWindow("ZELVO Darlix", nullptr, kWaitMs);
    Go("shown.go");
    return main_window;
  }
  void Xdotool(const std::string& arguments) { x11::Run("xdotool " + arguments); }
  std::string ProgramPid() const { return x11::ProgramPid(pid_); }
  // The box of the program that has the keyboard over the main window (0 when none comes).
  unsigned long ActiveBoxOver(unsigned long main_window) {
    unsigned long box = 0;
    bool shown = x11::WaitUntil(
        [&] {
          box = x11::ActiveWindow();
          return box != 0 && box != main_window &&
                 x11::Property(box, "WM_TRANSIENT_FOR").find("window id") != std::string::npos;
        },
        kWaitMs);
    return shown ? box : 0;
  }
  // The program's popup (a menu) shown over the main window: its window, and its place in *place;
  // 0 when none comes. A tooltip is smaller than any menu of two items or more; a menu of one
  // item is found with a lower min_height.
  unsigned long ShownPopup(unsigned long main_window, x11::Geometry* place, int min_height = 40) {
    unsigned long popup = 0;
    x11::WaitUntil([&] { return (popup = PopupNow(main_window, place, min_height)) != 0; }, kWaitMs);
    return popup;
  }
  // Waits until the program shows no popup any more.
  bool PopupGone(unsigned long main_window, int min_height = 40) {
    x11::Geometry place;
    return x11::WaitUntil([&] { return PopupNow(main_window, &place, min_height) == 0; }, kWaitMs);
  }
  unsigned long PopupNow(unsigned long main_window, x11::Geometry* place, int min_height = 40) {
    std::istringstream ids(x11::Run("xdotool search --onlyvisible --pid " + ProgramPid()));
    for (unsigned long id; ids >> id;) {
      if (id != main_window && x11::WindowGeometry(id, place) && place->width >= 40 &&
          place->height >= min_height)
        return id;
    }
    return 0;
  }
  void Click(long x, long y) {
    Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Clicks a system menu's icon, waits for the menu, types the keys and waits until it has gone.
  void ChooseFromSystemMenu(unsigned long main_window, long icon_x, long icon_y, const std::string& keys) {
    Click(icon_x, icon_y);
    x11::Geometry place;
    ASSERT_NE(ShownPopup(main_window, &place), 0u) << "no system menu at " << icon_x << "," << icon_y;
    Xdotool("key --delay 50 " + keys);
    ASSERT_TRUE(PopupGone(main_window)) << keys;
  }
  // Whether the window comes to have the keyboard (within the deadline).
  static bool BecomesActive(unsigned long window) {
    return x11::WaitUntil([&] { return x11::ActiveWindow() == window; }, kWaitMs);
  }
  // The main window once it has the keyboard.
  unsigned long ActiveMain(const State& state) {
    unsigned long main_window = x11::FindWindow(state.Title());
    EXPECT_NE(main_window, 0u);
    EXPECT_TRUE(BecomesActive(main_window));
    return main_window;
  }
  // The main window once it has the keyboard, when the state shows one window in it; else 0.
  unsigned long MainWithOneWindow(const State& state) {
    EXPECT_EQ(state.Children(), 1);
    return state.Children() == 1 ? ActiveMain(state) : 0;
  }
  // Starts the program on a script that opens the sample's HTML text in an editor, alone in the
  // main window, then goes on with rest; a click into the page's lower part gives the editor the
  // keyboard. The main window (0 when the editor did not come alone, with the keyboard).
  unsigned long EditorWithTheKeyboard(const std::string& rest) {
    Start(std::string(kOpenPricePolicy) + rest, shortcut_);
    const State editor = WaitState("editor.txt");
    const unsigned long main_window = MainWithOneWindow(editor);
    if (main_window == 0) return 0;
    const Child page = editor.children.front();
    Click((page.area.left + page.area.right) / 2, page.area.bottom - 40);
    return main_window;
  }
  // Two windows a script opened, the first followed by "state FIRST", the second by "state BOTH":
  // both states, their titles (the second's active) and the main window once it has the keyboard.
  struct TwoWindows {
    State first, both;
    std::string first_title, second_title;
    unsigned long main_window = 0;
  };
  void WaitTwoWindows(const std::string& first_file, const std::string& both_file, TwoWindows* two) {
    two->first = WaitState(first_file);
    two->both = WaitState(both_file);
    ASSERT_EQ(two->both.Children(), 2);
    two->first_title = two->first.Active();
    two->second_title = two->both.Active();
    ASSERT_NE(two->first_title, two->second_title);
    two->main_window = ActiveMain(two->both);
    ASSERT_NE(two->main_window, 0u);
  }
  // The sheet of several objects ("Propiedades") over a diagram alone in the main window: a
  // click in the diagram gives it the keyboard, Ctrl+E selects all its objects and Alt+Enter
  // opens the sheet, with the keyboard. The main window and the sheet in *main_window, *sheet.
  void OpenSheetOfSeveralObjects(const State& diagram_state, unsigned long* main_window, unsigned long* sheet) {
    *main_window = MainWithOneWindow(diagram_state);
    ASSERT_NE(*main_window, 0u);
    const Child diagram = diagram_state.children.front();
    Click(diagram.area.right - 20, diagram.area.bottom - 20);
    Xdotool("key ctrl+e");
    Xdotool("key alt+Return");
    *sheet = x11::FindWindow("Propiedades");
    ASSERT_NE(*sheet, 0u);
    ASSERT_TRUE(BecomesActive(*sheet));
  }
  // The screen as it is now, kept in the test's output folder.
  QImage Screen(const std::string& name) {
    QImage shot = x11::Screenshot();
    shot.save(QString::fromStdString(UiTestOutputDir() + "/" + name));
    return shot;
  }

  // The frame fills the window: its client area is the window's, the MDI area reaches its
  // right edge, the shown toolbars and the menu bar's titles end inside it; the screen shows no
  // black band in it.
  void ExpectFilled(const State& state, const QImage& shot, unsigned long x_window) {
    x11::Geometry g;
    ASSERT_TRUE(x11::WindowGeometry(x_window, &g));
    const Rect window = state.places.at("window"), client = state.places.at("client"), mdi = state.places.at("mdi");
    EXPECT_EQ(window.left, g.x);
    EXPECT_EQ(window.top, g.y);
    EXPECT_EQ(client.width(), g.width);
    EXPECT_EQ(client.height(), g.height);
    EXPECT_EQ(mdi.right, client.right);
    EXPECT_GT(mdi.height(), client.height() / 2);
    EXPECT_LE(state.menu_end, client.right);
    int bars = 0;
    for (const auto& [key, place] : state.places) {
      if (key.rfind("bar.", 0) != 0) continue;
      ++bars;
      EXPECT_LE(place.right, client.right) << key << " is cut";
      EXPECT_GE(place.left, 0) << key;
    }
    EXPECT_GE(bars, 3);
    EXPECT_LT(BlackShare(shot, QRect(g.x, g.y, g.width, g.height)), 0.02);
    // The right and bottom strips, where a frame laid out smaller would leave black.
    EXPECT_LT(BlackShare(shot, QRect(g.x + g.width - 40, g.y, 40, g.height)), 0.02);
    EXPECT_LT(BlackShare(shot, QRect(g.x, g.y + g.height - 40, g.width, 40)), 0.02);
  }

  std::string shortcut_;
  pid_t pid_ = -1;
  // How long the script leaves a modal window unanswered before it cancels it.
  std::string dialog_timeout_ms_ = "60000";
};

/// The main of a window-manager test program: the display's environment, the manager running
/// first (every test acts on windows it handles), an application for pictures of the screen,
/// then the tests.
inline int RunDesktopX11Tests(int argc, char** argv) {
  if (!zelvo::ui::x11::PinX11TestEnvironment()) return 1;
  if (!zelvo::ui::x11::WaitForManager()) return 1;
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace zelvo::desktop
