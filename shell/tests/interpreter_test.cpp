// The interpreter as a user meets it: start-up and usage, lines cut into commands, syntax
// checks, HELP for every command, variables, aliases and prompt codes, and exit statuses.
#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "shell/tests/shell_test_support.h"

namespace shell_test {
namespace {

using StartUp = ShellTest;
using Syntax = ShellTest;
using Help = ShellTest;
using Variables = ShellTest;
using Prompt = ShellTest;
using Lines = ShellTest;
using Scripts = ShellTest;

// Every command of the shell, in the order HELP lists them.
const std::vector<std::string> kCommandNames = {
    "ABORT",     "ALIAS",      "APPLY",        "ATTRIBUTES",    "CACHE",       "CACLS",       "CATALOG",
    "CHDIR",     "CHSYSDIR",   "CLEAR",        "CLOSE",         "CONFIG",      "CONNECT",     "COPYFIELD",
    "CREATE",    "DELETE",     "DESTROY",      "DIR",           "ECHO",        "ENCRYPT",     "EXECUTE",
    "EXIT",      "FLUSH",      "FOR",          "FOREACH",       "HELP",        "HISTORY",     "IF",
    "IMPORT",    "INPUT",      "MAINTENANCE",  "MKDIR",         "MOVE",        "OBJECTAUDIT", "OBJECTINFO",
    "PAUSE",     "PROMPT",     "PROPERTIES",   "READ",          "READDIAGRAM", "REM",         "RENAME",
    "RESTORE",   "SCRIPT",     "SEARCH",       "SERVICESTATUS", "SET",         "SLEEP",       "SYSPROPERTIES",
    "SYSTEM",    "TYPE",       "UPDATE",       "UPGRADE",       "USERNAME",    "VERSION",     "WHILE",
    "WORKSPACE", "XMLDIAGRAM", "XMLTRANSFORM", "ZPERSIST",
};

TEST_F(StartUp, WithoutArgumentsShowsTheVersionAndEndsWithTheInput) {
  // With empty input the loop meets the end of the input at its first prompt, which counts as a
  // normal end with status 0.
  RunResult run = RunZcli("");
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.output.find("ZELVO Colbrey Shell Client Version 4.0 (Build 1)\n"))
      << run.output;
  EXPECT_NE(std::string::npos, run.output.find("\nZCLI>")) << run.output;
}

TEST_F(StartUp, TwoArgumentsPrintTheUsageAndDoNothingElse) {
  // The input holds a valid command on purpose. As the output is compared whole, not searched, a
  // version line, a prompt or the result of VER would each fail the test.
  RunResult run = RunZcli("VER\n", {"a.zs", "b.zs"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("\nIncorrect Syntax, use: " + std::string(ZCLI_PATH) + " [filename.zs] instead.\n", run.output);
}

TEST_F(StartUp, ExitEndsTheLoopAndTheLinesAfterItAreNotRead) {
  // SET without arguments lists the variables, FLUSH_SKIP among them, so the absence of that name
  // shows that the line after EXIT was not run.
  RunResult run = RunZcli("EXIT\nSET\n");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string::npos, run.output.find("FLUSH_SKIP=")) << run.output;
}

// Each case: the lines typed and what the shell must print for them.
struct SyntaxCase {
  const char* line;
  const char* expected;
};

TEST_F(Syntax, LinesAreCheckedAgainstTheCommandsSyntax) {
  // The cases mark which check answers first. CLOSE takes no switches, so "-x" is a wrong number
  // of them, while DIR takes some and names the invalid one. Help is given for "-h" even with
  // another switch beside it, but not beside a parameter. An alias shows its own name in the
  // syntax, as LS does, and an unknown command is quoted in capitals.
  const SyntaxCase kCases[] = {
      {"CLOSE a", "Wrong number of parameters.\nIncorrect Syntax, use: CLOSE instead.\n"},
      {"CLOSE -h", "Close connection to ZELVO Colbrey.\n\nSyntax: CLOSE.\n\n"},
      {"close -x", "Wrong number of switches.\nIncorrect Syntax, use: CLOSE instead.\n"},
      {"DIR -h -p",
       "Lists folders contents.\n\nSyntax: DIR [object] [-f:fields] [-p] [-w] [-h].\n\n"
       "\tAvailable parameters:\n"},
      {"DIR folder -h",
       "Use \"-h\" switch alone.\nIncorrect Syntax, use: DIR [object] [-f:fields] [-p] [-w] [-h] "
       "instead.\n"},
      {"DIR -x", "Invalid switch - \"x\".\n"},
      {"ls -h", "Syntax: LS [object] [-f:fields] [-p] [-w] [-h].\n"},
      {"VER -1", "Invalid switch - \"1\".\n"},
      {"CONNECT",
       "Wrong number of parameters.\nIncorrect Syntax, use: CONNECT file_path|url [username] [password] "
       "[-m:conn_method] [-a:auth_method] [-t:seconds] [-v] [-h] instead.\n"},
      {"frobnicate now", "'FROBNICATE' is not recognized as an internal command.\n"},
      {"SET A B", "Wrong number of parameters.\n"},
  };
  std::string input;
  // All the lines go through one session, so each case also shows that the error before it did not
  // end the loop. The expected texts are looked for in the output of the whole session, not in
  // that of their own line.
  for (const SyntaxCase& c : kCases) input += std::string(c.line) + "\n";
  RunResult run = RunZcli(input);
  for (const SyntaxCase& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(std::string::npos, run.output.find(c.expected)) << run.output;
  }
  // Syntax errors are not failures.
  EXPECT_EQ(0, run.status);
}

TEST_F(Help, ListsEveryCommandWithItsDescription) {
  RunResult run = RunZcli("HELP\nHELP -w\n");
  // Marks the start of the table, so that the names are looked for after its heading and not in
  // anything printed earlier.
  size_t at =
      run.output.find("Command         Description\n" + std::string(15, '-') + " " + std::string(59, '-'));
  ASSERT_NE(std::string::npos, at) << run.output;
  for (const std::string& name : kCommandNames) {
    SCOPED_TRACE(name);
    // In name order, each on a line of its own, its name padded to 15 columns.
    const std::string padded = name + std::string(name.size() < 15 ? 15 - name.size() : 0, ' ') + " ";
    // The line break in front and the padding behind make the match a whole name: "READ" padded to
    // 15 columns cannot match the row of READDIAGRAM. ASSERT is needed on the result, as the next
    // step computes with the position.
    const size_t found = run.output.find("\n" + padded, at);
    ASSERT_NE(std::string::npos, found);
    // Moving past the line break just matched makes the next search start inside this row, so a
    // name listed out of order is not found and the test stops there.
    at = found + 1;
  }
  // The wide list puts four names on a line, each in 16 columns: ABORT is 5 letters and 11 blanks.
  EXPECT_NE(std::string::npos,
            run.output.find("ABORT           ALIAS           APPLY           ATTRIBUTES      \n"));
}

TEST_F(Help, EveryCommandShowsItsSyntaxAndHelpByNameAndByAlias) {
  std::string input;
  for (const std::string& name : kCommandNames) input += "HELP " + name + "\n";
  input += "HELP cd\nHELP nothing\n";
  RunResult run = RunZcli(input);
  for (const std::string& name : kCommandNames) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, run.output.find("Syntax: " + name)) << run.output;
  }
  // Help asked for by alias gives the text of CHDIR but writes CD in the syntax line. An unknown
  // name gets the same message as an unknown command, and the status stays 0.
  EXPECT_NE(std::string::npos, run.output.find("Changes the current folder.\n\nSyntax: CD [path] [-h].\n"));
  EXPECT_NE(std::string::npos, run.output.find("'NOTHING' is not recognized as an internal command.\n"));
  // Texts of their own, for a few.
  EXPECT_NE(std::string::npos, run.output.find("\t\t-n:\tRuns Maintenance now (Not scheduled)."));
  EXPECT_NE(std::string::npos, run.output.find("\t\t\t$$   $ (dollar sign)\n"));
  EXPECT_NE(std::string::npos, run.output.find("\tAvailable status:\n\t\tStart\n\t\tStop\n"));
  EXPECT_EQ(0, run.status);
}

