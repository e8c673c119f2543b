// IObjectSafety: how a control or component tells a host which of its interfaces are safe for
// untrusted callers (scripts) and for untrusted data.
#pragma once

#include "platform/com/unknown.h"

/// The interface is safe to be called by untrusted callers.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x00000001;
/// The interface is safe to be given untrusted data.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x00000002;

struct IObjectSafety : IUnknown {
  /// The options the object supports for riid and those now enabled. An object that does not
  /// answer riid gives E_NOINTERFACE.
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                              DWORD* enabled) = 0;
  /// Sets the options of option_mask to the values of enabled; E_FAIL when an option asked
  /// for cannot be enabled.
  virtual HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD option_mask,
                                                              DWORD enabled) = 0;
};
ZELVO_IID(IObjectSafety, "CB5BDC81-93C1-11CF-8F20-00805F2CD064");
