/*
 * Runs a dialog that chooses where changes go: the upper level or another project. OnInitDialog
 * creates the project list, then Fill shows the object and the state's parent, sets the radio
 * buttons and loads the projects. After that OnCommand keeps target_ and the OK button in step
 * with the user's choices. The result is left in target_, null for the upper level, and the list
 * is released when the window is destroyed.
 */
#include "dialogs/src/apply_dialog.h"

#include <algorithm>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/zicons.h"

namespace zelvo::zcontrol {

namespace {

constexpr HRESULT kNoWorkspace = static_cast<HRESULT>(0xC0400027u);
constexpr HRESULT kNoObject = static_cast<HRESULT>(0xC0400028u);
/// What a line shows of an object: its class's name and its full name.
constexpr const char16_t* kLinePattern = u"%s: %s";
/// Room the drop-down list keeps beside its widest text, in pixels.
constexpr int kDropDownMargin = 18;
/// The longest entry text measured for the drop-down width.
constexpr int kMaxEntryText = 1024;

/// An object's class icon and "class: full name" into an icon and a text control.
HRESULT ShowObjectLine(HWND dialog, int icon_id, int text_id, IZObject* object) {
  if (!object) return E_POINTER;
  Bstr class_key;
  HRESULT hr = object->GetString(ZMASK_CLASS, class_key.Out());
  if (FAILED(hr)) return hr;
  // Without an icon for the class, the control keeps its picture and the text is still shown.
  if (HICON icon = GetZIcon(Utf16ToUtf8(class_key.View()).c_str(), FALSE))
    SendDlgItemMessageW(dialog, icon_id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  Bstr class_name;
  hr = object->GetName(ZMASK_CLASS, ZDISPNAME_NORMAL, class_name.Out());
  if (FAILED(hr)) return hr;
  Bstr name;
  hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out());
  if (FAILED(hr)) return hr;
  std::u16string line = FillPercentS(kLinePattern, {class_name.View(), name.View()});
  // Counted in UTF-16 units with the class name included: a line of 300 is cut to its first 259.
  if (line.size() > CZApplyDialog::kMaxLineText) line.resize(CZApplyDialog::kMaxLineText);
  ZSetDlgItemText(dialog, text_id, line);
  return S_OK;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

}  // namespace

HRESULT CheckWorkspaceAndObject(IZWorkspace* workspace, IZObject* object) {
  if (!workspace) return ZRaise(kNoWorkspace);
  if (!object) return ZRaise(kNoObject);
  return S_OK;
}

BOOL CZApplyDialog::OnInitDialog(HWND dialog) {
  // Has to exist before Fill, whose FillProjects uses it unchecked. A failure in Fill is reported
  // but leaves the dialog open.
  projects_ = std::make_unique<CZObjectComboBox>();
  projects_->Init(GetDlgItem(dialog, kProjects));
  if (!title().Empty()) SetWindowTextA(dialog, ZToAnsi(title().View()).c_str());
  const HRESULT hr = Fill(dialog);
  if (FAILED(hr)) ZShowError(dialog, hr);
  return TRUE;
}

HRESULT CZApplyDialog::Fill(HWND dialog) {
  ComPtr<IZObject> state;
  HRESULT hr = workspace_->get_State(state.Out());
  if (SUCCEEDED(hr) && !state) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> upper;
  hr = state->GetObject(ZMASK_PARENT, upper.Out());
  if (FAILED(hr)) return hr;
  hr = ShowObjectLine(dialog, kObjectIcon, kObjectText, object_.Get());
  if (FAILED(hr)) return hr;
  // A state without a parent ends the filling here, as ShowObjectLine answers E_POINTER for null.
  // FillProjects can therefore use upper without a check.
  hr = ShowObjectLine(dialog, kUpperIcon, kUpperText, upper.Get());
  if (FAILED(hr)) return hr;
  // A target set before opening preselects the other project. The button must be checked before
  // ApplyRadioRule, which reads its state back from the dialog.
  CheckRadioButton(dialog, kUpperLevel, kOtherProject, target_ ? kOtherProject : kUpperLevel);
  ApplyRadioRule(dialog);
  return FillProjects(dialog, state.Get(), upper.Get());
}

HRESULT CZApplyDialog::FillProjects(HWND, IZObject* state, IZObject* upper) {
  projects_->Reset();
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->ReadStates(ZKEY_PRJ, GUID_NULL);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> projects;
  hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, projects.Out());
  if (FAILED(hr)) return hr;
  if (!projects) return E_UNEXPECTED;
  ZID state_id{}, upper_id{}, target_id{}, system_id{};
  hr = state->GetId(ZMASK_ID, &state_id);
  if (FAILED(hr)) return hr;
  hr = upper->GetId(ZMASK_ID, &upper_id);
  if (FAILED(hr)) return hr;
  if (target_) {
    hr = target_->GetId(ZMASK_ID, &target_id);
    if (FAILED(hr)) return hr;
  }
  ZIdFromText(kSystemState, &system_id);
  LONG count = 0;
  hr = projects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> project;
    hr = projects->get_Item(i, project.Out());
    if (FAILED(hr)) return hr;
    ZID id{};
    // An entry without a readable id is skipped, whereas a failing get_Item above ends the whole
    // fill.
    if (!project || FAILED(project->GetId(ZMASK_ID, &id))) continue;
    if (InlineIsEqualZID(id, state_id) || InlineIsEqualZID(id, upper_id) || InlineIsEqualZID(id, system_id))
      continue;
    // Compared with S_OK because S_FALSE is a success code as well. If the call fails, the project
    // stays in the list.
    if (project->IsDeleted() == S_OK) continue;
    const int index = projects_->InsertObject(project.Get(), ZDISPNAME_FULL, 0);
    // Matched by id, since the list holds newly read objects that need not be the same pointers as
    // target_. A target that was filtered out above stays in target_ with no entry selected.
    if (index >= 0 && target_ && InlineIsEqualZID(id, target_id)) projects_->SetSelection(index);
  }
  WidenDropDown();
  return S_OK;
}

