// The property sheet of a file: its handlers found through the registry, created by class
// identifier, handed the file as CF_HDROP, and their pages shown in one sheet.
#include <sys/stat.h>

#include <algorithm>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/shell_extensions.h"

namespace {

constexpr size_t kMaxHandlers = 16;
constexpr size_t kMaxPages = 64;
constexpr char16_t kHandlersKey[] = u"shellex\\PropertySheetHandlers";

/// The extension of the path's last name with its dot (".zkb"); empty when it has none. A
/// name that starts with its only dot (".profile") has none.
std::u16string ExtensionOf(const std::u16string& path) {
  size_t slash = path.rfind(u'/');
  size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || dot <= start || dot + 1 == path.size()) return {};
  return path.substr(dot);
}

/// Adds the handlers listed under key\shellex\PropertySheetHandlers to found.
void ReadHandlers(const std::u16string& key_name, std::vector<CLSID>* found) {
  std::u16string handlers_name = key_name + u"\\" + kHandlersKey;
  HKEY handlers = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, handlers_name.c_str(), 0, KEY_READ, &handlers) != ERROR_SUCCESS) return;
  for (DWORD index = 0; found->size() < kMaxHandlers; ++index) {
    char16_t name[256];
    DWORD size = 256;
    LONG status = RegEnumKeyEx(handlers, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;  // no class identifier is that long
    if (status != ERROR_SUCCESS) break;
    CLSID clsid{};
    if (FAILED(IIDFromString(name, &clsid))) {
      // A key with a name of its own holds the class identifier as its default value.
      std::u16string value;
      if (RegGetString(handlers, name, nullptr, &value) != ERROR_SUCCESS ||
          FAILED(IIDFromString(value.c_str(), &clsid)))
        continue;
    }
    if (std::find(found->begin(), found->end(), clsid) == found->end()) found->push_back(clsid);
  }
  RegCloseKey(handlers);
}

/// What the sheet being built collects from the handlers' AddPages.
struct PageList {
  std::vector<HPROPSHEETPAGE> pages;
};

BOOL AddPage(HPROPSHEETPAGE page, LPARAM data) {
  auto* list = reinterpret_cast<PageList*>(data);
  if (!page || list->pages.size() >= kMaxPages) return FALSE;
  list->pages.push_back(page);
  return TRUE;
}

/// The handler's pages added to list: created, initialised with the file, asked for pages.
HRESULT CollectPages(REFCLSID clsid, IDataObject* data, HKEY type_key, PageList* list,
                     std::vector<ComPtr<IShellPropSheetExt>>* handlers) {
  ComPtr<IShellExtInit> init;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IShellExtInit>(), init.OutVoid());
  if (FAILED(hr)) return hr;
  hr = init->Initialize(nullptr, data, type_key);
  if (FAILED(hr)) return hr;
  ComPtr<IShellPropSheetExt> sheet_ext;
  hr = init->QueryInterface(IidOf<IShellPropSheetExt>(), sheet_ext.OutVoid());
  if (FAILED(hr)) return hr;
  hr = sheet_ext->AddPages(&AddPage, reinterpret_cast<LPARAM>(list));
  if (FAILED(hr)) return hr;
  // The handler's library serves the pages' procedures: it is held until the sheet closes.
  handlers->push_back(std::move(sheet_ext));
  return S_OK;
}

}  // namespace

std::vector<CLSID> PropertySheetHandlersFor(const std::u16string& path, std::u16string* type) {
  std::vector<CLSID> found;
  if (type) type->clear();
  std::u16string extension = ExtensionOf(path);
  if (extension.empty()) return found;
  std::u16string type_name;
  if (RegGetString(HKEY_CLASSES_ROOT, extension.c_str(), nullptr, &type_name) == ERROR_SUCCESS &&
      !type_name.empty() && type_name.find(u'\\') == std::u16string::npos) {
    ReadHandlers(type_name, &found);
    if (type) *type = type_name;
  }
  ReadHandlers(extension, &found);
  return found;
}

