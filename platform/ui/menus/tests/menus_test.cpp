// Menus: menus loaded from resources and built at run time, item states and menu data, the
// menu loop answered by keys, clicks and responders, the owner's notifications in order, a
// popup filled when it opens, and accelerator tables.
#include "platform/ui/menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/resources.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// Tags a popup through its menu data: the owner in EmptyPopupIsFilledWhenItOpens compares against
// it to tell which opening popup to fill, and MenuDataAndInfo uses it as the value to store and
// read back.
constexpr ULONG_PTR kTemplateData = 0x31504D54;  // "TMP1"

// The view menu of the resources: its popup, destroyed with the menu.
class ViewMenu {
 public:
  // The language must be set before the load, since it decides which translation of resource 210
  // is taken; 0x0C0A is Spanish, the language of the texts the tests compare. The popup's handle
  // is borrowed from the menu at position 0.
  ViewMenu() {
    SetThreadUILanguage(0x0C0A);
    menu_ = LoadMenuW(nullptr, MAKEINTRESOURCE(210));
    popup_ = GetSubMenu(menu_, 0);
  }
  // The popup needs no call of its own because destroying a menu destroys the popups it holds.
  // Setting the language back to 0 keeps the Spanish choice from reaching tests that run later on
  // this thread.
  ~ViewMenu() {
    DestroyMenu(menu_);
    SetThreadUILanguage(0);
  }
  HMENU menu() const { return menu_; }
  HMENU popup() const { return popup_; }

 private:
  HMENU menu_;
  HMENU popup_;
};

// The flags say whether the item is a position or a command. The buffer holds 63 characters and
// the terminator, so a longer text would come back cut.
std::u16string ItemText(HMENU menu, UINT item, UINT flags) {
  char16_t text[64];
  GetMenuStringW(menu, item, text, 64, flags);
  return text;
}

TEST(MenusTest, LoadedMenuHasItsItemsAndStates) {
  ViewMenu view;
  ASSERT_NE(view.menu(), nullptr);
  ASSERT_NE(view.popup(), nullptr);
  EXPECT_EQ(GetMenuItemCount(view.menu()), 1);
  EXPECT_EQ(ItemText(view.menu(), 0, MF_BYPOSITION), u"_CtrlPopup_");
  struct Case {
    int position;
    UINT id;
    const char16_t* text;
    UINT state;
  };
  // The id of an item that opens a popup reads as -1, and its state carries the number of items in
  // that popup in the second byte: "&Ver" has five, so 5 << 8 joins MF_POPUP. Separators have id 0
  // and empty text.
  const Case kCases[] = {
      {0, static_cast<UINT>(-1), u"&Ver", MF_POPUP | (5u << 8)},
      {1, 32796, u"&Ordenar", 0},
      {2, 32788, u"Im&primir", MF_GRAYED},
      {3, 0, u"", MF_SEPARATOR},
      {4, 32771, u"&Insertar", 0},
      {5, 32772, u"&Eliminar\tDel", 0},
      {6, 0, u"", MF_SEPARATOR},
      {7, 32775, u"&Propiedades", MF_DEFAULT},
  };
  // An assertion that stops the test, because the loop below reads positions 0 to 7.
  ASSERT_EQ(GetMenuItemCount(view.popup()), 8);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(GetMenuItemID(view.popup(), c.position), c.id);
    EXPECT_EQ(ItemText(view.popup(), c.position, MF_BYPOSITION), c.text);
    // Compared whole instead of masked, so a stray flag on an item fails as surely as a missing
    // one.
    EXPECT_EQ(GetMenuState(view.popup(), c.position, MF_BYPOSITION), c.state);
  }
  // Items of nested popups are found by command.
  EXPECT_EQ(GetMenuState(view.popup(), 32777, MF_BYCOMMAND), MF_CHECKED);
  // The search starts at the bar and goes down two levels: the bar holds the popup, which holds
  // "&Ver", which holds this item.
  EXPECT_EQ(ItemText(view.menu(), 32777, MF_BYCOMMAND), u"Iconos pequeños");
  // Both calls find "&Propiedades"; the second argument decides whether its id (32775) or its
  // position (7) comes back.
  EXPECT_EQ(GetMenuDefaultItem(view.popup(), FALSE, 0), 32775u);
  EXPECT_EQ(GetMenuDefaultItem(view.popup(), TRUE, 0), 7u);
}

