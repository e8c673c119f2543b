// The content of a diagram: the objects read for it, its type name and relation classes, its
// visions, and the link between the workspace's events and the diagram. CZDgmSource serves
// every diagram type but ObjectHistory (CZDgmHistorySource, a plain list of records) and
// Search (CZDgmSearchSource, the hits, live when they came from an advised read).
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/shared/zshared.h"
#include "diagrams/src/dgm_source_private.h"
#include "common/shared/zio_events.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/bstr.h"

namespace zelvo::zdiagram {

/// What the three content classes share: the connection point on which the diagram listens,
/// the sink registered on the collections, and the handling of their events.
template <class T>
class DgmSourceBase : public ComObject<T, IZDgmSourcePrivate, IConnectionPointContainer>,
                      public IOEventTarget {
 public:
  DgmSourceBase() : events_(this->GetControllingUnknown(), DIID__IZIOEvents, CookiePolicy::kFirstFree) {}
  std::span<ConnectionPoint* const> ConnectionPoints() { return {&events_point_, 1}; }
  IUnknown* EventOwner() override { return this->GetControllingUnknown(); }

  HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = type_name_.Get() ? SysAllocStringLen(type_name_.Get(), SysStringLen(type_name_.Get())) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return workspace_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE DestroyObject(IZObject* object) override {
    if (!object) return E_INVALIDARG;
    if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
    return workspace_->DestroyObject(object);
  }
  HRESULT STDMETHODCALLTYPE GetClassAttributes(IZObject* object, ULONG_PTR* value) override;

  /// Close and Flush passed on to the diagram, Destroy of the workspace applied to the
  /// objects.
  void OnIOEvent(DISPID id, const EventArgs& args) override;

 protected:
  ~DgmSourceBase() {
    if (sink_) sink_->Detach();
  }
  [[nodiscard]] HRESULT MakeSink() {
    if (sink_) return S_OK;
    return IOEventSink::Create(&sink_, static_cast<IOEventTarget*>(this));
  }
  IDispatch* Sender() { return static_cast<IDispatch*>(sink_.Get()); }
  /// The collection the events apply to.
  virtual IUnknown* EventObjects() = 0;
  /// Called for Update and Flush events after they were passed on.
  virtual void OnChanged(DISPID, const EventArgs&) {}

  ConnectionPoint events_;
  ConnectionPoint* events_point_ = &events_;
  ComPtr<IOEventSink> sink_;
  Bstr type_name_;
  ComPtr<IZWorkspace> workspace_;
  /// GetClassAttributes's answers by class identifier.
  std::map<ZID, ULONG_PTR, ZIdLess> class_attributes_;
};

class CZDgmSource final : public DgmSourceBase<CZDgmSource> {
 public:
  ~CZDgmSource();

  /// Takes the workspace's schema, copies the relation classes and advises on objects when
  /// it is a live collection. type_name may be null.
  [[nodiscard]] HRESULT Init(IZWorkspace* workspace, IZRelations* objects, const OLECHAR* type_name,
                             std::span<const ZID> relation_classes);

