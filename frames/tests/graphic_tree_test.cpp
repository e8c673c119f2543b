// Graphic trees: relatives and walks, what they refuse, and the connector lines they route
// between parents and children at the first drawing after a clear.
#include <gmock/gmock.h>

#include "frames/src/graphic_tree.h"
#include "frames/tests/frames_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::CZGraphicTree;
using zelvo::zgraphic::TreeRouting;

class GraphicTreeTest : public FramesTest {
 protected:
  ComPtr<CZGraphicTree> NewTree(TreeRouting routing = TreeRouting::kHierarchical) {
    ComPtr<CZGraphicTree> tree;
    EXPECT_HR(S_OK, CZGraphicTree::Create(&tree, routing));
    return tree;
  }
  /// A node box over a new diagram object at rect, with an expander linked below it when asked.
  ComPtr<IZGraphicObject> Box(RECT rect, LONG flags = 0x2, bool expander = false) {
    auto object = FakeDgmObject::Make(u"Nodo");
    objects_.push_back(object);
    ComPtr<IZGraphicObject> box;
    EXPECT_HR(S_OK, factory_->CreateObject(canvas_.dc(), 3, &rect, object->AsDgm(), VARIANT_FALSE, flags,
                                           box.Out()));
    if (expander) {
      POINT centre{rect.left + (rect.right - rect.left) / 2, rect.bottom + 6};
      ComPtr<IZGraphicObject> plus;
      EXPECT_HR(S_OK, factory_->CreateExpander(&centre, box.Get(), object->AsDgm(), 0x40000000, plus.Out()));
      ComPtr<IZGraphicLink> link;
      EXPECT_HR(S_OK, box->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid()));
      link->putref_Link(plus.Get());
    }
    return box;
  }
  /// Every line the tree drew, in drawing order: its point count, first and last point.
  static std::vector<std::vector<long long>> Lines(CZGraphicTree* tree) {
    HDC dc = CreateRecordingDC();
    tree->Draw(dc, 0);
    std::vector<std::vector<long long>> lines;
    for (const RecordedCall& call : RecordedCalls(dc)) {
      if (call.name == "Polyline") lines.push_back(call.args);
    }
    DeleteDC(dc);
    return lines;
  }

  Canvas canvas_;
  std::vector<ComPtr<FakeDgmObject>> objects_;
};

