// The frames: layers chosen by flags, the extent, the drop marks each kind of frame rebuilds,
// the cell measurement of the hierarchical and the matrix frame, the expanders InsertObject
// ties to objects with children, and the four classes as the registry serves them.
#include "frames/src/frame.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "frames/tests/frames_test_support.h"
#include "interfaces/zctldgm/zgraphic_classes.h"
#include "platform/registry/registry.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::CZFrameList;
using zelvo::zgraphic::CZFrameMatrix;
using zelvo::zgraphic::CZFrameTree;
using zelvo::zgraphic::FrameCore;
using zelvo::zgraphic::FrameKind;
using zelvo::zgraphic::GraphicElement;

/// An element over a given rect that counts its drawings and may link to another object.
class TestElement final : public GraphicElement<TestElement, IZHitTest, IZGraphicLink> {
 public:
  // The rect is written straight into the core, so a test chooses its geometry without a grid or a
  // font, and the flags decide where a frame will put the element.
  static ComPtr<TestElement> Make(RECT rect, LONG flags, IZDgmObject* object = nullptr) {
    ComPtr<TestElement> element;
    TestElement::Create(&element);
    element->core_.Attach(object, nullptr, flags);
    element->core_.rect = rect;
    return element;
  }
  // Paints nothing and ignores the context. The count shows how often a frame reached the element,
  // and the shared log shows in which order it reached several.
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override {
    ++draws;
    if (log) log->push_back(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return CommonHitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return CommonHitTestRect(rect, mask, hits);
  }
  // Follows the answer the frames rely on: S_FALSE with a null object when there is no link, S_OK
  // when there is one.
  HRESULT STDMETHODCALLTYPE get_Link(IZGraphicObject** out) override {
    if (!out) return E_POINTER;
    link.CopyTo(out);
    return link ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE putref_Link(IZGraphicObject* object) override {
    link = object;
    return S_OK;
  }
  /// A group answers IZGraphicObjects with its inner collection.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    // Without an inner collection the element refuses IZGraphicObjects, which is what tells a
    // plain element from a group when it is added to a frame.
    if (riid == IidOf<IZGraphicObjects>() && inner) return inner->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }
  // The class has several interface bases, so the cast names the one wanted. The tests compare
  // this pointer with what HitTest, GetParent and get_Link hand out.
  IZGraphicObject* AsObject() { return static_cast<IZGraphicObject*>(this); }

  int draws = 0;
  ComPtr<IZGraphicObject> link;
  // Set for a group only. A group that is put into its own inner collection keeps itself alive
  // through this pointer until the collection is cleared.
  ComPtr<IZGraphicObjects> inner;
  // Where the drawings are written down, by name.
  std::string name;
  // Borrowed from the test, which must keep the vector alive for as long as the element may be
  // drawn; null writes nothing down.
  std::vector<std::string>* log = nullptr;
};

using Creator = HRESULT (*)(IUnknown*, REFIID, void**);

// A frame class by its creating function. Calling that directly leaves the frame's own class
// registration out of the test, though a frame still needs the registered class of its diagram
// object collection.
struct FrameClass {
  const char* name;
  Creator create;
  const CLSID* clsid;
};
const FrameClass kFrameClasses[] = {
    {"list", &CZFrameList::CreateObject, &CLSID_ZFrameList},
    {"matrix", &CZFrameMatrix::CreateObject, &CLSID_ZFrameMatrix},
    {"hierarchical", &CZFrameTree::CreateHierarchical, &CLSID_ZFrameHierarchical},
    {"activity", &CZFrameTree::CreateActivity, &CLSID_ZFrameActivity},
};

// Expects rather than asserts, because an assertion cannot leave a function that returns a value;
// after a failure the caller gets what the creator left, normally an empty pointer.
ComPtr<IZFrame> MakeFrame(Creator create) {
  ComPtr<IZFrame> frame;
  EXPECT_HR(S_OK, create(nullptr, IidOf<IZFrame>(), frame.OutVoid()));
  return frame;
}

// Answers an empty pointer when the interface is refused. Tests use that to tell the kinds of
// frame apart, for example to choose between AddChild and Add.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> part;
  if (FAILED(object->QueryInterface(IidOf<I>(), part.OutVoid()))) part.Reset();
  return part;
}

// Asks the frame for its grid and the grid for the size, since the frame itself does not answer
// IZCellSize. Without a grid the test fails and the size stays 0 x 0.
SIZE CellSizeOf(IUnknown* frame) {
  SIZE cell{};
  ComPtr<IZGrid> grid = As<IZGrid>(frame);
  EXPECT_TRUE(grid);
  if (grid) As<IZCellSize>(grid.Get())->get_CellSize(&cell);
  return cell;
}

// A failed assertion in here returns from this helper but not from the test that called it.
void SetCellSize(IUnknown* frame, SIZE cell) {
  ComPtr<IZGrid> grid = As<IZGrid>(frame);
  ASSERT_TRUE(grid);
  ASSERT_HR(S_OK, As<IZCellSize>(grid.Get())->put_CellSize(&cell));
}

// One text for the four edges lets a single comparison print the whole rect when it fails.
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

