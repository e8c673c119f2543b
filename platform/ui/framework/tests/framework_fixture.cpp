/*
 * Builds the small MDI program that the framework's tests drive, and the log they read. SetUp
 * compiles the resource text and installs it for a made-up module handle, then clears the profile
 * and the shared state; after that a Desk can load its menus, bars and titles from it. A command
 * enters at the main frame and is offered to the view, document, template, child frame, main frame
 * and application in turn, and the first level whose map covers the id adds an entry to the shared
 * log. Update handlers log with a prefix, which lets Commands() leave them out. TearDown drains
 * the message queue before it empties the resources.
 */
#include "platform/ui/framework/tests/framework_fixture.h"

#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/resources.h"

namespace zelvo::ui::framework_testing {
namespace {

// F5 is in both accelerator tables with different commands, 210 in table 128 and 211 in table 129,
// so the logged command tells which table translated the key. Id 999 has no entry in the message
// maps here. Button positions matter as well: OnCreate changes button 0 of toolbar 116 and button
// 2 of toolbar 300 by index.
constexpr char kSource[] = R"(
string 57344 "Prueba"
string 61699 "Guardar los cambios de %1?"
string 61704 "Escriba un numero entero."
string 128 "Prueba"
string 129 "\nDocumento"
string 59137 "MAY"
string 59138 "NUM"
string 502 "Objetos: 0000"
string 1002 "Nivel dos del programa\nNivel dos"
string 1005 "Solo un texto"
string 57345 "Listo"
menu 128
  popup "&Archivo"
    item 57601 "&Abrir..."
    item 57616 "Archivo reciente"
    separator
    item 57665 "&Salir"
  end
  popup "&Ver"
    item 212 "&Desactivado"
    item 1004 "&Nivel cuatro"
    item 1005 "N&ivel cinco"
    item 999 "&Sin manejador"
  end
  popup "&Oculto" grayed
    item 1003 "&Nada"
  end
  item 1002 "Ay&uda"
  popup "&Herramientas"
    item 1001 "&Uno"
    popup "&Mas"
      item 1000 "&Cero"
    end
  end
end
menu 129
  popup "&Archivo"
    item 57601 "&Abrir..."
    item 1001 "Nivel 1"
    item 1004 "Nivel 4"
    item 212 "Desactivado"
    item 999 "Sin manejador"
  end
end
accelerators 128
  key "O" 57601 virtkey control
  key VK_F5 210 virtkey
  key VK_F6 212 virtkey
end
accelerators 129
  key VK_F5 211 virtkey
end
toolbar 116 16 15
  button 1000
  button 1002
  separator
  button 1005
  button 999
end
toolbar 300 16 15
  button 201
  button 202
  button 203
end
dialog 554 0 0 200 90 "Direccion"
  control 1000 Edit "" 7 7 180 14 WS_TABSTOP | ES_AUTOHSCROLL
  control 1001 Edit "" 7 25 60 14 WS_TABSTOP
  control 1002 Button "Casilla" 7 45 60 14 BS_AUTOCHECKBOX | WS_TABSTOP
  control 1 Button "Aceptar" 7 66 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
  control 2 Button "Cancelar" 64 66 50 14 WS_TABSTOP
end
)";

std::string Entry(const char* level, UINT id) {
  return std::string(level) + ":" + std::to_string(id);
}

void LogUpdate(const char* level, CCmdUI* cmd_ui) {
  // Commands() filters on this exact prefix, so the two must change together.
  HandlerLog().push_back(std::string("update:") + Entry(level, cmd_ui->m_nID));
  // Odd commands are checked, so a test sees the handler's answer on the item.
  cmd_ui->Enable(TRUE);
  // Id 1001 gives 1 and is checked; id 1004 gives 0 and is unchecked.
  cmd_ui->SetCheck(cmd_ui->m_nID % 2);
}

}  // namespace

// The names stand in the order of enum Level. A level added before kLevels needs a name here too,
// or the range check would let an index past the end of the array. Values outside the range give
// "?".
const char* LevelName(int level) {
  static const char* const kNames[] = {"view", "document", "template", "child", "main", "app"};
  return level >= 0 && level < kLevels ? kNames[level] : "?";
}

