// CZApp: start-up, the opening of a knowledge base from a shortcut file or a typed address,
// the login the server asks for, the address dialog, and the commands that hand files and
// addresses to the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "desktop/src/url_dialog.h"
#include "desktop/tests/app_fixture.h"
#include "testing/kbserver/src/sample.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;

/// The shell handlers replaced for a test: what they were asked is kept.
class RecordedShell {
 public:
  RecordedShell() {
    previous_open_ = SetShellOpenHandler([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
    previous_properties_ = SetShellPropertiesHandler([this](const std::string& target) {
      properties.push_back(target);
      return true;
    });
  }
  ~RecordedShell() {
    SetShellOpenHandler(previous_open_);
    SetShellPropertiesHandler(previous_properties_);
  }
  std::vector<std::string> opened;
  std::vector<std::string> properties;

 private:
  ShellOpenHandler previous_open_;
  ShellPropertiesHandler previous_properties_;
};

/// Whether the command is enabled, as the menu would ask.
bool Enabled(CCmdTarget* target, UINT id) {
  struct Probe : CCmdUI {
    BOOL enabled = TRUE;
    void Enable(BOOL on) override {
      enabled = on;
      m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
  } probe;
  probe.m_nID = id;
  probe.DoUpdate(target, TRUE);
  return probe.enabled;
}

TEST_F(DesktopTest, StartedWithoutAFileAsksForOneAndStaysEmptyWhenCancelled) {
  int asked = 0;
  RespondToDialog(kOpenFileDialogId, [&](HWND dialog) {
    ++asked;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(StartApp({}));
  EXPECT_EQ(1, asked);
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(u"ZELVO Darlix", Frame()->GetTitle());
  ComPtr<IZWorkspace> workspace;
  EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  EXPECT_FALSE(workspace);
}

// Started on a registry that holds none of the program's classes, the program says why instead
// of showing an empty window: the failure's code and text in a box, and on standard error.
TEST_F(DesktopTest, WithoutItsClassesRegisteredTheProgramSaysWhy) {
  for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH,
                              ZKBPPS_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH})
    ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(library)) << library;
  std::u16string shown;
  int boxes = 0;
  RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
    ++boxes;
    char16_t text[512] = {};
    ::GetWindowTextW(::GetDlgItem(box, 0xFFFF), text, 512);
    shown = text;
    ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  ::testing::internal::CaptureStderr();
  const bool started = StartApp({Shortcut("muestra")});
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started);
  EXPECT_EQ(1, boxes);
  // The code and its text (in the language of the process's locale).
  EXPECT_EQ(0u, shown.find(u"0x80040154 ")) << Utf16ToUtf8(shown);
  EXPECT_GT(shown.size(), std::u16string(u"0x80040154 ").size() + 4) << Utf16ToUtf8(shown);
  EXPECT_NE(said.find(Utf16ToUtf8(shown)), std::string::npos) << said;
}

// A shortcut file gives the title and a recent entry, and the properties command acts on it;
// a typed address gives neither, and disables the properties.
TEST_F(DesktopTest, AShortcutFileIsRememberedAndATypedAddressIsNot) {
  RecordErrorDialogs();
  RecordedShell shell;
  const std::string shortcut = Shortcut("muestra");
  ASSERT_TRUE(StartApp({shortcut, "--exit-after-load"}));
  EXPECT_TRUE(errors_shown_.empty());
  const std::u16string server = Utf8ToUtf16(server_.BaseUrl());
  EXPECT_EQ(server, Frame()->GetTitle());
  ASSERT_NE(app_->m_pRecentFileList, nullptr);
  ASSERT_EQ(1, app_->m_pRecentFileList->Count());
  EXPECT_EQ(Utf8ToUtf16(shortcut), (*app_->m_pRecentFileList)[0]);
  EXPECT_TRUE(Enabled(app_.get(), ID_KNOWLEDGE_BASE_PROPERTIES));
  app_->OnCmdMsg(ID_KNOWLEDGE_BASE_PROPERTIES, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(1u, shell.properties.size());
  EXPECT_EQ(shortcut, shell.properties[0]);

  ASSERT_HR(S_OK, app_->OpenKnowledgeBase(server.c_str()));
  EXPECT_EQ(server, Frame()->GetTitle());
  EXPECT_EQ(1, app_->m_pRecentFileList->Count());
  EXPECT_FALSE(Enabled(app_.get(), ID_KNOWLEDGE_BASE_PROPERTIES));
  EXPECT_TRUE(app_->ShortcutPath().empty());
}

// The home page is the server's address with "colbrey.zht", handed to the shell's open.
TEST_F(DesktopTest, TheHomePageGoesToTheShell) {
  RecordedShell shell;
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  EXPECT_TRUE(Enabled(app_.get(), ID_SERVER_HOME_PAGE));
  app_->OnCmdMsg(ID_SERVER_HOME_PAGE, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(1u, shell.opened.size());
  EXPECT_EQ(server_.BaseUrl() + "colbrey.zht", shell.opened[0]);
}

// Closing the knowledge base takes the workspace and the title back; the commands that need a
// workspace are disabled again.
TEST_F(DesktopTest, ClosingTheKnowledgeBaseDisablesItsCommands) {
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  app_->OnCmdMsg(ID_CLOSE_KNOWLEDGE_BASE, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(u"ZELVO Darlix", Frame()->GetTitle());
  for (UINT id : {ID_CLOSE_KNOWLEDGE_BASE, ID_KNOWLEDGE_BASE_PROPERTIES, ID_SERVER_HOME_PAGE}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Enabled(app_.get(), id));
  }
  // File New is never available.
  EXPECT_FALSE(Enabled(app_.get(), ID_FILE_NEW));
}

// The server asks for credentials: the login dialog shows the realm; its answer opens the
// knowledge base, a cancel fails the opening. A later ask (the workspace's own connection)
// comes filled with what the knowledge base keeps for the realm.
TEST_F(DesktopTest, TheLoginDialogAnswersTheServer) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  const std::string shortcut = Shortcut("con-clave");
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  struct Case {
    const char* what;
    bool confirm;
    HRESULT expected;
  };
  const Case kCases[] = {{"cancelled", false, ZIO_E_LOGIN_CANCELLED}, {"answered", true, S_OK}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    std::string realm;
    std::vector<std::u16string> prefilled;
    RespondToDialog(kLoginDialog, [&](HWND dialog) {
      ++asked;
      char16_t shown[128] = {};
      ::GetDlgItemTextW(dialog, kLoginMessage, shown, 128);
      realm = Utf16ToUtf8(shown);
      ::GetDlgItemTextW(dialog, kLoginUser, shown, 128);
      prefilled.push_back(shown);
      ::SetDlgItemTextW(dialog, kLoginUser, u"ana");
      ::SetDlgItemTextW(dialog, kLoginPassword, u"secreto");
      ::SendMessageW(dialog, WM_COMMAND, c.confirm ? IDOK : IDCANCEL, 0);
    });
    EXPECT_HR(c.expected, app_->OpenKnowledgeBase(Utf8ToUtf16(shortcut).c_str()));
    ClearModalResponders();
    ASSERT_GE(asked, 1);
    if (!c.confirm) {
      EXPECT_EQ(1, asked);
    }
    EXPECT_EQ(u"", prefilled[0]);
    for (size_t i = 1; i < prefilled.size(); ++i) EXPECT_EQ(u"ana", prefilled[i]);
    EXPECT_EQ(zelvo::kbserver::kServiceRealm, realm);
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    EXPECT_EQ(c.confirm, static_cast<bool>(workspace));
  }
  EXPECT_EQ("ana", server_.LastCall().user);
}

// Credentials the server refuses are forgotten and asked for again, three times at most: a
// wrong password and then the right one opens the knowledge base (the second dialog comes
// with the user name and without the refused password); three wrong ones end the opening with
// the refusal.
TEST_F(DesktopTest, ARefusedPasswordIsAskedForAgain) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  const std::string shortcut = Shortcut("con-clave");
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  struct Case {
    const char* what;
    std::vector<const char16_t*> passwords;  // typed in turn; the last one again after them
    HRESULT expected;
    size_t opening_dialogs;  // the dialogs of the knowledge base's own opening
  };
  const Case kCases[] = {
      {"wrong three times", {u"mala", u"otra", u"tampoco"}, static_cast<HRESULT>(0xC0400191u), 3},
      {"wrong, then right", {u"mala", u"secreto"}, S_OK, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::u16string> users, passwords;
    RespondToDialog(kLoginDialog, [&](HWND dialog) {
      char16_t shown[128] = {};
      ::GetDlgItemTextW(dialog, kLoginUser, shown, 128);
      users.push_back(shown);
      ::GetDlgItemTextW(dialog, kLoginPassword, shown, 128);
      passwords.push_back(shown);
      ::SetDlgItemTextW(dialog, kLoginUser, u"ana");
      ::SetDlgItemTextW(dialog, kLoginPassword, c.passwords[std::min(users.size(), c.passwords.size()) - 1]);
      ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_HR(c.expected, app_->OpenKnowledgeBase(Utf8ToUtf16(shortcut).c_str()));
    ClearModalResponders();
    ASSERT_GE(users.size(), c.opening_dialogs);
    if (FAILED(c.expected)) {
      EXPECT_EQ(c.opening_dialogs, users.size());
    }
    EXPECT_EQ(u"", users[0]);
    for (size_t i = 1; i < c.opening_dialogs; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(u"ana", users[i]);
      EXPECT_EQ(u"", passwords[i]);
    }
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    EXPECT_EQ(SUCCEEDED(c.expected), static_cast<bool>(workspace));
  }
  EXPECT_EQ("ana", server_.LastCall().user);
}

// The address dialog's OK is enabled only while the edit holds text; OK hands the text back.
TEST_F(DesktopTest, TheAddressDialogWantsText) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  std::vector<BOOL> ok_enabled;
  RespondToDialog(IDD_URL, [&](HWND dialog) {
    HWND ok = ::GetDlgItem(dialog, IDOK);
    ok_enabled.push_back(::IsWindowEnabled(ok));
    ::SetDlgItemTextW(dialog, IDC_URL_EDIT, u"http://127.0.0.1:1/");
    ok_enabled.push_back(::IsWindowEnabled(ok));
    ::SetDlgItemTextW(dialog, IDC_URL_EDIT, u"");
    ok_enabled.push_back(::IsWindowEnabled(ok));
    ::SetDlgItemTextW(dialog, IDC_URL_EDIT, u"http://127.0.0.1:1/");
    ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  CZUrlDialog dialog(Frame());
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<BOOL>{FALSE, TRUE, FALSE}), ok_enabled);
  EXPECT_EQ(u"http://127.0.0.1:1/", dialog.m_strUrl);
}

// Help opens the program's help file at the main frame's topic.
TEST_F(DesktopTest, HelpAsksForTheMainTopic) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  ClearHelpRequests();
  SetHelpHandler([](const HelpRequest&) -> HWND { return nullptr; });
  app_->OnCmdMsg(ID_APP_HELP, CN_COMMAND, nullptr, nullptr);
  SetHelpHandler(nullptr);
  std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(u"zelvo.chm", std::filesystem::path(Utf16ToUtf8(requests[0].file)).filename().u16string());
  EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), requests[0].command);
  EXPECT_EQ(static_cast<DWORD_PTR>(0x50012), requests[0].data);
}

}  // namespace
}  // namespace zelvo::desktop::testing

