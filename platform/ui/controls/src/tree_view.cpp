// The tree view over a QTreeView and a model of the control's own items. Selection (the caret),
// expansion and check boxes are item state the control keeps; Qt shows them. Mouse and keys are
// the control's own, so that notifications come in the platform's order.
#include "platform/ui/tree_view.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QPainter>
#include <QTreeView>
#include <cstring>
#include <memory>

#include "platform/ui/controls/src/common_internal.h"
#include "platform/ui/dialogs.h"

namespace zelvo::ui {
namespace {

// TVM_INSERTITEMW fails once this many items, 4,194,304, exist. Freed slots are used again before
// new ones are added, so slots_ never holds more than this plus the reserved slot 0. Slot numbers
// thus fit easily in the low 32 bits of a handle and stay far below the low half of TVI_ROOT,
// 0xFFFF0000.
constexpr size_t kMaxItems = 1 << 22;
// Compared with Depth, which counts the hidden root too: an item at the top level has depth 2. A
// parent of depth 9999 still takes a child, one of depth 10000 does not.
constexpr int kMaxDepth = 10000;

// One item. The slot table of TreeView owns it; parent and children are plain pointers between
// nodes, and Qt's model indexes carry the node's address as well, so a node must not move while it
// exists. The selected, expanded and check box states are all bits of state.
struct TreeNode {
  HTREEITEM handle = nullptr;
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> children;
  // Kept equal to the position in parent->children by TreeModel::Renumber. IndexOf and the sibling
  // walks rely on it, so children must not be changed without renumbering.
  int row = 0;  // place among the parent's children
  std::u16string text;
  int image = 0;
  int selected_image = 0;
  int children_flag = 0;  // TVIF_CHILDREN: 1 shows a button before children exist
  LPARAM param = 0;
  UINT state = 0;
};

// Shows the TreeNode structure to Qt without owning or copying it. The internal pointer of an
// index is the node itself, and the hidden root corresponds to the invalid index, as Qt expects.
// Changes to the structure go through Insert, Remove and Reorder, which wrap them in the signals
// that keep the view's own records in step.
class TreeModel final : public QAbstractItemModel {
 public:
  // Hands the raw state bits to the delegate, which needs TVIS_SELECTED because Qt's selection
  // model is not used.
  static constexpr int kStateRole = Qt::UserRole + 1;

  explicit TreeModel(TreeNode* root) : root_(root) {}

