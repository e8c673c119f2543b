// Resource files: read whole, and resource payloads (menus, dialog templates, accelerator
// tables, strings) read from a well-formed file, so that the payload readers are reached past
// the file's checksum. The first byte chooses: even, the rest is a whole file; odd, the rest
// is one payload of each kind.
#include "platform/ui/resources.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/resource_loads.h"
#include "platform/sys/message_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t{0x1000});
  std::span<const BYTE> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    if (SetModuleResources(module, rest)) zelvo::fuzz::LoadEveryResource(module);
  } else {
    std::u16string units(rest.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(rest[2 * i] | (rest[2 * i + 1] << 8));
    std::vector<MessageEntry> entries;
    for (DWORD kind : {4u, 5u, 6u, 9u}) entries.push_back(MessageEntry{(kind << 16) | 1, 0, units});
    std::vector<BYTE> file;
    if (BuildMessageFile(std::move(entries), &file) && SetModuleResources(module, file))
      zelvo::fuzz::LoadEveryResource(module);
  }
  SetModuleResources(module, {});
  return 0;
}
