// The temporary folder, unique temporary files, and INI file lookups.
#include "platform/sys/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "testing/scoped_env.h"
#include "testing/special_files.h"

namespace {

using zelvo::testing::kEndlessDevice;
using zelvo::testing::MakeFifo;
using zelvo::testing::ReturnsPromptly;
using zelvo::testing::ScopedEnv;

// Checks the temporary folder and file names, the INI lookups and the opening of regular files
// against real files. Each test of the fixture gets a fresh folder from mkdtemp, fills it through
// Write and loses it with everything inside at the end. Most lookups run in both the narrow and
// the wide form, which must agree. Failures are checked by the result together with the last error
// or errno, and calls that could hang on a FIFO or an endless device run under ReturnsPromptly.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-files-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer; the
    // pattern then holds the real name.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = folder_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. A subfolder in name must exist already.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string folder_;
};

TEST(TempPathTest, FollowsTmpdirAndAlwaysEndsInASlash) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv env("TMPDIR", c.tmpdir);
    char buffer[MAX_PATH];
    EXPECT_EQ(strlen(c.expected), GetTempPath(MAX_PATH, buffer));
    EXPECT_STREQ(c.expected, buffer);
    char16_t wide[MAX_PATH];
    EXPECT_EQ(strlen(c.expected), GetTempPath(MAX_PATH, wide));
    EXPECT_EQ(AnsiToUtf16(c.expected), std::u16string(wide));
  }
  ScopedEnv env("TMPDIR", "/var/tmp");
  // "/var/tmp/" has 9 characters and needs 10 with its terminator, so a size of 9 is one short. On
  // success the result leaves the terminator out: 9.
  char small[9] = "xxxxxxxx";
  EXPECT_EQ(10u, GetTempPath(9, small)) << "the size needed, terminator included";
  EXPECT_STREQ("xxxxxxxx", small) << "nothing written";
  char exact[10];
  EXPECT_EQ(9u, GetTempPath(10, exact));
  EXPECT_STREQ("/var/tmp/", exact);
}

TEST_F(TempFolder, TempFileNameCreatesADistinctEmptyPrivateFile) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    // Number 0 asks for a number to be picked and the file to be created. The prefix counts with
    // its first three characters, so "zelvo" appears as "zel" in the name.
    UINT number = GetTempFileName(folder_.c_str(), "zelvo", 0, name);
    ASSERT_NE(0u, number);
    std::string text = name;
    char expected_tail[16];
    snprintf(expected_tail, sizeof expected_tail, "/zel%04X.tmp", number);
    EXPECT_EQ(folder_ + expected_tail, text);
    EXPECT_TRUE(names.insert(text).second) << "a name given twice: " << text;
    struct stat st {};
    ASSERT_EQ(0, stat(name, &st));
    EXPECT_EQ(0, st.st_size);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
}

TEST_F(TempFolder, TempFileNameWithAGivenNumberOnlyMakesTheName) {
  char name[MAX_PATH];
  // A number other than 0 is returned whole, while the name takes its low 16 bits: 0x51234 gives
  // "1234".
  EXPECT_EQ(0x51234u, GetTempFileName((folder_ + "/").c_str(), "ab", 0x51234, name));
  EXPECT_EQ(folder_ + "/ab1234.tmp", std::string(name)) << "low 16 bits, one slash";
  EXPECT_FALSE(std::filesystem::exists(name));

  char16_t wide[MAX_PATH];
  // A null prefix adds nothing, so the name is the number alone.
  EXPECT_EQ(0xBEEFu, GetTempFileName(Utf8ToUtf16(folder_).c_str(), nullptr, 0xBEEF, wide));
  EXPECT_EQ(Utf8ToUtf16(folder_ + "/BEEF.tmp"), std::u16string(wide));
}

