// The property sheet of a file: handlers found through the registry's type keys, the checks made
// before anything is shown, and zpropsheet run as a program on files of a test page library
// (whose own responder answers the sheet and tells what it saw).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/shell.h"
#include "platform/ui/shell/tests/pages/test_pages.h"
#include "platform/ui/shell_extensions.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/scoped_env.h"
#include "testing/special_files.h"

// Tests the property sheet path from registry lookup to the finished program. The fixture
// registers the page library in a sandboxed registry and keeps its files in that sandbox's folder.
// Some tests call the lookup, registration and checking functions directly; others spawn
// zpropsheet, steer its page library through environment variables and compare exit status, output
// and file content. The last two go through ShellExecuteW, first with a recording handler and then
// with the real program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zelvo::testing::RegistrySandbox;
using zelvo::testing::ScopedEnv;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike in a comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself in time
  std::string out;
  std::string err;
};

/// Runs zpropsheet with the arguments, its output kept in files of folder; a run that has not
/// ended after a minute is killed.
ProgramRun RunZpropsheet(const std::vector<std::string>& arguments, const fs::path& folder) {
  const fs::path out = folder / "out.txt", err = folder / "err.txt";
  std::vector<char*> argv{const_cast<char*>(ZPROPSHEET_PATH)};
  // The entries point into the caller's strings, which must stay unchanged until the program has
  // been spawned.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn finds the end of the arguments by this null entry.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC clears what an earlier run left, because the runs of one test share the two file
  // names.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, ZPROPSHEET_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  // A program that could not be started keeps status -1 and empty texts, which no expected result
  // matches.
  if (failed) return run;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which leaves
  // the loop.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so no zombie stays behind. Its status then tells of
      // a signal, WIFEXITED is false, and run.status stays -1.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

class PropertySheetHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(sandbox_.folder()) / "files";
    // A folder whose name ends in a registered extension: the tests need it to show that the
    // extension alone does not make something a file. Creating it also creates folder_ above it.
    fs::create_directories(folder_ / "carpeta.ztp");
    // ASSERT stops the test here if registration fails, since nothing after it could find a
    // handler.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZTESTPAGES_PATH));
  }
  std::u16string In(const std::string& name) const { return Utf8ToUtf16((folder_ / name).string()); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // folder_ lies inside the sandbox's folder, so the sandbox has to exist before SetUp can build
  // the path.
  RegistrySandbox sandbox_;
  fs::path folder_;
};

std::u16string ClsidText(const CLSID& clsid) {
  // The text form takes 38 characters with braces and hyphens, and its terminator makes 39, so 40
  // are enough.
  char16_t text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

TEST_F(PropertySheetHostTest, HandlersComeFromTheTypeOfTheExtension) {
  // An extension with handlers of its own: one named by a key holding its class identifier,
  // one key that names nothing, and the type's own handler repeated.
  const std::u16string own = u".zx\\shellex\\PropertySheetHandlers\\";
  // The default value of the extension's key names its type, which leads the lookup to the
  // handlers of ZTest.PageFile.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u".zx", nullptr, u"ZTest.PageFile"));
  // The key's name is no class identifier here, so the class has to come from its default value.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, (own + u"Contenido").c_str(), nullptr,
                                        ClsidText(CLSID_ZTestRefusingPages)));
  // Neither the name nor the default value gives a class, so the lookup has to pass over this key.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, (own + u"basura").c_str(), u"x", u"y"));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetString(HKEY_CLASSES_ROOT, (own + ClsidText(CLSID_ZTestPages)).c_str(), u"x", u"y"));
  // A type name that would reach into another key is not followed.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u".zy", nullptr, u"ZTest.PageFile\\shellex"));
  struct Case {
    const char* path;
    std::vector<CLSID> handlers;
    std::u16string type;
  };
  // The ".zx" row finds ZTestPages through both the type and the extension and expects it once.
  // The last two rows have no extension: a leading dot starts a file's name, and a dot in a
  // folder's name does not count.
  const Case kCases[] = {
      {"/datos/mapa.ztp", {CLSID_ZTestPages}, u"ZTest.PageFile"},
      {"/datos/MAPA.ZTP", {CLSID_ZTestPages}, u"ZTest.PageFile"},
      {"/datos/otro.zno", {CLSID_ZTestRefusingPages}, u"ZTest.Refused"},
      {"/datos/mapa.zx", {CLSID_ZTestPages, CLSID_ZTestRefusingPages}, u"ZTest.PageFile"},
      {"/datos/mapa.zy", {}, u""},
      {"/datos/mapa.txt", {}, u""},
      {"/datos/mapa", {}, u""},
      {"/datos/.ztp", {}, u""},
      {"/datos.ztp/mapa", {}, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // Starts with a text no row expects, so a lookup that left type untouched would fail, also
    // where the expected type is empty.
    std::u16string type = u"?";
    EXPECT_EQ(c.handlers, PropertySheetHandlersFor(Utf8ToUtf16(c.path), &type));
    EXPECT_EQ(c.type, type);
  }
}

