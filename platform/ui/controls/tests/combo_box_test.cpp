// Combo boxes and extended combo boxes: the messages that answer quietly, the notifications of
// keys, clicks and the drop-down list, owner-drawn items, and what is drawn.
#include "platform/ui/combo_box.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/ui/controls/tests/notice_log.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/zicons.h"

namespace zelvo::ui::testing {
namespace {

using Notices = std::vector<std::string>;

// Drives combo boxes with messages and synthetic input, then compares the answers, the notices the
// parent received and, for owner-drawn items, the pixels. The fixture creates a recording top
// window and a child combo with id 303, then empties the log so that a test sees only what it
// causes itself. Input is queued, so tests pump until idle between acting and reading the log. The
// owner-drawn test builds its own windows instead, because its parent must already answer
// measuring requests while the combo is being created.
struct ComboFixture {
  explicit ComboFixture(DWORD style, const char16_t* cls = WC_COMBOBOXW) : log(&recorder) {
    top = recorder.CreateTop(300, 250);
    // The child id 303 travels in the menu argument and ends the CBN_ lines in the log. The height
    // of 200 covers the dropped list as well as the field.
    combo = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 10, 150, 200, top,
                            reinterpret_cast<HMENU>(303), nullptr, nullptr);
    // Pumping before clearing matters: a notice still queued from creation would otherwise turn up
    // in the test's first Take.
    PumpUntilIdle();
    log.Clear();
  }
  LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessageW(combo, message, wparam, lparam);
  }
  LRESULT Add(const char16_t* text) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  // Asks for the length first and sizes the string to it. CB_ERR is -1, so it is clamped to 0
  // before the cast, which would otherwise ask for a gigantic string. The terminator that
  // CB_GETLBTEXT writes lands on the string's own closing null: "Int" has length 3 and four units
  // of room.
  std::u16string ItemText(int index) {
    std::u16string text(static_cast<size_t>(std::max<LRESULT>(Send(CB_GETLBTEXTLEN, index), 0)), u'\0');
    Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return text;
  }
  // Holds at most 63 characters plus the terminator; a longer text would come back cut.
  std::u16string WindowText() {
    char16_t buffer[64] = {};
    GetWindowTextW(combo, buffer, 64);
    return buffer;
  }

  // Must stay declared before log: members are initialised in declaration order, and log is given
  // this one's address.
  Recorder recorder;
  NoticeLog log;
  HWND top = nullptr;
  HWND combo = nullptr;
};

