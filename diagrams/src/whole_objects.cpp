/*
 * Turns placeholder objects into the real ones and fetches record parts that were left out, both
 * through one query by identifier. The class identifier decides whether a whole object must be
 * read, the record's mask whether parts are missing. When the object at hand already suffices, it
 * is used without a read and the workspace may even be null in the parts case.
 */
#include "diagrams/src/whole_objects.h"

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"

namespace zelvo::zdiagram {

namespace {

HRESULT IsPlaceholder(IZObject* object, bool* placeholder) {
  ZID class_id{};
  HRESULT hr = object->GetId(ZMASK_CLASS, &class_id);
  if (FAILED(hr)) return hr;
  *placeholder = InlineIsEqualZID(class_id, ZKEY_UNKNOWN);
  return S_OK;
}

/// Reads object again by its identifier, with fields, into *read.
HRESULT ReadById(IZWorkspace* workspace, IZObject* object, ULONG fields, ComPtr<IZObjects>* read) {
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->FindObject(object, ZMASK_ID);
  if (FAILED(hr)) return hr;
  hr = query->put_FieldsMask(fields);
  if (FAILED(hr)) return hr;
  return workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, read->Out());
}

}  // namespace

HRESULT ReadWholeObject(IZWorkspace* workspace, IZObject* object, ComPtr<IZObject>* whole) {
  whole->Reset();
  if (!workspace || !object) return E_INVALIDARG;
  bool placeholder = false;
  HRESULT hr = IsPlaceholder(object, &placeholder);
  if (FAILED(hr)) return hr;
  if (!placeholder) {
    *whole = ComPtr<IZObject>(object);
    return S_OK;
  }
  ZID id{};
  hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = ReadById(workspace, object, ZMASK_ALL_READ_DEFAULT, &read);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> found;
  // A read can succeed with no collection at all; S_FALSE then passes the failure test and leaves
  // found null.
  hr = read ? read->Find(id, found.Out()) : S_FALSE;
  if (FAILED(hr)) return hr;
  if (!found) return S_OK;
  // The lookup may give back the placeholder itself, so its class is tested again before it counts
  // as found.
  hr = IsPlaceholder(found.Get(), &placeholder);
  if (FAILED(hr)) return hr;
  if (!placeholder) *whole = std::move(found);
  return S_OK;
}

HRESULT ReadObjectParts(IZWorkspace* workspace, IZObject* object, ULONG parts) {
  if (!object) return E_INVALIDARG;
  ULONG_PTR mask = 0;
  HRESULT hr = object->GetLong(ZMASKEX_MASK, &mask);
  if (FAILED(hr)) return hr;
  // Every requested bit must be present: with content read but properties missing, both are asked
  // for again.
  if ((mask & parts) == parts) return S_OK;
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZObjects> read;
  return ReadById(workspace, object, ZMASK_ALL_REQUIRED | parts, &read);
}

}  // namespace zelvo::zdiagram
