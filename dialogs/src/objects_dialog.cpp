/*
 * Runs a modal dialog in which the user picks objects of a workspace or creates a new one. The
 * folder's diagram sits in folder_ and an optional side folder's in box_; both are loaded before
 * the window exists and StartPanes hands them to the hosted views. An open event or the OK button
 * leads to Choose, which enters a folder or puts the object in selection_ and ends the dialog.
 * Navigation goes through LoadFolder, and the view's refresh event then rebuilds the folder combo
 * and toolbar. dialog_ is set only while the window lives.
 */
#include "dialogs/src/objects_dialog.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/shared/zerror_text.h"
#include "common/shared/znames.h"
#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "dialogs/src/dialog_helpers.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zcontrol/zsearch_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/ui/controls.h"
#include "platform/ui/ole_host.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/tooltip.h"

namespace zelvo::zcontrol {

namespace {

// StartPanes ties these event identifiers to OnOpen and OnRefresh.
constexpr DISPID kEventOpen = 3;
constexpr DISPID kEventRefresh = 4;

// The diagram comes without a workspace; it must be given one before a folder is loaded into it,
// as putref_Workspace and LoadFolder do.
HRESULT CreateExplorer(IZDiagram** diagram) {
  return CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                          reinterpret_cast<void**>(diagram));
}

// Asks the object for its class through IPersist. A null diagram, one without IPersist or one of
// another class gives false, which makes LoadFolder replace it rather than rebuild it.
bool IsExplorer(IZDiagram* diagram) {
  ComPtr<IPersist> persist;
  CLSID kind{};
  return diagram && SUCCEEDED(diagram->QueryInterface(IidOf<IPersist>(), persist.OutVoid())) &&
         SUCCEEDED(persist->GetClassID(&kind)) && kind == CLSID_ZDgmExplorer;
}

/// The event's status, the last argument of the call (arguments arrive in reverse order);
/// true when it is zlvEventStatusOK.
bool StatusIsOk(const DISPPARAMS* params) {
  if (!params || params->cArgs == 0) return false;
  // The array runs from the last declared parameter to the first, so cArgs - 1 is the first one
  // declared. With two arguments the status is rgvarg[1] and the object OnOpen reads is rgvarg[0].
  const VARIANT& status = params->rgvarg[params->cArgs - 1];
  // The status is accepted by reference or by value; a null reference or another type counts as
  // not OK, so the event is ignored.
  if (status.vt == (VT_BYREF | VT_I4)) return status.plVal && *status.plVal == zlvEventStatusOK;
  if (status.vt == VT_I4) return status.lVal == zlvEventStatusOK;
  return false;
}

/// The object of an argument passed as a dispatch or unknown pointer, else null.
template <class I>
ComPtr<I> ObjectArgument(const VARIANT& argument) {
  ComPtr<I> object;
  IUnknown* unknown = nullptr;
  if (argument.vt == VT_DISPATCH) unknown = argument.pdispVal;
  if (argument.vt == VT_UNKNOWN) unknown = argument.punkVal;
  if (argument.vt == (VT_BYREF | VT_DISPATCH) && argument.ppdispVal) unknown = *argument.ppdispVal;
  // The query adds a reference of its own, so the result stays valid after the event's arguments
  // are released. An object without the interface leaves the result null.
  if (unknown) unknown->QueryInterface(IidOf<I>(), object.OutVoid());
  return object;
}

}  // namespace

// Turns each fault into a failure code together with error information that the caller can show.
// Nothing is created or changed here, so it can run before any other step of making an object.
HRESULT CZObjectsDialog::CheckNewName(std::u16string_view name) {
  // The rule of a rename, the shared one; an empty name is refused as a blank one.
  switch (name.empty() ? ZNameFault::kBlank : ZCheckNewName(name)) {
    case ZNameFault::kNone:
      return S_OK;
    case ZNameFault::kBlank: {
      std::u16string message;
      // A missing string must not hide the fault: the error is still raised, with an empty text.
      if (!LoadStringText(ZGetThisModule(), kEmptyNameString, &message)) message.clear();
      return ZRaiseText(E_INVALIDARG, std::move(message));
    }
    case ZNameFault::kTooLong: {
      Variant limit(static_cast<LONG>(kZMaxTextChars));
      CreateZError(ZGetThisModule(), ZIO_E_NAME_TOO_LONG, &limit, S_OK);
      return ZIO_E_NAME_TOO_LONG;
    }
    case ZNameFault::kForbiddenCharacter:
      return ZRaise(ZIO_E_NAME_CHARACTERS, kZForbiddenNameChars);
  }
  return S_OK;
}

