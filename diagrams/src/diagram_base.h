// CZDiagramBase: what every diagram type of the library shares. A diagram is given a
// workspace, created from a start object (its content then holds the objects read for it),
// answers IZDiagram, IZVision and IZDiagramLayout, and fires Close and Flush to its listeners
// as the workspace's events reach it through the content.
//
// A type T derives from CZDiagramBase<T> and writes CreateFromObject, get_Root, Clone,
// DiagramLock and DiagramUnlock (with the bodies below), and sets kClassId.
#pragma once

#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "diagrams/src/dgm_source.h"
#include "diagrams/src/whole_objects.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "interfaces/zxmldgm/zxmldgm_dispatch.h"
#include "platform/com/stream.h"
#include "platform/sys/locale.h"

namespace zelvo::zdiagram {

/// Returned by putref Workspace once the diagram has content.
constexpr HRESULT ZDGM_E_WORKSPACE_IN_USE = static_cast<HRESULT>(0x81000007u);

// The content is the hub of the class: CreateFromObjectCore or BuildContentFromQuery gets the
// objects, BuildContent wraps them in a new source, and AdviseContent connects sink_, through
// which the source's events come back to OnIOEvent. The root node is only a cache over that
// content, so each step that replaces or drops the content, or hears Flush, drops root_node_ too.
// Methods that need the root call T's get_Root through a static_cast.
template <class T>
class CZDiagramBase : public ComObject<T, IZDiagram, IConnectionPointContainer, IPersist>,
                      public DualImpl<IZVision>,
                      public DualImpl<IZDiagramLayout>,
                      public IOEventTarget {
  using Base = ComObject<T, IZDiagram, IConnectionPointContainer, IPersist>;

 public:
  // Since the diagram may live inside an outer object, code that keeps it alive or names the owner
  // of its events uses GetControllingUnknown() rather than this.
  static constexpr bool kAggregatable = true;
  static constexpr bool kFreeThreadedMarshaler = true;

  CZDiagramBase()
      : events_(this->GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kFirstFree), io_events_(this) {}
  ~CZDiagramBase() override {
    // The final release fires no Close and takes no veto: the content must not call a
    // diagram that is gone.
    if (sink_) sink_->Detach();
    // The cached root and the start object go first, while the content is still held; the
    // workspace goes last.
    root_node_.Reset();
    start_object_.Reset();
    if (content_) {
      // The local reference keeps the content alive through the unadvise. The cookie is exchanged
      // for 0 before the call, so the same connection can't be ended twice.
      ComPtr<IUnknown> content(content_.Get());
      UnadviseIOEvents(content.Get(), std::exchange(content_cookie_, 0));
      content_.Reset();
    }
    workspace_.Reset();
  }

  // The IUnknown of every interface the diagram serves.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return Base::QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

  // Answers for the interfaces that Base does not list. IZVision and IZDiagramLayout exist on
  // every diagram in C++, but are served only while their flags are set; otherwise the caller gets
  // E_NOINTERFACE.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid == IidOf<IZVision>() && vision_enabled_) {
      *out = static_cast<IZVision*>(this);
    } else if (riid == IidOf<IZDiagramLayout>() && layout_enabled_) {
      *out = static_cast<IZDiagramLayout*>(this);
    } else if (IOEventInterface::Answers(riid)) {
      *out = static_cast<IDispatch*>(&io_events_);
    } else {
      return E_NOINTERFACE;
    }
    // All three pointers lead into this object, io_events_ included, as it is a member. The
    // reference therefore counts on the diagram, which can't go away while one of them is held.
    AddRef();
    return S_OK;
  }

  // The span points at the member events_point_, not at a temporary, so it stays valid as long as
  // the diagram does.
  std::span<ConnectionPoint* const> ConnectionPoints() { return {&events_point_, 1}; }
  IUnknown* EventOwner() override { return this->GetControllingUnknown(); }

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = T::kClassId;
    return S_OK;
  }

  // IZDiagram
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return workspace_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override {
    // A workspace can be set, replaced or cleared with null only while there is no content,
    // because the content was initialised with the workspace it was read from. After a Close that
    // releases the content, a new one is accepted.
    if (content_) return ZDGM_E_WORKSPACE_IN_USE;
    workspace_ = ComPtr<IZWorkspace>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // This returns the bare code, whereas NotBound() also raises it as an error.
    if (!content_) return ZIO_E_NOT_BOUND;
    return content_->GetTypeName(value);
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_State(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // Having no workspace, or a workspace without a state, is not an error here: the caller gets
    // S_OK and a null string.
    if (!workspace_) return S_OK;
    ComPtr<IZObject> state;
    HRESULT hr = workspace_->get_State(state.Out());
    if (FAILED(hr)) return hr;
    if (!state) return S_OK;
    return state->GetString(ZMASK_ID, value);
  }
  HRESULT STDMETHODCALLTYPE ReLoad() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Flush() override {
    if (!workspace_) return ZIO_E_NOT_BOUND;
    return workspace_->Flush();
  }
  HRESULT STDMETHODCALLTYPE Abort() override;

  // IZVision
  HRESULT STDMETHODCALLTYPE get_Vision(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!content_) return ZIO_E_NOT_BOUND;
    return content_->GetVision(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Vision(IZObject* value) override;
  HRESULT STDMETHODCALLTYPE GetVisionChildren(IZObject* vision, IZObjects** value) override;

  // IZDiagramLayout
  HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) override {
    return GetLayoutValue(u"ShowGrid", value);
  }
  HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL value) override {
    return PutLayoutValue(u"ShowGrid", value);
  }
  HRESULT STDMETHODCALLTYPE get_HorizontalGrid(VARIANT_BOOL* value) override {
    return GetLayoutValue(u"HorizontalGrid", value);
  }
  HRESULT STDMETHODCALLTYPE put_HorizontalGrid(VARIANT_BOOL value) override {
    return PutLayoutValue(u"HorizontalGrid", value);
  }
  HRESULT STDMETHODCALLTYPE get_VerticalGrid(VARIANT_BOOL* value) override {
    return GetLayoutValue(u"VerticalGrid", value);
  }
  HRESULT STDMETHODCALLTYPE put_VerticalGrid(VARIANT_BOOL value) override {
    return PutLayoutValue(u"VerticalGrid", value);
  }
  HRESULT STDMETHODCALLTYPE get_FillFirstColumn(VARIANT_BOOL* value) override {
    return GetLayoutValue(u"FillFirstColumn", value);
  }
  HRESULT STDMETHODCALLTYPE put_FillFirstColumn(VARIANT_BOOL value) override {
    return PutLayoutValue(u"FillFirstColumn", value);
  }
  HRESULT STDMETHODCALLTYPE get_FillFirstRow(VARIANT_BOOL* value) override {
    return GetLayoutValue(u"FillFirstRow", value);
  }
  HRESULT STDMETHODCALLTYPE put_FillFirstRow(VARIANT_BOOL value) override {
    return PutLayoutValue(u"FillFirstRow", value);
  }

  /// The content's Close and Flush: the diagram closes, or drops its root and fires Flush.
  void OnIOEvent(DISPID id, const EventArgs& args) override;

 protected:
  /// Reads the diagram of type_name from object (or takes objects as they are) and makes it
  /// the content. The content gets the type name only when pass_type_name is set.
  [[nodiscard]] HRESULT CreateFromObjectCore(IZObject* object, IZObjects* objects, IZQLItem* item_filter,
                                             const OLECHAR* type_name, bool pass_type_name,
                                             std::span<const ZID> relation_classes);
  // objects must also answer IZRelations, or the call fails before the current content is touched.
  [[nodiscard]] HRESULT BuildContent(IZObject* object, IZObjects* objects, const OLECHAR* type_name,
                                     std::span<const ZID> relation_classes);
  [[nodiscard]] HRESULT BuildContentFromQuery(IZObject* object, IZQL* query, IZParameters* parameters,
                                              IZQLItem* item_filter, const OLECHAR* type_name,
                                              std::span<const ZID> relation_classes);
  /// Gives target (a new, empty diagram of the same class) this diagram's workspace, start
  /// object and a clone of its content; *value is target's IZDiagram.
  [[nodiscard]] HRESULT CloneInto(T* target, IZDiagram** value);
  /// The lock bodies: the locking one locks the start object through the content's
  /// workspace; the refusing one writes zeros and fails.
  HRESULT LockBody(LONG depth, LONG* lock_token, LONG* timeout);
  HRESULT UnlockBody(LONG lock_token);
  static HRESULT RefuseLock(LONG* lock_token, LONG* timeout) {
    if (!lock_token || !timeout) return E_INVALIDARG;
    *lock_token = 0;
    *timeout = 0;
    return E_FAIL;
  }
  static HRESULT RefuseUnlock() { return E_FAIL; }

  /// Fires Close; unless a listener vetoes, lets go of the root, the start object and the
  /// workspace, and of the content unless keep_content is set.
  HRESULT CloseBody(bool keep_content);
  [[nodiscard]] HRESULT AdviseContent();
  [[nodiscard]] HRESULT ReleaseContent();
  /// Fires Flush (status by reference, Before FALSE, update_link, the diagram) to the
  /// listeners; whatever they leave in *status is the caller's.
  void FireFlush(LONG* status, bool update_link);
  void FireClose(LONG* status);
  IDispatch* Sender() { return static_cast<IDispatch*>(static_cast<IZDiagram*>(this)); }
  /// Raises "no workspace" and returns it.
  static HRESULT NotBound() { return ZRaise(ZIO_E_NOT_BOUND); }

  [[nodiscard]] HRESULT GetLayoutValue(const char16_t* name, VARIANT_BOOL* value);
  [[nodiscard]] HRESULT PutLayoutValue(const char16_t* name, VARIANT_BOOL value);
  [[nodiscard]] HRESULT LayoutProperties(const char16_t* name, ComPtr<IZObject>* user_object,
                                         ComPtr<IZObjectProperties>* properties, Bstr* property_name);

  ConnectionPoint events_;
  // Exists so that ConnectionPoints() has an array of one pointer to hand out.
  ConnectionPoint* events_point_ = &events_;
  IOEventInterface io_events_;
  // Made on the first advise and reused for each later content. It holds a way back to this
  // diagram, which is why the destructor detaches it before anything else.
  ComPtr<IOEventSink> sink_;
  // The connection of sink_ to the present content_; 0 when there is none. It must change together
  // with content_, as a cookie means nothing to another source.
  DWORD content_cookie_ = 0;
  bool vision_enabled_ = false;
  bool layout_enabled_ = false;
  // Set by ReLoad and used up by the next CreateFromObjectCore that gets as far as naming its
  // read.
  bool reload_pending_ = false;
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZDgmSourcePrivate> content_;
  ComPtr<IZObject> start_object_;
  // Null means "not built yet", not "no root": get_Root builds it again on demand.
  ComPtr<IZDgmObject> root_node_;
};

