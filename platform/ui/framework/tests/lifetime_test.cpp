// Lifetimes of framework objects: a frame or view whose creation fails is let go exactly once;
// a handler that closes the frame or document it was routed through finishes before they are
// deleted; a route that comes back to itself ends; the idle pass survives a bar going.
#include <gtest/gtest.h>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"

namespace zelvo::ui::framework_testing {
namespace {

using LifetimeTest = FrameworkTest;

// A framework class that counts its deletions (one count per class).
template <class Self, class Base>
class Counted : public Base {
 public:
  // Self makes each class a separate instantiation with its own counter, so two classes derived
  // from CMDIChildWnd do not share one. The counter runs on across tests, which therefore reset it
  // before they measure.
  static inline int deleted = 0;
  ~Counted() override { ++deleted; }
};

// ---------------------------------------------------------------------------------------------
// Failed creation.

class FailingChild : public Counted<FailingChild, CMDIChildWnd> {
  DECLARE_DYNCREATE(FailingChild)
 public:
  // Static because the template creates the frame from its runtime class, so a test has no
  // instance to set beforehand.
  static bool fail;
  // Failing returns before the base OnCreate, which is where the frame would create its view.
  int OnCreate(CREATESTRUCTW* create) override { return fail ? -1 : CMDIChildWnd::OnCreate(create); }
};
IMPLEMENT_DYNCREATE(FailingChild)
bool FailingChild::fail = false;

class FailingView : public Counted<FailingView, CView> {
  DECLARE_DYNCREATE(FailingView)
 public:
  static bool fail;
  // This failure comes one step later than the frame's: the view object exists by then, and the
  // frame that was creating it has to fail as well.
  int OnCreate(CREATESTRUCTW* create) override { return fail ? -1 : CView::OnCreate(create); }
};
IMPLEMENT_DYNCREATE(FailingView)
bool FailingView::fail = false;

TEST_F(LifetimeTest, AFrameOrViewThatFailsIsDeletedOnce) {
  struct Case {
    const char* what;
    bool child_fails;
    bool view_fails;
    int views_deleted;
  };
  // When the frame fails first, no view has been made, so none is deleted. When the view fails,
  // one view is deleted and the frame around it too; the frame's count is 1 in both cases.
  const Case kCases[] = {{"the child frame's OnCreate fails", true, false, 0},
                         {"the view's OnCreate fails", false, true, 1}};
  Desk desk;
  auto* failing = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(TestDocument), RUNTIME_CLASS(FailingChild),
                                        RUNTIME_CLASS(FailingView));
  // The application takes over the template, so the test does not delete it.
  desk.app.AddDocTemplate(failing);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FailingChild::fail = c.child_fails;
    FailingView::fail = c.view_fails;
    // Reset for each case, or the second would start from the first one's counts.
    FailingChild::deleted = 0;
    FailingView::deleted = 0;
    EXPECT_EQ(failing->OpenDocumentFile(nullptr), nullptr);
    // A count of 0 would mean the frame leaked, and 2 that both the failed creation and its caller
    // deleted it.
    EXPECT_EQ(FailingChild::deleted, 1);
    EXPECT_EQ(FailingView::deleted, c.views_deleted);
    // The document made for the failed frame must leave the template as well.
    EXPECT_TRUE(failing->Documents().empty());
    EXPECT_EQ(desk.ActiveChild(), nullptr);
  }
  // The same classes made to succeed open a document as any other.
  FailingChild::fail = false;
  // The flags are static and outlive the test, so they end up false for whatever runs next.
  FailingView::fail = false;
  EXPECT_NE(failing->OpenDocumentFile(nullptr), nullptr);
}

class FailingMainFrame : public Counted<FailingMainFrame, CFrameWnd> {
 public:
  // Fails without calling the base, so LoadFrame sees the creation fail.
  int OnCreate(CREATESTRUCTW*) override { return -1; }
};

TEST_F(LifetimeTest, AFailedLoadFrameHasDeletedTheFrame) {
  FailingMainFrame::deleted = 0;
  auto* frame = new FailingMainFrame;
  // The failed LoadFrame deletes the object, so frame dangles after this line and must be neither
  // used nor deleted. The static counter can still be read.
  EXPECT_FALSE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(FailingMainFrame::deleted, 1);
}

// ---------------------------------------------------------------------------------------------
// Handlers that close what routed the command to them.

constexpr UINT kCloseFromBar = 801;
// These ids lie outside the range from kLevelBase to kLevelBase + kApp, so the fixture's range
// handlers cannot take them first.
constexpr UINT kCloseFromView = 802;
constexpr UINT kCloseFromDocument = 803;

