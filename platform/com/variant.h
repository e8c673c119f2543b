// VARIANT, DECIMAL and the OLE Automation coercions and comparisons, and the Variant owner.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/oledate.h"
#include "platform/com/unknown.h"
#include "platform/sys/locale.h"

struct IDispatch;
struct SAFEARRAY;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0xFFF,
};

/// A 96-bit unsigned integer scaled by a power of ten (0..28), with a sign.
struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;  // DECIMAL_NEG (0x80) when negative
  ULONG Hi32;
  ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;

union CY {
  LONGLONG int64;
};

struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        char* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        INT* pintVal;
        UINT* puintVal;
        struct {
          void* pvRecord;
          void* pRecInfo;
        } record;
      };
    };
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24);

#define V_VT(v) ((v)->vt)

// VariantChangeType(Ex) flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x4;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;
/// Dates written with their date and time always (numbers are written as without it).
constexpr USHORT VARIANT_USE_NLS = 0x80;

// VarCmp results.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;


void VariantInit(VARIANT* v);
/// Releases what v holds (BSTR, interface, array; nothing for BYREF) and sets VT_EMPTY.
/// DISP_E_BADVARTYPE for a type it does not know (v is then left as it is).
HRESULT VariantClear(VARIANT* v);
/// Clears dest, then copies src into it (strings and arrays duplicated, interfaces AddRef'd).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
/// VariantCopy that first follows VT_BYREF, so dest never holds a reference.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
/// Coerces src to vt in the user default locale; dest may equal src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
/// Coerces src to vt in the given locale: numbers and dates are read and written with that
/// locale's separators and pictures. DISP_E_TYPEMISMATCH for impossible coercions (anything but
/// an error to VT_ERROR, anything to VT_RECORD), DISP_E_OVERFLOW for values out of the target's
/// range, DISP_E_BADVARTYPE for unknown types. A signed and an unsigned integer of one size
/// convert by their bits (VT_I4 -1 is VT_UI4 0xFFFFFFFF); true becomes the decimal 1.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

/// Compares two variants: VARCMP_LT, VARCMP_EQ, VARCMP_GT, or VARCMP_NULL when either is
/// VT_NULL; strings through VarBstrCmp with lcid and flags; numbers and dates by value (in
/// single precision when either side is VT_R4 and neither a decimal); a number against a
/// string compares the number as the lesser, as the platform does. References are followed.
/// As on the platform: DISP_E_BADVARTYPE for arrays; DISP_E_TYPEMISMATCH for objects and
/// variants (before NULL is looked at) and for an error against anything but an error, which
/// it equals. Unlike the platform, every integer type compares by value.
HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);
/// Compares two BSTRs with the locale's collation and NORM_* flags (a null BSTR is empty, and
/// empty sorts first without collation). With lcid 0 and no flags the UTF-16 code units are
/// compared; with flags, lcid 0 collates as CompareString does.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
/// The number readers take blanks around the number, a leading or trailing sign or parentheses,
/// the locale's thousands separator in the integer part, its decimal separator and an exponent
/// ("1.234,5e2" in es-AR). DISP_E_TYPEMISMATCH for other text (a null or empty text included),
/// DISP_E_OVERFLOW beyond the type's range; integers are rounded half to even. VarDecFromStr
/// rounds beyond 28 places or 96 bits and drops trailing fraction zeros ("1.50" has scale 1).
HRESULT VarI4FromStr(LPCOLESTR text, LCID lcid, ULONG flags, LONG* out);
HRESULT VarUI4FromStr(LPCOLESTR text, LCID lcid, ULONG flags, ULONG* out);
HRESULT VarR8FromStr(LPCOLESTR text, LCID lcid, ULONG flags, double* out);
HRESULT VarDecFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DECIMAL* out);
/// The digits with the locale's decimal separator, trailing fraction zeros left out ("1.5" for
/// 150 at scale 2), no thousands separator. E_INVALIDARG for a scale above 28.
HRESULT VarBstrFromDec(const DECIMAL* value, LCID lcid, ULONG flags, BSTR* out);
/// Keeps 15 significant digits (0.1 is exactly 0.1); DISP_E_OVERFLOW beyond the DECIMAL range or
/// for NaN/infinity.
HRESULT VarDecFromR8(double value, DECIMAL* out);
HRESULT VarR8FromDec(const DECIMAL* value, double* out);
/// VARCMP_LT/EQ/GT by value (1.50 equals 1.5; zero has no sign).
HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right);

