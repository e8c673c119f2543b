// The export plug-ins as the export manager calls them: the manager walks the objects of its
// parent's subtree and hands each record to the plug-in, which writes it under a target that
// the plug-in itself chose (ExportTo) and answers the target for the record's children.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

/// What an export plug-in answers. IUnknown-based; the members in slot order.
struct IZExternalExport : IUnknown {
  /// Asks the user for the export target over the parent window (a window handle). *target is
  /// the target, or null with S_FALSE when the user cancels. The caller frees the string.
  virtual HRESULT STDMETHODCALLTYPE ExportTo(LONG_PTR parent_window, BSTR* target) = 0;
  /// Writes one object under target; *child_target is the target for the object's children,
  /// null when the object takes none. The record stays the caller's.
  virtual HRESULT STDMETHODCALLTYPE Export(PZPERSIST record, BSTR target, BSTR* child_target) = 0;
  /// Whether writing record under target would overwrite something already there.
  virtual HRESULT STDMETHODCALLTYPE CheckExists(PZPERSIST record, BSTR target, VARIANT_BOOL* exists) = 0;
};
ZELVO_IID(IZExternalExport, "21FA2ABD-6170-4AA2-815D-D1FB6094EE35");
