/*
 * Gives the dialogs and pages common ways to report failures, reach interfaces and move text in
 * and out of controls. Text has two routes: one converts through the ANSI code page with ZToAnsi
 * and ZFromAnsi, the other passes UTF-16 unchanged. When both are used, AbortAfter must run before
 * ZShowError: it puts back the thread's error information, which ZShowError then takes.
 */
#include "dialogs/src/dialog_helpers.h"

#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zdialog.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

HRESULT ZShowError(HWND window, HRESULT code) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's slot, so the information is taken first, before the COM
  // calls below can replace it. Without any, the dialog builds an error object from the code.
  if (GetErrorInfo(0, info.Out()) != S_OK) info = nullptr;
  ComPtr<IZErrorDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                                dialog.OutVoid());
  if (FAILED(hr)) return hr;
  hr = dialog->put_hResult(code);
  if (FAILED(hr)) return hr;
  hr = dialog->putref_ErrorInfo(info.Get());
  if (FAILED(hr)) return hr;
  return dialog->Show(reinterpret_cast<LONG_PTR>(window), nullptr);
}

HRESULT ZQueryPropertyObject(IUnknown* object, IZPropertyObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_POINTER;
  return object->QueryInterface(IidOf<IZPropertyObject>(), reinterpret_cast<void**>(out));
}

HRESULT ZQueryDgmNode(IUnknown* object, IZDgmNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_POINTER;
  return object->QueryInterface(IidOf<IZDgmNode>(), reinterpret_cast<void**>(out));
}

std::string ZToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // With an explicit length the size counts no terminating null, so the string gets exactly the
  // converted bytes.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::u16string ZFromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::u16string out(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), size);
  return out;
}

BOOL ZSetDlgItemText(HWND dialog, int id, std::u16string_view text) {
  return SetDlgItemTextA(dialog, id, ZToAnsi(text).c_str());
}

HRESULT ZGetDlgItemText(HWND dialog, int id, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A missing control counts as length 0: the buffer is one byte, nothing is read, and the answer
  // is an empty string.
  HWND control = GetDlgItem(dialog, id);
  // A UTF-16 unit gives at most one ANSI byte; two leave room for a pair taken apart.
  const int length = control ? GetWindowTextLengthW(control) : 0;
  std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) * 2 + 1, '\0');
  const UINT read = GetDlgItemTextA(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
  const std::u16string text = ZFromAnsi(std::string_view(buffer.data(), read));
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

BOOL ZSetDlgItemTextWide(HWND dialog, int id, std::u16string_view text) {
  // A view need not end in a null, so it is copied into a string that does.
  return SetDlgItemTextW(dialog, id, std::u16string(text).c_str());
}

HRESULT ZGetDlgItemTextWide(HWND dialog, int id, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HWND control = GetDlgItem(dialog, id);
  const int length = control ? GetWindowTextLengthW(control) : 0;
  // The extra unit holds the null the control's text is ended with: 5 characters need a buffer of
  // 6.
  std::vector<char16_t> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  const UINT read = GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
  *out = SysAllocStringLen(buffer.data(), read < buffer.size() ? read : static_cast<UINT>(buffer.size() - 1));
  return *out ? S_OK : E_OUTOFMEMORY;
}

int ZMessageBox(HWND owner, const char16_t* text, UINT type) {
  std::u16string caption;
  if (!LoadStringText(ZGetThisModule(), kCaptionString, &caption)) caption.clear();
  return MessageBoxW(owner, text, caption.empty() ? nullptr : caption.c_str(), type);
}

// One pass from left to right, so a "%s" inside an argument is not expanded. "%s: 100%%" with "A"
// gives "A: 100%"; other pairs such as "%d", and a "%" at the end, are copied as they stand.
std::u16string FillPercentS(std::u16string_view pattern, std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  out.reserve(pattern.size());
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == u's') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (pattern[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

HRESULT AbortAfter(IZWorkspace* workspace, HRESULT failure) {
  if (!workspace) return failure;
  // Abort may replace the thread's error information, so it is taken before the call and put back
  // after it.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK) info = nullptr;
  workspace->Abort();
  SetErrorInfo(0, info.Get());
  return failure;
}

}  // namespace zelvo::zcontrol