TEST(MenusTest, MissingMenuResource) {
  // Cleared first so that the code read afterwards can come from the failed load and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCE(999)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(MenusTest, StatesSetByCommandAsTheViewMenusDo) {
  ViewMenu view;
  struct Case {
    UINT id;
    UINT state;
  };
  // Greyed (1) and the check mark (8) set through the popup for items at any depth.
  const Case kCases[] = {
      {32771, MFS_GRAYED}, {32776, MFS_CHECKED}, {32788, 0}, {32775, MFS_GRAYED | MFS_CHECKED}};
  // Each state is written and read back through separate structures. The new state replaces the
  // old one: 32788 is loaded grayed and reads 0 after the write. 32776 lies in the nested popup,
  // so both calls must search below the popup they are given.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    MENUITEMINFOW info{};
    // The size has to be filled in before each call, since a structure of another size is refused,
    // and fMask names the fields that take part.
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = c.state;
    EXPECT_TRUE(SetMenuItemInfoW(view.popup(), c.id, FALSE, &info));
    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfoW(view.popup(), c.id, FALSE, &read));
    EXPECT_EQ(read.fState, c.state);
  }
  // An item the menu lacks fails quietly.
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  EXPECT_FALSE(SetMenuItemInfoW(view.popup(), 32999, FALSE, &info));
  // The return value is the state before the call, so the first call reports enabled and the
  // second reports the graying the first one did. -1 is kept for an item that does not exist.
  EXPECT_EQ(EnableMenuItem(view.popup(), 32796, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(view.popup(), 32796, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(view.popup(), 32999, MF_BYCOMMAND), -1);
  // Here too the previous state comes back. Flags without MF_CHECKED mean unchecked, so the second
  // call clears the mark while it reports that it was there.
  EXPECT_EQ(CheckMenuItem(view.popup(), 32796, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(view.popup(), 32796, MF_BYCOMMAND), MF_CHECKED);
  // Marks 32778 and clears the others from 32776 to 32778. 32777 is loaded with a check mark, so
  // its cleared state below comes from this call.
  EXPECT_TRUE(CheckMenuRadioItem(view.popup(), 32776, 32778, 32778, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(view.popup(), 32778, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuState(view.popup(), 32777, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST(MenusTest, PopupsBuiltAtRunTime) {
  HMENU menu = CreatePopupMenu();
  // 0xE1 is "á" in the Windows-1252 code page; the A call converts it, and the W call further down
  // reads it back as UTF-16. The hex escape ends at "r", which is no hex digit.
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 150, "Clase \xE1rbol"));  // ANSI text
  ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 151, u"Primero"));
  ASSERT_TRUE(InsertMenuW(menu, 150, MF_BYCOMMAND | MF_STRING, 152, u"Antes de 150"));
  // An unknown command leaves no place to insert before, so the call fails, while a position past
  // the end, as 99 below, appends.
  EXPECT_FALSE(InsertMenuW(menu, 999, MF_BYCOMMAND | MF_STRING, 153, u"x"));
  ASSERT_TRUE(InsertMenuW(menu, 99, MF_BYPOSITION | MF_STRING, 154, u"Al final"));
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_STATE;
  info.wID = 155;
  // The field is a pointer to non-const because the same structure also receives text; for an
  // insertion the text is just read, which lets a literal stand here.
  info.dwTypeData = const_cast<char16_t*>(u"Por info");
  info.dwItemData = 0xABCD;
  info.fState = MFS_GRAYED;
  ASSERT_TRUE(InsertMenuItemW(menu, 1, TRUE, &info));

  // The order step by step: 150, 0 after the appends; 151 goes in front; 152 goes before 150; 154
  // goes last, giving 151, 152, 150, 0, 154; then 155 enters at position 1.
  const UINT kIds[] = {151, 155, 152, 150, 0, 154};
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetMenuItemID(menu, i), kIds[i]) << i;
  EXPECT_EQ(ItemText(menu, 150, MF_BYCOMMAND), u"Clase árbol");
  char ansi[32];
  // The count leaves out the terminator: "Clase " is 6 characters and "árbol" 5, one byte each in
  // this code page.
  EXPECT_EQ(GetMenuStringA(menu, 150, ansi, 32, MF_BYCOMMAND), 11);
  EXPECT_EQ(std::string(ansi), "Clase \xE1rbol");

  // Text cut at the caller's size; the length alone with no buffer.
  MENUITEMINFOW read{};
  read.cbSize = sizeof read;
  read.fMask = MIIM_STRING | MIIM_DATA | MIIM_STATE;
  // dwTypeData is still null from the initialisation, so no text is copied and cch receives the
  // full length, 8 for "Por info".
  EXPECT_TRUE(GetMenuItemInfoW(menu, 155, FALSE, &read));
  EXPECT_EQ(read.cch, 8u);
  EXPECT_EQ(read.dwItemData, 0xABCDu);
  EXPECT_EQ(read.fState, MFS_GRAYED);
  char16_t text[4];
  read.dwTypeData = text;
  // On the way in cch is the buffer size with the terminator, on the way out the number of
  // characters copied: 4 leaves room for "Por", and 3 comes back.
  read.cch = 4;
  EXPECT_TRUE(GetMenuItemInfoW(menu, 155, FALSE, &read));
  EXPECT_EQ(std::u16string(text), u"Por");
  EXPECT_EQ(read.cch, 3u);
  // A structure of the wrong size is refused.
  read.cbSize = 8;
  EXPECT_FALSE(GetMenuItemInfoW(menu, 155, FALSE, &read));
  DestroyMenu(menu);
}

TEST(MenusTest, PopupsBelongToOneMenuAndDieWithIt) {
  HMENU outer = CreatePopupMenu();
  HMENU inner = CreatePopupMenu();
  HMENU innermost = CreatePopupMenu();
  // Builds a chain of three, outer holding inner and inner holding innermost, so the refusals
  // below cover a popup already held, a cycle across two levels and a menu put into itself.
  ASSERT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"Dentro"));
  ASSERT_TRUE(AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(innermost), u"Más"));
  // Neither twice, nor inside itself.
  EXPECT_FALSE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"Otra vez"));
  EXPECT_FALSE(AppendMenuW(innermost, MF_POPUP, reinterpret_cast<UINT_PTR>(outer), u"Ciclo"));
  EXPECT_FALSE(AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"Sí mismo"));

  // RemoveMenu lets the popup go on living; DeleteMenu destroys it.
  ASSERT_TRUE(RemoveMenu(inner, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(innermost));
  // Possible because removal left innermost without a holder. It lands at position 1, after
  // "Dentro", which also shows that the refused appends added nothing to outer.
  ASSERT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(innermost), u"Suelto"));
  ASSERT_TRUE(DeleteMenu(outer, 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(innermost));

  // Inner is still held by outer and dies with it, though it is never destroyed by name; the calls
  // below use its handle as the stale one.
  ASSERT_TRUE(DestroyMenu(outer));
  EXPECT_FALSE(IsMenu(outer));
  EXPECT_FALSE(IsMenu(inner));
  // A stale handle fails every call.
  EXPECT_EQ(GetMenuItemCount(inner), -1);
  EXPECT_FALSE(AppendMenuW(inner, MF_STRING, 1, u"x"));
  EXPECT_FALSE(DestroyMenu(inner));
  // A new menu never takes an old handle.
  HMENU fresh = CreatePopupMenu();
  // If handles were reused, a stale one could come to name an unrelated menu and pass IsMenu;
  // creating a menu right after the destruction tries exactly that.
  EXPECT_NE(fresh, inner);
  EXPECT_FALSE(IsMenu(inner));
  DestroyMenu(fresh);
}

