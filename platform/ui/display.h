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
