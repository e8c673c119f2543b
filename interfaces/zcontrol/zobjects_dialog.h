// ZCONTROL's objects dialog as its callers create it: the user picks objects of a workspace,
// browsing its folders, optionally only of some classes.
#pragma once

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"

constexpr CLSID CLSID_ZObjectsDialog = MakeGuid("0656F522-70E8-11D3-9D0A-00002148F361");

/// Dual; after IZDialog's members, in slot order. Callers set Workspace (Show fails with
/// 0x8100000B without it), optionally Parent, ClassObjects, FormatObjects and MultiSelect, then
/// Show, then read Selection.
struct IZObjectsDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) = 0;
  /// The folder shown first (the workspace's current folder when none).
  virtual HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) = 0;
  /// The classes offered; an empty collection is dropped.
  virtual HRESULT STDMETHODCALLTYPE get_ClassObjects(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_ClassObjects(IZObjects* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FormatObjects(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_FormatObjects(IZObjects* value) = 0;
  /// The chosen objects after OK (the same collection every time).
  virtual HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) = 0;
};
ZELVO_IID(IZObjectsDialog, "0656F521-70E8-11D3-9D0A-00002148F361");
ZELVO_INTERFACE_PARENT(IZObjectsDialog, IZDialog);
