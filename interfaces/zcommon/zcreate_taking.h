// IZCreateTaking: the private interface through which a caller hands the record of a new
// object over instead of lending it, so that a large content (a file read for an import) is
// held once, by the object, and not once more as the object's copy. The object factory of
// ZCOMMON serves it, and so do the workspace of ZIO and the import manager of ZIMPORT, each
// passing the record on to the next; a caller that finds it nowhere lends the record through
// CreateObject as before.
#pragma once

#include "interfaces/zcommon/zobject.h"
#include "platform/com/unknown.h"

/// IUnknown-based, described by no type library.
struct IZCreateTaking : IUnknown {
  /// The heap a record must lie on to be taken (the object factory's record heap). E_POINTER
  /// for null.
  virtual HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) = 0;
  /// CreateObject of *record. When the record is a live block of the record heap, sound, with
  /// its parts right after the 224-byte header, and the call makes a new object of it, the
  /// object keeps that block as its record: *record is then null, whatever the result, and the
  /// caller no longer touches it. Otherwise *record stays the caller's (it frees it on its
  /// heap) and the object, if one is made, holds a copy. E_POINTER for a null record pointer or
  /// record.
  virtual HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* record, IZObject** value) = 0;
};
ZELVO_IID(IZCreateTaking, "5E0C1C9A-7B43-4D6E-9E1F-2A8C3D41B7F0");