TEST_F(GraphicTreeTest, RelativesWalksAndRefusals) {
  auto tree = NewTree();
  auto root = Box({0, 0, 10, 10});
  auto a = Box({0, 20, 10, 30});
  auto b = Box({20, 20, 30, 30});
  auto a1 = Box({0, 40, 10, 50});
  auto stranger = Box({50, 50, 60, 60});
  auto second_root = Box({100, 0, 110, 10});

  EXPECT_HR(S_FALSE, tree->AddChild(stranger.Get(), a.Get()));  // the parent was never added
  LONG count = -1;
  tree->get_Count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_HR(S_OK, tree->AddChild(nullptr, root.Get()));  // a root
  EXPECT_HR(S_FALSE, tree->Add(root.Get()));
  EXPECT_HR(S_OK, tree->AddChild(root.Get(), a.Get()));
  EXPECT_HR(S_OK, tree->AddChild(root.Get(), b.Get()));
  EXPECT_HR(S_OK, tree->AddChild(a.Get(), a1.Get()));
  // A child already in the tree is refused wherever it is offered.
  EXPECT_HR(S_FALSE, tree->AddChild(root.Get(), a.Get()));
  EXPECT_HR(S_FALSE, tree->AddChild(b.Get(), root.Get()));
  EXPECT_HR(S_FALSE, tree->AddChild(a.Get(), a.Get()));
  EXPECT_HR(S_OK, tree->Add(second_root.Get()));
  tree->get_Count(&count);
  EXPECT_EQ(count, 5);
  ComPtr<IZGraphicObjects> roots;
  EXPECT_HR(S_OK, tree->get_Roots(roots.Out()));
  roots->get_Count(&count);
  EXPECT_EQ(count, 2);

  using Query = HRESULT (STDMETHODCALLTYPE CZGraphicTree::*)(IZGraphicObject*, IZGraphicObject**);
  struct Case {
    const char* name;
    Query query;
    IZGraphicObject* of;
    HRESULT hr;
    IZGraphicObject* expected;
  } cases[] = {
      {"parent of a", &CZGraphicTree::GetParent, a.Get(), S_OK, root.Get()},
      {"parent of root", &CZGraphicTree::GetParent, root.Get(), S_OK, nullptr},
      {"first child", &CZGraphicTree::GetFirstChild, root.Get(), S_OK, a.Get()},
      {"last child", &CZGraphicTree::GetLastChild, root.Get(), S_OK, b.Get()},
      {"no child", &CZGraphicTree::GetLastChild, b.Get(), S_OK, nullptr},
      {"next sibling", &CZGraphicTree::GetNextSibling, a.Get(), S_OK, b.Get()},
      {"previous sibling", &CZGraphicTree::GetPrevSibling, b.Get(), S_OK, a.Get()},
      {"not in the tree", &CZGraphicTree::GetParent, stranger.Get(), S_FALSE, nullptr},
      {"next: first child", &CZGraphicTree::GetNext, root.Get(), S_OK, a.Get()},
      {"next: the parent's next sibling", &CZGraphicTree::GetNext, a1.Get(), S_OK, b.Get()},
      {"next of a root's last child: roots are no siblings", &CZGraphicTree::GetNext, b.Get(), S_FALSE, nullptr},
      {"next of a stranger", &CZGraphicTree::GetNext, stranger.Get(), S_FALSE, nullptr},
      {"previous: sibling", &CZGraphicTree::GetPrevious, b.Get(), S_OK, a.Get()},
      {"previous: parent", &CZGraphicTree::GetPrevious, a1.Get(), S_OK, a.Get()},
      {"previous of a root", &CZGraphicTree::GetPrevious, root.Get(), S_FALSE, nullptr},
  };
  for (const Case& c : cases) {
    ComPtr<IZGraphicObject> found;
    EXPECT_HR(c.hr, ((*tree).*c.query)(c.of, found.Out())) << c.name;
    EXPECT_EQ(found.Get(), c.expected) << c.name;
    EXPECT_HR(E_POINTER, ((*tree).*c.query)(c.of, nullptr)) << c.name;
  }

  // Another tree's objects come over with their parents.
  auto copy = NewTree();
  EXPECT_HR(S_OK, copy->AddObjects(tree.Get()));
  ComPtr<IZGraphicObject> parent;
  EXPECT_HR(S_OK, copy->GetParent(a1.Get(), parent.Out()));
  EXPECT_EQ(parent.Get(), a.Get());
  copy->get_Count(&count);
  EXPECT_EQ(count, 5);

  EXPECT_HR(S_OK, tree->Clear());
  tree->get_Count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_HR(S_FALSE, tree->GetParent(a.Get(), parent.Out()));
}

TEST_F(GraphicTreeTest, HierarchiesRouteABranchPerChildAndOneTrunk) {
  auto tree = NewTree();
  // Downward: a parent over three children.
  auto parent = Box({100, 0, 160, 40}, 0x2, true);
  auto c1 = Box({0, 80, 60, 120});
  auto c2 = Box({100, 80, 160, 120});
  auto c3 = Box({200, 80, 260, 120});
  tree->Add(parent.Get());
  for (auto* child : {c1.Get(), c2.Get(), c3.Get()}) tree->AddChild(parent.Get(), child);
  // b = (80 - 40) / 2 = 20: branches up from each child's top, one trunk across at y 60.
  EXPECT_THAT(Lines(tree.Get()), ::testing::ElementsAre(::testing::ElementsAre(2, 29, 80, 29, 60),
                                                        ::testing::ElementsAre(2, 129, 80, 129, 60),
                                                        ::testing::ElementsAre(2, 229, 80, 229, 60),
                                                        ::testing::ElementsAre(2, 30, 60, 230, 60)));
  // Routed once: objects added after the first drawing wait for the next clear.
  auto late = Box({300, 80, 360, 120});
  tree->AddChild(parent.Get(), late.Get());
  EXPECT_EQ(Lines(tree.Get()).size(), 4u);

  // Sideways (small style): branches from each child's left edge to the anchor, the node's
  // icon, and a trunk down from the icon.
  auto sideways = NewTree();
  RECT rect{0, 0, 120, 20};
  auto object = FakeDgmObject::Make(u"Carpeta");
  objects_.push_back(object);
  ComPtr<IZGraphicObject> folder;
  ASSERT_HR(S_OK, factory_->CreateObject(canvas_.dc(), 1, &rect, object->AsDgm(), VARIANT_TRUE, 0x100000 | 0x2,
                                         folder.Out()));
  POINT centre{-8, 10};
  ComPtr<IZGraphicObject> plus;
  factory_->CreateExpander(&centre, folder.Get(), object->AsDgm(), 0x40000000, plus.Out());
  ComPtr<IZGraphicLink> link;
  folder->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid());
  link->putref_Link(plus.Get());
  ComPtr<IZGraphicNode> node;
  folder->QueryInterface(IidOf<IZGraphicNode>(), node.OutVoid());
  ComPtr<IZGraphicObject> icon;
  ASSERT_HR(S_OK, node->get_Anchor(icon.Out()));
  RECT anchor{};
  icon->GetRect(&anchor);
  const long long ax = anchor.left + (anchor.right - anchor.left) / 2;
  auto s1 = Box({20, 30, 120, 50});
  auto s2 = Box({20, 60, 120, 80});
  sideways->Add(folder.Get());
  sideways->AddChild(folder.Get(), s1.Get());
  sideways->AddChild(folder.Get(), s2.Get());
  EXPECT_THAT(Lines(sideways.Get()),
              ::testing::ElementsAre(::testing::ElementsAre(2, 20, 39, ax, 39), ::testing::ElementsAre(2, 20, 69, ax, 69),
                                     ::testing::ElementsAre(2, ax, anchor.bottom, ax, 70)));

  // No expander, no connectors.
  auto bare = NewTree();
  auto lone = Box({0, 0, 60, 40});
  bare->Add(lone.Get());
  bare->AddChild(lone.Get(), Box({0, 80, 60, 120}).Get());
  EXPECT_TRUE(Lines(bare.Get()).empty());

  // Drawn: connectors under the objects, dotted, the context left as it was.
  const int gdi = GdiObjectCount();
  const DcObjects before = DcObjects::Of(canvas_.dc());
  tree->Clear();
  tree->Add(parent.Get());
  for (auto* child : {c1.Get(), c2.Get(), c3.Get()}) tree->AddChild(parent.Get(), child);
  tree->Draw(canvas_.dc(), 0);
  canvas_.Save("tree_downward");
  EXPECT_EQ(GdiObjectCount(), gdi);
  EXPECT_TRUE(DcObjects::Of(canvas_.dc()) == before);
  EXPECT_NE(canvas_.Pixel(80, 60) == RGB(255, 255, 255), canvas_.Pixel(81, 60) == RGB(255, 255, 255));
}

