// Cases of the OLE Automation rules where the platform's behaviour is easy to get wrong:
// coercions between signed and unsigned types, comparisons, booleans, number and date texts.
// Each table holds the platform's answer for its inputs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/com/tests/locales.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {


// `bits` fills the 64-bit member whatever the type is, so a narrower type sees just its low bytes:
// Of(VT_I4, 0xFFFFFFFF) is -1 with the upper half zero. An object or array type given 0 holds a
// null pointer.
Variant Of(VARTYPE vt, LONGLONG bits) {
  Variant v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}
Variant R4(float value) {
  Variant v;
  v.vt = VT_R4;
  v.fltVal = value;
  return v;
}
// The value is `low` divided by ten to the power of `scale`, so Dec(0, 1, 1) is 0.1. Sign and
// scale go in unchecked, which lets the tables pass malformed decimals such as scale 29, one above
// the valid limit of 28.
Variant Dec(BYTE sign, BYTE scale, ULONGLONG low) {
  Variant v;
  v.decVal.sign = sign;
  v.decVal.scale = scale;
  v.decVal.Hi32 = 0;
  v.decVal.Lo64 = low;
  v.vt = VT_DECIMAL;
  return v;
}

// The type and the value bits of a variant (the decimal's fields for a decimal).
std::string Describe(const VARIANT& v) {
  char text[96];
  if (v.vt == VT_DECIMAL) {
    std::snprintf(text, sizeof text, "DECIMAL sign 0x%X scale %u lo %llu", v.decVal.sign, v.decVal.scale,
                  static_cast<unsigned long long>(v.decVal.Lo64));
  } else if (v.vt == VT_BSTR) {
    // A null BSTR gets a text of its own, so that it does not compare equal to an allocated empty
    // string.
    return "BSTR " + Utf16ToUtf8(v.bstrVal ? v.bstrVal : u"(null)");
  } else {
    // Only the bytes the type holds count.
    unsigned long long bits = static_cast<unsigned long long>(v.llVal);
    // Of fills all eight bytes, while a conversion may write just the member's own width, so the
    // bytes above it must not decide a comparison. As VT_I2, 0x1234FFFF and 0xFFFF both give
    // 0xFFFF.
    switch (v.vt) {
      case VT_I1:
      case VT_UI1:
        bits &= 0xFF;
        break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL:
        bits &= 0xFFFF;
        break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
      case VT_R4:
        bits &= 0xFFFFFFFF;
        break;
      default:
        break;
    }
    std::snprintf(text, sizeof text, "vt %u bits 0x%llX", v.vt, bits);
  }
  return text;
}

// Rows that expect an error leave `expected` empty, since the loop then looks at nothing but the
// result's type.
struct Coercion {
  const char* name;
  Variant from;
  VARTYPE to;
  HRESULT hr;
  Variant expected;  // compared on success
};

