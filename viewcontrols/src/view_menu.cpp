// The context menus of the views.
#include "viewcontrols/src/view_menu.h"

#include <algorithm>
#include <string>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/ztransfer.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/ui/resources.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

// The view numbers the templates it lists from the same identifier.
static_assert(kFirstTemplateItem == kFirstTemplateCommand);

namespace {

// The standard items whose states follow the view's commands.
struct ItemCommand {
  UINT item;
  ZViewCommand command;
};
// Items that are not listed here, such as kMenuOpen, kMenuOpenFolder and kMenuPageSetup, are not
// touched by UpdateMenuStates and keep the state they were created with. A new item that should
// follow a view command needs a row here.
constexpr ItemCommand kItemCommands[] = {
    {kMenuInsert, zlvCmdInsert},         {kMenuDelete, zlvCmdDelete},
    {kMenuRename, zlvCmdRename},         {kMenuFormat, zlvCmdFormat},
    {kMenuOrder, zlvCmdOrder},           {kMenuSearch, zlvCmdSearch},
    {kMenuConvert, zlvCmdMigrar},        {kMenuProperties, zlvCmdProperties},
    {kMenuViewSmall, zlvCmdViewSmall},   {kMenuViewLarge, zlvCmdViewLarge},
    {kMenuViewShape, zlvCmdViewShape},   {kMenuViewGrid, zlvCmdViewGrid},
    {kMenuRestore, zlvCmdRestore},       {kMenuUndo, zlvCmdUndo},
    {kMenuApplyState, zlvCmdApplyState}, {kMenuQueueHistory, zlvCmdQueueHistory},
    {kMenuPrint, zlvCmdPrint},           {kMenuLock, zlvCmdLock},
};

// The text of a string resource of the library; empty when it is missing.
std::u16string LoadText(UINT id) {
  std::u16string text;
  // A failed load yields an empty text instead of an error, so a menu item with a missing string
  // is still inserted, only without a caption.
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

// The Win32 error of the last menu call as an HRESULT (E_FAIL when none was set).
HRESULT LastMenuError() {
  // GetLastError has to be read directly after the failing call, which is why callers take this
  // result before they destroy a popup.
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(static_cast<LONG>(error)) : E_FAIL;
}

// The class identifier of an object; the null identifier when it cannot be read.
ZID ClassOf(IZObject* object) {
  ZID id{};
  if (!object || FAILED(object->GetId(ZMASK_CLASS, &id))) return ZID{};
  return id;
}

}  // namespace

// Uses kMenuProperties as the anchor: each insertion goes directly in front of it, so items appear
// in the order in which they are inserted. MF_BYCOMMAND also searches submenus, so the caller can
// pass the loaded menu itself although the anchor sits in its popup. The result tells the caller
// whether a separator is needed.
bool CZViewMenu::InsertStringItem(HMENU menu, UINT id, UINT string_id) {
  const std::u16string text = LoadText(string_id);
  return InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_STRING, id, text.c_str()) != FALSE;
}

// Only a menu that cannot be loaded gives null. Failures further on leave out their items, and the
// menu is still returned, owned by the caller.
HMENU CZViewMenu::BuildViewMenu(IZDgmObject* target) {
  HMENU menu = LoadMenuW(ZGetThisModule(), MAKEINTRESOURCE(kViewMenuResource));
  if (!menu) return nullptr;
  // Import and export are offered only when the view is writable and the target's user object has
  // the class ZKEY_FLD.
  if (!read_only_ && target) {
    ComPtr<IZObject> user_object;
    if (SUCCEEDED(target->get_UserObject(user_object.Out())) && user_object &&
        InlineIsEqualZID(ClassOf(user_object.Get()), ZKEY_FLD)) {
      // The view menu leaves the managers' error information for the caller.
      if (AddTransferMenus(menu, false)) {
        // Divides the transfer popups from what AddNewMenu inserts next; without any popup there
        // is nothing to divide.
        InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
      }
    }
  }
  (void)AddNewMenu(menu, target);
  return menu;
}

