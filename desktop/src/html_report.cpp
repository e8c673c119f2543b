/*
 * Writes HTML reports about the objects of a workspace's state by filling templates with their
 * property values, then empties the properties that were reported. Run reads the settings and
 * opens a second workspace on the base state, where Build fills up to two reports: one made anew
 * and a cumulative one that grows by insertion. The objects are read once and serve both reports
 * and the clearing. Resolve answers from the values last loaded into attributes_, so these must be
 * set per object and cleared afterwards. Store flushes in a fixed order; when it or Build fails,
 * the pending reports are dropped.
 */
#include "desktop/src/html_report.h"

#include <algorithm>
#include <utility>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "desktop/src/frame_helpers.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"

namespace zelvo::desktop {

namespace {

using html_report::Template;
using html_report::Token;

/// The base state, where the report objects are written, and the root folder, below which
/// the configured paths are looked up.
constexpr ZID kBaseStateId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
constexpr ZID kRootFolderId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// The mask of a new report record: name, class, parent, properties and format.
constexpr ULONG kReportMask = ZMASK_NAME | ZMASK_CLASS | ZMASK_PARENT | ZMASK_PROPERTIES | ZMASK_FORMAT;
// Property of a report object that keeps the byte offset where later runs insert their sections:
// WriteReport sets it, InsertSections reads it.
constexpr char16_t kPositionProperty[] = u"LastStructurePosition";
constexpr char16_t kSection[] = u"Reports";

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Names of property bags compare without regard to case of the letters A to Z only.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

// Recognizes the tag words of a template. The size test comes first, so the loop never reads past
// a short text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// The length is last - first + 1: in "  ab " the positions are 2 and 3, which gives two
// characters. A text of blanks only gives an empty view.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Empty items are kept so that positions count: "a,,b" gives three items and an empty text gives
// one empty item. Callers that want names skip the empty ones themselves.
std::vector<std::u16string> SplitList(std::u16string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(u',', start);
    items.emplace_back(text.substr(start, comma == std::u16string_view::npos ? comma : comma - start));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// A failure gives an empty text and no code. For the new report's identifier this means that Store
// leaves the portal link alone.
std::u16string IdText(const ZID& id) {
  Bstr text;
  if (FAILED(ZIdToText(id, text.Out(), false))) return {};
  return std::u16string(text.View());
}


/// The content bytes of an object read with its content, at most limit of them.
[[nodiscard]] HRESULT ContentOf(IZObject* object, size_t limit, std::string* out) {
  ULONG_PTR length = 0;
  HRESULT hr = object->GetLong(ZMASK_CONTENTLEN, &length);
  if (FAILED(hr)) return hr;
  // Checked before the content is fetched or copied, so an oversized object costs no allocation
  // here.
  if (length > limit) return ZRaise(ZHTMLREPORT_E_TOO_LARGE);
  out->clear();
  if (length == 0) return S_OK;
  ULONG_PTR address = 0;
  hr = object->GetLong(ZMASK_CONTENT, &address);
  if (FAILED(hr)) return hr;
  // A nonzero length without an address would make the copy below read from null.
  if (!address) return E_UNEXPECTED;
  // Copied by length, so zero bytes inside the content survive and the result does not depend on
  // the object's buffer.
  out->assign(reinterpret_cast<const char*>(address), length);
  return S_OK;
}

/// A value of a property bag as ANSI text; values that do not read as text give "".
std::string ValueText(const VARIANT& value) {
  Variant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR || !text.bstrVal) return {};
  return Utf16ToAnsi(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

/// Calls each with every property of bag (its name as the property gives it, and the
/// property).
template <class Each>
[[nodiscard]] HRESULT ForEachProperty(IZObjectProperties* bag, Each each) {
  ComPtr<IEnumUnknown> items;
  HRESULT hr = bag->GetEnum(items.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    hr = items->Next(1, item.Out(), &fetched);
    if (FAILED(hr)) return hr;
    // S_FALSE is a success code and marks the end of the enumeration, so it is tested apart from
    // the failures above.
    if (hr != S_OK || fetched != 1) return S_OK;
    ComPtr<IZObjectProperty> property;
    hr = item.As(&property);
    if (FAILED(hr)) return hr;
    Bstr name;
    hr = property->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    hr = each(name.View(), property.Get());
    if (FAILED(hr)) return hr;
  }
}

/// The object at path below the root folder, read with its content and properties; null for
/// an empty path.
[[nodiscard]] HRESULT FindPath(IZWorkspace* workspace, const std::u16string& path, ComPtr<IZObject>* out) {
  *out = nullptr;
  // An empty path is a setting left out, not an error; callers have to test the object for null
  // even after S_OK.
  if (path.empty()) return S_OK;
  ComPtr<IZProperties> fields;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, fields.Out());
  if (FAILED(hr)) return hr;
  Bstr mask;
  hr = ZMaskToText(ZMASK_CONTENT | ZMASK_PROPERTIES, mask.Out());
  if (FAILED(hr)) return hr;
  hr = fields->put_Property(Bstr(u"Fields").Get(), Variant(mask.Get()));
  if (FAILED(hr)) return hr;
  const Bstr root(IdText(kRootFolderId));
  return workspace->FindObjectFullName(root.Get(), Bstr(path).Get(), fields.Get(), zlvReadDefault,
                                       out->Out());
}

/// A new ".htm" document named name under folder (none: the workspace's current folder),
/// pending in workspace.
[[nodiscard]] HRESULT CreateReportObject(IZWorkspace* workspace, const std::u16string& name, IZObject* folder,
                                         ComPtr<IZObject>* out) {
  // Length in bytes without a terminating zero: a name of 2 characters gives 4.
  const uint32_t name_bytes = static_cast<uint32_t>(name.size() * sizeof(char16_t));
  ZID parent{};
  if (folder) {
    HRESULT hr = folder->GetId(ZMASK_ID, &parent);
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> cached;
    // The cached object itself is not used. The call is made for its result: a folder that this
    // workspace cannot supply stops the creation before a record is allocated.
    hr = workspace->GetCachedObject(parent, cached.Out());
    if (FAILED(hr)) return hr;
  }
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  ZPersistSetName(record, name.data(), name_bytes);
  // Without a folder the parent stays zero, and dropping its mask bit keeps that zero from
  // counting as a given parent.
  record->Mask = folder ? kReportMask : kReportMask & ~static_cast<ULONG>(ZMASK_PARENT);
  record->Class = ZKEY_DC;
  record->Format = ZKEY_HTM;
  record->Parent = parent;
  // Last of the record's changes, because the checksum has to cover the final fields.
  ZPersistSetCheckSum(record);
  HRESULT hr = workspace->CreateObject(record, out->Out());
  // The record is freed whether or not the creation succeeded. A creation failure takes precedence
  // over a failure to free.
  const HRESULT freed = ZPersistFree(GetProcessHeap(), record);
  if (FAILED(hr)) return hr;
  return FAILED(freed) ? freed : S_OK;
}

[[nodiscard]] HRESULT NewQuery(ComPtr<IZQL>* query) {
  return CoCreateInstance(CLSID_ZQL, query->Out());
}

// Builds one "field equals value" item without attaching it to the query; the caller joins the
// items and sets the root.
[[nodiscard]] HRESULT Condition(IZQL* query, const char16_t* field, const std::u16string& value,
                                ComPtr<IZQLItem>* item) {
  HRESULT hr = query->CreateItem(item->Out());
  if (FAILED(hr)) return hr;
  return (*item)->Create(Variant(field), zqlOpEqual, Variant(Bstr(value).Get()));
}

// A null collection counts as empty, and null entries are left out, so users of the list need not
// test its objects. On a failure the list may be partly filled.
[[nodiscard]] HRESULT ObjectList(IZObjects* objects, std::vector<ComPtr<IZObject>>* out) {
  out->clear();
  if (!objects) return S_OK;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  out->reserve(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    if (object) out->push_back(std::move(object));
  }
  return S_OK;
}

// Tells the two failures that UpdatePortalLink turns into a success code from those that stop the
// run.
bool IsLinkRefusal(HRESULT hr) {
  return hr == ZIO_E_HISTORY_CHANGE || hr == ZIO_E_HISTORY_FLUSH;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Templates

namespace html_report {

// Works in two passes: the first cuts content at pairs of separators into a flat list, the second
// moves the text after a header or section tag into a body stored under its key. With "##" and the
// group attribute "X", "a##Rep X=1##b##Rep##c" leaves the tokens a, section "X=1", section "" and
// c, and the body of "X=1" is b.
HRESULT ParseTemplate(std::string_view content, std::string_view separator, std::string_view group_attribute,
                      Template* out) {
  *out = Template{};
  std::vector<Token> all;
  // The key starts at the group attribute and runs to the end of the tag, trimmed: " X=1 " gives
  // "X=1". This has to match the "attribute=value" text that Fill builds. Without the attribute
  // the whole remainder is the key.
  auto key_of = [&](std::string_view head) {
    const size_t at = group_attribute.empty() ? std::string_view::npos : head.find(group_attribute);
    return std::string(Trim(at == std::string_view::npos ? head : head.substr(at)));
  };
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t open = separator.empty() ? std::string_view::npos : content.find(separator, pos);
    const size_t close =
        open == std::string_view::npos ? open : content.find(separator, open + separator.size());
    // A separator without a partner opens no tag: the rest, including that separator, stays as
    // text. An empty separator setting makes the whole content one text.
    if (close == std::string_view::npos) {
      all.push_back({Token::kText, std::string(content.substr(pos))});
      break;
    }
    if (open > pos) all.push_back({Token::kText, std::string(content.substr(pos, open - pos))});
    const std::string_view tag = content.substr(open + separator.size(), close - open - separator.size());
    if (StartsWithNoCase(tag, "Header")) {
      all.push_back({Token::kHeader, key_of(tag.substr(6))});
    } else if (StartsWithNoCase(tag, "Rep")) {
      all.push_back({Token::kSection, key_of(tag.substr(3))});
    } else {
      all.push_back({Token::kPlaceholder, std::string(tag)});
    }
    pos = close + separator.size();
  }

  auto structural = [](const Token& token) {
    return token.kind == Token::kHeader || token.kind == Token::kSection;
  };
  const auto last = std::find_if(all.rbegin(), all.rend(), structural);
  // Converts the reverse iterator to a forward index: when the last structural tag is at index 3,
  // rend - last is 4 and the result is 3. With no such tag the 0 is harmless, since token 0 is
  // then not structural.
  const size_t end_of_structure = last == all.rend() ? 0 : static_cast<size_t>(all.rend() - last) - 1;
  for (size_t i = 0; i < all.size(); ++i) {
    Token& token = all[i];
    // The last structural tag only closes the body before it. What follows it is ordinary template
    // text and stays in the main list.
    if (!structural(token) || i == end_of_structure) {
      out->tokens.push_back(std::move(token));
      continue;
    }
    size_t next = i + 1;
    while (!structural(all[next])) ++next;  // the structure's last tag stops it
    auto& bodies = token.kind == Token::kHeader ? out->headers : out->sections;
    // The first body stored under a key wins. A repeated tag still stays in the token list, so the
    // same stream is written at that place too, but its own body is dropped.
    if (!bodies.count(token.text)) {
      if (out->headers.size() + out->sections.size() >= kMaxReportKeys)
        return ZRaise(ZHTMLREPORT_E_TOO_LARGE);
      bodies[token.text].assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                                std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(next)));
    }
    out->tokens.push_back(std::move(token));
    // Jumps over the body, whose tokens must not also appear in the main list; the loop's
    // increment then lands on the next structural tag.
    i = next - 1;
  }
  return S_OK;
}

// Placeholders that resolve replace their separators and name; unknown ones vanish. With "##",
// "Log ##ZFechaDMA##" becomes "Log dd-MM-yyyy" after the slashes are replaced.
std::u16string ExpandName(std::u16string_view name, std::u16string_view separator,
                          const std::function<bool(std::string_view, std::string*)>& resolve) {
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    const size_t open = separator.empty() ? std::u16string_view::npos : name.find(separator, pos);
    const size_t close =
        open == std::u16string_view::npos ? open : name.find(separator, open + separator.size());
    if (close == std::u16string_view::npos) {
      out.append(name.substr(pos));
      break;
    }
    out.append(name.substr(pos, open - pos));
    std::string value;
    if (resolve(Utf16ToAnsi(name.substr(open + separator.size(), close - open - separator.size())), &value))
      out += AnsiToUtf16(value);
    pos = close + separator.size();
  }
  // A name whose placeholders all came to nothing falls back to the unexpanded text, without the
  // replacements below.
  if (out.empty()) return std::u16string(name);
  std::replace(out.begin(), out.end(), u'/', u'-');
  std::replace(out.begin(), out.end(), u':', u'.');
  return out;
}

// Copies unescaped runs in one piece. For "a&b" the run "a" is written when the ampersand is met
// at index 1, then its entity, and plain moves to 2 so that "b" follows at the end.
void AppendEscaped(std::string_view text, std::string* out) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        // Continues the loop over the characters, not the switch, so an ordinary character just
        // lengthens the current run.
        continue;
    }
    out->append(text.substr(plain, i - plain));
    out->append(entity);
    plain = i + 1;
  }
  out->append(text.substr(plain));
}