  QModelIndex IndexOf(const TreeNode* node) const {
    // The root has no index of its own. An invalid index here makes top-level items report an
    // invalid parent, which is how Qt recognises them.
    if (!node || node == root_) return {};
    return createIndex(node->row, 0, const_cast<TreeNode*>(node));
  }
  static TreeNode* NodeOf(const QModelIndex& index) {
    return static_cast<TreeNode*>(index.internalPointer());
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    const TreeNode* node = parent.isValid() ? NodeOf(parent) : root_;
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
    // The row comes from the caller and the pointer from the children list, so both agree with
    // what IndexOf gives for the same node as long as row is up to date.
    return createIndex(row, 0, node->children[row]);
  }
  QModelIndex parent(const QModelIndex& index) const override {
    if (!index.isValid()) return {};
    return IndexOf(NodeOf(index)->parent);
  }
  int rowCount(const QModelIndex& parent) const override {
    const TreeNode* node = parent.isValid() ? NodeOf(parent) : root_;
    return static_cast<int>(node->children.size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  bool hasChildren(const QModelIndex& parent) const override {
    const TreeNode* node = parent.isValid() ? NodeOf(parent) : root_;
    // A count of 1 in children_flag gives an item a button while it is still empty, so that the
    // parent window can fill it when it is told of the expansion.
    return !node->children.empty() || node->children_flag == 1;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TreeNode* node = NodeOf(index);
    switch (role) {
      case Qt::DisplayRole:
        return ToQt(node->text);
      case Qt::DecorationRole:
        return ImageListPixmap(images, (node->state & TVIS_SELECTED) ? node->selected_image : node->image);
      case Qt::CheckStateRole:
        if (!checkboxes) return {};
        // The state image index is in bits 12 to 15: 0x1000 gives 1, unchecked, and 0x2000 gives
        // 2, checked. An index other than 2 is shown as unchecked.
        return ((node->state & TVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
      case Qt::FontRole:
        if (node->state & TVIS_BOLD) {
          QFont bold;
          bold.setBold(true);
          return bold;
        }
        return {};
      case kStateRole:
        return node->state;
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex&) const override {
    // Items are not marked selectable, because the caret is a state bit and Qt must not select on
    // its own.
    return Qt::ItemIsEnabled | (checkboxes ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
  }

  // The caller gives a position from 0 to the number of children. Rows are renumbered before
  // endInsertRows, since the view asks for indexes as soon as that signal arrives.
  void Insert(TreeNode* parent, int at, TreeNode* node) {
    beginInsertRows(IndexOf(parent), at, at);
    parent->children.insert(parent->children.begin() + at, node);
    node->parent = parent;
    Renumber(parent, at);
    endInsertRows();
  }
  // Takes the node, with its whole subtree, out of the parent's list but does not free it. Delete
  // frees the nodes afterwards, when Qt has dropped its indexes to them.
  void Remove(TreeNode* node) {
    TreeNode* parent = node->parent;
    beginRemoveRows(IndexOf(parent), node->row, node->row);
    parent->children.erase(parent->children.begin() + node->row);
    Renumber(parent, node->row);
    endRemoveRows();
  }
  // Puts the same children in a new order; the list must contain exactly the present ones. Qt
  // keeps expansion and other records by persistent index, so each old index is mapped to the new
  // one. With A, B, C becoming C, A, B, the index of A goes from row 0 to row 1 and its expansion
  // stays with it.
  void Reorder(TreeNode* parent, std::vector<TreeNode*> children) {
    emit layoutAboutToBeChanged({IndexOf(parent)});
    QModelIndexList before;
    for (TreeNode* child : parent->children) before.push_back(IndexOf(child));
    parent->children = std::move(children);
    Renumber(parent, 0);
    QModelIndexList after;
    // The old indexes still carry the node pointers, and Renumber has already run, so IndexOf
    // returns the new rows here.
    for (const QModelIndex& old : before) after.push_back(IndexOf(NodeOf(old)));
    changePersistentIndexList(before, after);
    emit layoutChanged({IndexOf(parent)});
  }
  void Changed(const TreeNode* node) {
    QModelIndex index = IndexOf(node);
    if (index.isValid()) emit dataChanged(index, index);
  }
  // A model reset makes QTreeView forget which items are expanded. The caller has to restore that
  // from the state bits, as WM_STYLECHANGED does with SyncExpansion.
  void AllChanged() {
    beginResetModel();
    endResetModel();
  }

  // Borrowed: TVM_SETIMAGELIST gives the previous list back to its caller and does not destroy it.
  HIMAGELIST images = nullptr;
  bool checkboxes = false;

 private:
  // Starts at the first row that can have moved, so adding or removing at the end costs almost
  // nothing.
  static void Renumber(TreeNode* parent, int from) {
    for (int i = from; i < static_cast<int>(parent->children.size()); ++i) parent->children[i]->row = i;
  }
  TreeNode* root_;
};

using QtTree = OptionView<QTreeView>;

// The Qt tree with the platform's lines (TVS_HASLINES): dotted lines in the grey text colour
// from each item to its parent's column and down to its next sibling, drawn under the buttons.
class LinedTree final : public QtTree {
 public:
  LinedTree(HWND handle, QWidget* parent) : QtTree(parent), handle_(handle) {}

 protected:
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override {
    // The style is read from the window at each paint, so a change of TVS_HASLINES needs no copy
    // here. The base class paints second, which puts the buttons over the lines.
    if (GetWindowLongPtrW(handle_, GWL_STYLE) & TVS_HASLINES) DrawLines(painter, rect, index);
    QtTree::drawBranches(painter, rect, index);
  }

 private:
  // The rectangle is the indentation area left of the item, one column of indentation() pixels for
  // each level. With a step of 20 and a width of 60, the item's own column is 60 / 20 - 1 = 2, its
  // vertical line is at 2 * 20 + 10 = 50 and the horizontal one runs from 50 to 58, all counted
  // from the left edge.
  void DrawLines(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    const int step = indentation();
    if (step <= 0) return;
    const COLORREF c = GetSysColor(COLOR_GRAYTEXT);
    const QColor colour(GetRValue(c), GetGValue(c), GetBValue(c));
    // One pixel in two, on even screen pixels so that the lines of neighbouring rows meet.
    auto vertical = [&](int x, int from, int to) {
      // The start is moved by one when x + y is odd. For x = 50 and from = 7 the sum is 57, so the
      // dots begin at 8. Each row thus continues the pattern of the one above, whatever its top
      // is.
      for (int y = from + ((from + x) & 1); y <= to; y += 2) painter->fillRect(QRect(x, y, 1, 1), colour);
    };
    auto horizontal = [&](int from, int to, int y) {
      for (int x = from + ((from + y) & 1); x <= to; x += 2) painter->fillRect(QRect(x, y, 1, 1), colour);
    };
    const int middle = rect.top() + rect.height() / 2;
    int column = rect.width() / step - 1;  // the item's own column, next to it
    // A top-level item has no indentation area when the root is not decorated: a width of 0 gives
    // column -1 and there is nothing to draw.
    if (column < 0) return;
    int x = rect.left() + column * step + step / 2;
    const bool has_next = index.sibling(index.row() + 1, 0).isValid();
    // Nothing lies above the first top-level item, so its line begins at the middle of the row.
    // Likewise an item without a next sibling ends its line at the middle, which makes the corner.
    const bool first_root = !index.parent().isValid() && index.row() == 0;
    vertical(x, first_root ? middle : rect.top(), has_next ? rect.bottom() : middle);
    horizontal(x, rect.left() + (column + 1) * step - 2, middle);
    // The columns of the ancestors carry on down while they have siblings below.
    for (QModelIndex up = index.parent(); up.isValid() && --column >= 0; up = up.parent()) {
      if (up.sibling(up.row() + 1, 0).isValid())
        vertical(rect.left() + column * step + step / 2, rect.top(), rect.bottom());
    }
  }

  HWND handle_;
};

// The control behind the tree view messages. Handle turns each message into work on TreeNodes;
// handles from outside go through Find, and changes reach Qt through model_ and setExpanded.
// Notifications call into the parent window, which may delete items or destroy the control during
// the call. Code after Notify therefore compares ControlOf with this before it touches a member,
// and looks items up again by handle.
class TreeView final : public ItemViewControl {
 public:
  // The control's widget holds the Qt tree in its client area and draws the edges around it.
  TreeView(Window* window, QWidget* parent)
      : ItemViewControl(window->handle, new QWidget(parent)),
        tree_(new LinedTree(window->handle, widget())),
        model_(&root_) {
    style_ = window->style;
    // Set before the view gets the model, so the first layout already leaves room for the boxes.
    model_.checkboxes = (style_ & TVS_CHECKBOXES) != 0;
    HWND handle = window->handle;
    QtTree* view = Tree();
    widget()->setFocusProxy(view);
    // The lambdas capture the window handle and ask for style and focus when they are called, so
    // they follow later changes. The selection is shown while the control has the focus, or at any
    // time with TVS_SHOWSELALWAYS.
    auto shows_selection = [handle](const QModelIndex&) {
      return (GetWindowLongPtrW(handle, GWL_STYLE) & TVS_SHOWSELALWAYS) || GetFocus() == handle;
    };
    auto focus_rect = [handle](const QModelIndex& index) {
      return GetFocus() == handle && (index.data(TreeModel::kStateRole).toUInt() & TVIS_SELECTED);
    };
    auto active = [handle] { return GetFocus() == handle; };
    view->setItemDelegate(
        new StateDelegate(view, TreeModel::kStateRole, TVIS_SELECTED, shows_selection, focus_rect, active));
    view->setModel(&model_);
    view->setHeaderHidden(true);
    // Qt's own selection, editing and expansion by the user are turned off from here on. Otherwise
    // they would change the view without the state bits and without notifications; MouseDown and
    // KeyDown do this work instead. setExpanded still works from code.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setItemsExpandable(false);
    view->setExpandsOnDoubleClick(false);
    // One height for all rows also lets TVM_GETVISIBLECOUNT measure row 0 and use it for the rest.
    view->setUniformRowHeights(true);
    view->setRootIsDecorated((style_ & TVS_LINESATROOT) && (style_ & (TVS_HASBUTTONS | TVS_HASLINES)));
    view->setFrameShape(QFrame::NoFrame);
    // Slot 0 stays empty, so a null handle never finds an item. generations_ begins with one
    // element to match.
    slots_.push_back(nullptr);  // handles start at 1
  }

  ~TreeView() override { model_.images = nullptr; }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override {
    LRESULT taken = 0;
    // Input is offered to the base class first; a message it takes does not reach the switch
    // below.
    if (TakeInput(message, wparam, lparam, &taken)) return taken;
    switch (message) {
      case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(Insert(reinterpret_cast<const TVINSERTSTRUCTW*>(lparam)));
      case TVM_DELETEITEM: {
        auto item = reinterpret_cast<HTREEITEM>(lparam);
        // Null and TVI_ROOT both stand for the whole tree. Items go from the last to the first, so
        // no remaining siblings have to be renumbered.
        if (!item || item == TVI_ROOT) {
          while (!root_.children.empty()) Delete(root_.children.back());
          return TRUE;
        }
        TreeNode* node = Find(item);
        if (!node) return FALSE;
        Delete(node);
        return TRUE;
      }
      case TVM_EXPAND:
        return Expand(Find(reinterpret_cast<HTREEITEM>(lparam)), wparam, /*by_user=*/false);
      case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(HandleOf(Next(reinterpret_cast<HTREEITEM>(lparam), wparam)));
      case TVM_SELECTITEM: {
        auto item = reinterpret_cast<HTREEITEM>(lparam);
        TreeNode* node = Find(item);
        // A handle that is given but unknown is an error, while a null one is a valid request: it
        // clears the caret or the drop highlight.
        if (item && !node) return FALSE;
        if (wparam == TVGN_CARET) return Select(node, TVC_UNKNOWN);
        if (wparam == TVGN_DROPHILITE) {
          SetDropHighlight(node);
          return TRUE;
        }
        if (wparam == TVGN_FIRSTVISIBLE && node) {
          Tree()->scrollTo(model_.IndexOf(node), QAbstractItemView::PositionAtTop);
          return TRUE;
        }
        return FALSE;
      }
      case TVM_GETITEMW:
        return GetItem(reinterpret_cast<TVITEMW*>(lparam));
      case TVM_SETITEMW:
        return SetItem(reinterpret_cast<const TVITEMW*>(lparam));
      case TVM_GETITEMSTATE: {
        TreeNode* node = Find(reinterpret_cast<HTREEITEM>(wparam));
        return node ? static_cast<LRESULT>(node->state & static_cast<UINT>(lparam)) : 0;
      }
      case TVM_GETCOUNT:
        return static_cast<LRESULT>(count_);
      case TVM_SETIMAGELIST: {
        // Only the normal image list is kept; a request to set another kind changes nothing and
        // returns null.
        if (wparam != TVSIL_NORMAL) return reinterpret_cast<LRESULT>(nullptr);
        HIMAGELIST previous = model_.images;
        model_.images = reinterpret_cast<HIMAGELIST>(lparam);
        // Without an image list the icon size goes back to 16 by 16.
        int cx = 16, cy = 16;
        if (model_.images) ImageList_GetIconSize(model_.images, &cx, &cy);
        Tree()->setIconSize(QSize(cx, cy));
        Tree()->viewport()->update();
        return reinterpret_cast<LRESULT>(previous);
      }
      case TVM_GETIMAGELIST:
        return wparam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(model_.images) : 0;
      case TVM_GETINDENT:
        return Tree()->indentation();
      case TVM_SETINDENT:
        // The indentation is kept from 0 to 255 pixels. DrawLines divides by it and returns early
        // at 0.
        Tree()->setIndentation(std::clamp(static_cast<int>(wparam), 0, 255));
        return 0;
      case TVM_GETVISIBLECOUNT: {
        // In an empty tree Qt gives -1 for row 0, and the answer is 0. The division counts whole
        // rows: a viewport of 200 pixels with rows of 18 gives 11.
        int row = Tree()->sizeHintForRow(0);
        return row > 0 ? Tree()->viewport()->height() / row : 0;
      }
      case TVM_ENSUREVISIBLE: {
        TreeNode* node = Find(reinterpret_cast<HTREEITEM>(lparam));
        if (!node) return FALSE;
        for (TreeNode* up = node->parent; up && up != &root_; up = up->parent)
          if (!(up->state & TVIS_EXPANDED)) Expand(up, TVE_EXPAND, false);
        Tree()->scrollTo(model_.IndexOf(node));
        return TRUE;
      }
      case TVM_GETITEMRECT:
        return ItemRect(wparam != 0, reinterpret_cast<RECT*>(lparam));
      case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lparam);
        if (!info) return 0;
        TreeNode* node = HitTest(info->pt.x, info->pt.y, &info->flags);
        info->hItem = HandleOf(node);
        return reinterpret_cast<LRESULT>(info->hItem);
      }
      case TVM_SORTCHILDREN:
      case TVM_SORTCHILDRENCB:
        return Sort(message, wparam, lparam);
      case WM_STYLECHANGED: {
        const bool had_boxes = (style_ & TVS_CHECKBOXES) != 0;
        // style_ still has the old value until here, and the comparison with the new one shows
        // whether check boxes have just been turned on.
        style_ = static_cast<DWORD>(GetWindowLongPtrW(handle(), GWL_STYLE));
        model_.checkboxes = (style_ & TVS_CHECKBOXES) != 0;
        // Check boxes turned on show every item without a state image unchecked.
        if (model_.checkboxes && !had_boxes) UncheckedWhereNoImage();
        model_.AllChanged();
        // Has to follow AllChanged, whose reset closed every item in the view; the TVIS_EXPANDED
        // bits still say which ones were open.
        SyncExpansion(&root_);
        *handled = false;
        return 0;
      }
      case WM_CREATE:
      case WM_SIZE:
        Tree()->setGeometry(ClientArea());
        *handled = false;
        return 0;
      case WM_DESTROY:
        // The items are deleted one by one, with their notifications, while the parent window
        // still exists to receive them.
        if (IsWindow(GetParent(handle())))
          while (!root_.children.empty()) Delete(root_.children.back());
        *handled = false;
        return 0;
    }
    *handled = false;
    return 0;
  }

  void Repaint() override { Tree()->viewport()->update(); }

 private:
  QtTree* Tree() const { return tree_; }

  // -------------------------------------------------------------------------------------------
  // Handles.

  static HTREEITEM HandleOf(const TreeNode* node) { return node ? node->handle : nullptr; }

  // Returns null for a null, stale or made-up handle. The low 32 bits pick the slot and the
  // complete handle is then compared, so a handle whose item was deleted does not match the next
  // item in the same slot. Constants such as TVI_ROOT are beyond the end of slots_ and fail as
  // well; callers that accept them test for them first.
  TreeNode* Find(HTREEITEM item) const {
    auto value = reinterpret_cast<uintptr_t>(item);
    size_t slot = value & 0xFFFFFFFFu;
    if (slot == 0 || slot >= slots_.size() || !slots_[slot]) return nullptr;
    return slots_[slot]->handle == item ? slots_[slot].get() : nullptr;
  }

  // A new slot begins at generation 1 and each use adds one. Slot 5 in its second use gives the
  // handle 0x200000005; after that item is freed, the next in slot 5 gets 0x300000005, and the old
  // handle no longer finds anything. The caller must put the node into the model, as its parent is
  // still null.
  TreeNode* NewNode() {
    size_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = slots_.size();
      slots_.emplace_back();
      // Kept as long as slots_, since both are indexed by the same slot number. The counter of a
      // freed slot is left alone, which is what makes the next handle differ.
      generations_.resize(slots_.size(), 0);
    }
    generations_[slot]++;
    slots_[slot] = std::make_unique<TreeNode>();
    slots_[slot]->handle =
        reinterpret_cast<HTREEITEM>((static_cast<uintptr_t>(generations_[slot] & 0x7FFF) << 32) | slot);
    ++count_;
    return slots_[slot].get();
  }

  // The node must already be out of its parent's children, and caret_ and drop_ must not point to
  // it, because the memory goes at once. The slot is ready for the next NewNode.
  void FreeNode(TreeNode* node) {
    size_t slot = reinterpret_cast<uintptr_t>(node->handle) & 0xFFFFFFFFu;
    slots_[slot].reset();
    free_.push_back(slot);
    --count_;
  }

  // -------------------------------------------------------------------------------------------
  // Items.

  HTREEITEM Insert(const TVINSERTSTRUCTW* insert) {
    // All reasons to refuse are tested before NewNode, so a failed insertion leaves no node
    // behind.
    if (!insert || count_ >= kMaxItems) return nullptr;
    TreeNode* parent = &root_;
    if (insert->hParent && insert->hParent != TVI_ROOT) {
      parent = Find(insert->hParent);
      if (!parent) return nullptr;
      if (Depth(parent) >= kMaxDepth) return nullptr;
    }
    const TVITEMW& item = insert->item;
    // The text callback value is a marker and not an address, so it must be recognised before the
    // pointer is read. Such an item gets an empty text.
    std::u16string text = (item.mask & TVIF_TEXT) && item.pszText && item.pszText != LPSTR_TEXTCALLBACK_TREE
                              ? std::u16string(item.pszText)
                              : std::u16string();
    int count = static_cast<int>(parent->children.size());
    int at = count;
    HTREEITEM after = insert->hInsertAfter;
    if (after == TVI_FIRST) {
      at = 0;
    } else if (after == TVI_SORT) {
      QString key = ToQt(text);
      at = 0;
      // Goes past equal texts too, so a new item follows those that compare the same. With "apple"
      // and "Pear" present, "pear" is compared without case and lands at position 2.
      while (at < count && QString::compare(ToQt(parent->children[at]->text), key, Qt::CaseInsensitive) <= 0)
        ++at;
    } else if (after && after != TVI_LAST) {
      TreeNode* sibling = Find(after);
      // If the item to follow is unknown or has another parent, the position stays at the end.
      if (sibling && sibling->parent == parent) at = sibling->row + 1;
    }
    TreeNode* node = NewNode();
    node->text = std::move(text);
    if (item.mask & TVIF_IMAGE) node->image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) node->selected_image = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) node->param = item.lParam;
    if (item.mask & TVIF_CHILDREN) node->children_flag = item.cChildren;
    // Bits count only where stateMask names them. TVIS_SELECTED is dropped because the caret is
    // moved by Select, and TVIS_EXPANDED is dealt with below once the item is in the tree.
    if (item.mask & TVIF_STATE) node->state = item.state & item.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
    if ((style_ & TVS_CHECKBOXES) && !(node->state & TVIS_STATEIMAGEMASK))
      node->state |= INDEXTOSTATEIMAGEMASK(1);
    model_.Insert(parent, at, node);
    // The parent may have carried the expanded bit since before it had children, for example from
    // its own insertion. Qt is told again now that there is a row to show.
    if (parent != &root_ && (parent->state & TVIS_EXPANDED))
      Tree()->setExpanded(model_.IndexOf(parent), true);
    if ((item.mask & TVIF_STATE) && (item.stateMask & TVIS_EXPANDED) && (item.state & TVIS_EXPANDED))
      node->state |= TVIS_EXPANDED;
    return node->handle;
  }

  // Counts the node and its ancestors up to the hidden root. It stops at kMaxDepth + 1, which is
  // enough for the comparison in Insert.
  static int Depth(const TreeNode* node) {
    int depth = 0;
    for (; node && depth <= kMaxDepth; node = node->parent) ++depth;
    return depth;
  }

  /// Names every item of the subtree to the parent (children first), then takes it away.
  void Delete(TreeNode* node) {
    // Works in two passes, first telling the parent of each item and then freeing them. Handles
    // are collected instead of pointers because the parent can delete items while it is being
    // told; those are skipped when Find no longer knows them. For A with children B and C, the
    // order is B, C, A.
    HWND self = handle();
    std::vector<HTREEITEM> order;
    CollectPostOrder(node, &order);
    for (HTREEITEM item : order) {
      TreeNode* going = Find(item);
      if (!going) continue;
      NMTREEVIEWW notice{};
      notice.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
      notice.itemOld.hItem = going->handle;
      notice.itemOld.lParam = going->param;
      Notify(&notice.hdr, TVN_DELETEITEM);
      // The parent may destroy the control in its answer. No member may be read after that, which
      // is why the window handle was saved in a local.
      if (ControlOf(self) != this) return;
    }
    if (!Find(order.back())) return;  // the parent deleted it meanwhile
    // The item asked for is last in the order, and taking it out of the model detaches its whole
    // subtree. Qt must let go of the rows before the memory is freed below.
    model_.Remove(node);
    for (HTREEITEM item : order) {
      TreeNode* going = Find(item);
      if (!going) continue;
      // caret_ and drop_ are plain pointers and would dangle. pressed_ needs no such care, being a
      // handle that Find simply rejects later.
      if (going == caret_) caret_ = nullptr;
      if (going == drop_) drop_ = nullptr;
      FreeNode(going);
    }
  }

  static void CollectPostOrder(TreeNode* node, std::vector<HTREEITEM>* order) {
    // An explicit stack: a deep tree does not use the call stack.
    std::vector<std::pair<TreeNode*, size_t>> stack{{node, 0}};
    while (!stack.empty()) {
      auto& [current, next] = stack.back();
      if (next < current->children.size()) {
        // The position is advanced before the push, because emplace_back may move the stack's
        // storage and leave current and next dangling.
        TreeNode* child = current->children[next++];
        stack.emplace_back(child, 0);
      } else {
        order->push_back(current->handle);
        stack.pop_back();
      }
    }
  }

  // The first switch answers relations that need no item or accept a null one; those in the second
  // need a valid item. A null result means that there is no such item.
  TreeNode* Next(HTREEITEM item, WPARAM relation) {
    TreeNode* node = Find(item);
    switch (relation) {
      case TVGN_ROOT:
        return root_.children.empty() ? nullptr : root_.children.front();
      case TVGN_CARET:
        return caret_;
      case TVGN_DROPHILITE:
        return drop_;
      case TVGN_CHILD: {
        // Null and TVI_ROOT ask for the first top-level item, while an unknown handle leaves the
        // parent null and finds nothing.
        TreeNode* parent = item == nullptr || item == TVI_ROOT ? &root_ : node;
        return parent && !parent->children.empty() ? parent->children.front() : nullptr;
      }
      case TVGN_FIRSTVISIBLE: {
        // Tests a point two pixels inside the viewport, so the answer follows the scroll position.
        QModelIndex top = Tree()->indexAt(QPoint(2, 2));
        return top.isValid() ? TreeModel::NodeOf(top) : nullptr;
      }
      case TVGN_LASTVISIBLE: {
        // Follows last children through expanded items. The result is the last row of the whole
        // tree, which need not be scrolled into view; the End key uses it.
        TreeNode* last = root_.children.empty() ? nullptr : root_.children.back();
        while (last && (last->state & TVIS_EXPANDED) && !last->children.empty()) last = last->children.back();
        return last;
      }
    }
    if (!node) return nullptr;
    switch (relation) {
      case TVGN_NEXT:
        return node->row + 1 < static_cast<int>(node->parent->children.size())
                   ? node->parent->children[node->row + 1]
                   : nullptr;
      case TVGN_PREVIOUS:
        return node->row > 0 ? node->parent->children[node->row - 1] : nullptr;
      case TVGN_PARENT:
        // The hidden root is never handed out, so a top-level item has no parent to report.
        return node->parent == &root_ ? nullptr : node->parent;
      case TVGN_NEXTVISIBLE:
        return NextVisible(node);
      case TVGN_PREVIOUSVISIBLE:
        return PreviousVisible(node);
    }
    return nullptr;
  }

  static bool Shown(const TreeNode* node) {
    // Stops at the hidden root, the one node without a parent, so its state is not asked and
    // top-level items always count as shown. The node's own expanded bit does not matter.
    for (const TreeNode* up = node->parent; up && up->parent; up = up->parent)
      if (!(up->state & TVIS_EXPANDED)) return false;
    return true;
  }

  TreeNode* NextVisible(TreeNode* node) const {
    if (!Shown(node)) return nullptr;
    if ((node->state & TVIS_EXPANDED) && !node->children.empty()) return node->children.front();
    // Without open children, the next row is the next sibling of the item or of its nearest
    // ancestor that has one. If A is open with last child B, the row after B is the sibling below
    // A.
    for (TreeNode* at = node; at && at != &root_; at = at->parent)
      if (at->row + 1 < static_cast<int>(at->parent->children.size()))
        return at->parent->children[at->row + 1];
    return nullptr;
  }

  TreeNode* PreviousVisible(TreeNode* node) const {
    if (!Shown(node)) return nullptr;
    if (node->row == 0) return node->parent == &root_ ? nullptr : node->parent;
    // The row above is the deepest last open descendant of the previous sibling, not that sibling
    // itself when it is expanded.
    TreeNode* at = node->parent->children[node->row - 1];
    while ((at->state & TVIS_EXPANDED) && !at->children.empty()) at = at->children.back();
    return at;
  }

  // Fills the item part of a notification. A null node gives a null handle and zeros, which Select
  // needs when there is no old or no new caret.
  static void Describe(const TreeNode* node, TVITEMW* item) {
    item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item->hItem = HandleOf(node);
    item->state = node ? node->state : 0;
    item->stateMask = 0xFFFF;
    item->lParam = node ? node->param : 0;
  }

  LRESULT GetItem(TVITEMW* item) {
    if (!item) return FALSE;
    TreeNode* node = Find(item->hItem);
    if (!node) return FALSE;
    if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0)
      CopyText(node->text, static_cast<WPARAM>(item->cchTextMax), reinterpret_cast<LPARAM>(item->pszText));
    if (item->mask & TVIF_IMAGE) item->iImage = node->image;
    if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = node->selected_image;
    if (item->mask & TVIF_PARAM) item->lParam = node->param;
    if (item->mask & TVIF_STATE) item->state = node->state & item->stateMask;
    // Real children count whatever the flag says; the flag matters only for an item without any.
    if (item->mask & TVIF_CHILDREN) item->cChildren = node->children.empty() ? (node->children_flag == 1) : 1;
    return TRUE;
  }

