// The object controls: icon cache, list view wrapper, object list, tree and combo box.
#include "dialogs/src/object_views.h"

#include <cstring>
#include <map>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/zicons.h"

namespace zelvo::zcontrol {
namespace {

// The key every resource icon of a cache shares: no class has it.
constexpr ZID kResourceIconKey = MakeGuid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");

// Icons narrower than this come from the icon library's small set.
constexpr int kLargeIconWidth = 24;

// Where a context menu asked for from the keyboard opens, inside the client area.
constexpr int kKeyboardMenuOffset = 5;

// The wrapper of each subclassed list view (windows live on one thread).
std::map<HWND, CZListView*>& Wrappers() {
  // Built on first use. An entry lives from Attach to Detach, and Procedure finds the C++ object
  // for a window through it.
  static std::map<HWND, CZListView*> wrappers;
  return wrappers;
}

// Gives an empty text when the string cannot be loaded, so callers insert a blank caption instead
// of failing. A text of 600 characters is cut to its first 511.
std::u16string StringResource(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  if (text.size() > 511) text.resize(511);
  return text;
}

// The length comes from the BSTR itself, not from a search for a terminator. A failed call or a
// null name gives an empty text, so an object whose name cannot be read still gets an entry.
std::u16string NameOf(IZObject* object, ULONG mask, ZDISPNAME form) {
  Bstr name;
  if (FAILED(object->GetName(mask, form, name.Out())) || !name.Get()) return {};
  return std::u16string(name.Get(), SysStringLen(name.Get()));
}

// A new object collection and its filling side.
bool CreateCollection(ComPtr<IZObjects>* objects, ComPtr<IZUpdateObjects>* update) {
  // The two pointers are set together, after both interfaces were obtained, so a filled objects
  // implies a usable update. This makes repeated Init calls keep the collection and what it holds.
  if (*objects) return true;
  ComPtr<IZObjects> made;
  if (FAILED(CoCreateInstance(CLSID_ZObjects, made.Out())) || !made) return false;
  ComPtr<IZUpdateObjects> filler;
  if (FAILED(made.As(&filler)) || !filler) return false;
  *objects = made;
  *update = filler;
  return true;
}

// Calls insert with each item of objects in order; the number of calls that gave an index.
template <class Insert>
int InsertEach(IZObjects* objects, Insert insert) {
  // A null collection or an unreadable count gives 0. Items that cannot be read are skipped and
  // the walk goes on, so the result can be smaller than the count: 5 items of which insert refuses
  // 2 give 3.
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return 0;
  int added = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    if (FAILED(objects->get_Item(i, item.Out())) || !item) continue;
    if (insert(item.Get()) >= 0) ++added;
  }
  return added;
}

// Compares with S_OK because S_FALSE is a success code too and SUCCEEDED would take it for a yes.
bool IsDeletedObject(IZObject* object) { return object->IsDeleted() == S_OK; }

// Two pointers may stand for one object, so the identifiers decide. When either identifier cannot
// be read, the pointers themselves are compared.
bool SameId(IZObject* a, IZObject* b) {
  ZID id_a{}, id_b{};
  if (FAILED(a->GetId(ZMASK_ID, &id_a)) || FAILED(b->GetId(ZMASK_ID, &id_b))) return a == b;
  return std::memcmp(&id_a, &id_b, sizeof id_a) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZObjectIconCache

bool CZObjectIconCache::Create(int width, int height) {
  // The remembered indexes belong to the old image list, so both go before a new list is made.
  Destroy();
  images_ = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 0, 4);
  width_ = width;
  return images_ != nullptr;
}

// Clearing the indexes together with the list keeps one rule: an index in the map refers to the
// present image list. It can be called again without effect, which the destructor relies on after
// an explicit call.
void CZObjectIconCache::Destroy() {
  if (images_) ImageList_Destroy(images_);
  images_ = nullptr;
  indexes_.clear();
}

int CZObjectIconCache::AddIcon(const ZID& key, HICON icon) {
  auto found = indexes_.find(key);
  if (found != indexes_.end()) return found->second;
  // The image list copies the icon's picture, so the handle is not kept here. Without a list or an
  // icon the result is -1, and that is remembered as well: later calls with this key return -1
  // until Destroy clears the map.
  const int index = images_ && icon ? ImageList_AddIcon(images_, icon) : -1;
  indexes_.emplace(key, index < 0 ? -1 : index);
  return index < 0 ? -1 : index;
}

// The class identifier is looked up first, so the class name is read and the icon library asked
// just for a class not met before. An unreadable class identifier returns early and leaves no
// entry, since there is no key to file it under.
int CZObjectIconCache::IconIndex(IZObject* object) {
  if (!object) return -1;
  ZID class_id{};
  if (FAILED(object->GetId(ZMASK_CLASS, &class_id))) return -1;
  auto found = indexes_.find(class_id);
  if (found != indexes_.end()) return found->second;
  Bstr class_text;
  HICON icon = nullptr;
  if (SUCCEEDED(object->GetString(ZMASK_CLASS, class_text.Out())) && class_text.Get()) {
    const std::string name = ZToAnsi(std::u16string_view(class_text.Get(), SysStringLen(class_text.Get())));
    // The width given to Create chooses the set: a 16 pixel cache passes TRUE, a 32 pixel cache
    // FALSE.
    icon = GetZIcon(name.c_str(), width_ < kLargeIconWidth ? TRUE : FALSE);
  }
  return AddIcon(class_id, icon);
}

// Goes through the user object, so a diagram object and the object it shows share one image and
// one map entry.
int CZObjectIconCache::IconIndex(IZDgmObject* object) {
  if (!object) return -1;
  ComPtr<IZObject> user;
  if (FAILED(object->get_UserObject(user.Out())) || !user) return -1;
  return IconIndex(user.Get());
}

int CZObjectIconCache::AddResourceIcon(int icon_id) {
  auto found = indexes_.find(kResourceIconKey);
  if (found != indexes_.end()) return found->second;
  // LoadIconW returns a shared icon, which must not be destroyed; hence there is no DestroyIcon
  // after the append.
  HICON icon = LoadIconW(ZGetThisModule(), MAKEINTRESOURCE(icon_id));
  return AddIcon(kResourceIconKey, icon);
}

// ---------------------------------------------------------------------------------------------
// CZListView

bool CZListView::Attach(HWND list, int menu_id) {
  // Releases an earlier control first, so that one wrapper serves one window at a time.
  Detach();
  if (!IsWindow(list)) return false;
  window_ = list;
  menu_id_ = menu_id;
  // The entry is made before the procedure is replaced: Procedure hands a message for an unknown
  // window to DefWindowProcW, which would bypass the list view's own handling.
  Wrappers()[list] = this;
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CZListView::Procedure)));
  return previous_ != nullptr;
}

