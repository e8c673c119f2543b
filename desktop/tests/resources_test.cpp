// The program's resource file holds what the program asks for by identifier, and each toolbar
// has a button strip with one image per button.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "desktop/src/main_frame.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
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

// The letter after the first single "&" of a menu text, in lower case; 0 without one.
char16_t AccessKey(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    const char16_t key = text[i + 1];
    if (key >= u'A' && key <= u'Z') return static_cast<char16_t>(key - u'A' + u'a');
    if (key == u'Á' || key == u'É' || key == u'Í' || key == u'Ó' || key == u'Ú') return static_cast<char16_t>(key + 0x20);
    return key;
  }
  return 0;
}

// Each level of a menu, and the menu bar itself, gives each of its items its own access key: a
// key shared by two items only selects the first of them.
void ExpectUniqueAccessKeys(HMENU menu, const std::u16string& path) {
  std::map<char16_t, std::u16string> seen;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    WCHAR buffer[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    const std::u16string text(buffer);
    if (const char16_t key = AccessKey(text)) {
      const auto [place, added] = seen.emplace(key, text);
      EXPECT_TRUE(added) << "in " << Utf16ToUtf8(path) << ": \"" << Utf16ToUtf8(place->second) << "\" and \""
                         << Utf16ToUtf8(text) << "\" share their access key";
    }
    if (HMENU sub = ::GetSubMenu(menu, i)) ExpectUniqueAccessKeys(sub, path + u" > " + text);
  }
}

TEST(ResourcesTest, EveryMenuLevelGivesEachItemItsOwnAccessKey) {
  EXPECT_EQ(AccessKey(u"Objetos &eliminados"), u'e');
  EXPECT_EQ(AccessKey(u"Guardar && &salir"), u's');
  EXPECT_EQ(AccessKey(u"Sin tecla"), 0);
  for (UINT id : {117u, 118u, 119u, 301u}) {
    SCOPED_TRACE(id);
    HMENU menu = ::LoadMenuW(Program(), MAKEINTRESOURCE(id));
    ASSERT_NE(menu, nullptr);
    ExpectUniqueAccessKeys(menu, u"menu " + Utf8ToUtf16(std::to_string(id)));
    ::DestroyMenu(menu);
  }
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
