/*
 * Shows a property frame with a single page and lets that page edit two addresses kept as string
 * values under the user's registry key. Show hands the frame only the page's class identifier, and
 * the page then works on the registry by itself. Fill loads the stored values, an edit in either
 * field marks the page dirty, and Apply normalizes the addresses and writes them back. Apply
 * checks both addresses before it writes either, so a refused one leaves the registry as it was.
 */
#include "dialogs/src/settings_dialog.h"

#include "dialogs/src/dialog_helpers.h"
#include "common/shared/zshared.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

// ---- ZSettingsDialog

HRESULT CZSettingsDialog::get_DialogTitle(BSTR* title) { return title_.CopyTo(title); }

HRESULT CZSettingsDialog::put_DialogTitle(BSTR title) {
  if (!title) {
    title_.Reset();
    return S_OK;
  }
  return title_.Assign(title);
}

HRESULT CZSettingsDialog::Show(LONG_PTR parent, VARIANT_BOOL* ok) {
  // The frame gets one empty object slot: the page edits the library's settings, no object.
  IUnknown* object = nullptr;
  CLSID page = CLSID_ZSettingsPage;
  OCPFIPARAMS params{};
  params.cbStructSize = kMinPropertyFrameParamsSize;
  params.hWndOwner = reinterpret_cast<HWND>(parent);
  params.x = 0;
  params.y = 0;
  params.lpszCaption = title_.Empty() ? nullptr : title_.Get();
  params.cObjects = 1;
  params.lplpUnk = &object;
  params.cPages = 1;
  params.lpPages = &page;
  params.lcid = 0;
  // -1 is DISPID_UNKNOWN: no property is singled out to be selected when the frame opens.
  params.dispidInitialProperty = -1;
  const HRESULT hr = OleCreatePropertyFrameIndirect(&params);
  if (object) object->Release();
  if (ok) *ok = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT CreateSettingsDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZSettingsDialog::CreateInstance(outer, riid, out);
}

// ---- ZSettingsPage

bool ZNormalizeSettingsUrl(std::u16string* url) {
  constexpr std::u16string_view kBlanks = u" \t\r\n";
  const size_t first = url->find_first_not_of(kBlanks);
  // Text of blanks alone counts as empty and is accepted; WriteUserValue later turns it into a
  // removal.
  if (first == std::u16string::npos) {
    url->clear();
    return true;
  }
  *url = url->substr(first, url->find_last_not_of(kBlanks) - first + 1);
  for (std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://")}) {
    if (url->size() > scheme.size() &&
        FoldCase(std::u16string_view(*url).substr(0, scheme.size())) == FoldCase(scheme)) {
      url->replace(0, scheme.size(), scheme);
      return true;
    }
  }
  return false;
}

namespace {

// Parallel to kValues: the same index pairs a field with its registry value, so both arrays must
// keep the same order and length.
constexpr int kFields[] = {CZSettingsPage::kSupportUrl, CZSettingsPage::kErrorReportUrl};
constexpr const char16_t* kValues[] = {kSupportUrlValue, kErrorReportUrlValue};

// The user's own value (empty when there is none or it is no string).
std::u16string UserValue(const char16_t* name) {
  std::u16string value;
  if (RegGetString(HKEY_CURRENT_USER, kErrorReportKey, name, &value) != ERROR_SUCCESS) value.clear();
  return value;
}

LONG WriteUserValue(const char16_t* name, const std::u16string& value) {
  if (!value.empty()) return RegSetString(HKEY_CURRENT_USER, kErrorReportKey, name, value);
  // An empty value is stored as no value at all. The key is opened, not created, so clearing a
  // field leaves no new key behind, and a key or value that is already absent counts as success.
  HKEY key = nullptr;
  LONG status = RegOpenKeyEx(HKEY_CURRENT_USER, kErrorReportKey, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  status = RegDeleteValue(key, name);
  RegCloseKey(key);
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

HRESULT CZSettingsPage::Fill(HWND) {
  for (size_t i = 0; i < std::size(kFields); ++i) {
    SendDlgItemMessageW(window(), kFields[i], EM_LIMITTEXT, kMaxUrl, 0);
    ZSetDlgItemText(window(), kFields[i], UserValue(kValues[i]));
  }
  SetFilled();
  return S_OK;
}

void CZSettingsPage::OnCommand(int id, WORD code) {
  if ((id == kSupportUrl || id == kErrorReportUrl) && code == EN_CHANGE) MarkDirty();
}

HRESULT CZSettingsPage::Apply() {
  if (!dirty() || !window()) return S_OK;
  std::u16string urls[std::size(kFields)];
  for (size_t i = 0; i < std::size(kFields); ++i) {
    Bstr text;
    const HRESULT hr = ZGetDlgItemText(window(), kFields[i], text.Out());
    if (FAILED(hr)) return hr;
    // EM_LIMITTEXT bounds what the user types but not text set by the program, so the length is
    // cut again here.
    urls[i] = text.View().substr(0, kMaxUrl);
    if (!ZNormalizeSettingsUrl(&urls[i])) {
      std::u16string message;
      if (!LoadStringText(ZGetThisModule(), kRefusedString, &message)) message.clear();
      ZMessageBox(window(), message.c_str(), MB_OK | MB_ICONEXCLAMATION);
      SetFocus(GetDlgItem(window(), kFields[i]));
      return E_INVALIDARG;
    }
  }
  // Reached only when both addresses were accepted. A failed write returns before SetDirty(false),
  // so the page stays dirty and the next Apply writes both values again.
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const LONG status = WriteUserValue(kValues[i], urls[i]);
    if (status != ERROR_SUCCESS) {
      const HRESULT hr = HRESULT_FROM_WIN32(status);
      ZShowError(window(), hr);
      return hr;
    }
  }
  SetDirty(false);
  return S_OK;
}

HRESULT CreateSettingsPage(IUnknown* outer, REFIID riid, void** out) {
  return CZSettingsPage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
