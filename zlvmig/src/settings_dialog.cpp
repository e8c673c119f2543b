/*
 * Lets the user enter the manual's folder and the two HTML options, and hands them back only on
 * OK. ShowSettingsDialog passes the address of a local answer to the dialog, which keeps it in its
 * window data from WM_INITDIALOG on. Accept reads the controls into that answer and ends the
 * dialog; only then is the caller's structure assigned, so a cancel or a failure cannot leave it
 * half filled.
 */
#include "zlvmig/src/settings_dialog.h"

#include "common/shared/zshared.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/resources.h"
#include "zlvmig/src/zlv_convert.h"

namespace zelvo::zlvmig {
namespace {

/// The longest folder text the dialog reads back.
constexpr int kMaxFolderChars = 4096;
/// The longest chooser title loaded.
constexpr size_t kMaxTitleChars = 256;

void ChooseFolder(HWND dialog) {
  std::u16string title;
  if (!LoadStringText(ZGetThisModule(), kStringChooseManual, &title)) title.clear();
  if (title.size() > kMaxTitleChars) title.resize(kMaxTitleChars);
  char16_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = dialog;
  info.pszDisplayName = display_name;
  info.lpszTitle = title.c_str();
  // This dialog style needs COM initialised on the calling thread.
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return;
  char16_t path[MAX_PATH] = {};
  const BOOL read = SHGetPathFromIDListW(item, path);
  // Freed before the result is looked at, so the item is released on both paths. An item without a
  // file system path leaves the edit unchanged.
  ILFree(item);
  if (read) SetDlgItemTextW(dialog, kSettingsFolder, path);
}

void Accept(HWND dialog, ZLVSettings* settings) {
  std::u16string folder(kMaxFolderChars, u'\0');
  // The limit includes the terminating zero, so at most 4095 characters arrive; the resize then
  // drops the unused rest of the buffer.
  const UINT length = GetDlgItemTextW(dialog, kSettingsFolder, folder.data(), kMaxFolderChars);
  folder.resize(std::min<size_t>(length, kMaxFolderChars));
  settings->folder = std::move(folder);
  settings->tables_as_html = IsDlgButtonChecked(dialog, kSettingsTablesAsHtml) == BST_CHECKED;
  settings->texts_as_html = IsDlgButtonChecked(dialog, kSettingsTextsAsHtml) == BST_CHECKED;
  EndDialog(dialog, IDOK);
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Null until WM_INITDIALOG has stored the pointer, hence the check before Accept.
  auto* settings = reinterpret_cast<ZLVSettings*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (LOWORD(wparam)) {
    case IDOK:
      if (settings) Accept(dialog, settings);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kSettingsChoose:
      if (HIWORD(wparam) == BN_CLICKED) ChooseFolder(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int ShowSettingsDialog(HWND owner, ZLVSettings* settings) {
  ZLVSettings answer;
  const INT_PTR result = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(kSettingsDialog), owner,
                                         &DialogProc, reinterpret_cast<LPARAM>(&answer));
  if (result == -1) return -1;
  if (result != IDOK) return IDCANCEL;
  if (settings) *settings = std::move(answer);
  return IDOK;
}

}  // namespace zelvo::zlvmig
