#include "platform/com/oledate.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

// Day 0 of the DATE scale is 1899-12-30, a Saturday.
constexpr int64_t kDayZero = -25569;  // days from 1970-01-01 back to 1899-12-30
constexpr int kDayZeroWeekday = 6;
constexpr int64_t kFirstDay = -657434;  // 0100-01-01
constexpr int64_t kLastDay = 2958465;   // 9999-12-31
constexpr int kSecondsPerDay = 24 * 60 * 60;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

// The DATE of a day (counted from 1899-12-30) and a time of day. Before day 0 the time still
// runs forward from midnight, so it is subtracted from the negative day.
DATE MakeDate(int64_t day, int seconds_of_day) {
  const double fraction = static_cast<double>(seconds_of_day) / kSecondsPerDay;
  return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

int WeekdayOf(int64_t day) {
  return static_cast<int>(((day + kDayZeroWeekday) % 7 + 7) % 7);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(const SYSTEMTIME& st) {
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

void AppendNumber(std::u16string& out, int value, int min_digits) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < min_digits) out.append(min_digits - digits.size(), u'0');
  out.append(digits.begin(), digits.end());
}

// Counts the run of the letter at picture[i] and moves i past it.
int TakeRun(std::u16string_view picture, size_t& i) {
  const char16_t letter = picture[i];
  size_t start = i;
  while (i < picture.size() && picture[i] == letter) ++i;
  return static_cast<int>(i - start);
}

// Quoted text of a picture at picture[i] (on the opening quote): '' is one quote, inside
// quotes or out. Moves i past the closing quote.
void AppendQuoted(std::u16string_view picture, size_t& i, std::u16string& out) {
  ++i;
  if (i < picture.size() && picture[i] == u'\'') {
    out += u'\'';
    ++i;
    return;
  }
  while (i < picture.size()) {
    if (picture[i] == u'\'') {
      if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
        out += u'\'';
        i += 2;
        continue;
      }
      ++i;
      return;
    }
    out += picture[i++];
  }
}

// "yyyy" writes the whole year with at least year_digits digits.
std::u16string FormatDate(const LocaleFacts& facts, const SYSTEMTIME& st, int weekday,
                          std::u16string_view picture, int year_digits = 4) {
  std::u16string out;
  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      AppendQuoted(picture, i, out);
      continue;
    }
    if (c != u'd' && c != u'M' && c != u'y') {
      out += c;
      ++i;
      continue;
    }
    const int run = TakeRun(picture, i);
    if (c == u'd') {
      if (run <= 2)
        AppendNumber(out, st.wDay, run);
      else
        out += run == 3 ? facts.abbreviated_day_names[weekday] : facts.day_names[weekday];
    } else if (c == u'M') {
      if (run <= 2)
        AppendNumber(out, st.wMonth, run);
      else
        out += run == 3 ? facts.abbreviated_month_names[st.wMonth - 1] : facts.month_names[st.wMonth - 1];
    } else if (run >= 3) {
      // "yyy" and beyond write the whole year.
      AppendNumber(out, st.wYear, year_digits);
    } else {
      AppendNumber(out, st.wYear % 100, run);
    }
  }
  return out;
}

