// The plain collection of graphic objects, the point list, and what every element shares:
// selection, flags, the DrawText format, colours and fonts.
#include <gmock/gmock.h>

#include "frames/tests/frames_test_support.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::CZGraphicObjects;
using zelvo::zgraphic::CZPointList;
using zelvo::zgraphic::DrawTextFormatOf;
using zelvo::zgraphic::ElementCore;
using zelvo::zgraphic::GraphicElement;

/// The smallest element: the common members and hit tests over a given rect, drawing nothing.
class PlainElement final : public GraphicElement<PlainElement, IZHitTest> {
 public:
  // The result has a place, flags and optionally a diagram object, but belongs to no collection
  // until a test adds it.
  static ComPtr<PlainElement> Make(RECT rect, LONG flags, IZDgmObject* object = nullptr,
                                   IZLayout* default_layout = nullptr) {
    ComPtr<PlainElement> element;
    PlainElement::Create(&element);
    element->core_.Attach(object, default_layout, flags);
    // The rectangle goes straight into the core state, not through SetRect, so an element starts
    // at its place instead of being moved there.
    element->core_.rect = rect;
    return element;
  }
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }
  // Tests compare this pointer by address with what Item and HitTest hand back, so it must be the
  // same interface pointer that was passed to Add.
  IZGraphicObject* AsObject() { return static_cast<IZGraphicObject*>(this); }
};

