// Resource files: read whole, and resource payloads (menus, dialog templates, accelerator
// tables, strings) read from a well-formed file, so that the payload readers are reached past
// the file's checksum. The first byte chooses: even, the rest is a whole file; odd, the rest
// is one payload of each kind.
#include "platform/ui/resources.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/message_file.h"
#include "platform/ui/menus.h"

namespace {

void LoadEverything(HINSTANCE module) {
  for (WORD id : {1, 100, 109, 110, 112, 210, 249}) {
    if (HMENU menu = LoadMenuW(module, MAKEINTRESOURCE(id))) {
      for (int i = 0; i < GetMenuItemCount(menu); ++i)
        GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      DestroyMenu(menu);
    }
    DialogResource dialog;
    dialog.Load(module, MAKEINTRESOURCE(id));
    if (HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCE(id))) DestroyAcceleratorTable(table);
    char16_t text[16];
    LoadStringW(module, id, text, 16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t{0x1000});
  std::span<const BYTE> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    if (SetModuleResources(module, rest)) LoadEverything(module);
  } else {
    std::u16string units(rest.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(rest[2 * i] | (rest[2 * i + 1] << 8));
    std::vector<MessageEntry> entries;
    for (DWORD kind : {4u, 5u, 6u, 9u}) entries.push_back(MessageEntry{(kind << 16) | 1, 0, units});
    std::vector<BYTE> file;
    if (BuildMessageFile(std::move(entries), &file) && SetModuleResources(module, file))
      LoadEverything(module);
  }
  SetModuleResources(module, {});
  return 0;
}
