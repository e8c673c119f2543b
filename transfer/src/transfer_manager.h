// The two transfer managers, ZImport and ZExport. Both keep the same state (workspace,
// parent, flush interval, log file, ShowWindow, the plug-in list read once from the registry,
// the progress window) in a TransferCore; CZTransferManager<T> serves IZTransfer and
// IZTransferManager over it, and each manager adds its own runs and object creation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "interfaces/zimport/zimport.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "transfer/src/plugin_registry.h"
#include "transfer/src/progress_window.h"
#include "transfer/src/transfer_log.h"

namespace zelvo::zimport {

// Strings of a run.
inline constexpr UINT kStringStarting = 102;
inline constexpr UINT kStringFinishing = 103;
inline constexpr UINT kStringCaption = 104;
inline constexpr UINT kStringSucceeded = 105;
inline constexpr UINT kStringCancelled = 108;
/// "...finalizó con errores: %s. Vea el registro...": a run that left objects out or made them
/// without their content; %s says what happened.
inline constexpr UINT kStringWithErrors = 111;
/// "%d archivos omitidos" and "1 archivo omitido": files of kinds not taken were skipped.
inline constexpr UINT kStringOmitted = 112;
inline constexpr UINT kStringOmittedOne = 118;
/// "%d objetos sin su texto" and "1 objeto sin su texto": objects arrived without content.
inline constexpr UINT kStringWithoutContent = 113;
inline constexpr UINT kStringWithoutContentOne = 117;
/// "%d objetos no se exportan porque no están en una carpeta" and its singular: an export left
/// out objects that hang below an object that is not a folder (relations among them), by design.
inline constexpr UINT kStringNotInFolder = 114;
inline constexpr UINT kStringNotInFolderOne = 119;
/// "%d objetos no se transfirieron" and "1 objeto no se transfirió": objects left out.
inline constexpr UINT kStringLeftOut = 115;
inline constexpr UINT kStringLeftOutOne = 116;

/// A run started while another is in progress on the thread (re-entered from the progress
/// window's message pump, through this manager or another): ERROR_BUSY.
inline constexpr HRESULT ZIMPORT_E_BUSY = HRESULT_FROM_WIN32(170);

class TransferCore {
 public:
  explicit TransferCore(const char16_t* plug_in_key) : plug_in_key_(plug_in_key) {}
  TransferCore(const TransferCore&) = delete;
  TransferCore& operator=(const TransferCore&) = delete;

  /// Reads the plug-in list (once per manager) and sets the defaults.
  void ReadPlugIns();

  HRESULT GetWorkspace(IZWorkspace** value);
  HRESULT SetWorkspace(IZWorkspace* value);
  HRESULT GetParent(IZObject** value);
  HRESULT SetParent(IZObject* value);
  HRESULT GetFlushSkip(SHORT* value);
  /// E_INVALIDARG below 0 or above 100, the property unchanged.
  HRESULT SetFlushSkip(SHORT value);
  HRESULT GetLogFileName(BSTR* value);
  HRESULT SetLogFileName(BSTR value);
  HRESULT GetShowWindow(VARIANT_BOOL* value);
  HRESULT SetShowWindow(VARIANT_BOOL value);
  HRESULT GetCount(LONG* value);
  HRESULT GetDescription(LONG index, BSTR* value);

  /// Logs and shows one message (nothing once cancelled, nothing for an empty text); then
  /// dispatches at most one waiting message so the window paints and "&Cancelar" works.
  HRESULT Message(BSTR description);
  /// Whether a message goes anywhere: the run has a log, or shows its window, and is not
  /// cancelled.
  bool HeardMessages() const { return !cancelled() && (!log_file_name_.Empty() || shows_window()); }
  /// Message with string id of the library.
  void MessageString(UINT id);

  /// The common start of a run: null result (E_POINTER), the result set to VARIANT_FALSE, no
  /// workspace (0xC0400004 raised), a bad index (E_INVALIDARG), a run already in progress
  /// on the thread (ZIMPORT_E_BUSY raised); then the log file is made from LogFileName or the plug-in's
  /// default; the cancel flag and yes-to-all of an earlier run are cleared. On success the
  /// caller ends the run with EndRun.
  HRESULT BeginRun(LONG index, VARIANT_BOOL* result);
  void EndRun();

  /// The first creation of a run without window: "Comenzando..." and the wait cursor.
  void BeginCreating();
  /// Puts back the cursor that the wait cursor replaced.
  void RestoreCursor();
  /// The closing text: cancelled, succeeded, or finished with objects left out; the counts of
  /// objects without content, of objects not in a folder and of omitted files are added to
  /// either of the last two.
  std::u16string ClosingText();
  /// The closing message box with ClosingText.
  void ShowClosingMessage();
  /// The end of a run that went through to its end (result hr): when objects were left out,
  /// the closing text goes into the log as its last line and S_FALSE replaces S_OK. Called
  /// before EndRun, which closes the log.
  HRESULT ConcludeRun(HRESULT hr);

