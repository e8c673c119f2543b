// The frames: the graphic model behind one view. A frame owns the grid in which the view
// places the diagram's objects, the factory that makes graphic objects, the layers that hold
// them, the set of collapsed diagram objects and, for tree-shaped diagrams, a tree of the
// objects. The view clears it, measures the cells, inserts and adds the objects cell by cell,
// and from then on draws it and hit-tests it by layer.
//
// Four classes share one core: the list frame, the matrix frame (with a column-header and a
// row-header list frame of its own), and the hierarchical and activity frames, whose drawn
// objects are a graphic tree with its connector routing.
#pragma once

#include <array>
#include <vector>

#include "frames/src/graphic_objects.h"
#include "frames/src/graphic_tree.h"
#include "frames/src/grid.h"
#include "interfaces/zctldgm/zframe.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zgraphic {

enum class FrameKind { kList, kMatrix, kHierarchical, kActivity };

/// The state and behaviour of every frame; the COM classes below hand their calls to it.
class FrameCore {
 public:
  explicit FrameCore(FrameKind kind) : kind_(kind) {}
  ~FrameCore();
  FrameCore(const FrameCore&) = delete;
  FrameCore& operator=(const FrameCore&) = delete;

  /// Makes the collapsed set (ZDgmObjects by class identifier), the factory, the grid, the six
  /// collections, then the tree or the two header frames; the first failure is answered.
  HRESULT Construct();
  /// The grid, the collapsed set and the factory answer for the frame.
  HRESULT QueryInner(REFIID riid, void** out);

  // IZFrame.
  HRESULT MeasureCells(HDC dc);
  HRESULT get_Style(LONG* style);
  HRESULT put_Style(LONG style);
  HRESULT get_Selection(IZGraphicObjects** selection);
  HRESULT HitTest(LONG layer, POINT* point, LONG mask, IZGraphicObject** hit);
  HRESULT InsertObject(HDC dc, LONG style, LONG column, LONG row, IZDgmObject* object,
                       VARIANT_BOOL with_icons, LONG flags, IZGraphicObject** created);
  HRESULT CreateObjects(IZGraphicObjects** objects);
  HRESULT GetExtent(SIZE* extent);
  HRESULT get_Layer2(IZGraphicObjects** layer);
  HRESULT Rebuild();
  HRESULT AddDropMark(IZDgmObject* object, IZGraphicObject* from, IZGraphicObject* to, LONG flags);

  // IZGraphicObjects: drawing, clearing and adding are the frame's own; the rest is layer 1's.
  HRESULT Draw(HDC dc, LONG mode);
  HRESULT Clear();
  HRESULT Add(IZGraphicObject* object) { return AddAt(object, 0); }
  HRESULT AddObjects(IZGraphicObjects* other) { return AddObjectsAt(other, 0); }
  IZGraphicObjects* layer1() const { return layer1_.Get(); }

  /// IZGraphicTree's AddChild of a tree frame: the layering of Add, then the tree's AddChild.
  HRESULT AddChild(IZGraphicObject* parent, IZGraphicObject* child);
  /// The tree of a hierarchical or activity frame; null in the others.
  CZGraphicTree* tree() const { return tree_.Get(); }
  /// Whether this is a tree frame whose tree holds the object already.
  bool InTree(IZGraphicObject* object) const;
  /// The header frames of a matrix frame (column, row); null in the others.
  HRESULT Header(size_t which, IZFrame** header);
  /// Layer 4, the drop marks (borrowed). They are made again when it is first used after the
  /// first drawing that follows a Clear.
  IZGraphicObjects* drop_marks() const { return layer4_.Get(); }

