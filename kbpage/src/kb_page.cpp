// The knowledge base page: the extension's CF_HDROP intake and AddPages, and the page's
// procedure (opening, the method and proxy rules, Apply, the connection test, the two dialogs).
#include "kbpage/src/kb_page.h"

#include <sys/stat.h>

#include <iterator>
#include <new>

#include "common/shared/zerror_text.h"
#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zio.h"
#include "kbpage/src/page_text.h"
#include "kbpage/src/realm_dialogs.h"
#include "kbpage/zkbpps.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/net/curl_wininet_client.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/resources.h"
#include "platform/ui/updown.h"

namespace zelvo::zkbpps {

namespace {

/// The transports of the method list, in its order; the first chooses automatically.
constexpr const char16_t* kMethods[] = {u"AutoDetect", u"Sockets", u"WinINet", u"MSXML", u"WinHTTP"};

/// The server address as the page takes it (the shell's limit on an address).
constexpr size_t kMaxServerLength = 260;
/// Digits of a time-out: a LONG holds every number of nine.
constexpr size_t kMaxTimeoutDigits = 9;

// The up-down's ranges before and after a file is loaded.
constexpr int kUnloadedTimeoutMax = 1800;
constexpr int kLoadedTimeoutMin = 1;
constexpr int kLoadedTimeoutMax = 3600;

/// What the page window keeps while it exists: the page's path (owned by the page and freed
/// by its callback), the knowledge base object loaded from it, when loading succeeded, and
/// which of the page's values the user changed: only those are written to the object, so
/// that the others go back to the file as they were read.
struct PageWindow {
  const std::u16string* path = nullptr;
  ComPtr<IZKnowledgeBase> kb;
  bool filling = false;
  bool server_changed = false;
  bool timeout_changed = false;
  bool method_changed = false;
};

/// Initialises the component runtime for the calling thread while it lives. Every successful
/// initialisation (also S_FALSE, the thread's second) counts in the runtime, so each is undone.
class ComScope {
 public:
  ComScope() : hr_(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

/// Shows code with the thread's error information in the dialog library's error dialog over
/// window. Nothing is shown when the dialog cannot be created.
void ShowError(HWND window, HRESULT code) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK) info = nullptr;
  ComPtr<IZErrorDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                              dialog.OutVoid())))
    return;
  if (SUCCEEDED(dialog->put_hResult(code)) && SUCCEEDED(dialog->putref_ErrorInfo(info.Get())))
    dialog->Show(reinterpret_cast<LONG_PTR>(window), nullptr);
}