TEST_F(PropertySheetHostTest, AHandlerIsRegisteredForATypeAndTakenBackWithoutWhatOthersUse) {
  const CLSID other = CLSID_ZTestRefusingPages;
  ASSERT_HR(S_OK, RegisterPropertySheetHandler(u".zq", u"ZTest.Q", u"Archivo Q", CLSID_ZTestPages));
  // Puts a second handler under the same type, so that taking one back can be told apart from
  // removing the type.
  ASSERT_HR(S_OK, RegisterPropertySheetHandler(u".zq", u"ZTest.Q", u"Archivo Q", other));
  EXPECT_EQ("ZTest.Q", zelvo::testing::ClassesRootText(u".zq"));
  EXPECT_EQ("Archivo Q", zelvo::testing::ClassesRootText(u"ZTest.Q"));
  // Both handlers are expected in the order in which they were registered.
  EXPECT_EQ((std::vector<CLSID>{CLSID_ZTestPages, other}), PropertySheetHandlersFor(u"/datos/a.zq"));
  // Another handler keeps the type.
  UnregisterPropertySheetHandler(u".zq", u"ZTest.Q", CLSID_ZTestPages);
  EXPECT_EQ(std::vector<CLSID>{other}, PropertySheetHandlersFor(u"/datos/a.zq"));
  UnregisterPropertySheetHandler(u".zq", u"ZTest.Q", other);
  // With its last handler gone, the type's key goes, and so does the extension's, which named only
  // this type.
  EXPECT_FALSE(zelvo::testing::ClassesRootKeyExists(u"ZTest.Q"));
  EXPECT_FALSE(zelvo::testing::ClassesRootKeyExists(u".zq"));
}

// Taking the last handler of a type back removes the extension's key only while the key is
// still the type's: one another program took over, or hung its own keys under, is left as
// that program has it.
TEST_F(PropertySheetHostTest, TheExtensionGoesOnlyWhileItIsStillTheTypesAlone) {
  // This is the key under which a handler hangs on the extension itself instead of on its type.
  const std::u16string other_handler =
      u".zq\\shellex\\PropertySheetHandlers\\" + ClsidText(CLSID_ZTestRefusingPages);
  struct Case {
    const char* name;
    std::u16string extension_type;  // written over the extension's default value; empty: left
    std::u16string extension_sub_key;  // created under HKEY_CLASSES_ROOT; empty: none
    bool extension_stays;
  };
  const Case kCases[] = {
      {"still the type's alone", u"", u"", false},
      {"the type's, named in other case", u"ztest.q", u"", false},
      {"taken over by another type", u"Otro.Tipo", u"", true},
      {"another handler under the extension", u"", other_handler, true},
      {"a verb under the extension", u"", u".zq\\shell\\open\\command", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh registration, and the changes below play the other program
    // that alters the extension afterwards.
    ASSERT_HR(S_OK, RegisterPropertySheetHandler(u".zq", u"ZTest.Q", u"Archivo Q", CLSID_ZTestPages));
    if (!c.extension_type.empty()) {
      ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u".zq", nullptr, c.extension_type));
    }
    if (!c.extension_sub_key.empty()) {
      ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, c.extension_sub_key.c_str(), nullptr, u"x"));
    }
    UnregisterPropertySheetHandler(u".zq", u"ZTest.Q", CLSID_ZTestPages);
    // The type's key goes in every case; only the fate of the extension's key differs.
    EXPECT_FALSE(zelvo::testing::ClassesRootKeyExists(u"ZTest.Q"));
    EXPECT_EQ(c.extension_stays, zelvo::testing::ClassesRootKeyExists(u".zq"));
    // A key that stays must also keep the other program's type, not merely exist.
    if (!c.extension_type.empty() && c.extension_stays) {
      EXPECT_EQ(Utf16ToUtf8(c.extension_type), zelvo::testing::ClassesRootText(u".zq"));
    }
    if (!c.extension_sub_key.empty()) {
      EXPECT_TRUE(zelvo::testing::ClassesRootKeyExists(c.extension_sub_key));
    }
    // Cases that expect the extension to stay leave ".zq" behind; without this the next case would
    // begin with a foreign type or sub-key.
    RegDeleteTree(HKEY_CLASSES_ROOT, u".zq");
  }
}

