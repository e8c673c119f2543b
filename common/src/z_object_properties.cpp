#include "common/src/z_object_properties.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"

HRESULT CreateZObjectProperties(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectProperties::CreateInstance(outer, riid, out);
}

namespace {

/// Whether XML 1.0 lets a document hold the character c.
bool IsXmlCharacter(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

/// The name attribute of the Property element that holds the byte at offset, as written (its
/// references left as they are); empty when none is found.
std::string PropertyNameAt(std::string_view document, size_t offset) {
  const size_t start = document.rfind("<Property", offset);
  if (start == std::string_view::npos) return std::string();
  const size_t name = document.find("name=\"", start);
  if (name == std::string_view::npos || name > offset) return std::string();
  const size_t end = document.find('"', name + 6);
  if (end == std::string_view::npos || end > offset) return std::string();
  return std::string(document.substr(name + 6, std::min<size_t>(end - name - 6, 255)));
}

/// Whether a document that writes ASCII as ASCII is in UTF-8: its declaration names no other
/// encoding.
bool InUtf8(std::string_view document) {
  if (document.starts_with("\xEF\xBB\xBF")) return true;
  if (!document.starts_with("<?xml")) return true;
  const std::string_view declaration = document.substr(0, document.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return true;
  std::string name;
  for (++at; at < declaration.size() && declaration[at] != '"' && declaration[at] != '\''; ++at) {
    const char c = declaration[at];
    if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return name == "UTF8";
}

/// A copy of a Properties document (UTF-8 or another encoding that writes ASCII as ASCII) in
/// which every reference to a character XML cannot hold ("&#1;", "&#xFFFF;"), every such
/// character written as a raw byte, and in UTF-8 U+FFFE and U+FFFF written as they are stand
/// as U+FFFD, as an earlier build's writer or another client may have stored them. *note
/// names the first one, its property and how many more there were; it is empty, and the copy
/// too, when the document needs no repair.
std::string RepairedDocument(std::string_view document, std::u16string* note) {
  note->clear();
  // A document in UTF-16 has zero bytes in its first characters: it is left to the parser.
  if (document.size() >= 2 && (document[0] == '\0' || document[1] == '\0' ||
                               (static_cast<uint8_t>(document[0]) >= 0xFE && static_cast<uint8_t>(document[1]) >= 0xFE)))
    return std::string();
  std::string repaired;
  size_t copied = 0, count = 0;
  uint32_t first = 0;
  size_t first_at = 0;
  auto replace = [&](size_t at, size_t end, uint32_t c) {
    if (count++ == 0) {
      first = c;
      first_at = at;
      repaired.reserve(document.size() + 16);
    }
    repaired.append(document.substr(copied, at - copied));
    repaired += "&#xFFFD;";
    copied = end;
  };
  const bool utf8 = InUtf8(document);
  for (size_t i = 0; i < document.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(document[i]);
    if (byte < 0x20 && !IsXmlCharacter(byte)) {
      replace(i, i + 1, byte);
      continue;
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
    if (utf8 && byte == 0xEF && i + 2 < document.size() && static_cast<uint8_t>(document[i + 1]) == 0xBF &&
        (static_cast<uint8_t>(document[i + 2]) & 0xFE) == 0xBE) {
      replace(i, i + 3, 0xFFFEu + (static_cast<uint8_t>(document[i + 2]) - 0xBEu));
      i += 2;
      continue;
    }
    if (byte != '&' || i + 2 >= document.size() || document[i + 1] != '#') continue;
    const bool hex = document[i + 2] == 'x';
    size_t at = i + (hex ? 3 : 2);
    uint32_t value = 0;
    bool digits = false, overflow = false;
    for (; at < document.size(); ++at) {
      const char c = document[at];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      digits = true;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      overflow = overflow || value > 0x10FFFF;
      if (overflow) value = 0x110000;
    }
    if (!digits || at >= document.size() || document[at] != ';' || IsXmlCharacter(value)) continue;
    replace(i, at + 1, value);
    i = at;
  }
  if (count == 0) return std::string();
  repaired.append(document.substr(copied));
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string character = u"U+";
  const int digits = first > 0xFFFF ? 6 : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) character += kHex[(first >> shift) & 0xF];
  const std::string name = PropertyNameAt(document, first_at);
  *note = (name.empty() ? u"El documento" : u"La propiedad \"" + Utf8ToUtf16(name) + u"\"") +
          u" tiene el carácter " + character + u", que XML no admite; se lee como U+FFFD";
  if (count > 1) *note += u" (y " + Utf8ToUtf16(std::to_string(count - 1)) + u" caracteres así más)";
  *note += u".";
  return repaired;
}

}  // namespace

HRESULT ReadZObjectProperties(const void* bytes, ULONG length, IZObjectProperties** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!bytes && length > 0) return E_INVALIDARG;
  // A document that holds a character XML cannot hold would not load at all, and every other
  // property with it: the character reads as U+FFFD instead, and the thread's error
  // information says so once (a warning of the reader), so that the property can be mended.
  std::u16string note;
  const std::string repaired =
      length > 0 ? RepairedDocument(std::string_view(static_cast<const char*>(bytes), length), &note)
                 : std::string();
  if (!note.empty()) {
    bytes = repaired.data();
    length = static_cast<ULONG>(repaired.size());
  }
  ComPtr<IZObjectProperties> bag;
  HRESULT hr = CreateZObjectProperties(nullptr, IidOf<IZObjectProperties>(), bag.OutVoid());
  if (FAILED(hr)) return hr;
  if (length > 0) {
    ComPtr<ISAXContentHandler> content;
    hr = bag.As(&content);
    if (FAILED(hr)) return hr;
    ComPtr<ISAXErrorHandler> errors;
    hr = bag.As(&errors);
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(bytes, length, &written);
    if (FAILED(hr)) return hr;
    hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<ISAXXMLReader> reader;
    hr = CreateSaxReader(reader.Out());
    if (FAILED(hr)) return hr;
    hr = reader->putContentHandler(content.Get());
    if (FAILED(hr)) return hr;
    hr = reader->putErrorHandler(errors.Get());
    if (FAILED(hr)) return hr;
    // The parser takes the encoding from the bytes.
    hr = reader->parse(Variant(static_cast<IUnknown*>(stream.Get())));
    if (FAILED(hr)) return hr;
  }
  if (!note.empty()) ZRaise(kPropertiesXmlWarning, note.c_str());
  *out = bag.Detach();
  return S_OK;
}

CZObjectProperties::~CZObjectProperties() {
  properties_.clear();
}

// ---------------------------------------------------------------------------------------------
// IZObjectProperties

HRESULT CZObjectProperties::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(properties_.size());
  return S_OK;
}

HRESULT CZObjectProperties::get_Property(BSTR name, IZObjectProperty** property) {
  if (!property) return E_POINTER;
  *property = nullptr;
  if (!name) return E_INVALIDARG;
  auto it = properties_.find(BstrView(name));
  if (it == properties_.end()) return ZRaise(kPropertyNotFound, name);
  return it->second.CopyTo(property);
}

HRESULT CZObjectProperties::FindOrCreate(std::u16string_view name, ComPtr<IZObjectProperty>* property) {
  auto it = properties_.find(name);
  if (it != properties_.end()) {
    *property = it->second;
    return S_OK;
  }
  ComPtr<CZObjectProperty> created;
  HRESULT hr = CZObjectProperty::Create(&created);
  if (FAILED(hr)) return hr;
  hr = created->SetName(name);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperty> made(static_cast<IZObjectProperty*>(created.Get()));
  properties_.emplace(std::u16string(name), made);
  *property = std::move(made);
  return S_OK;
}

HRESULT CZObjectProperties::CreateProperty(BSTR name, IZObjectProperty** property) {
  if (!property) return E_POINTER;
  *property = nullptr;
  if (!name) return E_INVALIDARG;
  ComPtr<IZObjectProperty> found;
  HRESULT hr = FindOrCreate(BstrView(name), &found);
  if (FAILED(hr)) return hr;
  *property = found.Detach();
  return S_OK;
}

HRESULT CZObjectProperties::GetEnum(IEnumUnknown** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  EnumUnknown::Items items;
  items.reserve(properties_.size());
  for (const auto& entry : properties_) items.push_back(ComPtr<IUnknown>(entry.second.Get()));
  return EnumUnknown::Make(std::move(items), properties);
}

HRESULT CZObjectProperties::Remove(BSTR name) {
  if (!name) return E_INVALIDARG;
  auto it = properties_.find(BstrView(name));
  if (it != properties_.end()) {
    ComPtr<IZObjectProperty> removed = std::move(it->second);
    properties_.erase(it);
  }
  return S_OK;
}

HRESULT CZObjectProperties::Append(IZObjectProperties* properties) {
  if (!properties) return S_OK;
  LONG count = 0;
  if (FAILED(properties->get_Count(&count)) || count <= 0) return S_OK;
  ComPtr<IEnumUnknown> items;
  if (FAILED(properties->GetEnum(items.Out())) || !items) return S_OK;
  if (FAILED(items->Reset())) return S_OK;
  for (;;) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (items->Next(1, item.Out(), &fetched) != S_OK || fetched != 1 || !item) break;
    ComPtr<IZObjectProperty> other;
    if (FAILED(item.As(&other))) break;
    Bstr name;
    LONG attributes = 0;
    Variant value;
    if (FAILED(other->get_Name(name.Out())) || FAILED(other->get_Attributes(&attributes)) ||
        FAILED(other->get_Value(value.Out())))
      break;
    if (properties_.find(name.View()) != properties_.end()) continue;
    ComPtr<IZObjectProperty> created;
    if (FAILED(FindOrCreate(name.View(), &created))) break;
    if (FAILED(created->put_Attributes(attributes))) break;
    // FindOrCreate makes only properties of this class. A copy keeps a value read from a
    // document whatever its size, where put_Value would stop the copy at it.
    static_cast<CZObjectProperty*>(created.Get())->TakeValue(std::move(value));
  }
  return S_OK;
}

