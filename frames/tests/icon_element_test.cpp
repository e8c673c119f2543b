// Icon elements: their size, the class icon and overlays they take when made, and how they
// draw selected, greyed and printed.
#include "frames/tests/node_test_support.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/ui/zicons.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"

namespace zgraphic_test {
namespace {

constexpr LONG kSmall = 0x8000000;
constexpr LONG kBorder = 0x10000000;

ComPtr<IZGraphicObject> MakeIcon(IZGraphicFactory* factory, POINT at, IZDgmObject* object, LONG flags,
                                 HICON icon = nullptr) {
  ComPtr<IZGraphicObject> element;
  EXPECT_HR(S_OK, factory->CreateIcon(icon, &at, object, flags, element.Out()));
  return element;
}

TEST_F(FramesTest, IconsTakeTheirSizeAndOverlaysFromTheFlagsAndObject) {
  // clang-format off
  struct Case {
    const char* name;
    LONG flags;
    bool locked;
    Edges rect;
    std::vector<std::vector<long long>> overlays;  // DrawIconEx x, y, cx, cy, flags
  } cases[] = {
      {"large, plain", 0, false, {10, 20, 42, 52}, {}},
      {"large with the border", kBorder, false, {10, 20, 42, 52}, {{10, 20, 32, 32, DI_NORMAL}}},
      {"small never gets the border", kSmall | kBorder, false, {10, 20, 26, 36}, {}},
      {"small and locked", kSmall, true, {10, 20, 26, 36}, {{10, 20, 16, 16, DI_NORMAL}}},
      {"border and lock", kBorder, true, {10, 20, 42, 52}, {{10, 20, 32, 32, DI_NORMAL}, {10, 20, 32, 32, DI_NORMAL}}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->is_locked = c.locked;
    auto icon = MakeIcon(factory_.Get(), {10, 20}, object->AsDgm(), c.flags);
    ASSERT_TRUE(icon);
    EXPECT_EQ(EdgesOf(icon.Get()), c.rect);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(icon.Get(), recording.dc(), 0), S_OK);
    EXPECT_EQ(recording.Args({"ImageList_DrawEx"}).size(), 1u);
    EXPECT_EQ(recording.Args({"DrawIconEx"}), c.overlays);
  }
}

TEST_F(FramesTest, IconsBlendWhenSelectedOrGreyedButNotWhenPrinting) {
  // clang-format off
  struct Case {
    const char* name;
    bool selected;
    SHORT hidden_level;
    LONG mode;
    long long style;
  } cases[] = {
      {"plain", false, 0, 0, ILD_NORMAL},
      {"selected", true, 0, 0, ILD_BLEND50},
      {"greyed", false, 1, 0, ILD_BLEND25},
      {"selected and greyed", true, 1, 0, ILD_BLEND50},
      {"selected, printing", true, 0, 1, ILD_NORMAL},
      {"greyed, printing", false, 1, 1, ILD_NORMAL},
  };
  // clang-format on
  Recording recording;
  std::vector<COLORREF> plain_pixels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->hidden_level = c.hidden_level;
    auto icon = MakeIcon(factory_.Get(), {10, 20}, object->AsDgm(), 0x2);
    ASSERT_TRUE(icon);
    icon->put_Selected(c.selected ? VARIANT_TRUE : VARIANT_FALSE);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(icon.Get(), recording.dc(), c.mode), S_OK);
    auto drawn = recording.Args({"ImageList_DrawEx"});
    ASSERT_EQ(drawn.size(), 1u);
    // index 0 at (10, 20), whole image, then the style
    EXPECT_EQ(drawn[0], (std::vector<long long>{0, 10, 20, 0, 0, c.style}));

    // The blends show in the pixels: only the plain styles draw the plain picture.
    Canvas canvas(60, 60);
    EXPECT_EQ(DrawRestoring(icon.Get(), canvas.dc(), c.mode), S_OK);
    canvas.Save(std::string("icon_") + (c.selected ? "selected_" : "") + (c.hidden_level ? "greyed_" : "") +
                (c.mode ? "printing" : "screen"));
    if (plain_pixels.empty()) {
      plain_pixels = canvas.Pixels();
      EXPECT_LT(canvas.Count({10, 20, 42, 52}, RGB(255, 255, 255)), 32 * 32);
    } else {
      EXPECT_EQ(canvas.Pixels() == plain_pixels, c.style == ILD_NORMAL);
    }
  }
}