TEST_F(GraphicTreeTest, ActivitiesRouteAnElbowFromTheLinkedObjectToTheLastChild) {
  auto tree = NewTree(TreeRouting::kActivity);
  // A step whose linked object (its expander) lies below it, and two children: one elbow from
  // the bottom of the linked object down to the last child's middle and right to its left edge.
  auto step = Box({0, 0, 100, 30}, 0x2, true);  // expander (46, 32, 55, 41)
  auto first = Box({40, 50, 200, 70});
  auto last = Box({40, 80, 200, 100});
  tree->Add(step.Get());
  tree->AddChild(step.Get(), first.Get());
  tree->AddChild(step.Get(), last.Get());
  EXPECT_THAT(Lines(tree.Get()), ::testing::ElementsAre(::testing::ElementsAre(3, 50, 41, 40, 90)));
  // Its bend: down along x 50 to y 90, then left to the child's edge (dotted, every other pixel).
  tree->Clear();
  tree->Add(step.Get());
  tree->AddChild(step.Get(), first.Get());
  tree->AddChild(step.Get(), last.Get());
  Canvas picture(240, 120);
  tree->Draw(picture.dc(), 0);
  picture.Save("tree_activity");
  const COLORREF white = RGB(255, 255, 255);
  EXPECT_TRUE(picture.Pixel(50, 44) != white || picture.Pixel(50, 45) != white);
  EXPECT_TRUE(picture.Pixel(46, 90) != white || picture.Pixel(47, 90) != white);
  EXPECT_EQ(picture.Pixel(52, 45), white);

  // A parent that is not linkable at all: the elbow runs from the top of its last child's
  // linked object to the parent's left edge.
  auto unlinked = NewTree(TreeRouting::kActivity);
  ComPtr<IZGraphicObject> spacer;
  RECT spacer_rect{0, 100, 60, 120};
  ASSERT_HR(S_OK, factory_->CreateSpacer(&spacer_rect, spacer.Out()));
  auto child = Box({20, 140, 120, 160}, 0x2, true);  // expander (66, 162, 75, 171)
  unlinked->Add(spacer.Get());
  unlinked->AddChild(spacer.Get(), child.Get());
  EXPECT_THAT(Lines(unlinked.Get()), ::testing::ElementsAre(::testing::ElementsAre(3, 70, 162, 0, 110)));

  // A parent without a link gets none.
  auto bare = NewTree(TreeRouting::kActivity);
  auto plain = Box({0, 0, 100, 30});
  bare->Add(plain.Get());
  bare->AddChild(plain.Get(), Box({40, 50, 200, 70}).Get());
  EXPECT_TRUE(Lines(bare.Get()).empty());
}

}  // namespace
}  // namespace zgraphic_test
