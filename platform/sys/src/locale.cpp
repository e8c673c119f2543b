#include "platform/sys/locale.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/collation_key.h"
#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"

namespace {

constexpr LCID kEnUs = 0x0409;
constexpr LCID kEnGb = 0x0809;
constexpr LCID kEsEs = 0x0C0A;
constexpr LCID kEsEsTraditional = 0x040A;
constexpr LCID kEsMx = 0x080A;
constexpr LCID kEsAr = 0x2C0A;

constexpr WORD kLangEnglish = 0x09;
constexpr WORD kLangSpanish = 0x0A;

// The names a locale writes dates with.
struct LocaleNames {
  const char16_t* months[12];
  const char16_t* abbreviated_months[12];
  const char16_t* days[7];
  const char16_t* abbreviated_days[7];
  const char16_t* true_name;
  const char16_t* false_name;
};

constexpr LocaleNames kEnglishNames = {
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
     u"October", u"November", u"December"},
    {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
    {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"},
    {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
    u"True",
    u"False",
};

constexpr LocaleNames kSpanishNames = {
    {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre",
     u"octubre", u"noviembre", u"diciembre"},
    {u"ene", u"feb", u"mar", u"abr", u"may", u"jun", u"jul", u"ago", u"sep", u"oct", u"nov", u"dic"},
    {u"domingo", u"lunes", u"martes", u"mi\u00e9rcoles", u"jueves", u"viernes", u"s\u00e1bado"},
    {u"dom", u"lun", u"mar", u"mi\u00e9", u"jue", u"vie", u"s\u00e1b"},
    u"Verdadero",
    u"Falso",
};

constexpr LocaleFacts MakeFacts(LCID lcid, const char* name, char16_t decimal, char16_t thousands,
                                const char16_t* short_date, const char16_t* long_date,
                                const char16_t* time_format, const char16_t* am, const char16_t* pm,
                                const LocaleNames& names) {
  LocaleFacts facts{};
  facts.lcid = lcid;
  facts.name = name;
  facts.decimal_separator = decimal;
  facts.thousands_separator = thousands;
  facts.date_separator = u'/';
  facts.time_separator = u':';
  facts.short_date = short_date;
  facts.long_date = long_date;
  facts.time_format = time_format;
  facts.am = am;
  facts.pm = pm;
  for (int i = 0; i < 12; ++i) {
    facts.month_names[i] = names.months[i];
    facts.abbreviated_month_names[i] = names.abbreviated_months[i];
  }
  for (int i = 0; i < 7; ++i) {
    facts.day_names[i] = names.days[i];
    facts.abbreviated_day_names[i] = names.abbreviated_days[i];
  }
  facts.true_name = names.true_name;
  facts.false_name = names.false_name;
  return facts;
}

// The platform's own values for each locale (regional settings without user overrides).
// The first row answers for every locale not in the table.
constexpr LocaleFacts kLocales[] = {
    MakeFacts(kEnUs, "en-US", u'.', u',', u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"AM", u"PM",
              kEnglishNames),
    MakeFacts(kEnGb, "en-GB", u'.', u',', u"dd/MM/yyyy", u"dd MMMM yyyy", u"HH:mm:ss", u"AM", u"PM",
              kEnglishNames),
    MakeFacts(kEsEs, "es-ES", u',', u'.', u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"a.m.",
              u"p.m.", kSpanishNames),
    MakeFacts(kEsMx, "es-MX", u'.', u',', u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"hh:mm:ss tt",
              u"a.m.", u"p.m.", kSpanishNames),
    MakeFacts(kEsAr, "es-AR", u',', u'.', u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"hh:mm:ss tt",
              u"a.m.", u"p.m.", kSpanishNames),
};

struct LocaleName {
  std::string_view language;
  std::string_view country;
  LCID lcid;
};

constexpr LocaleName kLocaleNames[] = {
    {"en", "US", kEnUs}, {"en", "GB", kEnGb}, {"es", "ES", kEsEs}, {"es", "MX", kEsMx}, {"es", "AR", kEsAr},
};

// "ll_CC[.codeset][@modifier]" to an LCID; a bare language takes its main country.
LCID LcidFromPosixName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  size_t dash = name.find_first_of("_-");
  std::string_view language = name.substr(0, dash);
  std::string_view country = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
  auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  for (const LocaleName& known : kLocaleNames) {
    if (!same(language, known.language)) continue;
    if (country.empty() || same(country, known.country)) return known.lcid;
  }
  return kEnUs;
}

// The locale the first of the environment's variables that is set names.
LCID LcidFromEnvironment(std::initializer_list<const char*> variables) {
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value && *value) return LcidFromPosixName(value);
  }
  return kEnUs;
}

