// The MDI frame: activation swaps the shared menu in and tells the views; titles follow the
// active document and number its windows; destroying the active child activates the next;
// closing a changed document asks Yes, No or Cancel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/ui/framework.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/framework/tests/framework_fixture.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/ui_test_env.h"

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

// The children keep the order in which they were last active: Ctrl+F6 walks all of them in
// turn (the one left goes to the back), and closing the active child brings up the one that was
// active before it.
TEST_F(MdiTest, TheChildrenFollowTheOrderOfActivation) {
  Desk desk;
  std::vector<CDocument*> documents;
  std::vector<TestChildFrame*> frames;
  for (int i = 0; i < 3; ++i) {
    documents.push_back(desk.NewDocument());
    ASSERT_NE(documents.back(), nullptr);
    frames.push_back(desk.ActiveChild());
  }
  auto active = [&] {
    TestChildFrame* child = desk.ActiveChild();
    return child ? child->GetActiveDocument() : nullptr;
  };
  ASSERT_EQ(active(), documents[2]);
  // The keyboard goes with the child that comes up, to its view, so that the next Ctrl+F6 goes on.
  auto focus_in_active_view = [&] {
    TestChildFrame* child = desk.ActiveChild();
    return child && child->GetActiveView() && ::GetFocus() == child->GetActiveView()->m_hWnd;
  };
  SetFocus(desk.ActiveChild()->GetActiveView()->m_hWnd);
  std::vector<CDocument*> walk;
  for (int i = 0; i < 4; ++i) {
    SyntheticKeyPress(VK_F6, MK_CONTROL);
    PumpWaiting(desk.app);
    walk.push_back(active());
    EXPECT_TRUE(focus_in_active_view()) << i;
  }
  EXPECT_EQ(walk, (std::vector<CDocument*>{documents[1], documents[0], documents[2], documents[1]}));

  // Documento1, then Documento3, made active by hand: closing Documento3 brings up Documento1.
  desk.main->MDIActivate(frames[0]);
  desk.main->MDIActivate(frames[2]);
  desk.ActiveChild()->SendMessage(WM_CLOSE);
  PumpWaiting(desk.app);
  EXPECT_EQ(active(), documents[0]);
  EXPECT_TRUE(focus_in_active_view());
  desk.ActiveChild()->SendMessage(WM_CLOSE);
  PumpWaiting(desk.app);
  EXPECT_EQ(active(), documents[1]);
}

// A press anywhere in an inactive child, in its view or in a control inside the view, brings it
// forward as one on its caption does, and the press reaches what it was made on.
TEST_F(MdiTest, APressAnywhereInAChildActivatesIt) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* first = desk.ActiveChild();
  HWND first_view = first->GetActiveView()->m_hWnd;
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 2, 2, 80, 20, first_view, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* second = desk.ActiveChild();
  ASSERT_NE(second, first);
  PumpWaiting(desk.app);
  struct Case {
    const char* name;
    HWND target;
    TestChildFrame* active;
    HWND focus;  // null: anywhere in the active child
  };
  const Case kCases[] = {
      {"the first child's view", first_view, first, nullptr},
      {"the second child's view", second->GetActiveView()->m_hWnd, second, nullptr},
      {"a control in the first child's view", edit, first, edit},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SyntheticClick(c.target, 30, 8);
    PumpWaiting(desk.app);
    EXPECT_EQ(desk.ActiveChild(), c.active);
    if (c.focus) {
      EXPECT_EQ(::GetFocus(), c.focus);
    } else {
      EXPECT_TRUE(::GetFocus() == c.active->m_hWnd || ::IsChild(c.active->m_hWnd, ::GetFocus()));
    }
  }
}

