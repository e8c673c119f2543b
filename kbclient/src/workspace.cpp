#include "kbclient/src/workspace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zerror/zerror.h"
#include "kbclient/src/advised_objects.h"
#include "kbclient/src/config.h"
#include "kbclient/src/io_events.h"
#include "kbclient/src/html_mapper.h"
#include "kbclient/src/search.h"
#include "kbclient/src/update_object.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/interrupt.h"
#include "platform/sys/sync.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

constexpr DWORD kApplyDelayMs = 5000;

/// The wait after an apply: ZELVO_APPLY_DELAY_MS (0 to 5000, digits only) when set, so that the
/// tests of the programs that apply need not wait; otherwise 5000 ms.
DWORD ApplyDelay() {
  const char* text = std::getenv("ZELVO_APPLY_DELAY_MS");
  if (!text || !*text) return kApplyDelayMs;
  DWORD value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return kApplyDelayMs;
    value = value * 10 + static_cast<DWORD>(*c - '0');
    if (value > kApplyDelayMs) return kApplyDelayMs;
  }
  return value;
}

std::u16string_view View(const BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

bool IsDbsysKey(REFZID id) { return memcmp(&id, ".dbsys_", 7) == 0; }

/// Refuses the name of a new record by the rule a rename keeps (at most 255 characters, none
/// of the nine forbidden ones) and the server's refusal of a name of blanks only, before
/// anything of the record is made or sent. A record that names no name (or an empty one) is
/// named later.
HRESULT CheckNewRecordName(const ZPERSIST* persist) {
  if (!(persist->Mask & ZMASK_NAME)) return S_OK;
  const uint32_t bytes = ZPersistGetPartLen(persist, ZPart::kName);
  std::u16string name(bytes / sizeof(char16_t), u'\0');
  if (!name.empty()) memcpy(name.data(), ZPersistGetPart(persist, ZPart::kName), name.size() * sizeof(char16_t));
  return CheckObjectName(name);
}

/// Frees a returned buffer whatever happens to it.
struct BufferGuard {
  ZBuffer buffer;
  ~BufferGuard() { ZGetMemMgr()->Free(buffer.data); }
};

}  // namespace

/// One flush: its changes, its request and, once it is answered, its outcome.
struct CZWorkspace::Flight {
  CZPendingChanges created, updated, sorted;
  ComPtr<IZObjects> destroyed;
  ComPtr<IZUpdateObjects> touched;
  /// Whether the changes left the pending lists for the flight (a flush ahead); a flush
  /// waited for keeps them there.
  bool moved = false;
  /// Ahead: the number of the sending thread's job that sends it.
  uint64_t job = 0;
  /// Set when the next flush was made to go as soon as this one's answer is known a success:
  /// whether it went, told once the sending thread has read this one's answer.
  std::shared_future<bool> next_goes;
  /// The name its trace lines give it.
  std::u16string_view name = u"Flush";
  VARIANT_BOOL update_link = VARIANT_FALSE;
  /// The request: the creations in parts (a content their objects hold is sent from there,
  /// so those objects stay unchanged until the flush completes), allocated through mem.
  IZMemMgr* mem = nullptr;
  ZBufferParts create;
  ZBuffer update, destroy, sort;
  /// The outcome, with the error information the sending thread raised. The sending thread
  /// keeps a successful answer as it came (kept_answer, unless it is large), and CompleteFlush
  /// reads it into answer: the next flush goes meanwhile.
  HRESULT result = S_OK;
  std::string kept_answer;
  ZBuffer answer;
  ComPtr<IErrorInfo> error;

  ~Flight() {
    FreeRequest();
    ZGetMemMgr()->Free(answer.data);
  }
  void FreeRequest() {
    if (!mem) return;
    mem->Free(create.owned);
    mem->Free(update.data);
    mem->Free(destroy.data);
    mem->Free(sort.data);
    create = ZBufferParts{};
    update = destroy = sort = ZBuffer{};
  }
};

CZWorkspace::CZWorkspace() : events_(GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kFirstFree) {
  points_[0] = &events_;
}

CZWorkspace::~CZWorkspace() {
  // A flush still in flight is waited for; what it sent is let go of with the pending changes,
  // unheard (no listener is told of a workspace that is going).
  if (std::unique_ptr<Flight> flight = std::move(flight_)) {
    sender_->WaitAll();
    (void)PutInFront(*flight);
  }
  // A listener's veto cannot keep a workspace that is being destroyed.
  ZEventStatus status = zlvEventStatusOK;
  if (knowledge_base_) FireClose(&status);
  const DWORD cookie = kb_cookie_;
  ComPtr<IZKnowledgeBase> knowledge_base = knowledge_base_;
  Unbind();
  for (const auto& [sink_cookie, sink] : events_.Sinks()) events_.Unadvise(sink_cookie);
  if (knowledge_base && cookie) {
    // The reference dropped at binding comes back before the knowledge base lets go of the sink.
    AddRef();
    AtlUnadvise(knowledge_base.Get(), DIID__IZKnowledgeBaseEvents, cookie);
  }
  if (system_objects_) system_objects_->Detach();
  if (clone_) clone_->Detach();
}

HRESULT CZWorkspace::FinalConstruct() {
  // Every flush makes collections of objects: their class is looked up in the registry once.
  HRESULT hr = CoGetClassObject(CLSID_ZObjects, CLSCTX_INPROC_SERVER, nullptr, IidOf<IClassFactory>(),
                                objects_class_.OutVoid());
  if (SUCCEEDED(hr)) hr = objects_class_->CreateInstance(nullptr, IidOf<IZObjects>(), destroyed_.OutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_ZObjectFactory, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectFactory>(),
                          factory_.OutVoid());
  if (SUCCEEDED(hr)) hr = objects_class_->CreateInstance(nullptr, IidOf<IZUpdateObjects>(), touched_.OutVoid());
  return hr;
}

HRESULT CZWorkspace::QueryInterfaceExtra(REFIID riid, void** out) {
  if (riid != DIID__IZKnowledgeBaseEvents) return E_NOINTERFACE;
  *out = static_cast<IDispatch*>(&kb_sink_);
  kb_sink_.AddRef();
  return S_OK;
}

HRESULT CZWorkspace::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IidOf<IZWorkspace>() ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Binding

HRESULT CZWorkspace::Bind(IZKnowledgeBase* knowledge_base) {
  if (!knowledge_base) return E_INVALIDARG;
  HRESULT hr = access_.SetClient(client_kind_);
  if (SUCCEEDED(hr)) hr = factory_->LoadSchema(nullptr);
  if (SUCCEEDED(hr)) hr = CZSystemObjects::Make(this, &system_objects_);
  if (SUCCEEDED(hr) && !clone_) hr = CZClone::Make(this, &clone_);
  ZID state_id{};
  ZIdFromText(access_.state(), &state_id);
  ComPtr<IZQL> roots_query;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), roots_query.OutVoid());
  if (SUCCEEDED(hr)) hr = roots_query->ReadRoots(state_id);
  if (SUCCEEDED(hr)) hr = ReadObjects(roots_query.Get(), nullptr, zlvReadDefault, roots_.Out());
  if (SUCCEEDED(hr)) {
    hr = roots_->Find(state_id, state_.Out());
    if (hr != S_OK) hr = ZRaise(ZIO_E_STATE_NOT_A_ROOT);
  }
  if (SUCCEEDED(hr)) hr = AtlAdvise(knowledge_base, static_cast<IDispatch*>(&kb_sink_), DIID__IZKnowledgeBaseEvents,
                                    &kb_cookie_);
  if (FAILED(hr)) {
    Unbind();
    return hr;
  }
  knowledge_base_ = ComPtr<IZKnowledgeBase>(knowledge_base);
  // The knowledge base's hold on the sink does not keep the workspace alive.
  static_cast<IZWorkspace*>(this)->Release();
  return S_OK;
}