TEST(MenusTest, MenuDataAndInfo) {
  HMENU menu = CreatePopupMenu();
  MENUINFO info{};
  info.cbSize = sizeof info;
  // The mask selects the fields that are stored, and the read below needs the same bits to get
  // them back into its zeroed structure.
  info.fMask = MIM_MENUDATA | MIM_HELPID;
  info.dwMenuData = kTemplateData;
  info.dwContextHelpID = 0x50003;
  ASSERT_TRUE(SetMenuInfo(menu, &info));
  MENUINFO read{};
  read.cbSize = sizeof read;
  read.fMask = MIM_MENUDATA | MIM_HELPID;
  ASSERT_TRUE(GetMenuInfo(menu, &read));
  EXPECT_EQ(read.dwMenuData, kTemplateData);
  EXPECT_EQ(read.dwContextHelpID, 0x50003u);
  // Too small for a MENUINFO; the size is checked before anything is filled in, as with the item
  // structure.
  read.cbSize = 4;
  EXPECT_FALSE(GetMenuInfo(menu, &read));
  DestroyMenu(menu);
}

// ---------------------------------------------------------------------------------------------
// The menu loop.

class MenuLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = recorder_.CreateTop(300, 200);
    // These are the messages the sequence comparisons count. WM_COMMAND is among them so that a
    // command posted when none is expected would show up.
    recorder_.Keep({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_UNINITMENUPOPUP,
                    WM_EXITMENULOOP, WM_COMMAND});
  }
  void TearDown() override {
    // Responders capture locals of the test that set them, so they must not stay registered for
    // the next one. The owner may already be gone, as in OwnerDestroyedEndsTheLoop; DestroyWindow
    // then just fails.
    ClearModalResponders();
    DestroyWindow(owner_);
  }
  // Returns when the menu loop has ended, so keys must be queued or a responder set before the
  // call. With TPM_RETURNCMD the result is the chosen command or 0; without it, it tells whether
  // the call succeeded. TPM_RIGHTBUTTON is added here, so a test of left-button tracking calls
  // TrackPopupMenu itself.
  UINT Track(HMENU popup, UINT flags = TPM_RETURNCMD) {
    return static_cast<UINT>(TrackPopupMenu(popup, flags | TPM_RIGHTBUTTON, 100, 100, 0, owner_, nullptr));
  }

  Recorder recorder_;
  HWND owner_ = nullptr;
};

TEST_F(MenuLoopTest, KeysChooseAndTheOwnerHearsItInOrder) {
  ViewMenu view;
  // Queued before the loop starts and read by it once the popup is open. The first Down selects
  // position 0, since nothing is selected at the start.
  SyntheticKeyPress(VK_DOWN);  // "&Ver"
  SyntheticKeyPress(VK_DOWN);  // "&Ordenar"
  SyntheticKeyPress(VK_RETURN);
  EXPECT_EQ(Track(view.popup()), 32796u);
  // The two WM_MENUSELECT in the middle are the two Down keys. The third, after the popup has
  // closed, tells the owner that the selection is gone, which is how it knows to clear a hint it
  // may be showing.
  EXPECT_EQ(
      recorder_.Names(owner_),
      (std::vector<std::string>{"WM_ENTERMENULOOP", "WM_INITMENU", "WM_INITMENUPOPUP", "WM_MENUSELECT",
                                "WM_MENUSELECT", "WM_UNINITMENUPOPUP", "WM_MENUSELECT", "WM_EXITMENULOOP"}));
  const auto& m = recorder_.Messages();
  EXPECT_EQ(m[1].wparam, reinterpret_cast<WPARAM>(view.popup()));
  EXPECT_EQ(m[2].wparam, reinterpret_cast<WPARAM>(view.popup()));
  // No item opens a tracked popup, so the position in the low word is 0, and so is the high word,
  // which would mark the window menu.
  EXPECT_EQ(m[2].lparam, 0);
  // The popup item is named by its position, a command item by its id.
  EXPECT_EQ(m[3].wparam, MAKEWPARAM(0, MF_POPUP | MF_HILITE));
  EXPECT_EQ(m[4].wparam, MAKEWPARAM(32796, MF_HILITE));
  EXPECT_EQ(m[4].lparam, reinterpret_cast<LPARAM>(view.popup()));
  // 0xFFFF in the flags together with a null menu is the form that means the menu was closed.
  EXPECT_EQ(m[6].wparam, MAKEWPARAM(0, 0xFFFF));
  EXPECT_EQ(m[6].lparam, 0);
  // With TPM_RETURNCMD nothing is posted.
  recorder_.Clear();
  // A posted command would still be waiting in the queue after Track returns, so the queue is
  // emptied before the record is checked.
  PumpUntilIdle();
  EXPECT_TRUE(recorder_.Names(owner_).empty());
}

TEST_F(MenuLoopTest, ChosenCommandIsPostedWithoutReturnCmd) {
  ViewMenu view;
  // A letter that marks a single item chooses it at once, with no Enter needed.
  SyntheticType(u"i");  // "&Insertar" alone has the letter
  // Without TPM_RETURNCMD the 1 means success and is not the command; the command arrives as a
  // posted message, hence the pump below.
  EXPECT_EQ(Track(view.popup(), 0), 1u);
  recorder_.Keep({WM_COMMAND});
  PumpUntilIdle();
  ASSERT_EQ(recorder_.Messages().size(), 1u);
  // A high word of 0 marks a command from a menu; an accelerator puts 1 there, as
  // KeysBecomeCommands checks.
  EXPECT_EQ(recorder_.Messages()[0].wparam, MAKEWPARAM(32771, 0));
  EXPECT_EQ(recorder_.Messages()[0].lparam, 0);
}

