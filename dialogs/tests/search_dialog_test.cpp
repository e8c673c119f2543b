// ZSearchDialog through its class identifier against the stand-in server: the switches and
// captions, the tabs a workspace gets, the folder chooser, and the criteria each page writes as
// the server receives them in the search call, with the failures shown while the dialog stays
// open.
#include <algorithm>
#include <functional>
#include <set>

#include "common/shared/zshared.h"
#include "dialogs/tests/zcontrol_test_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/oledate.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/list_view.h"
#include "platform/ui/shell.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/tree_view.h"

namespace zcontrol_test {
namespace {

// Identifiers of the dialog, the error dialog and their controls. The first five belong to the
// windows themselves; the group below belongs to the pages.
constexpr int kDialog = 133;
constexpr int kErrorDialog = 247;
constexpr int kErrorList = 263;
constexpr int kTabs = 142;
constexpr int kHelpButton = 9;
// Page controls.
constexpr int kText = 199;
constexpr int kPhrase = 200;
constexpr int kLimit = 226;
constexpr int kLimitCount = 229;
constexpr int kTree = 209;
// The same number as the tree: they sit on different pages, so a lookup must start from the page
// in question and not from the dialog.
constexpr int kList = 209;
constexpr int kChildren = 221;
constexpr int kDateSome = 162;
constexpr int kDateField = 163;
constexpr int kDays = 164;
constexpr int kMonths = 166;
constexpr int kBetween = 167;
constexpr int kLastDays = 168;
constexpr int kLastMonths = 169;
constexpr int kFrom = 182;
constexpr int kTo = 183;

std::string TabText(HWND dialog, int index) {
  // Zeroed, so that an index without a tab yields an empty title. The control cuts a title that
  // does not fit in 128 characters including the terminator.
  char16_t text[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(GetDlgItem(dialog, kTabs), TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return Utf16ToUtf8(text);
}

std::vector<std::string> Tabs(HWND dialog) {
  std::vector<std::string> tabs;
  const auto count = SendMessageW(GetDlgItem(dialog, kTabs), TCM_GETITEMCOUNT, 0, 0);
  // Titles are collected from left to right, so tests comparing the whole vector also check the
  // order of the tabs.
  for (int i = 0; i < count; ++i) tabs.push_back(TabText(dialog, i));
  return tabs;
}

/// The page shown: the visible child of the dialog that is none of its own controls.
HWND ShownPage(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    // What is left after skipping the buttons, the tab control and control 147 can only be a page.
    // A new control placed directly on the dialog has to be added here, or it may be taken for the
    // page.
    if (id == IDOK || id == IDCANCEL || id == kHelpButton || id == kTabs || id == 147) continue;
    if (IsWindowVisible(child)) return child;
  }
  // With no page visible the caller gets null, and its control lookups then find nothing.
  return nullptr;
}

/// Selects the tab titled title as a click does, and answers its page.
HWND SelectTab(HWND dialog, const std::string& title) {
  HWND tabs = GetDlgItem(dialog, kTabs);
  const auto count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    if (TabText(dialog, i) != title) continue;
    SendMessageW(tabs, TCM_SETCURSEL, i, 0);
    // TCM_SETCURSEL moves the selection without notifying the parent, so the notification a real
    // click causes is sent by hand. Without it the dialog would go on showing the old page.
    NMHDR header{tabs, static_cast<UINT_PTR>(kTabs), TCN_SELCHANGE};
    SendMessageW(dialog, WM_NOTIFY, kTabs, reinterpret_cast<LPARAM>(&header));
    PumpUntilIdle();
    return ShownPage(dialog);
  }
  // This records a failure but does not stop the test; the caller goes on with a null page.
  ADD_FAILURE() << "no tab " << title;
  return nullptr;
}

// BM_CLICK also makes the button notify its parent, so dependent controls are updated. On a check
// box it toggles, so a second call undoes the first.
void Click(HWND page, int id) { SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0); }

void SetText(HWND page, int id, const char16_t* text) { SetDlgItemTextW(page, id, text); }

/// The tree item whose text is name (depth-first), or null.
HTREEITEM FindTreeItem(HWND tree, const std::string& name) {
  std::vector<HTREEITEM> stack;
  if (HTREEITEM root = TreeView_GetRoot(tree)) stack.push_back(root);
  while (!stack.empty()) {
    HTREEITEM item = stack.back();
    stack.pop_back();
    char16_t text[256] = {};
    TVITEMW read{};
    read.mask = TVIF_TEXT;
    read.hItem = item;
    read.pszText = text;
    read.cchTextMax = 256;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read));
    if (Utf16ToUtf8(text) == name) return item;
    // The sibling is pushed before the child, so the child is popped first and a whole branch is
    // searched before the next one. For A with child A1 and sibling B the order is A, A1, B. With
    // duplicate names the first in that order wins, and only items already inserted in the tree
    // are seen.
    if (HTREEITEM next = TreeView_GetNextSibling(tree, item)) stack.push_back(next);
    if (HTREEITEM child = TreeView_GetChild(tree, item)) stack.push_back(child);
  }
  return nullptr;
}