// One log for the whole process, returned by reference so that handlers append and tests clear the
// same vector. It outlives each test, hence the clear in SetUp.
std::vector<std::string>& HandlerLog() {
  static std::vector<std::string> log;
  return log;
}

std::vector<std::string> Commands() {
  std::vector<std::string> out;
  // rfind with position 0 matches the prefix at the start of the entry and nowhere else.
  // "update:main:1004" is dropped, while "main:1004" and the views' "activate:" entries stay.
  for (const std::string& entry : HandlerLog())
    if (entry.rfind("update:", 0) != 0) out.push_back(entry);
  return out;
}

// Peeks without removing, so that PumpMessage fetches the message itself. A WM_QUIT is seen before
// it is pumped and stays in the queue, where a test can still look for it. The bound ends the loop
// even if handling a message keeps posting another.
void PumpWaiting(CWinApp& app) {
  MSG msg{};
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) {
    if (msg.message == WM_QUIT) break;
    app.PumpMessage();
  }
}

void FrameworkTest::SetUp() {
  module_ = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x3100));
  std::vector<BYTE> file;
  std::string error;
  // A fatal failure here skips the test body, but TearDown still runs.
  ASSERT_TRUE(CompileResourceSource(kSource, &file, &error)) << error;
  ASSERT_TRUE(SetModuleResources(module_, file));
  AfxSetResourceHandle(module_);
  // Settings and recent files written by an earlier test must not show up in this one.
  RegDeleteTree(HKEY_CURRENT_USER, u"Software\\ZELVO");
  HandlerLog().clear();
  // Both are static members, so values set by an earlier test would otherwise carry over.
  TestDocument::saves = 0;
  TestDocument::save_fails = false;
}

void FrameworkTest::TearDown() {
  // Responders may hold references to locals of the test that has ended, so they go before Drain
  // dispatches anything that could call them. The resources go last, since a drained message may
  // still need them.
  ClearModalResponders();
  Drain();
  SetModuleResources(module_, {});
}

void FrameworkTest::Drain() {
  MSG msg{};
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    // PM_REMOVE has already taken the quit message out. Going on, where PumpWaiting stops, also
    // clears whatever waits behind it.
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// ---------------------------------------------------------------------------------------------
// The levels.

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kApp, &TestApp::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kApp, &TestApp::OnUpdateLevel)
END_MESSAGE_MAP()

BOOL TestApp::OnIdle(LONG count) {
  // The count is 0 on the first call after messages were handled, so this counts idle passes and
  // not calls.
  if (count == 0) ++idle_passes;
  return CWinApp::OnIdle(count);
}
// The application's map covers 1000 to 1005. With a child open, the levels before it take 1000 to
// 1004, which leaves 1005 to it; without a child the main frame still takes 1000 to 1004.
void TestApp::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("app", id));
}
void TestApp::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("app", cmd_ui);
}

