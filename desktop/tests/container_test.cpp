// The document container and the shell's way for outside documents: the container template
// answers that no server takes the content in place, so the dispatcher writes the content to
// a private file that a recording shell handler receives; kinds that would run code are refused
// before anything is written, and the files go with the program. What the outside application
// saves in the file goes back into the object on the stand-in (a stand-in xdg-open on PATH
// plays the outside application), and a copy changed but not written back is asked about.
#include "desktop/src/container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <chrono>
#include <functional>
#include <thread>

#include "desktop/src/outside_copies.h"
#include "desktop/tests/app_fixture.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell.h"
#include "platform/ui/testing/message_recorder.h"
#include "testing/kbserver/src/sample.h"
#include "testing/scoped_env.h"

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

constexpr const char* kPresentationPath = "Andina Servicios S.A./Documentos/Presentación Comercial";
constexpr const char* kAppended = "\n%% revisado fuera del programa\n";

/// Outside documents written back: the presentation's copy changed as an outside application
/// saves it, the questions of the message box answered from answer_ and kept.
class OutsideCopyTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    RespondToCaption(u"ZELVO Darlix", [this](HWND box) {
      char16_t text[512] = {};
      ::GetWindowTextW(::GetDlgItem(box, 0xFFFF), text, 512);
      questions_.push_back(Utf16ToUtf8(text));
      ::SendMessageW(::GetDlgItem(box, answer_), BM_CLICK, 0, 0);
    });
    RecordErrorDialogs();
  }
  void TearDown() override {
    answer_ = IDNO;
    ContainerTest::TearDown();
  }
  /// The presentation's content as the stand-in keeps it in the administration state.
  std::string Stored() const {
    auto record = server_.Find(zelvo::kbserver::SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kContent) : "<none>";
  }
  /// Opens the presentation with the recording shell; the path of its copy.
  std::string OpenPresentation() {
    presentation_ = Find(kPresentationPath);
    if (!presentation_) return {};
    EXPECT_HR(S_OK, Frame()->OpenObject(presentation_.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
    PumpUntilIdle();
    return opened_.empty() ? std::string() : opened_.back().path;
  }
  static void Append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
  }
  /// Runs the program's messages until done answers true or 30 seconds pass (a loaded machine
  /// may take long over a look at the files).
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  ComPtr<IZObject> presentation_;
  std::vector<std::string> questions_;
  int answer_ = IDCANCEL;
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

// The outside application (a stand-in xdg-open first on PATH) appends to the copy it is given;
// a second later the bytes are the object's content on the stand-in, the status bar says so,
// and a second workspace reads them. Nothing is asked at the end: the copy was written back.
TEST_F(OutsideCopyTest, AnOutsideApplicationsSaveIsWrittenBack) {
  const fs::path bin = fs::path(sandbox_.folder()) / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$ZELVO_TEST_APPEND\" >> \"$1\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  zelvo::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  zelvo::testing::ScopedEnv appended("ZELVO_TEST_APPEND", kAppended);
  SetShellOpenHandler(nullptr);
  Start();
  const std::string before = Stored();
  ASSERT_EQ(0u, before.find("%PDF-1.4"));
  presentation_ = Find(kPresentationPath);
  ASSERT_TRUE(presentation_);
  ASSERT_HR(S_OK, Frame()->OpenObject(presentation_.Get(), nullptr, nullptr, u".pdf", workspace_.Get()));
  ASSERT_EQ(1u, OutsideCopies().size());
  const std::string copy = OutsideCopies()[0]->Path();

  EXPECT_TRUE(PumpUntil([&] { return Stored() == before + kAppended; })) << Stored().size();
  EXPECT_EQ("Documento guardado en la base de conocimiento: Presentación Comercial",
            Utf16ToUtf8(Frame()->StatusBar().GetPaneText(0)));
  EXPECT_TRUE(errors_shown_.empty());

  ComPtr<IZKnowledgeBase> base;
  ASSERT_HR(S_OK, workspace_->get_KnowledgeBase(base.Out()));
  ComPtr<IZWorkspace> second;
  ASSERT_HR(S_OK, base->CreateWorkspace(Bstr(u"00000000000000000000000000000000").Get(), FALSE, nullptr,
                                        second.Out()));
  ComPtr<IZObject> again;
  ASSERT_HR(S_OK, second->FindObjectFullName(Bstr(kRootFolder).Get(), Bstr(Utf8ToUtf16(kPresentationPath).c_str()).Get(),
                                             nullptr, zlvReadDefault, again.Out()));
  EXPECT_EQ(before + kAppended, ReadContent(second.Get(), again.Get()));
  EXPECT_HR(S_OK, second->Close());

  StopApp();
  EXPECT_TRUE(questions_.empty());
  EXPECT_FALSE(fs::exists(copy));
}

// A flush the server refuses is shown with its cause and writes nothing; the copy stays
// changed, is not tried again until it changes again, and its next save takes both changes.
TEST_F(OutsideCopyTest, ARefusedFlushIsShownAndTheCopyKeptForAnotherTry) {
  Start();
  const std::string before = Stored();
  const std::string copy = OpenPresentation();
  ASSERT_FALSE(copy.empty());
  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  Append(copy, "uno");
  ASSERT_TRUE(PumpUntil([&] { return !errors_shown_.empty(); }));
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_EQ(before, Stored());
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_EQ(1u, OutsideCopies().size());
  EXPECT_TRUE(OutsideCopies()[0]->IsChanged());
  // Nothing of the refused change is left for another flush to write.
  EXPECT_HR(S_OK, workspace_->Flush());
  EXPECT_EQ(before, Stored());
  // The same file is not tried again on every look.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  PumpUntilIdle();
  EXPECT_EQ(1u, errors_shown_.size());

  Append(copy, "dos");
  EXPECT_TRUE(PumpUntil([&] { return Stored() == before + "unodos"; }));
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_FALSE(OutsideCopies()[0]->IsChanged());
}

// A copy changed since it was last written back is asked about when the knowledge base closes
// and when the program ends: Cancelar keeps both, Sí writes it back and goes on, No drops the
// copy (its file goes) and goes on. An unchanged copy asks nothing.
TEST_F(OutsideCopyTest, AChangedCopyIsAskedAboutBeforeTheKnowledgeBaseOrTheProgramCloses) {
  struct Case {
    const char* what;
    bool program;  // else the knowledge base
    int answer;
    bool written;
    bool closed;
  };
  const Case kCases[] = {
      {"cerrar base, Cancelar", false, IDCANCEL, false, false},
      {"cerrar base, Sí", false, IDYES, true, true},
      {"cerrar base, No", false, IDNO, false, true},
      {"salir, Cancelar", true, IDCANCEL, false, false},
      {"salir, Sí", true, IDYES, true, true},
      {"salir, No", true, IDNO, false, true},
  };
  const std::string question =
      "El documento Presentación Comercial cambió fuera del programa. ¿Guardar los cambios en la base de "
      "conocimiento?";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    workspace_.Reset();
    opened_.clear();
    Start();
    const std::string before = Stored();
    const std::string copy = OpenPresentation();
    ASSERT_FALSE(copy.empty());
    // The question comes before the copy settled: nothing was written back yet.
    Append(copy, "cambio");
    questions_.clear();
    answer_ = c.answer;
    if (c.program) {
      const HWND main = Frame()->m_hWnd;
      Frame()->SendMessage(WM_CLOSE);
      PumpUntilIdle();
      EXPECT_EQ(c.closed, !::IsWindow(main));
      if (!::IsWindow(main)) app_->m_pMainWnd = nullptr;
    } else {
      Frame()->SendMessage(WM_COMMAND, ID_CLOSE_KNOWLEDGE_BASE);
      PumpUntilIdle();
      ComPtr<IZWorkspace> open;
      EXPECT_HR(S_OK, Frame()->GetWorkspace(open.Out()));
      EXPECT_EQ(c.closed, !open);
    }
    ASSERT_EQ(1u, questions_.size());
    EXPECT_EQ(question, questions_[0]);
    EXPECT_EQ(c.written ? before + "cambio" : before, Stored());
    EXPECT_EQ(c.answer != IDNO, fs::exists(copy));
    // Kept open, the knowledge base's closing ends as a listener's veto does: its failure shown.
    EXPECT_EQ(!c.program && !c.closed ? 1u : 0u, errors_shown_.size());
    errors_shown_.clear();
    // A copy kept by Cancelar is written back now; then nothing more is asked at the end.
    if (!c.closed) {
      ASSERT_EQ(1u, OutsideCopies().size());
      EXPECT_HR(S_OK, OutsideCopies()[0]->WriteBack());
    }
    questions_.clear();
    StopApp();
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(OutsideCopies().empty());
  }
}