// The procedure is put back just while the window still exists, but the map entry goes in either
// case, so that no window handle leads to a wrapper that is gone. Clearing both members makes a
// second call harmless.
void CZListView::Detach() {
  if (window_ && previous_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  }
  if (window_) Wrappers().erase(window_);
  window_ = nullptr;
  previous_ = nullptr;
}

LRESULT CZListView::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto found = Wrappers().find(window);
  if (found == Wrappers().end()) return DefWindowProcW(window, message, wparam, lparam);
  CZListView* self = found->second;
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets. Detach clears previous_, so it is copied
    // first; the control's own procedure must still see the message to free its data.
    WNDPROC previous = self->previous_;
    self->Detach();
    return CallWindowProcW(previous, window, message, wparam, lparam);
  }
  return self->OnMessage(message, wparam, lparam);
}

// For use by OnMessage and its overrides: whatever they don't handle has to come through here, or
// the list view stops working. It needs an attached window.
LRESULT CZListView::CallPrevious(UINT message, WPARAM wparam, LPARAM lparam) {
  return CallWindowProcW(previous_, window_, message, wparam, lparam);
}

LRESULT CZListView::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CONTEXTMENU && menu_id_ != 0) {
    // The signed macros matter: a screen left of or above the primary one has negative
    // coordinates, and the keyboard's (-1, -1) must reach MenuPoint unchanged. Returning 0 without
    // calling the control keeps the request from travelling on to the parent.
    ContextMenu(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    return 0;
  }
  return CallPrevious(message, wparam, lparam);
}

int CZListView::InsertColumn(int index, UINT string_id, int width) {
  std::u16string text = StringResource(string_id);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = width;
  column.pszText = text.data();
  column.iSubItem = index;
  return ListView_InsertColumn(window_, index, &column);
}

