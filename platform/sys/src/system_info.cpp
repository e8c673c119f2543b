/*
 * Answers questions about the machine and its user: system name and version, host name, network
 * addresses, language names and the user's name. The values come from uname, os-release, the
 * interface list, ICU and the password database. Where a source fails, the string functions fall
 * back to another source or return an empty string, while those with a Windows-style signature
 * return FALSE and set the last error. The name from os-release is cached for the life of the
 * process; the rest is asked for at each call.
 */
#include "platform/sys/system_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <type_traits>

#include "platform/sys/files.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// Owns the list from getifaddrs; entries and the addresses they point to are valid only while this
// object lives. On failure the list is null, and loops over it simply do not run.
class IfAddrs {
 public:
  IfAddrs() {
    if (getifaddrs(&list_) != 0) list_ = nullptr;
  }
  ~IfAddrs() {
    if (list_) freeifaddrs(list_);
  }
  IfAddrs(const IfAddrs&) = delete;
  IfAddrs& operator=(const IfAddrs&) = delete;
  const ifaddrs* get() const { return list_; }

 private:
  ifaddrs* list_ = nullptr;
};

// The value of PRETTY_NAME in an os-release file: shell-style, perhaps quoted.
std::string PrettyNameFrom(const char* path) {
  std::ifstream in(path);
  std::string line;
  size_t lines = 0;
  while (in && ++lines < 1000 && std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string_view value = std::string_view(line).substr(12);
    // Quotes are removed only as a matching pair; the size check keeps a lone quote from counting
    // as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it kept, so \" gives a quote. One at the
      // very end stays as it is.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    return text;
  }
  return {};
}

// The system's name is read once per process, as the platform fixes its version for a
// process: callers ask for it at every request they send.
const std::string& PrettyName() {
  static const std::string name = [] {
    std::string first = PrettyNameFrom("/etc/os-release");
    // An absent file and one without a usable name both give an empty string, and either leads to
    // the second path.
    return first.empty() ? PrettyNameFrom("/usr/lib/os-release") : first;
  }();
  return name;
}

struct KernelVersion {
  DWORD major = 0, minor = 0, build = 0;
};

// "6.8.12-generic" gives 6, 8 and 12; "5.15" gives 5, 15 and 0. Parsing stops at the first part
// that does not begin with a digit, a test made here because strtoul would also accept blanks and
// a sign.
KernelVersion ParseRelease(const char* release) {
  KernelVersion v;
  DWORD* parts[] = {&v.major, &v.minor, &v.build};
  const char* p = release;
  for (DWORD* part : parts) {
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 10);
    *part = static_cast<DWORD>(std::min<unsigned long>(n, 0xFFFF));
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return v;
}

template <typename Info>
void FillVersion(Info* info, bool extended) {
  utsname u{};
  KernelVersion v;
  if (uname(&u) == 0) v = ParseRelease(u.release);
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_LINUX;
  std::u16string pretty = Utf8ToUtf16(PrettyName());
  if (pretty.size() > 127) pretty.resize(127);
  using Char = std::remove_reference_t<decltype(info->szCSDVersion[0])>;
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1)
    text = Utf16ToAnsi(pretty);
  else
    text = pretty;
  // The whole field is cleared first, so nothing of the caller's earlier text remains behind a
  // shorter name.
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), Char(0));
  std::copy(text.begin(), text.end(), info->szCSDVersion);
  // The fields past the plain structure exist only if the caller's size field said so; writing
  // them otherwise would run beyond its memory.
  if (extended) {
    auto* ex =
        reinterpret_cast<std::conditional_t<sizeof(Char) == 1, OSVERSIONINFOEXA, OSVERSIONINFOEXW>*>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
}

