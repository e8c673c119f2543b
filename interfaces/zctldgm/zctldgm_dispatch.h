// The dispatch tables of ZCTLDGMLib: the members of the view controls and of their events by
// name and DISPID.
#pragma once

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"

namespace zelvo::zctldgm {

/// GetFrame for scripts: the interface identifier comes as its text ("{...}") and the frame's
/// interface goes back as an unknown. A text that is no identifier is a type mismatch.
inline HRESULT InvokeGetFrame(IDispatch* self, DISPPARAMS* params, VARIANT* result, UINT* arg_err) {
  // The count is checked first because rgvarg[0] is read below without another test; a call with
  // the wrong number of arguments ends here with the checker's own error.
  HRESULT hr = zelvo::com::disp::CheckArgCount(params, 1, 0, false);
  if (FAILED(hr)) return hr;
  zelvo::com::disp::Arg<BSTR> text;
  IID iid{};
  // The tests run left to right, so the parser gets only a loaded, non-null text. An argument that
  // cannot be loaded as a BSTR, a null BSTR and a malformed identifier all end in the same type
  // mismatch.
  if (FAILED(text.Load(&params->rgvarg[0])) || !text.Get() || FAILED(IIDFromString(text.Get(), &iid))) {
    // The index counts within rgvarg, where the sole argument is entry 0. Callers may pass no
    // arg_err.
    if (arg_err) *arg_err = 0;
    return DISP_E_TYPEMISMATCH;
  }
  ComPtr<IUnknown> frame;
  // The cast makes no QueryInterface, so self has to be the IDispatch base of an IZViewDiagram, as
  // it is when the call comes through the table below. Whatever interface iid names, its pointer
  // can be held as IUnknown, because every COM interface begins with those slots.
  hr = static_cast<IZViewDiagram*>(self)->GetFrame(iid, frame.OutVoid());
  // On failure, such as E_UNEXPECTED from a control without a frame, result is left as the caller
  // passed it.
  if (FAILED(hr)) return hr;
  // A caller that wants no result passes null; the ComPtr then releases the frame on return.
  if (result) {
    // Frees what the VARIANT held before its type is overwritten, so it must arrive initialised.
    VariantClear(result);
    result->vt = VT_UNKNOWN;
    // Detach moves the reference into the VARIANT, whose owner releases it with VariantClear. A
    // plain copy of the pointer would lose that reference when the ComPtr goes out of scope.
    result->punkVal = frame.Detach();
  }
  return hr;
}

}  // namespace zelvo::zctldgm

