// Number and date texts as the coercions read them, in the locales the system knows.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the locale and the flags.
  static constexpr LCID kLocales[] = {0x0409, 0x2C0A, 0x0C0A, 0x0407, 0x040C, 0x0809, 0x0411, 0};
  const LCID lcid = kLocales[data[0] % (sizeof kLocales / sizeof kLocales[0])];
  const ULONG flags = (data[0] & 0x80) ? VAR_LOCALBOOL : 0;
  const std::u16string text = zelvo::fuzz::TextOf(data + 1, size - 1);
  const char16_t* chars = text.c_str();

  LONG i4;
  ULONG ui4;
  LONGLONG i8;
  ULONGLONG ui8;
  double r8;
  DECIMAL dec;
  VARIANT_BOOL boolean;
  DATE date;
  (void)VarI4FromStr(chars, lcid, flags, &i4);
  (void)VarUI4FromStr(chars, lcid, flags, &ui4);
  (void)VarI8FromStr(chars, lcid, flags, &i8);
  (void)VarUI8FromStr(chars, lcid, flags, &ui8);
  (void)VarBoolFromStr(chars, lcid, flags, &boolean);
  if (SUCCEEDED(VarR8FromStr(chars, lcid, flags, &r8))) {
    Bstr back;
    (void)VarBstrFromR8(r8, lcid, flags, back.Out());
  }
  if (SUCCEEDED(VarDecFromStr(chars, lcid, flags, &dec))) {
    Bstr back;
    (void)VarBstrFromDec(&dec, lcid, flags, back.Out());
  }
  if (SUCCEEDED(VarDateFromStr(chars, lcid, flags, &date))) {
    Bstr back;
    (void)VarBstrFromDate(date, lcid, flags, back.Out());
  }
  // The same text through the general coercion, to each type it may become.
  Variant source{std::u16string_view(text)};
  for (VARTYPE vt :
       {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI8}) {
    Variant target;
    (void)VariantChangeTypeEx(&target, &source, lcid, 0, vt);
  }
  return 0;
}
