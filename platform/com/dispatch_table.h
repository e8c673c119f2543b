// Dual interfaces without type libraries: a table per interface that names its members and
// calls them from IDispatch::Invoke.
//
// Next to a dual interface:
//   template <> struct DispatchTableOf<IZQL> {
//     static std::span<const DispMember> Members() {
//       static constexpr DispMember kMembers[] = {
//           {u"Order", 1, DISPATCH_PROPERTYGET, DispGet<&IZQL::get_Order>},
//           {u"Order", 1, DISPATCH_PROPERTYPUT, DispPut<&IZQL::put_Order>},
//           {u"FindObject", 2, DISPATCH_METHOD, DispMethod<&IZQL::FindObject>},
//           {u"Clone", 3, DISPATCH_METHOD, DispMethodRetVal<&IZQL::Clone>},
//       };
//       return kMembers;
//     }
//   };
// Every ComObject that lists the interface then answers IDispatch through the table.
//
// Arguments arrive in reverse order and are coerced to the parameter types: LONG, ULONG,
// SHORT (also VARIANT_BOOL), double (also DATE), float, BSTR, enumerations (as VT_I4),
// VARIANT, VARIANT* and interface pointers (queried for the parameter's interface; empty or
// null gives a null pointer). Other pointer parameters are [out] parameters and take
// VT_BYREF arguments of the same type. The last parameter of a getter or of a
// DispMethodRetVal member is the result; kResultVt overrides the result's type (VT_BOOL for
// a VARIANT_BOOL, VT_DATE for a DATE). Missing trailing VARIANT parameters arrive as
// VT_ERROR DISP_E_PARAMNOTFOUND (optional parameters). A failing member answers
// DISP_E_EXCEPTION with its code and error information in the EXCEPINFO when the caller
// gave one, else its own code.
#pragma once

#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/interface_impl.h"

using DispInvoker = HRESULT (*)(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err);

struct DispMember {
  const char16_t* name;
  DISPID id;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
  DispInvoker invoke;
};

/// Specialised next to each dual interface (see above).
template <class I>
struct DispatchTableOf;

template <class I>
concept HasDispatchTable = requires {
  { DispatchTableOf<I>::Members() } -> std::convertible_to<std::span<const DispMember>>;
};

/// The table-driven IDispatch members, shared by every implementation of a dual interface.
HRESULT DispTableGetIDsOfNames(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispTableInvoke(std::span<const DispMember> members, IDispatch* self, DISPID id, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err);

/// Calls a method or property of a dispatch object with the arguments in natural order
/// (they are passed reversed, as Invoke expects).
HRESULT DispCall(IDispatch* target, DISPID id, WORD flags, std::span<VARIANT> args, VARIANT* result,
                   LCID lcid = LOCALE_USER_DEFAULT);

namespace zelvo::com::disp {

template <class F>
struct MemberTraits;
template <class C, class... Args>
struct MemberTraits<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using Class = C;
  using ArgsTuple = std::tuple<Args...>;
  static constexpr size_t kCount = sizeof...(Args);
};

template <class T>
constexpr bool kIsInterfacePointer =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>;

/// The VARTYPE of a value type, for coercion in and results out.
template <class T>
constexpr VARTYPE VtOf() {
  if constexpr (std::is_same_v<T, LONG> || std::is_enum_v<T>) return VT_I4;
  else if constexpr (std::is_same_v<T, ULONG>) return VT_UI4;
  else if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
  else if constexpr (std::is_same_v<T, USHORT>) return VT_UI2;
  else if constexpr (std::is_same_v<T, BYTE>) return VT_UI1;
  else if constexpr (std::is_same_v<T, double>) return VT_R8;
  else if constexpr (std::is_same_v<T, float>) return VT_R4;
  else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, LPCOLESTR>) return VT_BSTR;
  else if constexpr (std::is_same_v<T, LONGLONG>) return VT_I8;
  else if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
  else if constexpr (kIsInterfacePointer<T>) {
    return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
  } else return VT_EMPTY;
}

