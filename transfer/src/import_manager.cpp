// ZImport: a run of an import plug-in, the objects it creates, their flushes and the replace
// question on a name that already exists.
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zerror/zerror.h"
#include "interfaces/zio/zflush_ahead.h"
#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/enumerators.h"
#include "platform/com/stream.h"
#include "platform/ui/dialogs.h"
#include "platform/com/variant.h"
#include "transfer/src/replace_question.h"
#include "transfer/src/transfer_manager.h"

namespace zelvo::zimport {
namespace {

/// The server's codes for a name already taken under the same parent, class and state.
constexpr HRESULT kNameExists = static_cast<HRESULT>(0xC1000016u);
constexpr HRESULT kNameExistsNotFound = static_cast<HRESULT>(0xC1000036u);

/// The code of the thread's error information (fallback when it carries none).
HRESULT ErrorCodeOf(IErrorInfo* info, HRESULT fallback) {
  if (!info) return fallback;
  ComPtr<IZErrorCode> code;
  if (FAILED(info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid())) || !code) return fallback;
  HRESULT value = fallback;
  if (FAILED(code->GetCode(&value))) return fallback;
  return value;
}

/// Reads the two ends of a relation into the workspace, so that its name names them rather than
/// two unknown objects; nothing for an object that is no relation, or when the read fails (the
/// name is only for the log).
void ReadEnds(IZWorkspace* workspace, IZObject* object) {
  ZID ends[2] = {};
  if (FAILED(object->GetId(ZMASK_CHILD, &ends[1])) || InlineIsEqualZID_NULL(ends[1]) ||
      FAILED(object->GetId(ZMASK_PARENT, &ends[0]))) {
    return;
  }
  std::u16string list;
  for (const ZID& end : ends) {
    Bstr text;
    if (FAILED(ZIdToText(end, text.Out(), false))) return;
    if (!list.empty()) list += u';';
    list += text.View();
  }
  ComPtr<IZQL> query;
  ComPtr<IZObjects> found;
  if (FAILED(CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid())) ||
      FAILED(query->Condition(Bstr(u"Id").Get(), zqlOpIn, Variant(std::u16string_view(list)))) ||
      FAILED(workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out()))) {
    SetErrorInfo(0, nullptr);
  }
}

/// "<class>: <full name>" of a created object, the line a flushed object is logged with.
Bstr CreatedText(IZObject* object) {
  Bstr class_name;
  Bstr full_name;
  if (FAILED(object->GetName(ZMASK_CLASS, ZDISPNAME_NORMAL, class_name.Out()))) class_name.Reset();
  if (FAILED(object->GetName(ZMASK_ID, ZDISPNAME_FULL, full_name.Out()))) full_name.Reset();
  std::u16string text(class_name.View());
  text += u": ";
  text += full_name.View();
  return Bstr(text);
}

[[nodiscard]] HRESULT EqualItem(IZQL* query, const char16_t* field, std::u16string_view value,
                                ComPtr<IZQLItem>* item) {
  HRESULT hr = query->CreateItem(item->Out());
  if (FAILED(hr)) return hr;
  return (*item)->Create(Variant(field), zqlOpEqual, Variant(value));
}

[[nodiscard]] HRESULT IdItem(IZQL* query, const char16_t* field, const ZID& id, ComPtr<IZQLItem>* item) {
  Bstr text;
  HRESULT hr = ZIdToText(id, text.Out(), true);
  if (FAILED(hr)) return hr;
  return EqualItem(query, field, text.View(), item);
}

/// left becomes left AND right.
[[nodiscard]] HRESULT AndItem(IZQLItem* left, IZQLItem* right) {
  Variant operand;
  operand.vt = VT_DISPATCH;
  operand.pdispVal = right;
  right->AddRef();
  return left->SplitToLeft(operand, zqlOpAnd);
}