  LRESULT SetItem(const TVITEMW* item) {
    if (!item) return FALSE;
    TreeNode* node = Find(item->hItem);
    if (!node) return FALSE;
    if ((item->mask & TVIF_TEXT) && item->pszText != LPSTR_TEXTCALLBACK_TREE)
      node->text = item->pszText ? item->pszText : u"";
    if (item->mask & TVIF_IMAGE) node->image = item->iImage;
    if (item->mask & TVIF_SELECTEDIMAGE) node->selected_image = item->iSelectedImage;
    if (item->mask & TVIF_PARAM) node->param = item->lParam;
    if (item->mask & TVIF_CHILDREN) node->children_flag = item->cChildren;
    if (item->mask & TVIF_STATE) {
      UINT mask = item->stateMask;
      // Bits outside the mask keep their value. With state 0x20, expanded, and a request for 0x10,
      // bold, under mask 0x10, the result is 0x30.
      node->state = (node->state & ~mask) | (item->state & mask);
      // This way of expanding sets the bit and the view directly and sends no expansion
      // notifications.
      if (mask & TVIS_EXPANDED) Tree()->setExpanded(model_.IndexOf(node), (node->state & TVIS_EXPANDED) != 0);
    }
    model_.Changed(node);
    return TRUE;
  }