// Inserts at a byte offset: "XY" at 2 in "abcd" gives "abXYcd". A negative offset or one beyond
// the end appends; the sign is tested first because the cast would turn -1 into a huge number.
std::string InsertAt(std::string_view content, int64_t offset, std::string_view sections) {
  const size_t at = offset < 0 || static_cast<uint64_t>(offset) > content.size()
                        ? content.size()
                        : static_cast<size_t>(offset);
  std::string out;
  out.reserve(content.size() + sections.size());
  out.append(content.substr(0, at));
  out.append(sections);
  out.append(content.substr(at));
  return out;
}

}  // namespace html_report

// ---------------------------------------------------------------------------------------------
// The report

struct CZHtmlReport::Report {
  // The object to be written, either found by name or created and still pending in the second
  // workspace.
  ComPtr<IZObject> object;
  // Chooses the way of writing: true inserts into the stored content, false writes the whole
  // template.
  bool existing = false;
  // Stays false when no template is configured or its name is empty; Build then skips this report
  // without an error.
  bool has_template = false;
  Template parsed;
  // Finished HTML by section key, with the texts of the objects that share the key one after
  // another.
  std::map<std::string, std::string> streams;
  // Keys for which at least one object had something to report; a header is written only for
  // these.
  std::map<std::string, bool> used;
};

