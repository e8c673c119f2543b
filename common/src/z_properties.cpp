/*
 * Stores named values in a map and moves them to and from XML. Values that come from callers, from
 * another bag through Append or from a parse all go through PutEntry, which makes the bag's own
 * copy. While reading, a Property element with a value becomes a text entry, and one without
 * becomes a nested bag that takes over the following SAX events through nested_. That state lives
 * across calls, so startDocument must clear it before a new parse. Releasing a value can run
 * foreign code that calls back into the bag, which is why removal detaches values before letting
 * them go.
 */
#include "common/src/z_properties.h"

#include <algorithm>
#include <vector>

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "platform/com/com_runtime.h"

namespace {

// Maps A to Z onto a to z and leaves other characters alone, so accented letters keep their case:
// Ñ and ñ stay different.
char16_t FoldAsciiUpper(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

// Compares folded code units without any locale, so the order is the same on each machine. "Color"
// and "COLOR" are neither less than the other and so count as one name; "Color" comes before
// "COLORS" because the first five units match and 5 < 6. Folding goes to lower case, so an
// underscore (0x5F) sorts before the letters (0x61 and up).
bool PropertyNameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldAsciiUpper(a[i]), y = FoldAsciiUpper(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

HRESULT CreateZProperties(IUnknown* outer, REFIID riid, void** out) {
  return CZProperties::CreateInstance(outer, riid, out);
}

CZProperties::~CZProperties() {
  // Values may be bags that hold references back; release them before the marshaler.
  entries_.clear();
  nested_.Reset();
}

// ---------------------------------------------------------------------------------------------
// IZProperties

HRESULT CZProperties::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(entries_.size());
  return S_OK;
}

// The result is initialized before the name is looked at, so it is VT_EMPTY on a null or unknown
// name. VariantInit does not release an earlier content, so the caller must pass a variant that
// owns nothing.
HRESULT CZProperties::get_Property(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  if (!name) return E_INVALIDARG;
  auto it = entries_.find(BstrView(name));
  if (it == entries_.end()) return ZRaise(kPropertyNotFound, name);
  return VariantCopy(value, &it->second);
}

HRESULT CZProperties::put_Property(BSTR name, VARIANT value) {
  if (!name) return E_INVALIDARG;
  return PutEntry(BstrView(name), value);
}

// The copy is made before the map is searched, so a value that cannot be copied leaves an existing
// entry unchanged. An existing entry gets the new value but keeps the key it was stored under.
HRESULT CZProperties::PutEntry(std::u16string_view name, const VARIANT& value) {
  if (name.empty()) return E_INVALIDARG;
  // A value held by reference would outlive what it points at: keep what it refers to.
  Variant copy;
  HRESULT hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) return hr;
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    it->second = std::move(copy);
    return S_OK;
  }
  entries_.emplace(std::u16string(name), std::move(copy));
  return S_OK;
}

// Lists names, not values, as copies taken now, so the bag may change while a caller walks them.
HRESULT CZProperties::GetEnum(IEnumVARIANT** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  EnumVariant::Items items;
  items.reserve(entries_.size());
  for (const auto& entry : entries_) {
    Variant name(std::u16string_view(entry.first));
    if (!name.bstrVal) return E_OUTOFMEMORY;
    items.push_back(std::move(name));
  }
  return EnumVariant::Make(std::move(items), names);
}

// Removing a name that is not there succeeds.
HRESULT CZProperties::Remove(BSTR name) {
  if (!name) return E_INVALIDARG;
  auto it = entries_.find(BstrView(name));
  if (it != entries_.end()) {
    // Take the value out first: releasing it may call back into this bag.
    Variant value = std::move(it->second);
    entries_.erase(it);
  }
  return S_OK;
}

// Entries already here win: a bag with A=1 that appends A=2 and B=3 ends with A=1 and B=3. A null
// source adds nothing, and a source that fails part way ends the copying with S_OK, keeping what
// was added so far.
HRESULT CZProperties::Append(IZProperties* properties) {
  if (!properties) return S_OK;
  LONG count = 0;
  if (FAILED(properties->get_Count(&count)) || count <= 0) return S_OK;
  ComPtr<IEnumVARIANT> names;
  if (FAILED(properties->GetEnum(names.Out())) || !names) return S_OK;
  if (FAILED(names->Reset())) return S_OK;
  for (;;) {
    // Declared inside the loop so that each round hands Next an empty variant and the previous
    // name is freed.
    Variant name;
    ULONG fetched = 0;
    if (names->Next(1, name.Out(), &fetched) != S_OK || fetched != 1) break;
    if (name.vt != VT_BSTR) break;
    Variant value;
    if (FAILED(properties->get_Property(name.bstrVal, value.Out()))) break;
    if (entries_.find(BstrView(name.bstrVal)) != entries_.end()) continue;
    if (FAILED(PutEntry(BstrView(name.bstrVal), value))) break;
  }
  return S_OK;
}

