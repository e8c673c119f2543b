// The application: its profile under Software\ZELVO\<title>, the recent file list of four
// (most recent first, no path twice, kept in the profile, a failing entry dropped), the recent
// entries in the File menu, and the loop with idle processing that WM_KICKIDLE restarts.
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/ui/framework.h"
#include "platform/ui/framework/tests/framework_fixture.h"

namespace zelvo::ui::framework_testing {
namespace {

using AppTest = FrameworkTest;

std::vector<std::u16string> Entries(const CRecentFileList& list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST_F(AppTest, ProfileLivesUnderTheRegistryKeyAndTitle) {
  TestApp app;
  EXPECT_FALSE(app.WriteProfileInt(u"General", u"X", 1)) << "no registry key yet";
  app.SetRegistryKey(u"ZELVO");
  EXPECT_EQ(app.ProfileKey(u"Settings"), u"Software\\ZELVO\\Prueba\\Settings");
  EXPECT_TRUE(app.WriteProfileString(u"Settings", u"WindowPos", u"0,1,-1,-1"));
  std::u16string read;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\Settings", u"WindowPos", &read), ERROR_SUCCESS);
  EXPECT_EQ(read, u"0,1,-1,-1");
  EXPECT_EQ(app.GetProfileString(u"Settings", u"WindowPos"), u"0,1,-1,-1");
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Missing", u"dflt"), u"dflt");
  EXPECT_TRUE(app.WriteProfileInt(u"General", u"Bars", 6));
  EXPECT_EQ(app.GetProfileInt(u"General", u"Bars", 0), 6u);
  // A number kept as text reads as the number; anything else is the default.
  RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\General", u"Text", u"12");
  RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\General", u"Bad", u"12a");
  EXPECT_EQ(app.GetProfileInt(u"General", u"Text", 0), 12u);
  EXPECT_EQ(app.GetProfileInt(u"General", u"Bad", 7), 7u);
}

TEST_F(AppTest, RecentListKeepsFourMostRecentFirstWithoutRepeats) {
  TestApp app;
  app.SetRegistryKey(u"ZELVO");
  app.LoadStdProfileSettings(4);
  ASSERT_NE(app.m_pRecentFileList, nullptr);
  for (const char16_t* path : {u"/kb/a.zkb", u"/kb/b.zkb", u"/kb/c.url", u"/kb/d.xml", u"/kb/e.zkb", u"/KB/B.ZKB"})
    app.AddToRecentFileList(path);
  EXPECT_EQ(Entries(*app.m_pRecentFileList),
            (std::vector<std::u16string>{u"/KB/B.ZKB", u"/kb/e.zkb", u"/kb/d.xml", u"/kb/c.url"}));
  app.m_pRecentFileList->WriteList();
  std::u16string first;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\Recent File List", u"File1", &first),
            ERROR_SUCCESS);
  EXPECT_EQ(first, u"/KB/B.ZKB");

  // Read back by a new program; an entry removed is removed from the profile at the next write.
  TestApp next;
  next.SetRegistryKey(u"ZELVO");
  next.LoadStdProfileSettings(4);
  EXPECT_EQ(Entries(*next.m_pRecentFileList), Entries(*app.m_pRecentFileList));
  next.m_pRecentFileList->Remove(0);
  next.m_pRecentFileList->Remove(7);  // out of range: nothing
  next.m_pRecentFileList->WriteList();
  std::u16string fourth;
  EXPECT_NE(RegGetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\Recent File List", u"File4", &fourth),
            ERROR_SUCCESS);
}

TEST_F(AppTest, RecentEntriesOpenAndAFailingOneIsDropped) {
  Desk desk;
  desk.app.AddToRecentFileList(u"/kb/missing.zkb");
  desk.app.AddToRecentFileList(u"/kb/muestra.zkb");
  // Entry 2 cannot be opened: the command is handled and the entry goes.
  EXPECT_TRUE(desk.main->OnCmdMsg(ID_FILE_MRU_FILE1 + 1, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(Entries(*desk.app.m_pRecentFileList), std::vector<std::u16string>{u"/kb/muestra.zkb"});
  EXPECT_TRUE(desk.doc_template->Documents().empty());
  EXPECT_TRUE(desk.main->OnCmdMsg(ID_FILE_MRU_FILE1, CN_COMMAND, nullptr, nullptr));
  ASSERT_EQ(desk.doc_template->Documents().size(), 1u);
  EXPECT_EQ(desk.doc_template->Documents()[0]->GetTitle(), u"muestra.zkb");
  EXPECT_EQ(desk.main->GetWindowText(), u"Prueba - muestra.zkb");
}

TEST_F(AppTest, FileMenuShowsTheRecentEntries) {
  Desk desk;
  HMENU popup = GetSubMenu(desk.main->m_hMenuDefault, 0);
  ASSERT_NE(popup, nullptr);
  desk.main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  EXPECT_EQ(GetMenuState(popup, ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED) << "empty list";
  desk.app.AddToRecentFileList(u"/kb/uno.zkb");
  desk.app.AddToRecentFileList(u"/kb/dos.zkb");
  desk.main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  struct Case {
    int position;
    UINT id;
    const char16_t* text;
  };
  const Case kCases[] = {{1, ID_FILE_MRU_FILE1, u"&1 /kb/dos.zkb"}, {2, ID_FILE_MRU_FILE1 + 1, u"&2 /kb/uno.zkb"},
                         {4, 57665, u"&Salir"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(GetMenuItemID(popup, c.position), c.id);
    WCHAR text[128] = {};
    GetMenuStringW(popup, static_cast<UINT>(c.position), text, 128, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), c.text);
  }
  EXPECT_EQ(GetMenuState(popup, ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED, 0u);
  // Emptied again: the item's own text comes back, disabled.
  desk.app.m_pRecentFileList->Remove(0);
  desk.app.m_pRecentFileList->Remove(0);
  desk.main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  WCHAR text[128] = {};
  GetMenuStringW(popup, 1, text, 128, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"Archivo reciente");
  EXPECT_EQ(GetMenuItemID(popup, 2), 0u) << "the separator follows";
  EXPECT_EQ(GetMenuState(popup, ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
}

// The list shrinking under the walk (four entries, then none): each item around it is asked
// once, and the items after it still are.
TEST_F(AppTest, MenuWalkGoesOnAfterTheRecentListShrinks) {
  Desk desk;
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, kLevelBase + kApp, u"Nivel 5");
  AppendMenuW(popup, MF_STRING, ID_FILE_MRU_FILE1, u"Reciente");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popup, MF_STRING, kLevelBase + kMain, u"Nivel 4");
  for (const char16_t* path : {u"/kb/1.zkb", u"/kb/2.zkb", u"/kb/3.zkb", u"/kb/4.zkb"})
    desk.app.AddToRecentFileList(path);
  struct Case {
    int entries;
    int items;
  };
  const Case kCases[] = {{4, 7}, {0, 4}, {2, 5}};
  const std::vector<std::string> kAsked = {"update:app:" + std::to_string(kLevelBase + kApp),
                                           "update:main:" + std::to_string(kLevelBase + kMain)};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entries);
    while (desk.app.m_pRecentFileList->Count() > c.entries) desk.app.m_pRecentFileList->Remove(0);
    if (c.entries == 2) {
      desk.app.AddToRecentFileList(u"/kb/5.zkb");
      desk.app.AddToRecentFileList(u"/kb/6.zkb");
    }
    HandlerLog().clear();
    desk.main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    EXPECT_EQ(HandlerLog(), kAsked);
    EXPECT_EQ(GetMenuItemCount(popup), c.items);
    EXPECT_EQ(GetMenuItemID(popup, c.items - 1), kLevelBase + kMain);
  }
  DestroyMenu(popup);
}

TEST_F(AppTest, CommandLineNamesTheFileToOpen) {
  struct Case {
    std::vector<const char*> args;
    int command;
    const char16_t* file;
    std::vector<std::u16string> options;
  };
  const Case kCases[] = {
      {{}, CCommandLineInfo::FileNew, u"", {}},
      {{"/kb/muestra.zkb"}, CCommandLineInfo::FileOpen, u"/kb/muestra.zkb", {}},
      {{"--exit-after-load", "http://127.0.0.1:8080/"}, CCommandLineInfo::FileOpen, u"http://127.0.0.1:8080/",
       {u"-exit-after-load"}},
      {{"a.zkb", "b.zkb", "-"}, CCommandLineInfo::FileOpen, u"a.zkb", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.size());
    TestApp app;
    std::vector<char*> argv{const_cast<char*>("zelvo")};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    app.SetCommandLine(static_cast<int>(argv.size()), argv.data());
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(static_cast<int>(info.m_nShellCommand), c.command);
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_options, c.options);
  }
  // Processing it: a new document, or the file, which fails when it cannot be opened.
  Desk desk;
  CCommandLineInfo fresh;
  EXPECT_TRUE(desk.app.ProcessShellCommand(fresh));
  EXPECT_EQ(desk.doc_template->Documents().size(), 1u);
  CCommandLineInfo missing;
  missing.ParseParam(u"/kb/missing.zkb", FALSE, TRUE);
  EXPECT_FALSE(desk.app.ProcessShellCommand(missing));
  EXPECT_EQ(desk.doc_template->Documents().size(), 1u);
}

// The loop runs idle processing once the queue is empty; WM_KICKIDLE posted from the idle pass
// makes it run again; WM_QUIT ends the loop, which writes the recent list. The first pass says
// it has no more work, so only the kick brings a second one; without it the loop would wait
// for the timer, which ends it with another code.
constexpr UINT_PTR kGiveUpTimer = 77;
constexpr int kGaveUp = 9;
class KickApp : public TestApp {
 public:
  BOOL OnIdle(LONG count) override {
    BOOL more = TestApp::OnIdle(count);
    if (count == 0 && idle_passes == 1) {
      PostMessageW(nullptr, WM_KICKIDLE, 0, 0);
      return FALSE;
    }
    if (count == 0 && idle_passes == 2) PostQuitMessage(3);
    return more;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_TIMER && msg->wParam == kGiveUpTimer) {
      PostQuitMessage(kGaveUp);
      return TRUE;
    }
    return TestApp::PreTranslateMessage(msg);
  }
};

TEST_F(AppTest, LoopRunsIdleAndWmKickIdleRestartsIt) {
  Drain();
  KickApp app;
  app.SetRegistryKey(u"ZELVO");
  app.LoadStdProfileSettings(4);
  app.AddToRecentFileList(u"/kb/a.zkb");
  auto* frame = new TestMainFrame;
  ASSERT_TRUE(frame->LoadFrame(kMainResource));
  app.m_pMainWnd = frame;
  frame->ShowWindow(SW_SHOW);
  // The idle pass sets the toolbar from the handlers: 1005 is the application's, checked.
  frame->main_bar.SendMessage(TB_SETSTATE, kLevelBase + 5, MAKELPARAM(0, 0));
  SetTimer(frame->m_hWnd, kGiveUpTimer, 3000, nullptr);
  EXPECT_EQ(app.Run(), 3);
  KillTimer(frame->m_hWnd, kGiveUpTimer);
  EXPECT_EQ(app.idle_passes, 2);
  EXPECT_EQ(frame->main_bar.SendMessage(TB_GETSTATE, kLevelBase + 5, 0) & (TBSTATE_ENABLED | TBSTATE_CHECKED),
            TBSTATE_ENABLED | TBSTATE_CHECKED);
  std::u16string first;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Prueba\\Recent File List", u"File1", &first),
            ERROR_SUCCESS);
  EXPECT_EQ(first, u"/kb/a.zkb");
  app.m_pMainWnd = nullptr;
  frame->DestroyWindow();
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