TEST(AutomationRulesTest, Coercions) {
  // Comparing bits makes the sign rules visible: 200 as VT_UI1 is 0xC8 and stays 0xC8 as VT_I1,
  // where it reads as -56. From a boolean the bits are cut or sign-extended instead of
  // range-checked: 0xFFFE becomes 0xFE as VT_UI1, and 0xFFFF becomes 0xFFFFFFFF as VT_UI4.
  const std::vector<Coercion> cases = {
      // Signed and unsigned of one size keep the bits, both ways.
      {"I4 -1 to UI4", Of(VT_I4, 0xFFFFFFFF), VT_UI4, S_OK, Of(VT_UI4, 0xFFFFFFFF)},
      {"UI4 max to I4", Of(VT_UI4, 0xFFFFFFFF), VT_I4, S_OK, Of(VT_I4, 0xFFFFFFFF)},
      {"I4 min to UI4", Of(VT_I4, 0x80000000), VT_UI4, S_OK, Of(VT_UI4, 0x80000000)},
      {"I2 -1 to UI2", Of(VT_I2, 0xFFFF), VT_UI2, S_OK, Of(VT_UI2, 0xFFFF)},
      {"UI2 max to I2", Of(VT_UI2, 0xFFFF), VT_I2, S_OK, Of(VT_I2, 0xFFFF)},
      {"I1 -1 to UI1", Of(VT_I1, 0xFF), VT_UI1, S_OK, Of(VT_UI1, 0xFF)},
      {"UI1 200 to I1", Of(VT_UI1, 200), VT_I1, S_OK, Of(VT_I1, 200)},
      {"INT -1 to UI4", Of(VT_INT, 0xFFFFFFFF), VT_UI4, S_OK, Of(VT_UI4, 0xFFFFFFFF)},
      {"I4 -2 to UINT", Of(VT_I4, 0xFFFFFFFE), VT_UINT, S_OK, Of(VT_UINT, 0xFFFFFFFE)},
      {"UINT max to INT", Of(VT_UINT, 0xFFFFFFFF), VT_INT, S_OK, Of(VT_INT, 0xFFFFFFFF)},
      {"I8 -1 to UI8", Of(VT_I8, -1), VT_UI8, S_OK, Of(VT_UI8, -1)},
      {"UI8 max to I8", Of(VT_UI8, -1), VT_I8, S_OK, Of(VT_I8, -1)},
      // Other sizes still check the range.
      {"I4 -1 to UI8", Of(VT_I4, 0xFFFFFFFF), VT_UI8, DISP_E_OVERFLOW, {}},
      {"I4 -1 to UI2", Of(VT_I4, 0xFFFFFFFF), VT_UI2, DISP_E_OVERFLOW, {}},
      {"I2 -1 to UI4", Of(VT_I2, 0xFFFF), VT_UI4, DISP_E_OVERFLOW, {}},
      {"UI4 max to I8", Of(VT_UI4, 0xFFFFFFFF), VT_I8, S_OK, Of(VT_I8, 0xFFFFFFFF)},
      {"UI4 max to INT", Of(VT_UI4, 0xFFFFFFFF), VT_INT, S_OK, Of(VT_INT, 0xFFFFFFFF)},

      // Booleans: true is 1 as a decimal, -1's bits as unsigned integers.
      {"true to DECIMAL", Variant(true), VT_DECIMAL, S_OK, Dec(0, 0, 1)},
      {"false to DECIMAL", Variant(false), VT_DECIMAL, S_OK, Dec(0, 0, 0)},
      {"true to UI4", Variant(true), VT_UI4, S_OK, Of(VT_UI4, 0xFFFFFFFF)},
      {"true to I4", Variant(true), VT_I4, S_OK, Of(VT_I4, 0xFFFFFFFF)},
      // A boolean holding another value than -1 keeps its bits too.
      {"BOOL 1 to UI4", Of(VT_BOOL, 1), VT_UI4, S_OK, Of(VT_UI4, 1)},
      {"BOOL 1 to UI2", Of(VT_BOOL, 1), VT_UI2, S_OK, Of(VT_UI2, 1)},
      {"BOOL 1 to UI1", Of(VT_BOOL, 1), VT_UI1, S_OK, Of(VT_UI1, 1)},
      {"BOOL 1 to UINT", Of(VT_BOOL, 1), VT_UINT, S_OK, Of(VT_UINT, 1)},
      {"BOOL -2 to UI2", Of(VT_BOOL, 0xFFFE), VT_UI2, S_OK, Of(VT_UI2, 0xFFFE)},
      {"BOOL -2 to UI1", Of(VT_BOOL, 0xFFFE), VT_UI1, S_OK, Of(VT_UI1, 0xFE)},
      {"BOOL 1 to I4", Of(VT_BOOL, 1), VT_I4, S_OK, Of(VT_I4, 1)},
      {"decimal scale 29 to BOOL", Dec(0, 29, 1), VT_BOOL, E_INVALIDARG, {}},
      {"decimal sign 0x01 to BOOL", Dec(0x01, 0, 1), VT_BOOL, E_INVALIDARG, {}},
      {"decimal -1 to BOOL", Dec(DECIMAL_NEG, 0, 1), VT_BOOL, S_OK, Variant(true)},
      {"#TRUE# to BOOL", Variant(u"#TRUE#"), VT_BOOL, S_OK, Variant(true)},
      {"#FALSE# to BOOL", Variant(u"#FALSE#"), VT_BOOL, S_OK, Variant(false)},
      {"#True# to BOOL", Variant(u"#True#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {"#TRUE# with blanks to BOOL", Variant(u" #TRUE#"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},

      // Nothing but an error becomes an error; nothing becomes a record or a variant.
      {"I4 to ERROR", Of(VT_I4, 5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {"R8 to ERROR", Variant(1.0), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {"ERROR to ERROR", Of(VT_ERROR, 0x80020004), VT_ERROR, S_OK, Of(VT_ERROR, 0x80020004)},
      {"I4 to RECORD", Of(VT_I4, 5), VT_RECORD, DISP_E_TYPEMISMATCH, {}},
      {"BSTR to RECORD", Variant(u"x"), VT_RECORD, DISP_E_TYPEMISMATCH, {}},
      {"I4 to VARIANT", Of(VT_I4, 5), VT_VARIANT, DISP_E_TYPEMISMATCH, {}},
      {"I4 to INT_PTR", Of(VT_I4, 5), VT_INT_PTR, DISP_E_BADVARTYPE, {}},
      {"I4 to RECORD|ARRAY", Of(VT_I4, 5), VT_RECORD | VT_ARRAY, DISP_E_BADVARTYPE, {}},
  };
  for (const Coercion& c : cases) {
    SCOPED_TRACE(c.name);
    // A new variant for each row keeps one row's value from passing for the next one's result. It
    // also gives the VT_EMPTY check its meaning: a failed coercion leaves no half-converted value
    // behind.
    Variant result;
    EXPECT_HR(c.hr, VariantChangeTypeEx(&result, &c.from, kEnUs, 0, c.to));
    if (c.hr == S_OK) {
      EXPECT_EQ(Describe(c.expected), Describe(result));
    } else {
      EXPECT_EQ(VT_EMPTY, result.vt);
    }
  }

  // The direct function sign-extends the 16-bit boolean too, so 0xFFFF gives 0xFFFFFFFF, while 1
  // stays 1 and is not normalised to true. `bits` is reused, so the 0 for false must really be
  // written over the earlier value.
  ULONG bits = 0;
  EXPECT_HR(S_OK, VarUI4FromBool(VARIANT_TRUE, &bits));
  EXPECT_EQ(0xFFFFFFFFu, bits);
  EXPECT_HR(S_OK, VarUI4FromBool(VARIANT_FALSE, &bits));
  EXPECT_EQ(0u, bits);
  EXPECT_HR(S_OK, VarUI4FromBool(1, &bits));
  EXPECT_EQ(1u, bits);
}

// The direct conversion of a boolean to a decimal gives true as -1, unlike the coercion above.
TEST(AutomationRulesTest, DecimalFromBoolIsMinusOneForAnyTrue) {
  struct Case {
    VARIANT_BOOL value;
    Variant expected;
  };
  // The row with 1 shows that a value other than VARIANT_TRUE still counts as true here, where
  // VarUI4FromBool keeps it as 1.
  const Case cases[] = {
      {VARIANT_TRUE, Dec(DECIMAL_NEG, 0, 1)},
      {1, Dec(DECIMAL_NEG, 0, 1)},
      {VARIANT_FALSE, Dec(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Variant result;
    result.vt = VT_DECIMAL;
    ASSERT_HR(S_OK, VarDecFromBool(c.value, &result.decVal));
    // The decimal lies over the whole variant, type field included, so the conversion may
    // overwrite the type. Describe needs VT_DECIMAL to take its decimal branch.
    result.vt = VT_DECIMAL;
    EXPECT_EQ(Describe(c.expected), Describe(result));
  }
  EXPECT_HR(E_INVALIDARG, VarDecFromBool(VARIANT_TRUE, nullptr));
}

// A script passes -1 as VT_I4 where a member takes a ULONG mask (all bits set).
TEST(AutomationRulesTest, DispatchArgumentsOfUnsignedMembersTakeNegativeLongs) {
  zelvo::com::disp::Arg<ULONG> mask;
  Variant all = Of(VT_I4, 0xFFFFFFFF);
  // Load converts and reports whether the argument fits; Get is read only after it has succeeded,
  // hence the ASSERT. A range check would refuse -1 here, while keeping the bits gives the full
  // mask.
  ASSERT_HR(S_OK, mask.Load(&all));
  EXPECT_EQ(0xFFFFFFFFu, mask.Get());
}

// VarCmp returns its ordering as an HRESULT, so `expected` holds either a VARCMP_ code or an
// error. Rows that leave out the last two fields compare under en-US with no flags.
struct Comparison {
  const char* name;
  Variant left;
  Variant right;
  HRESULT expected;
  LCID lcid = kEnUs;
  ULONG flags = 0;
};

TEST(AutomationRulesTest, Comparisons) {
  // The object and the array hold null pointers, so the answers expected for them follow from the
  // types, not from any contents.
  Variant null_value = Of(VT_NULL, 0);
  Variant error = Of(VT_ERROR, 0x80020004);
  Variant other_error = Of(VT_ERROR, 0x80004005);
  Variant array = Of(VT_ARRAY | VT_I4, 0);
  Variant unknown = Of(VT_UNKNOWN, 0);
  // NULL does not always give VARCMP_NULL: an array beside it is a bad type, and an error or an
  // object is a mismatch. Two errors are equal though their codes differ. In the single precision
  // rows, floats next to 1 are about 1e-7 away, so 1 + 1e-8 becomes exactly 1.0f; with doubles on
  // both sides it stays greater. DBL_MAX has no finite float value, yet must still order above
  // FLT_MAX.
  const std::vector<Comparison> cases = {
      {"error vs error", error, other_error, VARCMP_EQ},
      {"error vs I4", error, Of(VT_I4, 1), DISP_E_TYPEMISMATCH},
      {"NULL vs error", null_value, error, DISP_E_TYPEMISMATCH},
      {"NULL vs object", null_value, unknown, DISP_E_TYPEMISMATCH},
      {"NULL vs NULL", null_value, null_value, VARCMP_NULL},
      {"NULL vs BSTR", null_value, Variant(u"a"), VARCMP_NULL},
      {"array vs NULL", array, null_value, DISP_E_BADVARTYPE},
      {"I4 vs array", Of(VT_I4, 1), array, DISP_E_BADVARTYPE},
      {"object vs object", unknown, unknown, DISP_E_TYPEMISMATCH},
      // R4 against R8 or DATE compares in single precision.
      {"R4 1 vs R8 1+1e-8", R4(1.0f), Variant(1.0 + 1e-8), VARCMP_EQ},
      {"R8 1+1e-8 vs R4 1", Variant(1.0 + 1e-8), R4(1.0f), VARCMP_EQ},
      {"DATE 1+1e-8 vs R4 1", Variant::Date(1.0 + 1e-8), R4(1.0f), VARCMP_EQ},
      {"R8 1+1e-8 vs DATE 1", Variant(1.0 + 1e-8), Variant::Date(1.0), VARCMP_GT},
      {"R4 max vs R8 max", R4(FLT_MAX), Variant(DBL_MAX), VARCMP_LT},
      {"R4 max vs R8 -max", R4(FLT_MAX), Variant(-DBL_MAX), VARCMP_GT},
      {"R4 0.1 vs decimal 0.1", R4(0.1f), Dec(0, 1, 1), VARCMP_EQ},
      // Against a decimal, true is 1.
      {"true vs decimal 1", Variant(true), Dec(0, 0, 1), VARCMP_EQ},
      {"true vs I4 -1", Variant(true), Of(VT_I4, 0xFFFFFFFF), VARCMP_EQ},
      // Locale 0 honours the flags as CompareString does.
      {"a vs A, locale 0", Variant(u"a"), Variant(u"A"), VARCMP_GT, 0, 0},
      {"a vs A, locale 0, ignore case", Variant(u"a"), Variant(u"A"), VARCMP_EQ, 0, NORM_IGNORECASE},
      {"a-b vs ab, locale 0, ignore symbols", Variant(u"a-b"), Variant(u"ab"), VARCMP_EQ, 0, NORM_IGNORESYMBOLS},
      {"fullwidth A vs A, locale 0, ignore width", Variant(u"\uFF21"), Variant(u"A"), VARCMP_EQ, 0,
       NORM_IGNOREWIDTH},
  };
  for (const Comparison& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(c.expected, VarCmp(&c.left, &c.right, c.lcid, c.flags));
  }
}

// The two locales differ in the decimal separator alone, not in the digits or in the choice of the
// exponent form.
struct RealText {
  double value;
  const char16_t* en;  // written in en-US
  const char16_t* es;  // written in es-ES
};

TEST(AutomationRulesTest, DoublesAsText) {
  // At most 15 significant digits are written, without trailing zeros. The plain form holds as
  // long as 15 decimals are enough: 5.6789e-11 needs exactly 15, while 5.6789e-12 would need 16
  // and gets an exponent. So does 1/30, whose 15 digits follow a leading zero. At the other end
  // 999999999999999 stays plain and 1.0e15 does not. Negative zero loses its sign.
  const RealText cases[] = {
      {0.56789, u"0.56789", u"0,56789"},
      {5.6789e-2, u"0.056789", u"0,056789"},
      {5.6789e-5, u"0.000056789", u"0,000056789"},
      {5.6789e-11, u"0.000000000056789", u"0,000000000056789"},
      {5.6789e-12, u"5.6789E-12", u"5,6789E-12"},
      {5.6789e-16, u"5.6789E-16", u"5,6789E-16"},
      {1.0 / 30, u"3.33333333333333E-02", u"3,33333333333333E-02"},
      {0.00001, u"0.00001", u"0,00001"},
      {-1.5e-7, u"-0.00000015", u"-0,00000015"},
      {1.0e8, u"100000000", u"100000000"},
      {1.0e14, u"100000000000000", u"100000000000000"},
      {999999999999999.0, u"999999999999999", u"999999999999999"},
      {1.0e15, u"1E+15", u"1E+15"},
      {1.2e15, u"1.2E+15", u"1,2E+15"},
      {1.234e16, u"1.234E+16", u"1,234E+16"},
      {1.0e300, u"1E+300", u"1E+300"},
      {3.141592653590000, u"3.14159265359", u"3,14159265359"},
      {3.141592653589793, u"3.14159265358979", u"3,14159265358979"},
      {12.345678901234567, u"12.3456789012346", u"12,3456789012346"},
      {1234.567890123456789, u"1234.56789012346", u"1234,56789012346"},
      // A tie at the last digit rounds away from zero.
      {1000000000000005.0, u"1.00000000000001E+15", u"1,00000000000001E+15"},
      {0.5, u"0.5", u"0,5"},
      {-0.0, u"0", u"0"},
  };
  for (const RealText& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    Bstr en, es;
    ASSERT_HR(S_OK, VarBstrFromR8(c.value, kEnUs, 0, en.Out()));
    EXPECT_EQ(Utf16ToUtf8(c.en), en.Utf8());
    ASSERT_HR(S_OK, VarBstrFromR8(c.value, kEsEs, 0, es.Out()));
    EXPECT_EQ(Utf16ToUtf8(c.es), es.Utf8());
  }
}

TEST(AutomationRulesTest, FloatsAsText) {
  struct Case {
    float value;
    const char16_t* en;
  };
  // Floats get seven significant digits, not fifteen, so the exponent starts earlier: 1.0e8f
  // becomes 1E+08, where the double 1.0e8 is written in full. 999999999999999.0f rounds up to
  // 1E+15 at seven digits.
  const Case cases[] = {
      {0.5f, u"0.5"},
      {0.05f, u"0.05"},
      {0.000005f, u"0.000005"},
      {1.0e8f, u"1E+08"},
      {1.0e14f, u"1E+14"},
      {999999999999999.0f, u"1E+15"},
      {1.2e15f, u"1.2E+15"},
      {3.14159265f, u"3.141593"},
      {12.3456789f, u"12.34568"},
      {1234.56789f, u"1234.568"},
      // 654322.25 exactly: the tie rounds away from zero.
      {654322.23456f, u"654322.3"},
      {-0.0f, u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    Bstr text;
    ASSERT_HR(S_OK, VarBstrFromR4(c.value, kEnUs, 0, text.Out()));
    EXPECT_EQ(Utf16ToUtf8(c.en), text.Utf8());
  }
  Bstr spanish;
  ASSERT_HR(S_OK, VarBstrFromR4(0.5f, kEsAr, 0, spanish.Out()));
  EXPECT_EQ("0,5", spanish.Utf8());
}

// The DATE of a calendar day this year, with seconds of the day.
DATE ThisYear(int month, int day, int seconds = 0) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The third field is the day of the week, which plays no part in the conversion.
  SYSTEMTIME st{now.wYear, static_cast<WORD>(month), 0, static_cast<WORD>(day), 0, 0, 0, 0};
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  // A DATE counts days, so 10800 seconds add 0.125. Plain addition works because this year's dates
  // are positive; in a negative DATE the fraction counts away from zero.
  return date + seconds / 86400.0;
}

TEST(AutomationRulesTest, DatesFromText) {
  struct Case {
    const char16_t* text;
    DATE expected;
  };
  // The values can be checked by hand. "2.5" is 2:05, 125 of 1440 minutes, or 0.0868. "30 2" is
  // February 1930, and the missing day becomes the 1st: day 10990. "1 2 3" is month, day, year, 2
  // January 2003, but 14 can be no month, so "14 2 3" is year, month, day: 3 February 2014.
  // Two-digit years turn at 30: "1 2 29" falls in 2029, "1 2 30" in 1930.
  const Case cases[] = {
      // "." separates hours from minutes; a marker alone needs an hour before it.
      {u"1 am", 0.04166666666666666},
      {u"0.1", 0.0006944444444444445},
      {u"0.40", 0.02777777777777778},
      {u"2.5", 0.08680555555555555},
      {u"0:1", 0.0006944444444444445},
      {u"0:20", 0.01388888888888889},
      {u"3:5", 0.1284722222222222},
      {u"0.1.0", 0.0006944444444444445},
      {u"1.5.2", 0.04516203703703704},
      // Markers, one letter too; from 13:00 on they change nothing.
      {u"00:00 AM", 0.0},
      {u"00:00 a", 0.0},
      {u"12:59 AM", 0.04097222222222222},
      {u"12:59 A", 0.04097222222222222},
      {u"00:00 pm", 0.5},
      {u"00:00 p", 0.5},
      {u"12:59 pm", 0.5409722222222222},
      {u"12:59 p", 0.5409722222222222},
      {u"13:00 AM", 0.5416666666666666},
      {u"13:00 PM", 0.5416666666666666},
      // Two numbers that make no day and month are a year and a month.
      {u"30 2", 10990.0},
      {u"2 30", 10990.0},
      {u"Jan 35", 12785.0},
      {u"35 Jan", 12785.0},
      {u"Jan-35", 12785.0},
      {u"35/Jan", 12785.0},
      // Three numbers: the locale's order, then those keeping its month-day sense, then any.
      {u"1 2 3", 37623.0},
      {u"14 2 3", 41673.0},
      {u"2 14 3", 37666.0},
      {u"2 3 14", 41673.0},
      {u"32 2 3", 11722.0},
      {u"2 3 32", 11722.0},
      {u"1 2 29", 47120.0},
      {u"1 2 30", 10960.0},
      {u"1 2 31", 11325.0},
      // A time before or after the date.
      {u"1.2 3 4 5", 38415.04305555556},
      {u"1 2 3 4.5", 37623.17013888889},
      {u"1.2.3 4 5 6", 38812.04309027778},
      {u"1 2 3 4.5.6", 37623.17020833334},
      {u"2 January, 1970", 25570.0},
      {u"2 Jan 1970", 25570.0},
      {u"2/Jan/1970", 25570.0},
      {u"2-Jan-1970", 25570.0},
      {u"1 2 1970", 25570.0},
      {u"1-2-1970", 25570.0},
      {u"13-1-1970", 25581.0},
      {u"1970-1-13", 25581.0},
      {u"6/30/2011 01:20:34", 40724.05594907407},
      {u"6/30/2011 01:20:34 AM", 40724.05594907407},
      {u"6/30/2011 01:20:34 PM", 40724.55594907407},
      {u"2013-05-14 02:04:12", 41408.08625000001},
      {u"6/30/2011\u30001:20:34", 40724.05594907407},  // an ideographic space
      // Years of three digits are years.
      {u"1/1/100", -657434.0},
      {u"12/31/9999", 2958465.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // The start value lies far outside the range of a DATE, so a call that succeeds without
    // writing its output fails the comparison.
    DATE date = -1e9;
    EXPECT_HR(S_OK, VarDateFromStr(c.text, kEnUs, 0, &date));
    // The tolerance grows with the date: about 1e-9 of a day for a bare time, and about 4e-5, some
    // 3.5 seconds, at day 40724.
    EXPECT_NEAR(c.expected, date, 1e-9 * (1 + std::fabs(c.expected)));
  }
}

TEST(AutomationRulesTest, DatesOfThisYearFromText) {
  struct Case {
    const char16_t* text;
    int month, day, seconds;
  };
  // Without a year the parser takes the current one, so the expected DATE has to be computed at
  // run time. Month comes before day, so "2 1" is 1 February, but "14 1" falls back to 14 January.
  // "1.2" is 1:02, or 3720 seconds, and "1.2.3" is 3723.
  const Case cases[] = {
      {u"1 2", 1, 2, 0},           {u"2 1", 2, 1, 0},           {u"14 1", 1, 14, 0},
      {u"1 14", 1, 14, 0},         {u"Jan 2", 1, 2, 0},         {u"2 Jan", 1, 2, 0},
      {u"3 am 1 2", 1, 2, 10800},  {u"1 2 3 am", 1, 2, 10800},  {u"1.2 3 4", 3, 4, 3720},
      {u"3 4 1.2", 3, 4, 3720},    {u"1.2.3 4 5", 4, 5, 3723},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    DATE date = -1e9;
    EXPECT_HR(S_OK, VarDateFromStr(c.text, kEnUs, 0, &date));
    // One second is about 1.2e-5 of a day, so this tolerance still catches a time that is wrong by
    // a second.
    EXPECT_NEAR(ThisYear(c.month, c.day, c.seconds), date, 1e-9);
  }
}

TEST(AutomationRulesTest, MalformedDatesAreRefused) {
  // Many rows sit close to accepted texts. "0.60" and "24.00" exceed the largest minute and hour
  // by one. "2 32 3" has its year in the middle, while "32 2 3" and "2 3 32" are read. "32 49"
  // leaves no number that could be a month. "1 2.3 4" has its time between two date elements, and
  // "1 2 am 3.4" holds two times. A fraction of a second is refused even after a complete date and
  // time.
  const char16_t* texts[] = {
      u"True", u"False", u"0.", u".0", u"-1.1", u"1.1-", u"1/2/", u"/1/2", u"1,", u"1;2;3", u"1*2*3", u"1@2@3",
      u"1#2#3", u"(1:2)", u"<1:2>", u"1|2|3", u"0", u"1", u"0.60", u"24.00", u"0:60", u"24:00", u"1 2 am",
      u"1 am 2", u"1.5 2", u"1 5.2", u"2 32 3", u"1 2 am 3", u"32 49", u"0 49",
      // Four elements and more: one time, before or after two or three date elements.
      u"1 2.3 4", u"1.2.3 4", u"1 2.3.4", u"1.2 3.4", u"1.2.3.4", u"1 2 3 4", u"1 am 2 3.4", u"1 2 am 3.4",
      u"1.2 3 am 4", u"1.2 3 4 am", u"1.2.3.4.5", u"1.2.3.4 5", u"1.2.3 4.5", u"1.2 3.4.5", u"1.2 3.4 5",
      u"1.2 3 4.5", u"1 2.3.4.5", u"1 2.3.4 5", u"1 2.3 4.5", u"1 2.3 4 5", u"1 2 3.4 5", u"1 2 3 4 5",
      u"1.2.3 4 am 5", u"1.2.3 4 5 am", u"1.2 3 am 4 5", u"1.2 3 4 am 5", u"1.2 3 4 5 am", u"1 am 2 3.4.5",
      u"1 2 am 3.4.5", u"1 am 2 3 4.5", u"1 2 am 3 4.5", u"1 2 3 am 4.5", u"1.2.3.4.5.6", u"1.2.3.4.5 6",
      u"1.2.3.4 5.6", u"1.2.3.4 5 6", u"1.2.3 4.5.6", u"1.2.3 4.5 6", u"1.2.3 4 5.6", u"1.2 3.4.5.6",
      u"1.2 3.4.5 6", u"1.2 3.4 5.6", u"1.2 3.4 5 6", u"1.2 3 4.5.6", u"1.2 3 4.5 6", u"1.2 3 4 5.6",
      u"1.2 3 4 5 6", u"1 2.3.4.5.6", u"1 2.3.4.5 6", u"1 2.3.4 5.6", u"1 2.3.4 5 6", u"1 2.3 4.5.6",
      u"1 2 3.4 5.6", u"1 2 3.4 5 6", u"1 2 3 4.5 6", u"1 2 3 4 5.6", u"1 2 3 4 5 6", u"1 2 am 3 4.5.6",
      u"1 2 3 am 4.5.6", u"2013-05-14 02:04:12.017000000", u"02.01.1970", u"02.01.1970 00:00:00",
      u"1/2/2003 10:30 am pm", u"1/2/2003 apple",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    DATE date = 42.0;
    EXPECT_HR(DISP_E_TYPEMISMATCH, VarDateFromStr(text, kEnUs, 0, &date));
  }
  // "." separates no dates in Spanish either.
  DATE date = 0;
  EXPECT_HR(DISP_E_TYPEMISMATCH, VarDateFromStr(u"02.01.1970", kEsEs, 0, &date));
  // The text is a good date, but the two flags ask for the time alone and the date alone. That is
  // a bad argument, not the type mismatch a bad text gives.
  EXPECT_HR(E_INVALIDARG, VarDateFromStr(u"1/2/2003", kEnUs, VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY, &date));
}

TEST(AutomationRulesTest, SystemTimesToDates) {
  struct Case {
    int day, month, year;
    bool ok;
    DATE expected;
  };
  // Day 0 steps back one day from the 1st, across a leap February too: 1 March 2000 is day 36586,
  // so day 0 of March is 36585. The same step from 1 January 100, day -657434, would leave the
  // range and is refused.
  const Case cases[] = {
      {1, 1, 1980, true, 29221.0},      {2, 1, 1980, true, 29222.0},
      {0, 1, 1980, true, 29220.0},      // day 0 is the last day of the month before
      {0, 3, 2000, true, 36585.0},      // 29 February 2000
      {1, 13, 1980, false, 0},          {32, 1, 1980, false, 0},
      {1, 1, 10000, false, 0},          {1, 1, 9999, true, 2958101.0},
      {31, 12, 90, true, 33238.0},      // 30-99 are 1930-1999
      {1, 1, 30, true, 10959.0},        {1, 1, 29, true, 47119.0},  // 0-29 are 2000-2029
      {1, 1, 0, true, 36526.0},         {1, 1, 100, true, -657434.0},
      {0, 1, 100, false, 0},            // 31 December 99 is before the first day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    // The table gives the day first, SYSTEMTIME the year first. The time fields stay 0, so each
    // expected DATE is a whole number, which a double holds exactly and EXPECT_EQ can compare.
    SYSTEMTIME st{static_cast<WORD>(c.year), static_cast<WORD>(c.month), 0, static_cast<WORD>(c.day), 0, 0, 0, 0};
    DATE date = -1;
    EXPECT_EQ(c.ok ? TRUE : FALSE, SystemTimeToVariantTime(&st, &date));
    if (c.ok) {
      EXPECT_EQ(c.expected, date);
    }
  }
}

TEST(AutomationRulesTest, DatesAsText) {
  struct Case {
    DATE date;
    ULONG flags;
    const char* expected;
  };
  // Day 0 is 30 December 1899; without LOCALE_USE_NLS that day is left out of the text, and so is
  // a midnight time. 3.34 is three days later plus 0.34 of a day, 29376 seconds, or 8:09:36. In a
  // negative DATE the fraction still runs forward within its day: the .24 of -49192.24 is 20736
  // seconds, 5:45:36 AM. The row with VAR_DATEVALUEONLY shows that LOCALE_USE_NLS wins over it.
  const Case cases[] = {
      {0.0, 0, "12:00:00 AM"},
      {3.34, 0, "1/2/1900 8:09:36 AM"},
      {365.25, 0, "12/30/1900 6:00:00 AM"},
      {-49192.24, 0, "4/24/1765 5:45:36 AM"},
      {-657434.0, 0, "1/1/100"},
      {2958465.0, 0, "12/31/9999"},
      // LOCALE_USE_NLS writes the date and the time always.
      {25570.0, LOCALE_USE_NLS, "1/2/1970 12:00:00 AM"},
      {0.0, LOCALE_USE_NLS, "12/30/1899 12:00:00 AM"},
      {25570.5, LOCALE_USE_NLS | VAR_DATEVALUEONLY, "1/2/1970 12:00:00 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date << " flags 0x" << std::hex << c.flags);
    Bstr text;
    ASSERT_HR(S_OK, VarBstrFromDate(c.date, kEnUs, c.flags, text.Out()));
    EXPECT_EQ(c.expected, text.Utf8());
  }
  const Variant date = Variant::Date(25570.0);
  Variant text;
  // The coercion has a flag of its own for this, VARIANT_USE_NLS, which must reach the date
  // conversion as LOCALE_USE_NLS does above. `text` is used again below, so the second coercion
  // has to replace the string it holds.
  ASSERT_HR(S_OK, VariantChangeTypeEx(&text, &date, kEnUs, VARIANT_NOUSEROVERRIDE | VARIANT_USE_NLS, VT_BSTR));
  EXPECT_EQ("BSTR 1/2/1970 12:00:00 AM", Describe(text));
  ASSERT_HR(S_OK, VariantChangeTypeEx(&text, &date, kEnUs, VARIANT_NOUSEROVERRIDE, VT_BSTR));
  EXPECT_EQ("BSTR 1/2/1970", Describe(text));
}

}  // namespace