HRESULT RegisterPropertySheetHandler(const char16_t* extension, const char16_t* type, const char16_t* type_name,
                                     REFCLSID clsid) {
  char16_t name[40];
  StringFromGUID2(clsid, name, 40);
  const std::u16string handler = std::u16string(type) + u"\\" + kHandlersKey + u"\\" + name;
  HKEY key = nullptr;
  if (RegSetString(HKEY_CLASSES_ROOT, extension, nullptr, type) != ERROR_SUCCESS ||
      RegSetString(HKEY_CLASSES_ROOT, type, nullptr, type_name) != ERROR_SUCCESS ||
      RegCreateKeyEx(HKEY_CLASSES_ROOT, handler.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
          ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  RegCloseKey(key);
  return S_OK;
}

void UnregisterPropertySheetHandler(const char16_t* extension, const char16_t* type, REFCLSID clsid) {
  char16_t name[40];
  StringFromGUID2(clsid, name, 40);
  const std::u16string handlers = std::u16string(type) + u"\\" + kHandlersKey;
  RegDeleteTree(HKEY_CLASSES_ROOT, (handlers + u"\\" + name).c_str());
  // Each step removes a key only when nothing is left under it.
  RegDeleteKey(HKEY_CLASSES_ROOT, handlers.c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, (std::u16string(type) + u"\\shellex").c_str());
  if (RegDeleteKey(HKEY_CLASSES_ROOT, type) != ERROR_SUCCESS) return;
  // The extension goes with the type only while it still names the type (as registry names
  // compare, case-blind) and holds no key of its own: another program may have taken the
  // extension over since, or hung its own handlers or verbs under it.
  std::u16string named;
  if (RegGetString(HKEY_CLASSES_ROOT, extension, nullptr, &named) == ERROR_SUCCESS &&
      FoldCase(named) == FoldCase(type)) {
    RegDeleteKey(HKEY_CLASSES_ROOT, extension);
  }
}

HRESULT CheckFilePropertySheet(const std::u16string& path) {
  if (path.empty() || path[0] != u'/') return E_INVALIDARG;
  std::string name = Utf16ToUtf8(path);
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) {
    std::string folder = name.substr(0, name.rfind('/') + 1);
    struct stat folder_st {};
    bool folder_exists = stat(folder.c_str(), &folder_st) == 0 && S_ISDIR(folder_st.st_mode);
    return HRESULT_FROM_WIN32(folder_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  }
  if (!S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
  if (PropertySheetHandlersFor(path).empty()) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
  return S_OK;
}

HRESULT ShowFilePropertySheet(HWND owner, const std::u16string& path, BOOL* applied) {
  if (applied) *applied = FALSE;
  HRESULT hr = CheckFilePropertySheet(path);
  if (FAILED(hr)) return hr;
  std::u16string type;
  std::vector<CLSID> classes = PropertySheetHandlersFor(path, &type);
  ComPtr<IDataObject> data;
  hr = CreateFileDropData({path}, data.Out());
  if (FAILED(hr)) return hr;
  HKEY type_key = nullptr;
  if (!type.empty()) RegOpenKeyEx(HKEY_CLASSES_ROOT, type.c_str(), 0, KEY_READ, &type_key);

  PageList list;
  std::vector<ComPtr<IShellPropSheetExt>> handlers;
  HRESULT first_failure = S_OK;
  for (const CLSID& clsid : classes) {
    hr = CollectPages(clsid, data.Get(), type_key, &list, &handlers);
    if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
  }
  if (type_key) RegCloseKey(type_key);
  if (list.pages.empty()) return FAILED(first_failure) ? first_failure : E_FAIL;

  std::u16string caption = path.substr(path.rfind(u'/') + 1);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPTITLE;
  header.hwndParent = owner;
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<UINT>(list.pages.size());
  header.phpage = list.pages.data();
  // The sheet destroys the pages it was given, whatever it answers.
  INT_PTR result = PropertySheetW(&header);
  if (result < 0) return E_FAIL;
  if (applied) *applied = result > 0 ? TRUE : FALSE;
  return S_OK;
}
