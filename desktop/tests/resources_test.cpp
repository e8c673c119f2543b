// The program's resource file holds what the program asks for by identifier, and each toolbar
// has a button strip with one image per button.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// The key a menu text shows after its tab ("Ctrl+G", "Alt+Enter", "F1") as an accelerator
// entry's flags and virtual key; false when the text names a key this reader does not know.
bool ShownKey(const std::u16string& shown, BYTE* flags, WORD* key) {
  *flags = FVIRTKEY;
  *key = 0;
  size_t start = 0;
  while (true) {
    const size_t plus = shown.find(u'+', start);
    const std::u16string part = shown.substr(start, plus == std::u16string::npos ? plus : plus - start);
    if (plus == std::u16string::npos) {
      if (part.size() == 1 && ((part[0] >= u'A' && part[0] <= u'Z') || (part[0] >= u'0' && part[0] <= u'9'))) {
        *key = part[0];
      } else if (part.size() >= 2 && part.size() <= 3 && part[0] == u'F' && part[1] >= u'1' && part[1] <= u'9') {
        const int number = std::stoi(Utf16ToUtf8(part.substr(1)));
        if (number > 24) return false;
        *key = static_cast<WORD>(VK_F1 + number - 1);
      } else if (part == u"Enter" || part == u"Intro") {
        *key = VK_RETURN;
      } else if (part == u"Supr" || part == u"Del") {
        *key = VK_DELETE;
      } else if (part == u"Tab") {
        *key = VK_TAB;
      } else if (part == u"Esc") {
        *key = VK_ESCAPE;
      } else {
        return false;
      }
      return true;
    }
    if (part == u"Ctrl") {
      *flags |= FCONTROL;
    } else if (part == u"Alt") {
      *flags |= FALT;
    } else if (part == u"Shift" || part == u"May\u00fas") {
      *flags |= FSHIFT;
    } else {
      return false;
    }
    start = plus + 1;
  }
}

// The accelerator tables that act in the windows that show a menu: a frame or a document
// template made with a menu takes the accelerators of the same identifier (when the resources
// hold them), and the main frame translates with its own after the active window's. Loaded;
// the caller destroys them.
std::vector<HACCEL> AcceleratorsOfMenu(UINT menu) {
  std::vector<HACCEL> tables;
  if (HACCEL own = ::LoadAcceleratorsW(Program(), MAKEINTRESOURCE(menu))) tables.push_back(own);
  if (menu == IDR_MAINFRAME) return tables;
  if (HACCEL frame = ::LoadAcceleratorsW(Program(), MAKEINTRESOURCE(IDR_MAINFRAME))) tables.push_back(frame);
  return tables;
}

// Each item of a menu that shows a shortcut finds it, bound to the item's own command, in one
// of the tables.
void ExpectShownShortcutsAct(HMENU menu, const std::vector<HACCEL>& tables, const std::u16string& path,
                             int* shown_count) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    WCHAR buffer[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    const std::u16string text(buffer);
    if (HMENU sub = ::GetSubMenu(menu, i)) {
      ExpectShownShortcutsAct(sub, tables, path + u" > " + text, shown_count);
      continue;
    }
    const size_t tab = text.find(u'\t');
    if (tab == std::u16string::npos) continue;
    ++*shown_count;
    const std::u16string shown = text.substr(tab + 1);
    const std::string where = Utf16ToUtf8(path + u" > " + text.substr(0, tab));
    BYTE flags = 0;
    WORD key = 0;
    if (!ShownKey(shown, &flags, &key)) {
      ADD_FAILURE() << where << " shows a key this test cannot read: " << Utf16ToUtf8(shown);
      continue;
    }
    const UINT command = ::GetMenuItemID(menu, i);
    bool found = false;
    for (HACCEL table : tables) {
      std::vector<ACCEL> entries(static_cast<size_t>(::CopyAcceleratorTableW(table, nullptr, 0)));
      ::CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
      for (const ACCEL& entry : entries) {
        // The first entry of the key is the one that acts.
        if ((entry.fVirt & ~FNOINVERT) != flags || entry.key != key) continue;
        found = entry.cmd == command;
        break;
      }
      if (found) break;
    }
    EXPECT_TRUE(found) << where << " shows " << Utf16ToUtf8(shown) << " but no accelerator of its windows gives "
                       << command;
  }
}

TEST(ResourcesTest, EveryShortcutAMenuShowsActsInTheWindowsThatShowIt) {
  BYTE flags = 0;
  WORD key = 0;
  ASSERT_TRUE(ShownKey(u"Alt+Enter", &flags, &key));
  EXPECT_EQ(flags, FVIRTKEY | FALT);
  EXPECT_EQ(key, VK_RETURN);
  ASSERT_TRUE(ShownKey(u"F10", &flags, &key));
  EXPECT_EQ(key, VK_F1 + 9);
  EXPECT_FALSE(ShownKey(u"Ctrl+Flecha", &flags, &key));

  int shown = 0;
  for (UINT id = 1; id <= 0xFFFF; ++id) {
    HMENU menu = ::LoadMenuW(Program(), MAKEINTRESOURCE(id));
    if (!menu) continue;
    SCOPED_TRACE(id);
    const std::vector<HACCEL> tables = AcceleratorsOfMenu(id);
    ExpectShownShortcutsAct(menu, tables, u"menu " + Utf8ToUtf16(std::to_string(id)), &shown);
    for (HACCEL table : tables) ::DestroyAcceleratorTable(table);
    ::DestroyMenu(menu);
  }
  EXPECT_GE(shown, 10);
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