/// An element that notes each drawing, in order, under its number; a bounded one draws
/// nothing outside its rect, the other cannot say where it draws.
class CountedElement final : public GraphicElement<CountedElement, IZHitTest> {
 public:
  // Declares that the common hit test speaks for this element. That holds only while HitTest and
  // HitTestRect below stay plain forwards to the common versions.
  static constexpr bool kCommonHitTest = true;
  static ComPtr<CountedElement> Make(int number, RECT rect, std::vector<int>* drawn, bool bounded = true) {
    ComPtr<CountedElement> element;
    CountedElement::Create(&element);
    // The fixed flag 0x2 makes the element selectable and lets it answer hit tests whose mask has
    // that bit.
    element->core_.Attach(nullptr, nullptr, 0x2);
    element->core_.rect = rect;
    element->number_ = number;
    // The vector is borrowed, not owned: it must outlive every Draw on the element.
    element->drawn_ = drawn;
    element->bounded_ = bounded;
    return element;
  }
  // The rectangle is filled in either way; it is the return value that counts. False means the
  // bounds are not to be relied on, so a collection has to draw the element whatever the clip.
  bool OwnDrawnBounds(RECT* bounds) {
    *bounds = core_.rect;
    return bounded_;
  }
  // Nothing reaches the context. The number is appended to the shared vector, so its contents show
  // both which elements were visited and in what order. An element must come from Make, since
  // drawn_ is dereferenced without a check.
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override {
    drawn_->push_back(number_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }
  IZGraphicObject* AsObject() { return static_cast<IZGraphicObject*>(this); }

 private:
  int number_ = 0;
  std::vector<int>* drawn_ = nullptr;
  bool bounded_ = true;
};

// The count starts at -1, so a call that fails without writing cannot pass for an empty
// collection.
LONG CountOf(IZGraphicObjects* objects) {
  LONG count = -1;
  EXPECT_HR(S_OK, objects->get_Count(&count));
  return count;
}

TEST_F(FramesTest, CollectionAddsItemsAndAnswersMissesWithSFalse) {
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  // A null item is a bad argument (E_INVALIDARG), while a null place for the answer is E_POINTER,
  // as the next check shows.
  EXPECT_EQ(objects->Add(nullptr), E_INVALIDARG);
  EXPECT_EQ(objects->get_Count(nullptr), E_POINTER);
  auto a = PlainElement::Make({0, 0, 10, 10}, 0x2);
  auto b = PlainElement::Make({20, 0, 30, 10}, 0);
  ASSERT_EQ(objects->Add(a->AsObject()), S_OK);
  ASSERT_EQ(objects->Add(b->AsObject()), S_OK);
  EXPECT_EQ(CountOf(objects.Get()), 2);

  ComPtr<IZGraphicObject> item;
  // With two items the valid indexes are 0 and 1, so 2 is the first one past the end and -1 the
  // first one before the start.
  for (LONG index : {-1, 2, 1000}) {
    EXPECT_EQ(objects->Item(index, item.Out()), S_FALSE) << index;
    EXPECT_FALSE(item) << index;
  }
  ASSERT_EQ(objects->Item(1, item.Out()), S_OK);
  EXPECT_EQ(item.Get(), b->AsObject());
  // Index 0 exists, so the error can only come from the null out pointer.
  EXPECT_EQ(objects->Item(0, nullptr), E_POINTER);

  // Another collection's items are added in order; a null collection adds nothing.
  ComPtr<IZGraphicObjects> more;
  ASSERT_HR(S_OK, CreateGraphicObjects(more.Out()));
  // Unlike Add, which refuses null, AddObjects takes a null collection as an empty one and
  // succeeds.
  EXPECT_EQ(more->AddObjects(nullptr), S_OK);
  EXPECT_EQ(more->AddObjects(objects.Get()), S_OK);
  ASSERT_EQ(CountOf(more.Get()), 2);
  ASSERT_EQ(more->Item(0, item.Out()), S_OK);
  EXPECT_EQ(item.Get(), a->AsObject());

  EXPECT_EQ(objects->Clear(), S_OK);
  EXPECT_EQ(CountOf(objects.Get()), 0);
  EXPECT_EQ(objects->Item(0, item.Out()), S_FALSE);
}

TEST_F(FramesTest, CollectionGrowsAThousandEntriesAtATime) {
  // The concrete class is used here because capacity() is called on it directly, not through the
  // interface.
  ComPtr<CZGraphicObjects> objects;
  ASSERT_HR(S_OK, CZGraphicObjects::Create(&objects));
  auto element = PlainElement::Make({0, 0, 1, 1}, 0);
  ASSERT_EQ(objects->Add(element->AsObject()), S_OK);
  EXPECT_EQ(objects->capacity(), 1000u);
  // One entry is already in, so the loop adds 1000 more. The 1001st no longer fits the first block
  // of 1000 and takes the capacity to 2000. The same element is added each time: duplicates are
  // kept and counted.
  for (int i = 1; i < 1001; ++i) ASSERT_EQ(objects->Add(element->AsObject()), S_OK);
  EXPECT_EQ(objects->capacity(), 2000u);
  EXPECT_EQ(CountOf(objects.Get()), 1001);
}

TEST_F(FramesTest, SelectionTakesEffectOnlyOnSelectableObjects) {
  auto selectable = PlainElement::Make({0, 0, 10, 10}, 0x2);
  // Flag 0x8 without 0x2 makes an object that cannot be selected.
  auto fixed = PlainElement::Make({0, 0, 10, 10}, 0x8);
  // Preset to true, so that the false found after the call proves the getter wrote its answer even
  // when returning S_FALSE.
  VARIANT_BOOL selected = VARIANT_TRUE;
  EXPECT_EQ(fixed->get_Selected(&selected), S_FALSE);
  EXPECT_EQ(selected, VARIANT_FALSE);
  // Selecting an unselectable object reports success yet changes nothing; the state has to be read
  // back to learn the result.
  EXPECT_EQ(fixed->put_Selected(VARIANT_TRUE), S_OK);
  // The out pointer is optional here: the return code alone carries the answer, S_OK for selected
  // and S_FALSE for not.
  EXPECT_EQ(fixed->get_Selected(nullptr), S_FALSE);

  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  objects->Add(selectable->AsObject());
  objects->Add(fixed->AsObject());
  EXPECT_EQ(objects->SelectAll(), S_OK);
  EXPECT_EQ(selectable->get_Selected(&selected), S_OK);
  EXPECT_EQ(selected, VARIANT_TRUE);
  EXPECT_EQ(fixed->get_Selected(nullptr), S_FALSE);
  EXPECT_EQ(selectable->ToggleSelected(), S_OK);
  EXPECT_EQ(selectable->get_Selected(nullptr), S_FALSE);
  // The second toggle selects the object again, so that UnselectAll below has a selection to
  // clear.
  EXPECT_EQ(selectable->ToggleSelected(), S_OK);
  EXPECT_EQ(objects->UnselectAll(), S_OK);
  EXPECT_EQ(selectable->get_Selected(nullptr), S_FALSE);

  // One shared bit is enough: the element has 0x8 but not 0x1, and the test for both together
  // still succeeds.
  EXPECT_EQ(fixed->TestFlags(0x8 | 0x1, &selected), S_OK);
  EXPECT_EQ(selected, VARIANT_TRUE);
  EXPECT_EQ(fixed->TestFlags(0x2, nullptr), S_FALSE);
}

TEST_F(FramesTest, HitTestsAnswerTheFirstObjectTheMaskAndPointMatch) {
  auto low = PlainElement::Make({0, 0, 50, 50}, 0x2);
  // The two rectangles overlap from 10 to 50 on both axes. The extra bit 0x8 lets a mask pick this
  // object although the other comes first.
  auto high = PlainElement::Make({10, 10, 60, 60}, 0x2 | 0x8);
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  objects->Add(low->AsObject());
  objects->Add(high->AsObject());

  struct Case {
    POINT point;
    LONG mask;
    IZGraphicObject* expected;
  } cases[] = {
      {{20, 20}, 0x2, low->AsObject()},     // both match: the first in order
      {{20, 20}, 0x8, high->AsObject()},    // the mask leaves out the first
      {{0, 0}, 0x2, low->AsObject()},       // left and top are inside
      {{50, 20}, 0x2, high->AsObject()},    // the right edge is outside the first
      {{60, 20}, 0x2, nullptr},             // and outside the second
      {{20, 20}, 0x10, nullptr},            // no object shares the mask
  };
  for (const Case& c : cases) {
    // HitTest takes a pointer to a non-const point, so each case hands over a copy.
    POINT point = c.point;
    ComPtr<IZGraphicObject> hit;
    EXPECT_EQ(objects->HitTest(&point, c.mask, hit.Out()), c.expected ? S_OK : S_FALSE)
        << point.x << "," << point.y << " mask " << c.mask;
    EXPECT_EQ(hit.Get(), c.expected);
  }
  POINT point{20, 20};
  // The point and mask would hit an object, so the missing out pointer is what fails.
  EXPECT_EQ(objects->HitTest(&point, 0x2, nullptr), E_POINTER);

  // The rectangle test gathers every object touched, and an empty result is still S_OK.
  RECT touching{45, 45, 55, 55};
  ComPtr<IZGraphicObjects> hits;
  // From 45 to 55 the rectangle overlaps the first object up to its edge at 50, and the second,
  // which reaches 60.
  ASSERT_EQ(objects->HitTestRect(&touching, 0x2, hits.Out()), S_OK);
  EXPECT_EQ(CountOf(hits.Get()), 2);
  RECT beside{50, 0, 60, 10};  // shares only the first's excluded right edge
  // The second object is missed as well: it starts at y = 10, where this rectangle ends, and
  // bottom edges are outside.
  ASSERT_EQ(objects->HitTestRect(&beside, 0x2, hits.Out()), S_OK);
  EXPECT_EQ(CountOf(hits.Get()), 0);
  ComPtr<IZGraphicObjects> own;
  // A single element reports a miss with S_FALSE and no collection, whereas the collection above
  // answers S_OK with an empty one. Callers must handle both forms.
  EXPECT_EQ(low->HitTestRect(&beside, 0x2, own.Out()), S_FALSE);
  EXPECT_FALSE(own);
}

TEST_F(FramesTest, CollectionsTestTheLibrarysElementsInPlaceAndFollowTheirMoves) {
  // Node boxes have the common hit test, which the collection runs on their state directly;
  // a polyline is asked through its interface. Both answer as their own hit tests do.
  Canvas canvas;
  auto object = FakeDgmObject::Make();
  RECT rect{0, 0, 50, 30};
  ComPtr<IZGraphicObject> box;
  ASSERT_HR(S_OK, factory_->CreateObject(canvas.dc(), 3, &rect, object->AsDgm(), VARIANT_FALSE, 0x2, box.Out()));
  ComPtr<IZPointList> points;
  ASSERT_HR(S_OK, CreatePointList(points.Out()));
  points->Add(0, 40);
  points->Add(100, 40);
  ComPtr<IZGraphicObject> line;
  ASSERT_HR(S_OK, factory_->CreatePolyline(points.Get(), nullptr, 0x8, line.Out()));
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  // The line goes in first, so a search for the box has to pass over an element of the other kind.
  objects->Add(line.Get());
  objects->Add(box.Get());

  // The raw pointer outlives the local reference. That is enough for comparing, because box and
  // line are held by the test itself.
  auto hit_at = [&](POINT point, LONG mask) {
    ComPtr<IZGraphicObject> hit;
    objects->HitTest(&point, mask, hit.Out());
    return hit.Get();
  };
  EXPECT_EQ(hit_at({10, 10}, 0x2), box.Get());
  EXPECT_EQ(hit_at({10, 10}, 0x8), nullptr);  // the box's flags share no bit with the mask
  EXPECT_EQ(hit_at({50, 10}, 0x2), nullptr);  // its right edge is outside
  // The point lies on the line from (0, 40) to (100, 40) and below the box, which ends at y = 30.
  EXPECT_EQ(hit_at({10, 40}, 0x8), line.Get());
  RECT moved{200, 200, 250, 230};
  // The box moves after it was added and the collection is not told by the test. Hits must still
  // use the new place and drop the old one.
  box->SetRect(&moved);
  EXPECT_EQ(hit_at({10, 10}, 0x2), nullptr);
  EXPECT_EQ(hit_at({200, 200}, 0x2), box.Get());
  POINT point{200, 200};
  EXPECT_HR(E_POINTER, objects->HitTest(&point, 0x2, nullptr));
  ComPtr<IZGraphicObject> none;
  // A null point counts as a miss, not an error, as long as there is a place for the answer.
  EXPECT_HR(S_FALSE, objects->HitTest(nullptr, 0x2, none.Out()));
}

// A collection of 10,000 boxes in rows of 100 (each 20 x 10 in a 30 x 15 cell) draws, in its
// order, only the boxes that meet the context's clip box, and nothing for a clip off them;
// an element that cannot say where it draws is drawn whatever the clip. Hit tests find the
// first box in order under a point, follow a box that moves, and gather what a rectangle
// touches.
TEST_F(FramesTest, LargeCollectionsVisitOnlyWhatMeetsTheClipOrThePoint) {
  // Declared before the boxes and the collection, so it is destroyed after them; the elements hold
  // a bare pointer to it.
  std::vector<int> drawn;
  std::vector<ComPtr<CountedElement>> boxes;
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  for (int i = 0; i < 10000; ++i) {
    // Box 203, for example, is in column 3 of row 2: x = 90 and y = 30, so it covers 90 to 110 by
    // 30 to 40.
    const LONG x = (i % 100) * 30, y = (i / 100) * 15;
    boxes.push_back(CountedElement::Make(i, RECT{x, y, x + 20, y + 10}, &drawn));
    ASSERT_HR(S_OK, objects->Add(boxes.back()->AsObject()));
  }
  // Number 10000 is added last, so in a drawing that keeps the order it is the last one noted.
  auto unbounded = CountedElement::Make(10000, {0, 0, 1, 1}, &drawn, false);
  ASSERT_HR(S_OK, objects->Add(unbounded->AsObject()));

  Canvas canvas(400, 300);
  struct Case {
    const char* name;
    RECT clip;  // in the canvas, before the offset below
    POINT origin;  // the logical point at the canvas's top left
    std::vector<int> expected;
  } const kCases[] = {
      // Columns 3 and 4 of rows 2 and 3; the clip's edges may reach a pixel further.
      {"a part of four boxes", {100, 35, 140, 50}, {0, 0}, {203, 204, 303, 304}},
      {"off the boxes, right of them", {0, 0, 400, 300}, {3100, 0}, {}},
      {"off the boxes, below them", {0, 0, 400, 300}, {0, 2000}, {}},
      {"an empty clip", {24, 14, 40, 14}, {0, 0}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Saving and restoring the context around each case keeps the clip and the origin of one case
    // from narrowing or shifting the next.
    const int saved = SaveDC(canvas.dc());
    // The negated origin puts that logical point at device (0, 0). With {3100, 0} the canvas shows
    // x from 3100 on, past the last column, which ends at 2990.
    SetViewportOrgEx(canvas.dc(), -c.origin.x, -c.origin.y, nullptr);
    // IntersectClipRect takes logical coordinates, so the origin is added back to a clip given in
    // canvas coordinates.
    IntersectClipRect(canvas.dc(), c.clip.left + c.origin.x, c.clip.top + c.origin.y, c.clip.right + c.origin.x,
                      c.clip.bottom + c.origin.y);
    drawn.clear();
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    RestoreDC(canvas.dc(), saved);
    // Fatal on purpose: back() and pop_back() on an empty vector would be undefined.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), 10000) << "the element that cannot say where it draws, last in order";
    drawn.pop_back();
    std::vector<int> boxes_drawn;
    for (int n : drawn) {
      // A box's number is also its index in the vector, which works only because the boxes were
      // made in that order and the unbounded element was popped.
      const RECT& r = boxes[static_cast<size_t>(n)]->core().rect;
      // A box the clip only grazes may be visited too; none further.
      if (r.right + 3 < c.clip.left + c.origin.x || r.left - 3 > c.clip.right + c.origin.x ||
          r.bottom + 3 < c.clip.top + c.origin.y || r.top - 3 > c.clip.bottom + c.origin.y) {
        ADD_FAILURE() << "box " << n << " lies away from the clip";
      }
      boxes_drawn.push_back(n);
    }
    // Numbers rise in the order of adding, so a sorted list means that skipping boxes has not
    // disturbed the drawing order.
    EXPECT_TRUE(std::is_sorted(boxes_drawn.begin(), boxes_drawn.end()));
    // Only the presence of the expected boxes is required, since grazed neighbours may be drawn
    // too. Where none is expected, the check after this is strict.
    for (int n : c.expected) {
      EXPECT_NE(std::find(boxes_drawn.begin(), boxes_drawn.end(), n), boxes_drawn.end()) << n;
    }
    if (c.expected.empty()) {
      EXPECT_TRUE(boxes_drawn.empty()) << boxes_drawn.size();
    }
  }

  auto hit_at = [&](POINT point) {
    ComPtr<IZGraphicObject> hit;
    objects->HitTest(&point, 0x2, hit.Out());
    return hit.Get();
  };
  EXPECT_EQ(hit_at({5, 5}), boxes[0]->AsObject());  // before the unbounded element, in order
  // The unbounded element's 1 x 1 rectangle holds this point too, but box 0 comes earlier in the
  // order.
  EXPECT_EQ(hit_at({0, 0}), boxes[0]->AsObject());
  // The last box is in column 99 of row 99 and covers 2970 to 2990 by 1485 to 1495.
  EXPECT_EQ(hit_at({2975, 1490}), boxes[9999]->AsObject());
  EXPECT_EQ(hit_at({25, 5}), nullptr);  // the gap
  // A box moved over another is found there, after the one before it in order.
  RECT moved{60, 0, 80, 10};
  // This is exactly the rectangle of box 2. Both now match at (65, 5), and box 2 wins by its place
  // in the order, not by which was placed there last.
  boxes[5000]->SetRect(&moved);
  EXPECT_EQ(hit_at({65, 5}), boxes[2]->AsObject());
  RECT alone{4000, 4000, 4020, 4010};
  boxes[5000]->SetRect(&alone);
  EXPECT_EQ(hit_at({4005, 4005}), boxes[5000]->AsObject());
  // Box 5000 began in column 0 of row 50, at y = 750 to 760. A hit here would mean that the old
  // place was still remembered.
  EXPECT_EQ(hit_at({5, 755}), nullptr);  // where it was
  RECT band{25, 0, 65, 12};  // the second and third boxes of the first row
  ComPtr<IZGraphicObjects> hits;
  ASSERT_HR(S_OK, objects->HitTestRect(&band, 0x2, hits.Out()));
  // Box 0 ends at x = 20 and the next row starts at y = 15, so neither meets the band.
  ASSERT_EQ(CountOf(hits.Get()), 2);
  ComPtr<IZGraphicObject> first;
  ASSERT_HR(S_OK, hits->Item(0, first.Out()));
  EXPECT_EQ(first.Get(), boxes[1]->AsObject());
}

TEST_F(FramesTest, DgmObjectsListsEachDiagramObjectOnce) {
  auto first = FakeDgmObject::Make(u"Uno");
  auto second = FakeDgmObject::Make(u"Dos");
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, CreateGraphicObjects(objects.Out()));
  auto a = PlainElement::Make({}, 0, first->AsDgm());
  auto b = PlainElement::Make({}, 0);  // no diagram object
  auto c = PlainElement::Make({}, 0, second->AsDgm());
  // Shares its diagram object with the first element, so it must not add a third entry.
  auto d = PlainElement::Make({}, 0, first->AsDgm());
  for (auto* element : {a.Get(), b.Get(), c.Get(), d.Get()}) objects->Add(element->AsObject());

  ComPtr<IZDgmObjects> dgm;
  ASSERT_EQ(objects->get_DgmObjects(dgm.Out()), S_OK);
  LONG count = 0;
  ASSERT_HR(S_OK, dgm->get_Count(&count));
  // Four elements give two entries, in order of first appearance: the element without a diagram
  // object is skipped and the repeated one is dropped.
  ASSERT_EQ(count, 2);
  ComPtr<IZDgmObject> item;
  ASSERT_HR(S_OK, dgm->get_Item(0, item.Out()));
  EXPECT_TRUE(IsSameObject(item.Get(), first->AsDgm()));
  ASSERT_HR(S_OK, dgm->get_Item(1, item.Out()));
  EXPECT_TRUE(IsSameObject(item.Get(), second->AsDgm()));

  ComPtr<IZDgmObject> none;
  EXPECT_EQ(b->get_DgmObject(none.Out()), S_FALSE);
  EXPECT_FALSE(none);
}

TEST(PointListTest, GrowsTwiceAndThreeMoreAndAnswersMissesUntouched) {
  ComPtr<CZPointList> list;
  ASSERT_HR(S_OK, CZPointList::Create(&list));
  std::vector<size_t> capacities;
  for (LONG i = 0; i < 10; ++i) {
    // The negated y makes a mix-up of the two coordinates visible.
    ASSERT_EQ(list->Add(i, -i), S_OK);
    // A capacity is noted only when it changes. Each growth doubles the old one and adds three: 0
    // to 3, 3 to 9 at the fourth point, 9 to 21 at the tenth.
    if (capacities.empty() || capacities.back() != list->capacity()) capacities.push_back(list->capacity());
  }
  EXPECT_THAT(capacities, ::testing::ElementsAre(3u, 9u, 21u));
  // Marker values: they must survive both misses, because a miss leaves the caller's variables
  // alone.
  LONG x = 77, y = 77;
  EXPECT_EQ(list->Item(10, &x, &y), S_FALSE);
  EXPECT_EQ(list->Item(-1, &x, &y), S_FALSE);
  EXPECT_EQ(x, 77);
  EXPECT_EQ(y, 77);

  ComPtr<IZPointList> copy;
  ASSERT_EQ(list->Clone(copy.Out()), S_OK);
  // Emptying the source after cloning shows that the copy has points of its own.
  list->Clear();
  LONG count = -1;
  list->get_Count(&count);
  EXPECT_EQ(count, 0);
  copy->get_Count(&count);
  EXPECT_EQ(count, 10);
  ASSERT_EQ(copy->Item(9, &x, &y), S_OK);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, -9);
}

