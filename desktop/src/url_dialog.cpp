/*
 * Runs the address prompt: the text travels between the edit and m_strUrl, and OK follows whether
 * the edit is empty.
 */
#include "desktop/src/url_dialog.h"

#include "desktop/src/main_frame.h"

namespace zelvo::desktop {

BEGIN_MESSAGE_MAP(CZUrlDialog, CDialog)
ON_CONTROL(EN_CHANGE, IDC_URL_EDIT, &CZUrlDialog::OnChangeUrl)
END_MESSAGE_MAP()

CZUrlDialog::CZUrlDialog(CWnd* parent) : CDialog(IDD_URL, parent) {}

BOOL CZUrlDialog::OnInitDialog() {
  BOOL focus = CDialog::OnInitDialog();
  // Must follow the base call, whose data exchange puts m_strUrl in the edit.
  UpdateOk();
  return focus;
}

void CZUrlDialog::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_URL_EDIT, m_strUrl); }

void CZUrlDialog::OnChangeUrl() { UpdateOk(); }

void CZUrlDialog::UpdateOk() {
  HWND edit = ::GetDlgItem(m_hWnd, IDC_URL_EDIT);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), edit && ::GetWindowTextLengthW(edit) > 0);
}

}  // namespace zelvo::desktop
