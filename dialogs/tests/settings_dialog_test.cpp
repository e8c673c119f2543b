// The settings dialog: the property frame it opens (its caption, its one page, its result), and
// the settings page writing, removing and refusing the error dialog's and the report service's
// addresses, which the error dialog's help then uses.
#include "dialogs/src/settings_dialog.h"

#include <functional>

#include "dialogs/tests/property_page_test_support.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/ui/shell.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZSettingsPage;
using zelvo::zcontrol::ZNormalizeSettingsUrl;

// The same path is used under HKEY_CURRENT_USER for the user's values and HKEY_LOCAL_MACHINE for
// the machine's, so seeding, reading and clean-up all share it.
constexpr const char16_t* kKey = u"Software\\ZELVO\\ErrorReport";

class SettingsDialogTest : public DialogTest {
 protected:
  // Removes the key from both hives, so an address saved by one test cannot change what the next
  // one sees. The results are ignored because a test need not have created either tree.
  void TearDown() override {
    RegDeleteTree(HKEY_CURRENT_USER, kKey);
    RegDeleteTree(HKEY_LOCAL_MACHINE, kKey);
    DialogTest::TearDown();
  }

  /// Shows the settings dialog over the owner; respond acts on the frame (it must close it).
  HRESULT ShowSettings(BSTR title, VARIANT_BOOL* ok, std::function<void(HWND)> respond) {
    ComPtr<IZDialog> dialog = Create<IZDialog>(CLSID_ZSettingsDialog);
    if (!dialog) return E_FAIL;
    EXPECT_HR(S_OK, dialog->put_DialogTitle(title));
    // The responder has to be in place before Show, which is modal and returns only once the frame
    // has been closed.
    RespondToDialog(kPropertyFrameDialogId, std::move(respond));
    const HRESULT hr = dialog->Show(reinterpret_cast<LONG_PTR>(owner_), ok);
    // respond usually captures the caller's locals by reference, so it must not stay registered
    // after this call.
    ClearModalResponders();
    return hr;
  }

  /// Types text into field of the page shown in frame, as the user does.
  static void Type(HWND frame, int field, const char16_t* text) {
    // The field belongs to the page, a child window of the frame, so the page is looked up first.
    // A failed assertion here leaves only Type; the calling responder carries on and must still
    // close the frame.
    HWND page = PageHolding(frame, field);
    ASSERT_TRUE(page);
    SetDlgItemTextW(page, field, text);
    // The page is told of the edit explicitly, so the test does not rely on SetDlgItemTextW
    // raising EN_CHANGE by itself.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(field, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, field)));
  }

  /// The user's value name, or "(none)".
  static std::string UserValue(const char16_t* name) {
    std::u16string value;
    // Any failed read gives "(none)", while a value that exists but holds no text gives "". That
    // lets the tests tell a removed address from one merely blanked.
    if (RegGetString(HKEY_CURRENT_USER, kKey, name, &value) != ERROR_SUCCESS) return "(none)";
    return Utf16ToUtf8(value);
  }
};

