// Input made by a program as a user would make it: each call posts Qt events to a window's
// widget, and they become messages (with double clicks, capture and focus applied) when the
// message queue next runs. A test schedules them before it enters a loop that waits for them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

/// Buttons are VK_LBUTTON, VK_RBUTTON or VK_MBUTTON; keys are MK_SHIFT and MK_CONTROL held
/// meanwhile; points are in the window's client coordinates.
void SyntheticMouseMove(HWND window, int x, int y, WPARAM keys = 0);
void SyntheticMouseDown(HWND window, int x, int y, int button = VK_LBUTTON, WPARAM keys = 0);
void SyntheticMouseUp(HWND window, int x, int y, int button = VK_LBUTTON, WPARAM keys = 0);
/// Down and up at one point.
void SyntheticClick(HWND window, int x, int y, int button = VK_LBUTTON, WPARAM keys = 0);
/// Two clicks in a row.
void SyntheticDoubleClick(HWND window, int x, int y, int button = VK_LBUTTON);
/// delta in wheel units (WHEEL_DELTA a notch; positive away from the user).
void SyntheticWheel(HWND window, int x, int y, int delta, WPARAM keys = 0);
/// The mouse leaves the window.
void SyntheticMouseLeave(HWND window);
/// A key pressed and released with MK_SHIFT / MK_CONTROL / MK_ALT held around it (their own key
/// messages included; with Alt they are system keys), sent where the keyboard focus is. A letter key with MK_CONTROL makes
/// its control character.
void SyntheticKeyPress(int virtual_key, WPARAM keys = 0);
/// A key pressed (or released) and left so, sent where the keyboard focus is: Shift, Ctrl or
/// Alt held across other input.
void SyntheticKeyDown(int virtual_key);
void SyntheticKeyUp(int virtual_key);
/// Types text: each character as its key, Shift held for upper-case letters, so that WM_CHAR
/// carries the character itself (one outside the basic plane comes as two WM_CHARs, one per
/// half of its surrogate pair). "\r" is Enter, "\t" Tab, "\x1b" Esc, "\b" Backspace.
void SyntheticType(const char16_t* text);
/// A click on a top-level window's close box.
void SyntheticCloseBox(HWND window);
/// What a window manager does to a top-level window, done to its widget as the manager's answer
/// would be: its client area put at (x, y) on the screen with that size, or a state
/// (SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED, SW_RESTORE). The window hears of it when the queue is
/// next looked at, as of a change the manager made.
void SyntheticManagerPlace(HWND window, int x, int y, int width, int height);
void SyntheticManagerState(HWND window, int show_command);
/// Files dragged from another program and dropped at a point of the window: the drag enters,
/// moves once and drops, with the left button and MK_SHIFT / MK_CONTROL / MK_ALT held, as
/// Qt's drag events delivered at once. Answers the effect the drop reported
/// (DROPEFFECT_NONE when the window, or its nearest ancestor with a drop target, refused it).
DWORD SyntheticFileDrop(HWND window, int x, int y, const std::vector<std::u16string>& paths, WPARAM keys = 0);

/// Takes in all that the display has sent until now (keys, clicks, what the window manager did):
/// after it, input made on the display before the call waits in the thread's queue, ahead of
/// timers. A program driven from outside (keys typed on the display by another program, then a
/// sign given another way, such as a file) calls it before it acts on the sign. Without a
/// display server to ask (offscreen) it only lets Qt deliver what it holds.
void TakeDisplayInput();
