// Accelerator tables: made from entries or loaded from resources, and the translation of key
// messages into commands.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/sys/win_errors.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources/src/resources_internal.h"

namespace zelvo::ui {
namespace {

// Handles are (generation << 16) | slot with a tag in the top bits, so a menu or window handle
// is never taken for a table.
constexpr uintptr_t kTag = 0x4000'0000;

// A slot is free while entries is null. The generation outlives the table, so a reused slot gives
// out a different handle.
struct Slot {
  uint8_t generation = 1;
  std::unique_ptr<std::vector<ACCEL>> entries;
};

// Starts with one slot that is never handed out, as index 0 means no table. The vector is never
// deleted, so it outlasts static destructors.
std::vector<Slot>& Tables() {
  static auto* tables = new std::vector<Slot>(1);
  return *tables;
}

// Checks the tag, slot range and generation in turn; null if one fails or the slot is free. The
// result stays valid while other tables are created, since each entry list has its own allocation,
// but not past its table's destruction.
std::vector<ACCEL>* Lookup(HACCEL handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & ~uintptr_t{0x00FF'FFFF}) != kTag) return nullptr;
  size_t slot = value & 0xFFFF;
  auto& tables = Tables();
  if (slot == 0 || slot >= tables.size() || tables[slot].generation != ((value >> 16) & 0xFF)) return nullptr;
  return tables[slot].entries.get();
}

// GetKeyState sets the sign bit of its result while the key is held.
bool Down(int key) {
  return GetKeyState(key) < 0;
}

}  // namespace
}  // namespace zelvo::ui

using namespace zelvo::ui;

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& tables = Tables();
  size_t slot = 1;
  while (slot < tables.size() && tables[slot].entries) ++slot;
  // The handle has 16 bits for the slot, so a higher index would spill into the generation.
  if (slot > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (slot == tables.size()) tables.emplace_back();
  tables[slot].entries = std::make_unique<std::vector<ACCEL>>(entries, entries + count);
  // Slot 1 in generation 1 gives 0x40010001.
  return reinterpret_cast<HACCEL>(kTag | (uintptr_t{tables[slot].generation} << 16) | slot);
}

BOOL DestroyAcceleratorTable(HACCEL handle) {
  if (!Lookup(handle)) return FALSE;
  Slot& slot = Tables()[reinterpret_cast<uintptr_t>(handle) & 0xFFFF];
  slot.entries.reset();
  // Makes old handles to this slot fail in Lookup. After 255 the byte wraps to 0, which is
  // skipped.
  if (++slot.generation == 0) slot.generation = 1;
  return TRUE;
}

int CopyAcceleratorTableW(HACCEL handle, ACCEL* entries, int count) {
  std::vector<ACCEL>* table = Lookup(handle);
  if (!table) return 0;
  if (!entries) return static_cast<int>(table->size());
  // A negative count stays negative here, copies nothing and is answered as 0.
  int copied = std::min(count, static_cast<int>(table->size()));
  if (copied > 0) std::copy_n(table->begin(), copied, entries);
  return std::max(copied, 0);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  std::u16string data;
  if (!FindResourceData(instance, 9, name, &data)) return nullptr;
  std::vector<ACCEL> entries;
  ResourceReader in(data);
  while (in.ok() && !in.AtEnd()) {
    ACCEL entry{};
    entry.fVirt = static_cast<BYTE>(in.Unit());
    entry.key = in.Unit();
    entry.cmd = in.Unit();
    // An entry cut short is not kept, and the check after the loop then rejects the whole table.
    if (in.ok()) entries.push_back(entry);
  }
  if (!in.ok() || entries.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

int TranslateAcceleratorW(HWND window, HACCEL handle, MSG* msg) {
  std::vector<ACCEL>* table = Lookup(handle);
  if (!table || !msg || !IsWindow(window)) return 0;
  bool key_message = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool char_message = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key_message && !char_message) return 0;
  // Bit 29 of lParam tells whether Alt was down for a system key; F10 alone also arrives as
  // WM_SYSKEYDOWN, with the bit clear.
  bool alt = msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR ? (msg->lParam & (1 << 29)) != 0
                                                                         : Down(VK_MENU);
  for (const ACCEL& entry : *table) {
    bool matches = false;
    if (key_message && (entry.fVirt & FVIRTKEY)) {
      // Modifiers must match exactly: Ctrl+Shift+S does not trigger an entry for Ctrl+S.
      matches = entry.key == msg->wParam && Down(VK_SHIFT) == ((entry.fVirt & FSHIFT) != 0) &&
                Down(VK_CONTROL) == ((entry.fVirt & FCONTROL) != 0) && alt == ((entry.fVirt & FALT) != 0);
    } else if (char_message && !(entry.fVirt & FVIRTKEY)) {
      // Shift and Ctrl are not compared, as the character already reflects them.
      matches = entry.key == msg->wParam && alt == ((entry.fVirt & FALT) != 0);
    }
    if (!matches) continue;
    // The handler may destroy the table, so nothing reads entry or table after this call. The
    // first match wins.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}
