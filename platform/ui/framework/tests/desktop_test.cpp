// What a desktop program asks of the framework beside routing: the framework's own classes made
// by templates, controls on a toolbar updated with its buttons, the help and print setup
// commands, the wait cursor, window classes a program registers, and centring and painting.
#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/shell.h"

namespace zelvo::ui::framework_testing {
namespace {

using DesktopTest = FrameworkTest;

// The runtime class is the sole route to the object here, as it is for a document template, and
// typeid tells an exact class from one that merely derives from it.
TEST_F(DesktopTest, TheFrameworksClassesAreMadeByName) {
  struct Case {
    const CRuntimeClass* run_time_class;
    const std::type_info& type;
  };
  const Case kCases[] = {{RUNTIME_CLASS(CFrameWnd), typeid(CFrameWnd)},
                         {RUNTIME_CLASS(CMDIChildWnd), typeid(CMDIChildWnd)},
                         {RUNTIME_CLASS(CView), typeid(CView)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.run_time_class->m_lpszClassName);
    // The object comes back owned by the caller and has no window yet, so a plain delete through
    // CObject ends it.
    CObject* object = c.run_time_class->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(typeid(*object), c.type);
    delete object;
  }
  // A template of the plain classes opens a document in a plain child frame and view.
  Desk desk;
  // The application is given this template through AddDocTemplate, and the test does not delete it
  // afterwards.
  auto* plain = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(TestDocument), RUNTIME_CLASS(CMDIChildWnd),
                                      RUNTIME_CLASS(CView));
  desk.app.AddDocTemplate(plain);
  CDocument* document = plain->OpenDocumentFile(nullptr);
  ASSERT_NE(document, nullptr);
  // Stops the test before Views()[0] is read from an empty list.
  ASSERT_EQ(document->Views().size(), 1u);
  EXPECT_EQ(typeid(*document->Views()[0]), typeid(CView));
  ASSERT_NE(desk.main->MDIGetActive(), nullptr);
  EXPECT_EQ(typeid(*desk.main->MDIGetActive()), typeid(CMDIChildWnd));
}

// ---------------------------------------------------------------------------------------------
// Controls on a toolbar.

constexpr UINT kLockedEdit = 812;
// No row of the message map below names this identifier, while kLockedEdit has one; the test rests
// on that difference.
constexpr UINT kFreeButton = 813;

// A frame whose toolbar is the parent of two ordinary controls, so that an update pass has to
// reach child windows as well as toolbar buttons.
class ControlsFrame : public CFrameWnd {
 public:
  CToolBar bar;
  HWND edit = nullptr;
  HWND button = nullptr;
  // The base class goes first, then the bar, then the controls, because the bar's window must
  // exist to be their parent. Returning -1 at any step makes the creation of the frame fail.
  int OnCreate(CREATESTRUCTW* create) override {
    if (CFrameWnd::OnCreate(create) == -1) return -1;
    if (!bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR)) return -1;
    // For a child window the menu argument carries the control's identifier, widened to pointer
    // size first. That identifier is what the update row in the message map is matched against.
    edit = CreateWindowExW(0, u"Edit", u"libre", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, bar.m_hWnd,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(kLockedEdit)), nullptr, nullptr);
    button = CreateWindowExW(0, u"Button", u"Ir", WS_CHILD | WS_VISIBLE, 90, 0, 40, 20, bar.m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(kFreeButton)), nullptr, nullptr);
    return edit && button ? 0 : -1;
  }
  // Changes both the state and the text, so the test can see each of them arrive at the edit
  // control.
  void OnUpdateLocked(CCmdUI* cmd_ui) {
    cmd_ui->Enable(FALSE);
    cmd_ui->SetText(u"bloqueado");
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ControlsFrame, CFrameWnd)
ON_UPDATE_COMMAND_UI(kLockedEdit, &ControlsFrame::OnUpdateLocked)
END_MESSAGE_MAP()

