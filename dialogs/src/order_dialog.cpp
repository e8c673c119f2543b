/*
 * Lets the user choose up to three sort fields, each ascending or descending, for a diagram, and
 * stores the choice as one order string. That string is a property of the diagram's root object,
 * and its name comes from the diagram's Open text. On opening, the stored string is parsed by a
 * ZQL query object and shown in the combos and radio buttons. While the user edits, a change in
 * one level is checked against the others, and the later levels are reset or disabled to match. OK
 * reads the properties again, writes or removes the string, flushes the workspace and reloads the
 * diagram, so a diagram must be set before the dialog runs.
 */
#include "dialogs/src/order_dialog.h"

#include <string>

#include "common/shared/zshared.h"
#include "dialogs/src/apply_dialog.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace zelvo::zcontrol {

namespace {

// Raised by CheckProperties when no diagram has been set.
constexpr HRESULT kNoDiagram = static_cast<HRESULT>(0xC0400027u);
/// Index of "Definido por el usuario" (no sort field) in every level's list.
constexpr int kUserDefined = 0;
/// The longest entry text taken from the resources.
constexpr size_t kMaxEntryText = 63;

// A row's position in the table doubles as its combo index, so the row with mask 0 must stay first
// to match kUserDefined.
struct SortField {
  ULONG mask;
  UINT string_id;
};
// The entries of each level, in the order they are listed; the entry's data is the mask.
constexpr SortField kSortFields[] = {
    {0, 176},
    {ZMASK_NAME, 175},
    {ZMASK_CLASS, 105},
    {ZMASK_FORMAT, 106},
    {ZMASK_CREATEDATE, 179},
    {ZMASK_UPDATEDATE, 180},
    {ZMASK_CREATEUSER, 177},
    {ZMASK_UPDATEUSER, 178},
};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void Enable(HWND dialog, int id, bool enable) { EnableWindow(Item(dialog, id), enable ? TRUE : FALSE); }

void EnableRadios(HWND dialog, int level, bool enable) {
  Enable(dialog, CZOrderDialog::kAscending[level], enable);
  Enable(dialog, CZOrderDialog::kDescending[level], enable);
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so OnLevelChanged does not run for a selection made here;
// callers adjust the dependent controls themselves.
void SelectEntry(HWND dialog, int level, int index) {
  SendMessageW(Item(dialog, CZOrderDialog::kLevelCombo[level]), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

/// The field a level shows: its entry's mask, 0 without a selection.
ULONG FieldOf(HWND dialog, int level) {
  HWND combo = Item(dialog, CZOrderDialog::kLevelCombo[level]);
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // No selection and the user-defined entry both give 0, so callers treat them alike as a level
  // without a field.
  if (index == CB_ERR) return 0;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == CB_ERR ? 0 : static_cast<ULONG>(data);
}

// Turns a mask into its table position: ZMASK_CLASS is row 2, so entry 2 is selected. A mask that
// matches no row exactly leaves the combo as it was.
void SelectField(HWND dialog, int level, ULONG mask) {
  for (size_t i = 0; i < std::size(kSortFields); ++i) {
    if (kSortFields[i].mask == mask) SelectEntry(dialog, level, static_cast<int>(i));
  }
}

void Message(HWND dialog, UINT string_id) {
  std::u16string text;
  if (!LoadStringText(ZGetThisModule(), string_id, &text)) text.clear();
  ZMessageBox(dialog, text.c_str(), MB_OK);
}

HRESULT NewQuery(ComPtr<IZQL>* query) {
  return CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query->OutVoid());
}

/// The properties of the object with the identifier text id, read with its properties.
HRESULT ReadPropertiesOf(IZWorkspace* workspace, BSTR id, IZObjectProperties** out) {
  ComPtr<IZQL> query;
  HRESULT hr = NewQuery(&query);
  if (FAILED(hr)) return hr;
  // The properties are requested with the query, because GetProperties is called on the object it
  // returns.
  hr = query->AddFields(ZMASK_PROPERTIES);
  if (FAILED(hr)) return hr;
  hr = query->Condition(Bstr(u"Id").Get(), zqlOpEqual, Variant(std::u16string_view(id, SysStringLen(id))));
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> found;
  hr = workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
  if (FAILED(hr)) return hr;
  if (!found) return E_UNEXPECTED;
  ZID wanted{};
  ZIdFromText(id, &wanted);
  LONG count = 0;
  hr = found->get_Count(&count);
  if (FAILED(hr)) return hr;
  // The identifier is compared again on the results instead of taking the first one. Items that
  // cannot be read are skipped, and no match at all ends in E_UNEXPECTED.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    ZID object_id{};
    if (FAILED(found->get_Item(i, object.Out())) || !object) continue;
    if (FAILED(object->GetId(ZMASK_ID, &object_id)) || !InlineIsEqualZID(object_id, wanted)) continue;
    return object->GetProperties(out);
  }
  return E_UNEXPECTED;
}

}  // namespace

HRESULT CZOrderDialog::get_Diagram(IZDiagram** value) { return diagram_.CopyTo(value); }

HRESULT CZOrderDialog::putref_Diagram(IZDiagram* value) { return Keep(&diagram_, value); }

// ReadRootProperties and Confirm use diagram_ without testing it, so they rely on this condition
// holding.
HRESULT CZOrderDialog::CheckProperties() { return diagram_ ? S_OK : ZRaise(kNoDiagram); }

// An Open text of "Abc" gives "Abc:Order"; an empty one gives "ZDgmExplorer:Order". Reading and
// saving both go through this name, so changing it would leave orders already stored unfound.
std::u16string CZOrderDialog::PropertyName(std::u16string_view open) {
  std::u16string name(open.empty() ? std::u16string_view(u"ZDgmExplorer") : open);
  return name + u":Order";
}

// Returns S_FALSE when the diagram has no root, leaving the other fields unset, so callers must
// test for more than FAILED. The workspace can stay null on success, when the root gives no node.
HRESULT CZOrderDialog::ReadRootProperties(RootProperties* out) {
  HRESULT hr = diagram_->get_Root(out->root.Out());
  if (FAILED(hr)) return hr;
  if (!out->root) return S_FALSE;
  ComPtr<IZDgmNode> node;
  if (SUCCEEDED(ZQueryDgmNode(out->root.Get(), node.Out())) && node) {
    hr = node->GetWorkspace(out->workspace.Out());
    if (FAILED(hr)) return hr;
  }
  Bstr id;
  // A root with an identifier has its properties read by a query, which needs the workspace. One
  // without an identifier takes them from its object info.
  if (SUCCEEDED(out->root->get_Id(id.Out())) && !id.Empty()) {
    if (!out->workspace) return ZIO_E_NOT_BOUND;
    hr = ReadPropertiesOf(out->workspace.Get(), id.Get(), out->properties.Out());
  } else {
    ComPtr<IZDgmObjectInfo> info;
    hr = out->root->get_ObjectInfo(info.Out());
    if (SUCCEEDED(hr)) hr = info ? info->get_Properties(out->properties.Out()) : E_UNEXPECTED;
  }
  if (FAILED(hr)) return hr;
  if (!out->properties) return E_UNEXPECTED;
  Bstr open;
  hr = diagram_->get_Open(open.Out());
  if (FAILED(hr)) return hr;
  out->name = PropertyName(open.View());
  return S_OK;
}

BOOL CZOrderDialog::OnInitDialog(HWND dialog) {
  for (int level = 0; level < 3; ++level) {
    HWND combo = Item(dialog, kLevelCombo[level]);
    for (const SortField& field : kSortFields) {
      std::u16string text;
      if (!LoadStringText(ZGetThisModule(), field.string_id, &text)) text.clear();
      if (text.size() > kMaxEntryText) text.resize(kMaxEntryText);
      const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      // The mask travels as item data, which is how FieldOf gets the field back. A negative index
      // means the entry was not added, so there is nothing to tag.
      if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(field.mask));
    }
    // Ascending is the starting direction; ShowStoredOrder changes it only for levels stored as
    // descending.
    CheckDlgButton(dialog, kAscending[level], BST_CHECKED);
  }
  const HRESULT hr = ShowStoredOrder(dialog);
  if (FAILED(hr)) {
    // After a failed read the dialog still opens, but with its level controls disabled.
    for (int level = 0; level < 3; ++level) {
      EnableRadios(dialog, level, false);
      Enable(dialog, kLevelCombo[level], false);
    }
    ZShowError(dialog, hr);
  }
  return TRUE;
}

