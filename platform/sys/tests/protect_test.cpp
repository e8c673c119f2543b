// Protected secrets: round trips, the key file, and blobs that must not open.
#include "platform/sys/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/win_errors.h"
#include "testing/scoped_env.h"
#include "testing/special_files.h"

namespace {

using zelvo::testing::ScopedEnv;

std::vector<BYTE> Bytes(std::string_view text) {
  return std::vector<BYTE>(text.begin(), text.end());
}

// A failed stat is reported against the path, and the zeroed struct then makes the result 0. The
// mask keeps only the nine permission bits, so the file type and a sticky bit never show in the
// value.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mode & 0777;
}

// Every test gets a key file of its own, in a folder that does not exist yet.
class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-protect-XXXXXX").string();
    // mkdtemp creates the folder and rewrites the X characters in place, so pattern holds the real
    // name only after this call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    key_path_ = folder_ + "/config/zelvo/protect.key";
    // Only the variable is set here. Neither config/zelvo nor the key exists yet, so the first
    // Protect in a test has to make both.
    key_env_.emplace("ZELVO_KEY_FILE", key_path_.c_str());
  }
  void TearDown() override {
    // The override ends before the folder its path points into is removed.
    key_env_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A failure is recorded but does not stop the test, so a caller may go on with whatever the
  // failed call left in the blob.
  std::vector<BYTE> Protect(std::string_view secret, std::u16string_view description = u"password") {
    std::vector<BYTE> blob;
    EXPECT_TRUE(ProtectData(Bytes(secret), description, &blob)) << GetLastError();
    return blob;
  }

  // FALSE with the last error, and nothing handed out.
  void ExpectRefused(const std::vector<BYTE>& blob, DWORD error) {
    // Both outputs start non-empty and the last error starts at 0. The checks below therefore pass
    // only if this very call cleared the outputs and set the code, not because of leftovers.
    std::vector<BYTE> data = {1};
    std::u16string description = u"x";
    SetLastError(0);
    EXPECT_FALSE(UnprotectData(blob, &data, &description));
    EXPECT_EQ(error, GetLastError());
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(description.empty());
  }

  std::string folder_;
  std::string key_path_;
  std::optional<ScopedEnv> key_env_;
};

TEST_F(ProtectTest, APasswordRoundTripsWithItsDescription) {
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, \xB1 and the letter a would be read as one escape.
  const std::string secret =
      "s3cr3t Contrase\xC3\xB1"
      "a";
  std::vector<BYTE> blob = Protect(secret, u"Zelvo server password");
  EXPECT_EQ(std::string::npos, std::string(blob.begin(), blob.end()).find("s3cr3t")) << "stored in clear";
  std::vector<BYTE> data;
  std::u16string description;
  ASSERT_TRUE(UnprotectData(blob, &data, &description));
  EXPECT_EQ(Bytes(secret), data);
  EXPECT_EQ(u"Zelvo server password", description);

  // An empty secret is still a valid one. data holds the first secret at this point, so finding it
  // empty afterwards shows that the call replaced the old contents.
  std::vector<BYTE> empty;
  ASSERT_TRUE(ProtectData({}, u"", &empty));
  EXPECT_TRUE(UnprotectData(empty, &data));
  EXPECT_TRUE(data.empty());
}

TEST_F(ProtectTest, TheKeyFileIsPrivateAndMadeOnce) {
  EXPECT_FALSE(std::filesystem::exists(key_path_));
  std::vector<BYTE> first = Protect("one");
  ASSERT_TRUE(std::filesystem::exists(key_path_));
  // The key is exactly 32 bytes long. AnotherKeyDoesNotOpenTheBlob shows that a file of 31 is
  // refused.
  EXPECT_EQ(32u, std::filesystem::file_size(key_path_));
  EXPECT_EQ(0600u, ModeOf(key_path_));
  EXPECT_EQ(0700u, ModeOf(folder_ + "/config/zelvo"));

  // The same secret and description are used again, so any difference between the blobs comes from
  // the protecting itself.
  std::vector<BYTE> second = Protect("one");
  EXPECT_NE(first, second) << "each blob has its own nonce";
  std::vector<BYTE> data;
  EXPECT_TRUE(UnprotectData(first, &data)) << "the key was kept, not made again";
  EXPECT_EQ(Bytes("one"), data);
}

