/*
 * Keeps a set of parameters in a map ordered by collation sort key, so that each name stands for
 * one parameter and enumeration, Clone and Save go through them in the same order. Parameters
 * enter in two ways: CreateParameter, which the other creating calls and Clone go through, refuses
 * a name already present, while startElement, fed by an XML parse, replaces it. Both finish
 * preparing the parameter before the map is touched, so a bad name or unreadable element leaves
 * the list as it was. Save writes elements that startElement can read back.
 */
#include "common/src/z_parameters.h"

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/collation_key.h"

HRESULT CreateZParameters(IUnknown* outer, REFIID riid, void** out) {
  return CZParameters::CreateInstance(outer, riid, out);
}

CZParameters::CZParameters() : lcid_(GetUserDefaultLCID()) {}

std::string CZParameters::NameKey(std::u16string_view name) const {
  return CollationSortKey(lcid_, 0, name);
}

// A null BSTR gives the same key as an empty string, so callers need not tell the two apart.
std::string CZParameters::NameKey(BSTR name) const {
  return NameKey(name ? std::u16string_view(name, SysStringLen(name)) : std::u16string_view());
}

// Releases the parameters while the whole object still stands, before its other members and its
// base classes are destroyed.
CZParameters::~CZParameters() {
  parameters_.clear();
}

// ---------------------------------------------------------------------------------------------
// IZParameters

HRESULT CZParameters::GetEnum(IEnumVARIANT** parameters) {
  if (!parameters) return E_POINTER;
  *parameters = nullptr;
  EnumVariant::Items items;
  items.reserve(parameters_.size());
  // The enumerator gets its own list of pointers, taken now: parameters added later do not appear
  // in it, but the objects it hands out are the stored ones, so changing one changes the list's
  // parameter.
  for (const auto& entry : parameters_) items.push_back(Variant(static_cast<IUnknown*>(entry.second.Get())));
  return EnumVariant::Make(std::move(items), parameters);
}

HRESULT CZParameters::GetParameter(BSTR name, IZParameter** parameter) {
  if (!parameter) return E_POINTER;
  *parameter = nullptr;
  auto it = parameters_.find(NameKey(name));
  if (it == parameters_.end()) return E_INVALIDARG;
  return it->second.CopyTo(parameter);
}

