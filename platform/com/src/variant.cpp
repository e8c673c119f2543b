// VARIANT lifetime, coercion and comparison.
#include "platform/com/variant.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/com/src/variant_internal.h"
#include "platform/sys/locale.h"
#include "platform/sys/text.h"

namespace {

using i128 = __int128;

// The date range of the platform: 0100-01-01 .. 9999-12-31, whole days beyond each end excluded.
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;

// The types a VARIANT may hold, as the platform checks them: the base types below VT_VOID
// (but for the unused 15), alone or with VT_ARRAY and/or VT_BYREF, except that EMPTY and NULL
// take neither flag. Records are not served here.
HRESULT ValidateType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE extra = vt & ~VT_TYPEMASK;
  if (extra & ~(VT_ARRAY | VT_BYREF)) return DISP_E_BADVARTYPE;
  if (base >= VT_VOID || base == 15) return DISP_E_BADVARTYPE;
  if (extra && base <= VT_NULL) return DISP_E_BADVARTYPE;
  return S_OK;
}

VARIANT EmptyVariant() {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// Copies src into dest, which holds nothing: strings and arrays duplicated, interfaces
// AddRef'd, references copied as references. dest is untouched on failure.
HRESULT CopyValue(VARIANT* dest, const VARIANT& src) {
  if (src.vt & VT_BYREF) {
    *dest = src;
    return S_OK;
  }
  if (src.vt & VT_ARRAY) {
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayCopy(src.parray, &copy);
    if (FAILED(hr)) return hr;
    *dest = src;
    dest->parray = copy;
    return S_OK;
  }
  switch (src.vt) {
    case VT_BSTR: {
      BSTR copy = nullptr;
      if (src.bstrVal) {
        copy =
            SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal), SysStringByteLen(src.bstrVal));
        if (!copy) return E_OUTOFMEMORY;
      }
      *dest = src;
      dest->bstrVal = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (src.punkVal) src.punkVal->AddRef();
      *dest = src;
      return S_OK;
    default:
      *dest = src;
      return S_OK;
  }
}

// What a VT_BYREF variant points at, as a variant that does not own it (no copies, no
// AddRef). A reference to a VARIANT is followed once; one to another VARIANT reference is
// E_INVALIDARG, as on the platform.
HRESULT Referent(const VARIANT& src, VARIANT* out) {
  if (!src.byref) return E_INVALIDARG;
  const VARTYPE vt = src.vt & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    HRESULT hr = ValidateType(inner.vt);
    if (FAILED(hr)) return hr;
    if (inner.vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    if (inner.vt & VT_BYREF) return Referent(inner, out);
    *out = inner;
    return S_OK;
  }
  VARIANT value = EmptyVariant();
  if (vt & VT_ARRAY) {
    value.parray = *src.pparray;
  } else {
    switch (vt) {
      case VT_BSTR:
        value.bstrVal = *src.pbstrVal;
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        value.punkVal = *src.ppunkVal;
        break;
      case VT_DECIMAL:
        value.decVal = *src.pdecVal;
        break;
      default: {
        const size_t size = zelvo::com::VarTypeSize(vt);
        if (!size) return DISP_E_BADVARTYPE;
        std::memcpy(&value.llVal, src.byref, size);
      }
    }
  }
  value.vt = vt;  // after the DECIMAL, whose first field is where vt lives
  *out = value;
  return S_OK;
}

// src itself, or what it refers to; validated either way.
HRESULT Dereferenced(const VARIANT& src, VARIANT* out) {
  HRESULT hr = ValidateType(src.vt);
  if (FAILED(hr)) return hr;
  if (src.vt & VT_BYREF) return Referent(src, out);
  *out = src;
  return S_OK;
}

// Coercion helpers. Each reads a source variant that is neither a reference nor an array.

