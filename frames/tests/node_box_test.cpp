// Node boxes: where their icon and label go for each style and flag, how they grow to a fitted
// label, what they draw (outline, rounded box, shadow, small-style fill), how they move, and
// the interfaces they answer.
#include <algorithm>
#include <limits>
#include <string>

#include "frames/tests/node_test_support.h"

namespace zgraphic_test {
namespace {

constexpr LONG kSelectable = 0x2;
constexpr LONG kLineCentre = 0x2000;
constexpr LONG kSingleLine = 0x4000;
constexpr LONG kVertical = 0x8000;
constexpr LONG kFit = 0x20000;
constexpr LONG kFitWindow = 0x80000;
constexpr LONG kStyleSmall = 0x100000;
constexpr LONG kStyleShape = 0x400000;
constexpr LONG kOuter = 0x1000000;
constexpr LONG kRound = 0x2000000;
constexpr LONG kShadow = 0x4000000;
constexpr LONG kSmallIcons = 0x8000000;
constexpr LONG kSquare = 0x10000000;
constexpr LONG kNoBackground = 0x20000000;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

ComPtr<IZGraphicObject> MakeBox(IZGraphicFactory* factory, HDC dc, LONG style, RECT rect, IZDgmObject* object,
                                bool with_icons, LONG flags) {
  ComPtr<IZGraphicObject> box;
  EXPECT_HR(S_OK, factory->CreateObject(dc, style, &rect, object, with_icons ? VARIANT_TRUE : VARIANT_FALSE,
                                        flags, box.Out()));
  return box;
}

/// The node's icon (its anchor), or null.
ComPtr<IZGraphicObject> IconOf(IZGraphicObject* box) {
  ComPtr<IZGraphicNode> node;
  EXPECT_HR(S_OK, box->QueryInterface(IidOf<IZGraphicNode>(), node.OutVoid()));
  ComPtr<IZGraphicObject> icon;
  if (node) node->get_Anchor(icon.Out());
  return icon;
}

/// Where the label's text went: the rect of the one DrawText (or ExtTextOut) call of a drawing.
Edges LabelEdges(IZGraphicObject* box, const Recording& recording) {
  recording.Clear();
  box->Draw(recording.dc(), 0);
  for (const RecordedCall& call : recording.Calls({"DrawText", "ExtTextOut"})) {
    // DrawText records its rect first; ExtTextOut its point and options, then its clip rect.
    const size_t first = call.name == "DrawText" ? 0 : 3;
    Edges edges{};
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = static_cast<LONG>(call.args[first + i]);
    return edges;
  }
  ADD_FAILURE() << "no text drawn";
  return {};
}

constexpr Edges kNoIcon{-1, -1, -1, -1};

/// A linked object that only has a rect, to stand for an expander.
class LinkedPart final : public zelvo::zgraphic::GraphicElement<LinkedPart> {
 public:
  static ComPtr<LinkedPart> Make(RECT rect) {
    ComPtr<LinkedPart> part;
    LinkedPart::Create(&part);
    part->core_.rect = rect;
    return part;
  }
  HRESULT STDMETHODCALLTYPE Draw(HDC, LONG) override { return S_OK; }
  IZGraphicObject* AsObject() { return static_cast<IZGraphicObject*>(this); }
};

// On the recording context "Objeto" is 48 wide, "Obj" 24, and a line 18 high.
TEST_F(FramesTest, NodeBoxesPlaceTheirIconAndLabelByStyleAndFlags) {
  // clang-format off
  struct Case {
    const char* name;
    const char16_t* text;
    LONG style;
    bool with_icons;
    LONG flags;
    RECT rect;
    Edges icon, label, node;
  } cases[] = {
      {"large style centres a 32 icon above the text", u"Objeto", 2, false, 0, {0, 0, 100, 80},
       {34, 2, 66, 34}, {0, 36, 100, 80}, {0, 0, 100, 80}},
      {"small style: icon at the top left, text after it", u"Objeto", 1, true, kSmallIcons, {0, 0, 100, 20},
       {2, 0, 18, 16}, {20, 0, 100, 20}, {0, 0, 100, 20}},
      {"small style without icons indents the text", u"Objeto", 1, false, 0, {0, 0, 100, 20},
       kNoIcon, {2, 0, 100, 20}, {0, 0, 100, 20}},
      {"shape style single line: icon centred vertically", u"Objeto", 3, true,
       kSmallIcons | kSingleLine | kLineCentre, {0, 0, 100, 30}, {0, 7, 16, 23}, {18, 0, 100, 30}, {0, 0, 100, 30}},
      {"centred line without single line also centres the icon", u"Objeto", 3, true, kSmallIcons | kLineCentre,
       {0, 0, 100, 30}, {0, 7, 16, 23}, {18, 0, 100, 30}, {0, 0, 100, 30}},
      {"vertical text: icon at the bottom, text above it", u"Objeto", 3, true, kSmallIcons | kVertical,
       {0, 0, 30, 100}, {0, 84, 16, 100}, {0, 0, 30, 82}, {0, 0, 30, 100}},
      {"outer rectangle and box inset the text by 4", u"Objeto", 3, false, kOuter | kRound, {0, 0, 100, 50},
       kNoIcon, {4, 4, 96, 46}, {0, 0, 100, 50}},
      {"the shadow takes 5 right and 4 below", u"Objeto", 3, false, kRound | kShadow, {0, 0, 105, 54}, kNoIcon,
       {2, 2, 98, 48}, {0, 0, 105, 54}},
      {"single line grows right to the label plus the margins", u"Objeto", 3, false,
       kSingleLine | kFit | kOuter | kRound, {0, 0, 200, 30}, kNoIcon, {4, 4, 52, 26}, {0, 0, 56, 30}},
      {"wrapped text grows downward", u"Objeto", 3, false, kFit | kRound, {0, 0, 100, 10}, kNoIcon,
       {2, 2, 98, 20}, {0, 0, 100, 22}},
      {"wrapped text with 0x80000 also takes the label's right", u"Objeto", 3, false, kFitWindow | kRound,
       {0, 0, 30, 10}, kNoIcon, {2, 2, 50, 20}, {0, 0, 52, 22}},
      {"vertical text grows upward", u"Obj", 3, false, kVertical | kSingleLine | kFit, {0, 0, 20, 100}, kNoIcon,
       {0, 76, 20, 100}, {0, 76, 20, 100}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(c.text);
    auto box =
        MakeBox(factory_.Get(), recording.dc(), c.style, c.rect, object->AsDgm(), c.with_icons, c.flags);
    ASSERT_TRUE(box);
    auto icon = IconOf(box.Get());
    EXPECT_EQ(icon ? EdgesOf(icon.Get()) : kNoIcon, c.icon);
    EXPECT_EQ(LabelEdges(box.Get(), recording), c.label);
    EXPECT_EQ(EdgesOf(box.Get()), c.node);
  }
}

TEST_F(FramesTest, NodeBoxesDrawTheirOutlineBoxAndShadow) {
  // The box is the rect less the shadow's room: 100 wide, so corners of diameter 10.
  const RECT rect{10, 10, 115, 74};
  using Args = std::vector<long long>;
  // clang-format off
  struct Case {
    const char* name;
    LONG style;
    LONG flags;
    std::vector<std::pair<std::string, Args>> shapes;
  } cases[] = {
      {"large-icon style, rounded box with shadow", 2, kStyleShape | kRound | kShadow,
       {{"RoundRect", {15, 14, 115, 74, 10, 10}}, {"RoundRect", {10, 10, 110, 70, 10, 10}}}},
      {"rounded box with shadow", 3, kStyleShape | kRound | kShadow,
       {{"RoundRect", {15, 14, 115, 74, 10, 10}}, {"RoundRect", {10, 10, 110, 70, 10, 10}}}},
      {"square corners", 3, kStyleShape | kRound | kShadow | kSquare,
       {{"Rectangle", {15, 14, 115, 74}}, {"Rectangle", {10, 10, 110, 70}}}},
      {"outer rectangle, then the inset box", 3, kOuter | kRound,
       {{"Rectangle", {10, 10, 115, 74}}, {"RoundRect", {12, 12, 113, 72, 10, 10}}}},
      {"no box without its flag", 3, kStyleShape, {}},
      {"no box without the shape style or the outer rectangle", 3, kRound | kShadow, {}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    auto box = MakeBox(factory_.Get(), recording.dc(), c.style, rect, object->AsDgm(), false, c.flags);
    ASSERT_TRUE(box);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(box.Get(), recording.dc(), 0), S_OK);
    std::vector<std::pair<std::string, Args>> shapes;
    for (const RecordedCall& call : recording.Calls({"Rectangle", "RoundRect", "FillRect"})) {
      shapes.emplace_back(call.name, call.args);
    }
    EXPECT_EQ(shapes, c.shapes);
  }

  // The shadow is grey, 5 right and 4 below the box, which keeps the context's white brush.
  Canvas canvas(200, 120);
  auto object = FakeDgmObject::Make();
  auto box =
      MakeBox(factory_.Get(), canvas.dc(), 3, rect, object->AsDgm(), false, kStyleShape | kRound | kShadow);
  ASSERT_TRUE(box);
  EXPECT_EQ(DrawRestoring(box.Get(), canvas.dc(), 0), S_OK);
  canvas.Save("node_box_shadow");
  EXPECT_EQ(canvas.Pixel(112, 40), kGrey);   // right of the box, inside the shadow
  EXPECT_EQ(canvas.Pixel(60, 72), kGrey);    // below the box
  EXPECT_EQ(canvas.Pixel(60, 40), kWhite);   // the box itself
  EXPECT_EQ(canvas.Pixel(60, 10), kBlack);   // its top edge
  EXPECT_EQ(canvas.Pixel(116, 40), kWhite);  // beyond the shadow
}

TEST_F(FramesTest, SmallStyleBoxesFillTheirRectEvenOutsideTheClip) {
  // clang-format off
  struct Case {
    const char* name;
    LONG flags;
    LONG mode;
    bool clipped;
    size_t fills;
  } cases[] = {
      {"small style fills", kStyleSmall, 0, false, 1},
      {"and does so outside the clip", kStyleSmall, 0, true, 1},
      {"but not when printing", kStyleSmall, 1, false, 0},
      {"nor without a background", kStyleSmall | kNoBackground, 0, false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording;
    auto object = FakeDgmObject::Make();
    auto box = MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 30}, object->AsDgm(), false, c.flags);
    ASSERT_TRUE(box);
    if (c.clipped) IntersectClipRect(recording.dc(), 200, 200, 300, 300);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(box.Get(), recording.dc(), c.mode), c.clipped ? S_FALSE : S_OK);
    // The label may fill its own rect; the node fills the whole of its rect.
    const std::vector<long long> whole{10, 10, 110, 30};
    auto fills = recording.Args({"FillRect"});
    EXPECT_EQ(static_cast<size_t>(std::count(fills.begin(), fills.end(), whole)), c.fills);
  }
}

TEST_F(FramesTest, NodeBoxesOutsideTheClipDrawNothing) {
  Recording recording;
  auto object = FakeDgmObject::Make();
  object->project_level = 1;
  auto box = MakeBox(factory_.Get(), recording.dc(), 2, {10, 10, 110, 80}, object->AsDgm(), true,
                     kStyleShape | kOuter | kRound | kShadow);
  ASSERT_TRUE(box);
  EXPECT_TRUE(DrawOutsideTheClip(box.Get(), recording).empty());
}

TEST_F(FramesTest, DrawModesForceTheSelectionForOneDrawing) {
  // A selected box with the context's white brush fills black (inverted), and so do its label
  // (with white text); mode 4098 draws an unselected node so, and mode 1 a selected one plain,
  // icon and label included, each leaving the selection of the box and its parts as it was.
  const RECT rect{10, 10, 190, 60};
  // clang-format off
  struct Case {
    const char* name;
    bool selected;
    LONG mode;
    COLORREF fill, text;
  } cases[] = {
      {"unselected", false, 0, kWhite, kBlack},
      {"selected", true, 0, kBlack, kWhite},
      {"unselected drawn with 4098", false, 4098, kBlack, kWhite},
      {"selected drawn with 1", true, 1, kWhite, kBlack},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(u"HHHH HHHH");
    Canvas canvas(200, 70);
    SetBkMode(canvas.dc(), TRANSPARENT);
    auto box = MakeBox(factory_.Get(), canvas.dc(), 3, rect, object->AsDgm(), true,
                       kSelectable | kSmallIcons | kStyleShape | kRound | kSingleLine | kLineCentre);
    ASSERT_TRUE(box);
    box->put_Selected(c.selected ? VARIANT_TRUE : VARIANT_FALSE);
    auto icon = IconOf(box.Get());
    ASSERT_TRUE(icon);
    EXPECT_EQ(DrawRestoring(box.Get(), canvas.dc(), c.mode), S_OK);
    canvas.Save(std::string("node_box_mode_") + std::to_string(c.mode) + (c.selected ? "_selected" : ""));
    // The label lies right of the 16-pixel icon; "HHHH HHHH" stays left of x = 150.
    const RECT label{32, 14, 150, 56};
    EXPECT_EQ(canvas.Pixel(11, 35), c.fill);
    EXPECT_GT(canvas.Count(label, c.text), 20);
    EXPECT_GT(canvas.Count(label, c.fill), 20);
    // The selection of the box and its parts is what it was.
    EXPECT_EQ(box->get_Selected(nullptr), c.selected ? S_OK : S_FALSE);
    EXPECT_EQ(icon->get_Selected(nullptr), c.selected ? S_OK : S_FALSE);
  }
}

TEST_F(FramesTest, NodeBoxesTakeTheirOwnPenAndBrushColours) {
  const RECT rect{10, 10, 110, 60};
  // clang-format off
  struct Case {
    const char* name;
    SHORT project_level;
    OLE_COLOR fill;  // the layout's FillColor; 0xFFFFFFFF: no layout
    COLORREF edge, inside;
  } cases[] = {
      {"project level 1 outlines in red", 1, 0xFFFFFFFFu, RGB(255, 0, 0), kWhite},
      {"the layout's FillColor fills the box", 0, RGB(0, 128, 0), kBlack, RGB(0, 128, 0)},
      {"both", 1, RGB(0, 128, 0), RGB(255, 0, 0), RGB(0, 128, 0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(u"");
    object->project_level = c.project_level;
    object->has_layout = c.fill != 0xFFFFFFFFu;
    object->fill_color = c.fill;
    Canvas canvas(120, 70);
    auto box = MakeBox(factory_.Get(), canvas.dc(), 3, rect, object->AsDgm(), false, kStyleShape | kRound);
    ASSERT_TRUE(box);
    EXPECT_EQ(DrawRestoring(box.Get(), canvas.dc(), 0), S_OK);
    EXPECT_EQ(canvas.Pixel(60, 10), c.edge);    // the top edge
    EXPECT_EQ(canvas.Pixel(11, 35), c.inside);  // inside the box, left of the label
  }
}

TEST_F(FramesTest, FittedShadowedBoxesKeepTheirLabelInside) {
  // The fitted node keeps the shadow's room (5 right, 4 below) beside the box around its label.
  // clang-format off
  struct Case {
    const char* name;
    const char16_t* text;
    LONG flags;
    RECT rect;
  } cases[] = {
      {"single line grows right", u"Objeto", kSingleLine | kFit, {0, 0, 200, 30}},
      {"single line within an outer rectangle", u"Objeto", kSingleLine | kFit | kOuter, {0, 0, 200, 30}},
      {"wrapped text grows down", u"Objeto", kFit, {0, 0, 100, 10}},
      {"0x80000 grows right and down", u"Objeto", kFitWindow, {0, 0, 30, 10}},
      {"vertical text grows up", u"Obj", kVertical | kSingleLine | kFit, {0, 0, 30, 100}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make(c.text);
    auto box = MakeBox(factory_.Get(), recording.dc(), 3, c.rect, object->AsDgm(), false,
                       kStyleShape | kRound | kShadow | c.flags);
    ASSERT_TRUE(box);
    const Edges label = LabelEdges(box.Get(), recording);
    auto shapes = recording.Args({"RoundRect"});
    ASSERT_EQ(shapes.size(), 2u);  // the shadow, then the box
    const std::vector<long long>& drawn = shapes[1];
    EXPECT_LE(drawn[0] + 2, label[0]);
    EXPECT_LE(drawn[1] + 2, label[1]);
    EXPECT_GE(drawn[2], label[2] + 2);
    EXPECT_GE(drawn[3], label[3] + 2);
    // The shadow stays within the node.
    const Edges node = EdgesOf(box.Get());
    EXPECT_LE(shapes[0][2], node[2]);
    EXPECT_LE(shapes[0][3], node[3]);
  }
}

TEST_F(FramesTest, LinksThatLeadBackToTheirOwnerAreRefused) {
  Recording recording;
  auto object = FakeDgmObject::Make();
  auto make_box = [&] {
    return MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 30}, object->AsDgm(), false, 0);
  };
  auto make_text = [&] {
    RECT rect{10, 40, 110, 60};
    ComPtr<IZGraphicObject> text;
    EXPECT_HR(S_OK,
              factory_->CreateText(recording.dc(), &rect, Bstr(u"Texto").Get(), nullptr, 0x4000, text.Out()));
    return text;
  };
  auto link_of = [](IZGraphicObject* owner) {
    ComPtr<IZGraphicLink> link;
    EXPECT_HR(S_OK, owner->QueryInterface(IidOf<IZGraphicLink>(), link.OutVoid()));
    return link;
  };
  // chain[i] links to chain[i + 1]; then the last is asked to link to the first.
  // clang-format off
  struct Case {
    const char* name;
    std::vector<bool> boxes;  // per element: a node box, else a text element
    HRESULT closing;
  } cases[] = {
      {"a node box linked to itself", {true}, E_INVALIDARG},
      {"a text element linked to itself", {false}, E_INVALIDARG},
      {"two node boxes", {true, true}, E_INVALIDARG},
      {"a node box and a text element", {true, false}, E_INVALIDARG},
      {"three elements", {false, true, false}, E_INVALIDARG},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ComPtr<IZGraphicObject>> chain;
    for (bool box : c.boxes) chain.push_back(box ? make_box() : make_text());
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      ASSERT_HR(S_OK, link_of(chain[i].Get())->putref_Link(chain[i + 1].Get()));
    }
    ComPtr<IZGraphicLink> last = link_of(chain.back().Get());
    ASSERT_HR(c.closing, last->putref_Link(chain.front().Get()));
    ComPtr<IZGraphicObject> linked;
    EXPECT_EQ(last->get_Link(linked.Out()), S_FALSE);
    // Drawing and moving the chain come to an end.
    EXPECT_EQ(DrawRestoring(chain.front().Get(), recording.dc(), 0), S_OK);
    RECT moved{20, 20, 120, 40};
    EXPECT_HR(S_OK, chain.front()->SetRect(&moved));
    // The chain can still be ended with another element, and cleared.
    auto other = make_text();
    EXPECT_HR(S_OK, last->putref_Link(other.Get()));
    EXPECT_HR(S_OK, last->putref_Link(nullptr));
  }

  // A chain longer than any expander's is refused as if it looped.
  std::vector<ComPtr<IZGraphicObject>> long_chain;
  for (int i = 0; i < 65; ++i) long_chain.push_back(make_text());
  for (size_t i = 0; i + 1 < long_chain.size(); ++i) {
    ASSERT_HR(S_OK, link_of(long_chain[i + 1].Get())->putref_Link(long_chain[i].Get()));
  }
  auto box = make_box();
  EXPECT_HR(E_INVALIDARG, link_of(box.Get())->putref_Link(long_chain.back().Get()));
  EXPECT_HR(S_OK, link_of(box.Get())->putref_Link(long_chain[10].Get()));
}

TEST_F(FramesTest, NodeBoxesAtTheEdgesOfTheIntegerRangeStayInRange) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();  // also the unset coordinate
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  constexpr LONG kLimit = 1 << 28;
  // clang-format off
  struct Case {
    const char* name;
    RECT made;   // through the factory
    RECT given;  // then through SetRect
    Edges node;
    bool visible;  // on the recording context, which starts at (0, 0)
  } cases[] = {
      {"made unset, moved home", {kMin, kMin, kMin, kMin}, {0, 0, 100, 50}, {0, 0, kLimit, kLimit}, true},
      {"made whole, moved home", {kMin, kMin, kMax, kMax}, {0, 0, 100, 50}, {0, 0, kLimit, kLimit}, true},
      {"moved to the unset corner", {0, 0, 100, 50}, {kMin, kMin, 100, 50},
       {-kLimit, -kLimit, 100 - kLimit, 50 - kLimit}, false},
      {"moved to the far corner", {0, 0, 100, 50}, {kMax, kMax, kMax, kMax}, {kLimit, kLimit, kLimit, kLimit}, false},
      {"stretched both ways", {0, 0, 100, 50}, {kMin, kMin, kMax, kMax}, {-kLimit, -kLimit, 0, 0}, false},
      {"made at the far corner, moved to the near one", {kMax, kMax, kMax, kMax}, {kMin, kMin, kMin, kMin},
       {-kLimit, -kLimit, -kLimit, -kLimit}, false},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->project_level = 1;  // own colours: pens and brushes are made
    auto box =
        MakeBox(factory_.Get(), recording.dc(), 3, c.made, object->AsDgm(), true,
                kSelectable | kSmallIcons | kStyleShape | kOuter | kRound | kShadow | kSingleLine | kFit);
    ASSERT_TRUE(box);
    auto expander = LinkedPart::Make({kMin, 0, kMax, 9});
    ComPtr<IZGraphicLink> link;
    ASSERT_HR(S_OK, box.As(&link));
    ASSERT_HR(S_OK, link->putref_Link(expander->AsObject()));
    RECT given = c.given;
    ASSERT_HR(S_OK, box->SetRect(&given));
    EXPECT_EQ(EdgesOf(box.Get()), c.node);
    auto icon = IconOf(box.Get());
    ASSERT_TRUE(icon);
    for (IZGraphicObject* part : {icon.Get(), expander->AsObject()}) {
      for (LONG edge : EdgesOf(part)) {
        EXPECT_GE(edge, -kLimit);
        EXPECT_LE(edge, kLimit);
      }
    }
    recording.Clear();
    EXPECT_EQ(DrawRestoring(box.Get(), recording.dc(), 0), c.visible ? S_OK : S_FALSE);
    // What is drawn lies near the node (the shadow reaches a few units beyond it).
    for (const auto& args : recording.Args({"Rectangle", "RoundRect", "DrawText"})) {
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_GE(args[i], -kLimit - 8);
        EXPECT_LE(args[i], kLimit + 8);
      }
    }
    ComPtr<IZHitTest> hit_test;
    ASSERT_HR(S_OK, box.As(&hit_test));
    for (POINT point : {POINT{kMin, kMin}, POINT{kMax, kMax}, POINT{c.node[0], c.node[1]}}) {
      ComPtr<IZGraphicObject> hit;
      const bool inside =
          point.x >= c.node[0] && point.x < c.node[2] && point.y >= c.node[1] && point.y < c.node[3];
      EXPECT_EQ(hit_test->HitTest(&point, kSelectable, hit.Out()), inside ? S_OK : S_FALSE);
    }
    RECT all{kMin, kMin, kMax, kMax};
    ComPtr<IZGraphicObjects> hits;
    const bool empty = c.node[0] >= c.node[2] || c.node[1] >= c.node[3];
    EXPECT_EQ(hit_test->HitTestRect(&all, kSelectable, hits.Out()), empty ? S_FALSE : S_OK);
  }
}