std::u16string FormatTime(const LocaleFacts& facts, DWORD flags, const SYSTEMTIME& st,
                          std::u16string_view picture) {
  std::u16string out;
  // The text written since the last element; an element left out by the flags takes the
  // separator before it along ("h:mm:ss tt" without seconds is "h:mm tt"), and one left out at
  // the start the separator after it.
  size_t last_element_end = 0;
  bool any_element = false;
  bool skip_separator = false;
  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (c != u'h' && c != u'H' && c != u'm' && c != u's' && c != u't') {
      const size_t before = out.size();
      if (c == u'\'') {
        AppendQuoted(picture, i, out);
      } else {
        out += c;
        ++i;
      }
      if (skip_separator) out.resize(before);
      continue;
    }
    const int run = TakeRun(picture, i);
    const bool omit = (c == u'm' && (flags & TIME_NOMINUTESORSECONDS)) ||
                      (c == u's' && (flags & (TIME_NOMINUTESORSECONDS | TIME_NOSECONDS))) ||
                      (c == u't' && (flags & TIME_NOTIMEMARKER));
    if (omit) {
      if (any_element)
        out.resize(last_element_end);
      else
        skip_separator = true;
      continue;
    }
    skip_separator = false;
    const bool twelve_hour = c == u'h' && !(flags & TIME_FORCE24HOURFORMAT);
    switch (c) {
      case u'h':
      case u'H':
        if (twelve_hour)
          AppendNumber(out, st.wHour % 12 == 0 ? 12 : st.wHour % 12, std::min(run, 2));
        else
          AppendNumber(out, st.wHour, std::min(run, 2));
        break;
      case u'm':
        AppendNumber(out, st.wMinute, std::min(run, 2));
        break;
      case u's':
        AppendNumber(out, st.wSecond, std::min(run, 2));
        break;
      case u't': {
        std::u16string_view marker = st.wHour < 12 ? facts.am : facts.pm;
        out += run == 1 ? marker.substr(0, 1) : marker;
        break;
      }
    }
    last_element_end = out.size();
    any_element = true;
  }
  return out;
}

SYSTEMTIME Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st;
}

// ---- Reading dates ----

bool IsSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x00A0 || c == 0x202F || c == 0x3000;
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
// Letters of the names a date may hold: ASCII and accented Latin ones, and anything past the
// Latin-1 block but general punctuation and the ideographic space.
bool IsLetter(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (c < 0xC0) return false;
  return c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) && c != 0x3000;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && FoldCase(text.substr(0, prefix.size())) == FoldCase(prefix);
}

// The length of the AM or PM marker at the start of text (the locale's or the English ones),
// 0 when there is none. *pm tells which.
size_t MatchMarker(std::u16string_view text, const LocaleFacts& facts, bool* pm) {
  struct Candidate {
    std::u16string_view text;
    bool pm;
  };
  const Candidate candidates[] = {{facts.am, false}, {facts.pm, true}, {u"a. m.", false}, {u"p. m.", true},
                                  {u"a.m.", false},  {u"p.m.", true},  {u"AM", false},    {u"PM", true}};
  size_t best = 0;
  for (const Candidate& candidate : candidates) {
    if (candidate.text.empty() || candidate.text.size() <= best) continue;
    if (!StartsWithNoCase(text, candidate.text)) continue;
    // A marker ends a word: "AMBER" holds none.
    if (candidate.text.size() < text.size() && IsLetter(text[candidate.text.size()])) continue;
    best = candidate.text.size();
    *pm = candidate.pm;
  }
  return best;
}

// Month number (1..12) of a name or abbreviation in the locale or in English, 0 for none.
int MonthOf(std::u16string_view word, const LocaleFacts& facts, const LocaleFacts& english) {
  const std::u16string folded = FoldCase(word);
  for (const LocaleFacts* names : {&facts, &english})
    for (int m = 0; m < 12; ++m)
      if (folded == FoldCase(names->month_names[m]) || folded == FoldCase(names->abbreviated_month_names[m]))
        return m + 1;
  return 0;
}

// Words a date may carry that say nothing the numbers do not: day names and the "de" of
// Spanish long dates.
bool IsIgnoredWord(std::u16string_view word, const LocaleFacts& facts, const LocaleFacts& english) {
  const std::u16string folded = FoldCase(word);
  if (folded == u"DE") return true;
  for (const LocaleFacts* names : {&facts, &english})
    for (int d = 0; d < 7; ++d)
      if (folded == FoldCase(names->day_names[d]) || folded == FoldCase(names->abbreviated_day_names[d]))
        return true;
  return false;
}

