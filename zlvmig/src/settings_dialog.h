// The conversion settings dialog: the manual's folder (typed or chosen), tables as HTML and
// texts without images as HTML. Template 201 of the library's resources.
#pragma once

#include <string>

#include "platform/ui/window.h"

namespace zelvo::zlvmig {

constexpr int kSettingsDialog = 201;
constexpr int kSettingsFolder = 201;
constexpr int kSettingsChoose = 202;
constexpr int kSettingsTablesAsHtml = 203;
constexpr int kSettingsTextsAsHtml = 204;

struct ZLVSettings {
  std::u16string folder;
  bool tables_as_html = false;
  bool texts_as_html = false;
};

/// Shows the dialog modally over owner, empty and with both boxes clear. IDOK fills *settings
/// with what the user left; IDCANCEL leaves it untouched, and so does -1 for a dialog that
/// cannot be made (the thread's last error tells why).
/// "..." opens the folder chooser titled with string 101; a cancelled chooser leaves the edit
/// as it was.
int ShowSettingsDialog(HWND owner, ZLVSettings* settings);

}  // namespace zelvo::zlvmig
