// ZSearchDialog: a search of the workspace's knowledge base delivered as a search diagram, or,
// with the tab "Search" switched off, a folder chooser that only fills Folder. Each tab is a
// page of search_pages.h; the pages exist only while Show runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/src/dialog_base.h"
#include "dialogs/src/search_pages.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

class CZSearchDialog final : public CZDialogOf<CZSearchDialog, IZSearchDialog> {
 public:
  static constexpr int kTemplateId = 133;
  // Controls of template 133.
  static constexpr int kHelp = 9;
  static constexpr int kTabs = 142;
  static constexpr int kAnimation = 147;
  /// The animation resource played while a search runs.
  static constexpr int kAnimationResource = 132;
  static constexpr DWORD kHelpContext = 0x50008;

  CZSearchDialog();

  HRESULT STDMETHODCALLTYPE put_DialogTitle(BSTR title) override;
  HRESULT STDMETHODCALLTYPE Show(LONG_PTR parent, VARIANT_BOOL* ok) override;
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override;
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace* value) override;
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override;
  HRESULT STDMETHODCALLTYPE get_TabEnable(BSTR tab, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_TabEnable(BSTR tab, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ButtonShow(BSTR button, VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ButtonShow(BSTR button, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ButtonCaption(BSTR button, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ButtonCaption(BSTR button, BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Folder(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE putref_Folder(IZObject* value) override;

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  /// Show's steps before the dialog opens: the pages, the folder preset, the list of tabs and
  /// their data.
  HRESULT PreparePages();
  /// "&Buscar": the criteria of every listed page, the search and its result diagram; the
  /// folder page's choice into Folder. Answers the first failure.
  HRESULT RunSearch();
  /// The button: the animation plays while RunSearch runs; a failure is shown and the dialog
  /// stays open, else it ends with IDOK.
  void Search(HWND dialog);
  void ShowHelp(HWND dialog);
  void SelectTab(HWND dialog);
  /// A switch of tabs_ or buttons_ by its exact name; E_INVALIDARG for an empty or unknown one.
  static HRESULT GetSwitch(std::map<std::u16string, bool>& switches, BSTR name, VARIANT_BOOL* value);
  static HRESULT PutSwitch(std::map<std::u16string, bool>& switches, BSTR name, VARIANT_BOOL value);

  ComPtr<IZWorkspace> workspace_;
  ComPtr<IZDiagram> diagram_;
  ComPtr<IZObject> folder_;
  std::map<std::u16string, bool> tabs_;
  std::map<std::u16string, bool> buttons_;
  std::map<std::u16string, Bstr> captions_;

  // While Show runs.
  std::vector<std::unique_ptr<CZSearchPage>> all_pages_;
  std::vector<CZSearchPage*> pages_;
  CZFolderPage* folder_page_ = nullptr;
  HWND tab_control_ = nullptr;
  HWND animation_ = nullptr;
};

HRESULT CreateSearchDialog(IUnknown* outer, REFIID riid, void** out);

/// The help file of the running program: its path with the extension replaced by "chm".
std::u16string ProgramHelpFile();

}  // namespace zelvo::zcontrol
