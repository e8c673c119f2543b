// The security and proxy dialogs answered by responders, what Apply then leaves in the file,
// and the connection test against the stand-in server.
#include "kbpage/src/realm_dialogs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iterator>

#include "common/shared/zshared.h"
#include "kbpage/tests/kbpage_test_support.h"
#include "platform/net/curl_wininet_client.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/kbserver/kbserver.h"

namespace zkbpps_test {
namespace {

/// A realm's four values as a fresh object reads them from the file.
struct Realm {
  // When read from an object, method is the stored method; in a case's shown values it is instead
  // the ids of the checked radio buttons run together, so "206" is the basic button alone and ""
  // is no button.
  std::string method, username, password, domain;
  bool operator==(const Realm&) const = default;
};
// GoogleTest picks this up by argument-dependent lookup, so a failed comparison of two realms
// prints their four values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Realm& r) {
  return out << "{" << r.method << ", " << r.username << ", " << r.password << ", " << r.domain << "}";
}

// A null name reads the server's realm. Utf8 turns a null BSTR into "", so an anonymous method,
// which is stored as null, compares equal to an empty string. A getter that fails is recorded but
// does not stop the reading.
Realm ReadRealm(IZKnowledgeBase* kb, const char16_t* name) {
  Bstr realm(name), method, username, password, domain;
  EXPECT_HR(S_OK, kb->get_AuthMethod(realm, method.Out()));
  EXPECT_HR(S_OK, kb->get_Username(realm, username.Out()));
  EXPECT_HR(S_OK, kb->get_Password(realm, password.Out()));
  EXPECT_HR(S_OK, kb->get_Domain(realm, domain.Out()));
  return {Utf8(method.Get()), Utf8(username.Get()), Utf8(password.Get()), Utf8(domain.Get())};
}

// The style has to be looked at by itself: the text of a password edit can still be read through
// ItemText, so comparing texts would not show whether the user sees it masked.
bool IsPasswordStyle(HWND dialog, int id) {
  return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & ES_PASSWORD) != 0;
}

