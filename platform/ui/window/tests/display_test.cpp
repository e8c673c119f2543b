// The checks a program makes before Qt starts: whether an X display named can be opened (a
// trial connection), and whether top-level windows are composed from their start on X.
#include "platform/ui/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/scoped_env.h"

namespace {

using zelvo::testing::ScopedEnv;

// A display named in DISPLAY that no server serves (a gone server, an old forwarding, a socket
// path that is not there) cannot be opened on X; other platforms, a Wayland display left to
// Qt, and no DISPLAY at all are not this check's.
TEST(DisplayTest, ADisplayNobodyServesCannotBeOpened) {
  struct Case {
    const char* display;
    const char* platform;  // QT_QPA_PLATFORM; null: unset
    const char* wayland;   // WAYLAND_DISPLAY; null: unset
    bool cannot;
  };
  const Case kCases[] = {
      {":9871", nullptr, nullptr, true},
      {"localhost:9871.0", nullptr, nullptr, true},
      {"/nowhere/socket:0", "xcb", nullptr, true},
      {":9871", "xcb;xcb:option", nullptr, true},
      {":9871", "offscreen", nullptr, false},
      {":9871", "wayland;xcb", nullptr, false},
      {":9871", nullptr, "wayland-0", false},
      {nullptr, nullptr, nullptr, false},
      {"", "xcb", nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " " + (c.platform ? c.platform : "(unset)") +
                 " " + (c.wayland ? c.wayland : "(unset)"));
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(c.cannot, DisplayCannotBeOpened());
  }
}

}  // namespace