// ---------------------------------------------------------------------------------------------

template <class T>
void CZDiagramBase<T>::OnIOEvent(DISPID id, const EventArgs& args) {
  LONG* status = args.Status();
  // Acts only on the event sent after the fact (argument 1 is Before) and only while no earlier
  // listener has changed the status. An event without a status pointer is ignored.
  if (!status || args.Flag(1) || *status != zlvEventStatusOK) return;
  // 5 is the content's Close and 6 its Flush.
  if (id == 5) {
    Close();
  } else if (id == 6) {
    // The root goes before the listeners are told, so one that asks for Root while handling Flush
    // gets a newly built node and not the stale one. The content's own status pointer is passed
    // on, so what the diagram's listeners write reaches whoever fired the event.
    root_node_.Reset();
    FireFlush(status, args.Flag(2));
  }
}

template <class T>
void CZDiagramBase<T>::FireFlush(LONG* status, bool update_link) {
  FireFlushEvent(events_, status, update_link, Sender());
}

template <class T>
void CZDiagramBase<T>::FireClose(LONG* status) {
  FireCloseEvent(events_, status, Sender());
}

// Connects the sink to content_ and stores the cookie. It must run once per content, after
// content_ is set; a second call would overwrite the cookie and leave the first connection with no
// way to end it.
template <class T>
HRESULT CZDiagramBase<T>::AdviseContent() {
  if (!content_) return E_UNEXPECTED;
  if (!sink_) {
    HRESULT hr = IOEventSink::Create(&sink_, static_cast<IOEventTarget*>(this));
    if (FAILED(hr)) return hr;
  }
  return AtlAdvise(content_.Get(), static_cast<IDispatch*>(sink_.Get()), DIID__IZIOEvents, &content_cookie_);
}

