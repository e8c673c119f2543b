// The page library of the property sheet host's tests (see test_pages.h).
#include "platform/ui/shell/tests/pages/test_pages.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/shell_extensions.h"

namespace {

// Serves COM classes that add a test page to a file's property sheet, or refuse to.
// DllRegisterServer ties the classes to file types, and DllGetClassObject hands them out.
// Initialize must accept a file before AddPages can make a page. AddPages gives that page its own
// heap copy of the path, which PageProc uses to load and save the file and PageCallback frees.
// When a script is set in the environment, AddPages also arranges for the sheet to be answered
// without a user.
constexpr DialogItem kPageItems[] = {
    {-1, u"Static", u"Contenido del archivo:", SS_LEFT, 7, 7, 200, 10},
    {kTestPageEdit, u"Edit", u"", WS_TABSTOP | ES_AUTOHSCROLL, 7, 20, 200, 12, WS_EX_CLIENTEDGE},
};
// The final 2 is the number of entries in kPageItems and has to change along with that array.
constexpr DialogTemplate kPage{WS_CHILD | DS_CONTROL, 0, 0, 214, 60, u"Contenido", kPageItems, 2};

std::u16string EditText(HWND page) {
  char16_t text[4096] = {};
  GetDlgItemTextW(page, kTestPageEdit, text, 4096);
  return text;
}

INT_PTR PageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // For a property page, lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEW, whose own
    // lParam is the path set in AddPages.
    auto* info = reinterpret_cast<PROPSHEETPAGEW*>(lparam);
    auto* path = reinterpret_cast<std::u16string*>(info->lParam);
    std::ifstream in(Utf16ToUtf8(*path), std::ios::binary);
    std::string text;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    // gcount tells how many bytes arrived, also when the file is shorter than the buffer and the
    // read ends in failure. A file that cannot be opened gives zero and so an empty edit.
    text.assign(buffer, static_cast<size_t>(in.gcount()));
    SetDlgItemTextW(page, kTestPageEdit, Utf8ToUtf16(text).c_str());
    // Kept only now, so that the text put in above is no change of the user's.
    SetWindowLongPtrW(page, DWLP_USER, info->lParam);
    return TRUE;
  }
  auto* path = reinterpret_cast<std::u16string*>(GetWindowLongPtrW(page, DWLP_USER));
  // DWLP_USER is null until WM_INITDIALOG has stored the path, so earlier messages stop here.
  if (!path) return FALSE;
  if (message == WM_COMMAND && LOWORD(wparam) == kTestPageEdit && HIWORD(wparam) == EN_CHANGE) {
    // Tells the sheet, the page's parent, that the page has changes; this is what turns Apply on.
    SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  // The sheet sends PSN_APPLY for OK as well as for Apply, but not for Cancel, so a cancelled edit
  // leaves the file alone.
  if (message == WM_NOTIFY && reinterpret_cast<PSHNOTIFY*>(lparam)->hdr.code == PSN_APPLY) {
    std::ofstream out(Utf16ToUtf8(*path), std::ios::binary | std::ios::trunc);
    out << Utf16ToUtf8(EditText(page));
    // A dialog procedure's TRUE only says that the message was handled; the answer to the
    // notification goes through DWLP_MSGRESULT. A file that could not be opened for writing
    // answers PSNRET_INVALID.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, out.good() ? PSNRET_NOERROR : PSNRET_INVALID);
    return TRUE;
  }
  return FALSE;
}

UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  // The page owns the path, and its release is the one point where a created page gives it up,
  // whether the sheet was accepted or cancelled.
  if (message == PSPCB_RELEASE) delete reinterpret_cast<std::u16string*>(page->lParam);
  return 1;
}

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

