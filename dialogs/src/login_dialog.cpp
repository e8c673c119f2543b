#include "dialogs/src/login_dialog.h"

#include "dialogs/src/dialog_helpers.h"
#include "platform/ui/controls.h"

namespace zelvo::zcontrol {

BOOL CZLoginDialog::OnInitDialog(HWND dialog) {
  if (!title().Empty()) SetWindowTextA(dialog, ZToAnsi(title().View()).c_str());
  // Empty values leave the template's text in place (the prompt above all).
  const struct {
    const Bstr& value;
    int id;
  } kFields[] = {{username_, kUsername}, {password_, kPassword}, {domain_, kDomain}, {message_, kMessage}};
  for (const auto& field : kFields) {
    if (!field.value.Empty()) ZSetDlgItemText(dialog, field.id, field.value.View());
  }
  EnableWindow(GetDlgItem(dialog, IDOK), username_.Empty() ? FALSE : TRUE);
  // With the user name known and no password (asked again after a refusal, say), the caret
  // goes where the user is to type: the password, not after the user name.
  if (!username_.Empty() && password_.Empty()) {
    SetFocus(GetDlgItem(dialog, kPassword));
    return FALSE;
  }
  return TRUE;
}

bool CZLoginDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id == kUsername && code == EN_CHANGE) {
    EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthW(GetDlgItem(dialog, kUsername)) > 0);
    return true;
  }
  if (id == IDOK) {
    // A failure to take the texts keeps the dialog open with the values as they were.
    if (FAILED(ReadFields(dialog))) return true;
    EndDialog(dialog, IDOK);
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

HRESULT CZLoginDialog::ReadFields(HWND dialog) {
  Bstr username, password, domain;
  HRESULT hr = ZGetDlgItemText(dialog, kUsername, username.Out());
  if (FAILED(hr)) return hr;
  hr = ZGetDlgItemText(dialog, kPassword, password.Out());
  if (FAILED(hr)) return hr;
  hr = ZGetDlgItemText(dialog, kDomain, domain.Out());
  if (FAILED(hr)) return hr;
  username_ = std::move(username);
  password_ = std::move(password);
  domain_ = std::move(domain);
  return S_OK;
}

HRESULT CreateLoginDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZLoginDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
