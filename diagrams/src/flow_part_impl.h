// The bodies of FlowPartImpl. A file that defines a flow class includes this and instantiates
// the part for it.
#pragma once

#include <type_traits>
#include <utility>

#include "diagrams/src/flow_nodes.h"
#include "platform/com/com_runtime.h"

namespace zelvo::zdiagram {

// Inline because this header may be included by more than one source file. A null BSTR gives an
// empty string.
inline std::u16string FlowTextOf(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

template <class T, class Base>
void FlowPartImpl<T, Base>::InitFlowPart(IZObject* flow_object, IZDgmSourcePrivate* content) {
  // Kept before anything can fail: the names from the flow's class, read by get_From and get_To,
  // need this object but not the document.
  flow_object_ = ComPtr<IZObject>(flow_object);
  if (!flow_object) return;
  if (FAILED(document_.Load(flow_object))) {
    // Attributes that cannot be read read as their defaults, and are never written over.
    SetErrorInfo(0, nullptr);
    return;
  }
  // The legend comes out of document_, so this has to follow Load. When it cannot be read the
  // component is still built, with no suffix.
  Bstr legend;
  if (FAILED(get_Legend(legend.Out()))) legend.Reset();
  // An object that is not derived from ".flw" ends here without component. That is no failure of
  // the flow: get_Component then answers E_FAIL and FlowText leaves the part out.
  if (FAILED(CZDgmFlowComponentNode::Make(flow_object, flow_object, content, legend.Get(), &component_))) {
    component_.Reset();
  }
}

// Joins the parts that exist with single spaces. The component "Order (daily)", From "from",
// source "Sales", To "to" and target "Stock" give "Order (daily) from Sales to Stock". A failing
// part ends the call with *value still null.
template <class T, class Base>
HRESULT FlowPartImpl<T, Base>::FlowText(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  std::u16string text;
  HRESULT hr = S_OK;
  if (component_) {
    Bstr part;
    hr = component_->get_Text(part.Out());
    if (FAILED(hr)) return hr;
    text = FlowTextOf(part.Get());
  }
  if (source_) {
    Bstr from, part;
    hr = get_From(from.Out());
    if (FAILED(hr)) return hr;
    // The separator is left out when no component text stands before it, so the text does not
    // begin with a space.
    text += (text.empty() ? u"" : u" ") + FlowTextOf(from.Get());
    hr = source_->get_Text(part.Out());
    if (FAILED(hr)) return hr;
    text += u" " + FlowTextOf(part.Get());
  }
  if (target_) {
    Bstr to, part;
    hr = get_To(to.Out());
    if (FAILED(hr)) return hr;
    hr = target_->get_Text(part.Out());
    if (FAILED(hr)) return hr;
    text += u" " + FlowTextOf(to.Get()) + u" " + FlowTextOf(part.Get());
  }
  *value = Bstr(text).Detach();
  return *value ? S_OK : E_OUTOFMEMORY;
}

template <class T, class Base>
HRESULT FlowPartImpl<T, Base>::ReadBool(const char16_t* name, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  Variant read;
  HRESULT hr = document_.Read(name, VT_BOOL, &read);
  if (FAILED(hr)) return hr;
  // A missing attribute is S_FALSE from Read. It leaves the default in *value and is answered as
  // S_OK, so callers do not see the difference.
  if (hr == S_OK) *value = read.boolVal;
  return S_OK;
}

template <class T, class Base>
template <class E>
HRESULT FlowPartImpl<T, Base>::ReadNumber(const char16_t* name, E absent, E* value) {
  if (!value) return E_POINTER;
  *value = absent;
  // A colour needs the unsigned type: a system colour such as 0x80000005 is 2147483653, which does
  // not fit a signed 32-bit value and would fail to convert.
  constexpr bool kUnsigned = std::is_same_v<E, OLE_COLOR>;
  Variant read;
  HRESULT hr = document_.Read(name, kUnsigned ? VT_UI4 : VT_I4, &read);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) *value = kUnsigned ? static_cast<E>(read.ulVal) : static_cast<E>(read.lVal);
  return S_OK;
}

template <class T, class Base>
HRESULT STDMETHODCALLTYPE FlowPartImpl<T, Base>::get_Legend(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  Variant read;
  HRESULT hr = document_.Read(u"Legend", VT_BSTR, &read);
  if (FAILED(hr)) return hr;
  // Moves the string to the caller. The Variant is left with null, so it does not free what the
  // caller now owns.
  if (hr == S_OK) *value = std::exchange(read.bstrVal, nullptr);
  return S_OK;
}

template <class T, class Base>
HRESULT FlowPartImpl<T, Base>::ClassProperty(const char16_t* name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // Without flow object the name is null and the call succeeds, as it does below for a class
  // object that does not offer IZClass.
  if (!flow_object_) return S_OK;
  ComPtr<IZObject> class_object;
  HRESULT hr = flow_object_->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZClass> as_class;
  if (!class_object || FAILED(class_object.As(&as_class))) return S_OK;
  Variant read;
  hr = as_class->GetProperty(Bstr(name).Get(), &read);
  if (FAILED(hr) || read.vt == VT_EMPTY || read.vt == VT_NULL) {
    // A class without the property names its flows' ends with nothing.
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  // The property may have another type than text, so it is converted into a second Variant whose
  // string then passes to the caller.
  Variant as_text;
  hr = VariantChangeType(&as_text, &read, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *value = std::exchange(as_text.bstrVal, nullptr);
  return S_OK;
}

template <class T, class Base>
HRESULT FlowPartImpl<T, Base>::Write(const char16_t* name, const Variant& value) {
  ComPtr<IZUpdateObject> update;
  // The cast goes down to T first and from there to IZDgmNode, because GetUpdateObject is called
  // on the finished node and this base does not name that interface itself.
  HRESULT hr = static_cast<IZDgmNode*>(static_cast<T*>(this))->GetUpdateObject(update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_FAIL;
  // After a failed Load there is no document and this answers E_FAIL, which keeps the setters from
  // replacing content that could not be read.
  return document_.Write(update.Get(), name, value);
}

}  // namespace zelvo::zdiagram
