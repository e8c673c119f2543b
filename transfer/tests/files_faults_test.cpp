// The files plug-in through the managers, as the views and the shell run it, against hostile
// folders and faults of the file system: names the file system does not take, names that come
// out alike, a full disk (a file-size limit), a write killed midway and run again, symbolic
// links out of the chosen folder, trees deeper than the bounds, files of kinds not taken. Each
// case checks the run's result, its closing text, what the log names and counts, and what is on
// the disk or the stand-in server afterwards.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "platform/ui/common_dialogs.h"
#include "transfer/src/import_files.h"
#include "transfer/src/replace_question.h"
#include "transfer/src/transfer_tally.h"
#include "transfer/tests/zimport_test_support.h"

namespace zimport_test {
namespace {

namespace fs = std::filesystem;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;
using zelvo::testing::GuidText;

/// The files under folder (recursively) whose names start with prefix.
std::vector<std::string> FilesStarting(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

/// The text of a key identifier (".dc"), or of another identifier.
std::string KeyTextOf(const ZID& id) {
  if (!ZIdIsKey(id)) return zelvo::kbserver::IdText(id);
  const char* bytes = reinterpret_cast<const char*>(&id);
  return std::string(bytes, strnlen(bytes, sizeof(ZID)));
}

constexpr size_t kLargeBytes = 200 * 1024;
const std::string kLongName(250, 'a');

/// A folder of hostile names beside the sample: a name longer than a file name may be, the
/// folders "." and ".." (whose safe names come out alike), and a document of 200 KB.
std::string HostileTree() {
  return "<KnowledgeBase><Object key=\"h.raiz\" class=\".fld\" name=\"Hostil\" parent=\"Root\">"
         "<Object key=\"h.largo\" class=\".dc\" format=\".htm\" name=\"" +
         kLongName +
         "\"><Content>largo</Content></Object>"
         "<Object key=\"h.punto\" class=\".fld\" name=\".\">"
         "<Object key=\"h.dentro1\" class=\".dc\" format=\".txt\" name=\"Dentro\"><Content>uno</Content></Object>"
         "</Object>"
         "<Object key=\"h.puntos\" class=\".fld\" name=\"..\">"
         "<Object key=\"h.dentro2\" class=\".dc\" format=\".txt\" name=\"Dentro\"><Content>dos</Content></Object>"
         "</Object>"
         "<Object key=\"h.grande\" class=\".dc\" format=\".txt\" name=\"Grande\"><Content repeat=\"" +
         std::to_string(kLargeBytes / 8) + "\">01234567</Content></Object>"
         "</Object><Object key=\"h.vuelta\" class=\".fld\" name=\"Vuelta\" parent=\"Root\"/></KnowledgeBase>";
}

/// A limit of resource (RLIMIT_FSIZE, RLIMIT_NOFILE) for this process while it lives, no higher
/// than the hard limit; the limit before it is put back. Under a file-size limit writes past it
/// fail with EFBIG rather than raising SIGXFSZ.
class ProcessLimit {
 public:
  ProcessLimit(int resource, rlim_t value) : resource_(resource) {
    getrlimit(resource_, &before_);
    if (resource_ == RLIMIT_FSIZE) previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = std::min(value, before_.rlim_max);
    active_ = setrlimit(resource_, &limit) == 0;
  }
  ~ProcessLimit() {
    setrlimit(resource_, &before_);
    if (resource_ == RLIMIT_FSIZE) signal(SIGXFSZ, previous_);
  }
  ProcessLimit(const ProcessLimit&) = delete;
  ProcessLimit& operator=(const ProcessLimit&) = delete;
  bool active() const { return active_; }

 private:
  int resource_;
  rlimit before_{};
  sighandler_t previous_ = SIG_DFL;
  bool active_ = false;
};

class FilesFaultsTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    ListPlugIn(u"Export", GuidText(CLSID_ZImportFiles), u"Archivos y carpetas");
    ListPlugIn(u"Import", GuidText(CLSID_ZImportFiles), u"Archivos y carpetas");
    std::vector<ObjectRecord> records;
    std::string error;
    ASSERT_TRUE(zelvo::kbserver::LoadSampleText(HostileTree(), 45000.0, &records, &error)) << error;
    server_.Seed(records);
    log_path_ = sandbox_.folder() + "/transfer.log";
  }