void CZWorkspace::Unbind() {
  Abort();
  kb_cookie_ = 0;
  state_.Reset();
  roots_.Reset();
  knowledge_base_.Reset();
  ComPtr<IZUpdateObjects> cache;
  if (factory_ && SUCCEEDED(factory_->QueryInterface(IidOf<IZUpdateObjects>(), cache.OutVoid()))) cache->Clear();
}

// ---------------------------------------------------------------------------------------------
// Accessors

HRESULT CZWorkspace::get_State(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!state_) return ZRaise(ZIO_E_NOT_BOUND);
  return state_.CopyTo(value);
}

HRESULT CZWorkspace::get_KnowledgeBase(IZKnowledgeBase** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!knowledge_base_) return ZRaise(ZIO_E_NOT_BOUND);
  return knowledge_base_.CopyTo(value);
}

HRESULT CZWorkspace::get_Schema(IZSchema** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!factory_) return ZRaise(ZIO_E_NOT_BOUND);
  return factory_->GetSchema(value);
}

HRESULT CZWorkspace::get_SystemObjects(IZSystemObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!system_objects_) return ZRaise(ZIO_E_NOT_BOUND);
  *value = ComPtr<IZSystemObjects>(system_objects_.Get()).Detach();
  return S_OK;
}

HRESULT CZWorkspace::get_Clone(IZClone** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!clone_) return ZRaise(ZIO_E_NOT_BOUND);
  *value = ComPtr<IZClone>(clone_.Get()).Detach();
  return S_OK;
}

HRESULT CZWorkspace::get_Search(IZSearch** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  return CZSearch::Make(factory_.Get(), access_, value);
}

// ---------------------------------------------------------------------------------------------
// Configuration

HRESULT CZWorkspace::MakeSibling(IZWorkspace** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!knowledge_base_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<CZWorkspace> made;
  HRESULT hr = Create(&made);
  if (FAILED(hr)) return hr;
  made->set_client_kind(client_kind_);
  hr = made->access().SetConnection(access_.connection(), access_.state());
  if (SUCCEEDED(hr)) hr = made->Bind(knowledge_base_.Get());
  if (FAILED(hr)) return hr;
  *out = ComPtr<IZWorkspace>(made.Get()).Detach();
  return S_OK;
}

HRESULT CZWorkspace::MakeConfig(IZObject* parent, IZConfig** value) {
  ComPtr<IZWorkspace> own;
  HRESULT hr = MakeSibling(own.Out());
  if (FAILED(hr)) return hr;
  return CZConfig::Make(own.Get(), parent, value);
}

HRESULT CZWorkspace::get_LocalConfig(IZConfig** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  {
    std::lock_guard lock(lock_);
    if (local_config_) return local_config_.CopyTo(value);
  }
  if (!system_objects_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZObject> settings;
  HRESULT hr = system_objects_->GetObject(Bstr(u"Settings").Get(), VARIANT_TRUE, VARIANT_FALSE, settings.Out());
  ComPtr<IZConfig> config;
  if (SUCCEEDED(hr)) hr = MakeConfig(settings.Get(), config.Out());
  if (FAILED(hr)) return hr;
  std::lock_guard lock(lock_);
  local_config_ = config;
  return config.CopyTo(value);
}

HRESULT CZWorkspace::get_GlobalConfig(IZConfig** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  {
    std::lock_guard lock(lock_);
    if (global_config_) return global_config_.CopyTo(value);
  }
  if (!system_objects_) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IZProperties> bag;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(),
                                bag.OutVoid());
  Variant create, open_shortcut;
  create.vt = open_shortcut.vt = VT_I2;
  create.iVal = -1;
  open_shortcut.iVal = 0;
  if (SUCCEEDED(hr)) hr = bag->put_Property(Bstr(u"Create").Get(), create);
  if (SUCCEEDED(hr)) hr = bag->put_Property(Bstr(u"OpenShortcut").Get(), open_shortcut);
  if (SUCCEEDED(hr)) hr = bag->put_Property(Bstr(u"Fields").Get(), Variant(u"Properties"));
  ComPtr<IZObject> config_folder;
  if (SUCCEEDED(hr)) hr = ReadSystemObject(Bstr(u"Config").Get(), bag.Get(), zlvReadDefault, config_folder.Out());
  ComPtr<IZConfig> config;
  if (SUCCEEDED(hr)) hr = MakeConfig(config_folder.Get(), config.Out());
  if (FAILED(hr)) return hr;
  std::lock_guard lock(lock_);
  global_config_ = config;
  return config.CopyTo(value);
}

HRESULT CZWorkspace::get_CustomConfig(BSTR path, IZConfig** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (View(path).empty()) return E_INVALIDARG;
  ComPtr<IZProperties> bag;
  HRESULT hr = CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZProperties>(),
                                bag.OutVoid());
  if (SUCCEEDED(hr)) hr = bag->put_Property(Bstr(u"Fields").Get(), Variant(u"Properties"));
  ComPtr<IZObject> parent;
  if (SUCCEEDED(hr)) hr = FindObjectFullName(nullptr, path, bag.Get(), zlvReadDefault, parent.Out());
  if (FAILED(hr)) return hr;
  return MakeConfig(parent.Get(), value);
}

HRESULT CZWorkspace::get_HtmlMapper(REFZID parent, IUnknown* content, IZHtmlMapper** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return CZHtmlMapper::Make(parent, content, value);
}
HRESULT CZWorkspace::get_Username(BSTR format, BSTR* value) {
  SettleFlush();
  return access_.UserName(format, value);
}

HRESULT CZWorkspace::SetDebugLog(IZDebug* log) {
  debug_log_ = ComPtr<IZDebug>(log);
  ComPtr<IZDebug> factory_debug;
  HRESULT hr = factory_->QueryInterface(IidOf<IZDebug>(), factory_debug.OutVoid());
  if (FAILED(hr)) return hr;
  return factory_debug->SetDebugLog(log);
}

// ---------------------------------------------------------------------------------------------
// Reads

HRESULT CZWorkspace::Load(HRESULT action_result, ZBuffer buffer, ZLoadOptions options, IZObjects** value,
                          NamedRecord* named) {
  BufferGuard guard{buffer};
  if (FAILED(action_result)) return action_result;
  ComPtr<IEnumZPERSIST> records;
  HRESULT hr = ZPersistBufferToEnum(buffer.data, buffer.size, records.Out());
  if (FAILED(hr)) return hr;
  // An empty answer comes without an enumerator: it names nothing.
  if (named && records) {
    hr = records->Reset();
    if (FAILED(hr)) return hr;
    PZPERSIST record = nullptr;
    while (records->Next(1, &record, nullptr) == S_OK) {
      if (!record || (record->Status & ZSTATUS_DEPENDENCY)) continue;
      named->present = true;
      named->id = record->Id;
    }
    // What the factory raises for a record it cannot load is all that is left of the failure.
    SetErrorInfo(0, nullptr);
  }
  hr = factory_->LoadObjects(records.Get(), options, value);
  if (named) GetErrorInfo(0, named->load_error.Out());
  if (SUCCEEDED(hr)) SetErrorInfo(0, nullptr);
  return hr;
}