CZHtmlReport::CZHtmlReport(ConfigReader config) : config_(std::move(config)) {}

HRESULT CZHtmlReport::ReadSettings() {
  // A missing, failing or empty setting gives false and leaves the target as it was. The error
  // information is cleared so that an absent optional setting does not surface later as the cause
  // of another failure.
  auto read = [this](const char16_t* key, std::u16string* out) {
    Bstr value;
    // Without a reader the enabling setting cannot be read either, so the report counts as
    // switched off and Run succeeds without doing anything.
    const HRESULT hr = config_ ? config_(kSection, key, &value) : E_INVALIDARG;
    if (FAILED(hr) || value.Empty()) {
      SetErrorInfo(0, nullptr);
      return false;
    }
    out->assign(value.View());
    return true;
  };
  std::u16string enable;
  enabled_ = read(u"REPORT_ENABLE", &enable) && (FoldCase(enable) == u"YES" || FoldCase(enable) == u"SI");
  if (!enabled_) return S_OK;

  std::u16string fixed, variable, templates, folders;
  read(u"FIX_ATTR", &fixed);
  read(u"VAR_ATTR", &variable);
  read(u"TEMPLATE", &templates);
  read(u"TARGET_FOLDER", &folders);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::u16string& wide : SplitList(pass == 0 ? fixed : variable)) {
      if (wide.empty()) continue;
      const std::string name = Utf16ToAnsi(wide);
      // A name in both lists is stored once and ends up variable. Fixed "Area,Owner" and variable
      // "Owner,Note" give Area at 0 as fixed, Owner at 1 and Note at 2 as variable.
      auto [at, added] = by_name_.emplace(name, attributes_.size());
      if (added) {
        attributes_.push_back({name, {}, false});
        by_folded_name_.emplace(FoldName(name), at->second);
      }
      attributes_[at->second].variable |= pass == 1;
    }
  }
  templates_ = SplitList(templates);
  folders_ = SplitList(folders);
  // Build indexes these lists with 0 and 1, so they are brought to exactly two entries; missing
  // ones become empty paths and further ones are dropped.
  templates_.resize(2);
  folders_.resize(2);

  // The three settings are read in this order up to the first that is missing.
  if (read(u"TEMPLATE_SEPARATOR", &separator16_) && read(u"DIR_INTERNET", &dir_internet_)) {
    std::u16string group;
    if (read(u"ATTR_REP", &group)) group_attribute_ = Utf16ToAnsi(group);
  }
  separator_ = Utf16ToAnsi(separator16_);

  DATE now = 0;
  ZGetCurrentDate(&now);
  Bstr date;
  HRESULT hr = FormatDateTime(now, &date);
  if (FAILED(hr)) return hr;
  date_time_ = Utf16ToAnsi(date.View());
  return S_OK;
}

