// Facts about the machine, its network interfaces, the operating system and the user.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/win_types.h"

/// The machine's name: gethostname up to its first dot (as the platform's computer name has no
/// domain). Empty when it cannot be read.
std::string ComputerName();
/// Copies ComputerName (ANSI code page) with its terminator into buffer; *size holds the
/// buffer's size in characters and receives the length without the terminator. When the buffer
/// is too small nothing is written, *size receives the size needed (with the terminator) and
/// the result is FALSE with ERROR_BUFFER_OVERFLOW.
BOOL GetComputerName(char* buffer, DWORD* size);

/// The full host name as gethostname gives it.
std::string HostName();

/// The dotted address of the first IPv4 interface that is up, leaving out loopback unless no
/// other interface has an address. Empty when there is none.
std::string FirstIPv4Address();

/// The hardware (MAC) address of the last interface that has one (not all zeros). Empty when no
/// interface has one.
std::vector<BYTE> HardwareAddress();
/// "00-1A-2B-3C-4D-5E": two upper-case hexadecimal digits per byte, joined by dashes.
std::string FormatHardwareAddress(const std::vector<BYTE>& address);

/// The operating system as uname and /etc/os-release (else /usr/lib/os-release) give it.
struct OperatingSystemInfo {
  std::string name;         // "Linux"
  std::string release;      // "6.1.0-18-amd64"
  std::string version;      // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
  std::string machine;      // "x86_64"
  std::string pretty_name;  // "Debian GNU/Linux 12 (bookworm)"; empty without os-release
};
OperatingSystemInfo GetOperatingSystemInfo();

/// The name of lcid's language and country in English ("Spanish (Argentina)") and in the
/// language itself ("Español (Argentina)"). LOCALE_USER_DEFAULT and the other aliases are
/// resolved first (locale.h). Empty for an LCID that names no known locale.
std::u16string LanguageName(LCID lcid);
std::u16string NativeLanguageName(LCID lcid);

/// The login name of the user the process runs as (the password database, else $USER, else
/// $LOGNAME). Empty when none is known.
std::string UserName();

/// Platform identifiers of the version answer. Ours is none of the platform's own: callers that
/// choose integrated (NTLM) authentication on the NT platform take the Basic path here.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD VER_PLATFORM_LINUX = 0x10;

constexpr BYTE VER_NT_WORKSTATION = 1;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using OSVERSIONINFO = OSVERSIONINFOA;
using OSVERSIONINFOEX = OSVERSIONINFOEXA;
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

/// Fills the version answer: the kernel's release as major.minor.build ("6.1.0-18" gives 6, 1,
/// 0), dwPlatformId VER_PLATFORM_LINUX (never VER_PLATFORM_WIN32_NT), szCSDVersion the
/// system's pretty name (cut to 127 characters). dwOSVersionInfoSize must be set to the size
/// of the structure passed (the plain or the EX form; the EX form also gets service pack 0 and
/// VER_NT_WORKSTATION); any other size gives FALSE with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionEx(OSVERSIONINFOA* info);
BOOL GetVersionEx(OSVERSIONINFOW* info);
BOOL GetVersionEx(OSVERSIONINFOEXA* info);
BOOL GetVersionEx(OSVERSIONINFOEXW* info);
inline BOOL GetVersionExA(OSVERSIONINFOA* info) {
  return GetVersionEx(info);
}
inline BOOL GetVersionExW(OSVERSIONINFOW* info) {
  return GetVersionEx(info);
}

/// The version packed as the platform packs it: major in the low byte, minor in the next, the
/// build in the high word with its top bit set, which callers read as "not the NT platform".
DWORD GetVersion();
