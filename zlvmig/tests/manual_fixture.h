// A temporary folder per test and manuals built into it from JSON descriptions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/manual_description.h"

namespace zelvo::zlvmig::testing {

class ManualFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zlvmig-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  /// Builds the manual described into a new folder under the test's folder and returns it.
  std::string Build(const std::string& json, const std::string& name = "manual") {
    const std::string folder = root_ + "/" + name;
    std::filesystem::create_directories(folder);
    std::string error;
    EXPECT_TRUE(BuildManualFromText(json, folder, &error)) << error;
    return folder;
  }

  static Bstr Folder(const std::string& path) { return Bstr(Utf8ToUtf16(path)); }

  std::string root_;
};

inline std::string Utf8(const Bstr& text) {
  return Utf16ToUtf8(text.View());
}

/// A manual folder with the error module registered, so that the reader's errors carry their
/// texts and arguments.
class ReaderTest : public ManualFolderTest {
 protected:
  void SetUp() override {
    ManualFolderTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    CoUninitialize();
    ManualFolderTest::TearDown();
  }

  /// The description of the thread's error information, or "<none>".
  static std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "<none>";
    Bstr text;
    info->GetDescription(text.Out());
    return Utf8(text);
  }

  zelvo::testing::RegistrySandbox sandbox_;
};

}  // namespace zelvo::zlvmig::testing