  /// Exports the subtree of parent_key into target through ZExport and the files plug-in
  /// (the chooser answered with target), with or without window; the closing message's text
  /// is kept. With a window the caller answers the replace questions.
  HRESULT Export(const char* parent_key, const fs::path& target, VARIANT_BOOL* flag, bool show_window = false) {
    ComPtr<IZTransfer> manager = Create<IZTransfer>(CLSID_ZExport);
    if (!manager) return E_FAIL;
    EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    EXPECT_HR(S_OK, manager->SetParent(Object(parent_key).Get()));
    if (show_window) {
      EXPECT_HR(S_OK, manager->SetShowWindow(VARIANT_TRUE));
    }
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    RespondToDialog(kBrowseFolderDialogId, [target](HWND dialog) {
      SetDlgItemTextW(dialog, kFolderPathEdit, Utf8ToUtf16(target.string()).c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    closing_.clear();
    bool saved = false;
    AnswerClosingMessage("", &closing_, &saved);
    *flag = VARIANT_FALSE;
    const HRESULT hr = manager->Transfer(0, reinterpret_cast<LONG_PTR>(owner_), flag);
    ClearModalResponders();
    return hr;
  }

  /// Imports source under the sample's "org" through ZImport's TransferFrom; the files name
  /// their class (".dc" before the format).
  HRESULT Import(const fs::path& source, VARIANT_BOOL* flag) {
    ComPtr<IZTransfer> manager = ImportManager();
    if (!manager) return E_FAIL;
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(source.string())).Get(), flag);
  }

  /// The log's lines after their date and time, in UTF-8.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(log_path_)) lines.push_back(Utf16ToUtf8(AnsiToUtf16(LoggedText(line))));
    return lines;
  }

  /// How many log lines start with prefix.
  size_t LoggedStarting(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : Logged()) count += line.rfind(prefix, 0) == 0;
    return count;
  }

  std::string log_path_;
  std::string closing_;
};

// Names the file system would refuse or that come out alike are made to fit and kept apart;
// under a file-size limit the file that does not fit is left out, named and counted, and leaves
// neither a part of itself nor its temporary file; the rest of the run goes on.
TEST_F(FilesFaultsTest, ExportOfHostileNamesAndAFullDisk) {
  struct Case {
    const char* what;
    rlim_t file_size_limit;  // 0: none
    HRESULT result;
    std::string closing;
    size_t failure_lines;
    bool large_written;
  };
  const Case kCases[] = {
      {"names made to fit", 0, S_OK, kSucceeded, 0, true},
      {"a full disk", 64 * 1024, S_FALSE, LeftOut(1), 1, false},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path target = fs::path(sandbox_.folder()) / ("salida" + std::to_string(++round));
    fs::create_directories(target);
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    {
      std::unique_ptr<ProcessLimit> limit;
      if (c.file_size_limit) {
        limit = std::make_unique<ProcessLimit>(RLIMIT_FSIZE, c.file_size_limit);
        ASSERT_TRUE(limit->active());
      }
      hr = Export("h.raiz", target, &flag);
    }
    EXPECT_HR(c.result, hr);
    EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, flag);
    EXPECT_EQ(c.closing, closing_);
    const std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    if (c.result == S_FALSE) {
      EXPECT_EQ(c.closing, lines.back());
    }
    EXPECT_EQ(c.failure_lines, LoggedStarting("No se exportó (0x800700DF): "));

    const fs::path folder = target / "Hostil";
    // The long name: cut to 255 bytes, its class and format kept.
    const std::string long_file = std::string(255 - 7, 'a') + ".dc.htm";
    EXPECT_EQ("largo", ReadFile(folder / long_file));
    // "." and "..": two folders, each with its own document.
    EXPECT_EQ("uno", ReadFile(folder / "_" / "Dentro.dc.txt"));
    EXPECT_EQ("dos", ReadFile(folder / "_~2" / "Dentro.dc.txt"));
    EXPECT_EQ(c.large_written, fs::exists(folder / "Grande.dc.txt"));
    if (c.large_written) {
      EXPECT_EQ(kLargeBytes, fs::file_size(folder / "Grande.dc.txt"));
    }
    EXPECT_EQ(std::vector<std::string>{}, FilesStarting(target, ".zexport-"));
  }
}

// Exported again with a window over what the first run wrote, each replace question names the
// file or folder the object would replace: the second of two names that come out alike is
// asked about under the "~2" it was written with, with that folder's own time.
TEST_F(FilesFaultsTest, TheReplaceQuestionNamesTheFileAsWrittenWithItsSuffix) {
  const fs::path target = fs::path(sandbox_.folder()) / "preguntas";
  fs::create_directories(target);
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_HR(S_OK, Export("h.raiz", target, &flag));
  ASSERT_EQ(VARIANT_TRUE, flag);
  const fs::path second = target / "Hostil" / "_~2";
  fs::last_write_time(second, fs::last_write_time(second) - std::chrono::hours(24 * 400));

  std::vector<std::string> asked;
  std::vector<std::string> dates;
  RespondToDialog(zelvo::zimport::kReplaceDialog, [&](HWND dialog) {
    char16_t text[300] = {};
    GetDlgItemTextW(dialog, zelvo::zimport::kReplaceExisting, text, 300);
    asked.push_back(Utf16ToUtf8(text));
    GetDlgItemTextW(dialog, zelvo::zimport::kReplaceExistingDate, text, 300);
    dates.push_back(Utf16ToUtf8(text));
    // Into the folder "Hostil", then nothing replaced.
    SendMessageW(dialog, WM_COMMAND, asked.size() == 1 ? IDYES : IDNO, 0);
  });
  const HRESULT hr = Export("h.raiz", target, &flag, true);
  ClearModalResponders();
  EXPECT_HR(S_OK, hr);
  const std::string long_file = std::string(255 - 7, 'a') + ".dc.htm";
  const std::string in_hostil = "El objeto Carpeta: Hostil ya contiene un objeto llamado ";
  EXPECT_EQ((std::vector<std::string>{
                "El objeto Carpeta: preguntas ya contiene un objeto llamado Carpeta: Hostil.",
                // The question's text is cut to 260 characters.
                (in_hostil + "Archivo: " + long_file).substr(0, 260),
                in_hostil + "Carpeta: _.",
                in_hostil + "Carpeta: _~2.",
                in_hostil + "Archivo: Grande.dc.txt.",
            }),
            asked);
  ASSERT_EQ(5u, dates.size());
  EXPECT_NE(dates[2], dates[3]);
}