TEST_F(Help, CommandsThatHandWorkToOtherLibrariesNeedAConnection) {
  RunResult run = RunZcli(
      "IMPORT notes.txt\nXMLDIAGRAM Folder\nXMLTRANSFORM doc -x:a.xsl\nEXECUTE sp\nSET A=still_running\n");
  // Four commands and four refusals: a count of 3 would mean that one of them went ahead without a
  // connection. The SET that follows shows the session goes on after them.
  EXPECT_EQ(4u, Count(run.output, "Not connected")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("A=still_running")) << run.output;
}

TEST_F(Variables, SetReadRemoveWithoutRegardToCase) {
  RunResult run = RunZcli(
      "SET Color=azul\nset COLOR\nSET \"GREETING=hola mundo\"\nSET greeting\nSET color=\nSET COLOR\n"
      "ECHO $GREETING/dos\nALIAS ll=DIR\nALIAS LL\nALIAS ll=\nALIAS LL\n");
  // Each text spans two commands: what setting prints, a blank line, the next prompt and what
  // reading prints. Names come back in capitals however they were typed. A removed name reads as
  // empty and gives no error. In "$GREETING/dos" the slash ends the variable's name, so only
  // GREETING is replaced.
  const char* kExpected[] = {
      "COLOR=azul\n\nZCLI>COLOR=azul\n", "GREETING=hola mundo\n\nZCLI>GREETING=hola mundo\n",
      "COLOR=\n\nZCLI>COLOR=\n",         "hola mundo/dos\n",
      "LL=DIR\n\nZCLI>LL=DIR\n",         "LL=\n\nZCLI>LL=\n"};
  for (const char* expected : kExpected) {
    SCOPED_TRACE(expected);
    EXPECT_NE(std::string::npos, run.output.find(expected)) << run.output;
  }
}