TEST_F(FramesTest, SetRectMovesTheNodeAndItsPartsWhenTheCornerMoves) {
  // clang-format off
  struct Case {
    const char* name;
    RECT given;
    Edges node;
    LONG parts_dx, parts_dy, parts_dw;  // how the parts move and widen
  } cases[] = {
      {"new left with the old right moves everything 20 right", {30, 10, 110, 60}, {30, 10, 130, 60}, 20, 0, 0},
      {"new top moves everything down", {10, 25, 110, 60}, {10, 25, 110, 75}, 0, 15, 0},
      {"a new right alone resizes the node but leaves its parts", {10, 10, 150, 60}, {10, 10, 150, 60}, 0, 0, 0},
      {"a new corner and right widen the parts as well", {30, 10, 130, 60}, {30, 10, 150, 60}, 20, 0, 20},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    auto box = MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 60}, object->AsDgm(), true,
                       kSmallIcons | kStyleShape | kRound);
    ASSERT_TRUE(box);
    ComPtr<IZGraphicLink> link;
    ASSERT_HR(S_OK, box.As(&link));
    const RECT expander_rect{0, 30, 9, 39};
    auto expander = LinkedPart::Make(expander_rect);
    ASSERT_HR(S_OK, link->putref_Link(expander->AsObject()));
    auto icon = IconOf(box.Get());
    ASSERT_TRUE(icon);
    const Edges icon_before = EdgesOf(icon.Get());
    const Edges label_before = LabelEdges(box.Get(), recording);

    RECT given = c.given;
    ASSERT_HR(S_OK, box->SetRect(&given));
    EXPECT_EQ(EdgesOf(box.Get()), c.node);
    auto moved = [&](Edges e) {
      return Edges{e[0] + c.parts_dx, e[1] + c.parts_dy, e[2] + c.parts_dx + c.parts_dw, e[3] + c.parts_dy};
    };
    EXPECT_EQ(EdgesOf(icon.Get()), moved(icon_before));
    EXPECT_EQ(LabelEdges(box.Get(), recording), moved(label_before));
    EXPECT_EQ(EdgesOf(expander->AsObject()), moved(EdgesOf(expander_rect)));
  }
}

