// The dispatch table of IFontDisp. IFontDisp has no members of its own, so each entry asks
// the object for its IFont and calls the property there.
#include <utility>

#include "platform/com/font.h"

namespace {

// Ties the C++ type of a property to its variant type, with Store filling a Variant and Take
// reading it back. The primary template has no definition, so a property of a type not specialised
// below fails to compile.
template <class T>
struct PropertyType;
template <>
struct PropertyType<BSTR> {
  static constexpr VARTYPE kVt = VT_BSTR;
  static void Store(BSTR value, Variant* out) {
    out->vt = VT_BSTR;
    out->bstrVal = value;  // the Variant takes ownership
  }
  // Only lends the string: the Variant still owns it, so a setter has to copy what it wants to
  // keep, as StdFont::put_Name does.
  static BSTR Take(const Variant& v) { return v.bstrVal; }
};
template <>
struct PropertyType<CY> {
  static constexpr VARTYPE kVt = VT_CY;
  static void Store(CY value, Variant* out) {
    out->vt = VT_CY;
    out->cyVal = value;
  }
  static CY Take(const Variant& v) { return v.cyVal; }
};
template <>
struct PropertyType<BOOL> {
  static constexpr VARTYPE kVt = VT_BOOL;
  static void Store(BOOL value, Variant* out) {
    out->vt = VT_BOOL;
    // VARIANT_TRUE is -1 while TRUE is 1, so the values are mapped and not copied.
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  static BOOL Take(const Variant& v) { return v.boolVal != VARIANT_FALSE ? TRUE : FALSE; }
};
template <>
struct PropertyType<SHORT> {
  static constexpr VARTYPE kVt = VT_I2;
  static void Store(SHORT value, Variant* out) {
    out->vt = VT_I2;
    out->iVal = value;
  }
  static SHORT Take(const Variant& v) { return v.iVal; }
};

// With the getter as a template argument, each property gets a plain function of its own whose
// address fits in the table.
template <class T, HRESULT (STDMETHODCALLTYPE IFont::*Getter)(T*)>
HRESULT InvokeGet(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT*) {
  HRESULT hr = zelvo::com::disp::CheckArgCount(params, 0, 0, false);
  if (FAILED(hr)) return hr;
  ComPtr<IFont> font;
  hr = self->QueryInterface(font.Out());
  if (FAILED(hr)) return hr;
  T value{};
  hr = (font.Get()->*Getter)(&value);
  if (FAILED(hr)) return hr;
  Variant out;
  // Stored before result is looked at, so a string the getter allocated has an owner even when the
  // caller passed no result.
  PropertyType<T>::Store(value, &out);
  if (result) {
    // Frees what the caller's variant held before it is overwritten, so it must arrive
    // initialised.
    VariantClear(result);
    *result = out.Detach();
  }
  return S_OK;
}

template <class T, HRESULT (STDMETHODCALLTYPE IFont::*Setter)(T)>
HRESULT InvokePut(IDispatch* self, DISPPARAMS* params, VARIANT*, UINT* arg_err) {
  HRESULT hr = zelvo::com::disp::CheckArgCount(params, 1, 0, true);
  if (FAILED(hr)) return hr;
  Variant value;
  // Converts into a separate Variant and leaves the caller's argument as it was. The string "12"
  // passed for Size becomes the currency value 12, held as 120000.
  hr = VariantChangeTypeEx(&value, &params->rgvarg[0], LOCALE_USER_DEFAULT, 0, PropertyType<T>::kVt);
  if (FAILED(hr)) {
    // Zero is the index in rgvarg of the one argument, the new value.
    if (arg_err) *arg_err = 0;
    return hr;
  }
  ComPtr<IFont> font;
  hr = self->QueryInterface(font.Out());
  if (FAILED(hr)) return hr;
  // The converted value lives until the setter returns, which keeps a borrowed string valid during
  // the call.
  return (font.Get()->*Setter)(PropertyType<T>::Take(value));
}

}  // namespace

std::span<const DispMember> DispatchTableOf<IFontDisp>::Members() {
  // Static storage keeps the returned span valid after the call. A readable and writable property
  // needs two rows with the same name and DISPID, one per direction.
  static constexpr DispMember kMembers[] = {
      {u"Name", DISPID_FONT_NAME, DISPATCH_PROPERTYGET, InvokeGet<BSTR, &IFont::get_Name>},
      {u"Name", DISPID_FONT_NAME, DISPATCH_PROPERTYPUT, InvokePut<BSTR, &IFont::put_Name>},
      {u"Size", DISPID_FONT_SIZE, DISPATCH_PROPERTYGET, InvokeGet<CY, &IFont::get_Size>},
      {u"Size", DISPID_FONT_SIZE, DISPATCH_PROPERTYPUT, InvokePut<CY, &IFont::put_Size>},
      {u"Bold", DISPID_FONT_BOLD, DISPATCH_PROPERTYGET, InvokeGet<BOOL, &IFont::get_Bold>},
      {u"Bold", DISPID_FONT_BOLD, DISPATCH_PROPERTYPUT, InvokePut<BOOL, &IFont::put_Bold>},
      {u"Italic", DISPID_FONT_ITALIC, DISPATCH_PROPERTYGET, InvokeGet<BOOL, &IFont::get_Italic>},
      {u"Italic", DISPID_FONT_ITALIC, DISPATCH_PROPERTYPUT, InvokePut<BOOL, &IFont::put_Italic>},
      {u"Underline", DISPID_FONT_UNDER, DISPATCH_PROPERTYGET, InvokeGet<BOOL, &IFont::get_Underline>},
      {u"Underline", DISPID_FONT_UNDER, DISPATCH_PROPERTYPUT, InvokePut<BOOL, &IFont::put_Underline>},
      {u"Strikethrough", DISPID_FONT_STRIKE, DISPATCH_PROPERTYGET,
       InvokeGet<BOOL, &IFont::get_Strikethrough>},
      {u"Strikethrough", DISPID_FONT_STRIKE, DISPATCH_PROPERTYPUT,
       InvokePut<BOOL, &IFont::put_Strikethrough>},
      {u"Weight", DISPID_FONT_WEIGHT, DISPATCH_PROPERTYGET, InvokeGet<SHORT, &IFont::get_Weight>},
      {u"Weight", DISPID_FONT_WEIGHT, DISPATCH_PROPERTYPUT, InvokePut<SHORT, &IFont::put_Weight>},
      {u"Charset", DISPID_FONT_CHARSET, DISPATCH_PROPERTYGET, InvokeGet<SHORT, &IFont::get_Charset>},
      {u"Charset", DISPID_FONT_CHARSET, DISPATCH_PROPERTYPUT, InvokePut<SHORT, &IFont::put_Charset>},
  };
  return kMembers;
}