HRESULT CZWorkspace::DropUnheldObjects(bool always) {
  // The growth that waits for the next walk: at least this many objects, else half the cache.
  constexpr LONG kDropSlack = 256;
  ComPtr<IZCacheObject> cache;
  HRESULT hr = factory_->QueryInterface(IidOf<IZCacheObject>(), cache.OutVoid());
  if (FAILED(hr)) return hr;
  LONG size = 0;
  if (!always && SUCCEEDED(cache->GetSize(&size)) &&
      size < cache_after_drop_ + std::max(kDropSlack, cache_after_drop_ / 2)) {
    return S_OK;
  }
  hr = cache->ReleaseObjects();
  if (FAILED(cache->GetSize(&cache_after_drop_))) cache_after_drop_ = 0;
  return hr;
}

HRESULT CZWorkspace::ReadObjects(IZQL* zql, IZParameters* parameters, ZReadOptions options, IZObjects** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = DropUnheldObjects();
  if (FAILED(hr)) return hr;
  ZBuffer buffer;
  hr = access_.ReadObjects(zql, parameters, &buffer);
  hr = Load(hr, buffer, static_cast<ZLoadOptions>(options & 3), value);
  if (FAILED(hr) || !(options & zlvReadAdvised)) return hr;
  return MakeLive(zql, parameters, value);
}

HRESULT CZWorkspace::ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, ZReadOptions options, IZObjects** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = DropUnheldObjects();
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> zql;
  ComPtr<IZParameters> parameters;
  ZBuffer buffer;
  hr = access_.ReadDiagram(diagram, id, filter, zql.Out(), parameters.Out(), &buffer);
  hr = Load(hr, buffer, static_cast<ZLoadOptions>(options & 3), value);
  if (FAILED(hr) || !(options & zlvReadAdvised)) return hr;
  return MakeLive(zql.Get(), parameters.Get(), value);
}

HRESULT CZWorkspace::MakeLive(IZQL* zql, IZParameters* parameters, IZObjects** value) {
  ComPtr<IZObjects> loaded = ComPtr<IZObjects>::Adopt(*value);
  *value = nullptr;
  ComPtr<CZAdvisedObjects> live;
  HRESULT hr = CZAdvisedObjects::Create(&live);
  if (FAILED(hr)) return hr;
  live->Init(this, this, loaded.Get(), zql, parameters);  // a collection that could not advise is still one
  *value = ComPtr<IZObjects>(live.Get()).Detach();
  return S_OK;
}

HRESULT CZWorkspace::ReadSystemObject(BSTR system_object, IZProperties* properties, ZReadOptions options,
                                      IZObject** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  if (View(system_object).empty()) return E_INVALIDARG;
  ZBuffer buffer;
  HRESULT hr = access_.SystemObject(system_object, properties, &buffer);
  ComPtr<IZObjects> objects;
  hr = Load(hr, buffer, static_cast<ZLoadOptions>(options & 3), objects.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> first;
  objects->get_Item(0, first.Out());
  if (!first) return ZRaise(ZIO_E_NO_SYSTEM_OBJECT);
  *value = first.Detach();
  return S_OK;
}

HRESULT CZWorkspace::FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties, ZReadOptions options,
                                        IZObject** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  HRESULT hr = DropUnheldObjects();
  if (FAILED(hr)) return hr;
  ZBuffer buffer;
  hr = access_.FindObjectFullName(parent, path, properties, &buffer);
  ComPtr<IZObjects> objects;
  // A failure of the call keeps its own code: only an answer that names nothing is "not found",
  // so no caller takes a failed call for a missing folder.
  NamedRecord named;
  hr = Load(hr, buffer, static_cast<ZLoadOptions>(options & 3), objects.Out(), &named);
  if (FAILED(hr)) {
    if (named.load_error) SetErrorInfo(0, named.load_error.Get());
    return hr;
  }
  if (!named.present) return ZIO_E_PATH_NOT_FOUND;
  // The answer is the object the path names, never another: when its record did not load,
  // the last object of the collection is one of its parents.
  LONG count = 0;
  objects->get_Count(&count);
  ComPtr<IZObject> last;
  if (count > 0) (void)objects->get_Item(count - 1, last.Out());
  ZID id{};
  if (last && SUCCEEDED(last->GetId(ZMASK_ID, &id)) && InlineIsEqualZID(id, named.id)) {
    *value = last.Detach();
    return S_OK;
  }
  // The record's own failure, with the error information it raised.
  HRESULT failure = ZIO_E_PATH_NOT_FOUND;
  if (ComPtr<IZErrorCode> code; named.load_error && SUCCEEDED(named.load_error.As(&code))) {
    HRESULT raised = S_OK;
    if (SUCCEEDED(code->GetCode(&raised)) && FAILED(raised)) failure = raised;
  }
  SetErrorInfo(0, named.load_error.Get());
  return failure;
}

HRESULT CZWorkspace::GetCachedObject(REFZID id, IZObject** value) {
  SettleFlush();
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!IsDbsysKey(id) && factory_->Find(id, value) == S_OK) return S_OK;
  Bstr text;
  HRESULT hr = ZIdToText(id, text.Out(), true);
  if (FAILED(hr)) return hr;
  ZBuffer buffer;
  hr = access_.GetCachedObject(text.Get(), &buffer);
  ComPtr<IZObjects> objects;
  hr = Load(hr, buffer, zlvLoadDefault, objects.Out());
  if (FAILED(hr)) return hr;
  return factory_->Find(id, value);
}

HRESULT CZWorkspace::CountObjects(IZQL* zql, IZParameters* parameters, LONG* count) {
  SettleFlush();
  if (!count) return E_POINTER;
  return access_.CountObjects(zql, parameters, count);
}

HRESULT CZWorkspace::ExecuteProcedure(BSTR name, BSTR params) {
  SettleFlush();
  return access_.ExecuteProcedure(name, params);
}

HRESULT CZWorkspace::ObjectLock(IZObject* object, LONG depth, LONG* lock_token, LONG* timeout) {
  SettleFlush();
  if (!object) return E_INVALIDARG;
  return access_.ObjectLock(object, depth, lock_token, timeout);
}

HRESULT CZWorkspace::ObjectUnlock(IZObject* object, LONG lock_token) {
  SettleFlush();
  if (!object) return E_INVALIDARG;
  return access_.ObjectUnlock(object, lock_token);
}

HRESULT CZWorkspace::ApplyObject(BSTR object, BSTR target) {
  SettleFlush();
  if (!state_) return ZRaise(ZIO_E_NOT_BOUND);
  if (View(object).empty()) {
    Bstr own;
    HRESULT hr = state_->GetString(ZMASK_ID, own.Out());
    if (FAILED(hr)) return hr;
    return ApplyObject(own.Get(), target);
  }
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  ComPtr<IZQLItem> condition;
  if (SUCCEEDED(hr)) hr = query->CreateItem(condition.Out());
  if (SUCCEEDED(hr)) hr = condition->Create(Variant(u"Id"), zqlOpEqual, Variant(object));
  if (SUCCEEDED(hr)) hr = query->putref_Item(condition.Get());
  if (FAILED(hr)) return hr;
  hr = access_.ApplyObject(object, target);
  if (FAILED(hr)) return hr;
  // The server finishes applying after it answers: read the object again a little later.
  // Ctrl-C ends the wait, and the read that follows fails as broken off.
  sys::PauseUnlessInterrupted(static_cast<int>(ApplyDelay()));
  ComPtr<IZObjects> applied;
  hr = ReadObjects(query.Get(), nullptr, zlvReadDefault, applied.Out());
  if (FAILED(hr)) return hr;
  FireObjectsEvent(2, applied.Get());
  return hr;
}

