// zregsvr: registers or unregisters a component library in the registry.
//
//   zregsvr [-u] [-s] <library.so>...
//
// Loads each library and calls its DllRegisterServer (DllUnregisterServer with -u). Exits 0
// when every call succeeded, 1 when one failed, 2 on a usage error.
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

namespace {

int Usage() {
  fprintf(stderr, "usage: zregsvr [-u] [-s] <library.so>...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (strcmp(argv[i], "-s") == 0) {
      silent = true;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      libraries.emplace_back(argv[i]);
    }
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
