// The dialogs of ZCONTROL as their callers create them: by class identifier, in process, with
// their properties set before Show. Only the members callers outside ZCONTROL use are here.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/interface_impl.h"
#include "platform/com/unknown.h"
#include "platform/sys/win_types.h"

/// What every dialog answers.
struct IZDialog : IDispatch {
  /// A null BSTR when no title was set.
  virtual HRESULT STDMETHODCALLTYPE get_DialogTitle(BSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) = 0;
  /// Modal over parent (a window handle; 0: the active window). S_OK when the user closed it
  /// with OK, S_FALSE otherwise; *ok, when given, tells the same. The handle travels
  /// pointer-sized, as every address does here, though the dialogs' contract names a 32-bit
  /// integer: window handles are pointers on this platform.
  virtual HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) = 0;
};
ZELVO_IID(IZDialog, "F0837936-3861-4CD3-BFB1-FC194F3F3D67");

/// The dialog that shows an error: its code, and its description from the error information.
struct IZErrorDialog : IZDialog {
  virtual HRESULT STDMETHODCALLTYPE get_hResult(HRESULT* code) = 0;
  /// The code to show; the error information's own code replaces it when it carries one.
  virtual HRESULT STDMETHODCALLTYPE put_hResult(HRESULT code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorInfo(IErrorInfo** info) = 0;
  /// Null allowed: the dialog then builds its text from the code.
  virtual HRESULT STDMETHODCALLTYPE putref_ErrorInfo(IErrorInfo* info) = 0;
};
ZELVO_IID(IZErrorDialog, "8E9BD5CD-FE12-4DE1-901F-7D83843B351D");
ZELVO_INTERFACE_PARENT(IZErrorDialog, IZDialog);

constexpr CLSID CLSID_ZErrorDialog = MakeGuid("B194BA43-5AB6-45D3-85F7-91C556460BD3");
