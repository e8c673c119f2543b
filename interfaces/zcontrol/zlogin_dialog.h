// ZCONTROL's login dialog as its callers create it: it asks for the user name, password and
// domain of one authentication realm, under an optional message.
#pragma once

#include "interfaces/zcontrol/zdialog.h"

constexpr CLSID CLSID_ZLoginDialog = MakeGuid("D357BF14-B573-4E22-8DE9-1158C766BED5");

/// Dual; after IZDialog's members, in slot order. A get hands out a new copy (a null BSTR when
/// none was set); a put keeps a copy. Show needs no property. A non-empty DialogTitle replaces
/// the caption; a non-empty Message the template's prompt.
struct IZLoginDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_Message(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Message(BSTR value) = 0;
  /// After OK: the text of the user name field (empty, not null, when the field was empty).
  virtual HRESULT STDMETHODCALLTYPE get_Username(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Username(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Password(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Password(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Domain(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Domain(BSTR value) = 0;
};
ZELVO_IID(IZLoginDialog, "A5215C46-BAAA-4E40-ACBC-7FDA5D656236");
ZELVO_INTERFACE_PARENT(IZLoginDialog, IZDialog);
