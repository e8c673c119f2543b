// OLE Automation dates (days since 1899-12-30 as a double, local time), SYSTEMTIME, and the
// date and time pictures of the locale model.
#pragma once

#include "platform/com/unknown.h"
#include "platform/sys/locale.h"
#include "platform/sys/win_types.h"

using DATE = double;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

/// Converts a SYSTEMTIME to a DATE; FALSE for fields out of range (year 100..9999, month
/// 1..12, day within the month, hour 0..23, minute and second 0..59). As on the platform, years
/// 0-29 are 2000-2029 and 30-99 are 1930-1999, and day 0 is the last day of the month before.
/// Milliseconds are ignored.
INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date);
/// Converts a DATE to a SYSTEMTIME rounded to the second; FALSE when the DATE is outside
/// 0100-01-01 .. 9999-12-31. Before 1899-12-30 the integer part counts the days and the
/// absolute fraction the time of day, as the platform does: -1.25 is 1899-12-29 06:00.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);
/// The local time now.
void GetLocalTime(SYSTEMTIME* st);

constexpr DWORD TIME_NOMINUTESORSECONDS = 0x1;
constexpr DWORD TIME_NOSECONDS = 0x2;
constexpr DWORD TIME_NOTIMEMARKER = 0x4;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x8;
constexpr DWORD DATE_SHORTDATE = 0x1;
constexpr DWORD DATE_LONGDATE = 0x2;

/// Formats st (the local time now when st is null) with picture, or with the locale's short
/// date (DATE_SHORTDATE or no flag) or long date (DATE_LONGDATE) when picture is null.
/// Pictures: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM (month name), y (year in
/// the century), yy (two digits), yyyy (the whole year, at least four digits); text in single
/// quotes is copied, '' is one quote; other characters are copied. wDayOfWeek and the time are
/// not read. Returns characters written including the terminator, or the size needed when
/// buffer_size is 0; 0 on failure with the last error set: ERROR_INSUFFICIENT_BUFFER,
/// ERROR_INVALID_PARAMETER (no valid date in st, a negative size) or ERROR_INVALID_FLAGS (a
/// picture together with DATE_SHORTDATE or DATE_LONGDATE, or both of them).
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* st, LPCWSTR picture, LPWSTR buffer,
                  int buffer_size);
/// The same for times: h hh (12-hour clock), H HH (24-hour), m mm, s ss, t (the marker's first
/// character) tt (the AM/PM marker); the locale's time format when picture is null. The
/// TIME_NO* flags leave out elements together with the separator before them (after them
/// when the element opens the picture); TIME_FORCE24HOURFORMAT reads h as H.
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* st, LPCWSTR picture, LPWSTR buffer,
                  int buffer_size);

/// Reads a date, a time or both, the platform's way. Date elements are separated by blanks,
/// commas, "/", "-" (two at most); time elements by ":" or "." ("2.5" is 02:05). Two or three
/// date numbers take the locale's short date order first, then the orders that keep its
/// month-day sense (year first: "14 2 3" is 2014-02-03 in en-US), then any; two numbers that
/// make no day and month are a year and a month ("2 30" is 1930-02-01); a missing year is this
/// year. Years 0-29 are 2000-2029 and 30-99 are 1930-1999; "100" is the year 100. Month names
/// and abbreviations (the locale's or English) stand for the month; day names and "de" are
/// passed over. One time (h:mm[:ss], or h with a marker) stands before or after the date; its
/// marker ("AM"/"PM", "a"/"p", the locale's, "a.m."/"p.m.") follows it and changes nothing
/// from 13:00 on. A time alone lies on day 0. VAR_TIMEVALUEONLY keeps only the time,
/// VAR_DATEVALUEONLY only the date. DISP_E_TYPEMISMATCH when the text is no date (a stray
/// separator, a time between date numbers, more than six elements), E_INVALIDARG when out is
/// null or both flags are given.
HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* out);
/// Writes a DATE the platform's way: the locale's short date, then a blank and its time when
/// the DATE has a time part (after rounding to the second); only the time when the date part
/// is 0 (30/12/1899); VAR_DATEVALUEONLY and VAR_TIMEVALUEONLY select one half, LOCALE_USE_NLS
/// writes both always. Years before 1000 have no leading zeros ("1/1/100"). E_INVALIDARG for a
/// DATE out of range (*out is then null) or a null out.
HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out);
constexpr ULONG VAR_TIMEVALUEONLY = 0x1;
constexpr ULONG VAR_DATEVALUEONLY = 0x2;
constexpr ULONG LOCALE_USE_NLS = 0x10000000;