LCID ProcessLcid() {
  return LcidFromEnvironment({"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"});
}

const LocaleFacts* FindFacts(LCID lcid) {
  LANGID language = LANGIDFROMLCID(lcid);
  if (language == kEsEsTraditional) language = kEsEs;
  // A neutral language (sublanguage 0) answers its main country.
  if (language == kLangEnglish) language = kEnUs;
  if (language == kLangSpanish) language = kEsEs;
  for (const LocaleFacts& facts : kLocales)
    if (facts.lcid == language) return &facts;
  return nullptr;
}

std::u16string Ascii16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

// Collators are configured once per locale and flag set and then only read, which ICU
// allows from several threads at once.
struct CollatorClose {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};

const UCollator* CollatorFor(const LocaleFacts& facts, DWORD flags) {
  static std::mutex mutex;
  static std::map<uint64_t, std::unique_ptr<UCollator, CollatorClose>> cache;
  const uint64_t key = (static_cast<uint64_t>(facts.lcid) << 32) | flags;
  // Collators live as long as the process: the last one this thread used is found without
  // the lock, as comparisons of one sort come one after another.
  thread_local uint64_t last_key = ~uint64_t{0};
  thread_local const UCollator* last = nullptr;
  if (last && key == last_key) return last;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(key);
  if (found != cache.end()) {
    last_key = key;
    last = found->second.get();
    return last;
  }

  std::string icu_name(facts.name);
  std::replace(icu_name.begin(), icu_name.end(), '-', '_');
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, CollatorClose> collator(ucol_open(icu_name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;

  // Accents are the secondary level and case the tertiary one. Ignoring accents while keeping
  // case needs ICU's separate case level.
  const bool ignore_case = flags & (NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH);
  const bool ignore_accents = flags & NORM_IGNORENONSPACE;
  UColAttributeValue strength = ignore_accents ? UCOL_PRIMARY : ignore_case ? UCOL_SECONDARY : UCOL_TERTIARY;
  ucol_setStrength(collator.get(), strength);
  if (ignore_accents && !(flags & NORM_IGNORECASE))
    ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
  if (flags & NORM_IGNORESYMBOLS) {
    // Spaces, punctuation, symbols and currency signs weigh nothing at the levels compared.
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
    ucol_setMaxVariable(collator.get(), UCOL_REORDER_CODE_CURRENCY, &status);
  }
  if (U_FAILURE(status)) return nullptr;
  const UCollator* result = collator.get();
  cache.emplace(key, std::move(collator));
  last_key = key;
  last = result;
  return result;
}

int ToCstr(UCollationResult result) {
  switch (result) {
    case UCOL_LESS:
      return CSTR_LESS_THAN;
    case UCOL_EQUAL:
      return CSTR_EQUAL;
    case UCOL_GREATER:
      return CSTR_GREATER_THAN;
  }
  return CSTR_EQUAL;
}

// The word sort (the default without SORT_STRINGSORT) passes over hyphens and apostrophes, so
// that "co-op" files beside "coop". They weigh only after everything else has tied, by where
// they stand, and a text without them comes first.
bool IsWordSortIgnorable(char16_t c) {
  return c == u'-' || c == u'\'' || c == 0x2019;
}

struct WordSortText {
  std::u16string letters;
  std::vector<std::pair<size_t, char16_t>> specials;  // position in the text, character
};

WordSortText SplitForWordSort(std::u16string_view text) {
  WordSortText out;
  out.letters.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsWordSortIgnorable(text[i]))
      out.specials.emplace_back(i, text[i]);
    else
      out.letters += text[i];
  }
  return out;
}

}  // namespace

LCID GetUserDefaultLCID() {
  return ProcessLcid();
}

LCID GetSystemDefaultLCID() {
  return ProcessLcid();
}