/// Kills with SIGKILL, midway, a child process in which the files plug-in writes a document
/// "Grande" (".dc", ".txt") of 64 MB into folder in one call: what a killed export leaves. False
/// when the write was not caught in the middle.
bool KillAWriteMidway(IZExternalExport* files, const fs::path& folder) {
  const size_t bytes = 64u << 20;
  PZPERSIST record = MakeRecord(u"Grande", SampleId("org"), zelvo::kbserver::kAdminStateId, std::string(bytes, 'x'));
  record->Format = ZIdKey(".txt");
  record->Mask |= ZMASK_FORMAT;
  Bstr target(Utf8ToUtf16(folder.string()));
  const pid_t child = fork();
  if (child == 0) {
    // Only this thread lives in the child: the plug-in and the record were made before.
    Bstr none;
    files->Export(record, target.Get(), none.Out());
    _exit(0);
  }
  if (child < 0) return false;
  bool caught = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& path : FilesStarting(folder, ".zexport-")) {
      std::error_code error;
      const uintmax_t size = fs::file_size(path, error);
      caught = caught || (!error && size > 0 && size < bytes);
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  FreeRecord(record);
  return caught && WIFSIGNALED(status);
}

// A write killed with SIGKILL midway leaves no file under the object's name (at most a hidden
// temporary one, which no import takes): the run after it writes the file whole instead of
// skipping it as already there, and removes what the killed write left.
TEST_F(FilesFaultsTest, AWriteKilledMidwayIsWrittenWholeByTheNextRun) {
  const fs::path target = fs::path(sandbox_.folder()) / "interrumpida";
  fs::create_directories(target);
  ComPtr<IZExternalExport> files = Create<IZExternalExport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  ASSERT_TRUE(KillAWriteMidway(files.Get(), target)) << "the write was not caught midway";
  EXPECT_FALSE(fs::exists(target / "Grande.dc.txt"));
  EXPECT_EQ(1u, FilesStarting(target, ".zexport-").size());

  // The run again, without window, from the document: it is not there (an existing one would
  // be skipped), so it is written, whole.
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_HR(S_OK, Export("h.grande", target, &flag));
  EXPECT_EQ(kSucceeded, closing_);
  EXPECT_EQ(kLargeBytes, fs::file_size(target / "Grande.dc.txt"));
  EXPECT_EQ(std::vector<std::string>{}, FilesStarting(target, ".zexport-"));
}

// An export cut short (a full disk, a killed process) and run again without window: the second
// run enters the folders the first one made, writes what is missing, keeps what is there,
// removes what the cut left, and says it succeeded only because everything is there.
TEST_F(FilesFaultsTest, AnInterruptedExportIsCompletedByASecondRun) {
  struct Case {
    const char* what;
    /// The first run under a file-size limit (the large document does not fit); else a write
    /// into the folder "Hostil" killed midway, as a killed export leaves it.
    bool full_disk;
  };
  const Case kCases[] = {{"a full disk, then space freed", true}, {"a process killed midway", false}};
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path target = fs::path(sandbox_.folder()) / ("segunda" + std::to_string(++round));
    const fs::path folder = target / "Hostil";
    fs::create_directories(target);
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (c.full_disk) {
      ProcessLimit limit(RLIMIT_FSIZE, 64 * 1024);
      ASSERT_TRUE(limit.active());
      ASSERT_HR(S_FALSE, Export("h.raiz", target, &flag));
      ASSERT_EQ(LeftOut(1), closing_);
    } else {
      fs::create_directories(folder);
      ComPtr<IZExternalExport> files = Create<IZExternalExport>(CLSID_ZImportFiles);
      ASSERT_TRUE(files);
      ASSERT_TRUE(KillAWriteMidway(files.Get(), folder)) << "the write was not caught midway";
    }
    ASSERT_FALSE(fs::exists(folder / "Grande.dc.txt"));
    const auto written_before =
        c.full_disk ? fs::last_write_time(folder / "_" / "Dentro.dc.txt") : fs::file_time_type();

    EXPECT_HR(S_OK, Export("h.raiz", target, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_EQ(kSucceeded, closing_);
    EXPECT_EQ(0u, LoggedStarting("No se exportó"));
    EXPECT_EQ(kLargeBytes, fs::file_size(folder / "Grande.dc.txt"));
    EXPECT_EQ("uno", ReadFile(folder / "_" / "Dentro.dc.txt"));
    EXPECT_EQ("dos", ReadFile(folder / "_~2" / "Dentro.dc.txt"));
    EXPECT_EQ("largo", ReadFile(folder / (std::string(255 - 7, 'a') + ".dc.htm")));
    // A file there already is kept, not written again, and its line says so: the long-named
    // page and the two "Dentro" after a full disk, none after the killed write.
    if (c.full_disk) {
      EXPECT_EQ(written_before, fs::last_write_time(folder / "_" / "Dentro.dc.txt"));
    }
    const std::vector<std::string> lines = Logged();
    const std::string kept = ": se conserva el archivo existente";
    const auto kept_lines = std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.ends_with(kept); });
    EXPECT_EQ(c.full_disk ? 3 : 0, kept_lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("Grande"); }));
    EXPECT_EQ(std::vector<std::string>{}, FilesStarting(target, ".zexport-"));
  }
}