void SetPickerDate(HWND page, int id, WORD year, WORD month, WORD day) {
  // The time fields stay zero, so the picker receives midnight of the given day.
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  SendMessageW(GetDlgItem(page, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

/// What an error dialog showed: the codes of its rows.
struct ErrorSeen {
  int shown = 0;
  std::vector<std::string> codes;
};

// Runs the dialog against the server of the base fixture. Show handles one modal run, and Search
// adds pressing the confirm button and reading back what the server received. Both rely on
// responders, because the dialog blocks its caller until it is closed.
class SearchDialogTest : public StandInDialogTest {
 protected:
  void SetUp() override {
    StandInDialogTest::SetUp();
    // The dialog builds its result as a diagram, so the diagram classes have to be creatable
    // before one is made.
    for (const char* library : {ZXMLDGM_PATH, ZDIAGRAM_PATH}) ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library));
  }

  ComPtr<IZSearchDialog> NewDialog(IZWorkspace* workspace) {
    ComPtr<IZSearchDialog> dialog = Create<IZSearchDialog>(CLSID_ZSearchDialog);
    // When creation fails the null pointer is passed on, and callers check it. Fatal assertions
    // are not possible here because the function returns a value.
    if (dialog) {
      EXPECT_HR(S_OK, dialog->putref_Workspace(workspace));
    }
    return dialog;
  }

  /// Shows dialog; respond runs when it opens. Error dialogs on the way are counted and closed.
  HRESULT Show(IZSearchDialog* dialog, const std::function<void(HWND)>& respond, VARIANT_BOOL* flag = nullptr) {
    // Messages still waiting from the opening are handled first, so respond finds the dialog
    // settled.
    RespondToDialog(kDialog, [&](HWND window) {
      PumpUntilIdle();
      respond(window);
    });
    // An error dialog opens inside the handling of the confirm button and blocks it. Closing it
    // from here is what lets the SendMessageW call in respond return.
    RespondToDialog(kErrorDialog, [&](HWND window) {
      ++errors_.shown;
      HWND list = GetDlgItem(window, kErrorList);
      for (int row = 0; row < ListView_GetItemCount(list); ++row) {
        char16_t code[64] = {};
        // Column 0 holds the error code as text, for example "C1000056".
        ListView_GetItemText(list, row, 0, code, 64);
        errors_.codes.push_back(Utf16ToUtf8(code));
      }
      EndDialog(window, IDOK);
    });
    // S_OK means the dialog was confirmed and S_FALSE that it was cancelled. The error record is
    // not cleared here, so it adds up over several runs in one test.
    const HRESULT hr = dialog->Show(reinterpret_cast<LONG_PTR>(owner_), flag);
    ClearModalResponders();
    return hr;
  }

  /// Shows a dialog on ws_ where respond sets the criteria, then presses "&Buscar"; answers
  /// the properties document and range the search call sent ("" when none was sent).
  struct Sent {
    // Remains E_FAIL when no dialog could be created, so a check for S_OK fails in that case too.
    HRESULT hr = E_FAIL;
    std::string properties, from, to;
    bool searched = false;
  };
  Sent Search(const std::function<void(HWND)>& set, IZSearchDialog* given = nullptr) {
    ComPtr<IZSearchDialog> dialog(given);
    // A dialog passed in keeps its settings and its previous result; otherwise a fresh one with
    // default settings is used.
    if (!dialog) dialog = NewDialog(ws_.Get());
    Sent sent;
    if (!dialog) return sent;
    // Requests from earlier runs and from setting up the dialog are dropped, so that a Search call
    // found below belongs to this run.
    server_.ClearCalls();
    sent.hr = Show(dialog.Get(), [&](HWND window) {
      set(window);
      // SendMessageW returns only after the search and any error dialog are over, so a changed
      // count means that the search failed. The dialog is then cancelled, because otherwise Show
      // would never return; the result becomes S_FALSE.
      const int errors_before = errors_.shown;
      SendMessageW(window, WM_COMMAND, IDOK, 0);
      // A failed search leaves the dialog open, after its error was shown.
      if (errors_.shown != errors_before) EndDialog(window, IDCANCEL);
    });
    // If there were several Search calls, the last one would be kept. With none, searched stays
    // false and the texts stay empty.
    for (const auto& call : server_.Calls()) {
      if (call.action != "Search") continue;
      sent.searched = true;
      sent.properties = call.Text("Properties");
      sent.from = call.Text("From");
      sent.to = call.Text("To");
    }
    return sent;
  }

  /// A workspace on the sample's project "proy.pedidos", a state that is no administration.
  ComPtr<IZWorkspace> ProjectWorkspace() {
    ComPtr<IZWorkspace> project;
    const Bstr state(Utf8ToUtf16(IdText(zelvo::kbserver::SampleId("proy.pedidos"))));
    // The project is passed as the state of the new workspace, which makes the dialog offer
    // changes instead of relations.
    EXPECT_HR(S_OK, knowledge_base_->CreateWorkspace(state.Get(), 0, nullptr, project.Out()));
    return project;
  }

  // Gives the text form of an identifier. The same form appears in the criteria sent, so tests can
  // look for it there, and comparing texts makes a mismatch readable.
  std::string IdText(const ZID& id) {
    Bstr text;
    EXPECT_HR(S_OK, ZIdToText(id, text.Out(), true));
    return Utf8(text.Get());
  }

  // Gathers the errors of every run in a test. A test that expects an exact count in a loop has to
  // reset it for each round.
  ErrorSeen errors_;
};

TEST_F(SearchDialogTest, SwitchesAndCaptionsTakeOnlyTheirNames) {
  ComPtr<IZSearchDialog> dialog = Create<IZSearchDialog>(CLSID_ZSearchDialog);
  ASSERT_TRUE(dialog);
  VARIANT_BOOL on = 0;
  // These are the switch names, not the visible titles. All are on at the start, even "State" and
  // "Relations", of which a given workspace shows only one.
  for (const char16_t* tab : {u"Search", u"Folder", u"Objects", u"Formats", u"State", u"Date", u"Relations"}) {
    SCOPED_TRACE(Utf16ToUtf8(tab));
    EXPECT_HR(S_OK, dialog->get_TabEnable(Bstr(tab).Get(), &on));
    EXPECT_EQ(VARIANT_TRUE, on);
  }
  // The rows run in order on one dialog. "Date" starts on, so the first row shows that it is
  // switched off by 1, and the second switches it on again; VARIANT_TRUE is -1, so 1 is a
  // different value.
  struct Case {
    const char16_t* name;  // null: a null BSTR
    VARIANT_BOOL put;
    HRESULT expected;
    VARIANT_BOOL after;
  } cases[] = {
      {u"Date", 1, S_OK, VARIANT_FALSE},  // only VARIANT_TRUE switches on
      {u"Date", VARIANT_TRUE, S_OK, VARIANT_TRUE},
      {u"Folder", VARIANT_FALSE, S_OK, VARIANT_FALSE},
      {u"search", VARIANT_FALSE, E_INVALIDARG, 0},  // names are case-sensitive
      {u"SEARCH", VARIANT_FALSE, E_INVALIDARG, 0},
      {u"Help", VARIANT_FALSE, E_INVALIDARG, 0},  // a button, not a tab
      {u"", VARIANT_FALSE, E_INVALIDARG, 0},
      {nullptr, VARIANT_FALSE, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? Utf16ToUtf8(c.name) : "<null>");
    Bstr name(c.name);
    EXPECT_HR(c.expected, dialog->put_TabEnable(name.Get(), c.put));
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that left it untouched could not
    // pass for a correct answer.
    VARIANT_BOOL value = 7;
    EXPECT_HR(c.expected, dialog->get_TabEnable(name.Get(), &value));
    if (c.expected == S_OK) {
      EXPECT_EQ(c.after, value);
    }
  }
  EXPECT_HR(E_POINTER, dialog->get_TabEnable(Bstr(u"Date").Get(), nullptr));

  // The one button switch and the two captions.
  EXPECT_HR(S_OK, dialog->get_ButtonShow(Bstr(u"Help").Get(), &on));
  EXPECT_EQ(VARIANT_TRUE, on);
  // As with the tabs, 1 is not VARIANT_TRUE and therefore hides the button.
  EXPECT_HR(S_OK, dialog->put_ButtonShow(Bstr(u"Help").Get(), 1));
  EXPECT_HR(S_OK, dialog->get_ButtonShow(Bstr(u"Help").Get(), &on));
  EXPECT_EQ(VARIANT_FALSE, on);
  EXPECT_HR(E_INVALIDARG, dialog->put_ButtonShow(Bstr(u"Ok").Get(), VARIANT_TRUE));
  EXPECT_HR(E_POINTER, dialog->get_ButtonShow(Bstr(u"Help").Get(), nullptr));
  for (const char16_t* button : {u"Ok", u"Cancel"}) {
    SCOPED_TRACE(Utf16ToUtf8(button));
    Bstr caption;
    EXPECT_HR(S_OK, dialog->get_ButtonCaption(Bstr(button).Get(), caption.Out()));
    // A caption that was never set reads as a null string and not as the text the button has by
    // default.
    EXPECT_EQ("<null>", Utf8(caption.Get()));
    EXPECT_HR(S_OK, dialog->put_ButtonCaption(Bstr(button).Get(), Bstr(u"Elegir").Get()));
    EXPECT_HR(S_OK, dialog->get_ButtonCaption(Bstr(button).Get(), caption.Out()));
    EXPECT_EQ("Elegir", Utf8(caption.Get()));
  }
  Bstr caption;
  // The sets of names differ: "Help" has a switch but no caption, while "Ok" has a caption but no
  // switch. The lower-case "ok" shows that case counts here too.
  EXPECT_HR(E_INVALIDARG, dialog->put_ButtonCaption(Bstr(u"Help").Get(), Bstr(u"x").Get()));
  EXPECT_HR(E_INVALIDARG, dialog->get_ButtonCaption(Bstr(u"ok").Get(), caption.Out()));

  // A null title is refused; the diagram is empty before any search.
  EXPECT_HR(E_INVALIDARG, dialog->put_DialogTitle(nullptr));
  ComPtr<IZDiagram> diagram;
  EXPECT_HR(S_OK, dialog->get_Diagram(diagram.Out()));
  EXPECT_FALSE(diagram);
}

TEST_F(SearchDialogTest, TabEnableAnswersThroughDispatchUnderItsNumber) {
  ComPtr<IZSearchDialog> dialog = Create<IZSearchDialog>(CLSID_ZSearchDialog);
  ASSERT_TRUE(dialog);
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, dialog->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid()));
  const char16_t* name = u"TabEnable";
  DISPID id = 0;
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id));
  // Callers that bind early store this number, so it has to stay the same.
  EXPECT_EQ(5, id);
  // put TabEnable("Formats") = False, then get it back.
  Variant value(false);
  Variant tab(u"Formats");
  // Automation passes arguments last first, so the new value precedes the tab name. The array
  // holds plain copies that share the string owned by tab, so tab must live until the call is over
  // and the copies must not be cleared.
  VARIANT put_args[] = {value, tab};
  DISPID put = DISPID_PROPERTYPUT;
  // Two arguments, one of them named: a property put has to mark its value with
  // DISPID_PROPERTYPUT, and the tab name remains positional.
  DISPPARAMS put_params{put_args, &put, 2, 1};
  EXPECT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put_params, nullptr, nullptr, nullptr));
  VARIANT_BOOL on = VARIANT_TRUE;
  // Read through the interface method, which shows that the dispatch call changed the same switch.
  EXPECT_HR(S_OK, dialog->get_TabEnable(Bstr(u"Formats").Get(), &on));
  EXPECT_EQ(VARIANT_FALSE, on);
  // A get has no new value, so the tab name is the only argument and none is named.
  DISPPARAMS get_params{&tab, nullptr, 1, 0};
  Variant result;
  EXPECT_HR(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &get_params, result.Out(), nullptr, nullptr));
  EXPECT_EQ(VT_BOOL, result.vt);
  EXPECT_EQ(VARIANT_FALSE, result.boolVal);
}