// The stock properties keep the platform's standard DISPIDs (platform/com/dispatch.h).
template <>
struct DispatchTableOf<IZViewDiagram> {
  static std::span<const DispMember> Members() {
    using I = IZViewDiagram;
    // A property has one row per access kind, with the same name and DISPID: for 6, PROPERTYGET
    // leads to get_MultiSelect and PROPERTYPUT to put_MultiSelect. Font alone has both PUT and
    // PUTREF, since the first clones and the second keeps the object; Diagram takes only PUTREF.
    // Boolean gets state VT_BOOL because VARIANT_BOOL is a plain short in C++, the same type as
    // HiddenLevel's SHORT. GetFrame has a handwritten invoker because its REFIID and void** are
    // not automation types.
    static constexpr DispMember kMembers[] = {
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_BackColor>},
        {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_BackColor>},
        {u"FillColor", DISPID_FILLCOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_FillColor>},
        {u"FillColor", DISPID_FILLCOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_FillColor>},
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_ForeColor>},
        {u"ForeColor", DISPID_FORECOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_ForeColor>},
        {u"BorderColor", DISPID_BORDERCOLOR, DISPATCH_PROPERTYGET, DispGet<&I::get_BorderColor>},
        {u"BorderColor", DISPID_BORDERCOLOR, DISPATCH_PROPERTYPUT, DispPut<&I::put_BorderColor>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYGET, DispGet<&I::get_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUT, DispPut<&I::put_Font>},
        {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Font>},
        {u"BgColor", 12, DISPATCH_PROPERTYGET, DispGet<&I::get_BgColor>},
        {u"BgColor", 12, DISPATCH_PROPERTYPUT, DispPut<&I::put_BgColor>},
        {u"FlColor", 13, DISPATCH_PROPERTYGET, DispGet<&I::get_FlColor>},
        {u"FlColor", 13, DISPATCH_PROPERTYPUT, DispPut<&I::put_FlColor>},
        {u"FgColor", 14, DISPATCH_PROPERTYGET, DispGet<&I::get_FgColor>},
        {u"FgColor", 14, DISPATCH_PROPERTYPUT, DispPut<&I::put_FgColor>},
        {u"BrColor", 15, DISPATCH_PROPERTYGET, DispGet<&I::get_BrColor>},
        {u"BrColor", 15, DISPATCH_PROPERTYPUT, DispPut<&I::put_BrColor>},
        {u"Style", 1, DISPATCH_PROPERTYGET, DispGet<&I::get_Style>},
        {u"Style", 1, DISPATCH_PROPERTYPUT, DispPut<&I::put_Style>},
        {u"Stretch", 2, DISPATCH_PROPERTYGET, DispGet<&I::get_Stretch, VT_BOOL>},
        {u"Stretch", 2, DISPATCH_PROPERTYPUT, DispPut<&I::put_Stretch>},
        {u"Zoom", 3, DISPATCH_PROPERTYGET, DispGet<&I::get_Zoom>},
        {u"Zoom", 3, DISPATCH_PROPERTYPUT, DispPut<&I::put_Zoom>},
        {u"HiddenLevel", 4, DISPATCH_PROPERTYGET, DispGet<&I::get_HiddenLevel>},
        {u"HiddenLevel", 4, DISPATCH_PROPERTYPUT, DispPut<&I::put_HiddenLevel>},
        {u"UsedPositions", 5, DISPATCH_PROPERTYGET, DispGet<&I::get_UsedPositions, VT_BOOL>},
        {u"UsedPositions", 5, DISPATCH_PROPERTYPUT, DispPut<&I::put_UsedPositions>},
        {u"MultiSelect", 6, DISPATCH_PROPERTYGET, DispGet<&I::get_MultiSelect, VT_BOOL>},
        {u"MultiSelect", 6, DISPATCH_PROPERTYPUT, DispPut<&I::put_MultiSelect>},
        {u"ReadOnly", 7, DISPATCH_PROPERTYGET, DispGet<&I::get_ReadOnly, VT_BOOL>},
        {u"ReadOnly", 7, DISPATCH_PROPERTYPUT, DispPut<&I::put_ReadOnly>},
        {u"Grid", 8, DISPATCH_PROPERTYGET, DispGet<&I::get_Grid, VT_BOOL>},
        {u"Grid", 8, DISPATCH_PROPERTYPUT, DispPut<&I::put_Grid>},
        {u"Icons", 9, DISPATCH_PROPERTYGET, DispGet<&I::get_Icons, VT_BOOL>},
        {u"Icons", 9, DISPATCH_PROPERTYPUT, DispPut<&I::put_Icons>},
        {u"Hypertext", 10, DISPATCH_PROPERTYGET, DispGet<&I::get_Hypertext, VT_BOOL>},
        {u"Hypertext", 10, DISPATCH_PROPERTYPUT, DispPut<&I::put_Hypertext>},
        {u"WithChild", 11, DISPATCH_PROPERTYGET, DispGet<&I::get_WithChild, VT_BOOL>},
        {u"WithChild", 11, DISPATCH_PROPERTYPUT, DispPut<&I::put_WithChild>},
        {u"XmlUrl", 16, DISPATCH_PROPERTYGET, DispGet<&I::get_XmlUrl>},
        {u"XmlUrl", 16, DISPATCH_PROPERTYPUT, DispPut<&I::put_XmlUrl>},
        {u"Diagram", 17, DISPATCH_PROPERTYGET, DispGet<&I::get_Diagram>},
        {u"Diagram", 17, DISPATCH_PROPERTYPUTREF, DispPut<&I::putref_Diagram>},
        {u"Objects", 18, DISPATCH_PROPERTYGET, DispGet<&I::get_Objects>},
        {u"Selection", 19, DISPATCH_PROPERTYGET, DispGet<&I::get_Selection>},
        {u"Vision", 20, DISPATCH_PROPERTYGET, DispGet<&I::get_Vision>},
        {u"Refresh", 21, DISPATCH_METHOD, DispMethod<&I::Refresh>},
        {u"GetFrame", 22, DISPATCH_METHOD, &zelvo::zctldgm::InvokeGetFrame},
        {u"DiagramWidth", 25, DISPATCH_PROPERTYGET, DispGet<&I::get_DiagramWidth>},
        {u"DiagramHeight", 26, DISPATCH_PROPERTYGET, DispGet<&I::get_DiagramHeight>},
    };
    // The span only points at the array, which is static and so outlives the call.
    return kMembers;
  }
};

// Here the calls run the other way: the control invokes a DISPID on the sink, and the row found
// leads to the sink's own virtual method.
template <>
struct DispatchTableOf<_IZViewDiagramEvents> {
  static std::span<const DispMember> Members() {
    using I = _IZViewDiagramEvents;
    // These numbers are the ones the control fires, so they must stay in step with the events'
    // declaration. They are separate from the control's own: Refresh is 4 here but 21 as a method
    // of the view. Automation passes arguments last first, so for Open rgvarg[3] is the status and
    // rgvarg[0] the view.
    static constexpr DispMember kMembers[] = {
        {u"Close", 1, DISPATCH_METHOD, DispMethod<&I::Close>},
        {u"ChangeSelection", 2, DISPATCH_METHOD, DispMethod<&I::ChangeSelection>},
        {u"Open", 3, DISPATCH_METHOD, DispMethod<&I::Open>},
        {u"Refresh", 4, DISPATCH_METHOD, DispMethod<&I::Refresh>},
        {u"NewDiagram", 5, DISPATCH_METHOD, DispMethod<&I::NewDiagram>},
    };
    return kMembers;
  }
};
