// A registry of the test's own: a fresh database file in a temporary folder, made the
// process's registry for the sandbox's lifetime.
#pragma once

#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "testing/scoped_env.h"

namespace zelvo::testing {

class RegistrySandbox {
 public:
  /// Points ZELVO_REGISTRY at a new empty database and reopens the registry on it.
  RegistrySandbox();
  /// Restores the previous ZELVO_REGISTRY, reopens it and removes the sandbox's files.
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  /// Loads the library at path and calls its DllRegisterServer (or DllUnregisterServer),
  /// so its classes are known in this sandbox.
  HRESULT RegisterLibrary(const std::string& path);
  HRESULT UnregisterLibrary(const std::string& path);

 private:
  std::string folder_;
  std::string path_;
  std::optional<ScopedEnv> registry_variable_;
};

/// A value under HKEY_CLASSES_ROOT as UTF-8 text (name null for the key's default value), or
/// "<missing>".
std::string ClassesRootText(const std::u16string& key, const char16_t* name = nullptr);
/// The path a library registers itself under: its real path, links resolved (the build tree
/// may be reached through a symbolic link). The path as given when it cannot be resolved.
std::string RegisteredLibraryPath(const char* path);
/// Whether the key exists under HKEY_CLASSES_ROOT.
bool ClassesRootKeyExists(const std::u16string& key);
/// "{XXXXXXXX-...}", as the registry names classes.
std::u16string GuidText(const GUID& guid);

}  // namespace zelvo::testing