TEST_F(SearchDialogTest, ShowWithoutAWorkspaceFailsWithErrorInformation) {
  ComPtr<IZSearchDialog> dialog = Create<IZSearchDialog>(CLSID_ZSearchDialog);
  ASSERT_TRUE(dialog);
  VARIANT_BOOL flag = 7;
  EXPECT_HR(static_cast<HRESULT>(0xC0400004u), dialog->Show(reinterpret_cast<LONG_PTR>(owner_), &flag));
  // On this failure the flag is left as it was, unlike on cancelling, which sets it to
  // VARIANT_FALSE.
  EXPECT_EQ(7, flag);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be read only once.
  EXPECT_HR(S_OK, GetErrorInfo(0, info.Out()));
  EXPECT_TRUE(info);
}

TEST_F(SearchDialogTest, AnAdministrationStateOffersRelationsAndAProjectItsChanges) {
  ComPtr<IZWorkspace> project = ProjectWorkspace();
  ASSERT_TRUE(project);
  // The two lists differ only at index 4: "Relaciones" for an administration state, "Cambios" for
  // a project. That index is used below to open the tab that varies.
  struct Case {
    const char* what;
    IZWorkspace* workspace;
    std::vector<std::string> tabs;
  } cases[] = {
      {"administration", ws_.Get(), {"General", "Carpeta", "Objetos", "Formatos", "Relaciones", "Fecha"}},
      {"project", project.Get(), {"General", "Carpeta", "Objetos", "Formatos", "Cambios", "Fecha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZSearchDialog> dialog = NewDialog(c.workspace);
    ASSERT_TRUE(dialog);
    std::vector<std::string> tabs;
    std::vector<std::string> listed;
    EXPECT_HR(S_FALSE, Show(dialog.Get(), [&](HWND window) {
                tabs = Tabs(window);
                HWND page = SelectTab(window, c.tabs[4]);
                HWND list = GetDlgItem(page, kList);
                for (int row = 0; row < ListView_GetItemCount(list); ++row) {
                  char16_t text[256] = {};
                  ListView_GetItemText(list, row, 0, text, 256);
                  listed.push_back(Utf16ToUtf8(text));
                }
                EndDialog(window, IDCANCEL);
              }));
    EXPECT_EQ(c.tabs, tabs);
    // The rows depend on the data of the server, so the check is only that the list was filled.
    EXPECT_FALSE(listed.empty());
  }
}

TEST_F(SearchDialogTest, TitleCaptionsAndHelpSwitchReachTheDialog) {
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  // Everything is set before Show, and each value is read back from the open window.
  ASSERT_HR(S_OK, dialog->put_DialogTitle(Bstr(u"Elegir carpeta").Get()));
  ASSERT_HR(S_OK, dialog->put_ButtonCaption(Bstr(u"Ok").Get(), Bstr(u"Aceptar").Get()));
  ASSERT_HR(S_OK, dialog->put_ButtonCaption(Bstr(u"Cancel").Get(), Bstr(u"Cerrar").Get()));
  ASSERT_HR(S_OK, dialog->put_ButtonShow(Bstr(u"Help").Get(), VARIANT_FALSE));
  for (const char16_t* tab : {u"Search", u"Objects", u"Formats", u"Relations", u"State", u"Date"})
    ASSERT_HR(S_OK, dialog->put_TabEnable(Bstr(tab).Get(), VARIANT_FALSE));
  std::string title, ok, cancel;
  // Starts as true so that the check for a hidden button can pass only if the responder really
  // ran; flag starts at 7 for a similar reason.
  bool help_visible = true;
  std::vector<std::string> tabs;
  VARIANT_BOOL flag = 7;
  EXPECT_HR(S_FALSE, Show(
                         dialog.Get(),
                         [&](HWND window) {
                           title = ItemText(window, 0);
                           ok = ItemText(window, IDOK);
                           cancel = ItemText(window, IDCANCEL);
                           help_visible = IsWindowVisible(GetDlgItem(window, kHelpButton));
                           tabs = Tabs(window);
                           EndDialog(window, IDCANCEL);
                         },
                         &flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ("Elegir carpeta", title);
  EXPECT_EQ("Aceptar", ok);
  EXPECT_EQ("Cerrar", cancel);
  EXPECT_FALSE(help_visible);
  // Six switches are off, so only the folder tab is left. "State" is switched off as well,
  // although this workspace would not show its tab anyway.
  EXPECT_EQ(std::vector<std::string>{"Carpeta"}, tabs);
}

TEST_F(SearchDialogTest, HelpOpensTheProgramsHelpFileAtItsContext) {
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  ClearHelpRequests();
  // The replacement handler answers null and opens no help window; the request is recorded all the
  // same. The previous handler is put back right after the run, so later tests are not affected.
  HelpHandler previous = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
  EXPECT_HR(S_FALSE, Show(dialog.Get(), [&](HWND window) {
    SendMessageW(window, WM_COMMAND, kHelpButton, 0);
    EndDialog(window, IDCANCEL);
  }));
  SetHelpHandler(previous);
  const std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(HH_HELP_CONTEXT, requests[0].command);
  EXPECT_EQ(0x50008u, requests[0].data);
  const std::string file = Utf16ToUtf8(requests[0].file);
  // Only the end of the path is compared, so the folder may differ.
  EXPECT_TRUE(file.ends_with("/zcontrol_tests.chm")) << file;
}

// With "Search" off the dialog picks a folder: no search, no diagram, Folder filled.
TEST_F(SearchDialogTest, AsAFolderPickerItFillsFolderAndSearchesNothing) {
  // The rows show an order of precedence: an item clicked in the tree wins over the preset folder,
  // and the RootSearch object counts only when neither is given. The value ~0u means that no
  // object is seeded, since 0 is a real value: an object without attributes.
  struct Case {
    const char* what;
    const char* preset;  // null: none
    const char* select;  // the tree item clicked; null: none
    const char* expected;  // the key of the folder chosen; null: none
    ULONG root_search;     // the attributes of a "RootSearch" folder seeded under System; ~0: none
  } cases[] = {
      {"the preset folder", "carpeta.documentos", nullptr, "carpeta.documentos", ~0u},
      {"an item chosen in the tree", "carpeta.documentos", "Procesos", "carpeta.procesos", ~0u},
      {"nothing chosen, and no RootSearch object", nullptr, nullptr, nullptr, ~0u},
      {"nothing chosen: the RootSearch object", nullptr, nullptr, "busqueda.raiz", 0},
      {"a RootSearch object of the system is not used", nullptr, nullptr, nullptr, ZATTRIBUTES_SYSTEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reads the system objects afresh, on a workspace of its own.
    ComPtr<IZWorkspace> workspace;
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, workspace.Out()));
    if (c.root_search != ~0u) {
      ComPtr<IZSystemObjects> system_objects;
      ComPtr<IZObject> system;
      ASSERT_HR(S_OK, workspace->get_SystemObjects(system_objects.Out()));
      ASSERT_HR(S_OK, system_objects->GetObject(Bstr(u"System").Get(), VARIANT_FALSE, VARIANT_FALSE, system.Out()));
      ZID system_id{};
      ASSERT_HR(S_OK, system->GetId(ZMASK_ID, &system_id));
      // An existing folder record serves as a pattern, so the fields not overwritten below hold
      // values of a real folder. Identifier, parent, attributes and name are replaced, which makes
      // it a separate object under System.
      auto like = server_.Find(zelvo::kbserver::SampleId("carpeta.procesos"), zelvo::kbserver::kAdminStateId);
      ASSERT_TRUE(like);
      zelvo::kbserver::ObjectRecord record = *like;
      record.id = zelvo::kbserver::SampleId("busqueda.raiz");
      record.parent = system_id;
      record.attributes = c.root_search;
      record.SetUtf8(ZPart::kName, "RootSearch");
      // Seeded before the dialog is opened, because the dialog looks for the object when it has no
      // preset folder.
      server_.Seed(record);
    }
    ComPtr<IZSearchDialog> dialog = NewDialog(workspace.Get());
    ASSERT_TRUE(dialog);
    ASSERT_HR(S_OK, dialog->put_TabEnable(Bstr(u"Search").Get(), VARIANT_FALSE));
    if (c.preset) {
      ASSERT_HR(S_OK, dialog->putref_Folder(Object(c.preset).Get()));
    }
    bool selected_at_start = false;
    // The helper presses the confirm button as for a search; with the search tab off, the run must
    // end with S_OK and without any Search call.
    const Sent sent = Search(
        [&](HWND window) {
          HWND page = SelectTab(window, "Carpeta");
          HWND tree = GetDlgItem(page, kTree);
          // Read before the click below, so it shows the selection the dialog made on its own.
          selected_at_start = TreeView_GetSelection(tree) != nullptr;
          if (c.select) {
            HTREEITEM item = FindTreeItem(tree, c.select);
            // A fatal assertion inside a lambda leaves only the lambda, so the helper still
            // presses the button and the dialog still closes.
            ASSERT_TRUE(item);
            TreeView_SelectItem(tree, item);
          }
        },
        dialog.Get());
    EXPECT_HR(S_OK, sent.hr);
    EXPECT_FALSE(sent.searched);
    // The folder preset, else the RootSearch object, is selected when the tree is filled.
    EXPECT_EQ(c.preset != nullptr || c.root_search == 0, selected_at_start);
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, dialog->get_Diagram(diagram.Out()));
    EXPECT_FALSE(diagram);
    ComPtr<IZObject> folder;
    EXPECT_HR(S_OK, dialog->get_Folder(folder.Out()));
    // Confirming without a folder is not an error: the run gives S_OK and the folder property
    // stays null.
    if (!c.expected) {
      EXPECT_FALSE(folder);
      continue;
    }
    ASSERT_TRUE(folder);
    ZID id{};
    folder->GetId(ZMASK_ID, &id);
    EXPECT_EQ(IdText(zelvo::kbserver::SampleId(c.expected)), IdText(id));
  }
}

// A preset folder never shown in the tree is taken from the cache as it is.
TEST_F(SearchDialogTest, APresetFolderIsSearchedInWithoutOpeningItsTab) {
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  ASSERT_HR(S_OK, dialog->putref_Folder(Object("carpeta.estructura").Get()));
  // The text goes to the page shown on opening, and the folder tab is never selected, so its tree
  // has no part in this search.
  const Sent sent = Search([](HWND window) { SetText(ShownPage(window), kText, u"gerente"); }, dialog.Get());
  EXPECT_HR(S_OK, sent.hr);
  // The identifier in the criteria shows that the preset restricted the search and was not just
  // kept as a property.
  EXPECT_NE(std::string::npos, sent.properties.find(IdText(zelvo::kbserver::SampleId("carpeta.estructura"))))
      << sent.properties;
  ComPtr<IZObject> folder;
  EXPECT_HR(S_OK, dialog->get_Folder(folder.Out()));
  EXPECT_TRUE(folder);
  ComPtr<IZDiagram> diagram;
  EXPECT_HR(S_OK, dialog->get_Diagram(diagram.Out()));
  ASSERT_TRUE(diagram);
  // The result is not just any diagram: it must also answer the search diagram interface.
  ComPtr<IZDgmSearch> search_diagram;
  EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IZDgmSearch>(), search_diagram.OutVoid()));
}

