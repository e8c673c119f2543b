// The program's resource file holds what the program asks for by identifier, and each toolbar
// has a button strip with one image per button.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/src/main_frame.h"
#include "platform/sys/module.h"
#include "platform/ui/icons.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"

namespace zelvo::desktop {
namespace {

HINSTANCE Program() { return ::GetModuleHandle(nullptr); }

TEST(ResourcesTest, TheProgramsMenusAcceleratorsAndDialogAreThere) {
  for (UINT id : {117u, 118u, 119u, 301u}) {
    SCOPED_TRACE(id);
    HMENU menu = ::LoadMenuW(Program(), MAKEINTRESOURCE(id));
    ASSERT_NE(menu, nullptr);
    ::DestroyMenu(menu);
  }
  HACCEL accelerators = ::LoadAcceleratorsW(Program(), MAKEINTRESOURCE(118));
  ASSERT_NE(accelerators, nullptr);
  ::DestroyAcceleratorTable(accelerators);
  DialogResource url;
  EXPECT_TRUE(url.Load(Program(), MAKEINTRESOURCE(IDD_URL)));
}

TEST(ResourcesTest, TheStringsTheProgramFormatsAreThere) {
  struct Case {
    UINT id;
    const char16_t* expected;  // null: any non-empty text
  };
  const Case kCases[] = {{57344, u"ZELVO Darlix"}, {100, nullptr}, {101, nullptr}, {102, nullptr},
                         {103, nullptr},           {104, nullptr}, {502, nullptr}, {503, nullptr},
                         {550, nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    std::u16string text;
    ASSERT_TRUE(LoadStringText(Program(), c.id, &text));
    if (c.expected) {
      EXPECT_EQ(text, c.expected);
    } else {
      EXPECT_FALSE(text.empty());
    }
  }
}

TEST(ResourcesTest, EveryToolbarHasAStripWithAnImagePerButton) {
  for (UINT id : {116u, 300u, 303u, 304u, 305u, 306u}) {
    SCOPED_TRACE(id);
    ToolbarResource toolbar;
    ASSERT_TRUE(LoadToolbarResource(Program(), MAKEINTRESOURCE(id), &toolbar));
    int buttons = 0;
    for (WORD button : toolbar.ids) buttons += button != 0;
    HBITMAP strip = ::LoadBitmapW(Program(), MAKEINTRESOURCE(id));
    ASSERT_NE(strip, nullptr);
    BITMAP info{};
    ::GetObjectW(strip, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, buttons * toolbar.image_width);
    EXPECT_EQ(info.bmHeight, toolbar.image_height);
    ::DeleteObject(strip);
  }
  HBITMAP splash = ::LoadBitmapW(Program(), MAKEINTRESOURCE(IDB_SPLASH));
  ASSERT_NE(splash, nullptr);
  ::DeleteObject(splash);
}

}  // namespace
}  // namespace zelvo::desktop
