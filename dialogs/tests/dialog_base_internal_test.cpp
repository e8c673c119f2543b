// The IZDialog contract as the base gives it to every dialog, on a dialog of the test's own over
// template 240: the stored title, Show over the given or the active window, its result and its
// 16-bit flag, and a missing property that keeps the dialog from opening.
#include <cstdint>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_base.h"
#include "dialogs/tests/zcontrol_test_support.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZDialog;

constexpr HRESULT kMissingProperty = static_cast<HRESULT>(0xC0400027);

/// A dialog that needs a property: without it, Show raises 0xC0400027.
class TestDialog final : public CZDialog<TestDialog, IZDialog> {
 public:
  // The template is borrowed for its standard buttons. The dialog adds no handling of its own, so
  // what the tests see is the behaviour of CZDialog.
  static constexpr int kTemplateId = 240;
  // The hook that Show asks before it opens anything. A failure returned here becomes the result
  // of Show, and ZRaise also leaves the error information that the caller can fetch.
  HRESULT CheckProperties() {
    if (!has_property) return ZRaise(kMissingProperty);
    return S_OK;
  }
  bool has_property = true;
};

ComPtr<TestDialog> MakeDialog() {
  ComPtr<TestDialog> dialog;
  EXPECT_HR(S_OK, TestDialog::CreateInstance(nullptr, IidOf<IZDialog>(), dialog.OutVoid()));
  return dialog;
}

using DialogBaseTest = DialogTest;

// Covers the three states of the title: unset, set and cleared with null. Unset and cleared both
// read back as a null BSTR, not as an empty string.
TEST_F(DialogBaseTest, TitleIsStoredAndCopied) {
  ComPtr<TestDialog> dialog = MakeDialog();
  Bstr title;
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_EQ(nullptr, title.Get());
  EXPECT_HR(E_POINTER, dialog->get_DialogTitle(nullptr));
  Bstr given(u"Título");
  EXPECT_HR(S_OK, dialog->put_DialogTitle(given.Get()));
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  // A different pointer with the same text: the reader gets a string of its own to free.
  EXPECT_NE(given.Get(), title.Get());
  EXPECT_EQ("Título", Utf8(title.Get()));
  EXPECT_HR(S_OK, dialog->put_DialogTitle(nullptr));
  EXPECT_HR(S_OK, dialog->get_DialogTitle(title.Out()));
  EXPECT_EQ(nullptr, title.Get());
}

