// What the query tests share: a fixture that registers libZCOMMON.so and libZERROR.so into a
// sandbox registry and creates queries by class identifier, a text form of condition trees to
// compare with, the query document through the real XML writer and SAX reader, and small live
// objects, collections and automation objects that answer what queries ask of them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "common/tests/z_object_stub.h"
#include "common/tests/zcommon_test_support.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/com/safearray.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/scoped_env.h"

namespace zql_test {

constexpr HRESULT Code(uint32_t value) {
  return static_cast<HRESULT>(value);
}

inline std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}
inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

inline ZID Id(const char16_t* text) {
  ZID id;
  ZIdFromText(text, &id);
  return id;
}

inline Variant Text(std::u16string_view text) {
  return Variant(text);
}

/// A VARIANT holding an object as VT_UNKNOWN (or VT_DISPATCH), with its own reference.
inline Variant Object(IUnknown* object, VARTYPE vt = VT_UNKNOWN) {
  Variant v;
  v.vt = vt;
  v.punkVal = object;
  if (object) object->AddRef();
  return v;
}

/// A VT_ARRAY | VT_BSTR of the texts.
inline Variant Texts(std::initializer_list<const char16_t*> texts) {
  Variant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  LONG i = 0;
  for (const char16_t* text : texts) {
    Bstr element(text);
    SafeArrayPutElement(array, &i, element.Get());
    ++i;
  }
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = array;
  return v;
}

/// A VT_ARRAY | VT_VARIANT of copies of the values.
inline Variant Values(std::initializer_list<Variant> values) {
  Variant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
  LONG i = 0;
  for (const Variant& value : values) {
    SafeArrayPutElement(array, &i, const_cast<Variant*>(&value));
    ++i;
  }
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = array;
  return v;
}

inline std::string OperatorText(LONG op) {
  static const std::map<LONG, std::string> kWords = {
      {1, "<"},        {2, ">"},         {3, "!="},       {4, "="},         {5, "<="},
      {6, ">="},       {8, "AND"},       {9, "OR"},       {16, "CONTAINS"}, {32, "LIKE"},
      {64, "IN"},      {128, "CHILDOF"}, {-9, "AND NOT"}, {-10, "OR NOT"},  {-17, "NOT CONTAINS"},
      {-65, "NOT IN"},
  };
  auto found = kWords.find(op);
  return found != kWords.end() ? found->second : "op" + std::to_string(op);
}

std::string Describe(IZQLItem* item);

/// An operand as the tree descriptions show it: text as it stands, nodes in brackets, other
/// values with their type.
inline std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "<empty>";
    case VT_BSTR:
      return Utf8(v.bstrVal);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (!v.punkVal) return "<null>";
      ComPtr<IZQLItem> item;
      if (SUCCEEDED(v.punkVal->QueryInterface(item.Out()))) return Describe(item.Get());
      ComPtr<IZQL> query;
      if (SUCCEEDED(v.punkVal->QueryInterface(query.Out()))) return "<query>";
      return "<object>";
    }
    default: {
      if (v.vt & VT_ARRAY) return "<array>";
      Variant text;
      if (FAILED(VariantChangeTypeEx(&text, &v, 0x0409, 0, VT_BSTR)))
        return "<vt " + std::to_string(v.vt) + ">";
      return "<vt " + std::to_string(v.vt) + ">" + Utf8(text.bstrVal);
    }
  }
}

/// "[left op right]" for a leaf, "(left op right)" for AND, OR and their negations.
inline std::string Describe(IZQLItem* item) {
  if (!item) return "<none>";
  Variant left, right;
  ZQLOperator op = zqlOpEqual;
  item->get_Left(&left);
  item->get_Right(&right);
  item->get_Operator(&op);
  const bool joins = op == zqlOpAnd || op == zqlOpOr || op == zqlOpAndNot || op == zqlOpOrNot;
  return std::string(joins ? "(" : "[") + Describe(left) + " " + OperatorText(op) + " " + Describe(right) +
         (joins ? ")" : "]");
}

inline std::string TreeOf(IZQL* query) {
  ComPtr<IZQLItem> item;
  query->get_Item(item.Out());
  return Describe(item.Get());
}

