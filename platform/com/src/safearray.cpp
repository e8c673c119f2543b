/*
 * Implements one-dimensional OLE arrays: a descriptor and a separate data block, with the element
 * type kept in front of the descriptor. The feature flags set at creation steer all later work,
 * since they decide whether an element owns a string, an interface reference or a VARIANT, and so
 * how it is copied and released. Access by index goes through a bounds check, then holds a lock
 * count while the element is read or replaced. An array with a nonzero lock count can't be
 * destroyed, so each successful lock or data access needs its matching unlock.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/src/variant_internal.h"

namespace {

// Every descriptor is allocated with 16 bytes before it, as on the platform; the element's
// VARTYPE sits in the last four of them.
constexpr size_t kPrefix = 16;
// cLocks could count higher; the limit makes the lock after 65535 outstanding ones fail instead.
constexpr ULONG kMaxLocks = 0xFFFF;

// The ownership bits drive ClearElement and CopyElement. A type without one, such as VT_I4, is
// treated as plain bytes.
USHORT FeaturesOf(VARTYPE vt) {
  USHORT features = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) features |= FADF_BSTR;
  if (vt == VT_UNKNOWN) features |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) features |= FADF_DISPATCH;
  if (vt == VT_VARIANT) features |= FADF_VARIANT;
  return features;
}

// free() must get the address calloc returned, which lies kPrefix bytes before the descriptor
// callers hold.
char* BlockOf(SAFEARRAY* array) {
  return reinterpret_cast<char*>(array) - kPrefix;
}

VARTYPE StoredVartype(SAFEARRAY* array) {
  DWORD vt;
  std::memcpy(&vt, reinterpret_cast<char*>(array) - sizeof vt, sizeof vt);
  return static_cast<VARTYPE>(vt);
}

ULONG Count(const SAFEARRAY* array) {
  return array->rgsabound[0].cElements;
}

// Widening i first keeps the product from wrapping: element 0x20000000 of 8 bytes would land at
// offset 0 in 32 bits.
char* ElementAt(SAFEARRAY* array, ULONG i) {
  return static_cast<char*>(array->pvData) + size_t(i) * array->cbElements;
}

// The address of the element at *index; DISP_E_BADINDEX outside the bounds.
HRESULT Locate(SAFEARRAY* array, const LONG* index, char** element) {
  if (!array || !index || array->cDims != 1) return E_INVALIDARG;
  // With lower bound 5 and 3 elements, index 7 gives offset 2 and index 8 gives 3, which is
  // refused. 64 bits keep extreme bounds from overflowing.
  const int64_t offset = int64_t(*index) - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= int64_t(Count(array))) return DISP_E_BADINDEX;
  *element = ElementAt(array, static_cast<ULONG>(offset));
  return S_OK;
}

// Releases what the element owns and zeroes it.
void ClearElement(SAFEARRAY* array, char* element) {
  if (array->fFeatures & FADF_BSTR) {
    BSTR bstr;
    std::memcpy(&bstr, element, sizeof bstr);
    SysFreeString(bstr);
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown;
    std::memcpy(&unknown, element, sizeof unknown);
    if (unknown) unknown->Release();
  } else if (array->fFeatures & FADF_VARIANT) {
    VariantClear(reinterpret_cast<VARIANT*>(element));
  }
  std::memset(element, 0, array->cbElements);
}

// Copies what source holds into the zeroed element target of an array of the same type.
HRESULT CopyElement(SAFEARRAY* array, const char* source, char* target) {
  if (array->fFeatures & FADF_BSTR) {
    BSTR bstr;
    std::memcpy(&bstr, source, sizeof bstr);
    if (bstr) {
      // Copying by byte length keeps embedded nulls and odd lengths. A null BSTR stays null and is
      // no error.
      bstr = SysAllocStringByteLen(reinterpret_cast<const char*>(bstr), SysStringByteLen(bstr));
      if (!bstr) return E_OUTOFMEMORY;
    }
    std::memcpy(target, &bstr, sizeof bstr);
  } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown;
    std::memcpy(&unknown, source, sizeof unknown);
    if (unknown) unknown->AddRef();
    std::memcpy(target, &unknown, sizeof unknown);
  } else if (array->fFeatures & FADF_VARIANT) {
    VARIANT* variant = reinterpret_cast<VARIANT*>(target);
    // VariantCopy clears its destination first, so the target needs a valid type even when it is a
    // caller's uninitialised buffer.
    variant->vt = VT_EMPTY;
    return VariantCopy(variant, reinterpret_cast<const VARIANT*>(source));
  } else {
    std::memcpy(target, source, array->cbElements);
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count) {
  const auto size = static_cast<ULONG>(zelvo::com::VarTypeSize(vt));
  if (!size) return nullptr;
  char* block = static_cast<char*>(std::calloc(1, kPrefix + sizeof(SAFEARRAY)));
  if (!block) return nullptr;
  // Even an empty array has data to point at.
  void* data = std::calloc(count ? count : 1, size);
  // calloc also fails when count times size overflows. Its zeros make each new element a null
  // pointer or a VT_EMPTY VARIANT, so the array can be destroyed at once.
  if (!data) {
    std::free(block);
    return nullptr;
  }
  const DWORD stored_vt = vt;
  std::memcpy(block + kPrefix - sizeof stored_vt, &stored_vt, sizeof stored_vt);
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  array->cDims = 1;
  array->fFeatures = FeaturesOf(vt);
  array->cbElements = size;
  array->cLocks = 0;
  array->pvData = data;
  array->rgsabound[0].cElements = count;
  array->rgsabound[0].lLbound = lbound;
  return array;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (dims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // A locked array is left whole, because someone may still hold a pointer into its data.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  if (array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) {
    for (ULONG i = 0; i < Count(array); ++i) ClearElement(array, ElementAt(array, i));
  }
  std::free(array->pvData);
  std::free(BlockOf(array));
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  // Arrays created here carry the stored type; the flag tests below serve descriptors that lack
  // it.
  if (array->fFeatures & FADF_HAVEVARTYPE) {
    *vt = StoredVartype(array);
  } else if (array->fFeatures & FADF_BSTR) {
    *vt = VT_BSTR;
  } else if (array->fFeatures & FADF_UNKNOWN) {
    *vt = VT_UNKNOWN;
  } else if (array->fFeatures & FADF_DISPATCH) {
    *vt = VT_DISPATCH;
  } else if (array->fFeatures & FADF_VARIANT) {
    *vt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
  return array ? array->cDims : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are counted from 1, unlike the indexes into rgsabound.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 5 with 3 elements gives 7, and an empty array gives one less
// than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(int64_t(array->rgsabound[0].lLbound) + Count(array) - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value) {
  if (!value) return E_INVALIDARG;
  char* element = nullptr;
  HRESULT hr = Locate(array, index, &element);
  if (FAILED(hr)) return hr;
  // The array stays locked while the element is copied out, as on the platform.
  hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  // The caller receives its own string copy, reference or VARIANT and must release it. Whatever
  // value held before is overwritten without being released.
  hr = CopyElement(array, element, static_cast<char*>(value));
  SafeArrayUnlock(array);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, void* value) {
  char* element = nullptr;
  HRESULT hr = Locate(array, index, &element);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  // From here each branch sets hr and falls through to the unlock; an early return would leave the
  // array locked for good.
  if (array->fFeatures & FADF_VARIANT) {
    if (!value) {
      hr = E_INVALIDARG;
    } else {
      // VariantCopy releases the element's old content itself, so ClearElement isn't needed here.
      hr = VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
    }
  } else if (array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) {
    // The BSTR or interface is the argument itself. The copy is made before the old element
    // goes, so that storing an element's own value is safe.
    char fresh[sizeof(void*)] = {};
    // CopyElement expects the address of a slot holding the pointer, hence &value. If the copy
    // fails, the old element stays; a null value stores null.
    hr = CopyElement(array, reinterpret_cast<const char*>(&value), fresh);
    if (SUCCEEDED(hr)) {
      ClearElement(array, element);
      std::memcpy(element, fresh, sizeof fresh);
    }
  } else if (!value) {
    hr = E_INVALIDARG;
  } else {
    std::memcpy(element, value, array->cbElements);
  }
  SafeArrayUnlock(array);
  return hr;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (!array->cLocks) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

// Success leaves the array locked until SafeArrayUnaccessData; on failure no lock is held.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  return SafeArrayUnlock(array);
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Copying a null array succeeds and yields null.
  if (!array) return S_OK;
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(array, &vt);
  if (FAILED(hr)) return hr;
  SAFEARRAY* copy = SafeArrayCreateVector(vt, array->rgsabound[0].lLbound, Count(array));
  if (!copy) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < Count(array); ++i) {
    hr = CopyElement(copy, ElementAt(array, i), ElementAt(copy, i));
    if (FAILED(hr)) {
      // Elements not reached yet are still zero, so destroying a partial copy releases just what
      // was copied.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

HRESULT BstrFromVector(SAFEARRAY* array, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!array || array->cDims != 1 || array->cbElements != 1) return E_INVALIDARG;
  *out = SysAllocStringByteLen(static_cast<const char*>(array->pvData), Count(array));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  const UINT length = SysStringByteLen(bstr);
  *out = SafeArrayCreateVector(VT_UI1, 0, length);
  if (!*out) return E_OUTOFMEMORY;
  // A null BSTR has length 0 and yields an empty array; the test keeps the null pointer away from
  // memcpy.
  if (length) std::memcpy((*out)->pvData, bstr, length);
  return S_OK;
}