HRESULT CZProperties::Clear() {
  // Move the entries out first: releasing a value may call back into this bag.
  auto entries = std::move(entries_);
  // A moved-from map is only promised to be valid, not empty, so it is emptied before the values
  // are released.
  entries_.clear();
  entries.clear();
  return S_OK;
}

// The copy is shallow for objects: VariantCopy adds a reference, so a nested bag is shared by both
// bags and a change made through one shows in the other.
HRESULT CZProperties::Clone(IZProperties** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<IZProperties> copy;
  HRESULT hr = CreateZProperties(nullptr, IidOf<IZProperties>(), copy.OutVoid());
  if (FAILED(hr)) return hr;
  hr = copy->Append(this);
  if (FAILED(hr)) return hr;
  *clone = copy.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZXMLWriter

HRESULT CZProperties::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  SaxAttributeList attributes;
  HRESULT hr = CreateSaxAttributeList(&attributes);
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"Properties", attributes.view.Get());
  if (FAILED(hr)) return hr;
  for (const auto& [name, value] : entries_) {
    Variant text;
    // Values without a text form (objects, nested bags) are not written.
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR) continue;
    hr = SaxAddAttribute(attributes.list.Get(), u"name", name);
    if (FAILED(hr)) return hr;
    hr = SaxAddAttribute(attributes.list.Get(), u"value", BstrView(text.bstrVal));
    if (FAILED(hr)) return hr;
    hr = SaxStartElement(handler, u"Property", attributes.view.Get());
    if (FAILED(hr)) return hr;
    hr = SaxEndElement(handler, u"Property");
    if (FAILED(hr)) return hr;
    // One attribute list serves all the elements; without this, the second Property would also
    // carry the name and value of the first.
    hr = attributes.list->clear();
    if (FAILED(hr)) return hr;
  }
  return SaxEndElement(handler, u"Properties");
}

// ---------------------------------------------------------------------------------------------
// ISAXContentHandler

HRESULT CZProperties::startDocument() {
  // A parse that ended early may have left a nested bag open.
  nested_.Reset();
  return S_OK;
}

HRESULT CZProperties::startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                   int local_name_length, const char16_t* qname, int qname_length,
                                   ISAXAttributes* attributes) {
  if (nested_.Active())
    return nested_.StartElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                attributes);
  if (!SaxElementIs(local_name, local_name_length, qname, qname_length, u"Property")) return S_OK;
  // A Property with no attributes at all is passed over, unlike one that has some but lacks a
  // name, which fails below.
  if (!SaxHasAttributes(attributes)) return S_OK;
  // Every Property element names its entry; one without a name stops the read.
  std::u16string_view name;
  HRESULT hr = SaxGetAttribute(attributes, u"name", &name);
  if (FAILED(hr)) return hr;
  std::u16string_view text;
  // Only a failed lookup of value leads on to a nested bag. A repeated name replaces the earlier
  // entry, since PutEntry overwrites.
  if (SUCCEEDED(SaxGetAttribute(attributes, u"value", &text))) {
    Variant value(text);
    if (!value.bstrVal) return E_OUTOFMEMORY;
    return PutEntry(name, value);
  }
  // No value: the entry is a bag of its own, read from the Properties element inside.
  if (name.empty()) return E_INVALIDARG;
  ComPtr<IUnknown> bag;
  hr = CreateZProperties(nullptr, IidOf<IUnknown>(), bag.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXContentHandler> reader;
  hr = bag.As(&reader);
  if (FAILED(hr)) return hr;
  // The bag is stored before its content arrives, so a parse that stops inside it leaves the entry
  // with what was read. Nesting begins only after storing succeeds, so a failure here leaves no
  // reader active.
  hr = PutEntry(name, Variant(bag.Get()));
  if (FAILED(hr)) return hr;
  nested_.BeginContent(reader.Get());
  return S_OK;
}

// End events go to nested_ under the same test as start events, so it sees both halves of the
// elements inside a nested bag; the bag's own entries need nothing at their end.
HRESULT CZProperties::endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                 int local_name_length, const char16_t* qname, int qname_length) {
  if (nested_.Active())
    return nested_.EndElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  return S_OK;
}
