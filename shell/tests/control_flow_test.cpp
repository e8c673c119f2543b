// The shell as a small scripting language: conditions, loops, user input, the system's shell,
// and scripts that stop on the first failure.
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "shell/tests/shell_test_support.h"

namespace shell_test {
namespace {

using Conditions = ShellTest;
using Loops = ShellTest;
using Input = ShellTest;
using SystemShell = ShellTest;
using ScriptErrors = ShellTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct ConditionCase {
  const char* condition;
  bool holds;
};

TEST_F(Conditions, CompareAsIntegersWhenBothSidesAreIntegersAndAsTextsOtherwise) {
  const ConditionCase kCases[] = {
      {"3>12", false},                       // numbers, not texts
      {"12>3", true},                        //
      {"b>a", true},                         // texts
      {"B=b", true},                         // texts without regard to case
      {"Abc==abc", true},                    //
      {"a!=b", true},                        //
      {"10>9a", false},                      // one side is no number: texts
      {"007=7", true},                       // leading zeros
      {"-5<3", true},                        // a negative number first is no switch
      {"-5<-12", false},                     // negative numbers compare as numbers
      {"$NEG<-9", true},                     // NEG is -10
      {"$NEG>=-10", true},                   //
      {"-0=0", true},                        //
      {"2>=3", false},                       //
      {"a<=a", true},                        //
      {"99999999999999999999>9", true},      // beyond any integer type
      {"-99999999999999999999<-9", true},    //
      {"=0", true},                          // an empty side is 0
      {"7", true},                           // no operator: true unless "0"
      {"0", false},                          //
  };
  std::string input = "SET NEG=-10\n";
  for (size_t i = 0; i < std::size(kCases); ++i)
    input += "IF " + std::string(kCases[i].condition) + " \"ECHO case" + std::to_string(i) + "=yes\" \"ECHO case" +
             std::to_string(i) + "=no\"\n";
  RunResult run = RunZcli(input);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const std::string expected = "case" + std::to_string(i) + "=" + (kCases[i].holds ? "yes" : "no") + "\n";
    EXPECT_TRUE(Contains(run.output, expected)) << kCases[i].condition << "\n" << run.output;
  }
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Conditions, AnOperatorThatIsNoneIsSaidAndTheConditionIsFalse) {
  RunResult run = RunZcli("IF a!b \"ECHO then\" \"ECHO else\"\nIF 1 \"ECHO only\"\nIF 0 \"ECHO never\"\n");
  EXPECT_TRUE(Contains(run.output, "Operator \"!\" is not supported.\nelse\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "only\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "never")) << run.output;
  EXPECT_EQ(0, run.status);
}

TEST_F(Loops, NestInScriptsAndKeepTheirVariables) {
  // Quotes do not nest: an inner command with blanks is kept in a variable.
  const std::string script = WriteFile("loops.zs",
                                       "' numbers and conditions nested\n"
                                       "SET \"INNER=ECHO pair $I $FOR_INDEX\"\n"
                                       "FOR i=1..2 \"FOR 1..2 $INNER\"\n"
                                       "SET \"SIZE=IF $N>2 $BIG $SMALL\"\n"
                                       "SET \"BIG=ECHO big $N\"\n"
                                       "SET \"SMALL=ECHO small $N\"\n"
                                       "FOR n=1..4 $SIZE\n"
                                       "FOR k=5..4 \"ECHO never $K\"\n"
                                       "SET \"LOOP=FOR 7..8 $INNER\"\n"
                                       "IF 1 $LOOP\n"
                                       "ECHO last $I $N $K\n");
  RunResult run = RunZcli("SCRIPT " + script + "\n");
  EXPECT_FALSE(Contains(run.output, "never")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
  // The inner loop's command sees the outer variable; FOR_INDEX counts without a name; a
  // range whose end is below its start runs nothing and sets nothing.
  for (const char* expected : {"pair 1 1\n", "pair 1 2\n", "pair 2 1\n", "pair 2 2\n", "pair 2 7\n",
                               "pair 2 8\n", "last 2 4 $K\n"})
    EXPECT_TRUE(Contains(run.output, expected)) << expected << "\n" << run.output;
}

TEST_F(Loops, WhileTestsItsConditionAnewAndStopsWhenItTurnsFalse) {
  RunResult run = RunZcli(
      "SET W=start\n"
      "WHILE $W!=done \"INPUT LINE -v:W \\ ECHO got $W\"\n"
      "uno\ndos\ndone\n"
      "ECHO after $W\n"
      "WHILE 0 \"ECHO never\"\n");
  EXPECT_TRUE(Contains(run.output, "got uno\ngot dos\ngot done\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "after done\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "never")) << run.output;
}

TEST_F(Loops, AFailingCommandEndsTheLoopAndIsItsResult) {
  RunResult run = RunZcli("SET \"FAIL=SCRIPT missing.zs\"\nFOR i=1..5 \"ECHO turn $I \\ IF $I=2 $FAIL\"\nSET\n");
  EXPECT_TRUE(Contains(run.output, "turn 2\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "turn 3\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "I=2\n")) << run.output;
  EXPECT_EQ(1, run.status) << run.output;
}

TEST_F(ScriptErrors, HaltOnErrorStopsTheWholeScriptFromInsideALoop) {
  const std::string script = WriteFile("halt.zs",
                                       "ECHO first\n"
                                       "SET \"FAIL=SCRIPT missing.zs\"\n"
                                       "SET \"TURN=ECHO in loop $I\"\n"
                                       "FOR i=1..3 \"IF $I=2 $FAIL $TURN\"\n"
                                       "ECHO not reached\n");
  RunResult halted = RunZcli("SCRIPT " + script + " -e\nECHO typed after\n");
  EXPECT_TRUE(Contains(halted.output, "first\n")) << halted.output;
  EXPECT_TRUE(Contains(halted.output, "in loop 1\n")) << halted.output;
  EXPECT_FALSE(Contains(halted.output, "in loop 3")) << halted.output;
  EXPECT_FALSE(Contains(halted.output, "not reached")) << halted.output;
  EXPECT_TRUE(Contains(halted.output, "typed after\n")) << halted.output;
  EXPECT_EQ(1, halted.status) << halted.output;

  // SCRIPT_HALT_ON_ERROR does the same; without either the script goes on after the loop.
  RunResult by_variable = RunZcli("SET SCRIPT_HALT_ON_ERROR=true\nSCRIPT " + script + "\n");
  EXPECT_FALSE(Contains(by_variable.output, "not reached")) << by_variable.output;
  RunResult going_on = RunZcli("SCRIPT " + script + "\n");
  EXPECT_FALSE(Contains(going_on.output, "in loop 3")) << going_on.output;
  EXPECT_TRUE(Contains(going_on.output, "not reached\n")) << going_on.output;
  EXPECT_EQ(1, going_on.status) << going_on.output;

  // A script run by the program ends it with the failure's status.
  RunResult program = RunZcli("", {script});
  EXPECT_EQ(1, program.status) << program.output;
}

TEST_F(ScriptErrors, VerboseLinesNeverShowSecrets) {
  server_.AddUser("ZKnowledgeBase", "ana", "secreto-de-ana");
  const std::string script =
      WriteFile("verbose.zs", ConnectLine("ana secreto-de-ana") + "\nIF 1 \"ENCRYPT hola frase-de-ana\"\n" +
                                  "ENCRYPT hola frase-de-ana\nALIAS CIFRA=ENCRYPT\nCIFRA hola frase-de-ana\nCLOSE\n");
  RunResult run = RunZcli("SCRIPT " + script + " -v\nSET LAST_COMMAND\n");
  EXPECT_TRUE(Contains(run.output, ConnectLine("ana ********") + "\r\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "IF 1 \"ENCRYPT hola ********\"\r\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ENCRYPT hola ********\r\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "CIFRA hola ********\r\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "secreto-de-ana")) << run.output;
  EXPECT_FALSE(Contains(run.output, "frase-de-ana")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Input, ReadsLinesAndKeysFromAPipe) {
  RunResult run = RunZcli(
      "INPUT LINE \"Name? \" -v:nombre\nMaría José\n"
      "INPUT CHAR \"Key? \" -v:tecla\nx"
      "INPUT LINE\ndropped\n"
      "INPUT WORD \"Say: \" -v:nada\n"
      "PAUSE\nq"
      "ECHO name $NOMBRE\nECHO key $TECLA\n"
      "SET NADA\n");
  EXPECT_TRUE(Contains(run.output, "Name? ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Key? \n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Say: Invalid parameter value.")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Press any key to continue . . .\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "name María José\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "key x\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "NADA=\n")) << run.output;
  // Neither the line read without -v nor the keys ran as commands.
  EXPECT_FALSE(Contains(run.output, "not recognized")) << run.output;
  EXPECT_EQ(0, run.status) << run.output;
}

TEST_F(Input, ALineLongerThanTheLimitIsRefusedWholeAndNoPartRuns) {
  RunResult run = RunZcli("INPUT LINE -v:largo\n" + std::string(300, 'E') + " SET LEAKED=1\nSET LARGO\n");
  EXPECT_TRUE(Contains(run.output, "longer than 254 characters")) << run.output;
  EXPECT_FALSE(Contains(run.output, "LEAKED")) << run.output;
  EXPECT_TRUE(Contains(run.output, "LARGO=\n")) << run.output;
}

TEST_F(Input, AKeyAtTheTerminalIsTakenWithoutEchoAndClearErasesTheScreen) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type("INPUT CHAR \"Key? \" -v:K\r");
  // The prompt the command shows, on the line after the command's own echo (which holds the
  // same words while the editor still reads the line: a key typed then would come before the
  // command and be dropped as it sets the terminal up).
  ASSERT_TRUE(terminal.Expect("\nKey? ")) << terminal.screen();
  terminal.Type("z");
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type("ECHO key $K\r");
  ASSERT_TRUE(terminal.Expect("key z")) << terminal.screen();
  terminal.Type("CLS\r");
  ASSERT_TRUE(terminal.Expect("\033[2J")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait());
  EXPECT_FALSE(Contains(terminal.screen(), "Key? z")) << terminal.screen();
}

TEST_F(Input, SleepWaitsTheMilliseconds) {
  const auto started = std::chrono::steady_clock::now();
  RunResult run = RunZcli("SLEEP 300\nSLEEP -5\nECHO awake\n");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_TRUE(Contains(run.output, "awake\n")) << run.output;
}

TEST_F(SystemShell, GetsTheWholeTextAsTyped) {
  RunResult run = RunZcli(
      "SYSTEM echo -x /w \"a   b\" | tr a-z A-Z\n"
      "SYS exit 3\n"
      "ECHO after\n"
      "SYSTEM\n"
      "SYSTEM -h\n");
  EXPECT_TRUE(Contains(run.output, "-X /W A   B\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "after\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Incorrect Syntax, use: SYSTEM system_command [-h] instead.\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Executes commands from operating system.\n\nSyntax: SYSTEM")) << run.output;
  // What the command did is not the shell's failure.
  EXPECT_EQ(0, run.status) << run.output;
}

using Interrupts = ShellTest;

TEST_F(Interrupts, CtrlCStopsLoopsScriptsAndWaitsAndKeepsThePendingChanges) {
  const std::string script = WriteFile("endless.zs", "ECHO script started\nFOR 1..3 \"WHILE 1 REM\"\nECHO never\n");
  TerminalSession terminal;
  ASSERT_TRUE(ConnectWithPendingFolder(terminal, "Pendiente")) << terminal.screen();
  // What Ctrl-C interrupts: an endless loop typed, one inside a script, a wait and a question.
  const std::pair<std::string, std::string> kWaits[] = {
      {"WHILE 1 REM", ""},
      {"SCRIPT " + script, "script started"},
      {"SLEEP 600000", ""},
      {"INPUT LINE \"Nombre? \" -v:NOMBRE", "Nombre? "},
      {"INPUT CHAR \"Tecla? \" -v:TECLA", "Tecla? "},
  };
  for (const auto& [line, started] : kWaits) {
    SCOPED_TRACE(line);
    terminal.Type(line + "\r");
    // Ctrl-C only once the shell has read the whole line (its echo and the new line show).
    ASSERT_TRUE(terminal.Expect(line)) << terminal.screen();
    ASSERT_TRUE(terminal.Expect("\n")) << terminal.screen();
    if (!started.empty()) {
      ASSERT_TRUE(terminal.Expect(started)) << terminal.screen();
    }
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.Expect("Interrupted (Ctrl-C).")) << terminal.screen();
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  }
  // At the prompt it does nothing: what was typed is dropped and the next line runs. Ctrl-C
  // goes once the line shows, as a user sees it before pressing the key: the terminal throws
  // away what the program has not read yet when Ctrl-C comes, so sent at once it could cut the
  // line's echo short.
  terminal.Type("ECHO dropped");
  ASSERT_TRUE(terminal.Expect("ECHO dropped")) << terminal.screen();
  terminal.Type("\x03");
  terminal.Type("\x03");
  terminal.Type("ECHO still here $FLUSH_COUNT\r");
  ASSERT_TRUE(terminal.Expect("still here 1")) << terminal.screen();
  // Ctrl-C at the question of leaving cancels the leaving, not the change.
  terminal.Type("EXIT\r");
  ASSERT_TRUE(terminal.Expect("There are 1 update(s) not flushed yet.")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("(Y/N)? ")) << terminal.screen();
  terminal.Type("\x03");
  ASSERT_TRUE(terminal.Expect("Interrupted (Ctrl-C).")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  // Leaving, here by the end of the input (Ctrl-D), asks about the pending change as EXIT does.
  terminal.Type("\x04");
  ASSERT_TRUE(terminal.Expect("There are 1 update(s) not flushed yet.")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect("(Y/N)? ")) << terminal.screen();
  terminal.Type("y");
  EXPECT_EQ(0, terminal.Wait()) << terminal.screen();
  EXPECT_FALSE(Contains(terminal.screen(), "never")) << terminal.screen();
  // Shown as typed, never run.
  EXPECT_EQ(1u, Count(terminal.screen(), "dropped")) << terminal.screen();
  EXPECT_EQ(6u, Count(terminal.screen(), "Interrupted (Ctrl-C).")) << terminal.screen();

  RunResult after = RunZcli(ConnectLine() + "\nCD Pendiente\nCD\n");
  EXPECT_TRUE(Contains(after.output, "//Pendiente\n")) << after.output;
}

// The server holds the answer to one action while the shell waits for it; Ctrl-C breaks the
// wait off well before the request's own time-out (ten seconds for a flush, hours for
// maintenance).
TEST_F(Interrupts, CtrlCBreaksOffARequestTheServerDoesNotAnswer) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type(ConnectLine() + "\r");
  ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  struct Case {
    const char* action;
    const char* line;
  };
  // MKDIR flushes at once (FLUSH_SKIP is 1); the folder stays pending after it is broken off.
  const Case kCases[] = {{"Flush", "MKDIR Retenida"}, {"Maintenance", "MAINTENANCE Compact -n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto held = std::make_shared<std::atomic<bool>>(false);
    zelvo::kbserver::Fault hold = zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kSlow, c.action);
    hold.delay = std::chrono::minutes(10);
    hold.before = [held] { *held = true; };
    server_.InjectFault(hold);
    terminal.Type(std::string(c.line) + "\r");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!*held && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(*held) << terminal.screen();
    const auto pressed = std::chrono::steady_clock::now();
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.Expect("Interrupted (Ctrl-C).")) << terminal.screen();
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2)) << terminal.screen();
    terminal.Type("ECHO runs $FLUSH_COUNT\r");
    ASSERT_TRUE(terminal.Expect("runs 1")) << terminal.screen();
    ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  }
  // The broken-off flush may have been applied (this server did apply it): sent again, it
  // stores the folder once.
  terminal.Type("FLUSH\r");
  ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  terminal.Type("ECHO flushed $FLUSH_COUNT\r");
  ASSERT_TRUE(terminal.Expect("flushed 0")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait()) << terminal.screen();
  EXPECT_EQ(2u, Count(terminal.screen(), "Interrupted (Ctrl-C).")) << terminal.screen();

  RunResult after = RunZcli(ConnectLine() + "\nDIR -f:Name\n");
  EXPECT_EQ(1u, Count(after.output, "Retenida")) << after.output;
}

