// SAFEARRAY: one-dimensional vectors of the OLE Automation types.
#pragma once

#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_UNKNOWN = 0x200;
constexpr USHORT FADF_DISPATCH = 0x400;
constexpr USHORT FADF_VARIANT = 0x800;
constexpr USHORT FADF_HAVEVARTYPE = 0x80;

/// A one-dimensional array of count elements of vt (VT_BSTR, VT_VARIANT, VT_I4, VT_UI1,
/// VT_UNKNOWN, VT_DISPATCH, ...), zero-filled, with lower bound lbound; null on failure and
/// for types an array cannot hold (VT_EMPTY, VT_NULL, references). The element type is kept
/// (FADF_HAVEVARTYPE) in the 16 bytes allocated before the descriptor, as on the platform.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count);
/// Frees the elements (BSTRs freed, interfaces released, variants cleared) and the array; S_OK
/// for null; DISP_E_ARRAYISLOCKED while the array is locked (it is then kept).
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
/// Copies the element at *index into value (a BSTR duplicated, a VARIANT copied, an interface
/// AddRef'd); DISP_E_BADINDEX outside the bounds. value points at a variable of the element's
/// type (a BSTR*, a VARIANT*, an IUnknown**); a VARIANT there is overwritten, not cleared.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
/// Stores a copy of value at *index, releasing what was there. As on the platform, BSTR,
/// VT_UNKNOWN and VT_DISPATCH elements are passed as the BSTR or interface pointer itself;
/// every other type as a pointer to the value (a VARIANT*, a LONG*, ...).
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, void* value);
/// Locks the array (SafeArrayLock) and gives its elements; SafeArrayUnaccessData unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
/// A deep copy (strings duplicated, variants copied, interfaces AddRef'd); a null array gives
/// a null copy and S_OK.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out);

/// SafeArrayCreateVector for one dimension; null for any other count of dimensions.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
/// A locked array cannot be destroyed (DISP_E_ARRAYISLOCKED); E_UNEXPECTED when unlocking an
/// unlocked array.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
/// The bytes of a one-dimensional VT_UI1 array as a BSTR (E_INVALIDARG for other arrays).
HRESULT BstrFromVector(SAFEARRAY* array, BSTR* out);
/// The bytes of a BSTR as a VT_UI1 array with lower bound 0.
HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** out);
