// The start measurement's hook: how long the program takes to show its main window.
#pragma once

#include "platform/ui/window.h"

namespace zelvo::desktop {

/// The environment variable that asks for the hook.
inline constexpr char kExitAtFirstPaintVariable[] = "ZELVO_EXIT_AT_FIRST_PAINT";
/// The line the hook prints on standard output.
inline constexpr char kFirstPaintLine[] = "zelvo: first frame painted";

/// With kExitAtFirstPaintVariable set in the environment, the program prints kFirstPaintLine on
/// standard output once the first paint of the main window (frame) and of its children has
/// reached the screen, and ends with 0. Without it, nothing happens.
void ExitAtFirstPaintWhenAsked(HWND frame);

}  // namespace zelvo::desktop