TEST_F(MenuLoopTest, WaysOfLeavingWithoutAChoice) {
  ViewMenu view;
  struct Case {
    const char* what;
    std::function<void(HWND popup)> act;
  };
  const Case kCases[] = {
      {"Esc", [](HWND) { SyntheticKeyPress(VK_ESCAPE); }},
      {"a press outside", [&](HWND) { SyntheticClick(owner_, 280, 180); }},
      {"Enter on a grayed item",
       [](HWND) {
         SyntheticType(u"p");  // "Im&primir", grayed: selected, not chosen
         SyntheticKeyPress(VK_RETURN);
       }},
      {"a click on a grayed item, then Esc",
       [&](HWND popup) {
         RECT rect;
         ASSERT_TRUE(GetMenuItemRect(owner_, view.popup(), 2, &rect));
         // GetMenuItemRect answers in screen coordinates, and clicks are given in the popup's own.
         // A RECT is laid out as two POINTs, so both corners are mapped in one call.
         MapWindowPoints(nullptr, popup, reinterpret_cast<POINT*>(&rect), 2);
         // A click on a grayed item leaves the popup open, unlike Enter, so the Esc that follows
         // is what ends the loop.
         SyntheticClick(popup, rect.left + 5, rect.top + 5);
         SyntheticKeyPress(VK_ESCAPE);
       }},
      {"EndMenu", [](HWND) { EndMenu(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // 210 is the resource the popup came from. The responder runs while the loop is active, which
    // lets it act on the open popup window.
    RespondToMenu(210, c.act);
    EXPECT_EQ(Track(view.popup()), 0u);
    ClearModalResponders();
    EXPECT_EQ(ModalDepth(), 0);
  }
  // No popup window is left behind.
  EXPECT_EQ(WindowCount(), 1);
}

TEST_F(MenuLoopTest, ResponderClicksAnItem) {
  ViewMenu view;
  HWND shown = nullptr;
  RespondToMenu(210, [&](HWND popup) {
    shown = popup;
    // Asks the popup window which menu it shows, which ties the window handed to the responder to
    // the menu being tracked.
    EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)), view.popup());
    EXPECT_EQ(ModalDepth(), 1);
    RECT rect;
    ASSERT_TRUE(GetMenuItemRect(owner_, view.popup(), 5, &rect));
    // The middle of item 5, "&Eliminar", in screen coordinates, turned into the popup's own by the
    // next call.
    POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ScreenToClient(popup, &at);
    SyntheticMouseMove(popup, at.x, at.y);
    // The right button chooses here because Track adds TPM_RIGHTBUTTON.
    SyntheticClick(popup, at.x, at.y, VK_RBUTTON);
  });
  EXPECT_EQ(Track(view.popup()), 32772u);
  EXPECT_NE(shown, nullptr);
  EXPECT_FALSE(IsWindow(shown));
}

