// The document container and the shell's way for outside documents: the container template
// answers that no server takes the content in place, so the dispatcher writes the content to
// a private file that a recording shell handler receives; kinds that would run code are refused
// before anything is written, and the files go with the program.
#include "desktop/src/container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/tests/app_fixture.h"
#include "platform/sys/text.h"
#include "platform/ui/shell.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/src/sample.h"

namespace zelvo::desktop::testing {
namespace {

namespace fs = std::filesystem;
using zelvo::ui::testing::PumpUntilIdle;

constexpr const char16_t* kRootFolder = u"0F0F0F0FFFFF1100FF00FF00FF00FF00";

/// What the shell was handed: each file's path, bytes and mode, and its folder's mode, read
/// while the handler runs.
struct Opened {
  std::string path;
  std::string bytes;
  unsigned mode = 0;
  unsigned folder_mode = 0;
};

class ContainerTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    previous_ = SetShellOpenHandler([this](const std::string& target) {
      Opened file{target, {}, 0, 0};
      std::ifstream in(target, std::ios::binary);
      file.bytes.assign(std::istreambuf_iterator<char>(in), {});
      struct stat st {};
      if (::stat(target.c_str(), &st) == 0) file.mode = st.st_mode & 07777;
      if (::stat(fs::path(target).parent_path().c_str(), &st) == 0) file.folder_mode = st.st_mode & 07777;
      opened_.push_back(file);
      return true;
    });
  }
  void TearDown() override {
    SetShellOpenHandler(previous_);
    DesktopTest::TearDown();
  }
  void Start() {
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    ASSERT_TRUE(workspace_);
  }
  /// The object at path, which must be the one the path names (its last name), not a parent.
  ComPtr<IZObject> Find(const char* path) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK,
              workspace_->FindObjectFullName(Bstr(kRootFolder).Get(), Bstr(Utf8ToUtf16(path).c_str()).Get(),
                                             nullptr, zlvReadDefault, object.Out()))
        << path;
    if (!object) return object;
    Bstr name;
    EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, name.Out()));
    const std::string wanted = path;
    EXPECT_EQ(wanted.substr(wanted.rfind('/') + 1), Utf16ToUtf8(name ? name.Get() : u"")) << path;
    return object;
  }
  /// The files left in the content folder (none when it was never made).
  static size_t FilesInContentFolder() {
    std::error_code error;
    const std::string folder = ContentFolder();
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
  }

  ShellOpenHandler previous_;
  std::vector<Opened> opened_;
  ComPtr<IZWorkspace> workspace_;
};

