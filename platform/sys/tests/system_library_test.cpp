// Libraries opened by soname: the functions found, and what problem() says when the library or
// a name is missing.
#include "platform/sys/system_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelvo::sys::SystemLibrary;

TEST(SystemLibraryTest, FindsFunctionsOfTheLibrary) {
  SystemLibrary library("libc.so.6");
  size_t (*length)(const char*) = nullptr;
  library.Find("strlen", &length);
  ASSERT_NE(nullptr, length);
  EXPECT_EQ(5u, length("zelvo"));
  EXPECT_EQ("", library.problem());
}

TEST(SystemLibraryTest, ProblemNamesWhatIsMissing) {
  struct Case {
    const char* soname;
    const char* name;
    const char* problem_has;
  };
  const Case kCases[] = {
      {"libzelvo-absent.so.7", "strlen", "libzelvo-absent.so.7"},
      {"libc.so.6", "zelvo_absent_function", "libc.so.6: no zelvo_absent_function"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.soname);
    SystemLibrary library(c.soname);
    void (*function)() = reinterpret_cast<void (*)()>(1);
    library.Find(c.name, &function);
    EXPECT_EQ(nullptr, function);
    EXPECT_NE(std::string::npos, library.problem().find(c.problem_has)) << library.problem();
    // The first problem is kept.
    library.Find("strlen", &function);
    EXPECT_NE(std::string::npos, library.problem().find(c.problem_has)) << library.problem();
  }
}

}  // namespace