/// Exchanges the entries at a and b (a folder and a symbolic link, say) in one step.
bool Exchange(const fs::path& a, const fs::path& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

/// The regular files under folder (recursively, links not followed) and their bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// A folder of the tree being imported exchanged for a symbolic link to a folder outside while the
// import runs (the stand-in server makes the exchange while the import waits for the creation of
// a folder of the tree): nothing of the outside folder arrives. A folder held open is read as
// it is, wherever it was moved; an entry made a link before it is opened is left out as a link.
TEST_F(FilesFaultsTest, AFolderExchangedForALinkDuringAnImportLeadsNowhereOutside) {
  struct Case {
    const char* what;
    /// What is exchanged for the link, below the tree, when the folder "b/c" is created.
    const char* exchanged;
    HRESULT result;
    size_t links_logged;
    /// The tree's files that arrive.
    size_t own;
  };
  const Case kCases[] = {
      {"the folder above the one being made", "b", S_OK, 0, 4},
      {"a folder listed and not yet opened", "b/d", S_FALSE, 1, 3},
      {"a file listed and not yet opened", "b/z.dc.txt", S_FALSE, 1, 3},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path base = fs::path(sandbox_.folder()) / ("carrera" + std::to_string(++round));
    // Named apart: each run's folder is made under the same parent.
    const fs::path tree = base / ("arbol" + std::to_string(round));
    const fs::path outside = base / "afuera";
    // The tree: b/c/uno, b/c/dos, b/d/tres, b/z; outside, the same names holding "secreto".
    for (const fs::path& root : {tree, outside}) {
      const std::string bytes = root == tree ? "propio" : "secreto";
      fs::create_directories(root / "b" / "c");
      fs::create_directories(root / "b" / "d");
      WriteFile(root / "b" / "c" / "uno.dc.txt", bytes);
      WriteFile(root / "b" / "c" / "dos.dc.txt", bytes);
      WriteFile(root / "b" / "d" / "tres.dc.txt", bytes);
      WriteFile(root / "b" / "z.dc.txt", bytes);
    }
    const fs::path link = base / "enlace";
    fs::create_symlink(outside / c.exchanged, link);
    bool exchanged = false;
    zelvo::kbserver::Fault fault = zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kSlow, "Flush");
    fault.times = 1;
    fault.on_record = [](const ObjectRecord& record) { return record.Utf8(ZPart::kName) == "c"; };
    fault.before = [&] { exchanged = Exchange(tree / c.exchanged, link); };
    server_.InjectFault(fault);

    auto count_own = [&] {
      size_t own = 0;
      for (const ObjectRecord& object : server_.Objects()) {
        EXPECT_NE("secreto", object.Part(ZPart::kContent)) << object.Utf8(ZPart::kName);
        own += object.Part(ZPart::kContent) == "propio";
      }
      return own;
    };
    const size_t own_before = count_own();
    VARIANT_BOOL flag = VARIANT_TRUE;
    const HRESULT hr = Import(tree, &flag);
    server_.ClearFaults();
    ASSERT_TRUE(exchanged);
    EXPECT_HR(c.result, hr);
    EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, flag);
    EXPECT_EQ(c.links_logged, LoggedStarting("Enlace simbólico omitido: "));
    EXPECT_EQ(c.own, count_own() - own_before);
  }
}

// A folder of the export target exchanged for a symbolic link to a folder outside while the
// export runs (the stand-in server makes the exchange while the export reads what goes into
// the folder just made): nothing is written outside; what goes into the folder reaches the
// folder that was made, wherever it was moved.
TEST_F(FilesFaultsTest, AFolderExchangedForALinkDuringAnExportLeadsNowhereOutside) {
  struct Case {
    const char* what;
    /// The folder exchanged, once it is there, below the target.
    const char* exchanged;
  };
  const Case kCases[] = {{"the top folder", "Hostil"}, {"a folder inside", "Hostil/_"}};
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path base = fs::path(sandbox_.folder()) / ("salida-carrera" + std::to_string(++round));
    const fs::path target = base / "destino";
    const fs::path outside = base / "afuera";
    fs::create_directories(target);
    fs::create_directories(outside);
    const fs::path link = base / "enlace";
    fs::create_symlink(outside, link);
    bool exchanged = false;
    zelvo::kbserver::Fault fault =
        zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kSlow, "ReadObjects");
    fault.times = -1;
    fault.before = [&] {
      std::error_code error;
      if (!exchanged && fs::is_directory(fs::symlink_status(target / c.exchanged, error))) {
        exchanged = Exchange(target / c.exchanged, link);
      }
    };
    server_.InjectFault(fault);
    VARIANT_BOOL flag = VARIANT_FALSE;
    const HRESULT hr = Export("h.raiz", target, &flag);
    server_.ClearFaults();
    ASSERT_TRUE(exchanged);
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(std::vector<std::string>{}, FilesStarting(outside, ""));
    // The folder made, now where the link was, holds what was written into it.
    const std::map<std::string, std::string> moved = FilesUnder(link);
    const std::string inside = std::string(c.exchanged) == "Hostil" ? "_/Dentro.dc.txt" : "Dentro.dc.txt";
    ASSERT_EQ(1u, moved.count(inside));
    EXPECT_EQ("uno", moved.at(inside));
  }
}