// One element of a date text: a number (a day, month or year, or part of a time) or a month
// name, with what follows it.
struct Field {
  int value = 0;
  bool month_name = false;
  bool time_separator_after = false;
  int marker = -1;  // 0 when "AM" follows, 1 for "PM"
};

constexpr size_t kMaxFields = 6;

// The elements of a text read the platform's way. Blanks and commas stand between them (a
// comma not last). "/", "-" and the locale's date separator (two at most) and the time
// separators ":" and "." (unless "." separates dates in the locale) stand after an element
// and before more text. A marker ("AM", "PM", the locale's, or "a" and "p" alone) follows a
// number, once. Month names are elements; day names, "de" and the "T" of "2003-01-02T10:30"
// are passed over. nullopt for anything else, for more than six elements or a number of more
// than nine digits.
std::optional<std::vector<Field>> ReadFields(std::u16string_view text, const LocaleFacts& facts) {
  const LocaleFacts& english = GetLocaleFacts(0x0409);
  std::vector<Field> fields;
  int date_separators = 0;
  bool any_marker = false;
  auto take_marker = [&](bool pm) {
    if (any_marker || fields.empty() || fields.back().month_name || fields.back().time_separator_after)
      return false;
    fields.back().marker = pm ? 1 : 0;
    any_marker = true;
    return true;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    const bool last = i + 1 == text.size();
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == u',') {
      if (last) return std::nullopt;
      ++i;
      continue;
    }
    if (c == u'/' || c == u'-' || c == facts.date_separator) {
      if (fields.empty() || last || ++date_separators > 2) return std::nullopt;
      ++i;
      continue;
    }
    if (c == u':' || c == u'.' || c == facts.time_separator) {
      if (fields.empty() || last || fields.back().month_name || fields.back().marker >= 0) return std::nullopt;
      fields.back().time_separator_after = true;
      ++i;
      continue;
    }
    if (IsDigit(c)) {
      if (fields.size() == kMaxFields) return std::nullopt;
      Field number;
      int digits = 0;
      while (i < text.size() && IsDigit(text[i])) {
        if (++digits > 9) return std::nullopt;
        number.value = number.value * 10 + (text[i++] - u'0');
      }
      fields.push_back(number);
      continue;
    }
    if (!IsLetter(c)) return std::nullopt;
    bool pm = false;
    if (size_t length = MatchMarker(text.substr(i), facts, &pm)) {
      if (!take_marker(pm)) return std::nullopt;
      i += length;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsLetter(text[i])) ++i;
    std::u16string_view word = text.substr(start, i - start);
    const bool iso_t = (word == u"T" || word == u"t") && !fields.empty() && i < text.size() && IsDigit(text[i]);
    if (iso_t) continue;
    if (int month = MonthOf(word, facts, english)) {
      if (fields.size() == kMaxFields) return std::nullopt;
      Field name;
      name.value = month;
      name.month_name = true;
      fields.push_back(name);
    } else if (IsIgnoredWord(word, facts, english)) {
    } else if (c == u'a' || c == u'A' || c == u'p' || c == u'P') {
      // "a" and "p" alone are short for AM and PM; the rest of the word is read again.
      if (!take_marker(c == u'p' || c == u'P')) return std::nullopt;
      i = start + 1;
      continue;
    } else {
      return std::nullopt;
    }
    if (i < text.size() && text[i] == u'.') ++i;  // "ene." and "Jan." are abbreviations
  }
  return fields;
}

// A year as written: 0-29 are 2000-2029 and 30-99 are 1930-1999, as the platform reads them.
int FullYear(int year) {
  return year < 30 ? 2000 + year : year < 100 ? 1900 + year : year;
}

enum DateOrder : unsigned {
  kMonthDayYear = 0x01,
  kYearMonthDay = 0x02,
  kYearDayMonth = 0x04,
  kDayMonthYear = 0x08,
  kMonthYearDay = 0x10,  // only for a month and a year without a day
};

