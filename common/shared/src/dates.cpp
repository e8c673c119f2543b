/*
 * Reads the local clock as an automation DATE and turns a DATE into day-first text, with
 * SYSTEMTIME as the step between.
 */
#include "common/shared/zshared.h"

#include <string>

void ZGetCurrentDate(DATE* out) {
  if (!out) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (!SystemTimeToVariantTime(&now, out)) *out = 0;
}

HRESULT ZDateToText(DATE date, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  SYSTEMTIME st;
  // A DATE that SYSTEMTIME cannot express stops here, with the output already null.
  if (!VariantTimeToSystemTime(date, &st)) return TYPE_E_TYPEMISMATCH;
  // Fixed pictures: the text does not depend on the user's regional settings.
  WCHAR time_text[9];
  if (!GetTimeFormat(LOCALE_SYSTEM_DEFAULT, LOCALE_USE_CP_ACP | TIME_FORCE24HOURFORMAT, &st, u"HH:mm:ss", time_text,
                     9))
    return HRESULT_FROM_WIN32(static_cast<LONG>(GetLastError()));
  WCHAR date_text[11];
  if (!GetDateFormat(LOCALE_SYSTEM_DEFAULT, LOCALE_USE_CP_ACP, &st, u"dd/MM/yyyy", date_text, 11))
    return HRESULT_FROM_WIN32(static_cast<LONG>(GetLastError()));
  // Date first, then time: 1.5 gives "31/12/1899 12:00:00", since day 0 is 30 December 1899.
  std::u16string text = std::u16string(date_text) + u" " + time_text;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