TEST_F(PropertySheetHostTest, TheFileIsCheckedBeforeAnythingIsShown) {
  Write("datos.ztp", "x");
  Write("notas.txt", "x");
  // A FIFO has a name and an extension like a file, but opening one for reading can block until a
  // writer comes, so it has to be refused by its kind.
  ASSERT_TRUE(zelvo::testing::MakeFifo((folder_ / "tubo.ztp").string()));
  struct Case {
    std::u16string path;
    HRESULT hr;
  };
  // The rows separate a missing file from a missing folder, and things that are not regular files
  // from files without a handler. The last two are refused as arguments, since a path has to be
  // absolute.
  const Case kCases[] = {
      {In("datos.ztp"), S_OK},
      {In("falta.ztp"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {In("nada/falta.ztp"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {In("carpeta.ztp"), HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)},
      {In("tubo.ztp"), HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)},
      {u"/dev/zero", HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)},
      {In("notas.txt"), HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)},
      {u"datos.ztp", E_INVALIDARG},
      {u"", E_INVALIDARG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    EXPECT_HR(c.hr, CheckFilePropertySheet(c.path));
  }
}

TEST_F(PropertySheetHostTest, ZpropsheetShowsThePagesAndApplyRewritesTheFile) {
  struct Case {
    const char* script;
    std::string file_after;
  };
  // Apply and OK each write the typed text, while Cancel alone has to leave the old one.
  const Case kCases[] = {
      {"apply", "nuevo texto"},  // Apply writes, the Cancel after it takes nothing back
      {"ok", "nuevo texto"},
      {"cancel", "texto viejo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    // Rewritten for every case, because the case before may have changed it and the page is
    // expected to show the old text.
    Write("datos.ztp", "texto viejo");
    // Set in this process and inherited by the program, since RunZpropsheet passes environ on. The
    // former value returns at the end of each round.
    ScopedEnv script("ZTESTPAGES_SCRIPT", c.script);
    ScopedEnv text("ZTESTPAGES_TEXT", "nuevo texto");
    // Only the first script takes a picture; the page library treats an empty value as no picture
    // wanted.
    ScopedEnv png("ZTESTPAGES_PNG",
                  std::string(c.script) == "apply" ? UiTestOutputDir() + "/zpropsheet.png" : "");
    ProgramRun run = RunZpropsheet({(folder_ / "datos.ztp").string()}, sandbox_.folder());
    EXPECT_EQ(0, run.status) << run.err;
    // The program speaks Spanish: the sheet's title and buttons are Spanish.
    EXPECT_EQ("sheet: Propiedades de datos.ztp\npage: texto viejo\napply: on\n", run.out);
    // Qt's platform may say things of its own there; the program says nothing.
    EXPECT_EQ(std::string::npos, run.err.find("zpropsheet")) << run.err;
    // Read after the program has ended, so what the page wrote is complete.
    EXPECT_EQ(c.file_after, ReadAll(folder_ / "datos.ztp"));
  }
}

TEST_F(PropertySheetHostTest, ZpropsheetRefusesWhatItCannotShow) {
  Write("notas.txt", "x");
  // A name without a dot leads to a message of its own, as there is no extension to quote.
  Write("sin", "x");
  Write("otro.zno", "x");
  ASSERT_TRUE(zelvo::testing::MakeFifo((folder_ / "tubo.ztp").string()));
  const std::string at = folder_.string() + "/";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  // The text is compared in full, so a change to the program's usage or to its exit statuses has
  // to be made here too.
  const std::string usage =
      "usage: zpropsheet FILE\n"
      "Shows the property sheet of FILE. Exit status: 0 after the sheet closes, 1 for a wrong\n"
      "command line, 2 for a missing file, 3 for a path that is not a regular file, 4 when nothing\n"
      "is registered for its type, 5 when no page could be made, 6 when there is no display.\n";
  // The statuses follow the usage text. Neither "a" nor "b" exists, yet the row expects 1, so the
  // count of arguments is checked before the files. The last row carries the E_INVALIDARG from
  // ZTestRefusingPages.
  const std::vector<Case> kCases = {
      {{}, 1, usage},
      {{"a", "b"}, 1, "zpropsheet: several files given: the properties of one file are shown at a time\n" + usage},
      {{at + "falta.ztp"}, 2, "zpropsheet: " + at + "falta.ztp: no such file\n"},
      {{at + "carpeta.ztp"}, 3, "zpropsheet: " + at + "carpeta.ztp: not a regular file\n"},
      {{at + "tubo.ztp"}, 3, "zpropsheet: " + at + "tubo.ztp: not a regular file\n"},
      {{at + "notas.txt"},
       4,
       "zpropsheet: " + at + "notas.txt: no property pages are registered for files of type \".txt\"\n"},
      {{at + "sin"},
       4,
       "zpropsheet: " + at + "sin: no property pages are registered for files without an extension\n"},
      {{at + "otro.zno"}, 5, "zpropsheet: " + at + "otro.zno: no property page could be made (0x80070057)\n"},
  };
  // Should a sheet appear against expectation, it is cancelled instead of waiting out the minute,
  // and the lines its responder prints fail the check for empty output.
  ScopedEnv script("ZTESTPAGES_SCRIPT", "cancel");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments[0]);
    ProgramRun run = RunZpropsheet(c.arguments, sandbox_.folder());
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST_F(PropertySheetHostTest, ZpropsheetWithoutADisplaySaysSoInsteadOfAborting) {
  Write("datos.ztp", "x");
  const std::string at = folder_.string() + "/";
  const std::string no_display =
      ": no display to show its properties on (DISPLAY and WAYLAND_DISPLAY are not set)\n";
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM; null: unset
    const char* display;   // DISPLAY and WAYLAND_DISPLAY; null: unset
    std::string name;
    int status;
    std::string err;  // empty: the sheet is shown, and the program says nothing
  };
  // Unset and empty variables count alike as no display. Naming xcb does not help without one, not
  // even in a list with options, while offscreen needs none and shows the sheet.
  const Case kCases[] = {
      {nullptr, nullptr, "datos.ztp", 6, "zpropsheet: " + at + "datos.ztp" + no_display},
      {"", "", "datos.ztp", 6, "zpropsheet: " + at + "datos.ztp" + no_display},
      {"xcb", nullptr, "datos.ztp", 6, "zpropsheet: " + at + "datos.ztp" + no_display},
      {"xcb:x=1;xcb", nullptr, "datos.ztp", 6, "zpropsheet: " + at + "datos.ztp" + no_display},
      // A wrong file is told as such before the display is asked for.
      {nullptr, nullptr, "falta.ztp", 2, "zpropsheet: " + at + "falta.ztp: no such file\n"},
      {"offscreen", nullptr, "datos.ztp", 0, ""},
  };
  // The offscreen row does show a sheet, and this closes it.
  ScopedEnv script("ZTESTPAGES_SCRIPT", "cancel");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.platform ? c.platform : "(unset)") + " " + c.name);
    ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    ScopedEnv display("DISPLAY", c.display);
    // Both display variables get the same value, so that a Wayland session around the test cannot
    // stand in for the missing X display.
    ScopedEnv wayland("WAYLAND_DISPLAY", c.display);
    ProgramRun run = RunZpropsheet({at + c.name}, sandbox_.folder());
    EXPECT_EQ(c.status, run.status) << run.err;
    if (c.err.empty()) {
      // Qt's platform may say things of its own there.
      EXPECT_EQ(std::string::npos, run.err.find("zpropsheet")) << run.err;
    } else {
      EXPECT_EQ(c.err, run.err);
    }
  }
}

}  // namespace

