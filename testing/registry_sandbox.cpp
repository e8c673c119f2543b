/*
 * Gives a test its own registry by pointing an environment variable at a fresh database file and
 * reopening the registry, then undoes both on destruction. Libraries register their classes there
 * through their own exported entry points, and the free functions read the results back as text
 * for comparison.
 */
#include "testing/registry_sandbox.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/com/com_runtime.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

namespace zelvo::testing {

RegistrySandbox::RegistrySandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-registry-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  path_ = folder_ + "/registry.db";
  registry_variable_.emplace("ZELVO_REGISTRY", path_);
  RegistryReopen();
}

RegistrySandbox::~RegistrySandbox() {
  // The variable goes back before the reopen, which then leaves the sandbox's database; only after
  // that are the files removed. Errors are dropped because a destructor must not throw.
  registry_variable_.reset();
  RegistryReopen();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

namespace {
HRESULT CallEntry(const std::string& path, const char* entry) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
  // A missing entry point gives E_FAIL, just as a failed load does.
  HRESULT hr = fn ? fn() : E_FAIL;
  dlclose(module);
  return hr;
}
}  // namespace

HRESULT RegistrySandbox::RegisterLibrary(const std::string& path) { return CallEntry(path, "DllRegisterServer"); }
HRESULT RegistrySandbox::UnregisterLibrary(const std::string& path) { return CallEntry(path, "DllUnregisterServer"); }

std::string RegisteredLibraryPath(const char* path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::string(path) : real.string();
}

std::string ClassesRootText(const std::u16string& key, const char16_t* name) {
  std::u16string value;
  if (RegGetString(HKEY_CLASSES_ROOT, key.c_str(), name, &value) != ERROR_SUCCESS) return "<missing>";
  return Utf16ToUtf8(value);
}

bool ClassesRootKeyExists(const std::u16string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::u16string GuidText(const GUID& guid) {
  // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough.
  OLECHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

}  // namespace zelvo::testing