  /// Objects the run did not move, and files of kinds not taken (IZTransferTally); objects made
  /// without their content (IZTransferContentTally).
  void CountNotTransferred(LONG count);
  void CountOmitted(LONG count);
  void CountWithoutContent(LONG count);
  /// Objects an export leaves out by design, being below an object that is not a folder: named
  /// in the closing text, not a failure.
  void CountNotInFolder(LONG count);

  bool shows_window() const { return show_window_ == VARIANT_TRUE; }
  /// Records flushed together; 0 stands for 65,536.
  SHORT flush_skip() const { return flush_skip_; }
  bool cancelled() const { return progress_.cancelled(); }
  const CLSID& plug_in_class(LONG index) const { return plug_ins_[static_cast<size_t>(index)].clsid; }
  IZWorkspace* workspace() const { return workspace_.Get(); }
  HWND owner_window() const { return owner_window_; }
  void set_owner_window(HWND window) { owner_window_ = window; }
  ProgressWindow& progress() { return progress_; }

  /// Counts one created object; true when the flush interval is reached (the counter then
  /// starts again). 16-bit as the interval: with FlushSkip 0 it comes round after 65,536.
  bool CountCreated();

  bool yes_to_all = false;

 private:
  /// Objects were left out or made without their content: the run ends with errors (S_FALSE,
  /// the closing text that says so, its warning icon).
  bool with_errors() const { return not_transferred_ > 0 || without_content_ > 0; }

