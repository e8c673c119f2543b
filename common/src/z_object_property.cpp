/*
 * Holds one named, typed property and carries it to and from a Property element with name, value
 * and type attributes. Saving derives the type name from the variant's type and then turns a copy
 * of the value into text; reading starts from the text and converts it by the type name, so the
 * two tables of names have to agree. Fonts take their own path in both directions, as base64 of
 * the stream they persist themselves to. Names are checked whenever they are set, but values only
 * when they come through put_Value, because one refused by the XML reader would cost the whole
 * bag.
 */
#include "common/src/z_object_property.h"

#include <span>
#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "common/src/xml_characters.h"
#include "platform/com/base64.h"
#include "platform/com/com_runtime.h"
#include "platform/com/font.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"

namespace {

// Save compares the name GetTypeValue gives with this text, so it has to stay equal to the name
// given there for VT_DISPATCH; ReadAttributes looks for it in the type attribute.
constexpr std::u16string_view kFontType = u"Font";

/// Reads text as the platform's strtoul with base 0 does for 32 bits: blanks, a sign, then
/// hexadecimal after "0x", octal after "0", else decimal, up to the first character that is
/// no digit. No digits give 0; a number beyond 32 bits gives 0xFFFFFFFF; a minus sign
/// negates modulo 2^32.
uint32_t ReadUnsignedAutoBase(std::string_view text) {
  size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto digit_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above both letter values and every base used, so the digit loop stops at such a character.
    return 99;
  };
  uint32_t base = 10;
  if (i < text.size() && text[i] == '0') {
    // The prefix counts only when a hexadecimal digit follows it. "0x1F" skips two characters and
    // gives 1 * 16 + 15 = 31; "0xg" is taken as octal, reads the 0, stops at the x and gives 0.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      // The leading zero stays in the text and is read as a digit, which adds nothing: "010" gives
      // 8, and "09" gives 0 because 9 ends an octal number.
      base = 8;
    }
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    int d = digit_value(text[i]);
    if (d >= static_cast<int>(base)) break;
    value = value * base + static_cast<uint32_t>(d);
    // Pinning the value here keeps the next product within 64 bits however many digits follow; the
    // flag remembers that the number was too large.
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  // The sign plays no part once the number is too large: "-4294967296" gives 0xFFFFFFFF, whereas
  // "-5" goes on to the negation and gives 4294967291.
  if (overflow) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

/// Lower-cases A to Z; any character outside ASCII makes the text match no type name.
std::string LowerAsciiTypeName(std::u16string_view type) {
  std::string lower;
  lower.reserve(type.size());
  for (char16_t c : type) {
    // The empty result equals none of the names SetTypeValue compares, so such a type leaves the
    // value unconverted and is no error.
    if (c >= 0x80) return std::string();
    char a = static_cast<char>(c);
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    lower.push_back(a);
  }
  return lower;
}

/// The bytes the XML reader counts for text as an attribute value: its UTF-8 (an unpaired
/// surrogate is written as U+FFFD), each "&" as the five bytes "&#38;".
uint64_t AttributeBytes(std::u16string_view text) {
  // Counted without building the UTF-8 text, which may be very large. "A&é" counts 1 + 5 + 2 = 8
  // bytes.
  uint64_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'&') {
      bytes += 5;
    } else if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // Two units form one character above U+FFFF, so the second is skipped here; counted apart
      // they would add up to 6 bytes.
      bytes += 4;
      ++i;
    } else {
      // An unpaired surrogate ends up here as well: U+FFFD takes three bytes, like the other
      // characters from U+0800 to U+FFFF.
      bytes += 3;
    }
  }
  return bytes;
}

/// The text of a byte array (see ValueText) in one piece.
std::u16string JoinedText(const ValueText& text) {
  std::u16string joined(text.pieces[0]);
  joined += text.pieces[1];
  return joined;
}

}  // namespace

HRESULT CreateZObjectProperty(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectProperty::CreateInstance(outer, riid, out);
}

