// The import plug-ins as their hosts call them: a plug-in imports from a source through the
// call-back of a transfer manager (ZImport answers IZTransferManager), which creates each object
// in the manager's workspace under the manager's parent. A host that calls a plug-in itself
// flushes or aborts the workspace afterwards.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/unknown.h"

/// The plug-in that imports files and folders of the file system (a folder with its contents).
constexpr CLSID CLSID_ZImportFiles = MakeGuid("2AC57424-A913-405D-833D-1D29B2CBD600");

/// The call-back a plug-in receives. IUnknown-based; the members in slot order.
struct IZTransferManager : IUnknown {
  /// The manager's workspace and parent, each with a new reference (possibly null).
  virtual HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) = 0;
  /// Creates one object from the record in the manager's workspace; the record stays the
  /// caller's.
  virtual HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) = 0;
  /// One progress and log message.
  virtual HRESULT STDMETHODCALLTYPE Message(BSTR description) = 0;
};
ZELVO_IID(IZTransferManager, "523C5D18-6D6B-4338-908F-C41E82FF9463");

/// What a plug-in tells its manager of the objects a run did not move. The managers answer it
/// beside IZTransferManager. Each object left out is named in the log by the plug-in (Message);
/// the counts then reach the run's closing message, the log's last line and the run's result.
struct IZTransferTally : IUnknown {
  /// count objects the run was asked to move and did not (a failure, a depth limit, a refused
  /// object, a link skipped): the run then ends with S_FALSE and says how many.
  virtual HRESULT STDMETHODCALLTYPE NotTransferred(LONG count) = 0;
  /// count files of kinds the plug-in does not take: named in the closing message, not a failure.
  virtual HRESULT STDMETHODCALLTYPE Omitted(LONG count) = 0;
};
ZELVO_IID(IZTransferTally, "A33EE9FF-28C7-41DE-BB11-8091E32A82C0");

/// What a plug-in tells its manager of the objects a run made without their content (a text
/// that could not be read or converted). The managers answer it beside IZTransferTally; the
/// count reaches the run's closing message and the log's last line apart from the objects not
/// transferred, and the run ends with S_FALSE.
struct IZTransferContentTally : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE WithoutContent(LONG count) = 0;
};
ZELVO_IID(IZTransferContentTally, "4E83A31C-C191-490A-AB88-14D7370CF786");

/// What an import plug-in answers. IUnknown-based; the members in slot order.
struct IZExternalImport : IUnknown {
  /// Imports from source without asking. *go_on tells whether the caller may go on with further
  /// sources: VARIANT_TRUE exactly when the result is S_OK, unless the user cancelled a question
  /// (S_OK with VARIANT_FALSE).
  virtual HRESULT STDMETHODCALLTYPE ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* go_on) = 0;
  /// Asks the user for the source over the parent window (a window handle, pointer-sized as every
  /// handle is on this platform), then imports.
  virtual HRESULT STDMETHODCALLTYPE Import(LONG_PTR parent_window, IZTransferManager* manager,
                                           VARIANT_BOOL* go_on) = 0;
  /// The class of imported objects for which the plug-in finds no better one; E_NOTIMPL from a
  /// plug-in that has none.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultClass(REFZID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultClass(ZID* value) = 0;
};
ZELVO_IID(IZExternalImport, "B178AEB7-895E-4D1A-80B3-D61FA14D866E");
