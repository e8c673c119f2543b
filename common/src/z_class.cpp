/*
 * Answers for a class object about its links, its properties and its base classes. A link request
 * goes first to the common lookup, and only what that leaves open is decided here. Property
 * reading and the derivation test climb the base classes one object at a time: each step calls the
 * same IZClass method on the next class, with a LinkWalk to bound the depth.
 */
#include "common/src/z_class.h"

#include "platform/com/com_runtime.h"

CZClass::~CZClass() {
  // Nobody reaches an object that is being destroyed: no lock.
  Taken taken;
  TakeBase(&taken);
}

HRESULT CZClass::GetObject(ULONG mask, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = S_OK;
  // True means the mask has been dealt with, and hr is then the answer to return.
  if (GetCommonObject(mask, value, &hr)) return hr;
  switch (mask) {
    case ZMASK_CLASS:
      // A class is its own class.
      return ComPtr<IZObject>(Self()).CopyTo(value);
    case ZMASK_CHILD:
    case ZMASK_FORMAT: {
      ScopedCriticalSection guard(&lock_);
      return MissingLink(mask);
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT CZClass::SetClass(IZObject* class_object) {
  if (!class_object) return S_OK;
  ScopedCriticalSection guard(&lock_);
  return MissingLink(ZMASK_CLASS);
}

HRESULT CZClass::InitializeOwnLinks(IZObject* class_object, IZObject*) {
  if (class_object) return MissingLink(ZMASK_CLASS);
  return S_OK;
}

HRESULT CZClass::SetFormat(IZObject*) {
  return S_OK;
}

HRESULT CZClass::GetProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  ComPtr<IZObjectProperties> properties;
  HRESULT hr = GetProperties(properties.Out());
  ComPtr<IZObjectProperty> property;
  bool inherited = false;
  if (hr == ZE_PART_NOT_IN_MASK) {
    // A class record without a Properties part (most built-in classes) sets nothing itself.
    inherited = true;
  } else if (SUCCEEDED(hr)) {
    hr = properties->get_Property(name, property.Out());
    if (hr == ZE_NO_SUCH_PROPERTY) {
      // Not set here either. The miss is no error of the caller's.
      SetErrorInfo(0, nullptr);
      inherited = true;
    }
  }
  if (inherited) {
    // Inherited from the base classes.
    ComPtr<IZObject> base;
    // At the root this fails with ZE_ROOT_CLASS, so a property set nowhere along the chain ends in
    // that code and not in ZE_NO_SUCH_PROPERTY.
    hr = GetBaseClass(base.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZClass> base_class;
    hr = base.As(&base_class);
    if (FAILED(hr)) return hr;
    return base_class->GetProperty(name, value);
  }
  if (FAILED(hr)) return hr;
  return property->get_Value(value);
}

HRESULT CZClass::PropertyText(const char16_t* name, BSTR* value) {
  Bstr property_name(name);
  Variant property;
  HRESULT hr = GetProperty(property_name.Get(), &property);
  if (FAILED(hr)) return hr;
  return VariantToText(property, value);
}

HRESULT CZClass::GetDiagram(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return PropertyText(u"Diagram", value);
}

HRESULT CZClass::CLSIDFromDiagram(BSTR diagram, GUID* value) {
  if (!value) return E_POINTER;
  *value = GUID_NULL;
  if (SysStringLen(diagram) == 0) return E_INVALIDARG;
  // The diagram "Flow" is looked up as the ProgID "ZDIAGRAM.Flow".
  std::u16string prog_id = u"ZDIAGRAM.";
  prog_id.append(diagram, SysStringLen(diagram));
  return CLSIDFromProgID(prog_id.c_str(), value);
}

HRESULT CZClass::IsDerivedFrom(REFZID base_class) {
  if (!record_) return NoRecord();
  // Compared before any step upwards, so a class counts as derived from itself.
  if (InlineIsEqualZID(record_->Class, base_class)) return S_OK;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  ComPtr<IZObject> base;
  // Failing to reach a base, as at the root, means the chain ended without a match. S_FALSE is a
  // success code, so callers must compare with S_OK and not use SUCCEEDED.
  if (FAILED(GetBaseClass(base.Out()))) return S_FALSE;
  ComPtr<IZClass> base_as_class;
  HRESULT hr = base.As(&base_as_class);
  if (FAILED(hr)) return hr;
  return base_as_class->IsDerivedFrom(base_class);
}

HRESULT CZClass::GetBaseClass(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!record_) return NoRecord();
  // The root of all classes has no base class (not an error to report).
  if (InlineIsEqualZID(record_->Class, ZKEY_SYSTEM)) return ZE_ROOT_CLASS;
  return GetObject(ZMASK_PARENT, value);
}
