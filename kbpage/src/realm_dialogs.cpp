// The security and proxy dialogs of the knowledge base page over their shared procedure.
#include "kbpage/src/realm_dialogs.h"

#include <array>
#include <string>

#include "common/shared/zshared.h"
#include "kbpage/src/page_text.h"
#include "kbpage/zkbpps.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace zelvo::zkbpps {

namespace {

/// The three edits of the security dialog, each with the value it shows.
struct CredentialEdit {
  int id;
  Bstr* value;
};

struct ChoiceButton {
  AuthChoice choice;
  int id;
};
constexpr ChoiceButton kChoiceButtons[] = {
    {AuthChoice::kAnonymous, kAnonymousRadio},
    {AuthChoice::kIntegrated, kIntegratedRadio},
    {AuthChoice::kBasic, kBasicRadio},
};

/// What the security dialog shows and what it leaves on "Aceptar".
struct SecurityState {
  Bstr auth_method, username, password, domain;
  bool ntlm_offered = false;

  ~SecurityState() { Wipe(&password); }

  std::array<CredentialEdit, 3> Edits() {
    return {{{kUserEdit, &username}, {kPasswordEdit, &password}, {kDomainEdit, &domain}}};
  }

  /// The edits take input only while basic security is chosen.
  void EnableEdits(HWND dialog) {
    const BOOL basic = IsDlgButtonChecked(dialog, kBasicRadio) == BST_CHECKED;
    for (const CredentialEdit& edit : Edits()) EnableWindow(GetDlgItem(dialog, edit.id), basic);
  }

  void Init(HWND dialog) {
    EnableWindow(GetDlgItem(dialog, kIntegratedRadio), ntlm_offered);
    const AuthChoice choice = ChoiceOfAuthMethod(
        std::u16string_view(auth_method.Get() ? auth_method.Get() : u"", SysStringLen(auth_method.Get())),
        ntlm_offered);
    for (const ChoiceButton& button : kChoiceButtons) {
      if (button.choice == choice) CheckDlgButton(dialog, button.id, BST_CHECKED);
    }
    for (const CredentialEdit& edit : Edits()) {
      SendDlgItemMessageW(dialog, edit.id, EM_LIMITTEXT, kMaxFieldLength, 0);
      if (SysStringLen(edit.value->Get()) > 0) SetDlgItemTextW(dialog, edit.id, edit.value->Get());
    }
    EnableEdits(dialog);
  }

  /// The three texts (also from disabled edits) and the method of the checked button. With no
  /// button checked (a stored method that none stands for, "NTLM" among them when integrated
  /// security is not offered), the stored method stays as it was.
  void Accept(HWND dialog) {
    for (const CredentialEdit& edit : Edits()) {
      std::u16string text = DlgItemText(dialog, edit.id);
      Wipe(edit.value);
      *edit.value = Bstr(std::u16string_view(text));
      Wipe(&text);
    }
    if (IsDlgButtonChecked(dialog, kBasicRadio) == BST_CHECKED) {
      auth_method = Bstr(u"BASIC");
    } else if (IsDlgButtonChecked(dialog, kIntegratedRadio) == BST_CHECKED) {
      auth_method = Bstr(u"NTLM");
    } else if (IsDlgButtonChecked(dialog, kAnonymousRadio) == BST_CHECKED) {
      auth_method.Reset();
    }
  }

  bool OnCommand(HWND dialog, int id, WORD code) {
    if (code != BN_CLICKED || (id != kAnonymousRadio && id != kIntegratedRadio && id != kBasicRadio))
      return false;
    EnableEdits(dialog);
    return true;
  }
};

/// What the proxy dialog shows and what it leaves on "Aceptar".
struct ProxyState {
  Bstr server;
  SHORT port = 0;

  void Init(HWND dialog) {
    SendDlgItemMessageW(dialog, kProxyServerEdit, EM_LIMITTEXT, kMaxFieldLength, 0);
    SendDlgItemMessageW(dialog, kProxyPortEdit, EM_LIMITTEXT, 5, 0);
    if (SysStringLen(server.Get()) > 0) SetDlgItemTextW(dialog, kProxyServerEdit, server.Get());
    // The field holds the port's bit pattern: ports above 32767 read back as what they are.
    if (port != 0) {
      const std::u16string text = Utf8ToUtf16(std::to_string(static_cast<uint16_t>(port)));
      SetDlgItemTextW(dialog, kProxyPortEdit, text.c_str());
    }
  }

