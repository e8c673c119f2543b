// A temporary folder per test and manuals built into it from JSON descriptions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/bstr.h"
#include "platform/sys/text.h"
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

}  // namespace zelvo::zlvmig::testing
