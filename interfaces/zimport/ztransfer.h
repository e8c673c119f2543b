// ZIMPORTLib's transfer managers as their hosts create them: ZImport and ZExport by class
// identifier, in process, each answering IZTransfer. A manager knows the plug-ins registered
// for it and runs one of them for the host.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/unknown.h"

constexpr CLSID CLSID_ZImport = MakeGuid("0AFC3222-B89B-4119-BD67-3F553997F4D7");
constexpr CLSID CLSID_ZExport = MakeGuid("AEC72945-D7D5-466E-8BA3-43AF22A07127");

/// The code a manager raises when no plug-in is registered for it.
constexpr HRESULT ZIMPORT_E_NO_PLUGIN = static_cast<HRESULT>(0xC1000043u);

/// What both managers answer. IUnknown-based; the members in slot order.
struct IZTransfer : IUnknown {
  /// The workspace that receives (import) or supplies (export) the objects.
  virtual HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWorkspace(IZWorkspace* value) = 0;
  /// Import: the object under which top-level objects are created; export: the object whose
  /// subtree is written.
  virtual HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParent(IZObject* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlushSkip(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlushSkip(SHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLogFileName(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogFileName(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShowWindow(VARIANT_BOOL* value) = 0;
  /// Only VARIANT_TRUE shows the progress window and the questions.
  virtual HRESULT STDMETHODCALLTYPE SetShowWindow(VARIANT_BOOL value) = 0;
  /// The number of registered plug-ins; 0 when none is.
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* value) = 0;
  /// The registered description of plug-in index; E_INVALIDARG for a bad index.
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LONG index, BSTR* value) = 0;
  /// Runs plug-in index interactively over the parent window (a window handle, pointer-sized
  /// as every handle is on this platform).
  virtual HRESULT STDMETHODCALLTYPE Transfer(LONG index, LONG_PTR parent_window, VARIANT_BOOL* value) = 0;
  /// Runs plug-in index on a given source without asking.
  virtual HRESULT STDMETHODCALLTYPE TransferFrom(LONG index, BSTR source, VARIANT_BOOL* value) = 0;
};
ZELVO_IID(IZTransfer, "A5373A59-A76F-4FAC-BB72-E44C57B0909F");
