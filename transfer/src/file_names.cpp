#include "transfer/src/file_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "platform/com/bstr.h"
#include "platform/sys/text.h"

namespace zelvo::zimport {
namespace {

std::u16string Lower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

/// Where needle starts in text at or after from, ignoring ASCII case; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < needle.size() && same; ++i) same = LowerAscii(text[at + i]) == LowerAscii(needle[i]);
    if (same) return at;
  }
  return std::string_view::npos;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FindNoCase(a, b) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

/// Removes the first occurrence of what.
void RemoveFirst(std::string* value, std::string_view what) {
  const size_t at = FindNoCase(*value, what);
  if (at != std::string::npos) value->erase(at, what.size());
}

void ReplaceFirst(std::string* value, std::string_view what, std::string_view with) {
  const size_t at = FindNoCase(*value, what);
  if (at != std::string::npos) value->replace(at, what.size(), with);
}

/// Removes every "State=" parameter of an address: the parameter up to the next "&" or "#" (or
/// the end), with the separator after it ("&amp;" or "&"). A linear scan of the query.
void RemoveStateParameters(std::string* value) {
  size_t from = 0;
  while (true) {
    const size_t at = FindNoCase(*value, "State=", from);
    if (at == std::string::npos) return;
    // Only a parameter: at the start of the query or after a separator.
    const bool parameter = at == 0 || (*value)[at - 1] == '?' || (*value)[at - 1] == '&' || (*value)[at - 1] == ';';
    if (!parameter) {
      from = at + 1;
      continue;
    }
    size_t end = at;
    while (end < value->size() && (*value)[end] != '&' && (*value)[end] != '#') ++end;
    if (FindNoCase(std::string_view(*value).substr(end), "&amp;") == 0) {
      end += 5;
    } else if (end < value->size() && (*value)[end] == '&') {
      ++end;
    }
    value->erase(at, end - at);
    from = at;
  }
}

struct Attribute {
  size_t name_begin;
  size_t value_begin;  // the value's first character (after an opening quote)
  size_t value_end;    // one past its last character
  size_t end;          // one past the attribute (its closing quote included)
  std::string_view name;
};

/// The attributes of the tag text [begin, end) of html.
std::vector<Attribute> AttributesOf(const std::string& html, size_t begin, size_t end) {
  std::vector<Attribute> attributes;
  size_t at = begin;
  while (at < end) {
    while (at < end && (IsBlank(html[at]) || !IsNameChar(html[at]))) {
      // Quoted text outside an attribute value is passed over whole.
      if (html[at] == '"' || html[at] == '\'') {
        const size_t close = html.find(html[at], at + 1);
        at = close == std::string::npos || close >= end ? end : close + 1;
      } else {
        ++at;
      }
    }
    if (at >= end) break;
    Attribute attribute{};
    attribute.name_begin = at;
    while (at < end && IsNameChar(html[at])) ++at;
    attribute.name = std::string_view(html).substr(attribute.name_begin, at - attribute.name_begin);
    size_t next = at;
    while (next < end && IsBlank(html[next])) ++next;
    if (next >= end || html[next] != '=') continue;
    ++next;
    while (next < end && IsBlank(html[next])) ++next;
    if (next >= end) break;
    if (html[next] == '"' || html[next] == '\'') {
      const size_t close = html.find(html[next], next + 1);
      attribute.value_begin = next + 1;
      attribute.value_end = close == std::string::npos || close >= end ? end : close;
      attribute.end = std::min(end, attribute.value_end + 1);
    } else {
      attribute.value_begin = next;
      size_t stop = next;
      while (stop < end && !IsBlank(html[stop]) && html[stop] != '>') ++stop;
      attribute.value_end = stop;
      attribute.end = stop;
    }
    attributes.push_back(attribute);
    at = attribute.end;
  }
  return attributes;
}

/// Writes value over [begin, end) of html, blanks after it.
void Overwrite(std::string* html, size_t begin, size_t end, const std::string& value) {
  const size_t n = std::min(value.size(), end - begin);
  html->replace(begin, n, value, 0, n);
  std::fill(html->begin() + static_cast<std::ptrdiff_t>(begin + n), html->begin() + static_cast<std::ptrdiff_t>(end),
            ' ');
}

}  // namespace

ImportName SplitImportName(std::u16string_view file_name) {
  ImportName split;
  const size_t last = file_name.rfind(u'.');
  if (last == std::u16string_view::npos || last == 0) {
    split.stem = split.stem_without_class = std::u16string(file_name);
    return split;
  }
  split.stem = std::u16string(file_name.substr(0, last));
  split.stem_without_class = split.stem;
  split.format_key = Lower(file_name.substr(last));
  if (split.format_key == u".html") split.format_key = u".htm";
  const size_t before = file_name.rfind(u'.', last - 1);
  if (before != std::u16string_view::npos && before > 0 && last - before < 16) {
    split.class_key = Lower(file_name.substr(before, last - before));
    split.stem_without_class = std::u16string(file_name.substr(0, before));
  }
  return split;
}