int CZListView::InsertItem(int row, std::u16string_view text) {
  // The view need not end in a null character and pszText must, so the text is copied into a
  // string that lives through the call. AppendItem, SetItemText and the combo box's Append do the
  // same.
  std::u16string copy(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = copy.data();
  return ListView_InsertItem(window_, &item);
}

int CZListView::AppendItem(std::u16string_view text, int image, LPARAM data) {
  std::u16string copy(text);
  LVITEMW item{};
  // Without an image the flag is left out and the control ignores iImage, so -1 is not taken for
  // an index.
  item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
  item.iItem = GetItemCount();
  item.pszText = copy.data();
  item.iImage = image;
  item.lParam = data;
  return ListView_InsertItem(window_, &item);
}

bool CZListView::SetItemText(int row, int column, std::u16string_view text) {
  // The macro yields no result, so the row is checked beforehand; true means that the row exists,
  // not that the control confirmed the text.
  if (row < 0 || row >= GetItemCount()) return false;
  std::u16string copy(text);
  ListView_SetItemText(window_, row, column, copy.data());
  return true;
}

int CZListView::GetItemCount() const { return window_ ? ListView_GetItemCount(window_) : 0; }

// Zero is also what a row without data gives, such as one made by InsertItem or
// InsertResourceEntry, so it does not prove that the row is missing.
LPARAM CZListView::GetItemData(int row) const {
  if (!window_ || row < 0 || row >= GetItemCount()) return 0;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(window_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return item.lParam;
}

void CZListView::ContextMenu(POINT point) { TrackMenu(point, GetParent(window_)); }

void CZListView::ContextMenuToTopWindow(POINT point) {
  HWND owner = GetParent(window_);
  while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  TrackMenu(point, owner);
}

POINT CZListView::MenuPoint(POINT point) const {
  // Both coordinates have to be -1. A point such as (-1, 200) is a real position on a screen to
  // the left and is returned as it is. For the keyboard, a client area starting at (300, 200)
  // gives (305, 205).
  if (point.x != -1 || point.y != -1 || !window_) return point;
  POINT inside{kKeyboardMenuOffset, kKeyboardMenuOffset};
  ClientToScreen(window_, &inside);
  return inside;
}

void CZListView::TrackMenu(POINT point, HWND owner) {
  if (!window_ || menu_id_ == 0) return;
  point = MenuPoint(point);
  HMENU menu = LoadMenuW(ZGetThisModule(), MAKEINTRESOURCE(menu_id_));
  if (!menu) return;
  // A popup menu is needed here, while the resource is a menu bar, so its first submenu is shown.
  // TrackPopupMenu returns after the menu has closed, and destroying the loaded menu then frees
  // the submenu with it.
  if (HMENU popup = GetSubMenu(menu, 0)) {
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, owner, nullptr);
  }
  DestroyMenu(menu);
}

// ---------------------------------------------------------------------------------------------
// CZObjectListView

void CZObjectListView::SetImageLists() {
  // The caches own their image lists: the control only shares them, whatever its template says,
  // so that it does not destroy them when it goes.
  const LONG_PTR style = GetWindowLongPtrW(window(), GWL_STYLE);
  if (!(style & LVS_SHAREIMAGELISTS)) SetWindowLongPtrW(window(), GWL_STYLE, style | LVS_SHAREIMAGELISTS);
  ListView_SetImageList(window(), small_.images(), LVSIL_SMALL);
  ListView_SetImageList(window(), large_.images(), LVSIL_NORMAL);
}

// Existing caches and their indexes are kept when it runs again. InsertObject calls it when there
// is no collection yet, so a control that was only attached can be filled at once.
bool CZObjectListView::Init() {
  if (!CreateCollection(&objects_, &update_)) return false;
  if (!small_.images() && !small_.Create(16, 16)) return false;
  if (!large_.images() && !large_.Create(32, 32)) return false;
  SetImageLists();
  return true;
}

int CZObjectListView::InsertObject(IZObject* object, ULONG name_mask, ZDISPNAME form) {
  if (!object || IsDeletedObject(object)) return -1;
  if (!update_ && !Init()) return -1;
  // The row stores a bare pointer, so the collection must take its reference before the row is
  // made. A refusal therefore ends the call with no row added.
  if (FAILED(update_->Add(object))) return -1;
  // A row has a single image number, used with whichever list the view mode shows. Both caches are
  // asked for the same classes in the same order so that a class has the same number in each; the
  // small cache's answer is not needed.
  small_.IconIndex(object);
  const int image = large_.IconIndex(object);
  return AppendItem(NameOf(object, name_mask, form), image, reinterpret_cast<LPARAM>(object));
}

int CZObjectListView::InsertObjects(IZObjects* objects, ULONG name_mask, ZDISPNAME form) {
  return InsertEach(objects, [&](IZObject* item) { return InsertObject(item, name_mask, form); });
}

int CZObjectListView::InsertResourceEntry(UINT string_id, int icon_id) {
  int image = -1;
  if (icon_id != 0) {
    small_.AddResourceIcon(icon_id);
    image = large_.AddResourceIcon(icon_id);
  }
  // The row has no object: its data is 0 and the collection does not grow.
  return AppendItem(StringResource(string_id), image);
}

// Rows and collection items are paired by position alone. That holds while each row came from
// InsertObject and none was sorted, removed or put in between, for example by InsertResourceEntry.
// Items that cannot be read leave their row as it is.
void CZObjectListView::RefreshNames(ULONG name_mask, ZDISPNAME form) {
  if (!objects_) return;
  LONG count = 0;
  if (FAILED(objects_->get_Count(&count))) return;
  const int rows = GetItemCount();
  for (LONG i = 0; i < count && i < rows; ++i) {
    ComPtr<IZObject> item;
    if (FAILED(objects_->get_Item(i, item.Out())) || !item) continue;
    SetItemText(static_cast<int>(i), 0, NameOf(item.Get(), name_mask, form));
  }
}

// ---------------------------------------------------------------------------------------------
// CZObjectTreeView

bool CZObjectTreeView::Init(HWND tree, int icon_size) {
  if (!IsWindow(tree)) return false;
  window_ = tree;
  if (!CreateCollection(&objects_, &update_)) return false;
  if (!icons_.Create(icon_size, icon_size)) return false;
  // The tree view does not destroy an image list it was given, so icons_ stays the owner and has
  // to outlive the control's use of it.
  SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons_.images()));
  return true;
}