TEST(DrawTextFormatTest, FlagsChooseTheFormat) {
  // Present in every expected format, whatever the flags.
  constexpr UINT kBase = DT_END_ELLIPSIS | DT_EXTERNALLEADING;
  struct Case {
    LONG flags;
    UINT format;
  } cases[] = {
      {0, kBase | DT_WORDBREAK},
      {0x200, kBase | DT_WORDBREAK | DT_CENTER},
      {0x400, kBase | DT_WORDBREAK | DT_RIGHT},
      {0x400 | 0x200, kBase | DT_WORDBREAK | DT_RIGHT},           // right wins over centred
      {0x100 | 0x400 | 0x200, kBase | DT_WORDBREAK},              // left wins over both
      {0x4000, kBase | DT_SINGLELINE},
      {0x4000 | 0x1000, kBase | DT_SINGLELINE | DT_BOTTOM},
      {0x4000 | 0x2000, kBase | DT_SINGLELINE | DT_VCENTER},
      {0x4000 | 0x1000 | 0x2000, kBase | DT_SINGLELINE | DT_BOTTOM},
      {0x4000 | 0x800 | 0x1000 | 0x2000, kBase | DT_SINGLELINE},  // top wins
      {0x1000 | 0x2000, kBase | DT_WORDBREAK},                    // line bits need single line
      {0x4000 | 0x2000 | 0x200, kBase | DT_SINGLELINE | DT_VCENTER | DT_CENTER},
  };
  // Flags are printed in hexadecimal on failure, to match the table above.
  for (const Case& c : cases) EXPECT_EQ(DrawTextFormatOf(c.flags), c.format) << std::hex << c.flags;
}