template <class T>
HRESULT CZDiagramBase<T>::ReleaseContent() {
  // content_ is emptied before the unadvise, so a call that comes back into the diagram meanwhile
  // finds no content. Calling this with nothing to release is harmless and gives S_OK.
  ComPtr<IZDgmSourcePrivate> content = std::move(content_);
  if (!content) return S_OK;
  HRESULT hr = UnadviseIOEvents(content.Get(), std::exchange(content_cookie_, 0));
  // Success codes other than S_OK are folded into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::CreateFromObjectCore(IZObject* object, IZObjects* objects, IZQLItem* item_filter,
                                               const OLECHAR* type_name, bool pass_type_name,
                                               std::span<const ZID> relation_classes) {
  // The name has two uses: the read below gets it in any case, but the content learns it only if
  // pass_type_name is set.
  const OLECHAR* content_name = pass_type_name ? type_name : nullptr;
  // Objects handed in skip the read, so object may be null on this path and reload_pending_ is
  // left as it is.
  if (objects) return BuildContent(object, objects, content_name, relation_classes);
  if (!object) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  std::u16string read_name = type_name ? type_name : u"";
  // A reload reads under a name of its own: "Tree" becomes "Tree_reload". The suffix stays out of
  // content_name, so the content's type name and the layout property names derived from it don't
  // change.
  if (reload_pending_) {
    read_name += u"_reload";
    reload_pending_ = false;
  }
  ZID id{};
  HRESULT hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> read;
  hr = workspace_->ReadDiagram(Bstr(read_name).Get(), id, item_filter, zlvReadConnected, read.Out());
  if (FAILED(hr)) return hr;
  return BuildContent(object, read.Get(), content_name, relation_classes);
}

