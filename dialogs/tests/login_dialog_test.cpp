// ZLoginDialog through its class identifier: the fields filled from the properties, Aceptar
// following the user name field, the values taken on Aceptar and kept on Cancelar, and a picture
// of the pre-filled dialog.
#include <optional>

#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/icons.h"

namespace zcontrol_test {
namespace {

// RespondToDialog picks the dialog by this number; the other constants are ids of controls inside
// it.
constexpr int kDialog = 240;
constexpr int kUser = 243;
constexpr int kPassword = 246;
constexpr int kDomain = 249;
constexpr int kMessage = 258;

class LoginDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use login_
    // without checking it.
    login_ = Create<IZLoginDialog>(CLSID_ZLoginDialog);
    ASSERT_TRUE(login_);
  }
  /// Sets the property when value is given (a null text gives a null BSTR).
  void Put(HRESULT (STDMETHODCALLTYPE IZLoginDialog::*put)(BSTR), std::optional<const char16_t*> value) {
    // No value means that the setter is not called, which leaves the property null; setting an
    // empty string is a different case.
    if (!value) return;
    Bstr text(*value);
    ASSERT_HR(S_OK, (login_.Get()->*put)(text.Get()));
  }
  // A null BSTR comes back as "<null>", so the tests can tell a property that was never set from
  // an empty one.
  std::string Get(HRESULT (STDMETHODCALLTYPE IZLoginDialog::*get)(BSTR*)) {
    Bstr text;
    EXPECT_HR(S_OK, (login_.Get()->*get)(text.Out()));
    return Utf8(text.Get());
  }
  // Show is modal, so a responder has to be registered before the call. It gives S_OK on Aceptar
  // and S_FALSE on Cancelar, and ok may be null when the flag is not wanted.
  HRESULT Show(VARIANT_BOOL* ok = nullptr) { return login_->Show(reinterpret_cast<LONG_PTR>(owner_), ok); }

  ComPtr<IZLoginDialog> login_;
};

TEST_F(LoginDialogTest, PropertiesAreCopiesAndStartNull) {
  using I = IZLoginDialog;
  struct Property {
    const char* name;
    HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*);
    HRESULT (STDMETHODCALLTYPE I::*put)(BSTR);
  };
  const Property kProperties[] = {
      {"Message", &I::get_Message, &I::put_Message},
      {"Username", &I::get_Username, &I::put_Username},
      {"Password", &I::get_Password, &I::put_Password},
      {"Domain", &I::get_Domain, &I::put_Domain},
  };
  for (const Property& p : kProperties) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ("<null>", Get(p.get));
    EXPECT_HR(E_POINTER, (login_.Get()->*p.get)(nullptr));
    Bstr given(u"valor");
    EXPECT_HR(S_OK, (login_.Get()->*p.put)(given.Get()));
    Bstr read;
    EXPECT_HR(S_OK, (login_.Get()->*p.get)(read.Out()));
    // Different addresses with equal text show that the getter does not hand back the caller's own
    // string.
    EXPECT_NE(given.Get(), read.Get());
    EXPECT_EQ("valor", Utf8(read.Get()));
  }
}

