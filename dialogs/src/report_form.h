// CZErrorReportDialog: the form the error dialog shows before it sends a report. It collects the
// user's name, e-mail address, company (remembered per user under Software\ZELVO\ErrorReport)
// and comments (never stored), and hands them on as an XML customer block.
#pragma once

#include "dialogs/src/dialog_base.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/xml/dom.h"

namespace zelvo::zcontrol {

class CZErrorReportDialog final : public DialogHandler {
 public:
  static constexpr int kTemplateId = 255;
  // Controls of template 255.
  static constexpr int kIntroduction = 261;
  static constexpr int kFullName = 256;
  static constexpr int kMail = 257;
  static constexpr int kCompany = 260;
  static constexpr int kComments = 262;
  static constexpr int kViewReport = 3;

  CZErrorReportDialog(HRESULT code, IErrorInfo* info) : code_(code), info_(info) {}

  /// Modal over owner: IDOK when confirmed, IDCANCEL otherwise; the failure to open it.
  [[nodiscard]] HRESULT Show(HWND owner, INT_PTR* end_code);
  /// After a confirmed form: the XML text of the Customer element, or null when every field
  /// was empty. The caller frees it.
  HRESULT GetCustomer(BSTR* xml) const;

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;

 private:
  void Confirm(HWND dialog);
  /// Appends element name holding text under Customer, making the document on first need.
  HRESULT AddElement(const char16_t* name, BSTR text);

  HRESULT code_;
  ComPtr<IErrorInfo> info_;
  ComPtr<IXMLDOMDocument> document_;
  ComPtr<IXMLDOMElement> customer_;
};

}  // namespace zelvo::zcontrol