HRESULT CZObjectProperties::Clear() {
  auto properties = std::move(properties_);
  properties_.clear();
  properties.clear();
  return S_OK;
}

HRESULT CZObjectProperties::Clone(IZObjectProperties** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<IZObjectProperties> copy;
  HRESULT hr = CreateZObjectProperties(nullptr, IidOf<IZObjectProperties>(), copy.OutVoid());
  if (FAILED(hr)) return hr;
  hr = copy->Append(this);
  if (FAILED(hr)) return hr;
  *clone = copy.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IPropertyBag

HRESULT CZObjectProperties::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !*name || !value) return E_INVALIDARG;
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) return hr;
  Bstr key(name);
  if (!key.Get()) return E_OUTOFMEMORY;
  ComPtr<IZObjectProperty> property;
  hr = get_Property(key, property.Out());
  if (FAILED(hr)) return hr;
  return property->get_Value(value);
}

HRESULT CZObjectProperties::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_INVALIDARG;
  const std::u16string_view key(name, StrLen16(name));
  const bool existed = properties_.find(key) != properties_.end();
  ComPtr<IZObjectProperty> property;
  HRESULT hr = FindOrCreate(key, &property);
  if (FAILED(hr)) return hr;
  hr = property->put_Value(*value);
  // A value refused leaves the bag as it was: without the property made for it.
  if (FAILED(hr) && !existed) {
    if (auto made = properties_.find(key); made != properties_.end()) properties_.erase(made);
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// IZXMLWriter

HRESULT CZObjectProperties::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  HRESULT hr = SaxStartElement(handler, u"Properties", nullptr);
  if (FAILED(hr)) return hr;
  for (const auto& entry : properties_) {
    ComPtr<IZXMLWriter> writer;
    hr = entry.second.As(&writer);
    if (FAILED(hr)) return hr;
    hr = writer->Save(handler);
    if (FAILED(hr)) return hr;
  }
  return SaxEndElement(handler, u"Properties");
}

// ---------------------------------------------------------------------------------------------
// ISAXContentHandler

HRESULT CZObjectProperties::startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) {
  if (!SaxElementIs(local_name, local_name_length, qname, qname_length, u"Property")) return S_OK;
  if (!SaxHasAttributes(attributes)) return S_OK;
  ComPtr<CZObjectProperty> property;
  HRESULT hr = CZObjectProperty::Create(&property);
  if (FAILED(hr)) return hr;
  // The property reads its own start element; it takes nothing from what follows.
  hr =
      property->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length, attributes);
  if (FAILED(hr)) return hr;
  std::u16string name(property->NameView());
  ComPtr<IZObjectProperty> stored(static_cast<IZObjectProperty*>(property.Get()));
  auto it = properties_.find(name);
  if (it != properties_.end()) {
    std::swap(it->second, stored);  // the replaced property is released when stored goes
  } else {
    properties_.emplace(std::move(name), std::move(stored));
  }
  return S_OK;
}
