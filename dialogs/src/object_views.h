// The controls that show knowledge base objects: an icon cache per class and icon size, a list
// view wrapper with a context menu, a list view, an extended combo box and a tree view of
// objects. Each object control keeps the objects it lists in a collection of its own, so the
// pointer stored as an item's data stays valid while the control lists it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_ptr.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/icons.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tree_view.h"

namespace zelvo::zcontrol {

/// An image list of one icon size and the image index of each object class in it. A class's
/// icon is asked of the icon library once: a class without an icon is remembered with -1.
class CZObjectIconCache {
 public:
  CZObjectIconCache() = default;
  ~CZObjectIconCache() { Destroy(); }
  CZObjectIconCache(const CZObjectIconCache&) = delete;
  CZObjectIconCache& operator=(const CZObjectIconCache&) = delete;

  /// A new, empty image list of that icon size (32-bit colour with a mask, growing by 4);
  /// false when it cannot be made.
  bool Create(int width, int height);
  /// Destroys the image list and forgets every index.
  void Destroy();
  HIMAGELIST images() const { return images_; }

  /// The index remembered under key, else icon appended and its index (-1 when the append
  /// fails, or for a null icon) remembered under key.
  int AddIcon(const ZID& key, HICON icon);
  /// The image of the object's class; -1 for a null object, an unreadable class or a class
  /// the icon library has no icon for.
  int IconIndex(IZObject* object);
  /// The image of a diagram object's user object; -1 when it has none.
  int IconIndex(IZDgmObject* object);
  /// An icon of this library's resources. Every resource icon shares one key, so the cache
  /// holds at most one: the first one added.
  int AddResourceIcon(int icon_id);

 private:
  HIMAGELIST images_ = nullptr;
  int width_ = 0;
  std::map<ZID, int, ZIdLess> indexes_;
};

/// A subclassed list view with an optional context menu from this library's resources.
class CZListView {
 public:
  CZListView() = default;
  virtual ~CZListView() { Detach(); }
  CZListView(const CZListView&) = delete;
  CZListView& operator=(const CZListView&) = delete;

  /// Subclasses list; menu_id names the menu whose first popup is the context menu (0: none).
  bool Attach(HWND list, int menu_id = 0);
  /// Gives the control its own procedure back (also when it is destroyed).
  void Detach();
  HWND window() const { return window_; }
  int menu_id() const { return menu_id_; }

  /// A report column headed by a string of this library (up to 511 characters); its index.
  int InsertColumn(int index, UINT string_id, int width);
  /// An item with a text at row; its row, or -1.
  int InsertItem(int row, std::u16string_view text);
  /// An item at the end with a text and an image (-1: none); its row, or -1.
  int AppendItem(std::u16string_view text, int image, LPARAM data = 0);
  bool SetItemText(int row, int column, std::u16string_view text);
  int GetItemCount() const;
  /// An item's data (the object pointer an object list stores); 0 when there is no such row.
  LPARAM GetItemData(int row) const;

  /// The context menu at a point in screen coordinates; (-1, -1), the keyboard's request,
  /// means 5 pixels inside the top-left corner of the client area. The parent window gets the
  /// command chosen. Nothing happens without a menu identifier.
  void ContextMenu(POINT point);
  /// The same with the nearest ancestor that is not a child window as the menu's owner.
  void ContextMenuToTopWindow(POINT point);
  /// Where the context menu opens for a point: the point itself, or for (-1, -1) the point 5
  /// pixels right of and below the client area's top-left corner, in screen coordinates.
  POINT MenuPoint(POINT point) const;

