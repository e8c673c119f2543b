// The clone object of a workspace: copies of objects made relative to a map of clones, and
// the moving of one object's relations onto another. Copies and moves are pending changes of
// the workspace until it is flushed.
#pragma once

#include <map>
#include <set>

#include "interfaces/zio/zclone.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_object.h"

namespace zelvo::zio {

class CZClone final : public ComObject<CZClone, IZClone> {
 public:
  /// workspace is not counted: the workspace holds this object and tells it when it goes.
  static HRESULT Make(IZWorkspace* workspace, ComPtr<CZClone>* out);
  ~CZClone();
  /// Forgets the workspace (it is going away); later copies and merges fail with 0xC0400004.
  void Detach() { workspace_ = nullptr; }

  HRESULT STDMETHODCALLTYPE get_Map(IZObject* object, IZObject** clone) override;
  HRESULT STDMETHODCALLTYPE putref_Map(IZObject* object, IZObject* clone) override;
  HRESULT STDMETHODCALLTYPE ClearMap() override;
  HRESULT STDMETHODCALLTYPE CreateClone(IZObject* object, IZObject** clone) override;
  HRESULT STDMETHODCALLTYPE CreateCloneEx(IZObject* object, IZRelations* dependencies,
                                          IZObject** clone) override;
  HRESULT STDMETHODCALLTYPE CreateClones(IZObjects* objects, IZObjects** clones) override;
  HRESULT STDMETHODCALLTYPE SingleMerge(IZObject* source, IZObject* target, IZObjects** moved) override;
  HRESULT STDMETHODCALLTYPE SingleMergeEx(IZObject* source, IZObject* target, IZRelations* dependencies,
                                          IZObjects** moved) override;
  HRESULT STDMETHODCALLTYPE MultiMerge(IZObjects*, IZObjects*, IZObjects** moved) override;

 private:
  struct IdLess {
    bool operator()(const ZID& a, const ZID& b) const { return memcmp(&a, &b, sizeof(ZID)) < 0; }
  };
  using IdSet = std::set<ZID, IdLess>;

  HRESULT Clone(IZObject* object, int depth, IZObject** clone);
  /// One end of the record: its identifier redirected to the end's clone, made first when
  /// the end has none. S_FALSE when the end has no clone and gets none.
  HRESULT RedirectEnd(IZObject* object, ULONG end, ZID* end_id, int depth);
  HRESULT CloneWithDependencies(IZObject* object, IZRelations* dependencies, IdSet* visited, int depth,
                                IZObject** clone);
  /// Moves the relations in which source is the parent (or the child) to target.
  HRESULT MoveRelations(IZObject* source, IZObject* target, IZRelations* dependencies, bool as_parent,
                        IZUpdateObjects* moved);

  IZWorkspace* workspace_ = nullptr;
  std::map<ZID, ComPtr<IZObject>, IdLess> map_;
  /// The objects whose clone is being made, so a cycle of ends stops.
  IdSet cloning_;
};

}  // namespace zelvo::zio
