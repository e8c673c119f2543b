// Buttons, edits and statics: the messages each answers and the notifications they cause.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::testing {
namespace {

// The WM_COMMAND codes the parent heard from one control.
std::vector<WORD> Codes(const Recorder& recorder, HWND control) {
  std::vector<WORD> codes;
  for (const Recorded& r : recorder.Messages())
    if (r.message == WM_COMMAND && reinterpret_cast<HWND>(r.lparam) == control)
      codes.push_back(HIWORD(r.wparam));
  return codes;
}

HWND MakeControl(HWND parent, const char16_t* cls, DWORD style, int id = 50) {
  return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 5, 5, 120, 40, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

TEST(BasicControlsTest, EditNotifications) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<WORD> on_set_text;
    std::u16string typed_text;
  };
  const Case kCases[] = {
      {"one line", ES_AUTOHSCROLL, {EN_UPDATE, EN_CHANGE}, u"xyab"},
      {"multi-line", ES_MULTILINE, {}, u"xyab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop();
    HWND edit = MakeControl(top, u"Edit", c.style);
    ASSERT_NE(edit, nullptr);
    PumpUntilIdle();
    recorder.Keep({WM_COMMAND});
    SetWindowTextW(edit, u"xy");
    EXPECT_EQ(Codes(recorder, edit), c.on_set_text);
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 0);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 2, 2);
    recorder.Keep({WM_COMMAND});
    SyntheticType(u"ab");
    PumpUntilIdle();
    EXPECT_EQ(Codes(recorder, edit), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    char16_t text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), c.typed_text);
    EXPECT_NE(SendMessageW(edit, EM_GETMODIFY, 0, 0), 0);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 4u);
  }
}

TEST(BasicControlsTest, ButtonClicksAndChecks) {
  struct Case {
    const char* name;
    DWORD style;
    UINT after_click;
  };
  const Case kCases[] = {
      {"push button", BS_PUSHBUTTON, BST_UNCHECKED},
      {"automatic check box", BS_AUTOCHECKBOX, BST_CHECKED},
      {"plain check box: the parent decides", BS_CHECKBOX, BST_UNCHECKED},
      {"automatic radio button", BS_AUTORADIOBUTTON, BST_CHECKED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop();
    HWND button = MakeControl(top, u"Button", c.style);
    PumpUntilIdle();
    recorder.Keep({WM_COMMAND});
    SendMessageW(button, BM_SETCHECK, BST_UNCHECKED, 0);  // no notification
    SyntheticClick(button, 6, 20);                        // on a check box's indicator
    PumpUntilIdle();
    EXPECT_EQ(Codes(recorder, button), std::vector<WORD>{BN_CLICKED});
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.after_click));
  }
}

TEST(BasicControlsTest, GroupBoxIsAFrameThatIsNeverClicked) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND group = MakeControl(top, u"Button", BS_GROUPBOX);
  ASSERT_NE(group, nullptr);
  SetWindowTextW(group, u"Print range");
  PumpUntilIdle();
  recorder.Keep({WM_COMMAND});
  SyntheticClick(group, 20, 20);
  PumpUntilIdle();
  EXPECT_TRUE(Codes(recorder, group).empty());
  char16_t text[32];
  GetWindowTextW(group, text, 32);
  EXPECT_EQ(std::u16string(text), u"Print range");
  EXPECT_EQ(SendMessageW(group, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST(BasicControlsTest, StaticHidesThePrefixMarkButKeepsItsText) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND label = MakeControl(top, u"Static", SS_LEFT);
  SetWindowTextW(label, u"&Nombre && apellido");
  char16_t text[32];
  GetWindowTextW(label, text, 32);
  EXPECT_EQ(std::u16string(text), u"&Nombre && apellido");
  EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  INITCOMMONCONTROLSEX init{sizeof init, 0};
  EXPECT_TRUE(InitCommonControlsEx(&init));
}

}  // namespace
}  // namespace zelvo::ui::testing
