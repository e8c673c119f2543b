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

std::u16string FormatDate(const LocaleFacts& facts, const SYSTEMTIME& st, int weekday,
                          std::u16string_view picture) {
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
      // "yyy" and beyond write the whole year, at least four digits.
      AppendNumber(out, st.wYear, 4);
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

enum class TokenKind { kNumber, kTimeSeparator, kMarker, kMonth, kIgnored };

struct Token {
  TokenKind kind;
  int value = 0;   // the number, the month 1..12, or 1 for PM and 0 for AM
  int digits = 0;  // of a number
};

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x202F;
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
// Letters of the names a date may hold: ASCII and accented Latin ones, and anything past the
// Latin-1 block but general punctuation.
bool IsLetter(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (c < 0xC0) return false;
  return c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F);
}

bool IsDateSeparator(char16_t c, const LocaleFacts& facts) {
  return c == facts.date_separator || c == u'/' || c == u'-' || c == u'.' || c == u',';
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

std::optional<std::vector<Token>> Tokenize(std::u16string_view text, const LocaleFacts& facts) {
  const LocaleFacts& english = GetLocaleFacts(0x0409);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (IsSpace(c) || (c != facts.time_separator && IsDateSeparator(c, facts))) {
      ++i;
      continue;
    }
    if (c == facts.time_separator || c == u':') {
      tokens.push_back({TokenKind::kTimeSeparator});
      ++i;
      continue;
    }
    if (IsDigit(c)) {
      Token number{TokenKind::kNumber};
      while (i < text.size() && IsDigit(text[i])) {
        if (++number.digits > 9) return std::nullopt;
        number.value = number.value * 10 + (text[i++] - u'0');
      }
      tokens.push_back(number);
      continue;
    }
    if (!IsLetter(c)) return std::nullopt;
    bool pm = false;
    if (size_t length = MatchMarker(text.substr(i), facts, &pm)) {
      tokens.push_back({TokenKind::kMarker, pm ? 1 : 0});
      i += length;
      continue;
    }
    size_t start = i;
    while (i < text.size() && IsLetter(text[i])) ++i;
    std::u16string_view word = text.substr(start, i - start);
    // "T" joins the date and the time of "2003-01-02T10:30:00".
    const bool iso_t = (word == u"T" || word == u"t") && !tokens.empty() &&
                       tokens.back().kind == TokenKind::kNumber && i < text.size() && IsDigit(text[i]);
    if (iso_t) continue;
    if (int month = MonthOf(word, facts, english)) {
      tokens.push_back({TokenKind::kMonth, month});
    } else if (IsIgnoredWord(word, facts, english)) {
      tokens.push_back({TokenKind::kIgnored});
    } else {
      return std::nullopt;
    }
    if (i < text.size() && text[i] == u'.') ++i;  // "ene." and "Jan." are abbreviations
  }
  return tokens;
}

// A year as written: one or two digits fall in 1930..2029, as the platform reads them.
int FullYear(const Token& number) {
  if (number.digits > 2) return number.value;
  return number.value < 30 ? 2000 + number.value : 1900 + number.value;
}

bool LooksLikeYear(const Token& number) {
  return number.digits > 2 || number.value > 31;
}

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// The order of day, month and year in the locale's short date picture.
DateOrder OrderOf(const LocaleFacts& facts) {
  std::u16string_view picture = facts.short_date;
  size_t d = picture.find(u'd'), m = picture.find(u'M'), y = picture.find(u'y');
  if (y < m && y < d) return DateOrder::kYearMonthDay;
  return d < m ? DateOrder::kDayMonthYear : DateOrder::kMonthDayYear;
}

struct Ymd {
  int year, month, day;
};

// The calendar date of the numbers and month name of a text, the way the platform reads
// them: the locale's order first, then day and month swapped, then year first.
std::optional<Ymd> ResolveDate(const std::vector<Token>& numbers, int month_name, const LocaleFacts& facts) {
  auto valid = [](const Ymd& ymd) { return IsValidDate(ymd.year, ymd.month, ymd.day); };
  const int this_year = Now().wYear;
  if (month_name) {
    Ymd ymd{this_year, month_name, 1};
    if (numbers.size() == 1) {
      if (LooksLikeYear(numbers[0]))
        ymd.year = FullYear(numbers[0]);
      else
        ymd.day = numbers[0].value;
    } else if (numbers.size() == 2) {
      const bool year_first = LooksLikeYear(numbers[0]) && !LooksLikeYear(numbers[1]);
      ymd.year = FullYear(numbers[year_first ? 0 : 1]);
      ymd.day = numbers[year_first ? 1 : 0].value;
    } else {
      return std::nullopt;
    }
    if (valid(ymd)) return ymd;
    return std::nullopt;
  }

  const DateOrder order = OrderOf(facts);
  std::vector<Ymd> tries;
  if (numbers.size() == 3) {
    const Token &a = numbers[0], &b = numbers[1], &c = numbers[2];
    if (LooksLikeYear(a)) {
      tries.push_back({FullYear(a), b.value, c.value});
    } else {
      const Ymd month_first{FullYear(c), a.value, b.value};
      const Ymd day_first{FullYear(c), b.value, a.value};
      if (order == DateOrder::kYearMonthDay) tries.push_back({FullYear(a), b.value, c.value});
      tries.push_back(order == DateOrder::kDayMonthYear ? day_first : month_first);
      tries.push_back(order == DateOrder::kDayMonthYear ? month_first : day_first);
    }
  } else if (numbers.size() == 2) {
    const Token &a = numbers[0], &b = numbers[1];
    if (LooksLikeYear(a)) {
      tries.push_back({FullYear(a), b.value, 1});
    } else if (LooksLikeYear(b)) {
      tries.push_back({FullYear(b), a.value, 1});
    } else {
      const Ymd month_first{this_year, a.value, b.value};
      const Ymd day_first{this_year, b.value, a.value};
      tries.push_back(order == DateOrder::kDayMonthYear ? day_first : month_first);
      tries.push_back(order == DateOrder::kDayMonthYear ? month_first : day_first);
    }
  }
  for (const Ymd& ymd : tries)
    if (valid(ymd)) return ymd;
  return std::nullopt;
}

