// System facts: the version answer, language names, the computer name and network addresses.
#include "platform/sys/system_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/sys/files.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "testing/scoped_env.h"

namespace {

using zelvo::testing::ScopedEnv;

TEST(VersionTest, TheAnswerIsNeverTheNtPlatform) {
  utsname u{};
  ASSERT_EQ(0, uname(&u));
  unsigned major = 0, minor = 0;
  // The result 2 means both numbers were read. A release such as "6.8.0-generic" gives major 6 and
  // minor 8.
  ASSERT_EQ(2, std::sscanf(u.release, "%u.%u", &major, &minor));

  OSVERSIONINFOA narrow{};
  // The size must be set before the call, since it tells the callee which form of the structure it
  // was given.
  narrow.dwOSVersionInfoSize = sizeof narrow;
  ASSERT_TRUE(GetVersionEx(&narrow));
  EXPECT_NE(VER_PLATFORM_WIN32_NT, narrow.dwPlatformId);
  EXPECT_EQ(VER_PLATFORM_LINUX, narrow.dwPlatformId);
  EXPECT_EQ(major, narrow.dwMajorVersion);
  EXPECT_EQ(minor, narrow.dwMinorVersion);
  // szCSDVersion has room for 128 characters with the terminator, so a longer system name is cut
  // to 127.
  EXPECT_EQ(Utf16ToAnsi(Utf8ToUtf16(GetOperatingSystemInfo().pretty_name)).substr(0, 127),
            std::string(narrow.szCSDVersion));

  OSVERSIONINFOEXW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  ASSERT_TRUE(GetVersionEx(&wide));
  EXPECT_EQ(VER_PLATFORM_LINUX, wide.dwPlatformId);
  EXPECT_EQ(VER_NT_WORKSTATION, wide.wProductType);

  // The way callers pass the EX form through the plain pointer.
  OSVERSIONINFOEXA ex{};
  // The pointer passed below has the plain type, so this size is the only sign that the fields of
  // the longer form, wProductType among them, are there to be filled.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionEx(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  EXPECT_EQ(VER_NT_WORKSTATION, ex.wProductType);

  EXPECT_NE(0u, GetVersion() & 0x80000000u) << "the top bit says: not NT";
  EXPECT_EQ(major & 0xFF, GetVersion() & 0xFF);
}

TEST(VersionTest, AWrongStructureSizeIsRefused) {
  // The last size belongs to the wide form: valid for the other overload, but wrong for the narrow
  // structure passed here.
  for (DWORD size : {0u, 100u, static_cast<DWORD>(sizeof(OSVERSIONINFOW))}) {
    SCOPED_TRACE(size);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionEx(&info));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  }
}

TEST(LanguageNameTest, EnglishAndNativeNames) {
  struct Case {
    // The low ten bits of an LCID name the language and the next bits the region: 0x2C0A and
    // 0x0C0A share language 0x0A and differ in region, 0x0B against 0x03.
    LCID lcid;
    const char16_t* english;
    const char16_t* native;
  } cases[] = {
      {0x2C0A, u"Spanish (Argentina)", u"Espa\u00f1ol (Argentina)"},
      {0x0C0A, u"Spanish (Spain)", u"Espa\u00f1ol (Espa\u00f1a)"},
      {0x0409, u"English (United States)", u"English (United States)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(c.english, LanguageName(c.lcid));
    EXPECT_EQ(c.native, NativeLanguageName(c.lcid));
  }
  // From here on the user's locale comes from the environment, and both the LOCALE_USER_DEFAULT
  // constant and the looked-up LCID must lead to the same name.
  ScopedEnv locale("LC_ALL", "es_AR.UTF-8");
  EXPECT_EQ(u"Spanish (Argentina)", LanguageName(LOCALE_USER_DEFAULT));
  EXPECT_EQ(u"Spanish (Argentina)", LanguageName(GetUserDefaultLCID()));
}

TEST(ComputerNameTest, IsTheHostNameWithoutDomain) {
  const std::string host = HostName();
  ASSERT_FALSE(host.empty());
  const std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(std::string::npos, name.find('.'));
  // rfind with position 0 can match only at the start, so this says that the host name begins with
  // the computer name.
  EXPECT_EQ(0u, host.rfind(name, 0));

  char buffer[256];
  // The size goes in as the room in the buffer and comes back as the length without the
  // terminator, which is why it can serve as the string's length below.
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetComputerName(buffer, &size));
  EXPECT_EQ(name, std::string(buffer, size));

  char small[2] = "#";
  // Room for one character holds no more than a terminator. On failure the size becomes the room
  // needed, terminator included: 5 for a name of four letters. The buffer is left untouched.
  DWORD small_size = 1;
  SetLastError(0);
  EXPECT_FALSE(GetComputerName(small, &small_size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  EXPECT_EQ(name.size() + 1, small_size) << "the size needed";
  EXPECT_EQ('#', small[0]);
}

TEST(NetworkFactsTest, AddressesAreWellFormed) {
  // What interfaces a machine has varies; what is given must be usable.
  const std::string ip = FirstIPv4Address();
  if (!ip.empty()) {
    in_addr parsed{};
    EXPECT_EQ(1, inet_pton(AF_INET, ip.c_str(), &parsed)) << ip;
  }
  const std::vector<BYTE> mac = HardwareAddress();
  if (!mac.empty()) {
    // Linux gives the loopback interface an all-zero hardware address, which would identify no
    // machine.
    EXPECT_TRUE(std::any_of(mac.begin(), mac.end(), [](BYTE b) { return b != 0; }));
  }

  EXPECT_EQ("00-1A-2B-3C-4D-5E", FormatHardwareAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ("", FormatHardwareAddress({}));
}

TEST(OperatingSystemTest, NamesTheKernel) {
  // Only the kernel's name is the same on every machine, so the other facts just have to be
  // present.
  OperatingSystemInfo info = GetOperatingSystemInfo();
  EXPECT_EQ("Linux", info.name);
  EXPECT_FALSE(info.release.empty());
  EXPECT_FALSE(info.machine.empty());
  EXPECT_FALSE(UserName().empty());
}

}  // namespace