/// The object of record's state, name, parent and class; S_FALSE with null when the query
/// finds none.
HRESULT FindExisting(IZWorkspace* workspace, const ZPERSIST* record, ComPtr<IZObject>* existing) {
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
  ComPtr<IZQLItem> state;
  ComPtr<IZQLItem> named;
  ComPtr<IZQLItem> parent;
  ComPtr<IZQLItem> of_class;
  hr = IdItem(query.Get(), u"State", record->State, &state);
  if (SUCCEEDED(hr)) hr = EqualItem(query.Get(), u"Name", name.View(), &named);
  if (SUCCEEDED(hr)) hr = IdItem(query.Get(), u"Parent", record->Parent, &parent);
  if (SUCCEEDED(hr)) hr = IdItem(query.Get(), u"Class", record->Class, &of_class);
  if (SUCCEEDED(hr)) hr = AndItem(parent.Get(), of_class.Get());
  if (SUCCEEDED(hr)) hr = AndItem(named.Get(), parent.Get());
  if (SUCCEEDED(hr)) hr = AndItem(state.Get(), named.Get());
  if (SUCCEEDED(hr)) hr = query->putref_Item(state.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> found;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (!found || FAILED(found->get_Count(&count)) || count < 1) return S_FALSE;
  hr = found->get_Item(0, existing->Out());
  if (FAILED(hr)) return hr;
  return *existing ? S_OK : S_FALSE;
}

/// Writes record's content (and format) over existing and flushes.
HRESULT Replace(IZWorkspace* workspace, PZPERSIST record, IZObject* existing) {
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  if (record->ContentLen) {
    hr = stream->Write(ZPersistGetContent(record), record->ContentLen, nullptr);
    if (FAILED(hr)) return hr;
  }
  LARGE_INTEGER start{};
  hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = workspace->UpdateObject(existing, update.Out());
  if (FAILED(hr)) return hr;
  hr = update->SetContent(stream.Get());
  if (FAILED(hr)) return hr;
  if ((record->Mask & ZMASK_FORMAT) && !InlineIsEqualZID_NULL(record->Format)) {
    ComPtr<IZSchema> schema;
    hr = workspace->get_Schema(schema.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> format;
    if (schema && SUCCEEDED(schema->Find(record->Format, format.Out())) && format) {
      hr = update->SetFormat(format.Get());
      if (FAILED(hr)) return hr;
    }
  }
  return workspace->Flush();
}

/// The thread's error after a refused creation was dropped from the workspace: an error that
/// says the changes were kept for another flush is no longer true, so its front item goes and
/// its causes (the transport's or the server's words) are the error; hr becomes the code of
/// the first of them. Any other error stays as it is.
HRESULT WithoutKeptChanges(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return hr;
  ComPtr<IEnumUnknown> items;
  std::vector<ComPtr<IErrorInfo>> causes;
  if (ErrorCodeOf(info.Get(), hr) == ZIO_E_CHANGES_KEPT && SUCCEEDED(info->QueryInterface(IidOf<IEnumUnknown>(), items.OutVoid())) &&
      SUCCEEDED(items->Reset())) {
    for (ComPtr<IUnknown> item; items->Next(1, item.Out(), nullptr) == S_OK; item.Reset()) {
      ComPtr<IErrorInfo> cause;
      if (SUCCEEDED(item->QueryInterface(IidOf<IErrorInfo>(), cause.OutVoid()))) causes.push_back(cause);
    }
  }
  ComPtr<IZErrors> rest;
  ComPtr<IErrorInfo> rest_info;
  if (causes.size() < 2 || FAILED(CoCreateInstance(CLSID_ZErrors, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrors>(),
                                                   rest.OutVoid()))) {
    SetErrorInfo(0, info.Get());
    return hr;
  }
  // Items go in front: the last cause first, the front item left out.
  for (size_t i = causes.size(); i-- > 1;) rest->Add(causes[i].Get());
  if (FAILED(rest->QueryInterface(IidOf<IErrorInfo>(), rest_info.OutVoid()))) {
    SetErrorInfo(0, info.Get());
    return hr;
  }
  const HRESULT cause = ErrorCodeOf(rest_info.Get(), hr);
  SetErrorInfo(0, rest_info.Get());
  return FAILED(cause) ? cause : hr;
}

/// Drops what the workspace still holds pending of object (its refused creation), keeping the
/// error information of the refusal: a later flush sends nothing of it.
void DropPending(IZWorkspace* workspace, IZObject* object) {
  ComPtr<IZPendingUpdates> pending;
  if (!object || FAILED(workspace->QueryInterface(IidOf<IZPendingUpdates>(), pending.OutVoid()))) return;
  ComPtr<IErrorInfo> saved;
  if (GetErrorInfo(0, saved.Out()) != S_OK) saved.Reset();
  ComPtr<IZUpdateObject> update;
  if (pending->FindUpdateObject(object, update.Out()) == S_OK && update) (void)update->Refresh();
  SetErrorInfo(0, saved.Get());
}

/// Drops every pending change of the workspace after a refused batch, keeping the error
/// information of the refusal.
void DropBatches(IZWorkspace* workspace) {
  ComPtr<IErrorInfo> saved;
  if (GetErrorInfo(0, saved.Out()) != S_OK) saved.Reset();
  workspace->Abort();
  SetErrorInfo(0, saved.Get());
}

}  // namespace

HRESULT CZImport::Transfer(LONG index, LONG_PTR parent_window, VARIANT_BOOL* value) {
  HRESULT hr = core_.BeginRun(index, value);
  if (FAILED(hr)) return hr;
  core_.set_owner_window(reinterpret_cast<HWND>(parent_window));
  hr = RunPlugIn(index, nullptr, value);
  if (SUCCEEDED(hr) && *value == VARIANT_TRUE) hr = core_.ConcludeRun(hr);
  core_.EndRun();
  core_.progress().Hide();
  if (core_.cancelled()) hr = S_OK;
  if (SUCCEEDED(hr) && *value == VARIANT_TRUE) {
    core_.MessageString(kStringFinishing);
    core_.ShowClosingMessage();
  }
  core_.RestoreCursor();
  // A run that left objects out did not succeed, as the export's says: S_FALSE goes with
  // VARIANT_FALSE.
  if (hr == S_FALSE) *value = VARIANT_FALSE;
  return hr;
}

HRESULT CZImport::TransferFrom(LONG index, BSTR source, VARIANT_BOOL* value) {
  HRESULT hr = core_.BeginRun(index, value);
  if (FAILED(hr)) return hr;
  // A run without a source is asked for one, as Transfer does: the plug-in is handed an empty
  // text rather than a null one.
  Bstr from(source ? std::u16string_view(source, SysStringLen(source)) : std::u16string_view());
  hr = RunPlugIn(index, from.Get(), value);
  if (SUCCEEDED(hr) && *value == VARIANT_TRUE) hr = core_.ConcludeRun(hr);
  core_.EndRun();
  if (SUCCEEDED(hr) && *value == VARIANT_TRUE) core_.MessageString(kStringFinishing);
  if (hr == S_FALSE) *value = VARIANT_FALSE;
  return hr;
}

HRESULT CZImport::RunPlugIn(LONG index, BSTR source, VARIANT_BOOL* value) {
  IZWorkspace* workspace = core_.workspace();
  gathered_ = 0;
  in_flight_ = 0;
  dropped_ = 0;
  refused_alone_ = false;
  ComPtr<IZExternalImport> plug_in;
  HRESULT hr = CoCreateInstance(core_.plug_in_class(index), nullptr, CLSCTX_INPROC_SERVER, IidOf<IZExternalImport>(),
                                plug_in.OutVoid());
  if (FAILED(hr)) {
    workspace->Abort();
    return hr;
  }
  hr = source ? plug_in->ImportFrom(source, this, value)
              : plug_in->Import(reinterpret_cast<LONG_PTR>(core_.owner_window()), this, value);
  if (FAILED(hr) || *value != VARIANT_TRUE) {
    workspace->Abort();
    return hr;
  }
  // A plug-in that finished with errors reported for some objects answers S_FALSE with its
  // errors in the thread's error information: the objects it made are flushed, and the host
  // still hears S_FALSE and the errors.
  const HRESULT plug_in_result = hr;
  ComPtr<IErrorInfo> reported;
  if (plug_in_result == S_FALSE && GetErrorInfo(0, reported.Out()) != S_OK) reported.Reset();
  // A batch still in flight or the last batch refused fails the run as it would have had its
  // flush been waited for: the plug-in believed its objects made, the run did not, and their
  // changes are dropped rather than left pending for the host's next flush.
  hr = FlushCreations();
  if (FAILED(hr)) {
    *value = VARIANT_FALSE;
    return hr;
  }
  if (plug_in_result == S_FALSE) SetErrorInfo(0, reported.Get());
  return plug_in_result;
}

HRESULT CZImport::CreateObject(PZPERSIST record, IZObject** value) { return CreateFrom(record, nullptr, value); }

HRESULT CZImport::GetRecordHeap(void** heap) {
  if (!heap) return E_POINTER;
  *heap = nullptr;
  ComPtr<IZCreateTaking> taking;
  IZWorkspace* workspace = core_.workspace();
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  HRESULT hr = workspace->QueryInterface(IidOf<IZCreateTaking>(), taking.OutVoid());
  if (FAILED(hr)) return hr;
  return taking->GetRecordHeap(heap);
}

HRESULT CZImport::CreateObjectTaking(PZPERSIST* record, IZObject** value) {
  if (value) *value = nullptr;
  if (!record || !*record) return E_POINTER;
  return CreateFrom(*record, record, value);
}

HRESULT CZImport::CreateFrom(PZPERSIST record, PZPERSIST* take, IZObject** value) {
  if (value) *value = nullptr;
  refused_alone_ = false;
  // A call refused before the workspace sees it leaves that one creation unmade.
  auto unmade = [this](HRESULT hr) {
    dropped_ = 1;
    return hr;
  };
  if (core_.cancelled()) return unmade(E_FAIL);
  IZWorkspace* workspace = core_.workspace();
  if (!workspace) return unmade(ZRaise(ZIO_E_NOT_BOUND));
  if (!record) return unmade(E_POINTER);
  core_.BeginCreating();
  ComPtr<IZObject> object;
  ComPtr<IZCreateTaking> taking;
  HRESULT hr = S_OK;
  if (take && SUCCEEDED(workspace->QueryInterface(IidOf<IZCreateTaking>(), taking.OutVoid()))) {
    hr = taking->CreateObjectTaking(take, object.Out());
  } else {
    hr = workspace->CreateObject(record, object.Out());
  }
  // The workspace makes nothing of a record it refuses (a name the knowledge base forbids):
  // the creations gathered before it are still good and stay pending, and the plug-in hears
  // that this one alone was not made.
  if (FAILED(hr)) {
    dropped_ = 1;
    refused_alone_ = true;
    return hr;
  }
  ++gathered_;
  const bool taken = take && !*take;
  if (core_.CountCreated()) {
    hr = FlushBatch(workspace);
    // The line names the object by its full path, which may take reads: made only when a log
    // or a window hears it.
    if (SUCCEEDED(hr)) {
      if (core_.HeardMessages()) {
        ReadEnds(workspace, object.Get());
        core_.Message(CreatedText(object.Get()).Get());
      }
    } else {
      // A batch of several records refused: which of them the server refused is not known, and
      // the others were handed to the plug-in as made, so no replace decision can put the
      // batch right; the run fails with the refusal. A batch of one record is that record.
      // A refusal left unresolved costs that record only: its creation would otherwise go
      // with every later flush and be refused with each of them.
      if (core_.flush_skip() == 1) {
        // A record the object took is the object's own now (read where it lies after the
        // refused flush, which applied nothing to it), held while the object is.
        ComPtr<IZDataObject> data;
        if (taken && (FAILED(object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid())) ||
                      FAILED(data->GetData(nullptr, &record)))) {
          record = nullptr;
        }
        hr = record ? ResolveConflict(record, hr, &object) : hr;
        if (FAILED(hr)) {
          DropPending(workspace, object.Get());
          hr = WithoutKeptChanges(hr);
        }
      } else {
        DropBatches(workspace);
      }
      // A refused batch hands the plug-in no object: nothing is reported as created that the
      // server did not take.
      if (FAILED(hr)) object.Reset();
    }
  }
  if (value) *value = object.Detach();
  return hr;
}

