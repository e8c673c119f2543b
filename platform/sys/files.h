// Temporary files and INI files (reading only).
//
// As in the platform's "A" functions, char texts (paths, names, values) are in the ANSI code page
// (Windows-1252; characters it cannot hold become "?") and are converted to the file system's
// UTF-8 names; char16_t texts are UTF-16.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/sys/win_errors.h"
#include "platform/sys/win_types.h"

constexpr DWORD MAX_PATH = 260;

/// Opens path for reading (close-on-exec, plus extra_flags such as O_NOFOLLOW) only when it
/// names a regular file. A FIFO, a device, a socket or a folder is refused at once: the open
/// does not wait for a writer (it is made with O_NONBLOCK, cleared again for a regular file)
/// and nothing is read from it. Returns the descriptor, blocking, with the file's status in
/// *st when st is not null; -1 with errno as open sets it (ENOENT, EACCES, ELOOP, ...), or
/// EINVAL for something that is not a regular file.
int OpenRegularFile(const char* path, int extra_flags = 0, struct stat* st = nullptr);
/// OpenRegularFile of name relative to the folder open as dir_fd (AT_FDCWD: the current
/// folder), so that a walk through a tree of folders opens each entry of the folder it holds
/// open, whatever was renamed above it meanwhile.
int OpenRegularFileAt(int dir_fd, const char* name, int extra_flags = 0, struct stat* st = nullptr);

/// The folder for temporary files: $TMPDIR when set and not empty, else "/tmp", always ending
/// in "/". Returns its length without the terminator; when size is too small nothing is written
/// and the return value is the size needed, terminator included.
DWORD GetTempPath(DWORD size, char* buffer);
DWORD GetTempPath(DWORD size, char16_t* buffer);
inline DWORD GetTempPathA(DWORD size, char* buffer) {
  return GetTempPath(size, buffer);
}
inline DWORD GetTempPathW(DWORD size, char16_t* buffer) {
  return GetTempPath(size, buffer);
}

/// Builds "<path>/<prefix, first 3 characters><4 upper-case hex digits>.tmp" into out, which
/// must hold MAX_PATH characters. With unique 0 a number is chosen, the file is created empty
/// with mode 0600 only if no file of that name exists (so two callers never get the same name),
/// and the number is returned. With another unique its low 16 bits are used, no file is
/// created and unique is returned. Returns 0 on failure: ERROR_INVALID_PARAMETER (null path or
/// out), ERROR_BUFFER_OVERFLOW (the name would not fit MAX_PATH), ERROR_PATH_NOT_FOUND (the
/// folder does not exist), ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS (every number is taken).
UINT GetTempFileName(const char* path, const char* prefix, UINT unique, char* out);
UINT GetTempFileName(const char16_t* path, const char16_t* prefix, UINT unique, char16_t* out);
inline UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* out) {
  return GetTempFileName(path, prefix, unique, out);
}
inline UINT GetTempFileNameW(const char16_t* path, const char16_t* prefix, UINT unique, char16_t* out) {
  return GetTempFileName(path, prefix, unique, out);
}

/// Reads an INI file: "[section]" lines and "key=value" lines; lines starting with ";" or "#"
/// are comments. Section and key names compare without regard to case, and blanks around
/// names and values are dropped; a value in matching double or single quotes loses them. Where
/// a section or key appears twice the first counts. The file may be UTF-8 (with or without a
/// byte order mark), UTF-16LE with a byte order mark, or Windows-1252 when it is not valid UTF-8.
///
/// With section and key: copies the value, else default_value (null is "", trailing blanks
/// removed), into buffer. A text too long is cut to size - 1 characters and terminated; the
/// return value is the characters copied without the terminator.
/// With a null section: the section names; with a null key: the key names of the section. Each
/// name is followed by a zero and the list by one more. A list too long is cut and ended with
/// two zeros, and size - 2 is returned.
/// A missing or unreadable file gives the default (or an empty list) with ERROR_FILE_NOT_FOUND;
/// a file over 16 MB is treated as unreadable. A null file name or buffer gives 0 with
/// ERROR_INVALID_PARAMETER.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                              DWORD size, const char* file);
DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* default_value,
                              char16_t* buffer, DWORD size, const char16_t* file);
inline DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                                      char* buffer, DWORD size, const char* file) {
  return GetPrivateProfileString(section, key, default_value, buffer, size, file);
}
inline DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                      const char16_t* default_value, char16_t* buffer, DWORD size,
                                      const char16_t* file) {
  return GetPrivateProfileString(section, key, default_value, buffer, size, file);
}

/// The value of section/key as an integer: blanks, an optional sign, then decimal digits, or
/// hexadecimal after "0x"; reading stops at the first other character, and a value that starts
/// with none of these gives 0. Negative values come back as their two's complement. A missing
/// file, section or key, or an empty value, gives default_value.
UINT GetPrivateProfileInt(const char* section, const char* key, INT default_value, const char* file);
UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT default_value,
                          const char16_t* file);
inline UINT GetPrivateProfileIntA(const char* section, const char* key, INT default_value, const char* file) {
  return GetPrivateProfileInt(section, key, default_value, file);
}
inline UINT GetPrivateProfileIntW(const char16_t* section, const char16_t* key, INT default_value,
                                  const char16_t* file) {
  return GetPrivateProfileInt(section, key, default_value, file);
}

/// What keeps folder from holding a program's POSIX shared memory (it must be a folder a file
/// can be created and written in), or an empty string when nothing does. A web engine keeps its
/// buffers in /dev/shm and aborts deep inside its start without it.
std::string SharedMemoryProblem(const std::string& folder = "/dev/shm");

/// The user's profile: zelvo/win.ini under $XDG_CONFIG_HOME when that holds an absolute path,
/// else under ~/.config ($HOME, else the account's home folder). Empty when no home folder is
/// known.
std::string ProfileFilePath();
/// The value of section/key of the user's profile (ProfileFilePath), read as
/// GetPrivateProfileInt reads a file; default_value when the profile or the value is missing.
UINT GetProfileInt(const char* section, const char* key, INT default_value);
UINT GetProfileInt(const char16_t* section, const char16_t* key, INT default_value);
inline UINT GetProfileIntA(const char* section, const char* key, INT default_value) {
  return GetProfileInt(section, key, default_value);
}
inline UINT GetProfileIntW(const char16_t* section, const char16_t* key, INT default_value) {
  return GetProfileInt(section, key, default_value);
}