// The combo box is a child of the bar, so its notifications arrive here first. This map takes the
// drop-down; the selection change has its entry in the main frame's map.
BEGIN_MESSAGE_MAP(TestStateBar, CToolBar)
ON_CONTROL(7 /* CBN_DROPDOWN */, kComboId, &TestStateBar::OnComboDropDown)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TestMainFrame, CMDIFrameWnd)
ON_CONTROL(1 /* CBN_SELCHANGE */, kComboId, &TestMainFrame::OnComboChange)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kMain, &TestMainFrame::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kMain, &TestMainFrame::OnUpdateLevel)
ON_COMMAND(kRefresh, &TestMainFrame::OnRefresh)
ON_COMMAND(kDisabledCommand, &TestMainFrame::OnDisabled)
ON_UPDATE_COMMAND_UI(kDisabledCommand, &TestMainFrame::OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(kPaneObjects, &TestMainFrame::OnUpdateObjects)
ON_NOTIFY(TBN_DROPDOWN, kSecondToolbar, &TestMainFrame::OnToolbarDropDown)
ON_COMMAND_EX(kToolbarResource, &TestMainFrame::OnBarCheck)
ON_UPDATE_COMMAND_UI(kToolbarResource, &TestMainFrame::OnUpdateControlBarMenu)
ON_COMMAND_EX(kSecondToolbar, &TestMainFrame::OnBarCheck)
ON_UPDATE_COMMAND_UI(kSecondToolbar, &TestMainFrame::OnUpdateControlBarMenu)
END_MESSAGE_MAP()

int TestMainFrame::OnCreate(CREATESTRUCTW* create) {
  // The base call has to succeed before bars can be attached. Returning -1 from here makes the
  // creation of the window fail.
  if (CMDIFrameWnd::OnCreate(create) == -1) return -1;
  // Without bars, combo stays null and the bar members have no windows.
  if (!with_bars) return 0;
  EnableDocking(CBRS_ALIGN_ANY);
  // Each indicator id also names a string resource: 502, 59137 and 59138 are in the string table
  // above. The count passed to SetIndicators must match this array.
  static const UINT kIndicators[] = {ID_SEPARATOR, kPaneObjects, ID_INDICATOR_CAPS, ID_INDICATOR_NUM};
  if (!status_bar.Create(this) || !status_bar.SetIndicators(kIndicators, 4)) return -1;
  // The bar's window id equals its toolbar resource id, and the message map uses the same id as
  // the command that shows or hides the bar.
  if (!main_bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS,
                         kToolbarResource) ||
      !main_bar.LoadToolBar(kToolbarResource))
    return -1;
  main_bar.SetWindowText(u"Principal");
  main_bar.EnableDocking(CBRS_ALIGN_ANY);
  if (!second_bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, kSecondToolbar) ||
      !second_bar.LoadToolBar(kSecondToolbar))
    return -1;
  second_bar.SetWindowText(u"Diagramas");
  second_bar.EnableDocking(CBRS_ALIGN_ANY);
  // The first button becomes a separator that holds a combo box; the last drops down a menu.
  main_bar.SetButtonInfo(0, kComboId, TBBS_SEPARATOR, 120);
  // Read after the separator was widened to 120, so the combo box gets the widened place.
  RECT place{};
  main_bar.GetItemRect(0, &place);
  // The height of 120 includes the dropped list, not just the closed box. The id travels in the
  // menu parameter, as for any child window.
  combo = CreateWindowExW(0, u"ComboBox", nullptr, WS_CHILD | WS_VISIBLE | 0x0003 /* CBS_DROPDOWNLIST */,
                          place.left, place.top, place.right - place.left, 120, main_bar.m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(kComboId)), nullptr, nullptr);
  // Index 2 is button 203, whose arrow sends the TBN_DROPDOWN that OnToolbarDropDown logs.
  second_bar.SetButtonStyle(2, TBBS_DROPDOWN);
  // The second bar is placed relative to the main bar, so the main bar must be docked first.
  DockControlBar(&main_bar, CBRS_ALIGN_TOP);
  DockControlBarBeside(&second_bar, &main_bar);
  return 0;
}

void TestMainFrame::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("main", id));
}
void TestMainFrame::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("main", cmd_ui);
}
// iItem holds the command id of the button, not its index, so the entry reads "main:dropdown:203".
void TestMainFrame::OnToolbarDropDown(NMHDR* header, LRESULT* result) {
  ++drop_downs;
  HandlerLog().push_back("main:dropdown:" + std::to_string(reinterpret_cast<NMTOOLBARW*>(header)->iItem));
  *result = TBDDRET_DEFAULT;
}

// The template creates frames, documents and views from their runtime classes, which needs this
// macro. TestTemplate is made with new and does without it.
IMPLEMENT_DYNCREATE(TestChildFrame)
BEGIN_MESSAGE_MAP(TestChildFrame, CMDIChildWnd)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kChild, &TestChildFrame::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kChild, &TestChildFrame::OnUpdateLevel)
ON_COMMAND(kChildRefresh, &TestChildFrame::OnChildRefresh)
END_MESSAGE_MAP()
void TestChildFrame::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("child", id));
}
void TestChildFrame::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("child", cmd_ui);
}

