/*
 * Shows a failure as a description over a hidden list of its error items, and lets the user expand
 * it, open help or send a report. Fill settles the error object and the code that the help and
 * report steps use later, building an object from the code when none was set. A message hook
 * shared through g_hook feeds keys to the active dialog and is removed when a dialog closes or a
 * report step ends. After a report, a second dialog of the same class shows the outcome.
 */
#include "dialogs/src/error_dialog.h"

#include <cstdio>

#include "dialogs/src/dialog_helpers.h"
#include "dialogs/src/report_form.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"

namespace zelvo::zcontrol {

namespace {

constexpr UINT kCodeColumn = 32827;
constexpr UINT kDescriptionColumn = 32828;
/// The transport kind every report from this dialog is sent with.
constexpr LONG kReportTransport = 2;

// One hook for the whole process: the first error dialog installs it, and the first Aceptar,
// Esc or end of a report step in any error dialog removes it.
HHOOK g_hook = nullptr;

// The null test lets the outcome dialog and the one below it both call this; clearing the handle
// lets a later dialog install the hook again.
void RemoveHook() {
  if (!g_hook) return;
  UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
}

bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// Keyboard messages taken from the queue go through the active window's dialog manager, so the
// dialog answers its keys inside a host's own loop; Ctrl+Shift+S or E reports, Ctrl+Shift+D
// shows the detail, whether their buttons are shown or not.
LRESULT GetMessageHook(int code, WPARAM wparam, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (code >= 0 && wparam == PM_REMOVE && msg && msg->message >= 0x100 && msg->message <= 0x108) {
    HWND active = GetActiveWindow();
    if (active && IsWindow(active) && IsDialogMessageW(active, msg)) {
      if (msg->message == WM_KEYDOWN && KeyHeld(VK_CONTROL) && KeyHeld(VK_SHIFT)) {
        int command = 0;
        if (KeyHeld('S') || KeyHeld('E'))
          command = CZErrorDialog::kReport;
        else if (KeyHeld('D'))
          command = CZErrorDialog::kDetail;
        if (command) {
          SendMessageW(active, WM_COMMAND, static_cast<WPARAM>(command),
                       reinterpret_cast<LPARAM>(GetDlgItem(active, command)));
        }
      }
      // The dialog manager has already dealt with the key; as WM_NULL it is not acted on a second
      // time by the loop that took it.
      msg->hwnd = nullptr;
      msg->message = WM_NULL;
      msg->wParam = 0;
      msg->lParam = 0;
    }
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

// No padding: 0x80004005 gives "80004005", 5 gives "5".
std::u16string Hex(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof(text), "%X", static_cast<unsigned>(code));
  return Utf8ToUtf16(text);
}

std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// The code an error item carries, 0 when it answers none.
HRESULT CodeOf(IUnknown* item) {
  ComPtr<IZErrorCode> code;
  if (FAILED(item->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid())) || !code) return 0;
  HRESULT value = 0;
  if (FAILED(code->GetCode(&value))) return 0;
  return value;
}

// Column 1 of an item: its description, unless empty or an error document ("<Error"), then the
// SOAP fault's actor, code and string run together.
std::u16string RowDescription(IUnknown* item) {
  ComPtr<IErrorInfo> info;
  Bstr description;
  if (SUCCEEDED(item->QueryInterface(IidOf<IErrorInfo>(), info.OutVoid())) && info)
    (void)info->GetDescription(description.Out());
  const std::u16string text = Text(description.Get());
  // Only the first six characters are compared, folded to upper case: "<error id" counts as a
  // document and is passed over, "<Err" is ordinary text.
  const bool document = text.size() >= 6 && FoldCase(std::u16string_view(text).substr(0, 6)) == u"<ERROR";
  if (!text.empty() && !document) return text;
  ComPtr<IZSoapErrorInfo> soap;
  if (FAILED(item->QueryInterface(IidOf<IZSoapErrorInfo>(), soap.OutVoid())) || !soap) return {};
  std::u16string out;
  const struct {
    const char16_t* label;
    HRESULT (STDMETHODCALLTYPE IZSoapErrorInfo::*get)(BSTR*);
  } kParts[] = {{u"FaultActor: ", &IZSoapErrorInfo::GetFaultActor},
                {u"FaultCode: ", &IZSoapErrorInfo::GetFaultCode},
                {u"FaultString: ", &IZSoapErrorInfo::GetFaultString}};
  // A part that fails or is empty is left out with its label; code "A" and string "B" alone give
  // "FaultCode: AFaultString: B".
  for (const auto& part : kParts) {
    Bstr value;
    if (FAILED((soap.Get()->*part.get)(value.Out())) || value.Empty()) continue;
    out += part.label;
    out += value.View();
  }
  return out;
}

void InsertColumn(HWND list, int index, UINT string_id, int width) {
  std::u16string title;
  if (!LoadStringText(ZGetThisModule(), string_id, &title)) title.clear();
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = width;
  column.pszText = title.data();
  column.iSubItem = index;
  ListView_InsertColumn(list, index, &column);
}

void ShowButton(HWND dialog, int id, bool shown) {
  HWND button = GetDlgItem(dialog, id);
  ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
  // Hiding is not enough: an enabled hidden button can still be reached by its mnemonic.
  EnableWindow(button, shown ? TRUE : FALSE);
}

// Moves the dialog's bottom edge to offset pixels below (negative: above) the list's edge.
void SetBottom(HWND dialog, LONG bottom) {
  // bottom is a screen coordinate, like the edges from ListRect. The top stays put and only the
  // height changes: a top of 100 and a bottom of 298 give 198.
  RECT frame{};
  GetWindowRect(dialog, &frame);
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT ListRect(HWND dialog) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, CZErrorDialog::kList), &rect);
  return rect;
}

}  // namespace