/// The font of a view, selected into a context for one test.
class ViewFont {
 public:
  // A negative height asks for the character height without the internal leading, so the argument
  // is the em size in pixels.
  ViewFont(HDC dc, int pixels) : dc_(dc) {
    font_ = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Liberation Sans");
    old_ = SelectObject(dc_, font_);
  }
  ~ViewFont() {
    // The old font goes back first: a font must not be deleted while it is selected into a
    // context.
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  // A copy would put the old font back and delete the same font a second time.
  ViewFont(const ViewFont&) = delete;
  ViewFont& operator=(const ViewFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

/// A small plain diagram read from an XML document: r with children c1, c2 (which has c21)
/// and b, which stands beside its parent.
class DiagramFrameTest : public FramesTest {
 protected:
  // Writes the document, loads it through the registered XML class and indexes its objects by key.
  // COM has to be initialised before that class is created, and a failed step ends the set-up with
  // the map empty.
  void SetUp() override {
    FramesTest::SetUp();
    CoInitialize(nullptr);
    const std::string path = sandbox_.folder() + "/frames.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load reads it.
    std::ofstream(path)
        << "<?xml version='1.0'?><ZDiagram><Name>Frames</Name>"
           "<ZObject Key='r'><Text>r</Text>"
           "<ZObject Key='c1'><Text>c1</Text></ZObject>"
           "<ZObject Key='c2'><Text>c2</Text><ZObject Key='c21'><Text>c21</Text></ZObject></ZObject>"
           "<ZObject Key='b'><Text>b</Text><ZHierarchicalInfo><Collapsed>False</Collapsed>"
           "<Beside>True</Beside></ZHierarchicalInfo></ZObject>"
           "</ZObject></ZDiagram>";
    ComPtr<IZXMLDGM> xml;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLDGM>(),
                                     xml.OutVoid()));
    ComPtr<IDispatch> loaded;
    ASSERT_HR(S_OK, xml->Load(Bstr(Utf8ToUtf16(path)).Get(), loaded.Out()));
    // Load hands out an IDispatch; the diagram interface is asked of that object.
    ASSERT_HR(S_OK, loaded.As(&diagram_));
    ComPtr<IZDgmObject> root;
    ASSERT_HR(S_OK, diagram_->get_Root(root.Out()));
    Collect(root.Get(), 0);
  }
  // The diagram and its objects are released while COM is still initialised. The map goes first,
  // since it holds references into the diagram.
  void TearDown() override {
    objects_.clear();
    diagram_.Reset();
    CoUninitialize();
  }
  // Walks the tree from the top and records each object before looking at its children, so leaves
  // are in the map too. Two objects with the same key would leave the later one there.
  void Collect(IZDgmObject* object, int depth) {
    Bstr key;
    object->get_Key(key.Out());
    objects_[Utf8(key.Get())] = object;
    ComPtr<IZDgmBrowser> browser = As<IZDgmBrowser>(object);
    ComPtr<IZDgmObjects> children;
    // The depth bound ends the walk even if children led back to an ancestor. The sample needs far
    // less: r is at depth 0 and c21 at depth 2.
    if (depth > 4 || !browser || browser->get_Children(children.Out()) != S_OK || !children) return;
    LONG count = 0;
    children->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> child;
      if (children->get_Item(i, child.Out()) == S_OK) Collect(child.Get(), depth + 1);
    }
  }
  // Lends the pointer; the map keeps the reference until TearDown. An unknown key fails the
  // expectation and answers null, and the test goes on.
  IZDgmObject* Dgm(const std::string& key) {
    EXPECT_TRUE(objects_.count(key)) << key;
    return objects_[key].Get();
  }

  ComPtr<IZDiagram> diagram_;
  std::map<std::string, ComPtr<IZDgmObject>> objects_;
};

