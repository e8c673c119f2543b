// Persistence of a control's property map, and the window class of activated controls.

#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/ui/ole_control.h"

namespace {

// Saves and loads a control's properties, as bytes in a stream or as named entries in a property
// bag, and creates the child window that passes its messages to a handler. A stream holds a
// version, two extent values and one value per map entry, without names or type marks, so saving
// and loading must walk the same map in the same order. A bag is looked up by name, so order does
// not matter there and missing entries are skipped. In both cases the properties are read and set
// through the object's IDispatch.
HRESULT WriteBytes(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadBytes(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : E_FAIL;
}

template <class V>
HRESULT WriteValue(IStream* stream, V value) {
  unsigned char bytes[sizeof(V)];
  std::memcpy(bytes, &value, sizeof(V));  // the platform is little-endian, as the format is
  return WriteBytes(stream, bytes, sizeof(V));
}

template <class V>
HRESULT ReadValue(IStream* stream, V* value) {
  unsigned char bytes[sizeof(V)];
  HRESULT hr = ReadBytes(stream, bytes, sizeof(V));
  if (FAILED(hr)) return hr;
  std::memcpy(value, bytes, sizeof(V));
  return S_OK;
}

HRESULT SaveOne(IStream* stream, const ControlProperty& property, const VARIANT& raw) {
  Variant value;
  // Changed to the map's type before any byte is written, since LoadOne picks the width to read
  // from that type alone.
  HRESULT hr = VariantChangeType(&value, &raw, 0, property.type);
  if (FAILED(hr)) return hr;
  switch (property.type) {
    case VT_I4:
      return WriteValue<LONG>(stream, value.lVal);
    case VT_UI4:
      return WriteValue<ULONG>(stream, value.ulVal);
    case VT_I2:
      return WriteValue<SHORT>(stream, value.iVal);
    case VT_BOOL:
      return WriteValue<SHORT>(stream, value.boolVal);
    case VT_R8:
      return WriteValue<double>(stream, value.dblVal);
    case VT_BSTR: {
      // The length counts characters and no terminator is stored: "ab" goes out as a four-byte 2
      // and then four bytes of text. A null string is stored as length 0 and loads as an empty
      // one.
      ULONG length = value.bstrVal ? SysStringLen(value.bstrVal) : 0;
      if (length > kMaxPersistedString) return E_INVALIDARG;
      hr = WriteValue<ULONG>(stream, length);
      if (FAILED(hr)) return hr;
      return length ? WriteBytes(stream, value.bstrVal, length * sizeof(OLECHAR)) : S_OK;
    }
    case VT_DISPATCH: {
      ComPtr<IPersistStream> persist;
      // The stream has no mark for an absent object, so a null one fails the save.
      if (!value.pdispVal) return E_INVALIDARG;
      hr = value.pdispVal->QueryInterface(IidOf<IPersistStream>(), persist.OutVoid());
      if (FAILED(hr)) return hr;
      return OleSaveToStream(persist.Get(), stream);
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT LoadOne(IStream* stream, const ControlProperty& property, Variant* value) {
  HRESULT hr = S_OK;
  switch (property.type) {
    case VT_I4:
      value->vt = VT_I4;
      return ReadValue<LONG>(stream, &value->lVal);
    case VT_UI4:
      value->vt = VT_UI4;
      return ReadValue<ULONG>(stream, &value->ulVal);
    case VT_I2:
      value->vt = VT_I2;
      return ReadValue<SHORT>(stream, &value->iVal);
    case VT_BOOL:
      value->vt = VT_BOOL;
      return ReadValue<SHORT>(stream, &value->boolVal);
    case VT_R8:
      value->vt = VT_R8;
      return ReadValue<double>(stream, &value->dblVal);
    case VT_BSTR: {
      ULONG length = 0;
      hr = ReadValue<ULONG>(stream, &length);
      if (FAILED(hr)) return hr;
      // Checked before the buffer is sized, so a damaged length cannot ask for a huge allocation.
      if (length > kMaxPersistedString) return E_FAIL;
      std::vector<OLECHAR> text(length);
      if (length) {
        hr = ReadBytes(stream, text.data(), length * sizeof(OLECHAR));
        if (FAILED(hr)) return hr;
      }
      BSTR bstr = SysAllocStringLen(text.data(), length);
      if (!bstr) return E_OUTOFMEMORY;
      // The type is set only once the pointer exists, so a failed load does not leave *value
      // tagged as a string without one. Numbers own nothing, so their type can be set before the
      // read.
      value->vt = VT_BSTR;
      value->bstrVal = bstr;
      return S_OK;
    }
    case VT_DISPATCH: {
      IDispatch* object = nullptr;
      hr = OleLoadFromStream(stream, IidOf<IDispatch>(), reinterpret_cast<void**>(&object));
      if (FAILED(hr)) return hr;
      value->vt = VT_DISPATCH;
      value->pdispVal = object;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT PutValue(IDispatch* object, const ControlProperty& property, const VARIANT& value) {
  // SysStringLen gives 0 for null too, so null and empty strings both leave the object's current
  // value in place, and the skip counts as success.
  if (property.keep_when_empty && value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0) return S_OK;
  return PutDispatchProperty(object, property.id, value);
}

}  // namespace

HRESULT GetDispatchProperty(IDispatch* object, DISPID id, VARIANT* value) {
  if (!object || !value) return E_POINTER;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

HRESULT PutDispatchProperty(IDispatch* object, DISPID id, const VARIANT& value) {
  if (!object) return E_POINTER;
  // A shallow copy, needed because DISPPARAMS takes a non-const pointer. It is not cleared: a
  // string or object in it still belongs to the caller's value.
  VARIANT argument = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  // Objects are first put by reference. Only DISP_E_MEMBERNOTFOUND leads on to the plain put;
  // another answer, success or failure, is final, so a value is not put twice.
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
    HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr, nullptr);
    if (hr != DISP_E_MEMBERNOTFOUND) return hr;
  }
  return object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT SaveControlProperties(IDispatch* object, DWORD version, const SIZEL& extent,
                              std::span<const ControlProperty> map, IStream* stream) {
  if (!object || !stream) return E_POINTER;
  // The header is 12 bytes: the version, cx and cy. With a map of one VT_I4 and one VT_BSTR
  // holding "ab" the stream is 12 + 4 + 4 + 4 = 24 bytes long.
  HRESULT hr = WriteValue<DWORD>(stream, version);
  if (FAILED(hr)) return hr;
  hr = WriteValue<ULONG>(stream, static_cast<ULONG>(extent.cx));
  if (FAILED(hr)) return hr;
  hr = WriteValue<ULONG>(stream, static_cast<ULONG>(extent.cy));
  if (FAILED(hr)) return hr;
  for (const ControlProperty& property : map) {
    Variant value;
    hr = GetDispatchProperty(object, property.id, &value);
    if (FAILED(hr)) return hr;
    hr = SaveOne(stream, property, value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT LoadControlProperties(IDispatch* object, DWORD version, std::span<const ControlProperty> map,
                              IStream* stream, SIZEL* extent) {
  if (!object || !stream || !extent) return E_POINTER;
  DWORD stored = 0;
  HRESULT hr = ReadValue<DWORD>(stream, &stored);
  if (FAILED(hr)) return hr;
  // Equal and older versions pass and are read with the same map, so the map must fit them as
  // well; a newer stream is refused before its extent is read.
  if (stored > version) return E_FAIL;
  ULONG size[2] = {};
  for (ULONG& part : size) {
    hr = ReadValue<ULONG>(stream, &part);
    if (FAILED(hr)) return hr;
  }
  // All values are read before the first is put, so a short or damaged stream leaves the object
  // untouched. A put that fails in the second loop stops there: earlier puts stay and *extent is
  // not set.
  std::vector<Variant> values(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    hr = LoadOne(stream, map[i], &values[i]);
    if (FAILED(hr)) return hr;
  }
  for (size_t i = 0; i < map.size(); ++i) {
    hr = PutValue(object, map[i], values[i]);
    if (FAILED(hr)) return hr;
  }
  *extent = SIZEL{static_cast<LONG>(size[0]), static_cast<LONG>(size[1])};
  return S_OK;
}

namespace {

// The extent's two values in a property bag, named as the raw extent entries of the map.
constexpr const char16_t* kExtentNames[] = {u"_cx", u"_cy"};

}  // namespace

HRESULT SaveControlPropertiesToBag(IDispatch* object, const SIZEL& extent, std::span<const ControlProperty> map,
                                   IPropertyBag* bag) {
  if (!object || !bag) return E_POINTER;
  const LONG size[] = {extent.cx, extent.cy};
  for (size_t i = 0; i < 2; ++i) {
    Variant value(size[i]);
    HRESULT hr = bag->Write(kExtentNames[i], &value);
    if (FAILED(hr)) return hr;
  }
  for (const ControlProperty& property : map) {
    Variant value;
    HRESULT hr = GetDispatchProperty(object, property.id, &value);
    if (FAILED(hr)) return hr;
    hr = bag->Write(property.name, &value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT LoadControlPropertiesFromBag(IDispatch* object, std::span<const ControlProperty> map, IPropertyBag* bag,
                                     IErrorLog* log, SIZEL* extent) {
  if (!object || !bag || !extent) return E_POINTER;
  // Starts from the caller's extent, so an entry missing from the bag keeps its old value.
  LONG size[] = {extent->cx, extent->cy};
  for (size_t i = 0; i < 2; ++i) {
    Variant raw;
    if (FAILED(bag->Read(kExtentNames[i], &raw, log))) continue;
    Variant value;
    // The bag may answer with another type, such as text: "100" becomes the LONG 100.
    HRESULT hr = VariantChangeType(&value, &raw, 0, VT_I4);
    if (FAILED(hr)) return hr;
    size[i] = value.lVal;
  }
  for (const ControlProperty& property : map) {
    Variant raw;  // empty: the bag answers its own type, changed to the property's below
    if (FAILED(bag->Read(property.name, &raw, log))) continue;
    Variant value;
    HRESULT hr = VariantChangeType(&value, &raw, 0, property.type);
    if (FAILED(hr)) return hr;
    if (property.type == VT_DISPATCH && !value.pdispVal) continue;
    hr = PutValue(object, property, value);
    if (FAILED(hr)) return hr;
  }
  *extent = SIZEL{size[0], size[1]};
  return S_OK;
}

namespace {

constexpr char16_t kControlWindowClass[] = u"ZelvoControlWindow";

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* handler = reinterpret_cast<ControlWindowHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // This is the handler CreateControlWindow passed to CreateWindowExW. Until it is stored here,
    // messages get the default handling.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (!handler) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // Cleared before OnWindowGone runs, so a handler that goes away in that call is not reached by
    // a later message. The local pointer is not used after it either.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    handler->OnWindowGone();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return handler->OnWindowMessage(window, message, wparam, lparam);
}

}  // namespace

HWND CreateControlWindow(ControlWindowHandler* handler, HWND parent, const RECT& position) {
  // Runs once, on the first call. A failed result is kept as well, so after it each later call
  // returns null.
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = ControlWindowProc;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kControlWindowClass;
    return RegisterClassExW(&window_class);
  }();
  if (!registered || !handler) return nullptr;
  // The edges become a size: left 10, right 110, top 20 and bottom 70 make a child of 100 by 50.
  // Messages already reach the handler during this call, so it must be ready for them beforehand
  // and must outlive the window or its OnWindowGone.
  return CreateWindowExW(0, kControlWindowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                         position.left, position.top, position.right - position.left,
                         position.bottom - position.top, parent, nullptr, nullptr, handler);
}
