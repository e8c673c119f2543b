// ZObjectsDialog: the object picker. The main pane (control 217) is a folder view over an
// explorer diagram of the current folder, filtered by the classes and formats given (folders
// always stay listed); the side pane (control 218) is a folder view over the system object
// "DialogBox". The user opens folders, chooses objects (Selection), or types a name and picks a
// type to create a new object in the folder shown.
#pragma once

#include <string_view>

#include "dialogs/src/dialog_base.h"
#include "dialogs/src/object_views.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

/// Returned by Show when no workspace was given (without error information).
constexpr HRESULT ZCONTROL_E_NO_WORKSPACE = static_cast<HRESULT>(0x8100000Bu);

class CZObjectsDialog final : public CZDialogOf<CZObjectsDialog, IZObjectsDialog> {
 public:
  static constexpr int kTemplateId = 196;
  // Controls of template 196.
  static constexpr int kFolderCombo = 194;
  static constexpr int kName = 214;
  static constexpr int kTypeCombo = 216;
  static constexpr int kMainPane = 217;
  static constexpr int kSidePane = 218;
  static constexpr int kToolbar = 124;
  // Toolbar commands; 125 to 127 are the main pane's styles plus 124.
  static constexpr int kCmdViewSmall = 125;
  static constexpr int kCmdViewLarge = 126;
  static constexpr int kCmdViewShape = 127;
  static constexpr int kCmdFolderUp = 128;
  static constexpr int kCmdNewFolder = 129;
  static constexpr int kCmdSearch = 130;
  /// The type combo's first entry.
  static constexpr UINT kAllObjectsString = 32800;
  /// The refusal of a new object's name that is empty or only blanks.
  static constexpr UINT kEmptyNameString = 32803;
  /// The toolbar's images.
  static constexpr UINT kToolbarBitmap = 135;

  /// The selection collection and the two explorer diagrams; the first failure fails creation.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) override;
  /// Loads the start folder and the side pane, then runs the dialog. 0x8100000B when the
  /// folder diagram has no workspace; a failure before the dialog opens is returned as it is.
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override;

  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override;
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override;
  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override { return parent_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) override {
    parent_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ClassObjects(IZObjects** value) override { return classes_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_ClassObjects(IZObjects* value) override { return PutFilter(&classes_, value); }
  HRESULT STDMETHODCALLTYPE get_FormatObjects(IZObjects** value) override { return formats_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE putref_FormatObjects(IZObjects* value) override { return PutFilter(&formats_, value); }
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects** value) override { return selection_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL value) override;

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  /// Show once the workspace is known: steps that open the dialog and the modal run.
  HRESULT OpenAndRun(LONG_PTR parent, IZWorkspace* workspace, VARIANT_BOOL* ok);

  /// Keeps a filter collection; an empty one (IsEmpty S_OK) is dropped.
  static HRESULT PutFilter(ComPtr<IZObjects>* slot, IZObjects* value);

  /// Builds the folder diagram on folder with the class and format filters. A folder diagram
  /// that is not an explorer diagram (a search result) is replaced by a new explorer diagram on
  /// the same workspace, shown in the main pane while the dialog is open.
  HRESULT LoadFolder(IZObject* folder);
  /// (class condition AND format condition) OR class is folder; null without filters.
  HRESULT MakeFilter(IZWorkspace* workspace, ComPtr<IZQLItem>* filter);

  /// The object of the folder combo's current entry (the folder shown), or null.
  IZObject* CurrentFolder() const;
  /// The view control of a pane, null when it is not there.
  ComPtr<IZViewDiagram> View(int pane) const;
  void CreateToolbar(HWND dialog);
  /// Advises the sinks of both panes, shows the diagrams in them; the first failure.
  HRESULT StartPanes();

  void OnRefresh(DISPPARAMS* params);
  void OnOpen(DISPPARAMS* params);
  /// Opens a folder in the main pane, or takes the object as the choice and ends the dialog.
  HRESULT Choose(IZDgmObject* object);

  // Commands, each a row of OnCommand's table.
  /// "Abrir": the main pane's selection, or a new object from the name and the type.
  HRESULT OnOk(int id, WORD code);
  HRESULT OnComboChange(int id, WORD code);
  HRESULT OnStyle(int id, WORD code);
  HRESULT OnFolderUp(int id, WORD code);
  HRESULT OnNothing(int, WORD) { return S_OK; }
  /// The search dialog; its result diagram replaces the folder diagram.
  HRESULT OnSearch(int id, WORD code);
  /// A new object of the type chosen, named by the text, in the folder of the folder combo;
  /// ends the dialog with it when the main pane lists it after the flush. The name is checked
  /// first, by the rule of a rename, and a refused name sends nothing to the server.
  HRESULT CreateNewObject(BSTR name, IZObject* type);
  /// S_OK for a name a rename would take; otherwise the refusal, raised: empty or only blanks,
  /// longer than 255 characters (0xC1000002), or holding a forbidden character (0xC1000001).
  static HRESULT CheckNewName(std::u16string_view name);
  /// Shows a failure met while the dialog runs; the dialog stays open.
  void ShowFailure(HRESULT hr);

  VARIANT_BOOL multi_select_ = VARIANT_TRUE;
  VARIANT_BOOL saved_multi_select_ = VARIANT_TRUE;
  bool changed_multi_select_ = false;
  ComPtr<IZDiagram> folder_;
  ComPtr<IZDiagram> box_;
  ComPtr<IZDgmObjects> selection_;
  ComPtr<IZObject> parent_;
  ComPtr<IZObjects> classes_;
  ComPtr<IZObjects> formats_;
  CZObjectComboBox type_combo_;
  CZObjectComboBox folder_combo_;
  HWND dialog_ = nullptr;
  HWND toolbar_ = nullptr;
};

HRESULT CreateObjectsDialog(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