/// Storage for one input argument while the member runs.
template <class T>
struct Arg {
  Variant value;
  HRESULT Load(VARIANT* arg) {
    constexpr VARTYPE vt = VtOf<T>();
    static_assert(vt != VT_EMPTY && vt != VT_VARIANT, "parameter type has no dispatch conversion");
    return VariantChangeTypeEx(&value, arg, LOCALE_USER_DEFAULT, 0, vt);
  }
  T Get() {
    if constexpr (std::is_same_v<T, LONG>) return value.lVal;
    else if constexpr (std::is_enum_v<T>) return static_cast<T>(value.lVal);
    else if constexpr (std::is_same_v<T, ULONG>) return value.ulVal;
    else if constexpr (std::is_same_v<T, SHORT>) return value.iVal;
    else if constexpr (std::is_same_v<T, USHORT>) return value.uiVal;
    else if constexpr (std::is_same_v<T, BYTE>) return value.bVal;
    else if constexpr (std::is_same_v<T, double>) return value.dblVal;
    else if constexpr (std::is_same_v<T, float>) return value.fltVal;
    else if constexpr (std::is_same_v<T, LONGLONG>) return value.llVal;
    else return value.bstrVal;
  }
};

template <>
struct Arg<VARIANT> {
  Variant value;
  HRESULT Load(VARIANT* arg) { return VariantCopyInd(&value, arg); }
  VARIANT Get() { return value; }
};

// A VARIANT* parameter sees the caller's own argument (followed through one VT_BYREF).
template <>
struct Arg<VARIANT*> {
  VARIANT* value = nullptr;
  HRESULT Load(VARIANT* arg) {
    value = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
    return S_OK;
  }
  VARIANT* Get() { return value; }
};
template <>
struct Arg<const VARIANT*> : Arg<VARIANT*> {};

template <class T>
  requires kIsInterfacePointer<T>