TEST_F(ProtectTest, AnotherKeyDoesNotOpenTheBlob) {
  std::vector<BYTE> blob = Protect("secret");
  {
    // Another user's key file (here: another file): no key yet, then a key of its own.
    ScopedEnv other("ZELVO_KEY_FILE", (folder_ + "/other.key").c_str());
    // A missing key gives the same code as a wrong one, so a caller cannot tell the two apart from
    // the error.
    ExpectRefused(blob, ERROR_INVALID_DATA);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/other.key")) << "unprotecting never makes a key";
    // This makes other.key, so the next refusal comes from a key that exists and does not fit, no
    // longer from a missing one.
    Protect("something else");
    ExpectRefused(blob, ERROR_INVALID_DATA);
  }
  // The key file replaced by other bytes.
  {
    // Truncating an existing file keeps its mode, so the key stays at 0600 and the refusal is
    // about its bytes. The inner scope closes the stream, which writes the bytes out before the
    // key is read.
    std::ofstream out(key_path_, std::ios::binary | std::ios::trunc);
    out << std::string(32, 'k');
  }
  ExpectRefused(blob, ERROR_INVALID_DATA);
  // A key file of the wrong length.
  {
    std::ofstream out(key_path_, std::ios::binary | std::ios::trunc);
    out << std::string(31, 'k');
  }
  ExpectRefused(blob, ERROR_INVALID_DATA);
  std::vector<BYTE> none;
  // Protecting fails too: a key file of the wrong length is reported, not replaced by a new key.
  EXPECT_FALSE(ProtectData(Bytes("x"), u"", &none));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
}

TEST_F(ProtectTest, EveryChangedOrCutBlobIsRefused) {
  const std::vector<BYTE> blob = Protect("secret", u"d");
  for (size_t i = 0; i < blob.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i) + " changed");
    std::vector<BYTE> changed = blob;
    // One flipped bit at each position in turn: no byte of the blob, whatever it holds, may change
    // unnoticed.
    changed[i] ^= 0x01;
    ExpectRefused(changed, ERROR_INVALID_DATA);
  }
  // Lengths run from 0, the empty blob, to one byte short of the whole. The full length is left
  // out because that blob does open.
  for (size_t length = 0; length < blob.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    ExpectRefused(std::vector<BYTE>(blob.begin(), blob.begin() + length), ERROR_INVALID_DATA);
  }
  std::vector<BYTE> longer = blob;
  longer.push_back(0);
  ExpectRefused(longer, ERROR_INVALID_DATA);
}

TEST_F(ProtectTest, AKeyFileOpenToOthersIsNotUsed) {
  std::vector<BYTE> blob = Protect("secret");
  // The key bytes stay correct, so only the wider mode can cause the refusal. The code is
  // ERROR_ACCESS_DENIED here, against ERROR_INVALID_DATA for a key or blob that does not fit.
  ASSERT_EQ(0, chmod(key_path_.c_str(), 0644));
  ExpectRefused(blob, ERROR_ACCESS_DENIED);
  std::vector<BYTE> out;
  EXPECT_FALSE(ProtectData(Bytes("x"), u"", &out));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(out.empty());
}