TEST_F(MenuLoopTest, RightButtonChoosesOnlyWithRightButtonTracking) {
  ViewMenu view;
  RespondToMenu(210, [&](HWND popup) {
    RECT rect;
    ASSERT_TRUE(GetMenuItemRect(owner_, view.popup(), 1, &rect));
    MapWindowPoints(nullptr, popup, reinterpret_cast<POINT*>(&rect), 2);
    SyntheticClick(popup, rect.left + 5, rect.top + 5, VK_RBUTTON);
    // The right click is ignored without TPM_RIGHTBUTTON, so the popup is still open and needs Esc
    // to end the loop.
    SyntheticKeyPress(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenu(view.popup(), TPM_RETURNCMD, 100, 100, 0, owner_, nullptr), 0);
}

TEST_F(MenuLoopTest, NestedPopupByKeyboardAndResponderChoice) {
  ViewMenu view;
  SyntheticKeyPress(VK_DOWN);   // "&Ver"
  SyntheticKeyPress(VK_RIGHT);  // opens it on "Iconos &grandes"
  SyntheticKeyPress(VK_DOWN);   // "Iconos pequeños"
  SyntheticKeyPress(VK_DOWN);   // "Formas"
  SyntheticKeyPress(VK_DOWN);   // the separator is skipped: "Grilla"
  SyntheticKeyPress(VK_RETURN);
  EXPECT_EQ(Track(view.popup()), 32779u);
  // Two popups opened and closed, the inner one first.
  std::vector<HMENU> opened, closed;
  // Sorted into two lists in order of arrival, so that nesting can be checked: the popups must
  // close in the reverse of the order in which they opened.
  for (const Recorded& r : recorder_.Messages()) {
    if (r.message == WM_INITMENUPOPUP) opened.push_back(reinterpret_cast<HMENU>(r.wparam));
    if (r.message == WM_UNINITMENUPOPUP) closed.push_back(reinterpret_cast<HMENU>(r.wparam));
  }
  HMENU ver = GetSubMenu(view.popup(), 0);
  EXPECT_EQ(opened, (std::vector<HMENU>{view.popup(), ver}));
  EXPECT_EQ(closed, (std::vector<HMENU>{ver, view.popup()}));

  // Responder 0 answers this popup as well, although it comes from resource 210.
  RespondToMenu(0, [](HWND) { EXPECT_TRUE(ChooseMenuCommand(32775)); });
  EXPECT_EQ(Track(view.popup()), 32775u);
  // A command in a popup that is not open cannot be chosen.
  RespondToMenu(0, [](HWND) {
    EXPECT_FALSE(ChooseMenuCommand(32779));
    EXPECT_FALSE(ChooseMenuCommand(32788));  // grayed
    // Both refusals leave the loop running, so it has to be ended here for Track to return.
    EndMenu();
  });
  EXPECT_EQ(Track(view.popup()), 0u);
}

// Keys as a user presses them, by name: "down", "up", "left", "right", "enter", "esc", "alt",
// or a letter typed.
void PressKeys(const std::string& keys) {
  struct Named {
    const char* name;
    int key;
  };
  static const Named kNames[] = {{"down", VK_DOWN},   {"up", VK_UP},        {"left", VK_LEFT},
                                 {"right", VK_RIGHT}, {"enter", VK_RETURN}, {"esc", VK_ESCAPE},
                                 {"alt", VK_MENU}};
  size_t at = 0;
  while (at < keys.size()) {
    // Words are parted by single spaces. For "down p" the first word ends at 4 and the next starts
    // at 5; no further space is found, so the second runs to the end and the position is set to
    // the length, which stops the loop.
    size_t end = keys.find(' ', at);
    std::string word = keys.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? keys.size() : end + 1;
    const Named* named =
        std::find_if(std::begin(kNames), std::end(kNames), [&](const Named& n) { return word == n.name; });
    if (named != std::end(kNames)) {
      SyntheticKeyPress(named->key);
    } else {
      // Widens byte by byte, which is right for ASCII letters. A word missing from the table ends
      // up here and is typed.
      std::u16string letter(word.begin(), word.end());
      SyntheticType(letter.c_str());
    }
  }
}

// The popup of a menu bar's title: the keyboard passes over grayed items, and Left, Right and
// Esc on the popup itself hand the keyboard back to the bar.
TEST_F(MenuLoopTest, MenuBarPopupKeys) {
  ViewMenu view;
  struct Case {
    const char* keys;
    // True opens the popup with its first item selected, as from the keyboard. The same "down down
    // enter" then gives 32771, since it starts on "&Ver"; with false the first Down goes to "&Ver"
    // and the result is 32796.
    bool select_first;
    UINT command;
    MenuBarExit exit;
  };
  // In "down down up enter" the selection goes from position 0 to 1, then past the grayed 2 and
  // the separator 3 to 4, and Up passes the same two back to 1, command 32796. "up enter" wraps
  // from 0 to 7. In "x esc" no item is marked with "x", so the letter does nothing.
  const Case kCases[] = {
      // Opened from the keyboard on "&Ver", whose popup Enter opens on its first item.
      {"enter enter", true, 32776, MenuBarExit::kOther},
      // "Im&primir" is grayed: passed over, as the separator is.
      {"down down enter", true, 32771, MenuBarExit::kOther},
      {"down down up enter", true, 32796, MenuBarExit::kOther},
      {"up enter", true, 32775, MenuBarExit::kOther},
      // The letter of a grayed item does not count: "&Propiedades" alone has "p".
      {"p", true, 32775, MenuBarExit::kOther},
      {"x esc", true, 0, MenuBarExit::kEscape},
      // Opened by the mouse: nothing selected until a key moves.
      {"down down enter", false, 32796, MenuBarExit::kOther},
      {"right", false, 0, MenuBarExit::kNext},
      {"left", true, 0, MenuBarExit::kPrevious},
      {"down right", true, 0, MenuBarExit::kNext},
      // Right opens "&Ver" on "Iconos &grandes"; Right there opens nothing.
      {"right right", true, 0, MenuBarExit::kNext},
      // Left closes the inner popup first; Esc then leaves the first.
      {"right left left", true, 0, MenuBarExit::kPrevious},
      {"right esc esc", true, 0, MenuBarExit::kEscape},
      {"alt", true, 0, MenuBarExit::kOther},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.keys) + (c.select_first ? " (keyboard)" : " (mouse)"));
    PressKeys(c.keys);
    // Starts as kEscape so that a row expecting another exit fails if the call does not write it.
    MenuBarExit exit = MenuBarExit::kEscape;
    EXPECT_EQ(static_cast<UINT>(
                  TrackMenuBarPopup(view.popup(), TPM_RETURNCMD, 100, 100, owner_, c.select_first, &exit)),
              c.command);
    EXPECT_EQ(exit, c.exit);
    // Leaves the queue empty, so nothing from this row reaches the popup of the next one.
    PumpUntilIdle();
  }
  // A plain popup keeps its keyboard: Left and Right on it do nothing, a grayed item's letter
  // selects it.
  PressKeys("left right p enter");
  EXPECT_EQ(Track(view.popup()), 0u) << "Enter on the grayed item closes the popup";
  EXPECT_EQ(ModalDepth(), 0);
}

TEST(MenusTest, MnemonicOfAnItemText) {
  struct Case {
    const char16_t* text;
    char16_t c;
    BOOL marked;
  };
  // A doubled "&" stands for the character itself and marks nothing: in "A&&B &Ver" the "B" is
  // plain and the "V" is marked. Case is ignored, for "ñ" too, text after the tab does not count,
  // and a "&" at the very end marks nothing, not even the terminator.
  const Case kCases[] = {
      {u"&Archivo", u'a', TRUE},
      {u"&Archivo", u'A', TRUE},
      {u"Ar&chivo", u'a', FALSE},
      {u"A&&B &Ver", u'b', FALSE},
      {u"A&&B &Ver", u'v', TRUE},
      {u"&&", u'&', FALSE},
      {u"Dise\u00f1&o", u'O', TRUE},
      {u"&\u00d1and\u00fa", u'\u00f1', TRUE},
      {u"Abrir\t&X", u'x', FALSE},
      {u"Fin&", u'\0', FALSE},
      {u"", u'a', FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + " / " + Utf16ToUtf8(std::u16string(1, c.c)));
    EXPECT_EQ(IsMenuMnemonic(c.text, c.c), c.marked);
  }
  EXPECT_FALSE(IsMenuMnemonic(nullptr, u'a'));
}