HRESULT CZWorkspace::LoadZObjectTypes(IZObjectProperties* properties) {
  if (!properties) return S_OK;
  ComPtr<IEnumUnknown> items;
  HRESULT hr = properties->GetEnum(items.Out());
  if (FAILED(hr) || !items) return hr;
  for (;;) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (items->Next(1, item.Out(), &fetched) != S_OK || fetched != 1 || !item) return S_OK;
    ComPtr<IZObjectProperty> property;
    hr = item->QueryInterface(IidOf<IZObjectProperty>(), property.OutVoid());
    if (FAILED(hr)) return hr;
    Variant value;
    hr = property->get_Value(&value);
    if (FAILED(hr)) return hr;
    if (value.vt != VT_BSTR) continue;
    const std::u16string_view text = View(value.bstrVal);
    bool hex = text.size() == 32;
    for (char16_t c : text) hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    if (!hex && !ZIdIsKeyText(Utf16ToUtf8(text).c_str())) continue;
    ZID id{};
    ZIdFromText(value.bstrVal, &id);
    ComPtr<IZObject> object;
    hr = GetCachedObject(id, object.Out());
    if (FAILED(hr)) return hr;
    hr = property->put_Value(Variant(static_cast<IUnknown*>(object.Get())));
    if (FAILED(hr)) return hr;
  }
}

// ---------------------------------------------------------------------------------------------
// Pending changes

bool CZWorkspace::InHistoryState() const {
  return ZIsHistoryState(state_.Get());
}

void CZWorkspace::DebugTrace(const char16_t* text) {
  ComPtr<IZDebug> log = debug_log_;
  if (!log) return;
  std::u16string_view line = text ? std::u16string_view(text) : u"";
  if (line.size() > 1024) line = line.substr(0, 1024);
  log->DebugLog(Bstr(line).Get());
}

HRESULT CZWorkspace::GetUpdateObject(CZPendingChanges& list, IZObject* object, IZUpdateObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ZID id{};
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  if (list.Find(id, value)) return S_OK;
  ComPtr<CZUpdateObject> update;
  hr = CZUpdateObject::Make(&update);
  if (FAILED(hr)) return hr;
  // The display name is asked once for a batch of pending changes, not once per object: a
  // change of a thousand objects would otherwise wait for a thousand server round trips.
  if (!change_user_.Get()) {
    hr = get_Username(Bstr(u"Display").Get(), change_user_.Out());
    if (FAILED(hr)) return hr;
  }
  void* heap = nullptr;
  hr = factory_->GetHeap(&heap);
  if (FAILED(hr)) return hr;
  update->SetHeap(heap);
  hr = update->Init(state_.Get(), object, change_user_.Get());
  if (FAILED(hr)) return hr;
  if (!list.Insert(id, update.Get())) return ZRaise(ZIO_E_PENDING_LIST);
  // An object already among the touched ones stays there once.
  if (FAILED(touched_->Add(object))) SetErrorInfo(0, nullptr);
  *value = update.Detach();
  return S_OK;
}

HRESULT CZWorkspace::CreateObject(PZPERSIST persist, IZObject** value) {
  return MakeObject(persist, nullptr, value);
}

HRESULT CZWorkspace::GetRecordHeap(void** heap) {
  if (!heap) return E_POINTER;
  *heap = nullptr;
  if (!factory_) return ZRaise(ZIO_E_NOT_BOUND);
  return factory_->GetHeap(heap);
}

HRESULT CZWorkspace::CreateObjectTaking(PZPERSIST* persist, IZObject** value) {
  if (value) *value = nullptr;
  if (!persist || !*persist) return E_POINTER;
  return MakeObject(*persist, persist, value);
}

HRESULT CZWorkspace::MakeObject(PZPERSIST persist, PZPERSIST* take, IZObject** value) {
  if (value) *value = nullptr;
  if (!value) return E_POINTER;
  if (!persist) return E_INVALIDARG;
  if (!state_) return ZRaise(ZIO_E_NOT_BOUND);
  if (InHistoryState()) return ZRaise(ZIO_E_HISTORY_CREATE);
  if (ZPersistIsCorrupt(persist)) return ZE_RECORD_CORRUPT;
  HRESULT hr = CheckNewRecordName(persist);
  if (FAILED(hr)) return hr;
  if (!(persist->Mask & ZMASK_ID)) {
    GUID id{};
    hr = CoCreateGuid(&id);
    if (FAILED(hr)) return hr;
    memcpy(&persist->Id, &id, sizeof id);
  }
  if (!(persist->Mask & ZMASK_PARENT)) {
    if (!system_objects_) return ZRaise(ZIO_E_NOT_BOUND);
    ComPtr<IZObject> current;
    hr = system_objects_->GetObject(Bstr(u"Current").Get(), VARIANT_FALSE, VARIANT_FALSE, current.Out());
    if (FAILED(hr)) return hr;
    hr = current->GetId(ZMASK_ID, &persist->Parent);
    if (FAILED(hr)) return hr;
  }
  ZID state_id{};
  hr = state_->GetId(ZMASK_ID, &state_id);
  if (FAILED(hr)) return hr;

  static constexpr uint32_t kPartBits[kZPartCount] = {ZMASK_NAME,       ZMASK_DESCRIPTION, ZMASK_KEYWORDS,
                                                      ZMASK_SECURITY,   ZMASK_CONTENT,     ZMASK_PROPERTIES,
                                                      ZMASK_CREATEUSER, ZMASK_UPDATEUSER,  ZMASK_DELETEUSER,
                                                      ZMASK_SIGNATURES, ZMASK_AUDIT};
  const uint32_t mask = persist->Mask;
  uint32_t lengths[kZPartCount];
  bool stray = false;
  for (int part = 0; part < kZPartCount; ++part) {
    const uint32_t length = ZPersistGetPartLen(persist, static_cast<ZPart>(part));
    lengths[part] = (mask & kPartBits[part]) ? length : 0;
    stray = stray || lengths[part] != length;
  }
  auto reset = [&](ZPERSIST* r) {
    if (!(mask & ZMASK_CLASS)) r->Class = ZID{};
    if (!(mask & ZMASK_CHILD)) r->Child = ZID{};
    if (!(mask & ZMASK_FORMAT)) r->Format = ZID{};
    if (!(mask & ZMASK_ATTRIBUTES)) r->Attributes = 0;
    if (!(mask & ZMASK_DELETEDATE)) r->DeleteDate = 0;
  };
  // The caller's record claims a text part only when it holds no stray bytes there.
  uint32_t caller_bits = 0x443F;
  for (uint32_t bit : {ZMASK_NAME, ZMASK_DESCRIPTION, ZMASK_KEYWORDS}) {
    const int part = bit == ZMASK_NAME ? 0 : bit == ZMASK_DESCRIPTION ? 1 : 2;
    if ((mask & bit) || ZPersistGetPartLen(persist, static_cast<ZPart>(part)) == 0) caller_bits |= bit;
  }
  ComPtr<IZObject> object;
  if (!stray && persist->SizeOf == sizeof(ZPERSIST)) {
    // A record of our own header with no bytes outside its Mask is the new record already but
    // for its header: the object is made from it with that header in place for the call, so
    // that a large content is not copied once more on its way to the object.
    reset(persist);
    persist->State = state_id;
    const uint32_t reserved = persist->Reserved;
    persist->Mask = mask | 0x45FF;
    persist->Reserved = 0;
    // A record handed over may become the object's own: its header then stays as made.
    ComPtr<IZCreateTaking> taking;
    if (take && SUCCEEDED(factory_->QueryInterface(IidOf<IZCreateTaking>(), taking.OutVoid()))) {
      hr = taking->CreateObjectTaking(take, object.Out());
    } else {
      hr = factory_->CreateObject(persist, object.Out());
    }
    if (!take || *take) {
      persist->Mask = mask | caller_bits;
      persist->Reserved = reserved;
    }
  } else {
    // The object is made from a new record that holds only the parts the Mask names, so that
    // the caller's record keeps its lengths and stays sealed.
    reset(persist);
    persist->State = state_id;
    persist->Mask |= caller_bits;
    hr = CreateFromCopy(persist, lengths, mask, object.Out());
  }
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = GetUpdateObject(created_, object.Get(), update.Out());
  if (SUCCEEDED(hr)) hr = update->Create();
  if (FAILED(hr)) {
    // A failed creation leaves nothing of it to the next flush: the callers that go on past a
    // refused record count on the changes pending before it being all that is sent.
    if (update) (void)update->Refresh();
    return hr;
  }
  *value = object.Detach();
  return S_OK;
}

