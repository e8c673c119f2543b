// ZErrorDialog through its class identifier, over errors made by ZERROR: the description, rows
// and buttons a code and its error information give, the collapsed and expanded dialog, the
// shortcuts of the message hook, and help or the support page.
#include <functional>

#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zerror/zerror.h"
#include "platform/registry/registry.h"
#include "platform/ui/list_view.h"
#include "platform/ui/shell.h"
#include "testing/kbserver/kbserver.h"

namespace zcontrol_test {
namespace {

// The dialog's template; the constants below are the ids of its controls.
constexpr int kDialog = 247;
constexpr int kDescription = 250;
constexpr int kDetail = 251;
constexpr int kHelp = 253;
constexpr int kReport = 254;
constexpr int kList = 263;

/// Error information with a help file and context, as a foreign library gives it.
class HelpErrorInfo final : public ComObject<HelpErrorInfo, IErrorInfo> {
 public:
  // An all-zero GUID names no interface as the origin of the error.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    *guid = GUID{};
    return S_OK;
  }
  // CopyTo hands out a fresh string each time, since the caller frees what it receives.
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Bstr(u"prueba").CopyTo(source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override { return Bstr(u"Falta el archivo").CopyTo(text); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override { return Bstr(u"ayuda.chm").CopyTo(file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    *context = 42;
    return S_OK;
  }
};

/// What the dialog showed when it opened.
struct Seen {
  std::string description;
  std::vector<std::string> rows;  // "code|description"
  bool report_visible = false, report_enabled = false;
  bool detail_visible = false, detail_enabled = false;
  LONG bottom_gap = 0;  // the list's top less the dialog's bottom, in pixels
};

// Takes a snapshot of the open dialog. It has to run inside a responder, because the controls are
// gone once Show returns; the tests then compare the snapshot at leisure.
Seen Look(HWND dialog) {
  Seen seen;
  seen.description = ItemText(dialog, kDescription);
  HWND list = GetDlgItem(dialog, kList);
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    // Cleared for each row, so a failed read gives an empty text and not that of the row before.
    // Longer texts are cut to the size of the buffers.
    char16_t code[64] = {}, text[512] = {};
    ListView_GetItemText(list, row, 0, code, 64);
    ListView_GetItemText(list, row, 1, text, 512);
    seen.rows.push_back(Utf16ToUtf8(code) + "|" + Utf16ToUtf8(text));
  }
  seen.report_visible = IsWindowVisible(GetDlgItem(dialog, kReport));
  seen.report_enabled = IsWindowEnabled(GetDlgItem(dialog, kReport));
  seen.detail_visible = IsWindowVisible(GetDlgItem(dialog, kDetail));
  seen.detail_enabled = IsWindowEnabled(GetDlgItem(dialog, kDetail));
  RECT frame{}, list_rect{};
  GetWindowRect(dialog, &frame);
  GetWindowRect(list, &list_rect);
  // Both rectangles are in screen coordinates. A positive gap puts the list below the dialog's
  // lower edge, out of sight: a gap of 2 means the collapsed frame ends two pixels above it. A
  // negative gap means the frame reaches past the top of the list.
  seen.bottom_gap = list_rect.top - frame.bottom;
  return seen;
}

// Sends help requests and shell opens to recorders, so the tests can look at them without opening
// a help file or a browser. ShowError is the common path: it fills in a dialog, registers the
// responder, runs the modal Show and clears the responders again.
class ErrorDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                     errors_.OutVoid()));
    // Drops requests left by earlier tests, since the help test counts them from zero.
    ClearHelpRequests();
    // The requests are what is looked at: no help file is opened (nor said to be missing).
    previous_help_ = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
    // The handler captures the fixture, so TearDown must put the previous one back before the
    // fixture is destroyed. Returning true reports the open as done.
    previous_open_ = SetShellOpenHandler([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    SetShellOpenHandler(previous_open_);
    SetHelpHandler(previous_help_);
    // Removes the addresses that the help and report tests write here. Left behind, a SupportUrl
    // would change what Help does in a later test.
    RegDeleteTree(HKEY_CURRENT_USER, u"Software\\ZELVO\\ErrorReport");
    DialogTest::TearDown();
  }

  // Makes an error item from the code alone, leaving its texts to ZERROR.
  ComPtr<IErrorInfo> Own(HRESULT code) {
    ComPtr<IErrorInfo> item;
    EXPECT_HR(S_OK, errors_->CreateError(code, nullptr, nullptr, item.Out()));
    return item;
  }
  // The collection itself answers as IErrorInfo, so a whole list of errors can be given to the
  // dialog where a single one is expected.
  ComPtr<IErrorInfo> Collection() {
    ComPtr<IErrorInfo> info;
    EXPECT_HR(S_OK, errors_->QueryInterface(IidOf<IErrorInfo>(), info.OutVoid()));
    return info;
  }

  /// Shows an error dialog for code and info; respond runs when it opens.
  HRESULT ShowError(HRESULT code, IErrorInfo* info, const std::function<void(HWND)>& respond,
                    HRESULT* code_after = nullptr) {
    ComPtr<IZErrorDialog> dialog = Create<IZErrorDialog>(CLSID_ZErrorDialog);
    // Without the dialog there is nothing to show. E_FAIL matches neither S_OK nor S_FALSE, so the
    // caller's expectation fails too.
    if (!dialog) return E_FAIL;
    EXPECT_HR(S_OK, dialog->put_hResult(code));
    EXPECT_HR(S_OK, dialog->putref_ErrorInfo(info));
    RespondToDialog(kDialog, respond);
    VARIANT_BOOL flag = 7;
    // Modal: the responder has already run and ended the dialog when this returns. S_OK stands for
    // IDOK and S_FALSE for a cancelled dialog.
    const HRESULT hr = dialog->Show(reinterpret_cast<LONG_PTR>(owner_), &flag);
    // The responder refers to the caller's local variables and would also answer later dialogs
    // with this template.
    ClearModalResponders();
    // Read after Show because the dialog may replace the code: given 0x80004005 with a collection
    // whose last item is 0xC0400013, it ends up holding 0xC0400013.
    if (code_after) {
      EXPECT_HR(S_OK, dialog->get_hResult(code_after));
    }
    return hr;
  }

  ComPtr<IZErrors> errors_;
  ShellOpenHandler previous_open_;
  HelpHandler previous_help_;
  std::vector<std::string> opened_;
};

// Checks the two properties without showing the dialog: zero and null at first, null pointers
// refused, and null accepted as a way to clear the error information.
TEST_F(ErrorDialogTest, PropertiesStartEmptyAndHoldWhatIsGiven) {
  ComPtr<IZErrorDialog> dialog = Create<IZErrorDialog>(CLSID_ZErrorDialog);
  ASSERT_TRUE(dialog);
  // Starts at 1 so that the 0 below must have been written by the getter.
  HRESULT code = 1;
  ComPtr<IErrorInfo> info;
  EXPECT_HR(S_OK, dialog->get_hResult(&code));
  EXPECT_EQ(0, code);
  EXPECT_HR(S_OK, dialog->get_ErrorInfo(info.Out()));
  EXPECT_FALSE(info);
  EXPECT_HR(E_POINTER, dialog->get_hResult(nullptr));
  EXPECT_HR(E_POINTER, dialog->get_ErrorInfo(nullptr));
  ComPtr<IErrorInfo> given = Own(static_cast<HRESULT>(0xC0400013));
  EXPECT_HR(S_OK, dialog->putref_ErrorInfo(given.Get()));
  EXPECT_HR(S_OK, dialog->get_ErrorInfo(info.Out()));
  // The same pointer comes back: the property holds a reference to the object, not a copy of its
  // contents.
  EXPECT_EQ(given.Get(), info.Get());
  EXPECT_HR(S_OK, dialog->putref_ErrorInfo(nullptr));
  EXPECT_HR(S_OK, dialog->get_ErrorInfo(info.Out()));
  EXPECT_FALSE(info);
}

// Walks through the kinds of input and what each one shows. In these cases the report button goes
// with 0x80004005 and 0xC0400013, but not with facility 0x100 or a positive code. The detail
// button appears for the three nested errors, but not for a single row or none.
TEST_F(ErrorDialogTest, CodeAndErrorInformationGiveDescriptionRowsAndButtons) {
  struct Case {
    const char* name;
    HRESULT code;
    // A function and not a ready object, because each case must fill the collection created for it
    // at the start of its pass.
    std::function<ComPtr<IErrorInfo>()> info;
    HRESULT code_after;
    // A row ending in "|*" fixes the code and leaves the description open, as long as there is
    // one; other rows must match exactly.
    std::vector<std::string> rows;
    bool report;
    bool detail;
  };
  const Case kCases[] = {
      {"0x80004005 alone", static_cast<HRESULT>(0x80004005), [] { return ComPtr<IErrorInfo>(); },
       static_cast<HRESULT>(0x80004005), {}, true, false},
      {"facility 0x100", static_cast<HRESULT>(0xC100000D), [] { return ComPtr<IErrorInfo>(); },
       static_cast<HRESULT>(0xC100000D), {}, false, false},
      {"a positive code", 1, [] { return ComPtr<IErrorInfo>(); }, 1, {}, false, false},
      {"three nested, innermost 0xC0400013", static_cast<HRESULT>(0x80004005),
       [this] {
         // Added from the outermost to the innermost. The rows come out in reverse, the last one
         // added first, and its code becomes the dialog's.
         ComPtr<IErrorInfo> outer;
         EXPECT_HR(S_OK, errors_->CreateSystemError(static_cast<HRESULT>(0x80004005), nullptr, outer.Out()));
         EXPECT_HR(S_OK, errors_->Add(outer.Get()));
         EXPECT_HR(S_OK, errors_->Add(Own(static_cast<HRESULT>(0xC0400027)).Get()));
         EXPECT_HR(S_OK, errors_->Add(Own(static_cast<HRESULT>(0xC0400013)).Get()));
         return Collection();
       },
       static_cast<HRESULT>(0xC0400013), {"C0400013|*", "C0400027|*", "80004005|*"}, true, true},
      {"a SOAP item starting <Error", static_cast<HRESULT>(0x80004005),
       [this] {
         ComPtr<IErrorInfo> soap;
         // The row strings actor, code and text together with no separator between them, which is
         // why "kb" runs straight into "FaultCode". The detail, which starts with <Error, is left
         // out of the row.
         Bstr code(u"soap:Server"), text(u"Fallo del servidor"), actor(u"kb"), detail(u"<Error><Code>7</Code></Error>");
         EXPECT_HR(S_OK, errors_->CreateSoapError(static_cast<HRESULT>(0x80004005), nullptr, 7, code.Get(), text.Get(),
                                                  actor.Get(), detail.Get(), soap.Out()));
         EXPECT_HR(S_OK, errors_->Add(soap.Get()));
         return Collection();
       },
       static_cast<HRESULT>(0x80004005),
       {"80004005|FaultActor: kbFaultCode: soap:ServerFaultString: Fallo del servidor"}, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new collection for each case; otherwise the SOAP case would also list the three errors of
    // the case before it.
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                     errors_.OutVoid()));
    ComPtr<IErrorInfo> info = c.info();
    Seen seen;
    HRESULT code_after = 0;
    EXPECT_HR(S_OK, ShowError(c.code, info.Get(),
                              [&](HWND dialog) {
                                // The snapshot comes first, since the click ends the dialog.
                                seen = Look(dialog);
                                SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5);
                              },
                              &code_after));
    EXPECT_FALSE(seen.description.empty());
    EXPECT_EQ(c.code_after, code_after);
    // Stops here on a different count, because the loop below indexes both lists.
    ASSERT_EQ(c.rows.size(), seen.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      if (c.rows[i].ends_with("|*")) {
        // The prefix is the expected text without its star: "C0400013|*" requires a row starting
        // with "C0400013|". The pattern has ten characters, so the size check below asks for at
        // least eleven, that is, a description that is not empty.
        EXPECT_TRUE(seen.rows[i].starts_with(c.rows[i].substr(0, c.rows[i].size() - 1))) << seen.rows[i];
        EXPECT_GT(seen.rows[i].size(), c.rows[i].size()) << seen.rows[i];
      } else {
        EXPECT_EQ(c.rows[i], seen.rows[i]);
      }
    }
    EXPECT_EQ(c.report, seen.report_visible);
    EXPECT_EQ(c.report, seen.report_enabled);
    EXPECT_EQ(c.detail, seen.detail_visible);
    EXPECT_EQ(c.detail, seen.detail_enabled);
    // Every case opens collapsed, even the one that has details to show.
    EXPECT_EQ(2, seen.bottom_gap);
  }
}