  // -------------------------------------------------------------------------------------------
  // Expansion and selection.

  /// TVN_ITEMEXPANDING and TVN_ITEMEXPANDED for an item already as asked (action TVE_EXPAND or
  /// TVE_COLLAPSE); nothing changes, whatever the parent answers.
  void TellExpansionAgain(TreeNode* node, UINT action) {
    // The answer to the first notification is ignored, as nothing is about to change. It can still
    // have destroyed the control or the item, so both are checked before the second.
    HWND self = handle();
    NMTREEVIEWW notice{};
    notice.action = action;
    Describe(node, &notice.itemNew);
    Notify(&notice.hdr, TVN_ITEMEXPANDING);
    if (ControlOf(self) != this || Find(notice.itemNew.hItem) != node) return;
    Describe(node, &notice.itemNew);
    Notify(&notice.hdr, TVN_ITEMEXPANDED);
  }

  /// Gives the unchecked state image to every item that has none.
  void UncheckedWhereNoImage() {
    std::vector<TreeNode*> pending(root_.children.begin(), root_.children.end());
    while (!pending.empty()) {
      TreeNode* node = pending.back();
      pending.pop_back();
      // Items that already have a state image keep it, so a check set earlier survives turning the
      // boxes off and on.
      if (!(node->state & TVIS_STATEIMAGEMASK)) node->state |= INDEXTOSTATEIMAGEMASK(1);
      pending.insert(pending.end(), node->children.begin(), node->children.end());
    }
  }

