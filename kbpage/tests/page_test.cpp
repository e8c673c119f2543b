// The page over a shortcut file: what it shows on opening, the method and proxy rules, Apply
// read back by a fresh knowledge base object, and the failures it shows in the error dialog.
#include "kbpage/tests/kbpage_test_support.h"

namespace zkbpps_test {
namespace {

TEST_F(PageTest, OpeningShowsTheFileAndTheMethodDecidesTheButtons) {
  struct Case {
    const char* method;  // the file's method attribute; null for none
    bool proxy_set;
    std::string shown;
    bool proxy_checked, proxy_enabled;
    std::vector<int> enabled;  // of 218, 217, 214
  };
  // clang-format off
  const Case kCases[] = {
      {nullptr, true, "AutoDetect", true, true, {kProxySettingsButton}},
      {nullptr, false, "AutoDetect", false, true, {}},
      {"SOCKETS", true, "Sockets", true, true, {kProxySettingsButton, kProxySecurityButton, kServerSecurityButton}},
      {"sockets", false, "Sockets", false, true, {kServerSecurityButton}},
      {"WININET", true, "WinINet", true, true, {kProxySettingsButton}},
      {"MSXML", true, "MSXML", false, false, {}},
      {"WINHTTP", true, "WinHTTP", false, false, {}},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method ? c.method : "(none)") + (c.proxy_set ? " with proxy" : ""));
    const std::string method = c.method ? std::string(" method=\"") + c.method + "\"" : "";
    const fs::path file =
        Write("base.zkb", Shortcut("href=\"http://servidor/kb/\" timeout=\"45\"" + method,
                                   c.proxy_set ? "<Proxy server=\"proxy\" port=\"3128\"/>" : ""));
    EXPECT_EQ(0, ShowSheet(file, [&](HWND sheet, HWND page) {
                EXPECT_EQ("http://servidor/kb/", ItemText(page, kServerEdit));
                EXPECT_EQ("45", ItemText(page, kTimeoutEdit));
                EXPECT_EQ((std::pair<int, int>(1, 3600)), TimeoutRange(page));
                EXPECT_EQ(c.shown, ItemText(page, kMethodList));
                EXPECT_EQ(c.proxy_checked, IsChecked(page, kUseProxyCheck));
                EXPECT_EQ(c.proxy_enabled, IsEnabled(page, kUseProxyCheck));
                std::vector<int> enabled;
                for (int id : {kProxySettingsButton, kProxySecurityButton, kServerSecurityButton})
                  if (IsEnabled(page, id)) enabled.push_back(id);
                EXPECT_EQ(c.enabled, enabled);
                EXPECT_TRUE(IsEnabled(page, kTestButton));
                // Opening marks the page changed: Apply is available at once.
                EXPECT_TRUE(IsEnabled(sheet, kPropertySheetApplyId));
                return IDCANCEL;
              }));
  }
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(PageTest, ChoosingAMethodAndClickingTheProxyCheckApplyTheRules) {
  const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\"", "<Proxy server=\"proxy\"/>"));
  ShowSheet(file, [](HWND, HWND page) {
    ChooseMethod(page, 3);  // MSXML
    EXPECT_FALSE(IsChecked(page, kUseProxyCheck));
    EXPECT_FALSE(IsEnabled(page, kUseProxyCheck));
    EXPECT_FALSE(IsEnabled(page, kProxySettingsButton));
    ChooseMethod(page, 1);  // Sockets: the stored proxy checks the box again
    EXPECT_TRUE(IsChecked(page, kUseProxyCheck));
    EXPECT_TRUE(IsEnabled(page, kProxySecurityButton));
    EXPECT_TRUE(IsEnabled(page, kServerSecurityButton));
    Click(page, kUseProxyCheck);
    EXPECT_FALSE(IsChecked(page, kUseProxyCheck));
    EXPECT_FALSE(IsEnabled(page, kProxySettingsButton));
    EXPECT_FALSE(IsEnabled(page, kProxySecurityButton));
    EXPECT_TRUE(IsEnabled(page, kServerSecurityButton));
    Click(page, kUseProxyCheck);
    EXPECT_TRUE(IsEnabled(page, kProxySettingsButton));
    EXPECT_TRUE(IsEnabled(page, kProxySecurityButton));
    return IDCANCEL;
  });
}

TEST_F(PageTest, AFileWithoutTimeOutShowsZeroAndSavesZero) {
  const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\" method=\"SOCKETS\""));
  EXPECT_EQ(1, ShowSheet(file, [](HWND, HWND page) {
              EXPECT_EQ("0", ItemText(page, kTimeoutEdit));
              return IDOK;
            }));
  ComPtr<IZKnowledgeBase> kb = ReadBack(file);
  ASSERT_TRUE(kb);
  LONG timeout = -1;
  ASSERT_HR(S_OK, kb->get_Timeout(&timeout));
  EXPECT_EQ(0, timeout);
  EXPECT_EQ(std::string::npos, ReadAll(file).find("timeout")) << ReadAll(file);
}

