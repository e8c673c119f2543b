// IZPendingUpdates: the private interface through which a caller finds the update object that
// holds an object's unflushed changes without making one, since a new update object, even a
// clean one, joins the workspace's next flush. The workspace of ZIO serves it.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zupdate_object.h"

/// IUnknown-based, described by no type library.
struct IZPendingUpdates : IUnknown {
  /// The update object of object's pending creation or edit, with a reference: S_OK. S_FALSE
  /// and null when the workspace holds none for it. E_POINTER for a null value, E_INVALIDARG
  /// for a null object.
  virtual HRESULT STDMETHODCALLTYPE FindUpdateObject(IZObject* object, IZUpdateObject** value) = 0;
};
ZELVO_IID(IZPendingUpdates, "BFCFFFB2-A0D6-4AE6-9049-5A710A8EA2C8");