TEST_F(SearchDialogTest, TheLimitAsksForItsRowsAndTheTextForItsWords) {
  // The range is zero-based and includes its last row, so a limit of n is sent as 0 to n - 1: 10
  // gives "9" and 1 gives "0". No limit is sent as "-1", and so are a count of 0 and one too large
  // for 32 bits, such as 99999999999.
  struct Case {
    const char* what;
    const char16_t* text;
    const char16_t* limit;  // null: the limit left unticked
    bool phrase;
    std::string to;
    const char* sent;      // in the properties; null: no word criterion at all
  } cases[] = {
      {"limit 10", u"pedido", u"10", false, "9", "AllWords"},
      {"no limit", u"pedido", nullptr, false, "-1", "AllWords"},
      {"limit 0 counts as none", u"pedido", u"0", false, "-1", "AllWords"},
      {"a limit past 32 bits counts as none", u"pedido", u"99999999999", false, "-1", "AllWords"},
      {"limit 1", u"pedido", u"1", false, "0", "AllWords"},
      {"an exact phrase", u"Gestión de Pedidos", nullptr, true, "-1", "ExactPhrase"},
      {"an empty text", u"", nullptr, false, "-1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent sent = Search([&](HWND window) {
      HWND page = ShownPage(window);
      SetText(page, kText, c.text);
      if (c.phrase) Click(page, kPhrase);
      if (c.limit) {
        // The count box is checked to be enabled once the limit is ticked, and only then is the
        // number entered.
        Click(page, kLimit);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kLimitCount)));
        SetText(page, kLimitCount, c.limit);
      }
    });
    EXPECT_HR(S_OK, sent.hr);
    ASSERT_TRUE(sent.searched);
    EXPECT_EQ("0", sent.from);
    EXPECT_EQ(c.to, sent.to);
    for (const char* criterion : {"AllWords", "AnyWords", "ExactPhrase"}) {
      // Exactly one of the three criteria may appear, the one the row names; for an empty text all
      // three must be missing.
      const bool expected = c.sent && std::string(c.sent) == criterion;
      EXPECT_EQ(expected, sent.properties.find(criterion) != std::string::npos) << criterion << ": " << sent.properties;
    }
    // The ticked fields go with the words, and only then.
    EXPECT_EQ(c.sent != nullptr, sent.properties.find("Keywords") != std::string::npos) << sent.properties;
  }
}