// Each case goes the whole way: a file is written, the page's button opens the dialog, the
// responder answers it, Apply saves, and the result is checked twice, through a fresh object and
// in the file's raw text.
TEST_F(PageTest, TheSecurityDialogWritesTheRealmAndApplyProtectsThePassword) {
  struct Case {
    const char* name;
    std::string authentication;  // the file's Authentication elements
    int button;                  // on the page: the server's or the proxy's security
    int choice;                  // the radio button clicked in the dialog
    const char* typed_user;      // typed into the three edits unless null
    int answer;                  // IDOK or IDCANCEL
    Realm shown;                 // what the dialog shows on opening (method: the checked button)
    const char16_t* realm;
    // The realm as a new object loads it from the file after Apply, not as the page's own object
    // holds it.
    Realm stored;
  };
  // The password stands here in plain text, as a hand-written file might have it. The last checks
  // of the loop expect Apply to have replaced that attribute, even in the case where the dialog
  // was cancelled.
  const std::string basic_file =
      "<Authentication method=\"BASIC\" username=\"ana\" password=\"viejo\" domain=\"OFICINA\"/>";
  // clang-format off
  const Case kCases[] = {
      {"basic with user, password and domain", "", kServerSecurityButton, kBasicRadio, "beto", IDOK,
       {"211", "", "", ""}, nullptr, {"BASIC", "beto", "s3cr3t0", "CASA"}},
      {"anonymous keeps what the edits held", basic_file, kServerSecurityButton, kAnonymousRadio, nullptr, IDOK,
       {"206", "ana", "viejo", "OFICINA"}, nullptr, {"", "ana", "viejo", "OFICINA"}},
      {"cancel changes nothing", basic_file, kServerSecurityButton, kAnonymousRadio, "beto", IDCANCEL,
       {"206", "ana", "viejo", "OFICINA"}, nullptr, {"BASIC", "ana", "viejo", "OFICINA"}},
      {"the proxy's realm", "<Authentication realm=\"Proxy\" method=\"NADA\"/>", kProxySecurityButton,
       kBasicRadio, "beto", IDOK, {"", "", "", ""}, kProxyRealm, {"BASIC", "beto", "s3cr3t0", "CASA"}},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file names a proxy from the start, because the last case presses the proxy's security
    // button straight away, with no click on kUseProxyCheck before it.
    const fs::path file =
        Write("base.zkb", Shortcut("href=\"http://servidor/\" method=\"SOCKETS\"",
                                   c.authentication + "<Proxy server=\"proxy\" port=\"3128\"/>"));
    // Counts the dialog's openings. If the button opened nothing, the expectations inside the
    // responder would never run, and only this count would tell.
    int opened = 0;
    // The responder must be in place before the sheet is shown, since the sheet and the dialog are
    // modal and ShowSheet returns only once both are closed. It holds references to this
    // iteration's variables; ClearModalResponders at the end of the loop drops it before they go.
    RespondToDialog(kSecurityDialog, [&](HWND dialog) {
      ++opened;
      // The ids are joined rather than the last one kept, so two buttons checked at once would
      // give "211206" and fail against "211".
      std::string checked;
      for (int id : {kAnonymousRadio, kIntegratedRadio, kBasicRadio})
        if (IsChecked(dialog, id)) checked += std::to_string(id);
      EXPECT_EQ(c.shown, (Realm{checked, ItemText(dialog, kUserEdit), ItemText(dialog, kPasswordEdit),
                                ItemText(dialog, kDomainEdit)}));
      // The stored password stays hidden behind the password style.
      EXPECT_TRUE(IsPasswordStyle(dialog, kPasswordEdit));
      Click(dialog, c.choice);
      // The address tells which case this is, so that the picture is taken once, of the second
      // case.
      if (&c == &kCases[1]) SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/kbpage_security.png").c_str());
      // The three edits can be used only with basic authentication. This is checked after the
      // click, so it covers the change of state and not just how the dialog opened.
      const bool basic = c.choice == kBasicRadio;
      for (int id : {kUserEdit, kPasswordEdit, kDomainEdit}) EXPECT_EQ(basic, IsEnabled(dialog, id)) << id;
      // Type sets the text directly, without regard to whether the edit is enabled. The cancel
      // case therefore fills edits that its anonymous choice has just disabled, and "Cancelar" has
      // to discard both the choice and the texts.
      if (c.typed_user) {
        Type(dialog, kUserEdit, c.typed_user);
        Type(dialog, kPasswordEdit, "s3cr3t0");
        Type(dialog, kDomainEdit, "CASA");
      }
      Click(dialog, c.answer);
    });
    // Apply is pressed in the cancel case too, so a value that leaked from the dialog into the
    // object would reach the file. The sheet itself closes by IDCANCEL, yet the result is 1
    // because a page was applied before that.
    EXPECT_EQ(1, ShowSheet(file, [&](HWND sheet, HWND page) {
                Click(page, c.button);
                Click(sheet, kPropertySheetApplyId);
                return IDCANCEL;
              }));
    EXPECT_EQ(1, opened);
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    EXPECT_EQ(c.stored, ReadRealm(kb.Get(), c.realm));
    const std::string text = ReadAll(file);
    // Neither the typed password nor the one the file came with may appear in readable form.
    // ReadRealm has just read the same password back, so it is still stored, only protected.
    EXPECT_EQ(std::string::npos, text.find("s3cr3t0")) << text;
    EXPECT_EQ(std::string::npos, text.find("viejo")) << text;
    // The leading blank limits the search to an attribute called exactly password; one whose name
    // merely ends in that word does not match.
    EXPECT_EQ(std::string::npos, text.find(" password=")) << text;
    ClearModalResponders();
  }
  // The list is emptied in SetUp and not between cases, so one check here covers the whole table.
  EXPECT_TRUE(ShownErrors().empty());
}

// What is expected follows CurlSupportsNtlm, so the test holds with a libcurl built with NTLM or
// without it. Without it, the stored "NTLM" has no button standing for it and the dialog opens
// with none checked.
TEST_F(PageTest, IntegratedSecurityIsOfferedWhenTheTransportsSpeakNtlm) {
  const bool ntlm = zelvo::net::CurlSupportsNtlm();
  const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\" method=\"SOCKETS\"",
                                                   "<Authentication method=\"NTLM\" username=\"ana\"/>"));
  RespondToDialog(kSecurityDialog, [&](HWND dialog) {
    EXPECT_EQ(ntlm, IsEnabled(dialog, kIntegratedRadio));
    EXPECT_EQ(ntlm, IsChecked(dialog, kIntegratedRadio));
    EXPECT_FALSE(IsChecked(dialog, kAnonymousRadio));
    EXPECT_FALSE(IsChecked(dialog, kBasicRadio));
    // The user name is shown although its edit is disabled: only basic authentication enables it,
    // whether or not the integrated button is checked.
    EXPECT_FALSE(IsEnabled(dialog, kUserEdit));
    EXPECT_EQ("ana", ItemText(dialog, kUserEdit));
    Click(dialog, IDOK);
  });
  ShowSheet(file, [](HWND sheet, HWND page) {
    Click(page, kServerSecurityButton);
    Click(sheet, kPropertySheetApplyId);
    return IDCANCEL;
  });
  ComPtr<IZKnowledgeBase> kb = ReadBack(file);
  ASSERT_TRUE(kb);
  // Checked or not, the stored method is what "Aceptar" leaves.
  EXPECT_EQ("NTLM", ReadRealm(kb.Get(), nullptr).method);
}