// After an apply the client waits a few seconds before it reads the applied state again (the
// server finishes applying after it answers): Ctrl-C ends that wait too.
TEST_F(Interrupts, CtrlCEndsTheWaitAfterAnApply) {
  TerminalSession terminal;
  ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
  terminal.Type(ConnectLine() + "\r");
  ASSERT_TRUE(terminal.Expect("Admin:/>")) << terminal.screen();
  terminal.Type("WORKSPACE \"/Mejora de la Gestión de Pedidos\"\r");
  ASSERT_TRUE(terminal.Expect(":/>")) << terminal.screen();
  // Ctrl-C once the server has answered the apply.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  zelvo::kbserver::Fault watch = zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kSlow, "ApplyObject");
  watch.before = [answered] { *answered = true; };
  server_.InjectFault(watch);
  terminal.Type("APPLY\r");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto applied = [&] {
    for (const auto& call : server_.Calls())
      if (call.action == "ApplyObject") return true;
    return false;
  };
  while (!(*answered && applied()) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(applied()) << terminal.screen();
  const auto pressed = std::chrono::steady_clock::now();
  terminal.Type("\x03");
  ASSERT_TRUE(terminal.Expect("Interrupted (Ctrl-C).")) << terminal.screen();
  ASSERT_TRUE(terminal.Expect(":/>")) << terminal.screen();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2)) << terminal.screen();
  // The read broken off before it went says nothing of the server, which answers.
  EXPECT_FALSE(Contains(terminal.screen(), "No se puede conectar")) << terminal.screen();
  terminal.Type("ECHO runs\r");
  ASSERT_TRUE(terminal.Expect("runs\r\n")) << terminal.screen();
  terminal.Type("EXIT\r");
  EXPECT_EQ(0, terminal.Wait()) << terminal.screen();
}

