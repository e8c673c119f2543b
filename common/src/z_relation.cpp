/*
 * Holds a relation's own links (class, format, child) next to those of its base and answers
 * object, date and deletion queries from them. Getters copy a link under the lock and call the
 * linked object only after leaving it; setters exchange a link under the same lock. Deletion is
 * derived: the relation's own record is asked first, then the parent, then the child. TakeOwn and
 * InitializeOwnLinks work without the lock.
 */
#include "common/src/z_relation.h"

CZRelation::~CZRelation() {
  // Nobody reaches an object that is being destroyed: no lock.
  Taken taken;
  TakeOwn(&taken);
}

HRESULT CZRelation::TakeOwn(Taken* taken) {
  taken->relation_class = std::move(class_);
  taken->format = std::move(format_);
  taken->child = std::move(child_);
  return TakeBase(taken);
}

ComPtr<IZObject> CZRelation::Child() const {
  ScopedCriticalSection guard(&lock_);
  return child_;
}

ComPtr<IZClass> CZRelation::ClassObject() const {
  ScopedCriticalSection guard(&lock_);
  return class_;
}

HRESULT CZRelation::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != IidOf<IZClass>()) return E_NOINTERFACE;
  ComPtr<IZClass> class_object = ClassObject();
  if (!class_object) return E_NOINTERFACE;
  return class_object->QueryInterface(riid, out);
}

HRESULT CZRelation::GetObject(ULONG mask, IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = S_OK;
  if (GetCommonObject(mask, value, &hr)) return hr;
  ComPtr<IZObject> link;
  switch (mask) {
    case ZMASK_CLASS:
      if (ComPtr<IZClass> class_object = ClassObject()) {
        hr = class_object.As(&link);
        if (FAILED(hr)) return hr;
      }
      break;
    case ZMASK_CHILD:
      link = Child();
      break;
    case ZMASK_FORMAT: {
      ScopedCriticalSection guard(&lock_);
      link = format_;
      break;
    }
    default:
      // ZMASK_LOCKSTATE included: a relation is not locked on its own.
      return E_INVALIDARG;
  }
  if (!link) return MissingLink(mask);
  return link.CopyTo(value);
}

HRESULT CZRelation::GetDate(ULONG mask, DATE* value) {
  if (mask != ZMASK_DELETEDATE) return CZObjectBase::GetDate(mask, value);
  if (!value) return E_POINTER;
  *value = 0;
  if (!record_) return NoRecord();
  if (!(record_->Mask & ZMASK_DELETEDATE)) return ZE_PART_NOT_IN_MASK;
  *value = record_->DeleteDate;
  if (*value != 0) return S_OK;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  // A relation is gone with the object at either end.
  for (const ComPtr<IZObject>& end : {Parent(), Child()}) {
    // The parent is asked before the child, so when both ends are deleted the parent's date is the
    // answer. An end that is absent, or that answers anything but S_OK to IsDeleted, is passed
    // over.
    if (!end || end->IsDeleted() != S_OK) continue;
    DATE date = 0;
    HRESULT hr = end->GetDate(ZMASK_DELETEDATE, &date);
    // E_UNEXPECTED from the end leaves the date at 0 and still answers S_OK; every other result is
    // passed on together with the date read.
    if (hr == E_UNEXPECTED) return S_OK;
    *value = date;
    return hr;
  }
  return S_OK;
}

HRESULT CZRelation::IsDeleted() {
  if (!record_) return NoRecord();
  if (record_->DeleteDate != 0 || IsValid() != S_OK) return S_OK;
  LinkWalk walk;
  if (walk.TooDeep()) return ZE_LINKS_TOO_DEEP;
  if (ComPtr<IZObject> parent = Parent(); parent && parent->IsDeleted() == S_OK) return S_OK;
  ComPtr<IZObject> child = Child();
  if (!child) return S_FALSE;
  // The child's answer is returned as it stands, failure codes included, whereas a parent counts
  // only when it answers S_OK.
  return child->IsDeleted();
}

HRESULT CZRelation::SetClass(IZObject* class_object) {
  if (!class_object) {
    ScopedCriticalSection guard(&lock_);
    return MissingLink(ZMASK_CLASS);
  }
  // Declared ahead of the guard, as in the other setters, so it is destroyed after it: the old
  // object is released once the lock is free, and a destructor this sets off does not run under
  // it.
  ComPtr<IZClass> previous;
  ComPtr<IZClass> as_class;
  // An object that is no class leaves the relation without class object.
  HRESULT hr = class_object->QueryInterface(as_class.Out());
  ScopedCriticalSection guard(&lock_);
  previous = std::exchange(class_, as_class);
  return hr;
}

HRESULT CZRelation::SetFormat(IZObject* format) {
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  previous = std::exchange(format_, ComPtr<IZObject>(format));
  return S_OK;
}

HRESULT CZRelation::SetChild(IZObject* child) {
  ComPtr<IZObject> previous;
  ScopedCriticalSection guard(&lock_);
  if (!child) return MissingLink(ZMASK_CHILD);
  previous = std::exchange(child_, ComPtr<IZObject>(child));
  return S_OK;
}

HRESULT CZRelation::InitializeOwnLinks(IZObject* class_object, IZObject* format) {
  if (!class_object) return MissingLink(ZMASK_CLASS);
  // An object that is no class leaves the relation without class object.
  HRESULT hr = class_object->QueryInterface(class_.Out());
  // A failed query ends here with the format not yet stored; SetClass reports the same failure
  // after its exchange.
  if (FAILED(hr)) return hr;
  format_ = format;
  return S_OK;
}
