/*
 * Checks the automation variant functions: coercion between types, copying, clearing, comparison,
 * and the text and real conversions of DECIMAL. Small factories build variants of one exact type,
 * and tables of such values go through VariantChangeTypeEx or VarCmp with an explicit locale.
 * Results are turned into text by Describe, so that one string comparison covers both the type and
 * the value. A reference-counting fake object shows when references are taken and given back. One
 * test changes LC_ALL for the whole process and has to restore it before it ends.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/com/tests/locales.h"
#include "testing/hr_matchers.h"

namespace {


// An object that counts its references and answers its value property with value_, or with
// invoke_result_ when that is a failure. With dispatch_ false it is a plain IUnknown.
class FakeObject final : public IDispatch {
 public:
  explicit FakeObject(bool dispatch = true) : dispatch_(dispatch) {}

  // Both interfaces come back as the same IDispatch pointer. With dispatch_ false a request for
  // IDispatch fails with E_NOINTERFACE, the code that InterfacesConvertByQueryInterface expects to
  // see passed on.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IidOf<IUnknown>() || (dispatch_ && riid == IidOf<IDispatch>())) {
      *object = static_cast<IDispatch*>(this);
      // The caller receives a counted reference of its own, so a successful interface conversion
      // raises refs() by one.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Reports the count without deleting at zero, because the tests keep these objects on the stack
  // and read refs() after the variants are gone.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    // Counted before the request is checked, so refused and failing calls show in invokes() too.
    ++invokes_;
    // Answers a property get of the default member without arguments, which is how an object's
    // value is read during coercion.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(invoke_result_)) return invoke_result_;
    // The result is a separate copy, so the caller can clear it without touching value_. If value_
    // holds an object, the copy takes another reference to it.
    return VariantCopy(result, &value_);
  }

  ULONG refs() const { return refs_; }
  int invokes() const { return invokes_; }
  // Set directly by the tests. When it holds this same object it also holds one of its references,
  // so it must be emptied before refs() is checked.
  Variant value_;
  HRESULT invoke_result_ = S_OK;

 private:
  bool dispatch_;
  // Starts at 1 for the reference of the test itself; a count back at 1 means that the variants
  // have returned what they took.
  ULONG refs_ = 1;
  int invokes_ = 0;
};

// Writes all eight payload bytes through llVal and sets vt without any check, so tests can also
// build types that the functions refuse. The narrower union members then read the low bytes, which
// relies on a little-endian layout. The caller must pass bits that suit the type: a nonzero value
// with VT_BSTR would be taken for a pointer.
Variant Make(VARTYPE vt, LONGLONG bits) {
  Variant v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}
Variant I1(int value) {
  return Make(VT_I1, static_cast<signed char>(value));
}
Variant UI1(int value) {
  return Make(VT_UI1, static_cast<BYTE>(value));
}
// The cast to USHORT leaves the upper payload bytes zero: I2(-1) stores 0xFFFF, and iVal reads it
// back as -1.
Variant I2(int value) {
  return Make(VT_I2, static_cast<USHORT>(value));
}
Variant UI2(int value) {
  return Make(VT_UI2, static_cast<USHORT>(value));
}
Variant I4(LONG value) {
  return Make(VT_I4, static_cast<ULONG>(value));
}
Variant UI4(ULONG value) {
  return Make(VT_UI4, value);
}
Variant I8(LONGLONG value) {
  return Make(VT_I8, value);
}
Variant UI8(ULONGLONG value) {
  return Make(VT_UI8, static_cast<LONGLONG>(value));
}
Variant Cy(LONGLONG value) {
  return Make(VT_CY, value);
}
Variant Err(SCODE value) {
  return Make(VT_ERROR, static_cast<ULONG>(value));
}
Variant Bool(bool value) {
  return Variant(value);
}
Variant R8(double value) {
  return Variant(value);
}
Variant R4(float value) {
  Variant v;
  v.vt = VT_R4;
  v.fltVal = value;
  return v;
}
Variant Str(std::u16string_view text) {
  return Variant(text);
}
// A BSTR variant whose pointer is null. Reading a number from it is a type mismatch, while VarCmp
// treats it as equal to an empty string.
Variant NullBstr() {
  return Make(VT_BSTR, 0);
}
Variant Empty() {
  return Variant();
}
Variant Null() {
  return Make(VT_NULL, 0);
}
// The value is (hi * 2^64 + lo) / 10^scale, with the sign kept apart: Dec(true, 0, 35, 1) is -3.5.
// No range is checked here.
Variant Dec(bool negative, ULONG hi, ULONGLONG lo, BYTE scale) {
  Variant v;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  v.decVal.scale = scale;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  // A DECIMAL covers the whole variant and its reserved first word shares storage with vt. Setting
  // vt last keeps the type right even if the fields above are ever replaced by one DECIMAL
  // assignment.
  v.vt = VT_DECIMAL;
  return v;
}
DATE DateOf(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  // The 0 after the month is the day of the week, which comes before the day in SYSTEMTIME; the
  // last 0 is the milliseconds.
  SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  return date;
}

// Turns a variant into text that names its type as well as its value, so I4 1 and R8 1 do not
// match. It serves both as the compared value and as the trace text of a failing row.
std::string Describe(const VARIANT& v) {
  char buffer[96];
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I1:
      // The cast makes the number signed even where plain char is unsigned, so -128 prints as -128
      // and not 128.
      return "I1 " + std::to_string(static_cast<signed char>(v.cVal));
    case VT_UI1:
      return "UI1 " + std::to_string(v.bVal);
    case VT_I2:
      return "I2 " + std::to_string(v.iVal);
    case VT_UI2:
      return "UI2 " + std::to_string(v.uiVal);
    case VT_I4:
      return "I4 " + std::to_string(v.lVal);
    case VT_UI4:
      return "UI4 " + std::to_string(v.ulVal);
    case VT_INT:
      return "INT " + std::to_string(v.intVal);
    case VT_UINT:
      return "UINT " + std::to_string(v.uintVal);
    case VT_I8:
      return "I8 " + std::to_string(v.llVal);
    case VT_UI8:
      return "UI8 " + std::to_string(v.ullVal);
    case VT_CY:
      return "CY " + std::to_string(v.cyVal.int64);
    case VT_BOOL:
      return "BOOL " + std::to_string(v.boolVal);
    case VT_ERROR:
      std::snprintf(buffer, sizeof buffer, "ERROR 0x%08X", static_cast<unsigned>(v.scode));
      return buffer;
    case VT_R4:
      // Nine significant digits tell any two floats apart, and the 17 used below do so for
      // doubles. Comparing the text is therefore as strict as comparing the numbers, and it also
      // separates -0 from 0.
      std::snprintf(buffer, sizeof buffer, "R4 %.9g", v.fltVal);
      return buffer;
    case VT_R8:
      std::snprintf(buffer, sizeof buffer, "R8 %.17g", v.dblVal);
      return buffer;
    case VT_DATE:
      std::snprintf(buffer, sizeof buffer, "DATE %.17g", v.date);
      return buffer;
    case VT_BSTR:
      // Converts a temporary copy, so the variant keeps its own string. SysAllocString stops at
      // the first zero character, which is why the tests with odd byte lengths check
      // SysStringByteLen and not this text.
      return v.bstrVal ? "BSTR \"" + Bstr::Adopt(SysAllocString(v.bstrVal)).Utf8() + "\"" : "BSTR null";
    case VT_DECIMAL:
      // Prints the stored parts and not the numeric value, so equal numbers with different scales
      // differ: 1.5 is "0:15 scale 1" but 1.50 is "0:150 scale 2". The coercion tables thus fix
      // the scale too.
      std::snprintf(buffer, sizeof buffer, "DECIMAL %s%u:%llu scale %u", v.decVal.sign ? "-" : "",
                    static_cast<unsigned>(v.decVal.Hi32), static_cast<unsigned long long>(v.decVal.Lo64),
                    static_cast<unsigned>(v.decVal.scale));
      return buffer;
    default:
      // Interfaces, arrays and references end here with the type alone. Tests on those compare
      // pointers or reference counts themselves.
      std::snprintf(buffer, sizeof buffer, "vt 0x%04X", v.vt);
      return buffer;
  }
}

// One row of a coercion table. Rows that expect a failure leave expected as {}, and flags can be
// left out when no VARIANT_ flag is needed.
struct Coercion {
  LCID lcid;
  Variant from;
  VARTYPE to;
  HRESULT hr;
  Variant expected;  // compared when hr is S_OK
  USHORT flags = 0;
};

void ExpectCoercions(const std::vector<Coercion>& cases) {
  for (const Coercion& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "lcid 0x" << c.lcid << ": " << Describe(c.from)
                                    << " to vt 0x" << c.to << " flags 0x" << c.flags);
    // A fresh, empty destination for each row, so no result can be left over from the row before.
    Variant result;
    EXPECT_HR(c.hr, VariantChangeTypeEx(&result, &c.from, c.lcid, c.flags, c.to));
    if (c.hr == S_OK) {
      EXPECT_EQ(Describe(c.expected), Describe(result));
    } else {
      // A failed coercion must leave the destination untouched, which here means still empty.
      EXPECT_EQ(VT_EMPTY, result.vt);
    }
  }
}

// Covers number text in both directions. Reading accepts surrounding blanks, thousands separators,
// an exponent, and a negative written as "(4)" or "4-", but not a blank after the sign or a
// leading thousands separator. Writing uses the locale's decimal separator and no thousands
// separators, with at most 15 significant digits for R8 and 7 for R4: 0.1 + 0.2 gives "0.3", and
// 2.0f / 3 gives "0,6666667".
TEST(VariantTest, NumbersReadAndWriteTheLocaleSeparators) {
  // The currency rows scale by 10000 and then round: 1.23456 becomes 12345.6 and so 12346, while
  // "1,00005" becomes 10000.5, a tie that goes to the even 10000. The 64-bit rows need integer
  // text to be read exactly, since a double cannot hold 9223372036854775807 and would blur the
  // border to 9223372036854775808.
  ExpectCoercions({
      {kEnUs, Str(u"1.5"), VT_R8, S_OK, R8(1.5)},
      {kEsAr, Str(u"1,5"), VT_R8, S_OK, R8(1.5)},
      {kEnUs, Str(u"1,234.5"), VT_R8, S_OK, R8(1234.5)},
      {kEsAr, Str(u"1.234,5"), VT_R8, S_OK, R8(1234.5)},
      // The other locale's decimal separator is this one's thousands separator.
      {kEnUs, Str(u"1,5"), VT_R8, S_OK, R8(15)},
      {kEsAr, Str(u"1.5"), VT_R8, S_OK, R8(15)},
      {kEnUs, Str(u"  -2.5e3\t"), VT_R8, S_OK, R8(-2500)},
      {kEsAr, Str(u"+2,5E-2"), VT_R8, S_OK, R8(0.025)},
      {kEnUs, Str(u".5"), VT_R8, S_OK, R8(0.5)},
      {kEnUs, Str(u"(4)"), VT_I4, S_OK, I4(-4)},
      {kEnUs, Str(u"4-"), VT_I4, S_OK, I4(-4)},
      {kEnUs, Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
      {kEnUs, Str(u""), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, NullBstr(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u"1.5.2"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u"- 1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u",5"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u"(4"), VT_I4, DISP_E_TYPEMISMATCH, {}},

      {kEnUs, R8(1.5), VT_BSTR, S_OK, Str(u"1.5")},
      {kEsAr, R8(1.5), VT_BSTR, S_OK, Str(u"1,5")},
      {kEsAr, R8(1234567.25), VT_BSTR, S_OK, Str(u"1234567,25")},
      {kEnUs, R8(0.1 + 0.2), VT_BSTR, S_OK, Str(u"0.3")},
      {kEnUs, R8(1.0 / 3), VT_BSTR, S_OK, Str(u"0.333333333333333")},
      {kEnUs, R8(123456789012345.0), VT_BSTR, S_OK, Str(u"123456789012345")},
      {kEnUs, R8(1e20), VT_BSTR, S_OK, Str(u"1E+20")},
      {kEsAr, R8(-1.5e-7), VT_BSTR, S_OK, Str(u"-0,00000015")},
      {kEnUs, R8(-0.0), VT_BSTR, S_OK, Str(u"0")},
      {kEnUs, R4(0.1f), VT_BSTR, S_OK, Str(u"0.1")},
      {kEsAr, R4(2.0f / 3), VT_BSTR, S_OK, Str(u"0,6666667")},
      {kEnUs, I4(-42), VT_BSTR, S_OK, Str(u"-42")},
      {kEnUs, UI8(18446744073709551615ull), VT_BSTR, S_OK, Str(u"18446744073709551615")},
      {kEsAr, I8(-9223372036854775807LL - 1), VT_BSTR, S_OK, Str(u"-9223372036854775808")},
      {kEsAr, Cy(12345), VT_BSTR, S_OK, Str(u"1,2345")},
      {kEnUs, Cy(-15000), VT_BSTR, S_OK, Str(u"-1.5")},

      {kEnUs, I2(7), VT_R8, S_OK, R8(7)},
      {kEnUs, R8(1.5), VT_R4, S_OK, R4(1.5f)},
      {kEnUs, R8(1e39), VT_R4, DISP_E_OVERFLOW, {}},
      {kEnUs, Cy(12345), VT_R8, S_OK, R8(1.2345)},
      {kEnUs, R8(1.23456), VT_CY, S_OK, Cy(12346)},
      {kEnUs, R8(1e15), VT_CY, DISP_E_OVERFLOW, {}},
      {kEnUs, I4(2), VT_CY, S_OK, Cy(20000)},
      {kEsAr, Str(u"1,00005"), VT_CY, S_OK, Cy(10000)},
      {kEnUs, Str(u"9223372036854775807"), VT_I8, S_OK, I8(9223372036854775807LL)},
      {kEnUs, Str(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
      {kEnUs, Str(u"9223372036854775808"), VT_UI8, S_OK, UI8(9223372036854775808ull)},
      {kEnUs, Str(u"-128"), VT_I1, S_OK, I1(-128)},
      {kEnUs, Str(u"65535"), VT_UI2, S_OK, UI2(65535)},
  });
}

// Shows where a value is refused and where its bits are kept. I4(-1) becomes UI4 0xFFFFFFFF
// because both types have 32 bits, but I2(-1) to UI1, the text "-1" to UI4 and decimal -5 to UI4
// overflow. NaN and infinity count as overflow, not as a type mismatch.
TEST(VariantTest, IntegersOverflowOutsideTheirRange) {
  // The date rows mark the ends of the DATE range. Day 2958465 is 31 December 9999 and its hours
  // still belong to it, so 2958465.5 is accepted; -657435 is one day before the first valid day, 1
  // January of the year 100.
  ExpectCoercions({
      {kEnUs, Str(u"40000"), VT_I2, DISP_E_OVERFLOW, {}},
      {kEnUs, I4(40000), VT_I2, DISP_E_OVERFLOW, {}},
      {kEnUs, I4(-32768), VT_I2, S_OK, I2(-32768)},
      // A signed and an unsigned integer of one size keep their bits.
      {kEnUs, I4(-1), VT_UI4, S_OK, UI4(0xFFFFFFFFu)},
      {kEnUs, Str(u"-1"), VT_UI4, DISP_E_OVERFLOW, {}},
      {kEnUs, I2(-1), VT_UI1, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(3e9), VT_I4, DISP_E_OVERFLOW, {}},
      {kEsAr, Str(u"3e9"), VT_I4, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(3e9), VT_UI4, S_OK, UI4(3000000000u)},
      {kEnUs, UI4(4294967295u), VT_I4, S_OK, I4(-1)},
      {kEnUs, I8(2147483648LL), VT_I4, DISP_E_OVERFLOW, {}},
      {kEnUs, UI8(18446744073709551615ull), VT_I8, S_OK, I8(-1)},
      {kEnUs, R8(NAN), VT_I4, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(INFINITY), VT_I2, DISP_E_OVERFLOW, {}},
      {kEnUs, Dec(false, 0, 2147483648ull, 0), VT_I4, DISP_E_OVERFLOW, {}},
      {kEnUs, Dec(true, 0, 5, 0), VT_UI4, DISP_E_OVERFLOW, {}},
      {kEnUs, Cy(2147483648LL * 10000), VT_I4, DISP_E_OVERFLOW, {}},
      {kEnUs, I4(3000000), VT_DATE, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(-657435), VT_DATE, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(2958465.5), VT_DATE, S_OK, Variant::Date(2958465.5)},
  });
}

// Ties go to the even neighbour for every source type in the table: 2.5 gives 2 and 3.5 gives 4,
// with the same rule for negatives, currency, dates and decimals.
TEST(VariantTest, NumbersRoundHalfToEven) {
  // The range is checked after rounding: 254.5 becomes 254 and fits UI1, 255.5 becomes 256 and
  // does not, and -32768.5 becomes -32768 and fits I2. Text is rounded from all its digits: the
  // long "2.5...1" is just above the tie and gives 3, although a double would hold it as exactly
  // 2.5 and give 2.
  ExpectCoercions({
      {kEnUs, R8(2.5), VT_I4, S_OK, I4(2)},
      {kEnUs, R8(3.5), VT_I4, S_OK, I4(4)},
      {kEnUs, R8(-2.5), VT_I4, S_OK, I4(-2)},
      {kEnUs, R8(-3.5), VT_I4, S_OK, I4(-4)},
      {kEnUs, R8(2.5000001), VT_I4, S_OK, I4(3)},
      {kEnUs, R8(-2.4999999), VT_I2, S_OK, I2(-2)},
      {kEnUs, R4(0.5f), VT_UI1, S_OK, UI1(0)},
      {kEnUs, R8(254.5), VT_UI1, S_OK, UI1(254)},
      {kEnUs, R8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
      {kEnUs, R8(-32768.5), VT_I2, S_OK, I2(-32768)},
      {kEnUs, R8(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
      {kEnUs, Variant::Date(45000.5), VT_I4, S_OK, I4(45000)},
      {kEnUs, Str(u"2.5"), VT_I4, S_OK, I4(2)},
      {kEsAr, Str(u"3,5"), VT_I4, S_OK, I4(4)},
      {kEnUs, Str(u"-2.5"), VT_I2, S_OK, I2(-2)},
      {kEnUs, Str(u"2.50000000000000000000000000001"), VT_I4, S_OK, I4(3)},
      {kEnUs, Dec(false, 0, 25, 1), VT_I4, S_OK, I4(2)},
      {kEnUs, Dec(true, 0, 35, 1), VT_I8, S_OK, I8(-4)},
      {kEnUs, Cy(25000), VT_I4, S_OK, I4(2)},
      {kEnUs, Cy(-35000), VT_I2, S_OK, I2(-4)},
      {kEnUs, R8(0.00025), VT_CY, S_OK, Cy(2)},
      {kEnUs, R8(0.00035), VT_CY, S_OK, Cy(4)},
  });
}

// VARIANT_TRUE is -1, and that is also its default text and its value in signed and real types.
// VARIANT_ALPHABOOL writes the English words and VARIANT_LOCALBOOL those of the locale, which win
// when both flags are set.
TEST(VariantTest, BooleansAreMinusOneAndZero) {
  // Reading takes the English words in either locale and the Spanish ones in es-AR, ignoring case,
  // and then falls back to numbers. The test is for nonzero without rounding first, so "0,5" and a
  // decimal of 1 at scale 28 are both true. UI1 gives 255 here although I2(-1) to UI1 overflows.
  ExpectCoercions({
      {kEnUs, Bool(true), VT_BSTR, S_OK, Str(u"-1")},
      {kEnUs, Bool(false), VT_BSTR, S_OK, Str(u"0")},
      {kEsAr, Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_ALPHABOOL},
      {kEsAr, Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_ALPHABOOL},
      {kEsAr, Bool(true), VT_BSTR, S_OK, Str(u"Verdadero"), VARIANT_LOCALBOOL},
      {kEsAr, Bool(false), VT_BSTR, S_OK, Str(u"Falso"), VARIANT_LOCALBOOL | VARIANT_ALPHABOOL},
      {kEnUs, Bool(true), VT_BSTR, S_OK, Str(u"True"), VARIANT_LOCALBOOL},

      {kEnUs, Str(u"true"), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, Str(u"False"), VT_BOOL, S_OK, Bool(false)},
      {kEsAr, Str(u"TRUE"), VT_BOOL, S_OK, Bool(true)},
      {kEsAr, Str(u"verdadero"), VT_BOOL, S_OK, Bool(true)},
      {kEsAr, Str(u"FALSO"), VT_BOOL, S_OK, Bool(false)},
      {kEnUs, Str(u"-1"), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, Str(u"0"), VT_BOOL, S_OK, Bool(false)},
      {kEsAr, Str(u"0,5"), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Str(u""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},

      {kEnUs, I4(2), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, R8(0.0001), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, R8(0), VT_BOOL, S_OK, Bool(false)},
      {kEnUs, Dec(false, 0, 1, 28), VT_BOOL, S_OK, Bool(true)},
      {kEnUs, Variant::Date(0), VT_BOOL, S_OK, Bool(false)},
      {kEnUs, Bool(true), VT_I4, S_OK, I4(-1)},
      {kEnUs, Bool(true), VT_R8, S_OK, R8(-1)},
      {kEnUs, Bool(true), VT_DECIMAL, S_OK, Dec(false, 0, 1, 0)},  // 1, not -1
      {kEnUs, Bool(true), VT_DATE, S_OK, Variant::Date(-1)},
      // Unsigned targets keep the bits of VARIANT_TRUE.
      {kEnUs, Bool(true), VT_UI1, S_OK, UI1(255)},
      {kEnUs, Bool(true), VT_UI4, S_OK, UI4(0xFFFFFFFFu)},
      {kEnUs, Bool(false), VT_UI2, S_OK, UI2(0)},
  });
}

TEST(VariantTest, DatesGoThroughTheLocaleDatePictures) {
  // Day and month differ and both are at most 12, so swapping them would still give a valid but
  // different date that the comparison catches. The time has whole seconds, so it can survive the
  // trip through text.
  const DATE noon = DateOf(2024, 3, 5, 12, 30, 0);
  for (LCID lcid : {kEnUs, kEsAr}) {
    SCOPED_TRACE(testing::Message() << "lcid 0x" << std::hex << lcid);
    Bstr expected;
    // The expected text comes from VarBstrFromDate itself. The test thus requires both paths to
    // agree without fixing the locale's exact date format.
    ASSERT_HR(S_OK, VarBstrFromDate(noon, lcid, 0, expected.Out()));
    const Variant date = Variant::Date(noon);
    Variant text;
    ASSERT_HR(S_OK, VariantChangeTypeEx(&text, &date, lcid, 0, VT_BSTR));
    ASSERT_EQ(VT_BSTR, text.vt);
    EXPECT_EQ(expected.View(), Bstr(text.bstrVal).View());

    Variant back;
    ASSERT_HR(S_OK, VariantChangeTypeEx(&back, &text, lcid, 0, VT_DATE));
    // Compared with 17 digits, so the date read back must be the same double and not merely the
    // same day.
    EXPECT_EQ(Describe(Variant::Date(noon)), Describe(back));
  }
  // The day comes first in es-AR.
  ExpectCoercions({
      {kEnUs, Str(u"3/5/2024"), VT_DATE, S_OK, Variant::Date(DateOf(2024, 3, 5))},
      {kEsAr, Str(u"3/5/2024"), VT_DATE, S_OK, Variant::Date(DateOf(2024, 5, 3))},
      {kEnUs, Str(u"not a date"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Variant::Date(45000.25), VT_R8, S_OK, R8(45000.25)},
      {kEnUs, R8(-1.5), VT_DATE, S_OK, Variant::Date(-1.5)},
      {kEnUs, I2(2), VT_DATE, S_OK, Variant::Date(2)},
      {kEnUs, Variant::Date(1.5), VT_DECIMAL, S_OK, Dec(false, 0, 15, 1)},
  });
}

// A DECIMAL holds a 96-bit integer, at most 79228162514264337593543950335, and a scale from 0 to
// 28. Text and reals drop trailing fraction zeros, so "1,50" becomes 15 at scale 1, whereas
// currency keeps its four places and Cy(15000) becomes 15000 at scale 4.
TEST(VariantTest, DecimalsKeepTwentyEightPlacesAndNinetySixBits) {
  const ULONG max_hi = 0xFFFFFFFF;
  const ULONGLONG max_lo = 0xFFFFFFFFFFFFFFFFull;
  // Fraction digits are given up until the integer fits. 7922816251426433759354395033.56 would
  // round to ...0336 at scale 1, one above the maximum, so it drops to scale 0 and becomes
  // ...5034, which is 429496729 * 2^64 + 11068046444225730970. With no fraction left to give up,
  // ...0335.5 rounds to ...0336 and overflows. Going to currency, 1234.56785 is 12345678.5
  // ten-thousandths and the tie goes to 12345678.
  ExpectCoercions({
      {kEnUs, Str(u"79228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(false, max_hi, max_lo, 0)},
      {kEsAr, Str(u"-79.228.162.514.264.337.593.543.950.335"), VT_DECIMAL, S_OK,
       Dec(true, max_hi, max_lo, 0)},
      {kEnUs, Str(u"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
      {kEnUs, Str(u"7.9228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(false, max_hi, max_lo, 28)},
      {kEnUs, Str(u"0.0000000000000000000000000001"), VT_DECIMAL, S_OK, Dec(false, 0, 1, 28)},
      // Beyond 28 places the value is rounded half to even.
      {kEnUs, Str(u"0.00000000000000000000000000015"), VT_DECIMAL, S_OK, Dec(false, 0, 2, 28)},
      {kEnUs, Str(u"0.00000000000000000000000000025"), VT_DECIMAL, S_OK, Dec(false, 0, 2, 28)},
      {kEnUs, Str(u"1e-40"), VT_DECIMAL, S_OK, Dec(false, 0, 0, 0)},
      // Beyond 96 bits digits are dropped from the fraction.
      {kEnUs, Str(u"79228162514264337593543950335.5"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
      {kEnUs, Str(u"7922816251426433759354395033.54"), VT_DECIMAL, S_OK, Dec(false, max_hi, max_lo, 1)},
      {kEnUs, Str(u"7922816251426433759354395033.56"), VT_DECIMAL, S_OK,
       Dec(false, 429496729, 11068046444225730970ull, 0)},
      {kEsAr, Str(u"1,50"), VT_DECIMAL, S_OK, Dec(false, 0, 15, 1)},
      {kEnUs, Str(u"1.5e3"), VT_DECIMAL, S_OK, Dec(false, 0, 1500, 0)},
      {kEnUs, Str(u"-0.0"), VT_DECIMAL, S_OK, Dec(false, 0, 0, 0)},

      {kEnUs, Dec(false, max_hi, max_lo, 0), VT_BSTR, S_OK, Str(u"79228162514264337593543950335")},
      {kEnUs, Dec(true, max_hi, max_lo, 28), VT_BSTR, S_OK, Str(u"-7.9228162514264337593543950335")},
      {kEsAr, Dec(false, 0, 1, 28), VT_BSTR, S_OK, Str(u"0,0000000000000000000000000001")},
      {kEsAr, Dec(false, 0, 150, 2), VT_BSTR, S_OK, Str(u"1,5")},
      {kEnUs, Dec(false, 0, 100, 2), VT_BSTR, S_OK, Str(u"1")},
      {kEnUs, Dec(true, 0, 0, 3), VT_BSTR, S_OK, Str(u"0")},

      {kEnUs, R8(0.1), VT_DECIMAL, S_OK, Dec(false, 0, 1, 1)},
      {kEnUs, R8(1.0 / 3), VT_DECIMAL, S_OK, Dec(false, 0, 333333333333333ull, 15)},
      {kEnUs, R8(-1e20), VT_DECIMAL, S_OK, Dec(true, 5, 7766279631452241920ull, 0)},
      {kEnUs, R8(1e29), VT_DECIMAL, DISP_E_OVERFLOW, {}},
      {kEnUs, R4(0.1f), VT_DECIMAL, S_OK, Dec(false, 0, 1, 1)},
      {kEnUs, I8(-9223372036854775807LL - 1), VT_DECIMAL, S_OK, Dec(true, 0, 9223372036854775808ull, 0)},
      {kEnUs, UI8(18446744073709551615ull), VT_DECIMAL, S_OK, Dec(false, 0, 18446744073709551615ull, 0)},
      {kEnUs, Cy(15000), VT_DECIMAL, S_OK, Dec(false, 0, 15000, 4)},
      {kEnUs, Dec(false, 0, 15, 1), VT_R8, S_OK, R8(1.5)},
      {kEnUs, Dec(false, max_hi, max_lo, 0), VT_R8, S_OK, R8(79228162514264337593543950335.0)},
      {kEnUs, Dec(false, 0, 123456789, 4), VT_CY, S_OK, Cy(123456789)},
      {kEnUs, Dec(false, 0, 123456785, 5), VT_CY, S_OK, Cy(12345678)},
      {kEnUs, Dec(false, max_hi, max_lo, 0), VT_CY, DISP_E_OVERFLOW, {}},
  });
}

// Empty turns into the zero value of the target, or an empty string. Null converts to VT_NULL
// alone, not even to VT_EMPTY. An error code can be read as I4, but I4 does not turn back into an
// error.
TEST(VariantTest, EmptyNullAndErrorCoerceAsThePlatformDoes) {
  // The last rows separate two failures: a known type that cannot be reached gives
  // DISP_E_TYPEMISMATCH, while VT_VOID and 15 as targets give DISP_E_BADVARTYPE.
  ExpectCoercions({
      {kEnUs, Empty(), VT_I4, S_OK, I4(0)},
      {kEnUs, Empty(), VT_R8, S_OK, R8(0)},
      {kEnUs, Empty(), VT_BOOL, S_OK, Bool(false)},
      {kEnUs, Empty(), VT_DECIMAL, S_OK, Dec(false, 0, 0, 0)},
      {kEnUs, Empty(), VT_BSTR, S_OK, Str(u"")},
      {kEnUs, Empty(), VT_NULL, S_OK, Null()},
      {kEnUs, Empty(), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Null(), VT_NULL, S_OK, Null()},
      {kEnUs, Str(u"x"), VT_EMPTY, S_OK, Empty()},
      {kEnUs, R8(1), VT_NULL, S_OK, Null()},
      {kEnUs, Err(DISP_E_PARAMNOTFOUND), VT_I4, S_OK, I4(DISP_E_PARAMNOTFOUND)},
      {kEnUs, I4(DISP_E_PARAMNOTFOUND), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Err(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, Err(DISP_E_PARAMNOTFOUND)},
      {kEnUs, Err(DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Err(DISP_E_PARAMNOTFOUND), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, Err(DISP_E_PARAMNOTFOUND), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, I2(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, I4(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, {}},
      {kEnUs, I4(1), VT_VOID, DISP_E_BADVARTYPE, {}},
      {kEnUs, I4(1), 15, DISP_E_BADVARTYPE, {}},
  });
  // A variant of a type it does not know cannot be copied into a table; it is built here.
  VARIANT bad;
  // Nothing but vt is set, so the calls below must refuse the type before they read the payload.
  bad.vt = VT_VOID;
  Variant result;
  EXPECT_HR(DISP_E_BADVARTYPE, VariantChangeTypeEx(&result, &bad, kEnUs, 0, VT_I4));
  const Variant one = I4(1);
  // The bad type is placed on each side in turn, since checking just the left operand would pass
  // the first call.
  EXPECT_HR(DISP_E_BADVARTYPE, VarCmp(&bad, &one, kEnUs, 0));
  EXPECT_HR(DISP_E_BADVARTYPE, VarCmp(&one, &bad, kEnUs, 0));
}

TEST(VariantTest, ChangeTypeFollowsReferences) {
  LONG number = 12;
  // Belongs to the test and is freed at its end. A variant with VT_BYREF points at the string
  // without owning it.
  BSTR text = SysAllocString(u"1.5");
  Variant inner = Str(u"34");
  DECIMAL decimal{};
  decimal.scale = 1;
  decimal.Lo64 = 25;
  struct Case {
    VARTYPE vt;
    void* ref;
    VARTYPE to;
    std::string expected;
  };
  // The last row asks for the type that the reference already has. The result must still be a
  // plain I4 with the value and not a copied reference, which Describe would print as a bare vt
  // number.
  const Case cases[] = {
      {VT_I4, &number, VT_R8, "R8 12"},     {VT_BSTR, &text, VT_R8, "R8 1.5"},
      {VT_VARIANT, &inner, VT_I2, "I2 34"}, {VT_DECIMAL, &decimal, VT_BSTR, "BSTR \"2.5\""},
      {VT_I4, &number, VT_I4, "I4 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Variant ref;
    ref.vt = VT_BYREF | c.vt;
    ref.byref = c.ref;
    Variant result;
    EXPECT_HR(S_OK, VariantChangeTypeEx(&result, &ref, kEnUs, 0, c.to));
    EXPECT_EQ(c.expected, Describe(result));
  }
  // A reference with a null pointer has to be refused as a type mismatch, not read.
  Variant dangling;
  dangling.vt = VT_BYREF | VT_I4;
  dangling.byref = nullptr;
  Variant result;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &dangling, kEnUs, 0, VT_R8));
  SysFreeString(text);
}

// Source and destination are the same variant here, so the new value must be complete before the
// old one is released. On failure the old value has to survive.
TEST(VariantTest, ChangeTypeInPlaceReplacesOnlyOnSuccess) {
  Variant v = Str(u"12");
  EXPECT_HR(S_OK, v.ChangeType(VT_I4, kEnUs));
  EXPECT_EQ("I4 12", Describe(v));

  Variant text = Str(u"twelve");
  EXPECT_HR(DISP_E_TYPEMISMATCH, text.ChangeType(VT_I4, kEnUs));
  EXPECT_EQ("BSTR \"twelve\"", Describe(text));

  Variant big = I4(70000);
  // The same rule through the free function, with one variant passed as both arguments: 70000 is
  // above the I2 maximum of 32767, so it stays an I4.
  EXPECT_HR(DISP_E_OVERFLOW, VariantChangeType(&big, &big, 0, VT_I2));
  EXPECT_EQ("I4 70000", Describe(big));
}

// VariantChangeType takes no locale and follows LC_ALL instead. The variable is changed between
// two calls in one process, so a locale remembered from the first call would fail the second.
TEST(VariantTest, ChangeTypeWithoutLocaleUsesTheProcessLocale) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved_value = saved ? saved : "";
  for (const auto& [name, expected] :
       {std::pair{"es_AR.UTF-8", "BSTR \"2,5\""}, {"en_US.UTF-8", "BSTR \"2.5\""}}) {
    SCOPED_TRACE(name);
    setenv("LC_ALL", name, 1);
    const Variant number = R8(2.5);
    Variant result;
    EXPECT_HR(S_OK, VariantChangeType(&result, &number, 0, VT_BSTR));
    EXPECT_EQ(expected, Describe(result));
  }
  // A variable that was unset is removed again and not set to an empty string. The loop uses
  // EXPECT and not ASSERT, since a fatal failure would return before this point and leave the
  // changed locale to later tests.
  if (saved) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST(VariantTest, ObjectsCoerceThroughTheirValueProperty) {
  FakeObject object;
  object.value_ = Str(u"2,5");
  Variant holder(static_cast<IUnknown*>(static_cast<IDispatch*>(&object)));
  // The constructor labels the pointer VT_UNKNOWN. It is the object's IDispatch pointer, so
  // changing the label alone is enough.
  holder.vt = VT_DISPATCH;

  Variant result;
  EXPECT_HR(S_OK, VariantChangeTypeEx(&result, &holder, kEsAr, 0, VT_R8));
  EXPECT_EQ("R8 2.5", Describe(result));
  EXPECT_HR(S_OK, VariantChangeTypeEx(&result, &holder, kEsAr, 0, VT_BSTR));
  EXPECT_EQ("BSTR \"2,5\"", Describe(result));
  // One Invoke for each of the two coercions. The text "2,5" was then converted under es-AR,
  // giving 2.5 for the real.
  EXPECT_EQ(2, object.invokes());

  // With VARIANT_NOVALUEPROP the object is refused without being asked, so the invoke count stays
  // at 2.
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &holder, kEsAr, VARIANT_NOVALUEPROP, VT_R8));
  EXPECT_EQ(2, object.invokes());

  // An object whose value is an object is not followed.
  object.value_ = holder;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &holder, kEnUs, 0, VT_I4));
  // The object was holding a reference to itself through value_. Without this line the count
  // checked below would be 3 instead of 2.
  object.value_ = Variant();

  // A failing value property is reported as a type mismatch; the object's own error code is not
  // passed on.
  object.invoke_result_ = DISP_E_MEMBERNOTFOUND;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &holder, kEnUs, 0, VT_I4));

  // Dropping the object releases it, as the result's owner would.
  EXPECT_EQ(2u, object.refs());
  // The source is a separate variant, so holder keeps its reference and the count stays at 2. In
  // the next call holder is also the destination and its reference is released.
  EXPECT_HR(S_OK, VariantChangeTypeEx(&result, &holder, kEnUs, 0, VT_EMPTY));
  EXPECT_EQ(2u, object.refs());
  EXPECT_HR(S_OK, VariantChangeTypeEx(&holder, &holder, kEnUs, 0, VT_EMPTY));
  EXPECT_EQ(1u, object.refs());

  // A null object pointer has no value property to ask, so the coercion must fail without a call
  // through the pointer.
  Variant null_object;
  null_object.vt = VT_DISPATCH;
  null_object.pdispVal = nullptr;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &null_object, kEnUs, 0, VT_I4));
}

TEST(VariantTest, InterfacesConvertByQueryInterface) {
  FakeObject dispatch;
  FakeObject plain(/*dispatch=*/false);
  {
    // The inner scope destroys the variants before the final counts, which must both be back at 1.
    Variant unknown(static_cast<IUnknown*>(&dispatch));
    Variant result;
    ASSERT_HR(S_OK, VariantChangeTypeEx(&result, &unknown, kEnUs, 0, VT_DISPATCH));
    EXPECT_EQ(VT_DISPATCH, result.vt);
    EXPECT_EQ(static_cast<IDispatch*>(&dispatch), result.pdispVal);
    // One reference each for the test, unknown and result. The conversion back adds a fourth for
    // back.
    EXPECT_EQ(3u, dispatch.refs());

    Variant back;
    ASSERT_HR(S_OK, VariantChangeTypeEx(&back, &result, kEnUs, VARIANT_NOVALUEPROP, VT_UNKNOWN));
    EXPECT_EQ(VT_UNKNOWN, back.vt);
    EXPECT_EQ(4u, dispatch.refs());

    Variant not_dispatch(static_cast<IUnknown*>(&plain));
    // The error from QueryInterface is passed on when an interface was asked for. Asking the same
    // object for a number gives a type mismatch instead.
    EXPECT_HR(E_NOINTERFACE, VariantChangeTypeEx(&result, &not_dispatch, kEnUs, 0, VT_DISPATCH));
    EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&result, &not_dispatch, kEnUs, 0, VT_I4));
    // The test and not_dispatch hold one reference each, so neither failed attempt kept one.
    EXPECT_EQ(2u, plain.refs());

    Variant null_unknown(static_cast<IUnknown*>(nullptr));
    // A null pointer converts without QueryInterface: the type changes and the pointer stays null.
    ASSERT_HR(S_OK, VariantChangeTypeEx(&result, &null_unknown, kEnUs, 0, VT_DISPATCH));
    EXPECT_EQ(VT_DISPATCH, result.vt);
    EXPECT_EQ(nullptr, result.pdispVal);
  }
  EXPECT_EQ(1u, dispatch.refs());
  EXPECT_EQ(1u, plain.refs());
}