HRESULT CZWorkspace::CreateFromCopy(const ZPERSIST* persist, const uint32_t* lengths, uint32_t mask,
                                    IZObject** object) {
  const HANDLE heap = GetProcessHeap();
  PZPERSIST record = ZPersistAlloc(heap, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4],
                                   lengths[5], lengths[6], lengths[7], lengths[8], lengths[9], lengths[10]);
  if (!record) return E_OUTOFMEMORY;
  for (int part = 0; part < kZPartCount; ++part) {
    if (lengths[part])
      ZPersistSetPart(record, static_cast<ZPart>(part), ZPersistGetPart(persist, static_cast<ZPart>(part)),
                      lengths[part]);
  }
  record->Mask = mask | 0x45FF;
  record->Status = persist->Status;
  record->Attributes = persist->Attributes;
  record->Id = persist->Id;
  record->State = persist->State;
  record->Parent = persist->Parent;
  record->Child = persist->Child;
  record->Class = persist->Class;
  record->Format = persist->Format;
  record->LockState = persist->LockState;
  record->BeginDate = persist->BeginDate;
  record->EndDate = persist->EndDate;
  record->CreateDate = persist->CreateDate;
  record->UpdateDate = persist->UpdateDate;
  record->DeleteDate = persist->DeleteDate;
  const HRESULT hr = factory_->CreateObject(record, object);
  ZPersistFree(heap, record);
  return hr;
}

HRESULT CZWorkspace::UpdateObject(IZObject* object, IZUpdateObject** value) {
  if (value) *value = nullptr;
  if (!value) return E_POINTER;
  if (!object) return E_INVALIDARG;
  ZID id{};
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  // Edits of a new object become part of its creation; they leave a flush in flight alone,
  // since a new object's creation is still pending (or put back by a refused flush).
  if (created_.Find(id, value)) return S_OK;
  SettleFlush();
  if (created_.Find(id, value)) return S_OK;
  return GetUpdateObject(updated_, object, value);
}

HRESULT CZWorkspace::FindUpdateObject(IZObject* object, IZUpdateObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object) return E_INVALIDARG;
  ZID id{};
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  // The lists UpdateObject hands out from, in its order.
  if (created_.Find(id, value)) return S_OK;
  SettleFlush();
  return created_.Find(id, value) || updated_.Find(id, value) ? S_OK : S_FALSE;
}

HRESULT CZWorkspace::DestroyObject(IZObject* object) {
  SettleFlush();
  if (!object) return E_INVALIDARG;
  if (InHistoryState()) return ZRaise(ZIO_E_HISTORY_DESTROY);
  ComPtr<IZUpdateObjects> destroyed;
  HRESULT hr = destroyed_->QueryInterface(IidOf<IZUpdateObjects>(), destroyed.OutVoid());
  if (FAILED(hr)) return hr;
  // An object already there stays once.
  if (FAILED(destroyed->Add(object))) SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT CZWorkspace::DestroyObjects(IZObjects* objects) {
  SettleFlush();
  ComPtr<IZUpdateObjects> destroyed;
  HRESULT hr = destroyed_->QueryInterface(IidOf<IZUpdateObjects>(), destroyed.OutVoid());
  if (FAILED(hr)) return hr;
  return destroyed->Append(objects);
}

HRESULT CZWorkspace::SortObjects(IZObjects* objects) {
  SettleFlush();
  if (!objects) return E_INVALIDARG;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    ComPtr<IZUpdateObject> update;
    if (FAILED(GetUpdateObject(sorted_, item.Get(), update.Out()))) continue;
    hr = update->Sort();
  }
  return hr;
}

namespace {

/// The texts of the errors pending on the thread, front first, joined by blanks (left
/// pending): what the error raised over them names as its cause. A SOAP fault's own item is
/// left out: its text is the fault's raw detail, whose error items are among the others.
std::u16string PendingErrorTexts() {
  std::u16string texts;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return texts;
  SetErrorInfo(0, info.Get());
  ComPtr<IEnumUnknown> items;
  if (FAILED(info->QueryInterface(IidOf<IEnumUnknown>(), items.OutVoid()))) {
    Bstr text;
    if (SUCCEEDED(info->GetDescription(text.Out())) && text.Get()) texts = text.Get();
    return texts;
  }
  items->Reset();
  for (;;) {
    ComPtr<IUnknown> unknown;
    ULONG fetched = 0;
    if (items->Next(1, unknown.Out(), &fetched) != S_OK || fetched != 1) break;
    ComPtr<IErrorInfo> item;
    ComPtr<IZSoapErrorInfo> fault;
    if (FAILED(unknown->QueryInterface(IidOf<IErrorInfo>(), item.OutVoid())) ||
        SUCCEEDED(unknown->QueryInterface(IidOf<IZSoapErrorInfo>(), fault.OutVoid())))
      continue;
    Bstr text;
    if (FAILED(item->GetDescription(text.Out())) || !text.Get()) continue;
    std::u16string_view view(text.Get(), SysStringLen(text.Get()));
    while (!view.empty() && (view.back() == u' ' || view.back() == u'\r' || view.back() == u'\n'))
      view.remove_suffix(1);
    if (view.empty()) continue;
    if (!texts.empty()) texts += u' ';
    texts += view;
  }
  return texts;
}

/// Whether a failed flush was refused by the server, which answered it (a SOAP fault, or a
/// status of failure of its own). Anything else (no connection, a time-out, a cut or unreadable
/// answer, a login that did not happen, a gateway's status) leaves open whether the server
/// took it, and a record refused before sending never left.
bool ServerRefused(HRESULT hr) {
  if (hr == ZIO_E_SERVER_ACTION) return true;
  const uint32_t code = static_cast<uint32_t>(hr);
  if ((code & 0xFFFF0000u) != static_cast<uint32_t>(ZIO_E_NOT_BOUND & 0xFFFF0000)) return false;
  const uint32_t status = code & 0xFFFFu;
  if (status < 400 || status > 599) return false;
  // A gateway's 502 and 504 and a time-out leave open whether the request went on; a 503 says
  // the server was too busy to take it.
  return status != 401 && status != 407 && status != 408 && status != 502 && status != 504;
}

}  // namespace

HRESULT CZWorkspace::Flush() {
  if (!state_) return ZRaise(ZIO_E_NOT_BOUND);
  if (InHistoryState()) return ZRaise(ZIO_E_HISTORY_FLUSH);
  HRESULT hr = TakeEarlierFlush();
  if (FAILED(hr)) return hr;
  return StartFlush(false);
}

