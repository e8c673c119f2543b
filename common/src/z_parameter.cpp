#include "common/src/z_parameter.h"

#include "common/shared/zerror_text.h"
#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "common/src/xml_characters.h"
#include "common/src/zql_item.h"
#include "interfaces/zcommon/zql.h"
#include "platform/sys/text.h"

HRESULT CreateZParameter(IUnknown* outer, REFIID riid, void** out) {
  return CZParameter::CreateInstance(outer, riid, out);
}

namespace {

std::u16string_view BstrText(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

/// The refusal of a name or value that holds character c, which an XML document cannot hold:
/// what names the parameter and the character.
HRESULT RaiseUnwritable(std::u16string_view what, std::u16string_view name, int32_t c) {
  const std::u16string message = std::u16string(what) + u" del parámetro \"" + EscapeControls(name) +
                                 u"\" tiene el carácter " + CharacterName(static_cast<uint32_t>(c)) +
                                 u", que un documento XML no admite.";
  return ZRaiseText(E_INVALIDARG, message);
}

}  // namespace

HRESULT CZParameter::SetName(std::u16string_view name) {
  // The name is written into the query's document (Save): one the reader would refuse would
  // make the stored query unreadable.
  if (const int32_t c = FirstUnwritableCharacter(name); c >= 0) return RaiseUnwritable(u"El nombre", name, c);
  Bstr copy(name);
  if (!copy.Get()) return E_OUTOFMEMORY;
  name_ = std::move(copy);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZParameter

HRESULT CZParameter::get_Name(BSTR* name) {
  return name_.CopyTo(name);
}

HRESULT CZParameter::get_Value(VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  return VariantCopy(value, &value_);
}

HRESULT CZParameter::put_Value(VARIANT value) {
  // The value's text is written into the query's document (Save) as a property's is into its
  // bag: a character XML cannot hold would be written as a reference the reader refuses.
  ValueText text;
  if (const int32_t c = ValueTextOf(value, &text) ? FirstUnwritableCharacter(text) : -1; c >= 0) {
    return RaiseUnwritable(u"El valor", name_.View(), c);
  }
  // A value held by reference would outlive what it points at: keep what it refers to.
  Variant copy;
  HRESULT hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) return hr;
  value_ = std::move(copy);
  return S_OK;
}

HRESULT CZParameter::get_Attributes(LONG* attributes) {
  if (!attributes) return E_POINTER;
  *attributes = attributes_;
  return S_OK;
}

HRESULT CZParameter::put_Attributes(LONG attributes) {
  attributes_ = attributes;
  return S_OK;
}

HRESULT CZParameter::get_Direction(ZQLDirection* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT CZParameter::put_Direction(ZQLDirection direction) {
  direction_ = direction;
  return S_OK;
}

HRESULT CZParameter::IsValid(VARIANT value, ZQLOperator op, VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_TRUE;
  // A sub-query stands for a set the server computes: nothing to test here.
  if (value_.vt == VT_DISPATCH && value_.pdispVal) {
    ComPtr<IZQL> query;
    if (SUCCEEDED(value_.pdispVal->QueryInterface(query.Out()))) return S_OK;
  }
  // Only input parameters constrain values.
  if (direction_ != zqlDirInput) return S_OK;
  // The condition [Name op Value], tested on value.
  ComPtr<IZQLItem> item;
  HRESULT hr = CZQLItem::CreateInstance(nullptr, IidOf<IZQLItem>(), item.OutVoid());
  if (FAILED(hr)) return hr;
  Variant left(name_.View());
  if (name_.Get() && !left.bstrVal) return E_OUTOFMEMORY;
  hr = item->Create(left, op, value_);
  if (FAILED(hr)) return hr;
  BOOL valid = 0;
  hr = item->IsValid(value, nullptr, &valid);
  *result = valid ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT CZParameter::Clone(IZParameter** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<CZParameter> copy;
  HRESULT hr = CZParameter::Create(&copy);
  if (FAILED(hr)) return hr;
  if (!name_.Empty()) {
    hr = copy->SetName(name_.View());
    if (FAILED(hr)) return hr;
  }
  hr = VariantCopy(&copy->value_, &value_);
  if (FAILED(hr)) return hr;
  copy->direction_ = direction_;
  copy->attributes_ = attributes_;
  *clone = copy.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZXMLWriter

HRESULT CZParameter::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  SaxAttributeList attributes;
  HRESULT hr = CreateSaxAttributeList(&attributes);
  if (FAILED(hr)) return hr;
  if (!name_.Empty()) {
    hr = SaxAddAttribute(attributes.list.Get(), u"name", name_.View());
    if (FAILED(hr)) return hr;
  }
  const char16_t* direction = direction_ == zqlDirOutput ? u"out"
                              : direction_ == zqlDirBoth ? u"both"
                                                         : u"in";
  hr = SaxAddAttribute(attributes.list.Get(), u"direction", direction);
  if (FAILED(hr)) return hr;
  hr = SaxAddNamesAttribute(attributes.list.Get(), u"attributes", static_cast<uint32_t>(attributes_),
                            ZMaskToText);
  if (FAILED(hr)) return hr;
  if (value_.vt != VT_EMPTY) {
    Variant text;
    hr = VariantChangeType(&text, &value_, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    hr = SaxAddAttribute(attributes.list.Get(), u"value", BstrText(text.bstrVal));
    if (FAILED(hr)) return hr;
  }
  hr = SaxStartElement(handler, u"Parameter", attributes.view.Get());
  if (FAILED(hr)) return hr;
  return SaxEndElement(handler, u"Parameter");
}

// ---------------------------------------------------------------------------------------------
// ISAXContentHandler

HRESULT CZParameter::startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                                  ISAXAttributes* attributes) {
  // A parameter is read from its own element only; what stands inside it is not its own.
  return ReadElement(attributes, nullptr);
}

HRESULT CZParameter::ReadElement(ISAXAttributes* attributes, FieldsRead* fields) {
  if (read_) return S_OK;
  read_ = true;
  return ReadAttributes(attributes, fields);
}

HRESULT CZParameter::ReadAttributes(ISAXAttributes* attributes, FieldsRead* fields) {
  if (!SaxHasAttributes(attributes)) return S_OK;
  // One pass over the list finds the four attributes (the first of each name, as a lookup by
  // name would).
  enum { kName, kValue, kDirection, kAttributes, kKnown };
  static constexpr std::u16string_view kNames[kKnown] = {u"name", u"value", u"direction", u"attributes"};
  std::u16string_view found[kKnown];
  bool present[kKnown] = {};
  int count = 0;
  HRESULT hr = attributes->getLength(&count);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    const char16_t* qname = nullptr;
    int qname_length = 0;
    if (FAILED(attributes->getQName(i, &qname, &qname_length)) || !qname || qname_length <= 0) continue;
    const std::u16string_view name(qname, static_cast<size_t>(qname_length));
    for (int k = 0; k < kKnown; ++k) {
      if (present[k] || name != kNames[k]) continue;
      const char16_t* text = nullptr;
      int length = 0;
      hr = attributes->getValue(i, &text, &length);
      if (FAILED(hr)) return hr;
      present[k] = true;
      if (text && length > 0) found[k] = std::u16string_view(text, static_cast<size_t>(length));
      break;
    }
  }
  // Without a name the lookup's own failure is the answer.
  if (!present[kName]) {
    hr = SaxGetAttribute(attributes, kNames[kName], &found[kName]);
    if (FAILED(hr)) return hr;
  }
  hr = SetName(found[kName]);
  if (FAILED(hr)) return hr;
  if (!found[kValue].empty()) {
    Variant value(found[kValue]);
    if (!value.bstrVal) return E_OUTOFMEMORY;
    value_ = std::move(value);
  }
  if (const std::u16string_view text = found[kDirection]; !text.empty()) {
    const int length = static_cast<int>(text.size());
    direction_ = SaxNameIs(text.data(), length, u"out")    ? zqlDirOutput
                 : SaxNameIs(text.data(), length, u"both") ? zqlDirBoth
                                                           : zqlDirInput;
  }
  if (const std::u16string_view text = found[kAttributes]; !text.empty()) {
    if (!fields) {
      attributes_ = static_cast<LONG>(ZMaskFromText(text));
    } else {
      if (fields->text != text) {
        fields->mask = ZMaskFromText(text);
        fields->text = text;
      }
      attributes_ = static_cast<LONG>(fields->mask);
    }
  }
  return S_OK;
}