TEST_F(FramesTest, ColoursFollowLevelsLayoutSelectionAndHotState) {
  Canvas canvas;
  // An unusual context colour, so that a result equal to it can only have been taken from the
  // context. Selection inverts each channel: 10, 20, 30 becomes 245, 235, 225.
  SetTextColor(canvas.dc(), RGB(10, 20, 30));
  auto object = FakeDgmObject::Make();
  struct Case {
    const char* name;
    SHORT project_level;
    SHORT hidden_level;
    bool layout;
    // 0xFFFFFFFF stands for no colour in the layout; the project level then decides, as in the
    // case of a layout without colour.
    OLE_COLOR fore;
    LONG flags;
    // Selection inverts ordinary colours but not the greyed ones: greyed level -1 stays 128, 128,
    // 255 when selected.
    bool selected;
    COLORREF text;
  } cases[] = {
      {"plain", 0, 0, false, 0xFFFFFFFFu, 0x2, false, RGB(10, 20, 30)},
      {"plain selected", 0, 0, false, 0xFFFFFFFFu, 0x2, true, RGB(245, 235, 225)},
      {"level 1", 1, 0, false, 0xFFFFFFFFu, 0x2, false, RGB(255, 0, 0)},
      {"level -1", -1, 0, false, 0xFFFFFFFFu, 0x2, false, RGB(0, 0, 255)},
      {"layout blue selected", 0, 0, true, RGB(0, 0, 255), 0x2, true, RGB(255, 255, 0)},
      {"layout without colour", 1, 0, true, 0xFFFFFFFFu, 0x2, false, RGB(255, 0, 0)},
      {"greyed level -1 selected", -1, 1, false, 0xFFFFFFFFu, 0x2, true, RGB(128, 128, 255)},
      {"greyed level 1", 1, 0, false, 0xFFFFFFFFu, 0x2 | 0x1, false, RGB(255, 128, 128)},
      {"greyed", 0, 2, false, 0xFFFFFFFFu, 0x2, false, GetSysColor(COLOR_GRAYTEXT)},
  };
  for (const Case& c : cases) {
    // One diagram object serves all cases, so each field a case depends on is set anew every time,
    // before the element is made.
    object->project_level = c.project_level;
    object->hidden_level = c.hidden_level;
    object->has_layout = c.layout;
    object->fore_color = c.fore;
    auto element = PlainElement::Make({0, 0, 10, 10}, c.flags, object->AsDgm());
    element->put_Selected(c.selected ? VARIANT_TRUE : VARIANT_FALSE);
    COLORREF text = 0;
    ASSERT_EQ(element->GetTextColor(canvas.dc(), &text), S_OK) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }

  // A hyperlink is blue while its object has an address; the hot state is blue.
  object->project_level = 0;
  // The last case left a hidden level of 2, which would grey the text and hide the hyperlink's
  // colour.
  object->hidden_level = 0;
  object->has_layout = false;
  auto link = PlainElement::Make({}, 0x800000, object->AsDgm());
  COLORREF text = 0;
  link->GetTextColor(canvas.dc(), &text);
  EXPECT_EQ(text, RGB(10, 20, 30));
  // The element already exists and has answered once; the new address must show in its next
  // answer.
  object->open = u"http://example.test/";
  link->GetTextColor(canvas.dc(), &text);
  EXPECT_EQ(text, RGB(0, 0, 255));
  link->core().state |= ElementCore::kStateHot;
  // With the address gone, the hot state is the only remaining reason for blue.
  object->open.clear();
  link->GetTextColor(canvas.dc(), &text);
  EXPECT_EQ(text, RGB(0, 0, 255));
}

