#include "platform/ui/testing/ui_test_env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

void PinUiTestEnvironment() {
  setenv("FONTCONFIG_FILE", ZELVO_UI_FONTCONFIG, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt must not scale by a screen factor of its own.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_FONT_DPI");
  // Qt wants a private runtime folder; give it one of the program's own.
  const std::string runtime = UiTestOutputDir() + "/runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Caches (the GL shader cache, the web engine's) go to a folder of the program's own, not the
  // user's ~/.cache; the programs the tests start inherit it.
  const std::string cache = UiTestOutputDir() + "/cache";
  std::filesystem::create_directories(cache);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  // No print server: the PDF file printer is the only printer, whatever the machine has.
  setenv("CUPS_SERVER", (runtime + "/no-print-server").c_str(), 1);
}

std::string UiTestOutputDir() {
  const std::string dir = ZELVO_UI_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  return dir;
}