// Inside the chosen folder only regular files and folders are taken: a symbolic link is left
// out with a log line, as what lies below the depth bound; both make the run say how many did
// not arrive. A file of a kind not taken is omitted, named, and counted apart; it is no failure.
TEST_F(FilesFaultsTest, ImportOfHostileFolders) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& tree)> make;
    HRESULT result;
    std::string closing;
    /// The starts of the lines that name what was not taken, and how many of each.
    std::vector<std::pair<std::string, size_t>> logged;
  };
  const fs::path outside = fs::path(sandbox_.folder()) / "secreto.dc.txt";
  WriteFile(outside, "secreto");
  const int depth = zelvo::zimport::kMaxImportDepth;
  const Case kCases[] = {
      {"links to a file and a folder outside",
       [&](const fs::path& tree) {
         fs::create_symlink(outside, tree / "enlace.dc.txt");
         fs::create_directory_symlink(outside.parent_path(), tree / "arriba");
       },
       S_FALSE, LeftOut(2), {{"Enlace simbólico omitido: ", 2}}},
      // The folder past the bound and the file in it.
      {"folders deeper than the bound",
       [&](const fs::path& tree) {
         fs::path deep = tree;
         for (int i = 0; i <= depth; ++i) deep /= "n" + std::to_string(i);
         fs::create_directories(deep);
         WriteFile(deep / "fondo.dc.txt", "fondo");
       },
       S_FALSE, LeftOut(2), {{"Demasiados niveles; no se importa: ", 2}}},
      {"files of kinds not taken",
       [&](const fs::path& tree) {
         WriteFile(tree / "notas.xyz", "x");
         ASSERT_EQ(0, mkfifo((tree / "tubo.dc.txt").c_str(), 0600));
       },
       S_OK, std::string(kSucceeded) + " 2 archivos omitidos.",
       {{"Archivo de un tipo no admitido, omitido: ", 1}, {"Ni archivo ni carpeta, omitido: ", 1}}},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "entrada" + std::to_string(++round);
    const fs::path tree = fs::path(sandbox_.folder()) / name;
    fs::create_directories(tree);
    WriteFile(tree / "propio.dc.txt", "propio");
    c.make(tree);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_HR(c.result, Import(tree, &flag));
    EXPECT_EQ(c.result == S_OK ? VARIANT_TRUE : VARIANT_FALSE, flag);
    const std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.closing, lines.back());
    for (const auto& [start, count] : c.logged) EXPECT_EQ(count, LoggedStarting(start)) << start;
    // What is inside arrived, nothing from outside.
    const std::vector<ObjectRecord> objects = server_.Objects();
    size_t own = 0;
    for (const ObjectRecord& object : objects) {
      own += object.Part(ZPart::kContent) == "propio";
      EXPECT_NE("secreto", object.Part(ZPart::kContent));
      EXPECT_NE("fondo", object.Part(ZPart::kContent));
    }
    EXPECT_EQ(static_cast<size_t>(round), own);
  }
}