bool IsUnsigned(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

bool IsIntegerType(VARTYPE vt) {
  return vt == VT_I2 || vt == VT_I4 || (vt >= VT_I1 && vt <= VT_UINT);
}

// A signed and an unsigned integer of one size convert into each other by their bits, as the
// platform's coercion does: -1 as VT_I4 is 0xFFFFFFFF as VT_UI4, and back.
bool KeepsBits(VARTYPE from, VARTYPE to) {
  return IsIntegerType(from) && IsIntegerType(to) && IsUnsigned(from) != IsUnsigned(to) &&
         zelvo::com::VarTypeSize(from) == zelvo::com::VarTypeSize(to);
}

bool IsReal(VARTYPE vt) {
  return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

// The value of an integer source, BOOL (-1 or 0) and EMPTY (0) included.
bool IntegerOf(const VARIANT& v, i128* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = 0;
      return true;
    case VT_I1:
      *out = static_cast<signed char>(v.cVal);
      return true;
    case VT_UI1:
      *out = v.bVal;
      return true;
    case VT_I2:
      *out = v.iVal;
      return true;
    case VT_BOOL:
      *out = v.boolVal;
      return true;
    case VT_UI2:
      *out = v.uiVal;
      return true;
    case VT_I4:
      *out = v.lVal;
      return true;
    case VT_INT:
      *out = v.intVal;
      return true;
    case VT_UI4:
      *out = v.ulVal;
      return true;
    case VT_UINT:
      *out = v.uintVal;
      return true;
    case VT_I8:
      *out = v.llVal;
      return true;
    case VT_UI8:
      *out = v.ullVal;
      return true;
    default:
      return false;
  }
}

double RealOf(const VARIANT& v) {
  return v.vt == VT_R4 ? v.fltVal : v.vt == VT_R8 ? v.dblVal : v.date;
}

// Rounds half to even whatever the floating-point environment says.
double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

struct IntegerRange {
  i128 min;
  i128 max;
};

IntegerRange RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
      return {-128, 127};
    case VT_UI1:
      return {0, 255};
    case VT_I2:
      return {-32768, 32767};
    case VT_UI2:
      return {0, 65535};
    case VT_I4:
    case VT_INT:
      return {-i128(2147483648LL), 2147483647};
    case VT_UI4:
    case VT_UINT:
      return {0, 4294967295LL};
    case VT_I8:
      return {-(i128(1) << 63), (i128(1) << 63) - 1};
    default:  // VT_UI8
      return {0, (i128(1) << 64) - 1};
  }
}

HRESULT IntegerOfDecimal(const DECIMAL& value, bool to_unsigned, i128* out) {
  if (to_unsigned) {
    ULONGLONG result = 0;
    HRESULT hr = VarUI8FromDec(&value, &result);
    if (FAILED(hr)) return hr;
    *out = result;
    return S_OK;
  }
  LONGLONG result = 0;
  HRESULT hr = VarI8FromDec(&value, &result);
  if (FAILED(hr)) return hr;
  *out = result;
  return S_OK;
}

HRESULT IntegerOfText(LPCOLESTR text, LCID lcid, bool to_unsigned, i128* out) {
  if (to_unsigned) {
    ULONGLONG result = 0;
    HRESULT hr = VarUI8FromStr(text, lcid, 0, &result);
    if (FAILED(hr)) return hr;
    *out = result;
    return S_OK;
  }
  LONGLONG result = 0;
  HRESULT hr = VarI8FromStr(text, lcid, 0, &result);
  if (FAILED(hr)) return hr;
  *out = result;
  return S_OK;
}

