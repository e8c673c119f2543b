// CACLS as a user runs it: the access control lists of the sample's documents listed in both
// forms, changed with the switches, a change the server refuses, and the messages for switch
// values that are not ones.
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace shell_test {
namespace {

using Cacls = ShellTest;
using zelvo::kbserver::kAdminStateId;
using zelvo::kbserver::SampleId;

// Drives the CACLS command through whole shell runs and checks what it prints with this
// case-sensitive substring match, so tabs, line ends and the order of lines inside one expected
// piece count. The object's security part is also read straight from server_, because a listing
// alone can show changes that are still pending in the workspace. The runs of one test share that
// server: what one run flushes, the next one finds, so the order of runs matters.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The path and the object names hold blanks and carry their own quotes. This one is a complete
// line with its newline, while kSales and kManual are bare arguments, so a test can append
// switches to them before ending the line.
constexpr char kDocuments[] = "CD \"/Andina Servicios S.A./Documentos\"\n";
constexpr char kSales[] = "\"Procedimiento de Ventas\"";
constexpr char kManual[] = "\"Manual de Calidad\"";

TEST_F(Cacls, ListsEntriesWithTheirRightsAndInheritance) {
  // The sales document is listed in both forms so that the two can be compared entry by entry:
  // (+-) becomes no mark, (++) becomes (OI), and (-+) becomes (OI)(IO). The first sign thus tells
  // whether the entry applies to the object itself, the second whether objects below get it.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kSales + "\nCACLS " + kSales +
                          " -w -v\nCACLS " + kManual + "\nCACLS \"Procedimiento de Compras\"\n");
  // The leading > is the end of the prompt. It ties the first expected entry to the start of the
  // listing, so an extra entry printed ahead of it would fail the match.
  EXPECT_TRUE(Contains(run.output,
                       ">\tInvitado: Allow F(+-)\n"
                       "\tVentas: Allow W(++)\n"
                       "\tAuditores: Allow (special access: 0x2)(-+)\n"
                       "\tAdministradores: Allow F(++)(*)\n"
                       "\t4 permission(s) listed.\n"))
      << run.output;
  // With -v the two creation messages come before the entries, so here the prompt's > stands in
  // front of them.
  EXPECT_TRUE(Contains(run.output,
                       ">\t >> 'ZSecurity.Win2000' successfully created.\n"
                       "\t >> 'ZQL' successfully created.\n"
                       "\tInvitado: Allow F\n"
                       "\tVentas: Allow W(OI)\n"
                       "\tAuditores: Allow (special access: 0x2)(OI)(IO)\n"
                       "\tAdministradores: Allow F(OI)(*)\n"
                       "\t4 permission(s) listed.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output,
                       ">\tAdministradores: Allow F(++)\n"
                       "\tInvitado: Allow R(++)\n"
                       "\tInvitado: Deny D(+-)\n"
                       "\t3 permission(s) listed.\n"))
      << run.output;
  // An object without entries of its own still prints the count line, and listing it is no
  // failure.
  EXPECT_TRUE(Contains(run.output, ">\t0 permission(s) listed.\n")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Cacls, ChangesTheListAndAnotherShellSeesIt) {
  // One command carries three kinds of change. $QUIEN is replaced by ana before the switch is
  // read, and the rights and flags are given in lower case to show that rw(oi) is taken like
  // RW(OI).
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "SET QUIEN=ana\nCACLS " + kSales +
                          " -e -g:$QUIEN#rw(oi) -d:pepe -p:Ventas#C -v\n");
  // There is one SetAccess line for each of the three switches but a single UpdateObject for the
  // whole command.
  EXPECT_TRUE(Contains(run.output,
                       "\t >> 'ZSecurity.Win2000' successfully created.\n"
                       "\t >> 'UpdateObject' successfully created.\n"
                       "\t >> 'SetAccess' successfully done.\n"
                       "\t >> 'SetAccess' successfully done.\n"
                       "\t >> 'SetAccess' successfully done.\n"))
      << run.output;
  EXPECT_EQ(0, run.status) << run.output;

  RunResult seen = RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kSales + "\n");
  // A second shell has no workspace in common with the first, so this list comes from the server.
  // -d without rights denies F, and the denial goes to the front. -p drops the old W(++) of Ventas
  // and adds C(+-) after ana, losing the inheritance because the switch named no (OI). Four
  // entries plus pepe and ana make six.
  EXPECT_TRUE(Contains(seen.output,
                       ">\tpepe: Deny F(+-)\n"
                       "\tInvitado: Allow F(+-)\n"
                       "\tAuditores: Allow (special access: 0x2)(-+)\n"
                       "\tana: Allow RW(++)\n"
                       "\tVentas: Allow C(+-)\n"
                       "\tAdministradores: Allow F(++)(*)\n"
                       "\t6 permission(s) listed.\n"))
      << seen.output;

  // Without -e the list is replaced (what comes from above stays); -r takes a user out again.
  RunResult replaced = RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kSales + " -g:Invitado#F\nCACLS " +
                               kSales + "\nCACLS " + kSales + " -e -g:ana#R\nCACLS " + kSales + "\nCACLS " + kSales +
                               " -e -r:ana\nCACLS " + kSales + "\n");
  // This listing is expected twice, after the replacement and again after -r. The entry marked (*)
  // survives a command without -e, while pepe, Auditores, ana and Ventas are gone.
  const std::string alone =
      ">\tInvitado: Allow F(+-)\n"
      "\tAdministradores: Allow F(++)(*)\n"
      "\t2 permission(s) listed.\n";
  const size_t first = replaced.output.find(alone);
  ASSERT_NE(std::string::npos, first) << replaced.output;
  // The searches are chained: this one starts at the first match and the last one starts here. The
  // final search cannot match this same listing, since ana's line stands between the two entries,
  // so it proves that the list went back after the revocation.
  const size_t with_ana = replaced.output.find(
      ">\tInvitado: Allow F(+-)\n"
      "\tana: Allow R(+-)\n"
      "\tAdministradores: Allow F(++)(*)\n"
      "\t3 permission(s) listed.\n",
      first);
  ASSERT_NE(std::string::npos, with_ana) << replaced.output;
  EXPECT_NE(std::string::npos, replaced.output.find(alone, with_ana)) << replaced.output;
  EXPECT_EQ(0, replaced.status) << replaced.output;
}

