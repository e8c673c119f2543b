// CZGraphicTree: the drawn objects of a hierarchical or activity frame. A collection that also
// knows each object's parent, children and siblings, and that draws, before the objects, the
// dotted connector lines between parents and children, routed again at the first drawing after
// the tree was cleared.
#pragma once

#include <unordered_map>

#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zgraphic {

/// How connectors run: from a node's expander to each child (org charts, process and folder
/// hierarchies), or one elbow from a linked object to the last child (activity diagrams).
enum class TreeRouting { kHierarchical, kActivity };

class CZGraphicTree final : public ComObject<CZGraphicTree, IZGraphicTree, IZGraphicObjects> {
 public:
  explicit CZGraphicTree(TreeRouting routing = TreeRouting::kHierarchical) : routing_(routing) {}
  HRESULT FinalConstruct();

  // IZGraphicTree.
  HRESULT STDMETHODCALLTYPE AddChild(IZGraphicObject* parent, IZGraphicObject* child) override;
  HRESULT STDMETHODCALLTYPE get_Roots(IZGraphicObjects** roots) override;
  HRESULT STDMETHODCALLTYPE GetParent(IZGraphicObject* object, IZGraphicObject** parent) override;
  HRESULT STDMETHODCALLTYPE GetFirstChild(IZGraphicObject* object, IZGraphicObject** child) override;
  HRESULT STDMETHODCALLTYPE GetLastChild(IZGraphicObject* object, IZGraphicObject** child) override;
  HRESULT STDMETHODCALLTYPE GetNextSibling(IZGraphicObject* object, IZGraphicObject** sibling) override;
  HRESULT STDMETHODCALLTYPE GetPrevSibling(IZGraphicObject* object, IZGraphicObject** sibling) override;
  HRESULT STDMETHODCALLTYPE GetNext(IZGraphicObject* object, IZGraphicObject** next) override;
  HRESULT STDMETHODCALLTYPE GetPrevious(IZGraphicObject* object, IZGraphicObject** previous) override;

  // IZGraphicObjects.
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, IZGraphicObject** object) override;
  HRESULT STDMETHODCALLTYPE get_DgmObjects(IZDgmObjects** objects) override;
  HRESULT STDMETHODCALLTYPE Add(IZGraphicObject* object) override;
  HRESULT STDMETHODCALLTYPE AddObjects(IZGraphicObjects* other) override;
  HRESULT STDMETHODCALLTYPE SelectAll() override;
  HRESULT STDMETHODCALLTYPE UnselectAll() override;
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override;
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override;

  /// The connector lines the last routing made (borrowed).
  IZGraphicObjects* connectors() const { return connectors_.Get(); }

 private:
  struct Relatives {
    ComPtr<IZGraphicObject> self;  // the map holds the object itself too
    ComPtr<IZGraphicObject> parent, first_child, last_child, next_sibling, prev_sibling;
  };
  using Member = ComPtr<IZGraphicObject> Relatives::*;

  const Relatives* Find(IZGraphicObject* object) const;
  HRESULT Relative(IZGraphicObject* object, Member member, IZGraphicObject** out) const;
  void Route();
  void RouteHierarchical();
  void RouteActivity();
  /// Makes one dotted line through the points in the point list and keeps it.
  void AddConnector();
  void Segment(POINT from, POINT to);

  TreeRouting routing_;
  std::unordered_map<IZGraphicObject*, Relatives> relatives_;
  ComPtr<IZGraphicObjects> all_;
  ComPtr<IZGraphicObjects> roots_;
  ComPtr<IZGraphicObjects> connectors_;
  ComPtr<IZPointList> points_;
  ComPtr<IZGraphicFactory> factory_;
  bool dirty_ = true;
};

}  // namespace zelvo::zgraphic
