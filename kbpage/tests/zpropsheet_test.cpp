// zpropsheet run as a process on shortcut files, as the desktop entry runs it: the page found
// through the registry, shown offscreen, drawn to a PNG and answered by the probe library.
#include <sys/wait.h>

#include <cstdlib>

#include "kbpage/tests/kbpage_test_support.h"
#include "kbpage/tests/probe/sheet_probe.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/scoped_env.h"

namespace zkbpps_test {
namespace {

using zelvo::testing::ScopedEnv;

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself within a minute
  std::string out;
  std::string err;
};

class ZpropsheetTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZKBPPSPROBE_PATH));
    // A handler key of a name of its own, holding the class identifier.
    ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CLASSES_ROOT, u".zkb\\shellex\\PropertySheetHandlers\\Sonda",
                                          nullptr, zelvo::testing::GuidText(CLSID_ZKbSheetProbe)));
  }

  // zpropsheet speaks Spanish: the sheet's title is the Spanish one.
  ScopedEnv caption_{"ZKBPPSPROBE_CAPTION", "Propiedades de base.zkb"};

  /// Runs zpropsheet on the files under timeout(1); its output is kept beside the registry.
  ProgramRun Run(const std::vector<fs::path>& files) const {
    const fs::path out = fs::path(sandbox_.folder()) / "out.txt",
                   err = fs::path(sandbox_.folder()) / "err.txt";
    std::string command = std::string("timeout -s KILL 60 '") + ZPROPSHEET_PATH + "'";
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    command += " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ProgramRun run;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 137) run.status = WEXITSTATUS(status);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
  }
};

TEST_F(ZpropsheetTest, ShowsThePageOfAShortcutFile) {
  const std::string text = Shortcut("href=\"http://servidor/kb/\" timeout=\"45\" method=\"SOCKETS\"",
                                    "<Proxy server=\"proxy\" port=\"3128\"/>");
  const fs::path file = Write("base.zkb", text);
  const std::string png = UiTestOutputDir() + "/zpropsheet_kbpage.png";
  fs::remove(png);
  ScopedEnv script("ZKBPPSPROBE_SCRIPT", "cancel");
  ScopedEnv picture("ZKBPPSPROBE_PNG", png);
  const ProgramRun run = Run({file});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "server: http://servidor/kb/\n"
      "timeout: 45\n"
      "method: Sockets\n"
      "proxy: checked enabled\n"
      "enabled: 218 217 214 216\n"
      "apply: on\n",
      run.out);
  // Qt's platform may say things of its own there; the program says nothing.
  EXPECT_EQ(std::string::npos, run.err.find("zpropsheet")) << run.err;
  EXPECT_TRUE(fs::exists(png));
  EXPECT_EQ(text, ReadAll(file));
}

TEST_F(ZpropsheetTest, OkWritesThePageBackToTheFile) {
  const fs::path file = Write("base.zkb", Shortcut("href=\"servidor\" method=\"msxml\""));
  ScopedEnv script("ZKBPPSPROBE_SCRIPT", "ok");
  const ProgramRun run = Run({file});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("method: MSXML\nproxy: unchecked disabled\nenabled: 216\n"))
      << run.out;
  // Nothing was edited: the file keeps the address and the method as they were written.
  ComPtr<IZKnowledgeBase> kb = ReadBack(file);
  ASSERT_TRUE(kb);
  Bstr server, method;
  ASSERT_HR(S_OK, kb->get_Server(server.Out()));
  ASSERT_HR(S_OK, kb->get_Method(method.Out()));
  EXPECT_EQ("http://servidor/", Utf8(server.Get()));
  EXPECT_EQ("msxml", Utf8(method.Get()));
  EXPECT_NE(std::string::npos, ReadAll(file).find("href=\"servidor\"")) << ReadAll(file);
}

TEST_F(ZpropsheetTest, SeveralFilesOrAFolderGetNoPageAndAreTold) {
  const fs::path one = Write("uno.zkb", Shortcut("href=\"http://uno/\""));
  const fs::path two = Write("dos.zkb", Shortcut("href=\"http://dos/\""));
  fs::create_directories(folder_ / "carpeta.zkb");
  ScopedEnv script("ZKBPPSPROBE_SCRIPT", "cancel");
  struct Case {
    const char* name;
    std::vector<fs::path> files;
    int status;
    std::string told;
  };
  const Case kCases[] = {
      {"two files", {one, two}, 1, "several files given"},
      {"a folder", {folder_ / "carpeta.zkb"}, 3, "carpeta.zkb: not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Run(c.files);
    EXPECT_EQ(c.status, run.status);
    EXPECT_NE(std::string::npos, run.err.find(c.told)) << run.err;
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
}  // namespace zkbpps_test