// The log is read only in the last line, so a single notice from any message sent along the way
// fails the test.
TEST(ComboBoxTest, MessagesAnswerWithoutNotifying) {
  ComboFixture f(CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS);
  for (const char16_t* text : {u"String", u"Int", u"Boolean", u"date", u"Float"}) f.Add(text);
  EXPECT_EQ(f.Send(CB_GETCOUNT), 5);
  // Sorting ignores case. By character code "date" would come last, after "String", because
  // lower-case letters follow the capitals.
  const char16_t* kSorted[] = {u"Boolean", u"date", u"Float", u"Int", u"String"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.ItemText(i), kSorted[i]);
  EXPECT_EQ(f.Send(CB_GETCURSEL), CB_ERR);

  struct Find {
    const char* name;
    UINT message;
    int start;
    const char16_t* text;
    LRESULT expected;
  };
  // A start of -1 searches from the top; any other start is itself looked at last. From 3, "b" is
  // tried on String at 4, then the search wraps and finds Boolean at 0.
  const Find kFinds[] = {
      {"prefix, any case", CB_FINDSTRING, -1, u"in", 3},
      {"exact needs the whole text", CB_FINDSTRINGEXACT, -1, u"in", CB_ERR},
      {"exact, any case", CB_FINDSTRINGEXACT, -1, u"DATE", 1},
      {"after the start, wrapping", CB_FINDSTRING, 3, u"b", 0},
      {"none", CB_FINDSTRING, -1, u"x", CB_ERR},
  };
  for (const Find& c : kFinds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.Send(c.message, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)), c.expected);
  }

  // Finds by prefix like CB_FINDSTRING, but also selects the match, so the index, the current
  // selection and the window text must agree on Float.
  EXPECT_EQ(f.Send(CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"fl")), 2);
  EXPECT_EQ(f.Send(CB_GETCURSEL), 2);
  EXPECT_EQ(f.WindowText(), u"Float");
  EXPECT_EQ(f.Send(CB_SETITEMDATA, 2, 0x1234), TRUE);
  EXPECT_EQ(f.Send(CB_GETITEMDATA, 2), 0x1234);
  EXPECT_EQ(f.Send(CB_GETITEMDATA, 9), CB_ERR);
  // An index past the end is not simply ignored: it removes the selection, so Float at 2 is no
  // longer current afterwards.
  EXPECT_EQ(f.Send(CB_SETCURSEL, 9), CB_ERR);
  EXPECT_EQ(f.Send(CB_GETCURSEL), -1);
  EXPECT_EQ(f.Send(CB_SETCURSEL, 4), 4);
  // The answer is the number of items left, not an index. Removing Boolean moves the selected
  // String from 4 to 3.
  EXPECT_EQ(f.Send(CB_DELETESTRING, 0), 4);  // the selection follows its item
  EXPECT_EQ(f.Send(CB_GETCURSEL), 3);
  // CB_INSERTSTRING bypasses CBS_SORT: the list is now date, Zeta, Float, Int, String.
  EXPECT_EQ(f.Send(CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Zeta")), 1);  // inserted as given
  EXPECT_EQ(f.ItemText(1), u"Zeta");
  // With five items the last valid insert position is 5, so 9 is refused rather than moved to the
  // end.
  EXPECT_EQ(f.Send(CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"far")), CB_ERR);
  EXPECT_EQ(f.Send(CB_SETDROPPEDWIDTH, 300), 300);
  EXPECT_EQ(f.Send(CB_GETDROPPEDWIDTH), 300);
  f.Send(CB_RESETCONTENT);
  EXPECT_EQ(f.Send(CB_GETCOUNT), 0);
  EXPECT_EQ(f.Send(CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(f.log.Take(), Notices{});
}

TEST(ComboBoxTest, KeysClicksAndTheDropDownList) {
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(ComboFixture&)> act;
    Notices expected;
    int selected;
  };
  // The returned closure copies the key list, since the parameter is gone by the time a case runs.
  // Pumping after each press lets the combo finish with one key before the next arrives.
  auto keys = [](std::vector<std::pair<int, WPARAM>> presses) {
    return [presses](ComboFixture&) {
      for (auto [key, held] : presses) {
        SyntheticKeyPress(key, held);
        PumpUntilIdle();
      }
    };
  };
  // Selections count from 0 in 25%, 50%, 75%, 100%, starting at 0. Two Downs end at 2 with a
  // notice for each; End goes to 3, and the Down after it has nowhere to go and stays silent.
  const Case kCases[] = {
      {"arrow on the closed list",
       CBS_DROPDOWNLIST,
       keys({{VK_DOWN, 0}, {VK_DOWN, 0}}),
       {"CBN_SELCHANGE 303", "CBN_SELCHANGE 303"},
       2},
      {"at the end nothing changes",
       CBS_DROPDOWNLIST,
       keys({{VK_END, 0}, {VK_DOWN, 0}}),
       {"CBN_SELCHANGE 303"},
       3},
      {"opened, moved, chosen with Enter",
       CBS_DROPDOWNLIST,
       keys({{VK_F4, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}),
       {"CBN_DROPDOWN 303", "CBN_SELCHANGE 303", "CBN_SELENDOK 303", "CBN_CLOSEUP 303"},
       1},
      {"opened and left with Esc",
       CBS_DROPDOWNLIST,
       keys({{VK_F4, 0}, {VK_ESCAPE, 0}}),
       {"CBN_DROPDOWN 303", "CBN_SELENDCANCEL 303", "CBN_CLOSEUP 303"},
       0},
      {"a click opens, CB_SHOWDROPDOWN closes",
       CBS_DROPDOWNLIST,
       [](ComboFixture& f) {
         SyntheticClick(f.combo, 30, 8);
         PumpUntilIdle();
         // Checked inside the action, because the shared checks after it expect the list to be
         // closed again.
         EXPECT_EQ(f.Send(CB_GETDROPPEDSTATE), TRUE);
         // Closing by message counts as leaving without a choice, so CBN_SELENDCANCEL precedes
         // CBN_CLOSEUP and item 0 stays selected.
         f.Send(CB_SHOWDROPDOWN, FALSE);
       },
       {"CBN_DROPDOWN 303", "CBN_SELENDCANCEL 303", "CBN_CLOSEUP 303"},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComboFixture f(c.style);
    for (const char16_t* text : {u"25%", u"50%", u"75%", u"100%"}) f.Add(text);
    f.Send(CB_SETCURSEL, 0);
    SetFocus(f.combo);
    PumpUntilIdle();
    // The entry "CBN_SELEND" lets both CBN_SELENDOK and CBN_SELENDCANCEL through. Focus notices
    // are left out, as they are not what these cases compare.
    f.log.only = {"CBN_SELCHANGE", "CBN_DROPDOWN", "CBN_CLOSEUP", "CBN_SELEND"};
    f.log.Clear();
    c.act(f);
    PumpUntilIdle();
    // Compares whole lists, so an extra notice or a changed order fails as surely as a missing
    // one.
    EXPECT_EQ(f.log.Take(), c.expected);
    EXPECT_EQ(f.Send(CB_GETCURSEL), c.selected);
    EXPECT_EQ(f.Send(CB_GETDROPPEDSTATE), FALSE);
  }
}

TEST(ComboBoxTest, ParentFillsTheListWhenItDropsDown) {
  ComboFixture f(CBS_DROPDOWNLIST);
  f.log.answer = nullptr;
  // Runs inside the CB_SHOWDROPDOWN call below, while the combo is still opening, so the combo
  // must cope with its items being replaced at that moment. Resetting first keeps repeated
  // openings from piling up items.
  f.recorder.On(WM_COMMAND, [&](HWND, UINT, WPARAM wparam, LPARAM) -> LRESULT {
    if (HIWORD(wparam) == CBN_DROPDOWN) {
      f.Send(CB_RESETCONTENT);
      f.Add(u"Proyecto");
      f.Add(u"Base");
      f.Send(CB_SETCURSEL, 0);
    }
    return 0;
  });
  f.Send(CB_SHOWDROPDOWN, TRUE);
  EXPECT_EQ(f.Send(CB_GETDROPPEDSTATE), TRUE);
  // The list was empty before opening, so a count of 2 shows that the parent's items were taken in
  // before the message returned.
  EXPECT_EQ(f.Send(CB_GETCOUNT), 2);
  f.Send(CB_SHOWDROPDOWN, FALSE);
}

TEST(ComboBoxTest, DestroyedWhileTheListIsOpen) {
  ComboFixture f(CBS_DROPDOWNLIST);
  f.Add(u"uno");
  f.Send(CB_SHOWDROPDOWN, TRUE);
  // Asserted rather than expected: with the list closed, destroying the combo would not exercise
  // the case at all.
  ASSERT_EQ(f.Send(CB_GETDROPPEDSTATE), TRUE);
  EXPECT_TRUE(DestroyWindow(f.combo));
  // Gives messages left over from the open list a chance to run after their combo is gone.
  PumpUntilIdle();
  EXPECT_FALSE(IsWindow(f.combo));
  // SendMessageW to a handle that is no longer a window answers 0.
  EXPECT_EQ(SendMessageW(f.combo, CB_GETDROPPEDSTATE, 0, 0), 0);
}

TEST(ComboBoxTest, EditFieldNotifiesTyping) {
  ComboFixture f(CBS_DROPDOWN | CBS_AUTOHSCROLL);
  f.Add(u"100%");
  SetWindowTextW(f.combo, u"12");
  EXPECT_EQ(f.WindowText(), u"12");
  SetFocus(f.combo);
  // Start and end are packed into the low and high words. (2, 2) is an empty selection behind
  // "12", so the typed 5 is appended to make "125" instead of replacing selected text.
  f.Send(CB_SETEDITSEL, 0, MAKELPARAM(2, 2));
  PumpUntilIdle();
  f.log.Clear();
  SyntheticType(u"5");
  PumpUntilIdle();
  // One character gives exactly one pair, with the update notice before the change notice.
  EXPECT_EQ(f.log.Take(), (Notices{"CBN_EDITUPDATE 303", "CBN_EDITCHANGE 303"}));
  EXPECT_EQ(f.WindowText(), u"125");
  EXPECT_EQ(f.Send(CB_GETCURSEL), CB_ERR);

  // What is typed stays as typed: an item that starts with it neither completes the text nor
  // becomes the selection.
  SetWindowTextW(f.combo, u"");
  PumpUntilIdle();
  // "1" is a prefix of the only item, "100%", so completion or automatic selection would show
  // here.
  SyntheticType(u"1");
  PumpUntilIdle();
  EXPECT_EQ(f.WindowText(), u"1");
  EXPECT_EQ(f.Send(CB_GETCURSEL), CB_ERR);

  // Selecting puts the item's text in the field, also when the selection does not move.
  EXPECT_EQ(f.Send(CB_SETCURSEL, 0), 0);
  EXPECT_EQ(f.WindowText(), u"100%");
  SyntheticType(u"7");
  PumpUntilIdle();
  EXPECT_EQ(f.WindowText(), u"100%7");
  EXPECT_EQ(f.Send(CB_SETCURSEL, 0), 0);
  EXPECT_EQ(f.WindowText(), u"100%");
  // Index -1 clears both selection and field. The answer is CB_ERR although the request was
  // carried out, so it can't be read as a failure.
  EXPECT_EQ(f.Send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
  EXPECT_EQ(f.WindowText(), u"");
}

TEST(ComboBoxTest, OwnerDrawnItemsAreMeasuredAndPaintedByTheParent) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<UINT> measured;  // itemID of each WM_MEASUREITEM
  };
  // The id -1 asks for the selection field's height. Fixed items are measured once, as item 0,
  // however many are added; variable ones are measured one by one, giving 0, 1, 2 for the three
  // added below.
  const Case kCases[] = {
      {"fixed", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, {static_cast<UINT>(-1), 0}},
      {"variable", CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE, {static_cast<UINT>(-1), 0, 1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    std::vector<UINT> measured;
    std::vector<DRAWITEMSTRUCT> drawn;
    // Must be registered before the combo is created, since measuring starts during creation.
    recorder.On(WM_MEASUREITEM, [&](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      EXPECT_EQ(measure->CtlType, ODT_COMBOBOX);
      EXPECT_EQ(measure->CtlID, 329u);
      measured.push_back(measure->itemID);
      measure->itemHeight = 15;
      return TRUE;
    });
    recorder.On(WM_DRAWITEM, [&](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      // Copied because the structure behind lParam lasts only for the message. The copy's hDC must
      // not be used for drawing later.
      drawn.push_back(*draw);
      // A line through the middle, thicker for higher item data (the flow page's width list).
      HPEN pen = CreatePen(PS_SOLID, static_cast<int>(draw->itemData), RGB(200, 0, 0));
      HGDIOBJ old = SelectObject(draw->hDC, pen);
      int y = (draw->rcItem.top + draw->rcItem.bottom) / 2;
      MoveToEx(draw->hDC, draw->rcItem.left + 2, y, nullptr);
      LineTo(draw->hDC, draw->rcItem.right - 2, y);
      // A pen must not be deleted while it is selected into a device context, so the old one goes
      // back first.
      SelectObject(draw->hDC, old);
      DeleteObject(pen);
      return TRUE;
    });
    HWND top = recorder.CreateTop(300, 200);
    HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 120, 150, top,
                                 reinterpret_cast<HMENU>(329), nullptr, nullptr);
    // Without CBS_HASSTRINGS the lParam is kept as the item's data, not read as a text pointer.
    // Items 0, 1, 2 thus hold the line widths 1, 2, 3.
    for (LPARAM width = 1; width <= 3; ++width) SendMessageW(combo, CB_ADDSTRING, 0, width);
    EXPECT_EQ(measured, c.measured);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), 15);
    // An item without a string reports the size of its data as its length.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 1, 0), static_cast<LRESULT>(sizeof(LPARAM)));
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), 3), 2);  // by item data
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    PumpUntilIdle();
    std::string path = UiTestOutputDir() + "/combo_owner_drawn_" + c.name + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(top, path.c_str()));
    ASSERT_FALSE(drawn.empty());
    // The last paint is the field showing item 2. This reference points into drawn, so it is valid
    // only until the vector grows or is cleared.
    const DRAWITEMSTRUCT& field = drawn.back();
    EXPECT_EQ(field.CtlType, ODT_COMBOBOX);
    EXPECT_EQ(field.itemID, 2u);
    EXPECT_EQ(field.itemData, 3u);
    EXPECT_EQ(field.hwndItem, combo);
    EXPECT_TRUE(field.itemState & ODS_COMBOBOXEDIT);
    // The parent's line shows in the selection field.
    RECT window{};
    GetWindowRect(combo, &window);
    POINT origin{window.left, window.top};
    ScreenToClient(top, &origin);
    int red = 0;
    for (int y = origin.y; y < origin.y + 30; ++y)
      for (int x = origin.x; x < origin.x + 60; ++x) red += GetWindowScreenPixel(top, x, y) == RGB(200, 0, 0);
    EXPECT_GT(red, 20) << "see " << path;

    // Open, the list's items are painted by the parent too, as the saved image shows.
    const std::string list_path = UiTestOutputDir() + "/combo_owner_drawn_" + c.name + "_open.png";
    EXPECT_FALSE(SaveComboListPng(combo, list_path.c_str())) << "the list is closed";
    EXPECT_FALSE(SaveComboListPng(top, list_path.c_str())) << "no combo box";
    // Drops the paints made so far, so that what is collected next comes from opening the list.
    drawn.clear();
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    PumpUntilIdle();
    ASSERT_TRUE(SaveComboListPng(combo, list_path.c_str()));
    // A set, because an item may be painted more than once and the order does not matter. Paints
    // of the selection field are skipped, or item 2 could count without being drawn in the list.
    std::set<UINT> items;
    for (const DRAWITEMSTRUCT& draw : drawn) {
      if (!(draw.itemState & ODS_COMBOBOXEDIT)) items.insert(draw.itemID);
    }
    EXPECT_EQ(items, (std::set<UINT>{0, 1, 2})) << "see " << list_path;
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    PumpUntilIdle();
  }
}

