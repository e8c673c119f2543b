// The helpers every dialog uses: the show-error helper over the registered ZErrorDialog, message
// boxes under the library's caption, and texts between BSTRs and the ANSI controls.
#include "common/shared/zshared.h"
#include "dialogs/src/dialog_base.h"
#include "dialogs/src/dialog_helpers.h"
#include "dialogs/tests/zcontrol_test_support.h"

namespace zcontrol_test {
namespace {

using namespace zelvo::zcontrol;

using DialogHelpersTest = DialogTest;

TEST_F(DialogHelpersTest, ShowErrorShowsTheThreadsErrorInformation) {
  ASSERT_HR(static_cast<HRESULT>(0xC0400027), ZRaise(static_cast<HRESULT>(0xC0400027)));
  std::string description;
  HWND shown_over = nullptr;
  RespondToDialog(247, [&](HWND dialog) {
    description = ItemText(dialog, 250);
    shown_over = GetParent(dialog);
    EndDialog(dialog, IDOK);
  });
  EXPECT_HR(S_OK, ZShowError(owner_, static_cast<HRESULT>(0x80004005)));
  EXPECT_EQ(owner_, shown_over);
  EXPECT_FALSE(description.empty());
  // Without the error dialog the helper ends with the failure to create it, showing nothing.
  ClearModalResponders();
  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZCONTROL_PATH));
  int opened = 0;
  RespondToDialog(247, [&](HWND dialog) {
    ++opened;
    EndDialog(dialog, IDOK);
  });
  EXPECT_HR(REGDB_E_CLASSNOTREG, ZShowError(owner_, E_FAIL));
  EXPECT_EQ(0, opened);
}

TEST_F(DialogHelpersTest, MessageBoxesCarryTheLibrarysCaption) {
  std::string text;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    text = ItemText(box, 0xFFFF);
    EndDialog(box, IDNO);
  });
  EXPECT_EQ(IDNO, ZMessageBox(owner_, u"¿Continuar?", MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ("¿Continuar?", text);
}

TEST_F(DialogHelpersTest, TextsGoThroughWindows1252) {
  struct Case {
    const char16_t* given;
    const char* shown;
  };
  const Case kCases[] = {
      {u"", ""},
      {u"Año € 2026", "Año € 2026"},
      {u"中文", "??"},
      {u"<&>", "<&>"},
  };
  RespondToDialog(240, [&](HWND dialog) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(Utf16ToUtf8(c.given));
      ZSetDlgItemText(dialog, 249, c.given);
      Bstr read;
      ASSERT_HR(S_OK, ZGetDlgItemText(dialog, 249, read.Out()));
      ASSERT_NE(nullptr, read.Get());  // an empty control gives an empty string
      EXPECT_EQ(c.shown, Utf8(read.Get()));
    }
    EndDialog(dialog, IDCANCEL);
  });
  INT_PTR end_code = 0;
  class Plain final : public DialogHandler {} plain;
  ASSERT_HR(S_OK, RunModalDialog(240, reinterpret_cast<LONG_PTR>(owner_), &plain, &end_code));
  EXPECT_EQ(IDCANCEL, end_code);
}

}  // namespace
}  // namespace zcontrol_test