// A file or folder named with a character the knowledge base forbids (or with blanks only) is
// refused by the workspace before anything is sent: it is named with its path and the reason,
// a folder so named with everything below it, each counted; the run goes on with the rest, and
// what was gathered before the refusal for the same flush arrives, whatever FlushSkip.
TEST_F(FilesFaultsTest, NamesTheKnowledgeBaseRefusesAreNamedAndTheRestImported) {
  const std::string kRefused = "Nombre no admitido; no se importa: ";
  const std::string kBelow = "Su carpeta no se importó; no se importa: ";
  int round = 0;
  for (const SHORT flush_skip : {SHORT{1}, SHORT{2}, SHORT{100}}) {
    SCOPED_TRACE("FlushSkip " + std::to_string(flush_skip));
    const std::string k = "n" + std::to_string(++round) + "-";
    const fs::path tree = fs::path(sandbox_.folder()) / ("nombres" + std::to_string(round));
    fs::create_directories(tree / "x|y" / "sub");
    WriteFile(tree / "b.dc.txt", k + "b");
    WriteFile(tree / "c?d.dc.txt", k + "cd");
    WriteFile(tree / "   .dc.txt", k + "blancos");
    WriteFile(tree / "x|y" / "dentro.dc.txt", k + "dentro");
    WriteFile(tree / "x|y" / "notas.xyz", k + "notas");
    WriteFile(tree / "x|y" / "sub" / "hondo.dc.txt", k + "hondo");
    WriteFile(tree / "zeta.dc.txt", k + "zeta");
    ComPtr<IZTransfer> manager = ImportManager();
    ASSERT_TRUE(manager);
    ASSERT_HR(S_OK, manager->SetFlushSkip(flush_skip));
    ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_HR(S_FALSE, manager->TransferFrom(0, Bstr(Utf8ToUtf16(tree.string())).Get(), &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    SetErrorInfo(0, nullptr);
    // Nothing of the run is left pending for a later flush to send.
    EXPECT_HR(S_OK, ws_->Flush());

    // What the server holds of this run: the files of allowed names, and the run's folder.
    std::multiset<std::string> arrived;
    for (const ObjectRecord& object : server_.Objects()) {
      const std::string content = object.Part(ZPart::kContent);
      if (content.rfind(k, 0) == 0) arrived.insert(content.substr(k.size()));
    }
    EXPECT_EQ((std::multiset<std::string>{"b", "zeta"}), arrived);
    // Each left out named once, by its path; the refused ones with the refusal's words.
    const std::string at = tree.string() + "/";
    const std::vector<std::string> lines = Logged();
    std::vector<std::string> left_out;
    for (const std::string& line : lines) {
      if (line.starts_with(kRefused) || line.starts_with(kBelow)) left_out.push_back(line);
    }
    ASSERT_EQ(6u, left_out.size());
    const std::string kCharacters = "): El nombre contiene alguno de los caracteres no permitidos";
    EXPECT_TRUE(left_out[0].starts_with(kRefused + at + "   .dc.txt (0x")) << left_out[0];
    EXPECT_TRUE(left_out[1].starts_with(kRefused + at + "c?d.dc.txt (0x")) << left_out[1];
    EXPECT_NE(std::string::npos, left_out[1].find(kCharacters)) << left_out[1];
    EXPECT_TRUE(left_out[2].starts_with(kRefused + at + "x|y (0x")) << left_out[2];
    EXPECT_NE(std::string::npos, left_out[2].find(kCharacters)) << left_out[2];
    const std::set<std::string> below(left_out.begin() + 3, left_out.end());
    EXPECT_EQ((std::set<std::string>{kBelow + at + "x|y/dentro.dc.txt", kBelow + at + "x|y/sub",
                                     kBelow + at + "x|y/sub/hondo.dc.txt"}),
              below);
    EXPECT_EQ(1u, LoggedStarting("Archivo de un tipo no admitido, omitido: " + at + "x|y/notas.xyz"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(WithErrors("6 objetos no se transfirieron; 1 archivo omitido"), lines.back());
    fs::remove(log_path_);
  }
}

// The sample's organisation exported to files and imported back under a folder of its own: what
// came back is compared, by its path of names, class and content, with what went out, and what
// did not come back is named with the reason.
TEST_F(FilesFaultsTest, TheSampleRoundTripNamesWhatDidNotComeBack) {
  const fs::path target = fs::path(sandbox_.folder()) / "ida";
  fs::create_directories(target);
  VARIANT_BOOL flag = VARIANT_FALSE;
  // The objects below an object that is not a folder (relations among them) cannot go out as
  // files: the export names each and counts them apart, and succeeds.
  constexpr size_t kBelowNotFolder = 54;
  const std::string below_prefix = "No se exporta: está debajo de un objeto que no es carpeta: ";
  ASSERT_HR(S_OK, Export("org", target, &flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  const std::string by_design = std::string(kSucceeded) + " " + std::to_string(kBelowNotFolder) +
                                " objetos no se exportan porque no están en una carpeta.";
  EXPECT_EQ(by_design, closing_);
  const std::vector<std::string> export_log = Logged();
  ASSERT_FALSE(export_log.empty());
  EXPECT_EQ(by_design, export_log.back());
  EXPECT_EQ(kBelowNotFolder, LoggedStarting(below_prefix));
  ASSERT_EQ(1u, std::distance(fs::directory_iterator(target), fs::directory_iterator()));
  const fs::path exported = fs::directory_iterator(target)->path();
  ComPtr<IZTransfer> manager = ImportManager("h.vuelta");
  ASSERT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(log_path_)).Get()));
  const HRESULT hr = manager->TransferFrom(0, Bstr(Utf8ToUtf16(exported.string())).Get(), &flag);

  // Paths of names below a root, live objects of the sample's state only.
  const std::vector<ObjectRecord> objects = server_.Objects();
  std::map<ZID, std::vector<const ObjectRecord*>, ZIdLess> children;
  for (const ObjectRecord& object : objects) {
    if (InlineIsEqualZID(object.state, zelvo::kbserver::kAdminStateId)) children[object.parent].push_back(&object);
  }
  struct Item {
    std::string path;
    const ObjectRecord* record;
  };
  auto below = [&](const ZID& root) {
    std::vector<Item> items;
    std::vector<Item> pending{{"", nullptr}};
    std::vector<ZID> ids{root};
    while (!ids.empty()) {
      const ZID id = ids.back();
      const std::string path = pending.back().path;
      ids.pop_back();
      pending.pop_back();
      for (const ObjectRecord* child : children[id]) {
        const std::string child_path = path + "/" + child->Utf8(ZPart::kName);
        items.push_back({child_path, child});
        ids.push_back(child->id);
        pending.push_back({child_path, child});
      }
    }
    return items;
  };
  ZID back_root{};
  for (const ObjectRecord* child : children[SampleId("h.vuelta")]) {
    if (child->Utf8(ZPart::kName) == exported.filename().string()) back_root = child->id;
  }
  ASSERT_FALSE(InlineIsEqualZID_NULL(back_root));
  std::map<std::string, std::string> came_back;
  for (const Item& item : below(back_root)) {
    came_back[item.path + " (" + KeyTextOf(item.record->cls) + ")"] = item.record->Part(ZPart::kContent);
  }
  // Why an object sent out does not come back, from what it is: the files carry folders and
  // documents of a format the knowledge base knows, by name, class and content only.
  std::map<ZID, const ObjectRecord*, ZIdLess> by_id;
  for (const ObjectRecord& object : objects) by_id[object.id] = &object;
  const std::vector<std::string> log = Logged();
  auto omitted_on_import = [&](const std::string& name) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind("Archivo de un tipo no admitido, omitido: ", 0) == 0 &&
             line.find("/" + name + ".") != std::string::npos;
    });
  };
  auto reason = [&](const ObjectRecord& record) -> std::string {
    for (auto up = by_id.find(record.parent); up != by_id.end() && !InlineIsEqualZID(up->first, SampleId("org"));
         up = by_id.find(up->second->parent)) {
      if (!InlineIsEqualZID(up->second->cls, ZKEY_FLD)) return "below an object that is not a folder";
    }
    if (InlineIsEqualZID(record.cls, ZKEY_LNK)) return "a shortcut: its object goes out in its place";
    if (!InlineIsEqualZID_NULL(record.child)) return "a relation";
    if (InlineIsEqualZID_NULL(record.format)) return "no format: the file's kind is not taken back";
    if (omitted_on_import(record.Utf8(ZPart::kName))) return "a format the import does not take";
    if (InlineIsEqualZID(record.format, ZKEY_HTM)) return "portal links: absolute on the way out, relative back";
    return "";
  };
  // Named by its full name, which ends in ".<name>" below an object that is not a folder; a
  // relation (no name of its own) is named by its ends and counted with the rest.
  auto named_on_export = [&](const std::string& name) {
    return name.empty() || std::any_of(export_log.begin(), export_log.end(), [&](const std::string& line) {
             return line.rfind(below_prefix, 0) == 0 && line.size() > name.size() &&
                    line.compare(line.size() - name.size() - 1, std::string::npos, "." + name) == 0;
           });
  };
  std::map<std::string, size_t> reasons;
  std::vector<std::string> unexplained;
  std::vector<std::string> named_nowhere;
  for (const Item& item : below(SampleId("org"))) {
    if (item.record->delete_date != 0) continue;
    const std::string key = item.path + " (" + KeyTextOf(item.record->cls) + ")";
    const auto back = came_back.find(key);
    if (back != came_back.end() && back->second == item.record->Part(ZPart::kContent)) continue;
    const std::string why = reason(*item.record);
    if (why.empty()) {
      unexplained.push_back(key);
    } else {
      ++reasons[why];
    }
    // An object below a relation (a flow) is named by the relation's ends.
    const auto parent = by_id.find(item.record->parent);
    const bool below_relation = parent != by_id.end() && !InlineIsEqualZID_NULL(parent->second->child);
    if (why == "below an object that is not a folder" && !below_relation &&
        !named_on_export(item.record->Utf8(ZPart::kName))) {
      named_nowhere.push_back(key);
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, unexplained);
  EXPECT_EQ(std::vector<std::string>{}, named_nowhere);
  const std::map<std::string, size_t> kExpected = {
      {"a format the import does not take", 2},
      {"a shortcut: its object goes out in its place", 2},
      {"below an object that is not a folder", kBelowNotFolder},
      {"no format: the file's kind is not taken back", 27},
      {"portal links: absolute on the way out, relative back", 1},
  };
  EXPECT_EQ(kExpected, reasons);
  // Every file not taken back was named in the import's log and counted there: the run
  // omitted them, it left nothing out.
  EXPECT_HR(S_OK, hr);
  const size_t omitted = static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Archivo de un tipo no admitido, omitido: ", 0) == 0;
  }));
  // One more: the object a shortcut leads to, which went out in its place, has no format.
  EXPECT_EQ(kExpected.at("a format the import does not take") +
                kExpected.at("no format: the file's kind is not taken back") + 1,
            omitted);
  // The deleted objects did not go out: they do not come back alive.
  EXPECT_FALSE(fs::exists(exported / "Documentos" / "Procedimiento de Ventas 2019.dc"));
  EXPECT_EQ(std::string(kSucceeded) + " " + std::to_string(omitted) + " archivos omitidos.", log.back());
}