namespace {

/// name with "/", "\\", control characters and NUL replaced by "_"; UTF-8.
std::string ReplaceUnsafe(std::u16string_view name) {
  std::u16string safe(name);
  for (char16_t& c : safe) {
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') c = u'_';
  }
  return Utf16ToUtf8(safe);
}

/// The longest head of text, at most bytes long, that ends at a character boundary of UTF-8.
std::string_view Head(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

/// The name of record (UTF-16) and its keys; false when the name cannot be read.
bool NameAndKeys(const ZPERSIST* record, std::u16string* name, std::u16string* keys) {
  if (!record || record->NameLen % 2 != 0) return false;
  name->assign(record->NameLen / 2, u'\0');
  if (record->NameLen) memcpy(name->data(), ZPersistGetPart(record, ZPart::kName), record->NameLen);
  keys->clear();
  if (!InlineIsEqualZID(record->Class, ZKEY_FLD)) {
    *keys = Utf8ToUtf16(KeyText(record->Class));
    if (!InlineIsEqualZID_NULL(record->Format)) *keys += Utf8ToUtf16(KeyText(record->Format));
  }
  return true;
}

/// target without its trailing "/" (the root keeps it), then "/".
std::string FolderPrefix(std::string_view target) {
  std::string result(target);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  result += '/';
  return result;
}

}  // namespace

std::string SafeFileName(std::u16string_view name) {
  std::string safe = ReplaceUnsafe(name);
  if (safe.empty() || safe == "." || safe == "..") safe = "_";
  return safe;
}

std::string FitFileName(std::string_view stem, std::string_view suffix, std::string_view extension) {
  // The stem keeps room for one character at least: an extension longer than that is cut.
  const size_t kept = std::min(kMaxFileNameBytes, suffix.size() + 4);
  const std::string_view tail = Head(extension, kMaxFileNameBytes - std::min(kMaxFileNameBytes, kept));
  const size_t room = kMaxFileNameBytes - std::min(kMaxFileNameBytes, suffix.size() + tail.size());
  // A name that alone would be "", "." or ".." is "_" before any suffix: "_~2", not "..~2".
  const bool bare = tail.empty() && (stem.empty() || stem == "." || stem == "..");
  std::string name(bare ? std::string_view("_") : Head(stem, room));
  name += Head(suffix, kMaxFileNameBytes - name.size());
  name += tail;
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

std::string KeyText(const ZID& id) {
  if (ZIdIsKey(id)) {
    const char* bytes = reinterpret_cast<const char*>(&id);
    return std::string(bytes, strnlen(bytes, sizeof(ZID)));
  }
  Bstr text;
  if (FAILED(ZIdToText(id, text.Out(), false))) return {};
  return Utf16ToUtf8(text.View());
}

bool ExportPathOf(std::string_view target, const ZPERSIST* record, std::string* path) {
  std::u16string name;
  std::u16string keys;
  if (!NameAndKeys(record, &name, &keys)) return false;
  *path = FolderPrefix(target) + FitFileName(ReplaceUnsafe(name), "", ReplaceUnsafe(keys));
  return true;
}

bool ExportNames::PathOf(std::string_view target, const ZPERSIST* record, std::string* path) {
  std::u16string name;
  std::u16string keys;
  if (!NameAndKeys(record, &name, &keys)) return false;
  std::string key(target);
  key += '\0';
  key.append(reinterpret_cast<const char*>(&record->Id), sizeof(ZID));
  key.append(reinterpret_cast<const char*>(&record->Class), sizeof(ZID));
  key.append(reinterpret_cast<const char*>(&record->Format), sizeof(ZID));
  key.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
  if (const auto given = given_.find(key); given != given_.end()) {
    *path = given->second;
    return true;
  }
  const std::string folder = FolderPrefix(target);
  const std::string stem = ReplaceUnsafe(name);
  const std::string extension = ReplaceUnsafe(keys);
  std::string made = folder + FitFileName(stem, "", extension);
  // Each number tried is either free or taken by one of the paths given: the search ends
  // within as many tries as there are paths.
  for (size_t n = 2; used_.count(made); ++n) made = folder + FitFileName(stem, "~" + std::to_string(n), extension);
  used_.insert(made);
  given_.emplace(std::move(key), made);
  *path = std::move(made);
  return true;
}

void CleanPortalLinks(std::string* html, std::string_view portal) {
  size_t at = 0;
  while (at < html->size()) {
    const size_t open = html->find('<', at);
    if (open == std::string::npos) return;
    size_t name_begin = open + 1;
    while (name_begin < html->size() && IsBlank((*html)[name_begin])) ++name_begin;
    size_t name_end = name_begin;
    while (name_end < html->size() && std::isalnum(static_cast<unsigned char>((*html)[name_end]))) ++name_end;
    const size_t close = html->find('>', name_end);
    if (close == std::string::npos) return;
    at = open + 1;
    if (name_end == name_begin || (!IsBlank((*html)[name_end]) && (*html)[name_end] != '>')) continue;
    const std::string_view tag = std::string_view(*html).substr(name_begin, name_end - name_begin);
    const bool image = EqualNoCase(tag, "img");
    const bool anchor = EqualNoCase(tag, "a");
    if (!image && !anchor) continue;
    for (const Attribute& attribute : AttributesOf(*html, name_end, close)) {
      if (image && (EqualNoCase(attribute.name, "width") || EqualNoCase(attribute.name, "height"))) {
        std::fill(html->begin() + static_cast<std::ptrdiff_t>(attribute.name_begin),
                  html->begin() + static_cast<std::ptrdiff_t>(attribute.end), ' ');
        continue;
      }
      if (!EqualNoCase(attribute.name, image ? "src" : "href")) continue;
      std::string value = html->substr(attribute.value_begin, attribute.value_end - attribute.value_begin);
      if (!portal.empty() && (anchor || (FindNoCase(value, portal) != std::string::npos &&
                                          FindNoCase(value, "lumeron.dll") != std::string::npos))) {
        RemoveFirst(&value, portal);
      }
      RemoveStateParameters(&value);
      if (image) {
        ReplaceFirst(&value, "lumeron.dll%3f", "lumeron.dll?");
      } else {
        ReplaceFirst(&value, "diagram.zht%3f", "diagram.zht?");
      }
      Overwrite(html, attribute.value_begin, attribute.value_end, value);
    }
    at = close + 1;
  }
}

}  // namespace zelvo::zimport
