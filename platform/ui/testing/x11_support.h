// Test support for what a window manager sees and does, for test programs that run under
// platform/ui/testing/x11_session (an Xvfb display with openbox): the display's tools (xdotool,
// xprop, xwininfo) run as child processes while the caller's own loop goes on, windows found
// by title, their places, properties and focus as the X server has them, and pictures of the
// whole screen.
#pragma once

#include <QImage>
#include <functional>
#include <string>

namespace zelvo::ui::x11 {

/// What a test does while it waits for a tool or a change: a program with windows of its own
/// runs its message loop (it must answer the manager); null just sleeps a little.
using Pump = std::function<void()>;

/// Sets the environment of a test program of the display: the pinned fonts and Qt's X platform.
/// False (with a note on stderr) when DISPLAY is not set: run it under x11_session.
bool PinX11TestEnvironment();

/// Runs a command line (sh -c) to its end, at most timeout_ms; its standard output (at most
/// 1 MB), and its exit status in *status (-1 when it had to be killed).
std::string Run(const std::string& command, const Pump& pump = nullptr, int* status = nullptr,
                int timeout_ms = 20000);

/// Waits until done() answers true, at most timeout_ms; pumps meanwhile.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms, const Pump& pump = nullptr);

/// Waits at most timeout_ms for the window manager: its check window announced on the root
/// window and alive. False (with a note on stderr) when it does not come.
bool WaitForManager(int timeout_ms = 60000);

/// The X window whose title is exactly title, once the manager has it on the screen: mapped
/// (viewable) and framed (waits at most timeout_ms for it); 0 when none.
unsigned long FindWindow(const std::string& title, const Pump& pump = nullptr, int timeout_ms = 60000);
/// Waits at most timeout_ms until the manager has the window on the screen: viewable, in the
/// normal state, with its frame around it.
bool WaitManaged(unsigned long window, const Pump& pump = nullptr, int timeout_ms = 60000);

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
/// A window's place on the screen and size as the server has them (the client area, without
/// the manager's frame); false when it cannot be read.
bool WindowGeometry(unsigned long window, Geometry* geometry, const Pump& pump = nullptr);
/// The manager's frame around a window: left, right, top, bottom (_NET_FRAME_EXTENTS).
bool FrameExtents(unsigned long window, int extents[4], const Pump& pump = nullptr);
/// The text xprop prints for one property of a window (0: the root window).
std::string Property(unsigned long window, const std::string& name, const Pump& pump = nullptr);
/// The window that has the keyboard (the manager's active window).
unsigned long ActiveWindow(const Pump& pump = nullptr);

/// The process that shows a started program's windows: the oldest child of started (zelvo's
/// started process only waits, as its parent, for it and its helpers), else started itself.
std::string ProgramPid(long started);

/// The whole screen as the server shows it.
QImage Screenshot();

}  // namespace zelvo::ui::x11
