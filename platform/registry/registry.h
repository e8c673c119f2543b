// The registry: hives of keys with typed values, kept in one SQLite database per user.
//
// The database is $ZELVO_REGISTRY, else $XDG_CONFIG_HOME/zelvo/registry.db (else
// ~/.config/zelvo/registry.db). Key and value names compare without regard to case.
// HKEY_CLASSES_ROOT is the merged view of HKEY_CURRENT_USER\Software\Classes over
// HKEY_LOCAL_MACHINE\Software\Classes. Every write is one transaction: several processes may
// share the database, and a reader never sees half a write. Calls may come from any thread.
//
// The merged view: a key opened through HKEY_CLASSES_ROOT shows both sides. A value is read
// from the user's key, else from the machine's; enumeration lists the union, the user's
// entry winning on equal names. Writes go to the user's key when the user's side holds the
// key, else to the machine's (created when missing). A new key goes to the side that holds
// its deepest existing ancestor, the machine's when both or neither do. Deleting a key or a
// value through the view deletes it from both sides.
//
// The build's classes: when ZELVO_REGISTRY is unset, a program of a build finds that build's
// components without registering them again. A key or value that HKEY_CLASSES_ROOT does not
// show in the user's registry is read from registry.db in the folder above the program's own
// (the registry the build writes into as it links each library, build/default/registry.db for
// build/default/bin/zelvo), found by its path and opened read only; enumerating a key lists the
// registry the key was opened in. A key opened there refuses writes and new sub-keys
// (ERROR_ACCESS_DENIED); every write, the user's settings included, goes to the user's
// registry. With ZELVO_REGISTRY set, that registry alone is read.
#pragma once

#include <string>

#include "platform/sys/win_errors.h"
#include "platform/sys/win_types.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All calls return a Win32 error code: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key
// or value, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_MORE_DATA when a buffer is
// too small (its needed size is then stored), ERROR_NO_MORE_ITEMS at the end of an
// enumeration, ERROR_KEY_DELETED when the open key was deleted, ERROR_REGISTRY_IO_FAILED when
// the database cannot be read or written. Names are UTF-16 with "\" between key names; a
// null or empty sub-key names the key itself. Strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// are stored and returned as UTF-16 bytes with their terminators as the caller gave them.
// One trailing "\" is tolerated; a leading or doubled "\" or a key name over 255 characters
// gives ERROR_INVALID_PARAMETER. Handles are closed with RegCloseKey; a handle whose key was
// deleted (by any process) gives ERROR_KEY_DELETED, even when a key of the same name is created
// again. Keys carry no class and no last write time: class outputs are set empty, and
// last_write_time is left untouched. The reserved, options, sam and security arguments are
// accepted and ignored.

/// Opens sub_key, creating the keys missing on its path. Both RegCreateKeyEx and RegOpenKeyEx
/// return the predefined key itself for an empty sub-key below one.
LONG RegCreateKeyEx(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                    REGSAM sam, void* security, PHKEY result, DWORD* disposition);
LONG RegOpenKeyEx(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY key);
/// data_size is in and out (bytes); with a null data only the type and size are returned.
LONG RegQueryValueEx(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* data_size);
LONG RegSetValueEx(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD data_size);
LONG RegDeleteValue(HKEY key, LPCWSTR value_name);
/// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some, and for the
/// hives and HKEY_CLASSES_ROOT themselves).
LONG RegDeleteKey(HKEY key, LPCWSTR sub_key);
/// Deletes a key with all its sub-keys and values; a null sub-key empties key itself.
LONG RegDeleteTree(HKEY key, LPCWSTR sub_key);
/// name_size is in and out (characters, the terminator not counted on the way out). Keys and
/// values are listed in the order of their case-folded names. A short name buffer gives
/// ERROR_MORE_DATA with the size it needs, terminator included, in *name_size.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved,
                  LPWSTR class_name, DWORD* class_size, void* last_write_time);
LONG RegEnumValue(HKEY key, DWORD index, LPWSTR value_name, DWORD* value_name_size, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* data_size);
LONG RegQueryInfoKey(HKEY key, LPWSTR class_name, DWORD* class_size, DWORD* reserved, DWORD* sub_keys,
                     DWORD* max_sub_key_len, DWORD* max_class_len, DWORD* values, DWORD* max_value_name_len,
                     DWORD* max_value_len, DWORD* security_descriptor, void* last_write_time);

/// Convenience forms over the calls above. The setters create sub_key when missing and write
/// in one transaction; RegSetString stores REG_SZ with its terminator. RegGetString accepts
/// REG_SZ and REG_EXPAND_SZ (unexpanded) and drops one terminator; RegGetDword accepts a
/// 4-byte REG_DWORD; other types give ERROR_INVALID_DATA.
LONG RegSetString(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, const std::u16string& value);
LONG RegGetString(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, std::u16string* value);
LONG RegSetDword(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD value);
LONG RegGetDword(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD* value);

/// Closes the process's connection to the database, so that the next call opens the file the
/// environment names then (used by test sandboxes that switch registry files).
void RegistryReopen();
/// The path of the database the next call uses.
std::string RegistryPath();
