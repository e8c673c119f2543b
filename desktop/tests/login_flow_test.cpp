// Logging in as a user does, on a server with users: the right password is asked for once
// (the workspace's own connection uses it without a second dialog); after a refusal the next
// dialog says so, keeps the user name, comes without the password and puts the caret in it;
// at start-up the splash is gone before the dialog the user must answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/src/splash.h"
#include "desktop/tests/app_fixture.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

namespace zelvo::desktop::testing {
namespace {

// One login dialog as it opened.
struct Asked {
  std::u16string message, user, password;
  int focus = 0;
  bool splash = false;  // a splash window was shown then
};

class LoginFlowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
    shortcut_ = Shortcut("con-clave");
  }
  /// Answers each login dialog with the user "ana" and the next of passwords (the last one
  /// again after them), typed into the fields, and Aceptar.
  void Answer(std::vector<const char16_t*> passwords) {
    asked_.clear();
    RespondToDialog(kLoginDialog, [this, passwords](HWND dialog) {
      Asked seen;
      char16_t text[256] = {};
      ::GetDlgItemTextW(dialog, kLoginMessage, text, 256);
      seen.message = text;
      ::GetDlgItemTextW(dialog, kLoginUser, text, 256);
      seen.user = text;
      ::GetDlgItemTextW(dialog, kLoginPassword, text, 256);
      seen.password = text;
      seen.focus = ::GetDlgCtrlID(::GetFocus());
      seen.splash = CZSplashWnd::Current() != nullptr;
      asked_.push_back(seen);
      ::SetDlgItemTextW(dialog, kLoginUser, u"ana");
      ::SetDlgItemTextW(dialog, kLoginPassword, passwords[std::min(asked_.size(), passwords.size()) - 1]);
      ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
  }
  bool HasWorkspace() {
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    return static_cast<bool>(workspace);
  }

  std::string shortcut_;
  std::vector<Asked> asked_;
};

TEST_F(LoginFlowTest, TheRightPasswordIsAskedForOnce) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  Answer({u"secreto"});
  EXPECT_HR(S_OK, app_->OpenKnowledgeBase(Utf8ToUtf16(shortcut_).c_str()));
  ClearModalResponders();
  ASSERT_EQ(1u, asked_.size());
  EXPECT_EQ(u"", asked_[0].user);
  EXPECT_EQ(kLoginUser, asked_[0].focus);
  EXPECT_TRUE(HasWorkspace());
  EXPECT_EQ("ana", server_.LastCall().user);
}

// A refused password: the second dialog says the password was refused, keeps the user name,
// has no password and the caret in the password field; the right one then opens.
TEST_F(LoginFlowTest, AfterARefusalThePasswordIsAskedForAgain) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  Answer({u"mala", u"secreto"});
  EXPECT_HR(S_OK, app_->OpenKnowledgeBase(Utf8ToUtf16(shortcut_).c_str()));
  ClearModalResponders();
  ASSERT_EQ(2u, asked_.size());
  EXPECT_EQ(u"ana", asked_[1].user);
  EXPECT_EQ(u"", asked_[1].password);
  EXPECT_EQ(kLoginPassword, asked_[1].focus);
  EXPECT_NE(std::u16string::npos, asked_[1].message.find(u"rechazó la contraseña")) << Utf16ToUtf8(asked_[1].message);
  EXPECT_EQ(std::u16string::npos, asked_[0].message.find(u"rechazó")) << "the first dialog was refused nothing";
  EXPECT_TRUE(HasWorkspace());
}

// The knowledge base named on the command line asks for a password while the program starts:
// no splash covers the dialog.
TEST_F(LoginFlowTest, TheSplashIsGoneBeforeTheLoginDialog) {
  Answer({u"secreto"});
  ASSERT_TRUE(StartApp({shortcut_, "--exit-after-load"}));
  ClearModalResponders();
  ASSERT_EQ(1u, asked_.size());
  EXPECT_FALSE(asked_[0].splash);
  EXPECT_TRUE(HasWorkspace());
}

}  // namespace
}  // namespace zelvo::desktop::testing
