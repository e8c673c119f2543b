// Module paths of the test program and of the platform library, handles, truncation, and the
// module list.
#include "platform/sys/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/sys/heap.h"
#include "platform/sys/sync.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// A function of the test program itself.
int ProgramMarker() {
  return 42;
}

const void* ProgramAddress() {
  return reinterpret_cast<const void*>(&ProgramMarker);
}
// Functions of the platform library (the program is position independent, so these are the
// library's own addresses, not stubs in the program).
const void* LibraryAddress() {
  return reinterpret_cast<const void*>(&HeapAlloc);
}
const void* OtherLibraryAddress() {
  return reinterpret_cast<const void*>(&GetTickCount);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AnsiPath(HMODULE module) {
  char buffer[4096];
  DWORD n = GetModuleFileName(module, buffer, sizeof buffer);
  return std::string(buffer, n);
}

TEST(ModuleFileNameTest, NamesTheProgramForNullAndForItsOwnAddresses) {
  std::string program = AnsiPath(nullptr);
  EXPECT_EQ('/', program.front());
  EXPECT_TRUE(EndsWith(program, "/platform_sys_tests")) << program;
  EXPECT_TRUE(IsFile(program)) << program;
  HMODULE handle = ModuleHandleOf(ProgramAddress());
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(program, AnsiPath(handle));
  EXPECT_EQ(handle, GetModuleHandle(nullptr));
}

TEST(ModuleFileNameTest, NamesThePlatformLibraryFromAnyAddressInIt) {
  HMODULE library = ModuleHandleOf(LibraryAddress());
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(library, ModuleHandleOf(OtherLibraryAddress())) << "one handle per module";
  EXPECT_NE(library, ModuleHandleOf(ProgramAddress()));
  std::string path = AnsiPath(library);
  EXPECT_TRUE(EndsWith(path, "/libzelvo_sys.so")) << path;
  EXPECT_TRUE(IsFile(path)) << path;
  EXPECT_EQ(path, AnsiPath(reinterpret_cast<HMODULE>(const_cast<void*>(LibraryAddress()))))
      << "the handle may be any address inside the module";
  EXPECT_EQ(path, ModuleFilePath(library));
  EXPECT_EQ(library, GetModuleHandle("libzelvo_sys.so"));
  EXPECT_EQ(library, GetModuleHandle(path.c_str()));

  char16_t wide[4096];
  DWORD n = GetModuleFileName(library, wide, 4096);
  EXPECT_EQ(Utf8ToUtf16(path), std::u16string(wide, n));
}

TEST(ModuleFileNameTest, ShortBuffersGetATerminatedCutAndTheSizeBack) {
  const std::string path = AnsiPath(nullptr);
  const DWORD length = static_cast<DWORD>(path.size());
  struct Case {
    DWORD size;
    DWORD expected_return;
    DWORD expected_error;  // 0: not set
    size_t kept;           // characters of the path in the buffer
  } cases[] = {
      {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
      {length, length, ERROR_INSUFFICIENT_BUFFER, length - 1},
      {length + 1, length, 0, length},
      {length + 50, length, 0, length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::vector<char> narrow(c.size + 8, '#');
    std::vector<char16_t> wide(c.size + 8, u'#');
    SetLastError(0);
    EXPECT_EQ(c.expected_return, GetModuleFileName(nullptr, narrow.data(), c.size));
    EXPECT_EQ(c.expected_error, GetLastError());
    SetLastError(0);
    EXPECT_EQ(c.expected_return, GetModuleFileName(nullptr, wide.data(), c.size));
    EXPECT_EQ(c.expected_error, GetLastError());
    EXPECT_EQ(path.substr(0, c.kept), std::string(narrow.data()));
    EXPECT_EQ(Utf8ToUtf16(path.substr(0, c.kept)), std::u16string(wide.data()));
    EXPECT_EQ('#', narrow[c.size]) << "written past the buffer";
    EXPECT_EQ(u'#', wide[c.size]) << "written past the buffer";
  }
  char untouched = '#';
  SetLastError(0);
  EXPECT_EQ(0u, GetModuleFileName(nullptr, &untouched, 0));
  EXPECT_EQ('#', untouched);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(ModuleFileNameTest, AddressesOutsideEveryModuleAreNoModule) {
  int on_stack = 0;
  std::vector<int> on_heap(4);
  for (const void* address :
       {static_cast<const void*>(&on_stack), static_cast<const void*>(on_heap.data())}) {
    EXPECT_EQ(nullptr, ModuleHandleOf(address));
    char buffer[64] = "unchanged";
    SetLastError(0);
    EXPECT_EQ(0u, GetModuleFileName(reinterpret_cast<HMODULE>(const_cast<void*>(address)), buffer, 64));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  }
  SetLastError(0);
  EXPECT_EQ(nullptr, GetModuleHandle("libnot_loaded_here.so"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(ProcessModulesTest, ListsTheProgramFirstAndTheLibrariesWithTheirExtent) {
  std::vector<ProcessModule> modules = ListProcessModules();
  ASSERT_GE(modules.size(), 2u);
  EXPECT_EQ(AnsiPath(nullptr), modules[0].path);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetModuleHandle(nullptr)), modules[0].base);

  const auto library = reinterpret_cast<uintptr_t>(ModuleHandleOf(LibraryAddress()));
  const ProcessModule* found = nullptr;
  for (const ProcessModule& m : modules) {
    EXPECT_EQ('/', m.path.front()) << m.path;
    EXPECT_GT(m.size, 0u) << m.path;
    if (m.base == library) found = &m;
  }
  ASSERT_NE(nullptr, found) << "the platform library is not listed";
  EXPECT_TRUE(EndsWith(found->path, "/libzelvo_sys.so")) << found->path;
  const auto inside = reinterpret_cast<uintptr_t>(LibraryAddress());
  EXPECT_GE(inside, found->base);
  EXPECT_LT(inside, found->base + found->size);
}

}  // namespace
