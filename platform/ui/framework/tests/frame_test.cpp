// Frames and views: the window placement kept while maximised or minimised, and an edit view
// made by a template, whose commands reach its document.
#include <gtest/gtest.h>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"

namespace zelvo::ui::framework_testing {
namespace {

using FrameTest = FrameworkTest;

// Whatever the show state, the normal rectangle read back must be the one that was set, so a frame
// closed while maximised can later return to its former size.
TEST_F(FrameTest, PlacementKeepsTheNormalRectangle) {
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  struct Case {
    const char* what;
    UINT show;
    BOOL zoomed;
    BOOL iconic;
  };
  const Case kCases[] = {{"maximised", SW_SHOWMAXIMIZED, TRUE, FALSE},
                         {"minimised", SW_SHOWMINIMIZED, FALSE, TRUE},
                         {"normal", SW_SHOWNORMAL, FALSE, FALSE}};
  const RECT normal{10, 20, 410, 320};
  // One frame goes through all the rows, so each placement is also a change from the state before
  // it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CWnd::Placement placement;
    placement.show_command = c.show;
    placement.normal = normal;
    ASSERT_TRUE(frame->SetWindowPlacement(placement));
    EXPECT_EQ(frame->IsZoomed(), c.zoomed);
    EXPECT_EQ(frame->IsIconic(), c.iconic);
    CWnd::Placement read;
    ASSERT_TRUE(frame->GetWindowPlacement(&read));
    EXPECT_EQ(read.show_command, c.show);
    EXPECT_TRUE(EqualRect(&read.normal, &normal));
    RECT shown{};
    GetWindowRect(frame->m_hWnd, &shown);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // A maximised frame covers the work area. A minimised one is expected to report its normal
    // rectangle here, as the normal one does.
    EXPECT_TRUE(EqualRect(&shown, c.zoomed ? &work : &normal));
  }
  CWnd::Placement empty;
  // Left and right are both 50, so the width is zero; a height of 30 does not save it from being
  // refused.
  empty.normal = RECT{50, 50, 50, 80};
  EXPECT_FALSE(frame->SetWindowPlacement(empty));
  frame->DestroyWindow();
}

// Stored placements are untrusted: coordinates far out are brought to -32767..32767 before
// any width is worked out; the restore-to-maximised flag of a minimised window is kept.
TEST_F(FrameTest, PlacementValuesAreClampedAndFlagsKept) {
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  // Written as a subtraction because 2147483648 does not fit a 32-bit LONG, so the lowest value
  // cannot be had by negating it.
  constexpr LONG kMin = -2147483647 - 1;
  constexpr LONG kMax = 2147483647;
  struct Case {
    const char* what;
    RECT given;
    UINT show;
    UINT flags;
    // When this is FALSE the fields below it are not looked at.
    BOOL accepted;
    RECT normal;
    UINT shown;
    UINT flags_read;
  };
  // The order matters, as the rows share one frame: SW_RESTORE gives a normal window after a
  // minimise without the flag, but a maximised one after the row that set it. "Far right" has its
  // right edge cut to 32767, which is still wider than the work area, so it becomes 0 to 1920
  // while 10 to 300 stays. In "empty once brought in" 40000 and 50000 both become 32767, which
  // leaves no width.
  const Case kCases[] = {
      // Clamped to what the platform holds, then brought inside the work area (1920 x 1040).
      {"the widest rectangle", {kMin, kMin, kMax, kMax}, SW_SHOWMINIMIZED, 0, TRUE, {0, 0, 1920, 1040},
       SW_SHOWMINIMIZED, 0},
      {"far right, still wide", {100, 10, kMax, 300}, SW_SHOWMINIMIZED, 0, TRUE, {0, 10, 1920, 300},
       SW_SHOWMINIMIZED, 0},
      {"restored without the flag: normal", {100, 10, 500, 300}, SW_RESTORE, 0, TRUE, {100, 10, 500, 300},
       SW_SHOWNORMAL, 0},
      {"empty once brought in", {40000, 10, 50000, 300}, SW_SHOWNORMAL, 0, FALSE, {}, 0, 0},
      {"minimised, restores maximised", {10, 20, 410, 320}, SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, TRUE,
       {10, 20, 410, 320}, SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED},
      {"restored: maximised again", {10, 20, 410, 320}, SW_RESTORE, 0, TRUE, {10, 20, 410, 320}, SW_SHOWMAXIMIZED, 0},
      {"maximised: the flag means nothing", {10, 20, 410, 320}, SW_SHOWMAXIMIZED, WPF_RESTORETOMAXIMIZED, TRUE,
       {10, 20, 410, 320}, SW_SHOWMAXIMIZED, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CWnd::Placement placement;
    placement.show_command = c.show;
    placement.flags = c.flags;
    placement.normal = c.given;
    // The widest row would overflow a LONG if its width were taken from the given values; after
    // clamping it is 65534.
    ASSERT_EQ(frame->SetWindowPlacement(placement), c.accepted);
    if (!c.accepted) continue;
    CWnd::Placement read;
    ASSERT_TRUE(frame->GetWindowPlacement(&read));
    EXPECT_EQ(read.show_command, c.shown);
    EXPECT_EQ(read.flags, c.flags_read);
    EXPECT_TRUE(EqualRect(&read.normal, &c.normal));
  }
  frame->DestroyWindow();
}

// A frame destroys the accelerator table it loaded; a child frame leaves its template's shared
// table alone.
TEST_F(FrameTest, AcceleratorTablesGoWithTheFrameThatLoadedThem) {
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(kMainResource, WS_OVERLAPPEDWINDOW));
  // The handle is copied now because the frame is not to be touched once its window is destroyed.
  HACCEL own = frame->m_hAccelTable;
  // With a null buffer the call returns the number of entries, so a count above zero shows a live
  // table and zero one that has been destroyed.
  ASSERT_GT(CopyAcceleratorTableW(own, nullptr, 0), 0);
  frame->DestroyWindow();
  EXPECT_EQ(CopyAcceleratorTableW(own, nullptr, 0), 0);

  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  HACCEL shared = desk.ActiveChild()->m_hAccelTable;
  // Both sides must hold the same handle, or the check after closing would say nothing about the
  // template's table.
  ASSERT_EQ(shared, desk.doc_template->m_hAccelTable);
  // Closing the child runs its whole teardown, which is where a table wrongly taken as its own
  // would be destroyed.
  desk.ActiveChild()->SendMessage(WM_CLOSE);
  EXPECT_EQ(desk.ActiveChild(), nullptr);
  EXPECT_GT(CopyAcceleratorTableW(shared, nullptr, 0), 0);
}

TEST_F(FrameTest, EditViewIsAnEditWhoseCommandsReachTheDocument) {
  Desk desk;
  // A second template beside the desk's own, with the same resource and document class but
  // CEditView as its view.
  auto* edit_template = new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(TestDocument), RUNTIME_CLASS(TestChildFrame),
                                              RUNTIME_CLASS(CEditView));
  desk.app.AddDocTemplate(edit_template);
  CDocument* document = edit_template->OpenDocumentFile(u"/kb/nota.txt");
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->Views().size(), 1u);
  // The list holds views by their base class, and the edit calls below need the derived one.
  auto* view = dynamic_cast<CEditView*>(document->Views()[0]);
  ASSERT_NE(view, nullptr);
  WCHAR class_name[32] = {};
  GetClassNameW(view->m_hWnd, class_name, 32);
  // The view's own window is the system edit control, not a window with an edit inside it.
  EXPECT_EQ(std::u16string(class_name), u"Edit");
  view->SetEditText(u"linea uno\r\nlinea dos");
  EXPECT_EQ(view->GetEditText(), u"linea uno\r\nlinea dos");
  // The view fills its frame's client area below the caption.
  CFrameWnd* frame = view->GetParentFrame();
  ASSERT_NE(frame, nullptr);
  RECT left = frame->GetClientAreaLeft();
  RECT placed{};
  GetWindowRect(view->m_hWnd, &placed);
  // Brings the view's screen rectangle into the frame's client coordinates, in which
  // GetClientAreaLeft answers.
  MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_TRUE(EqualRect(&left, &placed));
  // The child frame's caption lies within those coordinates, so the space for the view starts at
  // the caption's height and not at 0.
  EXPECT_EQ(left.top, GetSystemMetrics(SM_CYCAPTION));

  // Opening the document may already have logged entries; from here on the log belongs to the
  // command.
  HandlerLog().clear();
  // Sent to the main frame, so the command has to pass through the active child and its edit view
  // to reach the document.
  desk.main->SendMessage(WM_COMMAND, kLevelBase + kDocument, 0);
  std::vector<std::string> commands;
  // Update requests can be logged along the way and are left out; rfind from position 0 matches
  // the prefix alone.
  for (const std::string& entry : HandlerLog())
    if (entry.rfind("update:", 0) != 0) commands.push_back(entry);
  // Exactly one entry: the document handled the command once and no other level logged it.
  EXPECT_EQ(commands, std::vector<std::string>{"document:" + std::to_string(kLevelBase + kDocument)});
  // Its path went to the recent list; its frame's title is the file name.
  EXPECT_EQ((*desk.app.m_pRecentFileList)[0], u"/kb/nota.txt");
  EXPECT_EQ(frame->GetWindowText(), u"nota.txt");
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
