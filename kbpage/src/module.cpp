// The ZKBPPS library: the knowledge base page, registered as the property sheet handler of the
// knowledge base shortcut files (".zkb", type "ZELVO.KnowledgeBase").
#include "kbpage/src/kb_page.h"
#include "kbpage/zkbpps.h"
#include "platform/com/class_table.h"
#include "platform/ui/shell_extensions.h"

namespace {

using namespace zelvo::zkbpps;

// No program identifier and no type library: only the shell creates the page.
constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZKnowledgeBasePage,
     .description = u"ZKnowledgeBasePage",
     .threading_model = u"Apartment",
     .create = &CreateKnowledgeBasePage},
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
  if (FAILED(hr)) return hr;
  return RegisterPropertySheetHandler(kFileExtension, kFileType, kFileTypeName, CLSID_ZKnowledgeBasePage);
}

/// Removes the class and its handler key; the file type stays while others still use it.
ZELVO_MODULE_EXPORT HRESULT DllUnregisterServer() {
  UnregisterPropertySheetHandler(kFileExtension, kFileType, CLSID_ZKnowledgeBasePage);
  return ClassTableUnregister(kClasses);
}
