/*
 * Holds full-text search criteria as plain strings, object references and maps keyed by type, and
 * turns them into server requests. The four word lists are the shared state: the one-line query is
 * split into them and composed from them, and the select list is written from three of them.
 * Nothing goes to the server when a criterion is set; each count or search builds a fresh property
 * bag from the criteria as they then stand. A search passes the returned record buffer to an
 * enumerator, and the factory loads the resulting objects from that.
 */
#include "kbclient/src/search.h"

#include <vector>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/variant.h"

namespace zelvo::zio {

namespace {

// A null BSTR reads as empty text. The view borrows the string's memory, so it must not outlive
// the BSTR.
std::u16string_view View(const BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : u"";
}

bool IsSeparator(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

/// The words of a list: cut at blanks, tabs and line ends, empty words skipped.
std::vector<std::u16string_view> WordsOf(std::u16string_view text) {
  std::vector<std::u16string_view> words;
  size_t start = 0;
  // The loop runs one step past the last character so that a word ending the text is cut as well;
  // the size test comes first so that text[i] is not read there. The words are views into text and
  // last only as long as it does.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSeparator(text[i])) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

std::u16string Join(const std::vector<std::u16string_view>& words, std::u16string_view separator) {
  std::u16string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) joined += separator;
    joined += words[i];
  }
  return joined;
}

void AppendWord(std::u16string* list, std::u16string_view word) {
  if (!list->empty()) *list += u' ';
  *list += word;
}

bool IsOr(std::u16string_view token) {
  return token.size() == 2 && (token[0] == u'O' || token[0] == u'o') &&
         (token[1] == u'R' || token[1] == u'r');
}

/// A select-list entry: " word ", or " wor" for "wor*".
void AppendSelectWord(std::u16string* out, std::u16string_view word) {
  if (!out->empty()) *out += u',';
  *out += u' ';
  if (word.back() == u'*') {
    *out += word.substr(0, word.size() - 1);
  } else {
    *out += word;
    *out += u' ';
  }
}

HRESULT Put(IZProperties* bag, std::u16string_view name, Variant value) {
  return bag->put_Property(Bstr(name).Get(), value);
}

/// The identifier texts of the collection's objects in collection order, joined with ";".
HRESULT IdList(IZObjects* objects, std::u16string* out) {
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    if (!object) return E_UNEXPECTED;
    Bstr id;
    hr = object->GetString(ZMASK_ID, id.Out());
    if (FAILED(hr)) return hr;
    if (i) *out += u';';
    *out += View(id.Get());
  }
  return S_OK;
}

// The property name is the prefix followed by the type: prefix "From" and type "X" give "FromX".
// The first failure stops the writing, with earlier dates already in the bag.
HRESULT PutDates(IZProperties* bag, std::u16string_view prefix, const std::map<std::u16string, DATE>& dates) {
  for (const auto& [type, date] : dates) {
    Bstr text;
    HRESULT hr = ZDateToText(date, text.Out());
    if (FAILED(hr)) return hr;
    hr = Put(bag, std::u16string(prefix) + type, Variant(text.Get()));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT CZSearch::Make(IZObjectFactory* factory, const CZServerAccess& access, IZSearch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!factory) return E_INVALIDARG;
  ComPtr<CZSearch> search;
  HRESULT hr = Create(&search);
  if (FAILED(hr)) return hr;
  hr = search->access_.SetConnection(access.connection(), access.state());
  if (FAILED(hr)) return hr;
  search->factory_ = ComPtr<IZObjectFactory>(factory);
  *out = search.Detach();
  return S_OK;
}

// Empty text goes out as a null BSTR with S_OK, so a null result alone does not mean failure.
// Otherwise the caller owns the new string.
HRESULT CZSearch::Out(const std::u16string& text, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (text.empty()) return S_OK;
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZSearch::In(BSTR text, std::u16string* stored) {
  *stored = View(text);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The word criteria as one expression

HRESULT CZSearch::get_BooleanQuery(BSTR* value) {
  if (!value) return E_POINTER;
  std::u16string query = all_words_;
  if (const auto any = WordsOf(any_words_); !any.empty()) {
    if (!query.empty()) query += u' ';
    query += Join(any, u" OR ");
  }
  if (!exact_phrase_.empty()) {
    if (!query.empty()) query += u' ';
    query += u'"' + exact_phrase_ + u'"';
  }
  if (const auto none = WordsOf(not_words_); !none.empty()) query += u" -" + Join(none, u" -");
  return Out(query, value);
}

HRESULT CZSearch::put_BooleanQuery(BSTR value) {
  const std::u16string_view text = View(value);
  std::u16string all, any, phrases, none;
  // The last plain word waits here because only the next token tells where it belongs: after OR
  // both words go to the any-words, otherwise it goes to the all-words. In "a b OR c OR d", b
  // pushes a to the all-words, c sends b and c to the any-words, and d follows them through
  // in_or_run.
  std::u16string held;
  bool or_mark = false;
  // Set after an OR pair went to the any-words, so that a run "a OR b OR c" keeps c there too
  // instead of leaving it to the all-words.
  bool in_or_run = false;

  auto take = [&](std::u16string_view token) {
    bool is_not = false, is_phrase = false;
    // The minus is removed before the quotation mark is looked for, so a token carrying both is
    // filed under the not-words.
    if (!token.empty() && token.front() == u'-') {
      is_not = true;
      token.remove_prefix(1);
    }
    if (!token.empty() && token.front() == u'"') {
      is_phrase = true;
      token.remove_prefix(1);
      // Only a closing quotation mark goes: a phrase left open at the end keeps its last letter.
      if (!token.empty() && token.back() == u'"') token.remove_suffix(1);
    }
    // A lone minus or quotation mark has nothing left by now and is dropped.
    if (token.empty()) return;
    // Only a bare OR is an operator; a quoted or negated one is kept as a word.
    if (!is_not && !is_phrase && IsOr(token)) {
      or_mark = true;
      return;
    }
    if (is_not) return AppendWord(&none, token);
    if (is_phrase) return AppendWord(&phrases, token);
    if (held.empty()) {
      // Nothing is held right after a pair was filed, so a further OR continues that run and its
      // word joins the any-words directly.
      if (or_mark && in_or_run) {
        AppendWord(&any, token);
        or_mark = false;
        return;
      }
      held = token;
      in_or_run = false;
      return;
    }
    if (or_mark) {
      AppendWord(&any, held);
      AppendWord(&any, token);
      held.clear();
      or_mark = false;
      in_or_run = true;
      return;
    }
    AppendWord(&all, held);
    held = token;
    in_or_run = false;
  };

  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Blanks inside quotation marks do not cut, so a phrase reaches take as one token with its
    // marks on. With no closing mark, the rest of the text is a single token.
    if (text[i] == u'"') quoted = !quoted;
    if (quoted || !IsSeparator(text[i])) continue;
    if (i > start) take(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) take(text.substr(start));
  // No OR can follow the last held word any more, so it belongs to the all-words.
  if (!held.empty()) AppendWord(&all, held);

  // A list is replaced only when the query has something for it; the others keep their earlier
  // value.
  if (!all.empty()) all_words_ = std::move(all);
  if (!any.empty()) any_words_ = std::move(any);
  if (!phrases.empty()) exact_phrase_ = std::move(phrases);
  if (!none.empty()) not_words_ = std::move(none);
  return S_OK;
}

// All-words "cat dog*", phrase "big red" and any-words "fox" give " cat , dog,big red, fox ". The
// phrase goes in without boundary blanks, and the not-words are left out.
HRESULT CZSearch::QueryToSelect(BSTR* value) {
  if (!value) return E_POINTER;
  std::u16string select;
  for (std::u16string_view word : WordsOf(all_words_)) AppendSelectWord(&select, word);
  if (!exact_phrase_.empty()) {
    if (!select.empty()) select += u',';
    select += exact_phrase_;
  }
  for (std::u16string_view word : WordsOf(any_words_)) AppendSelectWord(&select, word);
  return Out(select, value);
}

// ---------------------------------------------------------------------------------------------
// Fields, dates and objects

HRESULT CZSearch::get_SearchText(BSTR type, BOOL* value) {
  // A type never set is an error, which differs from one set to false: that returns S_OK and 0.
  auto found = search_text_.find(std::u16string(View(type)));
  if (found == search_text_.end()) {
    if (value) *value = 0;
    return ZRaise(ZIO_E_SEARCH_TEXT_UNSET, type ? type : u"");
  }
  if (!value) return E_POINTER;
  // The whole variable is written: a caller that reads 16 bits sees -1 or 0 as well as one
  // that reads 32.
  *value = found->second ? -1 : 0;
  return S_OK;
}

HRESULT CZSearch::put_SearchText(BSTR type, BOOL value) {
  // A nameless field would make every later search fail when its property is written.
  if (View(type).empty()) return E_INVALIDARG;
  // Only the low 16 bits count, and all of them must be set: -1 and 0x0000FFFF store true, while 1
  // stores false.
  search_text_[std::u16string(View(type))] = static_cast<SHORT>(value & 0xFFFF) == -1;
  return S_OK;
}

// The caller supplies the error for a missing type, so that an unset from-date and an unset
// to-date can be told apart.
HRESULT CZSearch::GetDate(const std::map<std::u16string, DATE>& dates, BSTR type, HRESULT unset,
                          DATE* value) {
  auto found = dates.find(std::u16string(View(type)));
  if (found == dates.end()) {
    if (value) *value = 0;
    return ZRaise(unset, type ? type : u"");
  }
  if (!value) return E_POINTER;
  *value = found->second;
  return S_OK;
}

HRESULT CZSearch::get_FromDate(BSTR type, DATE* value) {
  return GetDate(from_date_, type, ZIO_E_SEARCH_FROM_UNSET, value);
}

HRESULT CZSearch::get_ToDate(BSTR type, DATE* value) {
  return GetDate(to_date_, type, ZIO_E_SEARCH_TO_UNSET, value);
}

HRESULT CZSearch::put_FromDate(BSTR type, DATE value) {
  // An empty type would make PutDates write a property named just "From".
  if (View(type).empty()) return E_INVALIDARG;
  from_date_[std::u16string(View(type))] = value;
  return S_OK;
}

HRESULT CZSearch::put_ToDate(BSTR type, DATE value) {
  if (View(type).empty()) return E_INVALIDARG;
  to_date_[std::u16string(View(type))] = value;
  return S_OK;
}

// Null clears the criterion, and BuildProperties then leaves its property out; the same holds for
// the other object criteria.
HRESULT CZSearch::putref_Class(IZObjects* value) {
  class_ = ComPtr<IZObjects>(value);
  return S_OK;
}

HRESULT CZSearch::putref_Format(IZObjects* value) {
  format_ = ComPtr<IZObjects>(value);
  return S_OK;
}

HRESULT CZSearch::putref_Parent(IZObject* value) {
  parent_ = ComPtr<IZObject>(value);
  return S_OK;
}

HRESULT CZSearch::putref_Filter(IZQLItem* value) {
  filter_ = ComPtr<IZQLItem>(value);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Asking the server

HRESULT CZSearch::BuildProperties(IZProperties** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IZProperties> bag;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(),
                                bag.OutVoid());
  if (FAILED(hr)) return hr;
  const std::pair<const char16_t*, const std::u16string*> kTexts[] = {{u"AllWords", &all_words_},
                                                                      {u"AnyWords", &any_words_},
                                                                      {u"NotWords", &not_words_},
                                                                      {u"ExactPhrase", &exact_phrase_}};
  for (const auto& [name, text] : kTexts) {
    if (text->empty()) continue;
    hr = Put(bag.Get(), name, Variant(std::u16string_view(*text)));
    if (FAILED(hr)) return hr;
  }
  if (parent_) {
    Bstr id;
    hr = parent_->GetString(ZMASK_ID, id.Out());
    if (SUCCEEDED(hr)) hr = Put(bag.Get(), u"Parent", Variant(id.Get()));
    if (FAILED(hr)) return hr;
  }
  if (filter_) {
    Bstr text;
    hr = ZObjectToXml(filter_.Get(), text.Out());
    if (SUCCEEDED(hr)) hr = Put(bag.Get(), u"Filter", Variant(std::u16string_view(View(text.Get()))));
    if (FAILED(hr)) return hr;
  }
  const std::pair<const char16_t*, IZObjects*> kLists[] = {{u"Class", class_.Get()},
                                                           {u"Format", format_.Get()}};
  for (const auto& [name, list] : kLists) {
    // A null list is skipped, but an empty collection still writes its property, with empty text.
    if (!list) continue;
    std::u16string ids;
    hr = IdList(list, &ids);
    if (SUCCEEDED(hr)) hr = Put(bag.Get(), name, Variant(std::u16string_view(ids)));
    if (FAILED(hr)) return hr;
  }
  for (const auto& [type, searched] : search_text_) {
    // A type set to false is left out of the bag, just like one never set. The type itself is the
    // property name, without a prefix.
    if (!searched) continue;
    Variant yes;
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    hr = Put(bag.Get(), type, std::move(yes));
    if (FAILED(hr)) return hr;
  }
  hr = PutDates(bag.Get(), u"From", from_date_);
  if (SUCCEEDED(hr)) hr = PutDates(bag.Get(), u"To", to_date_);
  if (FAILED(hr)) return hr;
  *out = bag.Detach();
  return S_OK;
}

HRESULT CZSearch::SearchCount(LONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  ComPtr<IZProperties> bag;
  HRESULT hr = BuildProperties(bag.Out());
  if (FAILED(hr)) return hr;
  return access_.SearchCount(bag.Get(), value);
}

HRESULT CZSearch::Search(LONG from, LONG to, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  IZMemMgr* memory = nullptr;
  // The memory manager is fetched before the request, because the enumerator needs it to free the
  // answer's buffer.
  HRESULT hr = access_.GetMemMgr(&memory);
  if (FAILED(hr)) return hr;
  ComPtr<IZProperties> bag;
  hr = BuildProperties(bag.Out());
  if (FAILED(hr)) return hr;
  ZBuffer buffer;
  hr = access_.Search(from, to, bag.Get(), &buffer);
  if (FAILED(hr)) return hr;
  // The enumerator takes the buffer: its records are used where they lie.
  ComPtr<IEnumZPERSIST> records;
  // The buffer is given up here even when the call fails, so no path below frees it. An answer
  // without records leaves the enumerator null, and LoadObjects is then called with null.
  hr = ZPersistBufferToEnumTaking(buffer.data, buffer.size, memory, records.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZCacheObject> cache;
  // A factory that does not offer this interface is used as it is. One that does releases its
  // objects before loading, and only after the server has answered, so a failed request leaves
  // them alone.
  if (SUCCEEDED(factory_->QueryInterface(IidOf<IZCacheObject>(), cache.OutVoid()))) {
    hr = cache->ReleaseObjects();
    if (FAILED(hr)) return hr;
  }
  return factory_->LoadObjects(records.Get(), zlvLoadDefault, value);
}

}  // namespace zelvo::zio