HRESULT CZOrderDialog::ShowStoredOrder(HWND dialog) {
  RootProperties read;
  HRESULT hr = ReadRootProperties(&read);
  // S_FALSE, a diagram without a root, is passed on too; OnInitDialog does not count it as a
  // failure, so no error is shown.
  if (hr != S_OK) return hr;
  ComPtr<IZObjectProperty> property;
  // A failed lookup counts as no stored order, and its error information is cleared so that it
  // cannot be attributed to a later failure.
  if (FAILED(read.properties->get_Property(Bstr(read.name).Get(), property.Out())) || !property) {
    // No order stored: the user's own order, and only the first level to choose from.
    SetErrorInfo(0, nullptr);
    for (int level = 0; level < 3; ++level) {
      EnableRadios(dialog, level, false);
      SelectEntry(dialog, level, kUserDefined);
    }
    Enable(dialog, kLevelCombo[1], false);
    Enable(dialog, kLevelCombo[2], false);
    return S_OK;
  }
  Variant value;
  hr = property->get_Value(&value);
  if (FAILED(hr)) return hr;
  hr = value.ChangeType(VT_BSTR, 0);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = NewQuery(&query);
  if (FAILED(hr)) return hr;
  hr = query->put_OrderString(value.bstrVal);
  if (FAILED(hr)) return hr;
  bool found[3] = {};
  for (int level = 0; level < 3; ++level) {
    // Preset to ascending, so a call that succeeds without writing the flag reads as ascending.
    BOOL ascending = -1;
    ULONG mask = 0;
    found[level] = SUCCEEDED(query->get_Order(static_cast<SHORT>(level), &ascending, &mask));
    if (!found[level]) continue;
    // Only the low 16 bits decide: 0xFFFF0000 counts as descending although the whole value is not
    // zero.
    if (static_cast<SHORT>(ascending) == 0) {
      CheckDlgButton(dialog, kDescending[level], BST_CHECKED);
      CheckDlgButton(dialog, kAscending[level], BST_UNCHECKED);
    }
    SelectField(dialog, level, mask);
  }
  // With one stored level the third combo ends up disabled; with two, the next block enables it
  // again.
  if (found[0]) {
    Enable(dialog, kLevelCombo[2], false);
  } else {
    for (int level = 0; level < 3; ++level) SelectEntry(dialog, level, kUserDefined);
  }
  if (found[1]) {
    Enable(dialog, kLevelCombo[2], true);
  } else {
    SelectEntry(dialog, 1, kUserDefined);
    SelectEntry(dialog, 2, kUserDefined);
  }
  // A third level that is not stored stays without a selection under a stored second one.
  return S_OK;
}