// A document that cannot be changed opens from a read-only copy that is not watched, so
// nothing of it is ever written back: a read-only object, a deleted one, and the object of
// the administration state opened from a project's workspace.
TEST_F(OutsideCopyTest, ADocumentThatCannotBeChangedOpensFromAReadOnlyCopy) {
  using zelvo::kbserver::ObjectRecord;
  struct Case {
    const char* what;
    std::function<void(ObjectRecord*)> change;  // of the stored record, before the start
    const char* state;                          // the workspace's state: a sample key, or none
  };
  const Case kCases[] = {
      {"read-only", [](ObjectRecord* record) { record->attributes |= ZATTRIBUTES_READONLY; }, nullptr},
      {"deleted", [](ObjectRecord* record) { record->delete_date = 45000.5; }, nullptr},
      {"another state", nullptr, "proy.pedidos"},
  };
  const ObjectRecord original =
      *server_.Find(zelvo::kbserver::SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ObjectRecord record = original;
    if (c.change) c.change(&record);
    server_.Seed(record);
    workspace_.Reset();
    opened_.clear();
    Start();
    if (c.state) {
      ASSERT_HR(S_OK, Frame()->StateBar().OpenWorkspace(zelvo::kbserver::SampleId(c.state)));
      workspace_.Reset();
      ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace_.Out()));
    }
    ASSERT_FALSE(OpenPresentation().empty());
    ASSERT_EQ(1u, opened_.size());
    EXPECT_EQ(0400u, opened_[0].mode);
    EXPECT_EQ(0u, opened_[0].bytes.find("%PDF-1.4"));
    EXPECT_TRUE(OutsideCopies().empty());
    StopApp();
    EXPECT_TRUE(questions_.empty());
  }
  server_.Seed(original);
}

}  // namespace
}  // namespace zelvo::desktop::testing