void CZImport::DropCounted() {
  dropped_ = in_flight_ + gathered_;
  in_flight_ = 0;
  gathered_ = 0;
}

HRESULT CZImport::WaitInFlight(IZWorkspace* workspace) {
  ComPtr<IZFlushAhead> ahead;
  if (in_flight_ == 0) return S_OK;
  if (FAILED(workspace->QueryInterface(IidOf<IZFlushAhead>(), ahead.OutVoid()))) return S_OK;
  const HRESULT hr = ahead->WaitFlush();
  if (SUCCEEDED(hr)) in_flight_ = 0;
  return hr;
}

HRESULT CZImport::GetDroppedCreations(LONG* count) {
  if (!count) return E_POINTER;
  *count = dropped_;
  return S_OK;
}

HRESULT CZImport::WasRefusedAlone() {
  return refused_alone_ ? S_OK : S_FALSE;
}

HRESULT CZImport::FlushCreations() {
  IZWorkspace* workspace = core_.workspace();
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  refused_alone_ = false;
  // The batch in flight is waited for on its own first: its refusal drops it with the
  // creations gathered since, a refusal of the last flush only these.
  HRESULT hr = WaitInFlight(workspace);
  if (SUCCEEDED(hr)) hr = workspace->Flush();
  if (SUCCEEDED(hr)) {
    gathered_ = 0;
    return hr;
  }
  DropCounted();
  DropBatches(workspace);
  return hr;
}

