// CZRelation: a live relation between a parent and a child object (a record of a class with
// ZATTRIBUTES_ASSOCIATION and a Child). It holds its class as IZClass and answers IZClass
// through it.
#pragma once

#include "common/src/z_object_base.h"

class CZRelation final : public CZObjectBase<CZRelation, IZObject, IZDataObject, ISupportErrorInfo> {
 public:
  ~CZRelation() override;

  /// IZClass is the class object's (another COM identity); E_NOINTERFACE without one.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  // IZObject
  HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetDate(ULONG mask, DATE* value) override;
  HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE IsDeleted() override;

  // IZDataObject
  HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) override;
  HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) override;
  HRESULT STDMETHODCALLTYPE SetChild(IZObject* child) override;
  /// Moves the class's own links and the base's into *taken (see TakeBase).
  HRESULT TakeOwn(Taken* taken);
  /// Sets the child of a new relation, without the lock.
  HRESULT LinkChild(IZObject* child) {
    child_ = child;
    return S_OK;
  }

  /// The class and format of a new relation, as SetClass and SetFormat would set them,
  /// without the lock.
  HRESULT InitializeOwnLinks(IZObject* class_object, IZObject* format);

 private:
  ComPtr<IZObject> Child() const;
  ComPtr<IZClass> ClassObject() const;
  /// The class's legend (or reverse legend) as text; a null BSTR when it has none.
  Bstr Legend(ZDISPNAME form);

  ComPtr<IZObject> child_;
  ComPtr<IZObject> format_;
  ComPtr<IZClass> class_;
};
