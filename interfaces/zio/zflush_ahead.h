// IZFlushAhead: the private interface through which a caller that makes many objects lets the
// server take one batch of pending changes while it makes the next. The workspace of ZIO serves
// it; a transfer manager flushing every so many objects uses it.
#pragma once

#include "interfaces/zcommon/zobject.h"

/// IUnknown-based, described by no type library.
struct IZFlushAhead : IUnknown {
  /// Flush, without waiting for the server's answer: the pending changes are sent and become
  /// the flush in flight, and new changes gather as a batch of their own. Creating objects
  /// (and editing those created since) leaves the flush in flight; any other call of the
  /// workspace (a read, a look-up of a cached object, Flush, Abort, Close, FlushAhead itself)
  /// first waits for its answer and applies it. When that answer is a failure, the flushed
  /// changes are kept in front of those made since, and the next Flush, FlushAhead or
  /// WaitFlush returns the failure with its error information without sending anything; Abort
  /// drops it with the changes. Over a connection that cannot send from another thread, this
  /// is Flush. Before sending, a failure of the flush in flight is returned as described; a
  /// failure to build the request is returned as Flush returns it.
  virtual HRESULT STDMETHODCALLTYPE FlushAhead() = 0;
  /// Waits for the flush in flight and applies its answer: S_OK when there was none or it
  /// succeeded, otherwise its failure (or the one a call before kept) with its error
  /// information.
  virtual HRESULT STDMETHODCALLTYPE WaitFlush() = 0;
};
ZELVO_IID(IZFlushAhead, "6C2E91A4-3B57-4D8F-A1E0-9F4B27D58C13");