// Bytes move between the string and the array unchanged, with no character conversion. Three bytes
// are used because an odd length is not a whole number of UTF-16 units and would show any rounding
// to characters.
TEST(VariantTest, ByteArraysAndStringsConvertIntoEachOther) {
  Variant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringByteLen("abc", 3);

  Variant bytes;
  ASSERT_HR(S_OK, VariantChangeTypeEx(&bytes, &text, kEnUs, 0, VT_ARRAY | VT_UI1));
  ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.vt);
  LONG upper = 0;
  EXPECT_HR(S_OK, SafeArrayGetUBound(bytes.parray, 1, &upper));
  // The upper bound is the last index and not a count: three bytes starting at index 0 end at 2.
  EXPECT_EQ(2, upper);

  Variant back;
  ASSERT_HR(S_OK, VariantChangeTypeEx(&back, &bytes, kEnUs, 0, VT_BSTR));
  EXPECT_EQ(3u, SysStringByteLen(back.bstrVal));
  EXPECT_EQ(0, std::memcmp("abc", back.bstrVal, 3));

  Variant copy;
  ASSERT_HR(S_OK, VariantChangeTypeEx(&copy, &bytes, kEnUs, 0, VT_ARRAY | VT_UI1));
  // Converting to the same array type must duplicate the array. Each variant frees its own, so a
  // shared pointer would be freed twice.
  EXPECT_NE(bytes.parray, copy.parray);
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&copy, &bytes, kEnUs, 0, VT_I4));
  EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeTypeEx(&copy, &bytes, kEnUs, 0, VT_ARRAY | VT_I4));
}

