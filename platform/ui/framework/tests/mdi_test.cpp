// The MDI frame: activation swaps the shared menu in and tells the views; titles follow the
// active document and number its windows; destroying the active child activates the next;
// closing a changed document asks Yes, No or Cancel.
#include <gtest/gtest.h>

#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"

namespace zelvo::ui::framework_testing {
namespace {

using MdiTest = FrameworkTest;

std::vector<std::string> Activations() {
  std::vector<std::string> out;
  for (const std::string& entry : HandlerLog()) {
    if (entry.rfind("activate:", 0) == 0 || entry.rfind("deactivate:", 0) == 0) out.push_back(entry);
  }
  return out;
}

TEST_F(MdiTest, ActivationSwapsTheSharedMenuAndTellsTheViews) {
  Desk desk;
  HMENU frame_menu = desk.main->m_hMenuDefault;
  ASSERT_NE(frame_menu, nullptr);
  EXPECT_EQ(desk.main->GetMenu(), frame_menu);
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba");

  CDocument* first = desk.NewDocument();
  ASSERT_NE(first, nullptr);
  TestChildFrame* first_frame = desk.ActiveChild();
  ASSERT_NE(first_frame, nullptr);
  EXPECT_EQ(first->GetTitle(), u"Documento1");
  EXPECT_EQ(desk.main->GetMenu(), desk.doc_template->m_hMenuShared);
  EXPECT_EQ(first_frame->m_hAccelTable, desk.doc_template->m_hAccelTable);
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - Documento1");

  HandlerLog().clear();
  CDocument* second = desk.NewDocument();
  ASSERT_NE(second, nullptr);
  TestChildFrame* second_frame = desk.ActiveChild();
  EXPECT_NE(second_frame, first_frame);
  EXPECT_EQ(Activations(), (std::vector<std::string>{"deactivate:Documento1", "activate:Documento2"}));
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - Documento2");
  EXPECT_EQ(desk.main->GetActiveDocument(), second);

  HandlerLog().clear();
  desk.main->MDIActivate(first_frame);
  EXPECT_EQ(desk.ActiveChild(), first_frame);
  EXPECT_EQ(Activations(), (std::vector<std::string>{"deactivate:Documento2", "activate:Documento1"}));
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - Documento1");
  desk.main->MDINext();
  EXPECT_EQ(desk.ActiveChild(), second_frame);
}

TEST_F(MdiTest, DestroyingTheActiveChildActivatesTheNext) {
  Desk desk;
  CDocument* first = desk.NewDocument();
  CDocument* second = desk.NewDocument();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  TestChildFrame* second_frame = desk.ActiveChild();
  HandlerLog().clear();
  second_frame->MDIDestroy();
  EXPECT_EQ(Activations(), (std::vector<std::string>{"deactivate:Documento2", "activate:Documento1"}));
  ASSERT_NE(desk.ActiveChild(), nullptr);
  EXPECT_EQ(desk.main->GetActiveDocument(), first);
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - Documento1");
  // The second document lost its last view with its frame: it closed and left its template.
  EXPECT_EQ(desk.doc_template->Documents(), std::vector<CDocument*>{first});

  // Closing the last child through its frame closes its document: the template lets it go,
  // the frame's own menu and title come back.
  HandlerLog().clear();
  desk.ActiveChild()->SendMessage(WM_CLOSE);
  EXPECT_EQ(desk.ActiveChild(), nullptr);
  EXPECT_EQ(Activations(), std::vector<std::string>{"deactivate:Documento1"});
  EXPECT_EQ(desk.main->GetMenu(), desk.main->m_hMenuDefault);
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba");
  EXPECT_TRUE(desk.doc_template->Documents().empty());
}

// Two windows on one document are numbered, and the number goes when one closes.
TEST_F(MdiTest, WindowsOfOneDocumentAreNumbered) {
  Desk desk;
  CDocument* document = desk.NewDocument();
  ASSERT_NE(document, nullptr);
  TestChildFrame* first_frame = desk.ActiveChild();
  CFrameWnd* second_frame = desk.doc_template->CreateNewFrame(document, first_frame);
  ASSERT_NE(second_frame, nullptr);
  desk.doc_template->InitialUpdateFrame(second_frame, document);
  document->UpdateFrameCounts();
  EXPECT_EQ(first_frame->GetWindowText(), u"Documento1:1");
  EXPECT_EQ(second_frame->GetWindowText(), u"Documento1:2");
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - Documento1:2");
  // Closing one frame of two leaves the document open and unnumbered.
  second_frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(desk.doc_template->Documents().size(), 1u);
  EXPECT_EQ(first_frame->GetWindowText(), u"Documento1");
}

TEST_F(MdiTest, ClosingAChangedDocumentAsksYesNoOrCancel) {
  struct Case {
    const char* what;
    int answer;
    bool save_fails;
    BOOL result;
    int saves;
  };
  const Case kCases[] = {
      {"yes saves", IDYES, false, TRUE, 1},
      {"yes with a failing save keeps it", IDYES, true, FALSE, 1},
      {"no closes without saving", IDNO, false, TRUE, 0},
      {"cancel keeps it", IDCANCEL, false, FALSE, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    TestDocument::saves = 0;
    TestDocument::save_fails = c.save_fails;
    CDocument* document = desk.NewDocument();
    ASSERT_NE(document, nullptr);
    std::u16string prompt;
    int boxes = 0;
    RespondToCaption(u"Prueba", [&](HWND box) {
      ++boxes;
      WCHAR text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 256);
      prompt = text;
      EndDialog(box, c.answer);
    });
    // Unchanged: no question.
    EXPECT_TRUE(document->SaveModified());
    EXPECT_EQ(boxes, 0);
    document->SetModifiedFlag();
    EXPECT_EQ(document->SaveModified(), c.result);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(prompt, u"Guardar los cambios de Documento1?");
    EXPECT_EQ(TestDocument::saves, c.saves);

    // Closing its frame asks the same and keeps the frame when the answer keeps the document.
    CFrameWnd* frame = desk.ActiveChild();
    HWND window = frame->m_hWnd;
    document->SetModifiedFlag();
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(IsWindow(window) != FALSE, !c.result);
    EXPECT_EQ(desk.doc_template->Documents().size(), c.result ? 0u : 1u);
    ClearModalResponders();
  }
}

// Closing the main frame asks about every changed document; Cancel keeps everything open, No
// closes the documents and the frame, which ends the loop.
TEST_F(MdiTest, ClosingTheMainFrameAsksForEveryChangedDocument) {
  Desk desk;
  CDocument* first = desk.NewDocument();
  CDocument* second = desk.NewDocument();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->SetModifiedFlag();
  second->SetModifiedFlag();
  std::vector<std::u16string> asked;
  int answer = IDCANCEL;
  RespondToCaption(u"Prueba", [&](HWND box) {
    WCHAR text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    asked.push_back(text);
    EndDialog(box, answer);
  });
  HWND main = desk.main->m_hWnd;
  desk.main->SendMessage(WM_CLOSE);
  EXPECT_EQ(asked, std::vector<std::u16string>{u"Guardar los cambios de Documento1?"}) << "Cancel stops at the first";
  EXPECT_TRUE(IsWindow(main));
  EXPECT_EQ(desk.doc_template->Documents().size(), 2u);

  asked.clear();
  answer = IDNO;
  desk.main->SendMessage(WM_CLOSE);
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"Guardar los cambios de Documento1?",
                                                u"Guardar los cambios de Documento2?"}));
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(desk.app.m_pMainWnd, nullptr);
  EXPECT_TRUE(desk.doc_template->Documents().empty());
  MSG msg{};
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop is told to end";
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