namespace zelvo::desktop::testing {
namespace {

// An internet shortcut object's address comes from server data: only web pages and mail reach
// the shell's open; files, paths and launchers are refused before the shell sees them.
TEST_F(DesktopTest, AShortcutObjectHandsTheShellOnlyWebAndMailAddresses) {
  struct Case {
    const char* address;  // the object's description
    HRESULT expected;     // S_OK: handed to the shell
    const char* content = nullptr;  // the object's content, which goes before the description
    const char* opened = nullptr;   // what the shell gets, when not the description
  };
  const Case kCases[] = {
      {"http://intranet.andina.example/calidad", S_OK},
      {"HTTPS://intranet.andina.example/", S_OK},
      {"mailto:calidad@andina.example", S_OK},
      {"file:///etc/passwd", E_ACCESSDENIED},
      {"/etc/passwd", E_ACCESSDENIED},
      {"/usr/share/applications/xterm.desktop", E_ACCESSDENIED},
      {"javascript:alert(1)", E_ACCESSDENIED},
      {" http://con.blanco.delante/", E_ACCESSDENIED},
      {"file:///etc/passwd", S_OK, "http://contenido.example/\r\n", "http://contenido.example/"},
      {"http://descripcion.example/", E_ACCESSDENIED, "file:///etc/passwd"},
      // Content in the ANSI code page (as the shortcut page stores what fits it) and in UTF-8.
      {"", S_OK, "http://intranet.example/a\xF1o/caf\xE9\r\n", "http://intranet.example/a\xC3\xB1o/caf\xC3\xA9"},
      {"", S_OK, "http://intranet.example/\xC5\x81\xC3\xB3" "d\xC5\xBA", "http://intranet.example/\xC5\x81\xC3\xB3" "d\xC5\xBA"},
  };
  // One ".url" object a case below the root folder, with its description and content.
  const std::optional<zelvo::kbserver::ObjectRecord> found =
      server_.Find(zelvo::kbserver::SampleId("dc.manual"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(found);
  const zelvo::kbserver::ObjectRecord& manual = *found;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    zelvo::kbserver::ObjectRecord record = manual;
    record.id = zelvo::kbserver::IdFromName("enlace." + std::to_string(i));
    record.parent = zelvo::kbserver::kRootFolderId;
    record.format = ZKEY_URL;
    record.mask |= ZMASK_FORMAT | ZMASK_PARENT;
    record.ClearPart(ZPart::kContent);
    if (kCases[i].content) record.SetBytes(ZPart::kContent, kCases[i].content);
    record.SetUtf8(ZPart::kName, "Enlace " + std::to_string(i));
    record.SetUtf8(ZPart::kDescription, kCases[i].address);
    server_.Seed(record);
  }
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  ASSERT_TRUE(workspace);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].address);
    ComPtr<IZObject> link;
    ASSERT_HR(S_OK, workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(),
                                                  Bstr(Utf8ToUtf16("Enlace " + std::to_string(i)).c_str()).Get(),
                                                  nullptr, zlvReadDefault, link.Out()));
    ASSERT_TRUE(link);
    RecordedShell shell;
    // Through the dispatcher, as an object of the ".url" format is opened.
    EXPECT_HR(kCases[i].expected, Frame()->OpenObject(link.Get(), nullptr, nullptr, u".url", workspace.Get()));
    if (kCases[i].expected == S_OK) {
      EXPECT_EQ(shell.opened, std::vector<std::string>{kCases[i].opened ? kCases[i].opened : kCases[i].address});
    } else {
      EXPECT_TRUE(shell.opened.empty());
    }
  }
}

}  // namespace
}  // namespace zelvo::desktop::testing