// Builds from top to bottom in front of kMenuProperties: the open folder item, the editing items,
// a separator, then the submenu of AddNewMenu. Call it before UpdateMenuStates, which relies on
// the convertible_ value found here.
HMENU CZViewMenu::BuildObjectMenu(IZDgmObject* object, IZViewCommand* view) {
  HMENU menu = LoadMenuW(ZGetThisModule(), MAKEINTRESOURCE(kObjectMenuResource));
  if (!menu) return nullptr;
  // The loaded resource is a bar whose first popup is the menu shown, so the default item is set
  // on that popup. FALSE means that kMenuOpen is an identifier, not a position.
  if (HMENU popup = GetSubMenu(menu, 0)) SetMenuDefaultItem(popup, kMenuOpen, FALSE);
  if (!object) return menu;

  ComPtr<IZObject> user_object;
  if (FAILED(object->get_UserObject(user_object.Out()))) user_object = nullptr;
  ZID class_id{};
  if (user_object) {
    // Comes before the read-only check below because opening a folder changes nothing, so a
    // read-only view offers it as well.
    AddOpenFolderItem(menu, user_object.Get(), view);
    class_id = ClassOf(user_object.Get());
    ZID format_id{};
    // Either condition is enough: the format ZKEY_HTM, or the class ZKEY_FLD whatever the format
    // is. A format that cannot be read counts as no match.
    convertible_ =
        (SUCCEEDED(user_object->GetId(ZMASK_FORMAT, &format_id)) && InlineIsEqualZID(format_id, ZKEY_HTM)) ||
        InlineIsEqualZID(class_id, ZKEY_FLD);
  }

  SHORT hidden = 0, project = 0;
  // Without both levels it cannot be decided which editing items apply, so the menu is returned as
  // built so far. A read-only view stops here too, before the levels are asked for.
  if (read_only_ || FAILED(object->get_HiddenLevel(&hidden)) || FAILED(object->get_ProjectLevel(&project))) {
    return menu;
  }
  // S_OK for a layer, S_FALSE for an object in its own state; a failure is neither.
  VARIANT_BOOL layer_flag = VARIANT_FALSE;
  // The answer is taken from the HRESULT; layer_flag only receives the out parameter and is not
  // read. If the call fails, both is_layer and not_layer are false, and neither the undo item nor
  // the second delete case applies.
  const HRESULT layer = object->get_IsLayer(&layer_flag);
  const bool is_layer = layer == S_OK;
  const bool not_layer = layer == S_FALSE;

  bool added = false;
  // A hidden level of 0 gives delete, a positive one gives restore, and a negative one gives
  // neither. For example, hidden 2 with project 1 and S_FALSE from get_IsLayer gives delete and
  // then restore, while hidden 2 with project 0 gives restore alone.
  if (hidden == 0) added |= InsertStringItem(menu, kMenuDelete, kStringDelete);
  if (hidden > 0) {
    if (project == 1 && not_layer) added |= InsertStringItem(menu, kMenuDelete, kStringDelete);
    added |= InsertStringItem(menu, kMenuRestore, kStringRestore);
  }
  // A hidden object gets none of these. Otherwise exactly one branch runs: transfer popups for
  // ZKEY_FLD, the queue history for ZKEY_HIS, and the apply item for other classes.
  if (hidden <= 0 && user_object) {
    if (InlineIsEqualZID(class_id, ZKEY_FLD)) {
      // Passing true clears the managers' error information, since a missing import or export
      // manager is no failure of this menu.
      added |= AddTransferMenus(menu, true);
    } else if (InlineIsEqualZID(class_id, ZKEY_HIS)) {
      added |= InsertStringItem(menu, kMenuQueueHistory, kStringQueueHistory);
    } else {
      added |= InsertStringItem(menu, kMenuApplyState, kStringApply);
    }
  }
  if (project == 1 && is_layer) added |= InsertStringItem(menu, kMenuUndo, kStringUndo);
  // Closes the group only when at least one item went in, so that no separator stands without
  // items of its own.
  if (added) InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
  (void)AddNewMenu(menu, object);
  return menu;
}