// Ends the dialog in every way a user can. Only Aceptar gives S_OK and VARIANT_TRUE; Cancelar, Esc
// and the close box all give S_FALSE and VARIANT_FALSE. The last two cases pass no flag, and the
// result must be the same without it.
TEST_F(DialogBaseTest, ShowEndsAsTheUserEndsTheDialog) {
  struct Case {
    const char* name;
    void (*end)(HWND dialog);
    bool with_flag;
    HRESULT result;
    VARIANT_BOOL flag;
  };
  const Case kCases[] = {
      {"Aceptar", [](HWND d) { SyntheticClick(GetDlgItem(d, IDOK), 5, 5); }, true, S_OK, VARIANT_TRUE},
      {"Cancelar", [](HWND d) { SyntheticClick(GetDlgItem(d, IDCANCEL), 5, 5); }, true, S_FALSE, VARIANT_FALSE},
      {"Esc", [](HWND) { SyntheticKeyPress(VK_ESCAPE); }, true, S_FALSE, VARIANT_FALSE},
      {"close box", [](HWND d) { SyntheticCloseBox(d); }, true, S_FALSE, VARIANT_FALSE},
      {"Aceptar without flag", [](HWND d) { SyntheticClick(GetDlgItem(d, IDOK), 5, 5); }, false, S_OK, 0},
      {"close box without flag", [](HWND d) { SyntheticCloseBox(d); }, false, S_FALSE, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<TestDialog> dialog = MakeDialog();
    HWND shown_over = nullptr;
    RespondToDialog(240, [&](HWND window) {
      shown_over = GetParent(window);
      // The template disables Aceptar until a user name is typed; this dialog has no handler.
      EnableWindow(GetDlgItem(window, IDOK), TRUE);
      c.end(window);
    });
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag that was never written can
    // be recognised.
    VARIANT_BOOL flag = 7;
    EXPECT_HR(c.result, dialog->Show(reinterpret_cast<LONG_PTR>(owner_), c.with_flag ? &flag : nullptr));
    EXPECT_EQ(owner_, shown_over);
    EXPECT_EQ(c.with_flag ? c.flag : 7, flag);
    // The responder holds references to variables of this pass, so it must be gone before they
    // are.
    ClearModalResponders();
  }
}

TEST_F(DialogBaseTest, ParentZeroIsTheActiveWindow) {
  SetActiveWindow(owner_);
  // If the owner could not be made active, the check of the parent below would prove nothing, so
  // the test stops here.
  ASSERT_EQ(owner_, GetActiveWindow());
  ComPtr<TestDialog> dialog = MakeDialog();
  HWND shown_over = nullptr;
  RespondToDialog(240, [&](HWND window) {
    shown_over = GetParent(window);
    SyntheticCloseBox(window);
  });
  EXPECT_HR(S_FALSE, dialog->Show(0, nullptr));
  EXPECT_EQ(owner_, shown_over);
}

// VARIANT_TRUE is the 16-bit -1: a caller's 32-bit flag keeps its upper half.
TEST_F(DialogBaseTest, OnlySixteenBitsOfTheFlagAreWritten) {
  // The flag is laid over a 32-bit variable. VARIANT_TRUE fills the low half with FFFF, so
  // 0x12340000 becomes 0x1234FFFF; VARIANT_FALSE clears it, so 0xABCD5555 becomes 0xABCD0000. A
  // 32-bit write would destroy the 1234 or ABCD.
  struct Case {
    int end_id;
    uint32_t before;
    uint32_t after;
  };
  const Case kCases[] = {
      {IDOK, 0, 0x0000FFFF},
      {IDOK, 0x12340000, 0x1234FFFF},
      {IDCANCEL, 0xABCD5555, 0xABCD0000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    ComPtr<TestDialog> dialog = MakeDialog();
    RespondToDialog(240, [&](HWND window) { EndDialog(window, c.end_id); });
    uint32_t flag = c.before;
    dialog->Show(reinterpret_cast<LONG_PTR>(owner_), reinterpret_cast<VARIANT_BOOL*>(&flag));
    EXPECT_EQ(c.after, flag);
    ClearModalResponders();
  }
}

// A refusal by CheckProperties must come before the window and before the flag: the responder
// never runs and the 7 stays.
TEST_F(DialogBaseTest, AMissingPropertyIsRaisedAndNothingOpens) {
  ComPtr<TestDialog> dialog = MakeDialog();
  dialog->has_property = false;
  int opened = 0;
  RespondToDialog(240, [&](HWND window) {
    ++opened;
    EndDialog(window, IDOK);
  });
  VARIANT_BOOL flag = 7;
  EXPECT_HR(kMissingProperty, dialog->Show(reinterpret_cast<LONG_PTR>(owner_), &flag));
  EXPECT_EQ(0, opened);
  EXPECT_EQ(7, flag);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so it can be read once, and it must be
  // read before another call replaces it.
  ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
  Bstr source;
  EXPECT_HR(S_OK, info->GetSource(source.Out()));
  EXPECT_FALSE(source.Empty());
}

// S_FALSE tells a caller not to trust the thread's error information after a call on that
// interface.
TEST_F(DialogBaseTest, ErrorSupportIsForTheDialogsOwnInterface) {
  ComPtr<TestDialog> dialog = MakeDialog();
  EXPECT_HR(S_OK, dialog->InterfaceSupportsErrorInfo(IidOf<IZDialog>()));
  EXPECT_HR(S_FALSE, dialog->InterfaceSupportsErrorInfo(IidOf<IDispatch>()));
}

}  // namespace
}  // namespace zcontrol_test
