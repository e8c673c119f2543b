// What the dialog library's tests share: a registry sandbox that knows ZERROR and ZCONTROL, a
// top-level window to own dialogs, and the text of a dialog's controls.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zio/zio.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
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


/// A dialog test over the stand-in server on loopback, its sample seeded, with ZCOMMON and ZIO
/// registered and one workspace open. Tests needing diagrams or view controls register
/// ZXMLDGM_PATH, ZDIAGRAM_PATH, ZGRAPHIC_PATH or ZCTLDGM_PATH themselves.
class StandInDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     knowledge_base_.OutVoid()));
    ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
  }
  void TearDown() override {
    ws_.Reset();
    knowledge_base_.Reset();
    DialogTest::TearDown();
  }

  /// The sample object of key, from the workspace's cache.
  ComPtr<IZObject> Object(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(key), object.Out())) << key;
    return object;
  }

  /// Seeds an object like the sample's like_key, named name, under parent.
  void SeedLike(const char* like_key, const char* key, const char* name, const ZID& parent) {
    auto like = server_.Find(zelvo::kbserver::SampleId(like_key), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(like);
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = zelvo::kbserver::IdFromName(key);
    record.parent = parent;
    record.SetUtf8(ZPart::kName, name);
    server_.Seed(record);
  }

  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
};

}  // namespace zcontrol_test