// Static, so a test can set the failure before a document exists and read the count after it is
// deleted.
int TestDocument::saves = 0;
bool TestDocument::save_fails = false;
IMPLEMENT_DYNCREATE(TestDocument)
BEGIN_MESSAGE_MAP(TestDocument, CDocument)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kDocument, &TestDocument::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kDocument, &TestDocument::OnUpdateLevel)
END_MESSAGE_MAP()
BOOL TestDocument::OnSaveDocument(const char16_t* path) {
  // Counts attempts: a save that is made to fail still adds one.
  ++saves;
  if (save_fails) return FALSE;
  return CDocument::OnSaveDocument(path);
}
// The path is copied into a string, so it must not be null.
BOOL TestDocument::OnOpenDocument(const char16_t* path) {
  // Paths containing "missing" cannot be opened.
  std::u16string text = path;
  if (text.find(u"missing") != std::u16string::npos) return FALSE;
  return CDocument::OnOpenDocument(path);
}
void TestDocument::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("document", id));
}
void TestDocument::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("document", cmd_ui);
}

IMPLEMENT_DYNCREATE(TestView)
BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kView, &TestView::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kView, &TestView::OnUpdateLevel)
END_MESSAGE_MAP()
void TestView::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("view", id));
}
void TestView::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("view", cmd_ui);
}
void TestView::OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) {
  (void)activate_view;
  (void)deactivate_view;
  // Switching from the first document to the second logs "deactivate:Documento1" and then
  // "activate:Documento2". Without a document the title part is empty.
  HandlerLog().push_back(std::string(activate ? "activate:" : "deactivate:") + Utf16ToUtf8(GetDocument() ? GetDocument()->GetTitle() : u""));
}
void TestView::OnDraw(HDC dc) {
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  std::u16string title = GetDocument() ? GetDocument()->GetTitle() : u"";
  ExtTextOutW(dc, 8, 8, 0, nullptr, title.c_str(), static_cast<UINT>(title.size()), nullptr);
}

BEGIN_MESSAGE_MAP(TestTemplate, CMultiDocTemplate)
ON_COMMAND_RANGE(kLevelBase, kLevelBase + kTemplate, &TestTemplate::OnLevel)
ON_UPDATE_COMMAND_UI_RANGE(kLevelBase, kLevelBase + kTemplate, &TestTemplate::OnUpdateLevel)
END_MESSAGE_MAP()
void TestTemplate::OnLevel(UINT id) {
  HandlerLog().push_back(Entry("template", id));
}
void TestTemplate::OnUpdateLevel(CCmdUI* cmd_ui) {
  LogUpdate("template", cmd_ui);
}

// ---------------------------------------------------------------------------------------------
// The program.

Desk::Desk(bool with_bars) {
  // The key must be set before the profile settings are loaded, because it decides where they are
  // read from.
  app.SetRegistryKey(u"ZELVO");
  app.LoadStdProfileSettings(4);
  // The frame deletes itself when its window is destroyed, so nothing here calls delete.
  main = new TestMainFrame;
  // LoadFrame runs OnCreate, which reads this flag, so it has to be set before.
  main->with_bars = with_bars;
  // A constructor cannot use the fatal assertions, so a failure is recorded and construction goes
  // on.
  EXPECT_TRUE(main->LoadFrame(kMainResource));
  app.m_pMainWnd = main;
  doc_template = new TestTemplate(kDocResource, RUNTIME_CLASS(TestDocument), RUNTIME_CLASS(TestChildFrame),
                                  RUNTIME_CLASS(TestView));
  // The application owns the template from here on.
  app.AddDocTemplate(doc_template);
  main->ShowWindow(SW_SHOW);
  main->RecalcLayout();
}

Desk::~Desk() {
  // Null once a test has closed the main frame itself. The main member is not cleared then, so the
  // application's pointer is the one to test.
  if (app.m_pMainWnd) {
    app.CloseAllDocuments(TRUE);
    app.m_pMainWnd->DestroyWindow();
  }
}

CDocument* Desk::NewDocument() {
  // A null path asks for a new untitled document; its title comes from string 129 and a number, as
  // in "Documento1".
  return doc_template->OpenDocumentFile(nullptr);
}

TestChildFrame* Desk::ActiveChild() const {
  // The cast gives null when no child is open, and also when the active child is of another frame
  // class.
  return dynamic_cast<TestChildFrame*>(main->MDIGetActive());
}

}  // namespace zelvo::ui::framework_testing
