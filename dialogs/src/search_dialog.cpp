/*
 * Runs a tabbed dialog that collects search criteria and turns them into a result diagram or a
 * chosen folder. Callers set the workspace, folder, captions and switches beforehand; Show then
 * builds the pages, loads their data and opens the window. The search button asks each listed page
 * for its criteria, joins them into one filter and runs the search while an animation plays. The
 * dialog closes only on success or cancel. The diagram and folder outlive Show, whereas the pages
 * and window handles do not.
 */
#include "dialogs/src/search_dialog.h"

#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/sys/module.h"
#include "platform/ui/animation.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/tab_control.h"

namespace zelvo::zcontrol {

namespace {

/// The switch or caption of name in map; E_INVALIDARG for an empty or unknown name.
template <class Map>
HRESULT Find(Map& map, BSTR name, typename Map::iterator* found) {
  // Names are compared exactly, so "search" does not find "Search". The lookup never inserts,
  // which keeps callers from adding switches or captions of their own.
  if (BstrView(name).empty()) return E_INVALIDARG;
  *found = map.find(std::u16string(BstrView(name)));
  return *found == map.end() ? E_INVALIDARG : S_OK;
}

}  // namespace

std::u16string ProgramHelpFile() {
  char16_t path[4096] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  // A result of 0 is a failure and one of 4096 a truncated path; both are dropped, leaving just
  // ".chm". Normally "C:\App\prog.exe" becomes "C:\App\prog.chm".
  std::u16string file(path, length < 4096 ? length : 0);
  const size_t slash = file.find_last_of(u'/');
  const size_t dot = file.find_last_of(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) file.resize(dot);
  return file + u".chm";
}

CZSearchDialog::CZSearchDialog() {
  // These keys are the names the tab properties accept, and every tab starts switched on. "Help"
  // is the only button that can be hidden, while only "Ok" and "Cancel" can be given captions.
  for (const char16_t* tab : {u"Search", u"Folder", u"Objects", u"Formats", u"State", u"Date", u"Relations"})
    tabs_[tab] = true;
  buttons_[u"Help"] = true;
  // The bare lookup creates the entry with an empty caption, which OnInitDialog takes to mean that
  // the template's text stays.
  captions_[u"Ok"];
  captions_[u"Cancel"];
}

HRESULT CZSearchDialog::put_DialogTitle(BSTR title) {
  if (!title) return E_INVALIDARG;
  return CZDialogOf::put_DialogTitle(title);
}

HRESULT CZSearchDialog::get_Workspace(IZWorkspace** value) { return workspace_.CopyTo(value); }

HRESULT CZSearchDialog::putref_Workspace(IZWorkspace* value) {
  // Null is accepted here; Show is where a missing workspace becomes an error.
  workspace_ = value;
  return S_OK;
}

HRESULT CZSearchDialog::get_Diagram(IZDiagram** value) { return diagram_.CopyTo(value); }

HRESULT CZSearchDialog::GetSwitch(std::map<std::u16string, bool>& switches, BSTR name, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  std::map<std::u16string, bool>::iterator found;
  // value is written only once the name has been found, so a failed call leaves the caller's
  // variable unchanged.
  HRESULT hr = Find(switches, name, &found);
  if (FAILED(hr)) return hr;
  *value = found->second ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZSearchDialog::PutSwitch(std::map<std::u16string, bool>& switches, BSTR name, VARIANT_BOOL value) {
  std::map<std::u16string, bool>::iterator found;
  HRESULT hr = Find(switches, name, &found);
  if (FAILED(hr)) return hr;
  // Only VARIANT_TRUE switches on; 1 and every other value switch off.
  found->second = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT CZSearchDialog::get_TabEnable(BSTR tab, VARIANT_BOOL* value) { return GetSwitch(tabs_, tab, value); }

HRESULT CZSearchDialog::put_TabEnable(BSTR tab, VARIANT_BOOL value) { return PutSwitch(tabs_, tab, value); }

HRESULT CZSearchDialog::get_ButtonShow(BSTR button, VARIANT_BOOL* value) { return GetSwitch(buttons_, button, value); }

HRESULT CZSearchDialog::put_ButtonShow(BSTR button, VARIANT_BOOL value) { return PutSwitch(buttons_, button, value); }

HRESULT CZSearchDialog::get_ButtonCaption(BSTR button, BSTR* value) {
  if (!value) return E_POINTER;
  std::map<std::u16string, Bstr>::iterator found;
  HRESULT hr = Find(captions_, button, &found);
  if (FAILED(hr)) return hr;
  return found->second.CopyTo(value);
}

HRESULT CZSearchDialog::put_ButtonCaption(BSTR button, BSTR value) {
  std::map<std::u16string, Bstr>::iterator found;
  HRESULT hr = Find(captions_, button, &found);
  if (FAILED(hr)) return hr;
  return found->second.Assign(value);
}

HRESULT CZSearchDialog::get_Folder(IZObject** value) { return folder_.CopyTo(value); }

HRESULT CZSearchDialog::putref_Folder(IZObject* value) {
  folder_ = value;
  return S_OK;
}

// Makes all seven pages but lists at most six in pages_, because state and relations share the
// fifth place. Show must have checked the workspace, which is used here without a test.
HRESULT CZSearchDialog::PreparePages() {
  IZWorkspace* workspace = workspace_.Get();
  auto folder = std::make_unique<CZFolderPage>(workspace);
  // The plain pointer stays valid when the unique_ptr moves into all_pages_ later, since the page
  // itself does not move.
  folder_page_ = folder.get();
  auto text = std::make_unique<CZTextPage>(workspace);
  auto objects = std::make_unique<CZClassTreePage>(workspace, CZClassTreePage::Kind::kObjects);
  auto formats = std::make_unique<CZClassTreePage>(workspace, CZClassTreePage::Kind::kFormats);
  auto state = std::make_unique<CZStatePage>(workspace);
  auto relations = std::make_unique<CZRelationsPage>(workspace);
  auto date = std::make_unique<CZDatePage>(workspace);

  ComPtr<IZObject> state_object;
  HRESULT hr = workspace->get_State(state_object.Out());
  if (FAILED(hr)) return hr;
  // A workspace without a state is not a failure; the class then stays zeroed.
  ZID state_class{};
  if (state_object) {
    hr = state_object->GetId(ZMASK_CLASS, &state_class);
    if (FAILED(hr)) return hr;
  }
  // The preset uses the caller's Folder, or the choice left by an earlier run. It has to happen
  // before RunSearch, which clears folder_.
  folder_page_->Preset(folder_.Get());

  // An administration state is searched by relations; any other by its changes.
  CZSearchPage* fifth = InlineIsEqualZID(state_class, ZKEY_ADM) ? static_cast<CZSearchPage*>(relations.get())
                                                                 : static_cast<CZSearchPage*>(state.get());
  for (CZSearchPage* page : {static_cast<CZSearchPage*>(text.get()), static_cast<CZSearchPage*>(folder.get()),
                             static_cast<CZSearchPage*>(objects.get()), static_cast<CZSearchPage*>(formats.get()),
                             fifth, static_cast<CZSearchPage*>(date.get())}) {
    // pages_ only borrows; all_pages_ owns every page, listed or not. The order of pages_ is also
    // the order of the tabs, and SelectTab relies on the two matching.
    if (tabs_[page->TabName()]) pages_.push_back(page);
  }
  all_pages_.push_back(std::move(text));
  all_pages_.push_back(std::move(folder));
  all_pages_.push_back(std::move(objects));
  all_pages_.push_back(std::move(formats));
  all_pages_.push_back(std::move(state));
  all_pages_.push_back(std::move(relations));
  all_pages_.push_back(std::move(date));

  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES | ICC_DATE_CLASSES};
  InitCommonControlsEx(&classes);
  for (CZSearchPage* page : pages_) {
    // Only listed pages load data. This happens before the window exists, so a failure ends Show
    // without a dialog appearing.
    hr = page->LoadData();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZSearchDialog::Show(LONG_PTR parent, VARIANT_BOOL* ok) {
  if (!workspace_) return ZRaise(ZIO_E_NOT_BOUND);
  // The pages live only while the dialog does, whatever way Show leaves.
  struct Pages {
    CZSearchDialog* self;
    // The guard is set up before PreparePages, so pages left by a failure halfway are cleared too.
    // The borrowed pointers go before the pages they point to.
    ~Pages() {
      self->pages_.clear();
      self->folder_page_ = nullptr;
      self->all_pages_.clear();
      self->tab_control_ = nullptr;
      self->animation_ = nullptr;
    }
  } pages{this};
  HRESULT hr = PreparePages();
  if (FAILED(hr)) return hr;
  INT_PTR end_code = 0;
  hr = RunModalDialog(kTemplateId, parent, this, &end_code);
  if (FAILED(hr)) return hr;
  return ShowResult(end_code, ok);
}

BOOL CZSearchDialog::OnInitDialog(HWND dialog) {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&classes);
  tab_control_ = GetDlgItem(dialog, kTabs);
  animation_ = GetDlgItem(dialog, kAnimation);
  // The clip is loaded from this module's resources, not from those of the running program.
  SendMessageW(animation_, ACM_OPEN, reinterpret_cast<WPARAM>(ZGetThisModule()),
               reinterpret_cast<LPARAM>(MAKEINTRESOURCE(kAnimationResource)));

  if (!title().Empty()) SetWindowTextA(dialog, ZToAnsi(title().View()).c_str());
  if (!captions_[u"Ok"].Empty()) ZSetDlgItemText(dialog, IDOK, captions_[u"Ok"].View());
  if (!captions_[u"Cancel"].Empty()) ZSetDlgItemText(dialog, IDCANCEL, captions_[u"Cancel"].View());
  if (!buttons_[u"Help"]) ShowWindow(GetDlgItem(dialog, kHelp), SW_HIDE);
  CenterWindow(dialog, nullptr);

  int index = 0;
  // One tab is inserted for each listed page, even if its title cannot be loaded. Skipping one
  // would shift the later tabs against pages_.
  for (CZSearchPage* page : pages_) {
    std::u16string title_text;
    if (!LoadStringText(ZGetThisModule(), page->TitleId(), &title_text)) title_text.clear();
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = title_text.data();
    SendMessageW(tab_control_, TCM_INSERTITEMW, index++, reinterpret_cast<LPARAM>(&tab));
  }

  // The pages lie on the tab control's display area, a little inside its edge.
  RECT area{};
  GetClientRect(tab_control_, &area);
  // With FALSE the message turns the control's window rectangle into the display area below the
  // tabs.
  SendMessageW(tab_control_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  area.left += 4;
  area.top += 4;
  // The pages are created on the dialog, not on the tab control, so the area is converted to
  // dialog coordinates; a RECT counts as two points. Only left and top were moved in: an area of
  // (4,24)-(300,200) becomes (8,28)-(300,200), a page of 292 by 172.
  MapWindowPoints(tab_control_, dialog, reinterpret_cast<POINT*>(&area), 2);
  for (CZSearchPage* page : pages_) {
    // A page that cannot be created keeps its tab but has no window, which is why window() is
    // tested before a page is shown or hidden.
    if (FAILED(page->CreatePage(dialog))) continue;
    SetWindowPos(page->window(), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE | SWP_HIDEWINDOW);
  }
  if (!pages_.empty() && pages_.front()->window()) ShowWindow(pages_.front()->window(), SW_SHOW);
  // A page that put the focus on one of its controls keeps it.
  HWND focus = GetFocus();
  // FALSE tells the dialog manager to leave the focus where it is; TRUE lets it choose the first
  // control.
  return focus && IsChild(dialog, focus) ? FALSE : TRUE;
}

void CZSearchDialog::SelectTab(HWND) {
  for (CZSearchPage* page : pages_) {
    if (page->window()) ShowWindow(page->window(), SW_HIDE);
  }
  const auto current = SendMessageW(tab_control_, TCM_GETCURSEL, 0, 0);
  // The control answers -1 when no tab is selected. All pages are hidden by then, so none stays
  // visible.
  if (current < 0 || static_cast<size_t>(current) >= pages_.size()) return;
  if (HWND shown = pages_[static_cast<size_t>(current)]->window()) ShowWindow(shown, SW_SHOW);
}

INT_PTR CZSearchDialog::OnMessage(HWND dialog, UINT message, WPARAM, LPARAM lparam, bool* handled) {
  if (message != WM_NOTIFY || !lparam) return 0;
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  if (header->idFrom != static_cast<UINT_PTR>(kTabs)) return 0;
  if (header->code == TCN_SELCHANGING) {
    *handled = true;
    // FALSE allows the change of tab; the pages themselves are switched when TCN_SELCHANGE
    // follows.
    return FALSE;
  }
  if (header->code == TCN_SELCHANGE) {
    SelectTab(dialog);
    *handled = true;
  }
  return 0;
}

bool CZSearchDialog::OnCommand(HWND dialog, int id, WORD code) {
  switch (id) {
    case IDOK:
      Search(dialog);
      return true;
    case kHelp:
      ShowHelp(dialog);
      return true;
    default:
      return DialogHandler::OnCommand(dialog, id, code);
  }
}

void CZSearchDialog::ShowHelp(HWND dialog) {
  const std::u16string file = ProgramHelpFile();
  HtmlHelpW(dialog, file.c_str(), HH_HELP_CONTEXT, kHelpContext);
}

void CZSearchDialog::Search(HWND dialog) {
  HRESULT hr = S_OK;
  {
    // The inner block ends the wait cursor before an error box can appear.
    WaitCursorScope wait;
    // -1 repeats the clip without end, and the range runs from frame 0 to the last frame, for
    // which 0xFFFF stands.
    SendMessageW(animation_, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
    hr = RunSearch();
    SendMessageW(animation_, ACM_STOP, 0, 0);
    // Playing frame 0 to frame 0 once puts the picture back to its first frame.
    SendMessageW(animation_, ACM_PLAY, 1, MAKELONG(0, 0));
  }
  if (FAILED(hr)) {
    // The dialog stays open for the criteria to be corrected. A diagram the search did not
    // fill is no result; it goes after the error is shown, which takes the thread's error
    // information as the search left it.
    ZShowError(dialog, hr);
    if (diagram_) (void)diagram_->Close();
    diagram_.Reset();
    return;
  }
  EndDialog(dialog, IDOK);
}

HRESULT CZSearchDialog::RunSearch() {
  // Results of an earlier attempt are discarded first, as the dialog may search several times
  // before it closes. An old diagram is closed before its reference goes.
  folder_.Reset();
  if (diagram_) {
    (void)diagram_->Close();
    diagram_.Reset();
  }
  ComPtr<IZSearch> search;
  // This switch decides between the two uses. When it is off, search and diagram_ stay empty, no
  // page is asked for criteria, and only the folder is read.
  if (tabs_[u"Search"]) {
    HRESULT hr = CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                  diagram_.OutVoid());
    if (FAILED(hr)) return hr;
    hr = workspace_->get_Search(search.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;

  ComPtr<IZQLItem> gathered;
  for (CZSearchPage* page : pages_) {
    ComPtr<IZQLItem> item;
    if (search) {
      hr = page->ApplyCriteria(search.Get(), query.Get(), item.Out());
      if (FAILED(hr)) return hr;
    }
    if (item) {
      // The first item is taken as it is and each later one is joined to it with AND: pages giving
      // A, B and C end as (A AND B) AND C. Pages without an item add nothing.
      if (!gathered) {
        gathered = item;
        continue;
      }
      ComPtr<IZQLItem> both;
      hr = query->CreateItem(both.Out());
      if (FAILED(hr)) return hr;
      hr = both->Create(DispatchVariant(gathered.Get()), zqlOpAnd, DispatchVariant(item.Get()));
      if (FAILED(hr)) return hr;
      gathered = both;
      continue;
    }
    // Reached only when this page gave no item, because both branches above continue with the next
    // page. Without a search that is always so, and the folder chooser gets its result here.
    if (page == folder_page_) {
      hr = folder_page_->ChosenFolder(folder_.Out());
      if (FAILED(hr)) return hr;
    }
  }
  if (!search) return S_OK;

  // If no page gave an item, gathered is null and the search gets no filter.
  hr = search->putref_Filter(gathered.Get());
  if (FAILED(hr)) return hr;
  // With a To of 50 the search below asks for rows 0 to 49; 0 or a negative value gives -1 as the
  // last row.
  LONG limit = -1;
  hr = query->get_To(&limit);
  if (FAILED(hr)) return hr;
  // A limit of L rows asks for rows 0 .. L - 1; without one, every row.
  ComPtr<IZObjects> found;
  hr = search->Search(0, limit >= 1 ? limit - 1 : -1, found.Out());
  if (FAILED(hr)) return hr;
  // diagram_ was created before the criteria were read, so a failure anywhere since then leaves it
  // unfilled. Search closes and drops it in that case.
  hr = diagram_->putref_Workspace(workspace_.Get());
  if (FAILED(hr)) return hr;
  return diagram_->CreateFromObject(nullptr, found.Get(), nullptr);
}

HRESULT CreateSearchDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZSearchDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
