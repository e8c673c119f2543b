// ZCONTROL's format dialog as its callers create it: it changes an object's format or imports
// a file as its content.
#pragma once

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zworkspace.h"

constexpr CLSID CLSID_ZFormatDialog = MakeGuid("751DE4E6-1344-4B78-99A5-FE348BE58DD3");

/// Dual; after IZDialog's members, in slot order. Show fails with 0xC0400027 without workspace
/// and 0xC0400028 without object.
struct IZFormatDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) = 0;
};
ZELVO_IID(IZFormatDialog, "930CBE5E-A7DE-45A0-AEE9-7CEC401C1B88");
ZELVO_INTERFACE_PARENT(IZFormatDialog, IZDialog);