using ForEach = ShellTest;

constexpr char kDocumentsFolder[] = "CD \"/Andina Servicios S.A./Documentos\"\n";

TEST_F(ForEach, RunsTheCommandForEveryObjectListed) {
  RunResult run = RunZcli(ConnectLine() + "\n" + kDocumentsFolder +
                          "FOREACH DIR \"ECHO item %s 100%%\"\n"
                          "FOREACH \"DIR -f:Name\" \"ECHO same\"\n"
                          "FOREACH \"DIR -q\" \"ECHO never\"\n"
                          "FOREACH \"SET X\" \"ECHO never\"\n"
                          "CLOSE\n");
  const std::regex item("item [0-9A-F]{32} 100%\n");
  EXPECT_EQ(12, std::distance(std::sregex_iterator(run.output.begin(), run.output.end(), item),
                              std::sregex_iterator()))
      << run.output;
  EXPECT_EQ(12u, Count(run.output, "same\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Incorrect Syntax, use: DIR [object] [-f:fields] [-p] [-w] [-h] instead.\n"))
      << run.output;
  EXPECT_FALSE(Contains(run.output, "never")) << run.output;
  // A command that lists nothing is an error.
  EXPECT_EQ(1, run.status) << run.output;
}


}  // namespace
}  // namespace shell_test