TEST(VariantTest, ClearReleasesWhatTheVariantOwns) {
  FakeObject object;
  {
    Variant unknown(static_cast<IUnknown*>(&object));
    EXPECT_EQ(2u, object.refs());
    EXPECT_HR(S_OK, VariantClear(&unknown));
    EXPECT_EQ(VT_EMPTY, unknown.vt);
    EXPECT_EQ(1u, object.refs());
  }
  {
    // The variant refers to the test's pointer and owns no reference. Clearing it must leave the
    // count at 1, where a Release would bring it to 0.
    IUnknown* pointer = &object;
    Variant ref;
    ref.vt = VT_BYREF | VT_UNKNOWN;
    ref.ppunkVal = &pointer;
    EXPECT_HR(S_OK, VariantClear(&ref));
    EXPECT_EQ(1u, object.refs());
  }
  // Besides unknown types, these include combinations that have no meaning, such as an array of
  // VT_EMPTY or a reference to VT_NULL.
  const VARTYPE bad_types[] = {15, VT_VOID, VT_ARRAY | VT_EMPTY, VT_BYREF | VT_NULL, 0x1000 | VT_I4};
  for (VARTYPE vt : bad_types) {
    SCOPED_TRACE(testing::Message() << "vt 0x" << std::hex << vt);
    // A plain VARIANT, so the explicit call below is the one that deals with the bad type, with no
    // destructor following it.
    VARIANT v;
    v.vt = vt;
    // The payload is nonzero and no valid pointer, so treating it as something to release would go
    // wrong at once. The type has to be refused first and then left as it was.
    v.llVal = 0x1234;
    EXPECT_HR(DISP_E_BADVARTYPE, VariantClear(&v));
    EXPECT_EQ(vt, v.vt);
  }
}