template <class T>
HRESULT CZDiagramBase<T>::BuildContent(IZObject* object, IZObjects* objects, const OLECHAR* type_name,
                                       std::span<const ZID> relation_classes) {
  if (!objects) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  ComPtr<IZRelations> relations;
  HRESULT hr = objects->QueryInterface(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  // The new source is created before the old content is let go, so a failure up to here leaves the
  // diagram as it was. Once the release below has begun, the old content can't be brought back.
  ComPtr<CZDgmSource> source;
  hr = CZDgmSource::Create(&source);
  if (FAILED(hr)) return hr;
  if (content_) {
    // Assigning over content_ would leave the sink connected to the old source, whose events would
    // still reach this diagram; ReleaseContent ends that connection first.
    root_node_.Reset();
    start_object_.Reset();
    hr = ReleaseContent();
    if (FAILED(hr)) return hr;
  }
  start_object_ = ComPtr<IZObject>(object);
  // content_ is set only after Init succeeds, so a source that is half set up is never visible to
  // the other methods.
  hr = source->Init(workspace_.Get(), relations.Get(), type_name, relation_classes);
  if (FAILED(hr)) return hr;
  content_ = ComPtr<IZDgmSourcePrivate>(static_cast<IZDgmSourcePrivate*>(source.Get()));
  hr = AdviseContent();
  if (FAILED(hr)) return S_OK;
  LONG status = zlvEventStatusOK;
  // Listeners hear Flush once the new content is in place and can rebuild from it. The status is
  // local, so an answer from them does not undo the build.
  FireFlush(&status, false);
  return S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::BuildContentFromQuery(IZObject* object, IZQL* query, IZParameters* parameters,
                                                IZQLItem* item_filter, const OLECHAR* type_name,
                                                std::span<const ZID> relation_classes) {
  if (!query) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  HRESULT hr = S_OK;
  if (item_filter) {
    ComPtr<IZQLItem> item;
    hr = query->get_Item(item.Out());
    if (FAILED(hr)) return hr;
    if (item) {
      Variant filter(static_cast<IUnknown*>(item_filter));
      // The filter is joined with AND to the caller's own query object, not to a copy, so the
      // query stays narrowed after this call.
      hr = item->SplitToLeft(filter, zqlOpAnd);
      if (FAILED(hr)) return hr;
    }
  }
  ComPtr<IZObjects> read;
  hr = workspace_->ReadObjects(query, parameters, zlvReadConnected, read.Out());
  if (FAILED(hr)) return hr;
  return BuildContent(object, read.Get(), type_name, relation_classes);
}

template <class T>
HRESULT CZDiagramBase<T>::CloneInto(T* target, IZDiagram** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!target) return E_INVALIDARG;
  if (!content_) return NotBound();
  ComPtr<IZDgmSourcePrivate> content;
  HRESULT hr = content_->Clone(content.Out());
  if (FAILED(hr)) return hr;
  // The fields are set directly on the target, which must be new: content it already held would be
  // replaced without an unadvise. No root is copied, since the nodes belong to this diagram's
  // content; the target builds its own on demand.
  target->workspace_ = workspace_;
  target->start_object_ = start_object_;
  target->content_ = std::move(content);
  // The clone listens to its own content with its own sink, so Close and Flush of the two diagrams
  // reach their listeners separately.
  hr = target->AdviseContent();
  if (FAILED(hr)) return hr;
  *value = static_cast<IZDiagram*>(target);
  // This reference is the caller's, in addition to the one held by whoever created target.
  target->AddRef();
  return S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::get_Name(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IZDgmObject> root;
  HRESULT hr = static_cast<T*>(this)->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_FAIL;
  Bstr text;
  hr = root->get_Text(text.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> vision;
  ComPtr<IZVision> as_vision;
  // A diagram that does not serve IZVision, or whose vision can't be read, is named by its root
  // text alone; neither case fails the call.
  if (SUCCEEDED(this->QueryInterface(IidOf<IZVision>(), as_vision.OutVoid())) && as_vision &&
      FAILED(as_vision->get_Vision(vision.Out()))) {
    vision.Reset();
  }
  if (!vision) {
    *value = text.Detach();
    return S_OK;
  }
  ComPtr<IZObject> owner;
  // An object without an owner stands for itself, so both names below are then the same.
  if (vision->GetObject(ZMASKEX_OWNER, owner.Out()) != S_OK || !owner) owner = vision;
  Bstr owner_name, vision_name;
  hr = owner->GetName(1, ZDISPNAME_NORMAL, owner_name.Out());
  if (FAILED(hr)) return hr;
  hr = vision->GetName(1, ZDISPNAME_NORMAL, vision_name.Out());
  if (FAILED(hr)) return hr;
  // If the root text already is the owner's name, the vision's name says enough. With owner
  // "Plant" and vision "Plant 2", a root text "Plant" gives "Plant 2", while a root text "Sales"
  // gives "Sales (Plant 2)".
  if (VarBstrCmp(text.Get(), owner_name.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) {
    *value = vision_name.Detach();
    return S_OK;
  }
  std::u16string name = text.Get() ? std::u16string(text.Get(), SysStringLen(text.Get())) : std::u16string();
  name += u" (";
  if (vision_name.Get()) name.append(vision_name.Get(), SysStringLen(vision_name.Get()));
  name += u")";
  *value = Bstr(name).Detach();
  return S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::putref_Vision(IZObject* value) {
  if (!content_) return NotBound();
  // Null clears the vision and needs no root to compare with.
  if (!value) return content_->PutVision(nullptr);
  // Maps a vision to its owner and any object without an owner to itself, so that a vision and the
  // plain object it belongs to compare as equal.
  auto owner_id = [](IZObject* object, ZID* id) {
    ComPtr<IZObject> owner;
    if (object->GetObject(ZMASKEX_OWNER, owner.Out()) != S_OK || !owner) owner = ComPtr<IZObject>(object);
    return owner->GetId(ZMASK_ID, id);
  };
  ZID vision_owner{}, root_owner{};
  HRESULT hr = owner_id(value, &vision_owner);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> root;
  hr = static_cast<T*>(this)->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> user_object;
  hr = root ? root->get_UserObject(user_object.Out()) : E_FAIL;
  if (FAILED(hr)) return hr;
  if (!user_object) return E_FAIL;
  hr = owner_id(user_object.Get(), &root_owner);
  if (FAILED(hr)) return hr;
  // A vision of some other object is ignored, yet the caller gets S_OK; only reading the vision
  // back shows whether it was taken. For example, with a root owned by A, a vision owned by A is
  // set and one owned by B is not.
  if (!InlineIsEqualZID(vision_owner, root_owner)) return S_OK;
  return content_->PutVision(value);
}

template <class T>
HRESULT CZDiagramBase<T>::GetVisionChildren(IZObject* vision, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return NotBound();
  // An explicit vision goes straight to the content; null stands for the root's user object, which
  // needs the root to be built.
  if (vision) return content_->GetVisionChildren(vision, value);
  ComPtr<IZDgmObject> root;
  HRESULT hr = static_cast<T*>(this)->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> user_object;
  hr = root ? root->get_UserObject(user_object.Out()) : E_FAIL;
  if (FAILED(hr)) return hr;
  return content_->GetVisionChildren(user_object.Get(), value);
}

// Shared first half of the layout getters and setters. It finds the root's user object, loads its
// properties and builds the full property name. The outputs are filled one after another, so they
// are usable only if the whole call succeeds.
template <class T>
HRESULT CZDiagramBase<T>::LayoutProperties(const char16_t* name, ComPtr<IZObject>* user_object,
                                           ComPtr<IZObjectProperties>* properties, Bstr* property_name) {
  ComPtr<IZDgmObject> root;
  HRESULT hr = static_cast<T*>(this)->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_FAIL;
  hr = root->get_UserObject(user_object->Out());
  if (FAILED(hr)) return hr;
  if (!*user_object) return E_FAIL;
  // The diagram's read leaves the properties part out: it is read with the first value.
  hr = ReadObjectParts(workspace_.Get(), user_object->Get(), ZMASK_PROPERTIES);
  if (FAILED(hr)) return hr;
  hr = (*user_object)->GetProperties(properties->Out());
  if (FAILED(hr)) return hr;
  if (!*properties) return E_FAIL;
  Bstr open;
  hr = get_Open(open.Out());
  if (FAILED(hr)) return hr;
  // The type name is part of the key, so one object keeps separate settings for each diagram type:
  // "Tree" and "ShowGrid" give "Tree/Layout/ShowGrid".
  std::u16string full = open.Get() ? std::u16string(open.Get(), SysStringLen(open.Get())) : std::u16string();
  full += u"/Layout/";
  full += name;
  *property_name = Bstr(full);
  return S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::GetLayoutValue(const char16_t* name, VARIANT_BOOL* value) {
  if (!layout_enabled_) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  *value = VARIANT_FALSE;
  ComPtr<IZObject> user_object;
  ComPtr<IZObjectProperties> properties;
  Bstr property_name;
  HRESULT hr = LayoutProperties(name, &user_object, &properties, &property_name);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperty> property;
  hr = properties->get_Property(property_name.Get(), property.Out());
  if (FAILED(hr)) return hr;
  if (!property) return E_FAIL;
  Variant stored;
  hr = property->get_Value(&stored);
  if (FAILED(hr)) return hr;
  Variant as_bool;
  // The stored value may have another type, such as the VT_I2 that PutLayoutValue writes. The
  // conversion turns any nonzero number into VARIANT_TRUE (-1), and a value that can't be
  // converted fails the call.
  hr = VariantChangeType(&as_bool, &stored, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *value = as_bool.boolVal;
  return S_OK;
}

template <class T>
HRESULT CZDiagramBase<T>::PutLayoutValue(const char16_t* name, VARIANT_BOOL value) {
  if (!layout_enabled_) return E_UNEXPECTED;
  ComPtr<IZObject> user_object;
  ComPtr<IZObjectProperties> properties;
  Bstr property_name;
  HRESULT hr = LayoutProperties(name, &user_object, &properties, &property_name);
  if (FAILED(hr)) return hr;
  if (!workspace_) return NotBound();
  ComPtr<IZObjectProperty> property;
  hr = properties->CreateProperty(property_name.Get(), property.Out());
  if (FAILED(hr)) return hr;
  if (!property) return E_FAIL;
  Variant stored;
  stored.vt = VT_I2;
  // VARIANT_TRUE is stored as the number -1 and VARIANT_FALSE as 0, which GetLayoutValue converts
  // back to the same values.
  stored.iVal = static_cast<SHORT>(value);
  // A value the property refuses is the put's failure, not a silent success.
  hr = property->put_Value(stored);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  // Changing the property object alone is not enough: the set is handed to the workspace through
  // an update of the same user object.
  hr = workspace_->UpdateObject(user_object.Get(), update.Out());
  if (FAILED(hr)) return hr;
  return update->SetProperties(properties.Get());
}

template <class T>
HRESULT CZDiagramBase<T>::ReLoad() {
  if (!start_object_) return ZIO_E_NOT_BOUND;
  reload_pending_ = true;
  ComPtr<IZObject> vision;
  if (vision_enabled_) {
    // The vision is taken before the creation, because it lives in the content that the creation
    // replaces.
    HRESULT hr = get_Vision(vision.Out());
    if (FAILED(hr)) return hr;
  }
  // This reference is needed: BuildContent resets start_object_ before it stores the object passed
  // in, which could otherwise be destroyed in between.
  ComPtr<IZObject> start = start_object_;
  HRESULT hr = static_cast<T*>(this)->CreateFromObject(start.Get(), nullptr, nullptr);
  // A creation that did not read leaves the flag for the next one; this one is over.
  reload_pending_ = false;
  if (FAILED(hr)) return hr;
  // Goes through the same owner check as a vision set from outside, now against the root of the
  // new content.
  if (vision_enabled_ && vision) return putref_Vision(vision.Get());
  return hr;
}

template <class T>
HRESULT CZDiagramBase<T>::Close() {
  return CloseBody(false);
}

template <class T>
HRESULT CZDiagramBase<T>::CloseBody(bool keep_content) {
  // A diagram without content counts as closed, so closing it again fires no second event.
  if (!content_) return S_OK;
  // A listener may let go of the diagram while it hears Close.
  ComPtr<IUnknown> keep(this->GetControllingUnknown());
  LONG status = zlvEventStatusOK;
  FireClose(&status);
  // A veto leaves everything in place and still returns S_OK, so success does not prove that the
  // diagram has closed.
  if (status != zlvEventStatusOK) return S_OK;
  root_node_.Reset();
  start_object_.Reset();
  workspace_.Reset();
  if (keep_content) return S_OK;
  return ReleaseContent();
}

template <class T>
HRESULT CZDiagramBase<T>::Abort() {
  if (!workspace_) return ZIO_E_NOT_BOUND;
  ComPtr<IUnknown> keep(this->GetControllingUnknown());
  // The result is kept but not acted upon: the root is dropped and Flush is fired even when the
  // abort fails, and the caller then gets the failure.
  HRESULT hr = workspace_->Abort();
  // Roots keep documents that still carry the dropped changes; views rebuild on Flush.
  root_node_.Reset();
  LONG status = zlvEventStatusOK;
  FireFlush(&status, false);
  return hr;
}

template <class T>
HRESULT CZDiagramBase<T>::LockBody(LONG depth, LONG* lock_token, LONG* timeout) {
  if (!content_) return NotBound();
  ComPtr<IZWorkspace> workspace;
  // The lock is asked of the workspace that the content reports, not of workspace_, and UnlockBody
  // does the same, so both go by the same source.
  HRESULT hr = content_->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return NotBound();
  return workspace->ObjectLock(start_object_.Get(), depth, lock_token, timeout);
}

template <class T>
HRESULT CZDiagramBase<T>::UnlockBody(LONG lock_token) {
  if (!content_) return NotBound();
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = content_->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return NotBound();
  return workspace->ObjectUnlock(start_object_.Get(), lock_token);
}

}  // namespace zelvo::zdiagram