  HRESULT STDMETHODCALLTYPE Clone(IZDgmSourcePrivate** value) override;
  HRESULT STDMETHODCALLTYPE InsertObjects(REFZID relation_class, IZObject* parent, IZObjects* objects,
                                          IZObject* position, LONG before, IZObjects** created) override;
  HRESULT STDMETHODCALLTYPE RemoveElement(IZObject* relation, IXMLDOMNode* element) override;
  HRESULT STDMETHODCALLTYPE RestoreElement(IZObject* relation, IXMLDOMNode* element) override;
  HRESULT STDMETHODCALLTYPE DeleteObject(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE RestoreObject(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZObjects* objects, IZObject* position, LONG before) override;
  HRESULT STDMETHODCALLTYPE QueryObjects(REFIID riid, void** value) override;
  HRESULT STDMETHODCALLTYPE GetHiddenLevel(IZObject* object, SHORT* value) override;
  HRESULT STDMETHODCALLTYPE GetHiddenLevelByKey(IZObject* object, BSTR key, SHORT* value) override;
  HRESULT STDMETHODCALLTYPE GetVision(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE PutVision(IZObject* vision) override;
  HRESULT STDMETHODCALLTYPE GetVisionChildren(IZObject* vision, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetParentClasses(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE MakeRelation(REFZID relation_class, IZObject* parent, IZObject* child,
                                         IZObject** value) override;

  /// Whether the vision's document hides key (a document that cannot be read hides nothing).
  bool Hides(IZObject* vision, std::u16string_view key);
  /// Adds a Hide entry for key to the vision's document.
  [[nodiscard]] HRESULT Hide(IZObject* vision, std::u16string_view key);
  /// Removes key's Hide entry from the vision's document.
  [[nodiscard]] HRESULT Unhide(IZObject* vision, std::u16string_view key);
  /// Forgets what the vision documents read so far hide; they are read again when asked.
  void ForgetHideDocuments() { hide_cache_.clear(); }
  /// Shows key in the current vision: unhides it where a vision on the way up hides it, and
  /// hides it in the sibling visions passed on the way.
  [[nodiscard]] HRESULT ShowInCurrentVision(std::u16string_view key);

 private:
  IUnknown* EventObjects() override { return objects_.Get(); }
  void OnChanged(DISPID id, const EventArgs& args) override;

  /// Hears the workspace itself. The objects pass on a Flush only after a change they find
  /// concerns them, which a renamed unit of an organisation chart (the child end of one of its
  /// relations) does not; the content then passes on the workspace's own.
  class WorkspaceListener final : public IOEventTarget {
   public:
    explicit WorkspaceListener(CZDgmSource* owner) : owner_(owner) {}
    void OnIOEvent(DISPID id, const EventArgs& args) override { owner_->OnWorkspaceEvent(id, args); }
    IUnknown* EventOwner() override { return owner_->GetControllingUnknown(); }

   private:
    CZDgmSource* owner_;
  };
  /// Update (after) of an object the diagram shows (a member, or the child end of a relation)
  /// notes a change; the Flush (after) that follows is passed on unless the objects passed on
  /// one already.
  void OnWorkspaceEvent(DISPID id, const EventArgs& args);
  /// Listens to the workspace's events (a failure leaves it without them).
  void ListenToWorkspace();

  [[nodiscard]] HRESULT ChooseRelationClass(IZObject* parent, IZObject* child, ZID* relation_class);
  [[nodiscard]] HRESULT HideInSiblings(IZObject* vision, std::u16string_view key);
  [[nodiscard]] HRESULT ReadVisionRelations();
  [[nodiscard]] HRESULT DeleteWithoutVisions(IZObject* object);
  template <class Ask>
  HRESULT AskSchema(IZObject* object, IZObjects** value, Ask&& ask);
  void DropHideCache(REFZID vision);
  /// The document a change of the vision starts from: the one written before when its change
  /// is still pending, else the vision's content (or a new "Vision" document).
  [[nodiscard]] HRESULT DocumentToChange(IZObject* vision, ComPtr<IXMLDOMDocument2>* document);
  /// The pending document of a vision, when its change has been neither flushed nor aborted.
  IXMLDOMDocument2* PendingDocument(const std::string& vision);
  [[nodiscard]] HRESULT WriteDocument(IZObject* vision, IXMLDOMDocument2* document);

  DWORD vision_cookie_ = 0;
  DWORD objects_cookie_ = 0;
  WorkspaceListener workspace_listener_{this};
  ComPtr<IOEventSink> workspace_sink_;
  DWORD workspace_cookie_ = 0;
  /// An object the diagram shows changed since the last Flush passed on.
  bool shown_changed_ = false;
  std::vector<ZID> relation_classes_;
  ComPtr<IZSchema> schema_;
  ComPtr<IZRelations> objects_;
  ComPtr<IZObject> base_vision_;
  ComPtr<IZObject> current_vision_;
  ComPtr<IZRelations> vision_relations_;
  /// The folded keys each vision's document names, read once until the content writes that
  /// vision or an Update or Flush reaches it. Keyed by the vision's identifier bytes.
  struct HideKeys {
    std::unordered_set<std::u16string> keys;
    /// Whether any key is in the braced form (only then is the braced form looked up).
    bool braced = false;
  };
  /// A key as the walk looks it up: folded once, its braced form made when first needed.
  struct KeyForms {
    std::u16string folded;
    std::u16string braced;
    bool braced_made = false;
  };
  bool HidesKey(IZObject* vision, REFZID vision_id, KeyForms* key);
  static bool Contains(const HideKeys& keys, KeyForms* key);
  static void Collect(IXMLDOMDocument2* document, HideKeys* keys);
  std::map<std::string, std::shared_ptr<const HideKeys>> hide_cache_;
  /// Vision documents written through the workspace and not yet flushed, with the update
  /// object that holds each: a second change of the same vision before the flush builds on the
  /// first instead of on the object's older content.
  struct PendingWrite {
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IZPersistObject> update;
  };
  std::map<std::string, PendingWrite> pending_documents_;
  /// A relation of relation_class from parent to child that this content made (InsertObjects,
  /// MakeRelation) and the workspace has neither flushed nor aborted; null when there is none.
  /// Until the flush the relation is not among the diagram's objects, so a second insertion of
  /// the same object would otherwise make another one.
  ComPtr<IZObject> UnflushedRelation(REFZID relation_class, REFZID parent, REFZID child);
  /// The unflushed relation of record's class, parent and child, else a new one made from
  /// record (Mask, Class, Parent and Child set) and remembered.
  [[nodiscard]] HRESULT MakeRelationFrom(PZPERSIST record, ComPtr<IZObject>* relation);
  struct MadeRelation {
    ZID relation_class;
    ZID parent;
    ZID child;
    ComPtr<IZObject> relation;
    ComPtr<IZPersistObject> update;
  };
  std::vector<MadeRelation> made_relations_;
};

/// The content of the ObjectHistory (never advised) and Search (advised on live hits)
/// diagrams: a list of objects without relation classes or visions.
template <bool kAdvised>
class CZDgmListSource final : public DgmSourceBase<CZDgmListSource<kAdvised>> {
 public:
  ~CZDgmListSource();
  [[nodiscard]] HRESULT Init(IZWorkspace* workspace, IZObjects* objects, const OLECHAR* type_name);

  HRESULT STDMETHODCALLTYPE Clone(IZDgmSourcePrivate** value) override;
  HRESULT STDMETHODCALLTYPE InsertObjects(REFZID, IZObject*, IZObjects*, IZObject*, LONG,
                                          IZObjects**) override {
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE RemoveElement(IZObject*, IXMLDOMNode*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE RestoreElement(IZObject*, IXMLDOMNode*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE DeleteObject(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE RestoreObject(IZObject* object) override;
  HRESULT STDMETHODCALLTYPE SortObjects(IZObjects*, IZObject*, LONG) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE QueryObjects(REFIID riid, void** value) override;
  HRESULT STDMETHODCALLTYPE GetHiddenLevel(IZObject* object, SHORT* value) override;
  HRESULT STDMETHODCALLTYPE GetHiddenLevelByKey(IZObject* object, BSTR, SHORT* value) override {
    return GetHiddenLevel(object, value);
  }
  HRESULT STDMETHODCALLTYPE GetVision(IZObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PutVision(IZObject*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetVisionChildren(IZObject*, IZObjects**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetChildClasses(IZObject*, IZObjects**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetParentClasses(IZObject*, IZObjects**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObject*, IZObjects**) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE MakeRelation(REFZID, IZObject*, IZObject*, IZObject** value) override {
    if (value) *value = nullptr;
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  IUnknown* EventObjects() override { return objects_.Get(); }

  DWORD cookie_ = 0;
  ComPtr<IZObjects> objects_;
};

using CZDgmHistorySource = CZDgmListSource<false>;
using CZDgmSearchSource = CZDgmListSource<true>;

}  // namespace zelvo::zdiagram