// The value of src as an integer of type vt: numbers rounded half to even,
// DISP_E_OVERFLOW outside the type's range.
HRESULT IntegerFrom(const VARIANT& src, LCID lcid, VARTYPE vt, i128* out) {
  const IntegerRange range = RangeOf(vt);
  // The platform keeps the bits of the boolean's 16-bit value, sign-extended to the type:
  // VARIANT_TRUE is 255 as a UI1, 65535 as a UI2, and a boolean holding 1 stays 1.
  if (src.vt == VT_BOOL && IsUnsigned(vt)) {
    *out = static_cast<i128>(src.boolVal) & range.max;
    return S_OK;
  }
  i128 value = 0;
  if (!IntegerOf(src, &value)) {
    HRESULT hr = S_OK;
    DECIMAL decimal{};
    switch (src.vt) {
      case VT_R4:
      case VT_R8:
      case VT_DATE: {
        const double rounded = RoundHalfEven(RealOf(src));
        if (!(std::fabs(rounded) < 1e30)) return DISP_E_OVERFLOW;
        value = static_cast<i128>(rounded);
        break;
      }
      case VT_CY:
        hr = VarDecFromCy(src.cyVal, &decimal);
        if (SUCCEEDED(hr)) hr = IntegerOfDecimal(decimal, IsUnsigned(vt), &value);
        break;
      case VT_DECIMAL:
        hr = IntegerOfDecimal(src.decVal, IsUnsigned(vt), &value);
        break;
      case VT_BSTR:
        hr = IntegerOfText(src.bstrVal, lcid, IsUnsigned(vt), &value);
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
  }
  if (value < range.min || value > range.max) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

void StoreInteger(VARIANT* out, VARTYPE vt, i128 value) {
  switch (vt) {
    case VT_I1:
      out->cVal = static_cast<char>(value);
      break;
    case VT_UI1:
      out->bVal = static_cast<BYTE>(value);
      break;
    case VT_I2:
      out->iVal = static_cast<SHORT>(value);
      break;
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(value);
      break;
    case VT_I4:
      out->lVal = static_cast<LONG>(value);
      break;
    case VT_INT:
      out->intVal = static_cast<INT>(value);
      break;
    case VT_UI4:
      out->ulVal = static_cast<ULONG>(value);
      break;
    case VT_UINT:
      out->uintVal = static_cast<UINT>(value);
      break;
    case VT_I8:
      out->llVal = static_cast<LONGLONG>(value);
      break;
    case VT_UI8:
      out->ullVal = static_cast<ULONGLONG>(value);
      break;
  }
  out->vt = vt;
}

HRESULT DoubleFrom(const VARIANT& src, LCID lcid, double* out) {
  i128 integer = 0;
  if (IntegerOf(src, &integer)) {
    *out = static_cast<double>(integer);
    return S_OK;
  }
  switch (src.vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      *out = RealOf(src);
      return S_OK;
    case VT_CY:
      *out = static_cast<double>(src.cyVal.int64) / 10000.0;
      return S_OK;
    case VT_DECIMAL:
      return VarR8FromDec(&src.decVal, out);
    case VT_BSTR:
      return VarR8FromStr(src.bstrVal, lcid, 0, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT DecimalFrom(const VARIANT& src, LCID lcid, DECIMAL* out) {
  i128 integer = 0;
  if (IntegerOf(src, &integer)) {
    return integer < 0 ? VarDecFromI8(static_cast<LONGLONG>(integer), out)
                       : VarDecFromUI8(static_cast<ULONGLONG>(integer), out);
  }
  switch (src.vt) {
    case VT_R4:
      return VarDecFromR4(src.fltVal, out);
    case VT_R8:
    case VT_DATE:
      return VarDecFromR8(RealOf(src), out);
    case VT_CY:
      return VarDecFromCy(src.cyVal, out);
    case VT_DECIMAL:
      *out = src.decVal;
      return S_OK;
    case VT_BSTR:
      return VarDecFromStr(src.bstrVal, lcid, 0, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// A variant as a VT_DECIMAL coercion makes it: true is the decimal 1 there, not -1.
HRESULT CoercedDecimal(const VARIANT& src, LCID lcid, DECIMAL* out) {
  if (src.vt == VT_BOOL) return VarDecFromUI8(src.boolVal ? 1 : 0, out);
  return DecimalFrom(src, lcid, out);
}

HRESULT CurrencyFrom(const VARIANT& src, LCID lcid, CY* out) {
  i128 integer = 0;
  if (IntegerOf(src, &integer)) {
    const i128 scaled = integer * 10000;
    const IntegerRange range = RangeOf(VT_I8);
    if (scaled < range.min || scaled > range.max) return DISP_E_OVERFLOW;
    out->int64 = static_cast<LONGLONG>(scaled);
    return S_OK;
  }
  if (IsReal(src.vt)) {
    const double scaled = RoundHalfEven(RealOf(src) * 10000.0);
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return DISP_E_OVERFLOW;
    out->int64 = static_cast<LONGLONG>(scaled);
    return S_OK;
  }
  DECIMAL decimal{};
  HRESULT hr = DecimalFrom(src, lcid, &decimal);
  if (FAILED(hr)) return hr;
  return VarCyFromDec(&decimal, out);
}

HRESULT BoolFrom(const VARIANT& src, LCID lcid, USHORT flags, VARIANT_BOOL* out) {
  i128 integer = 0;
  bool value = false;
  if (IntegerOf(src, &integer)) {
    value = integer != 0;
  } else if (IsReal(src.vt)) {
    value = RealOf(src) != 0;
  } else if (src.vt == VT_CY) {
    value = src.cyVal.int64 != 0;
  } else if (src.vt == VT_DECIMAL) {
    if (src.decVal.scale > 28 || (src.decVal.sign & ~DECIMAL_NEG)) return E_INVALIDARG;
    value = src.decVal.Hi32 || src.decVal.Lo64;
  } else if (src.vt == VT_BSTR) {
    return VarBoolFromStr(src.bstrVal, lcid, (flags & VARIANT_LOCALBOOL) ? VAR_LOCALBOOL : 0, out);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT BstrOfText(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string IntegerText(i128 value) {
  const bool negative = value < 0;
  auto magnitude = static_cast<unsigned __int128>(negative ? -value : value);
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  if (negative) text.insert(text.begin(), u'-');
  return text;
}

HRESULT BstrFrom(const VARIANT& src, LCID lcid, USHORT flags, BSTR* out) {
  if (src.vt == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
    return VarBstrFromBool(src.boolVal, lcid, (flags & VARIANT_LOCALBOOL) ? VAR_LOCALBOOL : 0, out);
  }
  if (src.vt == VT_EMPTY) return BstrOfText(u"", out);
  i128 integer = 0;
  if (IntegerOf(src, &integer)) return BstrOfText(IntegerText(integer), out);
  ULONG date_flags = (flags & VARIANT_NOUSEROVERRIDE) ? LOCALE_NOUSEROVERRIDE : 0;
  if (flags & VARIANT_USE_NLS) date_flags |= LOCALE_USE_NLS;
  switch (src.vt) {
    case VT_R4:
      return VarBstrFromR4(src.fltVal, lcid, 0, out);
    case VT_R8:
      return VarBstrFromR8(src.dblVal, lcid, 0, out);
    case VT_DATE:
      return VarBstrFromDate(src.date, lcid, date_flags, out);
    case VT_CY:
    case VT_DECIMAL: {
      DECIMAL decimal{};
      HRESULT hr = DecimalFrom(src, lcid, &decimal);
      if (FAILED(hr)) return hr;
      return VarBstrFromDec(&decimal, lcid, 0, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// The value property of an object: Invoke(DISPID_VALUE, property get) without arguments.
HRESULT CoerceObjectValue(VARIANT* out, IDispatch* dispatch, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  // An object whose value is again an object is not followed further.
  if (!dispatch || depth > 0) return DISP_E_TYPEMISMATCH;
  Variant value;
  DISPPARAMS no_arguments{nullptr, nullptr, 0, 0};
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &no_arguments, &value,
                                nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  return ChangeType(out, &value, lcid, flags, vt, depth + 1);
}

// Arrays convert only to the same array type, and between a byte array and a BSTR.
HRESULT CoerceArray(VARIANT* out, const VARIANT& src, VARTYPE vt) {
  HRESULT hr = S_OK;
  if (vt == VT_BSTR && src.vt == (VT_ARRAY | VT_UI1)) {
    hr = BstrFromVector(src.parray, &out->bstrVal);
  } else if (src.vt == VT_BSTR && vt == (VT_ARRAY | VT_UI1)) {
    hr = VectorFromBstr(src.bstrVal, &out->parray);
  } else if (src.vt == vt) {
    return CopyValue(out, src);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// Coerces src (no reference) into out, which holds nothing.
HRESULT Coerce(VARIANT* out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return CoerceArray(out, src, vt);
  if (src.vt == vt) return CopyValue(out, src);
  if (src.vt == VT_DISPATCH && (flags & VARIANT_NOVALUEPROP) && vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

  HRESULT hr = S_OK;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      // Any plain value can be dropped, but for errors; NULL does not become EMPTY.
      if (vt == VT_EMPTY && src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
      if (src.vt > VT_UINT || src.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
      out->vt = vt;
      return S_OK;
    case VT_ERROR:
      // No value becomes an error code; only an error is copied as itself (above).
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      const bool from_other_interface = src.vt == (vt == VT_DISPATCH ? VT_UNKNOWN : VT_DISPATCH);
      if (!from_other_interface) return DISP_E_TYPEMISMATCH;
      void* object = nullptr;
      if (src.punkVal) {
        hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IidOf<IDispatch>() : IidOf<IUnknown>(), &object);
        if (FAILED(hr)) return hr;
      }
      out->byref = object;
      out->vt = vt;
      return S_OK;
    }
    default:
      break;
  }

  if (src.vt == VT_DISPATCH) return CoerceObjectValue(out, src.pdispVal, lcid, flags, vt, depth);

  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: {
      if (vt == VT_I4 && src.vt == VT_ERROR) {
        out->lVal = src.scode;
        out->vt = VT_I4;
        return S_OK;
      }
      i128 value = 0;
      if (KeepsBits(src.vt, vt) && IntegerOf(src, &value)) {
        StoreInteger(out, vt, value);  // wraps to the target's width
        return S_OK;
      }
      hr = IntegerFrom(src, lcid, vt, &value);
      if (FAILED(hr)) return hr;
      StoreInteger(out, vt, value);
      return S_OK;
    }
    case VT_R4:
    case VT_R8: {
      double value = 0;
      hr = DoubleFrom(src, lcid, &value);
      if (FAILED(hr)) return hr;
      if (vt == VT_R4) {
        if (std::isinf(value) || std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
        out->fltVal = static_cast<float>(value);
      } else {
        out->dblVal = value;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_DATE: {
      double value = 0;
      hr = src.vt == VT_BSTR ? VarDateFromStr(src.bstrVal, lcid, 0, &value) : DoubleFrom(src, lcid, &value);
      if (FAILED(hr)) return hr;
      if (!(value > kFirstDay - 1 && value < kLastDay + 1)) return DISP_E_OVERFLOW;
      out->date = value;
      out->vt = VT_DATE;
      return S_OK;
    }
    case VT_CY:
      hr = CurrencyFrom(src, lcid, &out->cyVal);
      if (SUCCEEDED(hr)) out->vt = VT_CY;
      return hr;
    case VT_DECIMAL: {
      DECIMAL value{};
      hr = CoercedDecimal(src, lcid, &value);
      if (FAILED(hr)) return hr;
      out->decVal = value;
      out->vt = VT_DECIMAL;
      return S_OK;
    }
    case VT_BOOL:
      hr = BoolFrom(src, lcid, flags, &out->boolVal);
      if (SUCCEEDED(hr)) out->vt = VT_BOOL;
      return hr;
    case VT_BSTR:
      hr = BstrFrom(src, lcid, flags, &out->bstrVal);
      if (SUCCEEDED(hr)) out->vt = VT_BSTR;
      return hr;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if (!dest || !src) return E_INVALIDARG;
  HRESULT hr = ValidateType(src->vt);
  if (FAILED(hr)) return hr;
  // A record is a valid type that nothing converts to.
  if (vt == VT_RECORD) return DISP_E_TYPEMISMATCH;
  hr = ValidateType(vt);
  if (FAILED(hr)) return hr;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  if ((src->vt & VT_BYREF) && !src->byref) return DISP_E_TYPEMISMATCH;

  VARIANT source = EmptyVariant();
  hr = Dereferenced(*src, &source);
  if (FAILED(hr)) return hr;
  // The result is built aside, so that dest may be src and is untouched on failure.
  Variant result;
  hr = Coerce(&result, source, lcid, flags, vt, depth);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  *dest = result.Detach();
  return S_OK;
}

int Order(double left, double right) {
  return left < right ? -1 : left > right ? 1 : 0;
}

HRESULT OrderResult(int order) {
  return order < 0 ? VARCMP_LT : order > 0 ? VARCMP_GT : VARCMP_EQ;
}

// Numbers compare in the widest type either side calls for, as the platform coerces them: a
// decimal, else a single (R4) precision float, else a double, else exactly (currencies and
// integers). A value that does not fit the chosen type moves both to doubles.
HRESULT CompareNumbers(const VARIANT& left, const VARIANT& right, LCID lcid) {
  const bool any_decimal = left.vt == VT_DECIMAL || right.vt == VT_DECIMAL;
  const bool any_real = IsReal(left.vt) || IsReal(right.vt);
  if (any_decimal || !any_real) {
    // Against a decimal both sides are coerced to decimals (true being 1 there).
    auto convert = any_decimal ? &CoercedDecimal : &DecimalFrom;
    DECIMAL a{}, b{};
    if (SUCCEEDED(convert(left, lcid, &a)) && SUCCEEDED(convert(right, lcid, &b))) return VarDecCmp(&a, &b);
  }
  double a = 0, b = 0;
  HRESULT hr = DoubleFrom(left, lcid, &a);
  if (FAILED(hr)) return hr;
  hr = DoubleFrom(right, lcid, &b);
  if (FAILED(hr)) return hr;
  const bool any_single = left.vt == VT_R4 || right.vt == VT_R4;
  if (!any_decimal && any_single && std::fabs(a) <= FLT_MAX && std::fabs(b) <= FLT_MAX)
    return OrderResult(Order(static_cast<float>(a), static_cast<float>(b)));
  return OrderResult(Order(a, b));
}

// Objects and variants do not compare. (The platform also refuses VT_I1 and the unsigned
// types above a byte, and INT/UINT on one side; they compare by value here, since the property
// bags and queries of this system compare values of every integer type.)
bool RefusedByCompare(VARTYPE vt) {
  return vt == VT_DISPATCH || vt == VT_VARIANT || vt == VT_UNKNOWN || vt == 15;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (v) v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  HRESULT hr = ValidateType(v->vt);
  if (FAILED(hr)) return hr;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      // A locked array stays where it is, and so does the variant.
      hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  v->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  HRESULT hr = ValidateType(src->vt);
  if (FAILED(hr)) return hr;
  if (dest == src) return S_OK;
  hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  return CopyValue(dest, *src);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  HRESULT hr = ValidateType(src->vt);
  if (FAILED(hr)) return hr;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARIANT referent = EmptyVariant();
  hr = Referent(*src, &referent);
  if (FAILED(hr)) return hr;
  // Copied aside first: dest may be src, or what src points at.
  Variant copy;
  hr = CopyValue(&copy, referent);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  *dest = copy.Detach();
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return ChangeType(dest, src, LOCALE_USER_DEFAULT, flags, vt, 0);
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) {
  return ChangeType(dest, src, lcid, flags, vt, 0);
}

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags) {
  if (!left || !right) return E_INVALIDARG;
  VARIANT l = EmptyVariant();
  VARIANT r = EmptyVariant();
  HRESULT hr = Dereferenced(*left, &l);
  if (FAILED(hr)) return hr;
  hr = Dereferenced(*right, &r);
  if (FAILED(hr)) return hr;
  // The platform's order of checks: arrays are bad types, then the refused types, then errors
  // (equal only to another error), then NULL.
  if ((l.vt | r.vt) & VT_ARRAY) return DISP_E_BADVARTYPE;
  if (RefusedByCompare(l.vt) || RefusedByCompare(r.vt)) return DISP_E_TYPEMISMATCH;
  if (l.vt == VT_ERROR || r.vt == VT_ERROR) return l.vt == r.vt ? VARCMP_EQ : DISP_E_TYPEMISMATCH;
  if (l.vt == VT_NULL || r.vt == VT_NULL) return VARCMP_NULL;

  const bool left_text = l.vt == VT_BSTR;
  const bool right_text = r.vt == VT_BSTR;
  if (left_text || right_text) {
    const VARIANT& other = left_text ? r : l;
    // EMPTY is the empty string here.
    if (other.vt == VT_BSTR || other.vt == VT_EMPTY) {
      return VarBstrCmp(left_text ? l.bstrVal : nullptr, right_text ? r.bstrVal : nullptr, lcid, flags);
    }
    // A number is less than any string, whatever the string holds.
    return left_text ? VARCMP_GT : VARCMP_LT;
  }
  return CompareNumbers(l, r, lcid);
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags) {
  const UINT left_length = SysStringLen(left);
  const UINT right_length = SysStringLen(right);
  // Empty (or null) sorts first before any collation is asked, as on the platform.
  if (!left_length || !right_length) {
    return left_length == right_length ? VARCMP_EQ : left_length ? VARCMP_GT : VARCMP_LT;
  }
  if (lcid == LOCALE_NEUTRAL && !flags) {
    // Locale 0 without flags compares code units (the platform compares the bytes of the
    // UTF-16LE text, which orders some characters differently; code units give the order of
    // the text). With flags it collates as CompareString does for locale 0.
    const int order =
        std::u16string_view(left, left_length).compare(std::u16string_view(right, right_length));
    return OrderResult(order);
  }
  const int result =
      CompareString(lcid, flags, left, static_cast<int>(left_length), right, static_cast<int>(right_length));
  if (result == 0) return E_INVALIDARG;
  return result - CSTR_LESS_THAN;  // CSTR_LESS_THAN/EQUAL/GREATER_THAN are VARCMP_LT/EQ/GT + 1
}

HRESULT VarI4FromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, LONG* out) {
  if (!out) return E_INVALIDARG;
  i128 value = 0;
  HRESULT hr = IntegerOfText(text, lcid, false, &value);
  if (FAILED(hr)) return hr;
  const IntegerRange range = RangeOf(VT_I4);
  if (value < range.min || value > range.max) return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(value);
  return S_OK;
}

HRESULT VarUI4FromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, ULONG* out) {
  if (!out) return E_INVALIDARG;
  i128 value = 0;
  HRESULT hr = IntegerOfText(text, lcid, true, &value);
  if (FAILED(hr)) return hr;
  if (value > RangeOf(VT_UI4).max) return DISP_E_OVERFLOW;
  *out = static_cast<ULONG>(value);
  return S_OK;
}

HRESULT VarBoolFromStr(LPCOLESTR text, LCID lcid, ULONG /*flags*/, VARIANT_BOOL* out) {
  if (!out) return E_INVALIDARG;
  if (!text) return DISP_E_TYPEMISMATCH;
  // The words of Basic's literals, in any locale and only as written.
  if (std::u16string_view(text) == u"#TRUE#" || std::u16string_view(text) == u"#FALSE#") {
    *out = text[1] == u'T' ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  const LocaleFacts& facts = GetLocaleFacts(lcid);
  const std::u16string folded = FoldCase(text);
  for (const char16_t* word : {u"True", facts.true_name}) {
    if (word && folded == FoldCase(word)) {
      *out = VARIANT_TRUE;
      return S_OK;
    }
  }
  for (const char16_t* word : {u"False", facts.false_name}) {
    if (word && folded == FoldCase(word)) {
      *out = VARIANT_FALSE;
      return S_OK;
    }
  }
  double value = 0;
  HRESULT hr = VarR8FromStr(text, lcid, 0, &value);
  if (FAILED(hr)) return hr;
  *out = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT VarDecFromBool(VARIANT_BOOL value, DECIMAL* out) {
  if (!out) return E_INVALIDARG;
  // Any non-zero boolean is true, which this conversion gives as -1 (VT_DECIMAL coercion as 1).
  return VarDecFromI8(value ? -1 : 0, out);
}

HRESULT VarUI4FromBool(VARIANT_BOOL value, ULONG* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<ULONG>(static_cast<LONG>(value));
  return S_OK;
}

HRESULT VarBstrFromBool(VARIANT_BOOL value, LCID lcid, ULONG flags, BSTR* out) {
  if (!out) return E_INVALIDARG;
  const char16_t* word = value ? u"True" : u"False";
  if (flags & VAR_LOCALBOOL) {
    const LocaleFacts& facts = GetLocaleFacts(lcid);
    if (const char16_t* local = value ? facts.true_name : facts.false_name) word = local;
  }
  return BstrOfText(word, out);
}