TEST_F(Variables, PresetsAndAliasesAreThereFromTheStart) {
  RunResult run = RunZcli("SET\nALIAS\n");
  // The lists are in name order, and each text is a run of neighbouring lines. A new preset or
  // alias that sorts inside one of the runs, say between FLUSH_COUNT and FLUSH_SKIP, breaks the
  // match and has to be added here.
  const char* kExpected[] = {
      "CLIENT_CACHED=on\nCLIENT_INDEXED=on\nCOLBREY_UPGRADE=none\nECHO=on\nEXECUTE=yes\n"
      "FLUSH_COUNT=0\nFLUSH_SKIP=1\n",
      "PROMPT=$p$g\nREAD_DEFAULT=UpdateDate,Name,Class,Format\nSEND_REPORT=none\n",
      "ATTRIB=ATTRIBUTES\nAUDIT=OBJECTAUDIT\nCAT=TYPE\nCD=CHDIR\nCLS=CLEAR\nCOMMIT=FLUSH\n",
      "Q=EXIT\nQUIT=EXIT\n", "XMLDGM=XMLDIAGRAM\n"};
  for (const char* expected : kExpected) {
    SCOPED_TRACE(expected);
    EXPECT_NE(std::string::npos, run.output.find(expected)) << run.output;
  }
}

TEST_F(Prompt, CodesExpandAndAnUnknownCodeEndsTheLoop) {
  struct Case {
    const char* prompt;
    const char* shown;
  };
  // Some codes do more than stand for a character: $h takes away the character before it, so
  // "ab$hc" becomes "ac", and $_ breaks the line. Without a connection $n gives "none" and $p
  // gives "ZCLI", and an empty prompt shows the same "ZCLI>" as the preset one.
  const Case kCases[] = {
      {"$a$b$c$f$g$l$q", "&|()><="},
      {"$$", "$"},
      {"x$sy", "x y"},
      {"ab$hc", "ac"},
      {"$n$g", "none>"},
      {"$p$g", "ZCLI>"},
      {"\"\"", "ZCLI>"},
      {"$v", "4.0.0.1"},
      {"uno$_dos", "uno\ndos"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prompt);
    RunResult run = RunZcli(std::string("PROMPT ") + c.prompt + "\nREM\n");
    // The new prompt must appear twice in a row, each time at the start of a line, so it is seen
    // to hold beyond the command that set it. REM is there to bring up the second one without
    // printing anything.
    EXPECT_NE(std::string::npos, run.output.find("\n" + std::string(c.shown) + "\n" + c.shown)) << run.output;
  }
  // The date and the time, day first and on 24 hours.
  RunResult clock = RunZcli("PROMPT ($d_$t)\nREM\n");
  EXPECT_TRUE(
      std::regex_search(clock.output, std::regex("\\n\\(\\d\\d-\\d\\d-\\d{4}_\\d\\d:\\d\\d:\\d\\d\\)\\n")))
      << clock.output;
  // PROMPT refuses a code that is none; one set by SET makes the next read fail.
  RunResult refused = RunZcli("PROMPT $k\nSET PROMPT=$k\nSET NEVER=read\n");
  EXPECT_NE(std::string::npos, refused.output.find("PROMPT=$k")) << refused.output;
  EXPECT_EQ(std::string::npos, refused.output.find("NEVER=read")) << refused.output;
  EXPECT_EQ(1, refused.status);
}