// Offers the item only when the object's parent differs from the root of the diagram shown. Any
// property that cannot be read ends the method without an item, except the root, whose absence
// counts as being away from the folder.
void CZViewMenu::AddOpenFolderItem(HMENU menu, IZObject* user_object, IZViewCommand* view) {
  Bstr parent_text;
  if (FAILED(user_object->GetString(ZMASK_PARENT, parent_text.Out()))) parent_text = Bstr();
  ComPtr<IZObject> class_object;
  ULONG_PTR attributes = 0;
  if (FAILED(user_object->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object ||
      FAILED(class_object->GetLong(ZMASK_ATTRIBUTES, &attributes))) {
    return;
  }
  // The attributes belong to the class, not to the object: objects of an association class get no
  // open folder item.
  if (attributes & ZATTRIBUTES_ASSOCIATION) return;

  Bstr root_id;
  ComPtr<IZViewDiagram> view_diagram;
  ComPtr<IZDiagram> diagram;
  ComPtr<IZDgmObject> root;
  // Each step depends on the one before it, and a break anywhere in the chain leaves root_id
  // empty.
  if (view && SUCCEEDED(view->QueryInterface(IidOf<IZViewDiagram>(), view_diagram.OutVoid())) &&
      SUCCEEDED(view_diagram->get_Diagram(diagram.Out())) && diagram &&
      SUCCEEDED(diagram->get_Root(root.Out())) && root && FAILED(root->get_Id(root_id.Out()))) {
    root_id = Bstr();
  }
  const std::u16string parent = std::u16string(parent_text.View());
  const std::u16string root_text = std::u16string(root_id.View());
  // The identifiers are compared with their case folded, so "ab1" and "AB1" are the same folder.
  // With parent "A" and root "A" there is no item; with parent "A" and root "B", or with no known
  // root, there is one.
  const bool away = root_text.empty() || (!parent.empty() && FoldCase(parent) != FoldCase(root_text));
  // An object without a parent has no folder to open.
  if (!away || parent.empty()) return;

  ComPtr<IZObject> parent_object;
  ComPtr<IZObject> parent_class;
  Bstr class_name;
  if (FAILED(user_object->GetObject(ZMASK_PARENT, parent_object.Out())) || !parent_object ||
      FAILED(parent_object->GetObject(ZMASK_CLASS, parent_class.Out())) || !parent_class ||
      FAILED(parent_class->GetString(ZMASK_NAME, class_name.Out()))) {
    return;
  }
  // "Abrir %s": the class name goes where %s stands, however long it is.
  std::u16string text = LoadText(kStringOpenFolder);
  const size_t at = text.find(u"%s");
  // Replaces the two characters of the placeholder by hand, so no buffer limits the length of the
  // name. A text without the placeholder is used unchanged.
  if (at != std::u16string::npos) text.replace(at, 2, std::u16string(class_name.View()));
  InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_STRING, kMenuOpenFolder, text.c_str());
}

// Both popups are tried whatever happens to the first, so one missing manager does not hide the
// other.
bool CZViewMenu::AddTransferMenus(HMENU menu, bool clear_errors) {
  const HRESULT import = AddTransferMenu(CLSID_ZImport, kFirstImportItem, kStringImport, menu);
  const HRESULT export_ = AddTransferMenu(CLSID_ZExport, kFirstExportItem, kStringExport, menu);
  // The error information belongs to the thread. It is cleared when either call failed, even if
  // the other one inserted its popup.
  if (clear_errors && (FAILED(import) || FAILED(export_))) SetErrorInfo(0, nullptr);
  return SUCCEEDED(import) || SUCCEEDED(export_);
}

