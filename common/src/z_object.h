// CZObject: an ordinary live object (coclass ZObject). It links to its class and format
// objects besides what every live object holds, and answers IZClass through its class object.
#pragma once

#include "common/src/z_object_base.h"

class CZObject final : public CZObjectBase<CZObject, IZObject, IZDataObject, ISupportErrorInfo> {
 public:
  ~CZObject() override;

  /// IZClass is the class object's (another COM identity); E_NOINTERFACE without one.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  // IZObject
  HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetOpen(BSTR diagram, BSTR* value) override;

  // IZDataObject
  HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) override;
  HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) override;
  /// Moves the class's own links and the base's into *taken (see TakeBase).
  HRESULT TakeOwn(Taken* taken);

  /// The class and format of a new object, as SetClass and SetFormat would set them, without
  /// the lock.
  HRESULT InitializeOwnLinks(IZObject* class_object, IZObject* format);

 private:
  ComPtr<IZObject> ClassObject() const;

  ComPtr<IZObject> class_;
  ComPtr<IZObject> format_;
};
