// The base interfaces of the component model: IUnknown, class factories, error information
// and the marshaling stub.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/sys/win_types.h"

using BSTR = OLECHAR*;

// Each virtual method takes a vtable slot in declaration order, so these three are slots 0 to 2 of
// every interface derived from this one. Reordering them or adding a virtual method breaks
// libraries built against the old layout.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  /// Typed QueryInterface: the interface identifier comes from the pointer's type.
  template <class Q>
  HRESULT QueryInterface(Q** object) {
    // The identifier and the pointer type both come from Q, so they cannot disagree. A class that
    // declares its own QueryInterface hides this overload; calls through an interface pointer
    // still find it.
    return QueryInterface(IidOf<Q>(), reinterpret_cast<void**>(object));
  }

 protected:
  // Protected, so deleting through an IUnknown pointer does not compile and lifetime stays with
  // Release. Not virtual, so it takes no vtable slot.
  ~IUnknown() = default;
};
ZELVO_IID(IUnknown, "00000000-0000-0000-C000-000000000046");

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
ZELVO_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
  // The caller owns the returned BSTR and frees it with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) = 0;
};
ZELVO_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

// The writing side of IErrorInfo: a caller fills the fields here, then asks the same object for
// IErrorInfo through QueryInterface.
struct ICreateErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD help_context) = 0;
};
ZELVO_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

struct ISupportErrorInfo : IUnknown {
  // The no answer is S_FALSE, which is a success code, so compare the result with S_OK instead of
  // using FAILED.
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
ZELVO_IID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119");

// A forward declaration is enough, because IMarshal only passes pointers to it.
struct IStream;

/// Declared so that objects can answer it; there are no apartments to marshal between, so
/// nothing calls through it but the free-threaded marshaler stub.
struct IMarshal : IUnknown {
  // Slot 3, right after the IUnknown methods; DisconnectObject ends the table at slot 8.
  virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dest_context,
                                                      void* reserved, DWORD flags, CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dest_context,
                                                      void* reserved, DWORD flags, DWORD* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* pv,
                                                     DWORD dest_context, void* reserved, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) = 0;
};
ZELVO_IID(IMarshal, "00000003-0000-0000-C000-000000000046");
