#include "frames/src/graphic_objects.h"

#include "frames/src/graphic_element.h"

#include <limits>
#include <new>

#include "platform/com/com_runtime.h"

namespace zelvo::zgraphic {

CZGraphicObjects::~CZGraphicObjects() { Clear(); }

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Draw(HDC dc, LONG mode) {
  for (IZGraphicObject* object : objects_) object->Draw(dc, mode);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Clear() {
  // Released from a moved-out array, so that an object whose release reaches back into this
  // collection finds it already empty.
  std::vector<IZGraphicObject*> held;
  std::vector<IZHitTest*> tests;
  held.swap(objects_);
  tests.swap(tests_);
  states_.clear();
  for (IZHitTest* test : tests) {
    if (test) test->Release();
  }
  for (IZGraphicObject* object : held) object->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(objects_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Item(LONG index, IZGraphicObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= objects_.size()) return S_FALSE;
  *object = objects_[static_cast<size_t>(index)];
  (*object)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::get_DgmObjects(IZDgmObjects** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  ComPtr<IZDgmObjects> objects;
  HRESULT hr = CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                objects.OutVoid());
  if (FAILED(hr)) return hr;
  for (IZGraphicObject* item : objects_) {
    ComPtr<IZDgmObject> object;
    if (item->get_DgmObject(object.Out()) != S_OK || !object) continue;
    if (objects->Exist(object.Get(), nullptr) == S_OK) continue;
    hr = objects->Add(object.Get());
    if (FAILED(hr)) return hr;
  }
  *result = objects.Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Add(IZGraphicObject* object) {
  if (!object) return E_INVALIDARG;
  if (objects_.size() >= static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
  if (objects_.size() == objects_.capacity() || tests_.size() == tests_.capacity() ||
      states_.size() == states_.capacity()) {
    // Grown by a thousand entries at once, both arrays alike.
    const size_t wanted = objects_.size() == objects_.capacity() ? objects_.capacity() + 1000 : objects_.capacity();
    try {
      objects_.reserve(wanted);
      tests_.reserve(wanted);
      states_.reserve(wanted);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  IZHitTest* test = nullptr;
  if (FAILED(object->QueryInterface(IidOf<IZHitTest>(), reinterpret_cast<void**>(&test)))) test = nullptr;
  const ElementCore* state = nullptr;
  ComPtr<IZElementState> element;
  if (SUCCEEDED(object->QueryInterface(IidOf<IZElementState>(), element.OutVoid())) && element) {
    state = element->CommonHitState();
  }
  object->AddRef();
  objects_.push_back(object);
  tests_.push_back(test);
  states_.push_back(state);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::AddObjects(IZGraphicObjects* other) {
  if (!other) return S_OK;
  LONG count = 0;
  if (FAILED(other->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (other->Item(i, object.Out()) == S_OK && object) Add(object.Get());
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::SelectAll() {
  for (IZGraphicObject* object : objects_) object->put_Selected(VARIANT_TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::UnselectAll() {
  for (IZGraphicObject* object : objects_) object->put_Selected(VARIANT_FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  for (size_t i = 0; i < tests_.size(); ++i) {
    if (const ElementCore* state = states_[i]) {
      if (point && state->HitsPoint(*point, mask)) {
        objects_[i]->AddRef();
        *hit = objects_[i];
        return S_OK;
      }
      continue;
    }
    IZHitTest* test = tests_[i];
    if (!test) continue;
    if (test->HitTest(point, mask, hit) == S_OK) return S_OK;
    if (*hit) {
      (*hit)->Release();
      *hit = nullptr;
    }
  }
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  ComPtr<IZGraphicObjects> result;
  HRESULT hr = CreateGraphicObjects(result.Out());
  if (FAILED(hr)) return hr;
  for (IZHitTest* test : tests_) {
    if (!test) continue;
    ComPtr<IZGraphicObjects> found;
    if (test->HitTestRect(rect, mask, found.Out()) == S_OK && found) result->AddObjects(found.Get());
  }
  *hits = result.Detach();
  return S_OK;
}

HRESULT CreateGraphicObjects(IZGraphicObjects** objects) {
  return CZGraphicObjects::CreateInstance(nullptr, IidOf<IZGraphicObjects>(), reinterpret_cast<void**>(objects));
}

HRESULT CreateGraphicObjectsOf(IZGraphicObject* object, IZGraphicObjects** objects) {
  if (!objects) return E_POINTER;
  *objects = nullptr;
  ComPtr<IZGraphicObjects> result;
  HRESULT hr = CreateGraphicObjects(result.Out());
  if (FAILED(hr)) return hr;
  hr = result->Add(object);
  if (FAILED(hr)) return hr;
  *objects = result.Detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::Add(LONG x, LONG y) {
  if (points_.size() == points_.capacity()) {
    // Capacity 3, 9, 21, ...: twice the old one and three more.
    try {
      points_.reserve(points_.capacity() * 2 + 3);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  points_.push_back(POINT{x, y});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::Clear() {
  std::vector<POINT>().swap(points_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(points_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::Item(LONG index, LONG* x, LONG* y) {
  if (index < 0 || static_cast<size_t>(index) >= points_.size()) return S_FALSE;
  if (x) *x = points_[static_cast<size_t>(index)].x;
  if (y) *y = points_[static_cast<size_t>(index)].y;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::Clone(IZPointList** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<CZPointList> copy;
  HRESULT hr = CZPointList::Create(&copy);
  if (FAILED(hr)) return hr;
  try {
    copy->points_.reserve(points_.capacity());
    copy->points_ = points_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *clone = copy.Detach();
  return S_OK;
}

HRESULT CreatePointList(IZPointList** list) {
  return CZPointList::CreateInstance(nullptr, IidOf<IZPointList>(), reinterpret_cast<void**>(list));
}

}  // namespace zelvo::zgraphic
