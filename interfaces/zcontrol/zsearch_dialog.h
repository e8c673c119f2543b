// ZCONTROL's search dialog as its callers create it: a search over a workspace, in a folder,
// whose result is a diagram; with its tabs switched off it serves as a folder chooser.
#pragma once

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"

constexpr CLSID CLSID_ZSearchDialog = MakeGuid("64EC18B6-562C-48DE-8C71-98CB7BE1DF06");

/// Dual; after IZDialog's members, in slot order. Tab names: "Search", "Folder", "Objects",
/// "Formats", "State", "Date", "Relations" (all on at the start; another name gives
/// E_INVALIDARG). Button names: "Ok", "Cancel" for captions, "Help" for ButtonShow.
struct IZSearchDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) = 0;
  /// The result diagram of the last search (null before).
  virtual HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TabEnable(BSTR tab, VARIANT_BOOL* value) = 0;
  /// Only VARIANT_TRUE switches the tab on.
  virtual HRESULT STDMETHODCALLTYPE put_TabEnable(BSTR tab, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ButtonShow(BSTR button, VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ButtonShow(BSTR button, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ButtonCaption(BSTR button, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ButtonCaption(BSTR button, BSTR value) = 0;
  /// The folder searched in; after OK, the folder chosen.
  virtual HRESULT STDMETHODCALLTYPE get_Folder(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Folder(IZObject* value) = 0;
};
ZELVO_IID(IZSearchDialog, "51E0C33E-89BE-4D0D-96DC-A44FC04E6828");
ZELVO_INTERFACE_PARENT(IZSearchDialog, IZDialog);
