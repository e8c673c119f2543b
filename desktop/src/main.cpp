// The program proper: zelvo [FILE|ADDRESS] [--exit-after-load [--screenshot FILE]] [--script FILE],
// run by the zelvo launcher (launcher/zelvo.cpp) in the process it has split off.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/src/app.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/display.h"

namespace {

constexpr char kUsage[] =
    "usage: zelvo [FILE|ADDRESS] [--exit-after-load [--screenshot FILE]] [--script FILE]\n"
    "  FILE|ADDRESS       the knowledge base to open: a shortcut file (.zkb, .xml, .url) or a\n"
    "                     server's address; without one the program asks for a file\n"
    "  --exit-after-load  ends once the knowledge base is open (0, or 1 with the failure)\n"
    "  --screenshot FILE  with --exit-after-load, writes the main window as a PNG to FILE\n"
    "  --script FILE      runs the lines of FILE once the program is idle, then ends\n"
    "  -h, --help         prints this text and ends\n";

// Whether the command line asks for the usage: --help or -h as an option (not as the value of
// a switch that takes one).
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--script") || !std::strcmp(argv[i], "--screenshot")) {
      ++i;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ZelvoProgramMain(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Qt aborts a program that cannot open its display: without one, or with one that cannot be
  // opened, the program says so and ends before anything starts Qt, whatever its switches.
  if (NoDisplayToShowOn()) {
    std::fprintf(stderr, "zelvo: %s\n", kNoDisplayText);
    return 6;
  }
  if (DisplayCannotBeOpened()) {
    std::fprintf(stderr, "zelvo: %s%s\n", kDisplayNotOpenedText, std::getenv("DISPLAY"));
    return 6;
  }
  // The program and every component it hosts speak Spanish.
  SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0C0A\0", nullptr);
  int status;
  {
    zelvo::desktop::CZApp app;
    app.SetCommandLine(argc, argv);
    status = AfxRunApp(&app);
  }
  // The HTML engine's threads and helpers end before the process's static objects do.
  EndGuiApplication();
  return status;
}
