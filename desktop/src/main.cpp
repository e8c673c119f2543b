// zelvo [FILE|ADDRESS] [--exit-after-load [--screenshot FILE]] [--script FILE]
#include <cstdio>

#include "desktop/src/app.h"
#include "platform/sys/process.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/display.h"

int main(int argc, char** argv) {
  // Qt aborts a program that cannot open its display: without one the program says so and ends
  // before anything starts Qt, whatever its switches.
  if (NoDisplayToShowOn()) {
    std::fprintf(stderr, "zelvo: %s\n", kNoDisplayText);
    return 6;
  }
  // The HTML engine's helper processes end after the program: the process the user started
  // returns once they have, so that nothing the program started is left running.
  WaitForHelpersAtExit("zelvo", 10000);
  // The program and every component it hosts speak Spanish.
  SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0C0A\0", nullptr);
  zelvo::desktop::CZApp app;
  app.SetCommandLine(argc, argv);
  return AfxRunApp(&app);
}