// What opens from the properties, and what Aceptar and Cancelar leave in them.
TEST_F(LoginDialogTest, EdgeCases) {
  struct Case {
    const char* name;
    std::optional<const char16_t*> title, message, user, password, domain;
    // What the dialog shows when it opens.
    const char* caption;
    const char* prompt;
    bool ok_enabled;
    // What the user does: text typed where the caret is, then Aceptar or not.
    const char16_t* typed;
    bool confirm;
    // The properties afterwards.
    const char* user_after;
    const char* password_after;
    const char* domain_after;
  };
  // Longer than the edit's typing limit (32,767): set before the dialog opens, kept whole.
  const std::u16string long_password(40000, u'k');
  // The same 40,000 characters in UTF-8, one byte each, to compare with Get. Both strings stand
  // before kCases because the table keeps only their c_str() pointers.
  const std::string long_password_after(40000, 'k');
  // Aceptar stores what the three fields hold, so an unset property turns from "<null>" into "".
  // Cancelar leaves each one as it was before the dialog opened.
  const Case kCases[] = {
      {"nothing set, cancelled", {}, {}, {}, {}, {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", false, u"", false,
       "<null>", "<null>", "<null>"},
      {"empty title and message keep the template's", u"", u"", {}, {}, {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", false, u"", false,
       "<null>", "<null>", "<null>"},
      {"title and message replace them", u"Proxy", u"Servidor kb.ejemplo", {}, {}, {},
       "Proxy", "Servidor kb.ejemplo", false, u"", false, "<null>", "<null>", "<null>"},
      {"user pre-filled: Aceptar at once, even without password", {}, {}, u"ana", {}, {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", true, u"", true, "ana", "", ""},
      {"typed user confirmed: empty fields give empty strings", {}, {}, {}, {}, {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", false, u"luis", true, "luis", "", ""},
      {"cancel after typing keeps the values set", {}, {}, u"ana", u"clave", u"SUR",
       "Autenticación", "Ingrese su nombre de usuario y contraseña", true, u"x", false, "ana", "clave", "SUR"},
      {"all pre-filled, confirmed as they are", {}, {}, u"ana", u"clave", u"SUR",
       "Autenticación", "Ingrese su nombre de usuario y contraseña", true, u"", true, "ana", "clave", "SUR"},
      {"user known, password empty (asked again): what is typed is the password", {}, {}, u"ana", u"", {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", true, u"nueva", true, "ana", "nueva", ""},
      {"a password past the typing limit, confirmed whole", {}, {}, u"ana", long_password.c_str(), {},
       "Autenticación", "Ingrese su nombre de usuario y contraseña", true, u"", true, "ana",
       long_password_after.c_str(), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object per case, so that values confirmed in one case do not pre-fill the next.
    login_ = Create<IZLoginDialog>(CLSID_ZLoginDialog);
    ASSERT_TRUE(login_);
    Put(&IZLoginDialog::put_DialogTitle, c.title);
    Put(&IZLoginDialog::put_Message, c.message);
    Put(&IZLoginDialog::put_Username, c.user);
    Put(&IZLoginDialog::put_Password, c.password);
    Put(&IZLoginDialog::put_Domain, c.domain);
    std::string caption, prompt;
    // Starts as the opposite of the expected value, so the check fails if the responder does not
    // run.
    bool ok_enabled = !c.ok_enabled;
    int focus = 0;
    RespondToDialog(kDialog, [&](HWND dialog) {
      caption = ItemText(dialog, 0);
      prompt = ItemText(dialog, kMessage);
      ok_enabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
      focus = GetDlgCtrlID(GetFocus());
      // The text goes to whichever field has the focus, which is why the focus is read first. With
      // user "ana" and an empty password, "nueva" lands in the password; with nothing set, "luis"
      // lands in the user name.
      SyntheticType(c.typed);
      SyntheticClick(GetDlgItem(dialog, c.confirm ? IDOK : IDCANCEL), 5, 5);
    });
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check below proves that Show
    // wrote the flag in both outcomes.
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.confirm ? S_OK : S_FALSE, Show(&flag));
    EXPECT_EQ(c.confirm ? VARIANT_TRUE : VARIANT_FALSE, flag);
    EXPECT_EQ(c.caption, caption);
    EXPECT_EQ(c.prompt, prompt);
    EXPECT_EQ(c.ok_enabled, ok_enabled);
    // The caret is in the user name, or in the password when only the user name is known.
    const bool user_known = c.user && **c.user, password_known = c.password && **c.password;
    // A null and an empty password count alike: "ana" with either one puts the caret in the
    // password, while "ana" with "clave", or no user at all, puts it in the user name.
    EXPECT_EQ(user_known && !password_known ? kPassword : kUser, focus);
    EXPECT_EQ(c.user_after, Get(&IZLoginDialog::get_Username));
    EXPECT_EQ(c.password_after, Get(&IZLoginDialog::get_Password));
    EXPECT_EQ(c.domain_after, Get(&IZLoginDialog::get_Domain));
    // The responder refers to this round's locals, so it has to go before the next round.
    ClearModalResponders();
  }
}

TEST_F(LoginDialogTest, AceptarFollowsTheUserNameField) {
  // Takes four samples: on opening, after "a", after the backspace, and with password and domain
  // filled but no user name.
  std::vector<bool> enabled;
  RespondToDialog(kDialog, [&](HWND dialog) {
    HWND ok = GetDlgItem(dialog, IDOK);
    enabled.push_back(IsWindowEnabled(ok));
    SyntheticType(u"a");
    PumpUntilIdle();
    enabled.push_back(IsWindowEnabled(ok));
    SyntheticType(u"\b");
    PumpUntilIdle();
    enabled.push_back(IsWindowEnabled(ok));
    // The password and domain fields do not count.
    SetFocus(GetDlgItem(dialog, kPassword));
    SyntheticType(u"secreto");
    PumpUntilIdle();
    SetFocus(GetDlgItem(dialog, kDomain));
    SyntheticType(u"SUR");
    PumpUntilIdle();
    enabled.push_back(IsWindowEnabled(ok));
    // A click on the disabled button does nothing; Esc ends.
    SyntheticClick(ok, 5, 5);
    PumpUntilIdle();
    // Had the click on the disabled button confirmed the dialog, Show would give S_OK instead of
    // the S_FALSE expected below.
    SyntheticKeyPress(VK_ESCAPE);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), enabled);
  // "secreto" was typed but not confirmed, so the property is still null.
  EXPECT_EQ("<null>", Get(&IZLoginDialog::get_Password));
}

TEST_F(LoginDialogTest, TheNextShowStartsFromWhatWasConfirmed) {
  RespondToDialog(kDialog, [&](HWND dialog) {
    SyntheticType(u"luis");
    PumpUntilIdle();
    SetFocus(GetDlgItem(dialog, kPassword));
    SyntheticType(u"clave");
    PumpUntilIdle();
    SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
  });
  ASSERT_HR(S_OK, Show());
  // Drops the typing responder, so that only the one that reads the fields answers the second
  // showing.
  ClearModalResponders();
  std::string user, password;
  RespondToDialog(kDialog, [&](HWND dialog) {
    user = ItemText(dialog, kUser);
    password = ItemText(dialog, kPassword);
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_EQ("luis", user);
  // The mask changes only what is drawn; the text read from the control is the real password.
  EXPECT_EQ("clave", password);
}

// The pre-filled dialog as the user sees it; the password field shows mask characters only.
TEST_F(LoginDialogTest, PictureOfThePrefilledDialog) {
  Put(&IZLoginDialog::put_Username, u"ana.garcia");
  Put(&IZLoginDialog::put_Password, u"clave secreta");
  Put(&IZLoginDialog::put_Domain, u"SUR");
  Put(&IZLoginDialog::put_Message, u"El servidor kb.ejemplo pide sus credenciales");
  const std::string path = UiTestOutputDir() + "/login_prefilled.png";
  bool saved = false;
  DWORD password_style = 0;
  LRESULT banner = 0;
  RespondToDialog(kDialog, [&](HWND dialog) {
    PumpUntilIdle();
    // The banner is the first control, bitmap 244 of the library.
    banner = SendMessageW(GetWindow(dialog, GW_CHILD), STM_GETIMAGE, IMAGE_BITMAP, 0);
    // The picture is saved but not compared, so the masking is checked through the edit's style
    // bit.
    password_style = static_cast<DWORD>(GetWindowLongPtrW(GetDlgItem(dialog, kPassword), GWL_STYLE));
    saved = SaveWindowScreenPng(dialog, path.c_str());
    EndDialog(dialog, IDCANCEL);
  });
  EXPECT_HR(S_FALSE, Show());
  EXPECT_TRUE(saved) << path;
  // STM_GETIMAGE returns the bitmap's handle, or 0 when the control has none.
  EXPECT_NE(0, banner);
  EXPECT_EQ(static_cast<DWORD>(ES_PASSWORD), password_style & ES_PASSWORD);
}

}  // namespace
}  // namespace zcontrol_test
