// Module paths of the test program and of the platform library, handles, truncation, and the
// module list.
#include "platform/sys/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// The function pointer is cast to a data pointer because module lookup takes plain addresses. It
// is only looked up and never called through.
const void* ProgramAddress() {
  return reinterpret_cast<const void*>(&ProgramMarker);
}
// Functions of the platform library (the program is position independent, so these are the
// library's own addresses, not stubs in the program).
const void* LibraryAddress() {
  return reinterpret_cast<const void*>(&HeapAlloc);
}
// A second function from the same library, so that a test can compare the handles found from two
// different addresses.
const void* OtherLibraryAddress() {
  return reinterpret_cast<const void*>(&GetTickCount);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length check has to come first: with a tail longer than the text, the unsigned subtraction
  // would wrap and compare would throw std::out_of_range.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsFile(const std::string& path) {
  // stat follows links, so a link to a regular file counts; a path that cannot be examined gives
  // false.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AnsiPath(HMODULE module) {
  char buffer[4096];
  // The count returned leaves out the terminator, so it serves as the string's length, and a
  // failure returning 0 yields an empty string. The result is the whole path only while it is
  // shorter than 4096 bytes.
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
  // The bare file name and the full path must both lead to the handle found by address.
  EXPECT_EQ(library, GetModuleHandle("libzelvo_sys.so"));
  EXPECT_EQ(library, GetModuleHandle(path.c_str()));

  char16_t wide[4096];
  // The size of the wide overload counts characters, not bytes; sizeof would claim twice the room
  // there is.
  DWORD n = GetModuleFileName(library, wide, 4096);
  EXPECT_EQ(Utf8ToUtf16(path), std::u16string(wide, n));
}

TEST(ModuleFileNameTest, ShortBuffersGetATerminatedCutAndTheSizeBack) {
  const std::string path = AnsiPath(nullptr);
  // Counted in UTF-8 bytes but used for the wide calls too, which fits as long as the path is
  // ASCII, with one UTF-16 unit per byte.
  const DWORD length = static_cast<DWORD>(path.size());
  // The terminator needs one place of its own. For a path of 30 characters, size 30 keeps 29,
  // returns 30 and sets the error, while size 31 keeps all 30, returns 30 and sets none. A return
  // equal to the size therefore means the path was cut.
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
    // The extra 8 elements stay '#', so a write just past the stated size shows up at index c.size
    // without leaving the vector.
    std::vector<char> narrow(c.size + 8, '#');
    std::vector<char16_t> wide(c.size + 8, u'#');
    // Cleared before each call, so that an error left by the previous one cannot pass for this
    // one's result.
    SetLastError(0);
    EXPECT_EQ(c.expected_return, GetModuleFileName(nullptr, narrow.data(), c.size));
    EXPECT_EQ(c.expected_error, GetLastError());
    SetLastError(0);
    EXPECT_EQ(c.expected_return, GetModuleFileName(nullptr, wide.data(), c.size));
    EXPECT_EQ(c.expected_error, GetLastError());
    // Built without a length, so it stops at the terminator: this checks both the kept text and
    // that the cut was terminated. With size 1 it must be empty.
    EXPECT_EQ(path.substr(0, c.kept), std::string(narrow.data()));
    EXPECT_EQ(Utf8ToUtf16(path.substr(0, c.kept)), std::u16string(wide.data()));
    EXPECT_EQ('#', narrow[c.size]) << "written past the buffer";
    EXPECT_EQ(u'#', wide[c.size]) << "written past the buffer";
  }
  char untouched = '#';
  SetLastError(0);
  // Size 0 leaves no room even for a terminator, so nothing may be written, and the return is 0
  // with the same error as a cut.
  EXPECT_EQ(0u, GetModuleFileName(nullptr, &untouched, 0));
  EXPECT_EQ('#', untouched);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(ModuleFileNameTest, AddressesOutsideEveryModuleAreNoModule) {
  int on_stack = 0;
  // Stack and heap are valid memory of the process, yet no module's file is mapped there.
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
  // A handle's numeric value is the base address of its module, which lets handles and list
  // entries be compared.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetModuleHandle(nullptr)), modules[0].base);

  const auto library = reinterpret_cast<uintptr_t>(ModuleHandleOf(LibraryAddress()));
  const ProcessModule* found = nullptr;
  for (const ProcessModule& m : modules) {
    EXPECT_EQ('/', m.path.front()) << m.path;
    EXPECT_GT(m.size, 0u) << m.path;
    // Points into modules, which must not be changed while found is in use.
    if (m.base == library) found = &m;
  }
  ASSERT_NE(nullptr, found) << "the platform library is not listed";
  EXPECT_TRUE(EndsWith(found->path, "/libzelvo_sys.so")) << found->path;
  // The extent is half open: base belongs to the module, base + size no longer does.
  const auto inside = reinterpret_cast<uintptr_t>(LibraryAddress());
  EXPECT_GE(inside, found->base);
  EXPECT_LT(inside, found->base + found->size);
}

