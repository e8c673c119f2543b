/*
 * Shows and edits the named, typed values of one diagram object in a list on a property page. Fill
 * reads the properties through ZReadDgmProperties, clones them into copy_ and builds the list from
 * that clone. Add, Edit, Remove and Import change copy_ and the list and mark the page dirty;
 * ApplyChanges then hands copy_ to the object's update. A row is tied to its property only by the
 * name in column 0, so list and copy must hold the same names. read_only_ and the selection decide
 * which buttons are enabled.
 */
#include "dialogs/src/attribute_page.h"

#include <algorithm>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "platform/com/enumerators.h"
#include "platform/com/variant.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/list_view.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

// The failure of reading an object the user may not read.
constexpr HRESULT kReadDenied = static_cast<HRESULT>(0xC0400003u);
// The captions of the edit dialog.
constexpr UINT kNewCaption = 32900;
constexpr UINT kEditCaption = 32901;

// A string that cannot be loaded gives an empty text, so a dialog still opens, only without its
// caption.
std::u16string LoadText(UINT id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), id, &text)) text.clear();
  return text;
}

// Names and values are the user's and the server's text: read as they stand.
std::u16string ControlText(HWND dialog, int id) {
  Bstr text;
  // A control that cannot be read counts as empty, which Add then treats like a name left blank.
  if (FAILED(ZGetDlgItemTextWide(dialog, id, text.Out()))) return {};
  return std::u16string(text.View());
}

// The type name and the text of a property's value.
HRESULT Describe(IZObjectProperty* property, Bstr* type, std::u16string* text) {
  // The type is asked for with the value just read, so the two belong together. text is set last
  // and stays untouched when either call fails.
  Variant value;
  HRESULT hr = property->get_Value(value.Out());
  if (FAILED(hr)) return hr;
  hr = property->GetTypeValue(value, type->Out());
  if (FAILED(hr)) return hr;
  *text = CZAttributePage::ValueText(value);
  return S_OK;
}

// Converts text to the type named and stores it as the property's value.
HRESULT StoreTyped(IZObjectProperty* property, std::u16string_view type, std::u16string_view text) {
  // The variant starts as plain text and SetTypeValue works on it in place. put_Value runs only
  // after that succeeded, so text that does not fit the type leaves the property's value as it
  // was.
  Variant value(text);
  HRESULT hr = property->SetTypeValue(Bstr(type).Get(), &value);
  if (FAILED(hr)) return hr;
  return property->put_Value(value);
}

}  // namespace

// ---- The edit dialog.

HRESULT CZAttributeEditDialog::Run(INT_PTR* end_code) {
  return RunModalDialog(kTemplateId, 0, this, end_code);
}