// Both checks and the copy come before the assignment, so a refused name leaves the old one in
// place. The two refusals share one error code and differ only in their message.
HRESULT CZObjectProperty::SetName(std::u16string_view name) {
  // The name goes into an attribute of the Properties document as the value does (see
  // put_Value): one the reader would refuse would make the object's whole bag unreadable.
  ValueText text;
  text.pieces[0] = name;
  if (AttributeBytes(name) > kMaxPropertyValueBytes) {
    return ZRaise(kPropertyValueTooLarge,
                  u"El nombre de una propiedad ocupa más de 32 MiB (33554432 bytes), el máximo que admite.");
  }
  // A negative result means that every character can be written; otherwise it is the first
  // offending character, which the message names.
  if (const int32_t c = FirstUnwritableCharacter(text); c >= 0) {
    const std::u16string message = u"El nombre de la propiedad \"" + EscapeControls(name) +
                                   u"\" tiene el carácter " + CharacterName(static_cast<uint32_t>(c)) +
                                   u", que un documento XML no admite.";
    return ZRaise(kPropertyValueTooLarge, message.c_str());
  }
  Bstr copy(name);
  if (!copy.Get()) return E_OUTOFMEMORY;
  name_ = std::move(copy);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZObjectProperty

HRESULT CZObjectProperty::get_Name(BSTR* name) {
  return name_.CopyTo(name);
}

HRESULT CZObjectProperty::get_Value(VARIANT* value) {
  if (!value) return E_POINTER;
  // VariantCopy clears its destination first, so a variant the caller never initialised must be
  // made empty. Whatever the caller's variant held is not released here, which is why the bag's
  // Read clears it before calling.
  VariantInit(value);
  return VariantCopy(value, &value_);
}

HRESULT CZObjectProperty::put_Value(VARIANT value) {
  // The value's text goes into one attribute of the Properties document: a text beyond what
  // the XML reader takes would make the object's whole bag unreadable once stored.
  static_assert(kMaxPropertyValueBytes <= kSaxMaxTextBytes);
  ValueText text;
  // Only a value that has a text is measured and searched; the others go straight to the copy. The
  // text may come in two pieces, so both are added up.
  const bool has_text = ValueTextOf(value, &text);
  // The limit applies to the escaped text, not to its length in characters: 33554432 plain ASCII
  // letters still fit, but a text made only of "&" fits up to 6710886 of them.
  if (has_text && AttributeBytes(text.pieces[0]) + AttributeBytes(text.pieces[1]) > kMaxPropertyValueBytes) {
    const std::u16string message =
        u"El valor de la propiedad \"" + std::u16string(name_.View()) +
        u"\" ocupa más de 32 MiB (33554432 bytes), el máximo que admite una propiedad.";
    return ZRaise(kPropertyValueTooLarge, message.c_str());
  }
  // So would a character XML cannot hold: the writer would give it as a reference that the
  // reader refuses.
  if (const int32_t c = has_text ? FirstUnwritableCharacter(text) : -1; c >= 0) {
    const std::u16string message = u"El valor de la propiedad \"" + std::u16string(name_.View()) +
                                   u"\" tiene el carácter " + CharacterName(static_cast<uint32_t>(c)) +
                                   u", que un documento XML no admite.";
    return ZRaise(kPropertyValueTooLarge, message.c_str());
  }
  // A value held by reference would outlive what it points at: keep what it refers to.
  Variant copy;
  HRESULT hr = VariantCopyInd(&copy, &value);
  if (FAILED(hr)) return hr;
  // Reached only after every check and the copy have succeeded, so a refused value leaves the
  // stored one untouched. The bag's Write relies on this for a property that already existed.
  value_ = std::move(copy);
  return S_OK;
}

HRESULT CZObjectProperty::get_Attributes(LONG* attributes) {
  if (!attributes) return E_POINTER;
  *attributes = attributes_;
  return S_OK;
}

// Any number is kept as given. Save does not write it and ReadAttributes does not set it, so it
// does not travel through a document; Clone and the bag's Append do carry it.
HRESULT CZObjectProperty::put_Attributes(LONG attributes) {
  attributes_ = attributes;
  return S_OK;
}

HRESULT CZObjectProperty::Clone(IZObjectProperty** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<CZObjectProperty> copy;
  HRESULT hr = CZObjectProperty::Create(&copy);
  if (FAILED(hr)) return hr;
  // A property that has no name yet is cloned without one rather than with an empty one.
  if (name_.Get()) {
    hr = copy->SetName(name_.View());
    if (FAILED(hr)) return hr;
  }
  // Copied directly instead of through put_Value, so that a large value read from a document can
  // still be cloned. For an object VariantCopy only adds a reference: both properties then share
  // the same font.
  hr = VariantCopy(&copy->value_, &value_);
  if (FAILED(hr)) return hr;
  copy->attributes_ = attributes_;
  *clone = copy.Detach();
  return S_OK;
}

// Converts *value in place to the type named, in any mix of ASCII case. It touches no member, so
// ReadAttributes can run it on a local value before storing anything.
HRESULT CZObjectProperty::SetTypeValue(BSTR type, VARIANT* value) {
  if (!type || SysStringLen(type) == 0 || !value) return E_INVALIDARG;
  std::string name = LowerAsciiTypeName(BstrView(type));
  VARTYPE target = VT_EMPTY;
  if (name == "int")
    target = VT_I4;
  else if (name == "short")
    target = VT_I2;
  else if (name == "float")
    target = VT_DECIMAL;
  else if (name == "boolean")
    target = VT_BOOL;
  else if (name == "date")
    target = VT_DATE;
  else if (name == "dispatch")
    target = VT_DISPATCH;
  else if (name == "string")
    target = VT_BSTR;
  if (name == "uint") {
    // The number is read from the value's text; a value that is not text is first made text.
    Variant text;
    HRESULT hr = VariantChangeType(&text, value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    // The base comes from the text's own prefix, so "0x10" gives 16 and "010" gives 8. Text with
    // no leading number gives 0 and is not an error.
    uint32_t number = ReadUnsignedAutoBase(Utf16ToAnsi(BstrView(text.bstrVal)));
    hr = VariantClear(value);
    if (FAILED(hr)) return hr;
    value->vt = VT_UI4;
    value->ulVal = number;
    return S_OK;
  }
  // An unknown name is accepted and the value stays as it is. "Font" passes this way too, since
  // ReadAttributes has already made the object by then.
  if (target == VT_EMPTY) return S_OK;
  // Convert into a copy, so that a failed conversion leaves the value as it was.
  Variant converted;
  HRESULT hr = VariantChangeType(&converted, value, 0, target);
  if (FAILED(hr)) return hr;
  hr = VariantClear(value);
  if (FAILED(hr)) return hr;
  *value = converted.Detach();
  return S_OK;
}

HRESULT CZObjectProperty::GetTypeValue(VARIANT value, BSTR* type) {
  if (!type) return E_INVALIDARG;
  // Stays the answer for every variant type without a case below, such as a double or a byte
  // array; these are saved as text and come back as strings.
  const char16_t* name = u"String";
  switch (value.vt) {
    case VT_I2:
      name = u"Short";
      break;
    case VT_I4:
      name = u"Int";
      break;
    case VT_UI4:
      name = u"UInt";
      break;
    case VT_DECIMAL:
      name = u"Float";
      break;
    case VT_BOOL:
      name = u"Boolean";
      break;
    case VT_DATE:
      name = u"Date";
      break;
    case VT_DISPATCH:
      // Any object is named a font here. One without IFont, or a null pointer, makes
      // EncodeFontValue fail and Save with it.
      name = u"Font";
      break;
    default:
      break;
  }
  *type = SysAllocString(name);
  return *type ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// Fonts

HRESULT EncodeFontValue(const VARIANT& value, BSTR* text) {
  *text = nullptr;
  if (value.vt != VT_DISPATCH || !value.pdispVal) return E_NOINTERFACE;
  ComPtr<IFont> font;
  HRESULT hr = value.pdispVal->QueryInterface(font.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = font->QueryInterface(persist.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  // IPersistStream writes the font's data without its class identifier, which is why
  // DecodeFontValue creates a StdFont itself before loading. FALSE leaves the font's dirty flag
  // alone.
  hr = persist->Save(stream.Get(), FALSE);
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  // STATFLAG_NONAME keeps the stream from allocating a name that would have to be freed here.
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (stat.cbSize.QuadPart > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  // Saving left the position at the end of the data; without going back, the read would return no
  // bytes.
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULONG read = 0;
  if (!bytes.empty()) {
    hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hr)) return hr;
  }
  // Encodes the count actually read, which may be less than the buffer's size.
  return Base64EncodeToBstr(std::span<const uint8_t>(bytes.data(), read), Base64Lines::kCrLfEvery76, text);
}

HRESULT DecodeFontValue(std::u16string_view text, Variant* value) {
  std::vector<uint8_t> bytes;
  HRESULT hr = Base64Decode(text, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  if (!bytes.empty()) {
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IFontDisp> font;
  hr = CoCreateInstance(CLSID_StdFont, font.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = font->QueryInterface(persist.Out());
  if (FAILED(hr)) return hr;
  // The write above moved the position past the data, and Load reads from the current position.
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  hr = persist->Load(stream.Get());
  if (FAILED(hr)) return hr;
  // The variant takes over the font's reference. *value is replaced only here, so a failure on the
  // way leaves it as it was.
  Variant result;
  result.vt = VT_DISPATCH;
  result.pdispVal = font.Detach();
  *value = std::move(result);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZXMLWriter

HRESULT CZObjectProperty::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  // All conversions work on this copy, so saving does not change the type of the stored value.
  Variant value;
  HRESULT hr = VariantCopy(&value, &value_);
  if (FAILED(hr)) return hr;
  Bstr type;
  // The type has to be taken before the value becomes text; afterwards each value would be named
  // String.
  hr = GetTypeValue(value, type.Out());
  if (FAILED(hr)) return hr;
  if (type.View() == kFontType) {
    Bstr text;
    hr = EncodeFontValue(value, text.Out());
    if (FAILED(hr)) return hr;
    Variant encoded;
    encoded.vt = VT_BSTR;
    encoded.bstrVal = text.Detach();
    value = std::move(encoded);
  }
  if (value.vt == (VT_ARRAY | VT_UI1)) {
    // The coercion would take whole units only, losing an odd last byte.
    ValueText bytes;
    Variant text(std::u16string_view(ByteArrayText(value.parray, &bytes) ? JoinedText(bytes) : u""));
    if (!text.bstrVal) return E_OUTOFMEMORY;
    value = std::move(text);
  }
  hr = VariantChangeType(&value, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  // The attributes are complete before the element is started, so a value that cannot be converted
  // leaves no half-written element with the handler.
  SaxAttributeList attributes;
  hr = CreateSaxAttributeList(&attributes);
  if (FAILED(hr)) return hr;
  hr = SaxAddAttribute(attributes.list.Get(), u"name", name_.View());
  if (FAILED(hr)) return hr;
  hr = SaxAddAttribute(attributes.list.Get(), u"value", BstrView(value.bstrVal));
  if (FAILED(hr)) return hr;
  hr = SaxAddAttribute(attributes.list.Get(), u"type", type.View());
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"Property", attributes.view.Get());
  if (FAILED(hr)) return hr;
  return SaxEndElement(handler, u"Property");
}

// ---------------------------------------------------------------------------------------------
// ISAXContentHandler

HRESULT CZObjectProperty::startElement(const char16_t*, int, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname, int qname_length,
                                       ISAXAttributes* attributes) {
  // Other elements are passed over with success, because a failure code would stop the parser.
  if (!SaxElementIs(local_name, local_name_length, qname, qname_length, u"Property")) return S_OK;
  return ReadAttributes(attributes);
}

HRESULT CZObjectProperty::ReadAttributes(ISAXAttributes* attributes) {
  std::u16string_view name;
  if (FAILED(SaxGetAttribute(attributes, u"name", &name)) || name.empty())
    return ZRaise(kPropertyWithoutName, u"Property");
  // Without a value attribute the property has no value, whatever its type says.
  Variant value;
  std::u16string_view text;
  if (SUCCEEDED(SaxGetAttribute(attributes, u"value", &text))) {
    // The variant holds its own copy of the text. With no type attribute, or an empty one, this
    // string is the final value.
    value = Variant(text);
    if (!value.bstrVal) return E_OUTOFMEMORY;
    std::u16string_view type;
    if (SUCCEEDED(SaxGetAttribute(attributes, u"type", &type)) && !type.empty()) {
      HRESULT hr = S_OK;
      if (SaxNameIs(type.data(), static_cast<int>(type.size()), kFontType)) {
        hr = DecodeFontValue(text, &value);
        if (FAILED(hr)) return hr;
      }
      Bstr type_text(type);
      if (!type_text.Get()) return E_OUTOFMEMORY;
      hr = SetTypeValue(type_text, &value);
      if (FAILED(hr)) return hr;
    }
  }
  // Name and value are stored only after the conversion has succeeded. SetName goes first because
  // it can still refuse, and the move after it cannot fail.
  HRESULT hr = SetName(name);
  if (FAILED(hr)) return hr;
  // The value bypasses the checks of put_Value: it has just come out of a document, and refusing
  // it would stop the parse and lose the other properties.
  value_ = std::move(value);
  return S_OK;
}