// A tree going 600 levels below the import's depth bound, each level holding a leaf folder
// beside the folder that goes on: under an open-file limit of 256, 1,024 or 20,000 the import
// names and counts the same folders below the bound, every one of them, and ends the same.
TEST_F(FilesFaultsTest, ADeepCombIsNamedWholeUnderAnyOpenFileLimit) {
  const int kBelowBound = 600;
  const int depth = zelvo::zimport::kMaxImportDepth + kBelowBound;
  const std::string kTooDeep = "Demasiados niveles; no se importa: ";
  std::vector<std::string> first_lines;
  int round = 0;
  for (const rlim_t limit : {rlim_t{256}, rlim_t{1024}, rlim_t{20000}}) {
    SCOPED_TRACE("open files " + std::to_string(limit));
    const std::string root_name = "peine" + std::to_string(++round);
    const fs::path root = fs::path(sandbox_.folder()) / root_name;
    // Made through descriptors, level by level: the path grows past what one call takes.
    size_t below_bound = 0;
    {
      fs::create_directories(root);
      int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      for (int level = 1; level <= depth; ++level) {
        ASSERT_EQ(0, ::mkdirat(fd, "h", 0700));
        ASSERT_EQ(0, ::mkdirat(fd, "n", 0700));
        // "h" and "n" lie one level below the folder they are in.
        below_bound += 2 * (level > zelvo::zimport::kMaxImportDepth);
        const int next = ::openat(fd, "n", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
      }
      ::close(fd);
    }
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    {
      ProcessLimit open_files(RLIMIT_NOFILE, limit);
      ASSERT_TRUE(open_files.active());
      hr = Import(root, &flag);
    }
    EXPECT_HR(S_FALSE, hr);
    EXPECT_EQ(VARIANT_FALSE, flag);
    // The lines that name what was left out, the tree's own name taken off.
    std::vector<std::string> lines;
    for (const std::string& line : Logged()) {
      if (line.starts_with(kTooDeep) || line.starts_with("No se puede leer")) {
        std::string text = line;
        const size_t at = text.find("/" + root_name + "/");
        if (at != std::string::npos) text.replace(at, root_name.size() + 2, "/peine/");
        lines.push_back(text);
      }
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(below_bound, LoggedStarting(kTooDeep));
    EXPECT_EQ(below_bound, lines.size());
    ASSERT_FALSE(Logged().empty());
    EXPECT_EQ(LeftOut(static_cast<int>(below_bound)), Logged().back());
    if (first_lines.empty()) {
      first_lines = lines;
    } else {
      EXPECT_TRUE(first_lines == lines);
    }
  }
}

/// Runs export in a child process with a read-only file system mounted at folder (made in a
/// mount namespace of its own, in a user namespace when this process may not make one alone),
/// and hands back what it wrote to its pipe. False when no such file system can be made here.
bool InReadOnlyFolder(const fs::path& folder, const std::function<std::string()>& export_into,
                      std::string* answer) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t child = fork();
  if (child == 0) {
    // Only this thread lives in the child: a namespace of its own is allowed.
    ::close(pipe_fds[0]);
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
      auto write_file = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool done =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return done;
      };
      write_file("/proc/self/setgroups", "deny");
      if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        _exit(77);
      }
    }
    // Nothing mounted here reaches the namespace the test runs in.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zelvo-ro", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
      _exit(77);
    }
    const std::string text = export_into();
    const bool written = ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  if (child < 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  answer->clear();
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof(buffer))) > 0;)
    answer->append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A target on a read-only file system: a folder and a document the files plug-in is asked to
