// Dialogs with data exchange: members shown in the controls when the dialog opens, read back
// on OK, a bad number refused with a message while the dialog stays, Cancel keeping the members.
#include <gtest/gtest.h>

#include "platform/sys/text.h"
#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::framework_testing {
namespace {

class AddressDialog : public CDialog {
 public:
  AddressDialog() : CDialog(kUrlDialog) {}
  std::u16string address = u"http://localhost/";
  int port = 80;
  int secure = 1;
  int max_address = 64;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1000, address);
    DDV_MaxChars(dx, address, max_address);
    DDX_Text(dx, 1001, port);
    DDX_Check(dx, 1002, secure);
  }
};

std::u16string Text(HWND dialog, int id) {
  WCHAR text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return text;
}

using DialogTest = FrameworkTest;

TEST_F(DialogTest, MembersGoToTheControlsAndComeBackOnOk) {
  TestApp app;
  AddressDialog dialog;
  std::u16string shown_address, shown_port;
  UINT shown_check = 0;
  RespondToDialog(static_cast<int>(kUrlDialog), [&](HWND window) {
    shown_address = Text(window, 1000);
    shown_port = Text(window, 1001);
    shown_check = IsDlgButtonChecked(window, 1002);
    SetDlgItemTextW(window, 1000, u"http://kb.example/zelvo");
    SetDlgItemTextW(window, 1001, u" 8080 ");
    CheckDlgButton(window, 1002, 0);
    SendMessageW(window, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown_address, u"http://localhost/");
  EXPECT_EQ(shown_port, u"80");
  EXPECT_EQ(shown_check, 1u);
  EXPECT_EQ(dialog.address, u"http://kb.example/zelvo");
  EXPECT_EQ(dialog.port, 8080);
  EXPECT_EQ(dialog.secure, 0);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(DialogTest, BadNumbersAreRefusedAndTheDialogStays) {
  TestApp app;
  struct Case {
    const char16_t* port;
    bool accepted;
    int value;
  };
  const Case kCases[] = {{u"-7", true, -7}, {u"12a", false, 0}, {u"", false, 0}, {u"99999999999", false, 0},
                         {u"+15", true, 15}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.port));
    AddressDialog dialog;
    int messages = 0;
    bool stayed = false;
    RespondToCaption(u"Prueba", [&](HWND box) {
      ++messages;
      EndDialog(box, IDOK);
    });
    RespondToDialog(static_cast<int>(kUrlDialog), [&](HWND window) {
      SetDlgItemTextW(window, 1001, c.port);
      SendMessageW(window, WM_COMMAND, IDOK, 0);
      stayed = IsWindowVisible(window) != FALSE;
      if (stayed) SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR result = dialog.DoModal();
    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
    EXPECT_EQ(stayed, !c.accepted);
    EXPECT_EQ(messages, c.accepted ? 0 : 1);
    EXPECT_EQ(dialog.port, c.accepted ? c.value : 80) << "Cancel keeps the member";
    ClearModalResponders();
  }
}

// The close box is Cancel: the dialog manager turns it into IDCANCEL, which OnCancel ends.
TEST_F(DialogTest, CloseBoxCancels) {
  TestApp app;
  AddressDialog dialog;
  RespondToDialog(static_cast<int>(kUrlDialog), [](HWND window) {
    SetDlgItemTextW(window, 1001, u"1");
    SendMessageW(window, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.port, 80);
}

// Loading limits the edit: typed text is cut at the limit. A longer text set into the edit is
// kept whole, as the limit bounds typing only, and saving it fails the exchange: the dialog
// stays (the text had reached the member before its length was checked).
TEST_F(DialogTest, MaxCharsLimitsTheEditAndRefusesLongerText) {
  TestApp app;
  struct Case {
    const char* name;
    bool typed;
    INT_PTR result;
    const char16_t* address;
  };
  const Case kCases[] = {{"typed", true, IDOK, u"http:"}, {"set", false, IDCANCEL, u"http://larga"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AddressDialog dialog;
    dialog.max_address = 5;
    bool stayed = false;
    RespondToDialog(static_cast<int>(kUrlDialog), [&](HWND window) {
      HWND edit = GetDlgItem(window, 1000);
      if (c.typed) {
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SyntheticType(u"http://larga");
        testing::PumpUntilIdle();
      } else {
        SetDlgItemTextW(window, 1000, u"http://larga");
      }
      SendMessageW(window, WM_COMMAND, IDOK, 0);
      stayed = IsWindowVisible(window) != FALSE;
      if (stayed) SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(stayed, c.result == IDCANCEL);
    EXPECT_EQ(dialog.address, c.address);
    ClearModalResponders();
  }

  CWnd no_window;
  CDataExchange saving(&no_window, TRUE);
  DDV_MaxChars(&saving, u"123456", 5);
  EXPECT_TRUE(saving.m_bFailed);
  CDataExchange fits(&no_window, TRUE);
  DDV_MaxChars(&fits, u"12345", 5);
  EXPECT_FALSE(fits.m_bFailed);
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
