// ZCONTROL's apply dialog as its callers create it: it asks whether and where the changes of a
// state or project are applied.
#pragma once

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zio/zworkspace.h"

constexpr CLSID CLSID_ZApplyDialog = MakeGuid("C9F80D00-2F6B-464C-A05E-071A69DC1679");

/// Dual; after IZDialog's members, in slot order. A get hands out the held pointer (null when
/// none); a putref keeps the given one (null allowed).
struct IZApplyDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) = 0;
  /// The state or project whose changes are applied.
  virtual HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) = 0;
  /// The target the user chose, after OK.
  virtual HRESULT STDMETHODCALLTYPE get_Target(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Target(IZObject* value) = 0;
};
ZELVO_IID(IZApplyDialog, "E435E628-3B18-46BC-8C6B-B3F954C24DAA");
ZELVO_INTERFACE_PARENT(IZApplyDialog, IZDialog);