  LRESULT Expand(TreeNode* node, WPARAM how, bool by_user) {
    if (!node) return FALSE;
    // The low two bits hold the action and TVE_COLLAPSERESET is a separate flag above them. A
    // toggle is resolved here into expanding or collapsing, and the notifications report the
    // resolved action.
    WPARAM action = how & 0x3;
    bool expanded = (node->state & TVIS_EXPANDED) != 0;
    bool expand = action == TVE_EXPAND || (action == TVE_TOGGLE && !expanded);
    if (action == 0) return FALSE;
    // Collapsing with TVE_COLLAPSERESET goes on even when the item is already collapsed, since its
    // children still have to be deleted.
    if (expand == expanded && !(how & TVE_COLLAPSERESET)) return FALSE;
    // An empty item with children_flag 1 may pass: the parent can add the children while it
    // handles TVN_ITEMEXPANDING.
    if (expand && node->children.empty() && node->children_flag != 1) return FALSE;
    HWND self = handle();
    // Actions of the user always notify. Those of the program do so until the item has been
    // expanded once, so a later TVM_EXPAND is silent. The decision is taken before the bit is set
    // below, which keeps the two notifications of one expansion together.
    bool notify = by_user || !(node->state & TVIS_EXPANDEDONCE);
    NMTREEVIEWW notice{};
    notice.action = static_cast<UINT>(expand ? TVE_EXPAND : TVE_COLLAPSE);
    if (notify) {
      Describe(node, &notice.itemNew);
      // A nonzero answer forbids the change, and up to here neither the state nor the view has
      // been touched.
      if (Notify(&notice.hdr, TVN_ITEMEXPANDING)) return FALSE;
      if (ControlOf(self) != this || Find(notice.itemNew.hItem) != node) return FALSE;
    }
    if (expand) {
      node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
      node->state &= ~TVIS_EXPANDED;
    }
    Tree()->setExpanded(model_.IndexOf(node), expand);
    if (!expand && (how & TVE_COLLAPSERESET)) {
      while (!node->children.empty()) Delete(node->children.back());
      // With the children gone, the next expansion counts as the first again and asks the parent,
      // which can then fill the item anew.
      node->state &= ~TVIS_EXPANDEDONCE;
    }
    // Collapsing hides the caret inside: the collapsed item takes it.
    if (!expand && caret_ && caret_ != node) {
      for (TreeNode* up = caret_->parent; up; up = up->parent)
        if (up == node) {
          Select(node, TVC_UNKNOWN);
          break;
        }
    }
    model_.Changed(node);
    if (notify && ControlOf(self) == this && Find(notice.itemNew.hItem) == node) {
      Describe(node, &notice.itemNew);
      Notify(&notice.hdr, TVN_ITEMEXPANDED);
    }
    return TRUE;
  }