// A description of 1 MB without a line break is shown whole, and the dialog answers (the
// edit's layout of such a line is timed by the layer's benchmark).
TEST_F(ErrorDialogTest, AOneMegabyteDescriptionOnOneLineIsShownWhole) {
  // 1 << 20 is 1,048,576 characters. The alphabet repeats through them, so a piece that is lost,
  // doubled or moved changes the text, which a run of one letter would hide unless the length
  // changed.
  std::u16string text(1 << 20, u'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
  ComPtr<ICreateErrorInfo> made;
  ASSERT_HR(S_OK, CreateErrorInfo(made.Out()));
  ASSERT_HR(S_OK, made->SetDescription(Bstr(text).Get()));
  std::string shown;
  EXPECT_HR(S_OK, ShowError(E_FAIL, made.As<IErrorInfo>().Get(), [&](HWND dialog) {
              // Forces the painting and then handles the waiting messages before the text is read,
              // so the dialog has to lay out the long line and still respond.
              UpdateWindow(dialog);
              PumpUntilIdle();
              shown = Look(dialog).description;
              EndDialog(dialog, IDOK);
            }));
  EXPECT_EQ(Utf16ToUtf8(text), shown);
}

// Takes one snapshot before and one after the click on the detail button. The button stays visible
// but is disabled once used, and the report button is not affected. Esc ends the dialog, hence
// S_FALSE.
TEST_F(ErrorDialogTest, TheDetailExpandsTheDialog) {
  ASSERT_HR(S_OK, errors_->Add(Own(static_cast<HRESULT>(0xC0400027)).Get()));
  ASSERT_HR(S_OK, errors_->Add(Own(static_cast<HRESULT>(0xC0400013)).Get()));
  Seen collapsed, expanded;
  const std::string dir = UiTestOutputDir();
  bool saved = false;
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0x80004005), Collection().Get(), [&](HWND dialog) {
    PumpUntilIdle();
    collapsed = Look(dialog);
    saved = SaveWindowScreenPng(dialog, (dir + "/error_collapsed.png").c_str());
    SyntheticClick(GetDlgItem(dialog, kDetail), 5, 5);
    PumpUntilIdle();
    expanded = Look(dialog);
    // Joined with the first result, so that one failed picture is enough to fail the test.
    saved = saved && SaveWindowScreenPng(dialog, (dir + "/error_expanded.png").c_str());
    SyntheticKeyPress(VK_ESCAPE);
  }));
  EXPECT_TRUE(saved);
  EXPECT_EQ(2, collapsed.bottom_gap);
  EXPECT_EQ(2u, expanded.rows.size());
  EXPECT_TRUE(expanded.detail_visible);
  EXPECT_FALSE(expanded.detail_enabled);
  EXPECT_TRUE(expanded.report_visible);
  EXPECT_TRUE(expanded.report_enabled);
  // The frame now reaches more than 100 pixels below the top of the list, against 2 pixels above
  // it when collapsed.
  EXPECT_LT(expanded.bottom_gap, -100);
}