TEST_F(SearchDialogTest, TheObjectsPageSendsConcreteClassesAndRefusesNone) {
  // At its defaults: the root ".object" checked with its children, the abstract root left out.
  Sent sent = Search([](HWND) {});
  EXPECT_HR(S_OK, sent.hr);
  // ".fld" is one of the concrete classes below the root, so finding it while ".object" is missing
  // shows that the root was replaced by its descendants.
  EXPECT_NE(std::string::npos, sent.properties.find(".fld")) << sent.properties;
  EXPECT_EQ(std::string::npos, sent.properties.find(".object")) << sent.properties;

  // Nothing checked: the error is shown and nothing is searched.
  sent = Search([](HWND window) {
    HWND page = SelectTab(window, "Objetos");
    HWND tree = GetDlgItem(page, kTree);
    TreeView_SetCheckState(tree, TreeView_GetRoot(tree), FALSE);
  });
  // The helper cancels the dialog after the error, so the outcome is S_FALSE and not an error
  // code.
  EXPECT_HR(S_FALSE, sent.hr);
  EXPECT_FALSE(sent.searched);
  // Counts from the start of the test, so it also confirms that the first search showed no error.
  EXPECT_EQ(1, errors_.shown);
  EXPECT_NE(errors_.codes.end(), std::find(errors_.codes.begin(), errors_.codes.end(), "C100001B"));

  // One class checked without its children: only that class.
  sent = Search([](HWND window) {
    HWND page = SelectTab(window, "Objetos");
    HWND tree = GetDlgItem(page, kTree);
    // The root is unchecked while the children box still has its default setting, the state in
    // which the step above left nothing checked. Only then is the box cleared, so that the folder
    // class is added alone.
    TreeView_SetCheckState(tree, TreeView_GetRoot(tree), FALSE);
    Click(page, kChildren);
    HTREEITEM folder = FindTreeItem(tree, "Carpeta");
    ASSERT_TRUE(folder);
    TreeView_SetCheckState(tree, folder, TRUE);
  });
  EXPECT_HR(S_OK, sent.hr);
  // The closing quote right after ".fld" matters: it shows that the value holds this one class and
  // no list.
  EXPECT_NE(std::string::npos, sent.properties.find("name=\"Class\" value=\".fld\"")) << sent.properties;
}

