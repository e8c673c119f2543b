// IZExportPath: the private interface through which an export plug-in of this library tells
// the export walk the path it will write a record to, so that the replace question names that
// file (with the "~N" the plug-in adds to keep names apart) rather than one the walk makes up.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/bstr.h"

/// IUnknown-based, described by no type library.
struct IZExportPath : IUnknown {
  /// The path (UTF-16) that Export of record under target writes, as CheckExists looked at
  /// it. E_POINTER for a null path; E_INVALIDARG when record has no name to make a path of.
  virtual HRESULT STDMETHODCALLTYPE GetExportPath(PZPERSIST record, BSTR target, BSTR* path) = 0;
};
ZELVO_IID(IZExportPath, "6A60E88F-3ACF-4E65-9A47-CAA7B96E94B4");
