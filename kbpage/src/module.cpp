// The ZKBPPS library: the knowledge base page, registered as the property sheet handler of the
// knowledge base shortcut files (".zkb", type "ZELVO.KnowledgeBase").
#include "kbpage/src/kb_page.h"
#include "kbpage/zkbpps.h"
#include "platform/com/class_table.h"
#include "platform/registry/registry.h"

namespace {

using namespace zelvo::zkbpps;

// No program identifier and no type library: only the shell creates the page.
constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZKnowledgeBasePage,
     .description = u"ZKnowledgeBasePage",
     .threading_model = u"Apartment",
     .create = &CreateKnowledgeBasePage},
};

std::u16string HandlersKey() {
  return std::u16string(kFileType) + u"\\shellex\\PropertySheetHandlers";
}

std::u16string HandlerKey() {
  char16_t clsid[40];
  StringFromGUID2(CLSID_ZKnowledgeBasePage, clsid, 40);
  return HandlersKey() + u"\\" + clsid;
}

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
  if (FAILED(hr)) return hr;
  HKEY handler = nullptr;
  if (RegSetString(HKEY_CLASSES_ROOT, kFileExtension, nullptr, kFileType) != ERROR_SUCCESS ||
      RegSetString(HKEY_CLASSES_ROOT, kFileType, nullptr, kFileTypeName) != ERROR_SUCCESS ||
      RegCreateKeyEx(HKEY_CLASSES_ROOT, HandlerKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                     &handler, nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  RegCloseKey(handler);
  return S_OK;
}

/// Removes the class and its handler key. The file type stays while another handler or
/// program still hangs under it; once nothing does, it goes with its extension.
ZELVO_MODULE_EXPORT HRESULT DllUnregisterServer() {
  RegDeleteTree(HKEY_CLASSES_ROOT, HandlerKey().c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, HandlersKey().c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, (std::u16string(kFileType) + u"\\shellex").c_str());
  if (RegDeleteKey(HKEY_CLASSES_ROOT, kFileType) == ERROR_SUCCESS)
    RegDeleteTree(HKEY_CLASSES_ROOT, kFileExtension);
  return ClassTableUnregister(kClasses);
}
