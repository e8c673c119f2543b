// CZReportViewDialog: the error report as it would be sent, shown from the report form, and
// saved as an XML file on request.
#pragma once

#include "dialogs/src/dialog_base.h"
#include "platform/com/com_ptr.h"
#include "platform/xml/dom.h"

namespace zelvo::zcontrol {

class CZReportViewDialog final : public DialogHandler {
 public:
  static constexpr int kTemplateId = 264;
  static constexpr int kText = 252;
  static constexpr int kSave = 265;

  explicit CZReportViewDialog(IXMLDOMDocument* report) : report_(report) {}

  /// Modal over owner; the failure to open it.
  [[nodiscard]] HRESULT Show(HWND owner);

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;

 private:
  void Save(HWND dialog);

  ComPtr<IXMLDOMDocument> report_;
};

/// "&Ver Reporte" of the form: the report of code and info with the customer block (may be
/// null) in the viewer over owner; a failure on the way is shown with the error dialog.
void ViewReport(HWND owner, HRESULT code, IErrorInfo* info, BSTR customer);

}  // namespace zelvo::zcontrol