TEST_F(PageTest, AStoredTimeOutOutsideTheRangeIsShownAndSavedAsStoredUnlessEdited) {
  struct Case {
    const char* stored;
    std::string shown;
    const char* typed;  // null: no edit
    LONG saved;
  };
  const Case kCases[] = {
      {"-5", "-5", nullptr, -5},
      {"5000", "5000", nullptr, 5000},
      {"2000000000", "2000000000", nullptr, 2000000000},
      {"5000", "5000", "90", 90},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.stored) + (c.typed ? " edited" : ""));
    const fs::path file =
        Write("base.zkb", Shortcut(std::string("href=\"http://servidor/\" timeout=\"") + c.stored + "\""));
    EXPECT_EQ(1, ShowSheet(file, [&](HWND, HWND page) {
                EXPECT_EQ(c.shown, ItemText(page, kTimeoutEdit));
                if (c.typed) Type(page, kTimeoutEdit, c.typed);
                return IDOK;
              }));
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    LONG timeout = -1;
    ASSERT_HR(S_OK, kb->get_Timeout(&timeout));
    EXPECT_EQ(c.saved, timeout);
  }
  EXPECT_TRUE(ShownErrors().empty());
}

// What the page does not show stays in the file: elements and attributes the file's reading
// does not know (laid out again by the file's writer), and a password protected for another
// user; an unknown method and a time-out outside the page's range are written back as read
// unless edited.
TEST_F(PageTest, ApplyKeepsWhatThePageDoesNotShow) {
  const std::string kForeign = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
  const std::string kFile = Shortcut(
      "href=\"http://servidor/kb/\" timeout=\"5000\" method=\"HTTP2\" extra=\"1\"",
      "<Authentication realm=\"\" method=\"BASIC\" username=\"otro\" protectedpassword=\"" + kForeign +
          "\"/><Proxy server=\"proxy\" port=\"3128\" via=\"x\"/><Note lang=\"es\">Base de pruebas</Note><Extra><Item id=\"1\"/></Extra>");
  struct Case {
    const char* name;
    const char* server;  // typed; null: no edit
    std::string server_after;
  };
  const Case kCases[] = {
      {"no edit", nullptr, "http://servidor/kb/"},
      {"the server edited", "http://nuevo/kb/", "http://nuevo/kb/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Write("base.zkb", kFile);
    EXPECT_EQ(1, ShowSheet(file, [&](HWND, HWND page) {
                if (c.server) Type(page, kServerEdit, c.server);
                return IDOK;
              }));
    const std::string text = ReadAll(file);
    SCOPED_TRACE(text);
    const std::string kept_texts[] = {"extra=\"1\"", "timeout=\"5000\"", "method=\"HTTP2\"",
                                      "protectedpassword=\"" + kForeign + "\"", "username=\"otro\"", "via=\"x\"",
                                      "<Note lang=\"es\">Base de pruebas</Note>", "<Extra>", "<Item id=\"1\"/>"};
    for (const std::string& kept : kept_texts)
      EXPECT_NE(std::string::npos, text.find(kept)) << kept;
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    Bstr server;
    ASSERT_HR(S_OK, kb->get_Server(server.Out()));
    EXPECT_EQ(c.server_after, Utf8(server.Get()));
  }
  EXPECT_TRUE(ShownErrors().empty());
}

// OK without edits keeps what the page never shows: comments and processing instructions
// before, inside and after the root, text of the root's own and CDATA sections as sections;
// a second OK leaves the file byte for byte as the first wrote it. A file whose parts are
// more than can be kept (an element of 300,000 characters) is not written over at all, and
// the page says why.
TEST_F(PageTest, OkKeepsCommentsInstructionsAndTextOrLeavesTheFileAsItWas) {
  const std::string kSmall = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- antes -->\n<?zelvo version=\"2\"?>\n"
                             "<KnowledgeBase href=\"http://servidor/\"><!-- nota del administrador --><?proc dato?>"
                             "Texto en la raíz<Note><![CDATA[<a&b>]]></Note><Extra><Item>Łódź <![CDATA[Ωmega\n漢字]]>"
                             "</Item><Item/></Extra></KnowledgeBase>\n<!-- después -->\n";
  const std::string kLarge = Shortcut("href=\"http://servidor/\"", "<!-- c --><?proc dato?><Grande>" +
                                                                        std::string(300000, 'x') + "</Grande>");
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> kept;  // in the file after OK; empty: the file as it was
    std::string shown;              // the error shown, "" for none
  };
  const Case kCases[] = {
      {"comments, instructions and text",
       kSmall,
       {"<!-- antes -->", "<?zelvo version=\"2\"?>", "<!-- nota del administrador -->", "<?proc dato?>",
        "Texto en la raíz", "<!-- después -->", "href=\"http://servidor/\""},
       ""},
      {"an element past the bound", kLarge, {}, "El archivo tiene partes que la página no puede conservar; no se guardó."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShownErrors().clear();
    const fs::path file = Write("base.zkb", c.file);
    ShowSheet(file, [&](HWND, HWND) { return IDOK; });
    const std::string text = ReadAll(file);
    if (c.kept.empty()) {
      EXPECT_EQ(c.file.size(), text.size());
      EXPECT_TRUE(c.file == text) << "the file is not written over";
    }
    for (const std::string& kept : c.kept) EXPECT_NE(std::string::npos, text.find(kept)) << kept << "\n" << text;
    if (!c.kept.empty()) {
      EXPECT_NE(std::string::npos, text.find("<Note><![CDATA[<a&b>]]></Note>")) << "a section stays one\n" << text;
      EXPECT_NE(std::string::npos, text.find("<Item>Łódź <![CDATA[Ωmega\r\n漢字]]></Item>")) << text;
      EXPECT_NE(c.file, text) << "written by the page";
      ShowSheet(file, [&](HWND, HWND) { return IDOK; });
      EXPECT_TRUE(text == ReadAll(file)) << "OK again without edits:\n" << ReadAll(file) << "\nafter the first:\n" << text;
    }
    std::vector<std::string> shown;
    for (const ShownError& error : ShownErrors()) shown.push_back(error.description);
    EXPECT_EQ(c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}, shown);
    if (!ShownErrors().empty()) {
      EXPECT_EQ(ZIO_E_SHORTCUT_PARTS_NOT_KEPT, ShownErrors()[0].code);
    }
  }
}

