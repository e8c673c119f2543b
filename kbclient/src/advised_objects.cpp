#include "kbclient/src/advised_objects.h"

#include <string>
#include <type_traits>

#include "kbclient/src/io_events.h"
#include "kbclient/src/workspace.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

ZID IdOf(IZObject* object) {
  ZID id{};
  if (object) object->GetId(ZMASK_ID, &id);
  return id;
}

std::u16string IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), true);
  return text.Get() ? std::u16string(text.Get(), SysStringLen(text.Get())) : std::u16string();
}

/// The dispatch pointer of an event argument (VT_DISPATCH or VT_UNKNOWN), or null.
IDispatch* DispatchOf(const VARIANT& arg) {
  if (arg.vt == VT_DISPATCH) return arg.pdispVal;
  return nullptr;
}

template <class Fn>
void ForEachItem(IZObjects* objects, Fn&& fn) {
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    fn(item.Get());
  }
}

/// Whether a parameter list holds a parameter the server fills in as it walks (any direction
/// but input): the client's test of the query takes such a condition as met whatever the
/// object, so it cannot tell which objects the query selects.
bool WalkedByServer(IZParameters* parameters) {
  ComPtr<IEnumVARIANT> items;
  if (!parameters || FAILED(parameters->GetEnum(items.Out())) || !items) return false;
  bool walked = false;
  while (!walked) {
    Variant item;
    ULONG fetched = 0;
    if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    ComPtr<IZParameter> parameter;
    ZQLDirection direction = zqlDirInput;
    if ((item.vt == VT_UNKNOWN || item.vt == VT_DISPATCH) && item.punkVal &&
        SUCCEEDED(item.punkVal->QueryInterface(IidOf<IZParameter>(), parameter.OutVoid())) &&
        SUCCEEDED(parameter->get_Direction(&direction))) {
      walked = direction != zqlDirInput;
    }
  }
  SetErrorInfo(0, nullptr);
  return walked;
}

}  // namespace