TEST_F(DesktopTest, ControlsOnABarAskTheUpdateHandlers) {
  auto* frame = new ControlsFrame;
  ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  // TRUE asks for commands without a handler to be disabled. The button must stay enabled all the
  // same, as that rule is not meant for plain controls. Sending the message directly needs no idle
  // loop.
  frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  struct Case {
    const char* what;
    HWND control;
    BOOL enabled;
    const char16_t* text;
  };
  const Case kCases[] = {{"with a handler", frame->edit, FALSE, u"bloqueado"},
                         {"without one: left alone", frame->button, TRUE, u"Ir"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsWindowEnabled(c.control), c.enabled);
    WCHAR text[32] = {};
    GetWindowTextW(c.control, text, 32);
    EXPECT_EQ(std::u16string(text), c.text);
  }
  frame->DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Help and print setup.

TEST_F(DesktopTest, HelpCommandsAskTheHelpFile) {
  // Stands in for the help viewer so that no window opens; the requests are still recorded and
  // read back through HelpRequests. The former handler is put back at the end of the test.
  HelpHandler previous = SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
  Desk desk;
  struct Case {
    const char* what;
    bool with_child;
    const char16_t* file;
    UINT command;
    std::vector<std::pair<UINT, DWORD_PTR>> asked;
  };
  // A context is the base plus the resource of the frame concerned: kMainResource with no child
  // open, kDocResource with one active. An empty list means that the command must ask for nothing.
  const Case kCases[] = {
      {"help of the main frame", false, u"prueba.chm", ID_HELP, {{HH_HELP_CONTEXT, HID_BASE_RESOURCE + kMainResource}}},
      {"help of the active child", true, u"prueba.chm", ID_HELP, {{HH_HELP_CONTEXT, HID_BASE_RESOURCE + kDocResource}}},
      {"the contents", false, u"prueba.chm", ID_HELP_FINDER, {{HH_HELP_FINDER, 0}}},
      {"no help file", false, u"", ID_HELP, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The rows share one desk. Without this the child opened for the second row would still be
    // active in the rows after it.
    desk.app.CloseAllDocuments(TRUE);
    if (c.with_child) {
      ASSERT_NE(desk.NewDocument(), nullptr);
    }
    desk.app.m_pszHelpFilePath = c.file;
    // Cleared after the row's set-up and just before the command, so that the comparison sees this
    // command's requests alone.
    ClearHelpRequests();
    desk.main->SendMessage(WM_COMMAND, c.command, 0);
    std::vector<std::pair<UINT, DWORD_PTR>> asked;
    for (const HelpRequest& request : HelpRequests()) {
      EXPECT_EQ(request.file, c.file);
      EXPECT_EQ(request.caller, desk.main->m_hWnd);
      asked.emplace_back(request.command, request.data);
    }
    // Comparing whole lists also checks how many requests were made and in what order.
    EXPECT_EQ(asked, c.asked);
  }
  // Context help and print setup have their rows in the application's map.
  for (UINT id : {ID_CONTEXT_HELP, ID_FILE_PRINT_SETUP}) {
    // With a handler info passed in, OnCmdMsg looks the handler up and fills in its target but
    // does not run it, so no print setup dialog opens here.
    AFX_CMDHANDLERINFO info{nullptr};
    EXPECT_TRUE(desk.app.OnCmdMsg(id, CN_COMMAND, nullptr, &info)) << id;
    EXPECT_EQ(info.pTarget, &desk.app);
  }
  SetHelpHandler(previous);
}

// ---------------------------------------------------------------------------------------------
// The wait cursor.

TEST_F(DesktopTest, WaitCursorNestsAndRestores) {
  // The system cursors are shared: their handles can be compared directly and are not destroyed.
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  TestApp app;
  // The depth of waits runs 1 here, 2 inside the block, 1 after it and 0 after the first
  // EndWaitCursor, which is where the arrow must return.
  app.BeginWaitCursor();
  EXPECT_EQ(GetCursor(), wait);
  {
    // The constructor begins a wait and the destructor ends it, so the braces around this block
    // decide when the inner wait is over.
    CWaitCursor inner;
    EXPECT_EQ(GetCursor(), wait);
    SetCursor(arrow);  // a message box changed it
    // Restore shows the wait cursor again without adding a level; otherwise the single
    // EndWaitCursor below would not bring the arrow back.
    inner.Restore();
    EXPECT_EQ(GetCursor(), wait);
  }
  EXPECT_EQ(GetCursor(), wait) << "the outer wait goes on";
  app.EndWaitCursor();
  EXPECT_EQ(GetCursor(), arrow);
  app.EndWaitCursor();  // one End too many changes nothing
  EXPECT_EQ(GetCursor(), arrow);
}

// ---------------------------------------------------------------------------------------------
// Window classes, centring and painting.

class PaintCounter : public CWnd {
 public:
  int creates = 0;
  int paints = 0;
  int OnCreate(CREATESTRUCTW* create) override {
    ++creates;
    return CWnd::OnCreate(create);
  }
  BOOL OnPaint() override {
    ++paints;
    PAINTSTRUCT paint{};
    // BeginPaint validates the update region. Without it the window would stay invalid and
    // WM_PAINT would keep coming, which would spoil the count.
    BeginPaint(m_hWnd, &paint);
    EndPaint(m_hWnd, &paint);
    return TRUE;
  }
};

TEST_F(DesktopTest, ARegisteredClassGetsOnCreate) {
  const char16_t* name = AfxRegisterWndClass(CS_DBLCLKS);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(AfxRegisterWndClass(CS_DBLCLKS), name) << "the same arguments, the same class";
  // Compared as text, since two different pointers would not prove two different class names.
  EXPECT_NE(std::u16string(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_WAIT))), std::u16string(name));
  PaintCounter window;
  ASSERT_TRUE(window.CreateEx(0, name, u"propia", WS_OVERLAPPED, RECT{0, 0, 200, 100}, static_cast<CWnd*>(nullptr), 0));
  EXPECT_EQ(window.creates, 1);
  // The handle must lead back to this very object, not to a temporary wrapper around the same
  // window.
  EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
  window.DestroyWindow();
}

