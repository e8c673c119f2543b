// Dialogs as objects: the modal loop over a template resource, the message map of the dialog
// for its controls' commands, and data exchange between controls and members.
#include <algorithm>
#include <cstdint>

#include "platform/sys/ui_language.h"
#include "platform/ui/controls.h"
#include "platform/ui/framework.h"
#include "platform/ui/resources.h"

namespace {

constexpr UINT kCbGetCurSel = 0x0147;
constexpr UINT kCbSetCurSel = 0x014E;
constexpr UINT kEmLimitText = 0x00C5;
// Longer text is cut to this many characters when it is read.
constexpr size_t kMaxDialogText = 65536;

std::u16string ControlText(HWND control) {
  int length = ::GetWindowTextLengthW(control);
  if (length <= 0) return {};
  // One more than the text, for the terminating zero that the call writes.
  size_t size = std::min(static_cast<size_t>(length), kMaxDialogText) + 1;
  std::u16string text(size, u'\0');
  int copied = ::GetWindowTextW(control, text.data(), static_cast<int>(size));
  // The copy can be shorter than the length asked for, so the string is cut to what arrived, which
  // also drops the terminator.
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

}  // namespace

CDialog::CDialog(UINT template_id, CWnd* parent) : m_nIDHelp(template_id), m_pParentWnd(parent) {}

// The object's address comes with WM_INITDIALOG, where the window is attached to it; later
// messages find the object by window handle. Messages sent before that find no object and go to
// the dialog manager.
INT_PTR CDialog::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lparam);
    if (!dialog || !dialog->Attach(window)) return FALSE;
    // This answer tells the dialog manager whether to set the first focus itself.
    return dialog->OnInitDialog();
  }
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  auto* dialog = dynamic_cast<CDialog*>(wnd);
  if (!dialog) return FALSE;
  // The last message a window gets: the object lets go of the handle before it becomes invalid.
  if (message == WM_NCDESTROY) {
    dialog->Detach();
    return FALSE;
  }
  LRESULT result = 0;
  // The return value of a dialog procedure only says whether the message was handled. The result
  // proper has to be stored in the window.
  if (!dialog->OnWndMsg(message, wparam, lparam, &result)) return FALSE;
  ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent ? parent->m_hWnd : nullptr;
  // Blocks until EndDialog and returns the value given there, or -1 if the dialog could not be
  // created.
  INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCE(static_cast<WORD>(m_nIDHelp)), owner,
                                     &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  // Normally WM_NCDESTROY has detached the window already.
  if (m_hWnd) Detach();
  return result;
}

BOOL CDialog::OnInitDialog() {
  // Fills the controls from the members, so members must have their starting values before
  // DoModal.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A failed check leaves the dialog open, with the focus on the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) const {
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL save_and_validate) {
  CDataExchange exchange(this, save_and_validate);
  DoDataExchange(&exchange);
  return !exchange.m_bFailed;
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  // OK and Cancel end the dialog unless the map took them.
  if (code != CN_COMMAND || (id != IDOK && id != IDCANCEL)) return FALSE;
  // With handler_info the caller only asks who would handle the command, so nothing may be carried
  // out here.
  if (handler_info) {
    handler_info->pTarget = this;
    return TRUE;
  }
  if (id == IDOK) {
    OnOK();
  } else {
    OnCancel();
  }
  return TRUE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Commands and notifications take the base class's path. Other messages are looked up in the map
  // alone, and one without an entry answers FALSE, so that DialogProc leaves it to the dialog
  // manager.
  if (message == WM_COMMAND || message == WM_NOTIFY) return CWnd::OnWndMsg(message, wparam, lparam, result);
  if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message)) {
    *result = (this->*entry->pfn.lwl)(wparam, lparam);
    return TRUE;
  }
  return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM) {
  // The dialog manager handles what the dialog procedure leaves (DialogProc answers FALSE).
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Data exchange.

HWND CDataExchange::PrepareCtrl(int id) {
  // Remembered even if the control doesn't exist; Fail and DDV_MaxChars work on the control named
  // last.
  m_idLastControl = id;
  return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}

void CDataExchange::Fail() {
  m_bFailed = TRUE;
  if (HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl)) ::SetFocus(control);
}

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
  // After the first failure the remaining exchanges do nothing, so the focus stays on the first
  // bad control. The same test opens each exchange function.
  if (dx->m_bFailed) return;
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    value = ControlText(control);
  } else {
    ::SetWindowTextW(control, value.c_str());
  }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->m_bFailed) return;
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (!dx->m_bSaveAndValidate) {
    std::string text = std::to_string(value);
    ::SetWindowTextW(control, std::u16string(text.begin(), text.end()).c_str());
    return;
  }
  std::u16string text = ControlText(control);
  size_t first = text.find_first_not_of(u" \t");
  size_t last = text.find_last_not_of(u" \t");
  std::string digits;
  if (first != std::u16string::npos) {
    // A character outside ASCII becomes a question mark, which the digit test rejects; plain
    // narrowing could turn it into a digit.
    for (size_t i = first; i <= last; ++i) digits += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  long long parsed = 0;
  // At most 12 characters, sign included, so the sum below can't overflow. 2147483648 passes here
  // with its 10 digits and is refused by the range test.
  bool ok = !digits.empty() && digits.size() <= 12;
  size_t start = ok && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  // A sign with no digit after it is refused.
  ok = ok && start < digits.size();
  for (size_t i = start; ok && i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') ok = false;
    else parsed = parsed * 10 + (digits[i] - '0');
  }
  if (ok && digits[0] == '-') parsed = -parsed;
  if (!ok || parsed < INT32_MIN || parsed > INT32_MAX) {
    std::u16string message = AfxLoadString(AFX_IDP_PARSE_INT);
    AfxMessageBox(message.empty() ? UiText{u"Please enter an integer.", u"Escriba un número entero."}.Get()
                                  : message.c_str(),
                  MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
    return;
  }
  // Reached only with a valid number; after a failure the member keeps its old value.
  value = static_cast<int>(parsed);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->m_bFailed) return;
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    value = static_cast<int>(::IsDlgButtonChecked(dx->m_pDlgWnd->m_hWnd, id));
  } else {
    ::CheckDlgButton(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value));
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  if (dx->m_bFailed) return;
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    // The index is -1 when nothing is selected, and sending -1 back clears the selection.
    value = static_cast<int>(::SendMessageW(control, kCbGetCurSel, 0, 0));
  } else {
    ::SendMessageW(control, kCbSetCurSel, static_cast<WPARAM>(value), 0);
  }
}

// Must follow the DDX_Text of the same control, as it takes the control from m_idLastControl.
// Filling the dialog limits what can be typed; saving checks the length.
void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int max) {
  if (dx->m_bFailed || max < 0) return;
  HWND control = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, dx->m_idLastControl);
  if (!dx->m_bSaveAndValidate) {
    if (control) ::SendMessageW(control, kEmLimitText, static_cast<WPARAM>(max), 0);
    return;
  }
  if (value.size() > static_cast<size_t>(max)) dx->Fail();
}