// Configured attributes are looked up first, by exact spelling, so one named like a date
// placeholder hides it. An attribute without a value still answers true with an empty text; false
// means an unknown name.
bool CZHtmlReport::Resolve(std::string_view name, std::string* value) const {
  if (auto found = by_name_.find(std::string(name)); found != by_name_.end()) {
    *value = attributes_[found->second].value;
    return true;
  }
  // "dd/MM/yyyy HH:mm:ss": the whole, the date, the month and year.
  const std::string_view date_time(date_time_);
  // In "dd/MM/yyyy HH:mm:ss" the last blank is at 10, which leaves the date; the first slash is at
  // 2, so the month form is "MM/yyyy".
  const std::string_view date = date_time.substr(0, date_time.rfind(' '));
  const size_t slash = date.find('/');
  if (name == "ZFechaDMAH") {
    *value = date_time;
  } else if (name == "ZFechaDMA") {
    *value = date;
  } else if (name == "ZFechaMA") {
    *value = slash == std::string_view::npos ? std::string_view() : date.substr(slash + 1);
  } else {
    return false;
  }
  return true;
}

// Appends tokens with the values currently loaded in attributes_. Placeholder values are escaped,
// while template text goes out unchanged because it is HTML. An unknown placeholder writes
// nothing.
void CZHtmlReport::WriteTokens(const std::vector<Token>& tokens, const std::string& id_text,
                               std::string* out) const {
  std::string value;
  for (const Token& token : tokens) {
    if (token.kind == Token::kText) {
      out->append(token.text);
      continue;
    }
    if (token.kind != Token::kPlaceholder) continue;
    // Links need an object: with an id, "Name_LINK" becomes the value of Name inside a link to
    // that object. Without one, as outside the sections, the marker has no meaning and the full
    // name is looked up.
    const size_t link = id_text.empty() ? std::string::npos : token.text.find("_LINK");
    if (link == std::string::npos) {
      if (Resolve(token.text, &value)) html_report::AppendEscaped(value, out);
      continue;
    }
    std::string name = token.text;
    name.erase(link, 5);
    // An empty value writes no link at all, which avoids an anchor with no text to click.
    if (!Resolve(name, &value) || value.empty()) continue;
    out->append("<A href=\"diagram.zht?Id=");
    out->append(id_text);
    out->append("\" target=_self>");
    html_report::AppendEscaped(value, out);
    out->append("</a>");
  }
}

