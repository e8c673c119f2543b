// Interfaces and class identifiers of the small component library the runtime tests load.
#pragma once

#include "platform/com/unknown.h"

struct ITestCalc : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) = 0;
  /// Fails with E_INVALIDARG and leaves error information whose description is text.
  virtual HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR text) = 0;
  /// The number of live objects of the library (its module lock count).
  virtual HRESULT STDMETHODCALLTYPE LiveObjects(LONG* count) = 0;
};
ZELVO_IID(ITestCalc, "8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E01");

struct ITestName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
};
ZELVO_IID(ITestName, "8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E02");

/// Registered, not aggregatable, "Both"; answers ITestCalc and ITestName.
constexpr CLSID CLSID_ZTestCalc = MakeGuid("8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E10");
/// Registered, aggregatable, "Apartment"; answers ITestName; aggregates the free-threaded marshaler.
constexpr CLSID CLSID_ZTestInner = MakeGuid("8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E11");
/// In the library's table but not registered.
constexpr CLSID CLSID_ZTestHidden = MakeGuid("8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E12");
constexpr GUID LIBID_ZTestLib = MakeGuid("8E0F3C41-6A52-4D1B-9C2E-3F7A1B6D5E20");