namespace {

// Brings the pointer-typed answer back to its number, so that it can be compared with the SE_ERR
// codes and printed when a check fails.
int Code(HINSTANCE answer) {
  return static_cast<int>(reinterpret_cast<uintptr_t>(answer));
}

TEST_F(PropertySheetHostTest, ThePropertiesVerbChecksTheFileAndHandsItOn) {
  Write("datos.ztp", "x");
  Write("notas.txt", "x");
  std::vector<std::string> shown;
  // The handler takes the place of zpropsheet, so no program is started. It holds a reference to
  // shown and therefore must be removed before this test returns.
  SetShellPropertiesHandler([&](const std::string& target) {
    shown.push_back(target);
    return true;
  });
  const std::string at = folder_.string() + "/";
  // The table below keeps a bare pointer into this string, so it has to live as long as the table.
  const std::u16string folder = folder_.u16string();
  struct Case {
    const char16_t* verb;
    std::u16string file;
    const char16_t* directory;
    int code;
    DWORD error;  // the last error ShellExecuteEx leaves
    std::string shown;
  };
  // The same relative name fails without a directory, being looked for in the working folder, and
  // succeeds once the directory is given. The folder "carpeta.ztp" exists and passes the path
  // checks, but the property sheet check refuses it, which comes out as SE_ERR_NOASSOC.
  const Case kCases[] = {
      {u"properties", In("datos.ztp"), nullptr, 42, 0, at + "datos.ztp"},
      {u"Properties", u"datos.ztp", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND, ""},
      {u"PROPERTIES", u"datos.ztp", folder.c_str(), 42, 0, at + "datos.ztp"},
      {u"properties", In("falta.ztp"), nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND, ""},
      {u"properties", In("nada/falta.ztp"), nullptr, SE_ERR_PNF, ERROR_PATH_NOT_FOUND, ""},
      {u"properties", In("carpeta.ztp"), nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, ""},
      {u"properties", In("notas.txt"), nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, ""},
      // No address: a path relative to the working folder, under folders that do not exist.
      {u"properties", u"https://example.org/a.ztp", nullptr, SE_ERR_PNF, ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.file));
    // Emptied for each row, because the calls of one row are counted below.
    shown.clear();
    EXPECT_EQ(c.code,
              Code(ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, c.directory, SW_SHOWNORMAL)));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = c.verb;
    info.lpFile = c.file.c_str();
    info.lpDirectory = c.directory;
    info.nShow = SW_SHOWNORMAL;
    // A successful call leaves the last error alone, so it has to start at 0 for the rows that
    // expect 0.
    SetLastError(0);
    // Codes above 32 mean success: 42 has to give TRUE, and the three error codes FALSE.
    EXPECT_EQ(c.code > 32, ShellExecuteExW(&info) != FALSE);
    EXPECT_EQ(c.code, Code(info.hInstApp));
    EXPECT_EQ(c.error, GetLastError());
    // The mask asks for a process handle, but none is given, so a caller has nothing to close.
    EXPECT_EQ(nullptr, info.hProcess);
    // Both calls hand the file on, or neither.
    const std::vector<std::string> expected =
        c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown, c.shown};
    EXPECT_EQ(expected, shown);
  }
  // Brings the built-in behaviour back. It ends the reference to shown, and the next test needs
  // the real program.
  SetShellPropertiesHandler(nullptr);
}

// The verb at the start runs zpropsheet from beside the layer's library, without waiting.
TEST_F(PropertySheetHostTest, ThePropertiesVerbRunsZpropsheet) {
  Write("datos.ztp", "texto viejo");
  // The program is started by the library and not by RunZpropsheet, but it inherits these
  // variables in the same way.
  ScopedEnv script("ZTESTPAGES_SCRIPT", "apply");
  ScopedEnv text("ZTESTPAGES_TEXT", "escrito por la hoja");
  // A code above 32 says only that the program was started. The file is still unchanged or half
  // way at this point, hence the wait below.
  ASSERT_GT(
      Code(ShellExecuteW(nullptr, u"properties", In("datos.ztp").c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
      32);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls the content, since the caller gets no process to wait for. An empty file seen between
  // truncation and writing just means another round.
  while (ReadAll(folder_ / "datos.ztp") != "escrito por la hoja" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The file is read once more, so that running out of time shows up as a difference between the
  // texts.
  EXPECT_EQ("escrito por la hoja", ReadAll(folder_ / "datos.ztp"));
}

}  // namespace
