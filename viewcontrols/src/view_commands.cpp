// The commands of a view: their states (UpdateCommand), what they do (Command), and the
// object-creation commands the context menus reach by item identifier.
//
// A command that changes objects through the diagram's nodes finishes with the diagram's
// Flush when every step succeeded and with its Abort when one failed; a command that fails
// before any change of its own was tried aborts nothing, so pending edits of other views
// survive.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zcontrol/zapply_dialog.h"
#include "interfaces/zcontrol/zformat_dialog.h"
#include "interfaces/zcontrol/zobjects_dialog.h"
#include "interfaces/zcontrol/zproperty_sheet.h"
#include "interfaces/zcontrol/zsearch_dialog.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zimport/ztransfer.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/resources.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/link_converter.h"
#include "viewcontrols/src/view_menu.h"

namespace zelvo::zctldgm {

namespace {

// The flags UpdateCommand answers.
constexpr LONG kCmdUnsupported = 0;
// A disabled command still counts as supported, so its answer differs from the zero of
// kCmdUnsupported.
constexpr LONG kCmdDisabled = zlvUpdateCmdSupported;
constexpr LONG kCmdEnabled = zlvUpdateCmdSupported | zlvUpdateCmdEnabled;
// A latched command stays enabled as well: it shows as checked and can still be chosen, which is
// how a toggle is switched off again.
constexpr LONG kCmdChecked = zlvUpdateCmdSupported | zlvUpdateCmdEnabled | zlvUpdateCmdLatched;

// Errors the commands raise: no diagram attached, and a read-only view.
constexpr HRESULT kCmdErrorNoDiagram = static_cast<HRESULT>(0xC0400038u);
constexpr HRESULT kCmdErrorReadOnly = static_cast<HRESULT>(0xC040003Au);

// Strings of the module.
constexpr UINT kChooseFolderString = 101;
constexpr UINT kApplyDoneString = 103;
constexpr UINT kQueueQuestionString = 246;
constexpr UINT kQueueDoneString = 247;
constexpr char16_t kMessageCaption[] = u"ZELVO Darlix";

// The folder dialog of the link conversion and its controls.
constexpr int kFolderDialog = 249;
// The two button identifiers double as the results FolderDialogProc passes to EndDialog;
// ChooseLinkFolder compares the dialog's answer with kFolderOk.
constexpr int kFolderOk = 233;
constexpr int kFolderCancel = 234;
constexpr int kFolderName = 235;
constexpr int kFolderBrowse = 236;

// The form of a name the folder field shows (the full name).
constexpr ZDISPNAME kFolderNameForm = ZDISPNAME_FULL;

// A walk up the parents of an object ends here, whatever the data says.
constexpr int kMaxFolderWalk = 256;

// The menu identifier ranges.
struct ItemRange {
  // Both ends belong to the range.
  UINT first, last;
  bool Holds(UINT id) const { return id >= first && id <= last; }
  // Holds must have accepted id first: the subtraction is unsigned, and a smaller id would wrap
  // around. Item 152 of the range 150 to 189 gives index 2.
  LONG IndexOf(UINT id) const { return static_cast<LONG>(id - first); }
};
// The four ranges do not overlap, so the order in which RunCreation tests them does not matter.
// This one holds 40 items, with indexes 0 to 39.
constexpr ItemRange kNewObjectItems{150, 189};
constexpr ItemRange kImportItems{190, 199};
constexpr ItemRange kExportItems{200, 209};
// Both ends count, so the range has room for 151 templates, indexes 0 to 150.
constexpr ItemRange kTemplateItems{300, 450};

// The events of the view the commands fire.
constexpr DISPID kOpenEvent = 3;
constexpr DISPID kNewDiagramEvent = 5;

// Records the error information for code and hands the same code back, so that a caller can raise
// and return in one statement.
HRESULT Raise(HRESULT code) {
  CreateZError(ZGetThisModule(), code, nullptr, S_OK);
  return code;
}

// A null object, a failed read and a null string all come back as an empty string, so callers test
// for empty instead of for an error. The length is the stored one, which keeps any null character
// inside the text.
std::u16string StringOf(IZObject* object, ULONG mask) {
  Bstr text;
  if (!object || FAILED(object->GetString(mask, text.Out())) || !text.Get()) return {};
  return std::u16string(text.Get(), SysStringLen(text.Get()));
}

// A string that is missing from the resources gives an empty text. LoadStringW cuts a longer one
// to the buffer, which leaves 511 characters and the terminator.
std::u16string LoadText(UINT id) {
  char16_t text[512] = {};
  const int length = LoadStringW(ZGetThisModule(), id, text, static_cast<int>(std::size(text)));
  return std::u16string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Folds the case of A to Z alone; any other character has to match exactly. Texts of different
// length are unequal before a character is looked at.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The class of object, S_OK when it derives from key (or is it).
[[nodiscard]] HRESULT ClassDerivesFrom(IZObject* object, REFZID key, bool* derives) {
  *derives = false;
  // The return value tells whether the question could be answered, and derives carries the answer.
  // Callers have to look at both, because an object of another class also gives S_OK.
  if (!object) return E_INVALIDARG;
  ComPtr<IZObject> class_object;
  HRESULT hr = object->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  if (!class_object) return E_FAIL;
  ComPtr<IZClass> as_class;
  hr = class_object->QueryInterface(IidOf<IZClass>(), as_class.OutVoid());
  if (FAILED(hr)) return hr;
  // IsDerivedFrom answers through its success code: S_OK is a yes, and another success code such
  // as S_FALSE leaves derives false.
  hr = as_class->IsDerivedFrom(key);
  if (FAILED(hr)) return hr;
  *derives = hr == S_OK;
  return S_OK;
}

// The graphic object's diagram object answering IZDgmNode; null when it answers none.
ComPtr<IZDgmNode> NodeOf(IZDgmObject* object) {
  // The result of the query is dropped on purpose: a refusal leaves node null, and that null is
  // the answer callers test.
  ComPtr<IZDgmNode> node;
  if (object) object->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid());
  return node;
}

// The diagram object of item index of a selection; S_FALSE and null when the item shows none.
[[nodiscard]] HRESULT DgmObjectAt(IZGraphicObjects* objects, LONG index, ComPtr<IZDgmObject>* object) {
  // Cleared first, so that a pointer reused for several items cannot still show the object of an
  // earlier one when this item fails or has none.
  object->Reset();
  ComPtr<IZGraphicObject> item;
  HRESULT hr = objects->Item(index, item.Out());
  if (FAILED(hr)) return hr;
  if (!item) return S_FALSE;
  hr = item->get_DgmObject(object->Out());
  if (FAILED(hr)) return hr;
  return *object ? S_OK : S_FALSE;
}

// Creates the dialog of clsid, gives it the workspace and what prepare sets, and shows it
// modally over parent (the active window when null): S_OK for OK, S_FALSE for a cancel, or the
// first failure.
template <class Dialog, class Prepare>
[[nodiscard]] HRESULT ShowDialog(const CLSID& clsid, IZWorkspace* workspace, HWND parent, Prepare prepare,
                                 ComPtr<Dialog>* dialog) {
  // The dialog is handed back through the caller's pointer, because the choices made in it are
  // read after Show has returned.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<Dialog>(), dialog->OutVoid());
  if (FAILED(hr)) return hr;
  hr = (*dialog)->putref_Workspace(workspace);
  // prepare runs after the dialog has accepted the workspace, and a failure of either keeps the
  // dialog from being shown.
  if (SUCCEEDED(hr)) hr = prepare(dialog->Get());
  if (FAILED(hr)) return hr;
  return (*dialog)->Show(reinterpret_cast<LONG_PTR>(parent), nullptr);
}

// The variant borrows the object: no reference is added, and none may be released through it. The
// object has to live until the event it is passed to has been fired.
VARIANT DispatchArg(IDispatch* object) {
  VARIANT arg;
  arg.vt = VT_DISPATCH;
  arg.pdispVal = object;
  return arg;
}

// The list starts empty; Merge and ConvertLinks add one object to it and then ask it for IZObjects
// to pass it on.
[[nodiscard]] HRESULT NewObjects(ComPtr<IZUpdateObjects>* objects) {
  return CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                          objects->OutVoid());
}

// What the folder dialog of the link conversion works with.
struct FolderChoice {
  // The view and the workspace are borrowed for as long as the modal dialog runs. The folder is
  // owned: it starts as the proposed one and is replaced when the user browses to another.
  CZDiagramView* view;
  IZWorkspace* workspace;
  ComPtr<IZObject> folder;
};

// Without a folder, or when its name cannot be read, the field is emptied, so a name shown earlier
// does not stay behind.
void ShowFolderName(HWND dialog, IZObject* folder) {
  Bstr name;
  if (folder) folder->GetName(ZMASK_ID, kFolderNameForm, name.Out());
  SetDlgItemTextW(dialog, kFolderName, name.Get() ? name.Get() : u"");
}

// "Examinar ...": the search dialog as a folder chooser; its folder becomes the current one.
HRESULT BrowseFolder(HWND dialog, FolderChoice& choice) {
  ComPtr<IZSearchDialog> search;
  HRESULT hr = ShowDialog(
      CLSID_ZSearchDialog, choice.workspace, dialog,
      [&](IZSearchDialog* chooser) {
        // Every setter in this block is guarded by the result so far, so the first failure skips
        // the remaining ones and keeps the chooser from opening.
        HRESULT set = chooser->put_DialogTitle(Bstr(LoadText(kChooseFolderString)).Get());
        if (SUCCEEDED(set)) set = chooser->put_ButtonCaption(Bstr(u"Ok").Get(), Bstr(u"Aceptar").Get());
        if (SUCCEEDED(set)) set = chooser->putref_Folder(choice.folder.Get());
        // The listed tabs are switched off by name, which narrows the search dialog to the choice
        // of a folder.
        for (const char16_t* tab : {u"Search", u"Objects", u"Formats", u"State", u"Date", u"Relations"}) {
          if (SUCCEEDED(set)) set = chooser->put_TabEnable(Bstr(tab).Get(), VARIANT_FALSE);
        }
        return set;
      },
      &search);
  // A cancel returns S_FALSE here and leaves the current folder and the shown name as they were.
  if (hr != S_OK) return hr;
  ComPtr<IZObject> chosen;
  hr = search->get_Folder(chosen.Out());
  if (FAILED(hr)) return hr;
  // The answer is taken over as it is: a chooser that succeeds without a folder empties the
  // current choice and the field too.
  choice.folder = chosen;
  ShowFolderName(dialog, chosen.Get());
  return S_OK;
}

// Runs the folder dialog on the FolderChoice that ChooseLinkFolder passes as the dialog's
// parameter. It reports which button closed the dialog, while the folder itself travels back
// inside the FolderChoice.
INT_PTR FolderDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // The parameter comes with this message alone, so it is stored in the window for the commands
    // that follow.
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    ShowFolderName(dialog, reinterpret_cast<FolderChoice*>(lparam)->folder.Get());
    return TRUE;
  }
  // Windows sends a few messages, such as WM_SETFONT, before WM_INITDIALOG; they leave here before
  // the stored pointer is read.
  if (message != WM_COMMAND) return FALSE;
  auto* choice = reinterpret_cast<FolderChoice*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (LOWORD(wparam)) {
    case kFolderOk:
      EndDialog(dialog, kFolderOk);
      return TRUE;
    case kFolderCancel:
    // Escape and the close box arrive as IDCANCEL, so they end the dialog in the same way as its
    // own cancel button.
    case IDCANCEL:
      EndDialog(dialog, kFolderCancel);
      return TRUE;
    case kFolderBrowse:
      // The pointer is null for a command that arrives before WM_INITDIALOG has stored it.
      if (choice) {
        const HRESULT hr = BrowseFolder(dialog, *choice);
        // A dialog procedure has no HRESULT to return, so the view shows the failure here. The
        // dialog stays open and the user can browse again or cancel.
        if (FAILED(hr)) choice->view->ShowError(hr);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

/// The commands' work on one view: the selection, the nodes, the dialogs and the finish.
class ViewCommandRunner {
 public:
  // The diagram the command starts on: its dialogs run message loops during which the view may
  // let go of it or take another, and what the command wrote must be flushed or aborted there.
  explicit ViewCommandRunner(CZDiagramView& view) : view_(view), diagram_(view.diagram_) {}

  LONG State(ZViewCommand command);
  HRESULT Run(ZViewCommand command);
  HRESULT RunCreation(UINT id);
  LONG SelectedCount();

 private:
  using StateRule = LONG (*)(ViewCommandRunner&);
  using CommandRule = HRESULT (*)(ViewCommandRunner&);
  // A row covers the commands from first to last, both included; a single command has the same
  // value in both.
  struct StateEntry {
    int first, last;
    StateRule state;
  };
  struct CommandEntry {
    ZViewCommand command;
    CommandRule run;
  };
  static const StateEntry kStates[];
  static const CommandEntry kCommands[];

  // ---- The selection.
  [[nodiscard]] HRESULT Selection(ComPtr<IZGraphicObjects>* selection, LONG* count);
  /// The first selected object; S_FALSE and null when nothing is selected.
  [[nodiscard]] HRESULT FirstSelected(ComPtr<IZGraphicObject>* object);
  /// The UserObject of the first selected object; E_UNEXPECTED when nothing is selected.
  [[nodiscard]] HRESULT FirstSelectedUser(ComPtr<IZObject>* user, ComPtr<IZDgmObject>* dgm_object = nullptr);
  [[nodiscard]] HRESULT Workspace(ComPtr<IZWorkspace>* workspace);
  /// The diagram object of the only selected object or, with none selected, the one fallback
  /// gives; E_UNEXPECTED when several are selected.
  template <class Fallback>
  [[nodiscard]] HRESULT OnlySelectedOr(Fallback fallback, ComPtr<IZDgmObject>* object);
  /// Calls change on the node of every selected object that answers IZDgmNode, stopping at the
  /// first failure; then finishes (strict: any answer but S_OK counts as a failure).
  template <class Change>
  HRESULT ChangeSelectedNodes(Change change, bool strict = false);
  /// The same over the selection's diagram objects (each once) that keep takes.
  template <class Keep, class Change>
  HRESULT ChangeSelectedDgmObjects(Keep keep, Change change);
  /// Abort after a failure once a write was tried, Flush after success.
  HRESULT Finish(HRESULT hr, bool wrote, bool strict = false);

  // ---- Events.
  /// Fires event id with the status (reset to OK) first, then middle, then the view.
  void Fire(DISPID id, LONG* status, std::initializer_list<VARIANT> middle);
  // The text is borrowed like the object, so mime must outlive the call. It may be null, as
  // OpenFolder passes it.
  void FireOpen(IZDgmObject* object, BSTR mime, LONG* status) {
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = mime;
    Fire(kOpenEvent, status, {DispatchArg(object), text});
  }
  // Tells the host that the selection has changed. The status a handler writes is dropped, since
  // the change has already happened and cannot be refused.
  void ChangeSelection() {
    LONG status = zlvEventStatusOK;
    view_.Fire_ChangeSelection(&status);
  }

  // ---- States.
  LONG InsertState();
  LONG StyleState(LONG style);
  LONG IconsState();
  LONG GridState();
  // Toggles of this kind are never disabled: the bit decides between checked and plainly enabled,
  // even in a read-only view.
  LONG FlagState(uint16_t bit) { return view_.HasOption(bit) ? kCmdChecked : kCmdEnabled; }
  LONG ApplyState();
  bool ApplyAllowed();
  LONG LockState();
  LONG SingleOfClassState(REFZID key, bool writable);

  // ---- Actions.
  HRESULT Insert();
  HRESULT Delete();
  HRESULT Restore();
  HRESULT Undo();
  HRESULT Open();
  HRESULT OpenFolder();
  HRESULT OpenRelations();
  HRESULT PropertyFrame();
  HRESULT Properties();
  HRESULT Rename();
  HRESULT SelectAll();
  HRESULT Apply();
  HRESULT QueueVersion();
  HRESULT Merge();
  HRESULT Format();
  HRESULT Search();
  HRESULT ConvertLinks();
  HRESULT Lock();
  HRESULT NeedWritableDiagram();
  /// What apply and queueing act on: 0xC0400038 or 0xC040003A (raised) without a diagram or in
  /// a read-only view, else the first selected object's UserObject, its identifier text and the
  /// diagram's workspace.
  [[nodiscard]] HRESULT ApplySubject(ComPtr<IZObject>* user, Bstr* object_id, ComPtr<IZWorkspace>* workspace);
  // A null target_id is allowed: QueueVersion always passes one, and Apply does when its dialog
  // names no target.
  static HRESULT ApplyWaiting(IZWorkspace* workspace, BSTR object_id, BSTR target_id);

  // ---- Link conversion.
  [[nodiscard]] HRESULT ChooseLinkFolder(IZWorkspace* workspace, IZObject* start, ComPtr<IZObject>* chosen);
  [[nodiscard]] HRESULT ReadFolderDocuments(IZWorkspace* workspace, IZObject* folder,
                                            ComPtr<IZObjects>* found);
  [[nodiscard]] HRESULT ReadLinkTargets(IZWorkspace* workspace, IZObject* folder, ComPtr<IZObjects>* found);

  // ---- Creation ranges.
  [[nodiscard]] HRESULT NewObjectTarget(ComPtr<IZDgmNode>* node);
  HRESULT CreateOfClass(LONG index);
  HRESULT CreateFromTemplate(LONG index);
  HRESULT Transfer(const CLSID& manager, LONG index);

  // A plain reference that keeps nothing alive. Command and RunCreationCommand hold the view's
  // identity while a runner works, because dialogs and events can let the host release the view.
  CZDiagramView& view_;
  ComPtr<IZDiagram> diagram_;
};

// ---- The selection.

HRESULT ViewCommandRunner::Selection(ComPtr<IZGraphicObjects>* selection, LONG* count) {
  *count = 0;
  // A view without a frame has no selection object, which is an error and differs from an empty
  // selection: that one succeeds with a count of 0.
  if (!view_.frame_) return E_UNEXPECTED;
  HRESULT hr = view_.frame_->get_Selection(selection->Out());
  if (FAILED(hr)) return hr;
  if (!*selection) return E_UNEXPECTED;
  return (*selection)->get_Count(count);
}

// A selection that cannot be read counts as empty. The state rules rely on this, because they
// answer with flags and have no way to return an error.
LONG ViewCommandRunner::SelectedCount() {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  return SUCCEEDED(Selection(&selection, &count)) ? count : 0;
}

HRESULT ViewCommandRunner::FirstSelected(ComPtr<IZGraphicObject>* object) {
  object->Reset();
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  // The empty selection is told apart from a failure here; FirstSelectedUser turns it into an
  // error because its callers cannot go on without an object.
  if (count <= 0) return S_FALSE;
  hr = selection->Item(0, object->Out());
  if (FAILED(hr)) return hr;
  return *object ? S_OK : S_FALSE;
}

HRESULT ViewCommandRunner::FirstSelectedUser(ComPtr<IZObject>* user, ComPtr<IZDgmObject>* dgm_object) {
  user->Reset();
  ComPtr<IZGraphicObject> first;
  HRESULT hr = FirstSelected(&first);
  if (FAILED(hr)) return hr;
  // S_FALSE becomes an error so that callers need a single FAILED test. OpenFolder maps
  // E_UNEXPECTED back to S_FALSE, since for that command an empty selection is no error.
  if (hr != S_OK) return E_UNEXPECTED;
  ComPtr<IZDgmObject> object;
  hr = first->get_DgmObject(object.Out());
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  hr = object->get_UserObject(user->Out());
  if (FAILED(hr)) return hr;
  if (!*user) return E_UNEXPECTED;
  // Handed out after every step has succeeded, so a caller that sees a failure finds its diagram
  // object pointer unchanged.
  if (dgm_object) *dgm_object = object;
  return S_OK;
}

// Asks the diagram the view holds at this moment, while Finish works on the one held when the
// runner was made. A success always comes with a workspace; a diagram without one answers
// ZIO_E_NOT_BOUND.
HRESULT ViewCommandRunner::Workspace(ComPtr<IZWorkspace>* workspace) {
  workspace->Reset();
  if (!view_.diagram_) return E_UNEXPECTED;
  HRESULT hr = view_.diagram_->get_Workspace(workspace->Out());
  if (FAILED(hr)) return hr;
  return *workspace ? S_OK : ZIO_E_NOT_BOUND;
}

HRESULT ViewCommandRunner::Finish(HRESULT hr, bool wrote, bool strict) {
  IZDiagram* diagram = diagram_.Get();
  // With strict, a success code such as S_FALSE also ends here: the changes are aborted and the
  // caller still gets that S_FALSE back, not an error.
  if (FAILED(hr) || (strict && hr != S_OK)) {
    // The result of Abort is not looked at, so that the caller receives the failure that caused
    // it.
    if (wrote && diagram) diagram->Abort();
    return hr;
  }
  // Flush also runs when no node was changed, for instance with an empty selection, and its result
  // becomes the result of the command.
  return diagram ? diagram->Flush() : hr;
}

template <class Fallback>
HRESULT ViewCommandRunner::OnlySelectedOr(Fallback fallback, ComPtr<IZDgmObject>* object) {
  // Cleared before the selection is read, so the caller finds null after any early return.
  object->Reset();
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  if (count > 1) return E_UNEXPECTED;
  // The count is 0 or 1 here. With one object selected the fallback is not called, even if that
  // object has no diagram object.
  hr = count == 1 ? DgmObjectAt(selection.Get(), 0, object) : fallback(object->Out());
  // S_FALSE is folded into S_OK, so success does not promise an object. Callers test the pointer:
  // ConvertLinks turns null into E_UNEXPECTED, Transfer into S_FALSE.
  return FAILED(hr) ? hr : S_OK;
}

template <class Change>
HRESULT ViewCommandRunner::ChangeSelectedNodes(Change change, bool strict) {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  // Turns true just before the first change is tried, not after it worked, because a change that
  // fails may have written part of its work and then needs the Abort.
  bool wrote = false;
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    ComPtr<IZDgmObject> object;
    // An item without a diagram object, or one that cannot be read, is passed over without
    // touching hr, so the remaining items are still changed.
    if (DgmObjectAt(selection.Get(), i, &object) != S_OK) continue;
    ComPtr<IZDgmNode> node = NodeOf(object.Get());
    if (!node) continue;
    wrote = true;
    hr = change(node.Get());
  }
  return Finish(hr, wrote, strict);
}

template <class Keep, class Change>
HRESULT ViewCommandRunner::ChangeSelectedDgmObjects(Keep keep, Change change) {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObjects> objects;
  // Takes the selection's own list of diagram objects instead of going through the graphic items
  // one by one.
  hr = selection->get_DgmObjects(objects.Out());
  if (FAILED(hr)) return hr;
  LONG total = 0;
  if (objects) objects->get_Count(&total);
  bool wrote = false;
  for (LONG i = 0; i < total && SUCCEEDED(hr); ++i) {
    ComPtr<IZDgmObject> object;
    hr = objects->get_Item(i, object.Out());
    // Either case ends the loop, with different results: a failed read makes Finish abort what was
    // written, while a null object leaves hr successful and the earlier changes are flushed.
    if (FAILED(hr) || !object) break;
    ComPtr<IZDgmNode> node = NodeOf(object.Get());
    // An object that keep refuses does not set wrote, so a selection with nothing to change can
    // never cause an Abort.
    if (!node || !keep(object.Get())) continue;
    wrote = true;
    hr = change(node.Get());
  }
  return Finish(hr, wrote);
}

void ViewCommandRunner::Fire(DISPID id, LONG* status, std::initializer_list<VARIANT> middle) {
  // A handler may release the host's last reference to the view; this one holds the view until the
  // event has been delivered.
  ComPtr<IUnknown> keep_alive(view_.ViewIdentity());
  *status = zlvEventStatusOK;
  // The variants are plain borrowed values and are not cleared here. FireOpen ends up with four
  // arguments: the status, the object, the text and the view. Search ends up with three: the
  // status, the diagram and the view.
  std::vector<VARIANT> args;
  VARIANT first;
  // Passed by reference so that a handler can write its answer into the caller's variable. Open
  // and OpenRelations look at that variable to decide whether to go on with the next object.
  first.vt = VT_BYREF | VT_I4;
  first.plVal = status;
  args.push_back(first);
  args.insert(args.end(), middle.begin(), middle.end());
  args.push_back(DispatchArg(view_.SelfDispatch()));
  view_.ViewEvents().FireDispatch(id, args);
}

// ---- States.

LONG ViewCommandRunner::InsertState() {
  // The same mode picks the target and, at the end, the rule for the number of selected objects,
  // so both tests speak of the same situation.
  const LONG mode = view_.handlers().insert_target_mode;
  ComPtr<IZDgmObject> target;
  if (view_.GetCommandTarget(mode, target.Out()) != S_OK || !target) return kCmdDisabled;
  ComPtr<IZDgmNode> node = NodeOf(target.Get());
  ComPtr<IZObjects> classes;
  if (!node || FAILED(node->GetChildClasses(classes.Out())) || !classes) {
    // The query answers with flags, so the error information left by a failed call is removed;
    // otherwise a later reader could take it for an error of its own.
    SetErrorInfo(0, nullptr);
    return kCmdDisabled;
  }
  VARIANT_BOOL empty = VARIANT_TRUE;
  // S_FALSE is the one answer that says the list holds something. S_OK means empty, and a failure
  // is treated like empty, so Insert is offered only when there is a class to insert.
  if (classes->IsEmpty(&empty) != S_FALSE) return kCmdDisabled;
  return view_.GetSelectionState(mode);
}

LONG ViewCommandRunner::StyleState(LONG style) {
  // Without a frame the style stays 0, which matches none of the styles 1 to 3 in the table, so
  // the style commands show as enabled and none as checked.
  LONG current = 0;
  if (view_.frame_) view_.frame_->get_Style(&current);
  return current == style ? kCmdChecked : kCmdEnabled;
}

LONG ViewCommandRunner::IconsState() {
  LONG style = 0;
  if (view_.frame_) view_.frame_->get_Style(&style);
  // In style 2, the one zlvCmdViewLarge sets, the icon command is reported as unsupported instead
  // of disabled.
  if (style == 2) return kCmdUnsupported;
  return FlagState(kOptionIcons);
}

LONG ViewCommandRunner::GridState() {
  ComPtr<IZGrid> grid;
  if (!view_.frame_ || FAILED(view_.frame_->QueryInterface(IidOf<IZGrid>(), grid.OutVoid())))
    return kCmdEnabled;
  // The answer is read from the return code, where S_OK stands for a visible grid. A hidden grid,
  // a failure and a frame without IZGrid all give the unchecked state.
  VARIANT_BOOL visible = VARIANT_FALSE;
  return grid->get_Visible(&visible) == S_OK ? kCmdChecked : kCmdEnabled;
}

// An object qualifies in one of two ways: its class derives from ZKEY_PRJ or ZKEY_HPRJ, or it
// passes every one of the later tests. Any read that fails along the way counts as a no, and
// ApplyState clears the error information it leaves.
bool ViewCommandRunner::ApplyAllowed() {
  ComPtr<IZObject> user;
  if (FAILED(FirstSelectedUser(&user))) return false;
  bool derives = false;
  if (FAILED(ClassDerivesFrom(user.Get(), ZKEY_PRJ, &derives))) return false;
  if (derives) return true;
  if (FAILED(ClassDerivesFrom(user.Get(), ZKEY_HPRJ, &derives))) return false;
  if (derives) return true;
  // A change of an object in the workspace's own project: its class, or its parent's, keeps
  // no lock, it is no flow chart and no folder, and it belongs to the current state.
  auto no_lock = [](IZObject* object) {
    // Three answers are possible: yes, no, and empty when the class or its attributes cannot be
    // read. The empty one must not pass for a no, because a no sends the caller on to ask the
    // parent.
    ComPtr<IZObject> class_object;
    ULONG_PTR attributes = 0;
    if (FAILED(object->GetObject(ZMASK_CLASS, class_object.Out())) || !class_object ||
        FAILED(class_object->GetLong(ZMASK_ATTRIBUTES, &attributes))) {
      return std::optional<bool>();
    }
    return std::optional<bool>((attributes & ZATTRIBUTES_NOLOCK) != 0);
  };
  std::optional<bool> unlocked = no_lock(user.Get());
  if (!unlocked) return false;
  // The parent is asked only when the object's own class lacks ZATTRIBUTES_NOLOCK. A document of
  // an ordinary class therefore still qualifies when the class of its parent has the attribute.
  if (!*unlocked) {
    ComPtr<IZObject> parent;
    if (FAILED(user->GetObject(ZMASK_PARENT, parent.Out())) || !parent) return false;
    unlocked = no_lock(parent.Get());
    if (!unlocked || !*unlocked) return false;
  }
  ZID format{};
  // The value is compared as an identifier, built from the text .fc by ZIdKey.
  if (FAILED(user->GetId(ZMASK_FORMAT, &format)) || InlineIsEqualZID(format, ZIdKey(".fc"))) return false;
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> state;
  if (FAILED(Workspace(&workspace)) || FAILED(workspace->get_State(state.Out())) || !state) return false;
  bool project_state = false;
  if (FAILED(ClassDerivesFrom(state.Get(), ZKEY_PRJ, &project_state))) return false;
  // The second test runs only when the first one said no; both write the same variable, so
  // project_state ends up true if either class matches.
  if (!project_state && FAILED(ClassDerivesFrom(state.Get(), ZKEY_HPRJ, &project_state))) return false;
  if (!project_state) return false;
  bool folder = false;
  if (FAILED(ClassDerivesFrom(user.Get(), ZKEY_FLD, &folder)) || folder) return false;
  ZID object_state{}, current{};
  if (FAILED(user->GetId(ZMASK_STATE, &object_state)) || FAILED(state->GetId(ZMASK_ID, &current)))
    return false;
  // The last condition compares the state the object belongs to with the identifier of the
  // workspace's current state.
  return InlineIsEqualZID(object_state, current);
}

LONG ViewCommandRunner::ApplyState() {
  // The cheap tests come first, so the chain of reads in ApplyAllowed runs only for a single
  // selected object in a writable view.
  if (!view_.diagram_ || view_.IsViewReadOnly() || SelectedCount() != 1) return kCmdDisabled;
  if (ApplyAllowed()) return kCmdEnabled;
  SetErrorInfo(0, nullptr);
  return kCmdDisabled;
}

// Enabled as soon as one selected object belongs to a state other than the workspace's current
// one. With current state A and selected objects in A, A and B, the third one enables the command.
LONG ViewCommandRunner::LockState() {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> state;
  if (FAILED(Workspace(&workspace)) || FAILED(workspace->get_State(state.Out())) || !state) {
    SetErrorInfo(0, nullptr);
    return kCmdDisabled;
  }
  const std::u16string current = StringOf(state.Get(), ZMASK_ID);
  // Without an identifier for the current state there is nothing to compare the objects with.
  if (current.empty()) return kCmdDisabled;
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  if (FAILED(Selection(&selection, &count))) return kCmdDisabled;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> object;
    ComPtr<IZObject> shown;
    if (DgmObjectAt(selection.Get(), i, &object) != S_OK || FAILED(object->get_Object(shown.Out())) ||
        !shown) {
      continue;
    }
    const std::u16string own = StringOf(shown.Get(), ZMASK_STATE);
    // An object that names no state is passed over. The comparison ignores the case of A to Z, so
    // two spellings of one identifier count as the same state.
    if (!own.empty() && !EqualNoCase(own, current)) return kCmdEnabled;
  }
  // Items skipped in the loop may have left error information behind, although the answer here is
  // simply disabled.
  SetErrorInfo(0, nullptr);
  return kCmdDisabled;
}

