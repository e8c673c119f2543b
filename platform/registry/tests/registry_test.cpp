/*
 * Drives the registry API end to end against a real database file and compares each result code
 * and output with the expected one. A fixture points ZELVO_REGISTRY at a file in a fresh temporary
 * folder and calls RegistryReopen, because the connection is shared by the process and keeps its
 * file until it is reopened. Small wrappers own handles, read values whole and collect enumerated
 * names, so the tests can state their cases as tables. Later tests fork children, or run a copy of
 * this very program, to check sharing between processes, recovery after a kill and the classes a
 * build supplies.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/text.h"
#include "testing/private_namespaces.h"
#include "testing/scoped_env.h"

using namespace std::string_literals;

namespace {

using Bytes = std::vector<BYTE>;

// Copies the text's UTF-16 units as raw bytes and adds no terminator. A caller that wants one
// writes it in the literal with the s suffix: u"hello\0"s has 6 units and gives 12 bytes, while
// u"raw"s gives 6 bytes and no terminator.
Bytes BytesOf(const std::u16string& text) {
  const BYTE* data = reinterpret_cast<const BYTE*>(text.data());
  return Bytes(data, data + text.size() * sizeof(char16_t));
}

// Gives the four bytes in the machine's own byte order, which is the form a REG_DWORD is handed
// over in.
Bytes BytesOf(DWORD value) {
  const BYTE* data = reinterpret_cast<const BYTE*>(&value);
  return Bytes(data, data + sizeof(value));
}

// Turns a name into UTF-8 so that traces and failure messages can show it.
std::string Narrow(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

using zelvo::testing::ScopedEnv;

/// Owns an open key.
class ScopedKey {
 public:
  // Starts empty. A handle arrives through Out() and is closed by Reset(), by the next Out() or by
  // the destructor.
  ScopedKey() = default;
  ~ScopedKey() { Reset(); }
  // A copy would close the same handle a second time, which RegCloseKey reports as an invalid
  // handle.
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  HKEY get() const { return key_; }
  // Hands the handle to the caller, who must close it from then on; the member becomes null, so
  // the destructor closes nothing.
  HKEY Release() { return std::exchange(key_, nullptr); }
  // Closes the handle held so far before exposing the slot, so one object can take the result of
  // several calls in turn. For that reason the parent passed to Create or Open must not come from
  // the same object as the target: it would be closed before the call runs. When a call fails
  // without writing the slot, get() gives null.
  HKEY* Out() {
    Reset();
    return &key_;
  }
  // The null check matters because RegCloseKey(nullptr) is an error in this API. Clearing the
  // member makes a second Reset() harmless.
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// The new handle lands in key, whose previous handle is closed first. disposition may stay null
// when the caller does not care whether the key was created or opened.
LONG Create(HKEY parent, const char16_t* path, ScopedKey* key, DWORD* disposition = nullptr) {
  return RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key->Out(), disposition);
}

// Asks for KEY_READ only, yet tests delete values and whole trees through handles opened here and
// expect success, so the requested access is not what limits a handle.
LONG Open(HKEY parent, const char16_t* path, ScopedKey* key) {
  return RegOpenKeyEx(parent, path, 0, KEY_READ, key->Out());
}

// For an empty vector the data pointer may be null; that is valid together with size 0, as
// QueryValueFollowsTheBufferProtocol checks.
LONG SetBytes(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
  return RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

/// Reads a value whole; returns the call's result.
LONG Query(HKEY key, const char16_t* name, DWORD* type, Bytes* data) {
  DWORD size = 0;
  // With a null buffer the call reports only the type and the size in bytes, which sizes the
  // vector for the second call.
  LONG rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  // A value of zero bytes leaves the vector empty, and the second call then succeeds with nothing
  // to copy.
  data->assign(size, 0);
  return RegQueryValueEx(key, name, nullptr, type, data->data(), &size);
}

/// Every name an enumeration lists, in order; enumerate(index, name, size) is one call.
template <class Enumerate>
std::vector<std::u16string> EnumeratedNames(Enumerate&& enumerate) {
  std::vector<std::u16string> names;
  // The loop has no upper bound of its own: it ends at the first result that is not success.
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 units, so 256 leaves room for the terminator. A value name of 256
    // units or more would not fit and would end the listing with a failed expectation.
    char16_t name[256];
    // Must be set again on each pass, since the call replaces the buffer's capacity with the
    // length of the name it wrote.
    DWORD size = 256;
    LONG rc = enumerate(i, name, &size);
    if (rc != ERROR_SUCCESS) {
      // An ending for another reason is recorded as a test failure, but the names gathered so far
      // are still returned, so the caller's comparison shows how far the listing got.
      EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
      return names;
    }
    // On success size is the length without the terminator, so the default value's empty name is
    // kept as an empty string.
    names.emplace_back(name, size);
  }
}

// Lists direct sub-keys, in the order the API gives them. The handle stays the caller's and may
// also be a predefined hive.
std::vector<std::u16string> SubKeys(HKEY key) {
  return EnumeratedNames([key](DWORD i, char16_t* name, DWORD* size) {
    return RegEnumKeyEx(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::u16string> ValueNames(HKEY key) {
  return EnumeratedNames([key](DWORD i, char16_t* name, DWORD* size) {
    return RegEnumValue(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

// Folds a failure into the returned text, so one comparison covers both the result code and the
// content. A missing key or value, code 2, reads as "<error 2>", and some tables expect exactly
// that text.
std::u16string GetString(HKEY key, const char16_t* sub_key, const char16_t* name) {
  std::u16string value;
  LONG rc = RegGetString(key, sub_key, name, &value);
  return rc == ERROR_SUCCESS ? value : u"<error " + Utf8ToUtf16(std::to_string(rc)) + u">";
}

/// Runs body in a child process, which exits with body's result and skips the exit handlers
/// it inherited from the test program.
pid_t StartChild(const std::function<int()>& body) {
  // The child works on a copy of this process's memory, so a failed expectation inside body would
  // not reach the parent's test result. Bodies therefore return a number that tells which step
  // failed.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

/// The child's exit code, or 128 plus the signal that ended it.
int WaitChild(pid_t pid) {
  int status = 0;
  // A result of -1 cannot be mistaken for an exit code, which lies between 0 and 255.
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Each test gets a registry file of its own in a fresh folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and folder_ is taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-registry-test-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    path_ = folder_ + "/registry.db";
    // The variable has to be set before RegistryReopen: the earlier connection is dropped there,
    // and the next one goes to the file the environment names.
    env_.emplace("ZELVO_REGISTRY", path_.c_str());
    RegistryReopen();
  }
  void TearDown() override {
    // Ends the override before reopening, so the process is no longer tied to this test's file
    // when its folder is removed.
    env_.reset();
    RegistryReopen();
    // Removal is best effort: a leftover temporary folder should not fail a test that has passed.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  std::string path_;
  // Optional because the value is known only in SetUp, and because TearDown has to end the
  // override at a chosen moment, before it reopens.
  std::optional<ScopedEnv> env_;
};

// --- Where the database is ---------------------------------------------------------------

TEST(RegistryPathTest, FollowsTheEnvironment) {
  // A null member stands for a variable that is not set, as opposed to one set to the empty
  // string.
  struct Case {
    const char* registry;
    const char* config_home;
    const char* home;
    std::string expected;
  };
  // The rows fix the precedence: ZELVO_REGISTRY is taken as it is, then XDG_CONFIG_HOME, then HOME
  // with .config. An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over
  // in favour of HOME.
  const Case kCases[] = {
      {"/data/r.db", "/xdg", "/home/u", "/data/r.db"},
      {nullptr, "/xdg", "/home/u", "/xdg/zelvo/registry.db"},
      {"", "/xdg", "/home/u", "/xdg/zelvo/registry.db"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/zelvo/registry.db"},
      {nullptr, "", "/home/u", "/home/u/.config/zelvo/registry.db"},
      {nullptr, "relative/config", "/home/u", "/home/u/.config/zelvo/registry.db"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv registry("ZELVO_REGISTRY", c.registry);
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    // Needed in each round, since a connection already open would keep its own path. Only the path
    // is asked for here, so the folders in the table need not exist.
    RegistryReopen();
    EXPECT_EQ(c.expected, RegistryPath());
  }
  // The overrides ended with the loop; reopening lets the next test start from the restored
  // environment.
  RegistryReopen();
}

TEST_F(RegistryTest, CreatesMissingFoldersForTheUserOnly) {
  // Takes away the fixture's setting, so that the path is derived from XDG_CONFIG_HOME, two levels
  // of which do not exist yet.
  ScopedEnv registry("ZELVO_REGISTRY", nullptr);
  ScopedEnv config_home("XDG_CONFIG_HOME", (folder_ + "/a/config").c_str());
  RegistryReopen();
  const std::string expected = folder_ + "/a/config/zelvo/registry.db";
  EXPECT_EQ(expected, RegistryPath());
  // This first write creates the folders and the file; the path reported before and after it must
  // be the same.
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Probe", u"v", 1));
  EXPECT_EQ(expected, RegistryPath());

  for (const std::string& folder : {folder_ + "/a", folder_ + "/a/config", folder_ + "/a/config/zelvo"}) {
    SCOPED_TRACE(folder);
    struct stat st;
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    // All three new folders must have exactly 0700, with nothing for group or others.
    EXPECT_EQ(0700u, st.st_mode & 0777);
  }
  struct stat st;
  ASSERT_EQ(0, stat(expected.c_str(), &st));
  // For the file only the group and other bits are checked; the owner's bits are left open.
  EXPECT_EQ(0u, st.st_mode & 0077);
  RegistryReopen();
}

// Checks that the environment is read when a connection is opened and not on each call, and that a
// handle is bound to its file rather than to the connection it was opened through.
TEST_F(RegistryTest, ReopenSwitchesToTheFileTheEnvironmentNamesThen) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Where", u"v", 1));
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Where", &key));

  const std::string other = folder_ + "/other.db";
  // Set directly, without RegistryReopen, so the next line can show that the change alone has no
  // effect.
  setenv("ZELVO_REGISTRY", other.c_str(), 1);
  EXPECT_EQ(path_, RegistryPath()) << "the open connection stays until reopened";
  RegistryReopen();
  EXPECT_EQ(other, RegistryPath());
  DWORD value = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetDword(HKEY_CURRENT_USER, u"Where", u"v", &value));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegGetDword(key.get(), nullptr, u"v", &value))
      << "a handle belongs to the file it was opened on";

  // Going back to the first file makes the old handle valid again without opening the key anew, so
  // callers may keep handles across a RegistryReopen.
  setenv("ZELVO_REGISTRY", path_.c_str(), 1);
  RegistryReopen();
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(key.get(), nullptr, u"v", &value));
  EXPECT_EQ(1u, value);
}

// Two ways a file can be unusable: its content is not a database, or a plain file stands where its
// folder should be. In both, reads, writes and key creation must give the same error.
TEST_F(RegistryTest, UnusableFileGivesIoFailureUntilTheEnvironmentIsFixed) {
  const std::string garbage = folder_ + "/garbage.db";
  std::ofstream(garbage) << std::string(4096, 'x');
  const std::string plain_file = folder_ + "/plain";
  std::ofstream(plain_file) << "not a folder";
  for (const std::string& bad : {garbage, plain_file + "/registry.db"}) {
    SCOPED_TRACE(bad);
    setenv("ZELVO_REGISTRY", bad.c_str(), 1);
    RegistryReopen();
    DWORD value = 0;
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, RegSetDword(HKEY_CURRENT_USER, u"K", u"v", 1));
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, RegGetDword(HKEY_CURRENT_USER, u"K", u"v", &value));
    ScopedKey key;
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, Create(HKEY_CURRENT_USER, u"K", &key));
    EXPECT_EQ(nullptr, key.get());
  }
  // A file that cannot be opened as a registry may be the user's data, so it must not be replaced
  // by a fresh database.
  std::ifstream in(garbage);
  EXPECT_EQ(std::string(4096, 'x'), std::string(std::istreambuf_iterator<char>(in), {})) << "left untouched";

  // There is deliberately no RegistryReopen after this line: the failed open left no connection,
  // so the next call reads the environment again by itself.
  setenv("ZELVO_REGISTRY", path_.c_str(), 1);
  EXPECT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"K", u"v", 1)) << "a failed open is retried";
}

// --- Keys --------------------------------------------------------------------------------

TEST_F(RegistryTest, CreatesOpensAndClosesKeys) {
  ScopedKey key;
  DWORD disposition = 0;
  // The path has three levels, none of which exists yet; the disposition describes the last one.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Software\\Zelvo\\Test", &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_NE(nullptr, key.get());
  // Passing the same ScopedKey closes the first handle before the call, and the key itself is not
  // affected by that.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Software\\Zelvo\\Test", &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Software\\Zelvo", &key)) << "ancestors are created too";

  // A value other than null, so the test can tell that a failed open writes null rather than
  // leaving the variable alone.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Nope", 0, KEY_READ, &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr));

  // The hives are separate trees.
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT}) {
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(hive, u"Software\\Zelvo", &key));
  }

  HKEY handle = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &handle));
  // Predefined keys are constants that the API recognises by value; a handle equal to one of them
  // would be taken for a hive.
  for (HKEY predefined : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
    EXPECT_NE(predefined, handle);
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(handle));
  // The closed value must be recognised as stale here and in the read below, not be followed as a
  // pointer.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(handle)) << "closed twice";
  DWORD value = 0;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegGetDword(handle, nullptr, u"v", &value));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));
  // A pointer that was never handed out as a key must be refused with an error as well.
  int not_a_key = 0;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetDword(reinterpret_cast<HKEY>(&not_a_key), nullptr, u"v", 1));
  for (HKEY predefined : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(predefined));
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Software", &key)) << "the hive is still usable";
}

TEST_F(RegistryTest, SubKeyPathForms) {
  // The mark tells which key a path led to: each success row with a mark must read back the text
  // stored in that key.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"A\\B", u"mark", u"A\\B"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, nullptr, u"mark", u"hive"));
  // The limit applies to one component of a path: 255 units are accepted and 256 are not.
  const std::u16string longest(255, u'x');
  const std::u16string too_long(256, u'x');
  struct Case {
    const char16_t* path;
    LONG expected;
    const char16_t* mark;  // what the opened key holds
  };
  // One trailing backslash is tolerated, while a leading one, a doubled one or a lone one is an
  // error. Null and the empty string both mean the parent key itself.
  const Case kCases[] = {
      {u"A\\B", ERROR_SUCCESS, u"A\\B"},
      {u"a\\b\\", ERROR_SUCCESS, u"A\\B"},
      {nullptr, ERROR_SUCCESS, u"hive"},
      {u"", ERROR_SUCCESS, u"hive"},
      {u"\\A\\B", ERROR_INVALID_PARAMETER, nullptr},
      {u"A\\\\B", ERROR_INVALID_PARAMETER, nullptr},
      {u"A\\B\\\\", ERROR_INVALID_PARAMETER, nullptr},
      {u"\\", ERROR_INVALID_PARAMETER, nullptr},
      {longest.c_str(), ERROR_SUCCESS, nullptr},
      {too_long.c_str(), ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path ? Narrow(c.path) : "(null)");
    ScopedKey created;
    // Create runs before Open, so the row with the longest name finds its key when it is opened.
    // That key is new and holds no value, hence its null mark.
    EXPECT_EQ(c.expected, Create(HKEY_CURRENT_USER, c.path, &created));
    ScopedKey opened;
    EXPECT_EQ(c.expected, Open(HKEY_CURRENT_USER, c.path, &opened));
    if (c.mark) {
      EXPECT_EQ(c.mark, GetString(opened.get(), nullptr, u"mark"));
    }
  }
  // A heap handle with an empty sub-key gives another handle on the same key.
  ScopedKey a, same;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"A\\B", &a));
  ASSERT_EQ(ERROR_SUCCESS, Open(a.get(), u"", &same));
  // Two opens of one key give two handles, and each has to be closed on its own.
  EXPECT_NE(a.get(), same.get());
  EXPECT_EQ(u"A\\B", GetString(same.get(), nullptr, u"mark"));
}

// Lookup ignores case beyond ASCII too, as the rows with German and Greek letters show, while
// enumeration gives back the spelling used when the name was first stored.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  struct Case {
    const char16_t* key;
    const char16_t* key_other_case;
    const char16_t* value;
    const char16_t* value_other_case;
  };
  const Case kCases[] = {
      {u"MyApp", u"MYAPP", u"Color", u"cOLOR"},
      {u"\u00c4rger", u"\u00e4RGER", u"Gr\u00f6\u00dfe", u"GR\u00d6\u00dfE"},
      {u"\u03a3\u03bf\u03c6\u03af\u03b1", u"\u03c3\u039f\u03a6\u038a\u0391", u"\u0394", u"\u03b4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.key));
    // The parent's spelling differs between the two paths as well, so folding is checked at both
    // levels.
    const std::u16string path = u"Case\\"s + c.key;
    const std::u16string other_path = u"CASE\\"s + c.key_other_case;
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, path.c_str(), c.value, 1));
    DWORD value = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, other_path.c_str(), c.value_other_case, &value));
    EXPECT_EQ(1u, value);

    ScopedKey key;
    DWORD disposition = 0;
    // If folding failed, this would create a second key beside the first and report
    // REG_CREATED_NEW_KEY.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, other_path.c_str(), &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    // Writing under another spelling replaces the value and keeps its first spelling.
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(key.get(), nullptr, c.value_other_case, 2));
    // Exactly one name must be left: a second entry would mean that the write under the other
    // spelling added a value instead of replacing it.
    EXPECT_EQ(std::vector<std::u16string>{c.value}, ValueNames(key.get()));
    EXPECT_EQ(ERROR_SUCCESS, RegGetDword(key.get(), nullptr, c.value, &value));
    EXPECT_EQ(2u, value);
  }
  ScopedKey parent;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"case", &parent));
  std::vector<std::u16string> keys = SubKeys(parent.get());
  // Three cases give three keys although each was addressed in two spellings; the search below is
  // exact and so checks that the first spelling was kept.
  EXPECT_EQ(3u, keys.size());
  for (const Case& c : kCases)
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), c.key)) << Narrow(c.key);
}

// --- Values ------------------------------------------------------------------------------

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTripByteForByte) {
  struct Case {
    const char16_t* name;
    DWORD type;
    Bytes data;
  };
  // The s suffix keeps embedded and trailing nulls in the literals. The rows include strings
  // without a terminator and values of zero bytes, which must come back as they were and not be
  // completed or dropped.
  const Case kCases[] = {
      {u"sz", REG_SZ, BytesOf(u"hello\0"s)},
      {u"sz without terminator", REG_SZ, BytesOf(u"raw"s)},
      {u"sz empty", REG_SZ, BytesOf(u"\0"s)},
      {u"expand", REG_EXPAND_SZ, BytesOf(u"%HOME%\\docs\0"s)},
      {u"multi", REG_MULTI_SZ, BytesOf(u"one\0two\0\0"s)},
      {u"dword", REG_DWORD, BytesOf(0xDEADBEEFu)},
      {u"binary", REG_BINARY, Bytes{0, 1, 0, 0xFF, 0x80}},
      {u"binary empty", REG_BINARY, Bytes{}},
      {u"none", REG_NONE, Bytes{}},
      {u"big", REG_BINARY, Bytes(100000, 0xA5)},
  };
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, u"Types", &key));
  for (const Case& c : kCases) ASSERT_EQ(ERROR_SUCCESS, SetBytes(key.get(), c.name, c.type, c.data));

  // The second pass reads through a new connection, so it shows that the values reached the file.
  // The key handle is kept across the reopening.
  for (bool reopened : {false, true}) {
    if (reopened) RegistryReopen();
    for (const Case& c : kCases) {
      SCOPED_TRACE(Narrow(c.name) + (reopened ? " after reopening" : ""));
      // Starts at 99, which no row uses, so an output that was not written cannot pass as a match.
      DWORD type = 99;
      Bytes data;
      ASSERT_EQ(ERROR_SUCCESS, Query(key.get(), c.name, &type, &data));
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.data, data);
    }
  }
  // Enumeration hands out the same bytes.
  for (DWORD i = 0;; ++i) {
    char16_t name[64];
    DWORD name_size = 64, type = 99;
    // Twice the size of the largest row, 100000 bytes, so this loop never meets ERROR_MORE_DATA
    // for data.
    Bytes data(200000);
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegEnumValue(key.get(), i, name, &name_size, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    data.resize(size);
    const std::u16string found(name, name_size);
    // Enumeration follows the order of names and not that of the table, so the matching row is
    // looked up by name.
    auto c =
        std::find_if(std::begin(kCases), std::end(kCases), [&](const Case& c) { return found == c.name; });
    ASSERT_NE(std::end(kCases), c) << Narrow(found);
    EXPECT_EQ(c->type, type) << Narrow(found);
    EXPECT_EQ(c->data, data) << Narrow(found);
  }
}

// Null and the empty string are two ways to name the same value: what is written with one is read,
// replaced or found missing with the other.
TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Default", &key));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(key.get(), nullptr, REG_SZ, BytesOf(u"first\0"s)));
  EXPECT_EQ(u"first", GetString(key.get(), nullptr, u""));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(key.get(), u"", REG_SZ, BytesOf(u"second\0"s)));
  EXPECT_EQ(u"second", GetString(key.get(), nullptr, nullptr));
  // The second write replaced the first, so the listing holds one entry, and its name is empty.
  EXPECT_EQ(std::vector<std::u16string>{u""}, ValueNames(key.get()));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValue(key.get(), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key.get(), u""));
}

TEST_F(RegistryTest, QueryValueFollowsTheBufferProtocol) {
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Buffers", &key));
  const Bytes stored = BytesOf(u"twelve\0"s);  // 14 bytes
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(key.get(), u"v", REG_SZ, stored));

  // Passing a size without a buffer is a question about the size, not an attempt to read into zero
  // bytes; it succeeds instead of giving ERROR_MORE_DATA.
  DWORD type = 0, size = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key.get(), u"v", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(stored.size(), size);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key.get(), u"v", nullptr, nullptr, nullptr, nullptr))
      << "asks only whether the value exists";

  struct Case {
    DWORD buffer;
    LONG expected;
  };
  // A buffer of 13 bytes is one short of the 14 stored, and 14 fits exactly. Size 0 with a real
  // buffer is treated as too small, unlike a null buffer.
  const Case kCases[] = {
      {0, ERROR_MORE_DATA}, {13, ERROR_MORE_DATA}, {14, ERROR_SUCCESS}, {64, ERROR_SUCCESS}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buffer);
    // The real buffer has 64 bytes in each case; only the size passed to the call changes.
    Bytes buffer(64, 0xEE);
    DWORD buffer_size = c.buffer;
    type = 0;
    EXPECT_EQ(c.expected, RegQueryValueEx(key.get(), u"v", nullptr, &type, buffer.data(), &buffer_size));
    EXPECT_EQ(stored.size(), buffer_size) << "the size needed, or the size written";
    EXPECT_EQ(REG_SZ, type);
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), buffer.begin()));
    }
  }

  Bytes buffer(64);
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueEx(key.get(), u"v", nullptr, &type, buffer.data(), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueEx(key.get(), u"missing", nullptr, &type, nullptr, &size));
  // Null data is valid only with size 0: four bytes from nowhere are refused, while the empty
  // value on the next line is stored.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueEx(key.get(), u"w", 0, REG_BINARY, nullptr, 4));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueEx(key.get(), u"w", 0, REG_BINARY, nullptr, 0));
  // One unit above the longest value name allowed, 16383.
  const std::u16string too_long(16384, u'n');
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetDword(key.get(), nullptr, too_long.c_str(), 1));
}

TEST_F(RegistryTest, EnumerationIsOrderedByFoldedNameAndBounded) {
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Enum", &key));
  // Created out of order and in mixed case. Sorting by plain code units would give ALPHA, Gamma,
  // beta, because capital letters come before small ones; folding puts beta second.
  for (const char16_t* name : {u"beta", u"Gamma", u"ALPHA"}) {
    ScopedKey child;
    ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, &child));
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(key.get(), nullptr, name, 7));
  }
  const std::vector<std::u16string> expected = {u"ALPHA", u"beta", u"Gamma"};
  EXPECT_EQ(expected, SubKeys(key.get()));
  EXPECT_EQ(expected, ValueNames(key.get()));

  // "Gamma" is index 2: five characters need a buffer of six.
  struct Case {
    DWORD buffer;
    LONG expected;
    DWORD size_after;
  };
  // The size means two things afterwards. On success it is the length without the terminator, 5
  // for "Gamma"; when the buffer is short it is the capacity needed with the terminator, 6.
  const Case kCases[] = {{6, ERROR_SUCCESS, 5}, {5, ERROR_MORE_DATA, 6}, {1, ERROR_MORE_DATA, 6}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buffer);
    char16_t name[8];
    DWORD size = c.buffer;
    EXPECT_EQ(c.expected, RegEnumKeyEx(key.get(), 2, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.size_after, size);
    // The key enumeration has overwritten size, so the capacity is set again before the same check
    // on values.
    size = c.buffer;
    EXPECT_EQ(c.expected, RegEnumValue(key.get(), 2, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.size_after, size);
    if (c.expected == ERROR_SUCCESS) {
      // Builds the string without a length, so it also checks that the terminator was written.
      EXPECT_EQ(u"Gamma"s, std::u16string(name));
    }
  }

  char16_t name[8];
  DWORD size = 8;
  // Three entries have indexes 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyEx(key.get(), 3, name, &size, nullptr, nullptr, nullptr, nullptr));
  size = 8;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValue(key.get(), 3, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegEnumKeyEx(key.get(), 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegEnumValue(key.get(), 0, name, nullptr, nullptr, nullptr, nullptr, nullptr));

  // A short data buffer: the name is given, with the size the data needs.
  size = 8;
  // Two bytes cannot hold the four of a REG_DWORD, while the name buffer is large enough; only the
  // data part is short.
  BYTE data[2];
  DWORD data_size = sizeof(data), type = 0;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValue(key.get(), 0, name, &size, nullptr, &type, data, &data_size));
  EXPECT_EQ(u"ALPHA"s, std::u16string(name, size));
  EXPECT_EQ(4u, data_size);
  EXPECT_EQ(REG_DWORD, type);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndMeasures) {
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Info", &key));
  // All start at 9, so an output left untouched would make the sum of a new, empty key differ from
  // 0.
  DWORD sub_keys = 9, max_sub_key = 9, values = 9, max_value_name = 9, max_value = 9;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, &sub_keys, &max_sub_key,
                                           nullptr, &values, &max_value_name, &max_value, nullptr, nullptr));
  EXPECT_EQ(0u, sub_keys + max_sub_key + values + max_value_name + max_value);

  ScopedKey child;
  // "\U0001D11E" is two UTF-16 units; lengths count units, as buffers do.
  ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), u"\U0001D11Eab", &child));
  // One open target serves for three keys: each Create closes the handle of the one before, and
  // the keys stay.
  ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), u"z", &child));
  ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), u"z\\deeper\\still", &child));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(key.get(), nullptr, u"\u00e9t\u00e9", u"0123456789"));  // 22 bytes
  // The default value counts as a value too, which makes two, although its empty name adds nothing
  // to the longest name length.
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(key.get(), nullptr, nullptr, 1));
  char16_t class_name[4] = u"xyz";
  DWORD class_size = 4, max_class = 9, security = 9;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryInfoKey(key.get(), class_name, &class_size, nullptr, &sub_keys, &max_sub_key, &max_class,
                            &values, &max_value_name, &max_value, &security, nullptr));
  EXPECT_EQ(2u, sub_keys) << "direct sub-keys only";
  // The longest sub-key name has four units: two for the character outside the basic plane and two
  // for "ab". "deeper" is longer but lies one level further down.
  EXPECT_EQ(4u, max_sub_key);
  EXPECT_EQ(2u, values);
  EXPECT_EQ(3u, max_value_name);
  // Ten digits and the terminator are 11 units, or 22 bytes, more than the 4 bytes of the DWORD.
  EXPECT_EQ(22u, max_value);
  // Class names are reported as empty: the size becomes 0 and the buffer, filled with "xyz"
  // before, is terminated at its start.
  EXPECT_EQ(0u, class_size);
  EXPECT_EQ(u'\0', class_name[0]);
  EXPECT_EQ(0u, max_class);
}

// --- Deleting ----------------------------------------------------------------------------

TEST_F(RegistryTest, DeletesValuesAndKeys) {
  // Writing a value creates the missing keys on the way, so this one call sets up the three
  // levels.
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Del\\Parent\\Leaf", u"Value", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Del\\Parent", u"Kept", 1));
  ScopedKey leaf;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Del\\Parent\\Leaf", &leaf));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValue(leaf.get(), u"VALUE"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(leaf.get(), u"Value"));

  struct Case {
    HKEY key;
    const char16_t* sub_key;
    LONG expected;
  };
  // Each row is refused for a different reason, and none may change anything; the check of Kept
  // after the loop confirms it for the key with a sub-key.
  const Case kCases[] = {
      {HKEY_CURRENT_USER, u"Del\\Parent", ERROR_ACCESS_DENIED},  // has a sub-key
      {HKEY_CURRENT_USER, u"Del\\Missing", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, nullptr, ERROR_ACCESS_DENIED},  // a hive
      {HKEY_CLASSES_ROOT, u"", ERROR_ACCESS_DENIED},
      {HKEY_CURRENT_USER, u"\\Del", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sub_key ? Narrow(c.sub_key) : "(null)");
    EXPECT_EQ(c.expected, RegDeleteKey(c.key, c.sub_key));
  }
  DWORD value = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, u"Del\\Parent", u"Kept", &value))
      << "refusal kept all";

  // RegDeleteKey does not descend, so the leaf has to go before its parent. Values do not stand in
  // the way: Parent still holds Kept when it is deleted.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CURRENT_USER, u"del\\parent\\LEAF"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CURRENT_USER, u"Del\\Parent"));
  ScopedKey key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, u"Del\\Parent", &key));

  // An empty sub-key deletes the open key itself.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Del\\Self", &key));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(key.get(), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, u"Del\\Self", &key));
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelow) {
  // A deep chain and a wide level, with values everywhere.
  std::u16string deep = u"Tree";
  // A chain of 100 levels checks that the deletion copes with depth, and the 50 siblings made
  // below check a wide level.
  for (int i = 0; i < 100; ++i) deep += u"\\level" + Utf8ToUtf16(std::to_string(i));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, deep.c_str(), u"v", 1));
  for (int i = 0; i < 50; ++i) {
    std::u16string wide = u"Tree\\wide\\k" + Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, wide.c_str(), u"v", i));
  }
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Tree", u"own", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Sibling", u"v", 1));

  ScopedKey tree;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Tree", &tree));
  // A null sub-key empties the key and keeps it.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(tree.get(), nullptr));
  // Sub-keys and values must both be gone, including the value "own" that sat on the key itself.
  EXPECT_TRUE(SubKeys(tree.get()).empty());
  EXPECT_TRUE(ValueNames(tree.get()).empty());
  ScopedKey key;
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Tree", &key));

  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Tree\\a\\b", u"v", 1));
  // With a sub-key named, the key itself goes along with its content, and the name is matched
  // without case.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, u"TREE"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, u"Tree", &key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTree(HKEY_CURRENT_USER, u"Tree"));
  // The neighbouring key shows that the deletion stayed inside its own tree.
  EXPECT_EQ(std::vector<std::u16string>{u"Sibling"}, SubKeys(HKEY_CURRENT_USER));

  // Recreated under the same name, the key starts empty.
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Tree", &key));
  // Leftover rows of the deleted tree would show up here if they could attach themselves to a new
  // key of the same name.
  EXPECT_TRUE(SubKeys(key.get()).empty());
  EXPECT_TRUE(ValueNames(key.get()).empty());
}

// A handle follows the identity of its key, not the path. Once the key is gone the calls in the
// table must say so, even though a key of the same name exists again.
TEST_F(RegistryTest, HandleOfADeletedKeyReportsKeyDeleted) {
  ScopedKey doomed;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Doomed", &doomed));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(doomed.get(), nullptr, u"v", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, u"Doomed"));
  // The name is taken again by a new key; the old handle still names the deleted one.
  ScopedKey again;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Doomed", &again, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);

  // A plain copy for the lambdas; doomed still owns the handle until it is released at the end.
  HKEY key = doomed.get();
  struct Case {
    const char* call;
    std::function<LONG()> run;
  };
  char16_t name[32];
  DWORD size = 32, value = 0;
  ScopedKey child;
  // The lambdas capture by reference and share size, value, name and child, so they run one after
  // another and size is set back before each.
  const Case kCases[] = {
      {"RegQueryValueEx", [&] { return RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr, &size); }},
      {"RegSetValueEx", [&] { return RegSetDword(key, nullptr, u"v", 2); }},
      {"RegGetDword", [&] { return RegGetDword(key, nullptr, u"v", &value); }},
      {"RegDeleteValue", [&] { return RegDeleteValue(key, u"v"); }},
      {"RegEnumKeyEx", [&] { return RegEnumKeyEx(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr); }},
      {"RegEnumValue", [&] { return RegEnumValue(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr); }},
      {"RegCreateKeyEx", [&] { return Create(key, u"child", &child); }},
      {"RegOpenKeyEx", [&] { return Open(key, nullptr, &child); }},
      {"RegDeleteKey", [&] { return RegDeleteKey(key, nullptr); }},
      {"RegDeleteTree", [&] { return RegDeleteTree(key, nullptr); }},
      {"RegQueryInfoKey",
       [&] {
         return RegQueryInfoKey(key, nullptr, nullptr, nullptr, &value, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    size = 32;
    EXPECT_EQ(ERROR_KEY_DELETED, c.run());
  }
  EXPECT_TRUE(ValueNames(again.get()).empty()) << "nothing leaked into the new key";
  // Release() keeps the destructor from closing the handle a second time after this explicit
  // close.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(doomed.Release())) << "a deleted key's handle still closes";
}

// --- Convenience forms -------------------------------------------------------------------

TEST_F(RegistryTest, StringAndDwordForms) {
  struct Case {
    std::u16string text;
  };
  // The text with an embedded null shows that a string's length comes from the stored size and not
  // from the first null; only the terminator at the end is taken off when reading.
  const Case kCases[] = {{u""}, {u"plain"}, {u"with\0null"s}, {u"\u00fcnic\u00f8de \U0001F600"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.text));
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Forms\\Strings", u"s", c.text));
    // Starts with other text, so that reading the empty string has to clear it.
    std::u16string read = u"stale";
    EXPECT_EQ(ERROR_SUCCESS, RegGetString(HKEY_CURRENT_USER, u"Forms\\Strings", u"s", &read));
    EXPECT_EQ(c.text, read);
    // Stored as REG_SZ with one terminator.
    ScopedKey key;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Forms\\Strings", &key));
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(ERROR_SUCCESS, Query(key.get(), u"s", &type, &data));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(BytesOf(c.text + u'\0'), data);
  }

  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Forms", u"d", 0xFFFFFFFFu));
  DWORD number = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, u"Forms", u"d", &number));
  EXPECT_EQ(0xFFFFFFFFu, number);

  ScopedKey forms;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Forms", &forms));
  // Values the string and DWORD setters would not produce are stored as raw bytes, to see what the
  // getters make of them.
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(forms.get(), u"expand", REG_EXPAND_SZ, BytesOf(u"%HOME%\0"s)));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(forms.get(), u"unterminated", REG_SZ, BytesOf(u"abc"s)));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(forms.get(), u"binary4", REG_BINARY, BytesOf(7u)));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(forms.get(), u"short dword", REG_DWORD, Bytes{1, 2}));
  EXPECT_EQ(u"%HOME%", GetString(forms.get(), nullptr, u"expand")) << "not expanded";
  EXPECT_EQ(u"abc", GetString(forms.get(), nullptr, u"unterminated"));

  // as_string selects the getter: true reads through RegGetString, false through RegGetDword.
  struct Mismatch {
    const char16_t* name;
    bool as_string;
  };
  // Type and size both count. "binary4" has the right four bytes but the wrong type, and "short
  // dword" has the right type but only two bytes.
  const Mismatch kMismatches[] = {
      {u"d", true}, {u"binary4", true}, {u"expand", false}, {u"binary4", false}, {u"short dword", false}};
  for (const Mismatch& m : kMismatches) {
    SCOPED_TRACE(Narrow(m.name));
    std::u16string text;
    EXPECT_EQ(ERROR_INVALID_DATA, m.as_string ? RegGetString(forms.get(), nullptr, m.name, &text)
                                              : RegGetDword(forms.get(), nullptr, m.name, &number));
  }

  std::u16string text;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetString(HKEY_CURRENT_USER, u"Forms\\Missing", u"s", &text));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetString(HKEY_CURRENT_USER, u"Forms", u"missing", &text));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetDword(HKEY_CURRENT_USER, u"Forms", u"missing", &number));
  // The value exists with a usable type in the DWORD case, so the error comes from the null output
  // pointer alone.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegGetString(HKEY_CURRENT_USER, u"Forms", u"d", nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegGetDword(HKEY_CURRENT_USER, u"Forms", u"d", nullptr));
}

// --- HKEY_CLASSES_ROOT -------------------------------------------------------------------

constexpr const char16_t* kMachineClasses = u"Software\\Classes";
// The same path as the machine's; the two sides differ in the hive they are used with,
// HKEY_CURRENT_USER here.
constexpr const char16_t* kUserClasses = u"Software\\Classes";

// Returns a new string, so a c_str() taken from the result is valid only within the statement that
// calls it.
std::u16string Under(const char16_t* classes, const char16_t* path) {
  return classes + u"\\"s + path;
}

// HKEY_CLASSES_ROOT is a view over Software\Classes of two hives. The user's side is asked first
// for each single value, so a user's key hides the machine's values of the same name but not the
// others.
TEST_F(RegistryTest, ClassesRootReadsTheUsersKeyFirst) {
  const std::u16string clsid = u"CLSID\\{A}";
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, Under(kMachineClasses, clsid.c_str()).c_str(),
                                        nullptr, u"machine"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, clsid.c_str()).c_str(),
                                       u"OnlyMachine", 5));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetString(HKEY_CURRENT_USER, Under(kUserClasses, clsid.c_str()).c_str(), nullptr, u"user"));

  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"clsid\\{a}", &key));
  // Runs the same checks twice: from the hive with the full path, and from an open handle with a
  // null sub-key.
  for (HKEY base : {HKEY_CLASSES_ROOT, key.get()}) {
    const char16_t* sub = base == HKEY_CLASSES_ROOT ? clsid.c_str() : nullptr;
    EXPECT_EQ(u"user", GetString(base, sub, nullptr));
    DWORD value = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegGetDword(base, sub, u"OnlyMachine", &value)) << "a value the user lacks";
    EXPECT_EQ(5u, value);
  }

  // Without the user's key the machine's shows, through the handle already open too.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CURRENT_USER, Under(kUserClasses, clsid.c_str()).c_str()));
  // The handle was opened while both sides existed and must now fall back to the remaining one, so
  // it cannot be tied to the user's key alone.
  EXPECT_EQ(u"machine", GetString(key.get(), nullptr, nullptr));
  EXPECT_EQ(u"machine", GetString(HKEY_CLASSES_ROOT, clsid.c_str(), nullptr));

  ScopedKey missing;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CLASSES_ROOT, u"CLSID\\{B}", &missing));
  // With the machine's key gone too, the handle has nothing left to read, and only now does it
  // report a deleted key.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_LOCAL_MACHINE, Under(kMachineClasses, clsid.c_str()).c_str()));
  DWORD size = 0;
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueEx(key.get(), nullptr, nullptr, nullptr, nullptr, &size))
      << "gone from both sides";
}

TEST_F(RegistryTest, ClassesRootEnumeratesTheUnion) {
  for (const char16_t* name : {u"Alpha", u"beta", u"Gamma"}) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, name).c_str(), u"m", 1));
  }
  // "BETA" collides with the machine's "beta", while "Delta" is new; the values below repeat the
  // pattern with "b" over "B".
  for (const char16_t* name : {u"BETA", u"Delta"}) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, Under(kUserClasses, name).c_str(), u"u", 1));
  }
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, kMachineClasses, u"a", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, kMachineClasses, u"B", 2));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, kUserClasses, u"b", 3));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, kUserClasses, u"c", 4));

  // Three machine keys and two user keys with one name in common give four entries. The shared one
  // shows the user's spelling, and the merged list is sorted by folded name rather than one side
  // after the other.
  EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"BETA", u"Delta", u"Gamma"}), SubKeys(HKEY_CLASSES_ROOT));
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"b", u"c"}), ValueNames(HKEY_CLASSES_ROOT));
  DWORD value = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CLASSES_ROOT, nullptr, u"B", &value));
  // The name is asked for in the machine's spelling, yet the user's value 3 is returned and not
  // the machine's 2.
  EXPECT_EQ(3u, value);
  DWORD sub_keys = 0, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &sub_keys, nullptr,
                                           nullptr, &values, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(4u, sub_keys);
  EXPECT_EQ(3u, values);

  // A key open through the view merges its own sub-keys and values the same way.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, u"beta\\x").c_str(), u"m", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, Under(kUserClasses, u"beta\\Y").c_str(), u"u", 1));
  ScopedKey beta;
  // Matches "beta" of the machine and "BETA" of the user at once; the handle merges the children
  // and values of both.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"Beta", &beta));
  EXPECT_EQ((std::vector<std::u16string>{u"x", u"Y"}), SubKeys(beta.get()));
  EXPECT_EQ((std::vector<std::u16string>{u"m", u"u"}), ValueNames(beta.get()));

  // With neither side present the view is empty, not an error.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_LOCAL_MACHINE, u"Software"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, u"Software"));
  EXPECT_TRUE(SubKeys(HKEY_CLASSES_ROOT).empty());
  EXPECT_TRUE(ValueNames(HKEY_CLASSES_ROOT).empty());
}

// A write through the view lands on one side. It goes to the user's key if the user has one, else
// to the machine's; a new key goes to the user only when its parent exists there and not on the
// machine's side.
TEST_F(RegistryTest, ClassesRootRoutesWrites) {
  // Existing keys: only the machine's, both, only the user's.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, u"MachineOnly").c_str(), u"x", 0));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, u"Both").c_str(), u"x", 0));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, Under(kUserClasses, u"Both").c_str(), u"x", 0));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, Under(kUserClasses, u"UserOnly").c_str(), u"x", 0));

  struct Case {
    const char16_t* path;  // below HKEY_CLASSES_ROOT
    bool to_user;
  };
  const Case kCases[] = {
      {u"MachineOnly", false},        {u"both", true},         {u"UserOnly", true},
      {u"New\\Key", false},                                     // nowhere yet
      {u"UserOnly\\Child", true},                               // below a key only the user has
      {u"MachineOnly\\Child", false}, {u"Both\\Child", false},  // both hold the parent
  };
  // The rows share one registry and run in order, so keys written by earlier rows exist for the
  // later ones.
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.path));
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, c.path, u"w", u"written"));
    std::u16string text;
    // Reads each hive directly, past the view, and expects the value on exactly one side.
    EXPECT_EQ(c.to_user ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
              RegGetString(HKEY_CURRENT_USER, Under(kUserClasses, c.path).c_str(), u"w", &text));
    EXPECT_EQ(c.to_user ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS,
              RegGetString(HKEY_LOCAL_MACHINE, Under(kMachineClasses, c.path).c_str(), u"w", &text));

    // The same through an open handle of the view and RegCreateKeyEx / RegSetValueEx.
    ScopedKey key;
    DWORD disposition = 0;
    // The string write above has already created the key where it was missing, so this finds it
    // existing in all rows.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CLASSES_ROOT, c.path, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key.get(), u"h", REG_DWORD, BytesOf(1u)));
    DWORD value = 0;
    EXPECT_EQ(c.to_user ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
              RegGetDword(HKEY_CURRENT_USER, Under(kUserClasses, c.path).c_str(), u"h", &value));
    EXPECT_EQ(c.to_user ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS,
              RegGetDword(HKEY_LOCAL_MACHINE, Under(kMachineClasses, c.path).c_str(), u"h", &value));
  }
}

// With neither Classes key present, a write through the view has no user's key to prefer and must
// create the machine's side.
TEST_F(RegistryTest, ClassesRootWritesOnAFreshRegistryGoToTheMachine) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, nullptr, u"root", u"v"));
  ScopedKey key;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CLASSES_ROOT, u"CLSID\\{C}\\InprocServer32", &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(key.get(), nullptr, nullptr, u"/lib/x.so"));
  EXPECT_EQ(u"v", GetString(HKEY_LOCAL_MACHINE, kMachineClasses, u"root"));
  EXPECT_EQ(u"/lib/x.so",
            GetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{C}\\InprocServer32", nullptr));
  ScopedKey user;
  // The user's side must not come into being as a by-product, since from then on it would take
  // part in reads and in the routing of writes.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, kUserClasses, &user));
}

// Deletion differs from writing: it applies to both sides, because removing only the user's entry
// would bring the machine's back into view.
TEST_F(RegistryTest, ClassesRootDeletesFromBothSides) {
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(hive, u"Software\\Classes\\Gone", u"v", 1));
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(hive, u"Software\\Classes\\Tree\\Sub", u"v", 1));
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(hive, u"Software\\Classes\\Values", u"v", 1));
  }
  // Only the machine's side has a sub-key here, so the user's key could be deleted if the sides
  // were treated separately.
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Guarded\\Sub", u"v", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Software\\Classes\\Guarded", u"v", 1));

  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CLASSES_ROOT, u"Gone"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CLASSES_ROOT, u"Tree"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(HKEY_CLASSES_ROOT, u"nothing"));
  ScopedKey values;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"Values", &values));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValue(values.get(), u"V"));
  // Already missing after a single deletion, which shows that the first call removed the value
  // from both hives.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(values.get(), u"v"));
  // One side having a sub-key refuses the whole deletion.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(HKEY_CLASSES_ROOT, u"Guarded"));

  // Looks at each hive on its own, since the view could not show which side still holds something.
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    SCOPED_TRACE(hive == HKEY_LOCAL_MACHINE ? "machine" : "user");
    ScopedKey key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(hive, u"Software\\Classes\\Gone", &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(hive, u"Software\\Classes\\Tree", &key));
    ASSERT_EQ(ERROR_SUCCESS, Open(hive, u"Software\\Classes\\Values", &key));
    EXPECT_TRUE(ValueNames(key.get()).empty());
    EXPECT_EQ(ERROR_SUCCESS, Open(hive, u"Software\\Classes\\Guarded", &key));
  }
}

// --- Concurrency -------------------------------------------------------------------------

// --- The build's classes -----------------------------------------------------------------

// What a program of a build sees with ZELVO_REGISTRY unset. It runs in a copy of this test
// program placed in the bin folder of a build folder of the parent test's own, whose
// registry.db the parent filled (ProgramsOfABuildReadItsClassesWithoutZelvoRegistry).
TEST(RegistryBuildClassesChild, DISABLED_ReadsTheBuildsClassesAndKeepsTheUsersSettings) {
  // Needs the environment its parent test prepares: XDG_CONFIG_HOME set and ZELVO_REGISTRY unset.
  // The DISABLED_ prefix keeps it out of ordinary runs, and the parent asks for it by name.
  const char* config = getenv("XDG_CONFIG_HOME");
  ASSERT_NE(nullptr, config);
  ASSERT_EQ(nullptr, getenv("ZELVO_REGISTRY"));
  RegistryReopen();
  const std::string user_registry = std::string(config) + "/zelvo/registry.db";
  EXPECT_EQ(user_registry, RegistryPath()) << "settings live in the user's registry";
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetString(HKEY_CURRENT_USER, Under(kUserClasses, u"CLSID\\{S}\\InprocServer32").c_str(), nullptr,
                         u"/user/libS.so"));

  struct Case {
    const char16_t* sub_key;
    std::u16string expected;
  };
  // Expected texts that start with /build come from the file the parent filled. {S} is registered
  // in both registries, and "<error 2>" is what GetString makes of ERROR_FILE_NOT_FOUND.
  const Case kCases[] = {
      {u"CLSID\\{B}\\InprocServer32", u"/build/libB.so"},
      {u"clsid\\{b}\\inprocserver32", u"/build/libB.so"},
      {u"CLSID\\{S}\\InprocServer32", u"/user/libS.so"},  // the user's class wins
      {u"CLSID\\{U}\\InprocServer32", u"/build/libU.so"},  // the build's user side
      {u"CLSID\\{none}\\InprocServer32", u"<error 2>"},
      {u".zkb", u"T.Type"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.sub_key));
    EXPECT_EQ(c.expected, GetString(HKEY_CLASSES_ROOT, c.sub_key, nullptr));
  }
  DWORD mark = 0;
  // The DWORD was stored with the build's class, so the fallback must serve this form as well as
  // strings.
  EXPECT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CLASSES_ROOT, u"CLSID\\{B}", u"SafeForContent", &mark));
  EXPECT_EQ(1u, mark);

  // A key the user's registry holds finds the build's keys below it by their path.
  ScopedKey clsid;
  // CLSID exists in the user's registry because {S} was written there, while {B} exists only in
  // the build's, so the lookup has to cross over below an open key.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"CLSID", &clsid));
  EXPECT_EQ(u"/build/libB.so", GetString(clsid.get(), u"{B}\\InprocServer32", nullptr));
  ScopedKey server;
  ASSERT_EQ(ERROR_SUCCESS, Open(clsid.get(), u"{B}\\InprocServer32", &server));
  EXPECT_EQ(u"/build/libB.so", GetString(server.get(), nullptr, nullptr));

  // A key only the build holds opens there: listed, read, never written.
  ScopedKey handlers;
  // Nothing of T.Type is in the user's registry at this point, so the whole path is found in the
  // build's.
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"T.Type\\shellex\\PropertySheetHandlers", &handlers));
  EXPECT_EQ((std::vector<std::u16string>{u"{P1}", u"{P2}"}), SubKeys(handlers.get()));
  DWORD sub_keys = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKey(handlers.get(), nullptr, nullptr, nullptr, &sub_keys, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(2u, sub_keys);
  ScopedKey type;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, u"T.Type", &type));
  EXPECT_EQ(u"Type T", GetString(type.get(), nullptr, nullptr));
  EXPECT_EQ((std::vector<std::u16string>{u"{P1}", u"{P2}"}),
            SubKeys([&] {
              ScopedKey below;
              EXPECT_EQ(ERROR_SUCCESS, Open(type.get(), u"shellex\\PropertySheetHandlers", &below));
              return below.Release();
            }()));
  // Writing a value, deleting one, emptying the key and creating a child through such a handle
  // must all be refused.
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetBytes(type.get(), u"v", REG_DWORD, BytesOf(DWORD{1})));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValue(type.get(), nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTree(type.get(), nullptr));
  ScopedKey created;
  EXPECT_EQ(ERROR_ACCESS_DENIED, Create(type.get(), u"new", &created));

  // The build's settings are not the user's; the user's go to the user's registry, and so does
  // a class written through HKEY_CLASSES_ROOT, which then wins.
  std::u16string setting;
  // The parent stored this setting as "build" in the build's HKEY_CURRENT_USER. Only classes are
  // taken from the build, so it must not be visible here.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetString(HKEY_CURRENT_USER, u"Software\\ZELVO", u"Setting", &setting));
  EXPECT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO", u"Setting", u"user"));
  EXPECT_EQ(u"user", GetString(HKEY_CURRENT_USER, u"Software\\ZELVO", u"Setting"));
  // The same key by its path from the hive, instead of through the open handle, is writable: the
  // write creates it in the user's registry.
  EXPECT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u"T.Type", nullptr, u"Mine"));
  EXPECT_EQ(u"Mine", GetString(HKEY_CLASSES_ROOT, u"T.Type", nullptr));
  // The handle was opened when only the build had the key, and it must still pick up the user's
  // new value.
  EXPECT_EQ(u"Mine", GetString(type.get(), nullptr, nullptr)) << "the user's registry first, by path";

  // With ZELVO_REGISTRY set that registry alone is read.
  setenv("ZELVO_REGISTRY", user_registry.c_str(), 1);
  RegistryReopen();
  EXPECT_EQ(u"<error 2>", GetString(HKEY_CLASSES_ROOT, u"CLSID\\{B}\\InprocServer32", nullptr));
  ScopedKey missing;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CLASSES_ROOT, u".zkb", &missing));
  // This handle belongs to the build's registry, which takes no part any more, so it counts as
  // invalid rather than as a deleted key.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegGetDword(handlers.get(), nullptr, u"v", &mark))
      << "a handle belongs to the file it was opened on";
  unsetenv("ZELVO_REGISTRY");
  RegistryReopen();
}

// Fills a registry in a build folder, then runs a copy of this program from that folder's bin,
// once with the folder writable and once read only. The child performs the checks of
// RegistryBuildClassesChild, and this test judges its exit code and what it left in both
// registries.
TEST_F(RegistryTest, ProgramsOfABuildReadItsClassesWithoutZelvoRegistry) {
  // A build folder of the test's own: its registry, and this program copied into its bin.
  const std::string build = folder_ + "/build";
  std::filesystem::create_directories(build + "/bin");
  const std::string program = build + "/bin/registry_probe";
  // The running executable is copied and not linked, so that the child's own location is really
  // inside the build folder.
  std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  {
    // The override lasts for this block: only while it holds do the writes go to the build's
    // registry.
    ScopedEnv registry("ZELVO_REGISTRY", build + "/registry.db");
    RegistryReopen();
    struct Value {
      HKEY root;
      const char16_t* key;
      const char16_t* name;
      std::u16string text;
    };
    const Value kValues[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{B}\\InprocServer32", nullptr, u"/build/libB.so"},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{S}\\InprocServer32", nullptr, u"/build/libS.so"},
        {HKEY_CURRENT_USER, u"Software\\Classes\\CLSID\\{U}\\InprocServer32", nullptr, u"/build/libU.so"},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\.zkb", nullptr, u"T.Type"},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\T.Type", nullptr, u"Type T"},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\T.Type\\shellex\\PropertySheetHandlers\\{P1}", nullptr, u""},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes\\T.Type\\shellex\\PropertySheetHandlers\\{P2}", nullptr, u""},
        {HKEY_CURRENT_USER, u"Software\\ZELVO", u"Setting", u"build"},
    };
    for (const Value& v : kValues) ASSERT_EQ(ERROR_SUCCESS, RegSetString(v.root, v.key, v.name, v.text));
    // Written through the view: {B} exists on the machine's side only, so the mark joins it there.
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CLASSES_ROOT, u"CLSID\\{B}", u"SafeForContent", 1));
    // Drops the connection that did the filling, so no child inherits it; the read-only round
    // counts on no WAL index being left beside the file.
    RegistryReopen();
  }

  // Also from a build folder the user cannot write (another user's build, a read-only file
  // system): the registry, written in WAL mode, has no WAL index beside it and none can be
  // made there. There the folder is mounted read only, in a mount namespace of the child's own.
  bool skipped = false;
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only build folder" : "writable build folder");
    // Each round has a configuration folder of its own, so the second starts without the first
    // one's user registry and the check for that file below stays meaningful.
    const std::string config = folder_ + (read_only ? "/config-ro" : "/config");
    pid_t pid = fork();
    if (pid == 0) {
      // The folder is first bound onto itself because the read-only remount needs a mount point to
      // act on. In its own namespace the child sees the change while the parent's view stays
      // writable.
      if (read_only &&
          (!zelvo::testing::EnterPrivateNamespaces(CLONE_NEWNS) ||
           mount(build.c_str(), build.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           mount(nullptr, build.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
        // 77 stands for a round that cannot be set up here and is told apart from 127, a program
        // that could not be started, and from a failed test.
        _exit(77);
      }
      unsetenv("ZELVO_REGISTRY");
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      // The list ends with a null that has to be cast, since a variadic call would not turn a
      // plain nullptr constant or 0 into a pointer type by itself in general.
      execl(program.c_str(), program.c_str(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=RegistryBuildClassesChild.*", static_cast<char*>(nullptr));
      // Reached only when execl fails, as it does not return on success.
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    const int status = WaitChild(pid);
    if (read_only && status == 77) {
      skipped = true;
      continue;
    }
    EXPECT_EQ(0, status) << "the program in the build folder failed its checks (above)";
    // A test program whose filter matches nothing also exits with 0, so the file the child must
    // have written is asked for as proof that it ran.
    EXPECT_TRUE(std::filesystem::exists(config + "/zelvo/registry.db")) << "the checks did not run";

    // The build's registry is as it was: the user's writes went to the user's.
    ScopedEnv registry("ZELVO_REGISTRY", build + "/registry.db");
    RegistryReopen();
    EXPECT_EQ(u"build", GetString(HKEY_CURRENT_USER, u"Software\\ZELVO", u"Setting"));
    EXPECT_EQ(u"Type T", GetString(HKEY_CLASSES_ROOT, u"T.Type", nullptr));
    RegistryReopen();
  }
  // Comes after the loop, so the writable round has been checked in full before the test is marked
  // as skipped.
  if (skipped) GTEST_SKIP() << "no mount namespace of a test's own here for the read-only build folder";
}

TEST_F(RegistryTest, ThreadsShareTheConnection) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's number is captured by value because the loop changes it; failures is shared and
    // therefore atomic.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kWrites; ++i) {
        std::u16string name = Utf8ToUtf16("t" + std::to_string(t) + "_" + std::to_string(i));
        ScopedKey key;
        // All threads create the same key at once, and each gets a handle of its own to it.
        if (Create(HKEY_CURRENT_USER, u"Threads", &key) != ERROR_SUCCESS) ++failures;
        // The names carry thread and index, such as t2_17, so no thread overwrites another's value
        // and the reading below must return its own number.
        if (RegSetDword(key.get(), nullptr, name.c_str(), i) != ERROR_SUCCESS) ++failures;
        DWORD value = 0;
        if (RegGetDword(key.get(), nullptr, name.c_str(), &value) != ERROR_SUCCESS || value != DWORD(i))
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  DWORD values = 0;
  ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Threads", &key));
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &values, nullptr, nullptr, nullptr, nullptr));
  // 4 threads with 50 distinct names each must leave 200 values; a smaller count would mean that a
  // write reported as successful was lost.
  EXPECT_EQ(DWORD(kThreads * kWrites), values);
}

// A child inherits the parent's connection when the parent had one open at fork() time, and
// starts without one when the parent reopened first; both must reach the same file safely.
TEST_F(RegistryTest, WritesOfAnotherProcessAreSeenAndHandlesStayValid) {
  for (bool reopen_before_fork : {false, true}) {
    SCOPED_TRACE(reopen_before_fork ? "no connection at fork" : "connection inherited");
    // Empties the hive, so the second round does not find keys and values of the first.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Shared", u"parent", 1));
    ScopedKey shared, doomed;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Shared", &shared));
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, u"Doomed", &doomed));
    // Drops the connection just before the fork. The two handles opened above stay in use, since
    // they outlive a reopening.
    if (reopen_before_fork) RegistryReopen();

    // The child's exit code names the step that failed: 1 for the value, 2 for the new sub-key, 3
    // for the deletion.
    pid_t child = StartChild([] {
      if (RegSetDword(HKEY_CURRENT_USER, u"Shared", u"child", 2) != ERROR_SUCCESS) return 1;
      if (RegSetString(HKEY_CURRENT_USER, u"Shared\\FromChild", nullptr, u"hello") != ERROR_SUCCESS) return 2;
      if (RegDeleteKey(HKEY_CURRENT_USER, u"Doomed") != ERROR_SUCCESS) return 3;
      return 0;
    });
    ASSERT_EQ(0, WaitChild(child));

    // The child's changes must be visible through the connection the parent held all along, and
    // again through a new one.
    for (bool reopened : {false, true}) {
      SCOPED_TRACE(reopened ? "after reopening" : "same connection");
      if (reopened) RegistryReopen();
      DWORD value = 0;
      EXPECT_EQ(ERROR_SUCCESS, RegGetDword(shared.get(), nullptr, u"child", &value));
      EXPECT_EQ(2u, value);
      EXPECT_EQ(ERROR_SUCCESS, RegGetDword(shared.get(), nullptr, u"parent", &value));
      EXPECT_EQ(1u, value);
      EXPECT_EQ(u"hello", GetString(shared.get(), u"FromChild", nullptr));
      // The key was deleted by the other process, and this process's handle must notice it instead
      // of writing into nothing.
      EXPECT_EQ(ERROR_KEY_DELETED, RegSetDword(doomed.get(), nullptr, u"v", 1));
    }
  }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 200;
  ASSERT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"Race", u"start", 0));
  // Closes the connection after the setup, so that both children open their own instead of
  // inheriting one.
  RegistryReopen();
  // The pipe is a starting gate: both children block in read until the parent has started them and
  // writes, which makes their writes overlap.
  int go[2];
  ASSERT_EQ(0, pipe(go));
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    children.push_back(StartChild([c, &go] {
      // The child gives up its own copy of the write end; otherwise it could wait forever for a
      // byte if the parent went away. With the last writer gone, read returns 0 and the child
      // exits with 10.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 1) return 10;
      for (int i = 0; i < kWrites; ++i) {
        std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
        if (RegSetDword(HKEY_CURRENT_USER, u"Race", Utf8ToUtf16(name).c_str(), i) != ERROR_SUCCESS) return 1;
        // Keys too, so that both processes insert into the same table of keys.
        std::u16string key = Utf8ToUtf16("Race\\" + name);
        if (RegSetString(HKEY_CURRENT_USER, key.c_str(), nullptr, Utf8ToUtf16(name)) != ERROR_SUCCESS)
          return 2;
      }
      return 0;
    }));
  }
  close(go[0]);
  // Two bytes, one for each child, since each reads exactly one.
  ASSERT_EQ(2, write(go[1], "gg", 2));
  close(go[1]);
  for (pid_t child : children) EXPECT_EQ(0, WaitChild(child));

  ScopedKey race;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Race", &race));
  DWORD sub_keys = 0, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(race.get(), nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr,
                                           &values, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(2u * kWrites, sub_keys);
  // 200 values from each child plus "start" from the setup give 401; the sub-keys number 400.
  EXPECT_EQ(2u * kWrites + 1, values);
  // The counts alone would not show mixed-up content, so each value and the text of each sub-key
  // is compared as well.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kWrites; ++i) {
      std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
      DWORD value = 0;
      EXPECT_EQ(ERROR_SUCCESS, RegGetDword(race.get(), nullptr, Utf8ToUtf16(name).c_str(), &value)) << name;
      EXPECT_EQ(DWORD(i), value) << name;
      EXPECT_EQ(Utf8ToUtf16(name), GetString(race.get(), Utf8ToUtf16(name).c_str(), nullptr));
    }
  }
}

// Each write of the child creates a key and a value below it in one call; killed at any
// moment, the file must hold whole writes only: every key with its value, none without.
TEST_F(RegistryTest, ProcessKilledWhileWritingLeavesWholeWrites) {
  // A long text derived from the index, so that a torn or misplaced write is noticeable: index 27
  // gives 1000 times the letter b, as 27 % 26 is 1.
  auto payload = [](int i) { return std::u16string(1000, static_cast<char16_t>(u'a' + i % 26)); };
  auto path = [](int i) { return Utf8ToUtf16("Kill\\k" + std::to_string(i) + "\\inner"); };
  int written = 0;  // writes checked in earlier rounds
  // The rounds go on in the same file, so each also has to cope with what the previous kill left
  // behind.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RegistryReopen();
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    // The child continues the numbering here, which keeps the keys k0, k1 and so on free of gaps
    // across rounds.
    const int first = written;
    pid_t child = StartChild([&, first] {
      close(ready[0]);
      // The bound only keeps a child that is never killed from running on without end; the signal
      // is meant to arrive long before.
      for (int i = first; i < first + 1000000; ++i) {
        if (RegSetString(HKEY_CURRENT_USER, path(i).c_str(), u"v", payload(i)) != ERROR_SUCCESS) return 1;
        // Reports once, after 21 successful writes, so the kill does not land before the child has
        // begun to write.
        if (i == first + 20 && write(ready[1], "r", 1) != 1) return 2;
      }
      return 0;
    });
    close(ready[1]);
    char byte;
    // With the parent's write end closed, a child that ends early makes this read return 0, and
    // the test fails instead of hanging.
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    // The delay runs from 5 to 41 milliseconds: round 4 gives 5000 + 9000 * 4 = 41000
    // microseconds, and round 5 starts at 5000 again.
    usleep(5000 + 9000 * (round % 5));  // land at various points of a write
    kill(child, SIGKILL);
    // Must be exactly the signal's code; an exit of 0, 1 or 2 would mean that the child ended by
    // itself and nothing was interrupted.
    ASSERT_EQ(128 + SIGKILL, WaitChild(child));

    RegistryReopen();
    ScopedKey kill_key;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, u"Kill", &kill_key));
    DWORD count = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(kill_key.get(), nullptr, nullptr, nullptr, &count, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The child reported index first + 20 as written, so at least first + 21 keys must have
    // survived the kill.
    ASSERT_GT(static_cast<int>(count), first + 20);
    // The keys were created in order and one per write, so the count is also the first index not
    // written. The last one may be the write in progress, and it too must have its whole value.
    for (int i = first; i < static_cast<int>(count); ++i) {
      std::u16string text;
      ASSERT_EQ(ERROR_SUCCESS, RegGetString(HKEY_CURRENT_USER, path(i).c_str(), u"v", &text)) << i;
      ASSERT_EQ(payload(i), text) << i;
    }
    written = static_cast<int>(count);
    // The file takes writes again: no lock was left behind.
    EXPECT_EQ(ERROR_SUCCESS, RegSetDword(HKEY_CURRENT_USER, u"After", u"v", round));
  }
}

}  // namespace