HRESULT CZWorkspace::FlushAhead() {
  if (!state_) return ZRaise(ZIO_E_NOT_BOUND);
  if (InHistoryState()) return ZRaise(ZIO_E_HISTORY_FLUSH);
  const bool ahead = access_.CallsFromAnyThread();
  // The next request is built while the server still takes the one in flight. Only new
  // objects, none of them in flight, and no listener (who might change them while hearing of
  // the flush): applying the answer then leaves them as they were saved, unless the answer
  // carries one of them back, when the request is built again.
  std::unique_ptr<Flight> next;
  if (ahead && flight_ && !events_.HasSinks() && OnlyNewObjectsBeside(*flight_)) {
    next = std::make_unique<Flight>();
    next->name = u"FlushAhead";
    // A build that failed, or that had to read (which completed the flush in flight), is done
    // again once the flush is completed.
    if (FAILED(BuildRequest(*next)) || !flight_) {
      next.reset();
      SetErrorInfo(0, nullptr);
    }
  }
  // It goes from the sending thread as soon as the answer of the one in flight is known a
  // success, while that answer is applied here, so that the server does not wait for it.
  // Never after a refused flush, nor with a failure kept for this flush to return.
  std::shared_future<bool> goes;
  if (next && flight_->moved && SUCCEEDED(kept_failure_)) goes = SendAfter(*flight_, *next);
  // The sending thread tells whether the answer carries back one of them, where it decides.
  bool carried_back = false;
  HRESULT hr = TakeEarlierFlush(next && !goes.valid() ? &carried_back : nullptr);
  const bool went = goes.valid() && goes.get();
  if (goes.valid()) carried_back = !went;
  if (went) {
    // It went. Where applying the answer before it failed, the workspace was aborted once it
    // had been sent (what the server took stays taken, as with any abort), and it goes with
    // the changes it carried.
    if (FAILED(hr)) return hr;
    TraceFlush(*next, u"begin: ", S_OK);
    SwapPending(*next);
    next->moved = true;
    flight_ = std::move(next);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  if (!next || carried_back) return StartFlush(ahead);
  TraceFlush(*next, u"begin: ", S_OK);
  return SendFlush(std::move(next), true);
}

std::shared_future<bool> CZWorkspace::SendAfter(Flight& earlier, Flight& next) {
  // The lists that take the changes sent, made first: once it went, it must become the flush
  // in flight.
  if (FAILED(MakeSentLists(next))) {
    next.destroyed.Reset();
    next.touched.Reset();
    SetErrorInfo(0, nullptr);
    return {};
  }
  // What CompleteFlush asks of the answer before it is applied: it is sound, and carries back
  // none of the objects the next request creates.
  std::vector<ZID> creates = created_.Ids();
  auto decided = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> goes = decided->get_future().share();
  earlier.next_goes = goes;
  const bool posted = sender_->Post(
      [this, &earlier, &next, creates = std::move(creates), decided]() mutable {
        // An answer kept as it came is read by CompleteFlush while the next one goes: its
        // successful status says the server took the flush (it refuses one with a fault, and
        // takes one whole otherwise), and only the identifiers of its records are read here.
        // An answer that may be anything but a plain one keeps the next one for CompleteFlush.
        // An answer read as it came (a large one) was checked as it was read.
        bool go = SUCCEEDED(earlier.result);
        if (go && !earlier.kept_answer.empty()) {
          std::string_view records;
          bool carried_back = true;
          go = CZKnowledgeBaseService::KeptAnswerRecords(earlier.kept_answer, &records) &&
               ZPersistBase64FindAny(records, std::move(creates), &carried_back) && !carried_back;
        } else if (go) {
          go = !ZPersistBufferFindAny(earlier.answer.data, earlier.answer.size, std::move(creates));
        }
        // Told before it goes: the answer is read no more here, and next is let go of when it
        // stays.
        decided->set_value(go);
        if (go) Send(next, true);
      },
      &next.job);
  if (posted) return goes;
  earlier.next_goes = {};
  next.destroyed.Reset();
  next.touched.Reset();
  return {};
}

HRESULT CZWorkspace::MakeSentLists(Flight& flight) {
  HRESULT hr = objects_class_->CreateInstance(nullptr, IidOf<IZObjects>(), flight.destroyed.OutVoid());
  if (SUCCEEDED(hr)) hr = objects_class_->CreateInstance(nullptr, IidOf<IZUpdateObjects>(), flight.touched.OutVoid());
  return hr;
}

void CZWorkspace::Send(Flight& flight, bool keep_answer) {
  flight.result = access_.FlushBuffers(flight.create, flight.update, flight.destroy, flight.sort,
                                       &flight.answer, keep_answer ? &flight.kept_answer : nullptr);
  if (FAILED(flight.result) && GetErrorInfo(0, flight.error.Out()) != S_OK) flight.error.Reset();
}

bool CZWorkspace::OnlyNewObjectsBeside(const Flight& flight) const {
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!updated_.empty() || !sorted_.empty() || destroyed_->IsEmpty(&empty) != S_OK) return false;
  return !created_.AnyId([&](REFZID id) {
    ComPtr<IZUpdateObject> update;
    return flight.created.Find(id, update.Out()) || flight.updated.Find(id, update.Out()) ||
           flight.sorted.Find(id, update.Out());
  });
}

HRESULT CZWorkspace::WaitFlush() { return TakeEarlierFlush(); }

HRESULT CZWorkspace::TakeEarlierFlush(bool* carried_back) {
  HRESULT hr = CompleteFlush(carried_back);
  if (FAILED(hr) || SUCCEEDED(kept_failure_)) return hr;
  hr = std::exchange(kept_failure_, S_OK);
  SetErrorInfo(0, kept_error_.Get());
  kept_error_.Reset();
  return hr;
}

void CZWorkspace::SettleFlush() {
  if (!flight_) return;
  const HRESULT hr = CompleteFlush();
  if (FAILED(hr)) {
    kept_failure_ = hr;
    if (GetErrorInfo(0, kept_error_.Out()) != S_OK) kept_error_.Reset();
  }
  SetErrorInfo(0, nullptr);
}

void CZWorkspace::SwapPending(Flight& flight) {
  std::swap(created_, flight.created);
  std::swap(updated_, flight.updated);
  std::swap(sorted_, flight.sorted);
  std::swap(destroyed_, flight.destroyed);
  std::swap(touched_, flight.touched);
}

HRESULT CZWorkspace::PutInFront(Flight& flight) {
  SwapPending(flight);
  created_.Merge(flight.created);
  updated_.Merge(flight.updated);
  sorted_.Merge(flight.sorted);
  flight.created.Clear();
  flight.updated.Clear();
  flight.sorted.Clear();
  ComPtr<IZUpdateObjects> destroyed;
  ComPtr<IZObjects> touched;
  HRESULT hr = destroyed_->QueryInterface(IidOf<IZUpdateObjects>(), destroyed.OutVoid());
  if (SUCCEEDED(hr)) hr = destroyed->Append(flight.destroyed.Get());
  if (SUCCEEDED(hr)) hr = flight.touched->QueryInterface(IidOf<IZObjects>(), touched.OutVoid());
  if (SUCCEEDED(hr)) hr = touched_->Append(touched.Get());
  flight.destroyed.Reset();
  flight.touched.Reset();
  return hr;
}

HRESULT CZWorkspace::BuildRequest(Flight& flight) {
  void* heap = nullptr;
  HRESULT hr = access_.GetMemMgr(&flight.mem);
  if (SUCCEEDED(hr)) hr = factory_->GetHeap(&heap);
  if (SUCCEEDED(hr)) hr = created_.SaveAllInParts(flight.mem, heap, &flight.update_link, &flight.create);
  if (SUCCEEDED(hr)) hr = updated_.SaveAll(flight.mem, heap, &flight.update_link, &flight.update);
  if (SUCCEEDED(hr)) hr = sorted_.SaveAll(flight.mem, heap, &flight.update_link, &flight.sort);
  if (SUCCEEDED(hr)) hr = access_.DestroyBuffer(destroyed_.Get(), &flight.destroy);
  return hr;
}

