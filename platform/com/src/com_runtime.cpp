/*
 * Activates in-process COM classes and maps between class and program identifiers.
 * CoCreateInstance takes a factory from CoGetClassObject, which asks the built-in tables first and
 * then loads the library the registry names for the class. Loaded libraries are shared through one
 * map under a mutex until CoFreeUnusedLibraries drops the idle ones. Initialization is merely
 * counted per thread, and activation does not check the count.
 */
#include "platform/com/com_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/src/builtin_classes.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

namespace {

thread_local ULONG t_init_count = 0;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// can_unload_now is null when the library does not export DllCanUnloadNow; such a library is never
// unloaded.
struct LoadedLibrary {
  void* handle;
  GetClassObjectFn get_class_object;
  CanUnloadNowFn can_unload_now;
};

// Libraries stay loaded for the life of the process (or until CoFreeUnusedLibraries finds
// them idle), keyed by the path the registry names.
std::mutex g_libraries_mutex;
std::map<std::string, LoadedLibrary>& Libraries() {
  static auto* libraries = new std::map<std::string, LoadedLibrary>();
  return *libraries;
}

// The braced form takes 38 characters and a terminator, so 40 units are enough.
std::u16string ClsidText(REFCLSID clsid) {
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

// The lock is held across dlopen, so two threads asking for one path cannot both load it. Failures
// are not remembered, and the next request tries again.
HRESULT LoadServer(const std::string& path, LoadedLibrary* out) {
  std::lock_guard lock(g_libraries_mutex);
  auto found = Libraries().find(path);
  if (found != Libraries().end()) {
    *out = found->second;
    return S_OK;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!get) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  LoadedLibrary library{handle, get, reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"))};
  Libraries().emplace(path, library);
  *out = library;
  return S_OK;
}

// The free-threaded marshaler stub: answers IMarshal for its outer object and refuses every
// marshaling call, since all objects of a process are reached directly.
class FreeThreadedMarshaler final : public ComObject<FreeThreadedMarshaler, IMarshal> {
 public:
  static constexpr bool kAggregatable = true;

  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* clsid) override {
    if (clsid) *clsid = GUID_NULL;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* size) override {
    if (size) *size = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream*, REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
  // Succeeds because no marshaling call ever makes a connection that would have to be cut.
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return S_OK; }
};

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// S_FALSE is a success too and raises the count, so each call needs its own CoUninitialize. The
// flags are ignored, so a different threading model on a later call is no error.
HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*flags*/) { return t_init_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // A surplus call is ignored; otherwise the unsigned count would wrap around.
  if (t_init_count == 0) return;
  if (--t_init_count == 0) SetErrorInfo(0, nullptr);
}

ULONG CoGetInitializeCount() { return t_init_count; }

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server_info*/, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  HRESULT builtin = BuiltinGetClassObject(clsid, riid, object);
  // Any other answer is final, even a failure such as a refused riid: the registry is asked only
  // for classes no built-in table serves.
  if (builtin != CLASS_E_CLASSNOTAVAILABLE) return builtin;
  std::u16string key = u"CLSID\\" + ClsidText(clsid) + u"\\InprocServer32";
  std::u16string path;
  if (RegGetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &path) != ERROR_SUCCESS || path.empty())
    return REGDB_E_CLASSNOTREG;
  LoadedLibrary library;
  HRESULT hr = LoadServer(Utf16ToUtf8(path), &library);
  if (FAILED(hr)) return hr;
  return library.get_class_object(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Under aggregation the outer object must receive the inner object's own IUnknown, so no other
  // interface may be asked for at creation.
  if (outer && riid != IidOf<IUnknown>()) return E_INVALIDARG;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IidOf<IClassFactory>(), factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, object);
}

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (!prog_id || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  std::u16string name(prog_id);
  if (name.empty()) return CO_E_CLASSSTRING;
  // CurVer names the current versioned identifier; a chain is followed a few steps at most,
  // so a registry that names itself cannot loop.
  for (int step = 0; step < 4; ++step) {
    std::u16string cur_ver;
    if (RegGetString(HKEY_CLASSES_ROOT, (name + u"\\CurVer").c_str(), nullptr, &cur_ver) != ERROR_SUCCESS ||
        cur_ver.empty() || FoldCase(cur_ver) == FoldCase(name))
      break;
    // With CurVer of "App.Doc" naming "App.Doc.2", the next step looks for "App.Doc.2\CurVer".
    name = cur_ver;
  }
  std::u16string text;
  // When the identifier reached through CurVer has no CLSID, the one the caller passed is tried
  // instead.
  if (RegGetString(HKEY_CLASSES_ROOT, (name + u"\\CLSID").c_str(), nullptr, &text) != ERROR_SUCCESS &&
      RegGetString(HKEY_CLASSES_ROOT, (std::u16string(prog_id) + u"\\CLSID").c_str(), nullptr, &text) !=
          ERROR_SUCCESS)
    return CO_E_CLASSSTRING;
  CLSID found;
  // IIDFromString takes the braced form only. CLSIDFromString would treat other text as a program
  // identifier and call back into this function.
  if (text.empty() || text[0] != '{' || FAILED(IIDFromString(text.c_str(), &found))) return CO_E_CLASSSTRING;
  *clsid = found;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id) {
  if (!prog_id) return E_INVALIDARG;
  *prog_id = nullptr;
  std::u16string value;
  std::u16string key = u"CLSID\\" + ClsidText(clsid) + u"\\ProgID";
  if (RegGetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &value) != ERROR_SUCCESS || value.empty())
    return REGDB_E_CLASSNOTREG;
  // The caller owns the string and frees it with CoTaskMemFree.
  auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((value.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(value.begin(), value.end(), out);
  out[value.size()] = 0;
  *prog_id = out;
  return S_OK;
}

// A size of zero becomes one byte, so null always means failure, and a CoTaskMemRealloc to zero
// does not free the block.
void* CoTaskMemAlloc(SIZE_T size) { return malloc(size ? size : 1); }
void* CoTaskMemRealloc(void* block, SIZE_T size) { return realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { free(block); }

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler) {
  if (!marshaler) return E_INVALIDARG;
  *marshaler = nullptr;
  return FreeThreadedMarshaler::CreateInstance(outer, IidOf<IUnknown>(), reinterpret_cast<void**>(marshaler));
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(g_libraries_mutex);
  for (auto it = Libraries().begin(); it != Libraries().end();) {
    // The lock stays held while the library answers, so LoadServer cannot hand out an entry that
    // is about to be closed.
    if (it->second.can_unload_now && it->second.can_unload_now() == S_OK) {
      dlclose(it->second.handle);
      // With the entry gone, the next request for this path loads the library afresh. erase gives
      // the following entry, so the loop must not advance again.
      it = Libraries().erase(it);
    } else {
      ++it;
    }
  }
}