// A null name is stored under the key of the empty name, so a list holds at most one unnamed
// parameter: a second call with null or an empty string fails with kParameterExists.
HRESULT CZParameters::CreateParameter(BSTR name, IZParameter** parameter) {
  if (!parameter) return E_POINTER;
  *parameter = nullptr;
  std::string key = NameKey(name);
  if (parameters_.find(key) != parameters_.end()) return ZRaise(kParameterExists);
  ComPtr<CZParameter> object;
  HRESULT hr = CZParameter::Create(&object);
  if (FAILED(hr)) return hr;
  if (name) {
    // The name may be refused here, which is why the map insertion comes later.
    hr = object->SetName(std::u16string_view(name, SysStringLen(name)));
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZParameter> created(static_cast<IZParameter*>(object.Get()));
  // The map takes its own reference from created; the one created still holds then passes to the
  // caller through Detach.
  parameters_.emplace(std::move(key), created);
  *parameter = created.Detach();
  return S_OK;
}

HRESULT CZParameters::CreateParameter2(BSTR name, VARIANT value, LONG attributes, ZQLDirection direction) {
  ComPtr<IZParameter> parameter;
  HRESULT hr = CreateParameter(name, parameter.Out());
  if (FAILED(hr)) return hr;
  hr = parameter->put_Value(value);
  if (FAILED(hr)) return hr;
  hr = parameter->put_Attributes(attributes);
  if (FAILED(hr)) return hr;
  return parameter->put_Direction(direction);
}

// The object is reduced to the string GetString gives for mask at this moment; later changes to
// the object do not reach the parameter.
HRESULT CZParameters::CreateParameterFromObject(BSTR name, IZObject* object, ULONG mask, LONG attributes,
                                                ZQLDirection direction) {
  if (!object) return E_INVALIDARG;
  Variant value;
  // The type is set before the call so that the string GetString writes into bstrVal already
  // belongs to a VT_BSTR value; the null keeps that a valid value if the call fails.
  value.vt = VT_BSTR;
  value.bstrVal = nullptr;
  HRESULT hr = object->GetString(mask, &value.bstrVal);
  if (FAILED(hr)) return hr;
  return CreateParameter2(name, value, attributes, direction);
}

HRESULT CZParameters::Clone(IZParameters** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  ComPtr<IZParameters> copy;
  HRESULT hr = CreateZParameters(nullptr, IidOf<IZParameters>(), copy.OutVoid());
  if (FAILED(hr)) return hr;
  // The keys are not copied: the new list makes its own from the names, in the locale it took when
  // it was created.
  for (const auto& [key, parameter] : parameters_) {
    Bstr name;
    hr = parameter->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZParameter> created;
    hr = copy->CreateParameter(name, created.Out());
    if (FAILED(hr)) return hr;
    LONG attributes = 0;
    ZQLDirection direction = zqlDirInput;
    Variant value;
    if (SUCCEEDED(parameter->get_Attributes(&attributes))) created->put_Attributes(attributes);
    if (SUCCEEDED(parameter->get_Direction(&direction))) created->put_Direction(direction);
    if (SUCCEEDED(parameter->get_Value(value.Out()))) created->put_Value(value);
  }
  *clone = copy.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZXMLWriter

HRESULT CZParameters::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  HRESULT hr = SaxStartElement(handler, u"Parameters", nullptr);
  if (FAILED(hr)) return hr;
  for (const auto& entry : parameters_) {
    ComPtr<IZXMLWriter> writer;
    hr = entry.second.As(&writer);
    if (FAILED(hr)) return hr;
    hr = writer->Save(handler);
    if (FAILED(hr)) return hr;
  }
  return SaxEndElement(handler, u"Parameters");
}

// ---------------------------------------------------------------------------------------------
// ISAXContentHandler

HRESULT CZParameters::startElement(const char16_t*, int, const char16_t* local_name,
                                   int local_name_length, const char16_t* qname, int qname_length,
                                   ISAXAttributes* attributes) {
  // The local name decides when the reader supplies one; a reader working without namespaces may
  // leave it empty, and then the qualified name is used.
  bool is_parameter = local_name_length > 0 ? SaxNameIs(local_name, local_name_length, u"Parameter")
                                            : SaxNameIs(qname, qname_length, u"Parameter");
  if (!is_parameter) return S_OK;
  ComPtr<CZParameter> parameter;
  HRESULT hr = CZParameter::Create(&parameter);
  if (FAILED(hr)) return hr;
  hr = parameter->ReadElement(attributes, &fields_read_);
  if (FAILED(hr)) return hr;
  std::string key = NameKey(parameter->NameView());
  ComPtr<IZParameter> stored(static_cast<IZParameter*>(parameter.Get()));
  // One search finds the place (and a parameter of that name); documents list parameters in
  // name order, as Save writes them, so a name after the last one goes on without a search.
  auto place = parameters_.end();
  // With keys B and D stored, F follows D and goes in at the end without a search; C does not, so
  // lower_bound finds D and C goes in before it; a second D finds D itself and takes its place.
  // The empty test must come first, since an empty map has no last entry for std::prev.
  if (!parameters_.empty() && !(std::prev(place)->first < key)) place = parameters_.lower_bound(key);
  if (place != parameters_.end() && place->first == key) {
    std::swap(place->second, stored);  // the replaced parameter is released when stored goes
  } else {
    parameters_.emplace_hint(place, std::move(key), std::move(stored));
  }
  return S_OK;
}