HRESULT CZWorkspace::StartFlush(bool ahead) {
  auto flight = std::make_unique<Flight>();
  if (ahead) flight->name = u"FlushAhead";
  TraceFlush(*flight, u"begin: ", S_OK);
  HRESULT hr = BuildRequest(*flight);
  if (FAILED(hr)) {
    // Nothing left: every pending change is kept, and the error says so.
    const std::u16string cause = PendingErrorTexts();
    hr = ZRaise(ZIO_E_CHANGES_KEPT, cause.c_str(), hr);
    TraceFlush(*flight, u"end: ", hr);
    return hr;
  }
  return SendFlush(std::move(flight), ahead);
}

HRESULT CZWorkspace::SendFlush(std::unique_ptr<Flight> flight, bool ahead) {
  HRESULT hr = S_OK;
  if (ahead) {
    // The changes sent leave the pending lists, which gather the next batch meanwhile.
    hr = MakeSentLists(*flight);
    if (SUCCEEDED(hr)) {
      SwapPending(*flight);
      flight->moved = true;
      // The thread calls the server through the connection's objects.
      if (!sender_) {
        sender_ = std::make_unique<JobThread>([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); },
                                              [] { CoUninitialize(); });
      }
      if (sender_->Post([this, f = flight.get()] { Send(*f, true); }, &flight->job)) {
        flight_ = std::move(flight);
        return S_OK;
      }
      // No thread to send from: the flush waits here.
      SwapPending(*flight);
      flight->moved = false;
    }
    SetErrorInfo(0, nullptr);
  }
  Send(*flight, false);
  flight_ = std::move(flight);
  return CompleteFlush();
}

HRESULT CZWorkspace::CompleteFlush(bool* carried_back) {
  if (!flight_) return S_OK;
  // Taken first: what the answer's application calls (a look-up of a state) finds none.
  std::unique_ptr<Flight> flight = std::move(flight_);
  if (flight->moved) sender_->Wait(flight->job);
  // A flush made to go after this one reads its answer first.
  if (flight->next_goes.valid()) flight->next_goes.wait();
  const bool next_went = flight->next_goes.valid() && flight->next_goes.get();
  HRESULT hr = flight->result;
  // An answer kept as it came is read now, while the request's contents are still held (the
  // reading leaves out of it those sent from their objects).
  bool unread = false;
  if (SUCCEEDED(hr) && !flight->kept_answer.empty()) {
    hr = access_.ReadFlushAnswer(flight->kept_answer, flight->create.contents, &flight->answer);
    std::string().swap(flight->kept_answer);
    unread = FAILED(hr);
    if (unread && GetErrorInfo(0, flight->error.Out()) != S_OK) flight->error.Reset();
  }
  flight->FreeRequest();
  BufferGuard answer_guard{std::exchange(flight->answer, ZBuffer{})};
  SetErrorInfo(0, flight->error.Get());
  // An answer that could not be read after the next flush went fails as one that could not be
  // applied (below): the server took both.
  if (FAILED(hr) && !(unread && next_went)) {
    // Every change of the flush is kept for another, in front of those made since. A server
    // that refused the flush applied none of it (it applies a flush as a whole): its own
    // error, with its message, is the result. Otherwise it is not known whether the server
    // took it (the server's flush takes a creation sent again as the same one): the error
    // says so and names the cause in the transport's words.
    if (flight->moved) {
      const HRESULT put = PutInFront(*flight);
      SetErrorInfo(0, flight->error.Get());
      if (FAILED(put)) hr = put;
    }
    if (!ServerRefused(hr)) {
      const std::u16string cause = PendingErrorTexts();
      hr = ZRaise(ZIO_E_CHANGES_KEPT, cause.c_str(), hr);
    }
  } else {
    // The answer was checked as it was read (FlushBuffers, ReadFlushAnswer).
    // The flight's changes are applied as the pending ones; those made since wait aside.
    if (flight->moved) SwapPending(*flight);
    if (carried_back && SUCCEEDED(hr)) {
      *carried_back =
          ZPersistBufferFindAny(answer_guard.buffer.data, answer_guard.buffer.size, flight->created.Ids());
    }
    Bstr batch_user = std::move(change_user_);
    if (SUCCEEDED(hr)) hr = ApplyFlush(&answer_guard.buffer, flight->update_link);
    if (flight->moved) {
      const HRESULT put = PutInFront(*flight);
      if (SUCCEEDED(hr)) hr = put;
    }
    if (FAILED(hr)) {
      // A flush that went after this one sends from its objects: it is waited for first.
      if (next_went) sender_->WaitAll();
      Abort();
    } else if (!created_.empty() || !updated_.empty() || !sorted_.empty()) {
      // The changes made since are a batch of their own, whose user is known already.
      change_user_ = std::move(batch_user);
    }
  }
  TraceFlush(*flight, u"end: ", hr);
  return hr;
}

void CZWorkspace::TraceFlush(const Flight& flight, std::u16string_view step, HRESULT hr) {
  if (!debug_log_) return;
  std::u16string line(step);
  line += u"CZWorkspace::";
  line += flight.name;
  if (step == u"end: ") {
    char code[32];
    snprintf(code, sizeof code, " hr=0x%X", static_cast<unsigned>(hr));
    line += Utf8ToUtf16(code);
  }
  DebugTrace(line.c_str());
}

HRESULT CZWorkspace::SplitDestroyed(const ZBuffer& answer, IZUpdateObjects* updated, IZObjects** destroyed) {
  *destroyed = nullptr;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (destroyed_->IsEmpty(&empty) != S_FALSE) return S_OK;
  ComPtr<IZUpdateObjects> list;
  HRESULT hr = objects_class_->CreateInstance(nullptr, IidOf<IZUpdateObjects>(), list.OutVoid());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = destroyed_->get_Count(&count);
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZObject> object;
    hr = destroyed_->get_Item(i, object.Out());
    if (FAILED(hr) || !object) break;
    ZID id{};
    hr = object->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) break;
    // The server kept it (as a deleted layer): it was changed, not destroyed.
    IZUpdateObjects* target = ZPersistBufferFind(answer.data, answer.size, id) ? updated : list.Get();
    if (FAILED(target->Add(object.Get()))) SetErrorInfo(0, nullptr);
  }
  if (FAILED(hr)) return hr;
  return list->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(destroyed));
}