TEST_F(Cacls, AChangeWithoutTheRightIsRefusedAndNothingChanges) {
  // Taken before any shell runs, for a byte-for-byte comparison with what the server holds after
  // the refusal.
  const std::string before = server_.Find(SampleId("dc.manual"), kAdminStateId)->Part(ZPart::kSecurity);
  // The refused change stays pending in the workspace, and is listed, until ABORT drops it.
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kManual + " -e -g:Invitado#F\nCACLS " +
                          kManual + "\nABORT\nCACLS " + kManual + "\n");
  EXPECT_TRUE(Contains(run.output, "El usuario 'Invitado' no tiene permiso para cambiar los permisos del objeto "
                                   "'Manual de Calidad'.\n"))
      << run.output;
  // Four entries are the three of the sample plus the pending grant. The check after this one
  // needs the count of three right behind the Deny line, which is possible only once ABORT has
  // dropped the grant.
  EXPECT_TRUE(Contains(run.output, "\tInvitado: Deny D(+-)\n\tInvitado: Allow F(+-)\n\t4 permission(s) listed.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "\tInvitado: Deny D(+-)\n\t3 permission(s) listed.\n")) << run.output;
  // The listings that follow succeed, yet the refused change still decides the status of the run.
  EXPECT_NE(0, run.status);
  EXPECT_EQ(before, server_.Find(SampleId("dc.manual"), kAdminStateId)->Part(ZPart::kSecurity));

  // A member of a group with full control may.
  server_.AddUser("ZKnowledgeBase", "ana", "secreto");
  // The manual grants Administradores F, so membership alone gives ana the right to change the
  // list; no entry names her.
  server_.AddGroupMember("Administradores", "ana");
  RunResult admin = RunZcli(ConnectLine("ana secreto") + "\n" + kDocuments + "CACLS " + kManual +
                            " -e -g:Invitado#F\nCACLS " + kManual + "\n");
  EXPECT_TRUE(Contains(admin.output, "\tInvitado: Deny D(+-)\n\tInvitado: Allow F(+-)\n\t4 permission(s) listed.\n"))
      << admin.output;
  EXPECT_EQ(0, admin.status) << admin.output;
}

TEST_F(Cacls, SwitchValuesThatAreNotOnesAreSaidAndSkipped) {
  // The switches to append to one CACLS line and the text that line must print.
  struct Case {
    const char* switches;
    const char* shown;
  };
  // The unset variable expands to nothing, which leaves the same empty user as -g:#R. The -p
  // values fail on an unknown right, an unknown flag and unpaired parentheses. The order of the
  // rows matters, because the output is searched in the same order.
  const Case kCases[] = {
      {"-g:ana", "Invalid [-g] switch arguments.\n Use -h for help."},
      {"-g:", "Invalid [-g] switch arguments.\n Use -h for help."},
      {"-g:#R", "Invalid [-g] switch arguments.\n Use -h for help."},
      {"-g:$SIN_VALOR#R", "Invalid [-g] switch arguments.\n Use -h for help."},
      {"-p:ana#RX", "Invalid [-p] switch arguments.\n Use -h for help."},
      {"-p:ana#R(OX)", "Invalid [-p] switch arguments.\n Use -h for help."},
      {"-p:ana#R(OI", "Invalid [-p] switch arguments.\n Use -h for help."},
      {"-p:ana#R)", "Invalid [-p] switch arguments.\n Use -h for help."},
      {"-d:", "Invalid [-d] switch arguments.\n Use -h for help."},
      {"-d:ana#(IOI)", "Invalid [-d] switch arguments.\n Use -h for help."},
      {"-r:ana", "You must use -e when the -r switch appears.\n"},
      {"-e -r:", "Invalid [-r] switch arguments.\n Use -h for help."},
  };
  std::string lines = ConnectLine() + "\n" + kDocuments;
  for (const Case& c : kCases) lines += "CACLS " + std::string(kSales) + " " + c.switches + "\n";
  RunResult run = RunZcli(lines);
  // Several cases share one message, so the search moves past each find. Without this, a single
  // message printed for -g:ana would also satisfy the three -g cases after it.
  size_t at = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.switches);
    const size_t found = run.output.find(c.shown, at);
    ASSERT_NE(std::string::npos, found) << run.output;
    at = found + 1;
  }
  // A malformed switch value is reported without making the run fail.
  EXPECT_EQ(0, run.status) << run.output;
  // Grants of no rights do nothing; nothing above changed the list.
  RunResult after = RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kSales + " -g:ana# -p:ana#(OI)\nCACLS " +
                            kSales + "\n");
  // Even without -e, which otherwise replaces the list, a switch that names no rights leaves all
  // four entries in place.
  EXPECT_TRUE(Contains(after.output, "\t4 permission(s) listed.\n")) << after.output;
  EXPECT_FALSE(Contains(after.output, "ana:")) << after.output;
}

