// The workspace: one client's view of one state of a knowledge base. Every read is one server
// action through the workspace's server access object; the records that come back become live
// objects of the workspace's own object factory. Listeners of _IZIOEvents hear of changes and
// of the closing.
#pragma once

#include <future>
#include <memory>
#include <mutex>

#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zio/zflush_ahead.h"
#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient/src/clone.h"
#include "kbclient/src/pending_changes.h"
#include "kbclient/src/server_access.h"
#include "kbclient/src/system_objects.h"
#include "platform/com/connection_points.h"
#include "platform/sys/sync.h"

namespace zelvo::zio {

class CZWorkspace final : public ComObject<CZWorkspace, IZWorkspace, IConnectionPointContainer,
                                           ISupportErrorInfo, IZDebug, IZPendingUpdates, IZCreateTaking,
                                           IZFlushAhead> {
 public:
  CZWorkspace();
  ~CZWorkspace();
  HRESULT FinalConstruct();
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }
  CZServerAccess& access() { return access_; }
  /// The kind of client the workspace serves (its User-Agent); set before binding.
  void set_client_kind(ZClientKind kind) { client_kind_ = kind; }

  /// Binds the connected workspace to its state and to knowledge_base (whose events it then
  /// hears). A failure leaves it unbound.
  HRESULT Bind(IZKnowledgeBase* knowledge_base);

