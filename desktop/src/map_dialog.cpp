/*
 * Holds two ANSI texts from construction until the dialog's window exists, then puts them into its
 * controls as UTF-16.
 */
#include "desktop/src/map_dialog.h"

#include <utility>

#include "platform/sys/text.h"

namespace zelvo::desktop {

CZMapDialog::CZMapDialog(std::string report, std::string heading, CWnd* parent)
    : CDialog(IDD_MAP, parent), heading_(std::move(heading)), report_(std::move(report)) {}

BOOL CZMapDialog::OnInitDialog() {
  BOOL focus = CDialog::OnInitDialog();
  ::SetDlgItemTextW(m_hWnd, IDC_MAP_HEADING, AnsiToUtf16(heading_).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_MAP_REPORT, AnsiToUtf16(report_).c_str());
  // Setting the texts moves no focus, so the base class's answer still holds.
  return focus;
}

}  // namespace zelvo::desktop