// The order of day, month and year in the locale's short date picture.
DateOrder OrderOf(const LocaleFacts& facts) {
  std::u16string_view picture = facts.short_date;
  size_t d = picture.find(u'd'), m = picture.find(u'M'), y = picture.find(u'y');
  if (y < m && y < d) return kYearMonthDay;
  return d < m ? kDayMonthYear : kMonthDayYear;
}

struct Ymd {
  int year, month, day;
};

// The calendar date of three numbers in one of the orders.
Ymd Arrange(DateOrder order, int a, int b, int c) {
  switch (order) {
    case kMonthDayYear:
      return {FullYear(c), a, b};
    case kYearMonthDay:
      return {FullYear(a), b, c};
    case kYearDayMonth:
      return {FullYear(a), c, b};
    case kDayMonthYear:
      return {FullYear(c), b, a};
    default:  // kMonthYearDay
      return {FullYear(b), a, c};
  }
}

bool IsValidMonthDay(const Ymd& ymd) {
  return ymd.month >= 1 && ymd.month <= 12 && ymd.day >= 1 && ymd.day <= DaysInMonth(ymd.year, ymd.month);
}

// The first of `orders` that makes a valid day of a, b and c, tried the platform's way: the
// locale's own order, then those that keep its month-day sense, then the rest.
std::optional<Ymd> TryOrders(unsigned orders, DateOrder locale_order, int a, int b, int c) {
  static constexpr DateOrder kSequence[] = {kMonthDayYear, kYearMonthDay, kYearDayMonth, kDayMonthYear,
                                            kMonthYearDay};
  const unsigned compatible = locale_order == kDayMonthYear
                                  ? ~unsigned(kMonthDayYear | kYearMonthDay | kMonthYearDay)
                                  : ~unsigned(kDayMonthYear | kYearDayMonth);
  for (int pass = 0; orders; ++pass) {
    const unsigned trying = orders & (pass == 0 ? unsigned(locale_order) : pass == 1 ? compatible : ~0u);
    for (DateOrder order : kSequence) {
      if (!(trying & order)) continue;
      const Ymd ymd = Arrange(order, a, b, c);
      if (IsValidMonthDay(ymd)) return ymd;
      orders &= ~unsigned(order);
    }
  }
  return std::nullopt;
}

// The date of two or three elements. A month name fixes the month's place; two numbers are a
// day and a month of this year, else a year and a month (its first day).
std::optional<Ymd> ResolveDate(const std::vector<Field>& date, DateOrder locale_order) {
  const bool three = date.size() == 3;
  const int a = date[0].value, b = date[1].value;
  const int c = three ? date[2].value : Now().wYear;
  std::optional<Ymd> ymd;
  if (date[0].month_name) {
    ymd = TryOrders(kMonthDayYear, locale_order, a, b, c);
  } else if (date[1].month_name) {
    // "2-Jan-03" is the second of January whatever the locale's order; "2003 Jan 2" has the
    // year first.
    ymd = TryOrders(kDayMonthYear, locale_order, a, b, c);
    if (!ymd && three) ymd = TryOrders(kYearMonthDay, locale_order, a, b, c);
  } else if (three && date[2].month_name) {
    ymd = TryOrders(kYearDayMonth, locale_order, a, b, c);
  } else {
    // A first number that is no day is a year, followed by the month ("2003-01-02" in any
    // locale).
    if (three && a > 31) ymd = TryOrders(kYearMonthDay, locale_order, a, b, c);
    unsigned orders = kMonthDayYear | kDayMonthYear;
    if (three) orders |= kYearMonthDay | kYearDayMonth;
    if (!ymd) ymd = TryOrders(orders, locale_order, a, b, c);
  }
  if (!ymd && !three) ymd = TryOrders(kYearMonthDay | kMonthYearDay, locale_order, a, b, 1);
  if (ymd && (ymd->year < 100 || ymd->year > 9999)) return std::nullopt;
  return ymd;
}