  // IZWorkspace
  HRESULT STDMETHODCALLTYPE get_State(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE get_KnowledgeBase(IZKnowledgeBase** value) override;
  HRESULT STDMETHODCALLTYPE get_Schema(IZSchema** value) override;
  HRESULT STDMETHODCALLTYPE get_SystemObjects(IZSystemObjects** value) override;
  HRESULT STDMETHODCALLTYPE get_Clone(IZClone** value) override;
  HRESULT STDMETHODCALLTYPE get_Search(IZSearch** value) override;
  HRESULT STDMETHODCALLTYPE get_Username(BSTR format, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_LocalConfig(IZConfig** value) override;
  HRESULT STDMETHODCALLTYPE get_GlobalConfig(IZConfig** value) override;
  HRESULT STDMETHODCALLTYPE get_CustomConfig(BSTR path, IZConfig** value) override;
  HRESULT STDMETHODCALLTYPE get_HtmlMapper(REFZID parent, IUnknown* content, IZHtmlMapper** value) override;
  HRESULT STDMETHODCALLTYPE GetCachedObject(REFZID id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties,
                                               ZReadOptions options, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Flush() override;
  HRESULT STDMETHODCALLTYPE Abort() override;
  HRESULT STDMETHODCALLTYPE ReadObjects(IZQL* zql, IZParameters* parameters, ZReadOptions options,
                                        IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, ZReadOptions options,
                                        IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE ReadSystemObject(BSTR system_object, IZProperties* properties, ZReadOptions options,
                                             IZObject** value) override;
  HRESULT STDMETHODCALLTYPE CountObjects(IZQL* zql, IZParameters* parameters, LONG* count) override;
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE UpdateObject(IZObject* object, IZUpdateObject** value) override;
  HRESULT STDMETHODCALLTYPE DestroyObject(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE DestroyObjects(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZObjects* objects) override;
  HRESULT STDMETHODCALLTYPE ApplyObject(BSTR object, BSTR target) override;
  HRESULT STDMETHODCALLTYPE ExecuteProcedure(BSTR name, BSTR params) override;
  HRESULT STDMETHODCALLTYPE ObjectLock(IZObject* object, LONG depth, LONG* lock_token, LONG* timeout) override;
  HRESULT STDMETHODCALLTYPE ObjectUnlock(IZObject* object, LONG lock_token) override;
  HRESULT STDMETHODCALLTYPE LoadZObjectTypes(IZObjectProperties* properties) override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // IZDebug
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug* log) override;
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return E_NOTIMPL; }

  // IZPendingUpdates
  HRESULT STDMETHODCALLTYPE FindUpdateObject(IZObject* object, IZUpdateObject** value) override;

  // IZCreateTaking: the factory's record heap, and CreateObject handing the record on to the
  // factory when it is made from the record itself (not from a copy of its masked parts).
  HRESULT STDMETHODCALLTYPE GetRecordHeap(void** heap) override;
  HRESULT STDMETHODCALLTYPE CreateObjectTaking(PZPERSIST* persist, IZObject** value) override;

  // IZFlushAhead: over a connection of the sockets kind the server's answer is waited for on a
  // thread of its own; that thread touches only the requests' buffers, the answer of the
  // flush before one it sends next, and the connection.
  HRESULT STDMETHODCALLTYPE FlushAhead() override;
  HRESULT STDMETHODCALLTYPE WaitFlush() override;

  /// A new workspace over this one's connection and state, bound to the same knowledge base,
  /// with pending changes of its own. 0xC0400004 when this one is not bound.
  HRESULT MakeSibling(IZWorkspace** out);

  /// Writes a trace line of at most 1024 characters to the attached debug log, if any.
  void DebugTrace(const char16_t* text);

 private:
  /// The knowledge base's events, heard by a part of the workspace that counts on it.
  class KnowledgeBaseSink final : public IDispatch {
   public:
    explicit KnowledgeBaseSink(CZWorkspace* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<IZWorkspace*>(owner_)->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<IZWorkspace*>(owner_)->Release(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

   private:
    CZWorkspace* owner_;
  };

  /// The record a read names (the last one that is not a mere link target) and the error
  /// information the loading of the batch raised.
  struct NamedRecord {
    bool present = false;
    ZID id{};
    ComPtr<IErrorInfo> load_error;
  };
  /// One read: the buffer the action returned, loaded through the factory. With named, also
  /// tells which record the answer names and keeps what the loading raised.
  HRESULT Load(HRESULT action_result, ZBuffer buffer, ZLoadOptions options, IZObjects** value,
               NamedRecord* named = nullptr);
  /// Wraps the loaded collection *value into a live collection that follows this workspace's
  /// changes of the objects that match zql.
  HRESULT MakeLive(IZQL* zql, IZParameters* parameters, IZObjects** value);
  /// Before a read and after a flush: lets the factory drop the cached objects nobody else
  /// holds, so the cache does not keep growing while the workspace is used. The factory walks
  /// its whole cache for that, so the walk runs only once the cache has grown by half (and by
  /// at least kDropSlack objects) since the last walk left it: a caller that holds many
  /// objects (a conversion holds every object it made) does not pay for all of them at every
  /// flush, and what nobody holds stays at most that growth. always walks at once (an abort:
  /// the objects it dropped must not be found again).
  HRESULT DropUnheldObjects(bool always = false);
  /// Fires event id with a fresh status zlvEventStatusOK, Before false, third (not owned) and
  /// the workspace as Sender.
  void FireEvent(DISPID id, VARIANT third);
  HRESULT FireObjectsEvent(DISPID id, IZObjects* objects);
  void FireFlushEvent(VARIANT_BOOL update_link);
  /// The update object of object in list, made (with the user name, the record heap and the
  /// workspace's state) and registered when it has none.
  HRESULT GetUpdateObject(CZPendingChanges& list, IZObject* object, IZUpdateObject** value);
  /// CreateObject's object made from a copy of persist that holds only the lengths given (the
  /// parts mask names), its Mask mask with the parts and fields a creation sets.
  HRESULT CreateFromCopy(const ZPERSIST* persist, const uint32_t* lengths, uint32_t mask, IZObject** object);
  /// CreateObject; with take (the caller's pointer to persist), the record is offered to the
  /// factory to keep, and *take is null once it is the object's.
  HRESULT MakeObject(PZPERSIST persist, PZPERSIST* take, IZObject** value);
  bool InHistoryState() const;
  /// One flush: the changes it sends, moved out of the pending lists once the request is built
  /// from them, the request's buffers, and the server's answer.
  struct Flight;
  /// Builds the request from the pending changes, then SendFlush. A failure to build keeps
  /// every change and is raised as ZIO_E_CHANGES_KEPT.
  HRESULT StartFlush(bool ahead);
  /// Builds flight's request from the pending changes (which stay where they are).
  HRESULT BuildRequest(Flight& flight);
  /// Ahead, the pending changes move to flight, which becomes flight_ and goes from the
  /// sending thread (S_OK); otherwise it is sent here and completed at once.
  HRESULT SendFlush(std::unique_ptr<Flight> flight, bool ahead);
  /// Makes next (built, its changes still pending) go from the sending thread right after
  /// earlier (in flight from it) when earlier's answer is a success that carries back none of
  /// next's creations. Tells whether it went, once the sending thread has read earlier's
  /// answer; none when it cannot go after it.
  std::shared_future<bool> SendAfter(Flight& earlier, Flight& next);
  /// New empty lists of destroyed and touched objects for flight, which the pending ones are
  /// swapped with when its changes leave them.
  HRESULT MakeSentLists(Flight& flight);
  /// Sends flight's request and keeps the outcome in it (on whichever thread calls it).
  /// With keep_answer, a successful answer is kept as it came for CompleteFlush to read.
  void Send(Flight& flight, bool keep_answer);
  /// Whether only creations are pending, none of an object in flight.
  bool OnlyNewObjectsBeside(const Flight& flight) const;
  /// Waits for the flush in flight, if any, and applies its answer; its result. With
  /// carried_back, tells whether the answer holds a record of an object created since.
  HRESULT CompleteFlush(bool* carried_back = nullptr);
  /// What every call other than a creation does first: completes the flush in flight; a
  /// failure is kept for the next flush, and the thread's error information is left clear.
  void SettleFlush();
  /// CompleteFlush, then the failure SettleFlush kept (returned once, with its error
  /// information): what a flush returns before it sends anything.
  HRESULT TakeEarlierFlush(bool* carried_back = nullptr);
  /// Puts the changes of flight in front of the pending ones (kept after a failure, or
  /// put back after a flush applied); flight is left empty.
  HRESULT PutInFront(Flight& flight);
  /// The debug log's line of a flush's step ("begin: " or "end: ", which adds hr).
  void TraceFlush(const Flight& flight, std::u16string_view step, HRESULT hr);
  /// Swaps the pending changes with those of flight.
  void SwapPending(Flight& flight);
  /// The steps of a flush after the server took it: the update objects and the answer applied
  /// to the live objects, then the lists emptied and the events fired. The answer's block
  /// (allocated through ZGetMemMgr) is taken when its records are read: answer->data is then
  /// null.
  HRESULT ApplyFlush(ZBuffer* answer, VARIANT_BOOL update_link);
  /// A destroyed object that the server's answer still holds (kept as a layer) joins the
  /// updated objects; the others form the destroyed list.
  HRESULT SplitDestroyed(const ZBuffer& answer, IZUpdateObjects* updated, IZObjects** destroyed);
  HRESULT FireClose(ZEventStatus* status);
  /// A configuration object over parent, working through a workspace of its own so that
  /// saving a section never sends the user's pending edits.
  HRESULT MakeConfig(IZObject* parent, IZConfig** value);
  void Unbind();

  /// Guards Abort.
  std::recursive_mutex lock_;
  CZPendingChanges created_, updated_, sorted_;
  ComPtr<IZObjectFactory> factory_;
  /// The class of ZObjects collections, for those a flush makes.
  ComPtr<IClassFactory> objects_class_;
  ComPtr<IZObjects> destroyed_;
  ComPtr<IZUpdateObjects> touched_;
  /// The user's display name recorded in new update objects, asked of the server for the first
  /// of a batch of pending changes and forgotten when the batch is flushed or aborted.
  Bstr change_user_;
  CZServerAccess access_;
  ZClientKind client_kind_ = zlvClientOther;
  DWORD kb_cookie_ = 0;
  ComPtr<IZObject> state_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<CZSystemObjects> system_objects_;
  ComPtr<CZClone> clone_;
  ComPtr<IZConfig> local_config_, global_config_;
  ComPtr<IZObjects> roots_;
  ComPtr<IZDebug> debug_log_;
  /// The flush FlushAhead sent, until a call completes it, and the thread flushes ahead go
  /// from, one at a time: made at the first and kept for the next (a thread made for each
  /// flush is slow to start on a busy machine), ended with the workspace.
  std::unique_ptr<JobThread> sender_;
  std::unique_ptr<Flight> flight_;
  /// The failure of a flush ahead that a call other than a flush completed, with its error
  /// information: the next flush returns it.
  HRESULT kept_failure_ = S_OK;
  ComPtr<IErrorInfo> kept_error_;
  /// The cache's size when DropUnheldObjects last walked it.
  LONG cache_after_drop_ = 0;
  KnowledgeBaseSink kb_sink_{this};
  ConnectionPoint events_;
  ConnectionPoint* points_[1];
};

}  // namespace zelvo::zio
