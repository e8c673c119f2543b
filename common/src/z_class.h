// CZClass: a live class (coclass ZClass): a record whose Id equals its Class. It is its own
// class, its parent is its base class, and it answers IZClass itself.
#pragma once

#include "common/src/z_object_base.h"

class CZClass final : public CZObjectBase<CZClass, IZObject, IZClass, IZDataObject, ISupportErrorInfo> {
 public:
  ~CZClass() override;

  // IZObject
  HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) override;

  // IZDataObject
  HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) override;
  HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) override;

  // IZClass
  HRESULT STDMETHODCALLTYPE GetProperty(BSTR name, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetDiagram(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE CLSIDFromDiagram(BSTR diagram, GUID* value) override;
  HRESULT STDMETHODCALLTYPE IsDerivedFrom(REFZID base_class) override;
  HRESULT STDMETHODCALLTYPE GetBaseClass(IZObject** value) override;

  /// What SetClass and SetFormat would do for a new class: a class has no class object and
  /// no format.
  HRESULT InitializeOwnLinks(IZObject* class_object, IZObject* format);

 private:
  /// The class property name as text.
  HRESULT PropertyText(const char16_t* name, BSTR* value);
};
