// Whole conversions of a manual by the import manager ZImport into the stand-in server's sample
// knowledge base (under its folder "org"), with the converter's own steps, and what they leave
// on the server: objects by path under "org", relations with their ends, contents.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/class_table.h"
#include "platform/registry/registry.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "zlvmig/src/debug_log.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/tests/convert/knowledge_base_fixture.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig::testing {

/// The plug-in the manager runs in these tests: the converter with the options of the test.
constexpr CLSID CLSID_StepsConverter = MakeGuid("5A3C2E10-7D41-4B8A-9C21-0E6F3A7B9D55");

struct StepsOptions {
  bool tables_as_html = false;
  bool texts_as_html = false;
};
inline StepsOptions& NextStepsOptions() {
  static StepsOptions options;
  return options;
}

inline HRESULT CreateStepsConverter(IUnknown* outer, REFIID riid, void** out) {
  ComPtr<IZExternalImport> plug_in;
  HRESULT hr = CreateZLVConvert(outer, IidOf<IZExternalImport>(), plug_in.OutVoid());
  if (FAILED(hr)) return hr;
  static_cast<CZZLVConvert*>(plug_in.Get())
      ->set_options(NextStepsOptions().tables_as_html, NextStepsOptions().texts_as_html);
  return plug_in->QueryInterface(riid, out);
}

inline constexpr ClassEntry kStepsClasses[] = {
    {.clsid = &CLSID_StepsConverter, .description = u"ZLV steps converter", .create = &CreateStepsConverter},
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

/// Registers in sandbox the libraries a conversion through the import manager loads and
/// converter as the manager's import of manuals; the debug log goes under root.
inline void RegisterConversion(zelvo::testing::RegistrySandbox& sandbox, const CLSID& converter,
                               const std::string& root) {
  for (const char* library :
       {ZERROR_PATH, ZIMPORT_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH, ZLVMIG_PATH}) {
    ASSERT_HR(S_OK, sandbox.RegisterLibrary(library)) << library;
  }
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  const std::u16string key = u"Software\\ZELVO\\Import\\" + zelvo::testing::GuidText(converter);
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, u"Manuales de ZELVO"));
}

class StepsTest : public ManualFolderTest {
 protected:
  void SetUp() override {
    ManualFolderTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_NO_FATAL_FAILURE(RegisterConversion(sandbox_, CLSID_StepsConverter, root_));
    static const bool registered = [] {
      RegisterBuiltinClasses(kStepsClasses);
      return true;
    }();
    (void)registered;
    NextStepsOptions() = {};
    debug_log_path_ = DefaultDebugLogPath();
    transfer_log_path_ = root_ + "/conversion.log";
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenKnowledgeBase(server_.BaseUrl(), &knowledge_base_, &ws_));
  }
  void TearDown() override {
    ws_.Reset();
    knowledge_base_.Reset();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
    ManualFolderTest::TearDown();
  }

  /// Converts folder through a new import manager under the sample's "org" folder.
  HRESULT Convert(const std::string& folder, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> manager;
    HRESULT hr = CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(),
                                  manager.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> parent;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("org"), parent.Out()));
    EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    EXPECT_HR(S_OK, manager->SetParent(parent.Get()));
    EXPECT_HR(S_OK, manager->SetShowWindow(VARIANT_FALSE));
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(transfer_log_path_)).Get()));
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(folder)).Get(), result);
  }

  /// The sample manual built into a folder of the test.
  std::string SampleManual() { return Build(ReadWholeFile(ZLVMIG_SAMPLE_MANUAL), "sample"); }

  /// The server's objects by identifier, and their paths under "org" ("Objetos/Procesos/Ventas";
  /// "" for an object outside "org").
  void ReadServer() {
    records_.clear();
    for (const zelvo::kbserver::ObjectRecord& record : server_.Objects()) records_[Key(record.id)] = record;
  }
  std::string Path(const ZID& id) const {
    const ZID org = zelvo::kbserver::SampleId("org");
    std::string path;
    ZID at = id;
    for (int depth = 0; depth < 32; ++depth) {
      if (InlineIsEqualZID(at, org)) return path;
      const auto found = records_.find(Key(at));
      if (found == records_.end()) return "";
      const std::string name = found->second.Utf8(ZPart::kName);
      path = path.empty() ? name : name + "/" + path;
      at = found->second.parent;
    }
    return "";
  }
  /// The object at path under "org", if any.
  const zelvo::kbserver::ObjectRecord* At(const std::string& path) const {
    for (const auto& [key, record] : records_) {
      if (InlineIsEqualZID_NULL(record.child) && Path(record.id) == path) return &record;
    }
    return nullptr;
  }
  /// The relations the server holds whose class is a key and whose ends lie under "org":
  /// "class parent-path -> child-path".
  std::vector<std::string> Relations() const {
    std::vector<std::string> relations;
    for (const auto& [key, record] : records_) {
      if (InlineIsEqualZID_NULL(record.child)) continue;
      const std::string from = Path(record.parent);
      const std::string to = Path(record.child);
      if (from.empty() || to.empty()) continue;
      relations.push_back(zelvo::kbserver::IdText(record.cls) + " " + from + " -> " + to);
    }
    std::sort(relations.begin(), relations.end());
    return relations;
  }
  static std::string Key(const ZID& id) { return zelvo::kbserver::IdText(id); }

  /// The trace lines of the converter's operations ("begin: CZZLVConvert::..." and "end: ...").
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    std::stringstream stream(ReadWholeFile(debug_log_path_));
    for (std::string line; std::getline(stream, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("begin: CZZLVConvert::", 0) == 0 || line.rfind("end: CZZLVConvert::", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::string TransferLog() const { return ReadWholeFile(transfer_log_path_); }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
  std::string debug_log_path_;
  std::string transfer_log_path_;
  std::map<std::string, zelvo::kbserver::ObjectRecord> records_;
};

/// Where the transfer log holds the line text followed by the line next: the converter logs a
/// message and the line naming its object as two lines, each after its time stamp
/// ("yyyy-mm-dd hh:mm:ss "). npos when it does not.
inline size_t FindLinePair(const std::string& log, std::string_view text, std::string_view next) {
  constexpr size_t kStamp = 20;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t end = at + text.size();
    if (log.compare(end, 2, "\r\n") == 0 && log.compare(end + 2 + kStamp, next.size(), next) == 0) return at;
  }
  return std::string::npos;
}

}  // namespace zelvo::zlvmig::testing
