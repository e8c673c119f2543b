// The error report form: the values offered from the registry, what confirming writes there and
// hands on as the customer block, the introduction with and without a support site.
#include "dialogs/src/report_form.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/registry/registry.h"
#include "platform/xml/dom.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZErrorReportDialog;

// The responders are matched by this dialog identifier.
constexpr int kForm = 255;
// The form reads and writes under this key of the current user, so the key is state that the tests
// share.
constexpr const char16_t* kKey = u"Software\\ZELVO\\ErrorReport";

class ReportFormTest : public DialogTest {
 protected:
  void TearDown() override {
    // Without this, names stored by one test would be offered in the next, and the first-use test
    // would not find empty fields. The result is ignored because a test may end without having
    // created the key.
    RegDeleteTree(HKEY_CURRENT_USER, kKey);
    DialogTest::TearDown();
  }
  /// Shows the form; respond runs when it opens. Answers the end code.
  INT_PTR ShowForm(CZErrorReportDialog& form, const std::function<void(HWND)>& respond) {
    // The responder has to be in place before Show, which returns only when the form has closed.
    RespondToDialog(kForm, respond);
    INT_PTR end_code = 0;
    EXPECT_HR(S_OK, form.Show(owner_, &end_code));
    // Responders refer to locals of the calling test, so they must not outlast this call.
    ClearModalResponders();
    return end_code;
  }
  static std::string Stored(const char16_t* name) {
    std::u16string value;
    // A missing value gives "<missing>" and a stored empty one gives "", which lets the tests tell
    // "not written" from "written empty".
    if (RegGetString(HKEY_CURRENT_USER, kKey, name, &value) != ERROR_SUCCESS) return "<missing>";
    return Utf16ToUtf8(value);
  }
  // GetCustomer succeeds even when there is no block; the null string then reads as "<null>".
  static std::string Customer(const CZErrorReportDialog& form) {
    Bstr xml;
    EXPECT_HR(S_OK, form.GetCustomer(xml.Out()));
    return Utf8(xml.Get());
  }
  static void TypeInto(HWND dialog, int id, const char16_t* text) {
    SetFocus(GetDlgItem(dialog, id));
    SyntheticType(text);
    // The keystrokes are queued, so they are handled here before the caller moves the focus to
    // another field.
    PumpUntilIdle();
  }
};

TEST_F(ReportFormTest, FirstUseWritesThreeEmptyValuesAndPassesOnlyTheComment) {
  CZErrorReportDialog form(E_FAIL, nullptr);
  std::vector<std::string> offered;
  EXPECT_EQ(IDOK, ShowForm(form, [&](HWND dialog) {
              // The fields are, in order, full name, mail, company and comments. They are read
              // before anything is typed, so they show what the form offered.
              for (int id : {256, 257, 260, 262}) offered.push_back(ItemText(dialog, id));
              TypeInto(dialog, 262, u"Falla al abrir");
              SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
            }));
  EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), offered);
  EXPECT_EQ("<Customer><Comments>Falla al abrir</Comments></Customer>", Customer(form));
  EXPECT_EQ("", Stored(u"FullName"));
  EXPECT_EQ("", Stored(u"Mail"));
  EXPECT_EQ("", Stored(u"Company"));
  // Comments go into the customer block but are not remembered, so not even an empty value
  // appears.
  EXPECT_EQ("<missing>", Stored(u"Comments"));
}

TEST_F(ReportFormTest, StoredValuesAreOfferedAgainButNotTheComments) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"FullName", u"Ana García"));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"Mail", u"ana@ejemplo.com"));
  // Longer than 259 characters: not offered.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"Company", std::u16string(300, u'x')));
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"Comments", u"viejo"));
  CZErrorReportDialog form(E_FAIL, nullptr);
  std::vector<std::string> offered;
  EXPECT_EQ(IDCANCEL, ShowForm(form, [&](HWND dialog) {
              for (int id : {256, 257, 260, 262}) offered.push_back(ItemText(dialog, id));
              // The edit gives the form an unsaved change; the stored name is then still "Ana
              // García" and not one with the X.
              TypeInto(dialog, 256, u"X");
              SyntheticKeyPress(VK_ESCAPE);
            }));
  EXPECT_EQ((std::vector<std::string>{"Ana García", "ana@ejemplo.com", "", ""}), offered);
  // Cancelling writes nothing and hands on nothing.
  EXPECT_EQ("Ana García", Stored(u"FullName"));
  EXPECT_EQ("<null>", Customer(form));
}

