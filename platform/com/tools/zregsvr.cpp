// zregsvr: registers or unregisters a component library in the registry.
//
//   zregsvr [-u] [-s] <library.so>...
//   zregsvr [-u] [-s] -l <list> <clsid> <description>
//
// Loads each library and calls its DllRegisterServer (DllUnregisterServer with -u). With -l it
// lists the class clsid as a plug-in instead: the key <clsid> under
// HKEY_LOCAL_MACHINE\Software\ZELVO\<list> with description as its default value ("Import" and
// "Export" are the lists the transfer managers read); -u removes that key. Exits 0 when every
// call succeeded, 1 when one failed, 2 on a usage error.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: zregsvr [-u] [-s] <library.so>...\n"
          "       zregsvr [-u] [-s] -l <list> <clsid> <description>\n");
  return 2;
}

/// Lists (or with unregister removes) clsid under Software\ZELVO\list; the exit status.
int ListPlugIn(const std::string& list, const std::string& clsid, const std::string& description,
               bool unregister, bool silent) {
  const bool braced = clsid.size() == 38 && clsid.front() == '{' && clsid.back() == '}';
  if (list.empty() || list.find('\\') != std::string::npos || !braced) return Usage();
  const std::u16string key = u"Software\\ZELVO\\" + Utf8ToUtf16(list) + u"\\" + Utf8ToUtf16(clsid);
  const LONG status = unregister
                          ? RegDeleteTree(HKEY_LOCAL_MACHINE, key.c_str())
                          : RegSetString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, Utf8ToUtf16(description));
  if (status != ERROR_SUCCESS && !(unregister && status == ERROR_FILE_NOT_FOUND)) {
    fprintf(stderr, "zregsvr: %s %s: registry error %ld\n", list.c_str(), clsid.c_str(),
            static_cast<long>(status));
    return 1;
  }
  if (!silent) {
    printf("%s %s: %s (%s)\n", list.c_str(), clsid.c_str(), unregister ? "removed" : "listed",
           RegistryPath().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  bool list = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (strcmp(argv[i], "-s") == 0) {
      silent = true;
    } else if (strcmp(argv[i], "-l") == 0) {
      list = true;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      libraries.emplace_back(argv[i]);
    }
  }
  if (list) {
    if (libraries.size() != 3) return Usage();
    return ListPlugIn(libraries[0], libraries[1], libraries[2], unregister, silent);
  }
  if (libraries.empty()) return Usage();

  CoInitialize(nullptr);
  int status = 0;
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  for (const std::string& library : libraries) {
    // An absolute path, so that dlopen does not search and the registered path is the file's.
    char resolved[PATH_MAX];
    if (!realpath(library.c_str(), resolved)) {
      fprintf(stderr, "zregsvr: %s: no such file\n", library.c_str());
      status = 1;
      continue;
    }
    void* module = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      fprintf(stderr, "zregsvr: %s: %s\n", resolved, dlerror());
      status = 1;
      continue;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    if (!fn) {
      fprintf(stderr, "zregsvr: %s: no %s\n", resolved, entry);
      status = 1;
    } else if (HRESULT hr = fn(); FAILED(hr)) {
      fprintf(stderr, "zregsvr: %s: %s failed: %s\n", resolved, entry, HResultName(hr).c_str());
      status = 1;
    } else if (!silent) {
      printf("%s: %s succeeded (%s)\n", resolved, entry, RegistryPath().c_str());
    }
    dlclose(module);
  }
  CoUninitialize();
  return status;
}
