// zelvo on a screen of 800 x 600 with a window manager (run under x11_session): a window
// placement saved on a larger screen opens whole inside this one, its caption, bars and status
// bar on the screen.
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

}  // namespace
}  // namespace zelvo::desktop

int main(int argc, char** argv) { return zelvo::desktop::RunDesktopX11Tests(argc, argv); }