TEST_F(FramesTest, TheBoxOfAMovedNodeMovesWithIt) {
  Recording recording;
  auto object = FakeDgmObject::Make();
  auto box = MakeBox(factory_.Get(), recording.dc(), 3, {10, 10, 115, 74}, object->AsDgm(), false,
                     kStyleShape | kRound | kShadow);
  ASSERT_TRUE(box);
  RECT given{30, 20, 115, 74};
  ASSERT_HR(S_OK, box->SetRect(&given));
  recording.Clear();
  EXPECT_EQ(DrawRestoring(box.Get(), recording.dc(), 0), S_OK);
  EXPECT_EQ(recording.Args({"RoundRect"}),
            (std::vector<std::vector<long long>>{{35, 24, 135, 84, 10, 10}, {30, 20, 130, 80, 10, 10}}));
}

TEST_F(FramesTest, ANodeBoxReadsItsObjectsFactsOnceForItselfAndItsParts) {
  Recording recording;
  auto object = FakeDgmObject::Make(u"Objeto");
  object->hidden_level = 1;
  auto box = MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 30}, object->AsDgm(), true,
                     kSelectable | kSmallIcons);
  ASSERT_TRUE(box);
  EXPECT_EQ(object->hidden_level_reads, 1);
  // What was read once holds for each: the hidden object greys the box and its icon.
  auto icon = IconOf(box.Get());
  ASSERT_TRUE(icon);
  EXPECT_EQ(box->TestFlags(0x1, nullptr), S_OK);
  EXPECT_EQ(icon->TestFlags(0x1, nullptr), S_OK);

  // Elements made afterwards read for themselves: the facts are shared only while a box is made.
  object->hidden_level = 0;
  RECT rect{10, 40, 110, 60};
  ComPtr<IZGraphicObject> label;
  ASSERT_HR(S_OK, factory_->CreateLabel(recording.dc(), &rect, object->AsDgm(), kSingleLine, label.Out()));
  EXPECT_EQ(object->hidden_level_reads, 2);
  EXPECT_EQ(label->TestFlags(0x1, nullptr), S_FALSE);
  auto other = FakeDgmObject::Make(u"Otro");
  auto second = MakeBox(factory_.Get(), recording.dc(), 1, {10, 70, 110, 90}, other->AsDgm(), true, kSmallIcons);
  ASSERT_TRUE(second);
  EXPECT_EQ(other->hidden_level_reads, 1);
  EXPECT_EQ(second->TestFlags(0x1, nullptr), S_FALSE);
}