  void Accept(HWND dialog) {
    server = Bstr(std::u16string_view(DlgItemText(dialog, kProxyServerEdit)));
    port = ProxyPortOfText(DlgItemText(dialog, kProxyPortEdit, 16));
  }

  bool OnCommand(HWND, int, WORD) { return false; }
};

/// The procedure both dialogs share: the state kept with the window, "Aceptar" taking the
/// dialog's answer into it, "Cancelar" leaving it as it was.
template <typename State>
INT_PTR StateDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    reinterpret_cast<State*>(lparam)->Init(dialog);
    return TRUE;
  }
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  if (id == IDOK) state->Accept(dialog);
  if (id == IDOK || id == IDCANCEL) {
    EndDialog(dialog, id);
    return TRUE;
  }
  return state->OnCommand(dialog, id, HIWORD(wparam)) ? TRUE : FALSE;
}

/// Runs dialog template_id over owner on state: true when the user accepted it; E_FAIL when
/// the dialog could not be made.
template <typename State>
HRESULT RunStateDialog(HWND owner, int template_id, State* state, bool* accepted) {
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(template_id), owner,
                                         &StateDialogProc<State>, reinterpret_cast<LPARAM>(state));
  *accepted = answer == IDOK;
  return answer == -1 ? E_FAIL : S_OK;
}

}  // namespace

AuthChoice ChoiceOfAuthMethod(std::u16string_view method, bool ntlm_offered) {
  if (method.empty()) return AuthChoice::kAnonymous;
  if (EqualsNoCase(method, u"BASIC")) return AuthChoice::kBasic;
  // "NTLM" is matched as the object stores it, "BASIC" above in any letter case.
  if (method == u"NTLM" && ntlm_offered) return AuthChoice::kIntegrated;
  return AuthChoice::kNone;
}

SHORT ProxyPortOfText(std::u16string_view text) {
  unsigned long port = 0;
  if (!ReadDecimal(text, 5, &port) || port > 0xFFFF) return 0;
  return static_cast<SHORT>(static_cast<uint16_t>(port));
}

HRESULT RunSecurityDialog(HWND owner, IZKnowledgeBase* kb, const char16_t* realm_name, bool ntlm_offered,
                          bool* accepted) {
  *accepted = false;
  if (!kb) return E_UNEXPECTED;
  Bstr realm(realm_name);
  SecurityState state;
  state.ntlm_offered = ntlm_offered;
  HRESULT hr = kb->get_AuthMethod(realm, state.auth_method.Out());
  if (SUCCEEDED(hr)) hr = kb->get_Username(realm, state.username.Out());
  if (SUCCEEDED(hr)) hr = kb->get_Password(realm, state.password.Out());
  if (SUCCEEDED(hr)) hr = kb->get_Domain(realm, state.domain.Out());
  if (FAILED(hr)) return hr;
  hr = RunStateDialog(owner, kSecurityDialog, &state, accepted);
  if (FAILED(hr) || !*accepted) return hr;
  hr = kb->put_AuthMethod(realm, state.auth_method);
  if (SUCCEEDED(hr)) hr = kb->put_Username(realm, state.username);
  if (SUCCEEDED(hr)) hr = kb->put_Password(realm, state.password);
  if (SUCCEEDED(hr)) hr = kb->put_Domain(realm, state.domain);
  if (FAILED(hr)) *accepted = false;
  return hr;
}

HRESULT RunProxyDialog(HWND owner, IZKnowledgeBase* kb, bool* accepted) {
  *accepted = false;
  if (!kb) return E_UNEXPECTED;
  ProxyState state;
  HRESULT hr = kb->get_ProxyServer(state.server.Out());
  if (SUCCEEDED(hr)) hr = kb->get_ProxyPort(&state.port);
  if (FAILED(hr)) return hr;
  hr = RunStateDialog(owner, kProxyDialog, &state, accepted);
  if (FAILED(hr) || !*accepted) return hr;
  hr = kb->put_ProxyServer(state.server);
  if (SUCCEEDED(hr)) hr = kb->put_ProxyPort(state.port);
  if (FAILED(hr)) *accepted = false;
  return hr;
}

}  // namespace zelvo::zkbpps
