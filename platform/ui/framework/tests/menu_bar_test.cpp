// The menu bar from the keyboard: Alt alone or F10 and keyboard mode, Alt with a letter, the
// popups' keys and their way back to the bar, grayed titles and items passed over, and commands
// chosen from the keyboard reaching their handlers as a click's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/framework/src/framework_internal.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::framework_testing {
namespace {

using MenuBarTest = FrameworkTest;
using zelvo::ui::framework::MenuBarKeyboardState;

// The titles of the main frame's menu 128.
constexpr int kArchivo = 0;
constexpr int kVer = 1;
constexpr int kAyuda = 3;  // a title without a popup, after the grayed "&Oculto"
constexpr int kHerramientas = 4;

// Keys as a user presses them, by name: "alt", "f10", "shift+f10", "left", "right", "up",
// "down", "enter", "esc", "f5", "alt+x" and "alt+shift+x" for a letter with Alt held, a single
// letter typed alone, and "click" for a press on the frame's client area.
void Press(const std::string& keys, HWND frame) {
  struct Named {
    const char* name;
    int key;
    WPARAM held;
  };
  static const Named kNames[] = {
      {"alt", VK_MENU, 0},  {"f10", VK_F10, 0},      {"shift+f10", VK_F10, MK_SHIFT},
      {"left", VK_LEFT, 0}, {"right", VK_RIGHT, 0},  {"up", VK_UP, 0},
      {"down", VK_DOWN, 0}, {"enter", VK_RETURN, 0}, {"esc", VK_ESCAPE, 0},
      {"f5", VK_F5, 0},
  };
  size_t at = 0;
  while (at < keys.size()) {
    size_t end = std::min(keys.find(' ', at), keys.size());
    std::string word = keys.substr(at, end - at);
    at = end + 1;
    auto named =
        std::find_if(std::begin(kNames), std::end(kNames), [&](const Named& n) { return word == n.name; });
    if (named != std::end(kNames)) {
      SyntheticKeyPress(named->key, named->held);
    } else if (word == "click") {
      RECT client{};
      GetClientRect(frame, &client);
      SyntheticClick(frame, client.right / 2, client.bottom - 40);
    } else if (word.rfind("alt+shift+", 0) == 0) {
      SyntheticKeyPress(std::toupper(word.back()), MK_ALT | MK_SHIFT);
    } else if (word.rfind("alt+", 0) == 0) {
      SyntheticKeyPress(std::toupper(word.back()), MK_ALT);
    } else {
      std::u16string letter(word.begin(), word.end());
      SyntheticType(letter.c_str());
    }
  }
}

// The titles whose popups opened, in order ("1,4,0").
std::string TitlesOpened(const std::vector<HMENU>& popups, HMENU menu) {
  std::string out;
  for (HMENU popup : popups) {
    int title = -1;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
      if (GetSubMenu(menu, i) == popup) title = i;
    out += (out.empty() ? "" : ",") + std::to_string(title);
  }
  return out;
}

// Each sequence starts with the bar at rest; what it leaves: the commands run, the popups
// opened, keyboard mode and the title highlighted.
TEST_F(MenuBarTest, KeySequences) {
  Desk desk;
  HWND bar = desk.main->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const std::string main_1004 = "main:" + std::to_string(kLevelBase + 4);
  const std::string app_1005 = "app:" + std::to_string(kLevelBase + 5);
  struct Case {
    const char* keys;
    std::vector<std::string> commands;
    const char* opened;
    bool keyboard;
    int hot;
  };
  const Case kCases[] = {
      // Into keyboard mode and out.
      {"alt", {}, "", true, kArchivo},
      {"f10", {}, "", true, kArchivo},
      {"alt esc", {}, "", false, -1},
      {"alt alt", {}, "", false, -1},
      {"f10 f10", {}, "", false, -1},
      {"alt click", {}, "", false, -1},
      {"shift+f10", {}, "", false, -1},
      // Alt held with another key is no way in.
      {"alt+x", {}, "", false, -1},
      // Along the titles: the grayed "&Oculto" is passed over, both ends wrap.
      {"alt right", {}, "", true, kVer},
      {"alt right right", {}, "", true, kAyuda},
      {"alt left", {}, "", true, kHerramientas},
      {"alt left right", {}, "", true, kArchivo},
      // A letter that marks no title keeps the mode; the keys of accelerators do nothing in it.
      {"alt x", {}, "", true, kArchivo},
      {"alt f5", {}, "", true, kArchivo},
      {"f5", {"main:refresh"}, "", false, -1},
      // Opened on its first enabled item: "&Desactivado" is grayed by its handler.
      {"alt right down enter", {main_1004}, "1", false, -1},
      {"alt right enter down enter", {app_1005}, "1", false, -1},
      {"alt right down up enter", {app_1005}, "1", false, -1},
      {"alt v enter", {main_1004}, "1", false, -1},
      {"alt+v enter", {main_1004}, "1", false, -1},
      {"alt+shift+v enter", {main_1004}, "1", false, -1},
      // A grayed item's letter chooses nothing; "N&ivel cinco" is chosen at once.
      {"alt+v d i", {app_1005}, "1", false, -1},
      {"alt+v s esc", {}, "1", true, kVer},
      // A grayed title does not open; a title without a popup sends its command.
      {"alt+o", {}, "", false, -1},
      {"alt+u", {"main:" + std::to_string(kLevelBase + 2)}, "", false, -1},
      {"alt right right enter", {"main:" + std::to_string(kLevelBase + 2)}, "", false, -1},
      // Esc closes the popup and leaves its title highlighted; a second Esc leaves the mode.
      {"alt+v esc", {}, "1", true, kVer},
      {"alt+v esc esc", {}, "1", false, -1},
      {"alt+v alt", {}, "1", false, -1},
      {"alt+v click", {}, "1", false, -1},
      // Left and Right on a popup move to the neighbouring popup; a title without one is only
      // highlighted.
      {"alt+v left esc", {}, "1,0", true, kArchivo},
      {"alt+v right", {}, "1", true, kAyuda},
      {"alt+v right enter", {"main:" + std::to_string(kLevelBase + 2)}, "1", false, -1},
      {"alt+a left enter", {"main:" + std::to_string(kLevelBase + 1)}, "0,4", false, -1},
      // Inside a nested popup: Right opens it, Left closes it, Right on its item moves on.
      {"alt+h down right enter", {"main:" + std::to_string(kLevelBase)}, "4", false, -1},
      {"alt+h m c", {"main:" + std::to_string(kLevelBase)}, "4", false, -1},
      {"alt+h down right left esc", {}, "4", true, kHerramientas},
      {"alt+h down right right esc", {}, "4,0", true, kArchivo},
      {"alt h enter", {"main:" + std::to_string(kLevelBase + 1)}, "4", false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    std::vector<HMENU> opened;
    RespondToMenu(0, [&](HWND popup) {
      opened.push_back(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
    });
    HandlerLog().clear();
    Press(c.keys, desk.main->m_hWnd);
    PumpWaiting(desk.app);
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(TitlesOpened(opened, desk.main->GetMenu()), c.opened);
    int hot = -2;
    EXPECT_EQ(MenuBarKeyboardState(bar, &hot), c.keyboard);
    EXPECT_EQ(hot, c.hot);
    // Back at rest for the next sequence.
    if (c.keyboard) {
      Press("esc", desk.main->m_hWnd);
      PumpWaiting(desk.app);
    }
    ClearModalResponders();
  }
}

// The letters that mark nothing beep, in the bar as in its popups.
TEST_F(MenuBarTest, LettersThatMarkNothingBeep) {
  Desk desk;
  int before = MessageBeepCount();
  Press("alt x alt+v d esc esc", desk.main->m_hWnd);
  PumpWaiting(desk.app);
  EXPECT_EQ(MessageBeepCount() - before, 2) << "x in the bar, d (grayed) in the popup";
  EXPECT_FALSE(MenuBarKeyboardState(desk.main->GetMenuBar(), nullptr));
}

// With a child active the bar shows the child's shared menu; its keys reach the child's
// document as a click's choice does, and the child's accelerators keep their place.
TEST_F(MenuBarTest, ChildMenuFromTheKeyboard) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  struct Case {
    const char* keys;
    std::vector<std::string> commands;
  };
  const Case kCases[] = {
      // "&Abrir..." has no handler: grayed and passed over.
      {"alt+a enter", {"document:" + std::to_string(kLevelBase + 1)}},
      {"alt+a up enter", {"main:" + std::to_string(kLevelBase + 4)}},
      {"f10 down down enter", {"main:" + std::to_string(kLevelBase + 4)}},
      {"f5", {"child:refresh"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    HandlerLog().clear();
    Press(c.keys, desk.main->m_hWnd);
    PumpWaiting(desk.app);
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_FALSE(MenuBarKeyboardState(desk.main->GetMenuBar(), nullptr));
  }
}

// Keyboard mode shows its title highlighted, the mnemonics underlined.
TEST_F(MenuBarTest, KeyboardModeIsDrawn) {
  Desk desk;
  HWND bar = desk.main->GetMenuBar();
  Press("alt right", desk.main->m_hWnd);
  PumpWaiting(desk.app);
  UpdateWindow(bar);
  std::string path = UiTestOutputDir() + "/menu_bar_keyboard.png";
  EXPECT_TRUE(SaveWindowImagePng(bar, path.c_str()));
  RECT ver{}, archivo{};
  ASSERT_TRUE(desk.main->GetMenuBarItemRect(kVer, &ver));
  ASSERT_TRUE(desk.main->GetMenuBarItemRect(kArchivo, &archivo));
  EXPECT_EQ(GetWindowPixel(bar, ver.left + 2, ver.top + 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(GetWindowPixel(bar, archivo.left + 2, archivo.top + 2), GetSysColor(COLOR_MENU));
  Press("esc", desk.main->m_hWnd);
  PumpWaiting(desk.app);
  EXPECT_EQ(GetWindowPixel(bar, ver.left + 2, ver.top + 2), GetSysColor(COLOR_MENU));
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
