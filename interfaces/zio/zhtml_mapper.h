// ZIOLib: the HTML mapper a workspace hands out for the HTML text of an object. It keeps the
// identifier of the object the text belongs to and the text's content object.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/dispatch_table.h"

/// Dual; DISPIDs 1 Parent, 2 Content, 3 Map. Null result pointers give E_POINTER.
struct IZHtmlMapper : IDispatch {
  /// The identifier given at creation (through IDispatch: its text form).
  virtual HRESULT STDMETHODCALLTYPE get_Parent(ZID* value) = 0;
  /// The content object, with a reference added.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IUnknown** value) = 0;
  /// Maps nothing: S_OK with a null result.
  virtual HRESULT STDMETHODCALLTYPE Map(IZProperties** value) = 0;
};
ZELVO_IID(IZHtmlMapper, "23667802-BE6B-4035-BFE6-4B524B418CB1");

template <>
struct DispatchTableOf<IZHtmlMapper> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Parent", 1, DISPATCH_PROPERTYGET, DispGet<&IZHtmlMapper::get_Parent>},
        {u"Content", 2, DISPATCH_PROPERTYGET, DispGet<&IZHtmlMapper::get_Content>},
        {u"Map", 3, DISPATCH_METHOD, DispMethodRetVal<&IZHtmlMapper::Map>},
    };
    return kMembers;
  }
};