TEST_F(FramesTest, IconsWithoutAPictureOrOutsideTheClipDrawNothing) {
  Recording recording;
  auto nameless = FakeDgmObject::Make();
  nameless->info->class_text = u"";  // the icon library has no icon for an empty name
  auto none = MakeIcon(factory_.Get(), {10, 20}, nameless->AsDgm(), 0);
  ASSERT_TRUE(none);
  recording.Clear();
  EXPECT_EQ(DrawRestoring(none.Get(), recording.dc(), 0), S_FALSE);
  EXPECT_TRUE(RecordedCalls(recording.dc()).empty());

  auto object = FakeDgmObject::Make();
  object->is_locked = true;
  auto clipped = MakeIcon(factory_.Get(), {10, 20}, object->AsDgm(), kBorder);
  ASSERT_TRUE(clipped);
  EXPECT_TRUE(DrawOutsideTheClip(clipped.Get(), recording).empty());
}

TEST_F(FramesTest, AGivenIconIsDrawnInsteadOfTheClassIcon) {
  auto object = FakeDgmObject::Make();
  object->info_result = E_FAIL;  // not asked when the icon is given
  HICON given = GetZIcon("Locked", FALSE);
  ASSERT_TRUE(given);
  auto with_given = MakeIcon(factory_.Get(), {0, 0}, object->AsDgm(), 0, given);
  ASSERT_TRUE(with_given);
  Canvas drawn(32, 32);
  EXPECT_EQ(DrawRestoring(with_given.Get(), drawn.dc(), 0), S_OK);
  Canvas expected(32, 32);
  DrawIconEx(expected.dc(), 0, 0, given, 32, 32, 0, nullptr, DI_NORMAL);
  EXPECT_TRUE(drawn.Pixels() == expected.Pixels());
}

TEST_F(FramesTest, IconsDrawTheirOverlaysOverTheClassIcon) {
  // The element's pixels are those of the class icon with each overlay drawn over it in turn.
  // clang-format off
  struct Case {
    const char* name;
    LONG flags;
    bool locked;
    std::vector<HICON> overlays;
  } cases[] = {
      {"plain", 0, false, {}},
      {"the border", kBorder, false, {GetZDrawnIcon(ZDrawnIcon::kBorder, FALSE)}},
      {"the border, then the lock", kBorder, true,
       {GetZDrawnIcon(ZDrawnIcon::kBorder, FALSE), GetZIcon("Locked", FALSE)}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->is_locked = c.locked;
    auto icon = MakeIcon(factory_.Get(), {4, 6}, object->AsDgm(), c.flags);
    ASSERT_TRUE(icon);
    Canvas drawn(40, 40);
    EXPECT_EQ(DrawRestoring(icon.Get(), drawn.dc(), 0), S_OK);
    drawn.Save(std::string("icon_overlays_") + std::to_string(c.overlays.size()));

    Canvas expected(40, 40), bare(40, 40);
    HICON class_icon = GetZIcon(Utf16ToUtf8(object->info->class_text).c_str(), FALSE);
    ASSERT_TRUE(class_icon);
    DrawIconEx(bare.dc(), 4, 6, class_icon, 32, 32, 0, nullptr, DI_NORMAL);
    DrawIconEx(expected.dc(), 4, 6, class_icon, 32, 32, 0, nullptr, DI_NORMAL);
    for (HICON overlay : c.overlays) {
      ASSERT_TRUE(overlay);
      DrawIconEx(expected.dc(), 4, 6, overlay, 32, 32, 0, nullptr, DI_NORMAL);
    }
    EXPECT_TRUE(drawn.Pixels() == expected.Pixels());
    // Each overlay shows: the picture is not the bare class icon.
    EXPECT_EQ(drawn.Pixels() == bare.Pixels(), c.overlays.empty());
  }
}

TEST_F(FramesTest, IconsFailWhenTheClassCannotBeRead) {
  // clang-format off
  struct Case {
    const char* name;
    HRESULT info_result;
    HRESULT class_result;
  } cases[] = {
      {"ObjectInfo fails", E_FAIL, S_OK},
      {"ObjectInfo fails otherwise", E_ACCESSDENIED, S_OK},
      {"Class fails", S_OK, E_UNEXPECTED},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = FakeDgmObject::Make();
    object->info_result = c.info_result;
    object->info->class_result = c.class_result;
    POINT at{0, 0};
    ComPtr<IZGraphicObject> icon;
    EXPECT_HR(FAILED(c.info_result) ? c.info_result : c.class_result,
              factory_->CreateIcon(nullptr, &at, object->AsDgm(), 0, icon.Out()));
    EXPECT_FALSE(icon);
  }
}

TEST_F(FramesTest, IconsHitTestTheirRect) {
  auto object = FakeDgmObject::Make();
  auto icon = MakeIcon(factory_.Get(), {10, 20}, object->AsDgm(), 0x2 | kSmall);
  ASSERT_TRUE(icon);
  ComPtr<IZHitTest> hit_test;
  ASSERT_HR(S_OK, icon.As(&hit_test));
  struct Case {
    POINT point;
    LONG mask;
    bool hit;
  } cases[] = {{{10, 20}, 0x2, true}, {{25, 35}, 0x2, true}, {{26, 20}, 0x2, false}, {{12, 22}, 0x8, false}};
  for (const Case& c : cases) {
    POINT point = c.point;
    ComPtr<IZGraphicObject> hit;
    EXPECT_EQ(hit_test->HitTest(&point, c.mask, hit.Out()), c.hit ? S_OK : S_FALSE)
        << point.x << "," << point.y;
    EXPECT_EQ(hit.Get() == icon.Get(), c.hit);
  }
}

/// The sample knowledge base on the stand-in server and a workspace over it.
using LiveIconTest = LiveDiagramTest;

TEST_F(LiveIconTest, ObjectsOfAShortcutClassGetTheShortcutOverlay) {
  // clang-format off
  struct Case {
    const char* key;
    LONG flags;
    std::vector<std::vector<long long>> overlays;
  } cases[] = {
      {"lnk.manual", 0, {{0, 0, 32, 32, DI_NORMAL}}},
      {"lnk.manual", kSmall, {{0, 0, 16, 16, DI_NORMAL}}},
      {"dc.manual", 0, {}},
  };
  // clang-format on
  Recording recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ComPtr<IZObject> live;
    ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(c.key), live.Out()));
    ComPtr<LiveDgmObject> object;
    ASSERT_HR(S_OK, LiveDgmObject::Create(&object, live.Get(), FakeDgmObject::Make().Get()));
    auto icon = MakeIcon(factory_.Get(), {0, 0}, object->AsDgm(), c.flags);
    ASSERT_TRUE(icon);
    recording.Clear();
    EXPECT_EQ(DrawRestoring(icon.Get(), recording.dc(), 0), S_OK);
    EXPECT_EQ(recording.Args({"DrawIconEx"}), c.overlays);
  }
}