/// A live object with the fields a query asks for. GetString answers the text of an
/// identifier field (type keys allowed) unless strings holds one.
class FakeObject final : public ZObjectStub<FakeObject> {
 public:
  std::map<ULONG, ZID> ids;
  std::map<ULONG, std::u16string> strings;
  std::u16string name;
  DATE delete_date = 0;
  ULONG_PTR attributes = 0;
  ComPtr<IZObject> class_object;
  /// The objects GetObject gives for ZMASK_PARENT, ZMASK_STATE and ZMASK_CHILD.
  std::map<ULONG, ComPtr<IZObject>> links;
  /// Returned by GetString, GetId and GetName when set.
  HRESULT failure = S_OK;
  std::vector<ZDISPNAME> name_forms;

  static ComPtr<FakeObject> Make() {
    ComPtr<FakeObject> object;
    Create(&object);
    return object;
  }
  static ComPtr<FakeObject> WithId(const char16_t* id) {
    ComPtr<FakeObject> object = Make();
    object->ids[ZMASK_ID] = Id(id);
    return object;
  }

  HRESULT STDMETHODCALLTYPE GetLong(ULONG mask, ULONG_PTR* value) override {
    if (mask != ZMASK_ATTRIBUTES) return E_INVALIDARG;
    *value = attributes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) override {
    *value = nullptr;
    if (FAILED(failure)) return failure;
    auto text = strings.find(mask);
    if (text != strings.end()) {
      *value = SysAllocString(text->second.c_str());
      return S_OK;
    }
    auto id = ids.find(mask);
    if (id == ids.end()) return Code(0xC0400003);
    return ZIdToText(id->second, value, true);
  }
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override {
    *value = GUID_NULL;
    if (FAILED(failure)) return failure;
    auto id = ids.find(mask);
    if (id != ids.end()) *value = id->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) override {
    *value = nullptr;
    if (mask == ZMASK_CLASS) return class_object.CopyTo(value);
    auto link = links.find(mask);
    if (link != links.end()) return link->second.CopyTo(value);
    if (mask != ZMASK_PARENT && mask != ZMASK_STATE && mask != ZMASK_CHILD) return E_INVALIDARG;
    // A link that is not there, named by its identifier as live objects raise it.
    if (ids.count(mask)) {
      ComPtr<ICreateErrorInfo> create;
      if (SUCCEEDED(CreateErrorInfo(create.Out()))) {
        create->SetDescription(const_cast<LPOLESTR>(u"missing link"));
        SetErrorInfo(0, create.As<IErrorInfo>().Get());
      }
    }
    return Code(mask == ZMASK_PARENT ? 0xC0400017 : mask == ZMASK_STATE ? 0xC0400016 : 0xC0400018);
  }
  HRESULT STDMETHODCALLTYPE GetDate(ULONG mask, DATE* value) override {
    if (mask != ZMASK_DELETEDATE) return E_INVALIDARG;
    *value = delete_date;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME form, BSTR* value) override {
    *value = nullptr;
    if (FAILED(failure)) return failure;
    if (mask != ZMASK_ID) return E_INVALIDARG;
    name_forms.push_back(form);
    *value = name.empty() ? nullptr : SysAllocString(name.c_str());
    return S_OK;
  }
};

/// A collection over a fixed list: Count, Item and its enumerator, also through Invoke
/// (DISPID_NEWENUM), as automation callers and the query's test walk it.
class FakeObjects final : public ComObject<FakeObjects, IZObjects> {
 public:
  std::vector<ComPtr<IZObject>> items;