TEST_F(Cacls, ArgumentsAndStatesThatFail) {
  struct Case {
    const char* lines;
    const char* shown;
  };
  const std::string long_user(300, 'u');
  // The table below keeps only a pointer into this string, so it must be a named variable that
  // outlives the loop. 300 characters exceed the limit of 256 that the message states.
  const std::string long_line = std::string("CACLS ") + kSales + " -e -g:" + long_user + "#R\n";
  const Case kCases[] = {
      {"CACLS\n", "Wrong number of parameters.\n"},
      {"CACLS NoExiste\n", "The system cannot find the path specified.\n"},
      {"CACLS NoExiste -e -g:ana#R\n", "The system cannot find the path specified.\n"},
      {long_line.c_str(), "The user name is empty, longer than 256 characters or holds control characters.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    RunResult run = RunZcli(ConnectLine() + "\n" + kDocuments + c.lines);
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
  }
  // Without a connection the command says how to make one and changes nothing.
  RunResult unconnected = RunZcli(std::string("CACLS ") + kSales + " -e -g:ana#R\n");
  EXPECT_FALSE(Contains(unconnected.output, "SetAccess")) << unconnected.output;
  // The output cannot prove that nothing was stored, so the server's own copy is searched for the
  // quoted user name.
  EXPECT_EQ(std::string::npos, server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)
                                   ->Part(ZPart::kSecurity)
                                   .find("\"ana\""));
}

TEST_F(Cacls, ACommandWhoseLaterSwitchFailsLeavesNothingForTheNextFlush) {
  const std::string before = server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Part(ZPart::kSecurity);
  const std::string long_user(300, 'u');
  // -g goes through, then -p fails; the rename of another object flushes after it.
  RunResult run =
      RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS " + kSales + " -e -g:ana#R -p:" + long_user +
              "#R -v\nRENAME \"Tabla de Tarifas\" \"Tarifas vigentes\"\nCACLS " + kSales + "\n");
  // The success line belongs to -g and the failure to -p. Although the grant had gone through in
  // the workspace, the command as a whole must be undone.
  EXPECT_TRUE(Contains(run.output,
                       "\t >> 'SetAccess' successfully done.\n"
                       "'SetAccess' failed.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "\t4 permission(s) listed.\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "ana:")) << run.output;
  // The new name shows that a flush did reach the server after the failed command. Without it, the
  // unchanged list checked next could simply mean that nothing had been sent.
  EXPECT_EQ("Tarifas vigentes", server_.Find(SampleId("dc.tarifas"), kAdminStateId)->Utf8(ZPart::kName));
  EXPECT_EQ(before, server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Part(ZPart::kSecurity));

  // A change that an earlier command left pending on the same object stays for the flush.
  RunResult pending =
      RunZcli(ConnectLine() + "\n" + kDocuments + "SET FLUSH_SKIP=5\nRENAME " + kSales +
              " \"Ventas al por mayor\"\nCACLS " + kSales + " -e -g:ana#R -p:" + long_user + "#R\nFLUSH\n");
  // FLUSH_SKIP=5 keeps the rename pending while CACLS fails on the same object. Undoing the
  // command must take back its own grant and leave the rename, so the name arrives and the list
  // does not change.
  EXPECT_EQ("Ventas al por mayor",
            server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Utf8(ZPart::kName))
      << pending.output;
  EXPECT_EQ(before, server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Part(ZPart::kSecurity));

  // The same switches without the failing one change the list at once.
  RunResult alone =
      RunZcli(ConnectLine() + "\n" + kDocuments + "CACLS \"Ventas al por mayor\" -e -g:ana#R\n");
  EXPECT_EQ(0, alone.status) << alone.output;
  // Shows that the grant really alters the stored part, which gives the two equality checks above
  // their meaning. The object is addressed by the name the previous run gave it.
  EXPECT_NE(before, server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Part(ZPart::kSecurity));
}

