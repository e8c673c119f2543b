/*
 * Keeps a process-wide list of class tables and searches it in the order of registration, for a
 * class object or for a table row. One mutex guards the list.
 */
#include "platform/com/src/builtin_classes.h"

#include <mutex>
#include <vector>

#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"

namespace {

std::mutex g_mutex;
// Never destroyed, so it stays usable during static destruction. Callers hold g_mutex.
std::vector<std::span<const ClassEntry>>& Tables() {
  static auto* tables = new std::vector<std::span<const ClassEntry>>();
  return *tables;
}

}  // namespace

void RegisterBuiltinClasses(std::span<const ClassEntry> table) {
  std::lock_guard lock(g_mutex);
  Tables().push_back(table);
}

HRESULT BuiltinGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  std::vector<std::span<const ClassEntry>> tables;
  {
    // Searching a copy keeps the mutex free while class code runs, which may itself come back
    // here.
    std::lock_guard lock(g_mutex);
    tables = Tables();
  }
  for (std::span<const ClassEntry> table : tables) {
    HRESULT hr = ClassTableGetClassObject(table, clsid, riid, out);
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

const ClassEntry* BuiltinFindClass(REFCLSID clsid) {
  std::lock_guard lock(g_mutex);
  for (std::span<const ClassEntry> table : Tables()) {
    for (const ClassEntry& entry : table)
      if (*entry.clsid == clsid && entry.create) return &entry;
  }
  return nullptr;
}