TEST_F(PageTest, ApplyWritesThePageToTheFileItWasLoadedFrom) {
  struct Case {
    const char* name;
    int method_index;
    std::string timeout;
    std::string method_after;  // "" for none
    LONG timeout_after;
  };
  const Case kCases[] = {
      {"sockets", 1, "120", "SOCKETS", 120},
      {"automatic", 0, "3600", "", 3600},
      {"winhttp without time-out", 4, "", "WINHTTP", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path file =
        Write("base.zkb", Shortcut("href=\"http://viejo/\" timeout=\"30\" method=\"WININET\""));
    EXPECT_EQ(1, ShowSheet(file, [&](HWND sheet, HWND page) {
                Type(page, kServerEdit, "http://nuevo:8080/kb/");
                Type(page, kTimeoutEdit, c.timeout);
                ChooseMethod(page, c.method_index);
                Click(sheet, kPropertySheetApplyId);
                return IDCANCEL;
              }));
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    Bstr server, method;
    LONG timeout = -1;
    ASSERT_HR(S_OK, kb->get_Server(server.Out()));
    ASSERT_HR(S_OK, kb->get_Timeout(&timeout));
    ASSERT_HR(S_OK, kb->get_Method(method.Out()));
    EXPECT_EQ("http://nuevo:8080/kb/", Utf8(server.Get()));
    EXPECT_EQ(c.timeout_after, timeout);
    EXPECT_EQ(c.method_after, Utf8(method.Get()));
  }
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(PageTest, AFileThatDoesNotLoadLeavesThePageWithoutObject) {
  const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\""));
  ComPtr<IShellExtInit> init = NewExtension();
  ASSERT_HR(S_OK, InitializeWith(init.Get(), {file}));
  // The file goes between the shell's choice and the page's opening.
  fs::remove(file);
  std::vector<HRESULT> shown_while_open;
  std::string without_object;
  RunSheet(u"base.zkb", PagesFor(init.Get()), [&](HWND sheet, HWND page) {
    EXPECT_EQ((std::pair<int, int>(0, 1800)), TimeoutRange(page));
    EXPECT_EQ("AutoDetect", ItemText(page, kMethodList));
    EXPECT_EQ("", ItemText(page, kServerEdit));
    // Without an object no rule has run: the buttons are enabled as the dialog made them, and
    // each click below reaches its handler.
    for (int id : {kServerSecurityButton, kProxySettingsButton, kTestButton}) {
      EXPECT_TRUE(IsEnabled(page, id)) << id;
    }
    Click(page, kServerSecurityButton);
    Click(page, kProxySettingsButton);
    Click(page, kTestButton);
    // Without an object the page is not changed by opening; an edit changes it.
    EXPECT_FALSE(IsEnabled(sheet, kPropertySheetApplyId));
    Type(page, kTimeoutEdit, "5");
    Click(sheet, kPropertySheetApplyId);
    for (const ShownError& error : ShownErrors()) shown_while_open.push_back(error.code);
    if (!ShownErrors().empty()) without_object = ShownErrors().back().description;
    return IDCANCEL;
  });
  // The load's failure; the two dialogs have no object to read; the test and Apply none to
  // write the page to.
  const std::vector<HRESULT> expected{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), E_UNEXPECTED, E_UNEXPECTED,
                                      ZKBPPS_E_NO_KNOWLEDGE_BASE, ZKBPPS_E_NO_KNOWLEDGE_BASE};
  EXPECT_EQ(expected, shown_while_open);
  // The page's own code, told in its own words (not as the client's kept changes).
  EXPECT_EQ("La página no tiene una base de conocimiento.", without_object);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace zkbpps_test
