/*
 * Implements late-bound calls over a table of members, each with a name, an id, kind flags and a
 * function to invoke. DispTableGetIDsOfNames turns a name into an id, and DispTableInvoke finds
 * the entry for that id and call kind, runs it and turns its failure into exception information.
 * CheckArgCount tests the shape of a call's arguments, while DispCall is the opposite side,
 * packing ordinary arguments for another object's Invoke.
 */
#include "platform/com/dispatch_table.h"

#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"

namespace {

bool NamesEqual(const char16_t* a, const OLECHAR* b) {
  return FoldCase(a) == FoldCase(std::u16string_view(b, StrLen16(b)));
}

// Fills the caller's EXCEPINFO from a failed member's code and the thread's error
// information, as late-bound callers (scripts, the shell) expect.
void FillException(HRESULT hr, EXCEPINFO* info) {
  *info = EXCEPINFO{};
  info->scode = hr;
  ComPtr<IErrorInfo> error;
  // GetErrorInfo takes the object off the thread, which is why it is set again below. Without one,
  // the caller still gets scode and empty strings.
  if (GetErrorInfo(0, error.Out()) != S_OK || !error) return;
  error->GetSource(&info->bstrSource);
  error->GetDescription(&info->bstrDescription);
  error->GetHelpFile(&info->bstrHelpFile);
  error->GetHelpContext(&info->dwHelpContext);
  // The caller reads the information from the EXCEPINFO; it stays pending too, for callers
  // that ask the thread.
  SetErrorInfo(0, error.Get());
}

}  // namespace

namespace zelvo::com::disp {

HRESULT CheckArgCount(DISPPARAMS* params, size_t inputs, size_t optional_tail, bool put) {
  if ((params->cArgs > 0 && !params->rgvarg) || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  if (put) {
    if (params->cNamedArgs > 1) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
  } else if (params->cNamedArgs > 0) {
    return DISP_E_NONAMEDARGS;
  }
  // The last optional_tail inputs may be left out: with 3 inputs and a tail of 1, two or three
  // arguments pass. Adding on the left avoids an unsigned subtraction that could wrap.
  if (params->cArgs > inputs || params->cArgs + optional_tail < inputs) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

}  // namespace zelvo::com::disp

HRESULT DispTableGetIDsOfNames(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return E_INVALIDARG;
  for (const DispMember& member : members) {
    if (NamesEqual(member.name, names[0])) {
      // Set even when further names make the call fail, so the caller can still use the member's
      // id.
      ids[0] = member.id;
      // Parameter names are not known without type information.
      return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispTableInvoke(std::span<const DispMember> members, IDispatch* self, DISPID id, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) {
  if (!params) return E_INVALIDARG;
  if (arg_err) *arg_err = static_cast<UINT>(-1);
  if (result) VariantInit(result);
  const DispMember* chosen = nullptr;
  for (const DispMember& member : members) {
    if (member.id != id) continue;
    // Entries may share an id, such as a property's get and put, so the search goes on until the
    // kind matches as well.
    if (member.kind & flags) {
      chosen = &member;
      break;
    }
  }
  if (!chosen) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = chosen->invoke(self, params, result, arg_err);
  // Errors about the arguments go back unchanged. Others become DISP_E_EXCEPTION with the real
  // code in scode, but only if the caller gave an EXCEPINFO to hold it.
  if (FAILED(hr) && excep_info && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_TYPEMISMATCH &&
      hr != DISP_E_NONAMEDARGS && hr != DISP_E_PARAMNOTFOUND && hr != DISP_E_OVERFLOW) {
    FillException(hr, excep_info);
    return DISP_E_EXCEPTION;
  }
  return hr;
}

HRESULT DispCall(IDispatch* target, DISPID id, WORD flags, std::span<VARIANT> args, VARIANT* result, LCID lcid) {
  if (!target) return E_POINTER;
  // Arguments travel last first, so for a put the new value, last in args, lands at index 0, where
  // the named DISPID_PROPERTYPUT refers to it.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  return target->Invoke(id, IID_NULL, lcid, flags, &params, result, nullptr, nullptr);
}