HRESULT CZViewMenu::AddTransferMenu(const CLSID& clsid, UINT first, UINT title, HMENU menu) {
  ComPtr<IZTransfer> transfer;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = transfer->GetCount(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) return ZRaise(ZIMPORT_E_NO_PLUGIN);

  HMENU popup = CreatePopupMenu();
  if (!popup) return LastMenuError();
  // Ten items at most keep the ranges apart: import uses 190 to 199 and export starts at 200.
  const LONG shown = std::min(count, kMaxTransferItems);
  for (LONG i = 0; i < shown; ++i) {
    Bstr description;
    hr = transfer->GetDescription(i, description.Out());
    if (FAILED(hr)) {
      // Until the popup is inserted into the menu it belongs to this method, so every failure
      // before that has to destroy it. Afterwards it is destroyed together with the menu.
      DestroyMenu(popup);
      return hr;
    }
    const std::u16string text = std::u16string(description.View());
    // The identifier carries the plug-in's index: identifier minus first gives i, so export item
    // 203 is plug-in 3.
    InsertMenuW(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, first + static_cast<UINT>(i),
                text.c_str());
  }
  const std::u16string caption = LoadText(title);
  if (!InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                   caption.c_str())) {
    hr = LastMenuError();
    DestroyMenu(popup);
    return hr;
  }
  return S_OK;
}

// The order matters: the class items are filled in first at positions from 0, and then the
// templates popup and its separator are pushed in at positions 0 and 1, above them. A failure
// after the submenu has been inserted is returned but does not remove the submenu.
HRESULT CZViewMenu::AddNewMenu(HMENU menu, IZDgmObject* object) {
  if (read_only_ || !object) return S_FALSE;
  ComPtr<IZDgmNode> node;
  if (FAILED(object->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()))) return S_FALSE;
  ComPtr<IZObjects> classes;
  HRESULT hr = node->GetRelationClasses(classes.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (!classes || FAILED(classes->get_Count(&count)) || count <= 0) return S_FALSE;

  HMENU popup = CreatePopupMenu();
  if (!popup) return LastMenuError();
  // With at most 40 classes from 150 on, the last identifier is 189, just below the first import
  // item.
  FillObjectMenu(popup, kFirstClassItem, classes.Get(), kMaxClassItems);
  const std::u16string title = LoadText(kStringNew);
  if (!InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                   title.c_str())) {
    hr = LastMenuError();
    DestroyMenu(popup);
    return hr;
  }
  InsertMenuW(menu, kMenuProperties, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);

  // The templates' popup stays empty until it opens; its data tells the view to fill it then.
  HMENU templates = CreatePopupMenu();
  if (!templates) return LastMenuError();
  const std::u16string templates_title = LoadText(kStringTemplates);
  if (!InsertMenuW(popup, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(templates),
                   templates_title.c_str())) {
    hr = LastMenuError();
    // Only the templates popup is destroyed here; its parent popup already belongs to the menu.
    DestroyMenu(templates);
    return hr;
  }
  InsertMenuW(popup, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  MENUINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = MIM_MENUDATA;
  if (!GetMenuInfo(templates, &info)) return LastMenuError();
  info.fMask = MIM_MENUDATA;
  // This value is the mark by which the popup is recognised when it opens, so it has to match what
  // the view looks for.
  info.dwMenuData = kTemplateMenuData;
  if (!SetMenuInfo(templates, &info)) return LastMenuError();
  return S_OK;
}

