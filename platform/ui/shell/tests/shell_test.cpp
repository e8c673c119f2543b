// Help and the shell's open: requests recorded, paths resolved and checked before the handler
// sees them, and xdg-open run for real (a stand-in script on PATH records what it was given).
#include "platform/ui/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sys/ui_language.h"
#include "platform/ui/dialogs.h"
#include "testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zelvo-shell-" + std::to_string(getpid()));
    fs::create_directories(folder_ / "docs");
    std::ofstream(folder_ / "docs" / "manual.chm") << "help";
    std::ofstream(folder_ / "docs" / "página.htm") << "page";
    SetShellOpenHandler([this](const std::string& target) {
      opened_.push_back(target);
      return accept_;
    });
    ClearHelpRequests();
  }
  void TearDown() override {
    SetShellOpenHandler(nullptr);
    SetHelpHandler(nullptr);
    fs::remove_all(folder_);
  }
  static int Code(HINSTANCE answer) { return static_cast<int>(reinterpret_cast<uintptr_t>(answer)); }
  std::u16string Folder(const std::string& below = "") const { return (folder_ / below).u16string(); }

  fs::path folder_;
  std::vector<std::string> opened_;
  bool accept_ = true;
};

TEST_F(ShellTest, OpenResolvesAndChecksWhatItIsGiven) {
  std::string docs = (folder_ / "docs").string();
  struct Case {
    const char16_t* verb;
    std::u16string file;
    std::u16string directory;
    int code;  // 42 for success
    std::string target;
  };
  const Case kCases[] = {
      {u"open", u"https://soporte.example/diagram.zht?Id=/Error/ERROR-C1000043", u"", 42,
       "https://soporte.example/diagram.zht?Id=/Error/ERROR-C1000043"},
      {nullptr, u"mailto:someone@example.org", u"", 42, "mailto:someone@example.org"},
      {u"OPEN", Folder("docs/manual.chm"), u"", 42, docs + "/manual.chm"},
      {u"open", u"página.htm", Folder("docs"), 42, docs + "/página.htm"},
      {u"open", u"docs", Folder(), 42, (folder_ / "docs").string()},
      {u"open", Folder("docs/missing.chm"), u"", SE_ERR_FNF, ""},
      {u"open", Folder("nowhere/missing.chm"), u"", SE_ERR_PNF, ""},
      {u"open", u"manual.chm", Folder("nowhere"), SE_ERR_PNF, ""},
      {u"open", u"", u"", SE_ERR_FNF, ""},
      {u"print", Folder("docs/manual.chm"), u"", SE_ERR_NOASSOC, ""},
      // A drive letter is no address: a relative file that does not exist.
      {u"open", u"C:\\manual.chm", Folder("docs"), SE_ERR_FNF, ""},
      // Names that look like options reach the handler as absolute paths only.
      {u"open", u"-manual.chm", Folder("docs"), SE_ERR_FNF, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fs::path(c.file).string());
    opened_.clear();
    HINSTANCE answer = ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr,
                                     c.directory.empty() ? nullptr : c.directory.c_str(), SW_SHOWNORMAL);
    EXPECT_EQ(Code(answer), c.code);
    if (c.code == 42) {
      EXPECT_EQ(opened_, std::vector<std::string>{c.target});
    } else {
      EXPECT_TRUE(opened_.empty());
    }
  }
}

TEST_F(ShellTest, HandlerThatCannotOpenIsAnError) {
  accept_ = false;
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", "https://example.org", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
}

TEST_F(ShellTest, HelpRequestsAreRecordedAndOpenTheFile) {
  std::u16string chm = Folder("docs/manual.chm");
  EXPECT_EQ(HtmlHelpW(nullptr, chm.c_str(), HH_HELP_CONTEXT, 0x50008), nullptr);
  EXPECT_EQ(HtmlHelpW(nullptr, (chm + u"::/errores.htm").c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(nullptr, nullptr, HH_HELP_CONTEXT, 1), nullptr);  // no file: nothing
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  std::vector<HelpRequest> requests = HelpRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].file, chm);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 0x50008u);
  EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(requests[2].command, HH_CLOSE_ALL);
  // The help file is opened for both: the topic after "::" is the file's own.
  std::string path = fs::path(chm).string();
  EXPECT_EQ(opened_, (std::vector<std::string>{path, path}));

  // A handler of the program's own takes the requests instead.
  std::vector<UINT> handled;
  SetHelpHandler([&](const HelpRequest& request) {
    handled.push_back(request.command);
    return nullptr;
  });
  opened_.clear();
  HtmlHelpA(nullptr, "ayuda.chm", HH_HELP_CONTEXT, 0x50003);
  EXPECT_EQ(handled, std::vector<UINT>{HH_HELP_CONTEXT});
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(HelpRequests().back().file, u"ayuda.chm");
}

