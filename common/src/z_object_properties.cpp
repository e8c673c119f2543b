#include "common/src/z_object_properties.h"

#include <vector>

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"

HRESULT CreateZObjectProperties(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectProperties::CreateInstance(outer, riid, out);
}

HRESULT ReadZObjectProperties(const void* bytes, ULONG length, IZObjectProperties** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!bytes && length > 0) return E_INVALIDARG;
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
  ComPtr<IZObjectProperty> property;
  HRESULT hr = FindOrCreate(std::u16string_view(name, StrLen16(name)), &property);
  if (FAILED(hr)) return hr;
  return property->put_Value(*value);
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
