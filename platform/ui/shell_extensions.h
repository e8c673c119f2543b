// Shell extensions that add pages to a file's property sheet: the two interfaces such a library
// serves, where the registry names the libraries for a file, and the host that shows the sheet
// (the zpropsheet program and the shell's "properties" verb run it).
//
// The registry says which classes add pages to a file of a type, as the shell reads it:
//   HKEY_CLASSES_ROOT\.zkb                      (default) = "ZELVO.KnowledgeBase"
//   HKEY_CLASSES_ROOT\ZELVO.KnowledgeBase\shellex\PropertySheetHandlers\{class identifier}
// A handler's key is named by its class identifier, or holds it as its default value. The
// extension key may carry shellex\PropertySheetHandlers of its own, which follow the type's.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/ole.h"
#include "platform/ui/property_sheet.h"

/// Hands a page to the sheet being built; FALSE when the sheet refuses it (the caller then
/// destroys the page with DestroyPropertySheetPage).
using LPFNADDPROPSHEETPAGE = BOOL (*)(HPROPSHEETPAGE page, LPARAM data);
using LPFNSVADDPROPSHEETPAGE = LPFNADDPROPSHEETPAGE;

/// Told what the shell shows the extension: folder is the folder of the items (null here),
/// data the selected files as CF_HDROP, prog_id the key of the files' type (may be null).
struct IShellExtInit : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY prog_id) = 0;
};
ZELVO_IID(IShellExtInit, "000214E8-0000-0000-C000-000000000046");

/// Adds its pages to a property sheet through add_page (called with data once per page).
struct IShellPropSheetExt : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE add_page, LPARAM data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReplacePage(UINT page_id, LPFNSVADDPROPSHEETPAGE replace_with,
                                                LPARAM data) = 0;
};
ZELVO_IID(IShellPropSheetExt, "000214E9-0000-0000-C000-000000000046");

/// Registers clsid as a handler that adds pages to the sheets of files with extension (".zkb"):
/// the extension's default value names type, the type's is type_name, and the type's
/// shellex\PropertySheetHandlers holds a key named by the class identifier. SELFREG_E_CLASS
/// when a key cannot be written.
HRESULT RegisterPropertySheetHandler(const char16_t* extension, const char16_t* type, const char16_t* type_name,
                                     REFCLSID clsid);
/// Removes what RegisterPropertySheetHandler wrote for clsid. The type stays while anything
/// else (another handler, a verb) hangs under it; once nothing does, it goes, and with it the
/// extension's key if that still names the type and has no sub-keys (its other values go
/// with it). Another handler's keys are never touched.
void UnregisterPropertySheetHandler(const char16_t* extension, const char16_t* type, REFCLSID clsid);

/// The classes registered to add pages to the sheet of a file named path (by its extension,
/// compared without regard to case by the registry), in registry order, each once; at most
/// 16. type receives the type's name when given (empty when the extension names none). Empty
/// for a name without an extension or an extension without handlers.
std::vector<CLSID> PropertySheetHandlersFor(const std::u16string& path, std::u16string* type = nullptr);

/// Checks what the sheet of a file needs before anything is shown: path is an absolute path of
/// an existing regular file (asked by stat only, never opened) with handlers registered.
/// S_OK; E_INVALIDARG for an empty or relative path; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
/// (or ERROR_PATH_NOT_FOUND when its folder is missing too); HRESULT_FROM_WIN32
/// (ERROR_BAD_FILE_TYPE) for a folder, pipe, device or socket; HRESULT_FROM_WIN32
/// (ERROR_NO_ASSOCIATION) when no handler is registered for its type.
HRESULT CheckFilePropertySheet(const std::u16string& path);

/// Shows the modal property sheet of a file ("name Properties"): checks it as above, creates
/// every handler, gives it the file as a CF_HDROP data object and the type's key, and collects
/// the pages it adds (at most 64 in all). A handler that cannot be created or initialised, or
/// that fails AddPages, adds nothing; the others still do. *applied (optional) is TRUE when a
/// page was applied. The handlers are released when the sheet closes. Answers the check's
/// failure; when no handler added a page, the first handler's failure (E_FAIL when none
/// failed); E_FAIL when the sheet could not be shown.
HRESULT ShowFilePropertySheet(HWND owner, const std::u16string& path, BOOL* applied = nullptr);
