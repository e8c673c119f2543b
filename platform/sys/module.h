// Modules of the process: the file of a library or of the program, module handles, and the
// list of loaded modules.
//
// A module handle is any address inside the module's image (ModuleHandleOf gives the image's
// base address, so two addresses of one library give equal handles). A null handle means the
// running program. Paths are the absolute file names the dynamic loader used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/win_types.h"

/// Copies the module's full path, terminated, into buffer: in the ANSI code page (characters
/// it cannot hold become "?") or in UTF-16. Returns the characters copied without the
/// terminator. When the buffer is too small the path is cut to size - 1 characters and
/// terminated, the return value is size, and the last error is ERROR_INSUFFICIENT_BUFFER (size
/// 0: nothing is written and 0 is returned). Returns 0 with ERROR_MOD_NOT_FOUND when the
/// address lies in no loaded module.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
DWORD GetModuleFileName(HMODULE module, char16_t* buffer, DWORD size);
inline DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  return GetModuleFileName(module, buffer, size);
}
inline DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  return GetModuleFileName(module, buffer, size);
}

/// The module's full path in UTF-8 (the file system's own bytes); empty when the address lies
/// in no loaded module.
std::string ModuleFilePath(HMODULE module);

/// The handle of the module whose image holds address (a function or a static object of it);
/// null when the address lies in no loaded module (the stack, the heap).
HMODULE ModuleHandleOf(const void* address);

/// With a null name, the running program's handle. Otherwise the loaded library whose file
/// name (without folder) or full path equals name exactly; null with ERROR_MOD_NOT_FOUND when
/// none does.
HMODULE GetModuleHandle(const char* name);

/// One loaded module: its file (UTF-8), the address of its first loaded byte and the extent of
/// its loaded segments.
struct ProcessModule {
  std::string path;
  uintptr_t base = 0;
  size_t size = 0;
};

/// The modules of the process in load order, the program first. The kernel's virtual library
/// (which has no file) is left out.
std::vector<ProcessModule> ListProcessModules();

/// What the file of a loaded module tells of it: its size in bytes (-1 when the file cannot be
/// examined) and the version its file name carries after ".so." once symbolic links are
/// followed ("libstdc++.so.6" naming "libstdc++.so.6.0.30" gives "6.0.30"). Programs and
/// libraries whose names carry no version ("libZIO.so") have an empty version.
struct ModuleFileFacts {
  int64_t size = -1;
  std::string version;
};
ModuleFileFacts GetModuleFileFacts(const std::string& path);