 private:
  HRESULT AddAt(IZGraphicObject* object, int depth);
  HRESULT AddObjectsAt(IZGraphicObjects* other, int depth);
  /// Steps 2 to 5 of Add: extent, layer 1 or 2, the linked object into layer 3, the inner
  /// objects of a group. A failure stops the steps and is not reported.
  void AddToLayers(IZGraphicObject* object, int depth);
  HRESULT MeasureMatrix(HDC dc);
  /// The marks of one object of a list: after it (up to next, the next object that takes marks,
  /// or a cell when none) and, for the first, before it.
  void RebuildList(bool first, IZGraphicObject* object, IZDgmObject* dgm, IZGraphicObject* next);
  void RebuildHierarchical(IZGraphicObject* object, IZDgmObject* dgm, bool beside);
  void RebuildActivity(IZGraphicObject* object, IZDgmObject* dgm, bool beside);
  /// A before-mark for a tree object: its own diagram object, or fallback when it has none.
  void MarkBefore(IZGraphicObject* object, IZDgmObject* fallback);
  /// One of the tree's relative queries (GetParent, GetFirstChild, ...).
  using TreeQuery = HRESULT (STDMETHODCALLTYPE IZGraphicTree::*)(IZGraphicObject*, IZGraphicObject**);
  /// The relative of a tree object through one of the tree's queries; null when none.
  ComPtr<IZGraphicObject> Relative(TreeQuery query, IZGraphicObject* object) const;

  FrameKind kind_;
  bool dirty_ = true;
  SIZE extent_{0, 0};
  LONG style_ = 3;
  ComPtr<IZDgmObjects> collapsed_;
  ComPtr<IZGraphicFactory> factory_;
  ComPtr<CZGrid> grid_;
  ComPtr<CZGraphicObjects> layer1_, layer3_, layer4_, layer2_, background_;
  ComPtr<IZGraphicObjects> drawn_;  // the tree's collection in a tree frame
  ComPtr<CZGraphicTree> tree_;
  // Matrix frame: the column header and the row header, each as a frame, as a collection and
  // by its grid.
  std::array<ComPtr<IZFrame>, 2> headers_;
  std::array<ComPtr<IZGraphicObjects>, 2> header_objects_;
  std::array<ComPtr<IZGrid>, 2> header_grids_;
  // The groups whose inner objects Add is adding, outermost first (borrowed).
  std::vector<IZGraphicObjects*> opened_groups_;
};

/// The COM face of a frame: IZFrame and IZGraphicObjects handed to the core, and the grid,
/// the collapsed set and the factory answering QueryInterface for their own interfaces.
template <class T, class... More>
class FrameObject : public ComObject<T, IZFrame, IZGraphicObjects, More...> {
 public:
  HRESULT FinalConstruct() { return core_.Construct(); }
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) { return core_.QueryInner(riid, out); }

  // IZFrame.
  HRESULT STDMETHODCALLTYPE MeasureCells(HDC dc) override { return core_.MeasureCells(dc); }
  HRESULT STDMETHODCALLTYPE get_Style(LONG* style) override { return core_.get_Style(style); }
  HRESULT STDMETHODCALLTYPE put_Style(LONG style) override { return core_.put_Style(style); }
  HRESULT STDMETHODCALLTYPE get_Selection(IZGraphicObjects** selection) override {
    return core_.get_Selection(selection);
  }
  HRESULT STDMETHODCALLTYPE HitTest(LONG layer, POINT* point, LONG mask, IZGraphicObject** hit) override {
    return core_.HitTest(layer, point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE InsertObject(HDC dc, LONG style, LONG column, LONG row, IZDgmObject* object,
                                         VARIANT_BOOL with_icons, LONG flags,
                                         IZGraphicObject** created) override {
    return core_.InsertObject(dc, style, column, row, object, with_icons, flags, created);
  }
  HRESULT STDMETHODCALLTYPE CreateObjects(IZGraphicObjects** objects) override {
    return core_.CreateObjects(objects);
  }
  HRESULT STDMETHODCALLTYPE GetExtent(SIZE* extent) override { return core_.GetExtent(extent); }
  HRESULT STDMETHODCALLTYPE get_Layer2(IZGraphicObjects** layer) override { return core_.get_Layer2(layer); }
  HRESULT STDMETHODCALLTYPE Rebuild() override { return core_.Rebuild(); }
  HRESULT STDMETHODCALLTYPE AddDropMark(IZDgmObject* object, IZGraphicObject* from, IZGraphicObject* to,
                                        LONG flags) override {
    return core_.AddDropMark(object, from, to, flags);
  }

  // IZGraphicObjects.
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override { return core_.Draw(dc, mode); }
  HRESULT STDMETHODCALLTYPE Clear() override { return core_.Clear(); }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override { return core_.layer1()->get_Count(count); }
  HRESULT STDMETHODCALLTYPE Item(LONG index, IZGraphicObject** object) override {
    return core_.layer1()->Item(index, object);
  }
  HRESULT STDMETHODCALLTYPE get_DgmObjects(IZDgmObjects** objects) override {
    return core_.layer1()->get_DgmObjects(objects);
  }
  HRESULT STDMETHODCALLTYPE Add(IZGraphicObject* object) override { return core_.Add(object); }
  HRESULT STDMETHODCALLTYPE AddObjects(IZGraphicObjects* other) override { return core_.AddObjects(other); }
  HRESULT STDMETHODCALLTYPE SelectAll() override { return core_.layer1()->SelectAll(); }
  HRESULT STDMETHODCALLTYPE UnselectAll() override { return core_.layer1()->UnselectAll(); }
  HRESULT STDMETHODCALLTYPE HitTest(POINT* point, LONG mask, IZGraphicObject** hit) override {
    return core_.layer1()->HitTest(point, mask, hit);
  }
  HRESULT STDMETHODCALLTYPE HitTestRect(RECT* rect, LONG mask, IZGraphicObjects** hits) override {
    return core_.layer1()->HitTestRect(rect, mask, hits);
  }

  FrameCore& core() { return core_; }

 protected:
  explicit FrameObject(FrameKind kind) : core_(kind) {}
  FrameCore core_;
};

class CZFrameList final : public FrameObject<CZFrameList> {
 public:
  CZFrameList() : FrameObject(FrameKind::kList) {}
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }
};

