// CZGraphicObjects: the plain ordered collection of graphic objects. Every layer, selection and
// hit-test result is one. A large collection keeps its objects' drawn bounds in an index, so
// that drawing visits only the objects that meet the context's clip box and a hit test only
// those under its point or rectangle, in the collection's order all the same. CZPointList:
// ordered (x, y) pairs, from which lines are made.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "frames/src/rect_index.h"
#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_object.h"

struct IZElementState;

namespace zelvo::zgraphic {

class ElementCore;

class CZGraphicObjects final : public ComObject<CZGraphicObjects, IZGraphicObjects> {
 public:
  ~CZGraphicObjects() override;

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, IZGraphicObject** object) override;
  HRESULT STDMETHODCALLTYPE get_DgmObjects(IZDgmObjects** objects) override;
  HRESULT STDMETHODCALLTYPE Add(IZGraphicObject* object) override;
  HRESULT STDMETHODCALLTYPE AddObjects(IZGraphicObjects* other) override;
  HRESULT STDMETHODCALLTYPE SelectAll() override;
  HRESULT STDMETHODCALLTYPE UnselectAll() override;
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;

  /// Makes fill add the collection's objects when it is next used (any member of
  /// IZGraphicObjects but Clear), rather than now; a Clear first forgets it. Objects added
  /// before then come after those fill adds. fill runs once, with the collection empty of
  /// the objects it will add, and may call Add.
  void FillWhenUsed(std::function<void()> fill);
  /// Forgets a fill that has not run.
  void ForgetFill() { pending_fill_ = nullptr; }

  /// The objects held, in order (borrowed).
  IZGraphicObject* const* begin() const { return objects_.data(); }
  IZGraphicObject* const* end() const { return objects_.data() + objects_.size(); }
  size_t capacity() const { return objects_.capacity(); }

 private:
  /// The numbers of the objects whose drawn bounds meet area, in order (all of them in a small
  /// collection); the index is made again first when objects were added or any element's
  /// geometry changed since it was made.
  void ObjectsMeeting(const RECT& area, std::vector<uint32_t>* found);
  /// Runs the pending fill, if any.
  void Settle();
  /// The hit test of object i: S_OK with *hit set when it answers.
  HRESULT HitTestAt(size_t i, POINT* point, LONG mask, IZGraphicObject** hit);

  std::vector<IZGraphicObject*> objects_;  // each holds a reference
  // Each object's IZHitTest, asked for once when it is added (null when it has none), each
  // holding a reference: hit tests run over every object for every mouse move.
  std::vector<IZHitTest*> tests_;
  // The state of each object whose hit test is this library's common one, read in place (null
  // for the others); valid while the object is held.
  std::vector<const ElementCore*> states_;
  // Each object's private face of this library's elements (null for others), which answers
  // its drawn bounds; valid while the object is held.
  std::vector<IZElementState*> shapes_;
  // What FillWhenUsed deferred; null when nothing is pending.
  std::function<void()> pending_fill_;
  RectIndex index_;
  bool indexed_ = false;
  uint64_t index_epoch_ = 0;
};

/// A new empty collection.
HRESULT CreateGraphicObjects(IZGraphicObjects** objects);
/// A new collection holding object alone (what a rectangle hit test answers for one element).
HRESULT CreateGraphicObjectsOf(IZGraphicObject* object, IZGraphicObjects** objects);

class CZPointList final : public ComObject<CZPointList, IZPointList> {
 public:
  HRESULT STDMETHODCALLTYPE Add(LONG x, LONG y) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, LONG* x, LONG* y) override;
  HRESULT STDMETHODCALLTYPE Clone(IZPointList** clone) override;

  const std::vector<POINT>& points() const { return points_; }
  size_t capacity() const { return points_.capacity(); }

 private:
  std::vector<POINT> points_;
};

/// A new empty point list.
HRESULT CreatePointList(IZPointList** list);

}  // namespace zelvo::zgraphic