// The shortcut works independently of the button: this code comes with no error information, so
// the button is hidden, and the dialog expands all the same.
TEST_F(ErrorDialogTest, CtrlShiftDExpandsWithTheButtonHidden) {
  Seen before, after;
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0xC100000D), nullptr, [&](HWND dialog) {
    before = Look(dialog);
    SyntheticKeyPress('D', MK_CONTROL | MK_SHIFT);
    PumpUntilIdle();
    after = Look(dialog);
    SyntheticKeyPress(VK_ESCAPE);
  }));
  EXPECT_FALSE(before.detail_visible);
  EXPECT_EQ(2, before.bottom_gap);
  EXPECT_LT(after.bottom_gap, -100);
}

// Both keys lead to the report form, even for a code of facility 0x100, whose report button is
// hidden. Cancelling the form leaves the error dialog open, and Esc then ends it.
TEST_F(ErrorDialogTest, CtrlShiftSAndEOpenTheReportFormWithTheButtonHidden) {
  for (int key : {'S', 'E'}) {
    SCOPED_TRACE(static_cast<char>(key));
    int forms = 0;
    bool hidden = false;
    // Registered again for each key, because ShowError clears all responders when it is done.
    RespondToDialog(255, [&](HWND form) {
      ++forms;
      EndDialog(form, IDCANCEL);
    });
    EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0xC100000D), nullptr, [&](HWND dialog) {
      hidden = !IsWindowVisible(GetDlgItem(dialog, kReport));
      SyntheticKeyPress(key, MK_CONTROL | MK_SHIFT);
      PumpUntilIdle();
      SyntheticKeyPress(VK_ESCAPE);
    }));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(1, forms);
  }
}