  /// Moves the caret: TVN_SELCHANGING (a veto keeps it), then TVN_SELCHANGED.
  LRESULT Select(TreeNode* node, UINT action) {
    // Setting the same caret again succeeds without notifications. A null node takes the caret
    // away.
    if (node == caret_) return TRUE;
    HWND self = handle();
    NMTREEVIEWW notice{};
    notice.action = action;
    Describe(caret_, &notice.itemOld);
    Describe(node, &notice.itemNew);
    if (Notify(&notice.hdr, TVN_SELCHANGING)) return FALSE;
    if (ControlOf(self) != this) return FALSE;
    // The parent may have deleted the new item while it was asked; the handle in the notice shows
    // whether it still exists.
    if (node && Find(notice.itemNew.hItem) != node) return FALSE;
    if (caret_ && Find(notice.itemOld.hItem) == caret_) {
      caret_->state &= ~TVIS_SELECTED;
      model_.Changed(caret_);
    }
    caret_ = node;
    if (node) {
      node->state |= TVIS_SELECTED;
      for (TreeNode* up = node->parent; up && up != &root_; up = up->parent)
        if (!(up->state & TVIS_EXPANDED)) Expand(up, TVE_EXPAND, false);
      model_.Changed(node);
      Tree()->scrollTo(model_.IndexOf(node));
    }
    // The new item is described again because its state now includes TVIS_SELECTED. The old item
    // keeps the description made before the change.
    Describe(caret_, &notice.itemNew);
    Notify(&notice.hdr, TVN_SELCHANGED);
    return TRUE;
  }

  // At most one item is tracked as the drop target, so the earlier one loses its bit first. Null
  // just clears it. No notification is sent.
  void SetDropHighlight(TreeNode* node) {
    if (drop_) {
      drop_->state &= ~TVIS_DROPHILITED;
      model_.Changed(drop_);
    }
    drop_ = node;
    if (drop_) {
      drop_->state |= TVIS_DROPHILITED;
      model_.Changed(drop_);
    }
  }

  void ToggleCheck(TreeNode* node) {
    UINT image = (node->state & TVIS_STATEIMAGEMASK) >> 12;
    // Image 2 becomes 1 and everything else becomes 2, so 0x2000 turns into 0x1000 and back, and
    // an item without a state image becomes checked. The other state bits stay.
    node->state = (node->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2);
    model_.Changed(node);
  }

  // Copies the expanded bits of the subtree to the view, without notifications. The hidden root is
  // skipped, as it has no row.
  void SyncExpansion(TreeNode* from) {
    std::vector<TreeNode*> stack{from};
    while (!stack.empty()) {
      TreeNode* node = stack.back();
      stack.pop_back();
      if (node != &root_) Tree()->setExpanded(model_.IndexOf(node), (node->state & TVIS_EXPANDED) != 0);
      for (TreeNode* child : node->children) stack.push_back(child);
    }
  }