TEST_F(ProtectTest, AKeyFolderOthersCouldWriteOrThatIsNotTheUsersIsNotUsed) {
  std::vector<BYTE> blob = Protect("secret");
  const std::string key_folder = folder_ + "/config/zelvo";
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;
  };
  // The first three cases fail on the folder's mode. The sticky bit does not help, as it limits
  // deleting and renaming but still lets others create files. The last case has the good mode
  // 0700, so only the owner can be the reason.
  const Case kCases[] = {
      {"writable by all", 0777, false},
      {"writable by the group", 0770, false},
      {"sticky and writable by all", 01777, false},
      {"another user's", 0700, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && geteuid() != 0) continue;  // only root can hand a folder over
    ASSERT_EQ(0, chmod(key_folder.c_str(), c.mode));
    if (c.other_owner) {
      // A group of -1 tells chown to leave the group as it is, so the owner is the only thing that
      // changes.
      ASSERT_EQ(0, chown(key_folder.c_str(), 65534, static_cast<gid_t>(-1)));
    }
    ExpectRefused(blob, ERROR_ACCESS_DENIED);
    std::vector<BYTE> out;
    EXPECT_FALSE(ProtectData(Bytes("x"), u"", &out));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(out.empty());
    if (c.other_owner) {
      // The folder is given back so that the steps after the loop meet a folder of the right
      // owner, with only its mode in question.
      ASSERT_EQ(0, chown(key_folder.c_str(), geteuid(), static_cast<gid_t>(-1)));
    }
  }
  // A new key is not made in such a folder either.
  ASSERT_EQ(0, chmod(key_folder.c_str(), 0777));
  // With the key gone, ProtectData would have to create one, so this tests the folder check on the
  // creating path as well as on the reading path.
  ASSERT_EQ(0, unlink(key_path_.c_str()));
  std::vector<BYTE> out;
  EXPECT_FALSE(ProtectData(Bytes("x"), u"", &out));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(std::filesystem::exists(key_path_));

  ASSERT_EQ(0, chmod(key_folder.c_str(), 0700));
  // The expectation inside Protect is the check: with mode 0700 back, a new key can be made in the
  // same folder.
  Protect("fine again");
}

TEST_F(ProtectTest, AKeyFileThatIsAFifoIsRefusedAtOnce) {
  std::filesystem::create_directories(folder_ + "/config/zelvo");
  // create_directories leaves the mode to the umask. A folder open to others would be refused with
  // the same ERROR_ACCESS_DENIED, and the FIFO would never be reached.
  ASSERT_EQ(0, chmod((folder_ + "/config/zelvo").c_str(), 0700));
  ASSERT_TRUE(zelvo::testing::MakeFifo(key_path_));
  std::vector<BYTE> blob(64, 0);  // of our kind and long enough for the key to be read
  // Without this start the blob itself could be refused with ERROR_INVALID_DATA before the key
  // file matters. The count of 5 leaves out the literal's terminator.
  std::copy_n("ZPRT\1", 5, blob.begin());
  DWORD protect_error = 0;
  DWORD unprotect_error = 0;
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of the key
  // path could hang here. Each error code is saved right after its call, before the next call can
  // overwrite it.
  EXPECT_TRUE(zelvo::testing::ReturnsPromptly(key_path_, [&] {
    std::vector<BYTE> out;
    EXPECT_FALSE(ProtectData(Bytes("x"), u"", &out));
    protect_error = GetLastError();
    std::vector<BYTE> data;
    EXPECT_FALSE(UnprotectData(blob, &data));
    unprotect_error = GetLastError();
  }));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), protect_error);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), unprotect_error);
}

TEST(ProtectionKeyPathTest, FollowsTheEnvironment) {
  struct Case {
    const char* key_file;
    const char* config_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/k/own.key", "/cfg", "/home/u", "/k/own.key"},
      {"", "/cfg", "/home/u", "/cfg/zelvo/protect.key"},
      {nullptr, "/cfg", "/home/u", "/cfg/zelvo/protect.key"},
      {nullptr, "relative/cfg", "/home/u", "/home/u/.config/zelvo/protect.key"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/zelvo/protect.key"},
  };
  // The first usable source wins: the key file variable as it stands, then XDG_CONFIG_HOME, then
  // .config under HOME. A relative XDG_CONFIG_HOME is passed over, so "relative/cfg" with
  // "/home/u" gives the path under /home/u/.config.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv key("ZELVO_KEY_FILE", c.key_file);
    ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.expected, ProtectionKeyPath());
  }
}

}  // namespace