TEST_F(FramesTest, BackAndLineColoursComeFromTheContextUnlessTheElementHasItsOwn) {
  Canvas canvas;
  // Brush, pen and background each get a colour of their own, so every result names its source.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
  HGDIOBJ old_brush = SelectObject(canvas.dc(), brush);
  HGDIOBJ old_pen = SelectObject(canvas.dc(), pen);
  SetBkColor(canvas.dc(), RGB(7, 8, 9));
  auto object = FakeDgmObject::Make();

  auto plain = PlainElement::Make({}, 0x2, object->AsDgm());
  COLORREF back = 0, line = 0;
  plain->GetBackColor(canvas.dc(), &back);
  EXPECT_EQ(back, RGB(1, 2, 3));
  EXPECT_EQ(plain->core().LineColour(canvas.dc()), RGB(4, 5, 6));
  EXPECT_FALSE(plain->core().OwnColours());
  plain->put_Selected(VARIANT_TRUE);
  plain->GetBackColor(canvas.dc(), &back);
  // The inverse of the brush colour: 255 - 1, 255 - 2, 255 - 3.
  EXPECT_EQ(back, RGB(254, 253, 252));
  EXPECT_TRUE(plain->core().OwnColours());

  auto no_fill = PlainElement::Make({}, 0x20000000, object->AsDgm());
  no_fill->GetBackColor(canvas.dc(), &back);
  // With flag 0x20000000 the background comes from the context's background colour instead of its
  // brush, and the element counts as having its own colours though it is not selected.
  EXPECT_EQ(back, RGB(7, 8, 9));
  EXPECT_TRUE(no_fill->core().OwnColours());

  object->has_layout = true;
  object->fill_color = RGB(200, 100, 50);
  auto filled = PlainElement::Make({}, 0, object->AsDgm());
  filled->GetBackColor(canvas.dc(), &back);
  // The layout's fill colour takes precedence over the brush in the context.
  EXPECT_EQ(back, RGB(200, 100, 50));

  object->has_layout = false;
  object->project_level = 1;
  auto red = PlainElement::Make({}, 0, object->AsDgm());
  line = red->core().LineColour(canvas.dc());
  EXPECT_EQ(line, RGB(255, 0, 0));
  object->hidden_level = 1;
  auto pale = PlainElement::Make({}, 0, object->AsDgm());
  EXPECT_EQ(pale->core().LineColour(canvas.dc()), RGB(255, 128, 128));
  pale->GetBackColor(canvas.dc(), &back);
  // For a greyed object the background is again the context's background colour, not the brush.
  EXPECT_EQ(back, RGB(7, 8, 9));

  // The old objects go back first, because GDI objects must not be deleted while they are selected
  // into a context.
  SelectObject(canvas.dc(), old_brush);
  SelectObject(canvas.dc(), old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// The font properties the tests compare, read out at once so that a test can look at them after
// the font itself has been replaced.
struct FontFacts {
  std::string name;
  // Held as the raw integer of a currency value, which is scaled by 10,000: 12 points are 120000.
  LONGLONG size;
  SHORT weight;
  BOOL italic, underline;
};

FontFacts FactsOf(IFont* font) {
  // Zeroed first, so a getter that fails without writing leaves zero instead of a stray value.
  FontFacts facts{};
  Bstr name;
  CY size{};
  font->get_Name(name.Out());
  font->get_Size(&size);
  font->get_Weight(&facts.weight);
  font->get_Italic(&facts.italic);
  font->get_Underline(&facts.underline);
  facts.name = Utf8(name.Get());
  facts.size = size.int64;
  return facts;
}

TEST_F(FramesTest, FontsComeFromTheLayoutOrFromTheContextsFont) {
  Canvas canvas;
  // A negative height gives the character height in pixels. At 96 pixels per inch, 16 pixels are
  // 16 * 72 / 96 = 12 points.
  HFONT arial = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old_font = SelectObject(canvas.dc(), arial);
  auto object = FakeDgmObject::Make();

  // Project level 1 on an object that is not a layer: bold (400 + 400), 16 pixels = 12 points.
  object->project_level = 1;
  auto bold = PlainElement::Make({}, 0, object->AsDgm());
  ComPtr<IFont> font;
  ASSERT_EQ(bold->GetFont(canvas.dc(), font.Out()), S_OK);
  FontFacts facts = FactsOf(font.Get());
  EXPECT_EQ(facts.name, "Arial");
  EXPECT_EQ(facts.size, 120000);
  EXPECT_EQ(facts.weight, 800);
  EXPECT_FALSE(facts.italic);
  EXPECT_TRUE(bold->core().OwnFont(false));
  // The font is made once and kept.
  ComPtr<IFont> again;
  bold->GetFont(canvas.dc(), again.Out());
  EXPECT_EQ(again.Get(), font.Get());

  // A layer keeps the context's weight; the italic attribute inverts the italic.
  object->is_layer = true;
  object->info->attributes = 0x2;
  // A new element is needed: the first one keeps the bold font it has already made.
  auto layer = PlainElement::Make({}, 0, object->AsDgm());
  ASSERT_EQ(layer->GetFont(canvas.dc(), font.Out()), S_OK);
  facts = FactsOf(font.Get());
  // The project level is still 1, so the unchanged 400 shows that being a layer is what prevents
  // the bold.
  EXPECT_EQ(facts.weight, 400);
  EXPECT_TRUE(facts.italic);

  // A layout's font is used as it is.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Courier New"), {.int64 = 90000}, 700, 0, FALSE,
                FALSE, FALSE};
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), object->font.OutVoid()));
  object->has_layout = true;
  auto styled = PlainElement::Make({}, 0, object->AsDgm());
  ASSERT_EQ(styled->GetFont(canvas.dc(), font.Out()), S_OK);
  // The level and the italic attribute are still set, yet the very same font object comes back,
  // with neither applied to it.
  EXPECT_TRUE(IsSameObject(font.Get(), object->font.Get()));

  // No own font without any of the reasons for one.
  object->has_layout = false;
  object->project_level = 0;
  object->info->attributes = 0;
  auto plain = PlainElement::Make({}, 0, object->AsDgm());
  EXPECT_FALSE(plain->core().OwnFont(false));
  // Passing true gives an own font even where the element has no reason for one.
  EXPECT_TRUE(plain->core().OwnFont(true));

  SelectObject(canvas.dc(), old_font);
  DeleteObject(arial);
}