/// Gives the tests' own module, into which the dialogs' procedures are compiled, the library's
/// resources while it lives, so that the dialogs can be run without the page.
class LibraryResources {
 public:
  // A file that cannot be opened gives an empty vector and no exception, so success is known only
  // from loaded(), which a test must check before it runs a dialog.
  LibraryResources() {
    std::ifstream in(fs::path(ZKBPPS_PATH).parent_path() / "ZKBPPS.zres", std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    loaded_ = SetModuleResources(ZGetThisModule(), bytes) != FALSE;
  }
  // Leaves the module with an empty set of resources, so that later tests do not depend on this
  // one having run.
  ~LibraryResources() { SetModuleResources(ZGetThisModule(), {}); }
  // A copy would take the resources away from the module when it was destroyed, while the first
  // object still counted on them.
  LibraryResources(const LibraryResources&) = delete;
  LibraryResources& operator=(const LibraryResources&) = delete;

  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

// With no button standing for the stored method, "Aceptar" keeps it; a button chosen replaces
// it. Integrated security is offered or not by the caller, whatever the transports speak here.
TEST_F(PageTest, AStoredMethodNoButtonStandsForIsKeptUnlessAnotherIsChosen) {
  LibraryResources resources;
  ASSERT_TRUE(resources.loaded());
  // The two "ntlm" rows show the rule: the text is not "NTLM" as written, so no button is checked
  // and "Aceptar" alone leaves "ntlm"; clicking the integrated button stores the dialog's own
  // spelling, "NTLM".
  struct Case {
    const char* stored;
    bool ntlm;
    int click;  // the radio button clicked; 0 for none
    int checked;  // the button checked on opening; 0 for none
    std::string after;
  };
  // clang-format off
  const Case kCases[] = {
      {"NTLM", false, 0, 0, "NTLM"},
      {"NTLM", true, 0, kIntegratedRadio, "NTLM"},
      {"ntlm", true, 0, 0, "ntlm"},
      {"KERBEROS", true, 0, 0, "KERBEROS"},
      {"NTLM", false, kAnonymousRadio, 0, ""},
      {"NTLM", false, kBasicRadio, 0, "BASIC"},
      {"ntlm", true, kIntegratedRadio, 0, "NTLM"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.stored) + (c.ntlm ? " with NTLM" : " without NTLM") + " clicking " +
                 std::to_string(c.click));
    const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\"",
                                                     std::string("<Authentication method=\"") + c.stored + "\"/>"));
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    RespondToDialog(kSecurityDialog, [&](HWND dialog) {
      int checked = 0;
      for (int id : {kAnonymousRadio, kIntegratedRadio, kBasicRadio})
        if (IsChecked(dialog, id)) checked = id;
      EXPECT_EQ(c.checked, checked);
      if (c.click) Click(dialog, c.click);
      Click(dialog, IDOK);
    });
    // Starts false, so that a true afterwards can only have been written by the dialog.
    bool accepted = false;
    // The dialog runs directly on the object, with no owner, page or Apply. The method is
    // therefore read below from this same object; the file is not written.
    EXPECT_HR(S_OK, RunSecurityDialog(nullptr, kb.Get(), nullptr, c.ntlm, &accepted));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(c.after, ReadRealm(kb.Get(), nullptr).method);
    ClearModalResponders();
  }
}