/// The workspace's listener: it points back at the collection without holding it.
class CZAdvisedObjects::Sink final : public ComObject<CZAdvisedObjects::Sink, IDispatch> {
 public:
  explicit Sink(CZAdvisedObjects* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZIOEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static constexpr const char16_t* kNames[] = {u"Insert", u"Update", u"Sort", u"Destroy",
                                                 u"Close",  u"Flush",  u"Apply"};
    return ZEventIdsOfNames(kNames, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (!owner_) return S_OK;
    // A listener of the collection may release it while it handles the event.
    ComPtr<IZObjects> keep(static_cast<IZObjects*>(owner_));
    owner_->OnEvent(id, params);
    return S_OK;
  }

 private:
  CZAdvisedObjects* owner_;
};

CZAdvisedObjects::CZAdvisedObjects()
    : events_(GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kFirstFree) {
  points_[0] = &events_;
}

CZAdvisedObjects::~CZAdvisedObjects() {
  Close(true);
}

HRESULT CZAdvisedObjects::Init(IZWorkspace* workspace, CZWorkspace* tracer, IZObjects* inner, IZQL* query,
                               IZParameters* parameters) {
  if (!workspace || !inner) return E_INVALIDARG;
  workspace_ = ComPtr<IZWorkspace>(workspace);
  tracer_ = tracer;
  inner_ = ComPtr<IZObjects>(inner);
  query_ = ComPtr<IZQL>(query);
  parameters_ = ComPtr<IZParameters>(parameters);
  inner->QueryInterface(IidOf<IZUpdateObjects>(), inner_edit_.OutVoid());
  inner->QueryInterface(IidOf<IZRelations>(), inner_relations_.OutVoid());
  walked_ = WalkedByServer(parameters);
  ReadMembers();
  HRESULT hr = Sink::Create(&sink_, this);
  if (FAILED(hr)) return hr;
  return AtlAdvise(workspace, static_cast<IDispatch*>(sink_.Get()), DIID__IZIOEvents, &cookie_);
}

void CZAdvisedObjects::ReadMembers() {
  members_.clear();
  ForEachItem(inner_.Get(), [&](IZObject* item) { members_.insert(IdOf(item)); });
}

void CZAdvisedObjects::Trace(const std::u16string& line) {
  if (tracer_) tracer_->DebugTrace(line.c_str());
}

// ---------------------------------------------------------------------------------------------
// Events of the workspace

void CZAdvisedObjects::OnEvent(DISPID id, DISPPARAMS* params) {
  if (!params || !params->rgvarg || params->cArgs < 3) return;
  const UINT n = params->cArgs;
  VARIANT& status = params->rgvarg[n - 1];
  if (status.vt != (VT_I4 | VT_BYREF) || !status.plVal) return;
  const VARIANT& before = params->rgvarg[n - 2];
  if (before.vt == VT_BOOL && before.boolVal != VARIANT_FALSE) return;
  switch (id) {
    case 1:  // Insert
    case 2:  // Update
    case 4:  // Destroy
      if (n < 4) return;
      if (Match(status.plVal, DispatchOf(params->rgvarg[n - 3]), id != 4) == S_OK) {
        changed_ = true;
        VARIANT third;
        third.vt = VT_DISPATCH;
        third.pdispVal = DispatchOf(params->rgvarg[n - 3]);
        PassOn(id, status.plVal, third);
      }
      return;
    case 3:  // Sort
      if (n < 4 || *status.plVal != zlvEventStatusOK) return;
      FollowSort(DispatchOf(params->rgvarg[n - 3]));
      if (changed_) {
        VARIANT third;
        third.vt = VT_DISPATCH;
        third.pdispVal = DispatchOf(params->rgvarg[n - 3]);
        PassOn(3, status.plVal, third);
      }
      return;
    case 5:  // Close
      if (*status.plVal == zlvEventStatusOK) Close(false);
      return;
    case 6: {  // Flush
      if (n < 4 || *status.plVal != zlvEventStatusOK || !changed_) return;
      changed_ = false;
      const VARIANT& link = params->rgvarg[n - 3];
      const VARIANT_BOOL update_link = link.vt == VT_BOOL ? link.boolVal : VARIANT_FALSE;
      if (update_link == VARIANT_TRUE) Refresh();
      VARIANT third;
      third.vt = VT_BOOL;
      third.boolVal = update_link;
      PassOn(6, status.plVal, third);
      return;
    }
    default:  // Apply and anything else
      return;
  }
}

HRESULT CZAdvisedObjects::Match(const LONG* status, IDispatch* objects, bool adding) {
  if (*status != zlvEventStatusOK || !objects || !inner_) return S_FALSE;
  ComPtr<IZObjects> list;
  HRESULT hr = objects->QueryInterface(IidOf<IZObjects>(), list.OutVoid());
  if (FAILED(hr)) return hr;
  bool concerned = false, removed = false, asked = false;
  std::set<ZID, ZIdLess> server_members;
  bool server_answered = false;
  // The server is asked at most once per event which objects the query selects.
  auto ask_server = [&](const char16_t* why) {
    if (asked) return server_answered;
    asked = true;
    ComPtr<IZObjects> answer;
    server_answered = workspace_ && SUCCEEDED(workspace_->ReadObjects(query_.Get(), parameters_.Get(),
                                                                      zlvReadDefault, answer.Out()));
    ForEachItem(answer.Get(), [&](IZObject* member) { server_members.insert(IdOf(member)); });
    Trace(std::u16string(u"CZAdvisedObjects::Match: ") + why +
          (server_answered ? u"; asked the server" : u"; the server did not answer, members are kept"));
    return server_answered;
  };
  ForEachItem(list.Get(), [&](IZObject* item) {
    const ZID id = IdOf(item);
    const bool present = members_.count(id) != 0;
    if (present) concerned = true;
    if (!query_) return;
    if (walked_) {
      // Only the server knows where its walk leads (a recursive diagram or read): an object
      // belongs when the server selects it now, a member that it no longer selects leaves.
      if (!ask_server(u"the query follows the server's walk")) return;
      const bool selected = server_members.count(id) != 0;
      if (selected) concerned = true;
      if (!inner_edit_) return;
      if (adding && selected && !present) {
        if (SUCCEEDED(inner_edit_->Add(item))) members_.insert(id);
      } else if (present && !selected) {
        inner_edit_->Remove(id);
        removed = true;
      }
      return;
    }
    BOOL valid = 0;
    bool matches;
    if (SUCCEEDED(query_->IsValid(Variant(static_cast<IUnknown*>(item)), parameters_.Get(), &valid))) {
      matches = valid != 0;
      // A member the client finds outside the query leaves only when the server agrees: the
      // client's test of a query the server made (a diagram's) may know less than the server.
      if (adding && present && !matches) {
        if (!ask_server(u"a member no longer matches")) return;
        matches = server_members.count(id) != 0;
      }
    } else if (!adding) {
      // A destroyed object cannot be asked about any more: it stays as it is.
      Trace(u"CZAdvisedObjects::Match: the query cannot be tested here; " + IdText(id) + u" is kept");
      return;
    } else {
      // The client cannot evaluate the query (an operator only the server knows).
      if (!ask_server(u"the query cannot be tested here")) return;
      matches = server_members.count(id) != 0;
    }
    if (matches) concerned = true;
    if (!inner_edit_) return;
    if (adding && matches && !present) {
      if (SUCCEEDED(inner_edit_->Add(item))) members_.insert(id);
    } else if (present && matches != adding) {
      // Adding: a member that no longer matches leaves; removing: a matching member leaves.
      inner_edit_->Remove(id);
      removed = true;
    }
  });
  // Taking an item out may take out the items linked to it too.
  if (removed) ReadMembers();
  SetErrorInfo(0, nullptr);
  return concerned ? S_OK : S_FALSE;
}

void CZAdvisedObjects::FollowSort(IDispatch* objects) {
  if (!objects || !inner_ || !inner_edit_) return;
  ComPtr<IZObjects> list;
  ComPtr<IZUpdateObjects> moved;
  ComPtr<IZObjects> copy;
  if (FAILED(objects->QueryInterface(IidOf<IZObjects>(), list.OutVoid())) ||
      FAILED(CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                              moved.OutVoid())) ||
      FAILED(inner_->GetObjects(0, copy.Out())) || !copy) {
    return;
  }
  std::set<ZID, ZIdLess> sorted;
  ForEachItem(list.Get(), [&](IZObject* item) {
    const ZID id = IdOf(item);
    if (members_.count(id) && sorted.insert(id).second) moved->Add(item);
  });
  if (sorted.empty()) return;
  ComPtr<IZObjects> moved_objects;
  if (FAILED(moved.As(&moved_objects))) return;
  // The re-sorted members form one block, in their new order, where the first of them was.
  inner_edit_->Clear();
  bool placed = false;
  ForEachItem(copy.Get(), [&](IZObject* item) {
    if (!sorted.count(IdOf(item))) {
      inner_edit_->Add(item);
      return;
    }
    changed_ = true;
    if (!placed) inner_edit_->Append(moved_objects.Get());
    placed = true;
  });
  ReadMembers();
  SetErrorInfo(0, nullptr);
}

