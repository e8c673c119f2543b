/*
 * Keeps graphic objects in the order they were added and draws, selects and hit-tests them as a
 * group; a small growing list of points stands beside it. Four arrays (objects_, tests_, states_,
 * shapes_) describe the same object at the same position, so they must grow and empty together.
 * Methods that read or extend the collection call Settle first, which runs a fill put off by
 * FillWhenUsed. From 32 objects on, drawing and hit tests go through ObjectsMeeting, whose index
 * is rebuilt after an Add or any change of GeometryEpoch.
 */
#include "frames/src/graphic_objects.h"

#include "frames/src/graphic_element.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/com/com_runtime.h"

namespace zelvo::zgraphic {

namespace {

/// Collections of fewer objects are walked whole: their index would cost more than it saves.
constexpr size_t kIndexedFrom = 32;
/// Drawn bounds are widened by this much in the index, for the pixel a pen may reach past an
/// edge at any mapping.
constexpr LONG kBoundsMargin = 2;

/// The context's clip box in logical units, widened by two device pixels (a logical box
/// rounds to whole pixels); false when the context cannot say. An empty clip gives an area
/// that nothing bounded meets.
bool ClipArea(HDC dc, RECT* area) {
  // The kind of region matters as much as the box: the two special results below must not be taken
  // for an ordinary rectangle.
  const int kind = GetClipBox(dc, area);
  if (kind == RGN_ERROR) return false;
  // An empty clip must not be left as a box at (0, 0), which would meet elements lying there. The
  // corner used instead is -2^30, far below the -2^28 where element coordinates end, and still
  // fits a LONG.
  if (kind == NULLREGION) {
    // Left of and above the whole coordinate range.
    *area = RECT{-4 * kCoordinateLimit, -4 * kCoordinateLimit, -4 * kCoordinateLimit, -4 * kCoordinateLimit};
    return true;
  }
  // Two points two pixels apart are converted, so the mapping's origin cancels out in the
  // difference. At 10 logical units to a pixel the margin is 20; where a pixel is less than a unit
  // it stays at 2. The absolute values cover mappings with an axis turned round.
  POINT pixels[2] = {{0, 0}, {2, 2}};
  LONG margin = kBoundsMargin;
  if (DPtoLP(dc, pixels, 2)) {
    margin = std::max({margin, std::abs(pixels[1].x - pixels[0].x), std::abs(pixels[1].y - pixels[0].y)});
  }
  InflateRect(area, margin, margin);
  return true;
}

}  // namespace

// Clear drops a fill that is still pending without running it.
CZGraphicObjects::~CZGraphicObjects() { Clear(); }

// Only stores the fill; the first method that settles runs it. A second call before that replaces
// the first fill, which then never runs.
void CZGraphicObjects::FillWhenUsed(std::function<void()> fill) { pending_fill_ = std::move(fill); }

void CZGraphicObjects::Settle() {
  if (!pending_fill_) return;
  // Taken out first: the fill adds through Add, which settles too.
  std::function<void()> fill = std::move(pending_fill_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly. Otherwise
  // the Settle inside Add could find a fill again and recurse.
  pending_fill_ = nullptr;
  fill();
}

// Gives the positions of candidates, not of certain hits: below 32 objects that is every position,
// whatever the area. Callers walk the positions as they come, so the drawing order and the first
// hit depend on their order.
void CZGraphicObjects::ObjectsMeeting(const RECT& area, std::vector<uint32_t>* found) {
  if (objects_.size() < kIndexedFrom) {
    found->resize(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) (*found)[i] = static_cast<uint32_t>(i);
    return;
  }
  // The epoch counts changes to any element, not only to those held here, so a SetRect elsewhere
  // also causes a rebuild. It is noted before the bounds are read, so a change made during the
  // loop leaves the index out of date for the next query.
  if (!indexed_ || index_epoch_ != GeometryEpoch()) {
    index_epoch_ = GeometryEpoch();
    std::vector<RECT> bounds(objects_.size());
    std::vector<uint32_t> unbounded;
    for (size_t i = 0; i < objects_.size(); ++i) {
      RECT drawn{};
      // An object without known bounds, a null shape included, goes into a separate list, and its
      // entry in bounds stays an empty rectangle.
      if (!DrawnBoundsOf(shapes_[i], &drawn)) {
        unbounded.push_back(static_cast<uint32_t>(i));
        continue;
      }
      InflateRect(&drawn, kBoundsMargin, kBoundsMargin);
      bounds[i] = drawn;
    }
    index_.Build(bounds, unbounded);
    indexed_ = true;
  }
  index_.Meeting(area, found);
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Draw(HDC dc, LONG mode) {
  Settle();
  RECT area{};
  // The size is tested first, so a small collection never asks for the clip box. The results of
  // the single Draw calls are ignored: one failure does not stop the rest.
  if (objects_.size() < kIndexedFrom || !ClipArea(dc, &area)) {
    for (IZGraphicObject* object : objects_) object->Draw(dc, mode);
    return S_OK;
  }
  // The objects are held while they draw: a drawing may reach back into the collection.
  std::vector<uint32_t> found;
  ObjectsMeeting(area, &found);
  std::vector<ComPtr<IZGraphicObject>> drawn;
  drawn.reserve(found.size());
  // Every reference is taken before the first Draw, so if a drawing clears the collection, the
  // objects still to come stay alive and are drawn.
  for (uint32_t i : found) drawn.emplace_back(objects_[i]);
  for (const ComPtr<IZGraphicObject>& object : drawn) object->Draw(dc, mode);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::Clear() {
  // Released from a moved-out array, so that an object whose release reaches back into this
  // collection finds it already empty.
  std::vector<IZGraphicObject*> held;
  std::vector<IZHitTest*> tests;
  // An emptied collection must not fill itself again at its next use.
  pending_fill_ = nullptr;
  held.swap(objects_);
  tests.swap(tests_);
  // states_ and shapes_ hold borrowed pointers into the objects, so they are emptied before any
  // object is released.
  states_.clear();
  shapes_.clear();
  index_.Clear();
  indexed_ = false;
  for (IZHitTest* test : tests) {
    if (test) test->Release();
  }
  for (IZGraphicObject* object : held) object->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  Settle();
  *count = static_cast<LONG>(objects_.size());
  return S_OK;
}

// An index out of range is no error: it gives S_FALSE and null. Otherwise the caller owns the
// reference returned.
HRESULT STDMETHODCALLTYPE CZGraphicObjects::Item(LONG index, IZGraphicObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Settle();
  if (index < 0 || static_cast<size_t>(index) >= objects_.size()) return S_FALSE;
  *object = objects_[static_cast<size_t>(index)];
  (*object)->AddRef();
  return S_OK;
}

// Collects the distinct diagram objects behind the elements, in order: three elements of which two
// share an object give two entries. Elements without one are skipped. If an Add fails, the partial
// list is released and *result stays null.
HRESULT STDMETHODCALLTYPE CZGraphicObjects::get_DgmObjects(IZDgmObjects** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  Settle();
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
  Settle();
  // get_Count and Item work with LONG, so the size may not pass its maximum.
  if (objects_.size() >= static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
  // All memory is reserved before anything is stored, so the four push_back calls below cannot run
  // out of it halfway and leave arrays of different lengths. With 1000 entries and no room left,
  // wanted is 2000.
  if (objects_.size() == objects_.capacity() || tests_.size() == tests_.capacity() ||
      states_.size() == states_.capacity() || shapes_.size() == shapes_.capacity()) {
    // Grown by a thousand entries at once, every array alike.
    const size_t wanted = objects_.size() == objects_.capacity() ? objects_.capacity() + 1000 : objects_.capacity();
    try {
      objects_.reserve(wanted);
      tests_.reserve(wanted);
      states_.reserve(wanted);
      shapes_.reserve(wanted);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // This reference is kept in tests_ until Clear releases it. Null marks an object that has no hit
  // test.
  IZHitTest* test = nullptr;
  if (FAILED(object->QueryInterface(IidOf<IZHitTest>(), reinterpret_cast<void**>(&test)))) test = nullptr;
  const ElementCore* state = nullptr;
  // Held only for this call. The raw pointers stored below rely on the reference to the object
  // itself, taken next.
  ComPtr<IZElementState> element;
  if (SUCCEEDED(object->QueryInterface(IidOf<IZElementState>(), element.OutVoid())) && element) {
    state = element->CommonHitState();
  }
  object->AddRef();
  objects_.push_back(object);
  tests_.push_back(test);
  states_.push_back(state);
  shapes_.push_back(element.Get());
  indexed_ = false;
  return S_OK;
}

// A null or unreadable collection adds nothing and still gives S_OK. The count is read once, so a
// collection added to itself doubles and the loop ends.
HRESULT STDMETHODCALLTYPE CZGraphicObjects::AddObjects(IZGraphicObjects* other) {
  if (!other) return S_OK;
  Settle();
  LONG count = 0;
  if (FAILED(other->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> object;
    if (other->Item(i, object.Out()) == S_OK && object) Add(object.Get());
  }
  return S_OK;
}

// Elements without kFlagSelectable ignore put_Selected, so they stay as they are here and in
// UnselectAll.
HRESULT STDMETHODCALLTYPE CZGraphicObjects::SelectAll() {
  Settle();
  for (IZGraphicObject* object : objects_) object->put_Selected(VARIANT_TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::UnselectAll() {
  Settle();
  for (IZGraphicObject* object : objects_) object->put_Selected(VARIANT_FALSE);
  return S_OK;
}

// Expects *hit to be null on entry. The state is read in place at each call, so a new rect or flag
// counts at once; an object without one is asked through its own IZHitTest, which may also receive
// a null point.
HRESULT CZGraphicObjects::HitTestAt(size_t i, POINT* point, LONG mask, IZGraphicObject** hit) {
  if (const ElementCore* state = states_[i]) {
    if (!point || !state->HitsPoint(*point, mask)) return S_FALSE;
    objects_[i]->AddRef();
    *hit = objects_[i];
    return S_OK;
  }
  IZHitTest* test = tests_[i];
  if (!test) return S_FALSE;
  if (test->HitTest(point, mask, hit) == S_OK) return S_OK;
  // A test may leave an object behind without answering S_OK; it is released so that the next
  // candidate starts from null again.
  if (*hit) {
    (*hit)->Release();
    *hit = nullptr;
  }
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZGraphicObjects::HitTest(POINT* point, LONG mask, IZGraphicObject** hit) {
  if (!hit) return E_POINTER;
  *hit = nullptr;
  Settle();
  if (!point) {
    for (size_t i = 0; i < tests_.size(); ++i) {
      if (HitTestAt(i, point, mask, hit) == S_OK) return S_OK;
    }
    return S_FALSE;
  }
  // The first object in order that answers, among those whose bounds hold the point.
  std::vector<uint32_t> found;
  // The point is passed as a rectangle with no width or height. The bounds only narrow the search;
  // HitTestAt decides with the mask. The earliest object wins.
  ObjectsMeeting(RECT{point->x, point->y, point->x, point->y}, &found);
  for (uint32_t i : found) {
    if (HitTestAt(i, point, mask, hit) == S_OK) return S_OK;
  }
  return S_FALSE;
}

// Each candidate answers with a collection of its own, and these are joined in order without
// removing duplicates. When nothing is hit the caller gets S_OK and an empty collection.
HRESULT STDMETHODCALLTYPE CZGraphicObjects::HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) {
  if (!hits) return E_POINTER;
  *hits = nullptr;
  Settle();
  ComPtr<IZGraphicObjects> result;
  HRESULT hr = CreateGraphicObjects(result.Out());
  if (FAILED(hr)) return hr;
  std::vector<uint32_t> found;
  if (rect) {
    ObjectsMeeting(*rect, &found);
  } else {
    for (size_t i = 0; i < tests_.size(); ++i) found.push_back(static_cast<uint32_t>(i));
  }
  for (uint32_t i : found) {
    IZHitTest* test = tests_[i];
    if (!test) continue;
    ComPtr<IZGraphicObjects> hit;
    if (test->HitTestRect(rect, mask, hit.Out()) == S_OK && hit) result->AddObjects(hit.Get());
  }
  *hits = result.Detach();
  return S_OK;
}

HRESULT CreateGraphicObjects(IZGraphicObjects** objects) {
  return CZGraphicObjects::CreateInstance(nullptr, IidOf<IZGraphicObjects>(), reinterpret_cast<void**>(objects));
}

// A null object is refused by Add, so the call returns E_INVALIDARG and *objects stays null.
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
      // Reserving here keeps the push_back below from allocating, so running out of memory is
      // caught in this one place.
      points_.reserve(points_.capacity() * 2 + 3);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  points_.push_back(POINT{x, y});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::Clear() {
  // The swap gives the memory back, which clear() would not; growth then starts at 3 again.
  std::vector<POINT>().swap(points_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZPointList::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(points_.size());
  return S_OK;
}

// An index out of range leaves x and y untouched. Either pointer may be null when only the other
// coordinate is wanted.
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
    // Taking over the capacity as well as the points lets the copy grow from where the source
    // stands. If memory runs out, the copy is released and *clone stays null.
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