TEST_F(MenuLoopTest, EmptyPopupIsFilledWhenItOpens) {
  HMENU menu = CreatePopupMenu();
  HMENU templates = CreatePopupMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(templates), u"Objetos &Plantilla");
  AppendMenuW(menu, MF_STRING, 150, u"Clase");
  MENUINFO info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_MENUDATA;
  info.dwMenuData = kTemplateData;
  SetMenuInfo(templates, &info);
  int fills = 0;
  recorder_.On(WM_INITMENUPOPUP, [&](HWND, UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
    auto popup = reinterpret_cast<HMENU>(wparam);
    MENUINFO data{};
    data.cbSize = sizeof data;
    data.fMask = MIM_MENUDATA;
    GetMenuInfo(popup, &data);
    // The handler hears this message for the outer menu as well, and the data tells the two apart.
    // The count makes the filling happen once: after the first opening there are two items.
    if (data.dwMenuData == kTemplateData && GetMenuItemCount(popup) == 0) {
      EXPECT_EQ(LOWORD(lparam), 0);  // the position of the item that opens it
      ++fills;
      AppendMenuW(popup, MF_STRING, 300, u"Plantilla uno");
      AppendMenuW(popup, MF_STRING, 301, u"Plantilla dos");
    }
    return 0;
  });
  // The first item can be selected because the owner fills the popup before the loop looks for
  // one; Down then moves from 300 to 301.
  SyntheticType(u"p");         // opens "Objetos &Plantilla" on its first item
  SyntheticKeyPress(VK_DOWN);  // "Plantilla dos"
  SyntheticKeyPress(VK_RETURN);
  EXPECT_EQ(Track(menu), 301u);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(GetMenuItemCount(templates), 2);
  // Filled once: the next time it opens it is left alone.
  SyntheticType(u"p");
  SyntheticKeyPress(VK_RETURN);
  EXPECT_EQ(Track(menu), 300u);
  EXPECT_EQ(fills, 1);
  DestroyMenu(menu);
}

// Items the owner adds while the popup is open have no place in it: the keyboard passes them by.
TEST_F(MenuLoopTest, ItemsAddedWhileOpenAreNotReached) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, u"Uno");
  AppendMenuW(menu, MF_STRING, 2, u"Dos");
  HMENU late = CreatePopupMenu();
  AppendMenuW(late, MF_STRING, 3, u"Tres");
  recorder_.On(WM_MENUSELECT, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    // The message comes again for later selection changes, and the count of 2 limits the append to
    // the first. From then on the menu holds the late popup, so the DestroyMenu at the end covers
    // both.
    if (GetMenuItemCount(menu) == 2) AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(late), u"Tarde");
    return 0;
  });
  SyntheticKeyPress(VK_DOWN);   // "Uno"; the owner adds "Tarde"
  SyntheticKeyPress(VK_UP);     // would wrap to "Tarde"
  SyntheticKeyPress(VK_RIGHT);  // and open it
  SyntheticKeyPress(VK_RETURN);
  // The selection neither lands on the added item nor opens its popup, so Enter takes "Uno".
  EXPECT_EQ(Track(menu), 1u);
  DestroyMenu(menu);
}

