// Flow connectors and flow items: where a connector bends and puts its component's label, what
// it answers for hits and selection, how it draws with every arrow kind; how a flow item lays
// out its sentence, where it is hit and how it marks its selection.
#include "frames/src/flow_elements.h"

#include <gmock/gmock.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frames/src/polyline.h"
#include "frames/tests/flow_test_text.h"
#include "frames/tests/frames_test_support.h"
#include "platform/ui/recording_dc.h"

namespace zgraphic_test {
namespace {

using zelvo::zgraphic::CreateFlowConnectorWith;
using zelvo::zgraphic::CreateFlowItemWith;
using zelvo::zgraphic::CZFlowItem;
using zelvo::zgraphic::CZPolyline;
using zelvo::zgraphic::GraphicElement;
using zelvo::zgraphic::kFlowConnectorFlags;

RECT RectOf(IZGraphicObject* object) {
  RECT rect{};
  object->GetRect(&rect);
  return rect;
}

/// What a flow element asked its factory for.
struct Made {
  std::string kind;  // "object", "text", "icon"
  RECT rect;         // as given
  LONG flags;
  IZDgmObject* object;
  std::u16string text;
  LONG style;
};

/// A factory that records the parts a flow element asks for and answers them with parts of a
/// known size: objects 40 wide (or reaching object_right when set), texts 8 per character,
/// icons 16 square. A part that draws writes its name in drawn ("object:" and the object's
/// text, "text:" and the text, "icon") and the number of calls its recording context held
/// then in calls_before. Lines and arrows are the library's own.
class RecordingFactory final : public ComObject<RecordingFactory, IZGraphicFactory> {
 public:
  std::vector<Made> made;
  std::vector<std::string> drawn;
  std::vector<size_t> calls_before;
  std::optional<LONG> object_right;
  HRESULT object_result = S_OK;
  ComPtr<IZGraphicFactory> real;

