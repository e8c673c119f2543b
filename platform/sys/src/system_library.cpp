/*
 * Loads one shared library at construction and turns a failed load or lookup into a null address
 * plus a stored reason. A caller can then print that reason beside its own consequence.
 */
#include "platform/sys/system_library.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>

#include "platform/sys/text.h"

namespace zelvo::sys {

SystemLibrary::SystemLibrary(const char* soname) : soname_(soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_) return;
  const char* error = dlerror();
  problem_ = error ? error : soname_ + ": cannot be loaded";
}

void* SystemLibrary::FindAddress(const char* name) {
  if (!handle_) return nullptr;
  void* address = dlsym(handle_, name);
  // The first problem stays, so later lookups cannot overwrite it.
  if (!address && problem_.empty()) problem_ = soname_ + ": no " + name;
  return address;
}

void SystemLibrary::Report(const UiText& consequence) const {
  std::fprintf(stderr, "%s: %s (%s)\n", program_invocation_short_name, Utf16ToUtf8(consequence.Get()).c_str(),
               problem_.c_str());
}

}  // namespace zelvo::sys