BOOL CZAttributeEditDialog::OnInitDialog(HWND dialog) {
  SetWindowTextW(dialog, caption.c_str());
  ZSetDlgItemTextWide(dialog, kName, name);
  for (const char16_t* entry : kTypes) {
    SendDlgItemMessageW(dialog, kType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  if (!type.empty()) {
    // The start index -1 makes the search cover the whole list. A type that is not among kTypes
    // selects nothing, which does no harm when editing, because Edit stores with the property's
    // own type and not with the dialog's.
    SendDlgItemMessageW(dialog, kType, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(type.c_str()));
  }
  ZSetDlgItemTextWide(dialog, kValue, value);
  if (editing) {
    EnableWindow(GetDlgItem(dialog, kName), FALSE);
    EnableWindow(GetDlgItem(dialog, kType), FALSE);
  }
  return TRUE;
}

// The controls are read before EndDialog, while they still exist. Any other command goes to the
// base handler and leaves the four texts as the caller set them, so callers must look at the end
// code before using them.
bool CZAttributeEditDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id == IDOK) {
    name = ControlText(dialog, kName);
    type = ControlText(dialog, kType);
    value = ControlText(dialog, kValue);
    EndDialog(dialog, IDOK);
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

// ---- Reading an object's properties.

HRESULT ZReadDgmProperties(IZWorkspace* workspace, IZDgmObject* object, IZObjectProperties** properties) {
  *properties = nullptr;
  Bstr id;
  // An object without a readable Id cannot be looked up in the workspace, so a failure here
  // selects the other source and is not reported.
  if (FAILED(object->get_Id(id.Out()))) {
    ComPtr<IZDgmObjectInfo> info;
    HRESULT hr = object->get_ObjectInfo(info.Out());
    if (FAILED(hr)) return hr;
    return info->get_Properties(properties);
  }
  ComPtr<IZObjects> answer;
  HRESULT hr = ZReadObjectById(workspace, id.Get(), ZMASK_PROPERTIES, answer.Out());
  if (FAILED(hr)) return hr;
  // The answer is a collection even for one Id, so the object is picked out by its key. Find can
  // succeed without giving an object, hence the null test after it.
  ZID key{};
  ZIdFromText(id.Get(), &key);
  ComPtr<IZObject> read;
  hr = answer->Find(key, read.Out());
  if (FAILED(hr)) return hr;
  if (!read) return E_UNEXPECTED;
  return read->GetProperties(properties);
}

// ---- The page.

std::u16string CZAttributePage::ValueText(const VARIANT& value) {
  // The conversion goes into a second variant and leaves the caller's value alone. The length
  // comes from SysStringLen, so embedded nulls survive, and a null BSTR, which stands for an empty
  // string, is not dereferenced.
  Variant text;
  if (FAILED(VariantChangeType(text.Out(), &value, 0, VT_BSTR)) || text.vt != VT_BSTR) return {};
  return text.bstrVal ? std::u16string(text.bstrVal, SysStringLen(text.bstrVal)) : std::u16string();
}

HRESULT CZAttributePage::Fill(HWND parent) {
  HWND page = window();
  HWND list = GetDlgItem(page, kList);
  // Fill can run again on the same window; the flag keeps the three columns from being inserted
  // twice.
  if (!columns_) {
    list_.Attach(list);
    list_.InsertColumn(0, 103, 100);
    list_.InsertColumn(1, 122, 70);
    list_.InsertColumn(2, 104, 165);
    columns_ = true;
  }
  if (object_count() == 1) {
    ComPtr<IZPropertyObject> property;
    ComPtr<IZDgmObject> object;
    HRESULT hr = DgmObjectOf(0, &property, &object);
    if (hr == E_UNEXPECTED) return hr;
    if (object) {
      // Starts as read-only, so if get_ReadOnly fails without setting it the page offers no
      // editing.
      VARIANT_BOOL read_only = VARIANT_TRUE;
      object->get_ReadOnly(&read_only);
      ComPtr<IZWorkspace> workspace;
      ComPtr<IZObjectProperties> properties;
      ComPtr<IZObjectProperties> copy;
      hr = property->get_Workspace(workspace.Out());
      if (SUCCEEDED(hr)) hr = ZReadDgmProperties(workspace.Get(), object.Get(), properties.Out());
      // Edits go to a clone, so the properties just read stay unchanged until Apply.
      if (SUCCEEDED(hr)) hr = properties ? properties->Clone(copy.Out()) : E_UNEXPECTED;
      if (SUCCEEDED(hr)) {
        // Must be set before FillList, which takes its rows from copy_.
        copy_ = copy;
        hr = FillList();
      }
      // If a writable object's properties cannot be read or listed, the page becomes read-only:
      // editing a partial copy and applying it would overwrite the whole set. The special read
      // failure is shown as the ordinary access-denied error.
      if (FAILED(hr) && read_only == VARIANT_FALSE) {
        if (hr == kReadDenied) hr = E_ACCESSDENIED;
        read_only = VARIANT_TRUE;
      }
      read_only_ = read_only != VARIANT_FALSE;
      EnableWindow(GetDlgItem(page, kAdd), !read_only_);
      EnableWindow(GetDlgItem(page, kImport), !read_only_);
      // No row is selected after filling, so these two wait for EnableRowButtons to enable them on
      // a selection.
      EnableWindow(GetDlgItem(page, kEdit), FALSE);
      EnableWindow(GetDlgItem(page, kRemove), FALSE);
      if (FAILED(hr)) ZShowError(parent, hr);
    }
  } else if (object_count() > 1) {
    for (int id : {kList, kAdd, kImport, kEdit, kRemove}) EnableWindow(GetDlgItem(page, id), FALSE);
  }
  SetFilled();
  return S_OK;
}

// The list control goes away with the window. Clearing the flag makes the next Fill attach to the
// new control and insert its columns again.
void CZAttributePage::OnDestroyWindow() {
  list_.Detach();
  columns_ = false;
}

// The rows are deleted first, so a failure on the way leaves the list empty or cut short, never
// mixed with old rows. A null copy or a count of zero is a success with an empty list.
HRESULT CZAttributePage::FillList() {
  ListView_DeleteAllItems(list_.window());
  if (!copy_) return S_OK;
  LONG count = 0;
  HRESULT hr = copy_->get_Count(&count);
  if (FAILED(hr) || count <= 0) return hr;
  ComPtr<IEnumUnknown> items;
  hr = copy_->GetEnum(items.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (items->Next(1, item.Out(), &fetched) != S_OK || fetched != 1) break;
    ComPtr<IZObjectProperty> property = item.As<IZObjectProperty>();
    // An element that does not offer the property interface gets no row and does not end the loop.
    if (!property) continue;
    Bstr type, name;
    std::u16string text;
    hr = Describe(property.Get(), &type, &text);
    if (SUCCEEDED(hr)) hr = property->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    const int row = list_.AppendItem(name.View(), -1);
    list_.SetItemText(row, 1, type.View());
    list_.SetItemText(row, 2, text);
  }
  return S_OK;
}

std::u16string CZAttributePage::RowName(int row) const {
  // The whole name, however long: a name cut short would find no attribute, or another one.
  std::u16string text(256, u'\0');
  for (;;) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto read = static_cast<size_t>(
        SendMessageW(list_.window(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    // A text that fills the buffer may have been cut, so it is read again with twice the room. For
    // a name of 300 characters the first call returns 255, and 255 + 1 is not below 256; the
    // second, with 512, returns 300 and ends the loop. The size bound stops the doubling.
    if (read + 1 < text.size() || text.size() > (size_t{1} << 28)) {
      text.resize(std::min(read, text.size()));
      return text;
    }
    text.assign(text.size() * 2, u'\0');
  }
}

void CZAttributePage::EnableRowButtons() {
  // On a read-only page Fill has disabled the buttons, and a selection must not enable them.
  if (read_only_) return;
  const bool selected = ListView_GetNextItem(list_.window(), -1, LVNI_SELECTED) >= 0;
  EnableWindow(GetDlgItem(window(), kEdit), selected);
  EnableWindow(GetDlgItem(window(), kRemove), selected);
}

void CZAttributePage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return;
  HRESULT hr = S_OK;
  switch (id) {
    case kAdd:
      hr = Add();
      break;
    case kEdit:
      hr = Edit();
      break;
    case kRemove:
      hr = Remove();
      break;
    case kImport:
      hr = Import();
      break;
    default:
      return;
  }
  if (FAILED(hr)) ZShowError(window(), hr);
}

LRESULT CZAttributePage::OnNotify(NMHDR* header, bool*) {
  // Leaving early on a read-only page also blocks the double click, which would otherwise reach
  // Add or Edit without passing the disabled buttons.
  if (!header || header->idFrom != static_cast<UINT_PTR>(kList) || read_only_) return 0;
  if (header->code == LVN_ITEMCHANGED) {
    EnableRowButtons();
  } else if (header->code == NM_DBLCLK) {
    const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
    // A double click beside the rows carries the index -1 and adds an attribute; on a row it edits
    // the selection.
    const HRESULT hr = activate->iItem < 0 ? Add() : Edit();
    if (FAILED(hr)) ZShowError(window(), hr);
  }
  return 0;
}

// Cancelling, an empty name and a name already in the copy all end quietly with S_OK and no
// change. The new property is created and given its value in the copy first; the row follows only
// when both worked.
HRESULT CZAttributePage::Add() {
  CZAttributeEditDialog dialog;
  dialog.caption = LoadText(kNewCaption);
  INT_PTR end = 0;
  HRESULT hr = dialog.Run(&end);
  if (FAILED(hr)) return hr;
  if (end != IDOK || !copy_ || dialog.name.empty()) return S_OK;
  const Bstr name(dialog.name);
  ComPtr<IZObjectProperty> existing;
  if (SUCCEEDED(copy_->get_Property(name.Get(), existing.Out())) && existing) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  // Not finding the name is the normal case here. Clearing the thread's error object keeps that
  // failed lookup from being reported with a later error.
  SetErrorInfo(0, nullptr);
  ComPtr<IZObjectProperty> property;
  hr = copy_->CreateProperty(name.Get(), property.Out());
  if (FAILED(hr)) return hr;
  hr = StoreTyped(property.Get(), dialog.type, dialog.value);
  if (FAILED(hr)) {
    // A value the type cannot hold leaves no property behind: the copy holds the rows shown.
    copy_->Remove(name.Get());
    return hr;
  }
  const int row = list_.AppendItem(dialog.name, -1);
  list_.SetItemText(row, 1, dialog.type);
  list_.SetItemText(row, 2, dialog.value);
  MarkDirty();
  return S_OK;
}

// Opens one dialog after another for the selected rows, in list order. Cancelling skips to the
// next row, while a failure ends the run and keeps the changes already stored for earlier rows.
HRESULT CZAttributePage::Edit() {
  if (!copy_) return S_OK;
  HWND list = list_.window();
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
    const std::u16string name = RowName(row);
    ComPtr<IZObjectProperty> property;
    HRESULT hr = copy_->get_Property(Bstr(name).Get(), property.Out());
    if (FAILED(hr)) return hr;
    Bstr type;
    std::u16string text;
    hr = Describe(property.Get(), &type, &text);
    if (FAILED(hr)) return hr;
    CZAttributeEditDialog dialog;
    dialog.caption = LoadText(kEditCaption);
    dialog.name = name;
    dialog.type = type.View();
    dialog.value = text;
    dialog.editing = true;
    INT_PTR end = 0;
    hr = dialog.Run(&end);
    if (FAILED(hr)) return hr;
    if (end != IDOK) continue;
    // The type stays the attribute's own, whatever the dialog says.
    hr = StoreTyped(property.Get(), type.View(), dialog.value);
    if (FAILED(hr)) return hr;
    Bstr stored_type;
    // The value is read back so that the row shows the text of what was stored after conversion,
    // not what was typed.
    hr = Describe(property.Get(), &stored_type, &text);
    if (FAILED(hr)) return hr;
    list_.SetItemText(row, 2, text);
    MarkDirty();
  }
  return S_OK;
}

HRESULT CZAttributePage::Remove() {
  if (!copy_) return S_OK;
  HWND list = list_.window();
  // Deleting a row moves the following ones up, so the search resumes from row - 1. With rows 1
  // and 2 selected, row 1 goes, the old row 2 becomes row 1, and the search after row 0 finds it.
  // For row 0 the start is -1, the top of the list.
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list, row - 1, LVNI_SELECTED)) {
    // The name has to be read from the row before the row is deleted, and a failed removal leaves
    // the row in place.
    HRESULT hr = copy_->Remove(Bstr(RowName(row)).Get());
    if (FAILED(hr)) return hr;
    SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    MarkDirty();
  }
  EnableRowButtons();
  return S_OK;
}