TEST(VariantTest, CopyDuplicatesAndCopyIndFollowsReferences) {
  FakeObject object;
  Variant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringByteLen("odd", 3);
  Variant copy;
  ASSERT_HR(S_OK, VariantCopy(&copy, &text));
  EXPECT_NE(text.bstrVal, copy.bstrVal);
  EXPECT_EQ(3u, SysStringByteLen(copy.bstrVal));
  // Copying a variant onto itself must not free the string before it has been duplicated.
  EXPECT_HR(S_OK, VariantCopy(&copy, &copy));
  EXPECT_EQ(3u, SysStringByteLen(copy.bstrVal));

  Variant null_text = NullBstr();
  // Null stays null and does not become an empty string; the string that copy held before is
  // replaced.
  ASSERT_HR(S_OK, VariantCopy(&copy, &null_text));
  EXPECT_EQ("BSTR null", Describe(copy));

  {
    Variant unknown(static_cast<IUnknown*>(&object));
    Variant second(unknown);
    // One reference each for the test, unknown and second, as the copy constructor takes its own.
    EXPECT_EQ(3u, object.refs());
  }
  EXPECT_EQ(1u, object.refs());

  // A reference is copied as a reference; CopyInd copies what it points at.
  LONG number = 5;
  Variant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  ASSERT_HR(S_OK, VariantCopy(&copy, &ref));
  EXPECT_EQ(VT_BYREF | VT_I4, copy.vt);
  EXPECT_EQ(&number, copy.plVal);
  ASSERT_HR(S_OK, VariantCopyInd(&copy, &ref));
  EXPECT_EQ("I4 5", Describe(copy));

  BSTR shared = SysAllocString(u"shared");
  Variant text_ref;
  text_ref.vt = VT_BYREF | VT_BSTR;
  text_ref.pbstrVal = &shared;
  ASSERT_HR(S_OK, VariantCopyInd(&copy, &text_ref));
  // The string behind the reference is duplicated, so copy stays valid after shared is freed.
  EXPECT_NE(shared, copy.bstrVal);
  EXPECT_EQ("BSTR \"shared\"", Describe(copy));
  // In place: the reference becomes its own copy of the value.
  ASSERT_HR(S_OK, VariantCopyInd(&text_ref, &text_ref));
  EXPECT_EQ("BSTR \"shared\"", Describe(text_ref));
  EXPECT_NE(shared, text_ref.bstrVal);
  SysFreeString(shared);

  Variant inner = I2(3);
  Variant variant_ref;
  variant_ref.vt = VT_BYREF | VT_VARIANT;
  variant_ref.pvarVal = &inner;
  ASSERT_HR(S_OK, VariantCopyInd(&copy, &variant_ref));
  EXPECT_EQ("I2 3", Describe(copy));

  // A reference to a variant that is itself a reference to a variant. One such level is followed,
  // as the I2 case above shows; a second is an invalid argument.
  Variant nested;
  nested.vt = VT_BYREF | VT_VARIANT;
  nested.pvarVal = &variant_ref;
  EXPECT_HR(E_INVALIDARG, VariantCopyInd(&copy, &nested));

  Variant bad = Make(VT_VOID, 0);
  EXPECT_HR(DISP_E_BADVARTYPE, VariantCopy(&copy, &bad));
}