bool CZOrderDialog::OnCommand(HWND dialog, int id, WORD code) {
  for (int level = 0; level < 3; ++level) {
    if (id == kLevelCombo[level]) {
      if (code == CBN_SELCHANGE) OnLevelChanged(dialog, level);
      return true;
    }
  }
  if (id == IDOK) {
    // A failure is shown and the dialog stays open, so the choices are kept for another try.
    const HRESULT hr = Confirm(dialog);
    if (FAILED(hr)) {
      ZShowError(dialog, hr);
      return true;
    }
    EndDialog(dialog, IDOK);
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

// Keeps two rules: no two levels share a field, and a level can be chosen only when the one before
// it has a field. With Name first and Class second, picking Class as first shows the message,
// keeps Class there, resets the second and third levels and disables the third.
void CZOrderDialog::OnLevelChanged(HWND dialog, int level) {
  const ULONG k = FieldOf(dialog, level);
  auto enable_third = [&](bool enable) {
    EnableRadios(dialog, 2, enable);
    Enable(dialog, kLevelCombo[2], enable);
  };
  // The first and second levels with one field: the second and third start over.
  auto refuse_second = [&] {
    Message(dialog, kSameFirstSecond);
    SelectEntry(dialog, 1, kUserDefined);
    SelectEntry(dialog, 2, kUserDefined);
    enable_third(false);
  };
  // The third level with the field of another: it starts over.
  auto refuse_third = [&](UINT message) {
    Message(dialog, message);
    SelectEntry(dialog, 2, kUserDefined);
  };
  // Mask 0 never clashes, since several levels may be user-defined, and the third level is
  // excluded because it would match itself.
  const bool same_as_third = k != 0 && level != 2 && k == FieldOf(dialog, 2);
  if (level == 0) {
    if (k != 0 && k == FieldOf(dialog, 1)) return refuse_second();
    if (same_as_third) return refuse_third(kSameFirstThird);
    if (k == 0) SelectEntry(dialog, 1, kUserDefined);
    // An accepted change of the first level restarts the third but keeps a second that has a
    // field. From Name, Class, Format, changing the first to the creation date leaves Class second
    // and the third user-defined but enabled.
    SelectEntry(dialog, 2, kUserDefined);
    EnableRadios(dialog, 0, k != 0);
    EnableRadios(dialog, 1, k != 0);
    Enable(dialog, kLevelCombo[1], k != 0);
    const bool second_chosen = SendMessageW(Item(dialog, kLevelCombo[1]), CB_GETCURSEL, 0, 0) != CB_ERR;
    enable_third(second_chosen && FieldOf(dialog, 1) != 0);
    return;
  }
  if (level == 1) {
    if (k != 0 && k == FieldOf(dialog, 0)) return refuse_second();
    if (same_as_third) return refuse_third(kSameSecondThird);
    if (k == 0) SelectEntry(dialog, 2, kUserDefined);
    enable_third(k != 0);
    return;
  }
  if (k == 0) return;
  if (k == FieldOf(dialog, 0)) {
    refuse_third(kSameFirstThird);
  } else if (k == FieldOf(dialog, 1)) {
    refuse_third(kSameSecondThird);
  }
}

HRESULT CZOrderDialog::Confirm(HWND dialog) {
  // The properties are read again instead of being kept from the opening, so the change is applied
  // to what is read now.
  RootProperties read;
  HRESULT hr = ReadRootProperties(&read);
  if (hr == S_FALSE) hr = E_UNEXPECTED;
  // Until the flush, a failure leaves nothing pending in the workspace.
  auto abort = [&](HRESULT failure) { return AbortAfter(read.workspace.Get(), failure); };
  if (FAILED(hr)) return abort(hr);
  const Bstr name(read.name);
  // Without a first field the property is removed, and the next opening then finds no stored
  // order.
  if (FieldOf(dialog, 0) != 0) {
    ComPtr<IZQL> query;
    hr = NewQuery(&query);
    if (FAILED(hr)) return abort(hr);
    // Counts only levels that have a field, so the query's positions have no gaps: fields in
    // levels 0 and 2 alone would become positions 0 and 1.
    SHORT index = 0;
    for (int level = 0; level < 3; ++level) {
      const ULONG field = FieldOf(dialog, level);
      if (field == 0) continue;
      // The ascending button alone decides the direction; unchecked means descending.
      BOOL ascending = IsDlgButtonChecked(dialog, kAscending[level]) == BST_CHECKED ? -1 : 0;
      hr = query->put_Order(index++, &ascending, field);
      if (FAILED(hr)) return abort(hr);
    }
    Bstr order;
    hr = query->get_OrderString(order.Out());
    if (FAILED(hr)) return abort(hr);
    ComPtr<IZObjectProperty> property;
    hr = read.properties->CreateProperty(name.Get(), property.Out());
    if (SUCCEEDED(hr)) hr = property ? property->put_Value(Variant(order.View())) : E_UNEXPECTED;
    if (FAILED(hr)) return abort(hr);
  } else {
    hr = read.properties->Remove(name.Get());
    if (FAILED(hr)) return abort(hr);
  }
  // Possible when the properties came from the object info; without a workspace the update cannot
  // be sent.
  if (!read.workspace) return ZIO_E_NOT_BOUND;
  ComPtr<IZObject> object;
  hr = read.root->get_Object(object.Out());
  if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
  if (FAILED(hr)) return abort(hr);
  ComPtr<IZUpdateObject> update;
  hr = read.workspace->UpdateObject(object.Get(), update.Out());
  if (SUCCEEDED(hr)) hr = update ? update->SetProperties(read.properties.Get()) : E_UNEXPECTED;
  if (FAILED(hr)) return abort(hr);
  hr = read.workspace->Flush();
  if (FAILED(hr)) return hr;
  // Runs after the flush has succeeded, so a failure here keeps the dialog open although the order
  // has already been flushed.
  return diagram_->ReLoad();
}

HRESULT CreateOrderDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZOrderDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
