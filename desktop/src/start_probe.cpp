#include "desktop/src/start_probe.h"

#include <cstdio>
#include <cstdlib>

namespace zelvo::desktop {
namespace {

HWND g_watched_frame = nullptr;

// Runs when the queue is next idle after the paint: the painted frame was handed to the screen
// by then (Qt flushes a window right after painting it).
void Painted(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  std::printf("%s\n", kFirstPaintLine);
  std::fflush(stdout);
  ::PostQuitMessage(0);
}

void Repainted(HWND window, HRGN, void*) {
  if (!g_watched_frame || ::GetAncestor(window, GA_ROOT) != g_watched_frame) return;
  g_watched_frame = nullptr;
  WatchScreenRepaints(nullptr, nullptr);
  ::SetTimer(nullptr, 0, 0, Painted);
}

}  // namespace

void ExitAtFirstPaintWhenAsked(HWND frame) {
  const char* asked = std::getenv(kExitAtFirstPaintVariable);
  if (!asked || !*asked || !frame) return;
  g_watched_frame = frame;
  WatchScreenRepaints(Repainted, nullptr);
}

}  // namespace zelvo::desktop