HRESULT CZHtmlReport::ReadValues(IZObject* object, StateObject* out) {
  // Values of the previous object must not carry over to properties that this one lacks.
  for (Attribute& attribute : attributes_) attribute.value.clear();
  ComPtr<IZObjectProperties> bag;
  HRESULT hr = object->GetProperties(bag.Out());
  if (FAILED(hr)) return hr;
  hr = ForEachProperty(bag.Get(), [&](std::u16string_view name, IZObjectProperty* property) -> HRESULT {
    // Property names match regardless of ASCII case, unlike the placeholder names in Resolve,
    // which are compared exactly.
    auto found = by_folded_name_.find(FoldName(Utf16ToAnsi(name)));
    if (found == by_folded_name_.end()) return S_OK;
    Variant value;
    HRESULT got = property->get_Value(&value);
    if (FAILED(got)) return got;
    Attribute& attribute = attributes_[found->second];
    attribute.value = ValueText(value);
    // Kept as the property gives it: its ANSI form may not name it again.
    if (attribute.variable && !attribute.value.empty()) out->filled.emplace_back(name);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  out->values.reserve(attributes_.size());
  // One value per attribute, in the order of attributes_, since Fill copies them back by index.
  for (Attribute& attribute : attributes_) out->values.push_back(std::move(attribute.value));
  return S_OK;
}

HRESULT CZHtmlReport::StateObjects(IZWorkspace* workspace) {
  // The second report reuses the objects read for the first, so both describe the same values and
  // the state is queried once.
  if (objects_) return S_OK;
  ComPtr<IZQL> query;
  HRESULT hr = NewQuery(&query);
  if (FAILED(hr)) return hr;
  hr = query->Condition(Bstr(u"State").Get(), zqlOpEqual, Variant(Bstr(AnsiToUtf16(state_text_)).Get()));
  if (SUCCEEDED(hr)) hr = query->AddFields(ZMASK_PROPERTIES);
  if (SUCCEEDED(hr)) hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects_.Out());
  std::vector<ComPtr<IZObject>> list;
  if (SUCCEEDED(hr)) hr = ObjectList(objects_.Get(), &list);
  // Each object's values are read once: both reports and the clearing use them.
  object_list_.clear();
  object_list_.reserve(list.size());
  for (size_t i = 0; SUCCEEDED(hr) && i < list.size(); ++i) {
    StateObject entry;
    entry.object = std::move(list[i]);
    hr = ReadValues(entry.object.Get(), &entry);
    if (SUCCEEDED(hr)) object_list_.push_back(std::move(entry));
  }
  // ReadValues moved the texts out, which leaves the strings unspecified. The next report's name
  // is expanded from these attributes, so they have to be definitely empty.
  for (Attribute& attribute : attributes_) attribute.value.clear();
  if (FAILED(hr)) {
    // A failed read keeps no partial list, and a later call queries again instead of taking it for
    // complete.
    objects_ = nullptr;
    object_list_.clear();
  }
  return hr;
}

HRESULT CZHtmlReport::Fill(const Template& parsed, std::map<std::string, std::string>* streams,
                           std::map<std::string, bool>* used) {
  // Gives each section key a stream, which stays empty when no object belongs to it.
  for (const auto& [key, body] : parsed.sections) (*streams)[key];
  size_t total = 0;
  for (const StateObject& entry : object_list_) {
    // Only objects with a filled variable attribute are reported; fixed values alone do not count.
    if (entry.filled.empty()) continue;
    for (size_t i = 0; i < attributes_.size(); ++i) attributes_[i].value = entry.values[i];
    std::string group;
    // Without a configured group attribute the name is empty and does not resolve, so no object is
    // reported.
    if (!Resolve(group_attribute_, &group)) continue;
    reported_ = true;
    // Same form as the keys in the template: for the attribute "Area" with the value "North" it is
    // "Area=North". It is noted as used before the section is looked up, so a header can appear
    // for a key that has no section.
    const std::string key = group_attribute_ + "=" + group;
    (*used)[key] = true;
    auto section = parsed.sections.find(key);
    if (section == parsed.sections.end()) continue;
    ZID id{};
    HRESULT hr = entry.object->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    std::string& stream = (*streams)[key];
    const size_t before = stream.size();
    WriteTokens(section->second, Utf16ToAnsi(IdText(id)), &stream);
    // Adds only the growth: a stream that goes from 500 to 620 bytes counts 120. The limit thus
    // covers the streams of this report together.
    total += stream.size() - before;
    if (total > kMaxReportBytes) return ZRaise(ZHTMLREPORT_E_TOO_LARGE);
  }
  // What the template writes outside the sections belongs to no object.
  for (Attribute& attribute : attributes_) attribute.value.clear();
  return S_OK;
}

// Prepares the target and the parsed template without writing content. An absent template or an
// empty name returns S_OK with has_template false, so a failure code means a real error.
HRESULT CZHtmlReport::LoadReport(IZWorkspace* reports, const std::u16string& template_path,
                                 const std::u16string& folder_path, bool cumulative, Report* out) {
  ComPtr<IZObject> source, folder;
  HRESULT hr = FindPath(reports, template_path, &source);
  if (FAILED(hr)) return hr;
  hr = FindPath(reports, folder_path, &folder);
  if (FAILED(hr)) return hr;
  if (!source) return S_OK;

  Bstr pattern;
  hr = source->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, pattern.Out());
  if (FAILED(hr)) return hr;
  std::string content;
  hr = ContentOf(source.Get(), kMaxTemplateBytes, &content);
  if (FAILED(hr)) return hr;
  // The template object's own name is the pattern for the report's name. No object's values are
  // loaded here, before the first report or after Fill cleared them, so attribute placeholders add
  // nothing and the date ones do.
  const std::u16string name = html_report::ExpandName(
      pattern.View(), separator16_,
      [this](std::string_view key, std::string* value) { return Resolve(key, value); });
  if (name.empty()) return S_OK;
  hr = html_report::ParseTemplate(content, separator_, group_attribute_, &out->parsed);
  if (FAILED(hr)) return hr;
  out->has_template = true;

  // The search goes by name and class, not by folder; the folder only places a newly created
  // report. A date in the name therefore starts a new cumulative report when the date text
  // changes.
  if (cumulative) {
    ComPtr<IZQL> query;
    ComPtr<IZQLItem> by_name, by_class;
    hr = NewQuery(&query);
    if (SUCCEEDED(hr)) hr = Condition(query.Get(), u"Name", name, &by_name);
    if (SUCCEEDED(hr)) hr = Condition(query.Get(), u"Class", u".dc", &by_class);
    // Afterwards by_name stands for both conditions joined by AND, which is why it alone becomes
    // the root of the query.
    if (SUCCEEDED(hr)) hr = by_name->SplitToLeft(Variant(static_cast<IUnknown*>(by_class.Get())), zqlOpAnd);
    if (SUCCEEDED(hr)) hr = query->putref_Item(by_name.Get());
    if (SUCCEEDED(hr)) hr = query->AddFields(ZMASK_KEYWORDS | ZMASK_CONTENT | ZMASK_PROPERTIES);
    ComPtr<IZObjects> found;
    if (SUCCEEDED(hr)) hr = reports->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
    LONG count = 0;
    if (SUCCEEDED(hr) && found) hr = found->get_Count(&count);
    if (SUCCEEDED(hr) && count > 0) hr = found->get_Item(0, out->object.Out());
    if (FAILED(hr)) return hr;
    out->existing = static_cast<bool>(out->object);
  }
  // Reached by the first report and by a cumulative one that does not exist yet.
  if (!out->object) return CreateReportObject(reports, name, folder.Get(), &out->object);
  return S_OK;
}