TEST_F(Lines, BackslashJoinsCommandsOutsideQuotesAndBrackets) {
  // Each doubled backslash in these literals is a single one when typed. The line of blanks and
  // backslashes holds only empty commands, which are skipped without an error, as the status of 0
  // at the end confirms.
  RunResult run = RunZcli("SET A=1\\SET B=2\nSET \"C=x\\y\"\nSET D=[p\\q]\n   \\  \\ \nSET A\\SET B\n");
  EXPECT_NE(std::string::npos, run.output.find("A=1\nB=2\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("C=x\\y\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("D=[p\\q]\n")) << run.output;
  EXPECT_EQ(0, run.status);
}

TEST_F(Lines, AQuotedEmptyTextIsAnArgument) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // Each text starts with the ">" that ends the prompt, so it must be the first thing its command
  // prints. The empty argument in "a \"\" b" leaves two blanks, one from each side of it, and in
  // CLOSE it counts as a parameter too many. The INPUT case types three lines: the second is the
  // answer, and the third shows it was stored.
  const Case kCases[] = {
      {"IF \"\" \"ECHO then\" \"ECHO else\"", ">then\n"},       // the empty condition is true
      {"ECHO a \"\" b", ">a  b\n"},                              //
      {"ENCRYPT \"\" k", ">\n\n"},                                // nothing to encrypt
      {"CLOSE \"\"", ">Wrong number of parameters.\n"},           //
      {"INPUT LINE \"\" -v:VACIO\nlleno\nECHO $VACIO", ">lleno\n"},  // an empty message
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(std::string(c.line) + "\n");
    EXPECT_NE(std::string::npos, run.output.find(c.shown)) << run.output;
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST_F(Lines, AnUnclosedQuoteRefusesTheWholeLineAndTheShellGoesOn) {
  struct Case {
    const char* line;
    const char* unset;  // what the line would have set, had it been cut
  };
  const Case kCases[] = {
      {"SET UNO=\"a b", "UNO="},                // the quote would take the rest of the line
      {"SET DOS=\"a\\SET TRES=1", "TRES="},     // and the commands after a backslash with it
      {"SET CUATRO=\"a\" \"b", "CUATRO="},      // a third quote opens again
      {"SET CINCO=1\\SET SEIS=\"x", "CINCO="},  // nothing of the line runs, not even before
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Dropping the "=" turns the expected text into a command that reads the variable: "UNO=" has
    // 4 characters, so the first 3 make "SET UNO". If the refused line had set nothing, that
    // prints "UNO=" with nothing after it.
    RunResult run = RunZcli(std::string(c.line) + "\nSET " + std::string(c.unset, strlen(c.unset) - 1) +
                            "\nSET SIGUE=si\nSET SIGUE\n");
    EXPECT_EQ(1u, Count(run.output, "Falta la comilla de cierre")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(std::string(c.unset) + "\n")) << run.output;
    // The shell must take the next lines as usual, although the refused line leaves status 1 for
    // the whole session.
    EXPECT_NE(std::string::npos, run.output.find("SIGUE=si\n")) << run.output;
    EXPECT_EQ(1, run.status) << run.output;
  }
  // Closed quotes, an empty pair included, are taken as before.
  RunResult closed = RunZcli("SET \"SIETE=a b\"\\ECHO \"\" fin\nSET SIETE\n");
  EXPECT_NE(std::string::npos, closed.output.find("SIETE=a b\n")) << closed.output;
  EXPECT_EQ(std::string::npos, closed.output.find("comilla")) << closed.output;
  EXPECT_EQ(0, closed.status) << closed.output;
}

TEST_F(Lines, ALineLongerThanTheLimitIsRefusedWholeAndTheShellGoesOn) {
  // 9 characters, 1100 more and the 14 of the second command make 1123. A reader that cut the line
  // at 1023 would take the remaining 100 as another line, and that piece ends in a complete SET
  // SPLIT=yes. Reading SPLIT back as empty rules this out.
  const std::string long_line = "SET LONG=" + std::string(1100, 'x') + "\\SET SPLIT=yes";
  RunResult run = RunZcli(long_line + "\nSET LONG\nSET SPLIT\n");
  EXPECT_NE(std::string::npos, run.output.find("longer than 1023 characters")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("LONG=\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("SPLIT=\n")) << run.output;
  EXPECT_EQ(1, run.status);
}

TEST_F(Lines, ExecuteNoSkipsTypedCommandsAndAskAsksFirst) {
  // Once set to no, nothing typed runs any more, SET included.
  RunResult skipped = RunZcli("SET EXECUTE=no\nSET X=1\nSET EXECUTE=yes\nSET Z=3\n");
  EXPECT_EQ(std::string::npos, skipped.output.find("X=1")) << skipped.output;
  EXPECT_EQ(std::string::npos, skipped.output.find("Z=3")) << skipped.output;
  // With ask, Y runs the command and any other key skips it.
  RunResult run = RunZcli("SET EXECUTE=ask\nSET Y=2\nySET N=3\nn");
  EXPECT_NE(std::string::npos, run.output.find("Do you want to execute 'SET Y=2' (Y/N)? y\nY=2\n"))
      << run.output;
  EXPECT_NE(std::string::npos, run.output.find("Do you want to execute 'SET N=3' (Y/N)? n\n")) << run.output;
  // The question quotes the command, so "N=3" does appear in the output, but followed by a quote
  // mark. Only a SET that ran prints it with a line break right after.
  EXPECT_EQ(std::string::npos, run.output.find("N=3\n")) << run.output;
}

TEST_F(Scripts, AreFoundAlongPathScriptAndRunInTheirFolder) {
  ASSERT_EQ(0, mkdir((folder() + "/guiones").c_str(), 0700));
  // The nested script is named without a folder, and the current folder is not the one it lies in.
  // The long line stands between two good ones to show that the script goes on after it.
  WriteFile("guiones/tres.zs",
            "SET RAN=1\nSCRIPT cuatro.zs\n" + std::string(1100, 'x') + "\nSET AFTER_LONG=1\n");
  WriteFile("guiones/cuatro.zs", "SET NESTED=1\n");
  // The first SCRIPT must fail, as PATH_SCRIPT is not set yet, and it is one reason for the status
  // of 1. Folders in PATH_SCRIPT are separated by ";", and one that does not exist is passed over.
  RunResult run =
      RunZcli("SCRIPT tres.zs\nSET PATH_SCRIPT=/nowhere;" + folder() + "/guiones\nSCRIPT tres.zs\n");
  // Not found first, found along PATH_SCRIPT then; the nested script is found in the first
  // script's folder.
  EXPECT_EQ(1u, Count(run.output, "RAN=1\n")) << run.output;
  EXPECT_TRUE(run.output.find("NESTED=1\n") != std::string::npos) << run.output;
  // A script line longer than the limit is refused, never cut into commands.
  EXPECT_TRUE(run.output.find("longer than 1023 characters") != std::string::npos) << run.output;
  // An unknown command is reported in quotes and capitals, so "'XXXX" would be the trace of a
  // piece of the long line run as a command.
  EXPECT_EQ(std::string::npos, run.output.find("'XXXX")) << run.output;
  EXPECT_TRUE(run.output.find("AFTER_LONG=1\n") != std::string::npos) << run.output;
  EXPECT_EQ(1, run.status);
}

TEST_F(Scripts, ThatAreNotThereOrNotTextAreRefusedByNameBeforeAnyLineRuns) {
  ASSERT_EQ(0, mkdir((folder() + "/carpeta.zs").c_str(), 0700));
  // The length is given because a plain C string would end at the first NUL, after 14 bytes, and
  // the file would hold nothing wrong. The literal is split after \x7f because the E that follows
  // is a hexadecimal digit and would be read as part of the escape.
  const std::string binary = WriteFile("programa.zs", std::string("SET RAN=1\n\x7f" "ELF\0\0\x01\nSET RAN=2\n", 20));
  // Lines in another encoding (Windows-1252) for the most part.
  const std::string latin = WriteFile("latin.zs", "SET RAN=\xf1\nSET RAN=\xe1\xe9\nSET RAN=ok\n");
  // One such line among text is the line's own matter, not the file's.
  const std::string mostly = WriteFile("casi.zs", "SET RAN=\xf1\nSET OTHER=1\nSET RAN=ok\n");
  struct Case {
    std::string line;
    std::string shown;
  };
  const Case kCases[] = {
      {"SCRIPT nosuch.zs",
       "The script 'nosuch.zs' was not found in the current folder, the program's folder or PATH_SCRIPT.\n"},
      {"SCRIPT " + folder() + "/carpeta.zs", "'" + folder() + "/carpeta.zs' is a folder, not a script.\n"},
      {"SCRIPT " + binary, "'" + binary + "' is not a script: it holds NUL bytes, as no text does.\n"},
      {"SCRIPT " + latin, "'" + latin + "' is not a script: most of its lines are not UTF-8 text.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    RunResult run = RunZcli(c.line + "\n");
    EXPECT_NE(std::string::npos, run.output.find(c.shown)) << run.output;
    // The first or last lines of these files are valid SET commands, so any "RAN=" in the output
    // would mean that lines were run before the file was judged as a whole.
    EXPECT_EQ(std::string::npos, run.output.find("RAN=")) << run.output;
    EXPECT_EQ(1, run.status);
  }
  // A script named as the program's argument gets a shorter message, without the list of folders
  // searched.
  RunResult program = RunZcli("", {folder() + "/nosuch.zs"});
  EXPECT_NE(std::string::npos, program.output.find("The script '" + folder() + "/nosuch.zs' was not found.\n"))
      << program.output;
  RunResult runs = RunZcli("SCRIPT " + mostly + "\n");
  EXPECT_NE(std::string::npos, runs.output.find("RAN=ok\n")) << runs.output;
}

TEST_F(Scripts, RunFromTheCommandLineAndEndTheProgramWithExit) {
  // The local name hides the fixture's method from here on, hence the this-> and the later uses
  // without parentheses.
  const std::string folder = this->folder();
  const std::string script = folder + "/uno.zs";
  {
    FILE* file = fopen(script.c_str(), "w");
    // Lines that start with a quote mark or a semicolon are comments. One line ends in CR LF, and
    // the CR must not become part of the value.
    fputs("' a comment\n; another\nSET FROM_SCRIPT=1\r\nEXIT\nSET AFTER_EXIT=1\n", file);
    fclose(file);
  }
  // EXIT ends the session once the script's remaining lines ran: a script of the command
  // line, one started at the prompt, one nested in another (whose lines run too), and one run
  // at a terminal.
  WriteFile("anidado.zs", "SCRIPT uno.zs\nSET AFTER_NESTED=1\n");
  struct Case {
    std::string input;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"SET FROM_INPUT=1\n", {script}},
      {"SCRIPT " + script + "\nSET FROM_INPUT=1\n", {}},
      {"SCRIPT " + folder + "/anidado.zs\nSET FROM_INPUT=1\n", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    RunResult run = RunZcli(c.input, c.args);
    EXPECT_NE(std::string::npos, run.output.find("FROM_SCRIPT=1")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("AFTER_EXIT=1")) << run.output;
    // Since the input is left unread once the script has ended the session, FROM_INPUT must not
    // appear in any of the three ways of starting it.
    EXPECT_EQ(std::string::npos, run.output.find("FROM_INPUT")) << run.output;
    EXPECT_EQ(0, run.status);
  }
  RunResult nested = RunZcli(kCases[2].input);
  // The order matters: the inner script finishes its lines after EXIT, then the outer one finishes
  // its own, and only then does the session end.
  EXPECT_NE(std::string::npos, nested.output.find("AFTER_EXIT=1\nAFTER_NESTED=1\n")) << nested.output;
  for (const std::vector<std::string>& args : {std::vector<std::string>{script}, std::vector<std::string>{}}) {
    // The first round starts the script from the command line, the second types it at the prompt.
    // No EXIT is typed in either, so Wait returns only because the script's own EXIT ends the
    // program.
    TerminalSession terminal(args);
    if (args.empty()) {
      ASSERT_TRUE(terminal.Expect("ZCLI>")) << terminal.screen();
      terminal.Type("SCRIPT " + script + "\r");
    }
    ASSERT_TRUE(terminal.Expect("AFTER_EXIT=1")) << terminal.screen();
    EXPECT_EQ(0, terminal.Wait()) << terminal.screen();
  }

  // A failing line in a script run from the command line: the status says so.
  const std::string failing = folder + "/dos.zs";
  {
    FILE* file = fopen(failing.c_str(), "w");
    // The first line fails and the second must still run. The failure is remembered, so the later
    // success does not bring the status back to 0.
    fputs("SCRIPT missing.zs\nSET STILL=1\n", file);
    fclose(file);
  }
  RunResult failed = RunZcli("", {failing});
  EXPECT_NE(std::string::npos, failed.output.find("STILL=1")) << failed.output;
  EXPECT_EQ(1, failed.status);
  RunResult missing = RunZcli("", {folder + "/none.zs"});
  EXPECT_EQ(1, missing.status);
}

}  // namespace
}  // namespace shell_test