std::u16string LoadText(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

void MarkChanged(HWND page) {
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

/// The selected entry of the method list; empty when none is selected.
std::u16string SelectedMethod(HWND page) {
  const LRESULT index = SendDlgItemMessageW(page, kMethodList, CB_GETCURSEL, 0, 0);
  if (index < 0 || index >= static_cast<LRESULT>(std::size(kMethods))) return {};
  return kMethods[index];
}

bool IsChecked(HWND page, int id) {
  return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

void Enable(HWND page, int id, bool enable) {
  EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE);
}

/// "Con&figurar" while the proxy is used; the proxy's security besides only over sockets.
void ApplyProxyRule(HWND page) {
  const bool use_proxy = IsChecked(page, kUseProxyCheck);
  Enable(page, kProxySettingsButton, use_proxy);
  Enable(page, kProxySecurityButton, use_proxy && EqualsNoCase(SelectedMethod(page), u"Sockets"));
}

/// The proxy check box is offered by the transports that take a proxy of their own, checked
/// when a proxy server is set; the server's security only over sockets. Marks the page changed.
void ApplyMethodRule(HWND page, PageWindow* window) {
  const std::u16string method = SelectedMethod(page);
  const bool sockets = EqualsNoCase(method, u"Sockets");
  const bool takes_proxy = sockets || EqualsNoCase(method, u"AutoDetect") || EqualsNoCase(method, u"WinINet");
  bool proxy_set = false;
  if (takes_proxy && window->kb) {
    Bstr proxy;
    if (SUCCEEDED(window->kb->get_ProxyServer(proxy.Out()))) proxy_set = SysStringLen(proxy.Get()) > 0;
  }
  Enable(page, kUseProxyCheck, takes_proxy);
  CheckDlgButton(page, kUseProxyCheck, proxy_set ? BST_CHECKED : BST_UNCHECKED);
  Enable(page, kServerSecurityButton, sockets);
  ApplyProxyRule(page);
  MarkChanged(page);
}

/// Loads the page's file into a new knowledge base object and fills the controls from it.
/// The object is kept with the window only when the file loaded; a failing read stops the
/// filling there and is returned.
HRESULT LoadPage(HWND page, PageWindow* window) {
  ComPtr<IPersistFile> file;
  HRESULT hr = CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IPersistFile>(),
                                file.OutVoid());
  if (FAILED(hr)) return hr;
  hr = file->Load(window->path->c_str(), STGM_READ);
  if (FAILED(hr)) return hr;
  hr = file->QueryInterface(IidOf<IZKnowledgeBase>(), window->kb.OutVoid());
  if (FAILED(hr)) return hr;
  IZKnowledgeBase* kb = window->kb.Get();

  Bstr server;
  hr = kb->get_Server(server.Out());
  if (FAILED(hr)) return hr;
  if (SysStringLen(server.Get()) > 0) SetDlgItemTextW(page, kServerEdit, server.Get());
  LONG timeout = 0;
  hr = kb->get_Timeout(&timeout);
  if (FAILED(hr)) return hr;
  // Shown as stored, also outside the up-down's range: it is written back only when edited.
  SetDlgItemTextW(page, kTimeoutEdit, Utf8ToUtf16(std::to_string(timeout)).c_str());
  Bstr method;
  hr = kb->get_Method(method.Out());
  if (FAILED(hr)) return hr;
  // The entry that begins with the stored name ("SOCKETS" selects "Sockets").
  if (SysStringLen(method.Get()) > 0)
    SendDlgItemMessageW(page, kMethodList, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(method.Get()));
  SendDlgItemMessageW(page, kTimeoutUpDown, UDM_SETRANGE32, kLoadedTimeoutMin, kLoadedTimeoutMax);
  ApplyMethodRule(page, window);
  return S_OK;
}

void OnInitPage(HWND page, PageWindow* window) {
  ComScope com;
  WaitCursorScope wait;
  SendDlgItemMessageW(page, kServerEdit, EM_LIMITTEXT, kMaxServerLength, 0);
  SendDlgItemMessageW(page, kTimeoutEdit, EM_LIMITTEXT, kMaxTimeoutDigits, 0);
  SendDlgItemMessageW(page, kTimeoutUpDown, UDM_SETRANGE32, 0, kUnloadedTimeoutMax);
  for (const char16_t* method : kMethods)
    SendDlgItemMessageW(page, kMethodList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(method));
  SendDlgItemMessageW(page, kMethodList, CB_SETCURSEL, 0, 0);
  // The page's own filling is no edit of the user's.
  window->filling = true;
  const HRESULT hr = LoadPage(page, window);
  window->filling = false;
  if (FAILED(hr)) ShowError(page, hr);
}

/// Moves the server, time-out and method the user changed into the object; the others stay
/// as the object read them (a time-out outside the up-down's range, a method the list does
/// not hold). Without an object, raises ZKBPPS_E_NO_KNOWLEDGE_BASE from this library.
HRESULT WritePage(HWND page, PageWindow* window) {
  if (!window->kb) return ZRaise(ZKBPPS_E_NO_KNOWLEDGE_BASE);
  IZKnowledgeBase* kb = window->kb.Get();
  HRESULT hr = S_OK;
  if (window->server_changed) {
    hr = kb->put_Server(Bstr(std::u16string_view(DlgItemText(page, kServerEdit, kMaxServerLength))));
    if (FAILED(hr)) return hr;
  }
  if (window->timeout_changed) {
    unsigned long timeout = 0;
    if (!ReadDecimal(DlgItemText(page, kTimeoutEdit, kMaxTimeoutDigits + 1), kMaxTimeoutDigits, &timeout))
      timeout = 0;
    hr = kb->put_Timeout(static_cast<LONG>(timeout));
    if (FAILED(hr)) return hr;
  }
  if (!window->method_changed) return S_OK;
  // The list shows the transports' names as people write them; the object takes them in
  // upper case, and no name for the automatic choice.
  const std::u16string method = SelectedMethod(page);
  if (method.empty() || EqualsNoCase(method, u"AutoDetect")) return kb->put_Method(nullptr);
  return kb->put_Method(Bstr(std::u16string_view(ToUpperAscii(method))));
}

/// Apply: the page into the object, then the object over the file it was loaded from.
void OnApply(HWND page, PageWindow* window) {
  ComScope com;
  HRESULT hr = WritePage(page, window);
  if (SUCCEEDED(hr)) {
    ComPtr<IPersistFile> file;
    hr = window->kb->QueryInterface(IidOf<IPersistFile>(), file.OutVoid());
    if (SUCCEEDED(hr)) hr = file->Save(nullptr, TRUE);
  }
  // A file with parts the object could not keep is left as it was; the page says why.
  if (hr == ZIO_E_SHORTCUT_PARTS_NOT_KEPT) ZRaiseText(hr, LoadText(kPartsNotKeptString));
  if (FAILED(hr)) ShowError(page, hr);
}

/// The connection test: the page into the object and a connection with the version check.
/// The file is not written.
void OnTest(HWND page, PageWindow* window) {
  ComScope com;
  HRESULT hr = S_OK;
  {
    WaitCursorScope wait;
    hr = WritePage(page, window);
    if (SUCCEEDED(hr)) hr = window->kb->Open(FALSE);
  }
  if (FAILED(hr)) {
    ShowError(page, hr);
    return;
  }
  MessageBoxW(page, LoadText(kConnectedString).c_str(), LoadText(kCaptionString).c_str(),
              MB_OK | MB_ICONINFORMATION);
}

void OnSecurity(HWND page, PageWindow* window, const char16_t* realm) {
  ComScope com;
  bool accepted = false;
  const HRESULT hr = RunSecurityDialog(page, window->kb.Get(), realm, net::CurlSupportsNtlm(), &accepted);
  if (FAILED(hr)) {
    ShowError(page, hr);
    return;
  }
  if (accepted) MarkChanged(page);
}

void OnProxySettings(HWND page, PageWindow* window) {
  ComScope com;
  bool accepted = false;
  const HRESULT hr = RunProxyDialog(page, window->kb.Get(), &accepted);
  if (FAILED(hr)) {
    ShowError(page, hr);
    return;
  }
  if (accepted) MarkChanged(page);
}

/// The page's commands: control, notification, handler.
struct Command {
  int id;
  WORD code;
  void (*handler)(HWND page, PageWindow* window);
};
const Command kCommands[] = {
    {kServerEdit, EN_CHANGE,
     [](HWND page, PageWindow* window) {
       window->server_changed |= !window->filling;
       MarkChanged(page);
     }},
    {kTimeoutEdit, EN_CHANGE,
     [](HWND page, PageWindow* window) {
       window->timeout_changed |= !window->filling;
       MarkChanged(page);
     }},
    {kMethodList, CBN_SELCHANGE,
     [](HWND page, PageWindow* window) {
       window->method_changed |= !window->filling;
       ApplyMethodRule(page, window);
     }},
    {kUseProxyCheck, BN_CLICKED, [](HWND page, PageWindow*) { ApplyProxyRule(page); }},
    {kProxySettingsButton, BN_CLICKED, &OnProxySettings},
    {kProxySecurityButton, BN_CLICKED,
     [](HWND page, PageWindow* window) { OnSecurity(page, window, kProxyRealm); }},
    {kServerSecurityButton, BN_CLICKED,
     [](HWND page, PageWindow* window) { OnSecurity(page, window, nullptr); }},
    {kTestButton, BN_CLICKED, &OnTest},
};

INT_PTR PageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* info = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
    auto* window = new (std::nothrow) PageWindow;
    if (!window) return TRUE;
    window->path = reinterpret_cast<const std::u16string*>(info->lParam);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
    OnInitPage(page, window);
    return TRUE;
  }
  auto* window = reinterpret_cast<PageWindow*>(GetWindowLongPtrW(page, DWLP_USER));
  if (!window) return FALSE;
  switch (message) {
    case WM_COMMAND:
      for (const Command& command : kCommands) {
        if (command.id == LOWORD(wparam) && command.code == HIWORD(wparam)) {
          command.handler(page, window);
          return TRUE;
        }
      }
      return FALSE;
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lparam)->code != PSN_APPLY) return FALSE;
      OnApply(page, window);
      // A failure has been shown; the sheet closes all the same.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    case WM_DESTROY:
      // The knowledge base object goes with the window.
      SetWindowLongPtrW(page, DWLP_USER, 0);
      delete window;
      return FALSE;
    default:
      return FALSE;
  }
}

UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  if (message == PSPCB_RELEASE) {
    delete reinterpret_cast<std::u16string*>(page->lParam);
    page->lParam = 0;
  }
  return 1;
}

/// Whether path names an existing file system entry that is not a folder.
bool IsFileNotFolder(const std::u16string& path) {
  struct stat st {};
  return stat(Utf16ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

/// The one path of a locked CF_HDROP list; empty when the list holds another number of items
/// or its one path is empty or too long.
std::u16string OnlyPathOf(HDROP drop) {
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) return {};
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length == 0 || length > kMaxPathLength) return {};
  std::u16string path(length + 1, u'\0');
  const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
  path.resize(copied);
  return path;
}

}  // namespace

HRESULT CZKnowledgeBasePage::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
  // A call that fails leaves no file taken, not the one of an earlier call.
  path_.clear();
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  if (!data) return E_INVALIDARG;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  HRESULT hr = data->GetData(&format, &medium);
  if (FAILED(hr)) return hr;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return DV_E_TYMED;
  }
  if (!GlobalLock(medium.hGlobal)) {
    ReleaseStgMedium(&medium);
    return E_OUTOFMEMORY;
  }
  std::u16string path = OnlyPathOf(reinterpret_cast<HDROP>(medium.hGlobal));
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  if (path.empty() || !IsFileNotFolder(path)) return E_INVALIDARG;
  path_ = std::move(path);
  return S_OK;
}

