// IZBatchedCreations: what the import manager tells a plug-in about creations that a refused
// batch (FlushSkip other than 1) dropped, so that the plug-in makes exactly those again, one at
// a time, and names the one the target refuses; and about a creation the workspace refused
// alone, which the plug-in names before it goes on.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

/// IUnknown-based, described by no type library; served by ZImport beside IZTransferManager (and
/// passed on by the shell's IMPORT, which stands between the files plug-in and ZImport).
struct IZBatchedCreations : IUnknown {
  /// How many of the caller's last CreateObject calls the last failure left unmade in the
  /// workspace (the failing call included): the refused batch, the batch still in flight with
  /// it, or the creations pending when a creation failed. A batch the target took before stays
  /// out of the count. 0 before any failure.
  virtual HRESULT STDMETHODCALLTYPE GetDroppedCreations(LONG* count) = 0;
  /// Flushes every creation pending or in flight and waits for the answers. On a refusal the
  /// pending changes are dropped, GetDroppedCreations counts them, and the failure is returned
  /// with its error information.
  virtual HRESULT STDMETHODCALLTYPE FlushCreations() = 0;
  /// S_OK when the caller's last CreateObject failed because the workspace refused its record
  /// before making anything of it (a name the knowledge base forbids): that creation alone is
  /// unmade (GetDroppedCreations 1) and the creations before it stay pending for the next
  /// flush, so the caller may name the record and go on. S_FALSE after a creation that did not
  /// fail, after any other failure (a refused flush, a cancelled run), and before any.
  virtual HRESULT STDMETHODCALLTYPE WasRefusedAlone() = 0;
};
ZELVO_IID(IZBatchedCreations, "F90E84E5-A695-455F-A16F-0451E1276D18");
