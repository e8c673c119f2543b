// Connecting as a user does: by address and by shortcut file, with credentials on the command
// line or asked at the terminal, upgrading an older repository, and the commands that act on
// the whole knowledge base; failures are printed with their causes and reported on demand.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"
#include "testing/http/http_test_server.h"
#include "testing/scoped_env.h"

namespace shell_test {
namespace {

using Connection = ShellTest;

// Exercises connecting, and the commands that need a connection, against the fixture's server_.
// RunZcli feeds a complete input text and returns the output and the exit status; TerminalSession
// types keys and waits for text, for what depends on a real terminal, such as hidden passwords or
// questions on leaving. The server keeps its users, version, faults and recorded calls between the
// runs of one test, so loops reset or count what they compare. This helper is the plain substring
// match behind most output checks.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(Connection, ByAddressAndByShortcutFile) {
  const std::string shortcut = WriteFile("muestra.zkb", "<KnowledgeBase href='" + server_.BaseUrl() + "'/>");
  // Both forms must end at the same address, so one set of expectations serves the two. The
  // shortcut is a small XML file whose href holds the address.
  for (const std::string& target : {server_.BaseUrl(), shortcut}) {
    SCOPED_TRACE(target);
    // VERSION_ZKB is read once connected and once after CLOSE, to show that the variable follows
    // the connection and becomes empty with it.
    RunResult run = RunZcli("CONNECT " + target + "\nSET VERSION_ZKB\nCLOSE\nSET VERSION_ZKB\n");
    EXPECT_TRUE(Contains(run.output, "Opening " + server_.BaseUrl() + "...OK.\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, "ZELVO Colbrey:\n\t" + server_.BaseUrl() + "\n\tVersion: 4.0.1\n"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "Username: ")) << run.output;
    // Connected, the prompt shows the state and the root folder.
    EXPECT_TRUE(Contains(run.output, "\nAdmin:/>VERSION_ZKB=4.0.1\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, "Connection closed.\n\nZCLI>VERSION_ZKB=\n")) << run.output;
    EXPECT_EQ(0, run.status);
  }
}

// What CONNECT says when the connection cannot be made: the server's address, never the
// client's own files; "OK." only for a connection that is made; the reason a registry that
// cannot be written stops it; an answer too large for the client refused as such.
TEST_F(Connection, FailuresToConnectSayWhatFailed) {
  using zelvo::kbserver::Fault;
  using zelvo::kbserver::FaultKind;
  // A separate server that announces a body of 2147483648 bytes and sends only its first few. That
  // is one more than a signed 32-bit length can hold, and the refusal has to rest on the announced
  // length, as the bytes themselves are not there.
  zelvo::testing::HttpTestServer claims_too_much;
  claims_too_much.SetDefaultHandler([](const zelvo::testing::RecordedRequest&) {
    return zelvo::testing::HttpReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n<soap:Envelope");
  });
  // The registry's path goes through a regular file in place of a folder, so opening it fails with
  // the system's "Not a directory" whatever rights the test runs with.
  const std::string not_a_folder = WriteFile("archivo", "no es una carpeta") + "/registry.db";
  struct Case {
    const char* what;
    // A function and not a ready fault, because the loop clears all faults before each case and
    // this one's must be injected after that.
    std::function<void()> arrange;
    std::string line;
    std::string registry;  // "" for the test's own
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // Every attempt held (a read is tried again).
  Fault held = Fault::Of(FaultKind::kSlow);
  // The delay is far above the one second that -t:1 allows, so the client's own time-out ends the
  // attempt.
  held.delay = std::chrono::seconds(30);
  held.times = -1;
  // Only ReadObjects is refused. The connection can get as far as its first read, and even then
  // the shell must print Failed and no OK.
  Fault first_read = Fault::Soap(0xC1000042, "Lectura rechazada", "ReadObjects");
  first_read.times = -1;
  const std::string base = server_.BaseUrl();
  const Case kCases[] = {
      {"a time-out of its own", [&] { server_.InjectFault(held); }, ConnectLine("-t:1"), "",
       {"Opening " + base + "...Failed.", "con el servidor " + base}, {".so", "OK."}},
      {"the first read refused", [&] { server_.InjectFault(first_read); }, ConnectLine(), "",
       {"Opening " + base + "...Failed.", "Lectura rechazada"}, {"OK."}},
      {"a registry that cannot be written", [] {}, ConnectLine(), not_a_folder,
       {"The registry " + not_a_folder + " cannot be opened for writing: Not a directory"}, {"Opening"}},
      {"an answer of 2 GB", [] {}, "CONNECT " + claims_too_much.Url("/"), "",
       {"no se pudo iniciar el cliente o leer la respuesta",
        "Se rechazó la respuesta del servidor " + claims_too_much.Url("/"), "por ser demasiado grande."},
       {"enviar la solicitud", "The data is invalid", "OK."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    server_.ClearFaults();
    c.arrange();
    // The variable is overridden just for the case that names a registry, and reset right after
    // the run so that later cases use the test's own again.
    std::optional<zelvo::testing::ScopedEnv> registry;
    if (!c.registry.empty()) registry.emplace("ZELVO_REGISTRY", c.registry);
    // The CD after the failed command is there to make the shell state whether it considers itself
    // connected.
    RunResult run = RunZcli(c.line + "\nCD\n");
    registry.reset();
    for (const std::string& text : c.shown) EXPECT_TRUE(Contains(run.output, text)) << text << "\n" << run.output;
    for (const std::string& text : c.not_shown) EXPECT_FALSE(Contains(run.output, text)) << text << "\n" << run.output;
    // Nothing is connected.
    EXPECT_TRUE(Contains(run.output, "Not connected")) << run.output;
  }
  server_.ClearFaults();
}

TEST_F(Connection, AnAddressThatIsNoneIsRefusedBeforeAnythingIsOpened) {
  struct Case {
    std::string target;
    std::string shown;
  };
  // Most rows fail on the text alone: a missing or unsupported scheme, blanks, an empty host, a
  // port above 65535. The others look like shortcut files but name a missing file or a folder.
  const Case kCases[] = {
      {"foo:bar", "Not a server address or a shortcut file: foo:bar\n"},
      // A host and port without the scheme is no address: nothing is guessed and no password
      // asked for.
      {"127.0.0.1:8080", "Not a server address or a shortcut file: 127.0.0.1:8080\n"},
      {"\"not a url\"", "'not a url' is not an address: it holds blanks or control characters.\n"},
      {"ftp://127.0.0.1/", "'ftp://127.0.0.1/': only http:// and https:// addresses are supported.\n"},
      {"http://", "'http://' is not an address: its host or port is not valid.\n"},
      {"http://127.0.0.1:80808/", "'http://127.0.0.1:80808/' is not an address: its host or port is not valid.\n"},
      {"/nowhere/kb.zkb", "The shortcut file '/nowhere/kb.zkb' was not found.\n"},
      {"kb.url", "The shortcut file 'kb.url' was not found.\n"},
      {folder(), "'" + folder() + "' is a folder, not a shortcut file.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    RunResult run = RunZcli("CONNECT " + c.target + "\n");
    // With the prompt directly in front, the message must be the first thing the command prints,
    // so no question for credentials can have come before it.
    EXPECT_TRUE(Contains(run.output, "ZCLI>" + c.shown)) << run.output;
    EXPECT_FALSE(Contains(run.output, "Opening")) << run.output;
    EXPECT_EQ(1, run.status) << run.output;
  }
  const std::string base = server_.BaseUrl();
  const std::string host = base.substr(7, base.size() - 8);
  // An address given with https:// is opened as given, or the shell says which one is used.
  const std::string secure = "https://" + host + "/";
  RunResult https = RunZcli("CONNECT " + secure + "\n");
  // Two outcomes are accepted: the https address is opened as given, or the shell names the http
  // address it uses instead before opening it. A silent change of scheme fails both.
  EXPECT_TRUE(Contains(https.output, "ZCLI>Opening " + secure + "...") ||
              Contains(https.output, "ZCLI>The address used is http://" + host + "/, not " + secure +
                                         " as given.\nOpening http://" + host + "/..."))
      << https.output;
}

TEST_F(Connection, TwiceSaysThatOneIsOpen) {
  RunResult run = RunZcli(ConnectLine() + "\n" + ConnectLine() + "\n");
  EXPECT_TRUE(Contains(run.output,
                       "There is a connection established.\nUse the 'CLOSE' command to close the active "
                       "connection.\n"))
      << run.output;
  // The second CONNECT is answered with advice and leaves the first connection open; it does not
  // count as a failure.
  EXPECT_EQ(0, run.status);
}

TEST_F(Connection, CommandsThatNeedOneSayHowToConnect) {
  // Each line runs in a shell of its own, so the message and the status belong to that command
  // alone.
  const char* kLines[] = {"CLOSE",        "FLUSH",    "ABORT",
                          "APPLY",        "UPGRADE",  "SERVICESTATUS",
                          "CACHE client", "USERNAME", "MAINTENANCE compact"};
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    RunResult run = RunZcli(std::string(line) + "\n");
    EXPECT_TRUE(Contains(run.output,
                         "Not connected to any knowledge base.\nUse the 'CONNECT' command to establish a "
                         "connection.\n"))
        << run.output;
    EXPECT_EQ(0, run.status);
  }
  // VER can do part of its work without a connection, so it has a message of its own for the
  // server's version.
  RunResult version = RunZcli("VER -k\n");
  EXPECT_TRUE(Contains(version.output,
                       "Not connected. Cannot obtain ZELVO Colbrey version. Use 'CONNECT -h' first.\n"));
}

TEST_F(Connection, CredentialsOnTheCommandLineNeverShowTheirPassword) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto", "Ana Pérez");
  // EXECUTE=ask makes the shell confirm each later command with one key and no Enter. The y at the
  // start of a line therefore answers the question about the line before: "ySET" is a yes to
  // CONNECT followed by the command SET. Plain SET lists the variables, which would reveal a
  // password kept in one of them.
  RunResult run =
      RunZcli("SET EXECUTE=ask\n" + ConnectLine("ana secreto -v -t:45") + "\nySET\nyUSERNAME Display\ny");
  EXPECT_TRUE(Contains(run.output, "...OK.\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "AuthMethod: NTLM\nTimeout: 45 seconds\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Username: Ana Pérez\n")) << run.output;
  // The mask replaces the password alone; the user name and the switches around it stay readable
  // in the question.
  EXPECT_TRUE(
      Contains(run.output, "Do you want to execute '" + ConnectLine("ana ******** -v -t:45") + "' (Y/N)? "))
      << run.output;
  EXPECT_FALSE(Contains(run.output, "secreto")) << run.output;
  EXPECT_EQ(0, run.status);
}

TEST_F(Connection, AWrongPasswordFailsWithItsCausesAndTheStatusSaysSo) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto");
  RunResult run =
      RunZcli("SET SHOW_LAST_COMMAND=yes\n" + ConnectLine("ana equivocada") + "\nSET LAST_COMMAND\n");
  EXPECT_TRUE(Contains(run.output, "...Failed.\n")) << run.output;
  // The error and its causes, each with the masked command.
  const std::string masked = " (" + ConnectLine("ana ********") + ")\n";
  // At least two matches are needed, because the error and its cause are separate lines and both
  // must carry the masked command.
  EXPECT_GE(Count(run.output, masked), 2u) << run.output;
  EXPECT_FALSE(Contains(run.output, "equivocada")) << run.output;
  // The SET that follows succeeds, but the failed connection still shows in the exit status.
  EXPECT_EQ(1, run.status);
}

TEST_F(Connection, CredentialsAskedAtTheTerminalAreReadWithoutEcho) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto-largo-de-mas-de-treinta-letras");
  // A real terminal is needed here: echo and key-by-key reading do not exist when the input is a
  // plain text. Every Type waits for its prompt first, so that the keys go to the question they
  // are meant for.
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type(ConnectLine() + "\r");
  ASSERT_TRUE(terminal.Expect("Realm: ZKnowledgeBase")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("Username: ")) << terminal.screen();
  terminal.Type("ana\r");
  ASSERT_TRUE(terminal.Expect("Password: ")) << terminal.screen();
  // Every key of the password, however long, belongs to it: none is left to run as a command.
  terminal.Type("secreto-largo-de-mas-de-treinta-letras\r");
  ASSERT_TRUE(terminal.Expect("OK.")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
  // The screen holds whatever the terminal echoed, so a single visible password would be found
  // here. The check after it catches left-over keys that were run as a command.
  EXPECT_FALSE(Contains(terminal.screen(), "secreto")) << terminal.screen();
  EXPECT_FALSE(Contains(terminal.screen(), "not recognized")) << terminal.screen();
  // The login is Basic, which has no domain: none is asked.
  EXPECT_FALSE(Contains(terminal.screen(), "Domain:")) << terminal.screen();
}

TEST_F(Connection, AUserNameWithoutPasswordAsksForThePasswordWhenTheServerWantsIt) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto", "Ana Pérez");
  // The line after CONNECT is the answer to the password prompt. The user name is already known,
  // so the expected text goes from the realm straight to the password.
  RunResult run = RunZcli(ConnectLine("ana") + "\nsecreto\nUSERNAME Display\n");
  EXPECT_TRUE(Contains(run.output, "\nRealm: ZKnowledgeBase\nPassword: \nOK.\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Username: Ana Pérez\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Username: \n")) << run.output;
  EXPECT_EQ(0, run.status);
  // A server that asks for nothing asks nothing.
  server_.RemoveUser("ZKnowledgeBase", "ana");
  // With its one user removed the server accepts anyone, and the name on the command line must not
  // cause a question by itself.
  RunResult open = RunZcli(ConnectLine("ana") + "\n");
  EXPECT_TRUE(Contains(open.output, "...OK.\n")) << open.output;
  EXPECT_FALSE(Contains(open.output, "Password: ")) << open.output;
}

TEST_F(Connection, TheEndOfTheInputAtACredentialPromptCancelsTheLogin) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto");
  // The input ends after the user name, so the password prompt meets the end of the input. That
  // must count as a cancelled login and not as an empty password.
  RunResult run = RunZcli(ConnectLine() + "\nana\n");
  EXPECT_TRUE(Contains(run.output, "Username: Password: \nFailed.\n")) << run.output;
  EXPECT_EQ(1, run.status);
}

TEST_F(Connection, AnOlderRepositoryIsUpgradedAsColbreyUpgradeSays) {
  struct Case {
    const char* mode;
    const char* answer;
    bool upgraded;
  };
  // With ask only the y upgrades; Enter alone counts as a no. For none and auto the answer is
  // empty, since no question is expected that would consume it.
  const Case kCases[] = {
      {"none", "", false}, {"auto", "", true}, {"ask", "n", false}, {"ask", "\n", false}, {"ask", "y", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.answer);
    // Set anew for every case, because an upgrade in an earlier one leaves the server at the
    // current version.
    server_.SetVersion(0x04000000);
    // The log grows over the whole test, so an upgrade is recognised as one entry more than before
    // this run.
    const size_t upgrades_before = server_.LoggedActions().size();
    RunResult run = RunZcli(std::string("SET COLBREY_UPGRADE=") + c.mode + "\n" + ConnectLine() + "\n" +
                            c.answer + "SET VERSION_ZKB\n");
    // Opening fails in all the cases, as the version is checked first; the upgrade, where allowed,
    // follows that failure and then connects.
    EXPECT_TRUE(Contains(run.output, "...Failed.\n")) << run.output;
    if (c.upgraded) {
      EXPECT_TRUE(Contains(run.output, "Upgrading...OK.\n")) << run.output;
      EXPECT_TRUE(Contains(run.output, "VERSION_ZKB=4.0.1\n")) << run.output;
      EXPECT_EQ(upgrades_before + 1, server_.LoggedActions().size());
      EXPECT_EQ(0, run.status);
    } else {
      EXPECT_FALSE(Contains(run.output, "Upgrading")) << run.output;
      EXPECT_TRUE(Contains(run.output, "VERSION_ZKB=\n")) << run.output;
      EXPECT_EQ(1, run.status);
    }
  }
  // force upgrades also a repository that is current.
  server_.SetVersion(0x04000001);
  RunResult forced = RunZcli("SET COLBREY_UPGRADE=force\n" + ConnectLine() + "\n");
  EXPECT_TRUE(Contains(forced.output, "...OK.\nUpgrading...OK.\n")) << forced.output;
  EXPECT_EQ(0, forced.status);
}

TEST_F(Connection, ANewerServerIsAnOrdinaryFailure) {
  // One above 0x04000001, the version that connects and is shown as 4.0.1. Even auto must not try
  // to upgrade here, since the server is the newer side.
  server_.SetVersion(0x04000002);
  RunResult run = RunZcli("SET COLBREY_UPGRADE=auto\n" + ConnectLine() + "\n");
  EXPECT_TRUE(Contains(run.output, "...Failed.\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Upgrading")) << run.output;
  EXPECT_EQ(1, run.status);
}

TEST_F(Connection, KnowledgeBaseCommandsReachTheServer) {
  RunResult run = RunZcli(ConnectLine() +
                          "\nSERVICESTATUS\nSERVICESTATUS Pause\nMAINTENANCE compact searchrank -n\n"
                          "MAINTENANCE nonsense\nUPGRADE\nUSERNAME\nCACHE client\nCACHE other\n");
  EXPECT_TRUE(Contains(run.output, "Last Status: ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "New Status: Pause\n")) << run.output;
  // The actions are joined into one text so that one search covers them all and a failure prints
  // the complete log.
  std::string logged;
  for (const std::string& action : server_.LoggedActions()) logged += action + "\n";
  EXPECT_TRUE(Contains(logged, "ServiceStatus")) << logged;
  EXPECT_TRUE(Contains(logged, "Maintenance")) << logged;
  EXPECT_TRUE(Contains(logged, "Upgrade")) << logged;
  // One maintenance request only: the unknown word sends nothing.
  size_t maintenance = 0;
  // rfind with position 0 matches only at the start of the action, and the comparison adds 1 or 0.
  // Compact and searchrank given together make one request, and the nonsense word makes none, so
  // the sum is 1.
  for (const std::string& action : server_.LoggedActions())
    maintenance += action.rfind("Maintenance", 0) == 0;
  EXPECT_EQ(1u, maintenance);
  EXPECT_EQ(1, run.status);  // CACHE fails: the caches are not managed from here.
}

TEST_F(Connection, ErrorReportsGoToTheServiceWithTheCustomerEscapedAndNoPassword) {
  // Nothing is expected to listen on port 1, so CONNECT fails and gives the shell an error to
  // report. The full name holds &, < and >, which would break the XML of the report if they were
  // sent as they are.
  RunResult run = RunZcli(
      "SET SEND_REPORT=auto\nSET SHOW_LAST_COMMAND=yes\nSET \"SEND_REPORT_FULLNAME=Ana & Co <sa>\"\n"
      "SET SEND_REPORT_MAIL=ana@example.com\nCONNECT http://127.0.0.1:1/ ana secreto\n");
  EXPECT_TRUE(Contains(run.output, "\nReport sent.\n")) << run.output;
  const auto reports = server_.ErrorReports();
  // Stops the test if the count is wrong, because the next line reads the first report.
  ASSERT_EQ(1u, reports.size());
  const std::string detail = reports[0].detail.value_or("");
  EXPECT_TRUE(Contains(detail, "Ana &amp; Co &lt;sa&gt;")) << detail;
  EXPECT_TRUE(Contains(detail, "ana@example.com")) << detail;
  EXPECT_TRUE(Contains(detail, "CONNECT http://127.0.0.1:1/ ana ********")) << detail;
  EXPECT_FALSE(Contains(detail, "secreto")) << detail;
  EXPECT_FALSE(Contains(run.output, "secreto")) << run.output;

  // Asked: Y, S or Enter send; anything else sends nothing and prints nothing more.
  struct Answer {
    const char* key;
    bool sent;
  };
  const Answer kAnswers[] = {{"n", false}, {"x", false}, {"y", true}, {"S", true}, {"\n", true}};
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.key);
    // Reports accumulate on the server, so each answer is judged by the difference from this
    // count.
    const size_t before = server_.ErrorReports().size();
    // The key is the last of the input and has no Enter after it, except in the case where Enter
    // itself is the answer.
    RunResult asked = RunZcli(std::string("SET SEND_REPORT=ask\nCONNECT http://127.0.0.1:1/\n") + answer.key);
    EXPECT_TRUE(Contains(asked.output, "Do you want to send a report (Y/N)? ")) << asked.output;
    EXPECT_EQ(answer.sent, Contains(asked.output, "\nReport sent.\n")) << asked.output;
    EXPECT_EQ(before + (answer.sent ? 1 : 0), server_.ErrorReports().size());
  }
}

TEST_F(Connection, VerboseScriptsAndNestedLinesShowTheCommandWithItsPasswordMasked) {
  // The second line of the script holds two commands joined by a backslash, which the literal
  // writes doubled. The password sits in the nested OPEN and in quotes, so masking has to look
  // inside the line and not just at its first command.
  const std::string script =
      WriteFile("entrar.zs",
                "CONNECT http://127.0.0.1:1/ ana secreto -t:5\nSET DONE=1\\OPEN \"http://127.0.0.1:1/\" "
                "\"ana\" \"secreto\"\n");
  RunResult run = RunZcli("SET SHOW_LAST_COMMAND=yes\nSCRIPT " + script + " -v\n");
  EXPECT_TRUE(Contains(run.output, "CONNECT http://127.0.0.1:1/ ana ******** -t:5\r\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "SET DONE=1\\OPEN \"http://127.0.0.1:1/\" \"ana\" ********\r\n"))
      << run.output;
  // The error names the nested OPEN alone, without the SET in front of it, and with the password
  // masked there too.
  EXPECT_TRUE(Contains(run.output, "(OPEN \"http://127.0.0.1:1/\" \"ana\" ********)\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "secreto")) << run.output;
  EXPECT_EQ(1, run.status);
}

TEST_F(Connection, AbortApplyAndWorkspaceActOnTheHeldWorkspace) {
  // The prompt is cut to $n$g after the first WORKSPACE, so it becomes Admin> with no folder, and
  // none> once CLOSE has run. The same WORKSPACE line is given with and without a connection to
  // compare the two.
  RunResult run = RunZcli(ConnectLine() +
                          "\nABORT\nWORKSPACE 0F0F0F0FFFFF1000FF00FF00FF00FF00\nPROMPT $n$g\n"
                          "WORKSPACE /Carpeta\nCLOSE\nWORKSPACE 0F0F0F0FFFFF1000FF00FF00FF00FF00\n");
  EXPECT_TRUE(Contains(run.output, "\nAdmin:/>The operation completed successfully.\n")) << run.output;
  // A workspace on another state replaces the connection's one.
  EXPECT_TRUE(Contains(run.output, "\nAdmin>")) << run.output;
  // Workspaces are named as any object is: a path that names nothing fails.
  EXPECT_TRUE(Contains(run.output, "The system cannot find the path specified.\n")) << run.output;
  // Without a connection there is no workspace to replace.
  EXPECT_TRUE(Contains(run.output, "Connection closed.\n\nnone>")) << run.output;
  EXPECT_EQ(1, run.status);
}

// The user's display name carries three C1 controls, each two bytes in UTF-8. The literal is split
// after them because a \x escape takes in all hexadecimal digits that follow: \x9d directly before
// 0 would be read as one longer number.
TEST_F(Connection, ControlCharactersFromTheServerDoNotReachTheTerminal) {
  // XML carries the C1 controls (CSI, OSC, ST), which terminals take as escape sequences.
  server_.AddUser("ZKnowledgeBase", "ana", "secreto",
                  "Ana\xc2\x9d"
                  "0;x\xc2\x9c P\xc2\x9b"
                  "2Jérez");
  RunResult run = RunZcli(ConnectLine("ana secreto") + "\n");
  // Each control becomes one question mark, not one per byte, while the é, also two bytes long,
  // passes unchanged.
  EXPECT_TRUE(Contains(run.output, "Username: Ana?0;x? P?2Jérez\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\xc2\x9b")) << run.output;
}

TEST_F(Connection, VersionShowsThePartsItsSwitchesName) {
  struct Case {
    const char* switches;
    bool shell, system, modules, server;
  };
  // Without switches VER shows the shell's version only. -k, -o and -l choose one other part each,
  // -s names the shell's part beside another, and -a shows them all; -v adds detail and chooses no
  // part.
  const Case kCases[] = {
      {"", true, false, false, false},     {"-k", false, false, false, true},
      {"-o", false, true, false, false},   {"-l -v", false, false, true, false},
      {"-s -k", true, false, false, true}, {"-a", true, true, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.switches);
    // The banner at start-up comes first; what follows the first prompt is this VERSION's.
    RunResult run = RunZcli(ConnectLine() + "\nVER " + c.switches + "\n");
    const size_t prompt = run.output.find("Admin:/>");
    ASSERT_NE(std::string::npos, prompt) << run.output;
    // The banner at start-up may hold the same version line, so it is cut off; otherwise the cases
    // that expect no shell version could not be checked.
    const std::string shown = run.output.substr(prompt);
    EXPECT_EQ(c.shell, Contains(shown, "ZELVO Colbrey Shell Client Version 4.0 (Build 1)\n")) << shown;
    EXPECT_EQ(c.system, Contains(shown, "\nComputerName:       ")) << shown;
    EXPECT_EQ(c.modules, Contains(shown, "Loaded files:\n\tzcli:\t(Unavailable)")) << shown;
    // Verbose, each module's path follows its name: the file's real path, which differs from the
    // one the build was configured under when the checkout is reached through a symbolic link.
    EXPECT_EQ(Contains(c.switches, "-v"),
              Contains(shown, "\tzcli:\t(Unavailable)\n\t" + std::filesystem::canonical(ZCLI_PATH).string() + "\n"))
        << shown;
    EXPECT_EQ(c.server, Contains(shown, "ZELVO Colbrey:\n\t" + server_.BaseUrl() + "\n\tVersion: 4.0.1\n"))
        << shown;
  }
}

// Counts the Flush requests among the calls the server has recorded, each comparison adding 1 or
// 0. The count covers everything since the last ClearCalls, so a test with several runs has to
// clear first or expect the sum.
size_t FlushCalls(const zelvo::kbserver::KbServer& server) {
  size_t flushes = 0;
  for (const auto& call : server.Calls()) flushes += call.action == "Flush";
  return flushes;
}

TEST_F(Connection, FlushSendsThePendingChangesAtOnce) {
  RunResult run = RunZcli(ConnectLine() + "\nFLUSH\nCOMMIT\n");
  EXPECT_EQ(2u, Count(run.output, "Admin:/>The operation completed successfully.\n")) << run.output;
  // COMMIT does the same as FLUSH, and both send a request even though this session has changed
  // nothing.
  EXPECT_EQ(2u, FlushCalls(server_));
  EXPECT_EQ(0, run.status);
}

TEST_F(Connection, UpdatesHeldBackAreFlushedWhenAScriptLeavesAndAskedForAtATerminal) {
  // Nothing pending: closing sends nothing.
  RunResult clean = RunZcli(ConnectLine() + "\nEXIT\n");
  EXPECT_EQ(0, clean.status);
  EXPECT_EQ(0u, FlushCalls(server_));
  // Pending updates: a script's EXIT, CLOSE and end of input flush them rather than drop them.
  for (const char* leave : {"EXIT\n", "CLOSE\n", ""}) {
    SCOPED_TRACE(leave);
    server_.ClearCalls();
    // Setting FLUSH_COUNT makes the shell believe that two updates are pending, without changing
    // an object. FLUSH_SKIP=0 goes first so that the count does not set off a flush before the
    // shell leaves.
    RunResult run = RunZcli("SET FLUSH_SKIP=0\n" + ConnectLine() + "\nSET FLUSH_COUNT=2\n" + leave);
    EXPECT_EQ(1u, FlushCalls(server_)) << run.output;
    EXPECT_EQ(0, run.status);
  }
  // At a terminal the user decides.
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    server_.ClearCalls();
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
    terminal.Type(ConnectLine() + "\r");
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
    terminal.Type("SET FLUSH_COUNT=3\r");
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
    terminal.Type("EXIT\r");
    // The number in the question is the FLUSH_COUNT set above.
    ASSERT_TRUE(terminal.Expect("There are 3 update(s) not flushed yet.")) << terminal.screen();
    ASSERT_TRUE(terminal.Expect("Do you want to flush them before closing (Y/N)? ")) << terminal.screen();
    terminal.Type(answer);
    EXPECT_EQ(0, terminal.Wait());
    // A yes sends exactly one flush and a no sends none; in both cases the shell then ends with
    // status 0.
    EXPECT_EQ(answer[0] == 'y' ? 1u : 0u, FlushCalls(server_)) << terminal.screen();
  }
}

TEST_F(Connection, AFlushTheServerRefusesIsReportedWithItsCauseAndTheChangesStayPending) {
  TerminalSession terminal;
  // Starts with a folder creation that is still pending, so there is a real change whose fate can
  // be followed to the end.
  ASSERT_TRUE(ConnectWithPendingFolder(terminal, "Rechazada")) << terminal.screen();
  // A forced flush, one FLUSH_SKIP makes due, and the one of leaving: each refused is said with
  // its cause, never as a success, and the change stays pending.
  const char* kFlushes[] = {"FLUSH", "SET FLUSH_SKIP=1\rMKDIR Otra", "EXIT"};
  for (const char* flush : kFlushes) {
    SCOPED_TRACE(flush);
    // Injected anew in each round, so that every one of the three flushes meets a refusal.
    server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Demasiados cambios en una sola descarga", "Flush"));
    terminal.Type(std::string(flush) + "\r");
    // Only EXIT asks before it flushes; the other two send at once.
    if (std::string(flush) == "EXIT") {
      ASSERT_TRUE(terminal.Expect("(Y/N)? ")) << terminal.screen();
      terminal.Type("y");
    }
    // What the shell says comes first, then the server's cause.
    ASSERT_TRUE(terminal.Expect(" update(s) are still pending (FLUSH sends them again).\r\n"
                                "Demasiados cambios en una sola descarga")) << terminal.screen();
    // The prompt must come back in all three rounds. For EXIT this means that a refused flush
    // keeps the shell open, as leaving would lose the changes.
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
    // Ends the effect of FLUSH_SKIP=1 from the second round, so that the later commands do not
    // start flushes of their own and upset the counts below.
    terminal.Type("SET FLUSH_SKIP=0\r");
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  }
  EXPECT_FALSE(Contains(terminal.screen(), "successfully")) << terminal.screen();
  // Still pending: leaving asks again, and a yes sends them, now that the server takes them.
  terminal.Type("EXIT\r");
  // The two updates are the folders Rechazada and Otra; three refusals have neither dropped nor
  // doubled them.
  ASSERT_TRUE(terminal.Expect("There are 2 update(s) not flushed yet.")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("(Y/N)? ")) << terminal.screen();
  terminal.Type("y");
  EXPECT_EQ(0, terminal.Wait()) << terminal.screen();
  EXPECT_EQ(3u, Count(terminal.screen(), "The changes were not flushed; ")) << terminal.screen();
  // Three refused flushes and the one that was accepted.
  EXPECT_EQ(4u, FlushCalls(server_)) << terminal.screen();

  // Both folders were made, once each.
  RunResult after = RunZcli(ConnectLine() + "\nDIR\n");
  // A fresh connection lists what the server stored. A second match would mean that a repeated
  // flush had created the folder again.
  EXPECT_EQ(1u, Count(after.output, "Rechazada")) << after.output;
  EXPECT_EQ(1u, Count(after.output, "Otra")) << after.output;
}

TEST_F(Connection, LettersOutsideAsciiAreTypedAtATerminal) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type("SET \"NOMBRE=Pérez Ñandú\"\r");
  // The terminal must show the name intact, which fails if a letter of several bytes is cut apart
  // or dropped while it is typed.
  EXPECT_TRUE(terminal.Expect("NOMBRE=Pérez Ñandú\r\n")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
}

TEST_F(Connection, RecalledLinesAtATerminalHaveTheirPasswordMasked) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  // The connection fails, but the line still enters the history, and it is that entry whose
  // masking is tested.
  terminal.Type("OPEN http://127.0.0.1:1/ ana secreto\r");
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  // Ctrl-P recalls the line before.
  terminal.Type("\x10");
  EXPECT_TRUE(terminal.Expect("OPEN http://127.0.0.1:1/ ana ********")) << terminal.screen();
  // Run again as recalled, a masked line would take the mask for the secret: it is refused.
  const std::string kRefused =
      "\r\nThe line holds a password or pass phrase shown as ******** (as the history keeps it); type it again.";
  terminal.Type("\r");
  ASSERT_TRUE(terminal.Expect(kRefused)) << terminal.screen();
  // The pass phrase of ENCRYPT is a secret as well: it gets the same mask when recalled and the
  // same refusal when run again.
  terminal.Type("ENCRYPT hola frase\r");
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type("\x10");
  ASSERT_TRUE(terminal.Expect("ENCRYPT hola ********")) << terminal.screen();
  terminal.Type("\r");
  ASSERT_TRUE(terminal.Expect(kRefused)) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
  // The address was opened once, by the line as first typed; the recalled one was refused before
  // it could connect with the mask as its password.
  EXPECT_EQ(1u, Count(terminal.screen(), "Opening http://127.0.0.1:1/")) << terminal.screen();
}

}  // namespace
}  // namespace shell_test
