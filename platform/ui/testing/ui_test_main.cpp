// main of the UI layer's test programs: pins fonts and the Qt platform before any test runs.
#include <gtest/gtest.h>

#include "platform/ui/display.h"
#include "platform/ui/testing/ui_test_env.h"

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // What the tests started (the HTML engine's threads and helpers) ends before the process's
  // static objects do.
  EndGuiApplication();
  return result;
}
