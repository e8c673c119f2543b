// IZPendingSecurity: the private interface through which the security object reads an access
// control list that was recorded on an update object and has not reached the server yet, so
// that a change made before the next flush starts from it and not from the list the server
// last sent. The update object of ZIO serves it, and so may any object that stands in for one.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

/// IUnknown-based, described by no type library.
struct IZPendingSecurity : IUnknown {
  /// The Security part the next flush sends: S_OK and its bytes exactly as SetSecurity kept
  /// them, in a BSTR made with SysAllocStringByteLen (SysStringByteLen gives their number; none
  /// is a recorded empty list). S_FALSE and null when no list was recorded since the update
  /// object was made, refreshed or flushed. E_POINTER for null; the caller frees the BSTR.
  virtual HRESULT STDMETHODCALLTYPE GetPendingSecurity(BSTR* security) = 0;
};
ZELVO_IID(IZPendingSecurity, "99333658-3DEE-48FD-BB77-AB320F8D08CD");