// A press outside an open popup menu closes the menu and is the menu's: the child it was made
// on stays behind.
TEST_F(MdiTest, APressThatClosesAMenuBringsNoChildForward) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* first = desk.ActiveChild();
  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* second = desk.ActiveChild();
  ASSERT_NE(second, first);
  PumpWaiting(desk.app);
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 100, u"Uno"));
  // The press waits in the queue for the menu's loop; the menu opens far from it.
  SyntheticClick(first->GetActiveView()->m_hWnd, 30, 8);
  EXPECT_EQ(0, TrackPopupMenu(menu, TPM_RETURNCMD, 1500, 900, 0, second->m_hWnd, nullptr));
  DestroyMenu(menu);
  PumpWaiting(desk.app);
  EXPECT_EQ(desk.ActiveChild(), second);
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

namespace zelvo::ui::framework_testing {
namespace {

// The box of a child's caption at index (0 system menu, 1 minimise, 2 maximise, 3 close), as
// the strip lays them out from the right: its centre in the child's client coordinates.
POINT CaptionBoxCentre(CMDIChildWnd* child, int index) {
  RECT client{};
  GetClientRect(child->m_hWnd, &client);
  const int height = child->CaptionHeight();
  const int box = height - 4, width = box + 2;
  const int centre_y = height / 2;
  switch (index) {
    case 0:
      return POINT{2 + GetSystemMetrics(SM_CXSMICON) / 2, centre_y};
    case 1:
      return POINT{client.right - 2 - width - 2 - width - width / 2, centre_y};
    case 2:
      return POINT{client.right - 2 - width - 2 - width / 2, centre_y};
    default:
      return POINT{client.right - 2 - width / 2, centre_y};
  }
}

// A 16 x 16 icon of one colour.
HICON SolidIcon(COLORREF colour) {
  HBITMAP bits = CreateCompatibleBitmap(nullptr, 16, 16);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bits);
  RECT all{0, 0, 16, 16};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  const uint8_t mask_bits[32] = {};  // all opaque
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, mask_bits);
  ICONINFO info{TRUE, 0, 0, mask, bits};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(bits);
  return icon;
}

// The icon a child's frame sets shows in its caption's system menu box, and in the menu bar's
// while the child is maximised.
TEST_F(MdiTest, TheCaptionShowsTheChildsIcon) {
  Desk desk;
  ASSERT_NE(desk.NewDocument(), nullptr);
  TestChildFrame* child = desk.ActiveChild();
  PumpWaiting(desk.app);
  const POINT at = CaptionBoxCentre(child, 0);
  const COLORREF before = GetWindowScreenPixel(child->m_hWnd, at.x, at.y);
  HICON icon = SolidIcon(RGB(0, 160, 0));
  child->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  PumpWaiting(desk.app);
  EXPECT_NE(before, RGB(0, 160, 0));
  EXPECT_EQ(GetWindowScreenPixel(child->m_hWnd, at.x, at.y), RGB(0, 160, 0));
  const std::string png = UiTestOutputDir() + "/framework_mdi_caption_icon.png";
  EXPECT_TRUE(SaveWindowScreenPng(desk.main->m_hWnd, png.c_str())) << png;

  ::SendMessageW(desk.main->m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
  PumpWaiting(desk.app);
  HWND bar = desk.main->GetMenuBar();
  RECT strip{};
  GetClientRect(bar, &strip);
  EXPECT_EQ(GetWindowScreenPixel(bar, 2 + GetSystemMetrics(SM_CXSMICON) / 2, strip.bottom / 2), RGB(0, 160, 0));
  child->SendMessage(WM_SETICON, ICON_SMALL, 0);
  DestroyIcon(icon);
}

// After Ctrl+F6 from a maximised child and a restore, the active child's caption is drawn active
// and the other's inactive.
TEST_F(MdiTest, CaptionsShowWhichChildIsActiveAfterARestore) {
  Desk desk;
  std::vector<TestChildFrame*> frames;
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(desk.NewDocument(), nullptr);
    frames.push_back(desk.ActiveChild());
  }
  HWND client = desk.main->m_hWndMDIClient;
  ::SendMessageW(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(frames[1]->m_hWnd), 0);
  PumpWaiting(desk.app);
  SetFocus(frames[1]->GetActiveView()->m_hWnd);
  SyntheticKeyPress(VK_F6, MK_CONTROL);
  PumpWaiting(desk.app);
  ASSERT_EQ(desk.ActiveChild(), frames[0]);
  ::SendMessageW(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(frames[0]->m_hWnd), 0);
  PumpWaiting(desk.app);
  ASSERT_FALSE(frames[0]->IsZoomed());
  // A point of each caption's strip past its title, left of its boxes.
  auto caption_colour = [](CMDIChildWnd* child) {
    RECT client_rect{};
    GetClientRect(child->m_hWnd, &client_rect);
    return GetWindowScreenPixel(child->m_hWnd, client_rect.right / 2 + 40, 2);
  };
  EXPECT_EQ(caption_colour(frames[0]), GetSysColor(COLOR_ACTIVECAPTION));
  EXPECT_EQ(caption_colour(frames[1]), GetSysColor(COLOR_INACTIVECAPTION));
  const std::string png = UiTestOutputDir() + "/framework_mdi_restored_active.png";
  EXPECT_TRUE(SaveWindowScreenPng(desk.main->m_hWnd, png.c_str())) << png;
}