// The near misses count as much as the matches: "BASIC " is not trimmed, and "ANONYMOUS" checks
// nothing because only an empty text means anonymous.
TEST(AuthChoiceTest, TheStoredMethodChoosesTheButton) {
  struct Case {
    const char16_t* method;
    bool ntlm;
    AuthChoice choice;
  };
  const Case kCases[] = {
      {u"", true, AuthChoice::kAnonymous},  {u"BASIC", false, AuthChoice::kBasic},
      {u"basic", true, AuthChoice::kBasic}, {u"NTLM", true, AuthChoice::kIntegrated},
      {u"Ntlm", false, AuthChoice::kNone},  {u"ANONYMOUS", true, AuthChoice::kNone},
      {u"BASIC ", true, AuthChoice::kNone}, {u"ntlm", true, AuthChoice::kNone},
      {u"NTLM", false, AuthChoice::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.method) + (c.ntlm ? " with NTLM" : ""));
    EXPECT_EQ(c.choice, ChoiceOfAuthMethod(c.method, c.ntlm));
  }
}

// A port is checked in three forms: the text in the dialog, the signed 16-bit value in the object,
// and the attribute in the file. Above 32767 the object's value is negative while the other two
// stay unsigned.
TEST_F(PageTest, TheProxyDialogStoresServerAndPortByItsBitPattern) {
  struct Case {
    std::string proxy;  // the file's Proxy element
    std::string shown_server, shown_port;
    const char* server;
    const char* port;
    int answer;
    std::string stored_server;
    SHORT stored_port;
    const char* port_in_file;  // null: no port attribute
  };
  // In the third row 65535 is held as 65535 - 65536 = -1 but must be written as "65535". In the
  // fourth, 70000 gives 0; merely cutting it to 16 bits would have given 70000 - 65536 = 4464.
  const Case kCases[] = {
      {"", "", "", "proxy.local", "8080", IDOK, "proxy.local", 8080, "8080"},
      {"<Proxy server=\"viejo\" port=\"3128\"/>", "viejo", "3128", "viejo", "", IDOK, "viejo", 0, nullptr},
      {"<Proxy server=\"viejo\" port=\"40000\"/>", "viejo", "40000", "alto", "65535", IDOK, "alto", -1,
       "65535"},
      {"", "", "", "alto", "70000", IDOK, "alto", 0, nullptr},
      {"<Proxy server=\"viejo\" port=\"3128\"/>", "viejo", "3128", "otro", "1", IDCANCEL, "viejo", 3128,
       "3128"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.server) + ":" + c.port);
    const fs::path file = Write("base.zkb", Shortcut("href=\"http://servidor/\"", c.proxy));
    RespondToDialog(kProxyDialog, [&](HWND dialog) {
      EXPECT_EQ(c.shown_server, ItemText(dialog, kProxyServerEdit));
      EXPECT_EQ(c.shown_port, ItemText(dialog, kProxyPortEdit));
      // The cancel case types its values as well, and the old server and port must survive them.
      Type(dialog, kProxyServerEdit, c.server);
      Type(dialog, kProxyPortEdit, c.port);
      if (&c == &kCases[0]) SaveWindowScreenPng(dialog, (UiTestOutputDir() + "/kbpage_proxy.png").c_str());
      Click(dialog, c.answer);
    });
    EXPECT_EQ(1, ShowSheet(file, [](HWND sheet, HWND page) {
                // The automatic method takes a proxy: check the box to reach "Configurar".
                if (!IsChecked(page, kUseProxyCheck)) Click(page, kUseProxyCheck);
                Click(page, kProxySettingsButton);
                Click(sheet, kPropertySheetApplyId);
                return IDCANCEL;
              }));
    ComPtr<IZKnowledgeBase> kb = ReadBack(file);
    ASSERT_TRUE(kb);
    Bstr server;
    // Starts at 1 so that an expected 0 has to come from the getter.
    SHORT port = 1;
    ASSERT_HR(S_OK, kb->get_ProxyServer(server.Out()));
    ASSERT_HR(S_OK, kb->get_ProxyPort(&port));
    EXPECT_EQ(c.stored_server, Utf8(server.Get()));
    EXPECT_EQ(c.stored_port, port);
    const std::string text = ReadAll(file);
    // The object's 0 does not tell whether an attribute was written, so the file's text is
    // searched too: a port of 0 must leave the attribute out.
    if (c.port_in_file) {
      // The closing quote is part of the search, so a longer number that begins with the same
      // digits does not pass.
      EXPECT_NE(std::string::npos, text.find(std::string("port=\"") + c.port_in_file + "\"")) << text;
    } else {
      EXPECT_EQ(std::string::npos, text.find("port=")) << text;
    }
    ClearModalResponders();
  }
  EXPECT_TRUE(ShownErrors().empty());
}