// The sample's PDF presentation goes to the shell as a file of its own bytes, mode 0600, in a
// folder of mode 0700 named "ZKM...", with the kind as its extension; no container window stays
// open, and the folder goes when the program ends.
TEST_F(ContainerTest, AnOutsideDocumentOpensWithTheShellFromAPrivateFile) {
  Start();
  ComPtr<IZObject> presentation = Find("Andina Servicios S.A./Documentos/Presentación Comercial");
  ASSERT_TRUE(presentation);
  EXPECT_HR(S_OK, Frame()->OpenObject(presentation.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  PumpUntilIdle();
  ASSERT_EQ(1u, opened_.size());
  const Opened& file = opened_[0];
  const auto stored =
      server_.Find(zelvo::kbserver::SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Part(ZPart::kContent), file.bytes);
  EXPECT_EQ(0u, file.bytes.find("%PDF-1.4"));
  EXPECT_EQ(0600u, file.mode);
  EXPECT_EQ(0700u, file.folder_mode);
  const fs::path path(file.path);
  EXPECT_EQ(".pdf", path.extension().string());
  EXPECT_EQ(0u, path.parent_path().filename().string().find("ZKM"));
  EXPECT_EQ(path.parent_path().string(), ContentFolder());
  EXPECT_FALSE(Frame()->MDIGetActive());
  ASSERT_NE(nullptr, ZApp()->ContainerTemplate());
  EXPECT_TRUE(ZApp()->ContainerTemplate()->Documents().empty());

  // A second opening writes a second file beside the first.
  EXPECT_HR(S_OK, Frame()->OpenObject(presentation.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  ASSERT_EQ(2u, opened_.size());
  EXPECT_NE(opened_[0].path, opened_[1].path);
  EXPECT_EQ(2u, FilesInContentFolder());

  // Fourteen letters or digits are still an extension the shell may be given.
  EXPECT_HR(S_OK, OpenContentWithShell(nullptr, presentation.Get(), u".abcdefghijklm4"));
  ASSERT_EQ(3u, opened_.size());
  EXPECT_EQ(".abcdefghijklm4", fs::path(opened_[2].path).extension().string());

  StopApp();
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_FALSE(fs::exists(path));
}

// A kind that would make the file run code when opened, or that is no plain extension, is
// refused before anything is written; the shell sees nothing. A class seeded on the server
// as an outside document, ".desktop", goes the same way through the dispatcher.
TEST_F(ContainerTest, KindsThatRunCodeOrAreNoExtensionAreRefused) {
  // The class ".desktop" (outside documents) and an object of that format with content.
  const auto presentation =
      server_.Find(zelvo::kbserver::SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(presentation);
  const std::vector<zelvo::kbserver::ObjectRecord> seeded =
      zelvo::kbserver::ServerOnlyFormatRecords(*presentation);
  server_.Seed(seeded);
  Start();

  // The format class is the server's own: the client has it once it asked for it.
  ComPtr<IZObject> format;
  ASSERT_HR(S_OK, workspace_->GetCachedObject(seeded[0].id, format.Out()));
  ComPtr<IZObject> object = Find("Andina Servicios S.A./Documentos/Lanzador");
  ASSERT_TRUE(object);
  EXPECT_HR(E_ACCESSDENIED,
            Frame()->OpenObject(object.Get(), nullptr, nullptr, u".desktop", workspace_.Get()));
  EXPECT_TRUE(ZApp()->ContainerTemplate()->Documents().empty());

  const char16_t* const kRefused[] = {
      u"./x",
      u".",
      u"",
      u"pdf",
      u".pd f",
      u".abcdefghijklmno",
      u".p\u00E9f",
      u".sh",
      u".py",
      u".pl",
      u".exe",
      u".msi",
      u".jar",
      u".html",
      u".SH",
      u".so",
      u".desktop",
      // Extensions that several types claim, one of them runnable.
      u".pm",
      u".t",
  };
  for (const char16_t* kind : kRefused) {
    SCOPED_TRACE(Utf16ToUtf8(kind));
    EXPECT_HR(E_ACCESSDENIED, OpenContentWithShell(nullptr, object.Get(), kind));
  }
  EXPECT_HR(E_ACCESSDENIED, OpenContentWithShell(nullptr, object.Get(), nullptr));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(0u, FilesInContentFolder());
}

// A shell that cannot open the file fails the opening with the platform's code, and the file
// is not left behind; an object without content writes and opens nothing.
TEST_F(ContainerTest, AFileTheShellCannotOpenIsRemoved) {
  Start();
  ComPtr<IZObject> presentation = Find("Andina Servicios S.A./Documentos/Presentación Comercial");
  ASSERT_TRUE(presentation);
  SetShellOpenHandler([](const std::string&) { return false; });
  EXPECT_HR(static_cast<HRESULT>(0x80070000u | SE_ERR_NOASSOC),
            Frame()->OpenObject(presentation.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  EXPECT_EQ(0u, FilesInContentFolder());

  ComPtr<IZObject> empty = Find("Andina Servicios S.A./Documentos/Procedimiento de Compras");
  ASSERT_TRUE(empty);
  EXPECT_HR(S_OK, Frame()->OpenObject(empty.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  EXPECT_EQ(0u, FilesInContentFolder());
}

// A content folder removed while the program runs (by a cleaner of the temporary folder) is
// made again for the next file.
TEST_F(ContainerTest, AContentFolderThatWentAwayIsMadeAgain) {
  Start();
  ComPtr<IZObject> presentation = Find("Andina Servicios S.A./Documentos/Presentación Comercial");
  ASSERT_TRUE(presentation);
  ASSERT_HR(S_OK, Frame()->OpenObject(presentation.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  const std::string first = ContentFolder();
  ASSERT_FALSE(first.empty());
  fs::remove_all(first);
  EXPECT_HR(S_OK, Frame()->OpenObject(presentation.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  ASSERT_EQ(2u, opened_.size());
  EXPECT_EQ(0u, opened_[1].bytes.find("%PDF-1.4"));
  EXPECT_EQ(0700u, opened_[1].folder_mode);
  EXPECT_EQ(fs::path(opened_[1].path).parent_path().string(), ContentFolder());
  EXPECT_EQ(1u, FilesInContentFolder());
}

}  // namespace
}  // namespace zelvo::desktop::testing
