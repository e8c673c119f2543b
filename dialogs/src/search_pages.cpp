/*
 * Runs the search dialog's tab pages from window creation to finished query: Procedure ties each
 * window to its page object, OnInit fills the controls, and ApplyCriteria reads them back.
 * Criteria leave by two routes: the text, folder, class and date pages write straight into the
 * IZSearch, while the state and relations pages hand back an IZQLItem in *item. S_FALSE tells the
 * caller that a page added no criteria. LoadData has to run before CreatePage for the check lists,
 * since their OnInit lists what LoadData read. On the folder page a pending ID stands for the
 * selection until the tree holds that folder.
 */
#include "dialogs/src/search_pages.h"

#include <cstdint>
#include <set>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/resources.h"
#include "platform/ui/updown.h"

namespace zelvo::zcontrol {

namespace {

// Created through the updating interface so that callers can Add to it; AsObjects then gives out
// the same collection by the interface that the search and query calls take.
HRESULT NewCollection(ComPtr<IZUpdateObjects>* out) {
  return CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(), out->OutVoid());
}

// QueryInterface counts a reference for the caller, so the collection outlives the local ComPtr it
// was built in.
HRESULT AsObjects(IZUpdateObjects* update, IZObjects** out) {
  return update->QueryInterface(IidOf<IZObjects>(), reinterpret_cast<void**>(out));
}

// A null collection and a failed count both read as 0, so loops and emptiness tests in the callers
// need no check of their own.
LONG CountOf(IZObjects* objects) {
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return 0;
  return count;
}

// A null object and a failed GetId both give the zero-initialised ID; the failure branch resets it
// in case the call had written part of it.
ZID IdOf(IZObject* object) {
  ZID id{};
  if (object && FAILED(object->GetId(ZMASK_ID, &id))) id = ZID{};
  return id;
}

/// A new condition item of query.
HRESULT NewItem(IZQL* query, ComPtr<IZQLItem>* out) { return query->CreateItem(out->Out()); }

/// Reads a decimal number as atol does: leading blanks, a sign, then digits up to the first
/// other character; 0 when there are none. Kept within 64 bits.
int64_t ReadDecimal(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = false;
  // text[at++] reads the sign and steps past it at once, so a plus is consumed too but only a
  // minus sets the flag. A second sign is no digit: "--5" reads as 0.
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    // Stops before the multiplication could overflow and keeps the digits read so far. Nineteen
    // nines end as 999999999999999999 after 18 digits, because that is already above (INT64_MAX -
    // 9) / 10 = 922337203685477579.
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (text[at] - u'0');
  }
  return negative ? -value : value;
}

}  // namespace

Variant DispatchVariant(IDispatch* object) {
  Variant value;
  value.vt = VT_DISPATCH;
  value.pdispVal = object;
  // Storing the raw pointer counts nothing, so the reference that clearing a VT_DISPATCH releases
  // is added by hand. A null object leaves a VT_DISPATCH holding null.
  if (object) object->AddRef();
  return value;
}

// ---------------------------------------------------------------------------------------------
// CZSearchPage

CZSearchPage::~CZSearchPage() {
  // The link to the page is cut before DestroyWindow, which sends further messages to Procedure.
  // By now the derived part of the object is gone, so they must find no page and fall through to
  // the default handling.
  if (window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, DWLP_USER, 0);
    DestroyWindow(window_);
  }
}

// Being static, it finds its page through the window: CreatePage passes this as the parameter of
// WM_INITDIALOG, and DWLP_USER keeps it for later messages. Messages that come before
// WM_INITDIALOG, such as WM_SETFONT, find no page and get the default handling.
INT_PTR CZSearchPage::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<CZSearchPage*>(lparam);
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    // Set before OnInit because Item, Checked and Enable work on window_, and CreatePage assigns
    // it only once CreateDialogParamW has returned.
    page->window_ = window;
    page->OnInit();
    // FALSE tells the dialog manager not to set the default focus, which keeps a SetFocus made in
    // OnInit.
    return FALSE;
  }
  auto* page = reinterpret_cast<CZSearchPage*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!page) return FALSE;
  if (message == WM_NCDESTROY) {
    // The window goes; the page object stays until the dialog's Show ends.
    SetWindowLongPtrW(window, DWLP_USER, 0);
    page->window_ = nullptr;
    return FALSE;
  }
  bool handled = false;
  const INT_PTR answer = page->OnMessage(message, wparam, lparam, &handled);
  if (!handled) return FALSE;
  // TRUE from a dialog procedure only says that the message was handled; the value meant for the
  // sender of a WM_NOTIFY has to be left in DWLP_MSGRESULT. For other messages the answer is
  // dropped.
  if (message == WM_NOTIFY) SetWindowLongPtrW(window, DWLP_MSGRESULT, answer);
  return TRUE;
}