TEST_F(ReportFormTest, AllFieldsEmptyGiveNoCustomerBlock) {
  CZErrorReportDialog form(E_FAIL, nullptr);
  EXPECT_EQ(IDOK, ShowForm(form, [&](HWND dialog) { SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5); }));
  EXPECT_EQ("<null>", Customer(form));
  // Confirming still writes the empty values, although there is no block to hand on: the answer is
  // "" and not "<missing>".
  EXPECT_EQ("", Stored(u"FullName"));
}

TEST_F(ReportFormTest, EnterInTheCommentsConfirms) {
  CZErrorReportDialog form(E_FAIL, nullptr);
  EXPECT_EQ(IDOK, ShowForm(form, [&](HWND dialog) {
              TypeInto(dialog, 256, u"Luis");
              // Left to the dialog's own loop, where the dialog manager sees the Enter key.
              SetFocus(GetDlgItem(dialog, 262));
              // The carriage return is the Enter key. It confirms the form and does not end up in
              // the comment, which is sent as plain "hola".
              SyntheticType(u"hola\r");
            }));
  EXPECT_EQ("<Customer><FullName>Luis</FullName><Comments>hola</Comments></Customer>", Customer(form));
  EXPECT_EQ("Luis", Stored(u"FullName"));
}

TEST_F(ReportFormTest, MarkupTypedInAFieldStaysText) {
  CZErrorReportDialog form(E_FAIL, nullptr);
  EXPECT_EQ(IDOK, ShowForm(form, [&](HWND dialog) {
              TypeInto(dialog, 260, u"<&>");
              SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
            }));
  const std::string xml = Customer(form);
  // The three characters typed are escaped one by one in the block; parsing it below gives "<&>"
  // again, and the registry keeps them unescaped.
  EXPECT_EQ("<Customer><Company>&lt;&amp;&gt;</Company></Customer>", xml);
  ComPtr<IXMLDOMDocument> document;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_ALL, IidOf<IXMLDOMDocument>(),
                                   document.OutVoid()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // loadXML answers S_FALSE for text that does not parse, so requiring S_OK covers the parsing as
  // well as the call.
  ASSERT_HR(S_OK, document->loadXML(Bstr(Utf8ToUtf16(xml)).Get(), &loaded));
  Bstr text;
  ASSERT_HR(S_OK, document->get_text(text.Out()));
  EXPECT_EQ("<&>", Utf8(text.Get()));
  EXPECT_EQ("<&>", Stored(u"Company"));
}

TEST_F(ReportFormTest, TheIntroductionNamesTheSupportSiteOnlyWhenOneIsSet) {
  std::string without, with;
  {
    CZErrorReportDialog form(E_FAIL, nullptr);
    ShowForm(form, [&](HWND dialog) {
      without = ItemText(dialog, 261);
      EndDialog(dialog, IDCANCEL);
    });
  }
  // Set between the two forms, so that only the second one finds a support site.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kKey, u"SupportUrl", u"https://soporte.ejemplo/"));
  {
    CZErrorReportDialog form(E_FAIL, nullptr);
    ShowForm(form, [&](HWND dialog) {
      with = ItemText(dialog, 261);
      const std::string path = UiTestOutputDir() + "/report_form.png";
      EXPECT_TRUE(SaveWindowScreenPng(dialog, path.c_str())) << path;
      EndDialog(dialog, IDCANCEL);
    });
  }
  EXPECT_EQ("Ingrese sus datos personales y sus comentarios.", without);
  // The sentence shown without a site stays as it is, and the part naming the site follows after
  // one space.
  EXPECT_TRUE(with.starts_with(without + " ")) << with;
  EXPECT_NE(std::string::npos, with.find("https://soporte.ejemplo/")) << with;
}

}  // namespace
}  // namespace zcontrol_test