struct Arg<T> {
  using I = std::remove_cv_t<std::remove_pointer_t<T>>;
  ComPtr<I> value;
  HRESULT Load(VARIANT* arg) {
    VARIANT* v = arg;
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    if (!v) return DISP_E_TYPEMISMATCH;
    IUnknown* unknown = nullptr;
    switch (v->vt) {
      case VT_EMPTY:
      case VT_NULL:
        return S_OK;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        unknown = v->punkVal;
        break;
      case VT_BYREF | VT_UNKNOWN:
      case VT_BYREF | VT_DISPATCH:
        if (!v->ppunkVal) return DISP_E_TYPEMISMATCH;
        unknown = *v->ppunkVal;
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
    if (!unknown) return S_OK;
    return unknown->QueryInterface(IidOf<I>(), value.OutVoid()) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
  }
  T Get() { return value.Get(); }
};

// Any other pointer is an [out] parameter: the caller passes VT_BYREF of the same type.
template <class T>
  requires(std::is_pointer_v<T> && !kIsInterfacePointer<T> && !std::is_same_v<T, VARIANT*> &&
           !std::is_same_v<T, const VARIANT*> && !std::is_same_v<T, BSTR> && !std::is_same_v<T, LPCOLESTR>)
struct Arg<T> {
  using Pointee = std::remove_pointer_t<T>;
  T value = nullptr;
  HRESULT Load(VARIANT* arg) {
    constexpr VARTYPE vt = VtOf<Pointee>();
    static_assert(vt != VT_EMPTY, "out parameter type has no dispatch conversion");
    if constexpr (vt == VT_VARIANT) {
      value = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : nullptr;
    } else if constexpr (vt == VT_I2) {
      // SHORT and VARIANT_BOOL are one type here: either by-reference form is taken.
      if (arg->vt == (VT_BYREF | VT_I2) || arg->vt == (VT_BYREF | VT_BOOL)) value = reinterpret_cast<T>(arg->byref);
    } else if (arg->vt == (VT_BYREF | vt)) {
      value = reinterpret_cast<T>(arg->byref);
    }
    return value ? S_OK : DISP_E_TYPEMISMATCH;
  }
  T Get() { return value; }
};

/// Moves a member's result into the caller's VARIANT (or frees it when there is none).
template <class T, VARTYPE kResultVt>
void StoreResult(T& value, VARIANT* result) {
  Variant out;
  constexpr VARTYPE natural = VtOf<T>();
  if constexpr (natural == VT_VARIANT) {
    static_cast<VARIANT&>(out) = value;
    VariantInit(&value);
  } else if constexpr (kIsInterfacePointer<T>) {
    out.vt = kResultVt != VT_EMPTY ? kResultVt : natural;
    out.punkVal = std::exchange(value, nullptr);
  } else if constexpr (std::is_same_v<T, BSTR>) {
    out.vt = VT_BSTR;
    out.bstrVal = std::exchange(value, nullptr);
  } else {
    out.vt = natural;
    if constexpr (natural == VT_I4) out.lVal = static_cast<LONG>(value);
    else if constexpr (natural == VT_UI4) out.ulVal = value;
    else if constexpr (natural == VT_I2) out.iVal = value;
    else if constexpr (natural == VT_UI2) out.uiVal = value;
    else if constexpr (natural == VT_UI1) out.bVal = value;
    else if constexpr (natural == VT_R8) out.dblVal = value;
    else if constexpr (natural == VT_R4) out.fltVal = value;
    else if constexpr (natural == VT_I8) out.llVal = value;
    // VT_BOOL over a SHORT and VT_DATE over a double keep the same bits.
    if constexpr (kResultVt != VT_EMPTY) out.vt = kResultVt;
  }
  if (result) {
    VariantClear(result);
    *result = out.Detach();
  }
}

HRESULT CheckArgCount(DISPPARAMS* params, size_t inputs, size_t optional_tail, bool put);

template <auto Member, bool kRetVal, VARTYPE kResultVt, bool kPut>
HRESULT Invoke(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  using Traits = MemberTraits<decltype(Member)>;
  using Args = typename Traits::ArgsTuple;
  constexpr size_t kInputs = Traits::kCount - (kRetVal ? 1 : 0);
  // Trailing VARIANT parameters are optional.
  constexpr size_t kOptionalTail = [] {
    size_t n = 0;
    [&]<size_t... Is>(std::index_sequence<Is...>) {
      bool counting = true;
      ((counting = counting && std::is_same_v<std::tuple_element_t<kInputs - 1 - Is, Args>, VARIANT>,
        n += counting ? 1 : 0),
       ...);
    }(std::make_index_sequence<kInputs>());
    return n;
  }();
  HRESULT hr = CheckArgCount(params, kInputs, kOptionalTail, kPut);
  if (FAILED(hr)) return hr;
  auto* object = static_cast<typename Traits::Class*>(self);
  return [&]<size_t... Is>(std::index_sequence<Is...>) -> HRESULT {
    std::tuple<Arg<std::tuple_element_t<Is, Args>>...> holders;
    [[maybe_unused]] VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    HRESULT load = S_OK;
    [[maybe_unused]] auto load_one = [&](auto& holder, size_t index) {
      if (FAILED(load)) return;
      const bool given = index < params->cArgs;
      load = holder.Load(given ? &params->rgvarg[params->cArgs - 1 - index] : &missing);
      if (FAILED(load) && arg_err && given) *arg_err = static_cast<UINT>(params->cArgs - 1 - index);
    };
    (load_one(std::get<Is>(holders), Is), ...);
    if (FAILED(load)) return load;
    if constexpr (kRetVal) {
      using R = std::remove_pointer_t<std::tuple_element_t<Traits::kCount - 1, Args>>;
      R value{};
      HRESULT call = (object->*Member)(std::get<Is>(holders).Get()..., &value);
      if (SUCCEEDED(call)) {
        StoreResult<R, kResultVt>(value, result);
      }
      return call;
    } else {
      return (object->*Member)(std::get<Is>(holders).Get()...);
    }
  }(std::make_index_sequence<kInputs>());
}

}  // namespace zelvo::com::disp

template <auto Member, VARTYPE kResultVt = VT_EMPTY>
constexpr DispInvoker DispGet = &zelvo::com::disp::Invoke<Member, true, kResultVt, false>;
template <auto Member>
constexpr DispInvoker DispPut = &zelvo::com::disp::Invoke<Member, false, VT_EMPTY, true>;
template <auto Member>
constexpr DispInvoker DispMethod = &zelvo::com::disp::Invoke<Member, false, VT_EMPTY, false>;
template <auto Member, VARTYPE kResultVt = VT_EMPTY>
constexpr DispInvoker DispMethodRetVal = &zelvo::com::disp::Invoke<Member, true, kResultVt, false>;

/// The IDispatch of a dual interface I, served from DispatchTableOf<I>. ComObject puts it
/// between the class and I, so the class only writes I's own members.
template <class I>
class DualImpl : public I {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispTableGetIDsOfNames(DispatchTableOf<I>::Members(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep_info, UINT* arg_err) override {
    return DispTableInvoke(DispatchTableOf<I>::Members(), static_cast<I*>(this), id, flags, params, result,
                           excep_info, arg_err);
  }
};

template <class T, class I>
  requires(std::is_base_of_v<IDispatch, I> && HasDispatchTable<I>)
struct InterfaceImplOf<T, I> {
  using type = DualImpl<I>;
};
