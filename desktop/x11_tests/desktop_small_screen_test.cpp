// zelvo on a screen of 800 x 600 with a window manager (run under x11_session): a window
// placement saved on a larger screen opens whole inside this one, its caption, bars and status
// bar on the screen, and the menus of the maximised main window open on the screen.
#include <QGuiApplication>
#include <QScreen>

#include "desktop/x11_tests/desktop_x11_fixture.h"
#include "platform/registry/registry.h"

namespace zelvo::desktop {
namespace {

// "WindowPos" as a main window of 1201 x 640 at 39, 80 on a screen of 1280 x 800 left it.
TEST_F(DesktopWindowManagerTest, APlacementFromALargerScreenOpensWhole) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\ZELVO Darlix\\Settings",
                                        u"WindowPos", u"0,1,-1,-1,-1,-1,39,80,1240,720"));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_LT(screen.width(), 1201);
  Start("waitfile shown.go\nstate shown.txt\nwaitfile end.go\nquit\n");
  unsigned long main_window = Shown();
  ASSERT_NE(main_window, 0u);
  const State shown = WaitState("shown.txt");
  ASSERT_TRUE(x11::WaitManaged(main_window));
  x11::Geometry g;
  int frame[4] = {};
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  ASSERT_TRUE(x11::FrameExtents(main_window, frame));
  Screen("desktop_x11_small_screen.png");
  // The window with the manager's frame around it lies on the screen.
  EXPECT_GE(g.x - frame[0], screen.left());
  EXPECT_GE(g.y - frame[2], screen.top());
  EXPECT_LE(g.x + g.width + frame[1], screen.right() + 1);
  EXPECT_LE(g.y + g.height + frame[3], screen.bottom() + 1);
  // The frame's client area is the window's, the status bar and the MDI area inside it.
  const Rect client = shown.places.at("client"), mdi = shown.places.at("mdi");
  EXPECT_EQ(client.width(), g.width);
  EXPECT_EQ(client.height(), g.height);
  EXPECT_LE(mdi.right, client.right);
  EXPECT_LE(mdi.bottom, client.bottom);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// With the main window maximised, each menu of its bar opened by its Alt key lies whole on the
// screen: the main window's own menus, then an HTML editor's.
TEST_F(DesktopWindowManagerTest, MenusOfAMaximisedWindowStayOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  Start(std::string("waitfile shown.go\nwaitfile editor.go\n") + kOpenPricePolicy + "waitfile end.go\nquit\n",
        shortcut_);
  const unsigned long main_window = x11::FindWindow(server_.BaseUrl());
  ASSERT_NE(main_window, 0u);
  Go("shown.go");
  ASSERT_TRUE(BecomesActive(main_window));
  x11::Run("wmctrl -i -r " + std::to_string(main_window) + " -b add,maximized_vert,maximized_horz");
  x11::Geometry g;
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        return x11::Property(main_window, "_NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos &&
               x11::WindowGeometry(main_window, &g) && g.width > screen.width() - 20;
      },
      kWaitMs));
  struct Bar {
    const char* what;
    const char* go;       // the script's step that shows it (null: the bar as the program starts)
    const char* letters;  // the titles' Alt keys, in order
  };
  const Bar kBars[] = {{"the main window's", nullptr, "avdoeu"},
                       {"the HTML editor's", "editor.go", "aevfitnu"}};
  for (const Bar& bar : kBars) {
    if (bar.go) {
      Go(bar.go);
      ASSERT_EQ(WaitState("editor.txt").Children(), 1);
      ASSERT_TRUE(BecomesActive(main_window));
    }
    for (const char* letter = bar.letters; *letter; ++letter) {
      SCOPED_TRACE(::testing::Message() << bar.what << " Alt+" << *letter);
      Xdotool(std::string("key alt+") + *letter);
      // The mouse is still: no tooltip comes to be taken for a menu of one item.
      x11::Geometry p;
      ASSERT_NE(ShownPopup(main_window, &p, 20), 0u) << "no menu";
      EXPECT_GE(p.x, screen.left());
      EXPECT_GE(p.y, screen.top());
      EXPECT_LE(p.x + p.width, screen.right() + 1);
      EXPECT_LE(p.y + p.height, screen.bottom() + 1);
      if (*letter == 'u')
        Screen(std::string("desktop_x11_small_screen_menu_") + (bar.go ? "editor" : "main") + ".png");
      Xdotool("key Escape Escape");
      ASSERT_TRUE(PopupGone(main_window, 20));
    }
  }
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zelvo::desktop

int main(int argc, char** argv) { return zelvo::desktop::RunDesktopX11Tests(argc, argv); }