// Sizes and versions come from the files themselves, through links; names that carry no
// numeric version after ".so." have none, and what is no regular file has no facts.
TEST(ModuleFileFactsTest, SizeAndVersionFromTheFileThroughLinks) {
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/module_facts_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  // ASSERT_NE returns from the lambda only, so a failed fopen is recorded but the test goes on.
  auto write = [&](const std::string& name, size_t bytes) {
    FILE* file = fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, file);
    const std::string data(bytes, 'x');
    fwrite(data.data(), 1, data.size(), file);
    fclose(file);
  };
  write("libreal.so.1.2.3", 1234);
  write("libplain.so", 10);
  write("libodd.so.debug", 7);
  // The relative target is resolved from the link's own folder, not from the working directory.
  ASSERT_EQ(0, symlink("libreal.so.1.2.3", (dir + "/libreal.so.1").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/libdir.so.4").c_str(), 0700));

  // A size of -1 stands for no facts. The link libreal.so.1 expects 1234 and "1.2.3", not "1",
  // because the version is read from the name of the file it leads to.
  struct Case {
    const char* name;
    int64_t size;
    const char* version;
  };
  const Case kCases[] = {
      {"libreal.so.1.2.3", 1234, "1.2.3"}, {"libreal.so.1", 1234, "1.2.3"}, {"libplain.so", 10, ""},
      {"libodd.so.debug", 7, ""},          {"libdir.so.4", -1, ""},         {"missing.so.1", -1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleFileFacts facts = GetModuleFileFacts(dir + "/" + c.name);
    EXPECT_EQ(c.size, facts.size);
    EXPECT_EQ(c.version, facts.version);
  }
  EXPECT_EQ(-1, GetModuleFileFacts("").size);
  // It exists but is a character device, not a regular file.
  EXPECT_EQ(-1, GetModuleFileFacts("/dev/null").size);

  // unlink removes the link itself, not its target. The folders come afterwards, since rmdir only
  // takes empty ones.
  for (const char* name : {"libreal.so.1", "libreal.so.1.2.3", "libplain.so", "libodd.so.debug"})
    unlink((dir + "/" + name).c_str());
  rmdir((dir + "/libdir.so.4").c_str());
  rmdir(dir.c_str());
}

// Every listed module is a file with a size; the C library carries its version in its name.
TEST(ModuleFileFactsTest, LoadedModulesHaveSizes) {
  bool versioned = false;
  for (const ProcessModule& m : ListProcessModules()) {
    ModuleFileFacts facts = GetModuleFileFacts(m.path);
    EXPECT_GT(facts.size, 0) << m.path;
    // Stays false if no listed path contains "/libc.so.", so a C library under another name fails
    // the test.
    if (m.path.find("/libc.so.") != std::string::npos) versioned = !facts.version.empty();
  }
  EXPECT_TRUE(versioned) << "the C library's version was not found";
}

}  // namespace
