// ZSettingsDialog: the library's settings, shown in the property frame with one page,
// ZSettingsPage "Configuración", which edits the user's addresses of the error dialog's support
// site and of the error report service.
#pragma once

#include <string>

#include "dialogs/src/property_page.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"

/// The settings page: registered, without a program identifier; it takes no object.
constexpr CLSID CLSID_ZSettingsPage = MakeGuid("E100A7DB-ED00-4B3E-AD4B-CCC5F0CF2C54");

ZCONTROL_PROPERTY_PAGE(CZSettingsPage);

namespace zelvo::zcontrol {

/// Where the settings live, under HKEY_CURRENT_USER for the user and HKEY_LOCAL_MACHINE for
/// every user; the user's value wins.
inline constexpr const char16_t* kErrorReportKey = u"Software\\ZELVO\\ErrorReport";
inline constexpr const char16_t* kSupportUrlValue = u"SupportUrl";
inline constexpr const char16_t* kErrorReportUrlValue = u"ErrorReportUrl";

class CZSettingsDialog final : public ComObject<CZSettingsDialog, IZDialog, ISupportErrorInfo> {
 public:
  HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) override;
  /// A null title empties it.
  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) override;
  /// The property frame with the settings page, owned by parent as given; the frame's result
  /// unchanged, and *ok (when given) VARIANT_TRUE exactly when it is S_OK.
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override;
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IidOf<IZDialog>() ? S_OK : S_FALSE;
  }

 private:
  Bstr title_;
};

class CZSettingsPage final : public ComObject<CZSettingsPage, IPropertyPage> {
 public:
  static constexpr int kTemplateId = 350;
  static constexpr UINT kTitleString = 32950;
  static constexpr UINT kRefusedString = 32951;
  // Controls of the template.
  static constexpr int kSupportUrl = 351;
  static constexpr int kErrorReportUrl = 352;
  /// The longest address the fields take.
  static constexpr int kMaxUrl = 2048;

  /// Writes both fields when the page is dirty, whatever objects it was given: an empty field
  /// removes the user's value. An address that does not begin with http:// or https:// is
  /// refused with a message box: nothing is written and the page stays dirty.
  HRESULT STDMETHODCALLTYPE Apply() override;

 private:
  PageInfo Info() const override { return {kTemplateId, kTitleString, 0}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override { return S_OK; }
  void OnCommand(int id, WORD code) override;
};

/// The address as the settings keep it: surrounding blanks dropped and the scheme in lower
/// case; false when it is not empty and begins with neither http:// nor https://.
bool ZNormalizeSettingsUrl(std::u16string* url);

HRESULT CreateSettingsDialog(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateSettingsPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
