// What the dialog library's tests share: a registry sandbox that knows ZERROR and ZCONTROL, a
// top-level window to own dialogs, and the text of a dialog's controls.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zcontrol_test {

using zelvo::ui::testing::PumpUntilIdle;

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "<null>";
}

/// The text of control id of dialog (of the dialog itself for id 0), as UTF-8.
inline std::string ItemText(HWND dialog, int id) {
  HWND window = id ? GetDlgItem(dialog, id) : dialog;
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf16ToUtf8(text);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
    owner_ = recorder_.CreateTop(600, 400);
    PumpUntilIdle();
  }
  void TearDown() override {
    ClearModalResponders();
    DestroyWindow(owner_);
    PumpUntilIdle();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  template <class I>
  ComPtr<I> Create(const CLSID& clsid) {
    ComPtr<I> object;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(), object.OutVoid()));
    return object;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::ui::testing::Recorder recorder_;
  HWND owner_ = nullptr;
};

}  // namespace zcontrol_test
