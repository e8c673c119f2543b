// Objects saved in streams, and the rule that decides which classes stored bytes may create.
#include <string>

#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/com/src/builtin_classes.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"

namespace {

// S_OK when the class may be created from content, E_ACCESSDENIED when it is known but not
// marked, REGDB_E_CLASSNOTREG when it is not known at all.
HRESULT CheckSafeForContent(REFCLSID clsid) {
  const ClassEntry* builtin = BuiltinFindClass(clsid);
  // The mark in the class table is enough, and the registry is not consulted.
  if (builtin && builtin->safe_for_content) return S_OK;
  // Room for the 38 characters of the braced form and its terminator.
  OLECHAR text[40];
  StringFromGUID2(clsid, text, 40);
  const std::u16string key = std::u16string(u"CLSID\\") + text;
  DWORD mark = 0;
  // Only the value 1 counts. This also lets the registry allow a built-in class that is not marked
  // in its table.
  if (RegGetDword(HKEY_CLASSES_ROOT, key.c_str(), u"SafeForContent", &mark) == ERROR_SUCCESS && mark == 1)
    return S_OK;
  if (builtin) return E_ACCESSDENIED;
  // Opened only to see whether the key exists, which separates a class that is not allowed from
  // one that is not known.
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  RegCloseKey(handle);
  return E_ACCESSDENIED;
}

}  // namespace

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
  if (!stream) return E_INVALIDARG;
  // The structure is written as it lies in memory, so its size is part of the stored format.
  static_assert(sizeof(CLSID) == 16);
  ULONG written = 0;
  HRESULT hr = stream->Write(&clsid, sizeof clsid, &written);
  if (FAILED(hr)) return hr;
  return written == sizeof clsid ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!stream) return E_INVALIDARG;
  // Read into a local, so a short or failed read leaves the caller with GUID_NULL and not with
  // part of an identifier.
  CLSID read_clsid{};
  ULONG read = 0;
  HRESULT hr = stream->Read(&read_clsid, sizeof read_clsid, &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof read_clsid) return STG_E_READFAULT;
  *clsid = read_clsid;
  return S_OK;
}

HRESULT CoCreateInstanceFromContent(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Has to come before CoCreateInstance, so that a class that is not allowed is never
  // instantiated.
  HRESULT hr = CheckSafeForContent(clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
  if (!object) return OLE_E_BLANK;
  if (!stream) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = object->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  // The identifier goes first because OleLoadFromStream needs it to know which class reads the
  // rest.
  hr = WriteClassStm(stream, clsid);
  if (FAILED(hr)) return hr;
  // TRUE asks the object to clear its dirty flag once it is saved.
  return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!stream) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = ReadClassStm(stream, &clsid);
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  // Created through IPersistStream, with riid requested only after Load succeeds, so the caller
  // never receives an object that is not loaded. On failure, persist releases it.
  hr = CoCreateInstanceFromContent(clsid, IidOf<IPersistStream>(), persist.OutVoid());
  if (FAILED(hr)) return hr;
  hr = persist->Load(stream);
  if (FAILED(hr)) return hr;
  return persist->QueryInterface(riid, object);
}