TEST_F(Cacls, ACommandWithFlushesDeferredStartsFromTheListLeftPendingAndListsIt) {
  const auto before = server_.Find(SampleId("dc.proc.ventas"), kAdminStateId);
  // The object is dereferenced for every case below, so the test has to stop here if the sample
  // lacks it.
  ASSERT_TRUE(before);
  const std::string long_user(300, 'u');
  const std::string sales = std::string("CACLS ") + kSales;
  struct Case {
    const char* name;
    std::string commands;
    const char* listed;  // the listing before the flush
    // Users that must appear, and users that must not, both in the listing before the flush and in
    // the list stored after it.
    std::vector<std::string> kept, gone;
  };
  // The sample starts with four entries. Two grants make 6; a grant and its revocation return to
  // 4; a grant followed by a failing command leaves 5, since pepe goes with the failure; a
  // replacement leaves pepe and the entry from above, which is 2.
  const Case kCases[] = {
      {"two edits",
       sales + " -e -g:ana#R\n" + sales + " -e -g:pepe#R\n",
       "\t6 permission(s) listed.\n",
       {"ana", "pepe", "Invitado"},
       {}},
      {"an edit taken back",
       sales + " -e -g:ana#R\n" + sales + " -e -r:ana\n",
       "\t4 permission(s) listed.\n",
       {"Invitado"},
       {"ana"}},
      {"a failing command after an edit",
       sales + " -e -g:ana#R\n" + sales + " -e -g:pepe#R -p:" + long_user + "#R\n",
       "\t5 permission(s) listed.\n",
       {"ana", "Invitado"},
       {"pepe"}},
      {"a replacement after an edit",
       sales + " -e -g:ana#R\n" + sales + " -g:pepe#R\n",
       "\t2 permission(s) listed.\n",
       {"pepe", "Administradores"},
       {"ana", "Invitado"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case flushes its result to the shared server, so the original object is put back before
    // the next one starts.
    server_.Seed(*before);
    RunResult run =
        RunZcli(ConnectLine() + "\n" + kDocuments + "SET FLUSH_SKIP=5\n" + c.commands + sales + "\nFLUSH\n");
    // The listing before the flush shows what the flush writes.
    const size_t end = run.output.find(c.listed);
    ASSERT_NE(std::string::npos, end) << run.output;
    // Searching backwards from the count line finds the prompt of the listing command. The slice
    // therefore holds that listing's entries alone and not the echo of earlier commands.
    const size_t start = run.output.rfind('>', end);
    ASSERT_NE(std::string::npos, start) << run.output;
    const std::string listing = run.output.substr(start, end - start);
    // The tab before the name and the colon after it make the match cover a whole user name, not a
    // part of another one.
    for (const std::string& user : c.kept)
      EXPECT_TRUE(Contains(listing, "\t" + user + ": ")) << user << listing;
    for (const std::string& user : c.gone)
      EXPECT_FALSE(Contains(listing, "\t" + user + ": ")) << user << listing;
    // Read after the run has ended with FLUSH, so it shows whether the pending list that was
    // displayed is the one that was written.
    const std::string kept = server_.Find(SampleId("dc.proc.ventas"), kAdminStateId)->Part(ZPart::kSecurity);
    for (const std::string& user : c.kept)
      EXPECT_TRUE(Contains(kept, "user=\"" + user + "\"")) << user << kept;
    for (const std::string& user : c.gone)
      EXPECT_FALSE(Contains(kept, "user=\"" + user + "\"")) << user << kept;
  }
}

TEST_F(Cacls, HelpShowsTheSwitchesAndAbbreviations) {
  // The help needs no connection, so none is made.
  RunResult run = RunZcli("CACLS -h\n");
  EXPECT_TRUE(Contains(run.output, "\t-r:user\tRevoke specified user's access rights (only valid with -e).\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "\t\t\t             A  Apply/History Index\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\t     The ACE does not apply to the current object.\n")) << run.output;
}

}  // namespace
}  // namespace shell_test