void CZApplyDialog::WidenDropDown() {
  if (HWND combo = projects_->window()) WidenComboExDropDown(combo, kMaxEntryText, kDropDownMargin);
}

void CZApplyDialog::ApplyRadioRule(HWND dialog) {
  const bool other = Checked(dialog, kOtherProject);
  EnableWindow(GetDlgItem(dialog, kProjects), other ? TRUE : FALSE);
  // The conditional applies to the whole "or": OK is enabled for the upper level, or for another
  // project once there is a target.
  EnableWindow(GetDlgItem(dialog, IDOK), Checked(dialog, kUpperLevel) || target_ ? TRUE : FALSE);
}

bool CZApplyDialog::OnCommand(HWND dialog, int id, WORD code) {
  if (id == kUpperLevel || id == kOtherProject) {
    if (code == BN_CLICKED) ApplyRadioRule(dialog);
    return true;
  }
  if (id == kProjects) {
    if (code == CBN_SELCHANGE && projects_) {
      // The choice is stored at once, and a selection that yields no object disables OK.
      target_ = projects_->GetItemObject(projects_->GetSelection());
      EnableWindow(GetDlgItem(dialog, IDOK), target_ ? TRUE : FALSE);
    }
    return true;
  }
  if (id == IDOK) {
    // Cleared on OK and not when the radio button changes, so a user who switches to the upper
    // level and back still has the project picked before.
    if (Checked(dialog, kUpperLevel)) target_ = nullptr;
    EndDialog(dialog, IDOK);
    return true;
  }
  return DialogHandler::OnCommand(dialog, id, code);
}

INT_PTR CZApplyDialog::OnMessage(HWND, UINT message, WPARAM, LPARAM, bool*) {
  // The list's objects go with the window; the answer stays the dialog manager's.
  if (message == WM_DESTROY && projects_) {
    // A parent receives WM_DESTROY before its child windows are destroyed, so the combo box still
    // exists while its entries are released. OnCommand tests projects_ because it is null from
    // here on.
    projects_->Reset();
    projects_.reset();
  }
  return 0;
}

HRESULT CreateApplyDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZApplyDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