  // Sorts the children of one item, or all levels below it when recurse is set. A null comparison
  // function means order by text without case; the parent's own function receives the param values
  // of two items and the data value.
  LRESULT Sort(UINT message, WPARAM recurse, LPARAM lparam) {
    TreeNode* parent = nullptr;
    PFNTVCOMPARE compare = nullptr;
    LPARAM data = 0;
    if (message == TVM_SORTCHILDRENCB) {
      auto* sort = reinterpret_cast<const TVSORTCB*>(lparam);
      if (!sort || !sort->lpfnCompare) return FALSE;
      parent = !sort->hParent || sort->hParent == TVI_ROOT ? &root_ : Find(sort->hParent);
      compare = sort->lpfnCompare;
      data = sort->lParam;
    } else {
      auto item = reinterpret_cast<HTREEITEM>(lparam);
      parent = !item || item == TVI_ROOT ? &root_ : Find(item);
    }
    // Nothing to sort (an empty tree, an item without children) is a failure.
    if (!parent || parent->children.empty()) return FALSE;
    std::vector<TreeNode*> pending{parent};
    while (!pending.empty()) {
      TreeNode* node = pending.back();
      pending.pop_back();
      std::vector<HTREEITEM> order;
      // Handles are sorted instead of pointers because the parent's function may delete items
      // between comparisons. A handle that is no longer known compares as equal.
      for (TreeNode* child : node->children) order.push_back(child->handle);
      StableSortBy<HTREEITEM>(&order, [&](const HTREEITEM& a, const HTREEITEM& b) {
        TreeNode* left = Find(a);
        TreeNode* right = Find(b);
        if (!left || !right) return 0;
        if (compare) return compare(left->param, right->param, data);
        return QString::compare(ToQt(left->text), ToQt(right->text), Qt::CaseInsensitive);
      });
      // The comparison may have deleted items: sort what is still there.
      std::vector<TreeNode*> children;
      for (HTREEITEM item : order)
        if (TreeNode* child = Find(item); child && child->parent == node) children.push_back(child);
      // The sizes differ when children were added during the comparison, because those are not in
      // the sorted list and Reorder would lose them. The level then keeps its order, and the
      // levels below it are not visited.
      if (children.size() != node->children.size()) continue;
      model_.Reorder(node, children);
      if (recurse)
        for (TreeNode* child : node->children) pending.push_back(child);
    }
    return TRUE;
  }

  // -------------------------------------------------------------------------------------------
  // Geometry (client coordinates).

  QPoint ToViewport(int x, int y) const {
    // Client coordinates start inside the edges that the outer widget draws, so the origin of the
    // client area is added first. ItemRect does the reverse.
    return Tree()->viewport()->mapFrom(widget(), QPoint(x, y) + ClientArea().topLeft());
  }