// Unlike the list view, the tree ignores a refusal by the collection, so one object can stand
// under several parents. Init must have run first.
HTREEITEM CZObjectTreeView::InsertObject(IZObject* object, HTREEITEM parent) {
  if (!object || !update_) return nullptr;
  // An object listed already keeps its one reference in the collection.
  update_->Add(object);
  std::u16string text = NameOf(object, ZMASK_ID, ZDISPNAME_NORMAL);
  const int image = icons_.IconIndex(object);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = text.data();
  insert.item.iImage = image;
  // The selected image equals the normal one, so that selecting a node does not change its icon.
  insert.item.iSelectedImage = image;
  insert.item.lParam = reinterpret_cast<LPARAM>(object);
  return reinterpret_cast<HTREEITEM>(SendMessageW(window_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The pointer is borrowed from the tree's collection: no reference is added, and a caller that
// keeps it must take one.
IZObject* CZObjectTreeView::GetItemObject(HTREEITEM item) const {
  TVITEMW read{};
  read.mask = TVIF_PARAM;
  read.hItem = item;
  if (!item || !SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read))) return nullptr;
  return reinterpret_cast<IZObject*>(read.lParam);
}

// ---------------------------------------------------------------------------------------------
// CZObjectComboBox

bool CZObjectComboBox::Init(HWND combo) {
  if (!IsWindow(combo)) return false;
  window_ = combo;
  if (!CreateCollection(&objects_, &update_)) return false;
  if (!icons_.images() && !icons_.Create(16, 16)) return false;
  SendMessageW(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(icons_.images()));
  return true;
}

int CZObjectComboBox::Append(std::u16string_view text, int image, int indent, LPARAM data) {
  std::u16string copy(text);
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_LPARAM | (image >= 0 ? CBEIF_IMAGE | CBEIF_SELECTEDIMAGE : 0);
  // Index -1 makes the control append the entry at its end.
  item.iItem = -1;
  item.pszText = copy.data();
  item.iImage = image;
  item.iSelectedImage = image;
  item.iIndent = indent;
  item.lParam = data;
  return static_cast<int>(SendMessageW(window_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// Does not create the collection itself as the object list does: before Init it returns -1. The
// collection takes its reference first, because the entry holds a bare pointer.
int CZObjectComboBox::InsertObject(IZObject* object, ZDISPNAME form, int indent) {
  if (!object || !update_ || IsDeletedObject(object)) return -1;
  if (FAILED(update_->Add(object))) return -1;
  return Append(NameOf(object, ZMASK_ID, form), icons_.IconIndex(object), indent,
                reinterpret_cast<LPARAM>(object));
}

int CZObjectComboBox::InsertObjects(IZObjects* objects, ZDISPNAME form, int indent) {
  return InsertEach(objects, [&](IZObject* item) { return InsertObject(item, form, indent); });
}

int CZObjectComboBox::InsertTree(IZObject* object, IZRelations* relations, ZDISPNAME form, int depth) {
  if (!object || !relations || depth < 0 || depth >= kMaxDepth) return 0;
  // Walked with an explicit stack of relations still to visit, each with its child's
  // indentation; a child's first relation is pushed after its next sibling, so it comes first.
  struct Pending {
    ComPtr<IZObject> relation;
    int level;
  };
  // Covers the whole walk, not just the current branch: an object reached by two paths is listed
  // once, and a cycle in the relations ends.
  std::vector<ComPtr<IZObject>> seen;
  auto met = [&](IZObject* candidate) {
    for (const auto& earlier : seen) {
      if (SameId(earlier.Get(), candidate)) return true;
    }
    return false;
  };
  int added = 0;
  if (InsertObject(object, form, depth) >= 0) ++added;
  // Remembered even when the collection refused it, and its children are still visited, so the
  // result can be 0 for the object and more for what lies below.
  seen.emplace_back(object);
  std::vector<Pending> stack;
  ComPtr<IZObject> first;
  if (depth + 1 < kMaxDepth && relations->GetFirstChild(object, first.Out()) == S_OK && first)
    stack.push_back({first, depth + 1});
  while (!stack.empty()) {
    // Taken by value, because the pushes below may move the vector's elements. With A holding B
    // and C, and B holding D, the entries come out as A, B, D, C at depth, depth + 1, depth + 2
    // and depth + 1.
    Pending current = stack.back();
    stack.pop_back();
    ComPtr<IZObject> next;
    if (relations->GetNextSibling(current.relation.Get(), next.Out()) == S_OK && next)
      stack.push_back({next, current.level});
    ComPtr<IZObject> child;
    // The next sibling is on the stack already, so skipping this child drops its own branch and
    // not the rest of its level.
    if (FAILED(current.relation->GetObject(ZMASK_CHILD, child.Out())) || !child || met(child.Get())) continue;
    if (InsertObject(child.Get(), form, current.level) >= 0) ++added;
    seen.push_back(child);
    ComPtr<IZObject> grandchild;
    if (current.level + 1 < kMaxDepth && relations->GetFirstChild(child.Get(), grandchild.Out()) == S_OK &&
        grandchild)
      stack.push_back({grandchild, current.level + 1});
  }
  return added;
}

int CZObjectComboBox::InsertPath(IZObject* object, ZDISPNAME form) {
  if (!object) return -1;
  // Collected from the object upwards and inserted backwards: for a document in folder B in folder
  // A the path is document, B, A, and the entries are A at 0, B at 1 and the document at 2.
  std::vector<ComPtr<IZObject>> path{ComPtr<IZObject>(object)};
  while (path.size() < static_cast<size_t>(kMaxDepth)) {
    ComPtr<IZObject> parent;
    if (path.back()->GetObject(ZMASK_PARENT, parent.Out()) != S_OK || !parent) break;
    bool loop = false;
    // Compared with every object of the path, since a cycle need not lead back to the last one.
    for (const auto& earlier : path) loop = loop || SameId(earlier.Get(), parent.Get());
    if (loop) break;
    path.push_back(parent);
  }
  int index = -1;
  int indent = 0;
  for (auto it = path.rbegin(); it != path.rend(); ++it, ++indent) {
    // Each insertion overwrites index, so the result is that of the object itself, inserted last:
    // -1 when it was refused, even if its ancestors are listed.
    index = InsertObject(it->Get(), form, indent);
  }
  return index;
}

void CZObjectComboBox::Reset() {
  // The entries go before the collection, which holds the references that keep their pointers
  // valid. Pointers got from GetItemObject must not be used after this without a reference of
  // one's own.
  if (window_) SendMessageW(window_, CB_RESETCONTENT, 0, 0);
  if (update_) update_->Clear();
}

bool CZObjectComboBox::SetSelection(int index) {
  // Index -1 removes the selection, yet the control answers CB_ERR for it, so this returns false
  // then.
  return SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != CB_ERR;
}

int CZObjectComboBox::GetSelection() const { return static_cast<int>(SendMessageW(window_, CB_GETCURSEL, 0, 0)); }

int CZObjectComboBox::GetCount() const { return static_cast<int>(SendMessageW(window_, CB_GETCOUNT, 0, 0)); }

IZObject* CZObjectComboBox::GetItemObject(int index) const {
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_LPARAM;
  item.iItem = index;
  // A negative index is refused here because the control takes -1 as its edit field instead of an
  // entry. The object returned is borrowed, without a new reference.
  if (index < 0 || !SendMessageW(window_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<IZObject*>(item.lParam);
}

int CZObjectComboBox::GetItemIndent(int index) const {
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_INDENT;
  item.iItem = index;
  if (index < 0 || !SendMessageW(window_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return item.iIndent;
}

// The data is 0, so GetItemObject returns null for the entry; callers tell text entries from
// objects by that.
int CZObjectComboBox::AddText(std::u16string_view text) { return Append(text, -1, 0, 0); }

int CZObjectComboBox::AddString(UINT string_id) { return AddText(StringResource(string_id)); }

}  // namespace zelvo::zcontrol