// A help file the shell cannot open, missing or with nothing to show it, is said in a box over
// the caller that names it, as the help viewer says it; one that opens, or another command, says
// nothing.
TEST_F(ShellTest, AHelpFileThatCannotBeOpenedIsSaid) {
  std::vector<std::u16string> said;
  RespondToCaption(UiText{u"Help", u"Ayuda"}.Get(), [&](HWND box) {
    char16_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    said.push_back(text);
    EndDialog(box, IDOK);
  });
  const std::u16string missing = Folder("docs/falta.chm"), present = Folder("docs/manual.chm");
  HtmlHelpW(nullptr, (missing + u"::/tema.htm").c_str(), HH_HELP_CONTEXT, 7);
  HtmlHelpW(nullptr, present.c_str(), HH_DISPLAY_TOPIC, 0);
  HtmlHelpW(nullptr, missing.c_str(), HH_CLOSE_ALL, 0);
  accept_ = false;  // nothing on the desktop shows it
  HtmlHelpW(nullptr, present.c_str(), HH_HELP_CONTEXT, 7);
  ClearModalResponders();
  ASSERT_EQ(said.size(), 2u);
  for (const auto& [text, file] : {std::pair{said[0], missing}, std::pair{said[1], present}}) {
    SCOPED_TRACE(fs::path(file).string());
    EXPECT_NE(text.find(file + u"."), std::u16string::npos);
    EXPECT_EQ(text.find(u"::"), std::u16string::npos);
  }
  EXPECT_EQ(opened_, (std::vector<std::string>{fs::path(present).string(), fs::path(present).string()}));
}

// The shell open at the start runs xdg-open from PATH with the target as its only argument.
TEST_F(ShellTest, DesktopOpenRunsXdgOpen) {
  SetShellOpenHandler(nullptr);
  fs::path bin = folder_ / "bin";
  fs::create_directories(bin);
  fs::path log = folder_ / "args.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" << log.string() << ".tmp\"\nmv \""
           << log.string() << ".tmp\" \"" << log.string() << "\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  zelvo::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  std::u16string file = Folder("docs/página.htm");
  ASSERT_GT(Code(ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1|" + (folder_ / "docs" / "página.htm").string());

  // Without xdg-open there is no way to open anything.
  zelvo::testing::ScopedEnv empty("PATH", bin.string() + "/none");
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
}

// File names are typed by their patterns alone (the files do not exist), and a type counts as
// any of its aliases and ancestors: what a caller asks before it hands a named file to the shell.
TEST(MimeTypeTest, FileNamesByPatternAndTheTypesTheyInherit) {
  struct Case {
    const char16_t* name;
    const char* ancestor;
    bool inherits;
  };
  const Case kCases[] = {
      {u"informe.pdf", "application/pdf", true},
      {u"/tmp/ZKM1/informe.PDF", "application/pdf", true},
      {u"informe.pdf", "application/x-executable", false},
      {u"informe.pdf", "text/html", false},
      {u"lanzador.desktop", "application/x-desktop", true},
      {u"guion.sh", "application/x-shellscript", true},
      // Parents, however far up: a shell script is text.
      {u"guion.sh", "text/plain", true},
      {u"guion.py", "text/x-python", true},
      {u"guion.pl", "application/x-perl", true},
      {u"programa.exe", "application/x-ms-dos-executable", true},
      {u"instalador.msi", "application/x-msi", true},
      // Known by an alias of its own type.
      {u"modulo.jar", "application/java-archive", true},
      {u"libmodulo.so", "application/x-sharedlib", true},
      {u"pagina.html", "text/html", true},
      {u"notas.txt", "text/plain", true},
      {u"notas.txt", "application/x-shellscript", false},
      {u"sin-extension", "application/octet-stream", true},
      {u"", "application/octet-stream", true},
  };
  for (const Case& c : kCases) {
    const std::string type = MimeTypeOfFileName(c.name);
    SCOPED_TRACE(fs::path(std::u16string(c.name)).string() + " is " + type);
    EXPECT_EQ(c.inherits, MimeTypeInherits(type, c.ancestor)) << c.ancestor;
  }
  EXPECT_EQ("application/pdf", MimeTypeOfFileName(u"informe.pdf"));
  EXPECT_EQ("application/octet-stream", MimeTypeOfFileName(u"dir.pdf/nombre"));
  EXPECT_FALSE(MimeTypeInherits("application/x-no-such-type", "application/x-no-such-type"));
}

// A name whose extension several types claim has them all, whichever the single answer is.
TEST(MimeTypeTest, EveryTypeANameMatches) {
  struct Case {
    const char16_t* name;
    std::vector<std::string> includes;
  };
  const Case kCases[] = {
      {u"modulo.pm", {"application/x-perl", "application/x-pagemaker"}},
      {u"/tmp/ZKM1/prueba.t", {"application/x-perl", "text/troff"}},
      {u"informe.pdf", {"application/pdf"}},
  };
  for (const Case& c : kCases) {
    const std::vector<std::string> types = MimeTypesOfFileName(c.name);
    SCOPED_TRACE(fs::path(std::u16string(c.name)).string());
    for (const std::string& type : c.includes)
      EXPECT_NE(types.end(), std::find(types.begin(), types.end(), type)) << type;
  }
  EXPECT_TRUE(MimeTypesOfFileName(u"sin-extension").empty());
  EXPECT_TRUE(MimeTypesOfFileName(u"").empty());
  EXPECT_TRUE(MimeTypesOfFileName(u"dir.pdf/").empty());
}

}  // namespace
