// ZErrorDialog: how every window shows an error. The description of the error information, its
// nested errors with their codes (out of sight until the user asks for the detail), the error's
// help or the support site's page, and keyboard shortcuts kept working by a message hook.
#pragma once

#include <string>

#include "dialogs/src/dialog_base.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

class CZErrorDialog final : public CZDialog<CZErrorDialog, IZErrorDialog> {
 public:
  static constexpr int kTemplateId = 247;
  // Controls of template 247.
  static constexpr int kDescription = 250;
  static constexpr int kDetail = 251;
  static constexpr int kHelp = 253;
  static constexpr int kReport = 254;
  static constexpr int kList = 263;
  /// The most rows the list takes from a collection: it comes from outside, and may not end.
  static constexpr int kMaxRows = 4096;

  HRESULT STDMETHODCALLTYPE get_hResult(HRESULT* code) override;
  HRESULT STDMETHODCALLTYPE put_hResult(HRESULT code) override;
  HRESULT STDMETHODCALLTYPE get_ErrorInfo(IErrorInfo** info) override;
  HRESULT STDMETHODCALLTYPE putref_ErrorInfo(IErrorInfo* info) override;

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;

 private:
  void Fill(HWND dialog);
  void FillRows(HWND list);
  void Expand(HWND dialog);
  void Help(HWND dialog);
  /// The report step: the form, the report sent, its outcome in a further error dialog.
  void Report(HWND dialog);

  HRESULT code_ = S_OK;
  ComPtr<IErrorInfo> info_;
};

HRESULT CreateErrorDialog(IUnknown* outer, REFIID riid, void** out);

/// The errors collection a report is made of: info itself when it is one, else a new
/// collection holding info (when given).
HRESULT ReportedErrorsOf(IErrorInfo* info, IZErrors** out);

/// The support site's page of an error: the setting SupportUrl under
/// Software\ZELVO\ErrorReport (per user, else per machine) when it begins with http:// or
/// https://, followed by "diagram.zht?Id=/Error/ERROR-%X". Empty without such a setting.
std::u16string SupportPageOf(HRESULT code);

}  // namespace zelvo::zcontrol