// One row for VarCmp. The expected value is an HRESULT because the ordering is returned as one:
// VARCMP_LT is 0, the same as S_OK, so a success check says nothing about the order.
struct Comparison {
  Variant left;
  Variant right;
  HRESULT expected;
  LCID lcid = kEnUs;
  ULONG flags = 0;
};

// Numbers are compared by exact value across types. 9007199254740993 and 9007199254740992 would be
// the same double, yet the first must be greater. The largest UI8 is greater than I8 -1, although
// coercion would give both the same bits.
TEST(VariantTest, CompareOrdersNumbersStringsAndNull) {
  const ULONG max_hi = 0xFFFFFFFF;
  const ULONGLONG max_lo = 0xFFFFFFFFFFFFFFFFull;
  // Decimals with different scales must be brought together without losing range. At scale 28 the
  // largest integer is about 7.92; 7 * 10^28 still fits in 96 bits but 8 * 10^28 does not, and the
  // comparison with 8 must still say less. Empty counts as 0 against numbers and as "" against
  // strings, while Null on either side gives VARCMP_NULL.
  const std::vector<Comparison> cases = {
      {I4(1), R8(1.0), VARCMP_EQ},
      {I2(2), I4(3), VARCMP_LT},
      {UI8(18446744073709551615ull), I8(-1), VARCMP_GT},
      {I8(9007199254740993LL), I8(9007199254740992LL), VARCMP_GT},
      {R8(2.5), Dec(false, 0, 25, 1), VARCMP_EQ},
      {Dec(false, 0, 1, 1), R8(0.1), VARCMP_EQ},
      {Dec(false, 0, 150, 2), Dec(false, 0, 15, 1), VARCMP_EQ},
      {Dec(true, 0, 0, 0), Dec(false, 0, 0, 5), VARCMP_EQ},
      {Dec(true, max_hi, max_lo, 0), Dec(false, max_hi, max_lo, 0), VARCMP_LT},
      {Dec(false, max_hi, max_lo, 28), Dec(false, 0, 7, 0), VARCMP_GT},
      {Dec(false, max_hi, max_lo, 28), Dec(false, 0, 8, 0), VARCMP_LT},
      {Dec(true, 0, 11, 1), Dec(true, 0, 1, 0), VARCMP_LT},
      {Dec(false, max_hi, max_lo, 0), R8(1e300), VARCMP_LT},
      {Cy(25000), R8(2.5), VARCMP_EQ},
      {Cy(25000), I4(3), VARCMP_LT},
      {Bool(true), I4(-1), VARCMP_EQ},
      {Bool(true), Bool(false), VARCMP_LT},
      {Variant::Date(2), R8(1.5), VARCMP_GT},
      {Empty(), I4(0), VARCMP_EQ},
      {Empty(), R8(-0.5), VARCMP_GT},
      {Empty(), Empty(), VARCMP_EQ},
      {Null(), I4(1), VARCMP_NULL},
      {Str(u"a"), Null(), VARCMP_NULL},
      {Null(), Null(), VARCMP_NULL},

      // A number is less than any string, even one that holds the same number.
      {Str(u"10"), I4(10), VARCMP_GT},
      {I4(10), Str(u"abc"), VARCMP_LT},
      {R8(1e300), Str(u""), VARCMP_LT},
      {Empty(), Str(u""), VARCMP_EQ},
      {Str(u"a"), Empty(), VARCMP_GT},
      {NullBstr(), Str(u""), VARCMP_EQ},
      {Str(u"a"), Str(u"B"), VARCMP_LT},
      {Str(u"a"), Str(u"A"), VARCMP_EQ, kEnUs, NORM_IGNORECASE},
      {Str(u"abc"), Str(u"ab"), VARCMP_GT, kEsAr},
      // Locale 0 compares code units: every capital before every small letter.
      {Str(u"a"), Str(u"B"), VARCMP_GT, 0},
      {Str(u"B"), Str(u"a"), VARCMP_LT, 0},
      {Str(u"ab"), Str(u"abc"), VARCMP_LT, 0},

      {Err(DISP_E_PARAMNOTFOUND), I4(1), DISP_E_TYPEMISMATCH},
  };
  for (const Comparison& c : cases) {
    SCOPED_TRACE(testing::Message() << Describe(c.left) << " vs " << Describe(c.right) << " lcid 0x"
                                    << std::hex << c.lcid << " flags 0x" << c.flags);
    EXPECT_HR(c.expected, VarCmp(&c.left, &c.right, c.lcid, c.flags));
  }
}

