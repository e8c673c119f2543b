// Resource sources as zrc compiles them (string tables, menus, accelerator tables, dialog
// templates as text); a source that compiles is then read as a module's resources.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/resource_loads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> file;
  std::string error;
  if (!CompileResourceSource(std::string_view(reinterpret_cast<const char*>(data), size), &file, &error)) return 0;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t{0x1000});
  if (SetModuleResources(module, file)) zelvo::fuzz::LoadEveryResource(module);
  SetModuleResources(module, {});
  return 0;
}
