// A base for the small live objects tests hand to the code under test: every IZObject method
// answers E_NOTIMPL until the test object overrides it.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "platform/com/com_object.h"

// Lets a test class derive from ZObjectStub with itself as T and write just the methods its
// scenario reaches, since the pure virtual methods listed here already have a body. T goes on to
// ComObject together with the interface. The stub keeps no state, and a call the test did not
// foresee comes back as a failed HRESULT.
template <class T>
class ZObjectStub : public ComObject<T, IZObject> {
 public:
  // Out parameters stay unwritten, so a caller has to check the HRESULT before it uses the
  // variable.
  HRESULT STDMETHODCALLTYPE GetLong(ULONG, ULONG_PTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetString(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetId(ULONG, ZID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObject(ULONG, IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDate(ULONG, DATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(ULONG, ZDISPNAME, BSTR*) override { return E_NOTIMPL; }
  // With no out parameter, the HRESULT is the whole answer; E_NOTIMPL is neither S_OK nor S_FALSE.
  HRESULT STDMETHODCALLTYPE IsDeleted() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsLayer() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsValid() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOpen(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadObjectFromContent(GUID*, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperties(IZObjectProperties**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAudit(IZObjectAudit**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveContent(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveProperties(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BuildMaskFromString(BSTR, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BuildStringFromMask(ULONG, BSTR*) override { return E_NOTIMPL; }
};