void CZAdvisedObjects::PassOn(DISPID id, LONG* status, VARIANT third) {
  ZFireIOEvent(events_, id, status, third, static_cast<IZObjects*>(this));
}

void CZAdvisedObjects::Close(bool final_release) {
  LONG status = zlvEventStatusOK;
  if (!final_release) {
    zelvo::FireCloseEvent(events_, &status, static_cast<IZObjects*>(this));
    if (status != zlvEventStatusOK) return;
  } else if (workspace_) {
    // Listeners still hear of it; nothing they answer keeps a collection that is going away.
    zelvo::FireCloseEvent(events_, &status, static_cast<IZObjects*>(this));
  }
  changed_ = false;
  query_.Reset();
  parameters_.Reset();
  // A closed collection stays empty: its calls still answer, from an empty collection.
  if (inner_edit_) inner_edit_->Clear();
  members_.clear();
  ComPtr<IZWorkspace> workspace = std::move(workspace_);
  if (workspace && cookie_) AtlUnadvise(workspace.Get(), DIID__IZIOEvents, cookie_);
  cookie_ = 0;
  if (sink_) sink_->Detach();
  sink_.Reset();
  tracer_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// IZObjects and IZRelations: the loaded collection's answers

HRESULT CZAdvisedObjects::get__NewEnum(IUnknown** value) {
  return inner_->get__NewEnum(value);
}
HRESULT CZAdvisedObjects::get_Count(LONG* value) {
  return inner_->get_Count(value);
}
HRESULT CZAdvisedObjects::get_Item(LONG index, IZObject** value) {
  return inner_->get_Item(index, value);
}
HRESULT CZAdvisedObjects::IsEmpty(VARIANT_BOOL* value) {
  return inner_->IsEmpty(value);
}
HRESULT CZAdvisedObjects::Find(REFZID id, IZObject** value) {
  return inner_->Find(id, value);
}
HRESULT CZAdvisedObjects::Exist(IZObject* object, VARIANT_BOOL* value) {
  return inner_->Exist(object, value);
}
HRESULT CZAdvisedObjects::GetObjects(ULONG mask_id, IZObjects** value) {
  return inner_->GetObjects(mask_id, value);
}
HRESULT CZAdvisedObjects::Refresh() {
  return inner_->Refresh();
}

namespace {

/// A call of the loaded collection's relation navigation; E_NOINTERFACE when it has none.
template <class... Args>
HRESULT Navigate(IZRelations* relations, HRESULT (STDMETHODCALLTYPE IZRelations::*method)(Args...),
                 std::type_identity_t<Args>... args) {
  if (!relations) return E_NOINTERFACE;
  return (relations->*method)(args...);
}

}  // namespace

HRESULT CZAdvisedObjects::GetFirstParent(IZObject* object, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetFirstParent, object, value);
}
HRESULT CZAdvisedObjects::GetFirstChild(IZObject* object, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetFirstChild, object, value);
}
HRESULT CZAdvisedObjects::GetNextSibling(IZObject* relation, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetNextSibling, relation, value);
}
HRESULT CZAdvisedObjects::GetPrevSibling(IZObject* relation, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetPrevSibling, relation, value);
}
HRESULT CZAdvisedObjects::GetNextPartner(IZObject* relation, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetNextPartner, relation, value);
}
HRESULT CZAdvisedObjects::GetPrevPartner(IZObject* relation, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetPrevPartner, relation, value);
}
HRESULT CZAdvisedObjects::GetParents(IZObject* object, IZObjects** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetParents, object, value);
}
HRESULT CZAdvisedObjects::GetChildren(IZObject* object, IZObjects** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::GetChildren, object, value);
}
HRESULT CZAdvisedObjects::FindRelation(REFZID class_id, IZObject* parent, IZObject* child, IZObject** value) {
  return Navigate(inner_relations_.Get(), &IZRelations::FindRelation, class_id, parent, child, value);
}

}  // namespace zelvo::zio