// write there fail with ERROR_WRITE_PROTECT, the code the export's line names them with
// ("No se exportó (0x80070013): ..."), which says why; nothing is written.
TEST_F(FilesFaultsTest, AReadOnlyTargetSaysItIsWriteProtected) {
  const fs::path folder = fs::path(sandbox_.folder()) / "solo-lectura";
  fs::create_directories(folder);
  ComPtr<IZExternalExport> files = Create<IZExternalExport>(CLSID_ZImportFiles);
  ASSERT_TRUE(files);
  PZPERSIST document = MakeRecord(u"Informe", SampleId("org"), zelvo::kbserver::kAdminStateId, "texto");
  document->Format = ZIdKey(".txt");
  document->Mask |= ZMASK_FORMAT;
  PZPERSIST sub = MakeRecord(u"Carpeta", SampleId("org"), zelvo::kbserver::kAdminStateId);
  sub->Class = ZKEY_FLD;
  const Bstr target(Utf8ToUtf16(folder.string()));
  std::string answer;
  const bool made = InReadOnlyFolder(
      folder,
      [&] {
        std::string codes;
        for (PZPERSIST record : {sub, document}) {
          Bstr children;
          codes +=
              Utf16ToUtf8(zelvo::zimport::CodeText(files->Export(record, target.Get(), children.Out()))) +
              " ";
        }
        return codes;
      },
      &answer);
  FreeRecord(document);
  FreeRecord(sub);
  if (!made) GTEST_SKIP() << "no read-only file system can be made here";
  EXPECT_EQ("0x80070013 0x80070013 ", answer);
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace zimport_test