class CZFrameMatrix final : public FrameObject<CZFrameMatrix, IZMatrixFrame> {
 public:
  CZFrameMatrix() : FrameObject(FrameKind::kMatrix) {}
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }

  HRESULT STDMETHODCALLTYPE get_ColumnHeader(IZFrame** header) override { return core_.Header(0, header); }
  HRESULT STDMETHODCALLTYPE get_RowHeader(IZFrame** header) override { return core_.Header(1, header); }
};

/// The hierarchical and the activity frame: their drawn objects are a graphic tree, whose
/// queries the frame answers as its own.
class CZFrameTree final : public FrameObject<CZFrameTree, IZGraphicTree> {
 public:
  explicit CZFrameTree(FrameKind kind) : FrameObject(kind) {}
  static HRESULT CreateHierarchical(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out, FrameKind::kHierarchical);
  }
  static HRESULT CreateActivity(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out, FrameKind::kActivity);
  }

  HRESULT STDMETHODCALLTYPE AddChild(IZGraphicObject* parent, IZGraphicObject* child) override {
    return core_.AddChild(parent, child);
  }
  HRESULT STDMETHODCALLTYPE get_Roots(IZGraphicObjects** roots) override {
    return core_.tree()->get_Roots(roots);
  }
  HRESULT STDMETHODCALLTYPE GetParent(IZGraphicObject* object, IZGraphicObject** parent) override {
    return core_.tree()->GetParent(object, parent);
  }
  HRESULT STDMETHODCALLTYPE GetFirstChild(IZGraphicObject* object, IZGraphicObject** child) override {
    return core_.tree()->GetFirstChild(object, child);
  }
  HRESULT STDMETHODCALLTYPE GetLastChild(IZGraphicObject* object, IZGraphicObject** child) override {
    return core_.tree()->GetLastChild(object, child);
  }
  HRESULT STDMETHODCALLTYPE GetNextSibling(IZGraphicObject* object, IZGraphicObject** sibling) override {
    return core_.tree()->GetNextSibling(object, sibling);
  }
  HRESULT STDMETHODCALLTYPE GetPrevSibling(IZGraphicObject* object, IZGraphicObject** sibling) override {
    return core_.tree()->GetPrevSibling(object, sibling);
  }
  HRESULT STDMETHODCALLTYPE GetNext(IZGraphicObject* object, IZGraphicObject** next) override {
    return core_.tree()->GetNext(object, next);
  }
  HRESULT STDMETHODCALLTYPE GetPrevious(IZGraphicObject* object, IZGraphicObject** previous) override {
    return core_.tree()->GetPrevious(object, previous);
  }
};

}  // namespace zelvo::zgraphic
