// A hierarchical frame over a live org chart read from the stand-in server's sample knowledge
// base, placed as the hierarchical view places it: each node inserted into its cell (a row per
// level, the leaves side by side) and added below its parent.
#include "frames/src/frame.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"

namespace zgraphic_test {
namespace {

class FrameStandInTest : public LiveDiagramTest {
 protected:
  struct Placed {
    ComPtr<IZDgmObject> node;
    ComPtr<IZGraphicObject> object;
  };

  /// Inserts node and its descendants: a row per level, each leaf in the next free column,
  /// each parent above its first child. Answers nothing; the placed nodes grow *placed.
  void Place(IZFrame* frame, IZGraphicTree* tree, HDC dc, IZDgmObject* node, IZGraphicObject* parent,
             LONG row, LONG* column, std::vector<Placed>* placed) {
    ASSERT_LT(row, 12);
    ComPtr<IZGraphicObject> object;
    ASSERT_HR(S_OK, frame->InsertObject(dc, 2, *column, row, node, VARIANT_TRUE, kFlags, object.Out()));
    ASSERT_HR(S_OK, tree->AddChild(parent, object.Get()));
    placed->push_back({ComPtr<IZDgmObject>(node), object});
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    LONG count = 0;
    if (SUCCEEDED(node->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) &&
        browser->get_Children(children.Out()) == S_OK && children) {
      children->get_Count(&count);
    }
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> child;
      ASSERT_HR(S_OK, children->get_Item(i, child.Out()));
      Place(frame, tree, dc, child.Get(), object.Get(), row + 1, column, placed);
    }
    if (count == 0) ++*column;
  }

  static constexpr LONG kFlags = 0x2 | 0x8 | 0x20 | 0x200 | 0x400000 | 0x2000000;
};

TEST_F(FrameStandInTest, AnOrgChartInAHierarchicalFrameIsHitAtEveryNode) {
  ComPtr<IZDgmObject> root = RootOf(CLSID_ZDgmOrgChart, "ou.direccion");
  ASSERT_TRUE(root);

  ComPtr<IZFrame> frame;
  ASSERT_HR(S_OK,
            zelvo::zgraphic::CZFrameTree::CreateHierarchical(nullptr, IidOf<IZFrame>(), frame.OutVoid()));
  ComPtr<IZGraphicTree> tree;
  ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZGraphicTree>(), tree.OutVoid()));
  Canvas canvas(900, 470);
  ASSERT_HR(S_OK, frame->put_Style(2));
  ASSERT_HR(S_OK, frame->MeasureCells(canvas.dc()));
  std::vector<Placed> placed;
  LONG column = 0;
  Place(frame.Get(), tree.Get(), canvas.dc(), root.Get(), nullptr, 0, &column, &placed);
  ASSERT_GT(placed.size(), 3u);

  const int gdi_before = GdiObjectCount();
  const DcObjects dc_before = DcObjects::Of(canvas.dc());
  ComPtr<IZGraphicObjects> objects;
  ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZGraphicObjects>(), objects.OutVoid()));
  ASSERT_HR(S_OK, objects->Draw(canvas.dc(), 0));
  EXPECT_EQ(gdi_before, GdiObjectCount());
  EXPECT_EQ(dc_before, DcObjects::Of(canvas.dc()));
  canvas.Save("frame_orgchart");

  for (const Placed& p : placed) {
    Bstr text;
    p.node->get_Text(text.Out());
    SCOPED_TRACE(Utf8(text.Get()));
    RECT rect{};
    p.object->GetRect(&rect);
    POINT centre{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
    ComPtr<IZGraphicObject> hit;
    ASSERT_HR(S_OK, frame->HitTest(1, &centre, 0x2, hit.Out()));
    EXPECT_EQ(p.object.Get(), hit.Get());
    ComPtr<IZDgmObject> shown;
    ASSERT_HR(S_OK, hit->get_DgmObject(shown.Out()));
    EXPECT_EQ(p.node.Get(), shown.Get());
  }
}

}  // namespace
}  // namespace zgraphic_test