  static ComPtr<FakeObjects> Make(std::vector<ComPtr<IZObject>> items) {
    ComPtr<FakeObjects> objects;
    Create(&objects);
    objects->items = std::move(items);
    return objects;
  }

  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override {
    EnumVariant::Items snapshot;
    for (const auto& item : items) snapshot.push_back(Object(item.Get()));
    ComPtr<IEnumVARIANT> enumerator;
    HRESULT hr = EnumVariant::Make(std::move(snapshot), enumerator.Out());
    if (FAILED(hr)) return hr;
    *value = enumerator.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = static_cast<LONG>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override {
    *value = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
      return index == 0 ? S_FALSE : Code(0xC0400002);
    return items[static_cast<size_t>(index)].CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Find(REFZID, IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Exist(IZObject*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG, IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != DISPID_NEWENUM || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    IUnknown* enumerator = nullptr;
    HRESULT hr = get__NewEnum(&enumerator);
    if (FAILED(hr)) return hr;
    VariantClear(result);
    result->vt = VT_UNKNOWN;
    result->punkVal = enumerator;
    return S_OK;
  }
};

/// An automation object with named properties (read with Invoke, property get) and nothing
/// else.
class FakeAutomation final : public ComObject<FakeAutomation, IDispatch> {
 public:
  std::vector<std::pair<std::u16string, Variant>> properties;

  static ComPtr<FakeAutomation> Make(std::vector<std::pair<std::u16string, Variant>> properties) {
    ComPtr<FakeAutomation> object;
    Create(&object);
    object->properties = std::move(properties);
    return object;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    for (size_t i = 0; i < properties.size(); ++i) {
      if (properties[i].first == names[0]) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > properties.size() || flags != DISPATCH_PROPERTYGET)
      return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    return VariantCopy(result, &properties[static_cast<size_t>(id) - 1].second);
  }
};

/// The code and description of the thread's error information (taken, so it is cleared).
struct RaisedError {
  HRESULT code = S_OK;
  std::string description;
};
inline RaisedError TakeError() {
  RaisedError raised;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return raised;
  Bstr description;
  info->GetDescription(description.Out());
  raised.description = Utf8(description.Get());
  ComPtr<IZErrorCode> code;
  if (SUCCEEDED(info->QueryInterface(code.Out()))) code->GetCode(&raised.code);
  return raised;
}

/// libZCOMMON.so and libZERROR.so of the build, registered into a registry of the test's own,
/// in the English (United States) locale.
class ZqlTest : public zcommon_test::LibrariesTest {
 public:
  /// A new query, made as its users make it.
  ComPtr<IZQL> NewQuery() {
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZQL, query.Out()));
    return query;
  }
  /// A new condition node of a new query.
  ComPtr<IZQLItem> NewItem() {
    ComPtr<IZQLItem> item;
    EXPECT_HR(S_OK, NewQuery()->CreateItem(item.Out()));
    return item;
  }
  ComPtr<IZQLItem> Leaf(const char16_t* left, ZQLOperator op, const VARIANT& right) {
    ComPtr<IZQLItem> item = NewItem();
    EXPECT_HR(S_OK, item->Create(Text(left), op, right));
    return item;
  }
  ComPtr<IZParameters> NewParameters() {
    ComPtr<IZParameters> parameters;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZParameters, parameters.Out()));
    return parameters;
  }

  /// The document an object (a query or a node) writes, through the XML writer, without a
  /// declaration. The Save's result goes to *result when given.
  std::string Write(IUnknown* object, HRESULT* result = nullptr) {
    ComPtr<IMXWriter> writer;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_MXXMLWriter40, writer.Out()));
    writer->put_omitXMLDeclaration(VARIANT_TRUE);
    ComPtr<IZXMLWriter> source;
    EXPECT_HR(S_OK, object->QueryInterface(source.Out()));
    HRESULT hr = source->Save(writer.As<ISAXContentHandler>().Get());
    if (result)
      *result = hr;
    else
      EXPECT_HR(S_OK, hr);
    Variant output;
    writer->get_output(&output);
    return output.vt == VT_BSTR ? Utf8(output.bstrVal) : std::string();
  }

  /// A new query that read text as the content and error handler of a SAX reader; the
  /// parse's result goes to *result.
  ComPtr<IZQL> Read(const std::string& text, HRESULT* result) {
    ComPtr<IZQL> query = NewQuery();
    ComPtr<ISAXXMLReader> reader;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_SAXXMLReader40, reader.Out()));
    reader->putContentHandler(query.As<ISAXContentHandler>().Get());
    reader->putErrorHandler(query.As<ISAXErrorHandler>().Get());
    Variant input{std::u16string_view{Utf8ToUtf16(text)}};
    *result = reader->parse(input);
    return query;
  }
  ComPtr<IZQL> Read(const std::string& text) {
    HRESULT hr = S_OK;
    ComPtr<IZQL> query = Read(text, &hr);
    EXPECT_HR(S_OK, hr) << text;
    return query;
  }

 protected:
  zelvo::testing::ScopedEnv lc_all_{"LC_ALL", "en_US.UTF-8"};
};

}  // namespace zql_test