// An object that already serves as a collection is used as it stands; otherwise a new one is made,
// holding info or, for a null info, nothing. out must not be null; it holds null until success,
// then a reference the caller releases.
HRESULT ReportedErrorsOf(IErrorInfo* info, IZErrors** out) {
  *out = nullptr;
  ComPtr<IZErrors> errors;
  if (info && SUCCEEDED(info->QueryInterface(IidOf<IZErrors>(), errors.OutVoid())) && errors) {
    *out = errors.Detach();
    return S_OK;
  }
  HRESULT hr = CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(), errors.OutVoid());
  if (FAILED(hr)) return hr;
  if (info) {
    hr = errors->Add(info);
    if (FAILED(hr)) return hr;
  }
  *out = errors.Detach();
  return S_OK;
}

// The user's setting wins over the machine's, but one that starts with another scheme (the test is
// case-sensitive) is skipped like a missing one. The path is appended without a separator, so the
// stored value must bring its own final slash. Code 0x80004005 ends the address in
// "ERROR-80004005"; without a usable value the answer is empty.
std::u16string SupportPageOf(HRESULT code) {
  static constexpr const char16_t* kKey = u"Software\\ZELVO\\ErrorReport";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::u16string base;
    if (RegGetString(root, kKey, u"SupportUrl", &base) != ERROR_SUCCESS) continue;
    if (!base.starts_with(u"http://") && !base.starts_with(u"https://")) continue;
    return base + u"diagram.zht?Id=/Error/ERROR-" + Hex(code);
  }
  return {};
}

HRESULT CZErrorDialog::get_hResult(HRESULT* code) {
  if (!code) return E_POINTER;
  *code = code_;
  return S_OK;
}

HRESULT CZErrorDialog::put_hResult(HRESULT code) {
  code_ = code;
  return S_OK;
}

HRESULT CZErrorDialog::get_ErrorInfo(IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = ComPtr<IErrorInfo>(info_).Detach();
  return S_OK;
}

HRESULT CZErrorDialog::putref_ErrorInfo(IErrorInfo* info) {
  info_ = info;
  return S_OK;
}

BOOL CZErrorDialog::OnInitDialog(HWND dialog) {
  Fill(dialog);
  if (!g_hook) g_hook = SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, 0);
  // Ends the window 2 pixels above the list, which keeps it out of sight until Expand.
  SetBottom(dialog, ListRect(dialog).top - 2);
  MessageBeep(MB_ICONWARNING);
  return TRUE;
}

void CZErrorDialog::Fill(HWND dialog) {
  // The object built here stays in info_, where FillRows, Help and Report find it. If it cannot be
  // built, Fill stops before the list gets its columns.
  if (!info_) {
    ComPtr<IZErrors> errors;
    if (SUCCEEDED(CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                   errors.OutVoid()))) {
      ComPtr<IErrorInfo> item;
      if (SUCCEEDED(errors->CreateSystemError(code_, nullptr, item.Out()))) info_ = item;
    }
    if (!info_) return;
  }
  Bstr description;
  if (SUCCEEDED(info_->GetDescription(description.Out()))) ZSetDlgItemText(dialog, kDescription, description.View());
  // The object's own code, when not 0, replaces the one from put_hResult for the button choice
  // below, Help and Report.
  if (const HRESULT own = CodeOf(info_.Get())) code_ = own;
  HWND list = GetDlgItem(dialog, kList);
  InsertColumn(list, 0, kCodeColumn, 70);
  InsertColumn(list, 1, kDescriptionColumn, 290);
  FillRows(list);
  // Failure codes have the top bit set and so are negative; success codes and facility 0x100 get
  // no report button. 0x80070005, facility 7, gets one, and the detail button too if the list has
  // two rows or more.
  const bool report = code_ < 0 && HResultFacility(code_) != 0x100;
  ShowButton(dialog, kReport, report);
  ShowButton(dialog, kDetail, report && ListView_GetItemCount(list) > 1);
}