// Goes through the sources of help in turn: the error's own help file, no source at all, an
// address that is refused, and a support page. The recorders are not cleared between the steps, so
// the counts are running totals.
TEST_F(ErrorDialogTest, HelpOpensTheErrorsHelpFileOrTheSupportPage) {
  const int beeps_before = MessageBeepCount();
  auto press_help = [](HWND dialog) {
    SyntheticClick(GetDlgItem(dialog, kHelp), 5, 5);
    PumpUntilIdle();
    // Help itself does not close the dialog, so the helper ends it with IDCANCEL, which gives the
    // S_FALSE expected each time.
    EndDialog(dialog, IDCANCEL);
  };
  // The error's own help file, at its context.
  ComPtr<IErrorInfo> with_help;
  ASSERT_HR(S_OK, HelpErrorInfo::CreateInstance(nullptr, IidOf<IErrorInfo>(), with_help.OutVoid()));
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0x80004005), with_help.Get(), press_help));
  std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(u"ayuda.chm", requests[0].file);
  EXPECT_EQ(HH_HELP_CONTEXT, requests[0].command);
  EXPECT_EQ(42u, requests[0].data);
  EXPECT_TRUE(opened_.empty());
  // Without a help file and without SupportUrl: a beep, nothing opened.
  const int beeps = MessageBeepCount();
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0x80004005), nullptr, press_help));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(beeps + 2, MessageBeepCount());  // the opening's warning and the help's beep
  // An address that is not http(s) counts as none.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\ErrorReport", u"SupportUrl",
                                        u"file:///etc/"));
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0x80004005), nullptr, press_help));
  EXPECT_TRUE(opened_.empty());
  // With SupportUrl: the page of the current code reaches the shell's open.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\ErrorReport", u"SupportUrl",
                                        u"https://soporte.ejemplo/"));
  EXPECT_HR(S_FALSE, ShowError(static_cast<HRESULT>(0x80004005), nullptr, press_help));
  ASSERT_EQ(1u, opened_.size());
  // The page address is SupportUrl followed by the current code in hexadecimal: 0x80004005 gives
  // ERROR-80004005.
  EXPECT_EQ("https://soporte.ejemplo/diagram.zht?Id=/Error/ERROR-80004005", opened_[0]);
  // Still the single request of the first step, so none of the later ones went to a help file.
  EXPECT_EQ(1u, HelpRequests().size());
  EXPECT_GT(MessageBeepCount(), beeps_before);
}

