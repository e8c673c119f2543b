/*
 * Keeps the class and format links of an ordinary object and answers requests that go through
 * them. The setters replace the links under lock_, and readers copy them under it into a ComPtr,
 * so a call to the class object is made after the lock is released.
 */
#include "common/src/z_object.h"

CZObject::~CZObject() {
  // Nobody reaches an object that is being destroyed: no lock.
  Taken taken;
  TakeOwn(&taken);
}

HRESULT CZObject::TakeOwn(Taken* taken) {
  // Moved and not released here: the references are dropped when the caller's Taken goes out of
  // scope.
  taken->class_object = std::move(class_);
  taken->format = std::move(format_);
  return TakeBase(taken);
}

ComPtr<IZObject> CZObject::ClassObject() const {
  ScopedCriticalSection guard(&lock_);
  return class_;
}

HRESULT CZObject::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != IidOf<IZClass>()) return E_NOINTERFACE;
  ComPtr<IZObject> class_object = ClassObject();
  if (!class_object) return E_NOINTERFACE;
  // A class object that is no class would pass the request on again: bounded.
  LinkWalk walk;
  if (walk.TooDeep()) return E_NOINTERFACE;
  return class_object->QueryInterface(riid, out);
}

HRESULT CZObject::GetObject(ULONG mask, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = S_OK;
  if (GetCommonObject(mask, value, &hr)) return hr;
  ComPtr<IZObject> link;
  switch (mask) {
    case ZMASK_CLASS:
      link = ClassObject();
      break;
    // An object has no child link, so link stays null and the missing-link answer follows.
    case ZMASK_CHILD:
      break;
    case ZMASK_FORMAT: {
      ScopedCriticalSection guard(&lock_);
      link = format_;
      break;
    }
    case ZMASK_LOCKSTATE: {
      ScopedCriticalSection guard(&lock_);
      link = lock_state_.Get(Self());
      break;
    }
    default:
      return E_INVALIDARG;
  }
  if (!link) return MissingLink(mask);
  return link.CopyTo(value);
}

HRESULT CZObject::SetClass(IZObject* class_object) {
  // Declared before the guard and so destroyed after it: releasing the old class may run its
  // destructor, which must not happen under the lock.
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  if (!class_object) return MissingLink(ZMASK_CLASS);
  previous = std::exchange(class_, ComPtr<IZObject>(class_object));
  return S_OK;
}

HRESULT CZObject::SetFormat(IZObject* format) {
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  // Null is accepted here, unlike for the class, and clears the format.
  previous = std::exchange(format_, ComPtr<IZObject>(format));
  return S_OK;
}

HRESULT CZObject::InitializeOwnLinks(IZObject* class_object, IZObject* format) {
  if (!class_object) return MissingLink(ZMASK_CLASS);
  class_ = class_object;
  format_ = format;
  return S_OK;
}