HRESULT CZViewMenu::FillObjectMenu(HMENU popup, UINT first, IZObjects* objects, LONG limit) {
  LONG count = 0;
  if (!objects || FAILED(objects->get_Count(&count))) return S_OK;
  const LONG shown = std::min(count, limit);
  // Skipped objects leave a gap in the identifiers on purpose: identifier minus first remains the
  // index into objects. If object 1 has no name, objects 0 and 2 still get first and first + 2.
  for (LONG i = 0; i < shown; ++i) {
    ComPtr<IZObject> object;
    Bstr name;
    if (FAILED(objects->get_Item(i, object.Out())) || !object ||
        FAILED(object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()))) {
      continue;
    }
    const std::u16string text = std::u16string(name.View());
    InsertMenuW(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, first + static_cast<UINT>(i),
                text.c_str());
  }
  return S_OK;
}

void CZViewMenu::UpdateMenuStates(HMENU popup, IZViewCommand* view) const {
  if (!popup || !view) return;
  for (const ItemCommand& entry : kItemCommands) {
    LONG flags = 0;
    if (FAILED(view->UpdateCommand(entry.command, &flags))) continue;
    // The enabled state is zero, so grey and checked can be combined with it by OR, and grey
    // cannot be undone by a later flag.
    UINT state = (flags & zlvUpdateCmdEnabled) ? MFS_ENABLED : MF_GRAYED;
    if (flags & zlvUpdateCmdLatched) state |= MFS_CHECKED;
    if (entry.item == kMenuConvert && !convertible_) state |= MF_GRAYED;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE;
    info.fState = state;
    // An item the popup lacks fails here, quietly.
    SetMenuItemInfoW(popup, entry.item, FALSE, &info);
  }
}

// Builds one condition tree, Parent equals the folder AND Class is among classes, and lets the
// workspace run it. On success the caller owns what is returned in templates.
HRESULT CZViewMenu::ReadObjectTemplates(IZWorkspace* workspace, bool with_content, IZObjects* classes,
                                        IZObjects** templates) {
  if (!templates) return E_POINTER;
  *templates = nullptr;
  if (!workspace) return E_INVALIDARG;
  ComPtr<IZSystemObjects> system_objects;
  HRESULT hr = workspace->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  if (!system_objects) return E_UNEXPECTED;
  ComPtr<IZObject> folder;
  Bstr folder_name(u"ObjectTemplate");
  hr = system_objects->GetObject(folder_name.Get(), FALSE, FALSE, folder.Out());
  if (FAILED(hr)) return hr;
  if (!folder) return E_UNEXPECTED;
  Bstr folder_id;
  hr = folder->GetString(ZMASK_ID, folder_id.Out());
  if (FAILED(hr)) return hr;

  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> in_folder;
  hr = query->CreateItem(in_folder.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> of_classes;
  hr = query->CreateItem(of_classes.Out());
  if (FAILED(hr)) return hr;
  hr = in_folder->Create(Variant(u"Parent"), zqlOpEqual, Variant(folder_id.View()));
  if (FAILED(hr)) return hr;
  Bstr class_field(u"Class");
  hr = of_classes->CreateFromObjects(class_field.Get(), zqlOpEqual, classes, ZMASK_ID);
  if (FAILED(hr)) return hr;
  // A node operand travels as the dispatch interface of the node.
  Variant right;
  right.vt = VT_DISPATCH;
  right.pdispVal = of_classes.Get();
  // A VT_DISPATCH variant owns a reference that is released when it is cleared. Without this
  // AddRef the node would be released once too often, as of_classes releases it too.
  of_classes->AddRef();
  // in_folder becomes the root of the combined condition, which is why it, and not of_classes, is
  // given to the query below.
  hr = in_folder->SplitToLeft(right, zqlOpAnd);
  if (FAILED(hr)) return hr;
  hr = query->putref_Item(in_folder.Get());
  if (FAILED(hr)) return hr;
  hr = with_content ? query->AddFields(kTemplateCopyFields) : query->RemoveFields(kTemplateCopyFields);
  if (FAILED(hr)) return hr;
  return workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, templates);
}

}  // namespace zelvo::zctldgm