LONG ViewCommandRunner::SingleOfClassState(REFZID key, bool writable) {
  // writable adds the read-only test. Search leaves it out and stays available in a read-only
  // view, while zlvCmdQueueHistory asks for it.
  if (!view_.diagram_ || (writable && view_.IsViewReadOnly()) || SelectedCount() != 1) return kCmdDisabled;
  ComPtr<IZObject> user;
  bool derives = false;
  if (FAILED(FirstSelectedUser(&user)) || FAILED(ClassDerivesFrom(user.Get(), key, &derives))) {
    SetErrorInfo(0, nullptr);
    return kCmdDisabled;
  }
  return derives ? kCmdEnabled : kCmdDisabled;
}

// One row per command or range of commands; a command without a row is enabled.
const ViewCommandRunner::StateEntry ViewCommandRunner::kStates[] = {
    {zlvCmdInsert, zlvCmdInsert, [](ViewCommandRunner& r) { return r.InsertState(); }},
    {zlvCmdDelete, zlvCmdDelete, [](ViewCommandRunner& r) { return r.view_.GetSelectionState(0); }},
    {zlvCmdProperties, zlvCmdProperties, [](ViewCommandRunner& r) { return r.view_.GetSelectionState(0); }},
    {zlvCmdViewSmall, zlvCmdViewSmall, [](ViewCommandRunner& r) { return r.StyleState(1); }},
    {zlvCmdViewLarge, zlvCmdViewLarge, [](ViewCommandRunner& r) { return r.StyleState(2); }},
    {zlvCmdViewShape, zlvCmdViewShape, [](ViewCommandRunner& r) { return r.StyleState(3); }},
    {zlvCmdViewIcons, zlvCmdViewIcons, [](ViewCommandRunner& r) { return r.IconsState(); }},
    {zlvCmdViewHypertext, zlvCmdViewHypertext,
     [](ViewCommandRunner& r) { return r.FlagState(kOptionHypertext); }},
    {zlvCmdViewGrid, zlvCmdViewGrid, [](ViewCommandRunner& r) { return r.GridState(); }},
    {zlvCmdViewStretch, zlvCmdViewStretch, [](ViewCommandRunner& r) { return r.FlagState(kOptionStretch); }},
    {zlvCmdViewUsedPositions, zlvCmdViewUsedPositions, [](ViewCommandRunner&) { return kCmdUnsupported; }},
    {zlvCmdInsertCells, zlvCmdWithChild, [](ViewCommandRunner&) { return kCmdUnsupported; }},
    {zlvCmdOrder, zlvCmdOrder, [](ViewCommandRunner&) { return kCmdUnsupported; }},
    {zlvCmdViewHidden, zlvCmdViewHidden,
     [](ViewCommandRunner& r) { return r.view_.hidden_level_ != 0 ? kCmdChecked : kCmdEnabled; }},
    {zlvCmdRename, zlvCmdRename, [](ViewCommandRunner& r) { return r.view_.GetSelectionState(1); }},
    {zlvCmdMergeObject, zlvCmdMigrar, [](ViewCommandRunner& r) { return r.view_.GetSelectionState(1); }},
    {zlvCmdSelectAll, zlvCmdSelectAll,
     [](ViewCommandRunner& r) {
       // Without multiple selection the command is reported as unsupported, not just disabled.
       return r.view_.HasOption(kOptionMultiSelect) ? kCmdEnabled : kCmdUnsupported;
     }},
    {zlvCmdApplyState, zlvCmdApplyState, [](ViewCommandRunner& r) { return r.ApplyState(); }},
    {zlvCmdPrint, zlvCmdPrint,
     [](ViewCommandRunner& r) { return r.view_.diagram_ ? kCmdEnabled : kCmdUnsupported; }},
    {zlvCmdPrintPreview, zlvCmdPrintPreview,
     [](ViewCommandRunner& r) { return r.view_.diagram_ ? kCmdEnabled : kCmdUnsupported; }},
    {zlvCmdPrintPageSetup, zlvCmdPrintPageSetup,
     [](ViewCommandRunner& r) { return r.view_.diagram_ ? kCmdEnabled : kCmdUnsupported; }},
    {zlvCmdLock, zlvCmdLock, [](ViewCommandRunner& r) { return r.LockState(); }},
    {zlvCmdSearch, zlvCmdSearch, [](ViewCommandRunner& r) { return r.SingleOfClassState(ZKEY_FLD, false); }},
    {zlvCmdQueueHistory, zlvCmdQueueHistory,
     [](ViewCommandRunner& r) { return r.SingleOfClassState(ZKEY_HIS, true); }},
};