// An owner that goes away while a popup opens, or while the loop runs, ends the loop.
TEST_F(MenuLoopTest, OwnerDestroyedEndsTheLoop) {
  ViewMenu view;
  // The owner disappears inside its own notification, while the call that sent it is still opening
  // the popup, so the handle has to be checked again once the message returns.
  recorder_.On(WM_INITMENUPOPUP, [](HWND window, UINT, WPARAM, LPARAM) -> LRESULT {
    DestroyWindow(window);
    return 0;
  });
  EXPECT_EQ(Track(view.popup()), 0u);
  EXPECT_FALSE(IsWindow(owner_));
  // Neither the owner nor a popup window remains.
  EXPECT_EQ(WindowCount(), 0);

  owner_ = recorder_.CreateTop(300, 200);
  // Replaces the handler above, which would destroy the new owner in the same way before the loop
  // got to run.
  recorder_.On(WM_INITMENUPOPUP, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  // Posted and not sent, so the close reaches the owner through the running loop; its default
  // handling destroys the window. Capturing this makes the responder use the new owner_.
  RespondToMenu(0, [this](HWND) { PostMessageW(owner_, WM_CLOSE, 0, 0); });
  EXPECT_EQ(Track(view.popup()), 0u);
  EXPECT_FALSE(IsWindow(owner_));
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(MenuLoopTest, NoNotifyTellsTheOwnerNothing) {
  ViewMenu view;
  SyntheticKeyPress(VK_ESCAPE);
  EXPECT_EQ(Track(view.popup(), TPM_RETURNCMD | TPM_NONOTIFY), 0u);
  // The recorder still keeps the whole set chosen in SetUp, so an empty list means that none of
  // those messages came.
  EXPECT_TRUE(recorder_.Names(owner_).empty());
}

TEST_F(MenuLoopTest, OneMenuLoopAtATime) {
  ViewMenu view;
  RespondToMenu(0, [&](HWND) {
    SetLastError(0);
    // Called from a responder, with the outer loop still running; the second call must fail at
    // once and leave the first popup for EndMenu to close.
    EXPECT_FALSE(TrackPopupMenu(view.popup(), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_POPUP_ALREADY_ACTIVE);
    EndMenu();
  });
  EXPECT_EQ(Track(view.popup()), 0u);
  EXPECT_FALSE(TrackPopupMenu(nullptr, TPM_RETURNCMD, 0, 0, 0, owner_, nullptr));
  EXPECT_FALSE(TrackPopupMenu(view.popup(), TPM_RETURNCMD, 0, 0, 0, reinterpret_cast<HWND>(0x7777), nullptr));
  // An empty popup opens nothing.
  HMENU empty = CreatePopupMenu();
  // No key is queued and no responder is set, so the call has to return by itself.
  EXPECT_EQ(Track(empty), 0u);
  DestroyMenu(empty);
}

TEST_F(MenuLoopTest, PopupPlacementFollowsTheAlignment) {
  ViewMenu view;
  struct Case {
    UINT flags;
    int x, y;
    bool right, bottom;  // which edge lies on the point
  };
  const Case kCases[] = {
      {TPM_LEFTALIGN | TPM_TOPALIGN, 400, 300, false, false},
      {TPM_RIGHTALIGN, 400, 300, true, false},
      {TPM_BOTTOMALIGN, 400, 300, false, true},
      {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 400, 300, true, true},
      // Kept on the screen (1920 x 1080).
      {TPM_LEFTALIGN, 1915, 1075, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    RECT placed{};
    RespondToMenu(0, [&](HWND popup) {
      // Read while the popup is open, since its window is gone when TrackPopupMenu returns.
      GetWindowRect(popup, &placed);
      EndMenu();
    });
    TrackPopupMenu(view.popup(), c.flags | TPM_RETURNCMD, c.x, c.y, 0, owner_, nullptr);
    // Tells the four rows whose popup fits at its point from the last one. At 1915, 1075 the popup
    // would run off the screen, so it is moved until its right and bottom edges lie on the
    // screen's edges.
    if (c.x < 1900) {
      EXPECT_EQ(c.right ? placed.right : placed.left, c.x);
      EXPECT_EQ(c.bottom ? placed.bottom : placed.top, c.y);
    } else {
      EXPECT_EQ(placed.right, 1920);
      EXPECT_EQ(placed.bottom, 1080);
    }
    // The responder refers to this pass's rectangle, so it has to go before the next pass begins.
    ClearModalResponders();
  }
}

// What a popup shows: the selected item highlighted, a grayed item, a check mark, the popup
// arrow and the shortcut after the tab.
TEST_F(MenuLoopTest, PopupIsDrawn) {
  ViewMenu view;
  CheckMenuItem(view.popup(), 32771, MF_BYCOMMAND | MF_CHECKED);
  RespondToMenu(210, [&](HWND popup) {
    SyntheticKeyPress(VK_DOWN);
    SyntheticKeyPress(VK_DOWN);
    // The image once the selection moved: taken from inside the loop by a timer.
    SetTimer(owner_, 77, 10, nullptr);
    recorder_.On(WM_TIMER, [popup](HWND window, UINT, WPARAM, LPARAM) -> LRESULT {
      // A window timer repeats until it is killed, and one tick is enough.
      KillTimer(window, 77);
      std::string path = UiTestOutputDir() + "/menu_popup.png";
      EXPECT_TRUE(SaveWindowImagePng(popup, path.c_str()));
      RECT ordenar;
      GetMenuItemRect(nullptr, reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)), 1, &ordenar);
      MapWindowPoints(nullptr, popup, reinterpret_cast<POINT*>(&ordenar), 2);
      // Position 1 is where the two Down keys lead. The pixel is taken 2 in from the item's
      // corner, in the popup's coordinates.
      EXPECT_EQ(GetWindowPixel(popup, ordenar.left + 2, ordenar.top + 2), GetSysColor(COLOR_HIGHLIGHT));
      RECT inserted;
      // Position 3 is the separator, which cannot be selected, so its corner shows the plain menu
      // colour.
      GetMenuItemRect(nullptr, reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)), 3, &inserted);
      MapWindowPoints(nullptr, popup, reinterpret_cast<POINT*>(&inserted), 2);
      EXPECT_EQ(GetWindowPixel(popup, inserted.left + 2, inserted.top + 2), GetSysColor(COLOR_MENU));
      EndMenu();
      return 0;
    });
  });
  EXPECT_EQ(Track(view.popup()), 0u);
}

// A right click or the menu key on a child asks its parent for a context menu, which shows the
// first popup of a menu resource at the point and hears the command chosen.
TEST_F(MenuLoopTest, ContextMenuOfAChild) {
  HWND child = recorder_.CreateChild(owner_, 5, 20, 30, 100, 60);
  std::vector<std::pair<HWND, LPARAM>> asked;
  recorder_.On(WM_CONTEXTMENU, [&](HWND window, UINT, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // The recorder's handler serves both windows. The child's default handling passes the message
    // to its parent with the child still in wparam, which brings it back here for the owner.
    if (window != owner_) return DefWindowProcW(window, WM_CONTEXTMENU, wparam, lparam);
    asked.push_back({reinterpret_cast<HWND>(wparam), lparam});
    // The macros keep the sign, which matters for points left of or above the primary screen.
    POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (lparam == -1) {
      // From the keyboard: five pixels inside the control's corner.
      at = POINT{5, 5};
      ClientToScreen(reinterpret_cast<HWND>(wparam), &at);
    }
    SetThreadUILanguage(0x0C0A);
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCE(210));
    // Without TPM_RETURNCMD the command is posted to the owner, so it arrives after the menu has
    // been destroyed and does not depend on it.
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, owner_, nullptr);
    DestroyMenu(menu);
    SetThreadUILanguage(0);
    return 0;
  });
  std::vector<POINT> corners;
  RespondToMenu(210, [&](HWND popup) {
    RECT placed;
    GetWindowRect(popup, &placed);
    corners.push_back(POINT{placed.left, placed.top});
    EXPECT_TRUE(ChooseMenuCommand(32775));
  });
  SyntheticClick(child, 10, 12, VK_RBUTTON);
  PumpUntilIdle();
  // Key messages go to the window with the focus, so the child needs it before the menu key and
  // Shift+F10 can ask on its behalf.
  SetFocus(child);
  SyntheticKeyPress(VK_APPS);
  PumpUntilIdle();
  SyntheticKeyPress(VK_F10, MK_SHIFT);
  PumpUntilIdle();

  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].first, child);
  // Each coordinate is cut to a word before packing, so a negative one cannot spill into the other
  // half.
  EXPECT_EQ(asked[0].second, MAKELPARAM(static_cast<WORD>(origin.x + 10), static_cast<WORD>(origin.y + 12)));
  EXPECT_EQ(asked[1].second, -1);
  EXPECT_EQ(asked[2].second, -1);
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_EQ(corners[0].x, origin.x + 10);
  EXPECT_EQ(corners[0].y, origin.y + 12);
  EXPECT_EQ(corners[1].x, origin.x + 5);
  EXPECT_EQ(corners[1].y, origin.y + 5);
  std::vector<WPARAM> commands;
  for (const Recorded& r : recorder_.Messages())
    if (r.message == WM_COMMAND) commands.push_back(r.wparam);
  // Parentheses, not braces, make this three copies of the command: one for the click, one for the
  // menu key and one for Shift+F10.
  EXPECT_EQ(commands, (std::vector<WPARAM>(3, MAKEWPARAM(32775, 0))));
}