TEST_F(SettingsDialogTest, TheFrameShowsTheSettingsPageWithOrWithoutATitle) {
  struct Case {
    const char* name;
    const char16_t* title;
    std::string caption;
  };
  const Case kCases[] = {
      {"a title", u"Opciones", "Opciones Properties"},
      {"a null title", nullptr, "Properties"},
      {"an empty title", u"", "Properties"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string caption;
    std::vector<std::string> tabs;
    HWND owner_seen = nullptr;
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check below also proves that
    // Show wrote the flag.
    VARIANT_BOOL ok = 7;
    Bstr title(c.title);
    EXPECT_HR(S_OK, ShowSettings(title.Get(), &ok, [&](HWND frame) {
                PumpUntilIdle();
                caption = ItemText(frame, 0);
                tabs = TabTitles(frame);
                owner_seen = GetParent(frame);
                // Caption, tabs and parent are copied out before this, because the frame's window
                // is gone by the time the expectations run.
                Press(frame, IDCANCEL);
              }));
    EXPECT_EQ(VARIANT_TRUE, ok) << "the frame answers S_OK for Cancel too";
    EXPECT_EQ(c.caption, caption);
    EXPECT_EQ(std::vector<std::string>{"Configuración"}, tabs);
    EXPECT_EQ(owner_, owner_seen);
  }
}

TEST_F(SettingsDialogTest, TheTitleIsKeptAndANullOneEmptiesIt) {
  ComPtr<IZDialog> dialog = Create<IZDialog>(CLSID_ZSettingsDialog);
  ASSERT_TRUE(dialog);
  Bstr title;
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_TRUE(title.Empty());
  EXPECT_HR(S_OK, dialog->put_DialogTitle(Bstr(u"Opciones").Get()));
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_EQ("Opciones", Utf8(title.Get()));
  EXPECT_HR(S_OK, dialog->put_DialogTitle(nullptr));
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_TRUE(title.Empty());

  // Through IDispatch by name, as scripts reach it.
  ComPtr<IDispatch> dispatch = dialog.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  LPOLESTR name = const_cast<LPOLESTR>(u"DialogTitle");
  // Starts at 0 so that the expected 1 can only have come from GetIDsOfNames.
  DISPID id = 0;
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  EXPECT_EQ(1, id);
  Variant value(u"Ajustes");
  // Automation passes the new value of a property as a named argument with this id, hence one
  // argument and one name in the DISPPARAMS.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &put_id, 1, 1};
  EXPECT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
  // Reading back through IZDialog shows that the scripted put and the direct calls reach the same
  // title.
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_EQ("Ajustes", Utf8(title.Get()));

  ComPtr<ISupportErrorInfo> support = dialog.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_HR(S_OK, support->InterfaceSupportsErrorInfo(IidOf<IZDialog>()));
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IDispatch>()));
}

TEST_F(SettingsDialogTest, ShowAcceptsANullResultFlagAndANullOwner) {
  int frames = 0;
  ComPtr<IZDialog> dialog = Create<IZDialog>(CLSID_ZSettingsDialog);
  ASSERT_TRUE(dialog);
  RespondToDialog(kPropertyFrameDialogId, [&](HWND frame) {
    // The count shows that the frame really opened, since S_OK alone would not rule out an early
    // return.
    ++frames;
    Press(frame, IDCANCEL);
  });
  EXPECT_HR(S_OK, dialog->Show(0, nullptr));
  EXPECT_EQ(1, frames);
}

TEST_F(SettingsDialogTest, ThePageWritesBothAddressesAndRemovesThemWhenEmptied) {
  // Seeds a machine value so that the last check can tell removal from the user's hive from
  // removal in both.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_LOCAL_MACHINE, kKey, u"SupportUrl", u"https://equipo.ejemplo/"));
  bool saved = false;
  EXPECT_HR(S_OK, ShowSettings(nullptr, nullptr, [&](HWND frame) {
              PumpUntilIdle();
              Type(frame, CZSettingsPage::kSupportUrl, u"  HTTPS://soporte.ejemplo/ ");
              Type(frame, CZSettingsPage::kErrorReportUrl, u"http://informes.ejemplo/servicio");
              saved = SaveWindowScreenPng(frame, (UiTestOutputDir() + "/settings_page.png").c_str());
              Press(frame, IDOK);
            }));
  EXPECT_TRUE(saved);
  EXPECT_EQ("https://soporte.ejemplo/", UserValue(u"SupportUrl")) << "blanks dropped, the scheme in lower case";
  EXPECT_EQ("http://informes.ejemplo/servicio", UserValue(u"ErrorReportUrl"));

  // Shown again, the page holds the user's values; emptied, they are removed.
  std::string shown_support;
  EXPECT_HR(S_OK, ShowSettings(nullptr, nullptr, [&](HWND frame) {
              PumpUntilIdle();
              HWND page = PageHolding(frame, CZSettingsPage::kSupportUrl);
              // Both hives hold a SupportUrl at this point, so this also shows that the user's
              // value wins over the machine's.
              shown_support = page ? ItemText(page, CZSettingsPage::kSupportUrl) : "";
              Type(frame, CZSettingsPage::kSupportUrl, u"");
              // Blanks alone normalize to an empty address, so this field is removed just like the
              // one set to "".
              Type(frame, CZSettingsPage::kErrorReportUrl, u"   ");
              Press(frame, IDOK);
            }));
  EXPECT_EQ("https://soporte.ejemplo/", shown_support);
  EXPECT_EQ("(none)", UserValue(u"SupportUrl"));
  EXPECT_EQ("(none)", UserValue(u"ErrorReportUrl"));
  std::u16string machine;
  EXPECT_EQ(ERROR_SUCCESS, RegGetString(HKEY_LOCAL_MACHINE, kKey, u"SupportUrl", &machine));
  EXPECT_EQ(u"https://equipo.ejemplo/", machine) << "the machine's value is left alone";
}