HRESULT CZImport::FlushBatch(IZWorkspace* workspace) {
  // With several records a batch and no line to write after each flush, the server takes one
  // batch while the plug-in makes the next: the flush is sent, and its answer is waited for
  // at the next batch's flush or at the end of the run. A refusal known then fails the run
  // with its error, as a flush waited for at once would have (the batch made since is
  // dropped with it). The line written after a flush names the object as the server made it,
  // so a run that writes lines waits for each flush.
  ComPtr<IZFlushAhead> sender;
  const bool ahead = core_.flush_skip() > 1 && !core_.HeardMessages() &&
                     SUCCEEDED(workspace->QueryInterface(IidOf<IZFlushAhead>(), sender.OutVoid()));
  const HRESULT hr = ahead ? sender->FlushAhead() : workspace->Flush();
  if (FAILED(hr)) {
    DropCounted();
    return hr;
  }
  // Sent ahead, the batch waits for its answer; waited for, it is confirmed (and a batch sent
  // ahead before it with it).
  in_flight_ = ahead ? gathered_ : 0;
  gathered_ = 0;
  return hr;
}

HRESULT CZImport::ResolveConflict(PZPERSIST record, HRESULT flush_failure, ComPtr<IZObject>* object) {
  if (!core_.shows_window() || record->NameLen == 0) return flush_failure;
  ComPtr<IErrorInfo> saved;
  if (GetErrorInfo(0, saved.Out()) != S_OK) saved.Reset();
  const HRESULT code = ErrorCodeOf(saved.Get(), flush_failure);
  if (code != kNameExists && code != kNameExistsNotFound) {
    SetErrorInfo(0, saved.Get());
    return flush_failure;
  }
  IZWorkspace* workspace = core_.workspace();
  // The refused creation stays pending in the workspace: drop it before touching the object
  // that holds the name.
  workspace->Abort();
  ComPtr<IZObject> existing;
  HRESULT hr = FindExisting(workspace, record, &existing);
  if (hr == S_FALSE) hr = kNameExistsNotFound;
  int answer = IDCANCEL;
  if (SUCCEEDED(hr)) {
    answer = core_.yes_to_all ? IDYES : AskReplace(core_.owner_window(), record, existing.Get());
    if (answer == kReplaceAll) core_.yes_to_all = true;
    if (answer == IDYES || answer == kReplaceAll) {
      hr = Replace(workspace, record, existing.Get());
      if (FAILED(hr)) workspace->Abort();
    }
  }
  if (answer == IDCANCEL) {
    SetErrorInfo(0, saved.Get());
    if (hr == S_OK) hr = code;
  }
  if (SUCCEEDED(hr) && existing) *object = existing;
  return hr;
}

HRESULT CreateImport(IUnknown* outer, REFIID riid, void** out) { return CZImport::CreateInstance(outer, riid, out); }

}  // namespace zelvo::zimport