TEST_F(FramesTest, TheHotStateUnderlinesACopyAndLeavesTheCachedFontPlain) {
  Canvas canvas;
  auto object = FakeDgmObject::Make();
  auto element = PlainElement::Make({}, 0, object->AsDgm());
  ComPtr<IFont> plain;
  // This first call fills the element's font cache, which the hot state must then leave unchanged.
  ASSERT_EQ(element->GetFont(canvas.dc(), plain.Out()), S_OK);
  element->core().state |= ElementCore::kStateHot;
  ComPtr<IFont> hot;
  ASSERT_EQ(element->GetFont(canvas.dc(), hot.Out()), S_OK);
  EXPECT_NE(hot.Get(), plain.Get());
  EXPECT_TRUE(FactsOf(hot.Get()).underline);
  // The complement is computed as an int, so it is cast back to the width of the state; the other
  // state bits are kept.
  element->core().state &= static_cast<uint8_t>(~ElementCore::kStateHot);
  ComPtr<IFont> after;
  ASSERT_EQ(element->GetFont(canvas.dc(), after.Out()), S_OK);
  // The same pointer as before the hot state shows that the cached font was neither replaced nor
  // remade. Underlining it in place would fail the check that follows.
  EXPECT_EQ(after.Get(), plain.Get());
  EXPECT_FALSE(FactsOf(after.Get()).underline);
}

}  // namespace
}  // namespace zgraphic_test