 protected:
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT CallPrevious(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void TrackMenu(POINT point, HWND owner);

  HWND window_ = nullptr;
  WNDPROC previous_ = nullptr;
  int menu_id_ = 0;
};

/// A list view of objects with a 16 x 16 and a 32 x 32 icon cache.
class CZObjectListView : public CZListView {
 public:
  /// Gives the control the small and large image lists.
  void SetImageLists();
  /// Creates the collection (once) and sets the image lists; false when either fails.
  bool Init();
  /// Appends an object with the name GetName(name_mask, form); -1 for a deleted object or one
  /// the collection refuses (listed already). The new row otherwise.
  int InsertObject(IZObject* object, ULONG name_mask, ZDISPNAME form);
  /// Each item of objects as InsertObject does; the rows added.
  int InsertObjects(IZObjects* objects, ULONG name_mask, ZDISPNAME form);
  /// A row with a string of this library and a resource icon in both caches (0: no image).
  int InsertResourceEntry(UINT string_id, int icon_id);
  /// Row i gets the name of the collection's item i again.
  void RefreshNames(ULONG name_mask, ZDISPNAME form);

  IZObjects* objects() const { return objects_.Get(); }
  CZObjectIconCache& small_icons() { return small_; }
  CZObjectIconCache& large_icons() { return large_; }

 private:
  CZObjectIconCache small_;
  CZObjectIconCache large_;
  ComPtr<IZObjects> objects_;
  ComPtr<IZUpdateObjects> update_;
};

/// A tree view of objects over an icon cache whose size the creator chooses.
class CZObjectTreeView {
 public:
  /// Takes the control, makes the cache of that icon size and the collection.
  bool Init(HWND tree, int icon_size);
  HWND window() const { return window_; }
  /// The object as the last child of parent (TVI_ROOT at the top) with its plain name, its
  /// class icon and the object as data; null when it cannot be inserted.
  HTREEITEM InsertObject(IZObject* object, HTREEITEM parent);
  IZObject* GetItemObject(HTREEITEM item) const;
  CZObjectIconCache& icons() { return icons_; }

 private:
  HWND window_ = nullptr;
  CZObjectIconCache icons_;
  ComPtr<IZObjects> objects_;
  ComPtr<IZUpdateObjects> update_;
};

/// An extended combo box of objects with their class icons and indentations.
class CZObjectComboBox {
 public:
  /// The deepest indentation a tree or a path is shown with.
  static constexpr int kMaxDepth = 256;

  /// Takes the control, creates the collection and gives the control the 16 x 16 image list.
  bool Init(HWND combo);
  HWND window() const { return window_; }

  /// Appends an object with GetName(ZMASK_ID, form) at an indentation; -1 for a deleted
  /// object or one the collection refuses. The new index otherwise.
  int InsertObject(IZObject* object, ZDISPNAME form, int indent);
  /// Each item of objects at one indentation; the entries added.
  int InsertObjects(IZObjects* objects, ZDISPNAME form, int indent);
  /// The object at depth, then each of its children in relations (first child, next
  /// siblings) one level deeper. A branch stops at an object met already and below kMaxDepth.
  /// The entries added.
  int InsertTree(IZObject* object, IZRelations* relations, ZDISPNAME form, int depth);
  /// The object's ancestors from the topmost down at indentations 0, 1, 2, ..., then the
  /// object one level deeper. The walk up stops at an object met twice and at kMaxDepth
  /// levels. The object's index, or -1.
  int InsertPath(IZObject* object, ZDISPNAME form);
  /// Empties the control and the collection.
  void Reset();

  bool SetSelection(int index);
  int GetSelection() const;
  int GetCount() const;
  /// The object of an entry; null for a text entry or no such entry.
  IZObject* GetItemObject(int index) const;
  /// The indentation of an entry; -1 when there is no such entry.
  int GetItemIndent(int index) const;
  /// A text entry at the end; its index.
  int AddText(std::u16string_view text);
  /// A string of this library (up to 511 characters) as a text entry.
  int AddString(UINT string_id);

  CZObjectIconCache& icons() { return icons_; }

 private:
  int Append(std::u16string_view text, int image, int indent, LPARAM data);

  HWND window_ = nullptr;
  CZObjectIconCache icons_;
  ComPtr<IZObjects> objects_;
  ComPtr<IZUpdateObjects> update_;
};

}  // namespace zelvo::zcontrol