TEST_F(SettingsDialogTest, AnAddressThatIsNotHttpIsRefusedAndThePageStaysDirty) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"ErrorReportUrl", u"https://antes.ejemplo/"));
  std::string message;
  // The refusal appears in a modal box while OK is still being handled; without this responder
  // nothing would dismiss it and the test would hang.
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    message = ItemText(box, 0xFFFF);
    EndDialog(box, IDOK);
  });
  bool open_after_ok = false;
  bool apply_enabled = false;
  EXPECT_HR(S_OK, ShowSettings(nullptr, nullptr, [&](HWND frame) {
              PumpUntilIdle();
              Type(frame, CZSettingsPage::kErrorReportUrl, u"file:///etc/passwd");
              Press(frame, IDOK);
              PumpUntilIdle();
              open_after_ok = IsWindowVisible(frame) != FALSE;
              // An enabled Apply button is how the test sees that the page still has unsaved
              // changes. It must be read before Cancel closes the frame.
              apply_enabled = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
              Press(frame, IDCANCEL);
            }));
  EXPECT_TRUE(open_after_ok);
  EXPECT_TRUE(apply_enabled);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ("https://antes.ejemplo/", UserValue(u"ErrorReportUrl"));
  EXPECT_EQ("(none)", UserValue(u"SupportUrl"));
}

TEST_F(SettingsDialogTest, AddressesAreNormalizedOrRefused) {
  struct Case {
    const char16_t* given;
    bool accepted;
    const char16_t* kept;
  };
  const Case kCases[] = {
      {u"", true, u""},
      {u" \t ", true, u""},
      {u"http://a/", true, u"http://a/"},
      {u" HtTpS://a/b ", true, u"https://a/b"},
      {u"file:///etc/passwd", false, nullptr},
      {u"http://", false, nullptr},
      {u"javascript:alert(1)", false, nullptr},
      {u"ftp://a/", false, nullptr},
      {u"httpx://a/", false, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.given));
    // The function rewrites its argument in place, so each row works on a copy.
    std::u16string url = c.given;
    EXPECT_EQ(c.accepted, ZNormalizeSettingsUrl(&url));
    if (c.accepted) {
      EXPECT_EQ(std::u16string(c.kept), url);
    }
  }
}

TEST_F(SettingsDialogTest, TheErrorDialogsHelpOpensTheNewSupportSite) {
  EXPECT_HR(S_OK, ShowSettings(nullptr, nullptr, [&](HWND frame) {
              PumpUntilIdle();
              Type(frame, CZSettingsPage::kSupportUrl, u"https://ayuda.ejemplo/");
              Press(frame, IDOK);
            }));
  std::vector<std::string> opened;
  // Records the target instead of launching anything, and keeps the earlier handler so that it can
  // be put back.
  ShellOpenHandler previous = SetShellOpenHandler([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  ComPtr<IZErrorDialog> dialog = Create<IZErrorDialog>(CLSID_ZErrorDialog);
  ASSERT_TRUE(dialog);
  EXPECT_HR(S_OK, dialog->put_hResult(static_cast<HRESULT>(0x80004005)));
  RespondToDialog(247, [](HWND error) {
    SyntheticClick(GetDlgItem(error, 253), 5, 5);
    // Lets the click be handled before the dialog is ended; otherwise the help might never open.
    PumpUntilIdle();
    EndDialog(error, IDCANCEL);
  });
  // Ending this dialog with IDCANCEL gives S_FALSE, unlike the settings frame, which answers S_OK
  // for Cancel.
  EXPECT_HR(S_FALSE, dialog->Show(reinterpret_cast<LONG_PTR>(owner_), nullptr));
  SetShellOpenHandler(previous);
  // Must be an ASSERT, because the next line reads opened[0].
  ASSERT_EQ(1u, opened.size());
  // The saved address is followed by the help path and the hResult in hex: 0x80004005 ends up as
  // ERROR-80004005.
  EXPECT_EQ("https://ayuda.ejemplo/diagram.zht?Id=/Error/ERROR-80004005", opened[0]);
}

}  // namespace
}  // namespace zcontrol_test
