// ZApplyDialog: asks whether the changes of a state or project are applied, and where to: to
// the upper level (the parent of the workspace's state) or to another project of the list. It
// applies nothing itself; the caller reads the choice from Target (none for the upper level).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "dialogs/src/dialog_base.h"
#include "dialogs/src/object_views.h"
#include "interfaces/zcontrol/zapply_dialog.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

/// A putref: keeps value (null allowed) and releases what was held.
template <class I>
HRESULT Keep(ComPtr<I>* held, I* value) {
  *held = value;
  return S_OK;
}

/// What Show requires of the dialogs over a workspace and an object: 0xC0400027 raised without
/// a workspace, then 0xC0400028 without an object.
HRESULT CheckWorkspaceAndObject(IZWorkspace* workspace, IZObject* object);

class CZApplyDialog final : public CZDialog<CZApplyDialog, IZApplyDialog> {
 public:
  static constexpr int kTemplateId = 288;
  // Controls of template 288.
  static constexpr int kObjectIcon = 299;
  static constexpr int kObjectText = 300;
  static constexpr int kUpperLevel = 167;
  static constexpr int kUpperIcon = 301;
  static constexpr int kUpperText = 302;
  static constexpr int kOtherProject = 168;
  static constexpr int kProjects = 306;
  /// The longest text of an object line.
  static constexpr size_t kMaxLineText = 259;
  /// The fixed system state, never offered as a target.
  static constexpr const char16_t* kSystemState = u"0F0F0F0FFFFF1000FF00FF00FF00FF00";

  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override { return workspace_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override { return Keep(&workspace_, value); }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return object_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Object(IZObject* value) override { return Keep(&object_, value); }
  HRESULT STDMETHODCALLTYPE get_Target(IZObject** value) override { return target_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Target(IZObject* value) override { return Keep(&target_, value); }

  HRESULT CheckProperties() { return CheckWorkspaceAndObject(workspace_.Get(), object_.Get()); }
  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  /// Steps 3 to 7 of opening: the two object lines, the radio buttons and the project list.
  HRESULT Fill(HWND dialog);
  /// The projects but the current state, its parent, the system state and deleted ones.
  HRESULT FillProjects(HWND dialog, IZObject* state, IZObject* upper);
  /// Widens the drop-down list to its widest entry (never narrows it).
  void WidenDropDown();
  /// The combo box only for another project; Aplicar cambios for the upper level or a target.
  void ApplyRadioRule(HWND dialog);

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZObject> object_;
  ComPtr<IZObject> target_;
  /// The project list while the dialog is open.
  std::unique_ptr<CZObjectComboBox> projects_;
};

HRESULT CreateApplyDialog(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
