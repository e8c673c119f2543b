#include "viewcontrols/src/view_settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/sys/global_memory.h"
#include "platform/ui/ole_control.h"

namespace zelvo::zctldgm {

namespace {

constexpr char16_t kSettingsRoot[] = u"Software\\ZELVO\\Diagram\\";
/// The diagram part of the key for a diagram that cannot name its class (a page shown by the
/// browser rather than a diagram object).
constexpr char16_t kNoClassDiagram[] = u"WebBrowser";

/// The bounds of what LoadSettings reads of one value; longer names and data are skipped.
constexpr DWORD kMaxNameChars = 512;
constexpr DWORD kMaxDataBytes = 512;
/// A view has a few dozen properties at most; a key with more values than this was not written
/// by the store, and the walk stops there rather than take time in proportion to it.
constexpr DWORD kMaxValues = 1024;

/// Closes a registry key when it goes out of scope.
class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;

  HKEY Get() const { return key_; }
  PHKEY Out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

/// The full user type name of a class: the default value of HKEY_CLASSES_ROOT\CLSID\{clsid},
/// up to its first terminator. Empty when the class has no such value.
std::u16string RegisteredClassText(REFCLSID clsid) {
  OLECHAR braced[39] = {};
  if (StringFromGUID2(clsid, braced, 39) == 0) return {};
  std::u16string sub_key = u"CLSID\\";
  sub_key += braced;
  std::u16string text;
  if (RegGetString(HKEY_CLASSES_ROOT, sub_key.c_str(), nullptr, &text) != ERROR_SUCCESS) return {};
  // A stored text may hold a terminator of its own; the name ends there, as a C string would.
  text.resize(std::min(text.size(), text.find(u'\0')));
  return text;
}

/// The name of the property get of id in members, or null when members has none.
const char16_t* PropertyName(std::span<const DispMember> members, DISPID id) {
  for (const DispMember& member : members) {
    if (member.id == id && member.kind == DISPATCH_PROPERTYGET) return member.name;
  }
  return nullptr;
}

/// The 32-bit registry form of an integer or boolean value; false for any other type. The
/// platform's coercion sign-extends the smaller signed types (VARIANT_TRUE is 0xFFFFFFFF) and
/// keeps the bits of the unsigned 32-bit ones.
bool IntegerValue(const VARIANT& value, DWORD* out) {
  static constexpr VARTYPE kIntegerTypes[] = {VT_I1,  VT_UI1, VT_I2,   VT_UI2, VT_I4,
                                              VT_UI4, VT_INT, VT_UINT, VT_BOOL};
  if (std::ranges::find(kIntegerTypes, value.vt) == std::end(kIntegerTypes)) return false;
  Variant number;
  if (FAILED(VariantChangeType(&number, &value, 0, VT_I4))) return false;
  *out = static_cast<DWORD>(number.lVal);
  return true;
}

/// Stores object as REG_BINARY: its class identifier and its own stream, as OleSaveToStream
/// writes them.
HRESULT StoreObject(HKEY key, const char16_t* name, IUnknown* object) {
  if (!object) return OLE_E_BLANK;
  ComPtr<IPersistStream> persist;
  HRESULT hr = object->QueryInterface(IidOf<IPersistStream>(), persist.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  hr = OleSaveToStream(persist.Get(), stream.Get());
  if (FAILED(hr)) return hr;
  HGLOBAL global = nullptr;
  hr = GetHGlobalFromStream(stream.Get(), &global);
  if (FAILED(hr)) return hr;
  // The stream refuses to grow beyond a ULONG, so its size fits the registry's DWORD.
  const DWORD size = static_cast<DWORD>(GlobalSize(global));
  const BYTE* bytes = size ? static_cast<const BYTE*>(GlobalLock(global)) : nullptr;
  if (size && !bytes) return E_OUTOFMEMORY;
  const LONG rc = RegSetValueEx(key, name, 0, REG_BINARY, bytes, size);
  if (bytes) GlobalUnlock(global);
  return HRESULT_FROM_WIN32(rc);
}

/// A standard font read from bytes that OleSaveToStream wrote. Bytes of any other class are
/// refused (nothing is created for them), as are bytes the font does not load from.
HRESULT FontFromBytes(const BYTE* bytes, DWORD size, Variant* font_value) {
  if (size < sizeof(CLSID)) return E_FAIL;
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!global) return E_OUTOFMEMORY;
  void* memory = GlobalLock(global);
  if (!memory) {
    GlobalFree(global);
    return E_OUTOFMEMORY;
  }
  std::memcpy(memory, bytes, size);
  GlobalUnlock(global);
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(global, TRUE, stream.Out());
  if (FAILED(hr)) {
    GlobalFree(global);
    return hr;
  }
  CLSID clsid{};
  hr = ReadClassStm(stream.Get(), &clsid);
  if (FAILED(hr)) return hr;
  if (!IsEqualCLSID(clsid, CLSID_StdFont)) return E_FAIL;
  ComPtr<IPersistStream> persist;
  hr = CoCreateInstance(CLSID_StdFont, persist.Out());
  if (FAILED(hr)) return hr;
  hr = persist->Load(stream.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IFontDisp> font;
  hr = persist->QueryInterface(IidOf<IFontDisp>(), font.OutVoid());
  if (FAILED(hr)) return hr;
  font_value->vt = VT_DISPATCH;
  font_value->pdispVal = font.Detach();
  return S_OK;
}

/// What one stored value puts back.
enum class Stored { kPut, kSkip, kEnd };

/// Reads one registry value as the property id would take it. kSkip for a value the store
/// does not put back (a binary value of a property other than the font, a font that does not
/// load, a number of the wrong size); kEnd for a registry type the store never writes.
Stored ValueFromRegistry(DISPID id, DWORD type, const BYTE* data, DWORD size, Variant* value) {
  switch (type) {
    case REG_SZ: {
      std::u16string_view text(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
      if (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
      *value = Variant(text);
      return Stored::kPut;
    }
    case REG_DWORD: {
      if (size != sizeof(DWORD)) return Stored::kSkip;
      DWORD number = 0;
      std::memcpy(&number, data, sizeof(number));
      *value = Variant(static_cast<LONG>(number));
      return Stored::kPut;
    }
    case REG_BINARY:
      if (id != DISPID_FONT) return Stored::kSkip;
      return SUCCEEDED(FontFromBytes(data, size, value)) ? Stored::kPut : Stored::kSkip;
    default:
      return Stored::kEnd;
  }
}

}  // namespace

HRESULT GetSettingsKey(IUnknown* diagram, REFCLSID control, std::u16string* key) {
  if (!diagram || !key) return E_POINTER;
  std::u16string diagram_text = kNoClassDiagram;
  ComPtr<IPersist> persist;
  if (SUCCEEDED(diagram->QueryInterface(IidOf<IPersist>(), persist.OutVoid())) && persist) {
    CLSID clsid{};
    HRESULT hr = persist->GetClassID(&clsid);
    if (FAILED(hr)) return hr;
    diagram_text = RegisteredClassText(clsid);
  }
  *key = kSettingsRoot + diagram_text + u"\\" + RegisteredClassText(control);
  return S_OK;
}

bool IsStoredSetting(DISPID id) {
  if (id >= 1 && id <= 15) return true;
  switch (id) {
    case DISPID_BACKCOLOR:
    case DISPID_FILLCOLOR:
    case DISPID_FORECOLOR:
    case DISPID_BORDERCOLOR:
    case DISPID_FONT:
      return true;
    default:
      return false;
  }
}

HRESULT SaveSetting(IDispatch* view, std::span<const DispMember> members, const std::u16string& key,
                    DISPID id) {
  if (!IsStoredSetting(id)) return S_FALSE;
  if (!view) return E_POINTER;
  const char16_t* name = PropertyName(members, id);
  if (!name) return DISP_E_MEMBERNOTFOUND;
  Variant value;
  HRESULT hr = GetDispatchProperty(view, id, &value);
  if (FAILED(hr)) return hr;

  DWORD number = 0;
  const bool is_number = IntegerValue(value, &number);
  const bool is_object = value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN;
  if (!is_number && !is_object && value.vt != VT_BSTR) return E_UNEXPECTED;

  KeyHandle settings;
  LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, settings.Out(), nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  if (is_object) return StoreObject(settings.Get(), name, value.punkVal);
  if (is_number) {
    rc = RegSetValueEx(settings.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof(number));
    return HRESULT_FROM_WIN32(rc);
  }
  // The text with its terminator; a null BSTR is the empty text.
  const std::u16string text =
      value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : u"";
  rc = RegSetValueEx(settings.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  return HRESULT_FROM_WIN32(rc);
}

namespace {

bool IsZoom(std::span<const DispMember> members, DISPID id) {
  for (const DispMember& member : members) {
    if (member.id == id) return std::u16string_view(member.name) == u"Zoom";
  }
  return false;
}

}  // namespace

void LoadSettings(IDispatch* view, std::span<const DispMember> members, const std::u16string& key) {
  if (!view) return;
  KeyHandle settings;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, settings.Out()) != ERROR_SUCCESS) return;
  char16_t name[kMaxNameChars + 1];
  BYTE data[kMaxDataBytes];
  for (DWORD index = 0; index < kMaxValues; ++index) {
    DWORD name_size = kMaxNameChars + 1;
    DWORD data_size = kMaxDataBytes;
    DWORD type = REG_NONE;
    const LONG rc = RegEnumValue(settings.Get(), index, name, &name_size, nullptr, &type, data, &data_size);
    if (rc == ERROR_MORE_DATA) continue;  // a name or value beyond the bounds: not one of ours
    if (rc != ERROR_SUCCESS) return;
    // Only what fits the buffers is read, whatever sizes come back.
    name[std::min(name_size, kMaxNameChars)] = u'\0';
    data_size = std::min(data_size, kMaxDataBytes);

    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(DispTableGetIDsOfNames(members, names, 1, &id)) || !IsStoredSetting(id)) continue;
    Variant value;
    const Stored stored = ValueFromRegistry(id, type, data, data_size, &value);
    if (stored == Stored::kEnd) return;
    if (stored == Stored::kSkip) continue;
    // A stored zoom below 1, which the view refuses, is passed over rather than ending the walk.
    if (IsZoom(members, id) && value.vt == VT_I4 && value.lVal < 1) continue;
    // An object goes back by reference (PutDispatchProperty tries DISPATCH_PROPERTYPUTREF first).
    if (FAILED(PutDispatchProperty(view, id, value))) return;
  }
}

}  // namespace zelvo::zctldgm