// Lets the user pick an object below the ObjectTemplate system object and merges its attributes
// into copy_. The first half collects what the dialog needs: the workspace, the template parent,
// and a collection holding just the class of this object.
HRESULT CZAttributePage::Import() {
  ComPtr<IZPropertyObject> property;
  ComPtr<IZDgmObject> object;
  HRESULT hr = FirstDgmObject(&property, &object);
  if (FAILED(hr)) return hr;
  if (!copy_) return E_UNEXPECTED;
  ComPtr<IZObject> user, class_object;
  hr = object->get_UserObject(user.Out());
  if (FAILED(hr)) return hr;
  if (!user) return E_UNEXPECTED;
  hr = user->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> classes;
  hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), classes.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> filling = classes.As<IZUpdateObjects>();
  if (!filling) return E_NOINTERFACE;
  hr = filling->Add(class_object.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = property->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZSystemObjects> system;
  ComPtr<IZObject> templates;
  hr = workspace->get_SystemObjects(system.Out());
  if (SUCCEEDED(hr)) hr = system->GetObject(Bstr(u"ObjectTemplate").Get(), FALSE, FALSE, templates.Out());
  if (FAILED(hr)) return hr;

  ComPtr<IZObjectsDialog> dialog;
  hr = CoCreateInstance(CLSID_ZObjectsDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjectsDialog>(),
                        dialog.OutVoid());
  if (FAILED(hr)) return hr;
  hr = dialog->putref_Parent(templates.Get());
  if (SUCCEEDED(hr)) hr = dialog->put_MultiSelect(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = dialog->putref_ClassObjects(classes.Get());
  if (SUCCEEDED(hr)) hr = dialog->putref_Workspace(workspace.Get());
  if (FAILED(hr)) return hr;
  hr = dialog->Show(0, nullptr);
  // Only S_OK goes on to the selection; another success code ends the import without a change or a
  // message.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;

  ComPtr<IZDgmObjects> selection;
  ComPtr<IZDgmObject> chosen;
  hr = dialog->get_Selection(selection.Out());
  // Multiple selection is turned off above, so the first item is the whole choice.
  if (SUCCEEDED(hr)) hr = selection->get_Item(0, chosen.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectProperties> imported;
  hr = ZReadDgmProperties(workspace.Get(), chosen.Get(), imported.Out());
  if (FAILED(hr)) return hr;
  // Attributes the object has already keep its own values.
  hr = copy_->Append(imported.Get());
  if (FAILED(hr)) return hr;
  hr = FillList();
  // Set even when FillList failed, because Append has already changed the copy.
  MarkDirty();
  return hr;
}

HRESULT CZAttributePage::ApplyChanges() {
  // copy_ is null until a Fill has cloned the properties. Applying then succeeds without writing,
  // so the object's own set is not replaced.
  if (!copy_) return S_OK;
  return WriteFirstObject(
      [&](IZDgmObject*, IZUpdateObject* update) { return update->SetProperties(copy_.Get()); });
}

HRESULT CreateAttributePage(IUnknown* outer, REFIID riid, void** out) {
  return CZAttributePage::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