HRESULT CZKnowledgeBasePage::AddPages(LPFNSVADDPROPSHEETPAGE add_page, LPARAM data) {
  if (!add_page) return E_INVALIDARG;
  if (path_.empty()) return E_UNEXPECTED;
  auto* copy = new (std::nothrow) std::u16string;
  if (!copy) return E_OUTOFMEMORY;
  try {
    *copy = path_;
  } catch (const std::bad_alloc&) {
    delete copy;
    return E_OUTOFMEMORY;
  }
  PROPSHEETPAGEW info{};
  info.dwSize = sizeof info;
  info.dwFlags = PSP_USECALLBACK;
  info.hInstance = ZGetThisModule();
  info.pszTemplate = MAKEINTRESOURCE(kPageDialog);
  info.pfnDlgProc = &PageProc;
  info.pfnCallback = &PageCallback;
  info.lParam = reinterpret_cast<LPARAM>(copy);
  HPROPSHEETPAGE page = CreatePropertySheetPageW(&info);
  if (!page) {
    delete copy;
    return E_OUTOFMEMORY;
  }
  // A refused page is destroyed here; its callback frees the copy.
  if (!add_page(page, data)) DestroyPropertySheetPage(page);
  return S_OK;
}

HRESULT CZKnowledgeBasePage::ReplacePage(UINT, LPFNSVADDPROPSHEETPAGE, LPARAM) {
  return E_NOTIMPL;
}

HRESULT CreateKnowledgeBasePage(IUnknown* outer, REFIID riid, void** out) {
  return CZKnowledgeBasePage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zkbpps
