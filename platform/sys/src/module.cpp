/*
 * Answers questions about the objects loaded into this process, and about module files on disk, by
 * asking the dynamic loader and the file system afresh on each call. A module handle is the
 * address where the object is mapped, so it can be turned back into a path by an address lookup,
 * and it holds no reference that would keep a library loaded. The loader reports the program
 * itself first and without a usable name, which is why the walks treat the first object specially
 * and take its path from /proc/self/exe. Paths are UTF-8 inside and converted only when copied to
 * a caller's buffer.
 */
#include "platform/sys/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// Returns an empty string when the link cannot be read or its target is unreasonably long.
std::string ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink neither terminates its result nor reports that it was cut. A count below the buffer
    // size proves that the path is whole; an equal count may be a cut one, so the buffer is
    // doubled and the link read again.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() > (1u << 20)) return {};
    path.resize(path.size() * 2);
  }
}

// The extent of a loaded object's PT_LOAD segments, the start rounded down to a page as the
// loader maps it.
struct Extent {
  uintptr_t base = 0;
  size_t size = 0;
};

// Segment addresses are relative to dlpi_addr, and gaps between segments count as part of the
// extent. With 4096-byte pages, segments at 0x1000-0x1800 and 0x3010-0x5234 give low 0x1000, high
// 0x6000 and size 0x5000.
Extent ExtentOf(const dl_phdr_info& info) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<uintptr_t>(low, ph.p_vaddr);
    high = std::max<uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
  }
  // Without any PT_LOAD segment low is still UINTPTR_MAX, and the result is an empty extent.
  if (low > high) return {};
  low = low / page * page;
  high = (high + page - 1) / page * page;
  return {info.dlpi_addr + low, high - low};
}

// Calls f for each object until it returns true. The loader takes a plain C callback, so the
// lambda captures nothing and reaches f through the data pointer.
template <typename F>
void ForEachLoadedObject(F f) {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int { return (*static_cast<F*>(data))(*info) ? 1 : 0; },
      &f);
}

// A text that does not fit returns size itself, not the number of characters copied: "/a/bc" with
// size 4 leaves "/a/" and a terminator and returns 4. When the text fits, the last error is left
// untouched.
template <typename Char>
DWORD CopyTruncated(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
  }
  std::copy(text.begin(), text.begin() + (size - 1), buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// The path in the form the caller asked for, or 0 with the last error set.
template <typename Char, typename Convert>
DWORD ModuleFileNameInto(HMODULE module, Char* buffer, DWORD size, Convert convert) {
  // A null buffer is accepted with size 0, because CopyTruncated then returns before it touches
  // the buffer.
  if (!buffer && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = ModuleFilePath(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // The converted text needs a name of its own, since the view passed on only points into it.
  auto text = convert(path);
  return CopyTruncated(std::basic_string_view<Char>(text), buffer, size);
}

}  // namespace

// Accepts any address inside a loaded object, not just its base, and null for the program. An
// address that belongs to no object gives an empty string.
std::string ModuleFilePath(HMODULE module) {
  if (!module) return ProgramPath();
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  // The program's own entry has no name; the loader gives libraries the path it opened.
  if (!map->l_name || map->l_name[0] == '\0') return ProgramPath();
  std::string path = map->l_name;
  if (path[0] != '/') {
    // Loaded through a relative path: the file it names now.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    // If the name cannot be resolved, the relative one is returned as it is, so callers that need
    // an absolute path must check for the leading slash, as ListProcessModules does.
    if (resolved) path = resolved.get();
  }
  return path;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  return ModuleFileNameInto(module, buffer, size,
                            [](const std::string& path) { return Utf16ToAnsi(Utf8ToUtf16(path)); });
}

DWORD GetModuleFileName(HMODULE module, char16_t* buffer, DWORD size) {
  return ModuleFileNameInto(module, buffer, size, [](const std::string& path) { return Utf8ToUtf16(path); });
}

HMODULE ModuleHandleOf(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// A null name gives the program. Otherwise the name must equal the full path or the file name
// exactly, case and suffix included, and the first match in load order wins. The program is not
// found by name.
HMODULE GetModuleHandle(const char* name) {
  uintptr_t found = 0;
  bool first = true;
  ForEachLoadedObject([&](const dl_phdr_info& info) {
    const bool program = first;
    first = false;
    if (!name) {
      found = ExtentOf(info).base;
      return true;
    }
    if (program || !info.dlpi_name || info.dlpi_name[0] == '\0') return false;
    std::string_view path = info.dlpi_name;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // file name.
    std::string_view file = path.substr(path.find_last_of('/') + 1);
    if (path == name || file == name) {
      found = ExtentOf(info).base;
      return true;
    }
    return false;
  });
  if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  return reinterpret_cast<HMODULE>(found);
}

std::vector<ProcessModule> ListProcessModules() {
  std::vector<ProcessModule> modules;
  bool first = true;
  // The callback returns false on every path, so the walk covers all objects, including those
  // after one that is skipped.
  ForEachLoadedObject([&](const dl_phdr_info& info) {
    Extent extent = ExtentOf(info);
    ProcessModule module;
    if (first) {
      module.path = ProgramPath();
    } else if (info.dlpi_name && info.dlpi_name[0] != '\0') {
      module.path = ModuleFilePath(reinterpret_cast<HMODULE>(extent.base));
    }
    first = false;
    // What has no file of its own (the kernel's virtual library) is not a module here.
    if (module.path.empty() || module.path[0] != '/' || extent.size == 0) return false;
    module.base = extent.base;
    module.size = extent.size;
    modules.push_back(std::move(module));
    return false;
  });
  return modules;
}

// Facts that cannot be found keep their defaults, so a file without a version in its name still
// gets its size.
ModuleFileFacts GetModuleFileFacts(const std::string& path) {
  ModuleFileFacts facts;
  struct stat status {};
  // Only regular files: a path that names a device or a pipe is never opened or measured.
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return facts;
  facts.size = static_cast<int64_t>(status.st_size);
  // Links are followed first because the full version is often only in the target's name: a
  // "libfoo.so.1" that links to "libfoo.so.1.2.3" gives "1.2.3". The view in name points into
  // resolved, which must stay alive as long as it is used.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  std::string_view name = resolved ? std::string_view(resolved.get()) : std::string_view(path);
  name = name.substr(name.find_last_of('/') + 1);
  const size_t so = name.find(".so.");
  if (so == std::string_view::npos) return facts;
  const std::string_view version = name.substr(so + 4);
  // A version is dotted numbers; anything else after ".so." ("libfoo.so.debug") is not one.
  const bool numeric = !version.empty() && version.front() != '.' && version.back() != '.' &&
                       std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (numeric) facts.version = std::string(version);
  return facts;
}
