// Whether there is a display to show windows on, asked before anything starts Qt, and the end
// of what Qt started, once a program's message loop is over.
#pragma once

/// True when the platform Qt will use is X's (the default here, or every entry of a list such
/// as "xcb;xcb:option" in QT_QPA_PLATFORM) while neither DISPLAY nor WAYLAND_DISPLAY names a
/// display (unset or empty). Qt aborts a program that cannot open its display, so a program
/// asks this before anything starts Qt and ends with a message of its own instead. Other
/// platforms (offscreen, wayland, ...) are left to Qt. Reads the environment on every call.
bool NoDisplayToShowOn();

/// What a program says after its name on standard error when NoDisplayToShowOn() is true.
inline constexpr char kNoDisplayText[] = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";

/// True when Qt will use X's platform (as above, and no Wayland display is left for Qt to pick)
/// and DISPLAY names an X display that cannot be opened (a server that has gone, an old remote
/// login's forwarding, no permission): a connection is tried as Qt's would be and closed at
/// once. Qt aborts on such a display too. False when X's client library cannot be loaded.
bool DisplayCannotBeOpened();

/// What a program says after its name on standard error when DisplayCannotBeOpened() is true,
/// followed by the display's name.
inline constexpr char kDisplayNotOpenedText[] = "cannot open the display ";

/// Once a program's message loop is over (and before it returns from main): runs the clean-ups
/// the application's libraries left for its end while everything they need is still there. The
/// HTML engine's is among them: its pages and profile go, then its threads stop and its helper
/// processes are reaped. Without this the engine's threads run on while the process's static
/// objects are destroyed under them, which now and then corrupts the heap and aborts a program
/// that had done all its work. Nothing may be drawn or shown afterwards. Does nothing before Qt
/// has started, or the second time.
void EndGuiApplication();
