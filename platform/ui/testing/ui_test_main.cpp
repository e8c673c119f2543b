// main of the UI layer's test programs: pins fonts and the Qt platform before any test runs.
#include <gtest/gtest.h>

#include "platform/ui/testing/ui_test_env.h"

int main(int argc, char** argv) {
  PinUiTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
