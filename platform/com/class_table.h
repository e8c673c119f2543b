// The class table of a component library, the generic class factory that serves it, and
// the four module entry points written from it.
//
//   constexpr ClassEntry kClasses[] = {
//       {&CLSID_ZQL, u"ZCOMMON.ZQL.1", u"ZCOMMON.ZQL", u"Zelvo ZQL Class", u"Apartment",
//        &CZQL::CreateInstance, &LIBID_ZCOMMONLib},
//   };
//   ZELVO_DEFINE_MODULE(kClasses)
#pragma once

#include <span>

#include "platform/com/com_object.h"
#include "platform/com/unknown.h"

/// A value written under the class key on registration: sub_key (null for the class key
/// itself), value_name (null for the default value) and a text in which "%MODULE%" stands for
/// the library's full path. A null value makes an empty key.
struct ClassRegistryValue {
  const char16_t* sub_key;
  const char16_t* value_name;
  const char16_t* value;
};

struct ClassEntry {
  const CLSID* clsid;
  /// Versioned program identifier ("ZIO.ZKnowledgeBase.1"), or null for none.
  const char16_t* prog_id = nullptr;
  /// Version-independent program identifier, written with CurVer naming prog_id; or null.
  const char16_t* version_independent_prog_id = nullptr;
  /// Default value of the class key and of both program identifier keys.
  const char16_t* description = nullptr;
  /// "Apartment", "Both" or "Free".
  const char16_t* threading_model = u"Apartment";
  /// Creates an instance (aggregated when outer is not null); null for classes that the
  /// library registers but does not serve.
  HRESULT (*create)(IUnknown* outer, REFIID riid, void** out) = nullptr;
  /// The type library identifier written as TypeLib, or null.
  const GUID* type_lib = nullptr;
  /// Writes the empty "Programmable" key.
  bool programmable = true;
  /// False for classes the factory serves but the registry does not name.
  bool registered = true;
  /// Marks the class as one that content stored in an object's record may create (the
  /// REG_DWORD "SafeForContent" = 1 on the class key); loading stored objects creates no
  /// other class.
  bool safe_for_content = false;
  /// Further values under the class key.
  std::span<const ClassRegistryValue> extra_values = {};
};

namespace zelvo::com {

/// The class factory of one table row. It lives in the library that serves the row (this
/// header is compiled there), so LockServer and the factory itself count into that library's
/// lock count.
class GenericClassFactory final : public ComObject<GenericClassFactory, IClassFactory> {
 public:
  explicit GenericClassFactory(const ClassEntry* entry) : entry_(entry) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return entry_->create(outer, riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++ModuleLockCount();
    else
      --ModuleLockCount();
    return S_OK;
  }

 private:
  const ClassEntry* entry_;
};

}  // namespace zelvo::com

/// The class factory of the row for clsid; CLASS_E_CLASSNOTAVAILABLE when the table has no
/// such row or the row cannot create.
inline HRESULT ClassTableGetClassObject(std::span<const ClassEntry> table, REFCLSID clsid, REFIID riid,
                                        void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const ClassEntry& entry : table) {
    if (*entry.clsid != clsid || !entry.create) continue;
    using Base = ComObject<zelvo::com::GenericClassFactory, IClassFactory>;
    return Base::CreateInstance(nullptr, riid, out, &entry);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
/// Writes the keys of every registered row; module_path is the library's full path.
HRESULT ClassTableRegister(std::span<const ClassEntry> table, const char16_t* module_path);
/// Removes the class keys and the program identifier keys of every registered row.
HRESULT ClassTableUnregister(std::span<const ClassEntry> table);
/// S_OK when the module has no live objects and no server locks, else S_FALSE.
inline HRESULT ModuleCanUnloadNow() { return zelvo::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

/// Makes the classes of a platform layer creatable by identifier without the registry, as the
/// system's own classes are (the standard font, the XML parser and writer, ...). A layer calls
/// it once, from a static initialiser; the table must live as long as the process.
void RegisterBuiltinClasses(std::span<const ClassEntry> table);

/// The full path of the library that holds address (dladdr), in UTF-16; empty when unknown.
std::u16string ModulePathOf(const void* address);

#define ZELVO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

/// Defines DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer
/// of the library over its class table.
#define ZELVO_DEFINE_MODULE(table)                                                             \
  ZELVO_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {     \
    return ClassTableGetClassObject(table, clsid, riid, out);                                  \
  }                                                                                            \
  ZELVO_MODULE_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }               \
  ZELVO_MODULE_EXPORT HRESULT DllRegisterServer() {                                            \
    return ClassTableRegister(table, ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow)).c_str()); \
  }                                                                                            \
  ZELVO_MODULE_EXPORT HRESULT DllUnregisterServer() { return ClassTableUnregister(table); }
