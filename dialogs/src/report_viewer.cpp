/*
 * Shows an error report as XML text in a modal dialog and can save it to a file. ViewReport
 * obtains the report from the error collection and hands it to the dialog, which holds its own
 * reference while open. Failures before or while opening end in one error box; a report whose text
 * cannot be read still opens the dialog, with an error description in place of the text.
 */
#include "dialogs/src/report_viewer.h"

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "dialogs/src/error_dialog.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

constexpr UINT kUnknownError = 267;
constexpr UINT kXmlFilter = 268;
constexpr DWORD kMaxPath = 260;

std::u16string LoadText(UINT id) {
  std::u16string text;
  // A missing resource gives an empty text, so callers need no failure path of their own.
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

}  // namespace

HRESULT CZReportViewDialog::Show(HWND owner) {
  INT_PTR end_code = 0;
  return RunModalDialog(kTemplateId, reinterpret_cast<LONG_PTR>(owner), this, &end_code);
}

BOOL CZReportViewDialog::OnInitDialog(HWND dialog) {
  Bstr xml;
  // A null report is treated like a failed read and takes the error path below.
  const HRESULT hr = report_ ? report_->get_xml(xml.Out()) : E_POINTER;
  if (SUCCEEDED(hr)) {
    ZSetDlgItemText(dialog, kText, xml.View());
    return TRUE;
  }
  // The failure becomes this library's error, and its description takes the text's place.
  CreateZError(ZGetThisModule(), hr, nullptr, S_OK);
  ComPtr<IErrorInfo> info;
  Bstr description;
  // GetErrorInfo answers S_FALSE, a success code, when the thread has no error object, hence the
  // exact comparison with S_OK. Taking the object also clears it from the thread.
  if (GetErrorInfo(0, info.Out()) == S_OK && info) (void)info->GetDescription(description.Out());
  ZSetDlgItemText(dialog, kText, description.Empty() ? LoadText(kUnknownError) : std::u16string(description.View()));
  return TRUE;
}

bool CZReportViewDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id == kSave) {
    Save(dialog);
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

void CZReportViewDialog::Save(HWND dialog) {
  if (!report_) return;
  // "XML Document (*.xml)", "*.xml", each ended by a null, and a null after the pair.
  std::u16string filter = LoadText(kXmlFilter);
  // The nulls are appended as single characters because a string literal would be cut at its first
  // null. The finished filter is the description, a null, "*.xml" and two nulls.
  filter += u'\0';
  filter += u"*.xml";
  filter += u'\0';
  filter += u'\0';
  // The save dialog takes the buffer's contents as the initial file name; the leading null means
  // that none is suggested.
  char16_t path[kMaxPath] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = kMaxPath;
  // A name typed without an extension gets this one: "report" becomes "report.xml".
  ofn.lpstrDefExt = u"xml";
  ofn.Flags = OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  // Zero means cancelled or failed. Nothing has been written, and nothing is shown.
  if (!GetSaveFileNameW(&ofn)) return;
  // Error information left by earlier calls is cleared, so that it cannot be taken for the outcome
  // of this save.
  SetErrorInfo(0, nullptr);
  const HRESULT outcome = report_->save(Variant(path));
  // The outcome is always shown: a failure as itself, a success as code 0.
  (void)ZShowError(dialog, FAILED(outcome) ? outcome : S_OK);
}

void ViewReport(HWND owner, HRESULT code, IErrorInfo* info, BSTR customer) {
  ComPtr<IZErrors> errors;
  HRESULT hr = ReportedErrorsOf(info, errors.Out());
  ComPtr<IXMLDOMDocument> report;
  if (SUCCEEDED(hr)) hr = errors->GetReport(code, customer, report.Out());
  if (SUCCEEDED(hr)) {
    CZReportViewDialog viewer(report.Get());
    hr = viewer.Show(owner);
  }
  // Each step runs only if the one before it succeeded, so hr holds the first failure, including a
  // viewer that could not be opened.
  if (FAILED(hr)) (void)ZShowError(owner, hr);
}

}  // namespace zelvo::zcontrol
