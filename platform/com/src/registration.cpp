/*
 * Writes and deletes the registry keys under HKEY_CLASSES_ROOT that describe the classes of a
 * ClassEntry table. Registration takes the entries in table order and stops at the first registry
 * error; for each one the CLSID key is filled first and the program identifier keys last.
 * Unregistration deletes those same trees whole and ignores errors. ModulePathOf finds the file of
 * the module that holds a given address.
 */
#include <dlfcn.h>

#include <string>

#include "platform/com/class_table.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

namespace {

std::u16string ClassKey(const ClassEntry& entry) {
  // A GUID in registry form takes 38 characters with its braces, 39 with the terminator, so 40 is
  // enough.
  OLECHAR text[40];
  StringFromGUID2(*entry.clsid, text, 40);
  return std::u16string(u"CLSID\\") + text;
}

// With the path "/a/b.so", "%MODULE%,1" becomes "/a/b.so,1" and the search resumes at index 7, on
// the comma.
std::u16string ExpandModule(const char16_t* value, const char16_t* module_path) {
  std::u16string text(value);
  static constexpr std::u16string_view kModule = u"%MODULE%";
  const std::u16string_view path(module_path);
  // The search goes on after the inserted path, which may hold the placeholder itself.
  for (size_t at = text.find(kModule); at != std::u16string::npos;
       at = text.find(kModule, at + path.size())) {
    text.replace(at, kModule.size(), path);
  }
  return text;
}

// Makes a key without writing a value. A key that already exists is opened instead, which also
// counts as success, so registering again works.
LONG CreateKey(const std::u16string& path) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           &key, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc;
}

LONG SetText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  return RegSetString(HKEY_CLASSES_ROOT, path.c_str(), name, value);
}

// The program identifier key: description, CLSID and (for the version-independent one)
// CurVer.
LONG WriteProgId(const ClassEntry& entry, const char16_t* prog_id, const std::u16string& clsid_text,
                 const char16_t* cur_ver) {
  std::u16string key(prog_id);
  LONG rc = SetText(key, nullptr, entry.description ? entry.description : u"");
  if (rc == ERROR_SUCCESS) rc = SetText(key + u"\\CLSID", nullptr, clsid_text);
  if (rc == ERROR_SUCCESS && cur_ver) rc = SetText(key + u"\\CurVer", nullptr, cur_ver);
  return rc;
}

// Each step runs only while rc is still ERROR_SUCCESS, so the first error is the one returned.
// Keys written before it stay in place.
LONG RegisterEntry(const ClassEntry& entry, const char16_t* module_path) {
  OLECHAR clsid_text[40];
  StringFromGUID2(*entry.clsid, clsid_text, 40);
  const std::u16string key = ClassKey(entry);
  LONG rc = SetText(key, nullptr, entry.description ? entry.description : u"");
  if (rc == ERROR_SUCCESS && entry.prog_id) rc = SetText(key + u"\\ProgID", nullptr, entry.prog_id);
  if (rc == ERROR_SUCCESS && entry.version_independent_prog_id)
    rc = SetText(key + u"\\VersionIndependentProgID", nullptr, entry.version_independent_prog_id);
  if (rc == ERROR_SUCCESS && entry.programmable) rc = CreateKey(key + u"\\Programmable");
  if (rc == ERROR_SUCCESS) rc = SetText(key + u"\\InprocServer32", nullptr, module_path);
  if (rc == ERROR_SUCCESS && entry.threading_model)
    rc = SetText(key + u"\\InprocServer32", u"ThreadingModel", entry.threading_model);
  if (rc == ERROR_SUCCESS && entry.type_lib) {
    OLECHAR lib_text[40];
    StringFromGUID2(*entry.type_lib, lib_text, 40);
    rc = SetText(key + u"\\TypeLib", nullptr, lib_text);
  }
  if (rc == ERROR_SUCCESS && entry.safe_for_content)
    rc = RegSetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", 1);
  // Extras come after the fixed values, so one with the same key and name replaces what was
  // written above. Without a sub_key it goes to the class key itself; without a value only the key
  // is created and value_name is ignored.
  for (const ClassRegistryValue& extra : entry.extra_values) {
    if (rc != ERROR_SUCCESS) break;
    std::u16string path = extra.sub_key ? key + u"\\" + extra.sub_key : key;
    rc = extra.value ? SetText(path, extra.value_name, ExpandModule(extra.value, module_path)) : CreateKey(path);
  }
  if (rc == ERROR_SUCCESS && entry.prog_id) rc = WriteProgId(entry, entry.prog_id, clsid_text, nullptr);
  // Passing prog_id as cur_ver makes CurVer point to the versioned identifier; when prog_id is
  // null, no CurVer is written.
  if (rc == ERROR_SUCCESS && entry.version_independent_prog_id)
    rc = WriteProgId(entry, entry.version_independent_prog_id, clsid_text, entry.prog_id);
  return rc;
}

}  // namespace

HRESULT ClassTableRegister(std::span<const ClassEntry> table, const char16_t* module_path) {
  // An empty path, which ModulePathOf returns on failure, is refused before anything is written.
  if (!module_path || !*module_path) return SELFREG_E_CLASS;
  for (const ClassEntry& entry : table) {
    if (!entry.registered) continue;
    if (RegisterEntry(entry, module_path) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT ClassTableUnregister(std::span<const ClassEntry> table) {
  for (const ClassEntry& entry : table) {
    if (!entry.registered) continue;
    // Missing keys are no failure: unregistering twice, or after a partial registration,
    // leaves the same clean state.
    RegDeleteTree(HKEY_CLASSES_ROOT, ClassKey(entry).c_str());
    if (entry.prog_id) RegDeleteTree(HKEY_CLASSES_ROOT, entry.prog_id);
    if (entry.version_independent_prog_id) RegDeleteTree(HKEY_CLASSES_ROOT, entry.version_independent_prog_id);
  }
  return S_OK;
}

std::u16string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  char resolved[4096];
  // realpath needs a buffer of PATH_MAX bytes, 4096 on Linux. If it fails, the name reported by
  // the loader is used unresolved.
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return Utf8ToUtf16(path);
}