  const char16_t* plug_in_key_;
  std::vector<PlugIn> plug_ins_;
  SHORT flush_skip_ = 1;
  uint16_t flush_counter_ = 0;
  VARIANT_BOOL show_window_ = VARIANT_FALSE;
  Bstr log_file_name_;
  ComPtr<IZObject> parent_;
  ComPtr<IZWorkspace> workspace_;
  HWND owner_window_ = nullptr;
  HCURSOR wait_cursor_ = nullptr;
  HCURSOR replaced_cursor_ = nullptr;
  bool cursor_set_ = false;
  int64_t not_transferred_ = 0;
  int64_t omitted_ = 0;
  int64_t without_content_ = 0;
  int64_t not_in_folder_ = 0;
  /// This manager's run is the thread's run in progress.
  bool running_ = false;
  TransferLog log_;
  ProgressWindow progress_;
};

/// IZTransfer, IZTransferManager, IZTransferTally and IZTransferContentTally over a TransferCore; T adds Transfer, TransferFrom and
/// CreateObject, and serves the Extra interfaces. Aggregation is refused; the free-threaded
/// marshaler is aggregated.
template <class T, class... Extra>
class CZTransferManager
    : public ComObject<T, IZTransfer, IZTransferManager, IZTransferTally, IZTransferContentTally, Extra...> {
 public:
  static constexpr bool kFreeThreadedMarshaler = true;

  explicit CZTransferManager(const char16_t* plug_in_key) : core_(plug_in_key) {}

  HRESULT FinalConstruct() {
    core_.ReadPlugIns();
    return S_OK;
  }

  // IZTransfer and IZTransferManager (GetWorkspace and GetParent serve both).
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override { return core_.GetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE SetWorkspace(IZWorkspace* value) override { return core_.SetWorkspace(value); }
  HRESULT STDMETHODCALLTYPE GetParent(IZObject** value) override { return core_.GetParent(value); }
  HRESULT STDMETHODCALLTYPE SetParent(IZObject* value) override { return core_.SetParent(value); }
  HRESULT STDMETHODCALLTYPE GetFlushSkip(SHORT* value) override { return core_.GetFlushSkip(value); }
  HRESULT STDMETHODCALLTYPE SetFlushSkip(SHORT value) override { return core_.SetFlushSkip(value); }
  HRESULT STDMETHODCALLTYPE GetLogFileName(BSTR* value) override { return core_.GetLogFileName(value); }
  HRESULT STDMETHODCALLTYPE SetLogFileName(BSTR value) override { return core_.SetLogFileName(value); }
  HRESULT STDMETHODCALLTYPE GetShowWindow(VARIANT_BOOL* value) override { return core_.GetShowWindow(value); }
  HRESULT STDMETHODCALLTYPE SetShowWindow(VARIANT_BOOL value) override { return core_.SetShowWindow(value); }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* value) override { return core_.GetCount(value); }
  HRESULT STDMETHODCALLTYPE GetDescription(LONG index, BSTR* value) override {
    return core_.GetDescription(index, value);
  }
  HRESULT STDMETHODCALLTYPE Message(BSTR description) override { return core_.Message(description); }

  // IZTransferTally: counts of the run in progress; a negative count is refused.
  HRESULT STDMETHODCALLTYPE NotTransferred(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    core_.CountNotTransferred(count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Omitted(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    core_.CountOmitted(count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WithoutContent(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    core_.CountWithoutContent(count);
    return S_OK;
  }

 protected:
  TransferCore core_;
};

/// ZImport: runs an import plug-in and creates what it sends in the workspace, flushing every
/// FlushSkip objects and asking before replacing an object of the same name.
class CZImport final : public CZTransferManager<CZImport, IZCreateTaking, IZBatchedCreations> {
 public:
  CZImport() : CZTransferManager(kImportPlugInKey) {}

  HRESULT STDMETHODCALLTYPE Transfer(LONG index, LONG_PTR parent_window, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE TransferFrom(LONG index, BSTR source, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override;

  // IZCreateTaking: the workspace's record heap, and CreateObject handing the record on to the
  // workspace. E_NOINTERFACE from both when the workspace does not serve it (nor takes).
  HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) override;
  HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* record, IZObject** value) override;

  // IZBatchedCreations
  HRESULT STDMETHODCALLTYPE GetDroppedCreations(LONG* count) override;
  HRESULT STDMETHODCALLTYPE FlushCreations() override;
  HRESULT STDMETHODCALLTYPE WasRefusedAlone() override;

 private:
  /// CreateObject; with take (the caller's pointer to record), the record is offered to the
  /// workspace to keep, and *take is null once it is the object's.
  HRESULT CreateFrom(PZPERSIST record, PZPERSIST* take, IZObject** value);
  /// The run's plug-in call and its end: flush on success, abort otherwise.
  HRESULT RunPlugIn(LONG index, BSTR source, VARIANT_BOOL* value);
  /// The flush of a batch of FlushSkip creations, sent ahead when the run allows (see the
  /// definition); a failure is a refusal of this batch or of the one before, whose creations
  /// are then counted dropped.
  HRESULT FlushBatch(IZWorkspace* workspace);
  /// Waits for the answer to the batch sent ahead, when one is in flight; taken, it is in flight
  /// no more.
  HRESULT WaitInFlight(IZWorkspace* workspace);
  /// Notes that the creations not confirmed by a flush (in flight and gathered) were dropped.
  void DropCounted();
  /// A flush refused because an object of the record's name exists: the replace question.
  HRESULT ResolveConflict(PZPERSIST record, HRESULT flush_failure, ComPtr<IZObject>* object);

  /// Creations made since the last flush, those of the batch sent ahead whose answer has not
  /// been taken yet, and those the last failure left unmade (IZBatchedCreations).
  LONG gathered_ = 0;
  LONG in_flight_ = 0;
  LONG dropped_ = 0;
  /// Whether the last CreateObject was refused by the workspace alone (IZBatchedCreations).
  bool refused_alone_ = false;
};

/// ZExport: runs an export plug-in over the subtree of the Parent object: the plug-in asks
/// for the target, then every object goes out to it, parents first (ExportWalk).
class CZExport final : public CZTransferManager<CZExport> {
 public:
  CZExport() : CZTransferManager(kExportPlugInKey) {}

  /// *value is VARIANT_TRUE only when the run exported everything without failure and
  /// without cancel. A run that left objects out (the plug-in failed on them, too deep, without
  /// a path) answers S_FALSE, names each in the log and ends it with the closing text that
  /// counts them. Objects below an object that is not a folder are named and counted apart in
  /// the closing text, and leave the run S_OK. A cancelled run answers S_OK; a target refused in the
  /// plug-in's chooser S_FALSE; a workspace without a state E_UNEXPECTED before anything is asked; a failed
  /// read of the knowledge base its failure. A run that does not fail ends with the closing message.
  HRESULT STDMETHODCALLTYPE Transfer(LONG index, LONG_PTR parent_window, VARIANT_BOOL* value) override;
  /// E_NOTIMPL: an export asks its plug-in for the target.
  HRESULT STDMETHODCALLTYPE TransferFrom(LONG index, BSTR source, VARIANT_BOOL* value) override;
  /// E_NOTIMPL: an export creates nothing in the workspace.
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override;

 private:
  /// The run between its common start and end: the plug-in, the portal address and the
  /// state, the target, the walk (which counts what it leaves out with the core).
  HRESULT RunPlugIn(LONG index, HWND owner);
};

HRESULT CreateImport(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateExport(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zimport