TEST_F(DesktopTest, CenterWindowAndPainting) {
  PaintCounter parent;
  // The parent has to be visible, or the child would get no WM_PAINT in the last part of the test.
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"padre", WS_OVERLAPPED | WS_VISIBLE, RECT{100, 100, 500, 400},
                              static_cast<CWnd*>(nullptr), 0));
  RECT client{};
  GetClientRect(parent.m_hWnd, &client);
  PaintCounter child;
  ASSERT_TRUE(child.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 50}, &parent, 1));
  // With no argument a child is centred in its parent's client area. A client 400 wide would put
  // the left edge at (400 - 100) / 2 = 150.
  child.CenterWindow();
  RECT placed{};
  GetWindowRect(child.m_hWnd, &placed);
  // GetWindowRect answers in screen coordinates, while the expected values are in the parent's
  // client coordinates.
  MapWindowPoints(nullptr, parent.m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, (client.right - 100) / 2);
  EXPECT_EQ(placed.top, (client.bottom - 50) / 2);
  EXPECT_EQ(placed.right - placed.left, 100);

  // A top-level window over the window given: centre on centre.
  PaintCounter popup;
  ASSERT_TRUE(popup.CreateEx(0, nullptr, u"emergente", WS_POPUP, RECT{0, 0, 120, 80}, static_cast<CWnd*>(nullptr), 0));
  // Here the whole window rectangle counts, not the client area. With the parent at 100, 100 to
  // 500, 400 the popup lands at 100 + (400 - 120) / 2 = 240 and 100 + (300 - 80) / 2 = 210.
  popup.CenterWindow(&parent);
  RECT over{};
  GetWindowRect(parent.m_hWnd, &over);
  GetWindowRect(popup.m_hWnd, &placed);
  EXPECT_EQ(placed.left, over.left + (over.right - over.left - 120) / 2);
  EXPECT_EQ(placed.top, over.top + (over.bottom - over.top - 80) / 2);

  // Nothing invalid: UpdateWindow paints nothing; after Invalidate it paints once.
  child.UpdateWindow();
  const int before = child.paints;
  child.UpdateWindow();
  EXPECT_EQ(child.paints, before);
  child.Invalidate();
  child.UpdateWindow();
  EXPECT_EQ(child.paints, before + 1);
  // The windows are destroyed while their objects on the stack still exist, and the child before
  // the parent, whose destruction would take the child's window with it.
  popup.DestroyWindow();
  child.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