TEST_F(TempFolder, TempFileNameFailures) {
  char name[MAX_PATH];
  SetLastError(0);
  EXPECT_EQ(0u, GetTempFileName((folder_ + "/missing").c_str(), "z", 0, name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  // The last part alone has MAX_PATH characters, so the full name cannot fit a buffer of that
  // size.
  std::string deep = folder_ + "/" + std::string(MAX_PATH, 'd');
  SetLastError(0);
  EXPECT_EQ(0u, GetTempFileName(deep.c_str(), "z", 0, name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  EXPECT_EQ(0u, GetTempFileName(static_cast<const char*>(nullptr), "z", 0, name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// Holds the awkward cases the lookups must settle: a key before any section, both kinds of line
// end, spaces around names and values, a quote that is never closed, a repeated key, and a section
// repeated in another case. Changing a line here changes the expected values of several tests
// below.
constexpr char kIni[] =
    "; settings of the test\n"
    "top=before any section\n"
    "[Server]\r\n"
    "  Address = kb.example.org  \r\n"
    "Port=8080\n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Empty=\n"
    "NoEquals\n"
    "# a comment = not a key\n"
    "Hex=0x1F\n"
    "Negative=-12\n"
    "Junk=12abc\n"
    "Words=abc\n"
    "Port=9999\n"
    "[ Client ]\n"
    "Name=zelvo\n"
    "[server]\n"
    "Address=second section\n"
    "Extra=only in the second\n";

TEST_F(TempFolder, ProfileStringLookups) {
  const std::string file = Write("settings.ini", kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* default_value;
    const char* expected;
  } cases[] = {
      {"Server", "Address", "d", "kb.example.org"},
      {"SERVER", "address", "d", "kb.example.org"},
      {"  Server ", " Address", "d", "kb.example.org"},
      {"Server", "Port", "d", "8080"},  // the first of two
      {"Server", "Quoted", "d", "  spaced  "},
      {"Server", "Single", "d", "x"},
      {"Server", "Half", "d", "\"open"},
      {"Server", "Empty", "d", ""},
      {"Server", "NoEquals", "d", ""},
      {"Server", "# a comment", "d", "d"},
      {"Server", "Missing", "fallback  ", "fallback"},
      {"Server", "Missing", nullptr, ""},
      {"Server", "Extra", "d", "d"},  // the first section of a name counts
      {"Client", "Name", "d", "zelvo"},
      {"Nowhere", "Name", "d", "d"},
      {"", "top", "d", "before any section"},
  };
  // The table separates a key that is there without a value, which gives an empty string, from one
  // that is missing, which gives the default. The default loses its trailing spaces, and an empty
  // section name reaches the lines above the first header.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    char buffer[64] = {};
    DWORD n = GetPrivateProfileString(c.section, c.key, c.default_value, buffer, sizeof buffer, file.c_str());
    EXPECT_STREQ(c.expected, buffer);
    EXPECT_EQ(strlen(c.expected), n);
    char16_t wide[64] = {};
    n = GetPrivateProfileString(AnsiToUtf16(c.section).c_str(), AnsiToUtf16(c.key).c_str(),
                                c.default_value ? AnsiToUtf16(c.default_value).c_str() : nullptr, wide, 64,
                                AnsiToUtf16(file).c_str());
    // Built from n characters, so this checks the returned length along with the text.
    EXPECT_EQ(AnsiToUtf16(c.expected), std::u16string(wide, n));
  }
}

TEST_F(TempFolder, ProfileStringCutsToTheBuffer) {
  const std::string file = Write("settings.ini", kIni);
  char buffer[8] = "#######";
  // A size of 5 leaves room for four characters and the terminator. The '#' at index 5 must
  // survive, which shows that nothing was written past the given size.
  EXPECT_EQ(4u, GetPrivateProfileString("Server", "Address", "", buffer, 5, file.c_str()));
  EXPECT_STREQ("kb.e", buffer);
  EXPECT_EQ('#', buffer[5]);
  EXPECT_EQ(0u, GetPrivateProfileString("Server", "Address", "", buffer, 1, file.c_str()));
  EXPECT_STREQ("", buffer);
}

TEST_F(TempFolder, ProfileNameListsEndInTwoZerosAlsoWhenCut) {
  const std::string file = Write("settings.ini", kIni);
  // The lists hold zeros between the names, so they are compared by length; a plain C string would
  // end at the first name.
  auto list = [](const char* buffer, DWORD n) { return std::string(buffer, n); };
  char buffer[256];
  // A null section lists the section names, the repeated [server] once. The count includes the
  // zero after each name, 6 + 1 + 6 + 1 = 14, but not the closing one, which stands at buffer[n].
  DWORD n = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(std::string("Server\0Client\0", 14), list(buffer, n));
  EXPECT_EQ('\0', buffer[n]);

  // A null key lists the section's keys. The default plays no part, so an unknown section gives an
  // empty list.
  n = GetPrivateProfileString("client", nullptr, "ignored", buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(std::string("Name\0", 5), list(buffer, n));

  n = GetPrivateProfileString("Nowhere", nullptr, "ignored", buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(0u, n);
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('\0', buffer[1]);

  char small[10];
  // Filled with '#' so that the two zeros found at the end must have been written by the call.
  std::memset(small, '#', sizeof small);
  // Of 10 characters two are kept for the closing zeros, which leaves 8: "Server", its zero and
  // the "C" of "Client".
  n = GetPrivateProfileString(nullptr, nullptr, nullptr, small, 10, file.c_str());
  EXPECT_EQ(8u, n) << "size - 2";
  EXPECT_EQ(std::string("Server\0C\0\0", 10), std::string(small, 10));
}

TEST_F(TempFolder, ProfileIntLookups) {
  const std::string file = Write("settings.ini", kIni);
  struct Case {
    const char* key;
    INT default_value;
    UINT expected;
  } cases[] = {
      {"Port", 1, 8080},   {"Hex", 1, 0x1F},  {"Negative", 1, static_cast<UINT>(-12)},
      {"Junk", 1, 12},     {"Words", 1, 0},   {"Empty", 77, 77},
      {"Missing", 77, 77}, {"Address", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Leading digits count and the rest is dropped, so "12abc" gives 12 and "abc" gives 0. An
    // empty value gives the default like a missing key, and -12 comes back as its unsigned
    // equivalent.
    EXPECT_EQ(c.expected, GetPrivateProfileInt("Server", c.key, c.default_value, file.c_str()));
    EXPECT_EQ(c.expected, GetPrivateProfileInt(u"Server", AnsiToUtf16(c.key).c_str(), c.default_value,
                                               AnsiToUtf16(file).c_str()));
  }
}

// The user's profile is zelvo/win.ini of the configuration folder: $XDG_CONFIG_HOME when it is
// absolute, else ~/.config; a profile that is not there gives the default.
TEST_F(TempFolder, UserProfileIntFollowsTheConfigurationFolder) {
  std::filesystem::create_directories(folder_ + "/config/zelvo");
  std::filesystem::create_directories(folder_ + "/home/.config/zelvo");
  // The two profiles and the default give 0, 25 and 11, so the number tells which source answered.
  // The 0 also shows that a stored zero is not taken for a missing key.
  Write("config/zelvo/win.ini", "[windows]\nDragScrollInset=0\n");
  Write("home/.config/zelvo/win.ini", "[Windows]\ndragscrollinset = 25\n");
  const std::string home = folder_ + "/home";
  const std::string config = folder_ + "/config";
  const std::string nowhere = folder_ + "/nowhere";
  struct Case {
    const char* name;
    const char* config_home;
    std::string home;
    std::string path;
    UINT expected;
  };
  const Case kCases[] = {
      {"absolute XDG_CONFIG_HOME", config.c_str(), home, config + "/zelvo/win.ini", 0},
      {"relative XDG_CONFIG_HOME", "config", home, home + "/.config/zelvo/win.ini", 25},
      {"empty XDG_CONFIG_HOME", "", home, home + "/.config/zelvo/win.ini", 25},
      {"no XDG_CONFIG_HOME", nullptr, home, home + "/.config/zelvo/win.ini", 25},
      {"no profile", nowhere.c_str(), home, nowhere + "/zelvo/win.ini", 11},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home_folder("HOME", c.home);
    EXPECT_EQ(c.path, ProfileFilePath());
    EXPECT_EQ(c.expected, GetProfileInt("windows", "DragScrollInset", 11));
    EXPECT_EQ(c.expected, GetProfileInt(u"windows", u"DragScrollInset", 11));
    EXPECT_EQ(7u, GetProfileInt("windows", "Missing", 7));
    // A null section or key gives the default here instead of a list of names.
    EXPECT_EQ(7u, GetProfileInt(nullptr, "DragScrollInset", 7));
    EXPECT_EQ(7u, GetProfileInt(u"windows", nullptr, 7));
  }
}

TEST_F(TempFolder, ProfileFilesInOtherEncodings) {
  // "Año=Señal" in UTF-16LE with its byte order mark, in UTF-8 and in Windows-1252.
  std::u16string text = u"[Sección]\r\nA\u00f1o=Se\u00f1al \u20ac\r\n";
  // The byte order mark comes first, then each unit with its low byte first: U+20AC is written as
  // AC 20.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const std::string files[] = {
      Write("utf16.ini", utf16),
      Write("utf8.ini", Utf16ToUtf8(text)),
      Write("bom.ini", "\xEF\xBB\xBF" + Utf16ToUtf8(text)),
      Write("ansi.ini", Utf16ToAnsi(text)),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    char16_t wide[32] = {};
    // Section and key are asked for with capital Ó and Ñ while the file has small letters, so case
    // must be ignored beyond ASCII too.
    GetPrivateProfileString(u"secci\u00d3n", u"A\u00d1O", u"", wide, 32, Utf8ToUtf16(file).c_str());
    EXPECT_EQ(u"Se\u00f1al \u20ac", std::u16string(wide));
    char narrow[32] = {};
    GetPrivateProfileString("Secci\xF3n", "A\xF1o", "", narrow, 32, file.c_str());
    // The literal is split because a hexadecimal escape takes every hexadecimal digit that
    // follows; unsplit, the "a" of "al" would become part of it.
    EXPECT_STREQ(
        "Se\xF1"
        "al \x80",
        narrow)
        << "the ANSI form answers in Windows-1252";
  }
}

TEST_F(TempFolder, MissingFileGivesTheDefault) {
  const std::string file = folder_ + "/missing.ini";
  char buffer[16];
  SetLastError(0);
  EXPECT_EQ(3u, GetPrivateProfileString("a", "b", "def", buffer, sizeof buffer, file.c_str()));
  EXPECT_STREQ("def", buffer);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(9u, GetPrivateProfileInt("a", "b", 9, file.c_str()));
  // Asking for the section names of a missing file gives an empty list, not the default.
  EXPECT_EQ(0u, GetPrivateProfileString(nullptr, nullptr, "def", buffer, sizeof buffer, file.c_str()));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(3u, GetPrivateProfileString("a", "b", "def", buffer, sizeof buffer, folder_.c_str()))
      << "a folder is no INI file";
}

TEST_F(TempFolder, OnlyRegularFilesAreOpenedAndNothingElseIsWaitedFor) {
  // Opening a FIFO for reading normally blocks until a writer comes, and this one has none, so a
  // plain open would hang the test.
  const std::string fifo = folder_ + "/pipe";
  ASSERT_TRUE(MakeFifo(fifo));
  struct Case {
    std::string path;
    int error;  // 0: opened
  };
  const Case kCases[] = {
      {Write("plain.ini", "[a]\nb=1\n"), 0}, {fifo, EINVAL}, {kEndlessDevice, EINVAL}, {folder_, EINVAL},
      {folder_ + "/missing", ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    int fd = -1;
    int error = 0;
    struct stat st {};
    EXPECT_TRUE(ReturnsPromptly(fifo, [&] {
      fd = OpenRegularFile(c.path.c_str(), 0, &st);
      // errno belongs to the thread that made the call, so it is copied right after it, inside the
      // function.
      error = errno;
    }));
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      // "[a]\n" and "b=1\n" are 4 bytes each; the size shows that the caller's stat was filled for
      // the opened file.
      EXPECT_EQ(8, st.st_size);
      EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK) << "reads of a regular file block as usual";
      close(fd);
    } else {
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(c.error, error);
    }
  }

  // Relative to a folder held open: the entry of that folder, even after the folder was
  // renamed and a symbolic link put in its place; a link as the entry is refused with
  // O_NOFOLLOW, a FIFO at once.
  const std::string held = folder_ + "/held";
  ASSERT_EQ(0, mkdir(held.c_str(), 0700));
  // Opened before the rename below, so the descriptor keeps naming this folder whatever its old
  // path leads to later.
  const int dir_fd = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  Write("held/plain.ini", "[a]\nb=1\n");
  ASSERT_TRUE(MakeFifo(held + "/pipe"));
  // The link's target exists beside it, so the ELOOP expected below comes from O_NOFOLLOW and not
  // from a broken link.
  ASSERT_EQ(0, symlink("plain.ini", (held + "/link.ini").c_str()));
  const std::string outside = folder_ + "/outside";
  ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
  ASSERT_EQ(0, rename(held.c_str(), (folder_ + "/moved").c_str()));
  // The old path now leads to an empty folder. Code that went by the path instead of dir_fd would
  // not find plain.ini and would fail the first case.
  ASSERT_EQ(0, symlink(outside.c_str(), held.c_str()));
  const Case kAtCases[] = {{"plain.ini", 0}, {"link.ini", ELOOP}, {"pipe", EINVAL}, {"missing", ENOENT}};
  for (const Case& c : kAtCases) {
    SCOPED_TRACE("at " + c.path);
    int fd = -1;
    int error = 0;
    struct stat st {};
    EXPECT_TRUE(ReturnsPromptly(fifo, [&] {
      fd = OpenRegularFileAt(dir_fd, c.path.c_str(), O_NOFOLLOW, &st);
      error = errno;
    }));
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(8, st.st_size);
      close(fd);
    } else {
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(c.error, error);
    }
  }
  close(dir_fd);

  // An INI file that is a FIFO or a device gives the default at once.
  for (const std::string& path : {fifo, std::string(kEndlessDevice)}) {
    SCOPED_TRACE(path);
    char buffer[16] = "";
    DWORD error = 0;
    EXPECT_TRUE(ReturnsPromptly(fifo, [&] {
      EXPECT_EQ(3u, GetPrivateProfileString("a", "b", "def", buffer, sizeof buffer, path.c_str()));
      error = GetLastError();  // the last error is the thread's own
    }));
    EXPECT_STREQ("def", buffer);
    // For the INI lookups a file that is not a regular one counts as not found, though
    // OpenRegularFile itself reports EINVAL for it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  }
}

}  // namespace
