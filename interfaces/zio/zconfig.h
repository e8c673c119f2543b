// ZIOLib: configuration kept in the knowledge base. Below a parent object every section is a
// folder object (type ".fld") named after the section's path; its properties are the
// section's settings.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/dispatch_table.h"

/// The section's property bag cannot be given / the section cannot be loaded / its folder
/// cannot be created (each with the path as argument).
constexpr HRESULT ZIO_E_CONFIG_PROPERTIES = static_cast<HRESULT>(0xC0400051u);
constexpr HRESULT ZIO_E_CONFIG_LOAD = static_cast<HRESULT>(0xC0400052u);
constexpr HRESULT ZIO_E_CONFIG_CREATE = static_cast<HRESULT>(0xC0400053u);

/// Dual; DISPIDs 1 Parent, 2 Properties, 3 Load. An empty path gives E_INVALIDARG.
struct IZConfig : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) = 0;
  /// The section's settings, loading the section first (without creating it).
  virtual HRESULT STDMETHODCALLTYPE get_Properties(BSTR path, IZObjectProperties** value) = 0;
  /// Replaces the section's settings on the server, creating its folder when missing.
  virtual HRESULT STDMETHODCALLTYPE putref_Properties(BSTR path, IZObjectProperties* value) = 0;
  /// Reads the section's folder (again when reload is true; a loaded section is otherwise kept).
  /// create VARIANT_TRUE makes a missing one-level section and sends it to the server.
  virtual HRESULT STDMETHODCALLTYPE Load(BSTR path, BOOL reload, BOOL create) = 0;
};
ZELVO_IID(IZConfig, "BA844FC1-20D7-4026-9AB1-E24E0987639C");

template <>
struct DispatchTableOf<IZConfig> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"Parent", 1, DISPATCH_PROPERTYGET, DispGet<&IZConfig::get_Parent>},
        {u"Properties", 2, DISPATCH_PROPERTYGET, DispGet<&IZConfig::get_Properties>},
        {u"Properties", 2, DISPATCH_PROPERTYPUTREF, DispPut<&IZConfig::putref_Properties>},
        {u"Load", 3, DISPATCH_METHOD, DispMethod<&IZConfig::Load>},
    };
    return kMembers;
  }
};