TEST(ProxyPortTest, PortsAreReadAsUnsignedSixteenBits) {
  struct Case {
    const char16_t* text;
    SHORT port;
  };
  // 32768 is the first value to turn negative, 32768 - 65536 = -32768. For 65536 refusing and
  // wrapping both give 0, so 123456 settles it: wrapped it would be 57920, that is -7616. "00080"
  // shows that leading zeros do not make the number octal.
  const Case kCases[] = {
      {u"", 0},      {u"0", 0},      {u"8080", 8080}, {u"32767", 32767}, {u"32768", -32768}, {u"65535", -1},
      {u"65536", 0}, {u"123456", 0}, {u"80a", 0},     {u"-1", 0},        {u"00080", 80},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(c.port, ProxyPortOfText(c.text));
  }
}

class ConnectionTest : public PageTest {
 protected:
  /// Runs the connection test on a file naming address; answers the message box's text ("" when
  /// none was shown).
  std::string RunTest(const fs::path& file) {
    std::string told;
    // The box is modal, so its responder is registered before the button is clicked. It reads the
    // text from the control with id 0xFFFF and closes the box itself; if no box appears, told
    // stays empty.
    RespondToCaption(u"ZELVO Darlix", [&](HWND box) {
      told = ItemText(box, 0xFFFF);
      EndDialog(box, IDOK);
    });
    ShowSheet(file, [](HWND, HWND page) {
      Click(page, kTestButton);
      return IDCANCEL;
    });
    return told;
  }
};

TEST_F(ConnectionTest, ASuccessfulTestSaysSoAndLeavesTheFileAlone) {
  zelvo::kbserver::KbServer server;
  const std::string text = Shortcut("href=\"" + server.BaseUrl() + "\" timeout=\"20\"");
  const fs::path file = Write("base.zkb", text);
  EXPECT_EQ("Conexión establecida exitosamente.", RunTest(file));
  EXPECT_TRUE(ShownErrors().empty());
  // At least one request must have arrived, so the message cannot have been shown without asking
  // the server.
  EXPECT_LE(1u, server.HttpRequestCount());
  // The comparison is byte for byte, so even saving the same values in another layout would fail.
  EXPECT_EQ(text, ReadAll(file));
}

/// A loopback port bound and never listened on, held while the object lives: a connection to
/// it is refused, and no other socket can take the port meanwhile. port() is 0 when binding
/// failed.
class RefusingPort {
 public:
  // Any step that fails returns early and leaves port_ at 0, which the test asserts against before
  // using the port.
  RefusingPort() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (socket_ < 0) return;
    sockaddr_in address{};
    // The zeroed sin_port asks the system for any free port; getsockname then reads back the one
    // it assigned.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    // The address holds the port in network byte order, while the URL needs the plain number.
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (socket_ >= 0) close(socket_);
  }
  // A copy would share the descriptor and close it a second time.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t port() const { return port_; }

 private:
  // Negative when the socket could not be created; the destructor then has nothing to close.
  int socket_;
  uint16_t port_ = 0;
};

// A failure must take the other way out: no message box, so RunTest answers "", and one entry in
// the recorded error dialog.
TEST_F(ConnectionTest, AFailedTestIsShownInTheErrorDialog) {
  RefusingPort refusing;
  ASSERT_NE(0, refusing.port());
  const std::string text = Shortcut("href=\"http://127.0.0.1:" + std::to_string(refusing.port()) + "/\"");
  const fs::path file = Write("base.zkb", text);
  EXPECT_EQ("", RunTest(file));
  // An assertion rather than an expectation, because the lines below index the first entry.
  ASSERT_EQ(1u, ShownErrors().size());
  EXPECT_TRUE(FAILED(ShownErrors()[0].code));
  EXPECT_NE("", ShownErrors()[0].description);
  EXPECT_EQ(text, ReadAll(file));
}

// The server is reached here, so the failure comes from the version it reports and not from the
// connection; unlike the refused connection, it has one exact code to expect.
TEST_F(ConnectionTest, AServerOfAnotherVersionFailsTheTest) {
  zelvo::kbserver::KbServer server;
  server.SetVersion(0x04000000);
  const fs::path file = Write("base.zkb", Shortcut("href=\"" + server.BaseUrl() + "\""));
  EXPECT_EQ("", RunTest(file));
  ASSERT_EQ(1u, ShownErrors().size());
  EXPECT_EQ(ZIO_E_SERVER_OLDER, ShownErrors()[0].code);
}

}  // namespace
}  // namespace zkbpps_test
