// The environment every test program and benchmark of the UI layer runs in: the private
// fontconfig file (the Liberation fonts only, the platform's face names mapped onto them, one
// hinting style) and Qt's offscreen platform. Call PinUiTestEnvironment first in main, before
// anything starts Qt.
#pragma once

#include <string>

void PinUiTestEnvironment();

/// A folder for the program's output files (PNG pictures of what was drawn), created on demand.
std::string UiTestOutputDir();