TEST_F(SearchDialogTest, CheckedRelationsAndStatesBecomeConditions) {
  ComPtr<IZWorkspace> project = ProjectWorkspace();
  ASSERT_TRUE(project);
  struct Case {
    const char* what;
    IZWorkspace* workspace;
    const char* tab;
    std::vector<std::string> expected;  // in the filter sent
  } cases[] = {
      {"relations", ws_.Get(), "Relaciones", {"Filter", "Class", "Id"}},
      {"state", project.Get(), "Cambios", {"Filter", "State"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same dialog is used for both runs of a row: the first only visits the tab and the second
    // ticks a row, so the filter can come only from the tick.
    ComPtr<IZSearchDialog> dialog = NewDialog(c.workspace);
    ASSERT_TRUE(dialog);
    // Left unticked, the page adds nothing.
    Sent sent = Search([&](HWND window) { SelectTab(window, c.tab); }, dialog.Get());
    EXPECT_HR(S_OK, sent.hr);
    EXPECT_EQ(std::string::npos, sent.properties.find("Filter")) << sent.properties;
    sent = Search(
        [&](HWND window) {
          HWND page = SelectTab(window, c.tab);
          // The first row is ticked, whichever it is, so only the kind of condition is checked
          // below and not its value.
          ListView_SetCheckState(GetDlgItem(page, kList), 0, TRUE);
        },
        dialog.Get());
    EXPECT_HR(S_OK, sent.hr);
    for (const std::string& expected : c.expected)
      EXPECT_NE(std::string::npos, sent.properties.find(expected)) << expected << ": " << sent.properties;
  }
}

// Builds the day-first form the search sends: 5 March 2024 at midnight becomes "05/03/2024
// 00:00:00".
std::string DateText(const SYSTEMTIME& time) {
  char text[48];  // room for any WORD in each field
  std::snprintf(text, sizeof(text), "%02u/%02u/%04u %02u:%02u:%02u", time.wDay, time.wMonth, time.wYear, time.wHour,
                time.wMinute, time.wSecond);
  return text;
}

/// Today less days, at hour:minute:second, as the search sends dates.
std::string DaysBack(int days, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  now.wHour = 23, now.wMinute = 59, now.wSecond = 59, now.wMilliseconds = 0;
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  // A DATE counts days and keeps the time as a fraction, so subtracting 3 goes back three calendar
  // days, across month and year ends too.
  date -= days;
  SYSTEMTIME back{};
  VariantTimeToSystemTime(date, &back);
  // The requested time is written over the converted one, so only the date comes from the
  // arithmetic and rounding of the fraction cannot show up in the text.
  back.wHour = hour, back.wMinute = minute, back.wSecond = second;
  return DateText(back);
}

struct Day {
  WORD year, month, day;
};

TEST_F(SearchDialogTest, TheDatePageSendsOneFieldsRange) {
  // The entry selects the date field by its position in the list. A count back from today gives
  // both bounds the time 23:59:59, and a month counts as 30 days, so 2 months begin 60 days back.
  // The two validity entries use the same pair of names, with the bounds exchanged for "without
  // validity".
  struct Case {
    const char* what;
    int entry;
    int how;  // kBetween, kLastDays or kLastMonths
    Day from, to;
    const char16_t* count;
    std::vector<std::string> expected;  // in the properties
  } cases[] = {
      {"between equal dates covers the day", 0, kBetween, {2024, 3, 5}, {2024, 3, 5}, nullptr,
       {"FromCreateDate", "05/03/2024 00:00:00", "ToCreateDate", "05/03/2024 23:59:59"}},
      {"days back", 1, kLastDays, {}, {}, u"3",
       {"FromUpdateDate", DaysBack(3, 23, 59, 59), "ToUpdateDate", DaysBack(0, 23, 59, 59)}},
      {"months back", 2, kLastMonths, {}, {}, u"2",
       {"FromDeleteDate", DaysBack(60, 23, 59, 59), "ToDeleteDate", DaysBack(0, 23, 59, 59)}},
      {"with validity", 3, kBetween, {2024, 1, 1}, {2024, 2, 1}, nullptr,
       {"FromBeginDate", "01/01/2024 00:00:00", "ToEndDate", "01/02/2024 23:59:59"}},
      {"without validity swaps the bounds", 4, kBetween, {2024, 1, 1}, {2024, 2, 1}, nullptr,
       {"FromBeginDate", "01/02/2024 23:59:59", "ToEndDate", "01/01/2024 00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool picker_enabled = false;
    const Sent sent = Search([&](HWND window) {
      HWND page = SelectTab(window, "Fecha");
      Click(page, kDateSome);
      // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand on the
      // next line. Without it the page would not react to the new entry.
      SendMessageW(GetDlgItem(page, kDateField), CB_SETCURSEL, c.entry, 0);
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(kDateField, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(GetDlgItem(page, kDateField)));
      Click(page, c.how);
      picker_enabled = IsWindowEnabled(GetDlgItem(page, kFrom));
      if (c.how == kBetween) {
        // Both pickers receive midnight, so the 23:59:59 of the upper bound is added by the page.
        // That is why two equal dates cover a whole day.
        SetPickerDate(page, kFrom, c.from.year, c.from.month, c.from.day);
        SetPickerDate(page, kTo, c.to.year, c.to.month, c.to.day);
      } else {
        SetText(page, c.how == kLastDays ? kDays : kMonths, c.count);
      }
    });
    EXPECT_HR(S_OK, sent.hr);
    // The pickers are available only for a range between two dates; the counts back from today use
    // their own fields.
    EXPECT_EQ(c.how == kBetween, picker_enabled);
    for (const std::string& expected : c.expected)
      EXPECT_NE(std::string::npos, sent.properties.find(expected)) << expected << ": " << sent.properties;
  }
}

TEST_F(SearchDialogTest, TheDatePagesControlsFollowItsChoices) {
  // The order of these fields must match both the list built in look and the rows of the expected
  // table, since both are filled by position.
  struct Seen {
    bool list, between, last_days, last_months, from, days, months;
  };
  std::vector<Seen> seen;
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  EXPECT_HR(S_FALSE, Show(dialog.Get(), [&](HWND window) {
    HWND page = SelectTab(window, "Fecha");
    auto look = [&] {
      auto on = [&](int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; };
      seen.push_back({on(kDateField), on(kBetween), on(kLastDays), on(kLastMonths), on(kFrom), on(kDays), on(kMonths)});
    };
    look();  // every object: all off
    Click(page, kDateSome);
    look();  // between two dates
    // Choosing the last days turns the pickers off and the days field on.
    Click(page, kLastDays);
    look();
    // Entry 3 is chosen while the last days are selected. That choice is not offered for a
    // validity entry, so the page goes back to the range: the pickers are on again and the days
    // field is off.
    SendMessageW(GetDlgItem(page, kDateField), CB_SETCURSEL, 3, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kDateField, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, kDateField)));
    look();  // a validity entry: only a range of dates
    EndDialog(window, IDCANCEL);
  }));
  // Fatal, because the loop below uses the index of one list in the other.
  ASSERT_EQ(4u, seen.size());
  const Seen expected[] = {
      {false, false, false, false, false, false, false},
      {true, true, true, true, true, false, false},
      {true, true, true, true, false, true, false},
      {true, true, false, false, true, false, false},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    const Seen& s = seen[i];
    const Seen& e = expected[i];
    EXPECT_EQ(e.list, s.list);
    EXPECT_EQ(e.between, s.between);
    EXPECT_EQ(e.last_days, s.last_days);
    EXPECT_EQ(e.last_months, s.last_months);
    EXPECT_EQ(e.from, s.from);
    EXPECT_EQ(e.days, s.days);
    EXPECT_EQ(e.months, s.months);
  }
}

TEST_F(SearchDialogTest, FailuresAreShownWithTheDialogStillOpen) {
  struct Case {
    const char* what;
    // The server is a parameter because the table's functions capture nothing; one row acts on the
    // page and the other on the server.
    std::function<void(zelvo::kbserver::KbServer&, HWND)> set;
    const char* code;
  } cases[] = {
      {"an inverted date range",
       [](zelvo::kbserver::KbServer&, HWND window) {
         HWND page = SelectTab(window, "Fecha");
         Click(page, kDateSome);
         // No click on the range choice is needed, since it is in force once a date is asked for.
         // The first date, 2 May, lies one day after the second.
         SetPickerDate(page, kFrom, 2024, 5, 2);
         SetPickerDate(page, kTo, 2024, 5, 1);
       },
       "C1000056"},
      {"the server failing the search",
       [](zelvo::kbserver::KbServer& server, HWND) {
         // The fault is tied to the Search action, so it is meant for the search and not for the
         // other requests the dialog makes.
         server.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Search"));
       },
       "C1000042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row expects exactly one error, so the count of the previous row is cleared.
    errors_ = {};
    ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
    ASSERT_TRUE(dialog);
    bool open_after = false;
    EXPECT_HR(S_FALSE, Show(dialog.Get(), [&](HWND window) {
      c.set(server_, window);
      SendMessageW(window, WM_COMMAND, IDOK, 0);
      // SendMessageW has returned, so the error dialog is already closed and only the state of the
      // search dialog is examined. It is still open and has to be ended by hand.
      open_after = IsWindow(window) && IsWindowVisible(window);
      EndDialog(window, IDCANCEL);
    }));
    // A fault that was not used up would otherwise reach the next row.
    server_.ClearFaults();
    EXPECT_TRUE(open_after);
    EXPECT_EQ(1, errors_.shown);
    EXPECT_NE(errors_.codes.end(), std::find(errors_.codes.begin(), errors_.codes.end(), c.code));
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, dialog->get_Diagram(diagram.Out()));
    EXPECT_FALSE(diagram);
  }
}

// Each search replaces the previous result; its diagram holds what the search found.
TEST_F(SearchDialogTest, EachSearchReplacesTheResultDiagram) {
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  // Holding the first diagram while the second is made keeps its address in use, so different
  // pointers prove that a new object was created.
  ComPtr<IZDiagram> first, second;
  Sent sent = Search([](HWND window) { SetText(ShownPage(window), kText, u"gerente"); }, dialog.Get());
  EXPECT_HR(S_OK, sent.hr);
  ASSERT_HR(S_OK, dialog->get_Diagram(first.Out()));
  ASSERT_TRUE(first);
  ComPtr<IZDgmObject> root;
  EXPECT_HR(S_OK, first->get_Root(root.Out()));
  // The dialog is shown a second time with its earlier result still in place, which is the
  // situation being checked.
  sent = Search([](HWND window) { SetText(ShownPage(window), kText, u"pedido"); }, dialog.Get());
  EXPECT_HR(S_OK, sent.hr);
  ASSERT_HR(S_OK, dialog->get_Diagram(second.Out()));
  EXPECT_TRUE(second);
  EXPECT_NE(first.Get(), second.Get());
}

TEST_F(SearchDialogTest, PicturesOfEachTab) {
  ComPtr<IZSearchDialog> dialog = NewDialog(ws_.Get());
  ASSERT_TRUE(dialog);
  // Paths are collected instead of stopping at the first failure, so every tab is attempted. What
  // the pictures show is not compared.
  std::vector<std::string> failed;
  EXPECT_HR(S_FALSE, Show(dialog.Get(), [&](HWND window) {
    const std::vector<std::string> tabs = Tabs(window);
    for (size_t i = 0; i < tabs.size(); ++i) {
      SelectTab(window, tabs[i]);
      PumpUntilIdle();
      // The file name uses the position of the tab and not its title, so a changed title does not
      // change the name.
      const std::string path = UiTestOutputDir() + "/search_tab" + std::to_string(i) + ".png";
      if (!SaveWindowScreenPng(window, path.c_str())) failed.push_back(path);
    }
    EndDialog(window, IDCANCEL);
  }));
  EXPECT_TRUE(failed.empty());
}

}  // namespace
}  // namespace zcontrol_test
