// The converter run by the import manager ZImport against the stand-in server: the converter
// is served from the test program, so that a test can give the steps bodies of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/zerror/zerror.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/class_table.h"
#include "platform/com/oledate.h"
#include "platform/registry/registry.h"
#include "platform/sys/heap.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "zlvmig/src/debug_log.h"
#include "zlvmig/src/settings_dialog.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"
#include "zlvmig/src/zlv_tables.h"
#include "zlvmig/tests/convert/knowledge_base_fixture.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig::testing {

using zelvo::ui::testing::PumpUntilIdle;


/// What the next converter the manager creates does in its steps (null: its own steps), and
/// the last converter made.
inline CZZLVConvert::StepBody& NextStepBody() {
  static CZZLVConvert::StepBody body;
  return body;
}
inline HANDLE& LastHeap() {
  static HANDLE heap = nullptr;
  return heap;
}
/// The last converter the manager created, kept alive past its run so that its state after
/// the run can be read.
inline ComPtr<IZExternalImport>& LastConverter() {
  static ComPtr<IZExternalImport> converter;
  return converter;
}
/// How many debug-log objects were made.
inline int& DebugLogsMade() {
  static int made = 0;
  return made;
}

inline HRESULT CreateCountedDebugLog(IUnknown* outer, REFIID riid, void** out) {
  ++DebugLogsMade();
  return CreateZLVDebugLog(outer, riid, out);
}

inline HRESULT CreateScriptedConverter(IUnknown* outer, REFIID riid, void** out) {
  ComPtr<IZExternalImport> plug_in;
  HRESULT hr = CreateZLVConvert(outer, IidOf<IZExternalImport>(), plug_in.OutVoid());
  if (FAILED(hr)) return hr;
  auto* converter = static_cast<CZZLVConvert*>(plug_in.Get());
  CZZLVConvert::StepBody body = NextStepBody();
  converter->SetStepBody([body](CZZLVConvert& self, ZLVStep step) -> HRESULT {
    LastHeap() = self.heap();
    return body ? body(self, step) : S_OK;
  });
  LastConverter() = plug_in;
  return plug_in->QueryInterface(riid, out);
}

inline constexpr ClassEntry kConverterClasses[] = {
    {.clsid = &CLSID_ZZLVConvert, .description = u"ZZLVConvert Class", .create = &CreateScriptedConverter},
    {.clsid = &CLSID_ZLVDebugLog, .description = u"ZLVDebugLog Class", .create = &CreateCountedDebugLog},
};

inline std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(hr));
  return text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

/// A manual with a version record of version and nothing else.
inline std::string EmptyManual(int version) {
  return R"({"records": [{"id": "version", "version": )" + std::to_string(version) + "}]}";
}

class ConvertTest : public ManualFolderTest {
 protected:
  void SetUp() override {
    ManualFolderTest::SetUp();
    CoInitialize(nullptr);
    for (const char* library : {ZERROR_PATH, ZIMPORT_PATH, ZCOMMON_PATH, ZIO_PATH}) {
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
    }
    static const bool registered = [] {
      RegisterBuiltinClasses(kConverterClasses);
      return true;
    }();
    (void)registered;
    NextStepBody() = nullptr;
    LastHeap() = nullptr;
    LastConverter().Reset();
    DebugLogsMade() = 0;
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    debug_log_path_ = DefaultDebugLogPath();
    transfer_log_path_ = root_ + "/conversion.log";
    const std::u16string key = u"Software\\ZELVO\\Import\\" + GuidKey();
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, u"Manuales de ZELVO"));
    owner_ = recorder_.CreateTop(600, 400);
    PumpUntilIdle();
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenKnowledgeBase(server_.BaseUrl(), &knowledge_base_, &ws_));
  }
  void TearDown() override {
    NextStepBody() = nullptr;
    LastConverter().Reset();
    ws_.Reset();
    knowledge_base_.Reset();
    ClearModalResponders();
    DestroyWindow(owner_);
    PumpUntilIdle();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
    ManualFolderTest::TearDown();
  }

  static std::u16string GuidKey() { return zelvo::testing::GuidText(CLSID_ZZLVConvert); }

  /// An import manager on the workspace, under parent (the sample's "org" folder unless
  /// given), writing its log.
  ComPtr<IZTransfer> Manager(const ZID& parent_id = zelvo::kbserver::SampleId("org")) {
    ComPtr<IZTransfer> manager;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(),
                                     manager.OutVoid()));
    if (!manager) return manager;
    ComPtr<IZObject> parent;
    EXPECT_HR(S_OK, ws_->GetCachedObject(parent_id, parent.Out()));
    EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    EXPECT_HR(S_OK, manager->SetParent(parent.Get()));
    EXPECT_HR(S_OK, manager->SetShowWindow(VARIANT_FALSE));
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(transfer_log_path_)).Get()));
    return manager;
  }

  /// Converts folder through the manager's TransferFrom.
  HRESULT Convert(const std::string& folder, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> manager = Manager();
    if (!manager) return E_FAIL;
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(folder)).Get(), result);
  }

  /// The converter created by hand, and the manager's call-back to hand it.
  ComPtr<IZTransferManager> CallBack() {
    ComPtr<IZTransferManager> call_back;
    ComPtr<IZTransfer> manager = Manager();
    if (manager) {
      EXPECT_HR(S_OK, manager->QueryInterface(IidOf<IZTransferManager>(), call_back.OutVoid()));
    }
    return call_back;
  }

  /// The trace lines the steps wrote ("begin: ..." and "end: ..."), in order.
  std::vector<std::string> StepTrace() const {
    std::vector<std::string> steps;
    for (const std::string& line : Lines(ReadFile(debug_log_path_))) {
      if (line.rfind("begin: CZZLVConvert::", 0) == 0 || line.rfind("end: CZZLVConvert::", 0) == 0) {
        steps.push_back(line);
      }
    }
    return steps;
  }

  /// The descriptions of the items of the thread's error information, front first.
  static std::vector<std::string> ErrorItems() {
    std::vector<std::string> items;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info) return items;
    ComPtr<IEnumUnknown> walk;
    if (FAILED(info->QueryInterface(IidOf<IEnumUnknown>(), walk.OutVoid()))) {
      Bstr text;
      info->GetDescription(text.Out());
      items.push_back(Utf8(text));
      return items;
    }
    walk->Reset();
    for (;;) {
      ComPtr<IUnknown> item;
      ULONG fetched = 0;
      if (walk->Next(1, item.Out(), &fetched) != S_OK || fetched != 1) break;
      ComPtr<IErrorInfo> error;
      if (FAILED(item->QueryInterface(IidOf<IErrorInfo>(), error.OutVoid()))) continue;
      Bstr text;
      error->GetDescription(text.Out());
      items.push_back(Utf8(text));
    }
    return items;
  }

  /// The description and source of the thread's error information (taking it), or "<none>".
  static std::string ErrorTextAndSource() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "<none>";
    Bstr text;
    Bstr source;
    info->GetDescription(text.Out());
    info->GetSource(source.Out());
    return Utf8(text) + " | " + Utf8(source);
  }

  std::string TransferLog() const { return ReadFile(transfer_log_path_); }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::ui::testing::Recorder recorder_;
  HWND owner_ = nullptr;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
  std::string debug_log_path_;
  std::string transfer_log_path_;
};

}  // namespace zelvo::zlvmig::testing