void CZErrorDialog::FillRows(HWND list) {
  ComPtr<IEnumUnknown> items;
  if (FAILED(info_->QueryInterface(IidOf<IEnumUnknown>(), items.OutVoid())) || !items) return;
  // An earlier walk may have left the enumerator part way.
  items->Reset();
  for (int row = 0; row < kMaxRows; ++row) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (items->Next(1, item.Out(), &fetched) != S_OK || !item) break;
    const HRESULT code = CodeOf(item.Get());
    std::u16string code_text = code ? Hex(code) : u"00000000";
    LVITEMW entry{};
    entry.mask = LVIF_TEXT;
    entry.iItem = row;
    entry.pszText = code_text.data();
    const int index = ListView_InsertItem(list, &entry);
    if (index < 0) break;
    const std::u16string text = RowDescription(item.Get());
    ListView_SetItemText(list, index, 1, text.c_str());
  }
}

void CZErrorDialog::Expand(HWND dialog) {
  SetBottom(dialog, ListRect(dialog).bottom + 6);
  InvalidateRect(dialog, nullptr, TRUE);
  EnableWindow(GetDlgItem(dialog, kDetail), FALSE);
  // Shown whatever Fill decided: Ctrl+Shift+D leads here even while both buttons are hidden.
  ShowWindow(GetDlgItem(dialog, kReport), SW_SHOW);
  EnableWindow(GetDlgItem(dialog, kReport), TRUE);
}

void CZErrorDialog::Help(HWND dialog) {
  Bstr file;
  DWORD context = 0;
  // Help named by the error itself comes first; with a context of 0 the file opens without a
  // particular topic. The support page is tried only when there is no help file, and a beep tells
  // that there is neither.
  if (info_ && SUCCEEDED(info_->GetHelpFile(file.Out())) && !file.Empty()) {
    (void)info_->GetHelpContext(&context);
    const std::u16string path(file.View());
    HtmlHelpW(dialog, path.c_str(), context ? HH_HELP_CONTEXT : HH_DISPLAY_TOPIC, context);
    return;
  }
  const std::u16string page = SupportPageOf(code_);
  if (page.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  ShellExecuteW(dialog, u"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CZErrorDialog::Report(HWND dialog) {
  CZErrorReportDialog form(code_, info_.Get());
  INT_PTR end_code = IDCANCEL;
  // Cancelling the form, or failing to show it, sends nothing and leaves this dialog open.
  if (FAILED(form.Show(dialog, &end_code)) || end_code != IDOK) {
    RemoveHook();
    return;
  }
  ComPtr<IZErrors> errors;
  HRESULT outcome = ReportedErrorsOf(info_.Get(), errors.Out());
  if (SUCCEEDED(outcome)) {
    Bstr customer;
    (void)form.GetCustomer(customer.Out());
    // Cleared so that what is read after SendReport is not left over from an earlier failure.
    SetErrorInfo(0, nullptr);
    outcome = errors->SendReport(code_, customer.Get(), kReportTransport, FALSE);
  }
  // The outcome is always shown, a success as code 0 with no error information.
  ComPtr<IErrorInfo> after;
  if (GetErrorInfo(0, after.Out()) != S_OK) after = nullptr;
  ComPtr<IZErrorDialog> shown;
  if (SUCCEEDED(CreateErrorDialog(nullptr, IidOf<IZErrorDialog>(), shown.OutVoid()))) {
    shown->put_hResult(outcome);
    shown->putref_ErrorInfo(after.Get());
    shown->Show(reinterpret_cast<LONG_PTR>(dialog), nullptr);
  }
  RemoveHook();
  // A failed send keeps the dialog open for another try.
  if (SUCCEEDED(outcome)) EndDialog(dialog, kReport);
}

bool CZErrorDialog::OnCommand(HWND dialog, int id, WORD code) {
  switch (id) {
    case kDetail:
      Expand(dialog);
      return true;
    case kHelp:
      Help(dialog);
      return true;
    case kReport:
      Report(dialog);
      return true;
    case IDOK:
    case IDCANCEL:
      // Handled here because the base would end the dialog without removing the hook.
      RemoveHook();
      EndDialog(dialog, id);
      return true;
    default:
      return DialogHandler::OnCommand(dialog, id, code);
  }
}

HRESULT CreateErrorDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZErrorDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