// Writes a new report from the whole template and records where later sections belong. The content
// and the offset go into one update, which stays pending until Store flushes the second workspace.
HRESULT CZHtmlReport::WriteReport(IZWorkspace* reports, const Report& report) {
  std::string content;
  size_t position = std::string::npos;
  for (const Token& token : report.parsed.tokens) {
    switch (token.kind) {
      case Token::kText:
        content.append(token.text);
        break;
      case Token::kPlaceholder:
        WriteTokens({token}, {}, &content);
        break;
      case Token::kHeader:
        // Set at the first header or section only: after 120 bytes of leading text it is 120.
        // Later runs insert there, so newer sections stand before older ones and the text in front
        // stays in place.
        if (position == std::string::npos) position = content.size();
        // Header bodies get no object id and no object values, so only text and date placeholders
        // show in them.
        if (auto used = report.used.find(token.text); used != report.used.end() && used->second) {
          if (auto body = report.parsed.headers.find(token.text); body != report.parsed.headers.end())
            WriteTokens(body->second, {}, &content);
        }
        break;
      case Token::kSection:
        if (position == std::string::npos) position = content.size();
        if (auto stream = report.streams.find(token.text); stream != report.streams.end())
          content.append(stream->second);
        break;
    }
    if (content.size() > kMaxReportBytes) return ZRaise(ZHTMLREPORT_E_TOO_LARGE);
  }
  // A template without headers or sections takes later sections at its end.
  if (position == std::string::npos) position = content.size();

  ComPtr<IZUpdateObject> update;
  HRESULT hr = reports->UpdateObject(report.object.Get(), update.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = NewStreamOnBytes(content, &stream);
  if (SUCCEEDED(hr)) hr = update->SetContent(stream.Get());
  ComPtr<IZObjectProperties> bag;
  if (SUCCEEDED(hr)) hr = report.object->GetProperties(bag.Out());
  ComPtr<IZObjectProperty> property;
  if (SUCCEEDED(hr)) hr = bag->CreateProperty(Bstr(kPositionProperty).Get(), property.Out());
  if (FAILED(hr)) return hr;
  Variant offset;
  offset.vt = VT_UI4;
  offset.ulVal = static_cast<ULONG>(position);
  hr = property->put_Value(offset);
  if (FAILED(hr)) return hr;
  return update->SetProperties(bag.Get());
}

// Extends a stored report by the new sections alone: headers and surrounding text are not written
// again. The stored offset remains right because nothing in front of it changes.
HRESULT CZHtmlReport::InsertSections(IZWorkspace* reports, const Report& report) {
  std::string content;
  HRESULT hr = ContentOf(report.object.Get(), kMaxReportBytes, &content);
  if (FAILED(hr)) return hr;
  // A report without a readable position takes the new sections at its end.
  int64_t position = -1;
  ComPtr<IZObjectProperties> bag;
  ComPtr<IZObjectProperty> property;
  Variant value, number;
  if (SUCCEEDED(report.object->GetProperties(bag.Out())) &&
      SUCCEEDED(bag->get_Property(Bstr(kPositionProperty).Get(), property.Out())) && property &&
      SUCCEEDED(property->get_Value(&value)) && SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4))) {
    position = number.lVal;
  }
  // Failures while probing for the optional position are not errors of the run, so their
  // information is discarded.
  SetErrorInfo(0, nullptr);
  std::string sections;
  // The streams follow each other in key order, as the map sorts them, not in the order of the
  // template.
  for (const auto& [key, stream] : report.streams) sections += stream;
  if (content.size() + sections.size() > kMaxReportBytes) return ZRaise(ZHTMLREPORT_E_TOO_LARGE);

  ComPtr<IZUpdateObject> update;
  hr = reports->UpdateObject(report.object.Get(), update.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = NewStreamOnBytes(html_report::InsertAt(content, position, sections), &stream);
  if (FAILED(hr)) return hr;
  return update->SetContent(stream.Get());
}

