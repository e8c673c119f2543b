// The sheet probe of the zpropsheet tests (see sheet_probe.h).
#include "kbpage/tests/probe/sheet_probe.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kbpage/zkbpps.h"
#include "platform/com/class_table.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell_extensions.h"

namespace {

using namespace zelvo::zkbpps;

// An unset variable and an empty one both give an empty string, so callers test only for empty;
// the null check is needed because std::string cannot be built from null.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The text is cut at 1023 UTF-16 units, leaving room for the terminator.
std::string Text(HWND dialog, int id) {
  char16_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return Utf16ToUtf8(text);
}

/// The selected entry of the method list; empty when none is.
std::string SelectedText(HWND dialog, int id) {
  const LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative index when nothing is selected. CB_GETLBTEXT takes no buffer
  // size, so the length is checked first: 1023 units and the terminator just fit, 1024 would
  // overrun.
  if (index < 0 || SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, index, 0) >= 1024) return {};
  char16_t text[1024] = {};
  SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
  return Utf16ToUtf8(text);
}

bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

/// Prints what the page shows, as sheet_probe.h lists it.
void PrintPage(HWND sheet, HWND page) {
  std::printf("server: %s\ntimeout: %s\n", Text(page, kServerEdit).c_str(), Text(page, kTimeoutEdit).c_str());
  std::printf("method: %s\n", SelectedText(page, kMethodList).c_str());
  std::printf("proxy: %s %s\n",
              IsDlgButtonChecked(page, kUseProxyCheck) == BST_CHECKED ? "checked" : "unchecked",
              Enabled(page, kUseProxyCheck) ? "enabled" : "disabled");
  // The identifiers come out in the loop's order with single spaces between them: with only 218
  // and 216 enabled, "218 216".
  std::string enabled;
  for (int id : {kProxySettingsButton, kProxySecurityButton, kServerSecurityButton, kTestButton}) {
    if (Enabled(page, id)) enabled += (enabled.empty() ? "" : " ") + std::to_string(id);
  }
  std::printf("enabled: %s\napply: %s\n", enabled.c_str(),
              Enabled(sheet, kPropertySheetApplyId) ? "on" : "off");
  // Standard output is fully buffered when sent to a file, so the lines are pushed out before the
  // button click ends the sheet.
  std::fflush(stdout);
}

// Holds no state: Initialize only checks that there is a data object, and AddPages takes its
// orders from the environment.
class CZKbSheetProbe final : public ComObject<CZKbSheetProbe, IShellExtInit, IShellPropSheetExt> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) override {
    return data ? S_OK : E_INVALIDARG;
  }

  HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE, LPARAM) override {
    const std::string script = Env("ZKBPPSPROBE_SCRIPT");
    if (script.empty()) return S_OK;
    // The script is captured by copy because the callback may run after AddPages has returned.
    RespondToCaption(Utf8ToUtf16(Env("ZKBPPSPROBE_CAPTION")), [script](HWND sheet) {
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      const std::string png = Env("ZKBPPSPROBE_PNG");
      if (!png.empty()) SaveWindowScreenPng(sheet, png.c_str());
      PrintPage(sheet, page);
      // Any script other than "ok" presses Cancel. The click comes last, since the page must still
      // exist to be drawn and read.
      SendMessageW(GetDlgItem(sheet, script == "ok" ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReplacePage(UINT, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
};

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZKbSheetProbe,
     .description = u"ZKbSheetProbe",
     .create = &CZKbSheetProbe::CreateInstance<>},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