// Flags of the VarXxxFromStr and VarBstrFromXxx conversions.
constexpr ULONG VAR_LOCALBOOL = 0x10;

/// Reads "True"/"False" in any case (English, or the locale's words), "#TRUE#"/"#FALSE#" as
/// written, or a number, non-zero being true; DISP_E_TYPEMISMATCH for other text, a null text
/// included.
HRESULT VarBoolFromStr(LPCOLESTR text, LCID lcid, ULONG flags, VARIANT_BOOL* out);
/// The bits of the boolean sign-extended: true is 0xFFFFFFFF, a boolean holding 1 gives 1.
HRESULT VarUI4FromBool(VARIANT_BOOL value, ULONG* out);
/// -1 for any non-zero boolean, 0 for false (unlike the VT_DECIMAL coercion, which gives 1).
HRESULT VarDecFromBool(VARIANT_BOOL value, DECIMAL* out);
/// "True"/"False", or the locale's words with VAR_LOCALBOOL.
HRESULT VarBstrFromBool(VARIANT_BOOL value, LCID lcid, ULONG flags, BSTR* out);
/// The value with up to 15 (R8) or 7 (R4) significant digits and the locale's decimal
/// separator, no thousands separator; exponent form ("1E+20", "1E-05") where C's %G uses it.
HRESULT VarBstrFromR8(double value, LCID lcid, ULONG flags, BSTR* out);
HRESULT VarBstrFromR4(float value, LCID lcid, ULONG flags, BSTR* out);
/// Read as VarR8FromStr reads, then rounded half to even from the full text; DISP_E_OVERFLOW
/// outside the target's range.
HRESULT VarI8FromStr(LPCOLESTR text, LCID lcid, ULONG flags, LONGLONG* out);
HRESULT VarUI8FromStr(LPCOLESTR text, LCID lcid, ULONG flags, ULONGLONG* out);
/// Keeps 7 significant digits; DISP_E_OVERFLOW beyond the DECIMAL range or for NaN/infinity.
HRESULT VarDecFromR4(float value, DECIMAL* out);
HRESULT VarDecFromI8(LONGLONG value, DECIMAL* out);
HRESULT VarDecFromUI8(ULONGLONG value, DECIMAL* out);
/// Rounds half to even; DISP_E_OVERFLOW outside the target's range.
HRESULT VarI8FromDec(const DECIMAL* value, LONGLONG* out);
HRESULT VarUI8FromDec(const DECIMAL* value, ULONGLONG* out);
/// A currency is the value times 10000 in 64 bits: VarDecFromCy gives scale 4.
HRESULT VarDecFromCy(CY value, DECIMAL* out);
HRESULT VarCyFromDec(const DECIMAL* value, CY* out);

/// Owns one VARIANT and clears it when it goes. Copies go through VariantCopy.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& other) {
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }
  ~Variant() { VariantClear(this); }

  explicit Variant(LONG value) : Variant() { vt = VT_I4, lVal = value; }
  explicit Variant(double value) : Variant() { vt = VT_R8, dblVal = value; }
  explicit Variant(bool value) : Variant() { vt = VT_BOOL, boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(const OLECHAR* text) : Variant() { vt = VT_BSTR, bstrVal = SysAllocString(text); }
  explicit Variant(std::u16string_view text) : Variant() {
    vt = VT_BSTR, bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  /// Takes a new reference to the interface.
  explicit Variant(IUnknown* unknown) : Variant() {
    vt = VT_UNKNOWN, punkVal = unknown;
    if (unknown) unknown->AddRef();
  }
  static Variant Date(DATE value) {
    Variant v;
    v.vt = VT_DATE, v.date = value;
    return v;
  }

  /// Releases what is held and gives the address for a callee to fill.
  VARIANT* Out() {
    VariantClear(this);
    return this;
  }
  /// Hands the content to the caller, who must clear it.
  [[nodiscard]] VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
  HRESULT ChangeType(VARTYPE to, LCID lcid, USHORT flags = 0) { return VariantChangeTypeEx(this, this, lcid, flags, to); }
};
