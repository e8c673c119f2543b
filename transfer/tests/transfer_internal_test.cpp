// The library's text helpers (log lines and the replace question's formats), its sets of
// identifiers and the folders an export writes into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "transfer/src/export_folders.h"
#include "transfer/src/file_names.h"
#include "transfer/src/id_set.h"
#include "transfer/src/import_files.h"
#include "transfer/src/replace_question.h"
#include "transfer/src/transfer_log.h"

namespace zimport_test {
namespace {

// The flat set against an ordered set fed the same identifiers: the null one, repeats,
// identifiers that differ in one byte (ones that could crowd into neighbouring slots), and
// enough of them to grow the array several times.
TEST(FlatIdSetTest, AgreesWithAnOrderedSetThroughGrowth) {
  std::vector<ZID> ids = {ZID{}, ZID{}};
  for (int i = 0; i < 3000; ++i) {
    ZID id{};
    id.Data1 = static_cast<uint32_t>(i);
    ids.push_back(id);
    ZID high{};
    high.Data4[7] = static_cast<uint8_t>(i);
    high.Data4[6] = static_cast<uint8_t>(i >> 8);
    ids.push_back(high);
    if (i % 7 == 0) {
      const ZID again = ids[ids.size() / 2];  // one met again
      ids.push_back(again);
    }
  }
  zelvo::zimport::FlatIdSet flat;
  std::set<ZID, ZIdLess> reference;
  for (const ZID& id : ids) {
    const bool added = reference.insert(id).second;
    ASSERT_EQ(added, flat.insert(id).second);
    ASSERT_EQ(reference.size(), flat.size());
  }
  ZID absent{};
  absent.Data2 = 1;
  for (const ZID& id : {absent, ZID{}, ids[10], ids.back()}) EXPECT_EQ(reference.count(id), flat.count(id));
  EXPECT_EQ(0u, zelvo::zimport::FlatIdSet().count(ZID{}));
  EXPECT_EQ(0u, zelvo::zimport::FlatIdSet().count(absent));
}

TEST(TransferLogLineTest, DateTimeTextAndLineEnd) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 3;
  when.tm_sec = 9;
  const std::string line = zelvo::zimport::FormatLogLine(when, u"Informe de gesti\u00F3n");
  EXPECT_EQ("2026-01-05 07:03:09 Informe de gesti\xF3n\r\n", line);
  // A name holding a line break cannot end its line early or forge another.
  EXPECT_EQ("2026-01-05 07:03:09 a\\x0D\\x0A2026-01-05 00:00:00 falso\\x09\\x7F\r\n",
            zelvo::zimport::FormatLogLine(when, u"a\r\n2026-01-05 00:00:00 falso\t\x7F"));
}

TEST(ReplaceQuestionTextTest, FormatsEachValueInTurnAndCutsAt260) {
  struct Case {
    const char* what;
    std::u16string pattern;
    std::vector<std::u16string> values;
    std::u16string expected;
  };
  const std::u16string long_name(300, u'a');
  const Case kCases[] = {
      {"four values", u"El objeto %s: %s ya contiene un objeto llamado %s: %s.",
       {u"Carpeta", u"Procesos", u"Documento", u"Manual"},
       u"El objeto Carpeta: Procesos ya contiene un objeto llamado Documento: Manual."},
      {"fewer values leave the rest", u"modificado: %s %s", {u"01/02/2026 10:00:00"},
       u"modificado: 01/02/2026 10:00:00 %s"},
      {"a lone percent stays", u"100% %s", {u"x"}, u"100% x"},
      {"cut", u"%s", {long_name}, long_name.substr(0, 260)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::u16string text;
    switch (c.values.size()) {
      case 1:
        text = zelvo::zimport::FormatQuestionText(c.pattern, {c.values[0]});
        break;
      default:
        text = zelvo::zimport::FormatQuestionText(c.pattern, {c.values[0], c.values[1], c.values[2], c.values[3]});
        break;
    }
    EXPECT_EQ(Utf16ToUtf8(c.expected), Utf16ToUtf8(text));
  }
}

TEST(ImportNameTest, ClassExtensionFormatAndName) {
  struct Case {
    const char16_t* file;
    const char* stem;
    const char* format;
    const char* cls;
    const char* without_class;
  };
  const Case kCases[] = {
      {u"Informe.doc", "Informe", ".doc", "", "Informe"},
      {u"Manual.PRC.Htm", "Manual.PRC", ".htm", ".prc", "Manual"},
      {u"pagina.html", "pagina", ".htm", "", "pagina"},
      {u".perfil.txt", ".perfil", ".txt", "", ".perfil"},
      {u"a.b.c.doc", "a.b.c", ".doc", ".c", "a.b"},
      {u"largo.0123456789abcdef.doc", "largo.0123456789abcdef", ".doc", "", "largo.0123456789abcdef"},
      {u"sin_extension", "sin_extension", "", "", "sin_extension"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.file));
    const zelvo::zimport::ImportName split = zelvo::zimport::SplitImportName(c.file);
    EXPECT_EQ(c.stem, Utf16ToUtf8(split.stem));
    EXPECT_EQ(c.format, Utf16ToUtf8(split.format_key));
    EXPECT_EQ(c.cls, Utf16ToUtf8(split.class_key));
    EXPECT_EQ(c.without_class, Utf16ToUtf8(split.stem_without_class));
  }
}

/// value followed by the blanks that keep the width of original.
std::string Padded(std::string_view value, std::string_view original) {
  return std::string(value) + std::string(original.size() - value.size(), ' ');
}

TEST(PortalLinksTest, LinksBecomeRelativeAndKeepTheirLength) {
  const std::string portal = "http://p/z/";
  const std::string anchor = "http://p/z/diagram.zht?State=S1&amp;Id=I1";
  const std::string encoded = "http://p/z/diagram.zht%3fId=I1";
  const std::string image = "http://p/z/cgi-bin/lumeron.dll%3fHandler=Content&amp;State=S&amp;Id=I";
  struct Case {
    const char* what;
    std::string html;
    std::string expected;
  };
  const Case kCases[] = {
      {"anchor with state and address", "<a href=\"" + anchor + "\">x</a>",
       "<a href=\"" + Padded("diagram.zht?Id=I1", anchor) + "\">x</a>"},
      {"encoded question mark in an anchor", "<A HREF='" + encoded + "'>",
       "<A HREF='" + Padded("diagram.zht?Id=I1", encoded) + "'>"},
      {"image: sizes blanked, address only with lumeron.dll",
       "<img width=10 src=\"" + image + "\" height='5'>",
       "<img " + std::string(8, ' ') + " src=\"" + Padded("cgi-bin/lumeron.dll?Handler=Content&amp;Id=I", image) +
           "\" " + std::string(10, ' ') + ">"},
      {"image elsewhere keeps its address", "<img src=\"http://p/z/logo.png\">", "<img src=\"http://p/z/logo.png\">"},
      {"a State= that is no parameter stays", "<a href=\"x.htm?NoState=1\">", "<a href=\"x.htm?NoState=1\">"},
      {"other tags and text untouched", "<p title=\"http://p/z/a\">http://p/z/diagram.zht?State=1</p>",
       "<p title=\"http://p/z/a\">http://p/z/diagram.zht?State=1</p>"},
      {"unterminated tag", "<a href=\"http://p/z/x", "<a href=\"http://p/z/x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string html = c.html;
    zelvo::zimport::CleanPortalLinks(&html, portal);
    EXPECT_EQ(c.expected, html);
    EXPECT_EQ(c.html.size(), html.size());
  }
}

TEST(ExportNameTest, NamesStayOneComponent) {
  struct Case {
    const char16_t* name;
    const char* safe;
  };
  const Case kCases[] = {{u"Manual", "Manual"}, {u"../../etc/x", ".._.._etc_x"}, {u"..", "_"}, {u".", "_"},
                         {u"", "_"},            {u"a\\b", "a_b"},              {u"tab\tnul", "tab_nul"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.safe);
    EXPECT_EQ(c.safe, zelvo::zimport::SafeFileName(c.name));
  }
}

// Names are cut to 255 bytes at a character's boundary, the keys kept whole.
TEST(ExportNameTest, NamesFitTheFileSystem) {
  struct Case {
    const char* what;
    std::string stem;
    std::string suffix;
    std::string extension;
    std::string expected;
  };
  const std::string accents(200, 'a');  // then 60 two-byte characters: 51 bytes of room
  std::string two_byte;
  for (int i = 0; i < 60; ++i) two_byte += "\xC3\xB3";
  const Case kCases[] = {
      {"short", "Manual", "", ".dc.htm", "Manual.dc.htm"},
      {"cut, keys kept", std::string(300, 'a'), "", ".dc.htm", std::string(248, 'a') + ".dc.htm"},
      {"cut with a suffix", std::string(300, 'a'), "~2", ".dc", std::string(250, 'a') + "~2.dc"},
      {"cut between characters", accents + two_byte, "", ".doc", accents + two_byte.substr(0, 50) + ".doc"},
      {"bare names", "..", "~2", "", "_~2"},
      {"empty", "", "", "", "_"},
      {"an extension longer than a name", "a", "", "." + std::string(300, 'k'), "a." + std::string(254 - 4, 'k')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = zelvo::zimport::FitFileName(c.stem, c.suffix, c.extension);
    EXPECT_EQ(c.expected, name);
    EXPECT_LE(name.size(), zelvo::zimport::kMaxFileNameBytes);
  }
}

// Names that come out alike get "~2", "~3", ... in the order they are asked for; the same
// record under the same target is given the same path again.
TEST(ExportNameTest, NamesOfARunAreUnique) {
  const HANDLE heap = GetProcessHeap();
  auto record = [&](const std::u16string& name, uint8_t id) {
    PZPERSIST r = ZPersistAlloc(heap, static_cast<uint32_t>(name.size() * 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ZPersistSetPart(r, ZPart::kName, name.data(), static_cast<uint32_t>(name.size() * 2));
    r->Id = ZID{};
    reinterpret_cast<uint8_t*>(&r->Id)[15] = id;
    r->Class = ZKEY_FLD;
    return r;
  };
  PZPERSIST dot = record(u".", 1);
  PZPERSIST dots = record(u"..", 2);
  PZPERSIST slash = record(u"a/b", 3);
  PZPERSIST underscore = record(u"a_b", 4);
  zelvo::zimport::ExportNames names;
  struct Ask {
    const char* target;
    PZPERSIST record;
    const char* path;
  };
  const Ask kAsks[] = {
      {"/t", dot, "/t/_"},     {"/t", dots, "/t/_~2"},   {"/t", dot, "/t/_"},       {"/t/", slash, "/t/a_b"},
      {"/t", underscore, "/t/a_b~2"}, {"/u", dots, "/u/_"}, {"/t", dots, "/t/_~2"},
  };
  for (const Ask& a : kAsks) {
    std::string path;
    ASSERT_TRUE(names.PathOf(a.target, a.record, &path));
    EXPECT_EQ(a.path, path);
  }
  for (PZPERSIST r : {dot, dots, slash, underscore}) ZPersistFree(heap, r);
}

// More folders than are held open: one closed is opened again from the chosen folder, name by
// name, never following a link, so that a folder above it exchanged for a symbolic link stops
// the way instead of leading outside.
TEST(ExportFoldersTest, AFolderClosedIsOpenedAgainThroughTheFoldersAbove) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/zexport-folders-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const fs::path top(pattern);
  const fs::path chosen = top / "elegida";
  const fs::path outside = top / "afuera";
  fs::create_directories(chosen / "a");  // made by an earlier run
  fs::create_directories(outside / "a" / "b");
  zelvo::zimport::ExportFolders folders;
  bool first = false;
  const int root = folders.Open(chosen.string(), &first);
  ASSERT_GE(root, 0);
  EXPECT_TRUE(first);
  // a, a/b, then many siblings of a: a and a/b are closed on the way.
  folders.Add((chosen / "a").string(), chosen.string(), "a",
              zelvo::zimport::OwnedFd(openat(root, "a", O_RDONLY | O_DIRECTORY)));
  const int a = folders.Open((chosen / "a").string());
  ASSERT_GE(a, 0);
  ASSERT_EQ(0, mkdirat(a, "b", 0700));
  folders.Add((chosen / "a" / "b").string(), (chosen / "a").string(), "b",
              zelvo::zimport::OwnedFd(openat(a, "b", O_RDONLY | O_DIRECTORY)));
  for (size_t i = 0; i < zelvo::zimport::ExportFolders::kOpenAtMost + 8; ++i) {
    const std::string name = "s" + std::to_string(i);
    const int at = folders.Open(chosen.string());
    ASSERT_EQ(0, mkdirat(at, name.c_str(), 0700));
    folders.Add((chosen / name).string(), chosen.string(), name,
                zelvo::zimport::OwnedFd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY)));
  }
  // Opened again by name: a file written there lands in chosen/a/b.
  int b = folders.Open((chosen / "a" / "b").string());
  ASSERT_GE(b, 0);
  const int file = openat(b, "uno.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(file, 0);
  close(file);
  EXPECT_TRUE(fs::exists(chosen / "a" / "b" / "uno.txt"));

  // Closed again, then "a" exchanged for a link to a folder outside that holds a "b".
  for (size_t i = 0; i < zelvo::zimport::ExportFolders::kOpenAtMost + 8; ++i) {
    ASSERT_GE(folders.Open((chosen / ("s" + std::to_string(i))).string()), 0);
  }
  fs::create_directory_symlink(outside, top / "enlace");
  ASSERT_EQ(0,
            renameat2(AT_FDCWD, (chosen / "a").c_str(), AT_FDCWD, (top / "enlace").c_str(), RENAME_EXCHANGE));
  errno = 0;
  EXPECT_EQ(-1, folders.Open((chosen / "a" / "b").string()));
  // A link where a folder is expected, not followed.
  EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  fs::remove_all(top);
}

}  // namespace
// The system errors a file or folder of an import or export fails with, as the log line's code:
// each says why, a read-only file system included; one without a closer match is a general
// failure.
TEST(FileErrorTest, EachSystemErrorSaysWhy) {
  struct Case {
    int error;
    HRESULT code;
  };
  const Case kCases[] = {
      {ENOENT, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {ENOTDIR, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {EACCES, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {EPERM, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {EEXIST, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)},
      {ELOOP, HRESULT_FROM_WIN32(1921)},
      {ENOSPC, HRESULT_FROM_WIN32(112)},
      {EFBIG, HRESULT_FROM_WIN32(223)},
      {EROFS, static_cast<HRESULT>(0x80070013u)},   // ERROR_WRITE_PROTECT
      {EMFILE, static_cast<HRESULT>(0x80070004u)},  // ERROR_TOO_MANY_OPEN_FILES
      {ENFILE, static_cast<HRESULT>(0x80070004u)},
      {EIO, static_cast<HRESULT>(0x8007001Fu)},  // ERROR_GEN_FAILURE
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(strerror(c.error));
    EXPECT_EQ(c.code, zelvo::zimport::FromErrno(c.error));
  }
}

}  // namespace zimport_test
