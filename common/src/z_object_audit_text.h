// The grammar of an object's audit text and the comparison of audit entries, apart from the
// audit object so that they can be tested on their own.
//
// The text is pairs: a key, "=", a value, and a separator after the value. The separator is
// ";" until a pair whose key is "Separator" (without regard to case) makes its value the
// separator (that pair is not stored). A key runs to the first "=" that is not its own first
// character; the character right after "=" always belongs to the value, so a value that is
// not the last of the text is never empty, and the separator is looked for from the next
// character on (only where it fits inside the text). A value the text ends without a
// separator runs to the end and is kept; a last key without "=" is no pair and is dropped.
// An entry is a run of pairs; a new entry begins wherever the key that began the first entry
// (compared without regard to case) comes again.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/zcommon/zproperties.h"
#include "platform/com/com_ptr.h"

struct AuditPair {
  std::string_view key;
  std::string_view value;
};
using AuditEntryPairs = std::vector<AuditPair>;

/// True when a and b are equal without regard to the case of the ASCII letters.
inline bool AuditKeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

/// The entries of an audit text, each the list of its pairs in text order. The views point
/// into text.
inline std::vector<AuditEntryPairs> SplitAuditText(std::string_view text) {
  std::vector<AuditEntryPairs> entries;
  entries.reserve(text.size() / 100 + 1);
  std::string separator = ";";
  std::string_view first_key;
  bool have_first_key = false;
  bool have_entry = false;
  AuditEntryPairs current;
  size_t position = 0;
  const size_t n = text.size();
  while (position < n) {
    const size_t key_start = position;
    const size_t equals = text.find('=', key_start + 1);
    if (equals == std::string_view::npos) break;
    const size_t value_start = equals + 1;
    size_t value_end = n;
    size_t next = n;
    if (value_start < n) {
      const size_t found = text.find(separator, value_start + 1);
      if (found != std::string_view::npos) {
        value_end = found;
        next = found + separator.size();
      }
    }
    const std::string_view key = text.substr(key_start, equals - key_start);
    const std::string_view value = text.substr(value_start, value_end - value_start);
    position = next;
    if (AuditKeyEquals(key, "Separator")) {
      if (!value.empty()) separator.assign(value);
      continue;
    }
    if (have_first_key && AuditKeyEquals(key, first_key) && have_entry) {
      entries.push_back(std::move(current));
      current.clear();
      have_entry = false;
    }
    current.push_back({key, value});
    have_entry = true;
    if (!have_first_key) {
      first_key = key;
      have_first_key = true;
    }
  }
  if (have_entry) entries.push_back(std::move(current));
  return entries;
}

/// What FilterDuplicateAuditEntries compares of an entry: its names and value texts in the
/// bag's order, "DateTime" (any case) left out.
using AuditEntryKey = std::vector<std::pair<std::u16string, std::u16string>>;

inline HRESULT AuditComparisonKey(IZProperties* entry, AuditEntryKey* key) {
  key->clear();
  ComPtr<IEnumVARIANT> names;
  HRESULT hr = entry->GetEnum(names.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    Variant name;
    ULONG fetched = 0;
    hr = names->Next(1, name.Out(), &fetched);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || fetched != 1) break;
    hr = name.ChangeType(VT_BSTR, LOCALE_USER_DEFAULT);
    if (FAILED(hr)) return hr;
    std::u16string text(name.bstrVal ? std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal))
                                     : std::u16string_view());
    if (text.size() == 8) {
      std::u16string lower = text;
      for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (lower == u"datetime") continue;
    }
    Variant value;
    hr = entry->get_Property(name.bstrVal, value.Out());
    if (FAILED(hr)) return hr;
    hr = value.ChangeType(VT_BSTR, LOCALE_USER_DEFAULT);
    if (FAILED(hr)) return hr;
    key->emplace_back(std::move(text), value.bstrVal
                                           ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal))
                                           : std::u16string());
  }
  return S_OK;
}

/// Removes every entry equal to the one right after it (AuditComparisonKey, case counting),
/// so that of a run of entries that differ only in their DateTime the last remains. One pass,
/// each entry compared once with the next. The first failure is returned; entries removed
/// before it stay removed.
inline HRESULT FilterDuplicateAuditEntries(std::vector<ComPtr<IZProperties>>* entries) {
  const size_t n = entries->size();
  if (n < 2) return S_OK;
  AuditEntryKey current;
  HRESULT hr = AuditComparisonKey((*entries)[0].Get(), &current);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZProperties>> kept;
  kept.reserve(n);
  for (size_t i = 1; i < n; ++i) {
    AuditEntryKey next;
    hr = AuditComparisonKey((*entries)[i].Get(), &next);
    if (FAILED(hr)) {
      // Entry i - 1 is not decided yet: it stays, with everything after it.
      kept.insert(kept.end(), entries->begin() + static_cast<std::ptrdiff_t>(i - 1), entries->end());
      entries->swap(kept);
      return hr;
    }
    // An entry equal to the next one goes; the next one is compared with what follows.
    if (next != current) kept.push_back((*entries)[i - 1]);
    current = std::move(next);
  }
  kept.push_back(entries->back());
  entries->swap(kept);
  return S_OK;
}