/// Answers the sheet as ZTESTPAGES_SCRIPT says, telling what it saw on standard output.
void RespondToSheet(const std::u16string& caption) {
  const std::string script = Env("ZTESTPAGES_SCRIPT");
  // Without a script the sheet is left to whoever is at the screen.
  if (script.empty()) return;
  // script and caption are captured by value, so the responder does not depend on this call's
  // frame.
  RespondToCaption(caption, [script, caption](HWND sheet) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    std::printf("sheet: %s\npage: %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(EditText(page)).c_str());
    const std::string png = Env("ZTESTPAGES_PNG");
    if (!png.empty()) SaveWindowScreenPng(sheet, png.c_str());
    // Goes through EN_CHANGE in PageProc, which should have enabled Apply by the time the next
    // line prints its state.
    SetDlgItemTextW(page, kTestPageEdit, Utf8ToUtf16(Env("ZTESTPAGES_TEXT")).c_str());
    std::printf("apply: %s\n", IsWindowEnabled(GetDlgItem(sheet, kPropertySheetApplyId)) ? "on" : "off");
    // The lines are put out before a button is pressed, so they do not depend on what closing the
    // sheet leads to.
    std::fflush(stdout);
    if (script == "apply") {
      SendMessageW(GetDlgItem(sheet, kPropertySheetApplyId), BM_CLICK, 0, 0);
      // Apply leaves the sheet open, so Cancel is needed to end the run.
      SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
    } else {
      // A script value other than "apply" and "ok" cancels.
      SendMessageW(GetDlgItem(sheet, script == "ok" ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    }
  });
}

class CZTestPages final : public ComObject<CZTestPages, IShellExtInit, IShellPropSheetExt> {
 public:
  /// Takes exactly one file that is not a folder.
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) override {
    // A null data object is refused before it is used; only the data object can name the file
    // here.
    if (!data) return E_INVALIDARG;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&format, &medium);
    if (FAILED(hr)) return hr;
    HDROP drop = reinterpret_cast<HDROP>(medium.hGlobal);
    // Failure is assumed from here on, so that the refusals below share the one release of the
    // medium at the end.
    hr = E_INVALIDARG;
    // Index 0xFFFFFFFF asks for the number of files; two files or none leave E_INVALIDARG in
    // place.
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
      char16_t path[4096];
      UINT length = DragQueryFileW(drop, 0, path, 4096);
      struct stat st {};
      if (length > 0 && stat(Utf16ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // Stored only after the checks, since AddPages takes a non-empty path_ as proof that
        // Initialize succeeded.
        path_.assign(path, length);
        hr = S_OK;
      }
    }
    ReleaseStgMedium(&medium);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE add_page, LPARAM data) override {
    if (!add_page || path_.empty()) return E_UNEXPECTED;
    PROPSHEETPAGEW info{};
    info.dwSize = sizeof info;
    info.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
    info.pResource = &kPage;
    info.pfnDlgProc = &PageProc;
    info.pfnCallback = &PageCallback;
    // A copy of its own lets the page outlive this object.
    info.lParam = reinterpret_cast<LPARAM>(new std::u16string(path_));
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&info);
    // No page came into being, so no callback will free the copy and it is deleted here.
    if (!page) {
      delete reinterpret_cast<std::u16string*>(info.lParam);
      return E_OUTOFMEMORY;
    }
    if (!add_page(page, data)) {
      // Destroying the page runs PageCallback with PSPCB_RELEASE, which frees the path; a delete
      // here would free it twice.
      DestroyPropertySheetPage(page);
      return S_OK;
    }
    // The sheet's title as the layer words it in the language the process speaks.
    const std::u16string name = path_.substr(path_.rfind(u'/') + 1);
    // The caption must match the sheet's title: "/d/datos.ztp" gives "Propiedades de datos.ztp" in
    // Spanish and "datos.ztp Properties" otherwise.
    RespondToSheet(IsSpanish(GetThreadUILanguage()) ? u"Propiedades de " + name : name + u" Properties");
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReplacePage(UINT, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }

 private:
  std::u16string path_;
};

// Stands for a handler that is registered properly but takes no file. Its E_INVALIDARG is the
// 0x80070057 that the host test expects in the program's message.
class CZTestRefusingPages final : public ComObject<CZTestRefusingPages, IShellExtInit, IShellPropSheetExt> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE, IDataObject*, HKEY) override {
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReplacePage(UINT, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
};

constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZTestPages, .description = u"ZTestPages", .create = &CZTestPages::CreateInstance<>},
    {.clsid = &CLSID_ZTestRefusingPages,
     .description = u"ZTestRefusingPages",
     .create = &CZTestRefusingPages::CreateInstance<>},
};

/// The file types and their handler keys: extension, type, handler.
struct FileType {
  const char16_t* extension;
  const char16_t* type;
  const CLSID* handler;
};
constexpr FileType kTypes[] = {
    {u".ztp", u"ZTest.PageFile", &CLSID_ZTestPages},
    {u".zno", u"ZTest.Refused", &CLSID_ZTestRefusingPages},
};

}  // namespace

ZELVO_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  return ClassTableGetClassObject(kClasses, clsid, riid, out);
}
ZELVO_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  return ModuleCanUnloadNow();
}
ZELVO_MODULE_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr =
      ClassTableRegister(kClasses, ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow)).c_str());
  for (const FileType& type : kTypes) {
    // After a failure the remaining types are skipped and the first error is returned. The type's
    // name serves as its description too.
    if (SUCCEEDED(hr)) hr = RegisterPropertySheetHandler(type.extension, type.type, type.type, *type.handler);
  }
  return hr;
}
ZELVO_MODULE_EXPORT HRESULT DllUnregisterServer() {
  // The types are taken back whatever each call gives, and only the result for the classes is
  // returned.
  for (const FileType& type : kTypes)
    UnregisterPropertySheetHandler(type.extension, type.type, *type.handler);
  return ClassTableUnregister(kClasses);
}