// A child frame with a bar of its own whose one button closes the frame.
class BarChild : public Counted<BarChild, CMDIChildWnd> {
  DECLARE_DYNCREATE(BarChild)
 public:
  int OnCreate(CREATESTRUCTW* create) override {
    if (CMDIChildWnd::OnCreate(create) == -1) return -1;
    static const UINT kButtons[] = {kCloseFromBar};
    if (!bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
        !bar.SetButtons(kButtons, 1))
      return -1;
    return 0;
  }
  // SendMessage returns after the close has been carried out, with the window already gone. The
  // handler then still uses closes_, so the object has to outlive its window until the handler
  // returns. The old value is logged, so a first close reads "bar-child:closed 0".
  void OnCloseFromBar() {
    SendMessage(WM_CLOSE);
    HandlerLog().push_back("bar-child:closed " + std::to_string(closes_++));
  }
  // A member, so it is destroyed together with the frame; deleting the frame too early would also
  // take away the bar whose button was pressed.
  CToolBar bar;

 private:
  int closes_ = 0;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(BarChild)
BEGIN_MESSAGE_MAP(BarChild, CMDIChildWnd)
ON_COMMAND(kCloseFromBar, &BarChild::OnCloseFromBar)
END_MESSAGE_MAP()

// A document and a view whose handlers close the document and then go on with their own state.
void CloseAndCarryOn(CDocument* document, const char* who, int& closes) {
  // The reference closes points into the document or the view that this call closes. Counting
  // afterwards works because their deletion waits for the handler to finish.
  document->OnCloseDocument();
  HandlerLog().push_back(std::string(who) + ":closed " + std::to_string(closes++));
}

class ClosingDocument : public Counted<ClosingDocument, CDocument> {
  DECLARE_DYNCREATE(ClosingDocument)
 public:
  void OnCloseFromDocument() { CloseAndCarryOn(this, "document", closes_); }

 private:
  int closes_ = 0;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(ClosingDocument)
BEGIN_MESSAGE_MAP(ClosingDocument, CDocument)
ON_COMMAND(kCloseFromDocument, &ClosingDocument::OnCloseFromDocument)
END_MESSAGE_MAP()

class ClosingView : public Counted<ClosingView, CView> {
  DECLARE_DYNCREATE(ClosingView)
 public:
  // GetDocument() is evaluated before the close, while the view is still attached. The counter
  // belongs to the view, so this case tests the view's lifetime and the one above the document's.
  void OnCloseFromView() { CloseAndCarryOn(GetDocument(), "view", closes_); }