  // Always writes flags, which must not be null. Outside the viewport and below the last row there
  // is no item; elsewhere on a row the item is returned, even beside its text, and flags tells the
  // part that was hit.
  TreeNode* HitTest(int x, int y, UINT* flags) const {
    QPoint at = ToViewport(x, y);
    QRect inside = Tree()->viewport()->rect();
    if (!inside.contains(at)) {
      *flags = at.y() < 0                  ? TVHT_ABOVE
               : at.y() >= inside.height() ? TVHT_BELOW
               : at.x() < 0                ? TVHT_TOLEFT
                                           : TVHT_TORIGHT;
      return nullptr;
    }
    QModelIndex index = Tree()->indexAt(at);
    if (!index.isValid()) {
      *flags = TVHT_NOWHERE;
      return nullptr;
    }
    TreeNode* node = TreeModel::NodeOf(index);
    QRect cell = Tree()->visualRect(index);
    // The button takes the one column directly left of the cell. With an indentation of 20 and a
    // cell starting at 60, x from 40 to 59 is the button and x = 39 is plain indentation.
    // Top-level items have a button only with TVS_LINESATROOT.
    if (at.x() < cell.left()) {
      bool has_button = (style_ & TVS_HASBUTTONS) && model_.hasChildren(index) &&
                        (node->parent != &root_ || (style_ & TVS_LINESATROOT));
      *flags =
          has_button && at.x() >= cell.left() - Tree()->indentation() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
      return node;
    }
    QStyleOptionViewItem option = Tree()->Option(index);
    QStyle* style = Tree()->style();
    QRect check = model_.checkboxes
                      ? style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Tree())
                      : QRect();
    QRect icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, Tree());
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, Tree());
    // The text area may be wider than the text, so the end is measured from the font. The 6 extra
    // pixels are the same as in ItemRect, so a hit on the label and the reported text rectangle
    // agree.
    int text_right = text.left() + QFontMetrics(option.font).horizontalAdvance(ToQt(node->text)) + 6;
    // The box is tested first and with two more pixels on each side, so a click just beside it
    // still counts for the box.
    if (check.isValid() && check.adjusted(-2, -2, 2, 2).contains(at)) {
      *flags = TVHT_ONITEMSTATEICON;
    } else if (icon.isValid() && icon.contains(at)) {
      *flags = TVHT_ONITEMICON;
    } else if (at.x() < text_right) {
      *flags = TVHT_ONITEMLABEL;
    } else {
      *flags = TVHT_ONITEMRIGHT;
    }
    return node;
  }

  LRESULT ItemRect(bool text_only, RECT* rect) {
    if (!rect) return FALSE;
    HTREEITEM item;
    // Must be read before the result overwrites it. Copying bytes avoids reading a handle through
    // a RECT pointer, whose alignment may be smaller.
    std::memcpy(&item, rect, sizeof item);  // the item comes in where the rectangle goes out
    TreeNode* node = Find(item);
    // An item inside a collapsed one has no rectangle, and the call fails without changing the
    // caller's structure.
    if (!node || !Shown(node)) return FALSE;
    QModelIndex index = model_.IndexOf(node);
    QRect cell = Tree()->visualRect(index);
    if (text_only) {
      QStyleOptionViewItem option = Tree()->Option(index);
      QRect text = Tree()->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, Tree());
      cell = QRect(text.left(), cell.top(), QFontMetrics(option.font).horizontalAdvance(ToQt(node->text)) + 6,
                   cell.height());
    } else {
      cell.setLeft(0);
      // QRect counts its right edge as inside, hence the -1: the width then equals that of the
      // viewport. The RECT below is built from origin plus width, with right and bottom outside.
      cell.setRight(Tree()->viewport()->width() - 1);
    }
    QPoint origin = Tree()->viewport()->mapTo(widget(), cell.topLeft()) - ClientArea().topLeft();
    *rect = RECT{origin.x(), origin.y(), origin.x() + cell.width(), origin.y() + cell.height()};
    return TRUE;
  }

  // -------------------------------------------------------------------------------------------
  // Mouse and keys.

  void MouseDown(UINT message, WPARAM keys, LPARAM lparam) override {
    int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    if (!Tree()->viewport()->geometry().contains(QPoint(x, y) + ClientArea().topLeft())) {
      Forward(message, keys, lparam);  // scroll bars
      return;
    }
    HWND self = handle();
    // Taking the focus sends messages to other windows, and their handlers may destroy this
    // control, so it is checked right after.
    if (GetFocus() != self) SetFocus(self);
    if (ControlOf(self) != this) return;
    UINT flags = 0;
    TreeNode* node = HitTest(x, y, &flags);
    // Kept for MouseUp as a handle, since the item may be deleted before the button is released.
    pressed_ = HandleOf(node);
    pressed_flags_ = flags;
    pressed_message_ = message;
    if (message == WM_LBUTTONDOWN && node && flags == TVHT_ONITEMBUTTON) {
      pressed_message_ = 0;  // the button acts at once; no click follows
      Expand(node, TVE_TOGGLE, /*by_user=*/true);
      return;
    }
    if (message == WM_LBUTTONDBLCLK) {
      pressed_message_ = 0;
      NMHDR header{};
      // A nonzero answer to NM_DBLCLK replaces the default action, which is to toggle an item hit
      // on its label or icon. The item is looked up again because the parent may have deleted it.
      if (Notify(&header, NM_DBLCLK) || ControlOf(self) != this) return;
      node = Find(pressed_);
      if (node && (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON))) Expand(node, TVE_TOGGLE, /*by_user=*/true);
    }
  }

  void MouseUp(UINT message, WPARAM keys, LPARAM lparam) override {
    // No click is pending after a press on an expand button, a double click or a press outside the
    // viewport; the release is then passed on.
    if (!pressed_message_) {
      Forward(message, keys, lparam);
      return;
    }
    // Cleared before the parent is told, because its handler may process further messages and the
    // same press must not count twice.
    pressed_message_ = 0;
    HWND self = handle();
    NMHDR header{};
    if (message == WM_RBUTTONUP) {
      if (Notify(&header, NM_RCLICK) || ControlOf(self) != this) return;
      POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(self, &screen);
      // The context menu message carries screen coordinates, so the client point is converted
      // first. It is sent only if the parent did not handle NM_RCLICK.
      SendMessageW(self, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(self),
                   MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
      return;
    }
    if (Notify(&header, NM_CLICK) || ControlOf(self) != this) return;
    // The click belongs to the item that was pressed, not to the one under the pointer now.
    // NM_CLICK has already gone out, so a handler that reads the check state there still sees the
    // old one.
    TreeNode* node = Find(pressed_);
    if (!node) return;
    if (pressed_flags_ == TVHT_ONITEMSTATEICON && (style_ & TVS_CHECKBOXES)) {
      ToggleCheck(node);
    } else if (pressed_flags_ & (TVHT_ONITEMLABEL | TVHT_ONITEMICON | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)) {
      Select(node, TVC_BYMOUSE);
    }
  }

  void KeyDown(int key) override {
    HWND self = handle();
    NMTVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    Notify(&down.hdr, TVN_KEYDOWN);
    if (ControlOf(self) != this) return;
    // Read after the notification, because the handler may have moved the caret or deleted its
    // item.
    TreeNode* caret = caret_;
    TreeNode* target = nullptr;
    switch (key) {
      case VK_DOWN:
        target = caret ? NextVisible(caret) : Next(nullptr, TVGN_ROOT);
        break;
      case VK_UP:
        target = caret ? PreviousVisible(caret) : Next(nullptr, TVGN_ROOT);
        break;
      case VK_HOME:
        target = Next(nullptr, TVGN_ROOT);
        break;
      case VK_END:
        target = Next(nullptr, TVGN_LASTVISIBLE);
        break;
      case VK_LEFT:
        if (!caret) return;
        // Left closes an open item first; pressed again, or on an item that is closed or empty, it
        // moves to the parent.
        if ((caret->state & TVIS_EXPANDED) && !caret->children.empty()) {
          Expand(caret, TVE_COLLAPSE, true);
          return;
        }
        target = caret->parent == &root_ ? nullptr : caret->parent;
        break;
      case VK_RIGHT:
        if (!caret) return;
        // Right opens a closed item and stays on it; the next press goes to the first child. On an
        // item without children or a button, Expand refuses and the caret stays.
        if (!(caret->state & TVIS_EXPANDED)) {
          Expand(caret, TVE_EXPAND, true);
          return;
        }
        target = caret->children.empty() ? nullptr : caret->children.front();
        break;
      case VK_ADD:
      case VK_SUBTRACT:
        if (!caret) return;
        // Already in that state, the item still tells the parent the user asked for it.
        if (((caret->state & TVIS_EXPANDED) != 0) == (key == VK_ADD) && !caret->children.empty()) {
          TellExpansionAgain(caret, key == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE);
          return;
        }
        Expand(caret, key == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE, true);
        return;
      case VK_SPACE:
        if (caret && (style_ & TVS_CHECKBOXES)) ToggleCheck(caret);
        return;
      case VK_RETURN: {
        NMHDR header{};
        Notify(&header, NM_RETURN);
        return;
      }
      default:
        return;
    }
    // At the ends of the tree there is no target, and the caret stays without notifications.
    if (target) Select(target, TVC_BYKEYBOARD);
  }

  // An address of -1 marks text that the parent would supply on request. It is compared and never
  // read through.
  static inline const LPWSTR LPSTR_TEXTCALLBACK_TREE = reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1));

  QtTree* tree_;
  // Hidden parent of the top-level items. It has no slot and a null handle, so Find never returns
  // it and count_ does not include it.
  TreeNode root_;
  TreeModel model_;
  // Owns the items. Each is allocated separately, so growing the vector does not move nodes that
  // children, caret_ and Qt's indexes point to.
  std::vector<std::unique_ptr<TreeNode>> slots_;
  std::vector<uint32_t> generations_{0};
  std::vector<size_t> free_;
  size_t count_ = 0;
  // Copy of the window style, renewed by WM_STYLECHANGED after the old value has been used for
  // comparison.
  DWORD style_ = 0;
  TreeNode* caret_ = nullptr;
  TreeNode* drop_ = nullptr;
  HTREEITEM pressed_ = nullptr;
  UINT pressed_flags_ = 0;
  // The message of a press that still waits for its release, or 0 when no click is to follow.
  UINT pressed_message_ = 0;
};

}  // namespace

void RegisterTreeViewClass() {
  // Each window of the class gets its own TreeView; the lambda captures nothing, so it depends on
  // nothing beyond its two arguments.
  RegisterControlClass(WC_TREEVIEWW, [](Window* w, QWidget* p) -> Control* { return new TreeView(w, p); });
}

}  // namespace zelvo::ui