TEST_F(FramesTest, NodeBoxesAnswerTheirInterfaces) {
  Recording recording;
  auto object = FakeDgmObject::Make();
  auto box = MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 30}, object->AsDgm(), true,
                     kSelectable | kSmallIcons);
  ASSERT_TRUE(box);

  // The inner collection answers IZGraphicObjects, and stays empty.
  ComPtr<IZGraphicObjects> inner;
  ASSERT_HR(S_OK, box->QueryInterface(IidOf<IZGraphicObjects>(), inner.OutVoid()));
  LONG count = -1;
  EXPECT_HR(S_OK, inner->get_Count(&count));
  EXPECT_EQ(count, 0);

  ComPtr<IZInPlaceEdit> edit;
  ASSERT_HR(S_OK, box.As(&edit));
  EXPECT_EQ(edit->BeginEdit(recording.dc()), S_FALSE);
  VARIANT_BOOL editing = VARIANT_TRUE;
  EXPECT_EQ(edit->get_Editing(&editing), S_FALSE);
  EXPECT_EQ(editing, VARIANT_FALSE);
  EXPECT_EQ(edit->EndEdit(), S_OK);

  // Selection passes on to the icon.
  auto icon = IconOf(box.Get());
  ASSERT_TRUE(icon);
  EXPECT_HR(S_OK, box->put_Selected(VARIANT_TRUE));
  EXPECT_EQ(icon->get_Selected(nullptr), S_OK);
  EXPECT_HR(S_OK, box->put_Selected(VARIANT_FALSE));
  EXPECT_EQ(icon->get_Selected(nullptr), S_FALSE);

  ComPtr<IZGraphicNode> node;
  ASSERT_HR(S_OK, box.As(&node));
  EXPECT_EQ(node->get_Anchor(nullptr), E_POINTER);
  auto plain = MakeBox(factory_.Get(), recording.dc(), 1, {10, 10, 110, 30}, object->AsDgm(), false, 0);
  ASSERT_TRUE(plain);
  ASSERT_HR(S_OK, plain.As(&node));
  ComPtr<IZGraphicObject> anchor;
  EXPECT_EQ(node->get_Anchor(anchor.Out()), E_FAIL);
  EXPECT_FALSE(anchor);

  // An icon that cannot be made leaves the node without one; it is still made.
  auto classless = FakeDgmObject::Make();
  classless->info_result = E_FAIL;
  auto iconless = MakeBox(factory_.Get(), recording.dc(), 2, {10, 10, 110, 80}, classless->AsDgm(), true, 0);
  ASSERT_TRUE(iconless);
  EXPECT_FALSE(IconOf(iconless.Get()));

  // A label that cannot be made fails the node.
  ComPtr<LiveDgmObject> textless;
  ASSERT_HR(S_OK, LiveDgmObject::Create(&textless, nullptr, FakeDgmObject::Make().Get()));
  textless->text_result = E_ACCESSDENIED;
  RECT rect{10, 10, 110, 30};
  ComPtr<IZGraphicObject> failed;
  EXPECT_HR(E_ACCESSDENIED, factory_->CreateObject(recording.dc(), 1, &rect, textless->AsDgm(), VARIANT_TRUE,
                                                   0, failed.Out()));
  EXPECT_FALSE(failed);
  ComPtr<IZGraphicObject> label;
  EXPECT_HR(E_ACCESSDENIED, factory_->CreateLabel(recording.dc(), &rect, textless->AsDgm(), 0, label.Out()));
  EXPECT_FALSE(label);

  ComPtr<IZHitTest> hit_test;
  ASSERT_HR(S_OK, box.As(&hit_test));
  POINT inside{50, 20};
  ComPtr<IZGraphicObject> hit;
  EXPECT_EQ(hit_test->HitTest(&inside, kSelectable, hit.Out()), S_OK);
  EXPECT_EQ(hit.Get(), box.Get());
}