TEST(VariantTest, CompareFollowsReferencesAndRefusesObjects) {
  LONG number = 7;
  Variant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  Variant seven = R8(7);
  EXPECT_HR(VARCMP_EQ, VarCmp(&ref, &seven, kEnUs, 0));

  BSTR text = SysAllocString(u"b");
  Variant text_ref;
  text_ref.vt = VT_BYREF | VT_BSTR;
  text_ref.pbstrVal = &text;
  Variant a = Str(u"a");
  EXPECT_HR(VARCMP_GT, VarCmp(&text_ref, &a, kEnUs, 0));
  // text_ref still holds the address of text, but a reference does not own its target, so the test
  // frees the string itself.
  SysFreeString(text);

  FakeObject object;
  Variant unknown(static_cast<IUnknown*>(&object));
  // The object's value_ is empty, which would compare as 0 and give VARCMP_LT if it were used; the
  // mismatch shows that it is not.
  EXPECT_HR(DISP_E_TYPEMISMATCH, VarCmp(&unknown, &seven, kEnUs, 0));
}

// Reads text into a DECIMAL, writes it back and reads that again. The written form may differ from
// the input: thousands separators, blanks, trailing zeros, exponents and the sign of a zero are
// dropped.
TEST(DecimalTest, TextRoundTripsInBothLocales) {
  struct Case {
    LCID lcid;
    const char16_t* text;
    const char16_t* written;  // what VarBstrFromDec gives back
  };
  const Case cases[] = {
      {kEnUs, u"79228162514264337593543950335", u"79228162514264337593543950335"},
      {kEnUs, u"-79228162514264337593543950335", u"-79228162514264337593543950335"},
      {kEnUs, u"0.0000000000000000000000000001", u"0.0000000000000000000000000001"},
      {kEsAr, u"-7,9228162514264337593543950335", u"-7,9228162514264337593543950335"},
      {kEsAr, u"1.000.000,250", u"1000000,25"},
      {kEnUs, u"1,000,000.250", u"1000000.25"},
      {kEnUs, u"  12.3400  ", u"12.34"},
      {kEnUs, u"0", u"0"},
      {kEnUs, u"-0.000", u"0"},
      {kEsAr, u"1E5", u"100000"},
      {kEnUs, u"123456789e-15", u"0.000000123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.lcid << " " << Bstr(c.text).Utf8());
    DECIMAL value{};
    ASSERT_HR(S_OK, VarDecFromStr(c.text, c.lcid, 0, &value));
    Bstr written;
    ASSERT_HR(S_OK, VarBstrFromDec(&value, c.lcid, 0, written.Out()));
    EXPECT_EQ(std::u16string_view(c.written), written.View());

    DECIMAL again{};
    ASSERT_HR(S_OK, VarDecFromStr(written, c.lcid, 0, &again));
    // Compares by value and not field by field, because the second reading may have a different
    // scale for the same number.
    EXPECT_HR(VARCMP_EQ, VarDecCmp(&value, &again));
  }
}

TEST(DecimalTest, InvalidDecimalsAreRefused) {
  DECIMAL bad_scale{};
  // One above the highest scale of 28. The bad sign below is neither 0 nor DECIMAL_NEG, the two
  // values that the field may have.
  bad_scale.scale = 29;
  bad_scale.Lo64 = 1;
  DECIMAL bad_sign{};
  bad_sign.sign = 0x01;
  DECIMAL fine{};
  double real = 0;
  Bstr text;
  LONGLONG integer = 0;
  // Each function is tried on both bad values, since each one takes a DECIMAL straight from the
  // caller and has to check it itself.
  for (const DECIMAL* bad : {&bad_scale, &bad_sign}) {
    EXPECT_HR(E_INVALIDARG, VarR8FromDec(bad, &real));
    EXPECT_HR(E_INVALIDARG, VarBstrFromDec(bad, kEnUs, 0, text.Out()));
    EXPECT_HR(E_INVALIDARG, VarI8FromDec(bad, &integer));
    EXPECT_HR(E_INVALIDARG, VarDecCmp(bad, &fine));
  }
  // NaN and infinity have no decimal form and are reported as overflow, as they are for integers.
  EXPECT_HR(DISP_E_OVERFLOW, VarDecFromR8(NAN, &fine));
  EXPECT_HR(DISP_E_OVERFLOW, VarDecFromR8(-INFINITY, &fine));
}

TEST(DecimalTest, RealsKeepFifteenDigits) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const Case cases[] = {
      {0.1, u"0.1"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {123456789.123456789, u"123456789.123457"},
      {1e-20, u"0.00000000000000000001"},
      {1.234567e-25, u"0.0000000000000000000000001235"},
      {1e-30, u"0"},
      {-7.9e28, u"-79000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    DECIMAL value{};
    ASSERT_HR(S_OK, VarDecFromR8(c.value, &value));
    Bstr text;
    ASSERT_HR(S_OK, VarBstrFromDec(&value, kEnUs, 0, text.Out()));
    EXPECT_EQ(std::u16string_view(c.text), text.View());
  }
  double back = 0;
  DECIMAL tenth{};
  ASSERT_HR(S_OK, VarDecFromStr(u"0.1", kEnUs, 0, &tenth));
  ASSERT_HR(S_OK, VarR8FromDec(&tenth, &back));
  // Exact equality is intended: 1 at scale 1 must give the double nearest to 0.1, with no rounding
  // error from the division.
  EXPECT_EQ(0.1, back);
}

TEST(VariantTest, StringReadersGiveTheirTypesRange) {
  // Each text is read as both I4 and UI4, each with its own expected code. The value beside a
  // failure is a filler and is not compared.
  struct Case {
    const char16_t* text;
    LCID lcid;
    HRESULT i4_hr;
    LONG i4;
    HRESULT ui4_hr;
    ULONG ui4;
  };
  // The rows sit on the edges of both ranges. "-0,4" is valid even for UI4 because it rounds to 0
  // before the sign matters, "1.234" is 1234 since the point groups thousands in es-AR, and
  // hexadecimal text is not accepted.
  const Case cases[] = {
      {u"2147483647", kEnUs, S_OK, 2147483647, S_OK, 2147483647u},
      {u"2147483648", kEnUs, DISP_E_OVERFLOW, 0, S_OK, 2147483648u},
      {u"-2147483648", kEnUs, S_OK, -2147483647 - 1, DISP_E_OVERFLOW, 0},
      {u"4294967295", kEnUs, DISP_E_OVERFLOW, 0, S_OK, 4294967295u},
      {u"4294967296", kEnUs, DISP_E_OVERFLOW, 0, DISP_E_OVERFLOW, 0},
      {u"-0,4", kEsAr, S_OK, 0, S_OK, 0},
      {u"1.234", kEsAr, S_OK, 1234, S_OK, 1234},
      {u"0x10", kEnUs, DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Bstr(c.text).Utf8());
    LONG i4 = 0;
    EXPECT_HR(c.i4_hr, VarI4FromStr(c.text, c.lcid, 0, &i4));
    if (c.i4_hr == S_OK) {
      EXPECT_EQ(c.i4, i4);
    }
    ULONG ui4 = 0;
    EXPECT_HR(c.ui4_hr, VarUI4FromStr(c.text, c.lcid, 0, &ui4));
    if (c.ui4_hr == S_OK) {
      EXPECT_EQ(c.ui4, ui4);
    }
  }
  double real = 0;
  // Too small a number becomes 0 and succeeds, unlike "1e400", which overflows.
  EXPECT_HR(S_OK, VarR8FromStr(u"1e-400", kEnUs, 0, &real));
  EXPECT_EQ(0.0, real);
  // A missing output pointer is an invalid argument, whereas the missing text below is a type
  // mismatch, the same answer that a null BSTR gets.
  EXPECT_HR(E_INVALIDARG, VarR8FromStr(u"1", kEnUs, 0, nullptr));
  VARIANT_BOOL flag = 0;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VarBoolFromStr(nullptr, kEnUs, 0, &flag));
}

}  // namespace