// Index 0 is the report made anew, index 1 the cumulative one; both stay pending in the second
// workspace. Either may be left out by its settings.
HRESULT CZHtmlReport::Build(IZWorkspace* workspace, IZWorkspace* reports, std::u16string* report_id) {
  for (int which = 0; which < 2; ++which) {
    const bool cumulative = which == 1;
    Report report;
    HRESULT hr = LoadReport(reports, templates_[which], folders_[which], cumulative, &report);
    if (FAILED(hr)) return hr;
    if (!report.has_template || !report.object) continue;
    // Read only after a usable template was found: without one the state is not queried and
    // reported_ stays false.
    hr = StateObjects(workspace);
    if (SUCCEEDED(hr)) hr = Fill(report.parsed, &report.streams, &report.used);
    if (SUCCEEDED(hr)) hr = report.existing ? InsertSections(reports, report) : WriteReport(reports, report);
    if (FAILED(hr)) return hr;
    // The portal link leads to the report made anew, so a run with only the cumulative one leaves
    // report_id empty.
    if (!cumulative) {
      ZID id{};
      hr = report.object->GetId(ZMASK_ID, &id);
      if (FAILED(hr)) return hr;
      *report_id = IdText(id);
    }
  }
  return S_OK;
}

// Empties the reported properties so that the next run does not report them again. The changes
// gather in the workspace and go out with one flush; a failure before it aborts the pending ones.
HRESULT CZHtmlReport::ClearVariableAttributes(IZWorkspace* workspace) {
  for (const StateObject& entry : object_list_) {
    const std::vector<std::u16string>& filled = entry.filled;
    if (filled.empty()) continue;
    ComPtr<IZObjectProperties> bag;
    HRESULT hr = entry.object->GetProperties(bag.Out());
    if (FAILED(hr)) return hr;
    // The object's own bag stays as read until the flush has taken the change.
    ComPtr<IZObjectProperties> cleared;
    hr = bag->Clone(cleared.Out());
    // Only the variable attributes that had a value are emptied; fixed ones keep theirs.
    for (size_t i = 0; SUCCEEDED(hr) && i < filled.size(); ++i) {
      ComPtr<IZObjectProperty> property;
      hr = cleared->get_Property(Bstr(filled[i]).Get(), property.Out());
      if (SUCCEEDED(hr)) hr = property->put_Value(Variant(u""));
    }
    ComPtr<IZUpdateObject> update;
    if (SUCCEEDED(hr)) hr = workspace->UpdateObject(entry.object.Get(), update.Out());
    if (SUCCEEDED(hr)) hr = update->SetProperties(cleared.Get());
    if (FAILED(hr)) {
      KeepErrorInfo keep;
      workspace->Abort();
      return hr;
    }
  }
  HRESULT hr = workspace->Flush();
  if (FAILED(hr)) {
    KeepErrorInfo keep;
    workspace->Abort();
  }
  return hr;
}

