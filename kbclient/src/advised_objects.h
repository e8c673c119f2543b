// The live collection: what a read with zlvReadAdvised returns. It answers IZObjects and
// IZRelations from the collection the server's records were loaded into, listens to its
// workspace's events and keeps itself current after every flush (members added, updated,
// re-sorted, removed), and passes the events that concerned it on to its own listeners.
//
// The workspace holds only a small sink object that points back at the collection, so the
// holder's last release reaches the collection whatever the workspace does with its sinks; the
// collection unadvises and detaches that sink when it closes.
#pragma once

#include <set>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/connection_points.h"

namespace zelvo::zio {

class CZWorkspace;

class CZAdvisedObjects final
    : public ComObject<CZAdvisedObjects, IZObjects, IZRelations, IConnectionPointContainer> {
 public:
  CZAdvisedObjects();
  ~CZAdvisedObjects();

  /// Keeps the workspace, the loaded collection, the query and its parameters (one reference
  /// each; query and parameters may be null) and advises on the workspace's events. tracer
  /// (not counted; it is workspace) takes the collection's trace lines.
  HRESULT Init(IZWorkspace* workspace, CZWorkspace* tracer, IZObjects* inner, IZQL* query,
               IZParameters* parameters);

  std::span<ConnectionPoint* const> ConnectionPoints() { return points_; }

  /// One event of the workspace, as its sink received it.
  void OnEvent(DISPID id, DISPPARAMS* params);

  // IZObjects
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE Exist(IZObject* object, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG mask_id, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE Refresh() override;

  // IZRelations (E_NOINTERFACE when the loaded collection has no relation index)
  HRESULT STDMETHODCALLTYPE GetFirstParent(IZObject* object, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetFirstChild(IZObject* object, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetNextSibling(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetPrevSibling(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetNextPartner(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetPrevPartner(IZObject* relation, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetParents(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetChildren(IZObject* object, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE FindRelation(REFZID class_id, IZObject* parent, IZObject* child,
                                         IZObject** value) override;

 private:
  class Sink;

  /// Whether the event's objects concern the collection, bringing it up to date: members
  /// among them concern it; with a query, objects that match it concern it and (adding) join
  /// it, and members that no longer match leave it (or, removing, matching members leave it).
  /// A query the client cannot test (an operator only the server knows, or parameters the
  /// server's walk fills in) is run on the server once per event instead.
  /// S_OK when concerned, S_FALSE when not.
  HRESULT Match(const LONG* status, IDispatch* objects, bool adding);
  void FollowSort(IDispatch* objects);
  /// Fires Close to the collection's listeners and, unless one of them changed the status (or
  /// at final release), empties the collection and leaves the workspace.
  void Close(bool final_release);
  void PassOn(DISPID id, LONG* status, VARIANT third);
  /// The members' identifiers, read again from the items.
  void ReadMembers();
  void Trace(const std::u16string& line);

  ConnectionPoint events_;
  ConnectionPoint* points_[1];
  bool changed_ = false;
  DWORD cookie_ = 0;
  ComPtr<Sink> sink_;
  ComPtr<IZWorkspace> workspace_;
  CZWorkspace* tracer_ = nullptr;
  ComPtr<IZQL> query_;
  ComPtr<IZParameters> parameters_;
  ComPtr<IZObjects> inner_;
  ComPtr<IZRelations> inner_relations_;
  ComPtr<IZUpdateObjects> inner_edit_;
  /// The identifiers of the items: membership is decided by them, not by the identifiers the
  /// inner collection indexes as someone's parent or child.
  std::set<ZID, ZIdLess> members_;
  /// The parameters carry values of the server's walk: membership is asked of the server.
  bool walked_ = false;
};

}  // namespace zelvo::zio
