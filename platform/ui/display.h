// Whether there is a display to show windows on, asked before anything starts Qt.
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

/// Before Qt starts, on X (as above) and unless the user chose otherwise (QT_WIDGETS_RHI set):
/// every top-level window is composed through the graphics stack from its start. A window that
/// later gets an embedded web view (an HTML editor) then keeps its X window; otherwise Qt
/// makes that window again, and the window manager loses its state (maximised, above, the
/// keyboard) and the window id others hold.
void ComposeTopLevelWindowsFromTheStart();