// Each case adds one element and then asks every layer for it. The flags alone decide where it is
// found, whether it counts for the extent and whether selecting it puts it into the frame's
// selection.
TEST_F(FramesTest, FlagsChooseTheLayerAndOnlyLayeredObjectsGrowTheExtent) {
  struct Case {
    const char* name;
    LONG flags;
    bool linked;
    const char* layers;  // the HitTest layer arguments (0 to 5) that find the object
    // The extent reaches from the origin to the right and bottom edges: the rect (10,10,60,30)
    // gives 60 x 30, not its own size of 50 x 20.
    SIZE extent;
    // Selecting is not enough to be listed: of the unlinked cases only 0x2 without 0x4 appears in
    // the selection, although put_Selected is called in each.
    bool in_selection;
  };
  const Case kCases[] = {
      {"no layer flag: background only", 0, false, "", {0, 0}, false},
      {"selectable", 0x2, false, "015", {60, 30}, true},
      {"draggable", 0x8, false, "015", {60, 30}, false},
      {"drop target", 0x10, false, "015", {60, 30}, false},
      {"layer 2, even when selected", 0x4 | 0x2, false, "2", {60, 30}, false},
      {"with a linked expander", 0x2, true, "015", {60, 30}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZFrame> frame = MakeFrame(&CZFrameList::CreateObject);
    ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
    auto element = TestElement::Make({10, 10, 60, 30}, c.flags);
    // Never added itself: the frame comes to it through the element's link and answers it in layer
    // 3. Its right and bottom edges at 109 must not grow the extent, which stays 60 x 30.
    auto expander = TestElement::Make({100, 100, 109, 109}, 0x2);
    if (c.linked) element->link = expander->AsObject();
    ASSERT_HR(S_OK, objects->Add(element->AsObject()));
    element->AsObject()->put_Selected(VARIANT_TRUE);

    std::string layers;
    for (LONG layer = 0; layer <= 5; ++layer) {
      // HitTest takes a pointer to a point it could change, so each layer gets a fresh one.
      POINT inside{20, 20};
      ComPtr<IZGraphicObject> hit;
      const HRESULT hr = frame->HitTest(layer, &inside, -1, hit.Out());
      // Another object at the same place does not count, so the digits collected name just the
      // layers that hold this element.
      if (hr == S_OK && hit.Get() == element->AsObject()) layers += std::to_string(layer);
    }
    EXPECT_EQ(c.layers, layers);
    POINT on_expander{104, 104};
    ComPtr<IZGraphicObject> hit;
    EXPECT_EQ(c.linked ? S_OK : S_FALSE, frame->HitTest(3, &on_expander, -1, hit.Out()));
    // -1 is no possible extent, so the background case proves that 0 x 0 was really written.
    SIZE extent{-1, -1};
    ASSERT_HR(S_OK, frame->GetExtent(&extent));
    EXPECT_EQ(c.extent.cx, extent.cx);
    EXPECT_EQ(c.extent.cy, extent.cy);
    ComPtr<IZGraphicObjects> selection;
    ASSERT_HR(S_OK, frame->get_Selection(selection.Out()));
    LONG selected = -1;
    selection->get_Count(&selected);
    EXPECT_EQ(c.in_selection ? 1 : 0, selected);

    // Background and drawn objects alike are drawn once; the linked object is its owner's.
    Canvas canvas;
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    EXPECT_EQ(1, element->draws);
    EXPECT_EQ(0, expander->draws);
  }
}

// Adding a group adds its inner objects as well, each sorted by its own flags. A group that
// contains itself must not send the frame round for ever: it is taken once more and not opened
// again.
TEST_F(FramesTest, AGroupsInnerObjectsAreAddedByTheSameRulesAndAGroupInsideItselfOnce) {
  struct Case {
    const char* name;
    std::vector<LONG> inner;  // flags of the inner objects; -1 stands for the group itself
    // With inner flags 0x2 and 0 the layer holds the group and the selectable object, hence 2.
    // With 0x4 the inner object goes to layer 2 and the group stays alone. With the group inside
    // itself it is counted twice beside the other object, hence 3.
    LONG layer1;              // objects in layer 1 afterwards
    int group_draws;
    // The same in all cases, as each has an inner object that is not background, and its right and
    // bottom edges, 200 and 90, lie beyond the group's 60 and 30.
    SIZE extent;
  };
  const Case kCases[] = {
      {"a selectable and a background object", {0x2, 0}, 2, 1, {200, 90}},
      {"an object in layer 2", {0x4}, 1, 1, {200, 90}},
      {"the group inside itself", {-1, 0x2}, 3, 2, {200, 90}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZFrame> frame = MakeFrame(&CZFrameList::CreateObject);
    ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
    auto group = TestElement::Make({10, 10, 60, 30}, 0x2);
    // Filling the inner pointer is what turns the element into a group, so it must happen before
    // the group is added to the frame.
    ASSERT_HR(S_OK, CreateGraphicObjects(group->inner.Out()));
    std::vector<ComPtr<TestElement>> inner;
    for (LONG flags : c.inner) {
      // The group goes into its own collection but not into the vector, which keeps the check of
      // one drawing per object to the others; the group's own count is checked apart.
      if (flags < 0) {
        group->inner->Add(group->AsObject());
        continue;
      }
      inner.push_back(TestElement::Make({100, 50, 200, 90}, flags));
      group->inner->Add(inner.back()->AsObject());
    }
    ASSERT_HR(S_OK, objects->Add(group->AsObject()));
    LONG count = 0;
    objects->get_Count(&count);
    EXPECT_EQ(c.layer1, count);
    SIZE extent{};
    frame->GetExtent(&extent);
    EXPECT_EQ(c.extent.cx, extent.cx);
    EXPECT_EQ(c.extent.cy, extent.cy);
    Canvas canvas;
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    EXPECT_EQ(c.group_draws, group->draws);
    for (const auto& object : inner) EXPECT_EQ(1, object->draws);
    objects->Clear();
    group->inner->Clear();  // the group inside itself holds itself
  }
}

// Tells the kinds of failure apart: a miss is S_FALSE, a missing out pointer E_POINTER, and a null
// object to add E_INVALIDARG. A null collection is taken as one with nothing in it, so AddObjects
// answers S_OK.
TEST_F(FramesTest, FramesAnswerMissesAndNullPointersAsTheInterfacesSay) {
  ComPtr<IZFrame> frame = MakeFrame(&CZFrameList::CreateObject);
  ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
  POINT point{0, 0};
  ComPtr<IZGraphicObject> hit;
  EXPECT_EQ(S_FALSE, frame->HitTest(1, &point, -1, hit.Out()));
  EXPECT_EQ(E_POINTER, frame->HitTest(1, &point, -1, nullptr));
  EXPECT_EQ(E_POINTER, frame->GetExtent(nullptr));
  EXPECT_EQ(E_POINTER, frame->get_Layer2(nullptr));
  EXPECT_EQ(E_POINTER, frame->CreateObjects(nullptr));
  EXPECT_EQ(E_INVALIDARG, objects->Add(nullptr));
  EXPECT_EQ(S_OK, objects->AddObjects(nullptr));
  LONG style = 0;
  ASSERT_HR(S_OK, frame->get_Style(&style));
  EXPECT_EQ(3, style);

  // Layer 2 is handed out itself: what is added to the frame shows in it.
  ComPtr<IZGraphicObjects> layer2;
  ASSERT_HR(S_OK, frame->get_Layer2(layer2.Out()));
  // The flag 0x4 sends the element to layer 2, so it must show in the collection fetched before it
  // was added and leave layer 1 empty.
  auto element = TestElement::Make({0, 0, 5, 5}, 0x4);
  ASSERT_HR(S_OK, objects->Add(element->AsObject()));
  LONG count = 0;
  layer2->get_Count(&count);
  EXPECT_EQ(1, count);
  // The frame's own collection members are layer 1's.
  objects->get_Count(&count);
  EXPECT_EQ(0, count);
}

// AddChild does two things that can end differently: it sorts the object into the layers and hands
// it to the tree. The stray object shows the difference, as it can be hit and counts for the
// extent but is neither a root nor drawn.
TEST_F(FramesTest, TreeFramesLayerAChildAndHandItToTheirTree) {
  for (auto create : {&CZFrameTree::CreateHierarchical, &CZFrameTree::CreateActivity}) {
    ComPtr<IZFrame> frame = MakeFrame(create);
    ComPtr<IZGraphicTree> tree = As<IZGraphicTree>(frame.Get());
    ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
    auto root = TestElement::Make({10, 10, 60, 30}, 0x2);
    auto child = TestElement::Make({10, 80, 60, 100}, 0x4);
    auto stray = TestElement::Make({10, 150, 60, 170}, 0x2);
    auto expander = TestElement::Make({30, 35, 39, 44}, 0x2);
    // Linked before the root is added. The expander thereby gets into layer 3 but not into the
    // tree, which is why it can serve as an unknown parent below.
    root->link = expander->AsObject();
    ASSERT_HR(S_OK, tree->AddChild(nullptr, root->AsObject()));
    ASSERT_HR(S_OK, tree->AddChild(root->AsObject(), child->AsObject()));
    // A parent the tree does not hold: the tree refuses the child, the layers have it.
    EXPECT_EQ(S_FALSE, tree->AddChild(expander->AsObject(), stray->AsObject()));

    ComPtr<IZGraphicObject> found;
    ASSERT_HR(S_OK, tree->GetParent(child->AsObject(), found.Out()));
    EXPECT_EQ(root->AsObject(), found.Get());
    ComPtr<IZGraphicObjects> roots;
    ASSERT_HR(S_OK, tree->get_Roots(roots.Out()));
    LONG count = 0;
    roots->get_Count(&count);
    EXPECT_EQ(1, count);
    struct Hit {
      LONG layer;
      POINT point;
      TestElement* expected;
    };
    // One point inside each object, in the layer its flags or its link give it. The stray is among
    // them although AddChild answered S_FALSE for it.
    const Hit kHits[] = {{1, {20, 20}, root.Get()},
                         {2, {20, 90}, child.Get()},
                         {3, {33, 38}, expander.Get()},
                         {1, {20, 160}, stray.Get()}};
    for (const Hit& h : kHits) {
      POINT point = h.point;
      ComPtr<IZGraphicObject> hit;
      EXPECT_HR(S_OK, frame->HitTest(h.layer, &point, -1, hit.Out())) << h.layer;
      EXPECT_EQ(h.expected->AsObject(), hit.Get()) << h.layer;
    }
    SIZE extent{};
    frame->GetExtent(&extent);
    // 170 is the bottom of the stray object; the root and its child end at 30 and 100.
    EXPECT_EQ(170, extent.cy);
    // The tree draws what it holds: the root and its child, not the refused object.
    Canvas canvas;
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    EXPECT_EQ(1, root->draws);
    EXPECT_EQ(1, child->draws);
    EXPECT_EQ(0, stray->draws);

    // An object the tree holds already, offered again as a child or as a root, changes
    // nothing: it is listed, selected and hit once.
    EXPECT_EQ(S_FALSE, tree->AddChild(root->AsObject(), child->AsObject()));
    EXPECT_EQ(S_FALSE, tree->AddChild(nullptr, root->AsObject()));
    // The plain Add of a tree frame refuses a held object just as AddChild does, so neither way
    // can list it twice.
    EXPECT_EQ(S_FALSE, objects->Add(root->AsObject()));
    objects->get_Count(&count);
    EXPECT_EQ(2, count);
    objects->SelectAll();
    ComPtr<IZGraphicObjects> selection;
    ASSERT_HR(S_OK, frame->get_Selection(selection.Out()));
    selection->get_Count(&count);
    EXPECT_EQ(2, count);  // the root and the stray the layers took (the child lies in layer 2)
    ComPtr<IZGraphicObjects> layer2;
    ASSERT_HR(S_OK, frame->get_Layer2(layer2.Out()));
    layer2->get_Count(&count);
    EXPECT_EQ(1, count);
  }
}

// The extent does not shrink when the objects go, and it grows along each axis on its own.
TEST_F(FramesTest, ClearEmptiesTheLayersAndKeepsTheLargestExtent) {
  ComPtr<IZFrame> frame = MakeFrame(&CZFrameList::CreateObject);
  ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
  auto far = TestElement::Make({300, 10, 400, 250}, 0x2);
  ASSERT_HR(S_OK, objects->Add(far->AsObject()));
  ASSERT_HR(S_OK, objects->Clear());
  LONG count = -1;
  objects->get_Count(&count);
  EXPECT_EQ(0, count);
  POINT point{350, 100};
  ComPtr<IZGraphicObject> hit;
  EXPECT_EQ(S_FALSE, frame->HitTest(1, &point, -1, hit.Out()));

  auto near = TestElement::Make({10, 10, 50, 500}, 0x2);
  ASSERT_HR(S_OK, objects->Add(near->AsObject()));
  SIZE extent{};
  ASSERT_HR(S_OK, frame->GetExtent(&extent));
  // The width is left from the cleared object, since 400 exceeds 50; the height comes from the new
  // one, since 500 exceeds 250.
  EXPECT_EQ(400, extent.cx);
  EXPECT_EQ(500, extent.cy);
}

// The list frame gives the plain cell for the same font and style, against which the other two are
// measured. The font must be selected before MeasureCells, and the object that selects it lives to
// the end of the test.
TEST_F(FramesTest, HierarchicalCellsAreAFifthHigherAndOddOutsideTheSmallStyle) {
  Canvas canvas;
  const ViewFont font(canvas.dc(), 13);
  for (LONG style : {1, 2, 3}) {
    SCOPED_TRACE(style);
    ComPtr<IZFrame> list = MakeFrame(&CZFrameList::CreateObject);
    ComPtr<IZFrame> tree = MakeFrame(&CZFrameTree::CreateHierarchical);
    ComPtr<IZFrame> activity = MakeFrame(&CZFrameTree::CreateActivity);
    for (IZFrame* frame : {list.Get(), tree.Get(), activity.Get()}) {
      ASSERT_HR(S_OK, frame->put_Style(style));
      ASSERT_HR(S_OK, frame->MeasureCells(canvas.dc()));
    }
    const SIZE plain = CellSizeOf(list.Get());
    const SIZE tall = CellSizeOf(tree.Get());
    EXPECT_EQ(plain.cx, tall.cx);
    LONG expected = plain.cy;
    // The product is cut to a whole number before the lowest bit is set: a plain height of 37
    // gives 44.4, then 44, then 45.
    if (style != 1) expected = static_cast<LONG>(plain.cy * 1.2) | 1;
    EXPECT_EQ(expected, tall.cy);
    // Holds for the small style as well, where the height is the plain one, so that plain height
    // must be odd already.
    EXPECT_EQ(1, tall.cy % 2);
    // The activity frame shares its class with the hierarchical one but keeps the plain height.
    EXPECT_EQ(plain.cy, CellSizeOf(activity.Get()).cy);
  }
}

// The headers lie in the band the matrix leaves free above and to the left of its first cell. The
// test works out the width and height of that band and expects the matrix grid's origin at its
// corner and both headers fitted into it.
TEST_F(FramesTest, MatrixPlacesItsHeadersBeforeItsFirstCell) {
  Canvas canvas;
  const ViewFont font(canvas.dc(), 13);
  SIZE h{};
  GetTextExtentPoint32W(canvas.dc(), u"H", 1, &h);
  for (LONG style : {1, 2, 3}) {
    SCOPED_TRACE(style);
    // A list frame measured with the same font and style gives the cell from which the matrix
    // derives its own.
    ComPtr<IZFrame> plain = MakeFrame(&CZFrameList::CreateObject);
    plain->put_Style(style);
    plain->MeasureCells(canvas.dc());
    const SIZE measured = CellSizeOf(plain.Get());

    ComPtr<IZFrame> matrix = MakeFrame(&CZFrameMatrix::CreateObject);
    ASSERT_HR(S_OK, matrix->put_Style(style));
    ASSERT_HR(S_OK, matrix->MeasureCells(canvas.dc()));
    ComPtr<IZGrid> grid = As<IZGrid>(matrix.Get());
    const SIZE cell = CellSizeOf(matrix.Get());
    const bool small = style == 1;
    // In the small style the measured width is doubled and made odd: 60 becomes 120, then 121. The
    // height is left alone in all styles.
    EXPECT_EQ(small ? (2 * measured.cx) | 1 : measured.cx, cell.cx);
    EXPECT_EQ(measured.cy, cell.cy);
    // Where the first cell begins. With cells of 101 x 41 in the larger styles this is (103, 43);
    // in the small style both are 25 widths of an H, so 225 for an H 9 wide.
    const LONG a = small ? 25 * h.cx : cell.cx + 2;
    const LONG b = small ? 25 * h.cx : cell.cy + 2;
    POINT origin{};
    grid->GetOrigin(&origin);
    EXPECT_EQ(a, origin.x);
    EXPECT_EQ(b, origin.y);
    // Visibility is told by the return value, S_OK or S_FALSE, and the out pointer may be null.
    EXPECT_EQ(S_OK, grid->get_Visible(nullptr));

    ComPtr<IZMatrixFrame> headers = As<IZMatrixFrame>(matrix.Get());
    ASSERT_TRUE(headers);
    struct Header {
      const char* name;
      // A pointer to the getter lets one loop check both headers; it is applied to the raw
      // interface pointer.
      HRESULT (STDMETHODCALLTYPE IZMatrixFrame::*get)(IZFrame**);
      POINT origin;
      SIZE cell;
      LONG columns, rows;
    };
    // The column header shares the x origin of the cells and the row header their y origin, while
    // the other coordinate is -1. For cells of 101 x 41 in a larger style the column header starts
    // at (103, -1) and its cells are 101 wide and 43 - 2 = 41 high.
    const Header kHeaders[] = {
        {"columns", &IZMatrixFrame::get_ColumnHeader, {a, -1}, {cell.cx | 1, (b - 2) | 1}, 10000, 1},
        {"rows", &IZMatrixFrame::get_RowHeader, {-1, b}, {(a - 2) | 1, cell.cy | 1}, 1, 10000},
    };
    for (const Header& expected : kHeaders) {
      SCOPED_TRACE(expected.name);
      ComPtr<IZFrame> header;
      ASSERT_HR(S_OK, (headers.Get()->*expected.get)(header.Out()));
      LONG header_style = 0;
      header->get_Style(&header_style);
      // The style was set on the matrix alone, so it must have been passed on to the header.
      EXPECT_EQ(style, header_style);
      ComPtr<IZGrid> header_grid = As<IZGrid>(header.Get());
      header_grid->GetOrigin(&origin);
      EXPECT_EQ(expected.origin.x, origin.x);
      EXPECT_EQ(expected.origin.y, origin.y);
      const SIZE header_cell = CellSizeOf(header.Get());
      EXPECT_EQ(expected.cell.cx, header_cell.cx);
      EXPECT_EQ(expected.cell.cy, header_cell.cy);
      // The headers show grid lines in the small style only, whereas the matrix's own grid is
      // visible in all three.
      EXPECT_EQ(small ? S_OK : S_FALSE, header_grid->get_Visible(nullptr));
      LONG columns = 0, rows = 0;
      header_grid->get_Columns(&columns);
      header_grid->get_Rows(&rows);
      EXPECT_EQ(expected.columns, columns);
      EXPECT_EQ(expected.rows, rows);
    }
    EXPECT_EQ(E_POINTER, headers->get_ColumnHeader(nullptr));
  }
}

// After measuring, the headers have room for 10000 columns or rows. Drawing the matrix must bring
// them down to the counts of its grid, or their lines would run on past the last cell.
TEST_F(FramesTest, MatrixDrawsItsHeadersOverAsManyColumnsAndRowsAsItsGrid) {
  Canvas canvas(420, 340);
  const ViewFont font(canvas.dc(), 13);
  ComPtr<IZFrame> matrix = MakeFrame(&CZFrameMatrix::CreateObject);
  ASSERT_HR(S_OK, matrix->put_Style(1));
  ASSERT_HR(S_OK, matrix->MeasureCells(canvas.dc()));
  ComPtr<IZGrid> grid = As<IZGrid>(matrix.Get());
  grid->put_Columns(3);
  grid->put_Rows(4);
  ComPtr<IZMatrixFrame> headers = As<IZMatrixFrame>(matrix.Get());
  ComPtr<IZFrame> column_header, row_header;
  headers->get_ColumnHeader(column_header.Out());
  headers->get_RowHeader(row_header.Out());

  // Taken after the view font is selected and the frames are made, so the comparison covers the
  // drawing alone.
  const int gdi_before = GdiObjectCount();
  const DcObjects dc_before = DcObjects::Of(canvas.dc());
  ASSERT_HR(S_OK, As<IZGraphicObjects>(matrix.Get())->Draw(canvas.dc(), 0));
  EXPECT_EQ(gdi_before, GdiObjectCount());
  EXPECT_EQ(dc_before, DcObjects::Of(canvas.dc()));
  canvas.Save("frame_matrix_small");

  LONG count = 0;
  As<IZGrid>(column_header.Get())->get_Columns(&count);
  // The headers were fetched before the drawing, so this also shows that the drawing changes the
  // same header frames and does not replace them.
  EXPECT_EQ(3, count);
  As<IZGrid>(row_header.Get())->get_Rows(&count);
  EXPECT_EQ(4, count);
  // The matrix grid's lines are solid black; the column header's bottom line runs above
  // the first row of cells.
  POINT origin{};
  grid->GetOrigin(&origin);
  const SIZE cell = CellSizeOf(matrix.Get());
  // Half a cell along the top edge and half a cell down the left edge keep the samples away from
  // the corner, where two lines meet and one could stand for the other.
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(origin.x + cell.cx / 2, origin.y));
  EXPECT_EQ(RGB(0, 0, 0), canvas.Pixel(origin.x, origin.y + cell.cy / 2));
}

// The elements are added in an order that differs from the expected one, except for the last in
// the list, so the log shows the order of the layers and not that of adding.
TEST_F(FramesTest, FramesDrawTheirHeadersThenTheBackgroundThenTheDrawnObjects) {
  struct Placed {
    const char* name;
    const char* where;  // "frame", "columns" or "rows" (the matrix's headers)
    LONG flags;
  };
  struct Case {
    const char* name;
    Creator create;
    std::vector<Placed> placed;
    std::vector<std::string> order;
  };
  const Case kCases[] = {
      {"list",
       &CZFrameList::CreateObject,
       {{"drawn", "frame", 0x2}, {"background", "frame", 0}, {"layer 2", "frame", 0x4}},
       {"background", "drawn", "layer 2"}},
      {"hierarchical",
       &CZFrameTree::CreateHierarchical,
       {{"drawn", "frame", 0x2}, {"background", "frame", 0}},
       {"background", "drawn"}},
      {"matrix",
       &CZFrameMatrix::CreateObject,
       {{"cell", "frame", 0x2}, {"row", "rows", 0x2}, {"column", "columns", 0x2}, {"back", "frame", 0}},
       {"column", "row", "back", "cell"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZFrame> frame = MakeFrame(c.create);
    std::vector<std::string> log;
    std::vector<ComPtr<TestElement>> elements;
    for (const Placed& placed : c.placed) {
      // The frame itself is the target unless the case names a header. The header getters are
      // reached in the matrix case alone, since the other frames leave the matrix pointer empty.
      ComPtr<IZFrame> target = frame;
      ComPtr<IZMatrixFrame> matrix = As<IZMatrixFrame>(frame.Get());
      if (std::string(placed.where) == "columns") matrix->get_ColumnHeader(target.Out());
      if (std::string(placed.where) == "rows") matrix->get_RowHeader(target.Out());
      elements.push_back(TestElement::Make({10, 10, 60, 30}, placed.flags));
      elements.back()->name = placed.name;
      elements.back()->log = &log;
      ASSERT_HR(S_OK, As<IZGraphicObjects>(target.Get())->Add(elements.back()->AsObject()));
    }
    Canvas canvas;
    const int gdi_before = GdiObjectCount();
    const DcObjects dc_before = DcObjects::Of(canvas.dc());
    ASSERT_HR(S_OK, As<IZGraphicObjects>(frame.Get())->Draw(canvas.dc(), 0));
    EXPECT_EQ(gdi_before, GdiObjectCount());
    EXPECT_EQ(dc_before, DcObjects::Of(canvas.dc()));
    EXPECT_EQ(c.order, log);
    // Clearing the matrix clears its headers.
    ASSERT_HR(S_OK, As<IZGraphicObjects>(frame.Get())->Clear());
    log.clear();
    ASSERT_HR(S_OK, As<IZGraphicObjects>(frame.Get())->Draw(canvas.dc(), 0));
    // An empty log after a full drawing shows that the elements in the background, in layer 2 and
    // in both headers are gone too.
    EXPECT_EQ(std::vector<std::string>{}, log);
  }
}

// A sandbox with nothing registered in it takes the place of the fixture's. The creators are
// called directly, so the error comes from a class the frame itself needs, and it must be passed
// on with no half-made frame.
TEST_F(FramesTest, CreationFailsWithoutTheDiagramObjectCollectionClass) {
  zelvo::testing::RegistrySandbox bare;
  for (const FrameClass& c : kFrameClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IZFrame> frame;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, c.create(nullptr, IidOf<IZFrame>(), frame.OutVoid()));
    EXPECT_FALSE(frame);
  }
}

// One frame with its nodes and the marks expected from it. A parent must stand before its children
// in the list, because nodes are added in this order and the tree refuses a child whose parent it
// does not hold.
struct DropCase {
  const char* name;
  FrameKind kind;
  LONG style;
  struct Node {
    const char* key;  // the diagram object
    int parent;       // the index of the tree parent among the nodes, -1 for a root
    RECT rect;
    LONG flags;
  };
  std::vector<Node> nodes;
  // Order and repeats count: in an activity frame the same mark rect may be expected twice.
  std::vector<std::string> marks;  // "before|after l,t,r,b" with the style flag
};

// Cells of 101 x 41: in the large and shape styles a mark without a following object is
// (101 - 50) * 0.4 = 20 wide; in the small style 300 wide and a quarter of the object's height
// (20 / 4 = 5) plus a cell height into the next cell.
constexpr RECT kA{10, 10, 60, 30};
// The three objects are 50 x 20 and stand in one row with gaps of 50, so a mark that fills a gap,
// 60 to 110, differs from one 20 wide at the end of the row, 160 to 180.
constexpr RECT kB{110, 10, 160, 30};
constexpr RECT kC{210, 10, 260, 30};
constexpr RECT kRoot{110, -40, 160, -20};
// 0x2 puts the object into layer 1 and 0x20 lets it have drop marks; a node given 0x2 alone checks
// that it gets none.
constexpr LONG kMarked = 0x22;

/// A frame made directly, with its core at hand.
struct MadeFrame {
  ComPtr<IZFrame> frame;
  // Points into the frame, so it is good only while the frame pointer beside it is held.
  FrameCore* core = nullptr;
};

// Creates the concrete class, because core() is not part of IZFrame. The returned interface
// pointer holds its own reference, which keeps the core alive after the local pointer is gone. A
// failed creation answers two null pointers, which the caller checks.
template <class T, class... Args>
MadeFrame MakeFrameAs(Args... args) {
  ComPtr<T> frame;
  EXPECT_HR(S_OK, T::Create(&frame, args...));
  if (!frame) return {};
  return {ComPtr<IZFrame>(frame), &frame->core()};
}

MadeFrame MakeFrameOf(FrameKind kind) {
  switch (kind) {
    case FrameKind::kList:
      return MakeFrameAs<CZFrameList>();
    case FrameKind::kMatrix:
      return MakeFrameAs<CZFrameMatrix>();
    default:
      // The hierarchical and the activity frame are one class that is told its kind at creation.
      return MakeFrameAs<CZFrameTree>(kind);
  }
}

/// The drop marks in order, as "before" or "after", their rect and their style.
std::vector<std::string> MarksOf(IZGraphicObjects* marks) {
  std::vector<std::string> texts;
  LONG count = 0;
  marks->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZGraphicObject> mark;
    marks->Item(i, mark.Out());
    LONG flags = 0;
    RECT rect{};
    mark->get_Flags(&flags);
    mark->GetRect(&rect);
    // A mark with neither direction flag is written as a question mark, so it shows up as a
    // difference and is not dropped.
    std::string text = (flags & 0x10000000) ? "before " : (flags & 0x20000000) ? "after " : "? ";
    text += RectText(rect);
    text += (flags & 0x100000)   ? " small"
            : (flags & 0x200000) ? " large"
            : (flags & 0x400000) ? " shape"
                                 : "";
    // Added only when the flag is missing, so the expected texts need not mention it and a mark
    // that cannot be dropped on still fails the comparison.
    if (!(flags & 0x10)) text += " not a drop target";
    texts.push_back(text);
  }
  return texts;
}

// Follows the marks through their whole life: made after a first drawing, not made again by a
// second one, rebuilt on request, emptied with the frame, and made afresh when the same nodes
// return.
TEST_F(DiagramFrameTest, EachFrameRebuildsItsDropMarksAfterTheFirstDrawing) {
  // In the small style the mark after kA starts at its bottom, 30, and ends at 10 + 41 + 5 = 56,
  // which is 26 high; the one before it is as high and ends at the top, 10 - 26 = -16. Between two
  // rows the mark runs from 30 - 5 = 25 to 51 + 5 = 56, a quarter into each object.
  const DropCase kCases[] = {
      {"list: one object with a parent gets one mark after and one before it",
       FrameKind::kList,
       3,
       {{"c1", -1, kA, kMarked}},
       {"after 60,10,80,30 shape", "before -10,10,10,30 shape"}},
      {"list, small style: the after-mark spans 300 from the left edge",
       FrameKind::kList,
       1,
       {{"c1", -1, kA, kMarked}},
       {"after 10,30,310,56 small", "before 10,-16,310,10 small"}},
      {"list: a mark between two objects fills the gap",
       FrameKind::kList,
       2,
       {{"c1", -1, kA, kMarked}, {"c2", -1, kB, kMarked}},
       {"after 60,10,110,30 large", "before -10,10,10,30 large", "after 160,10,180,30 large"}},
      {"list, small style rows: the mark after a row reaches the next row, not the row's text",
       FrameKind::kList,
       1,
       {{"c1", -1, kA, kMarked}, {"c1", -1, RECT{60, 10, 200, 30}, 0x2}, {"c2", -1, RECT{10, 51, 60, 71}, kMarked},
        {"c2", -1, RECT{60, 51, 200, 71}, 0x2}},
       {"after 10,25,310,56 small", "before 10,-16,310,10 small", "after 10,71,310,97 small"}},
      {"list: roots, objects beside their parent and objects without flag 0x20 get none",
       FrameKind::kList,
       3,
       {{"r", -1, kA, kMarked}, {"b", -1, kB, kMarked}, {"c1", -1, kC, 0x2}},
       {}},
      {"matrix: as a list",
       FrameKind::kMatrix,
       3,
       {{"c1", -1, kA, kMarked}},
       {"after 60,10,80,30 shape", "before -10,10,10,30 shape"}},
      {"hierarchical: after each child, before the first",
       FrameKind::kHierarchical,
       3,
       {{"r", -1, kRoot, kMarked}, {"c1", 0, kA, kMarked}, {"c2", 0, kB, kMarked}},
       {"after 60,10,110,30 shape", "before -10,10,10,30 shape", "after 160,10,180,30 shape"}},
      {"hierarchical, small style: a parent gets none, a first child without children one "
       "below its parent",
       FrameKind::kHierarchical,
       1,
       {{"r", -1, kRoot, kMarked}, {"c2", 0, kA, kMarked}, {"c21", 1, kB, kMarked}, {"c1", 0, kC, kMarked}},
       {"after 110,30,410,56 small", "before 110,25,410,15 small", "after 210,30,510,56 small"}},
      {"activity: marks before the next sibling of a parent and before a first child with "
       "children",
       FrameKind::kActivity,
       3,
       {{"r", -1, kRoot, kMarked}, {"c2", 0, kA, kMarked}, {"c21", 1, kB, kMarked}, {"c1", 0, kC, kMarked}},
       {"before -10,10,10,30 shape", "before 190,10,210,30 shape", "after 60,10,210,30 shape",
        "before -10,10,10,30 shape", "after 160,10,180,30 shape", "before 90,10,110,30 shape",
        "after 260,10,280,30 shape"}},
      {"activity: beside an object, the mark goes before the next sibling",
       FrameKind::kActivity,
       3,
       {{"r", -1, kRoot, kMarked}, {"b", 0, kA, kMarked}, {"c1", 0, kB, kMarked}},
       {"before 90,10,110,30 shape", "before -10,10,10,30 shape", "after 160,10,180,30 shape"}},
  };
  for (const DropCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MadeFrame made = MakeFrameOf(c.kind);
    ComPtr<IZFrame> frame = made.frame;
    ASSERT_TRUE(frame);
    ComPtr<IZGraphicObjects> objects = As<IZGraphicObjects>(frame.Get());
    ComPtr<IZGraphicTree> tree = As<IZGraphicTree>(frame.Get());
    ASSERT_HR(S_OK, frame->put_Style(c.style));
    // The cell is set by hand and MeasureCells is not called, so the expected rects do not depend
    // on a font.
    SetCellSize(frame.Get(), {101, 41});
    std::vector<ComPtr<TestElement>> nodes;
    for (const DropCase::Node& node : c.nodes)
      nodes.push_back(TestElement::Make(node.rect, node.flags, Dgm(node.key)));
    // Used twice with the same nodes, first on the new frame and again after Clear. List and
    // matrix frames have no tree, so their nodes go through Add and the parent index is not used.
    auto add_all = [&] {
      for (size_t i = 0; i < nodes.size(); ++i) {
        const int parent = c.nodes[i].parent;
        IZGraphicObject* added = nodes[i]->AsObject();
        ASSERT_HR(S_OK, tree ? tree->AddChild(parent < 0 ? nullptr : nodes[parent]->AsObject(), added)
                             : objects->Add(added));
      }
    };
    add_all();
    Canvas canvas;
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    // Fetching the layer is its first use after the drawing, which is when the marks are made. The
    // pointer stays in use to the end of the case, because clearing and rebuilding work on this
    // same collection.
    IZGraphicObjects* marks = made.core->drop_marks();
    EXPECT_EQ(c.marks, MarksOf(marks));
    // The marks are made at the first drawing after a refresh only.
    marks->Clear();
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    EXPECT_EQ(std::vector<std::string>{}, MarksOf(marks));
    // Rebuild fills the layer at once, with no drawing in between.
    ASSERT_HR(S_OK, frame->Rebuild());
    EXPECT_EQ(c.marks, MarksOf(marks));
    ASSERT_HR(S_OK, objects->Clear());
    EXPECT_EQ(std::vector<std::string>{}, MarksOf(marks));
    add_all();
    ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
    // The marks are made when the layer is first used after the drawing: one added before
    // then comes after them.
    ASSERT_HR(S_OK, frame->AddDropMark(Dgm(c.nodes[0].key), nodes[0]->AsObject(), nullptr, 0x10000000));
    std::vector<std::string> now = MarksOf(marks);
    // Asserted before the last entry is taken off, so pop_back never meets an empty vector. What
    // remains must be the frame's own marks in their usual order.
    ASSERT_EQ(now.size(), c.marks.size() + 1);
    now.pop_back();
    EXPECT_EQ(c.marks, now);
  }
}

// InsertObject makes the element for a cell and links an expander to it if the diagram object has
// children. The frame's set of collapsed objects decides the sign.
TEST_F(DiagramFrameTest, InsertObjectTiesAnExpanderToObjectsWithChildren) {
  struct Case {
    const char* name;
    const char* key;
    LONG style;
    bool collapsed;
    const char* expander;  // its rect and sign, or "" for none
  };
  // Cells of 61 x 41 from the origin (-1, -1): cell (2, 1) is (121, 40, 182, 81), the cell left
  // of it (60, 40, 121, 81).
  const Case kCases[] = {
      {"below the cell, minus", "c2", 3, false, "147,77,156,86 minus"},
      {"collapsed: plus", "c2", 2, true, "147,77,156,86 plus"},
      {"small style: in the cell to the left", "c2", 1, false, "86,56,95,65 minus"},
      {"no children: none", "c1", 3, false, ""},
  };
  Canvas canvas;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZFrame> frame = MakeFrame(&CZFrameTree::CreateHierarchical);
    SetCellSize(frame.Get(), {61, 41});
    ComPtr<IZDgmObjects> collapsed = As<IZDgmObjects>(frame.Get());
    // The object has to be in the collapsed set before it is inserted, as the sign is checked on
    // the expander that InsertObject ties to it.
    if (c.collapsed) {
      ASSERT_HR(S_OK, collapsed->Add(Dgm(c.key)));
    }
    ComPtr<IZGraphicObject> node;
    ASSERT_HR(S_OK,
              frame->InsertObject(canvas.dc(), c.style, 2, 1, Dgm(c.key), VARIANT_FALSE, 0x2, node.Out()));
    RECT rect{}, object_rect{};
    node->GetRect(&rect);
    As<IZGrid>(frame.Get())->ObjectRect(2, 1, &object_rect);
    // The element takes the rect the grid reserves for an object in that cell.
    EXPECT_EQ(RectText(object_rect), RectText(rect));
    ComPtr<IZGraphicObject> expander;
    std::string text;
    // An object without children has no link, so the text stays empty and matches the empty
    // expectation.
    if (As<IZGraphicLink>(node.Get())->get_Link(expander.Out()) == S_OK) {
      LONG flags = 0;
      expander->get_Flags(&flags);
      expander->GetRect(&rect);
      text = RectText(rect) + ((flags & 0x40000000) ? " plus" : "") + ((flags & 0x80000000) ? " minus" : "");
    }
    EXPECT_EQ(c.expander, text);
    // Nothing is added until the view adds it.
    LONG count = -1;
    As<IZGraphicObjects>(frame.Get())->get_Count(&count);
    EXPECT_EQ(0, count);
  }
  ComPtr<IZFrame> frame = MakeFrame(&CZFrameList::CreateObject);
  EXPECT_EQ(E_POINTER, frame->InsertObject(canvas.dc(), 3, 0, 0, Dgm("r"), VARIANT_FALSE, 0x2, nullptr));
}

