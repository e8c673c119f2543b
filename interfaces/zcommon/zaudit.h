// ZCOMMONLib: the audit trail of an object (IZObject::GetAudit), an ordered list of audit
// entries, each a bag (IZProperties) of named texts.
//
// The audit text of a record is pairs "key=value" each closed by a separator, ";" until a
// pair whose key is "Separator" (any case) makes its value the separator. A new entry begins
// wherever the key that began the first entry comes again. A value the text ends without
// closing is kept.
#pragma once

#include "interfaces/zcommon/zproperties.h"

/// Declared by the type library, not creatable: only IZObject::GetAudit makes audits.
constexpr CLSID CLSID_ZObjectAudit = MakeGuid("AA014143-EEED-421B-8EAC-53965F2892B9");

struct IZObjectAudit : IUnknown {
  /// The number of entries; E_POINTER for a null result.
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  /// The entry at the 0-based index. Outside the entries *entry is null and the call answers
  /// S_FALSE for index 0 (an empty audit) and raises 0xC0400002 for any other index.
  virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZProperties** entry) = 0;
  /// Drops every entry that equals the entry right after it, names and texts compared
  /// pairwise with case and "DateTime" left out: of a run of entries that differ only in
  /// their DateTime, the last remains. Returns the first failure; what was dropped before it
  /// stays dropped.
  virtual HRESULT STDMETHODCALLTYPE FilterDuplicateItems() = 0;
};
ZELVO_IID(IZObjectAudit, "786BDA0B-AC2E-4E38-B605-B774CF5F16FF");
