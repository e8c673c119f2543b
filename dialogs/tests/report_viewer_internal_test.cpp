// The report viewer as the form opens it: the report without customer data, and saving it,
// which always ends with an error dialog (code 0 after a successful save).
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/shared/zshared.h"
#include "dialogs/src/report_form.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "platform/ui/common_dialogs.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZErrorReportDialog;

constexpr int kForm = 255;
constexpr int kViewer = 264;

class ReportViewerTest : public DialogTest {
 protected:
  /// Opens the form for a raised error, asks it for the report and runs view in the viewer;
  /// the viewer and then the form are closed afterwards.
  void ViewFromForm(const std::function<void(HWND viewer)>& view) {
    ASSERT_HR(static_cast<HRESULT>(0xC0400027), ZRaise(static_cast<HRESULT>(0xC0400027)));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
    CZErrorReportDialog form(static_cast<HRESULT>(0xC0400027), info.Get());
    HWND form_window = nullptr;
    RespondToDialog(kForm, [&](HWND dialog) {
      form_window = dialog;
      SetFocus(GetDlgItem(dialog, 256));
      SyntheticType(u"Ana");
      PumpUntilIdle();
      PostMessageW(dialog, WM_COMMAND, 3, reinterpret_cast<LPARAM>(GetDlgItem(dialog, 3)));
    });
    RespondToDialog(kViewer, [&](HWND viewer) {
      view(viewer);
      PostMessageW(form_window, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR end_code = 0;
    EXPECT_HR(S_OK, form.Show(owner_, &end_code));
    EXPECT_EQ(IDCANCEL, end_code);
    ClearModalResponders();
  }
};

TEST_F(ReportViewerTest, TheReportViewedFromTheFormCarriesNoCustomer) {
  std::string text;
  ViewFromForm([&](HWND viewer) {
    text = ItemText(viewer, 252);
    const std::string path = UiTestOutputDir() + "/report_viewer.png";
    EXPECT_TRUE(SaveWindowScreenPng(viewer, path.c_str())) << path;
    EndDialog(viewer, IDOK);
  });
  EXPECT_NE(std::string::npos, text.find("C0400027")) << text.substr(0, 400);
  EXPECT_EQ(std::string::npos, text.find("<Customer")) << text.substr(0, 400);
  EXPECT_EQ(std::string::npos, text.find("Ana"));
}

TEST_F(ReportViewerTest, SavingEndsWithAnErrorDialogOfCodeZero) {
  const std::string path = sandbox_.folder() + "/reporte.xml";
  std::string outcome;
  int outcomes = 0;
  RespondToDialog(kSaveFileDialogId, [&](HWND chooser) {
    SetDlgItemTextW(chooser, kFileNameEdit, Utf8ToUtf16(path).c_str());
    PostMessageW(chooser, WM_COMMAND, IDOK, 0);
  });
  RespondToDialog(247, [&](HWND dialog) {
    ++outcomes;
    outcome = ItemText(dialog, 250);
    EndDialog(dialog, IDOK);
  });
  ViewFromForm([&](HWND viewer) {
    PostMessageW(viewer, WM_COMMAND, 265, reinterpret_cast<LPARAM>(GetDlgItem(viewer, 265)));
    PostMessageW(viewer, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(1, outcomes);
  EXPECT_FALSE(outcome.empty());
  std::ifstream file(path);
  std::stringstream saved;
  saved << file.rdbuf();
  EXPECT_NE(std::string::npos, saved.str().find("C0400027")) << saved.str().substr(0, 400);
}

}  // namespace
}  // namespace zcontrol_test
