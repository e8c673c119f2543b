// What the knowledge base page's tests share: a registry sandbox with the page's library, the
// knowledge base client and the error module registered, the recording error dialog in place
// of the dialog library's, shortcut files in a folder of their own, and the page shown in a
// property sheet that a responder answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frames/tests/recording_error_dialog.h"
#include "interfaces/zio/zio.h"
#include "kbpage/zkbpps.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/shell_extensions.h"
#include "platform/ui/updown.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/scoped_env.h"

namespace zkbpps_test {

namespace fs = std::filesystem;
using namespace zelvo::zkbpps;
using zgraphic_test::ShownError;
using zgraphic_test::ShownErrors;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A shortcut file's text: the KnowledgeBase element with attributes, around inner.
inline std::string Shortcut(const std::string& attributes, const std::string& inner = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KnowledgeBase " + attributes + ">" + inner +
         "</KnowledgeBase>\n";
}

/// The text of control id; for a list, its selected entry.
inline std::string ItemText(HWND dialog, int id) {
  char16_t text[1024] = {};
  if (id == kMethodList) {
    const LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    if (index >= 0) SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
  } else {
    GetDlgItemTextW(dialog, id, text, 1024);
  }
  return Utf16ToUtf8(text);
}

inline bool IsEnabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}
inline bool IsChecked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}
inline void Click(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}
inline void Type(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextW(dialog, id, Utf8ToUtf16(text).c_str());
}

/// Chooses entry index of the method list as the user would (the list then notifies).
inline void ChooseMethod(HWND page, int index) {
  SendDlgItemMessageW(page, kMethodList, CB_SETCURSEL, index, 0);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(kMethodList, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(page, kMethodList)));
}

/// The up-down's range as (lowest, highest).
inline std::pair<int, int> TimeoutRange(HWND page) {
  int low = -1, high = -1;
  SendDlgItemMessageW(page, kTimeoutUpDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                      reinterpret_cast<LPARAM>(&high));
  return {low, high};
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, CoInitialize(nullptr));
    for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZKBPPS_PATH})
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    zgraphic_test::RegisterRecordingErrorDialog();
    ShownErrors().clear();
    folder_ = fs::path(sandbox_.folder()) / "files";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    ClearModalResponders();
    CoUninitialize();
  }

  /// Writes name in the test's folder; answers its path.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ComPtr<IShellExtInit> NewExtension() {
    ComPtr<IShellExtInit> init;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBasePage, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IShellExtInit>(), init.OutVoid()));
    return init;
  }

  static HRESULT InitializeWith(IShellExtInit* init, const std::vector<fs::path>& paths) {
    std::vector<std::u16string> names;
    for (const fs::path& path : paths) names.push_back(Utf8ToUtf16(path.string()));
    ComPtr<IDataObject> data;
    HRESULT hr = CreateFileDropData(names, data.Out());
    if (FAILED(hr)) return hr;
    return init->Initialize(nullptr, data.Get(), nullptr);
  }

  /// The pages the extension adds once initialised with path (all kept by the sheet).
  std::vector<HPROPSHEETPAGE> PagesFor(IShellExtInit* init) {
    std::vector<HPROPSHEETPAGE> pages;
    ComPtr<IShellPropSheetExt> sheet_ext;
    EXPECT_HR(S_OK, init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid()));
    if (!sheet_ext) return pages;
    auto add = [](HPROPSHEETPAGE page, LPARAM data) -> BOOL {
      reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(data)->push_back(page);
      return TRUE;
    };
    EXPECT_HR(S_OK, sheet_ext->AddPages(add, reinterpret_cast<LPARAM>(&pages)));
    return pages;
  }

  /// Shows the sheet "<name> Properties" of the pages. answer runs once the sheet is shown,
  /// with the sheet and its page, and says which of the sheet's buttons to press then (IDOK,
  /// IDCANCEL). Answers PropertySheetW's result (1 when a page was applied).
  static INT_PTR RunSheet(const std::u16string& name, std::vector<HPROPSHEETPAGE> pages,
                          std::function<int(HWND sheet, HWND page)> answer) {
    if (pages.size() != 1) return -1;
    RespondToCaption(name + u" Properties", [answer](HWND sheet) {
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      Click(sheet, answer(sheet, page));
    });
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPTITLE;
    header.pszCaption = name.c_str();
    header.nPages = 1;
    header.phpage = pages.data();
    return PropertySheetW(&header);
  }

  /// The sheet of path with the page, answered as RunSheet says.
  INT_PTR ShowSheet(const fs::path& path, std::function<int(HWND sheet, HWND page)> answer) {
    ComPtr<IShellExtInit> init = NewExtension();
    if (!init) return -1;
    EXPECT_HR(S_OK, InitializeWith(init.Get(), {path}));
    return RunSheet(Utf8ToUtf16(path.filename().string()), PagesFor(init.Get()), std::move(answer));
  }

  /// A fresh knowledge base object loaded from path, as another program would read the file.
  static ComPtr<IZKnowledgeBase> ReadBack(const fs::path& path) {
    ComPtr<IPersistFile> file;
    ComPtr<IZKnowledgeBase> kb;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IPersistFile>(), file.OutVoid()));
    if (!file) return kb;
    EXPECT_HR(S_OK, file->Load(Utf8ToUtf16(path.string()).c_str(), STGM_READ));
    EXPECT_HR(S_OK, file->QueryInterface(IidOf<IZKnowledgeBase>(), kb.OutVoid()));
    return kb;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  // The key that protects passwords is the test's own (zpropsheet, started by the tests, takes
  // it too): the user's ~/.config/zelvo/protect.key is left alone.
  zelvo::testing::ScopedEnv key_file_{"ZELVO_KEY_FILE", sandbox_.folder() + "/protect.key"};
  fs::path folder_;
};

/// A BSTR as UTF-8 ("" for null).
inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(text) : "";
}

}  // namespace zkbpps_test
