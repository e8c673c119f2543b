// ZLoginDialog: the user name, password and domain of one authentication realm. It only edits
// the values; the caller stores and checks them.
#pragma once

#include "dialogs/src/dialog_base.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"

namespace zelvo::zcontrol {

class CZLoginDialog final : public CZDialog<CZLoginDialog, IZLoginDialog> {
 public:
  static constexpr int kTemplateId = 240;
  // Controls of template 240.
  static constexpr int kUsername = 243;
  static constexpr int kPassword = 246;
  static constexpr int kDomain = 249;
  static constexpr int kMessage = 258;

  HRESULT STDMETHODCALLTYPE get_Message(BSTR* value) override { return message_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Message(BSTR value) override { return message_.Assign(value); }
  HRESULT STDMETHODCALLTYPE get_Username(BSTR* value) override { return username_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Username(BSTR value) override { return username_.Assign(value); }
  HRESULT STDMETHODCALLTYPE get_Password(BSTR* value) override { return password_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Password(BSTR value) override { return password_.Assign(value); }
  HRESULT STDMETHODCALLTYPE get_Domain(BSTR* value) override { return domain_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE put_Domain(BSTR value) override { return domain_.Assign(value); }

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;

 private:
  /// Takes the three fields' texts; on failure the properties keep their values.
  HRESULT ReadFields(HWND dialog);

  Bstr message_;
  Bstr username_;
  Bstr password_;
  Bstr domain_;
};

HRESULT CreateLoginDialog(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
