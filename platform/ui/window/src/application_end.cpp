// The end of what Qt started, run by the program before it returns rather than by the
// application object's destructor, which never runs: the application object lives as long as
// the process, because other libraries' static objects may still release window and drawing
// objects while the process ends.
#include <QCoreApplication>

#include "platform/ui/display.h"
#include "platform/ui/window/src/window_internal.h"

// QtCore's own: the list of routines given to qAddPostRoutine, run (and emptied) by the
// application object's destructor as its first step.
void qt_call_post_routines();

namespace {
bool g_ended = false;
}  // namespace

namespace zelvo::ui {
bool GuiApplicationEnded() {
  return g_ended;
}
}  // namespace zelvo::ui

void EndGuiApplication() {
  if (!QCoreApplication::instance() || g_ended) return;
  g_ended = true;
  qt_call_post_routines();
}