// A shortcut's icon is the class icon of the object it links to (not the shortcut class's own
// overlay picture), with the shortcut overlay drawn over it, at both sizes: whether the diagram
// object's Object is the shortcut, or (as a folder lists it) its UserObject is the shortcut and
// its Object the vision it links to.
TEST_F(LiveIconTest, AShortcutShowsTheIconOfTheClassItLinksToUnderTheOverlay) {
  ComPtr<IZObject> link, vision;
  ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("lnk.circuito"), link.Out()));
  ASSERT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId("vis.pedidos"), vision.Out()));
  auto info = FakeDgmObject::Make();
  info->info->class_text = u".lnk";  // the shortcut's object information names its own class
  struct Case {
    const char* name;
    IZObject* object;
    IZObject* user;
  } const kCases[] = {{"the shortcut", link.Get(), nullptr}, {"a folder's entry", vision.Get(), link.Get()}};
  for (const Case& c : kCases) {
    ComPtr<LiveDgmObject> shortcut;
    ASSERT_HR(S_OK, LiveDgmObject::Create(&shortcut, c.object, info.Get()));
    shortcut->user = ComPtr<IZObject>(c.user);
    for (const LONG flags : {LONG{0}, kSmall}) {
      const int size = flags == kSmall ? 16 : 32;
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
      auto icon = MakeIcon(factory_.Get(), {2, 3}, shortcut->AsDgm(), flags);
      ASSERT_TRUE(icon);
      Canvas drawn(40, 40);
      EXPECT_EQ(DrawRestoring(icon.Get(), drawn.dc(), 0), S_OK);
      drawn.Save("icon_shortcut_" + std::to_string(size));

      // The linked object is a vision: its icon, then the shortcut overlay.
      Canvas expected(40, 40), overlay_alone(40, 40);
      HICON vision_icon = GetZIcon(".vis", flags == kSmall);
      HICON overlay = GetZIcon(".lnk", flags == kSmall);
      ASSERT_TRUE(vision_icon && overlay);
      DrawIconEx(expected.dc(), 2, 3, vision_icon, size, size, 0, nullptr, DI_NORMAL);
      DrawIconEx(expected.dc(), 2, 3, overlay, size, size, 0, nullptr, DI_NORMAL);
      DrawIconEx(overlay_alone.dc(), 2, 3, overlay, size, size, 0, nullptr, DI_NORMAL);
      EXPECT_TRUE(drawn.Pixels() == expected.Pixels());
      EXPECT_FALSE(drawn.Pixels() == overlay_alone.Pixels());
    }
  }
}

}  // namespace
}  // namespace zgraphic_test