LONG ViewCommandRunner::State(ZViewCommand command) {
  for (const StateEntry& entry : kStates) {
    // The first row that covers the command wins, so where two rows overlap the earlier one
    // decides. The ranges follow the numeric order of the command values, and a new value inside a
    // range takes over its answer.
    if (command >= entry.first && command <= entry.last) return entry.state(*this);
  }
  // This is also the answer for a command that Run does not know, so enabled alone does not
  // promise that running it will work.
  return kCmdEnabled;
}

// ---- Actions.

HRESULT ViewCommandRunner::Insert() {
  ComPtr<IZDgmObject> target;
  // Uses the same target mode as InsertState, so the command acts on the kind of target its state
  // was computed for.
  HRESULT hr = view_.GetCommandTarget(view_.handlers().insert_target_mode, target.Out());
  if (FAILED(hr)) return hr;
  if (hr != S_OK || !target) return S_FALSE;
  ComPtr<IZDgmNode> node = NodeOf(target.Get());
  if (!node) return E_NOINTERFACE;
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> classes;
  // The child classes of the target limit what the dialog offers to objects the node can take.
  hr = node->GetChildClasses(classes.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectsDialog> dialog;
  hr = ShowDialog(
      CLSID_ZObjectsDialog, workspace.Get(), nullptr,
      [&](IZObjectsDialog* objects) { return objects->putref_ClassObjects(classes.Get()); }, &dialog);
  // A cancel and a failure leave here, before anything was written, and so without an Abort.
  if (hr != S_OK) return hr;
  ComPtr<IZDgmObjects> chosen;
  hr = dialog->get_Selection(chosen.Out());
  if (FAILED(hr)) return hr;
  // Called with strict: if InsertObjects answers anything but S_OK, such as S_FALSE, the whole
  // insertion is aborted. wrote is true because the insertion has been tried by the time Finish
  // runs.
  return Finish(node->InsertObjects(chosen.Get(), nullptr, 0), true, true);
}

HRESULT ViewCommandRunner::Delete() {
  // Without strict, a node that answers S_FALSE does not stop the loop, and the deletions are
  // flushed.
  return ChangeSelectedNodes([](IZDgmNode* node) { return node->DeleteObject(); });
}

HRESULT ViewCommandRunner::Restore() {
  // A restore that answers anything but S_OK keeps nothing of the command.
  return ChangeSelectedNodes([](IZDgmNode* node) { return node->RestoreObject(); }, true);
}

HRESULT ViewCommandRunner::Undo() {
  return ChangeSelectedDgmObjects(
      [](IZDgmObject* object) {
        // Objects at level 0, and those whose level cannot be read, are left alone; the rest of
        // the selection is still processed.
        SHORT level = 0;
        return SUCCEEDED(object->get_ProjectLevel(&level)) && level > 0;
      },
      [](IZDgmNode* node) { return node->DestroyObject(); });
}

HRESULT ViewCommandRunner::Lock() {
  // Unlike Undo this takes every diagram object of the selection that answers IZDgmNode, including
  // those already in the current state, although LockState needs just one from another state to
  // enable the command.
  return ChangeSelectedDgmObjects([](IZDgmObject*) { return true; },
                                  [](IZDgmNode* node) { return node->CreateLayer(); });
}

HRESULT ViewCommandRunner::Open() {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  LONG status = zlvEventStatusOK;
  // Opening goes on while the status stays OK, so a handler that changes it stops the remaining
  // objects from being opened. With three objects selected and the status changed at the first,
  // the other two stay closed.
  for (LONG i = 0; i < count && SUCCEEDED(hr) && status == zlvEventStatusOK; ++i) {
    ComPtr<IZGraphicObject> item;
    hr = selection->Item(i, item.Out());
    if (FAILED(hr) || !item) break;
    hr = view_.OpenObject(item.Get(), &status);
  }
  return hr;
}

HRESULT ViewCommandRunner::OpenFolder() {
  ComPtr<IZObject> user;
  HRESULT hr = FirstSelectedUser(&user);
  // E_UNEXPECTED stands for an empty selection here, but also for a first object without a diagram
  // object or user object; in each case the command does nothing and reports S_FALSE.
  if (FAILED(hr)) return hr == E_UNEXPECTED ? S_FALSE : hr;
  ComPtr<IZObject> parent;
  hr = user->GetObject(ZMASK_PARENT, parent.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZDiagram> explorer;
  // The parent is shown in a new explorer diagram of its own, so the diagram of this view is not
  // changed.
  hr = CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                        explorer.OutVoid());
  if (FAILED(hr)) return hr;
  // The workspace is set before the diagram is built from the parent object, and the root is read
  // after that, once there is something to read.
  hr = explorer->putref_Workspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = explorer->CreateFromObject(parent.Get(), nullptr, nullptr);
  ComPtr<IZDgmObject> root;
  if (SUCCEEDED(hr)) hr = explorer->get_Root(root.Out());
  if (FAILED(hr)) return hr;
  LONG status = zlvEventStatusOK;
  // The explorer and its root are released when this method returns, so a host that wants to show
  // them has to take its own reference during the event.
  FireOpen(root.Get(), nullptr, &status);
  return S_OK;
}

HRESULT ViewCommandRunner::OpenRelations() {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  // The text takes the place of the format that Format passes, and so tells the host what kind of
  // view to open.
  Bstr mime(u"ZDgmRelations");
  LONG status = zlvEventStatusOK;
  for (LONG i = 0; i < count && status == zlvEventStatusOK; ++i) {
    ComPtr<IZDgmObject> object;
    // A failure ends the command at once; an item without a diagram object gives S_FALSE and is
    // skipped by the test below.
    hr = DgmObjectAt(selection.Get(), i, &object);
    if (FAILED(hr)) return hr;
    if (object) FireOpen(object.Get(), mime.Get(), &status);
  }
  return S_OK;
}

HRESULT ViewCommandRunner::PropertyFrame() {
  ComPtr<ISpecifyPropertyPages> specify;
  HRESULT hr = view_.ViewIdentity()->QueryInterface(IidOf<ISpecifyPropertyPages>(), specify.OutVoid());
  if (FAILED(hr)) return hr;
  // GetPages allocates the array of page identifiers, and the caller has to free it. It stays in
  // use until the frame has closed.
  CAUUID pages{};
  hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  Bstr caption;
  // A failure to read the name is ignored; the caption is then empty, since it falls back to an
  // empty text when there is no string.
  if (view_.diagram_) view_.diagram_->get_Name(caption.Out());
  // The view itself is the one object the pages edit. The array is a local, which is enough
  // because the call below returns only after the modal frame has closed.
  IUnknown* objects[] = {view_.ViewIdentity()};
  OCPFIPARAMS params{};
  params.cbStructSize = sizeof(params);
  params.hWndOwner = view_.ViewWindow();
  params.x = 0;
  params.y = 0;
  params.lpszCaption = caption.Get() ? caption.Get() : u"";
  params.cObjects = 1;
  params.lplpUnk = objects;
  params.cPages = pages.cElems;
  params.lpPages = pages.pElems;
  params.lcid = 0;
  // No property is named, so the frame does not try to jump to one when it opens.
  params.dispidInitialProperty = DISPID_UNKNOWN;
  hr = OleCreatePropertyFrameIndirect(&params);
  // Freed after the frame call whatever its result, which is why hr is kept and returned
  // afterwards.
  CoTaskMemFree(pages.pElems);
  return hr;
}

HRESULT ViewCommandRunner::Properties() {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObjects> objects;
  hr = selection->get_DgmObjects(objects.Out());
  if (FAILED(hr)) return hr;
  LONG total = 0;
  // A missing list, a failed count and an empty selection are all treated as nothing to show, and
  // no sheet is created.
  if (!objects || FAILED(objects->get_Count(&total)) || total == 0) return S_FALSE;
  ComPtr<IZPropertySheet> sheet;
  hr = CoCreateInstance(CLSID_ZPropertySheet, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZPropertySheet>(),
                        sheet.OutVoid());
  if (FAILED(hr)) return hr;
  return sheet->Show(objects.Get(), reinterpret_cast<LONG_PTR>(view_.ViewWindow()));
}

HRESULT ViewCommandRunner::Rename() {
  // A box that refused its name stays the one being edited.
  if (!view_.EndInPlaceEdit()) return S_FALSE;
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  if (count <= 0) return S_FALSE;
  // Fetched before the selection is cleared, because the index refers to the selected items; the
  // reference keeps the object usable afterwards.
  ComPtr<IZGraphicObject> first;
  hr = selection->Item(0, first.Out());
  if (FAILED(hr)) return hr;
  selection->UnselectAll();
  ChangeSelection();
  ComPtr<IZInPlaceEdit> editing;
  if (first && SUCCEEDED(first->QueryInterface(IidOf<IZInPlaceEdit>(), editing.OutVoid()))) {
    // Both members are set before BeginEdit, so code of the view that runs during that call
    // already finds the box being edited and the object it belongs to.
    view_.editing_ = editing;
    view_.renamed_.Reset();
    first->get_DgmObject(view_.renamed_.Out());
    // The device context lives until the end of this block, so it covers BeginEdit and is gone
    // before the repaint is requested.
    CZViewDC dc(view_);
    hr = editing->BeginEdit(dc.dc());
    // No box opened (a read-only object): nothing is being edited.
    if (hr != S_OK && view_.editing_.Get() == editing.Get()) {
      // Reached only if the view still holds this same box. If another edit began while BeginEdit
      // ran, its members must not be cleared.
      view_.editing_ = nullptr;
      view_.renamed_ = nullptr;
    }
  }
  // Needed even when no box opened, because the selection marks have gone in the meantime.
  view_.RequestRepaint();
  return hr;
}

HRESULT ViewCommandRunner::SelectAll() {
  ComPtr<IZGraphicObjects> objects = view_.FrameObjects();
  if (!objects) return E_UNEXPECTED;
  HRESULT hr = objects->SelectAll();
  view_.RequestRepaint();
  // The host counts the selection (the status bar) as after a click.
  if (SUCCEEDED(hr)) ChangeSelection();
  return hr;
}

// Raises its errors instead of just returning them, so that the host also gets error information
// to show.
HRESULT ViewCommandRunner::NeedWritableDiagram() {
  if (!view_.diagram_) return Raise(kCmdErrorNoDiagram);
  if (view_.IsViewReadOnly()) return Raise(kCmdErrorReadOnly);
  return S_OK;
}

HRESULT ViewCommandRunner::ApplySubject(ComPtr<IZObject>* user, Bstr* object_id,
                                        ComPtr<IZWorkspace>* workspace) {
  // Checked before the selection is read, so a missing diagram or a read-only view is reported as
  // such and not as a missing selection.
  HRESULT hr = NeedWritableDiagram();
  if (FAILED(hr)) return hr;
  hr = FirstSelectedUser(user);
  if (FAILED(hr)) return hr;
  hr = (*user)->GetString(ZMASK_ID, object_id->Out());
  if (FAILED(hr)) return hr;
  return Workspace(workspace);
}

HRESULT ViewCommandRunner::ApplyWaiting(IZWorkspace* workspace, BSTR object_id, BSTR target_id) {
  // The wait cursor lasts for this call alone; it is gone before Apply and QueueVersion show their
  // message boxes.
  CZWaitCursor wait;
  return workspace->ApplyObject(object_id, target_id);
}

HRESULT ViewCommandRunner::Apply() {
  ComPtr<IZObject> user;
  Bstr object_id;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = ApplySubject(&user, &object_id, &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZApplyDialog> dialog;
  hr = ShowDialog(
      CLSID_ZApplyDialog, workspace.Get(), view_.ViewWindow(),
      [&](IZApplyDialog* apply) { return apply->putref_Object(user.Get()); }, &dialog);
  // A cancel counts as a normal end of this command and gives S_OK, where Insert, Merge and Format
  // pass S_FALSE on.
  if (hr == S_FALSE) return S_OK;
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> target;
  hr = dialog->get_Target(target.Out());
  if (FAILED(hr)) return hr;
  Bstr target_id;
  // Without a target the identifier stays null and ApplyObject is called with that null.
  if (target) {
    hr = target->GetString(ZMASK_ID, target_id.Out());
    if (FAILED(hr)) return hr;
  }
  hr = ApplyWaiting(workspace.Get(), object_id.Get(), target_id.Get());
  if (FAILED(hr)) return hr;
  MessageBoxW(view_.ViewWindow(), LoadText(kApplyDoneString).c_str(), kMessageCaption,
              MB_OK | MB_ICONWARNING);
  // From here to the end of the method the pointer shows the wait cursor, since reloading the
  // diagram and refreshing the view follow without another dialog.
  CZWaitCursor wait;
  if (!diagram_) return S_OK;
  // The diagram is read again because ApplyObject worked on the workspace and not through the
  // diagram's nodes.
  hr = diagram_->ReLoad();
  if (FAILED(hr)) return hr;
  // The dialog and the message box ran message loops in which the view may have changed its
  // diagram. The view is refreshed only if it still shows the one that was reloaded.
  return view_.diagram_.Get() == diagram_.Get() ? view_.Refresh() : S_OK;
}

HRESULT ViewCommandRunner::QueueVersion() {
  ComPtr<IZObject> user;
  Bstr object_id;
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = ApplySubject(&user, &object_id, &workspace);
  if (FAILED(hr)) return hr;
  const int answer = MessageBoxW(view_.ViewWindow(), LoadText(kQueueQuestionString).c_str(), kMessageCaption,
                                 MB_YESNO | MB_ICONWARNING);
  if (answer != IDYES) return S_OK;
  // Uses the same workspace call as Apply, but with no target, and the diagram is not reloaded
  // afterwards.
  hr = ApplyWaiting(workspace.Get(), object_id.Get(), nullptr);
  if (FAILED(hr)) return hr;
  MessageBoxW(view_.ViewWindow(), LoadText(kQueueDoneString).c_str(), kMessageCaption,
              MB_OK | MB_ICONINFORMATION);
  return S_OK;
}

HRESULT ViewCommandRunner::Merge() {
  ComPtr<IZUpdateObjects> classes;
  HRESULT hr = NewObjects(&classes);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> target;
  ComPtr<IZDgmObject> target_object;
  hr = FirstSelectedUser(&target, &target_object);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> target_class;
  hr = target->GetObject(ZMASK_CLASS, target_class.Out());
  // The list holds the class of the selected object and nothing else, so the dialog offers only
  // what fits that class.
  if (SUCCEEDED(hr)) hr = classes->Add(target_class.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmNode> node = NodeOf(target_object.Get());
  if (!node) return E_NOINTERFACE;
  ComPtr<IZWorkspace> workspace;
  // The workspace comes from the node of the target, so the dialog, the merge and the final Flush
  // or Abort all work on the workspace the target belongs to.
  hr = node->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return ZIO_E_NOT_BOUND;
  ComPtr<IZClone> clone;
  hr = workspace->get_Clone(clone.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> class_list;
  hr = classes->QueryInterface(IidOf<IZObjects>(), class_list.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjectsDialog> dialog;
  hr = ShowDialog(
      CLSID_ZObjectsDialog, workspace.Get(), nullptr,
      [&](IZObjectsDialog* objects) {
        // One source is all the merge can use: only item 0 of the dialog's selection is read
        // below.
        HRESULT set = objects->put_MultiSelect(VARIANT_FALSE);
        return SUCCEEDED(set) ? objects->putref_ClassObjects(class_list.Get()) : set;
      },
      &dialog);
  if (hr != S_OK) return hr;
  CZWaitCursor wait;
  ComPtr<IZDgmObjects> chosen;
  ComPtr<IZDgmObject> source_object;
  ComPtr<IZObject> source;
  hr = dialog->get_Selection(chosen.Out());
  // An answer without a list, or a list whose first item is null, becomes E_UNEXPECTED before the
  // merge has changed anything.
  if (SUCCEEDED(hr)) hr = chosen ? chosen->get_Item(0, source_object.Out()) : E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = source_object ? source_object->get_UserObject(source.Out()) : E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> moved;
  // The direction matters: the object chosen in the dialog is the source, and the object selected
  // in the view is the target.
  hr = clone->SingleMerge(source.Get(), target.Get(), moved.Out());
  if (FAILED(hr)) {
    // The merge goes through the workspace's clone object and not through a node, so the workspace
    // itself is aborted or flushed here and Finish is not used.
    workspace->Abort();
    return hr;
  }
  return workspace->Flush();
}

HRESULT ViewCommandRunner::Format() {
  ComPtr<IZGraphicObjects> selection;
  LONG count = 0;
  HRESULT hr = Selection(&selection, &count);
  if (FAILED(hr)) return hr;
  ComPtr<IZDgmObject> object;
  // Looked up before the selection is cleared, since the index refers to the selected items.
  if (count > 0) hr = DgmObjectAt(selection.Get(), 0, &object);
  selection->UnselectAll();
  if (FAILED(hr)) return hr;
  if (!object) return S_FALSE;
  ChangeSelection();
  view_.RequestRepaint();
  ComPtr<IZObject> user;
  hr = object->get_UserObject(user.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZFormatDialog> dialog;
  hr = ShowDialog(
      CLSID_ZFormatDialog, workspace.Get(), view_.ViewWindow(),
      [&](IZFormatDialog* format) { return format->putref_Object(user.Get()); }, &dialog);
  if (hr != S_OK) return hr;
  Bstr format;
  // Read after the dialog has closed, so that a format the user has just assigned is the one used
  // for opening.
  hr = user->GetString(ZMASK_FORMAT, format.Out());
  if (FAILED(hr)) return hr;
  // An object that still has no format leaves nothing to open it with, and the command ends
  // successfully.
  if (SysStringLen(format.Get()) == 0) return S_OK;
  LONG status = zlvEventStatusOK;
  FireOpen(object.Get(), format.Get(), &status);
  return S_OK;
}

HRESULT ViewCommandRunner::Search() {
  if (!view_.diagram_) return Raise(kCmdErrorNoDiagram);
  ComPtr<IZObject> folder;
  HRESULT hr = S_OK;
  // With nothing selected the folder stays null and the dialog is opened without a starting
  // folder. A selection whose first object cannot be read is an error instead.
  if (SelectedCount() > 0) {
    hr = FirstSelectedUser(&folder);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZSearchDialog> dialog;
  hr = ShowDialog(
      CLSID_ZSearchDialog, workspace.Get(), view_.ViewWindow(),
      [&](IZSearchDialog* search) { return search->putref_Folder(folder.Get()); }, &dialog);
  // A cancel ends the command with S_OK, and no event is fired.
  if (hr == S_FALSE) return S_OK;
  if (FAILED(hr)) return hr;
  ComPtr<IZDiagram> found;
  hr = dialog->get_Diagram(found.Out());
  if (FAILED(hr)) return hr;
  LONG status = zlvEventStatusOK;
  // The host receives the diagram of the results between the status and the view. It has to take
  // its own reference to keep it, because found is released when this method returns.
  Fire(kNewDiagramEvent, &status, {DispatchArg(found.Get())});
  return S_OK;
}

// ---- Link conversion.

HRESULT ViewCommandRunner::ChooseLinkFolder(IZWorkspace* workspace, IZObject* start,
                                            ComPtr<IZObject>* chosen) {
  // Lives on the stack, which is enough because DialogBoxParamW returns only after the dialog has
  // ended.
  FolderChoice choice{&view_, workspace, ComPtr<IZObject>(start)};
  const INT_PTR answer = DialogBoxParamW(ZGetThisModule(), MAKEINTRESOURCE(kFolderDialog), GetActiveWindow(),
                                         &FolderDialogProc, reinterpret_cast<LPARAM>(&choice));
  // The value -1 means that the dialog could not be created. The fallback code matters because an
  // error code of 0 would be turned into S_OK and look like a confirmed choice.
  if (answer == -1)
    return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
  // Any other end of the dialog counts as a cancel and leaves chosen untouched.
  if (answer != kFolderOk) return S_FALSE;
  *chosen = choice.folder;
  return S_OK;
}

HRESULT ViewCommandRunner::ReadFolderDocuments(IZWorkspace* workspace, IZObject* folder,
                                               ComPtr<IZObjects>* found) {
  // Refused before a query is built, because the identifier of the folder is what the query is
  // bound to.
  if (!folder) return E_INVALIDARG;
  CZWaitCursor wait;
  Bstr folder_id;
  HRESULT hr = folder->GetString(ZMASK_ID, folder_id.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> folders, documents;
  // Binds the query to the folder; the conditions built below narrow down what is read beneath it.
  hr = query->put_Parent(folder_id.Get());
  if (SUCCEEDED(hr)) hr = query->CreateItem(folders.Out());
  if (SUCCEEDED(hr)) hr = query->CreateItem(documents.Out());
  // Together the two items ask for objects whose Class is .fld or whose Format is .htm, so both
  // folders and HTML documents are read.
  if (SUCCEEDED(hr)) hr = folders->Create(Variant(u"Class"), zqlOpEqual, Variant(u".fld"));
  if (SUCCEEDED(hr)) hr = documents->Create(Variant(u"Format"), zqlOpEqual, Variant(u".htm"));
  // Joins the documents condition to the folders item with Or. The folders item then stands for
  // the whole expression, which is why it alone is given to the query.
  if (SUCCEEDED(hr)) hr = folders->SplitToLeft(Variant(static_cast<IDispatch*>(documents.Get())), zqlOpOr);
  if (SUCCEEDED(hr)) hr = query->putref_Item(folders.Get());
  if (FAILED(hr)) return hr;
  return workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found->Out());
}

HRESULT ViewCommandRunner::ReadLinkTargets(IZWorkspace* workspace, IZObject* folder,
                                           ComPtr<IZObjects>* found) {
  // This is where a conversion without a chosen folder ends: ConvertLinks passes the choice on as
  // it is, and the missing folder becomes E_INVALIDARG.
  if (!folder) return E_INVALIDARG;
  CZWaitCursor wait;
  ComPtr<IZSchema> schema;
  HRESULT hr = workspace->get_Schema(schema.Out());
  if (FAILED(hr)) return hr;
  if (!schema) return E_UNEXPECTED;
  ComPtr<IZObjects> classes;
  // The classes are asked of the schema at run time and not listed here, so the query below
  // follows whatever classes the workspace defines.
  hr = schema->GetObjects(ZID{}, ZKEY_FLD, ZID{}, VARIANT_TRUE, ZATTRIBUTES_STANDARD, ZATTRIBUTES_ABSTRACT,
                          classes.Out());
  if (FAILED(hr)) return hr;
  Bstr folder_id;
  hr = folder->GetString(ZMASK_ID, folder_id.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> of_class;
  // Binds the query to the folder. The condition added below keeps the objects whose Class is
  // among the classes the schema returned.
  hr = query->put_Parent(folder_id.Get());
  if (SUCCEEDED(hr)) hr = query->CreateItem(of_class.Out());
  if (SUCCEEDED(hr))
    hr = of_class->CreateFromObjects(Bstr(u"Class").Get(), zqlOpEqual, classes.Get(), ZMASK_CLASS);
  if (SUCCEEDED(hr)) hr = query->putref_Item(of_class.Get());
  if (FAILED(hr)) return hr;
  return workspace->ReadObjects(query.Get(), nullptr, zlvReadDefault, found->Out());
}

HRESULT ViewCommandRunner::ConvertLinks() {
  ComPtr<IZDgmObject> start;
  // The conversion starts at the single selected object, or at the root of the diagram when
  // nothing is selected.
  HRESULT hr = OnlySelectedOr(
      [&](IZDgmObject** root) { return view_.diagram_ ? view_.diagram_->get_Root(root) : S_FALSE; }, &start);
  if (FAILED(hr)) return hr;
  if (!start) return E_UNEXPECTED;
  ComPtr<IZObject> object;
  hr = start->get_UserObject(object.Out());
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;

  // The nearest folder at or above the object, within a bounded walk.
  ComPtr<IZObject> folder;
  bool object_is_folder = false;
  ComPtr<IZObject> step = object;
  // Climbs from the object itself towards the root and stops at the first folder, at a missing
  // parent, at a failed read or after kMaxFolderWalk steps, which also ends a chain of parents
  // that runs in a circle.
  for (int i = 0; step && i < kMaxFolderWalk; ++i) {
    ZID cls{};
    if (FAILED(step->GetId(ZMASK_CLASS, &cls))) break;
    // Compares the class identifier itself, so an object of a class derived from ZKEY_FLD does not
    // count as a folder here.
    if (InlineIsEqualZID(cls, ZKEY_FLD)) {
      folder = step;
      // Index 0 is the starting object. For a document inside a folder the match comes at index 1
      // or later, and the flag stays false.
      object_is_folder = i == 0;
      break;
    }
    ComPtr<IZObject> parent;
    if (FAILED(step->GetObject(ZMASK_PARENT, parent.Out()))) break;
    // A null parent ends the walk through the loop condition, with folder still null.
    step = parent;
  }
  // A walk that found no folder is no error: the dialog just opens with an empty field, so the
  // error information is cleared.
  SetErrorInfo(0, nullptr);

  ComPtr<IZObject> chosen;
  hr = ChooseLinkFolder(workspace.Get(), folder.Get(), &chosen);
  if (hr != S_OK) return hr;

  ComPtr<IZObjects> sources;
  // The sources are the objects whose links are converted. A starting folder stands for its
  // contents, and any other object is converted alone.
  if (object_is_folder) {
    ZID object_id{}, chosen_id{};
    object->GetId(ZMASK_ID, &object_id);
    if (chosen) chosen->GetId(ZMASK_ID, &chosen_id);
    // If the starting folder was also chosen for the targets, the sources are read by the same
    // query as the targets. Otherwise its folders and HTML documents are read. Starting at folder
    // A and choosing B gives the documents of A as sources and the objects of B as targets.
    hr = InlineIsEqualZID(object_id, chosen_id)
             ? ReadLinkTargets(workspace.Get(), chosen.Get(), &sources)
             : ReadFolderDocuments(workspace.Get(), object.Get(), &sources);
    if (FAILED(hr)) return hr;
  } else {
    // The converter takes lists, so the single object is wrapped in a list of one.
    ComPtr<IZUpdateObjects> alone;
    hr = NewObjects(&alone);
    if (SUCCEEDED(hr)) hr = alone->Add(object.Get());
    if (SUCCEEDED(hr)) hr = alone->QueryInterface(IidOf<IZObjects>(), sources.OutVoid());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZObjects> targets;
  hr = ReadLinkTargets(workspace.Get(), chosen.Get(), &targets);
  if (FAILED(hr)) return hr;
  LONG target_count = 0;
  // Without targets no link could be pointed anywhere, so the command ends successfully and the
  // converter is not started.
  if (!targets || FAILED(targets->get_Count(&target_count)) || target_count == 0) return S_OK;
  CZWaitCursor wait;
  return view_.ConvertHtmlLinks(workspace.Get(), sources.Get(), targets.Get());
}

// One row per command the view base runs; another command answers E_NOTIMPL.
const ViewCommandRunner::CommandEntry ViewCommandRunner::kCommands[] = {
    {zlvCmdInsert, [](ViewCommandRunner& r) { return r.Insert(); }},
    {zlvCmdDelete, [](ViewCommandRunner& r) { return r.Delete(); }},
    {zlvCmdRestore, [](ViewCommandRunner& r) { return r.Restore(); }},
    {zlvCmdUndo, [](ViewCommandRunner& r) { return r.Undo(); }},
    {zlvCmdOpen, [](ViewCommandRunner& r) { return r.Open(); }},
    {zlvCmdOpenFolder, [](ViewCommandRunner& r) { return r.OpenFolder(); }},
    {zlvCmdOpenRelations, [](ViewCommandRunner& r) { return r.OpenRelations(); }},
    {zlvCmdViewSmall, [](ViewCommandRunner& r) { return r.view_.put_Style(static_cast<ZViewStyles>(1)); }},
    {zlvCmdViewLarge, [](ViewCommandRunner& r) { return r.view_.put_Style(static_cast<ZViewStyles>(2)); }},
    {zlvCmdViewShape, [](ViewCommandRunner& r) { return r.view_.put_Style(static_cast<ZViewStyles>(3)); }},
    {zlvCmdViewIcons,
     [](ViewCommandRunner& r) {
       // The toggles pass the opposite of the option's present value to the setter, so running the
       // command twice restores the first setting.
       return r.view_.put_Icons(r.view_.HasOption(kOptionIcons) ? VARIANT_FALSE : VARIANT_TRUE);
     }},
    {zlvCmdViewHypertext,
     [](ViewCommandRunner& r) {
       return r.view_.put_Hypertext(r.view_.HasOption(kOptionHypertext) ? VARIANT_FALSE : VARIANT_TRUE);
     }},
    {zlvCmdViewMultiSelect,
     [](ViewCommandRunner& r) {
       return r.view_.put_MultiSelect(r.view_.HasOption(kOptionMultiSelect) ? VARIANT_FALSE : VARIANT_TRUE);
     }},
    {zlvCmdDgmFormat, [](ViewCommandRunner& r) { return r.PropertyFrame(); }},
    {zlvCmdViewGrid,
     [](ViewCommandRunner& r) {
       VARIANT_BOOL shown = VARIANT_FALSE;
       // The state of the grid is asked from the view's property and not from an option bit. The
       // result of the call is ignored: if shown keeps its initial value, the command switches the
       // grid on.
       r.view_.get_Grid(&shown);
       return r.view_.put_Grid(shown == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
     }},
    {zlvCmdViewStretch,
     [](ViewCommandRunner& r) {
       return r.view_.put_Stretch(r.view_.HasOption(kOptionStretch) ? VARIANT_FALSE : VARIANT_TRUE);
     }},
    {zlvCmdViewUsedPositions,
     [](ViewCommandRunner& r) {
       return r.view_.put_UsedPositions(r.view_.HasOption(kOptionUsedPositions) ? VARIANT_FALSE
                                                                                : VARIANT_TRUE);
     }},
    {zlvCmdViewHidden,
     [](ViewCommandRunner& r) { return r.view_.put_HiddenLevel(r.view_.hidden_level_ == 0 ? 1 : 0); }},
    {zlvCmdProperties, [](ViewCommandRunner& r) { return r.Properties(); }},
    {zlvCmdRename, [](ViewCommandRunner& r) { return r.Rename(); }},
    {zlvCmdSelectAll, [](ViewCommandRunner& r) { return r.SelectAll(); }},
    {zlvCmdApplyState, [](ViewCommandRunner& r) { return r.Apply(); }},
    {zlvCmdPrint, [](ViewCommandRunner& r) { return r.view_.PrintDiagram(); }},
    {zlvCmdPrintPreview, [](ViewCommandRunner& r) { return r.view_.PreviewDiagram(); }},
    {zlvCmdPrintPageSetup, [](ViewCommandRunner& r) { return r.view_.SetUpPage(); }},
    {zlvCmdMergeObject, [](ViewCommandRunner& r) { return r.Merge(); }},
    {zlvCmdFormat, [](ViewCommandRunner& r) { return r.Format(); }},
    {zlvCmdMigrar, [](ViewCommandRunner& r) { return r.ConvertLinks(); }},
    {zlvCmdLock, [](ViewCommandRunner& r) { return r.Lock(); }},
    {zlvCmdSearch, [](ViewCommandRunner& r) { return r.Search(); }},
    {zlvCmdQueueHistory, [](ViewCommandRunner& r) { return r.QueueVersion(); }},
};

HRESULT ViewCommandRunner::Run(ZViewCommand command) {
  for (const CommandEntry& entry : kCommands) {
    // The rule's result is returned as it is, so S_FALSE reaches the host for cancelled dialogs
    // and for commands that found nothing to do.
    if (entry.command == command) return entry.run(*this);
  }
  return E_NOTIMPL;
}

// ---- Creation ranges.

HRESULT ViewCommandRunner::NewObjectTarget(ComPtr<IZDgmNode>* node) {
  ComPtr<IZDgmObject> target;
  // S_FALSE from here means that there is nowhere to create the object. Both creation methods
  // return it unchanged, before anything was written.
  HRESULT hr = view_.GetCommandTarget(view_.handlers().new_object_target_mode, target.Out());
  if (FAILED(hr)) return hr;
  if (hr != S_OK || !target) return S_FALSE;
  *node = NodeOf(target.Get());
  return *node ? S_OK : E_NOINTERFACE;
}

HRESULT ViewCommandRunner::CreateOfClass(LONG index) {
  ComPtr<IZDgmNode> node;
  HRESULT hr = NewObjectTarget(&node);
  if (hr != S_OK) return hr;
  ComPtr<IZObjects> classes;
  // The index counts into a list that is read afresh here, so it picks the intended class only
  // while this list has the same order as the one the menu items were numbered by.
  hr = node->GetRelationClasses(classes.Out());
  if (FAILED(hr)) return hr;
  if (!classes) return E_INVALIDARG;
  ComPtr<IZObject> class_object;
  hr = classes->get_Item(index, class_object.Out());
  if (FAILED(hr)) return hr;
  if (!class_object) return E_INVALIDARG;
  ZID class_id{};
  hr = class_object->GetId(ZMASK_CLASS, &class_id);
  if (FAILED(hr)) return hr;
  const HANDLE heap = GetProcessHeap();
  // All the lengths are 0: the record carries no name, description, content or other part, just
  // its fixed fields.
  PZPERSIST record = ZPersistAlloc(heap, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  record->Class = class_id;
  // The mask tells which fields of the record are filled in; here that is the class alone.
  record->Mask = ZMASK_CLASS;
  // The result is kept in hr so that the record is freed after success and failure alike.
  hr = Finish(node->CreateObject(record, nullptr, 0), true);
  ZPersistFree(heap, record);
  return hr;
}

HRESULT ViewCommandRunner::CreateFromTemplate(LONG index) {
  ComPtr<IZDgmNode> node;
  HRESULT hr = NewObjectTarget(&node);
  if (hr != S_OK) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = node->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  if (!workspace) return ZIO_E_NOT_BOUND;
  ComPtr<IZObjects> classes;
  hr = node->GetRelationClasses(classes.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> templates;
  // The templates are read for the relation classes of the target, and the menu index is applied
  // to this list; item 305 stands for its entry 5.
  hr = CZViewMenu::ReadObjectTemplates(workspace.Get(), true, classes.Get(), templates.Out());
  if (FAILED(hr)) return hr;
  if (!templates) return E_UNEXPECTED;
  ComPtr<IZObject> chosen;
  hr = templates->get_Item(index, chosen.Out());
  if (FAILED(hr)) return hr;
  if (!chosen) return E_INVALIDARG;
  ComPtr<IZDataObject> data;
  hr = chosen->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  PZPERSIST source = nullptr;
  hr = data->GetData(nullptr, &source);
  if (FAILED(hr)) return hr;
  // Tested before any length or part is read, because the allocation and the copies below rely on
  // the lengths stored in this record.
  if (!source || ZPersistIsCorrupt(source)) return ZE_RECORD_CORRUPT;

  // The copy keeps the template's header and its description, keywords, content and
  // properties; it gets an identifier and a parent of its own, and no name or security.
  const HANDLE heap = GetProcessHeap();
  // The lengths of the copied parts come from the source and the others are 0, so the new record
  // has room for exactly the parts copied in the loop below.
  PZPERSIST record = ZPersistAlloc(heap, 0, source->DescriptionLen, source->KeywordsLen, 0,
                                   source->ContentLen, source->PropertiesLen, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  // Clearing the four bits marks the identifier, parent, name and security as not given, even
  // though the template has them. The other bits stay, so the fields copied below keep their
  // meaning.
  record->Mask = source->Mask & ~static_cast<uint32_t>(ZMASK_ID | ZMASK_PARENT | ZMASK_NAME | ZMASK_SECURITY);
  record->Status = source->Status;
  record->Attributes = source->Attributes;
  record->State = source->State;
  record->Child = source->Child;
  record->Class = source->Class;
  record->Format = source->Format;
  record->LockState = source->LockState;
  record->BeginDate = source->BeginDate;
  record->EndDate = source->EndDate;
  record->CreateDate = source->CreateDate;
  record->UpdateDate = source->UpdateDate;
  record->DeleteDate = source->DeleteDate;
  // The parts named here must match the lengths passed to ZPersistAlloc above; a part added to one
  // place needs the other as well.
  for (ZPart part : {ZPart::kDescription, ZPart::kKeywords, ZPart::kContent, ZPart::kProperties}) {
    ZPersistSetPart(record, part, ZPersistGetPart(source, part), ZPersistGetPartLen(source, part));
  }
  // Computed last, once the fields and parts it is to cover are in place. A change to the record
  // after this line would need a new checksum.
  ZPersistSetCheckSum(record);
  hr = Finish(node->CreateObject(record, nullptr, 0), true);
  ZPersistFree(heap, record);
  return hr;
}

HRESULT ViewCommandRunner::Transfer(const CLSID& manager, LONG index) {
  ComPtr<IZDgmObject> object;
  HRESULT hr = OnlySelectedOr(
      [&](IZDgmObject** target) {
        // With nothing selected, the target is the one the creation commands would use. With one
        // object selected this is not asked, and several selected objects are an error.
        return view_.GetCommandTarget(view_.handlers().new_object_target_mode, target);
      },
      &object);
  if (FAILED(hr)) return hr;
  // No selected object and no target either: there is nothing to do, and the manager is not
  // created.
  if (!object) return S_FALSE;
  ComPtr<IZObject> user;
  hr = object->get_UserObject(user.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZWorkspace> workspace;
  hr = Workspace(&workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZTransfer> transfer;
  hr = CoCreateInstance(manager, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(), transfer.OutVoid());
  if (FAILED(hr)) return hr;
  // The workspace, the parent and the window setting are handed over before Transfer is called,
  // and a failure of any of them keeps the transfer from starting.
  hr = transfer->SetWorkspace(workspace.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetParent(user.Get());
  if (SUCCEEDED(hr)) hr = transfer->SetShowWindow(VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  HWND window = view_.ViewWindow();
  // The transfer gets the parent of the view's window, or null while the view has no window.
  HWND parent = window ? GetParent(window) : nullptr;
  VARIANT_BOOL done = VARIANT_FALSE;
  // index says which of the manager's entries to run, counted from 0. The result comes from the
  // return value alone; done is not looked at.
  return transfer->Transfer(index, reinterpret_cast<LONG_PTR>(parent), &done);
}

HRESULT ViewCommandRunner::RunCreation(UINT id) {
  // Menu item 152 creates an object of class index 2, item 193 starts import 3, item 200 export 0
  // and item 305 uses template 5. An identifier between the ranges, such as 250, ends in
  // E_UNEXPECTED.
  if (kNewObjectItems.Holds(id)) return CreateOfClass(kNewObjectItems.IndexOf(id));
  if (kImportItems.Holds(id)) return Transfer(CLSID_ZImport, kImportItems.IndexOf(id));
  if (kExportItems.Holds(id)) return Transfer(CLSID_ZExport, kExportItems.IndexOf(id));
  if (kTemplateItems.Holds(id)) return CreateFromTemplate(kTemplateItems.IndexOf(id));
  return E_UNEXPECTED;
}

// ---- The view base's members.

LONG CZDiagramView::GetSelectionState(LONG mode) {
  // Applies to every mode: without a diagram, or in a read-only view, no command that depends on
  // this answer is enabled.
  if (!diagram_ || IsViewReadOnly()) return kCmdDisabled;
  // This mode does not depend on the selection, so it is answered before the selection is counted.
  if (mode == 2) return kCmdEnabled;
  const LONG n = ViewCommandRunner(*this).SelectedCount();
  // With nothing selected mode 3 alone is enabled here, with one object modes 3, 1 and 0 are, and
  // with two objects only mode 0. An unknown mode is disabled.
  switch (mode) {
    case 3:
      return n <= 1 ? kCmdEnabled : kCmdDisabled;
    case 1:
      return n == 1 ? kCmdEnabled : kCmdDisabled;
    case 0:
      return n > 0 ? kCmdEnabled : kCmdDisabled;
    default:
      return kCmdDisabled;
  }
}

HRESULT CZDiagramView::UpdateCommand(ZViewCommand command, LONG* state) {
  if (!state) return E_POINTER;
  *state = ViewCommandRunner(*this).State(command);
  return S_OK;
}

HRESULT CZDiagramView::Command(ZViewCommand command) {
  // Declared before the runner is made, so the view outlives the runner and its reference even if
  // a dialog or an event handler releases the host's last reference meanwhile.
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  return ViewCommandRunner(*this).Run(command);
}

HRESULT CZDiagramView::RunCreationCommand(UINT id) {
  // Needed as in Command: creating, importing and exporting can call out of the view before the
  // runner is done with it.
  ComPtr<IUnknown> keep_alive(ViewIdentity());
  return ViewCommandRunner(*this).RunCreation(id);
}

HRESULT CZDiagramView::ConvertHtmlLinks(IZWorkspace* workspace, IZObjects* sources, IZObjects* targets) {
  // A converter is made for each call and works on the workspace it is given, so nothing is
  // carried over from one conversion to the next through it.
  CZLinkConverter converter(workspace);
  return converter.Run(sources, targets);
}

}  // namespace zelvo::zctldgm
