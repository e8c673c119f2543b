// What the VARIANT and SAFEARRAY code of this layer share.
#pragma once

#include <cstddef>

#include "platform/com/variant.h"

namespace zelvo::com {

/// The bytes one value of the plain type vt takes: as an array element, or behind a VT_BYREF
/// pointer. 0 for a type that no array holds (VT_EMPTY, VT_NULL, a type with VT_ARRAY or
/// VT_BYREF, an unknown type).
inline size_t VarTypeSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

}  // namespace zelvo::com