  HRESULT STDMETHODCALLTYPE CreateObject(HDC, LONG style, RECT* rect, IZDgmObject* object, VARIANT_BOOL,
                                         LONG flags, IZGraphicObject** created) override {
    made.push_back({"object", *rect, flags, object, u"", style});
    if (FAILED(object_result)) return object_result;
    RECT box{rect->left, rect->top, object_right.value_or(rect->left + 40), rect->bottom};
    std::string name = "object:" + Utf16ToUtf8(static_cast<FakeDgmObject*>(object)->text);
    *created = FixedRectElement::Make(box, object, flags, Logger(name)).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateIcon(HICON, POINT* top_left, IZDgmObject* object, LONG flags,
                                       IZGraphicObject** created) override {
    RECT box{top_left->x, top_left->y, top_left->x + 16, top_left->y + 16};
    made.push_back({"icon", box, flags, object, u"", 0});
    *created = FixedRectElement::Make(box, object, flags, Logger("icon")).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateText(HDC, RECT* rect, BSTR text, IZLayout*, LONG flags,
                                       IZGraphicObject** created) override {
    std::u16string value(text, SysStringLen(text));
    made.push_back({"text", *rect, flags, nullptr, value, 0});
    RECT box{rect->left, rect->top, rect->left + 8 * static_cast<LONG>(value.size()), rect->bottom};
    *created = FixedRectElement::Make(box, nullptr, flags, Logger("text:" + Utf16ToUtf8(value))).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateLabel(HDC dc, RECT* rect, IZDgmObject* object, LONG flags,
                                        IZGraphicObject** created) override {
    return real->CreateLabel(dc, rect, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateEndArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                           IZGraphicObject** created) override {
    return real->CreateEndArrow(tip, flow, direction, created);
  }
  HRESULT STDMETHODCALLTYPE CreateBeginArrow(POINT* tip, IZDgmObject* flow, LONG direction,
                                             IZGraphicObject** created) override {
    return real->CreateBeginArrow(tip, flow, direction, created);
  }
  HRESULT STDMETHODCALLTYPE CreateExpander(POINT* centre, IZGraphicObject* node, IZDgmObject* object,
                                           LONG flags, IZGraphicObject** created) override {
    return real->CreateExpander(centre, node, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreatePolyline(IZPointList* points, IZDgmObject* object, LONG flags,
                                           IZGraphicObject** created) override {
    return real->CreatePolyline(points, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateFrameRect(RECT* rect, IZDgmObject* object, LONG flags,
                                            IZGraphicObject** created) override {
    return real->CreateFrameRect(rect, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateForbiddenMark(RECT* rect, IZDgmObject* object, LONG flags,
                                                IZGraphicObject** created) override {
    return real->CreateForbiddenMark(rect, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateSpacer(RECT* rect, IZGraphicObject** created) override {
    return real->CreateSpacer(rect, created);
  }
  HRESULT STDMETHODCALLTYPE CreateGrip(RECT* rect, IZGraphicObject* target, LONG flags,
                                       IZGraphicObject** created) override {
    return real->CreateGrip(rect, target, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateDropMark(RECT* rect, IZDgmObject* object, LONG flags,
                                           IZGraphicObject** created) override {
    return real->CreateDropMark(rect, object, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateCellFill(POINT* cell, SIZE* size, OLE_COLOR colour, VARIANT_BOOL whole_row,
                                           VARIANT_BOOL whole_column, IZGraphicObject** created) override {
    return real->CreateCellFill(cell, size, colour, whole_row, whole_column, created);
  }

  /// What a part does when it draws: writes its name and the calls recorded before it.
  FixedRectElement::Drawn Logger(std::string name) {
    return [this, name](HDC dc) {
      drawn.push_back(name);
      calls_before.push_back(RecordedCalls(dc).size());
    };
  }
};

class FlowElementsTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    ASSERT_HR(S_OK, RecordingFactory::Create(&recorder_));
    recorder_->real = factory_;
    dc_ = CreateRecordingDC();
    component_ = FakeDgmObject::Make(u"Componente");
    source_ = FakeDgmObject::Make(u"Origen");
    target_ = FakeDgmObject::Make(u"Destino");
  }
  void TearDown() override { DeleteDC(dc_); }

  static ComPtr<FakeDgmObject> MakeFlow() {
    auto flow = FakeDgmObject::Make(u"Flujo");
    flow->is_flow = true;
    return flow;
  }

  /// A flow with every part: component, source, target, "Juan" from and "Marta" to.
  ComPtr<FakeDgmObject> SentenceFlow() {
    auto flow = MakeFlow();
    flow->component = component_->AsDgm();
    flow->source = source_->AsDgm();
    flow->target = target_->AsDgm();
    flow->from = u"Juan";
    flow->to = u"Marta";
    return flow;
  }

  HRESULT Connector(const RECT& ends, FakeDgmObject* flow, ComPtr<IZGraphicObject>* connector) {
    return CreateFlowConnectorWith(recorder_.Get(), dc_, ends, flow->AsDgm(), false, kFlowConnectorFlags,
                                   connector->Out());
  }

  ComPtr<RecordingFactory> recorder_;
  HDC dc_ = nullptr;
  ComPtr<FakeDgmObject> component_, source_, target_;  // blank 4 wide, "H" 16 high
};

std::vector<POINT> LinePoints(IZGraphicObject* connector) {
  auto* element = static_cast<zelvo::zgraphic::CZFlowConnector*>(connector);
  return static_cast<CZPolyline*>(element->line())->points();
}

TEST_F(FlowElementsTest, ConnectorsBendOnceUnlessTheirEndsLineUp) {
  struct Case {
    RECT ends;
    bool alternate;
    const char* points;
  } cases[] = {
      {{0, 0, 100, 50}, false, "(0,0)(0,50)(100,50)"},    // both increasing
      {{0, 0, 100, 50}, true, "(0,0)(100,0)(100,50)"},    // the other way round
      {{100, 50, 0, 0}, false, "(100,50)(100,0)(0,0)"},   // both decreasing
      {{0, 50, 100, 0}, false, "(0,50)(100,50)(100,0)"},  // one up, one down
      {{0, 50, 100, 0}, true, "(0,50)(0,0)(100,0)"},      // the other way round
      {{0, 10, 100, 10}, false, "(0,10)(100,10)"},        // level: no bend
      {{20, 0, 20, 80}, true, "(20,0)(20,80)"},           // plumb: no bend, whatever Alternate says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.ends));
    auto flow = MakeFlow();
    flow->alternate = c.alternate;
    ComPtr<IZGraphicObject> connector;
    ASSERT_HR(S_OK, Connector(c.ends, flow.Get(), &connector));
    EXPECT_EQ(Text(LinePoints(connector.Get())), c.points);
    EXPECT_EQ(Text(RectOf(connector.Get())), Text(c.ends));
    EXPECT_TRUE(recorder_->made.empty());  // no component, no label
  }

  // The factory makes a connector for a flow with exactly the connector flags.
  auto flow = MakeFlow();
  RECT ends{0, 0, 100, 50};
  ComPtr<IZGraphicObject> connector;
  ASSERT_HR(S_OK, factory_->CreateObject(dc_, 1, &ends, flow->AsDgm(), VARIANT_FALSE, kFlowConnectorFlags,
                                         connector.Out()));
  EXPECT_EQ(Text(LinePoints(connector.Get())), "(0,0)(0,50)(100,50)");
  // Not a flow: no connector.
  auto plain = FakeDgmObject::Make();
  EXPECT_HR(E_NOINTERFACE, Connector(ends, plain.Get(), &connector));
}

TEST_F(FlowElementsTest, ConnectorLabelsLieAboveOrLeftOfTheLine) {
  struct Case {
    RECT ends;
    bool alternate, alternate_text;
    LONG font_height;  // 0: the default 16
    RECT label;
    LONG flags;
  } cases[] = {
      // Bend at (0, 50): the wider box puts the label on the horizontal leg, which starts at it.
      {{0, 0, 100, 50}, false, false, 0, {0, 33, 100, 50}, 0x2812620A},
      // The other leg: vertical through x 0, ending at the bend.
      {{0, 0, 100, 50}, false, true, 0, {-17, 0, 0, 50}, 0x2812E20A},
      // Bend at (100, 0): the horizontal leg does not start at the bend.
      {{0, 0, 100, 50}, true, false, 0, {9, -17, 100, 0}, 0x2812620A},
      // A taller box takes the vertical leg, which ends at the bend (0, 80) or, with the other
      // bend (30, 0), keeps clear of the end.
      {{0, 0, 30, 80}, false, false, 0, {-17, 0, 0, 80}, 0x2812E20A},
      {{0, 0, 30, 80}, true, false, 0, {13, 0, 30, 71}, 0x2812E20A},
      // Straight lines keep clear of the start.
      {{0, 10, 100, 10}, false, false, 0, {9, -7, 100, 10}, 0x2812620A},
      {{40, 0, 40, 100}, false, false, 0, {23, 0, 40, 91}, 0x2812E20A},
      // A font taller than 16 sets the label's height.
      {{0, 10, 100, 10}, false, false, 24, {9, -15, 100, 10}, 0x2812620A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.ends) + (c.alternate ? " alternate" : "") +
                 (c.alternate_text ? " alternate text" : ""));
    auto flow = MakeFlow();
    flow->component = component_->AsDgm();
    flow->alternate = c.alternate;
    flow->alternate_text = c.alternate_text;
    HFONT font = nullptr;
    HGDIOBJ old = nullptr;
    if (c.font_height) {
      LOGFONTW description{};
      description.lfHeight = -c.font_height;
      font = CreateFontIndirectW(&description);
      old = SelectObject(dc_, font);
    }
    recorder_->made.clear();
    ComPtr<IZGraphicObject> connector;
    ASSERT_HR(S_OK, Connector(c.ends, flow.Get(), &connector));
    if (font) {
      SelectObject(dc_, old);
      DeleteObject(font);
    }
    ASSERT_EQ(recorder_->made.size(), 1u);
    const Made& label = recorder_->made[0];
    EXPECT_EQ(Text(label.rect), Text(c.label));
    EXPECT_EQ(label.flags, c.flags);
    EXPECT_EQ(label.style, 1);
    EXPECT_EQ(label.object, component_->AsDgm());

    // The frame takes the label through the connector's object collection.
    ComPtr<IZGraphicObjects> labels;
    ASSERT_HR(S_OK, connector->QueryInterface(IidOf<IZGraphicObjects>(), labels.OutVoid()));
    LONG count = 0;
    labels->get_Count(&count);
    EXPECT_EQ(count, 1);
  }

  // A label that cannot be made fails the connector.
  auto flow = MakeFlow();
  flow->component = component_->AsDgm();
  recorder_->object_result = E_ACCESSDENIED;
  ComPtr<IZGraphicObject> connector;
  EXPECT_HR(E_ACCESSDENIED, Connector({0, 0, 100, 50}, flow.Get(), &connector));
  EXPECT_FALSE(connector);
}

// With the library's own node boxes: the label is a node box of the component in that box.
TEST_F(FlowElementsTest, ConnectorsFromTheFactoryCarryTheirComponentsLabel) {
  auto flow = MakeFlow();
  flow->component = component_->AsDgm();
  Canvas canvas(200, 100);
  RECT ends{20, 20, 180, 80};
  ComPtr<IZGraphicObject> connector;
  HRESULT hr = factory_->CreateObject(canvas.dc(), 1, &ends, flow->AsDgm(), VARIANT_FALSE,
                                      kFlowConnectorFlags, connector.Out());
  if (hr == E_NOTIMPL) GTEST_SKIP() << "node boxes are not built yet";
  ASSERT_HR(S_OK, hr);
  auto* labels = static_cast<zelvo::zgraphic::CZFlowConnector*>(connector.Get())->labels();
  ComPtr<IZGraphicObject> label;
  ASSERT_HR(S_OK, labels->Item(0, label.Out()));
  ComPtr<IZDgmObject> object;
  label->get_DgmObject(object.Out());
  EXPECT_EQ(object.Get(), component_->AsDgm());
  LONG flags = 0;
  label->get_Flags(&flags);
  EXPECT_EQ(flags, 0x2812620A);
  EXPECT_EQ(RectOf(label.Get()).left, 20);  // the horizontal leg starts at the bend (20, 80)
  int objects = GdiObjectCount();
  DcObjects before = DcObjects::Of(canvas.dc());
  EXPECT_HR(S_OK, connector->Draw(canvas.dc(), 0));
  EXPECT_EQ(GdiObjectCount(), objects);
  EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);
  canvas.Save("flow_connector_label");
}

TEST_F(FlowElementsTest, ConnectorHitsAndSelectionAreItsLines) {
  auto flow = MakeFlow();
  ComPtr<IZGraphicObject> connector;
  ASSERT_HR(S_OK, Connector({0, 0, 100, 50}, flow.Get(), &connector));
  auto* line = static_cast<zelvo::zgraphic::CZFlowConnector*>(connector.Get())->line();

  ComPtr<IZHitTest> test;
  ASSERT_HR(S_OK, connector->QueryInterface(IidOf<IZHitTest>(), test.OutVoid()));
  POINT on{0, 20};
  ComPtr<IZGraphicObject> hit;
  EXPECT_HR(S_OK, test->HitTest(&on, 0x2, hit.Out()));
  EXPECT_EQ(hit.Get(), line);
  ComPtr<IZDgmObject> object;
  hit->get_DgmObject(object.Out());
  EXPECT_EQ(object.Get(), flow->AsDgm());
  POINT off{10, 20};
  EXPECT_HR(S_FALSE, test->HitTest(&off, 0x2, hit.Out()));
  RECT touching{40, 49, 60, 52};
  ComPtr<IZGraphicObjects> hits;
  EXPECT_HR(S_OK, test->HitTestRect(&touching, 0x2, hits.Out()));

  EXPECT_HR(S_OK, connector->put_Selected(VARIANT_TRUE));
  EXPECT_HR(S_OK, line->get_Selected(nullptr));
  EXPECT_HR(S_OK, connector->ToggleSelected());
  EXPECT_HR(S_FALSE, line->get_Selected(nullptr));
  line->put_Selected(VARIANT_TRUE);
  EXPECT_HR(S_OK, connector->get_Selected(nullptr));
}

TEST_F(FlowElementsTest, ConnectorsDrawEveryArrowKindInEveryDirection) {
  // One row per arrow kind (both ends alike), one column per direction.
  constexpr int kCell = 60;
  const RECT kDirections[] = {{10, 30, 50, 30}, {50, 30, 10, 30}, {30, 10, 30, 50}, {30, 50, 30, 10}};
  Canvas canvas(4 * kCell, 7 * kCell);
  int bare[4] = {};
  DcObjects before = DcObjects::Of(canvas.dc());
  int objects = GdiObjectCount();
  for (int kind = 0; kind <= 6; ++kind) {
    for (int column = 0; column < 4; ++column) {
      auto flow = MakeFlow();
      flow->width_line = zlvDgmFlowWidthTwo;
      flow->color_line = RGB(0, 0, 160);
      flow->begin_arrow = flow->end_arrow = static_cast<ZDgmFlowArrow>(kind);
      RECT ends = kDirections[column];
      OffsetRect(&ends, column * kCell, kind * kCell);
      ComPtr<IZGraphicObject> connector;
      ASSERT_HR(S_OK, factory_->CreateObject(canvas.dc(), 1, &ends, flow->AsDgm(), VARIANT_FALSE,
                                             kFlowConnectorFlags, connector.Out()));
      EXPECT_HR(S_OK, connector->Draw(canvas.dc(), 0));
      SCOPED_TRACE("kind " + std::to_string(kind) + " column " + std::to_string(column));
      // The line's middle is drawn in the flow's colour, and every head adds to the bare line.
      EXPECT_EQ(canvas.Pixel(column * kCell + 30, kind * kCell + 30), RGB(0, 0, 160));
      RECT cell{column * kCell, kind * kCell, (column + 1) * kCell, (kind + 1) * kCell};
      int drawn = canvas.Count(cell, RGB(0, 0, 160));
      if (kind == 0) {
        bare[column] = drawn;
      } else {
        EXPECT_GT(drawn, bare[column] + 20);
      }
    }
  }
  EXPECT_EQ(GdiObjectCount(), objects);
  EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);
  canvas.Save("flow_connectors_arrow_kinds");
}

TEST_F(FlowElementsTest, FlowItemsLayOutTheirSentenceOneSpaceApart) {
  struct Case {
    const char* what;
    ZDgmFlowFormat format;
    bool with_icons;
    LONG flags;
    std::vector<std::string> parts;  // kind:left-right[:text] in order of making
    RECT item, sentence;
    LONG text_flags, object_flags;
  } cases[] = {
      // clang-format off
      // Icon 10-26; verb at 30 (6 letters, 48); component at 82; "Juan" at 126; source at 162.
      {"inner with icons", zlvDgmFlowInner, true, 0x2,
       {"icon:10-26", "text:30-78:Recibe", "object:82-122:Componente", "text:126-158:Juan",
        "object:162-202:Origen"},
       {10, 20, 78, 40}, {10, 20, 202, 40}, 0x20046000, 0x2814603A},
      {"outer", zlvDgmFlowOuter, false, 0x2 | 0x1,
       {"text:10-50:Envía", "object:54-94:Componente", "text:98-138:Marta", "object:142-182:Destino"},
       {10, 20, 50, 40}, {10, 20, 182, 40}, 0x20046001, 0x2814603A},
      {"no format: the source first", zlvDgmFlowNothing, false, 0x800000,
       {"object:10-50:Origen", "text:50-90:Envía", "object:94-134:Componente", "text:138-178:Marta",
        "object:182-222:Destino"},
       {10, 20, 90, 40}, {10, 20, 222, 40}, 0x20046000, 0x2894603A},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto flow = SentenceFlow();
    flow->format = c.format;
    recorder_->made.clear();
    ComPtr<IZGraphicObject> item;
    ASSERT_HR(S_OK, CreateFlowItemWith(recorder_.Get(), dc_, 3, {10, 20, 300, 40}, flow->AsDgm(),
                                       c.with_icons, c.flags, item.Out()));
    std::vector<std::string> parts;
    for (const Made& made : recorder_->made) {
      std::string part = made.kind + ":" + std::to_string(made.rect.left) + "-";
      RECT box = made.rect;
      if (made.kind == "object") {
        box.right = box.left + 40;
        part += std::to_string(box.right) + ":" + Utf16ToUtf8(static_cast<FakeDgmObject*>(made.object)->text);
        EXPECT_EQ(made.flags, c.object_flags);
        EXPECT_EQ(made.style, 3);
      } else if (made.kind == "text") {
        part +=
            std::to_string(box.left + 8 * static_cast<LONG>(made.text.size())) + ":" + Utf16ToUtf8(made.text);
        EXPECT_EQ(made.flags, c.text_flags);
      } else {
        part += std::to_string(box.right);
        EXPECT_EQ(made.flags, c.flags);
        EXPECT_EQ(made.object, flow->AsDgm());
      }
      EXPECT_EQ(made.rect.top, 20);
      parts.push_back(part);
    }
    EXPECT_THAT(parts, ::testing::ElementsAreArray(c.parts));
    EXPECT_EQ(Text(RectOf(item.Get())), Text(c.item));
    EXPECT_EQ(Text(static_cast<CZFlowItem*>(item.Get())->sentence()), Text(c.sentence));
  }
}

TEST_F(FlowElementsTest, FlowItemsAreHitOnIconAndVerbOnly) {
  auto flow = SentenceFlow();
  ComPtr<IZGraphicObject> item;
  ASSERT_HR(S_OK, CreateFlowItemWith(recorder_.Get(), dc_, 1, {10, 20, 300, 40}, flow->AsDgm(), true, 0x2,
                                     item.Out()));
  ComPtr<IZHitTest> test;
  ASSERT_HR(S_OK, item->QueryInterface(IidOf<IZHitTest>(), test.OutVoid()));
  struct Case {
    POINT point;
    bool hit;
  } cases[] = {{{12, 25}, true}, {{77, 39}, true}, {{78, 25}, false}, {{100, 25}, false}, {{9, 25}, false}};
  for (const Case& c : cases) {
    POINT point = c.point;
    ComPtr<IZGraphicObject> hit;
    EXPECT_HR(c.hit ? S_OK : S_FALSE, test->HitTest(&point, 0x2, hit.Out())) << point.x;
    EXPECT_EQ(hit.Get(), c.hit ? item.Get() : nullptr);
  }
  RECT all{0, 0, 400, 100};
  ComPtr<IZGraphicObjects> hits;
  EXPECT_HR(S_FALSE, test->HitTestRect(&all, 0x2, hits.Out()));
  EXPECT_FALSE(hits);

  // The component and the peer object are the frame's own objects; a point on the component
  // hits it there.
  ComPtr<IZGraphicObjects> parts;
  ASSERT_HR(S_OK, item->QueryInterface(IidOf<IZGraphicObjects>(), parts.OutVoid()));
  POINT on_component{90, 25};
  ComPtr<IZGraphicObject> part;
  ASSERT_HR(S_OK, parts->HitTest(&on_component, 0x2, part.Out()));
  ComPtr<IZDgmObject> object;
  part->get_DgmObject(object.Out());
  EXPECT_EQ(object.Get(), component_->AsDgm());

  // The linked object is held and given back.
  ComPtr<IZGraphicLink> link;
  ASSERT_HR(S_OK, item->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid()));
  ComPtr<IZGraphicObject> linked;
  EXPECT_HR(S_FALSE, link->get_Link(linked.Out()));
  EXPECT_HR(S_OK, link->putref_Link(part.Get()));
  EXPECT_HR(S_OK, link->get_Link(linked.Out()));
  EXPECT_EQ(linked.Get(), part.Get());
}

TEST_F(FlowElementsTest, SelectedFlowItemsInvertTheirSentenceUnlessPrinting) {
  auto flow = MakeFlow();
  flow->from = u"Juan";
  struct Case {
    const char* what;
    bool selected;
    LONG mode;
    int inverted;
  } cases[] = {
      // Sentence (10, 20)-(102, 40): "Recibe" 48, two spaces around the missing component,
      // "Juan" 32, a space before the missing source; enlarged by 2.
      {"selected", true, 0, (102 - 10 + 4) * (40 - 20 + 4)},
      {"printing", true, 1, 0},
      {"not selected", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(200, 60);
    ComPtr<IZGraphicObject> item;
    ASSERT_HR(S_OK, CreateFlowItemWith(recorder_.Get(), dc_, 1, {10, 20, 150, 40}, flow->AsDgm(), false, 0x2,
                                       item.Out()));
    EXPECT_EQ(Text(static_cast<CZFlowItem*>(item.Get())->sentence()), Text(RECT{10, 20, 102, 40}));
    if (c.selected) item->put_Selected(VARIANT_TRUE);
    int objects = GdiObjectCount();
    DcObjects before = DcObjects::Of(canvas.dc());
    EXPECT_HR(S_OK, item->Draw(canvas.dc(), c.mode));
    EXPECT_EQ(GdiObjectCount(), objects);
    EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);
    EXPECT_EQ(canvas.Count({0, 0, 200, 60}, RGB(0, 0, 0)), c.inverted);
    EXPECT_EQ(canvas.Count({8, 18, 104, 42}, RGB(0, 0, 0)), c.inverted);
  }
}

// Lines, heads, labels, parts and the collections that hold them all go when the element goes,
// whether it was made or its making failed half-way.
TEST_F(FlowElementsTest, FlowElementsReleaseEverythingTheyMade) {
  auto flow = SentenceFlow();
  flow->end_arrow = zlvDgmFlowArrowCircle;
  Canvas canvas(300, 100);
  long live = zelvo::com::ModuleLockCount();
  {
    ComPtr<IZGraphicObject> connector, item;
    ASSERT_HR(S_OK, Connector({10, 10, 200, 80}, flow.Get(), &connector));
    ASSERT_HR(S_OK, CreateFlowItemWith(recorder_.Get(), dc_, 1, {10, 20, 300, 40}, flow->AsDgm(), true, 0x2,
                                       item.Out()));
    connector->put_Selected(VARIANT_TRUE);
    item->put_Selected(VARIANT_TRUE);
    EXPECT_HR(S_OK, connector->Draw(canvas.dc(), 0));
    EXPECT_HR(S_OK, item->Draw(canvas.dc(), 0));
    recorder_->object_result = E_FAIL;
    EXPECT_HR(E_FAIL, Connector({10, 10, 200, 80}, flow.Get(), &connector));
    EXPECT_HR(E_FAIL, CreateFlowItemWith(recorder_.Get(), dc_, 1, {10, 20, 300, 40}, flow->AsDgm(), true, 0x2,
                                         item.Out()));
  }
  recorder_->made.clear();
  EXPECT_EQ(zelvo::com::ModuleLockCount(), live);
}

// With the library's own text elements and node boxes: the parts follow each other one space
// apart in the context's font.
TEST_F(FlowElementsTest, FlowItemsFromTheFactoryReadRecibeComponentPeerAndSource) {
  auto flow = SentenceFlow();
  Canvas canvas(400, 60);
  RECT rect{10, 10, 390, 40};
  ComPtr<IZGraphicObject> item;
  HRESULT hr = factory_->CreateObject(canvas.dc(), 1, &rect, flow->AsDgm(), VARIANT_FALSE, 0x2, item.Out());
  if (hr == E_NOTIMPL) GTEST_SKIP() << "text elements and node boxes are not built yet";
  ASSERT_HR(S_OK, hr);
  auto* element = static_cast<CZFlowItem*>(item.Get());
  SIZE space{};
  GetTextExtentPoint32(canvas.dc(), u" ", 1, &space);
  ComPtr<IZGraphicObject> verb, peer_text, component_part, source_part;
  ASSERT_HR(S_OK, element->texts()->Item(0, verb.Out()));
  ASSERT_HR(S_OK, element->texts()->Item(1, peer_text.Out()));
  ASSERT_HR(S_OK, element->objects()->Item(0, component_part.Out()));
  ASSERT_HR(S_OK, element->objects()->Item(1, source_part.Out()));
  EXPECT_EQ(RectOf(verb.Get()).left, 10);
  EXPECT_EQ(RectOf(item.Get()).right, RectOf(verb.Get()).right);
  EXPECT_EQ(RectOf(component_part.Get()).left, RectOf(verb.Get()).right + space.cx);
  EXPECT_EQ(RectOf(peer_text.Get()).left, RectOf(component_part.Get()).right + space.cx);
  EXPECT_EQ(RectOf(source_part.Get()).left, RectOf(peer_text.Get()).right + space.cx);
  EXPECT_EQ(element->sentence().right, RectOf(source_part.Get()).right);
  // What the parts say and show: the verb, the flow's From text, its component and source.
  struct Said {
    IZGraphicObject* part;
    std::u16string text;
  } said[] = {{verb.Get(), u"Recibe"}, {peer_text.Get(), u"Juan"}};
  for (const Said& s : said) {
    HDC recording = CreateRecordingDC();
    std::u16string drawn;
    EXPECT_HR(S_OK, s.part->Draw(recording, 0));
    // The first call that carries text (one drawing may pass it on to another).
    for (const RecordedCall& call : RecordedCalls(recording)) {
      if (drawn.empty()) drawn = call.text;
    }
    DeleteDC(recording);
    EXPECT_EQ(Utf16ToUtf8(drawn), Utf16ToUtf8(s.text));
  }
  struct Shown {
    IZGraphicObject* part;
    IZDgmObject* object;
  } shown[] = {{component_part.Get(), component_->AsDgm()}, {source_part.Get(), source_->AsDgm()}};
  for (const Shown& s : shown) {
    ComPtr<IZDgmObject> object;
    EXPECT_HR(S_OK, s.part->get_DgmObject(object.Out()));
    EXPECT_EQ(object.Get(), s.object);
  }
  int objects = GdiObjectCount();
  DcObjects before = DcObjects::Of(canvas.dc());
  item->put_Selected(VARIANT_TRUE);
  EXPECT_HR(S_OK, item->Draw(canvas.dc(), 0));
  EXPECT_EQ(GdiObjectCount(), objects);
  EXPECT_TRUE(DcObjects::Of(canvas.dc()) == before);
  canvas.Save("flow_item_recibe");
}

// A flow item draws its texts (icon, verb, peer text), then its linked object, then its
// objects (component, peer), and a connector its label before its line. Each answers S_OK
// when any of that drew, S_FALSE when nothing was visible.
TEST_F(FlowElementsTest, FlowElementsDrawTheirPartsInOrderAndAnswerWhetherAnyDrew) {
  using Drawn = std::vector<std::string>;
  // Icon 10-26, "Recibe" 30-78, component 82-122, "Juan" 126-158, source 162-202 (sentence
  // 10-202, marked 8-204), the link at 300-340; all from y 20 to 40.
  struct Case {
    const char* what;
    RECT clip;
    bool selected;
    HRESULT result;
    Drawn drawn;
    bool inverted;
  } cases[] = {
      {"everything", {0, 0, 400, 100}, false, S_OK,
       {"icon", "text:Recibe", "text:Juan", "link", "object:Componente", "object:Origen"}, false},
      {"the component alone", {85, 20, 100, 40}, false, S_OK, {"object:Componente"}, false},
      {"the link alone", {310, 20, 320, 40}, false, S_OK, {"link"}, false},
      {"nothing", {500, 500, 600, 600}, false, S_FALSE, {}, false},
      {"nothing, selected", {500, 500, 600, 600}, true, S_FALSE, {}, false},
      {"the selection mark alone", {203, 20, 204, 40}, true, S_OK, {}, true},
      {"beside the sentence", {203, 20, 204, 40}, false, S_FALSE, {}, false},
  };
  auto flow = SentenceFlow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZGraphicObject> item;
    ASSERT_HR(S_OK, CreateFlowItemWith(recorder_.Get(), dc_, 1, {10, 20, 300, 40}, flow->AsDgm(), true, 0x2,
                                       item.Out()));
    ComPtr<IZGraphicLink> link;
    ASSERT_HR(S_OK, item->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid()));
    link->putref_Link(FixedRectElement::Make({300, 20, 340, 40}, nullptr, 0x2, recorder_->Logger("link")).Get());
    if (c.selected) item->put_Selected(VARIANT_TRUE);
    HDC dc = CreateRecordingDC(1000, 1000);
    IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    ClearRecordedCalls(dc);
    recorder_->drawn.clear();
    EXPECT_HR(c.result, DrawClean(item.Get(), dc));
    EXPECT_THAT(recorder_->drawn, ::testing::ElementsAreArray(c.drawn));
    bool inverted = false;
    for (const RecordedCall& call : RecordedCalls(dc)) inverted = inverted || call.name == "InvertRect";
    EXPECT_EQ(inverted, c.inverted);
    DeleteDC(dc);
  }

  // The connector from (0, 0) bends at (0, 50) and ends at (100, 50); its label lies over
  // the horizontal leg from (0, 33) and, made wide, reaches x 500, past where the line and its
  // heads can paint.
  struct ConnectorCase {
    const char* what;
    RECT clip;
    HRESULT result;
    bool label, line;
  } connector_cases[] = {
      {"everything", {-20, -20, 600, 100}, S_OK, true, true},
      {"the label alone", {300, 35, 310, 45}, S_OK, true, false},
      {"the line alone", {-5, 5, 5, 15}, S_OK, false, true},
      {"nothing", {500, 500, 600, 600}, S_FALSE, false, false},
  };
  flow->component = component_->AsDgm();
  recorder_->object_right = 500;
  for (const ConnectorCase& c : connector_cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZGraphicObject> connector;
    ASSERT_HR(S_OK, Connector({0, 0, 100, 50}, flow.Get(), &connector));
    HDC dc = CreateRecordingDC(1000, 1000);
    IntersectClipRect(dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    ClearRecordedCalls(dc);
    recorder_->drawn.clear();
    recorder_->calls_before.clear();
    EXPECT_HR(c.result, DrawClean(connector.Get(), dc));
    EXPECT_EQ(recorder_->drawn.size(), c.label ? 1u : 0u);
    bool line = false;
    for (const RecordedCall& call : RecordedCalls(dc)) line = line || call.name == "Polyline";
    EXPECT_EQ(line, c.line);
    // The label drew before the line made any call.
    if (c.label) {
      EXPECT_EQ(recorder_->calls_before[0], 0u);
    }
    DeleteDC(dc);
  }
  recorder_->object_right.reset();
}

// Made without a factory, a connector and a flow item make their parts through one of their own.
TEST_F(FlowElementsTest, FlowElementsMadeWithoutAFactoryMakeTheirOwn) {
  auto flow = SentenceFlow();
  Canvas canvas(400, 100);
  ComPtr<IZGraphicObject> connector, item;
  ASSERT_HR(S_OK, CreateFlowConnectorWith(nullptr, canvas.dc(), {20, 20, 300, 80}, flow->AsDgm(), false,
                                          kFlowConnectorFlags, connector.Out()));
  auto* made = static_cast<zelvo::zgraphic::CZFlowConnector*>(connector.Get());
  ASSERT_TRUE(made->line());
  EXPECT_EQ(Text(LinePoints(connector.Get())), "(20,20)(20,80)(300,80)");
  LONG labels = 0;
  made->labels()->get_Count(&labels);
  EXPECT_EQ(labels, 1);
  ASSERT_HR(S_OK, CreateFlowItemWith(nullptr, canvas.dc(), 1, {10, 10, 390, 40}, flow->AsDgm(), false, 0x2,
                                     item.Out()));
  auto* sentence = static_cast<CZFlowItem*>(item.Get());
  LONG texts = 0, objects = 0;
  sentence->texts()->get_Count(&texts);
  sentence->objects()->get_Count(&objects);
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(objects, 2);
  EXPECT_HR(S_OK, DrawClean(connector.Get(), canvas.dc()));
  EXPECT_HR(S_OK, DrawClean(item.Get(), canvas.dc()));
}

// Coordinates at the ends of the integer range, given to the makers directly (the factory
// clamps what it is given, but callers of the makers may not): lines, heads, connectors and
// items hold their geometry within the coordinate range, and draw and answer hit tests.
TEST_F(FlowElementsTest, FlowElementsMadeWithExtremeCoordinatesStayWithinTheRange) {
  using zelvo::zgraphic::kCoordinateLimit;
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  // The farthest an element reaches from the clamped coordinates it was given.
  constexpr int64_t kReach = int64_t{kCoordinateLimit} + 64;
  const auto within = [&](const RECT& r) {
    for (LONG edge : {r.left, r.top, r.right, r.bottom}) {
      if (edge < -kReach || edge > kReach) return false;
    }
    return true;
  };
  const RECT rects[] = {
      {kMin, kMin, kMin, kMin}, {kMax, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax},
      {kMax, kMax, kMin, kMin}, {kMin, 10, kMax, 10},     {10, kMax, 10, kMin},
  };
  const POINT points[] = {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {0, 0}, {10, 10}};
  auto flow = SentenceFlow();
  flow->width_line = zlvDgmFlowWidthFive;
  flow->end_arrow = zlvDgmFlowArrowBold;
  flow->begin_arrow = zlvDgmFlowArrowCircle;

  using Make = std::function<HRESULT(const RECT&, IZGraphicObject**)>;
  struct Maker {
    const char* name;
    Make make;
  } makers[] = {
      {"line",
       [&](const RECT& r, IZGraphicObject** out) {
         ComPtr<IZPointList> list;
         HRESULT hr = CreatePointList(list.Out());
         if (FAILED(hr)) return hr;
         for (POINT p : {POINT{r.left, r.top}, POINT{r.right, r.top}, POINT{r.right, r.bottom}}) {
           hr = list->Add(p.x, p.y);
           if (FAILED(hr)) return hr;
         }
         return zelvo::zgraphic::CreatePolylineElement(nullptr, list.Get(), flow->AsDgm(), kFlowConnectorFlags,
                                                       out);
       }},
      {"end arrow",
       [&](const RECT& r, IZGraphicObject** out) {
         return zelvo::zgraphic::CreateArrowHead({r.left, r.top}, flow->AsDgm(),
                                                 zelvo::zgraphic::kDirectionRight, true, out);
       }},
      {"begin arrow",
       [&](const RECT& r, IZGraphicObject** out) {
         return zelvo::zgraphic::CreateArrowHead({r.right, r.bottom}, flow->AsDgm(),
                                                 zelvo::zgraphic::kDirectionDown, false, out);
       }},
      {"connector",
       [&](const RECT& r, IZGraphicObject** out) {
         return CreateFlowConnectorWith(recorder_.Get(), dc_, r, flow->AsDgm(), false, kFlowConnectorFlags, out);
       }},
      {"item",
       [&](const RECT& r, IZGraphicObject** out) {
         return CreateFlowItemWith(recorder_.Get(), dc_, 1, r, flow->AsDgm(), true, 0x2, out);
       }},
  };
  // Parts of another factory may answer rects far out of range (not the integer limits, which
  // the drawing layer's own arithmetic cannot take): the item's sentence still stays in range.
  constexpr LONG kFarOut = 4 * kCoordinateLimit;
  for (std::optional<LONG> object_right : {std::optional<LONG>(), std::optional<LONG>(kFarOut)}) {
    recorder_->object_right = object_right;
    for (const RECT& rect : rects) {
      for (const Maker& maker : makers) {
        SCOPED_TRACE(std::string(maker.name) + " " + Text(rect) + (object_right ? " wide parts" : ""));
        ComPtr<IZGraphicObject> element;
        ASSERT_HR(S_OK, maker.make(rect, element.Out()));
        const RECT held = RectOf(element.Get());
        EXPECT_TRUE(within(held)) << Text(held);
        if (auto* line = dynamic_cast<CZPolyline*>(element.Get())) {
          for (POINT p : line->points()) EXPECT_TRUE(within({p.x, p.y, p.x, p.y})) << Text(p);
        }
        if (auto* item = dynamic_cast<CZFlowItem*>(element.Get())) {
          EXPECT_TRUE(within(item->sentence())) << Text(item->sentence());
        }
        element->put_Selected(VARIANT_TRUE);
        for (LONG mode : {0, 1}) {
          Canvas canvas(40, 40);
          const HRESULT drawn = DrawClean(element.Get(), canvas.dc(), mode);
          EXPECT_TRUE(drawn == S_OK || drawn == S_FALSE) << drawn;
          HDC recording = CreateRecordingDC();
          DrawClean(element.Get(), recording, mode);
          DeleteDC(recording);
        }
        ComPtr<IZHitTest> test;
        ASSERT_HR(S_OK, element->QueryInterface(IidOf<IZHitTest>(), test.OutVoid()));
        for (POINT point : points) {
          ComPtr<IZGraphicObject> hit;
          const HRESULT hr = test->HitTest(&point, 0x7FFFFFFF, hit.Out());
          EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << Text(point);
        }
        for (RECT area : rects) {
          ComPtr<IZGraphicObjects> hits;
          const HRESULT hr = test->HitTestRect(&area, 0x7FFFFFFF, hits.Out());
          EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << Text(area);
        }
      }
    }
  }
  recorder_->object_right.reset();
}

}  // namespace
}  // namespace zgraphic_test