template <typename Plain, typename Ex, typename Info>
BOOL VersionInto(Info* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller must set the size field before the call. It, not the pointer's type, decides what
  // is filled: an extended structure that gives the plain size gets only the plain fields.
  if (info->dwOSVersionInfoSize != sizeof(Plain) && info->dwOSVersionInfoSize != sizeof(Ex)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillVersion(reinterpret_cast<Plain*>(info), info->dwOSVersionInfoSize == sizeof(Ex));
  return TRUE;
}

std::u16string DisplayName(LCID lcid, bool native) {
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLocaleForLCID(ResolveLcid(lcid), locale, sizeof locale, &status);
  if (U_FAILURE(status) || locale[0] == '\0') return {};
  UChar name[256] = {};
  // ICU functions do nothing when handed a failed status, and a warning from the first call should
  // not carry over to the second.
  status = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayName(locale, native ? locale : "en", name, 256, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(std::min(n, 255)));
  // The platform capitalizes language names ("Español"), ICU writes them as running text.
  if (!text.empty() && (text[0] < 0xD800 || text[0] > 0xDFFF))
    text[0] = static_cast<char16_t>(u_toupper(text[0]));
  return text;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  // The last byte is held back and already zero, so a name cut to fit is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string ComputerName() {
  std::string name = HostName();
  // "build7.example" becomes "build7"; without a dot, find gives npos and the whole name is kept.
  return name.substr(0, name.find('.'));
}

BOOL GetComputerName(char* buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = Utf16ToAnsi(Utf8ToUtf16(ComputerName()));
  // On input *size is the room in the buffer. For "build7" a size of 6 fails and becomes 7,
  // terminator included, while a size of 7 succeeds and becomes 6, without it. A null buffer is
  // thus a way to ask for the size.
  if (!buffer || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

std::string FirstIPv4Address() {
  IfAddrs addresses;
  std::string loopback;
  for (const ifaddrs* a = addresses.get(); a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before the family.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    if (a->ifa_flags & IFF_LOOPBACK) {
      // Only remembered: a loopback address is the answer when no other interface that is up has
      // an IPv4 address.
      if (loopback.empty()) loopback = text;
      continue;
    }
    return text;
  }
  return loopback;
}

std::vector<BYTE> HardwareAddress() {
  IfAddrs addresses;
  std::vector<BYTE> last;
  for (const ifaddrs* a = addresses.get(); a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    // Interfaces without a real hardware address, such as loopback, report no bytes or only zeros.
    if (length == 0 ||
        std::all_of(link->sll_addr, link->sll_addr + length, [](unsigned char b) { return b == 0; }))
      continue;
    // Each match replaces the one before, so the last suitable interface in the list wins, not the
    // first.
    last.assign(link->sll_addr, link->sll_addr + length);
  }
  return last;
}

std::string FormatHardwareAddress(const std::vector<BYTE>& address) {
  std::string text;
  for (size_t i = 0; i < address.size(); ++i) {
    // Room for a dash, two digits and the terminator. The bytes 0, 26 and 255 give "00-1A-FF".
    char part[4];
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", address[i]);
    text += part;
  }
  return text;
}

OperatingSystemInfo GetOperatingSystemInfo() {
  OperatingSystemInfo info;
  utsname u{};
  if (uname(&u) == 0) {
    info.name = u.sysname;
    info.release = u.release;
    info.version = u.version;
    info.machine = u.machine;
  }
  info.pretty_name = PrettyName();
  return info;
}

std::u16string LanguageName(LCID lcid) {
  return DisplayName(lcid, false);
}
std::u16string NativeLanguageName(LCID lcid) {
  return DisplayName(lcid, true);
}

std::string UserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, hence the fallback size. The strings in
  // entry point into this storage, so it has to last until the name is copied into the result.
  std::vector<char> storage(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found) == 0 && found && found->pw_name &&
      found->pw_name[0])
    return found->pw_name;
  // The environment can be set to anything by whoever starts the process, so it is asked only when
  // the password database gives no name.
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return {};
}

BOOL GetVersionEx(OSVERSIONINFOA* info) {
  // The template arguments name the character width: each overload accepts the plain and the
  // extended size of its own width only.
  return VersionInto<OSVERSIONINFOA, OSVERSIONINFOEXA>(info);
}
BOOL GetVersionEx(OSVERSIONINFOW* info) {
  return VersionInto<OSVERSIONINFOW, OSVERSIONINFOEXW>(info);
}
BOOL GetVersionEx(OSVERSIONINFOEXA* info) {
  return VersionInto<OSVERSIONINFOA, OSVERSIONINFOEXA>(info);
}
BOOL GetVersionEx(OSVERSIONINFOEXW* info) {
  return VersionInto<OSVERSIONINFOW, OSVERSIONINFOEXW>(info);
}

DWORD GetVersion() {
  utsname u{};
  KernelVersion v;
  if (uname(&u) == 0) v = ParseRelease(u.release);
  // Major is in the low byte, minor in the next and build in the upper half; 6.8.12 gives
  // 0x800C0806. The build is cut to 15 bits to keep it out of the top bit, which is always set.
  return (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | ((v.build & 0x7FFF) << 16) | 0x80000000u;
}