HRESULT CZWorkspace::ApplyFlush(ZBuffer* answer, VARIANT_BOOL update_link) {
  // The collections of what was created, updated, sorted and destroyed exist for the events
  // only: without a sink to hear them they are not built (a flush of many creations would
  // otherwise list every object once more).
  const bool heard = events_.HasSinks();
  ComPtr<IZObjects> created, sorted;
  ComPtr<IZUpdateObjects> updated;
  HRESULT hr = S_OK;
  if (heard) {
    hr = created_.ToCollection(objects_class_.Get(), IidOf<IZObjects>(), created.OutVoid());
    if (SUCCEEDED(hr)) hr = updated_.ToCollection(objects_class_.Get(), IidOf<IZUpdateObjects>(), updated.OutVoid());
    if (SUCCEEDED(hr)) hr = sorted_.ToCollection(objects_class_.Get(), IidOf<IZObjects>(), sorted.OutVoid());
    if (SUCCEEDED(hr) && !updated) hr = objects_class_->CreateInstance(nullptr, IidOf<IZUpdateObjects>(), updated.OutVoid());
  }
  ComPtr<IZObjects> destroyed;
  if (SUCCEEDED(hr) && heard) hr = SplitDestroyed(*answer, updated.Get(), destroyed.Out());
  // An object edited and re-sorted keeps its update object of the edits.
  updated_.Merge(sorted_);
  if (FAILED(hr)) return hr;
  hr = updated_.FlushAll();
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;

  // The objects the updated collection already lists: adding one again would only be refused,
  // and a refusal builds an error object, per record of a large answer.
  std::vector<ZID> listed;
  ComPtr<IZObjects> listed_objects;
  LONG count = 0;
  if (updated && SUCCEEDED(updated->QueryInterface(IidOf<IZObjects>(), listed_objects.OutVoid())) &&
      SUCCEEDED(listed_objects->get_Count(&count))) {
    listed.reserve(static_cast<size_t>(std::max<LONG>(count, 0)));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> object;
      ZID id{};
      if (SUCCEEDED(listed_objects->get_Item(i, object.Out())) && object &&
          SUCCEEDED(object->GetId(ZMASK_ID, &id)))
        listed.push_back(id);
    }
  }
  const auto before = [](const ZID& a, const ZID& b) { return memcmp(&a, &b, sizeof a) < 0; };
  std::sort(listed.begin(), listed.end(), before);

  // The records are read where the answer holds them: an answer that carries a large content
  // back is not copied whole once more.
  ComPtr<IEnumZPERSIST> records;
  hr = ZPersistBufferToEnumTaking(std::exchange(answer->data, nullptr), answer->size, ZGetMemMgr(), records.Out());
  if (FAILED(hr)) return hr;
  for (PZPERSIST record = nullptr; records && hr == S_OK;) {
    ULONG fetched = 0;
    if (records->Next(1, &record, &fetched) != S_OK || fetched != 1) break;
    ComPtr<IZObject> object;
    if (factory_->Find(record->Id, object.Out()) != S_OK) continue;  // not cached: nobody shows it
    ComPtr<IZDataObject> data;
    hr = object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
    if (SUCCEEDED(hr)) hr = data->SetData(record);
    if (SUCCEEDED(hr)) {
      ComPtr<IZObject> state;
      if (object->IsLayer() == S_OK) {
        state = state_;
      } else {
        hr = GetCachedObject(record->State, state.Out());
      }
      if (SUCCEEDED(hr) && state) hr = data->SetState(state.Get());
    }
    if (SUCCEEDED(hr)) {
      if (updated && !std::binary_search(listed.begin(), listed.end(), record->Id, before) &&
          FAILED(updated->Add(object.Get())))
        SetErrorInfo(0, nullptr);  // already among the updated
      hr = S_OK;
    }
  }
  records.Reset();  // the answer's block goes before the listeners hear of the flush
  if (FAILED(hr)) return hr;

  // The server took everything: the lists empty and every update object lets go of its object
  // before the touched objects stop keeping those alive.
  created_.AbortAll();
  sorted_.AbortAll();
  updated_.Clear();
  ComPtr<IZUpdateObjects> destroyed_list;
  if (SUCCEEDED(destroyed_->QueryInterface(IidOf<IZUpdateObjects>(), destroyed_list.OutVoid())))
    destroyed_list->Clear();
  touched_->Clear();
  change_user_ = Bstr();
  DropUnheldObjects();

  if (created) FireObjectsEvent(1, created.Get());
  ComPtr<IZObjects> updated_objects;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (updated && SUCCEEDED(updated->QueryInterface(IidOf<IZObjects>(), updated_objects.OutVoid())) &&
      updated_objects->IsEmpty(&empty) == S_FALSE)
    FireObjectsEvent(2, updated_objects.Get());
  if (sorted) FireObjectsEvent(3, sorted.Get());
  if (destroyed && destroyed->IsEmpty(&empty) == S_FALSE) FireObjectsEvent(4, destroyed.Get());
  FireFlushEvent(update_link);
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT CZWorkspace::Abort() {
  std::lock_guard lock(lock_);
  // A flush in flight is completed first: what the server took stays taken. A failure it
  // kept goes with the changes it concerned.
  SettleFlush();
  kept_failure_ = S_OK;
  kept_error_.Reset();
  created_.Merge(updated_);
  created_.Merge(sorted_);
  updated_.Clear();
  sorted_.Clear();
  HRESULT hr = S_OK;
  if (!created_.empty()) hr = created_.AbortAll();
  ComPtr<IZUpdateObjects> destroyed;
  if (destroyed_ && SUCCEEDED(destroyed_->QueryInterface(IidOf<IZUpdateObjects>(), destroyed.OutVoid())))
    destroyed->Clear();
  if (touched_) touched_->Clear();
  change_user_ = Bstr();
  if (factory_) DropUnheldObjects(/*always=*/true);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Events and closing

void CZWorkspace::FireEvent(DISPID id, VARIANT third) {
  LONG status = zlvEventStatusOK;
  ZFireIOEvent(events_, id, &status, third, static_cast<IZWorkspace*>(this));
}

HRESULT CZWorkspace::FireObjectsEvent(DISPID id, IZObjects* objects) {
  VARIANT third;
  third.vt = VT_DISPATCH;
  third.pdispVal = objects;
  FireEvent(id, third);
  return S_OK;
}

void CZWorkspace::FireFlushEvent(VARIANT_BOOL update_link) {
  VARIANT third;
  third.vt = VT_BOOL;
  third.boolVal = update_link;
  FireEvent(6, third);
}

HRESULT CZWorkspace::FireClose(ZEventStatus* status) {
  LONG value = *status;
  zelvo::FireCloseEvent(events_, &value, static_cast<IZWorkspace*>(this));
  *status = static_cast<ZEventStatus>(value);
  return S_OK;
}

HRESULT CZWorkspace::Close() {
  SettleFlush();
  if (!knowledge_base_) return S_OK;
  ZEventStatus status = zlvEventStatusOK;
  FireClose(&status);
  if (status != zlvEventStatusOK) return ZRaise(ZIO_E_CLOSE_VETOED);
  // The caller may hold the workspace by nothing but this call: keep it until the end.
  ComPtr<IZWorkspace> self(static_cast<IZWorkspace*>(this));
  ComPtr<IZKnowledgeBase> knowledge_base = knowledge_base_;
  const DWORD cookie = kb_cookie_;
  Unbind();
  for (const auto& [sink_cookie, sink] : events_.Sinks()) events_.Unadvise(sink_cookie);
  static_cast<IZWorkspace*>(this)->AddRef();
  return AtlUnadvise(knowledge_base.Get(), DIID__IZKnowledgeBaseEvents, cookie);
}

HRESULT CZWorkspace::KnowledgeBaseSink::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IidOf<IUnknown>() || riid == IidOf<IDispatch>() || riid == DIID__IZKnowledgeBaseEvents) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZWorkspace::KnowledgeBaseSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CZWorkspace::KnowledgeBaseSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  static constexpr const char16_t* kNames[] = {u"Connect", u"Disconnect", u"AuthInfo"};
  return ZEventIdsOfNames(kNames, names, count, ids);
}

HRESULT CZWorkspace::KnowledgeBaseSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                               EXCEPINFO*, UINT*) {
  if (id != 2) return S_OK;  // Connect and AuthInfo ask nothing of the workspace
  if (!params || params->cArgs < 1) return E_POINTER;
  const VARIANT& status = params->rgvarg[params->cArgs - 1];
  if (status.vt != (VT_I4 | VT_BYREF) || !status.plVal) return E_POINTER;
  if (*status.plVal == zlvEventStatusOK) owner_->Close();
  return S_OK;
}

}  // namespace zelvo::zio