// Passes commands and notifications to the virtual handlers. An override must forward what it does
// not take itself, as CZFolderPage does, or OnCommand and OnNotify stop being called.
INT_PTR CZSearchPage::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  if (message == WM_COMMAND) {
    *handled = OnCommand(LOWORD(wparam), HIWORD(wparam));
    return 0;
  }
  if (message == WM_NOTIFY && lparam) return OnNotify(*reinterpret_cast<const NMHDR*>(lparam), handled);
  return 0;
}

HRESULT CZSearchPage::CreatePage(HWND parent) {
  // Cleared first so that a failure which sets no error code is not reported with an older one:
  // zero afterwards becomes E_FAIL.
  SetLastError(0);
  HWND made = CreateDialogParamW(ZGetThisModule(), MAKEINTRESOURCE(TemplateId()), parent, &Procedure,
                                 reinterpret_cast<LPARAM>(this));
  if (!made) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  window_ = made;
  return S_OK;
}

bool CZSearchPage::Checked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }

void CZSearchPage::Check(int id, bool checked) { CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void CZSearchPage::Enable(int id, bool enabled) { EnableWindow(Item(id), enabled ? TRUE : FALSE); }

// Serves the check lists as well, whose own kCaption has the same number 203; the two constants
// have to stay equal. A string that cannot be loaded leaves the caption of the template.
void CZSearchPage::SetCaption(UINT string_id) {
  std::u16string text;
  if (LoadStringText(ZGetThisModule(), string_id, &text)) ZSetDlgItemText(window_, CZTreePage::kCaption, text);
}

// ---------------------------------------------------------------------------------------------
// CZTextPage

void CZTextPage::OnInit() {
  for (int id : {kName, kKeywords, kDescription, kContent}) Check(id, true);
  // CheckDlgButton does not clear the other buttons of a radio group, so all four are set:
  // kAllWords on, the rest off.
  for (int id : {kPhrase, kAllWords, kAnyWords, kBoolean}) Check(id, id == kAllWords);
  SetFocus(Item(kText));
}

// Keeps the count box enabled just while the limit is ticked. OnInit does not touch the box, so
// its first state is the template's.
bool CZTextPage::OnCommand(int id, WORD code) {
  if (id != kLimit || code != BN_CLICKED) return false;
  Enable(kLimitCount, Checked(kLimit));
  return true;
}

// The limit goes to query and the words go to search. The limit is handled first, so it counts
// even when the text is empty and the answer is S_FALSE.
HRESULT CZTextPage::ApplyCriteria(IZSearch* search, IZQL* query, IZQLItem** item) {
  *item = nullptr;
  if (Checked(kLimit)) {
    Bstr count;
    HRESULT hr = ZGetDlgItemText(window(), kLimitCount, count.Out());
    if (FAILED(hr)) return hr;
    // At most 19 characters are read; a limit outside 1 .. 2^31 - 1 leaves the result whole.
    const int64_t limit = ReadDecimal(BstrView(count.Get()).substr(0, 19));
    if (limit >= 1 && limit <= INT32_MAX) {
      hr = query->put_To(static_cast<LONG>(limit));
      if (FAILED(hr)) return hr;
    }
  }
  Bstr text;
  HRESULT hr = ZGetDlgItemText(window(), kText, text.Out());
  if (FAILED(hr)) return hr;
  if (text.Empty()) return S_FALSE;
  // The modes are tried in turn and kBoolean is never asked for: it is what remains when none of
  // the other three is checked.
  if (Checked(kPhrase))
    hr = search->put_ExactPhrase(text.Get());
  else if (Checked(kAllWords))
    hr = search->put_AllWords(text.Get());
  else if (Checked(kAnyWords))
    hr = search->put_AnyWords(text.Get());
  else
    hr = search->put_BooleanQuery(text.Get());
  // Fields left unticked are not switched off: the search leaves them as it has them.
  const struct {
    int id;
    const char16_t* field;
  } kFields[] = {{kName, u"Name"}, {kKeywords, u"Keywords"}, {kDescription, u"Description"}, {kContent, u"Content"}};
  // The test at the top of the loop also catches a failure of the words call above, so no field is
  // set after an error and the first failing code is the one returned.
  for (const auto& field : kFields) {
    if (FAILED(hr)) break;
    if (Checked(field.id)) hr = search->put_SearchText(Bstr(field.field).Get(), VARIANT_TRUE);
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// CZTreePage

LRESULT CZTreePage::OnNotify(const NMHDR& header, bool* handled) {
  if (header.idFrom != static_cast<UINT_PTR>(kTree) || header.code != NM_RCLICK) return 0;
  // No context menu: the right click only selects the item under the pointer.
  TVHITTESTINFO hit{};
  // NMHDR carries no position, so the pointer is read in screen coordinates and converted to those
  // of the tree, which TVM_HITTEST expects.
  GetCursorPos(&hit.pt);
  ScreenToClient(header.hwndFrom, &hit.pt);
  auto found = reinterpret_cast<HTREEITEM>(SendMessageW(header.hwndFrom, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // The hit test also names an item when the pointer is on its row but beside it. TVHT_ONITEM
  // limits the selection to the icon, the label and the state image.
  if (found && (hit.flags & TVHT_ONITEM)) TreeView_SelectItem(header.hwndFrom, found);
  *handled = true;
  // Reaches the tree through DWLP_MSGRESULT; a nonzero answer to NM_RCLICK stops the control's
  // default processing.
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CZFolderPage

void CZFolderPage::OnInit() {
  // FillTree is the base's empty version on this page. The folders come from FillFolders when the
  // window is first shown, so a dialog whose folder page is never opened does not read the
  // hierarchy.
  tree_.Init(Item(kTree), 16);
  SetCaption(32796);
  (void)FillTree();
}

INT_PTR CZFolderPage::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  // wparam is nonzero when the window is being shown, so hiding it does not start the read.
  // filled_ also steers ChosenFolder, which from then on looks a pending folder up in the tree,
  // even after a failed read.
  if (message == WM_SHOWWINDOW && wparam && !filled_) {
    // Read once: a failure is shown and the page stays as it is.
    filled_ = true;
    const HRESULT hr = FillFolders();
    if (FAILED(hr)) ZShowError(window(), hr);
    return 0;
  }
  return CZTreePage::OnMessage(message, wparam, lparam, handled);
}

ComPtr<IZObject> CZFolderPage::RootSearch() {
  // Asked of the server once for the page's life.
  if (root_search_read_) return root_search_;
  // Set before the calls below so that a failure is remembered too: later calls then return null
  // without asking again.
  root_search_read_ = true;
  ComPtr<IZSystemObjects> system;
  ComPtr<IZObject> object;
  if (FAILED(workspace()->get_SystemObjects(system.Out())) || !system) return nullptr;
  if (FAILED(system->GetObject(Bstr(u"RootSearch").Get(), VARIANT_FALSE, VARIANT_TRUE, object.Out())) || !object) {
    // A knowledge base without the object searches from the root.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  ULONG_PTR attributes = 0;
  // An object whose attributes cannot be read is turned down like a system object.
  if (FAILED(object->GetLong(ZMASK_ATTRIBUTES, &attributes)) || (attributes & ZATTRIBUTES_SYSTEM)) return nullptr;
  root_search_ = object;
  return root_search_;
}

// Only notes an ID; the selection itself is made when FillFolders inserts the matching item. With
// neither a folder nor a "RootSearch" object, an ID noted earlier stays.
void CZFolderPage::Preset(IZObject* folder) {
  if (folder) {
    pending_ = IdOf(folder);
    return;
  }
  if (ComPtr<IZObject> root_search = RootSearch()) pending_ = IdOf(root_search.Get());
}

// One ReadDiagram call brings the whole hierarchy, and the walk then follows the relations inside
// that result. A null result, or one without IZRelations, leaves the root as the only item.
HRESULT CZFolderPage::FillFolders() {
  WaitCursorScope wait;
  // An ID noted by Preset comes first; "RootSearch" is just the default.
  if (InlineIsEqualZID_NULL(pending_)) {
    if (ComPtr<IZObject> root_search = RootSearch()) pending_ = IdOf(root_search.Get());
  }
  ComPtr<IZSystemObjects> system;
  HRESULT hr = workspace()->get_SystemObjects(system.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> root;
  hr = system->GetObject(Bstr(u"Root").Get(), VARIANT_FALSE, VARIANT_FALSE, root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  const ZID root_id = IdOf(root.Get());
  ComPtr<IZObjects> hierarchy;
  hr = workspace()->ReadDiagram(Bstr(u"ZDgmHierFolder").Get(), root_id, nullptr, zlvReadDefault, hierarchy.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZRelations> relations;
  if (hierarchy) hierarchy->QueryInterface(IidOf<IZRelations>(), relations.OutVoid());
  ComPtr<IZObject> listed;
  // The root fetched above is replaced by the hierarchy's own entry for it, so the walk starts
  // from an object of that collection. If the hierarchy does not list it, the fetched one is kept.
  if (hierarchy && hierarchy->Find(root_id, listed.Out()) == S_OK && listed) root = listed;

  HWND tree = tree_.window();
  // Insertions all pass through here so that the pending folder is selected as soon as its item
  // exists. Clearing pending_ hands the choice to the tree, since ChosenFolder reads the selection
  // only while pending_ is null. A folder that never turns up stays pending, and ChosenFolder then
  // answers null.
  auto insert = [&](IZObject* object, HTREEITEM parent) {
    HTREEITEM item = tree_.InsertObject(object, parent);
    if (item && !InlineIsEqualZID_NULL(pending_) && InlineIsEqualZID(IdOf(object), pending_)) {
      TreeView_SelectItem(tree, item);
      pending_ = ZID{};
    }
    return item;
  };
  HTREEITEM root_item = insert(root.Get(), TVI_ROOT);
  // Walked with a stack of relations still to visit; a folder met twice and the levels below
  // kMaxTreeDepth are left out, as the server's data may loop.
  struct Pending {
    ComPtr<IZObject> relation;
    HTREEITEM parent;
    int level;
  };
  // The root is entered from the start, so a relation leading back to it adds no second item.
  std::set<ZID, ZIdLess> seen{root_id};
  std::vector<Pending> stack;
  ComPtr<IZObject> first;
  if (relations && root_item && relations->GetFirstChild(root.Get(), first.Out()) == S_OK && first)
    stack.push_back({first, root_item, 1});
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    // The sibling is pushed before the child, so a folder's contents are popped first: for A
    // holding C, followed by B, the order is A, C, B. It is also pushed before the duplicate test,
    // so a skipped folder does not cut off the rest of its chain.
    ComPtr<IZObject> next;
    if (relations->GetNextSibling(current.relation.Get(), next.Out()) == S_OK && next)
      stack.push_back({next, current.parent, current.level});
    // A chain holds the objects filed under the parent, and relations (shortcuts) whose child
    // end is what they bring under it.
    ComPtr<IZObject> child;
    if (FAILED(current.relation->GetObject(ZMASK_CHILD, child.Out())) || !child) child = current.relation;
    if (!seen.insert(IdOf(child.Get())).second) continue;
    HTREEITEM item = insert(child.Get(), current.parent);
    ComPtr<IZObject> grandchild;
    // With the root at level 0, an item at level 255 is the deepest: 255 + 1 is no longer below
    // kMaxTreeDepth, so its children are not looked up.
    if (item && current.level + 1 < kMaxTreeDepth && relations->GetFirstChild(child.Get(), grandchild.Out()) == S_OK &&
        grandchild)
      stack.push_back({grandchild, item, current.level + 1});
  }
  if (root_item) TreeView_Expand(tree, root_item, TVE_EXPAND);
  SetFocus(tree);
  return S_OK;
}

// Visits the tree depth first, under the same level bound it was filled with. FillFolders lists an
// ID once, so the first match is the only one; an empty tree gives null.
HTREEITEM CZFolderPage::FindItem(const ZID& id) const {
  HWND tree = tree_.window();
  std::vector<std::pair<HTREEITEM, int>> stack;
  if (HTREEITEM root = TreeView_GetRoot(tree)) stack.push_back({root, 0});
  while (!stack.empty()) {
    auto [item, level] = stack.back();
    stack.pop_back();
    if (InlineIsEqualZID(IdOf(tree_.GetItemObject(item)), id)) return item;
    if (HTREEITEM next = TreeView_GetNextSibling(tree, item)) stack.push_back({next, level});
    if (level + 1 >= kMaxTreeDepth) continue;
    if (HTREEITEM child = TreeView_GetChild(tree, item)) stack.push_back({child, level + 1});
  }
  return nullptr;
}

HRESULT CZFolderPage::ChosenFolder(IZObject** out) {
  *out = nullptr;
  if (InlineIsEqualZID_NULL(pending_)) {
    HWND tree = tree_.window();
    if (HTREEITEM selected = tree ? TreeView_GetSelection(tree) : nullptr) {
      if (IZObject* object = tree_.GetItemObject(selected)) {
        // The tree's pointer is passed on with a reference added for the caller, to match the one
        // that Detach gives up below.
        object->AddRef();
        *out = object;
        return S_OK;
      }
    }
    *out = RootSearch().Detach();
    return S_OK;
  }
  // A pending folder that is not in the filled tree gives null with S_OK, which ApplyCriteria
  // turns into S_FALSE.
  if (filled_) {
    HTREEITEM item = FindItem(pending_);
    if (IZObject* object = item ? tree_.GetItemObject(item) : nullptr) {
      object->AddRef();
      *out = object;
    }
    return S_OK;
  }
  return workspace()->GetCachedObject(pending_, out);
}

HRESULT CZFolderPage::ApplyCriteria(IZSearch* search, IZQL*, IZQLItem** item) {
  *item = nullptr;
  ComPtr<IZObject> folder;
  HRESULT hr = ChosenFolder(folder.Out());
  if (FAILED(hr)) return hr;
  if (!folder) return S_FALSE;
  return search->putref_Parent(folder.Get());
}

// ---------------------------------------------------------------------------------------------
// CZClassTreePage

void CZClassTreePage::OnInit() {
  tree_.Init(Item(kTree), 16);
  SetCaption(kind_ == Kind::kObjects ? 32798 : 32830);
  // Ticked at the start so that a checked class brings in those below it. As FillTree checks the
  // root of the objects tree, that page begins by collecting the listed classes other than the
  // abstract ones.
  Check(kChildren, true);
  // A schema that cannot be read leaves the tree with what it could list.
  (void)FillTree();
}

HRESULT CZClassTreePage::FillTree() {
  HWND tree = tree_.window();
  if (!tree) return E_UNEXPECTED;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace()->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> root;
  hr = schema->Find(kind_ == Kind::kObjects ? ZKEY_OBJECT : ZKEY_FORMAT, root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  HTREEITEM root_item = tree_.InsertObject(root.Get(), TVI_ROOT);
  if (!root_item) return E_OUTOFMEMORY;
  struct Pending {
    ComPtr<IZObject> object;
    HTREEITEM item;
    int level;
  };
  std::set<ZID, ZIdLess> seen{IdOf(root.Get())};
  std::vector<Pending> stack{{root, root_item, 0}};
  std::vector<HTREEITEM> parents;
  while (!stack.empty()) {
    // The class pushed last is expanded first, but the order under a parent does not suffer: its
    // children are all inserted in one pass of the loop below.
    Pending current = std::move(stack.back());
    stack.pop_back();
    if (current.level + 1 >= kMaxTreeDepth) continue;
    ComPtr<IZObjects> derived;
    hr = schema->GetDerivedClasses(IdOf(current.object.Get()), VARIANT_FALSE, ZATTRIBUTES_STANDARD, 0, derived.Out());
    // An error midway keeps the items inserted so far but returns before any of them is expanded
    // and before the root's check box is set.
    if (FAILED(hr)) return hr;
    const LONG count = CountOf(derived.Get());
    bool has_children = false;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> child;
      if (FAILED(derived->get_Item(i, child.Out())) || !child) continue;
      // A class met twice (the schema loops) is listed once.
      if (!seen.insert(IdOf(child.Get())).second) continue;
      HTREEITEM item = tree_.InsertObject(child.Get(), current.item);
      if (!item) continue;
      has_children = true;
      stack.push_back({child, item, current.level + 1});
    }
    if (has_children) parents.push_back(current.item);
  }
  // Expanded only after filling, and only the items that received a child, because TVE_EXPAND has
  // no effect on an item without children.
  for (HTREEITEM item : parents) TreeView_Expand(tree, item, TVE_EXPAND);
  // Objects start with the root checked because Collect fails on that page when nothing is
  // collected; formats may start with none.
  TreeView_SetCheckState(tree, root_item, kind_ == Kind::kObjects ? TRUE : FALSE);
  return S_OK;
}

// Walks the tree and carries down whether some ancestor is checked. With A checked over B over C,
// all three are taken while kChildren is ticked, and only A otherwise.
HRESULT CZClassTreePage::Collect(IZObjects** out) {
  *out = nullptr;
  ComPtr<IZUpdateObjects> collected;
  HRESULT hr = NewCollection(&collected);
  if (FAILED(hr)) return hr;
  const ULONG excluded = kind_ == Kind::kObjects ? static_cast<ULONG>(ZATTRIBUTES_ABSTRACT) : 0u;
  const bool below = Checked(kChildren);
  HWND tree = tree_.window();
  struct Pending {
    HTREEITEM item;
    bool under_checked;
    int level;
  };
  std::vector<Pending> stack;
  if (HTREEITEM first = tree ? TreeView_GetRoot(tree) : nullptr) stack.push_back({first, false, 0});
  LONG added = 0;
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    if (HTREEITEM next = TreeView_GetNextSibling(tree, current.item))
      stack.push_back({next, current.under_checked, current.level});
    // Compared with 1 because the macro gives -1 for an item without a check image, which a plain
    // truth test would take for checked.
    const bool checked = TreeView_GetCheckState(tree, current.item) == 1;
    if (checked || (current.under_checked && below)) {
      IZObject* object = tree_.GetItemObject(current.item);
      ULONG_PTR attributes = 0;
      // A class is left out, without an error, when its attributes cannot be read, when it is
      // excluded, or when Add fails. Only successful additions count towards the test at the end.
      if (object && SUCCEEDED(object->GetLong(ZMASK_ATTRIBUTES, &attributes)) && !(attributes & excluded) &&
          SUCCEEDED(collected->Add(object)))
        ++added;
    }
    if (current.level + 1 >= kMaxTreeDepth) continue;
    // Passed on whether or not kChildren is ticked and also through unchecked items, so it reaches
    // every level below a checked class.
    if (HTREEITEM child = TreeView_GetChild(tree, current.item))
      stack.push_back({child, checked || current.under_checked, current.level + 1});
  }
  if (added == 0 && kind_ == Kind::kObjects) return ZRaise(kNoClassChecked);
  return AsObjects(collected.Get(), out);
}

HRESULT CZClassTreePage::ApplyCriteria(IZSearch* search, IZQL*, IZQLItem** item) {
  *item = nullptr;
  ComPtr<IZObjects> classes;
  HRESULT hr = Collect(classes.Out());
  if (FAILED(hr)) return hr;
  // On the formats page nothing checked is no error: the empty collection is handed to the search
  // as it is.
  return kind_ == Kind::kObjects ? search->putref_Class(classes.Get()) : search->putref_Format(classes.Get());
}

// ---------------------------------------------------------------------------------------------
// CZCheckListPage

HRESULT CZCheckListPage::LoadData() { return ReadObjects(objects_.Out()); }

void CZCheckListPage::OnInit() {
  list_.Attach(Item(kList));
  list_.Init();
  // LVS_EX_CHECKBOXES provides the check states that Collect reads. The macro replaces the whole
  // extended style, so a further style belongs in this same call.
  ListView_SetExtendedListViewStyle(list_.window(), LVS_EX_CHECKBOXES);
  SetCaption(CaptionId());
  ListObjects(NameForm());
}

// The first call inserts the rows; later ones only rewrite their text, so ticks and row order
// survive a change of form. A row whose name cannot be read keeps its old text.
void CZCheckListPage::ListObjects(ZDISPNAME form) {
  const int rows = list_.GetItemCount();
  if (rows == 0) {
    if (objects_) list_.InsertObjects(objects_.Get(), NameMask(), form);
    return;
  }
  // The list may be sorted: each row's object is its item data.
  for (int row = 0; row < rows; ++row) {
    auto* object = reinterpret_cast<IZObject*>(list_.GetItemData(row));
    if (!object) continue;
    Bstr name;
    if (FAILED(object->GetName(NameMask(), form, name.Out()))) continue;
    list_.SetItemText(row, 0, BstrView(name.Get()));
  }
}

// Stops at the first object that cannot be added, unlike the class tree. Nothing ticked gives an
// empty collection, which the pages' ApplyCriteria answer with S_FALSE.
HRESULT CZCheckListPage::Collect(IZObjects** out) {
  *out = nullptr;
  ComPtr<IZUpdateObjects> ticked;
  HRESULT hr = NewCollection(&ticked);
  if (FAILED(hr)) return hr;
  const int rows = list_.GetItemCount();
  for (int row = 0; row < rows; ++row) {
    if (!ListView_GetCheckState(list_.window(), row)) continue;
    auto* object = reinterpret_cast<IZObject*>(list_.GetItemData(row));
    if (!object) continue;
    hr = ticked->Add(object);
    if (FAILED(hr)) return hr;
  }
  return AsObjects(ticked.Get(), out);
}

// Wraps the single state in a collection so that the base class can list it like any other set of
// objects; without a state the list is empty.
HRESULT CZStatePage::ReadObjects(IZObjects** out) {
  *out = nullptr;
  ComPtr<IZObject> state;
  HRESULT hr = workspace()->get_State(state.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> list;
  hr = NewCollection(&list);
  if (FAILED(hr)) return hr;
  if (state) {
    hr = list->Add(state.Get());
    if (FAILED(hr)) return hr;
  }
  return AsObjects(list.Get(), out);
}

HRESULT CZStatePage::ApplyCriteria(IZSearch*, IZQL* query, IZQLItem** item) {
  *item = nullptr;
  ComPtr<IZObjects> ticked;
  HRESULT hr = Collect(ticked.Out());
  if (FAILED(hr)) return hr;
  if (CountOf(ticked.Get()) == 0) return S_FALSE;
  ComPtr<IZQLItem> condition;
  hr = NewItem(query, &condition);
  if (FAILED(hr)) return hr;
  // The ticked states are matched by ID. *item is filled only after this succeeds, so a failure
  // leaves it null.
  hr = condition->CreateFromObjects(Bstr(u"State").Get(), zqlOpEqual, ticked.Get(), ZMASK_ID);
  if (FAILED(hr)) return hr;
  *item = condition.Detach();
  return S_OK;
}

// The base lists the classes by NameForm, the legend, which fits the kDominant button checked
// here; the two defaults have to change together. CheckRadioButton works on a range of IDs, so
// each pair must keep consecutive numbers.
void CZRelationsPage::OnInit() {
  CZCheckListPage::OnInit();
  CheckRadioButton(window(), kWithContent, kWithoutContent, kWithContent);
  CheckRadioButton(window(), kDominant, kSubordinate, kDominant);
}

// A click only relabels the rows. The direction itself is read from the button when the criteria
// are applied.
bool CZRelationsPage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED || (id != kDominant && id != kSubordinate)) return false;
  ListObjects(id == kDominant ? ZDISPNAME_LEGEND : ZDISPNAME_REVERSE_LEGEND);
  return true;
}

HRESULT CZRelationsPage::ReadObjects(IZObjects** out) {
  *out = nullptr;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace()->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  return schema->GetDerivedClasses(ZKEY_RELATION, VARIANT_TRUE, 0, ZATTRIBUTES_ABSTRACT, out);
}

// Builds a condition on Id against an inner query that finds the relations of the ticked classes.
// With class R ticked, dominant and with content, it reads: Id in the parents of the relations of
// class R.
HRESULT CZRelationsPage::ApplyCriteria(IZSearch*, IZQL* query, IZQLItem** item) {
  *item = nullptr;
  ComPtr<IZObjects> ticked;
  HRESULT hr = Collect(ticked.Out());
  if (FAILED(hr)) return hr;
  if (CountOf(ticked.Get()) == 0) return S_FALSE;
  ComPtr<IZQL> sub_query;
  // The inner query is an object of its own, and each item is created by the query it goes into:
  // classes by sub_query, condition by query.
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), sub_query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> classes;
  hr = NewItem(sub_query.Get(), &classes);
  if (FAILED(hr)) return hr;
  hr = classes->CreateFromObjects(Bstr(u"Class").Get(), zqlOpEqual, ticked.Get(), ZMASK_ID);
  if (FAILED(hr)) return hr;
  hr = sub_query->putref_Item(classes.Get());
  if (FAILED(hr)) return hr;
  // Picks the end of the relation that the inner query yields: the parent for dominant, the child
  // for subordinate.
  hr = sub_query->put_FieldsMask(Checked(kDominant) ? ZMASK_PARENT : ZMASK_CHILD);
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> condition;
  hr = NewItem(query, &condition);
  if (FAILED(hr)) return hr;
  // zqlOpNotIn turns the condition round to the objects that the inner query does not yield. The
  // variant holds its own reference, so sub_query may go out of scope here.
  hr = condition->Create(Variant(u"Id"), Checked(kWithContent) ? zqlOpIn : zqlOpNotIn, DispatchVariant(sub_query.Get()));
  if (FAILED(hr)) return hr;
  *item = condition.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZDatePage

void CZDatePage::OnInit() {
  HWND list = Item(kField);
  // The order matters: ApplyCriteria indexes its field table by entry and ValidityEntry tests for
  // 3 and 4. A string that cannot be loaded is added blank, not skipped, so the later entries keep
  // their numbers.
  for (UINT id : {32794u, 32795u, 32780u, 107u, 108u}) {
    std::u16string text;
    if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  SetDlgItemTextW(window(), kDays, u"1");
  SetDlgItemTextW(window(), kMonths, u"1");
  SendMessageW(Item(kDaysSpin), UDM_SETRANGE32, 1, 365);
  SendMessageW(Item(kMonthsSpin), UDM_SETRANGE32, 1, 36);
  CheckRadioButton(window(), kAll, kSome, kAll);
  CheckRadioButton(window(), kBetween, kLastMonths, kBetween);
  // Checking buttons from code sends no BN_CLICKED, so the rules are applied by hand. As kAll is
  // checked, this disables the field list and everything that belongs to it.
  ApplyRules();
}

// Without a selection the list answers CB_ERR, -1, which counts as no validity entry.
bool CZDatePage::ValidityEntry() const {
  const auto entry = SendMessageW(Item(kField), CB_GETCURSEL, 0, 0);
  return entry == 3 || entry == 4;
}

// Works the whole state out from the checked buttons and the list, so the order of the clicks does
// not matter. With kSome, kLastDays and entry 0, the days box and its spin are enabled while the
// dates and months are not.
void CZDatePage::ApplyRules() {
  if (!Checked(kSome)) {
    for (int id : {kField, kBetween, kLastDays, kLastMonths, kFrom, kTo, kDays, kDaysSpin, kMonths, kMonthsSpin})
      Enable(id, false);
    return;
  }
  const bool validity = ValidityEntry();
  Enable(kField, true);
  Enable(kBetween, true);
  Enable(kLastDays, !validity);
  Enable(kLastMonths, !validity);
  const bool between = Checked(kBetween);
  Enable(kFrom, between);
  Enable(kTo, between);
  const bool days = Checked(kLastDays) && !validity;
  const bool months = Checked(kLastMonths) && !validity;
  Enable(kDays, days);
  Enable(kDaysSpin, days);
  Enable(kMonths, months);
  Enable(kMonthsSpin, months);
}

void CZDatePage::FieldChanged() {
  if (ValidityEntry()) {
    // A validity period is only ever a range of dates.
    CheckRadioButton(window(), kBetween, kLastMonths, kBetween);
    for (int id : {kLastDays, kLastMonths, kDays, kDaysSpin, kMonths, kMonthsSpin}) Enable(id, false);
    Enable(kFrom, true);
    Enable(kTo, true);
    return;
  }
  // Only the two buttons need enabling again: a validity entry left kBetween checked, so the days
  // and months boxes rightly stay disabled.
  Enable(kLastDays, true);
  Enable(kLastMonths, true);
}

bool CZDatePage::OnCommand(int id, WORD code) {
  if (id == kField && code == CBN_SELCHANGE) {
    FieldChanged();
    return true;
  }
  if (code != BN_CLICKED) return false;
  for (int radio : {kAll, kSome, kBetween, kLastDays, kLastMonths}) {
    if (id != radio) continue;
    ApplyRules();
    return true;
  }
  return false;
}

HRESULT CZDatePage::ApplyCriteria(IZSearch* search, IZQL*, IZQLItem** item) {
  *item = nullptr;
  if (!Checked(kSome)) return S_FALSE;
  const auto entry = SendMessageW(Item(kField), CB_GETCURSEL, 0, 0);
  static constexpr const char16_t* kFields[] = {u"CreateDate", u"UpdateDate", u"DeleteDate", u"BeginDate",
                                                u"BeginDate"};
  // Refuses CB_ERR, -1, and anything past the table before the entry is used as an index.
  if (entry < 0 || entry > 4) return E_UNEXPECTED;
  const bool validity = entry == 3 || entry == 4;
  const char16_t* lower_field = kFields[entry];
  // A validity entry bounds two fields, BeginDate from below and EndDate from above; the others
  // bound one field on both sides.
  const char16_t* upper_field = validity ? u"EndDate" : lower_field;
  DATE lower = 0, upper = 0;
  if (Checked(kBetween)) {
    SYSTEMTIME from{}, to{};
    SendMessageW(Item(kFrom), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&from));
    SendMessageW(Item(kTo), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&to));
    // The pickers' times are replaced so that both days count in full: 5 March to 5 March runs
    // from 00:00:00 to 23:59:59 and passes the order test below.
    from.wHour = 0, from.wMinute = 0, from.wSecond = 0, from.wMilliseconds = 0;
    to.wHour = 23, to.wMinute = 59, to.wSecond = 59, to.wMilliseconds = 0;
    if (!SystemTimeToVariantTime(&from, &lower) || !SystemTimeToVariantTime(&to, &upper)) return E_INVALIDARG;
    if (lower > upper) return ZRaise(kInvertedDateRange);
    // Swapped only after the order test, which would otherwise refuse it. For 1 to 31 March, entry
    // 4 sends the end of 31 March as the BeginDate bound and the start of 1 March as the EndDate
    // bound.
    if (entry == 4) std::swap(lower, upper);
  } else {
    const bool days = Checked(kLastDays);
    Bstr text;
    HRESULT hr = ZGetDlgItemText(window(), days ? kDays : kMonths, text.Out());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    // Text that is no number fails here and ends the method, whereas the limit on the text page
    // reads it as 0.
    hr = VarI4FromStr(text.Get(), 0, 0, &count);
    if (FAILED(hr)) return hr;
    SYSTEMTIME today{};
    GetLocalTime(&today);
    today.wHour = 23, today.wMinute = 59, today.wSecond = 59, today.wMilliseconds = 0;
    if (!SystemTimeToVariantTime(&today, &upper)) return E_UNEXPECTED;
    // A DATE counts in days, so the span is a plain subtraction and a month stands for 30 days. On
    // 31 March, 1 day gives 30 March 23:59:59 as the lower bound, and 2 months go back 60 days.
    lower = upper - static_cast<double>(count) * (days ? 1 : 30);
  }
  HRESULT hr = search->put_FromDate(Bstr(lower_field).Get(), lower);
  if (FAILED(hr)) return hr;
  return search->put_ToDate(Bstr(upper_field).Get(), upper);
}

}  // namespace zelvo::zcontrol