// The date and time of a text: at most one time (two or three numbers joined by time
// separators, or a number with a marker) before or after the date's two or three elements.
// The marker follows the time's last number; 1 PM to 11 PM add twelve hours, 12 AM is
// midnight, and a marker after 13:00 and later changes nothing.
std::optional<DATE> ParseDate(std::u16string_view text, const LocaleFacts& facts, ULONG flags) {
  std::optional<std::vector<Field>> read = ReadFields(text, facts);
  if (!read || read->empty()) return std::nullopt;
  const std::vector<Field>& fields = *read;

  size_t time_start = 0, time_size = 0;
  for (size_t k = 0; k < fields.size();) {
    const size_t start = k;
    while (fields[k].time_separator_after) {
      if (++k == fields.size()) return std::nullopt;
    }
    const size_t size = ++k - start;
    if (size == 1 && fields[start].marker < 0) continue;
    if (time_size || size > 3) return std::nullopt;  // a second time, or h:m:s:x
    time_start = start;
    time_size = size;
  }
  int month_names = 0;
  for (size_t k = 0; k < fields.size(); ++k) {
    const bool in_time = time_size && k >= time_start && k < time_start + time_size;
    if (fields[k].marker >= 0 && k + 1 != time_start + time_size) return std::nullopt;
    if (fields[k].month_name && (in_time || ++month_names > 1)) return std::nullopt;
  }
  // The date's elements stand together: a time between them is no date.
  if (time_size && time_start > 0 && time_start + time_size < fields.size()) return std::nullopt;

  std::vector<Field> date;
  for (size_t k = 0; k < fields.size(); ++k)
    if (!time_size || k < time_start || k >= time_start + time_size) date.push_back(fields[k]);
  if (date.size() == 1 || date.size() > 3) return std::nullopt;

  int seconds = 0;
  if (time_size) {
    const Field* time = &fields[time_start];
    int hour = time[0].value;
    const int minute = time_size > 1 ? time[1].value : 0;
    const int second = time_size > 2 ? time[2].value : 0;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const int marker = time[time_size - 1].marker;
    if (marker == 1 && hour < 12) hour += 12;
    if (marker == 0 && hour == 12) hour = 0;
    seconds = hour * 3600 + minute * 60 + second;
  }
  int64_t day = 0;
  if (!date.empty()) {
    std::optional<Ymd> ymd = ResolveDate(date, OrderOf(facts));
    if (!ymd) return std::nullopt;
    day = DaysFromCivil(ymd->year, ymd->month, ymd->day) - kDayZero;
  }
  if (flags & VAR_TIMEVALUEONLY) day = 0;
  if (flags & VAR_DATEVALUEONLY) seconds = 0;
  return MakeDate(day, seconds);
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date) {
  if (!st || !date) return FALSE;
  // Years 0-99 are two-digit years; day 0 is the last day of the month before.
  const int year = FullYear(st->wYear);
  if (year > 9999 || st->wMonth < 1 || st->wMonth > 12 || !IsValidTime(*st)) return FALSE;
  if (st->wDay > DaysInMonth(year, st->wMonth)) return FALSE;
  const int64_t day = DaysFromCivil(year, st->wMonth, 1) + st->wDay - 1 - kDayZero;
  if (day < kFirstDay || day > kLastDay) return FALSE;
  *date = MakeDate(day, st->wHour * 3600 + st->wMinute * 60 + st->wSecond);
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* st) {
  if (!st || !std::isfinite(date)) return FALSE;
  if (date <= static_cast<double>(kFirstDay - 1) || date >= static_cast<double>(kLastDay + 1)) return FALSE;
  const double whole = std::trunc(date);
  int64_t day = static_cast<int64_t>(whole);
  // The fraction is the time of day on either side of day 0, rounded to the second; a time
  // that rounds up to midnight is the start of the next calendar day.
  int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  if (day > kLastDay) return FALSE;
  int year, month, day_of_month;
  CivilFromDays(day + kDayZero, &year, &month, &day_of_month);
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day_of_month);
  st->wDayOfWeek = static_cast<WORD>(WeekdayOf(day));
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* st) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  st->wYear = static_cast<WORD>(local.tm_year + 1900);
  st->wMonth = static_cast<WORD>(local.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st->wDay = static_cast<WORD>(local.tm_mday);
  st->wHour = static_cast<WORD>(local.tm_hour);
  st->wMinute = static_cast<WORD>(local.tm_min);
  st->wSecond = static_cast<WORD>(std::min(local.tm_sec, 59));  // no leap second
  st->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* st, LPCWSTR picture, LPWSTR buffer,
                  int buffer_size) {
  if (buffer_size < 0 || (buffer_size > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  constexpr DWORD kKnownFlags = DATE_SHORTDATE | DATE_LONGDATE | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
  const DWORD form = flags & (DATE_SHORTDATE | DATE_LONGDATE);
  if ((flags & ~kKnownFlags) || form == (DATE_SHORTDATE | DATE_LONGDATE) || (picture && form)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const SYSTEMTIME when = st ? *st : Now();
  if (!IsValidDate(when.wYear, when.wMonth, when.wDay)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleFacts& facts = GetLocaleFacts(locale);
  if (!picture) picture = form == DATE_LONGDATE ? facts.long_date : facts.short_date;
  // The day of the week comes from the date, whatever wDayOfWeek holds.
  const int weekday = WeekdayOf(DaysFromCivil(when.wYear, when.wMonth, when.wDay) - kDayZero);
  return CopyTextOut(FormatDate(facts, when, weekday, picture), buffer, buffer_size);
}

int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* st, LPCWSTR picture, LPWSTR buffer,
                  int buffer_size) {
  if (buffer_size < 0 || (buffer_size > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  constexpr DWORD kKnownFlags = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                                TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const SYSTEMTIME when = st ? *st : Now();
  if (!IsValidTime(when) || when.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleFacts& facts = GetLocaleFacts(locale);
  return CopyTextOut(FormatTime(facts, flags, when, picture ? picture : facts.time_format), buffer,
                     buffer_size);
}

HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* out) {
  if (!out) return E_INVALIDARG;
  if ((flags & VAR_TIMEVALUEONLY) && (flags & VAR_DATEVALUEONLY)) return E_INVALIDARG;
  if (!text) return DISP_E_TYPEMISMATCH;
  std::optional<DATE> date = ParseDate(text, GetLocaleFacts(lcid), flags);
  if (!date) return DISP_E_TYPEMISMATCH;
  *out = *date;
  return S_OK;
}

HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return E_INVALIDARG;
  const LocaleFacts& facts = GetLocaleFacts(lcid);
  // Day 0 (1899-12-30) stands for "no date", midnight for "no time".
  const bool day_zero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
  const bool midnight = !st.wHour && !st.wMinute && !st.wSecond;
  bool write_date = !day_zero;
  bool write_time = !midnight || day_zero;
  if (flags & LOCALE_USE_NLS) {
    write_date = write_time = true;
  } else if (flags & VAR_DATEVALUEONLY) {
    write_date = true;
    write_time = false;
  } else if (flags & VAR_TIMEVALUEONLY) {
    write_date = false;
    write_time = true;
  }

  std::u16string text;
  // The platform writes years before 1000 without leading zeros: "1/1/100".
  if (write_date) text = FormatDate(facts, st, st.wDayOfWeek, facts.short_date, 1);
  if (write_time) {
    if (!text.empty()) text += u' ';
    text += FormatTime(facts, 0, st, facts.time_format);
  }
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