// A report to the stand-in's report service: one that arrives shows its outcome (code 0, the
// system's text for success) and ends the dialog; one that cannot reach the service shows the
// transport's failure and keeps it open.
TEST_F(ErrorDialogTest, TheReportStepEndsTheDialogOnlyWhenTheReportArrives) {
  // Two dialogs with the same template open in each case: the error itself, then the outcome of
  // the report. The result tells how the first one ended: S_FALSE when the report step closed it,
  // S_OK when it was still open and had to be ended with IDOK.
  struct Case {
    const char* name;
    bool reachable;
    HRESULT result;
    size_t reports;
  };
  const Case kCases[] = {
      {"arrives", true, S_FALSE, 1},
      {"unreachable", false, S_OK, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    zelvo::kbserver::KbServer server;
    // A stopped server leaves an address where nobody answers, so the report fails in transport.
    if (!c.reachable) server.Stop();
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\ErrorReport", u"ErrorReportUrl",
                                          Utf8ToUtf16(server.ReportUrl())));
    // Tells the two dialogs apart, since the same responder serves both.
    int opened = 0;
    HWND first = nullptr;
    Seen outcome;
    // Fills in the report form as a user would. The text typed here is looked for later in what
    // the server received.
    RespondToDialog(255, [](HWND form) {
      SetFocus(GetDlgItem(form, 262));
      SyntheticType(u"falla al abrir");
      PumpUntilIdle();
      SyntheticClick(GetDlgItem(form, IDOK), 5, 5);
    });
    EXPECT_HR(c.result, ShowError(static_cast<HRESULT>(0x80004005), Own(static_cast<HRESULT>(0xC0400027)).Get(),
                                  [&](HWND dialog) {
                                    if (++opened == 1) {
                                      // Remembered because the responder's second run is handed
                                      // the other window, yet must end this one.
                                      first = dialog;
                                      // As the button does; the form's own click follows inside.
                                      PostMessageW(dialog, WM_COMMAND, kReport,
                                                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, kReport)));
                                      return;
                                    }
                                    // The outcome; the first dialog, when still open, ends next.
                                    outcome = Look(dialog);
                                    // The outcome has to end first, as it runs on top of the first
                                    // dialog. The message below is posted, so it waits in the
                                    // queue until the first dialog can handle it. If the report
                                    // arrived, that dialog ends by itself with S_FALSE.
                                    EndDialog(dialog, IDOK);
                                    PostMessageW(first, WM_COMMAND, IDOK, 0);
                                  }));
    EXPECT_EQ(2, opened);
    EXPECT_FALSE(outcome.description.empty());
    if (c.reachable) {
      // Code 0: the system's text for success, no rows, nothing to report.
      EXPECT_EQ("The operation completed successfully.", outcome.description);
      EXPECT_TRUE(outcome.rows.empty());
      EXPECT_FALSE(outcome.report_visible);
    } else {
      // The transport's failure, reportable in its turn.
      ASSERT_FALSE(outcome.rows.empty());
      // The first eight characters of a row are the code, before the bar that Look puts in.
      EXPECT_EQ("C04003ED", outcome.rows[0].substr(0, 8));
      EXPECT_TRUE(outcome.report_visible);
    }
    const auto reports = server.ErrorReports();
    // The unreachable server must have received nothing; the arriving case must have sent exactly
    // one report, not a repeated one.
    ASSERT_EQ(c.reports, reports.size());
    if (!reports.empty()) {
      // Both fields are optional, so a missing one counts as empty. They are searched together
      // because the test asks only that the typed text arrives, not in which field.
      const std::string sent = reports[0].comments.value_or("") + reports[0].detail.value_or("");
      EXPECT_NE(std::string::npos, sent.find("falla al abrir")) << sent;
    }
  }
}

}  // namespace
}  // namespace zcontrol_test
