// ZCONTROL's property sheet as its callers create it: the property frame over diagram objects,
// with the union of their property pages.
#pragma once

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/dispatch.h"
#include "platform/com/interface_impl.h"

constexpr CLSID CLSID_ZPropertySheet = MakeGuid("A58B36C1-FE2C-4940-89A6-F8C62E0AB90B");

/// Dual.
struct IZPropertySheet : IDispatch {
  /// Modal over parent (a window handle, pointer-sized); answers the frame's result.
  /// E_INVALIDARG for a null collection, 0xC1000042 (with error information) for an empty one.
  virtual HRESULT STDMETHODCALLTYPE Show(IZDgmObjects* objects, LONG_PTR parent) = 0;
};
ZELVO_IID(IZPropertySheet, "58219E9C-7E28-4B86-9509-4B0CAE237DF7");