HRESULT CZHtmlReport::UpdatePortalLink(IZWorkspace* workspace, const std::u16string& report_id) {
  ComPtr<IZObject> target;
  HRESULT hr = FindPath(workspace, dir_internet_, &target);
  // Without a configured target, or when none is found, there is no link to write and the run goes
  // on.
  if (FAILED(hr) || !target) return hr;
  // The link in the ANSI code page with its terminating zero.
  std::string link = "diagram.zht?Id=" + Utf16ToAnsi(report_id) + "&Open=ZDgmHierDocument";
  link.push_back('\0');
  ComPtr<IZUpdateObject> update;
  hr = workspace->UpdateObject(target.Get(), update.Out());
  ComPtr<IStream> stream;
  if (SUCCEEDED(hr)) hr = NewStreamOnBytes(link, &stream);
  if (SUCCEEDED(hr)) hr = update->SetContent(stream.Get());
  if (SUCCEEDED(hr)) hr = workspace->Flush();
  if (SUCCEEDED(hr)) return S_OK;
  {
    KeepErrorInfo keep;
    workspace->Abort();
  }
  // The pending change is already aborted here, so the workspace is usable for the clearing that
  // follows. A refusal is kept in link_refusal_ and answered with a success code, which lets Store
  // continue.
  if (!IsLinkRefusal(hr)) return hr;
  link_refusal_ = hr;
  return ZHTMLREPORT_S_LINK_NOT_UPDATED;
}

// A run that is switched off or finds nothing to report also returns S_OK. The answer can be a
// success code other than S_OK when only the portal link was refused, so callers must not treat it
// as a failure.
HRESULT CZHtmlReport::Run(IZWorkspace* workspace) {
  if (!workspace) return E_INVALIDARG;
  reported_ = false;
  link_refusal_ = S_OK;
  HRESULT hr = ReadSettings();
  if (FAILED(hr) || !enabled_) return hr;

  ComPtr<IZObject> state;
  hr = workspace->get_State(state.Out());
  if (FAILED(hr)) return hr;
  // The query for the objects needs the state's identifier, so a workspace without a state is
  // refused before the second one is opened.
  if (!state) return ZRaise(ZIO_E_NOT_BOUND);
  Bstr state_text;
  hr = state->GetString(ZMASK_ID, state_text.Out());
  if (FAILED(hr)) return hr;
  state_text_ = Utf16ToAnsi(state_text.View());

  ComPtr<IZKnowledgeBase> knowledge_base;
  hr = workspace->get_KnowledgeBase(knowledge_base.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> reports;
  hr = knowledge_base->CreateWorkspace(Bstr(IdText(kBaseStateId)).Get(), 0, nullptr, reports.Out());
  if (FAILED(hr)) return hr;

  std::u16string report_id;
  hr = Build(workspace, reports.Get(), &report_id);
  // With nothing reported, neither the portal link nor the properties are touched.
  if (SUCCEEDED(hr) && reported_) hr = Store(workspace, reports.Get(), report_id);
  // Nothing reported, or any failure: the report objects go with the second workspace, so a
  // report stays only when the values it reports were cleared.
  KeepErrorInfo keep;
  if (FAILED(hr) || !reported_) reports->Abort();
  reports->Close();
  return hr;
}

// Makes three separate flushes: the portal link, the cleared values and the reports. A failure
// ends the sequence, and Run then aborts the reports still pending.
HRESULT CZHtmlReport::Store(IZWorkspace* workspace, IZWorkspace* reports, const std::u16string& report_id) {
  const HRESULT link = report_id.empty() ? S_OK : UpdatePortalLink(workspace, report_id);
  if (FAILED(link)) return link;
  // A refused link is told after everything else went through, with its own error information.
  ComPtr<IErrorInfo> refusal;
  // GetErrorInfo also takes the information off the thread, so it is held here while the later
  // calls run and put back only when they succeeded.
  if (link != S_OK) GetErrorInfo(0, refusal.Out());
  HRESULT hr = ClearVariableAttributes(workspace);
  if (FAILED(hr)) return hr;
  // Last: when its answer is lost after the server took it, the values are already cleared, so
  // a later apply reports nothing twice.
  hr = reports->Flush();
  if (FAILED(hr)) return hr;
  if (link != S_OK) SetErrorInfo(0, refusal.Get());
  return link;
}

}  // namespace zelvo::desktop