TEST(ComboBoxExTest, ItemsWithImagesAndIndentation) {
  ComboFixture f(CBS_DROPDOWNLIST, WC_COMBOBOXEXW);
  f.log.only = {"CBEN_"};
  // The icons get their indices in the order they are added: .prj is 0 and .fld is 1, which the
  // items refer to.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
  ImageList_AddIcon(images, GetZIcon(".prj", TRUE));
  ImageList_AddIcon(images, GetZIcon(".fld", TRUE));
  // The answer is the image list set before, null on this first call.
  EXPECT_EQ(f.Send(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)), 0);
  const char16_t* kPath[] = {u"Raíz", u"Procesos", u"Compras"};
  for (int depth = 0; depth < 3; ++depth) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    // -1 appends, so the returned index equals depth: the list starts empty and grows by one each
    // round.
    item.iItem = -1;
    item.pszText = const_cast<LPWSTR>(kPath[depth]);
    item.iImage = item.iSelectedImage = depth == 0 ? 0 : 1;
    item.iIndent = depth;
    item.lParam = 500 + depth;
    EXPECT_EQ(f.Send(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), depth);
  }
  // The number in a CBEN_ line is the item's index, not the control id seen in the CBN_ lines.
  EXPECT_EQ(f.log.Take(), (Notices{"CBEN_INSERTITEM 0", "CBEN_INSERTITEM 1", "CBEN_INSERTITEM 2"}));
  EXPECT_EQ(f.Send(CB_SETCURSEL, 2), 2);
  EXPECT_EQ(f.WindowText(), u"Compras");
  EXPECT_EQ(f.Send(CB_GETITEMDATA, 1), 501);
  // The control names itself as its combo box, so plain CB_ messages go straight to f.combo.
  EXPECT_EQ(reinterpret_cast<HWND>(f.Send(CBEM_GETCOMBOCONTROL)), f.combo);

  char16_t text[16] = {};
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_LPARAM | CBEIF_IMAGE;
  // Reading needs a caller's buffer and its size. With item 2 selected, the field returns that
  // item's values: indent 2, data 502 and image 1.
  item.iItem = -1;  // the selection field
  item.pszText = text;
  item.cchTextMax = 16;
  ASSERT_TRUE(f.Send(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(std::u16string(text), u"Compras");
  EXPECT_EQ(item.iIndent, 2);
  EXPECT_EQ(item.lParam, 502);
  EXPECT_EQ(item.iImage, 1);

  f.Send(CB_SHOWDROPDOWN, TRUE);
  PumpUntilIdle();
  std::string path = UiTestOutputDir() + "/combo_ex.png";
  EXPECT_TRUE(SaveWindowScreenPng(f.top, path.c_str()));
  f.Send(CB_SHOWDROPDOWN, FALSE);

  f.Send(CB_RESETCONTENT);
  EXPECT_EQ(f.log.Take(), (Notices{"CBEN_DELETEITEM 0", "CBEN_DELETEITEM 1", "CBEN_DELETEITEM 2"}));
  EXPECT_EQ(f.Send(CB_GETCOUNT), 0);
  // The window goes before the image list it draws from. Both icons must still be there, and
  // destroying the list remains the caller's job.
  DestroyWindow(f.combo);
  EXPECT_EQ(ImageList_GetImageCount(images), 2);  // the caller's image list stays
  ImageList_Destroy(images);
}

}  // namespace
}  // namespace zelvo::ui::testing
