// What the framework's tests share: a resource module compiled from source, a small MDI
// program (application, main frame with bars, a document template with its document, child
// frame and view), each level with handlers that record which level answered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/framework.h"

namespace zelvo::ui::framework_testing {

// Commands kLevelBase + k are handled by the levels k and above; the levels in routing order.
constexpr UINT kLevelBase = 1000;
enum Level { kView, kDocument, kTemplate, kChild, kMain, kApp, kLevels };
const char* LevelName(int level);

// Ids of the sample resources.
constexpr UINT kMainResource = 128;
constexpr UINT kDocResource = 129;
constexpr UINT kToolbarResource = 116;
constexpr UINT kSecondToolbar = 300;
constexpr UINT kRefresh = 210;       // F5 in the main frame's table
constexpr UINT kChildRefresh = 211;  // F5 in the children's table
constexpr UINT kDisabledCommand = 212;
constexpr UINT kDropDown = 203;
constexpr UINT kComboId = 551;
constexpr UINT kUrlDialog = 554;
constexpr UINT kPaneObjects = 502;

/// What the handlers did, in order ("view:1001", "update:main:1004", ...).
std::vector<std::string>& HandlerLog();
/// The log without the update handlers' entries: the commands and notifications handled.
std::vector<std::string> Commands();
/// Runs the application's loop over the messages waiting (at most 1,000; a WM_QUIT stops it).
void PumpWaiting(CWinApp& app);

/// The sample module's resources (menus, accelerators, strings, toolbars, a dialog), made the
/// framework's resource handle; a fresh profile under Software\ZELVO.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Handles every waiting message (and a WM_QUIT) so the next test starts on an empty queue.
  static void Drain();
  HINSTANCE module_ = nullptr;
};

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(u"Prueba") {}
  int idle_passes = 0;
  BOOL OnIdle(LONG count) override;
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  DECLARE_MESSAGE_MAP()
};

/// A toolbar with a map of its own: it takes its combo's drop-down itself.
class TestStateBar : public CToolBar {
 public:
  int drop_downs = 0;
  void OnComboDropDown() {
    ++drop_downs;
    HandlerLog().push_back("bar:combo-dropdown");
  }
  DECLARE_MESSAGE_MAP()
};

class TestMainFrame : public CMDIFrameWnd {
 public:
  TestStateBar main_bar;
  CToolBar second_bar;
  CStatusBar status_bar;
  HWND combo = nullptr;
  bool with_bars = true;
  int drop_downs = 0;
  int refreshes = 0;
  int OnCreate(CREATESTRUCTW* create) override;
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  void OnRefresh() { ++refreshes; HandlerLog().push_back("main:refresh"); }
  void OnDisabled() { HandlerLog().push_back("main:disabled-ran"); }
  void OnUpdateDisabled(CCmdUI* cmd_ui) { cmd_ui->Enable(FALSE); }
  void OnToolbarDropDown(NMHDR* header, LRESULT* result);
  void OnUpdateObjects(CCmdUI* cmd_ui) { cmd_ui->SetText(u"Objetos: 7"); }
  void OnComboChange() { HandlerLog().push_back("main:combo-change"); }
  DECLARE_MESSAGE_MAP()
};

class TestChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(TestChildFrame)
 public:
  int child_refreshes = 0;
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  void OnChildRefresh() { ++child_refreshes; HandlerLog().push_back("child:refresh"); }
  DECLARE_MESSAGE_MAP()
};

class TestDocument : public CDocument {
  DECLARE_DYNCREATE(TestDocument)
 public:
  static int saves;
  static bool save_fails;
  BOOL OnSaveDocument(const char16_t* path) override;
  BOOL OnOpenDocument(const char16_t* path) override;
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  DECLARE_MESSAGE_MAP()
};

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)
 public:
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  void OnActivateView(BOOL activate, CView* activate_view, CView* deactivate_view) override;
  void OnDraw(HDC dc) override;
  DECLARE_MESSAGE_MAP()
};

class TestTemplate : public CMultiDocTemplate {
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* cmd_ui);
  DECLARE_MESSAGE_MAP()
};

/// The program: the application, its main frame loaded from resource 128 (shown, 640 x 480) and
/// the document template 129.
struct Desk {
  explicit Desk(bool with_bars = true);
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  /// A new document in a new child frame; null on failure.
  CDocument* NewDocument();
  TestChildFrame* ActiveChild() const;

  TestApp app;
  TestMainFrame* main = nullptr;
  TestTemplate* doc_template = nullptr;
};

}  // namespace zelvo::ui::framework_testing