// ---------------------------------------------------------------------------------------------
// Accelerators.

TEST(AcceleratorsTest, TableFromResources) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCE(100));
  // With no buffer the copy call returns the number of entries, which must match the array below.
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 7);
  ACCEL entries[7];
  ASSERT_EQ(CopyAcceleratorTableW(table, entries, 7), 7);
  EXPECT_EQ(entries[0].fVirt, FVIRTKEY);
  EXPECT_EQ(entries[0].key, VK_DELETE);
  EXPECT_EQ(entries[0].cmd, 32772);
  EXPECT_EQ(entries[1].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(entries[1].key, 'C');
  // Without FVIRTKEY the key is a character code: Ctrl+B produces character 2, as B is the second
  // letter. For the same reason the "x" below is the small letter alone.
  EXPECT_EQ(entries[3].fVirt, 0);
  EXPECT_EQ(entries[3].key, 2);  // "^B"
  EXPECT_EQ(entries[4].key, 'x');
  EXPECT_EQ(entries[5].fVirt, FVIRTKEY | FALT);
  EXPECT_EQ(entries[6].fVirt, FALT);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // The first call ends the handle's life, so a second destruction fails and a copy reports 0
  // entries.
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 0);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCE(101)), nullptr);
}

TEST(AcceleratorsTest, KeysBecomeCommands) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCE(100));
  ASSERT_NE(table, nullptr);
  Recorder recorder;
  HWND window = recorder.CreateTop();
  SetFocus(window);
  struct Case {
    const char* what;
    std::function<void()> keys;
    std::vector<int> commands;
  };
  const Case kCases[] = {
      {"Delete", [] { SyntheticKeyPress(VK_DELETE); }, {32772}},
      {"Ctrl+C", [] { SyntheticKeyPress('C', MK_CONTROL); }, {57634}},
      {"C alone", [] { SyntheticKeyPress('C'); }, {}},
      {"Shift+F5", [] { SyntheticKeyPress(VK_F5, MK_SHIFT); }, {32800}},
      {"F5 alone", [] { SyntheticKeyPress(VK_F5); }, {}},
      {"Ctrl+B makes its character", [] { SyntheticKeyPress('B', MK_CONTROL); }, {32801}},
      {"x typed", [] { SyntheticType(u"x"); }, {32802}},
      {"X typed", [] { SyntheticType(u"X"); }, {}},
      {"Alt+F4", [] { SyntheticKeyPress(VK_F4, MK_ALT); }, {32803}},
      {"F4 alone", [] { SyntheticKeyPress(VK_F4); }, {}},
      {"Alt+Y makes a system character", [] { SyntheticKeyPress('Y', MK_ALT); }, {32804}},
      {"Alt+X is not x", [] { SyntheticKeyPress('X', MK_ALT); }, {}},
      {"Ctrl+Alt+C is not Ctrl+C", [] { SyntheticKeyPress('C', MK_CONTROL | MK_ALT); }, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    recorder.Keep({WM_COMMAND, WM_CHAR});
    c.keys();
    MSG msg;
    // Ends after two empty looks at the queue in a row; a message in between starts the count
    // again, so messages produced by handling others are still picked up.
    for (int idle = 0; idle < 2;) {
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++idle;
        continue;
      }
      idle = 0;
      // A message turned into a command must not go on, or the window would also get the key.
      // TranslateMessage puts character messages into the queue, and they come through this same
      // call, which is how the entries for Ctrl+B, "x" and Alt+Y match.
      if (TranslateAcceleratorW(window, table, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::vector<int> commands;
    for (const Recorded& r : recorder.Messages())
      if (r.message == WM_COMMAND) {
        // 1 in the high word marks a command that came from an accelerator.
        EXPECT_EQ(HIWORD(r.wparam), 1);
        commands.push_back(LOWORD(r.wparam));
      }
    EXPECT_EQ(commands, c.commands);
  }
  DestroyWindow(window);
  DestroyAcceleratorTable(table);
}

TEST(AcceleratorsTest, TablesMadeAtRunTime) {
  // A table needs both entries and a count above 0; either one missing gives null.
  EXPECT_EQ(CreateAcceleratorTableW(nullptr, 1), nullptr);
  ACCEL one{FVIRTKEY | FALT, VK_F4, 9};
  EXPECT_EQ(CreateAcceleratorTableW(&one, 0), nullptr);
  HACCEL table = CreateAcceleratorTableW(&one, 1);
  ASSERT_NE(table, nullptr);
  // Alt comes with the system key messages.
  Recorder recorder;
  HWND window = recorder.CreateTop();
  recorder.Keep({WM_COMMAND});
  // Built by hand, so no key state is involved: bit 29 of lParam says that Alt was down, and the
  // low word is a repeat count of 1.
  MSG alt_f4{window, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1 | (1 << 29)), 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(window, table, &alt_f4), 1);
  MSG f4{window, WM_KEYDOWN, VK_F4, 1, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(window, table, &f4), 0);
  // The command is sent during the translation and not posted, so it is on record without a pump.
  // The single message belongs to the Alt+F4 call; the plain F4 added nothing.
  EXPECT_EQ(recorder.Messages().size(), 1u);
  // Handles of other kinds are not tables.
  EXPECT_EQ(TranslateAcceleratorW(window, reinterpret_cast<HACCEL>(window), &alt_f4), 0);
  DestroyWindow(window);
  DestroyAcceleratorTable(table);
}

}  // namespace
}  // namespace zelvo::ui::testing