LANGID GetUserDefaultUILanguage() {
  return LANGIDFROMLCID(LcidFromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

LCID ResolveLcid(LCID lcid) {
  switch (lcid) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
      return GetUserDefaultLCID();
    case LOCALE_SYSTEM_DEFAULT:
      return GetSystemDefaultLCID();
    case LOCALE_INVARIANT:
      return kEnUs;
    default:
      return lcid;
  }
}

const LocaleFacts& GetLocaleFacts(LCID lcid) {
  const LocaleFacts* facts = FindFacts(ResolveLcid(lcid));
  return facts ? *facts : kLocales[0];
}

int GetLocaleInfo(LCID lcid, LCTYPE type, LPWSTR data, int size) {
  if (size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleFacts& facts = GetLocaleFacts(lcid);
  switch (type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    case LOCALE_SDECIMAL:
      return CopyTextOut(std::u16string_view(&facts.decimal_separator, 1), data, size);
    case LOCALE_STHOUSAND:
      return CopyTextOut(std::u16string_view(&facts.thousands_separator, 1), data, size);
    case LOCALE_SDATE:
      return CopyTextOut(std::u16string_view(&facts.date_separator, 1), data, size);
    case LOCALE_STIME:
      return CopyTextOut(std::u16string_view(&facts.time_separator, 1), data, size);
    case LOCALE_SSHORTDATE:
      return CopyTextOut(facts.short_date, data, size);
    case LOCALE_SLONGDATE:
      return CopyTextOut(facts.long_date, data, size);
    case LOCALE_STIMEFORMAT:
      return CopyTextOut(facts.time_format, data, size);
    case LOCALE_S1159:
      return CopyTextOut(facts.am, data, size);
    case LOCALE_S2359:
      return CopyTextOut(facts.pm, data, size);
    case LOCALE_ILANGUAGE: {
      static constexpr char kHex[] = "0123456789abcdef";
      const WORD language = LANGIDFROMLCID(facts.lcid);
      char16_t text[4];
      for (int i = 0; i < 4; ++i) text[i] = kHex[(language >> (12 - 4 * i)) & 0xF];
      return CopyTextOut(std::u16string_view(text, 4), data, size);
    }
    case LOCALE_SNAME:
      return CopyTextOut(Ascii16(facts.name), data, size);
    case LOCALE_IDEFAULTANSICODEPAGE:
      return CopyTextOut(u"1252", data, size);
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
}

namespace {

std::string MakeCollationSortKey(LCID lcid, DWORD flags, std::u16string_view text);

/// Appends the ICU sort key of text (without its terminating zero byte, which ends it).
void AppendIcuKey(const UCollator* collator, std::u16string_view text, std::string* key) {
  uint8_t small[256];
  const int32_t needed =
      ucol_getSortKey(collator, text.data(), static_cast<int32_t>(text.size()), small, sizeof small);
  if (needed <= static_cast<int32_t>(sizeof small)) {
    key->append(reinterpret_cast<const char*>(small), static_cast<size_t>(needed));
    return;
  }
  std::string large(static_cast<size_t>(needed), '\0');
  ucol_getSortKey(collator, text.data(), static_cast<int32_t>(text.size()),
                  reinterpret_cast<uint8_t*>(large.data()), needed);
  key->append(large);
}

// The keys of the texts keyed last on this thread. Callers key the same few texts over and
// over (the names of a query's parameters each time its document is read, the keys of a
// diagram's objects), and making a key costs far more than finding it again: a small table
// per thread (two texts a set, chosen by the hash of the text) remembers short texts with
// their keys.
class RecentSortKeys {
 public:
  static constexpr size_t kMaxText = 48;

  /// The remembered key of text, or null.
  const std::string* Find(LCID lcid, DWORD flags, std::u16string_view text) {
    if (entries_.empty()) return nullptr;
    Entry* set = &entries_[Set(lcid, flags, text) * kWays];
    for (size_t way = 0; way < kWays; ++way) {
      const Entry& entry = set[way];
      if (entry.lcid == lcid && entry.flags == flags && !entry.key.empty() && entry.text == text)
        return &entry.key;
    }
    return nullptr;
  }
  /// Remembers the key in place of the older of the two texts of its set.
  void Remember(LCID lcid, DWORD flags, std::u16string_view text, const std::string& key) {
    if (text.size() > kMaxText || key.empty()) return;
    if (entries_.empty()) entries_.resize(kSets * kWays);
    Entry* set = &entries_[Set(lcid, flags, text) * kWays];
    std::swap(set[0], set[1]);
    Entry& entry = set[0];
    entry.lcid = lcid;
    entry.flags = flags;
    entry.text.assign(text);
    entry.key = key;
  }

 private:
  static constexpr size_t kSets = 512, kWays = 2;
  struct Entry {
    LCID lcid = 0;
    DWORD flags = 0;
    std::u16string text;
    std::string key;
  };
  static size_t Set(LCID lcid, DWORD flags, std::u16string_view text) {
    uint64_t hash = 0xCBF29CE484222325ull ^ lcid ^ (uint64_t{flags} << 32);
    for (char16_t c : text) hash = (hash ^ c) * 0x100000001B3ull;
    return static_cast<size_t>(hash ^ (hash >> 29)) & (kSets - 1);
  }
  // Made on first use (a table per thread that never keys a text costs nothing).
  std::vector<Entry> entries_;
};

}  // namespace

std::string CollationSortKey(LCID lcid, DWORD flags, std::u16string_view text) {
  thread_local RecentSortKeys recent;
  const LCID resolved = GetLocaleFacts(lcid).lcid;
  if (text.size() <= RecentSortKeys::kMaxText) {
    if (const std::string* key = recent.Find(resolved, flags, text)) return *key;
  }
  std::string key = MakeCollationSortKey(resolved, flags, text);
  recent.Remember(resolved, flags, text, key);
  return key;
}

namespace {

std::string MakeCollationSortKey(LCID lcid, DWORD flags, std::u16string_view text) {
  constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT |
                                NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return {};
  }
  const UCollator* collator = CollatorFor(GetLocaleFacts(lcid), flags & ~SORT_STRINGSORT);
  if (!collator) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  std::string key;
  // A text without hyphens or apostrophes is its own letters (as in CompareString).
  if ((flags & SORT_STRINGSORT) || std::none_of(text.begin(), text.end(), IsWordSortIgnorable)) {
    AppendIcuKey(collator, text, &key);
    return key;
  }
  // As CompareString: the letters first (their ICU key ends with a zero byte, so a shorter key
  // that is a prefix sorts first), then the hyphens and apostrophes as fixed-width big-endian
  // (position, character) pairs, which byte order compares as the pairs compare.
  const WordSortText words = SplitForWordSort(text);
  AppendIcuKey(collator, words.letters, &key);
  if (flags & NORM_IGNORESYMBOLS) return key;
  for (const auto& [position, character] : words.specials) {
    for (int shift = 56; shift >= 0; shift -= 8)
      key.push_back(static_cast<char>((uint64_t{position} >> shift) & 0xFF));
    key.push_back(static_cast<char>(character >> 8));
    key.push_back(static_cast<char>(character & 0xFF));
  }
  return key;
}

}  // namespace

int CompareString(LCID lcid, DWORD flags, LPCWSTR a, int a_len, LPCWSTR b, int b_len) {
  if (!a || !b || a_len < -1 || b_len < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT |
                                NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const UCollator* collator = CollatorFor(GetLocaleFacts(lcid), flags & ~SORT_STRINGSORT);
  if (!collator) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::u16string_view left = a_len == -1 ? std::u16string_view(a) : std::u16string_view(a, a_len);
  std::u16string_view right = b_len == -1 ? std::u16string_view(b) : std::u16string_view(b, b_len);
  if (!(flags & SORT_STRINGSORT)) {
    // Texts without hyphens or apostrophes are their own letters: they compare as they stand.
    if (std::none_of(left.begin(), left.end(), IsWordSortIgnorable) &&
        std::none_of(right.begin(), right.end(), IsWordSortIgnorable)) {
      return ToCstr(ucol_strcoll(collator, left.data(), static_cast<int32_t>(left.size()), right.data(),
                                 static_cast<int32_t>(right.size())));
    }
    const WordSortText left_words = SplitForWordSort(left);
    const WordSortText right_words = SplitForWordSort(right);
    UCollationResult words =
        ucol_strcoll(collator, left_words.letters.data(), static_cast<int32_t>(left_words.letters.size()),
                     right_words.letters.data(), static_cast<int32_t>(right_words.letters.size()));
    if (words != UCOL_EQUAL) return ToCstr(words);
    if ((flags & NORM_IGNORESYMBOLS) || left_words.specials == right_words.specials) return CSTR_EQUAL;
    return left_words.specials < right_words.specials ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return ToCstr(ucol_strcoll(collator, left.data(), static_cast<int32_t>(left.size()), right.data(),
                             static_cast<int32_t>(right.size())));
}