// The system menu of a child's caption (of the menu bar while the child is maximised): each row
// that applies is enabled and acts.
TEST_F(MdiTest, TheSystemMenuActs) {
  Desk desk;
  std::vector<TestChildFrame*> frames;
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(desk.NewDocument(), nullptr);
    frames.push_back(desk.ActiveChild());
  }
  PumpWaiting(desk.app);
  HWND second = frames[1]->m_hWnd;
  struct Case {
    const char* name;
    UINT command;
    std::function<bool()> done;
  };
  const Case kCases[] = {
      {"Maximizar", SC_MAXIMIZE, [&] { return ::IsZoomed(second) != FALSE; }},
      {"Restaurar, from the menu bar", SC_RESTORE, [&] { return !::IsZoomed(second); }},
      {"Minimizar", SC_MINIMIZE, [&] { return ::IsIconic(second) != FALSE; }},
      {"Siguiente", SC_NEXTWINDOW, [&] { return desk.ActiveChild() == frames[0]; }},
      {"Cerrar", SC_CLOSE, [&] { return !::IsWindow(second) && desk.ActiveChild() == frames[0]; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (::IsIconic(second)) ::SendMessageW(second, WM_SYSCOMMAND, SC_RESTORE, 0);
    desk.main->MDIActivate(frames[1]);
    PumpWaiting(desk.app);
    BOOL chosen = FALSE;
    RespondToMenu(0, [&](HWND) { chosen = ChooseMenuCommand(c.command); });
    if (::IsZoomed(second)) {
      HWND bar = desk.main->GetMenuBar();
      RECT strip{};
      ::GetClientRect(bar, &strip);
      SyntheticClick(bar, 2 + GetSystemMetrics(SM_CXSMICON) / 2, strip.bottom / 2);
    } else {
      const POINT at = CaptionBoxCentre(frames[1], 0);
      SyntheticClick(second, at.x, at.y);
    }
    PumpWaiting(desk.app);
    ClearModalResponders();
    EXPECT_TRUE(chosen) << "the row is there and enabled";
    EXPECT_TRUE(c.done());
  }
}

// The caption's boxes work with the mouse: maximise (its boxes then in the menu bar, where
// restore brings it back), a double click on the title, minimise, and close, which asks a
// changed document as WM_CLOSE does.
TEST_F(MdiTest, CaptionBoxesMaximiseMinimiseAndClose) {
  Desk desk;
  CDocument* document = desk.NewDocument();
  ASSERT_NE(document, nullptr);
  TestChildFrame* child = desk.ActiveChild();
  ASSERT_NE(child, nullptr);
  ASSERT_GT(child->CaptionHeight(), 0);
  PumpWaiting(desk.app);
  const std::string png = UiTestOutputDir() + "/framework_mdi_caption.png";
  EXPECT_TRUE(SaveWindowScreenPng(desk.main->m_hWnd, png.c_str())) << png;

  POINT at = CaptionBoxCentre(child, 2);
  SyntheticClick(child->m_hWnd, at.x, at.y);
  PumpWaiting(desk.app);
  EXPECT_TRUE(child->IsZoomed());
  EXPECT_EQ(child->CaptionHeight(), 0);
  BOOL maximized = FALSE;
  EXPECT_EQ(desk.main->MDIGetActive(&maximized), child);
  EXPECT_TRUE(maximized);
  RECT client{}, mdi{};
  GetWindowRect(child->m_hWnd, &client);
  GetClientRect(desk.main->m_hWndMDIClient, &mdi);
  EXPECT_EQ(client.right - client.left, mdi.right);
  const std::string zoomed_png = UiTestOutputDir() + "/framework_mdi_maximised.png";
  EXPECT_TRUE(SaveWindowScreenPng(desk.main->m_hWnd, zoomed_png.c_str())) << zoomed_png;

  // The menu bar's restore box, second from its right end.
  HWND bar = desk.main->GetMenuBar();
  RECT strip{};
  GetClientRect(bar, &strip);
  const int box = strip.bottom - 4, width = box + 2;
  SyntheticClick(bar, strip.right - 2 - width - 2 - width / 2, strip.bottom / 2);
  PumpWaiting(desk.app);
  EXPECT_FALSE(child->IsZoomed());
  ASSERT_GT(child->CaptionHeight(), 0);

  // A double click on the title maximises; the next one restores.
  SyntheticDoubleClick(child->m_hWnd, 80, child->CaptionHeight() / 2);
  PumpWaiting(desk.app);
  EXPECT_TRUE(child->IsZoomed());
  child->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(child->IsZoomed());

  at = CaptionBoxCentre(child, 1);
  SyntheticClick(child->m_hWnd, at.x, at.y);
  PumpWaiting(desk.app);
  EXPECT_TRUE(child->IsIconic());
  child->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(child->IsIconic());

  // The close box asks about the changed document; Cancel keeps the window.
  document->SetModifiedFlag();
  int questions = 0;
  RespondToCaption(u"Prueba", [&](HWND question) {
    ++questions;
    EndDialog(question, IDCANCEL);
  });
  at = CaptionBoxCentre(child, 3);
  SyntheticClick(child->m_hWnd, at.x, at.y);
  PumpWaiting(desk.app);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(desk.ActiveChild(), child);
  ClearModalResponders();
  document->SetModifiedFlag(FALSE);
}

// Ctrl+F6 activates the next child, Ctrl+F4 closes the active one through WM_CLOSE (a changed
// document is asked about first).
TEST_F(MdiTest, CtrlF6GoesToTheNextChildAndCtrlF4ClosesIt) {
  Desk desk;
  CDocument* first = desk.NewDocument();
  CDocument* second = desk.NewDocument();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  TestChildFrame* second_frame = desk.ActiveChild();
  SetFocus(second_frame->GetActiveView()->m_hWnd);
  SyntheticKeyPress(VK_F6, MK_CONTROL);
  PumpWaiting(desk.app);
  TestChildFrame* first_frame = desk.ActiveChild();
  EXPECT_NE(first_frame, second_frame);
  EXPECT_EQ(first_frame->GetActiveDocument(), first);

  first->SetModifiedFlag();
  int questions = 0;
  RespondToCaption(u"Prueba", [&](HWND question) {
    ++questions;
    EndDialog(question, IDNO);
  });
  SetFocus(first_frame->GetActiveView()->m_hWnd);
  SyntheticKeyPress(VK_F4, MK_CONTROL);
  PumpWaiting(desk.app);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(desk.ActiveChild(), second_frame);
  ClearModalResponders();
  SyntheticKeyPress(VK_F4, MK_CONTROL);
  PumpWaiting(desk.app);
  EXPECT_EQ(desk.ActiveChild(), nullptr);
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