// Reads a time at tokens[i] (a number followed by ":" or by a marker) into seconds of the day
// and moves i past it; nullopt when it is no valid time.
std::optional<int> ReadTime(const std::vector<Token>& tokens, size_t& i) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    if (i >= tokens.size() || tokens[i].kind != TokenKind::kNumber || count == 3) return std::nullopt;
    parts[count++] = tokens[i++].value;
    if (i < tokens.size() && tokens[i].kind == TokenKind::kTimeSeparator) {
      ++i;
      continue;
    }
    break;
  }
  int hour = parts[0];
  if (i < tokens.size() && tokens[i].kind == TokenKind::kMarker) {
    if (hour > 12) return std::nullopt;
    if (hour == 12) hour = 0;
    if (tokens[i].value) hour += 12;
    ++i;
  } else if (count == 1) {
    return std::nullopt;  // a lone number is no time
  }
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return hour * 3600 + parts[1] * 60 + parts[2];
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date) {
  if (!st || !date) return FALSE;
  if (!IsValidDate(st->wYear, st->wMonth, st->wDay) || !IsValidTime(*st)) return FALSE;
  const int64_t day = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDayZero;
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
  if (!text) return DISP_E_TYPEMISMATCH;
  const LocaleFacts& facts = GetLocaleFacts(lcid);
  std::optional<std::vector<Token>> tokens = Tokenize(text, facts);
  if (!tokens) return DISP_E_TYPEMISMATCH;

  std::vector<Token> date_numbers;
  int month_name = 0;
  std::optional<int> seconds;
  for (size_t i = 0; i < tokens->size();) {
    const Token& token = (*tokens)[i];
    const bool starts_time =
        token.kind == TokenKind::kNumber && i + 1 < tokens->size() &&
        ((*tokens)[i + 1].kind == TokenKind::kTimeSeparator || (*tokens)[i + 1].kind == TokenKind::kMarker);
    if (starts_time) {
      if (seconds) return DISP_E_TYPEMISMATCH;
      seconds = ReadTime(*tokens, i);
      if (!seconds) return DISP_E_TYPEMISMATCH;
      continue;
    }
    switch (token.kind) {
      case TokenKind::kNumber:
        date_numbers.push_back(token);
        break;
      case TokenKind::kMonth:
        if (month_name) return DISP_E_TYPEMISMATCH;
        month_name = token.value;
        break;
      case TokenKind::kIgnored:
        break;
      case TokenKind::kTimeSeparator:
      case TokenKind::kMarker:
        return DISP_E_TYPEMISMATCH;
    }
    ++i;
  }

  int64_t day = 0;
  if (!date_numbers.empty() || month_name) {
    std::optional<Ymd> ymd = ResolveDate(date_numbers, month_name, facts);
    if (!ymd) return DISP_E_TYPEMISMATCH;
    day = DaysFromCivil(ymd->year, ymd->month, ymd->day) - kDayZero;
  } else if (!seconds) {
    return DISP_E_TYPEMISMATCH;
  }
  if (flags & VAR_TIMEVALUEONLY) day = 0;
  if (flags & VAR_DATEVALUEONLY) seconds.reset();
  *out = MakeDate(day, seconds.value_or(0));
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
  if (flags & VAR_DATEVALUEONLY) {
    write_date = true;
    write_time = false;
  } else if (flags & VAR_TIMEVALUEONLY) {
    write_date = false;
    write_time = true;
  }

  std::u16string text;
  if (write_date) text = FormatDate(facts, st, st.wDayOfWeek, facts.short_date);
  if (write_time) {
    if (!text.empty()) text += u' ';
    text += FormatTime(facts, 0, st, facts.time_format);
  }
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