 private:
  int closes_ = 0;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(ClosingView)
BEGIN_MESSAGE_MAP(ClosingView, CView)
ON_COMMAND(kCloseFromView, &ClosingView::OnCloseFromView)
END_MESSAGE_MAP()

TEST_F(LifetimeTest, AChildFrameClosedFromItsOwnBarButton) {
  Desk desk;
  auto* bar_template = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(ClosingDocument), RUNTIME_CLASS(BarChild),
                                             RUNTIME_CLASS(ClosingView));
  desk.app.AddDocTemplate(bar_template);
  ASSERT_NE(bar_template->OpenDocumentFile(nullptr), nullptr);
  // Asks the main frame directly, because Desk::ActiveChild casts to TestChildFrame and would give
  // null for a BarChild.
  auto* child = dynamic_cast<BarChild*>(desk.main->MDIGetActive());
  ASSERT_NE(child, nullptr);
  BarChild::deleted = 0;
  ClosingDocument::deleted = 0;
  RECT item{};
  child->bar.GetItemRect(0, &item);
  HandlerLog().clear();
  // The click goes to the middle of button 0, in the bar's client coordinates. It waits in the
  // queue until PumpWaiting runs.
  SyntheticClick(child->bar.m_hWnd, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
  PumpWaiting(desk.app);
  // Compares the whole log: one entry ending in 0 shows that the handler ran once and reached its
  // last line after the close.
  EXPECT_EQ(HandlerLog(), std::vector<std::string>{"bar-child:closed 0"});
  EXPECT_EQ(BarChild::deleted, 1);
  // The document had one frame, so closing that frame closes the document too.
  EXPECT_EQ(ClosingDocument::deleted, 1);
  EXPECT_TRUE(bar_template->Documents().empty());
  EXPECT_EQ(desk.main->MDIGetActive(), nullptr);
}

TEST_F(LifetimeTest, AHandlerClosingItsDocumentFinishesFirst) {
  struct Case {
    UINT command;
    const char* logged;
  };
  const Case kCases[] = {{kCloseFromView, "view:closed 0"}, {kCloseFromDocument, "document:closed 0"}};
  Desk desk;
  auto* closing = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(ClosingDocument), RUNTIME_CLASS(TestChildFrame),
                                        RUNTIME_CLASS(ClosingView));
  desk.app.AddDocTemplate(closing);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.logged);
    // The command closes the document, so each case opens a new one.
    ASSERT_NE(closing->OpenDocumentFile(nullptr), nullptr);
    ClosingDocument::deleted = 0;
    ClosingView::deleted = 0;
    HandlerLog().clear();
    // The high word of 0 and the null control make this look like a menu command. Nothing pumps
    // messages between here and the checks, so the deletions must be complete when SendMessage
    // returns.
    desk.main->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_EQ(HandlerLog(), std::vector<std::string>{c.logged});
    EXPECT_EQ(ClosingDocument::deleted, 1);
    EXPECT_EQ(ClosingView::deleted, 1);
    EXPECT_TRUE(closing->Documents().empty());
    EXPECT_EQ(desk.main->MDIGetActive(), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Routes that come back.

// A view that hands what it does not take to the application, which routes from the main frame.
class ForwardingView : public TestView {
  DECLARE_DYNCREATE(ForwardingView)
 public:
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override {
    // Tries the view's normal route first, so a command known there is not sent round. Otherwise
    // the application passes the command to the main frame, which leads to the active child and
    // back to this view; the framework has to break that circle.
    if (TestView::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
    return AfxGetApp()->OnCmdMsg(id, code, extra, handler_info);
  }
};
IMPLEMENT_DYNCREATE(ForwardingView)

TEST_F(LifetimeTest, ARouteBackToTheApplicationEnds) {
  Desk desk;
  auto* forwarding = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(TestDocument), RUNTIME_CLASS(TestChildFrame),
                                           RUNTIME_CLASS(ForwardingView));
  desk.app.AddDocTemplate(forwarding);
  ASSERT_NE(forwarding->OpenDocumentFile(nullptr), nullptr);
  struct Case {
    UINT id;
    BOOL handled;
    std::vector<std::string> log;
  };
  // Id 1005 is known to the application alone, 1000 is taken by the view at once, and 4321 has no
  // handler, so its route must end with FALSE and an empty log. A handler reached twice on the way
  // round would show up as a second entry.
  const Case kCases[] = {{kLevelBase + kApp, TRUE, {"app:" + std::to_string(kLevelBase + kApp)}},
                         {kLevelBase + kView, TRUE, {"view:" + std::to_string(kLevelBase + kView)}},
                         {4321, FALSE, {}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    HandlerLog().clear();
    EXPECT_EQ(desk.main->OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr), c.handled);
    EXPECT_EQ(HandlerLog(), c.log);
    // With handler info given, the route looks for the handler instead of running it. Starting at
    // the application also enters the circle at another point than the call above.
    AFX_CMDHANDLERINFO info{nullptr};
    EXPECT_EQ(desk.app.OnCmdMsg(c.id, CN_COMMAND, nullptr, &info), c.handled);
  }
}

// ---------------------------------------------------------------------------------------------
// The idle pass.

constexpr UINT kBarButton = 811;
// The two ids differ so that GetControlBar can show which bar is still registered with the frame.
constexpr UINT kFirstBarId = 0xE810;
constexpr UINT kSecondBarId = 0xE811;

// A frame with a bar made with new before a member bar; the member bar's button's update
// handler lets the first bar go.
class BarFrame : public CFrameWnd {
 public:
  // True destroys the window before the object is deleted; false leaves the window to the bar's
  // destructor. The frame must forget the bar either way.
  bool destroy_window = true;
  int updates = 0;
  CToolBar* first = nullptr;
  CToolBar second;
  int OnCreate(CREATESTRUCTW* create) override {
    if (CFrameWnd::OnCreate(create) == -1) return -1;
    static const UINT kButtons[] = {kBarButton};
    // Created ahead of the second bar, so the frame registers it earlier. When the second bar's
    // button is updated, an earlier entry disappears while the frame is still going through its
    // bars.
    first = new CToolBar;
    if (!first->CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, kFirstBarId)) return -1;
    if (!second.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, kSecondBarId) ||
        !second.SetButtons(kButtons, 1))
      return -1;
    return 0;
  }
  void OnUpdateBarButton(CCmdUI* cmd_ui) {
    ++updates;
    cmd_ui->Enable(TRUE);
    // On later passes the bar is already gone, and the handler just counts and enables.
    if (!first) return;
    if (destroy_window) first->DestroyWindow();
    delete first;
    // Cleared so that the next pass does not delete the bar again.
    first = nullptr;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BarFrame, CFrameWnd)
ON_UPDATE_COMMAND_UI(kBarButton, &BarFrame::OnUpdateBarButton)
END_MESSAGE_MAP()

TEST_F(LifetimeTest, AnUpdateHandlerThatLetsABarGo) {
  for (bool destroy_window : {true, false}) {
    SCOPED_TRACE(destroy_window ? "destroyed, then deleted" : "deleted with its window");
    auto* frame = new BarFrame;
    frame->destroy_window = destroy_window;
    ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
    ASSERT_NE(frame->GetControlBar(kFirstBarId), nullptr);
    // Sent directly in place of the application's idle processing, so the test needs no message
    // loop. TRUE asks for buttons without a handler to be disabled.
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    // One call shows that the second bar's button was updated once, neither skipped nor repeated
    // because of the removal.
    EXPECT_EQ(frame->updates, 1);
    EXPECT_EQ(frame->GetControlBar(kFirstBarId), nullptr);
    EXPECT_EQ(frame->GetControlBar(kSecondBarId), &frame->second);
    // Another pass walks the bars that are left; a stale pointer to the deleted bar would be used
    // here.
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_EQ(frame->updates, 2);
    // Destroying the window also deletes the frame made with new, so no delete follows.
    frame->DestroyWindow();
  }
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