TEST_F(FramesTest, NodeBoxPictures) {
  // Each picture is saved and looked at; the checks say what it must show.
  // clang-format off
  struct Case {
    const char* name;
    LONG style;
    LONG flags;
    SHORT project_level;
    SHORT hidden_level;
    bool selected;
    RECT rect;
  } cases[] = {
      {"node_box_style1", 1, kStyleSmall | kSmallIcons | kSingleLine | kLineCentre, 0, 0, false, {10, 10, 190, 30}},
      {"node_box_style2", 2, kStyleShape | kOuter | kRound | kShadow | kSingleLine | kLineCentre | 0x200, 0, 0, false,
       {10, 10, 190, 110}},
      {"node_box_style3", 3, kSmallIcons | kStyleShape | kRound | kShadow | kSingleLine | kLineCentre, 1, 0, false,
       {10, 10, 190, 50}},
      {"node_box_selected", 3, kSelectable | kSmallIcons | kStyleShape | kRound | kSingleLine | kLineCentre, 0, 0, true,
       {10, 10, 190, 50}},
      {"node_box_greyed", 3, kSmallIcons | kStyleShape | kRound | kShadow | kSingleLine | kLineCentre, -1, 1, false,
       {10, 10, 190, 50}},
      {"node_box_square", 3, kSmallIcons | kStyleShape | kOuter | kRound | kShadow | kSquare | kSingleLine | kLineCentre, 0, 0,
       false, {10, 10, 190, 50}},
      {"node_box_fitted_shadow", 3, kSmallIcons | kStyleShape | kRound | kShadow | kSingleLine | kLineCentre | kFit, 0, 0,
       false, {10, 10, 190, 50}},
      {"node_box_vertical", 3, kSmallIcons | kStyleShape | kRound | kVertical | kSingleLine, 0, 0, false,
       {10, 5, 40, 115}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(200, 120);
    SetBkMode(canvas.dc(), TRANSPARENT);
    auto object = FakeDgmObject::Make(u"Proceso de ventas");
    object->project_level = c.project_level;
    object->hidden_level = c.hidden_level;
    auto box = MakeBox(factory_.Get(), canvas.dc(), c.style, c.rect, object->AsDgm(), true, c.flags);
    ASSERT_TRUE(box);
    box->put_Selected(c.selected ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(DrawRestoring(box.Get(), canvas.dc(), 0), S_OK);
    canvas.Save(c.name);
    // Something of the node is drawn in its rect, and nothing outside the rect.
    RECT all{0, 0, 200, 120};
    const LONG area = (c.rect.right - c.rect.left) * (c.rect.bottom - c.rect.top);
    EXPECT_LT(canvas.Count(c.rect, kWhite), area);
    EXPECT_EQ(canvas.Count(all, kWhite) - canvas.Count(c.rect, kWhite), 200 * 120 - area);
  }
}

}  // namespace
}  // namespace zgraphic_test