// Both diagrams exist from the start because folder_ also stores the dialog's workspace. Later
// code uses folder_ without a null test, so whatever replaces it must be a diagram that was really
// obtained; box_ may become null and is tested.
HRESULT CZObjectsDialog::FinalConstruct() {
  HRESULT hr = CoCreateInstance(CLSID_ZDgmObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDgmObjects>(),
                                selection_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = CreateExplorer(folder_.Out());
  if (FAILED(hr)) return hr;
  return CreateExplorer(box_.Out());
}

HRESULT CZObjectsDialog::put_DialogTitle(BSTR title) {
  // A null title is refused, so an empty one has to be passed as an allocated empty string.
  // OnInitDialog then leaves the template's caption in place.
  if (!title) return E_INVALIDARG;
  return CZDialogOf::put_DialogTitle(title);
}

HRESULT CZObjectsDialog::get_Workspace(IZWorkspace** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return folder_->get_Workspace(value);
}

HRESULT CZObjectsDialog::putref_Workspace(IZWorkspace* value) {
  // The main diagram takes the workspace first, since get_Workspace reads it from there. box_ is
  // missing once a run of the dialog found no side folder.
  HRESULT hr = folder_->putref_Workspace(value);
  if (FAILED(hr)) return hr;
  if (box_) return box_->putref_Workspace(value);
  return S_OK;
}

HRESULT CZObjectsDialog::get_MultiSelect(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = multi_select_;
  return S_OK;
}

HRESULT CZObjectsDialog::put_MultiSelect(VARIANT_BOOL value) {
  // Takes effect when StartPanes next runs; a view already on the screen is not touched.
  multi_select_ = value;
  return S_OK;
}

HRESULT CZObjectsDialog::PutFilter(ComPtr<IZObjects>* slot, IZObjects* value) {
  *slot = value;
  // An empty collection counts as no filter: a null slot makes MakeFilter leave the condition out,
  // instead of building one that has no object to compare with. The test is made once, when the
  // filter is set.
  if (value && value->IsEmpty(nullptr) == S_OK) slot->Reset();
  return S_OK;
}

// ---- Show.

HRESULT CZObjectsDialog::Show(LONG_PTR parent, VARIANT_BOOL* ok) {
  // The workspace lives in folder_, which a search can replace while the dialog runs; the
  // reference taken here holds it until the dialog has ended.
  ComPtr<IZWorkspace> workspace;
  if (FAILED(folder_->get_Workspace(workspace.Out())) || !workspace) {
    // The code stands alone: an earlier failure's information must not pass as its cause.
    SetErrorInfo(0, nullptr);
    return ZCONTROL_E_NO_WORKSPACE;
  }
  const HRESULT hr = OpenAndRun(parent, workspace.Get(), ok);
  // A dialog that could not open (a server that is down) was not confirmed.
  if (FAILED(hr) && ok) *ok = VARIANT_FALSE;
  return hr;
}

// Everything that can fail on the server is loaded before the window opens, so such a failure
// reaches the caller as a result code instead of a half-filled dialog.
HRESULT CZObjectsDialog::OpenAndRun(LONG_PTR parent, IZWorkspace* workspace, VARIANT_BOOL* ok) {
  ComPtr<IZSystemObjects> system;
  HRESULT hr = workspace->get_SystemObjects(system.Out());
  if (FAILED(hr)) return hr;
  if (!system) return E_UNEXPECTED;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES};
  // The template's controls need their window classes registered before the dialog is created, or
  // its creation fails.
  if (!InitCommonControlsEx(&classes) || !RegisterControlHostClass(CLSID_ZViewDgmFolder)) {
    const DWORD error = GetLastError();
    // A last error of 0 would convert to S_OK and pass for success, hence E_FAIL.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // Without a start folder the workspace's "Current" object is used, the one OnRefresh sets after
  // each folder shown. It is kept in parent_, so the lookup is skipped while that is set.
  if (!parent_) {
    Bstr current(u"Current");
    hr = system->GetObject(current.Get(), VARIANT_FALSE, VARIANT_FALSE, parent_.Out());
    if (FAILED(hr)) return hr;
  }
  hr = LoadFolder(parent_.Get());
  if (FAILED(hr)) return hr;
  if (box_) {
    Bstr name(u"DialogBox");
    ComPtr<IZObject> box_folder;
    // The side folder is optional, but only its absence is tolerated: one that is found and cannot
    // be loaded ends the call with the error.
    if (SUCCEEDED(system->GetObject(name.Get(), VARIANT_TRUE, VARIANT_FALSE, box_folder.Out())) && box_folder) {
      hr = box_->CreateFromObject(box_folder.Get(), nullptr, nullptr);
      if (FAILED(hr)) return hr;
    } else {
      // The dialog works with the main pane alone; the failure is not the caller's.
      SetErrorInfo(0, nullptr);
      // A null box_ is what StartPanes tests to disable the side pane. FinalConstruct made the
      // diagram, and nothing here makes it again for a later run.
      box_.Reset();
    }
  }
  INT_PTR end_code = 0;
  hr = RunModalDialog(kTemplateId, parent, this, &end_code);
  if (FAILED(hr)) return hr;
  return ShowResult(end_code, ok);
}

// ---- Loading a folder.

HRESULT CZObjectsDialog::LoadFolder(IZObject* folder) {
  WaitCursorScope wait;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = folder_->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  // A search result cannot be rebuilt on a folder: an explorer diagram takes its place.
  ComPtr<IZDiagram> target = folder_;
  if (!IsExplorer(folder_.Get())) {
    hr = CreateExplorer(target.Out());
    if (FAILED(hr)) return hr;
    hr = target->putref_Workspace(workspace.Get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZQLItem> filter;
  hr = MakeFilter(workspace.Get(), &filter);
  if (FAILED(hr)) return hr;
  // An explorer diagram is rebuilt in place. A replacement is built completely before folder_
  // changes, so a failure up to here leaves a search result in folder_ and on the screen.
  hr = target->CreateFromObject(folder, nullptr, filter.Get());
  if (FAILED(hr)) return hr;
  // The pane already holds this diagram, so there is nothing to hand over.
  if (target == folder_) return S_OK;
  folder_ = target;
  // Before the window exists View returns null, and the new diagram waits in folder_ until
  // StartPanes passes it on.
  if (ComPtr<IZViewDiagram> main = View(kMainPane)) {
    hr = main->putref_Diagram(folder_.Get());
    if (FAILED(hr)) return hr;
    return main->Refresh();
  }
  return S_OK;
}

// Builds ((class condition) and (format condition)) or (class is folder). With classes K1 and K2
// and format F, an object of class K1 in format F is listed, one of K1 in another format is not,
// and folders are in either case. Without classes and formats the filter stays null and nothing is
// filtered.
HRESULT CZObjectsDialog::MakeFilter(IZWorkspace* workspace, ComPtr<IZQLItem>* filter) {
  filter->Reset();
  if (!classes_ && !formats_) return S_OK;
  if (!workspace) return ZIO_E_NOT_BOUND;
  ComPtr<IZQL> query;
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr class_field(u"Class");
  if (classes_) {
    hr = query->CreateItem(filter->Out());
    if (FAILED(hr)) return hr;
    // While the dialog runs, a type chosen in the combo narrows the filter to that class.
    IZObject* chosen = nullptr;
    // Entry 0 is the text for all objects and has no object, so narrowing starts at 1. dialog_ is
    // tested first because the first load runs before the combo has been set up.
    if (dialog_ && type_combo_.GetSelection() > 0) chosen = type_combo_.GetItemObject(type_combo_.GetSelection());
    hr = chosen ? (*filter)->CreateFromObject(class_field.Get(), zqlOpEqual, chosen, ZMASK_CLASS)
                : (*filter)->CreateFromObjects(class_field.Get(), zqlOpEqual, classes_.Get(), ZMASK_CLASS);
    if (FAILED(hr)) return hr;
  }
  if (formats_) {
    ComPtr<IZQLItem> formats;
    hr = query->CreateItem(formats.Out());
    if (FAILED(hr)) return hr;
    Bstr format_field(u"Format");
    hr = formats->CreateFromObjects(format_field.Get(), zqlOpEqual, formats_.Get(), ZMASK_CLASS);
    if (FAILED(hr)) return hr;
    if (*filter) {
      // Both conditions must hold, so the formats are joined with and; without classes the format
      // condition stands alone.
      hr = (*filter)->SplitToLeft(Variant(static_cast<IDispatch*>(formats.Get())), zqlOpAnd);
      if (FAILED(hr)) return hr;
    } else {
      *filter = formats;
    }
  }
  // Folders stay listed whatever the filter, so that the user can still move between them.
  ComPtr<IZSchema> schema;
  hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return E_UNEXPECTED;
  ComPtr<IZObject> folder_class;
  hr = schema->Find(ZKEY_FLD, folder_class.Out());
  if (FAILED(hr)) return hr;
  if (!folder_class) return E_UNEXPECTED;
  ComPtr<IZQLItem> folders;
  hr = query->CreateItem(folders.Out());
  if (FAILED(hr)) return hr;
  hr = folders->CreateFromObject(class_field.Get(), zqlOpEqual, folder_class.Get(), ZMASK_CLASS);
  if (FAILED(hr)) return hr;
  // The folder condition has to be joined last. Joined before the formats, it would fall under
  // their and, and folders would have to match a format to be listed.
  return (*filter)->SplitToLeft(Variant(static_cast<IDispatch*>(folders.Get())), zqlOpOr);
}

// ---- The running dialog.

IZObject* CZObjectsDialog::CurrentFolder() const {
  const int index = folder_combo_.GetSelection();
  return index >= 0 ? folder_combo_.GetItemObject(index) : nullptr;
}

// Goes from the pane's window to its site, to the hosted control and to the view interface. A step
// that fails, or a dialog that is not open, gives null, so callers test the result.
ComPtr<IZViewDiagram> CZObjectsDialog::View(int pane) const {
  ComPtr<IZViewDiagram> view;
  if (!dialog_) return view;
  ControlSite* site = ControlSiteOfWindow(GetDlgItem(dialog_, pane));
  if (site && site->Control()) site->Control()->QueryInterface(IidOf<IZViewDiagram>(), view.OutVoid());
  return view;
}

BOOL CZObjectsDialog::OnInitDialog(HWND dialog) {
  // Set before anything else, because View, StartPanes and MakeFilter depend on it.
  dialog_ = dialog;
  changed_multi_select_ = false;
  type_combo_.Init(GetDlgItem(dialog, kTypeCombo));
  type_combo_.Reset();
  // This text takes index 0 and is selected, so the classes inserted after it start at 1. The
  // tests for a selection above 0 rest on that order.
  type_combo_.AddString(kAllObjectsString);
  type_combo_.SetSelection(0);
  if (classes_) type_combo_.InsertObjects(classes_.Get(), ZDISPNAME_NORMAL, 0);
  folder_combo_.Init(GetDlgItem(dialog, kFolderCombo));
  folder_combo_.Reset();
  if (!title().Empty()) SetWindowTextA(dialog, ZToAnsi(title().View()).c_str());
  CreateToolbar(dialog);
  CenterWindow(dialog, nullptr);
  SetFocus(GetDlgItem(dialog, kSidePane));
  SetFocus(GetDlgItem(dialog, kMainPane));
  // The combos and the toolbar are ready by now, since a refresh event fills the one and sets the
  // buttons of the other. A failure is shown and the dialog stays open, so the user can still
  // cancel it.
  HRESULT hr = StartPanes();
  if (FAILED(hr)) ZShowError(nullptr, hr);
  // The focus was given above.
  return FALSE;
}

void CZObjectsDialog::CreateToolbar(HWND dialog) {
  // Image, command, state, style.
  const TBBUTTON kButtons[] = {
      {0, kCmdFolderUp, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {1, kCmdNewFolder, 0, BTNS_BUTTON, {}, 0, 0},
      {2, kCmdViewSmall, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECKGROUP, {}, 0, 0},
      {3, kCmdViewLarge, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
      {4, kCmdViewShape, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
      {5, kCmdSearch, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
  };
  // The bitmap holds 7 images, of which the 6 buttons use 0 to 5. CCS_NORESIZE keeps the toolbar
  // from placing itself along the dialog's edge, so the position set below holds.
  toolbar_ = CreateToolbarEx(dialog, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE,
                             kToolbar, 7, ZGetThisModule(), kToolbarBitmap, kButtons, 6, 16, 15, 16, 15,
                             sizeof(TBBUTTON));
  // The dialog works without a toolbar; OnRefresh tests for it before it sets any button.
  if (!toolbar_) return;
  // Right of the folder combo: six square buttons as high as the combo and one pixel more.
  RECT combo{};
  GetWindowRect(GetDlgItem(dialog, kFolderCombo), &combo);
  POINT corners[2] = {{combo.left, combo.top}, {combo.right, combo.bottom}};
  // GetWindowRect gives screen coordinates, while MoveWindow expects those of the dialog's client
  // area.
  MapWindowPoints(nullptr, dialog, corners, 2);
  // For a combo from (10, 8) to (210, 29) the height is 29 - 8 + 1 = 22, which puts the toolbar at
  // (216, 7) with a width of 6 * 22 = 132.
  const int height = corners[1].y - corners[0].y + 1;
  MoveWindow(toolbar_, corners[1].x + 6, corners[0].y - 1, 6 * height, height, TRUE);
}

HRESULT CZObjectsDialog::StartPanes() {
  ControlSite* main_site = ControlSiteOfWindow(GetDlgItem(dialog_, kMainPane));
  ControlSite* side_site = ControlSiteOfWindow(GetDlgItem(dialog_, kSidePane));
  if (!main_site || !side_site) return E_UNEXPECTED;
  // Events are connected before a diagram is set, so the refresh below already reaches OnRefresh.
  // The handlers hold a bare this pointer, so the dialog object must outlive the connection.
  HRESULT hr = main_site->AdviseEvents(DIID__IZViewDiagramEvents,
                                       {{kEventOpen, [this](DISPPARAMS* params) { OnOpen(params); }},
                                        {kEventRefresh, [this](DISPPARAMS* params) { OnRefresh(params); }}});
  if (FAILED(hr)) return hr;
  // The side pane reports opening alone: a refresh of it must not rebuild the combo, which shows
  // the main pane's folder.
  hr = side_site->AdviseEvents(DIID__IZViewDiagramEvents,
                               {{kEventOpen, [this](DISPPARAMS* params) { OnOpen(params); }}});
  if (FAILED(hr)) return hr;
  if (box_) {
    ComPtr<IZViewDiagram> side = View(kSidePane);
    if (!side) return E_NOINTERFACE;
    hr = side->putref_Diagram(box_.Get());
    if (FAILED(hr)) return hr;
    hr = side->Refresh();
    if (FAILED(hr)) return hr;
  } else {
    EnableWindow(GetDlgItem(dialog_, kSidePane), FALSE);
  }
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return E_NOINTERFACE;
  hr = main->putref_Diagram(folder_.Get());
  if (FAILED(hr)) return hr;
  // The view's own setting is saved so that WM_DESTROY can put it back. changed_multi_select_ is
  // set after the change succeeded, so a setting that was not altered is not written.
  hr = main->get_MultiSelect(&saved_multi_select_);
  if (FAILED(hr)) return hr;
  if (saved_multi_select_ != multi_select_) {
    hr = main->put_MultiSelect(multi_select_);
    if (FAILED(hr)) return hr;
    changed_multi_select_ = true;
  }
  // Comes last, with the diagram and the selection mode in place.
  return main->Refresh();
}

INT_PTR CZObjectsDialog::OnMessage(HWND dialog, UINT message, WPARAM, LPARAM lparam, bool* handled) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    // For a button's tooltip idFrom is the command. The string resource with the same number is
    // its text, so the commands of this range and their strings have to keep matching numbers.
    if (header && header->code == TTN_GETDISPINFOW && header->idFrom >= kCmdViewSmall &&
        header->idFrom <= kCmdSearch) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
      info->hinst = ZGetThisModule();
      info->lpszText = const_cast<LPWSTR>(MAKEINTRESOURCE(header->idFrom));
      *handled = true;
    }
    return 0;
  }
  // A window gets WM_DESTROY before its children do, so the hosted view can still be reached. The
  // setting is restored before dialog_ is cleared, because View returns null afterwards.
  if (message == WM_DESTROY && dialog == dialog_) {
    if (changed_multi_select_) {
      if (ComPtr<IZViewDiagram> main = View(kMainPane)) main->put_MultiSelect(saved_multi_select_);
    }
    changed_multi_select_ = false;
    dialog_ = nullptr;
    toolbar_ = nullptr;
  }
  return 0;
}

void CZObjectsDialog::OnRefresh(DISPPARAMS* params) {
  if (!StatusIsOk(params)) return;
  // Releases the folders listed so far. If the new folder cannot be read, the combo stays empty
  // and CurrentFolder returns null.
  folder_combo_.Reset();
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return;
  // Failures here leave the combo and the toolbar as they are.
  ComPtr<IZDiagram> diagram;
  ComPtr<IZDgmObject> root;
  ComPtr<IZObject> folder;
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZSystemObjects> system;
  if (SUCCEEDED(main->get_Diagram(diagram.Out())) && diagram && SUCCEEDED(diagram->get_Root(root.Out())) && root &&
      SUCCEEDED(root->get_UserObject(folder.Out())) && folder) {
    // The next objects dialog on this workspace starts here.
    Bstr current(u"Current");
    if (SUCCEEDED(diagram->get_Workspace(workspace.Out())) && workspace &&
        SUCCEEDED(workspace->get_SystemObjects(system.Out())) && system)
      system->AttachObject(current.Get(), folder.Get());
    const int index = folder_combo_.InsertPath(folder.Get(), ZDISPNAME_NORMAL);
    // Selecting by message sends no CBN_SELCHANGE, so this does not come back through
    // OnComboChange and load the folder again.
    if (index >= 0) folder_combo_.SetSelection(index);
  }
  if (toolbar_) {
    // Starts at 0, so the button is disabled when the view has no command interface or cannot tell
    // the state.
    LONG state = 0;
    if (ComPtr<IZViewCommand> commands = main.As<IZViewCommand>())
      if (FAILED(commands->UpdateCommand(zlvCmdFolderUp, &state))) state = 0;
    SendMessageW(toolbar_, TB_ENABLEBUTTON, kCmdFolderUp, (state & zlvUpdateCmdEnabled) ? TRUE : FALSE);
    ZViewStyles style{};
    if (SUCCEEDED(main->get_Style(&style)) && style >= zlvViewSmall && style <= zlvViewShape) {
      // A style's button is kToolbar plus the style's value, and OnStyle subtracts it again; the
      // command numbers must follow the order of the styles.
      const WPARAM command = static_cast<WPARAM>(kToolbar + style);
      SendMessageW(toolbar_, TB_ENABLEBUTTON, command, TRUE);
      SendMessageW(toolbar_, TB_CHECKBUTTON, command, TRUE);
    }
  }
  // Failures passed over above may have left error information, which a later, unrelated error
  // must not show as its own.
  SetErrorInfo(0, nullptr);
}

void CZObjectsDialog::OnOpen(DISPPARAMS* params) {
  // Two arguments are needed, the status and the object opened. An event cannot return a failure
  // to the user, so one from Choose is shown here.
  if (!StatusIsOk(params) || params->cArgs < 2) return;
  ComPtr<IZDgmObject> object = ObjectArgument<IZDgmObject>(params->rgvarg[params->cArgs - 2]);
  if (!object) return;
  HRESULT hr = Choose(object.Get());
  if (FAILED(hr)) ShowFailure(hr);
}

// Shared by an open event and by OK with a single object selected, so both treat folders alike: a
// folder is entered and the dialog stays, anything else becomes the result.
HRESULT CZObjectsDialog::Choose(IZDgmObject* object) {
  ComPtr<IZObject> user;
  HRESULT hr = object->get_UserObject(user.Out());
  if (FAILED(hr)) return hr;
  if (!user) return E_UNEXPECTED;
  ZID cls{};
  hr = user->GetId(ZMASK_CLASS, &cls);
  if (FAILED(hr)) return hr;
  if (InlineIsEqualZID(cls, ZKEY_FLD)) return LoadFolder(user.Get());
  // Cleared first, so the result is this object alone and nothing from an earlier run remains. The
  // dialog ends after the object is stored; a failure before that leaves it open.
  hr = selection_->Clear();
  if (FAILED(hr)) return hr;
  hr = selection_->Add(object);
  if (FAILED(hr)) return hr;
  EndDialog(dialog_, IDOK);
  return S_OK;
}

bool CZObjectsDialog::OnCommand(HWND dialog, int id, WORD code) {
  // A range of control identifiers, both ends included, and the method that serves it. The view
  // styles share a row, so their commands must be consecutive.
  struct CommandRow {
    int first;
    int last;
    HRESULT (CZObjectsDialog::*handle)(int id, WORD code);
  };
  static constexpr CommandRow kCommands[] = {
      {IDOK, IDOK, &CZObjectsDialog::OnOk},
      {kFolderCombo, kFolderCombo, &CZObjectsDialog::OnComboChange},
      {kTypeCombo, kTypeCombo, &CZObjectsDialog::OnComboChange},
      {kCmdViewSmall, kCmdViewShape, &CZObjectsDialog::OnStyle},
      {kCmdFolderUp, kCmdFolderUp, &CZObjectsDialog::OnFolderUp},
      {kCmdNewFolder, kCmdNewFolder, &CZObjectsDialog::OnNothing},
      {kCmdSearch, kCmdSearch, &CZObjectsDialog::OnSearch},
  };
  for (const CommandRow& row : kCommands) {
    if (id < row.first || id > row.last) continue;
    // Failures are shown here once for all handlers, which therefore just return their code;
    // S_FALSE means that nothing was done and is not shown. The command counts as handled even
    // when it failed.
    const HRESULT hr = (this->*row.handle)(id, code);
    if (FAILED(hr)) ShowFailure(hr);
    return true;
  }
  // Commands without a row, such as Cancel, are left to the base class.
  return DialogHandler::OnCommand(dialog, id, code);
}

HRESULT CZObjectsDialog::OnComboChange(int, WORD code) {
  // A combo sends other notifications too, such as opening its list, and those must not load the
  // folder again.
  if (code != CBN_SELCHANGE) return S_FALSE;
  // Loading reads the type combo too, so a new type applies to the folder shown.
  IZObject* folder = CurrentFolder();
  return folder ? LoadFolder(folder) : S_FALSE;
}

HRESULT CZObjectsDialog::OnStyle(int id, WORD) {
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return E_UNEXPECTED;
  return main->put_Style(static_cast<ZViewStyles>(id - kToolbar));
}

// A selection in the main pane goes before a typed name: one object goes to Choose, several become
// the result as they are, and with none selected an object is created from the name and type.
HRESULT CZObjectsDialog::OnOk(int, WORD) {
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return E_UNEXPECTED;
  ComPtr<IZDgmObjects> chosen;
  HRESULT hr = main->get_Selection(chosen.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // A view that returns no collection is treated like one with nothing selected.
  if (chosen) {
    hr = chosen->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  if (count == 1) {
    ComPtr<IZDgmObject> first;
    hr = chosen->get_Item(0, first.Out());
    if (FAILED(hr)) return hr;
    if (!first) return E_UNEXPECTED;
    return Choose(first.Get());
  }
  if (count > 1) {
    hr = selection_->Clear();
    if (FAILED(hr)) return hr;
    // The whole selection is taken over without looking at classes, so folders in it are returned
    // and not entered.
    hr = selection_->Append(chosen.Get());
    if (FAILED(hr)) return hr;
    EndDialog(dialog_, IDOK);
    return S_OK;
  }
  // The name is kept as typed, whatever the ANSI code page could hold of it.
  Bstr name;
  hr = ZGetDlgItemTextWide(dialog_, kName, name.Out());
  if (FAILED(hr)) return hr;
  const int type = type_combo_.GetSelection();
  // Entry 0 has no class to create an object of, so it counts as no type, like no selection (-1).
  IZObject* type_object = type > 0 ? type_combo_.GetItemObject(type) : nullptr;
  // Without a type or a name the button does nothing.
  if (!type_object || name.Empty()) return S_OK;
  return CreateNewObject(name.Get(), type_object);
}

HRESULT CZObjectsDialog::CreateNewObject(BSTR name, IZObject* type) {
  HRESULT hr = CheckNewName(std::u16string_view(name ? name : u"", SysStringLen(name)));
  if (FAILED(hr)) return hr;
  // Counted in bytes without a terminator: a name of 4 characters takes 8. The product is formed
  // in 64 bits, and CheckNewName has limited the length before it is narrowed to 32.
  const uint64_t bytes = uint64_t{SysStringLen(name)} * sizeof(char16_t);
  ZID cls{};
  hr = type->GetId(ZMASK_CLASS, &cls);
  if (FAILED(hr)) return hr;
  IZObject* folder = CurrentFolder();
  if (!folder) return E_UNEXPECTED;
  ZID parent{};
  // The identifier is copied now because the folder pointer is borrowed from the combo, which a
  // refresh during the flush would empty.
  hr = folder->GetId(ZMASK_ID, &parent);
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = folder_->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return ZIO_E_NOT_BOUND;

  HANDLE heap = GetProcessHeap();
  PZPERSIST record = ZPersistAlloc(heap, static_cast<uint32_t>(bytes), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  // The mask names the parts that are filled in; it has to match the name, class and parent set
  // below.
  record->Mask = ZMASK_NAME | ZMASK_CLASS | ZMASK_PARENT;
  ZPersistSetPart(record, ZPart::kName, name, static_cast<uint32_t>(bytes));
  record->Class = cls;
  record->Parent = parent;
  ComPtr<IZObject> created;
  hr = workspace->CreateObject(record, created.Out());
  // Freed before the result is tested, so that the failing path does not leak it.
  ZPersistFree(heap, record);
  if (FAILED(hr)) {
    workspace->Abort();
    return hr;
  }
  // A record the server refused is dropped, so that "Abrir" again or the caller's next flush
  // does not create it (twice) after the user saw it fail.
  hr = workspace->Flush();
  if (FAILED(hr)) return AbortAfter(workspace.Get(), hr);
  if (!created) return E_UNEXPECTED;

  // The main pane lists the new object once the flush has rebuilt the folder's diagram.
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return E_UNEXPECTED;
  ComPtr<IZDiagram> diagram;
  hr = main->get_Diagram(diagram.Out());
  if (FAILED(hr)) return hr;
  if (!diagram) return E_UNEXPECTED;
  ComPtr<IZDgmObject> root;
  hr = diagram->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  ComPtr<IZDgmBrowser> browser;
  hr = root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid());
  if (FAILED(hr)) return hr;
  ZID id{};
  hr = created->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  Bstr key;
  hr = ZIdToText(id, key.Out(), true);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> child;
  hr = browser->FindChild(key.Get(), VARIANT_FALSE, child.Out());
  if (FAILED(hr)) return hr;
  // The object exists by now but the pane does not list it, for instance because the format filter
  // leaves it out. S_FALSE shows no error, and the dialog stays open with the selection as it was.
  if (!child) return S_FALSE;
  hr = selection_->Clear();
  if (FAILED(hr)) return hr;
  hr = selection_->Add(child.Get());
  if (FAILED(hr)) return hr;
  EndDialog(dialog_, IDOK);
  return S_OK;
}

HRESULT CZObjectsDialog::OnFolderUp(int, WORD) {
  IZObject* folder = CurrentFolder();
  // After a refresh that could not read its root folder there is no current folder, and the
  // command does nothing.
  if (!folder) return S_FALSE;
  ComPtr<IZObject> parent;
  if (folder->GetObject(ZMASK_PARENT, parent.Out()) != S_OK || !parent) {
    // A folder without a parent is the top, not an error, so information left by the call is
    // dropped and S_FALSE keeps OnCommand quiet.
    SetErrorInfo(0, nullptr);
    return S_FALSE;
  }
  return LoadFolder(parent.Get());
}

HRESULT CZObjectsDialog::OnSearch(int, WORD) {
  ComPtr<IZSearchDialog> search;
  HRESULT hr = CoCreateInstance(CLSID_ZSearchDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZSearchDialog>(),
                                search.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = folder_->get_Workspace(workspace.Out());
  if (FAILED(hr)) return hr;
  hr = search->putref_Workspace(workspace.Get());
  if (FAILED(hr)) return hr;
  hr = search->Show(reinterpret_cast<LONG_PTR>(dialog_), nullptr);
  // Anything but S_OK ends here with the present folder kept: a success code such as S_FALSE
  // passes silently, while a failure is shown by OnCommand.
  if (hr != S_OK) return hr;
  ComPtr<IZDiagram> result;
  hr = search->get_Diagram(result.Out());
  if (FAILED(hr)) return hr;
  if (!result) return E_UNEXPECTED;
  // From here folder_ is a search result and also answers for the workspace. It is no explorer
  // diagram, so the next LoadFolder makes a new one in its place.
  folder_ = result;
  ComPtr<IZViewDiagram> main = View(kMainPane);
  if (!main) return E_UNEXPECTED;
  hr = main->putref_Diagram(folder_.Get());
  if (FAILED(hr)) return hr;
  return main->Refresh();
}

void CZObjectsDialog::ShowFailure(HRESULT hr) { ZShowError(dialog_, hr); }

HRESULT CreateObjectsDialog(IUnknown* outer, REFIID riid, void** out) {
  return CZObjectsDialog::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