// Goes the way a view goes: style, measurement, insertion, adding to the tree, drawing, hit
// testing. It then checks that each node is found at its own centre and the root's expander in its
// layer.
TEST_F(DiagramFrameTest, TreeFramesDrawTheirNodesConnectorsAndExpandersAndAreHitAtEachNode) {
  struct Placed {
    const char* key;
    // An index into the nodes placed so far, so a parent must come before its children; -1 makes a
    // root.
    int parent;
    LONG column, row;
  };
  struct Kind {
    const char* picture;
    Creator create;
    std::vector<Placed> placed;
  };
  // A hierarchy puts the children in a row below their parent; an activity diagram one below
  // the other, a column to the right of it.
  const Kind kKinds[] = {
      {"frame_hierarchy_large",
       &CZFrameTree::CreateHierarchical,
       {{"r", -1, 1, 0}, {"c1", 0, 0, 1}, {"c2", 0, 1, 1}, {"c21", 2, 1, 2}, {"b", 0, 2, 1}}},
      {"frame_activity_large",
       &CZFrameTree::CreateActivity,
       {{"r", -1, 0, 0}, {"c1", 0, 1, 1}, {"c2", 0, 1, 2}, {"c21", 2, 2, 3}, {"b", 0, 1, 4}}},
  };
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.picture);
    Canvas canvas(520, 470);
    const ViewFont font(canvas.dc(), 12);
    ComPtr<IZFrame> frame = MakeFrame(kind.create);
    ComPtr<IZGraphicTree> tree = As<IZGraphicTree>(frame.Get());
    ASSERT_HR(S_OK, frame->put_Style(2));
    // The style and the measured cell must be settled before the first InsertObject, since the
    // grid gives each node its rect from them.
    ASSERT_HR(S_OK, frame->MeasureCells(canvas.dc()));
    // Of these, 0x2 makes the nodes selectable, and it is the bit the hit tests below search with;
    // 0x8 makes them draggable and 0x20 lets them have drop marks.
    constexpr LONG kFlags = 0x2 | 0x8 | 0x20 | 0x200 | 0x400000 | 0x2000000;
    std::vector<ComPtr<IZGraphicObject>> nodes;
    for (const Placed& placed : kind.placed) {
      ComPtr<IZGraphicObject> node;
      ASSERT_HR(S_OK, frame->InsertObject(canvas.dc(), 2, placed.column, placed.row, Dgm(placed.key),
                                          VARIANT_TRUE, kFlags, node.Out()));
      ASSERT_HR(S_OK, tree->AddChild(placed.parent < 0 ? nullptr : nodes[placed.parent].Get(), node.Get()));
      nodes.push_back(node);
    }
    // Counted after the nodes are inserted, so whatever they hold for themselves is not taken for
    // something the drawing left behind.
    const int gdi_before = GdiObjectCount();
    const DcObjects dc_before = DcObjects::Of(canvas.dc());
    ASSERT_HR(S_OK, As<IZGraphicObjects>(frame.Get())->Draw(canvas.dc(), 0));
    EXPECT_EQ(gdi_before, GdiObjectCount());
    EXPECT_EQ(dc_before, DcObjects::Of(canvas.dc()));
    canvas.Save(kind.picture);

    for (size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(kind.placed[i].key);
      RECT rect{};
      nodes[i]->GetRect(&rect);
      // The placed cells do not overlap, so a hit on another node here would mean a wrong rect or
      // a wrong order of search.
      POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
      ComPtr<IZGraphicObject> hit;
      ASSERT_HR(S_OK, frame->HitTest(1, &centre, 0x2, hit.Out()));
      EXPECT_EQ(nodes[i].Get(), hit.Get());
    }
    // The parents' expanders are in layer 3; c1 and c2 got drop marks in layer 4 (b stands beside r).
    ComPtr<IZGraphicObject> expander;
    ASSERT_HR(S_OK, As<IZGraphicLink>(nodes[0].Get())->get_Link(expander.Out()));
    RECT rect{};
    expander->GetRect(&rect);
    // Four pixels in from the corner is the middle of the 9 pixel box.
    POINT on_expander{rect.left + 4, rect.top + 4};
    ComPtr<IZGraphicObject> hit;
    EXPECT_HR(S_OK, frame->HitTest(3, &on_expander, -1, hit.Out()));
    EXPECT_EQ(expander.Get(), hit.Get());
  }
}

}  // namespace
}  // namespace zgraphic_test
