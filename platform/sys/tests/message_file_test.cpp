// Message files: compiling sources, refusing damaged files, language fallback, formatting with
// inserts into a bounded buffer, and the system's texts.
#include "platform/sys/message_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/sys/heap.h"
#include "platform/sys/module.h"
#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"
#include "platform/sys/win_errors.h"
#include "testing/scoped_env.h"
#include "testing/scoped_ui_language.h"

namespace {

using zelvo::testing::ScopedEnv;

// Uses EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
// result. The compiler's own error text is added to the failure, so a mistake in a test source
// shows up here and not as an odd lookup later.
std::vector<BYTE> Compile(std::string_view source) {
  std::vector<BYTE> file;
  std::string error;
  EXPECT_TRUE(CompileMessageSource(source, &file, &error)) << error;
  return file;
}

// Gives each test a folder of its own, so tests running at the same time do not overwrite each
// other's files.
class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-messages-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
    // pattern holds the real name only after the call. ASSERT in SetUp keeps the test body from
    // running without a folder.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
    std::string path = folder_ + "/" + name;
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The name is fixed, so a second call in the same test replaces the first file.
  std::string WriteMessages(std::string_view source) { return WriteFile("messages.zmsg", Compile(source)); }

  std::string folder_;
};

// ---------------------------------------------------------------------------------------------
// The compiler and the file format

constexpr char kSource[] =
    "# Messages of the test\n"
    "0xC0400003 0x2C0A La parte pedida no est\xC3\xA1 en el registro de %1 \"%2\".\n"
    "0xC0400003 0x0409 The part asked for is not in the record of %1 \"%2\".\n"
    "\n"
    "   # an indented comment\n"
    "0xC0400019 0x2C0A No hay propiedad %1.\r\n"
    "0xC1000056 0x2C0A Primera parte \\\n"
    "      y segunda parte.%nTercera\\tcon\\\\barra\\x41\\u00e9\\s\n"
    "3221487618 11274 Decimal code and language.\n"
    "0x2 0x409 Trailing blanks go   \t\n"
    "0x3 0x409 \n";

TEST_F(MessageFileTest, CompiledSourceAnswersEveryMessage) {
  MessageFile file;
  // The decimal source line shows that codes and languages may be written either way: 3221487618
  // is 0xC0040002 and 11274 is 0x2C0A.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Parse(Compile(kSource)));
  // Entries are pairs of code and language, so 0xC0400003 counts twice. Comments, blank lines and
  // the continued line add none of their own.
  EXPECT_EQ(7u, file.size());
  struct Case {
    DWORD code;
    LANGID language;
    const char16_t* text;
  } cases[] = {
      {0xC0400003, 0x2C0A, u"La parte pedida no est\u00e1 en el registro de %1 \"%2\"."},
      {0xC0400003, 0x0409, u"The part asked for is not in the record of %1 \"%2\"."},
      {0xC0400019, 0x2C0A, u"No hay propiedad %1."},
      {0xC1000056, 0x2C0A, u"Primera parte y segunda parte.%nTercera\tcon\\barraA\u00e9 "},
      {0xC0040002, 0x2C0A, u"Decimal code and language."},
      {0x2, 0x0409, u"Trailing blanks go"},
      {0x3, 0x0409, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string text;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Find(c.code, c.language, &text));
    EXPECT_EQ(c.text, text);
  }
  // The languages come in ascending order, although the source gives 0x2C0A first.
  EXPECT_EQ((std::vector<LANGID>{0x0409, 0x2C0A}), file.Languages(0xC0400003));
}

TEST(MessageCompilerTest, MistakesNameTheirLine) {
  struct Case {
    const char* source;
    const char* expected_start;
  } cases[] = {
      {"0xZZ 0x2C0A text", "line 1: a bad message code"},
      {"0x123456789 0x409 nine digits", "line 1: a bad message code"},
      {"0x1", "line 1: a bad message code"},
      {"0x1 0x10000 text", "line 1: a bad language"},
      {"0x1 70000 text", "line 1: a bad language"},
      {"0x1 0x409x text", "line 1: a bad language"},
      {"# c\n0x1 0x409 a\\qb", "line 2: an unknown escape \\q"},
      {"0x1 0x409 a\\x4", "line 1: an escape cut short"},
      {"0x1 0x409 a\\x0G", "line 1: a bad hexadecimal digit"},
      {"0x1 0x409 a\\u0000", "line 1: a zero character"},
      {"0x1 0x409 \xC3(", "line 1: the text is not valid UTF-8"},
      {"0x1 0x409 a\n\n0x1 0x0409 b",
       "line 3: message 0x00000001 in language 0x0409 was already given on line 1"},
      {"# c\n0x1 0x409 a \\\n b\n0xQ 1 x", "line 4: a bad message code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Starts with some bytes in it, so that the check for an empty result proves that a failed
    // compile clears the output.
    std::vector<BYTE> file = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(CompileMessageSource(c.source, &file, &error));
    // rfind with position 0 can match only at the start, so a result of 0 means that the error
    // begins with the expected text.
    EXPECT_EQ(0u, error.rfind(c.expected_start, 0)) << error;
    EXPECT_TRUE(file.empty());
  }
}

// The file's checksum, recomputed after a deliberate change, so that the checks behind it are
// reached too (a hostile file carries a matching checksum).
void FixChecksum(std::vector<BYTE>& file) {
  // The usual CRC-32 in its bit-reversed form: it starts with all bits set, handles the lowest bit
  // first and is inverted at the end. It has to agree with the reader's own calculation, or the
  // altered entries would be refused for their checksum alone.
  uint32_t crc = 0xFFFFFFFFu;
  // The sum covers what follows the 32-byte header. The header, which holds the sum at offset 24,
  // is not part of it.
  for (size_t i = 32; i < file.size(); ++i) {
    crc ^= file[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) file[24 + i] = static_cast<BYTE>(crc >> (8 * i));
}

// Writes the lowest byte first whatever the byte order of the machine: 0x7FFFFFFF becomes FF FF FF
// 7F. The four bytes must already exist, since the vector is not extended.
void Put32(std::vector<BYTE>& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<BYTE>(value >> (8 * i));
}

TEST_F(MessageFileTest, DamagedFilesAreRefusedWhole) {
  const std::vector<BYTE> good = Compile("0x1 0x409 one\n0x2 0x409 two\n0x3 0x409 three\n");
  // 32 bytes of header, three entries of 16 bytes and eleven UTF-16 units for "one", "two" and
  // "three" make 102 bytes. The texts have no terminators. The offsets used below depend on this
  // layout, so the test stops if it differs.
  ASSERT_EQ(32u + 3 * 16 + 2 * 11, good.size());
  // Start of the second entry, byte 48. It is the useful one to alter, because it has a neighbour
  // on either side to be out of order with or equal to.
  constexpr size_t kEntry1 = 32 + 16;
  // Changes to the header need no new checksum, because the sum does not cover it. The row that
  // changes a text byte leaves the sum alone on purpose, as the sum is what must give it away.
  // Rows that alter an entry correct the sum, so that the check of the entry itself has to refuse
  // them.
  struct Case {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
  } cases[] = {
      {"empty", [](auto& f) { f.clear(); }},
      {"header only", [](auto& f) { f.resize(32); }},
      {"last byte cut", [](auto& f) { f.pop_back(); }},
      {"a byte appended", [](auto& f) { f.push_back(0); }},
      {"magic", [](auto& f) { f[0] = 'X'; }},
      {"version", [](auto& f) { f[4] = 2; }},
      {"header size", [](auto& f) { f[6] = 40; }},
      {"one entry more", [](auto& f) { Put32(f, 8, 4); }},
      {"huge count", [](auto& f) { Put32(f, 8, 0xFFFFFFFF); }},
      {"index past the end", [](auto& f) { Put32(f, 12, 0xFFFFFFF0); }},
      {"texts size", [](auto& f) { Put32(f, 20, 0xFFFFFFFE); }},
      {"reserved header field", [](auto& f) { f[28] = 1; }},
      {"a text byte changed", [](auto& f) { f.back() ^= 0x20; }},
      {"a text beyond the texts",
       [&](auto& f) {
         Put32(f, kEntry1 + 12, 0x7FFFFFFF);
         FixChecksum(f);
       }},
      {"an odd text offset",
       [&](auto& f) {
         // Texts are made of two-byte units, so one that starts at byte 1 would straddle them.
         Put32(f, kEntry1 + 8, 1);
         FixChecksum(f);
       }},
      {"entries out of order",
       [&](auto& f) {
         // The codes become 1, 9, 3, which breaks the ascending order of the entries.
         Put32(f, kEntry1, 9);
         FixChecksum(f);
       }},
      {"an entry twice",
       [&](auto& f) {
         // The second entry now has the code and language of the first, so a lookup would have two
         // answers.
         Put32(f, kEntry1, 1);
         FixChecksum(f);
       }},
      {"reserved entry field",
       [&](auto& f) {
         f[kEntry1 + 6] = 1;
         FixChecksum(f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row damages a fresh copy, so the changes do not add up.
    std::vector<BYTE> bad = good;
    c.damage(bad);
    MessageFile file;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), file.Parse(bad));
    EXPECT_EQ(0u, file.size());
    std::u16string text = u"unchanged";
    // A refused file leaves the object empty, so even message 1, whose entry is intact in many of
    // the rows, is not found, and the caller's text keeps its old value.
    EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), file.Find(1, 0x409, &text));
    EXPECT_EQ(u"unchanged", text);

    const std::string path = WriteFile("damaged.zmsg", bad);
    // By path the damage itself is reported. Answering "not found" here would hide a broken file
    // behind an ordinary result.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), FindMessage(path, 1, 0x409, &text));
    char buffer[64];
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_FILE, path.c_str(), 1, 0x409, buffer, sizeof buffer));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
  }
  MessageFile file;
  // Shows that the refusals above come from the damage and not from the sample, and that an object
  // that has not been loaded before takes a good file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Parse(good)) << "the undamaged file is fine";
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), file.Load(folder_ + "/missing.zmsg"));
  // A folder can exist and even be opened on some systems, yet it must give the same error as a
  // path with nothing there.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), file.Load(folder_)) << "a folder";
}

TEST_F(MessageFileTest, TheCompilerToolWritesAFileTheLookupReads) {
  const std::string zmc = MessageFilePathBeside(nullptr, "zmc");
  ASSERT_TRUE(std::filesystem::exists(zmc)) << zmc;
  const std::string source = folder_ + "/errors.zms";
  const std::string output = folder_ + "/errors.zmsg";
  const std::string errors = folder_ + "/stderr.txt";
  // The single quotes keep paths with blanks in one piece for the shell. The error output goes to
  // a file so that the test can read it afterwards.
  auto run = [&] {
    return std::system(("'" + zmc + "' '" + source + "' '" + output + "' 2>'" + errors + "'").c_str());
  };

  std::ofstream(source) << kSource;
  ASSERT_EQ(0, run());
  std::u16string text;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), FindMessage(output, 0xC0400019, 0x2C0A, &text));
  EXPECT_EQ(u"No hay propiedad %1.", text);

  // Without this the output of the first run would still be there and the check that a failed run
  // writes nothing would mean nothing.
  std::filesystem::remove(output);
  std::ofstream(source) << "0x1 0x409 fine\n0x2 oops text\n";
  EXPECT_NE(0, run());
  EXPECT_FALSE(std::filesystem::exists(output));
  std::ifstream in(errors);
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function.
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The tool puts the source's name in front of the compiler's own message, which already carries
  // the line.
  EXPECT_NE(std::string::npos, message.find("errors.zms:line 2: a bad language")) << message;
}

// ---------------------------------------------------------------------------------------------
// Lookup by language

constexpr char kLanguages[] =
    "0x10 0x2C0A Spanish-AR ten\n"
    "0x10 0x0409 English ten\n"
    "0x20 0x2C0A Spanish-AR twenty\n"
    "0x30 0x0000 Neutral thirty\n"
    "0x30 0x0409 English thirty\n"
    "0x40 0x0C0A Spanish-ES forty\n"
    "0x40 0x0809 English-GB forty\n";

TEST_F(MessageFileTest, LanguageFallbackOrder) {
  const std::string path = WriteMessages(kLanguages);
  using Expected = std::variant<const char16_t*, LONG>;
  // The expected result is either a text or an error code. The variant tells them apart by type,
  // so a row needs no separate column for the error.
  struct Case {
    DWORD code;
    LANGID language;
    const char* user_locale;
    // For language 0, code 0x40 exists only in es-ES and en-GB: an es-AR user gets the Spanish
    // text and an en-US user the British one, each through the primary language. Code 0x20 exists
    // only in es-AR, so an en-US user reaches it as the last resort. Language 0x0400 behaves like
    // 0.
    Expected expected;
  } cases[] = {
      // A named language is exactly that one.
      {0x10, 0x2C0A, "en_US.UTF-8", u"Spanish-AR ten"},
      {0x10, 0x0409, "es_AR.UTF-8", u"English ten"},
      {0x20, 0x0409, "es_AR.UTF-8", ERROR_RESOURCE_LANG_NOT_FOUND},
      {0x10, 0x0C0A, "es_AR.UTF-8", ERROR_RESOURCE_LANG_NOT_FOUND},
      {0x99, 0x2C0A, "es_AR.UTF-8", ERROR_MR_MID_NOT_FOUND},
      {0x99, 0, "es_AR.UTF-8", ERROR_MR_MID_NOT_FOUND},
      // Language 0: neutral, the user's, the user's primary language, US English, any.
      {0x30, 0, "es_AR.UTF-8", u"Neutral thirty"},
      {0x10, 0, "es_AR.UTF-8", u"Spanish-AR ten"},
      {0x10, 0, "en_US.UTF-8", u"English ten"},
      {0x10, 0x0400, "es_AR.UTF-8", u"Spanish-AR ten"},
      {0x10, 0, "es_ES.UTF-8", u"Spanish-AR ten"},
      {0x40, 0, "es_AR.UTF-8", u"Spanish-ES forty"},
      {0x40, 0, "en_US.UTF-8", u"English-GB forty"},
      {0x20, 0, "en_US.UTF-8", u"Spanish-AR twenty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code << " language 0x" << c.language << " "
                                    << c.user_locale);
    // LC_ALL outranks the other locale variables, so the settings of the machine that runs the
    // test cannot change the result.
    ScopedEnv locale("LC_ALL", c.user_locale);
    std::u16string text;
    DWORD error = FindMessage(path, c.code, c.language, &text);
    if (std::holds_alternative<LONG>(c.expected)) {
      EXPECT_EQ(static_cast<DWORD>(std::get<LONG>(c.expected)), error);
    } else {
      EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), error);
      EXPECT_EQ(std::get<const char16_t*>(c.expected), text);
    }
  }
  std::u16string text;
  // A path without a file gives its own error, apart from a code that is not in the file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), FindMessage(folder_ + "/none.zmsg", 0x10, 0, &text));
}

TEST(MessageFilePathTest, ReplacesTheLibraryFileName) {
  // The address of a function is enough to find the module that contains it, so the test does not
  // need to know the library's name or folder.
  HMODULE library = ModuleHandleOf(reinterpret_cast<const void*>(&HeapAlloc));
  const std::filesystem::path library_path = ModuleFilePath(library);
  EXPECT_EQ((library_path.parent_path() / "zerrmsg.zmsg").string(),
            MessageFilePathBeside(library, "zerrmsg.zmsg"));
  // The address of a local variable lies in no loaded module, which makes it a handle for which no
  // folder can be found.
  int on_stack = 0;
  EXPECT_EQ("zerrmsg.zmsg", MessageFilePathBeside(reinterpret_cast<HMODULE>(&on_stack), "zerrmsg.zmsg"))
      << "no module there: the bare name";
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST_F(MessageFileTest, FormatsAMessageOfTheFileWithItsInserts) {
  const std::string path = WriteMessages(kSource);
  // As the error forms call it: six argument pointers, the unused ones null.
  const char* first = "Carpeta";
  // The literal is split because a hexadecimal escape takes every hexadecimal digit that follows:
  // "\xABa" in one piece would be read as a single, too large character.
  const char* second =
      "Informe \xAB"
      "a\xBB";
  // The four slots not listed are zero. A null argument is an error only when the message asks for
  // it, and this one uses just %1 and %2.
  DWORD_PTR args[6] = {reinterpret_cast<DWORD_PTR>(first), reinterpret_cast<DWORD_PTR>(second)};
  char buffer[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_FILE | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // The file's text is UTF-16 and the arguments are ANSI bytes. The result is in Windows-1252,
  // where á is the single byte E1.
  DWORD n = FormatMessageA(flags, path.c_str(), 0xC0400003, 0x2C0A, buffer, sizeof buffer, args);
  const std::string expected =
      "La parte pedida no est\xE1 en el registro de Carpeta \"Informe \xAB"
      "a\xBB\".";
  EXPECT_EQ(expected, std::string(buffer, n));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

  // The same arguments go to a message without inserts, which ignores them. Here %n becomes a
  // carriage return and a line feed.
  n = FormatMessageA(flags, path.c_str(), 0xC1000056, 0x2C0A, buffer, sizeof buffer, args);
  EXPECT_EQ("Primera parte y segunda parte.\r\nTercera\tcon\\barraA\xE9 ", std::string(buffer, n));
}

TEST_F(MessageFileTest, ALongMessageIsCutAtTheBufferAndTerminated) {
  const std::string path = WriteMessages(kSource);
  const std::string long_name(600, 'n');
  DWORD_PTR args[6] = {reinterpret_cast<DWORD_PTR>(long_name.c_str())};
  // The call is told of 512 bytes only. The 16 behind them keep their '#' marks unless something
  // is written past the end.
  char buffer[512 + 16];
  std::memset(buffer, '#', sizeof buffer);
  SetLastError(0);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_FILE | FORMAT_MESSAGE_ARGUMENT_ARRAY, path.c_str(), 0xC0400019,
                           0x2C0A, buffer, 512, args);
  // A cut message is the one failure in these tests that still returns a length: 511 characters
  // plus the terminator fill the buffer, and the last error tells the caller about the cut.
  EXPECT_EQ(511u, n);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // "No hay propiedad " takes 17 characters, so 494 of the 600 letters fit. Building the string
  // without a length also proves that the terminator is there.
  EXPECT_EQ(("No hay propiedad " + long_name).substr(0, 511), std::string(buffer));
  for (size_t i = 512; i < sizeof buffer; ++i)
    ASSERT_EQ('#', buffer[i]) << "written past the buffer at " << i;

  // UTF-16: the cut never separates the halves of a surrogate pair.
  char16_t wide[8];
  // Fills the buffer with non-zero units, so a terminator found later must have been written by
  // the call.
  std::memset(wide, 0x23, sizeof wide);
  // The emoji takes two units. A size of 4 leaves room for three, which would end on half the
  // pair, so only "ab" is kept. With a size of 5 the whole pair fits.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"ab\U0001F600cd", 0, 0, wide, 4);
  EXPECT_EQ(2u, n);
  EXPECT_EQ(u"ab", std::u16string(wide));
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"ab\U0001F600cd", 0, 0, wide, 5);
  EXPECT_EQ(u"ab\U0001F600", std::u16string(wide, n));
}

TEST_F(MessageFileTest, MessagesThatNeedArgumentsNotGivenAreNotFormatted) {
  const std::string path = WriteMessages(kSource);
  const char* only = "one";
  // Only the first slot is filled, so a message that uses %2 finds a null there.
  DWORD_PTR one_of_six[6] = {reinterpret_cast<DWORD_PTR>(only)};
  struct Case {
    const char* name;
    // An empty span stands for a call without any arguments, which must fail in the same way as a
    // null in the slot a message needs.
    std::span<const DWORD_PTR> args;
    DWORD code;
  } cases[] = {
      {"no arguments at all", {}, 0xC0400019},
      {"a null second argument", one_of_six, 0xC0400003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[64] = "unchanged";
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_FILE | FORMAT_MESSAGE_ARGUMENT_ARRAY, path.c_str(),
                                 c.code, 0x2C0A, buffer, sizeof buffer, c.args));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  char buffer[64];
  SetLastError(0);
  // A named language is matched exactly: the message exists in es-AR, but a request for es-ES does
  // not fall back to it.
  EXPECT_EQ(
      0u, FormatMessageA(FORMAT_MESSAGE_FROM_FILE, path.c_str(), 0xC0400019, 0x0C0A, buffer, sizeof buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND), GetLastError()) << "no such language";
  EXPECT_EQ(
      0u, FormatMessageA(FORMAT_MESSAGE_FROM_FILE, path.c_str(), 0xC0400099, 0x2C0A, buffer, sizeof buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError()) << "no such code";
}

// Only the address is passed on, so the text must outlive the formatting call. String literals do.
DWORD_PTR Arg(const char16_t* text) {
  return reinterpret_cast<DWORD_PTR>(text);
}
DWORD_PTR Arg(const char* text) {
  return reinterpret_cast<DWORD_PTR>(text);
}

TEST(FormatMessageTest, InsertsAndEscapes) {
  // "%0" ends the text, a percent sign at the very end stays, and before a character without a
  // meaning of its own the sign is dropped, so "%q" gives "q". Two digits are read as one number:
  // "%10%1" is the tenth argument followed by the first, "ja".
  struct Case {
    // Numbers are cut to the size that the format names. 0xFFFFFFF9 is -7 with d and 4294967289
    // with u, and 0x12345 with hd keeps 0x2345, which is 9029.
    const char16_t* text;
    // A star takes its value from the argument list, starting at the insert's number, and the
    // value to print comes after it. With {6, 2, "abcdef"} the format *.*s uses width 6 and two
    // characters, giving "    ab". A negative width aligns to the left, and {6} alone fails
    // because nothing is left to print.
    std::vector<DWORD_PTR> args;
    const char16_t* expected;  // null: formatting fails with ERROR_INVALID_PARAMETER
  } cases[] = {
      {u"100%% sure", {}, u"100% sure"},
      {u"a%nb", {}, u"a\r\nb"},
      {u"a%rb%tc", {}, u"a\rb\tc"},
      {u"%. %! % x%q", {}, u". !  xq"},
      {u"stop%0here", {}, u"stop"},
      {u"tail%", {}, u"tail%"},
      {u"%1 and %1", {Arg(u"x")}, u"x and x"},
      {u"%2-%1", {Arg(u"a"), Arg(u"b")}, u"b-a"},
      {u"%1!s!|%1!5s!|%1!-5s!|%1!.1s!", {Arg(u"ab")}, u"ab|   ab|ab   |a"},
      {u"%1!S!", {Arg("Se\xF1or")}, u"Se\u00f1or"},
      {u"%1!hs!/%2!ls!", {Arg("n"), Arg(u"w")}, u"n/w"},
      {u"%1!d!|%1!5d!|%1!-5d!|%1!05d!|%1!+d!", {42}, u"42|   42|42   |00042|+42"},
      {u"%1!d! %1!u!", {0xFFFFFFF9u}, u"-7 4294967289"},
      {u"%1!x! %1!X! %1!#x! %1!o!", {255}, u"ff FF 0xff 377"},
      {u"%1!I64d! %1!lld!", {static_cast<DWORD_PTR>(-5000000000LL)}, u"-5000000000 -5000000000"},
      {u"%1!hd!", {0x12345}, u"9029"},
      {u"%1!*d!|", {6, 42}, u"    42|"},
      {u"%1!*d!|", {static_cast<DWORD_PTR>(-6), 42}, u"42    |"},
      {u"%1!*.*s!", {6, 2, Arg(u"abcdef")}, u"    ab"},
      {u"%1!c!%2!C!", {u'Z', 'q'}, u"Zq"},
      {u"%10%1",
       {Arg(u"a"), Arg(u"b"), Arg(u"c"), Arg(u"d"), Arg(u"e"), Arg(u"f"), Arg(u"g"), Arg(u"h"), Arg(u"i"),
        Arg(u"j")},
       u"ja"},
      {u"%1", {}, nullptr},
      {u"%3", {Arg(u"a"), Arg(u"b")}, nullptr},
      {u"%1", {0}, nullptr},
      {u"%1!f!", {1}, nullptr},
      {u"%1!d", {1}, nullptr},
      {u"%1!*d!", {6}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    char16_t buffer[128] = {};
    SetLastError(0);
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.text, 0, 0, buffer,
                             128, c.args);
    // Besides arguments that are absent or null, a format such as f and one without its closing
    // exclamation mark are refused. Nothing is returned, so the check of the text is skipped.
    if (!c.expected) {
      EXPECT_EQ(0u, n);
      EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
      continue;
    }
    EXPECT_EQ(c.expected, std::u16string(buffer, n));
    EXPECT_EQ(u'\0', buffer[n]);
  }
}

TEST(FormatMessageTest, AnsiFormTakesAnsiTextsAndAnswersInAnsi) {
  // In the ANSI form a plain %1 takes ANSI bytes, while S means the other width and therefore
  // takes UTF-16. The euro sign has a place in Windows-1252, byte 80; the Chinese character has
  // none and becomes a question mark.
  DWORD_PTR args[] = {Arg("Se\xF1or"), Arg(u"\u20ac\u4e2d")};
  char buffer[64];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1 %2!S! \xE9", 0, 0, buffer, sizeof buffer, args);
  EXPECT_EQ("Se\xF1or \x80? \xE9", std::string(buffer, n)) << "what Windows-1252 lacks becomes ?";
}

TEST(FormatMessageTest, IgnoreInsertsAndLineWidths) {
  struct Case {
    // The low byte of the flags is the line width. At width 10, "aaaa bbbb" takes nine columns and
    // another word would not fit, so the line breaks there; a word longer than the width is cut,
    // as "abcdefgh" is at 4. With the full mask the text's own line breaks turn into blanks and
    // only %n breaks a line.
    DWORD flags;
    // Ignoring inserts keeps "%1" and "%2!d!" as written, but "%%" and "%n" are still resolved.
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {FORMAT_MESSAGE_IGNORE_INSERTS, u"%1 and %2!d! %% %n", u"%1 and %2!d! % \r\n"},
      {FORMAT_MESSAGE_MAX_WIDTH_MASK, u"one\r\ntwo\nthree%nfour", u"one two three\r\nfour"},
      {10, u"aaaa bbbb cccc dddd", u"aaaa bbbb\r\ncccc dddd"},
      {4, u"abcdefgh", u"abcd\r\nefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    char16_t buffer[64];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | c.flags, c.text, 0, 0, buffer, 64);
    EXPECT_EQ(c.expected, std::u16string(buffer, n));
  }
}

TEST(FormatMessageTest, RefusedCalls) {
  char buffer[16];
  // Each row has one thing wrong and is otherwise a valid call, so the error can have only one
  // cause. The flag that asks for an allocated buffer is refused outright, even though a buffer is
  // given.
  struct Case {
    const char* name;
    DWORD flags;
    const void* source;
    char* buffer;
    DWORD size;
  } cases[] = {
      {"no source flag", 0, "x", buffer, 16},
      {"null text", FORMAT_MESSAGE_FROM_STRING, nullptr, buffer, 16},
      {"null file", FORMAT_MESSAGE_FROM_FILE, nullptr, buffer, 16},
      {"null buffer", FORMAT_MESSAGE_FROM_STRING, "x", nullptr, 16},
      {"size 0", FORMAT_MESSAGE_FROM_STRING, "x", buffer, 0},
      {"allocate buffer", FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "x", buffer, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(c.flags, c.source, 0, 0, c.buffer, c.size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  SetLastError(0);
  // Asking a module for its messages is a valid request that finds no table, so it has a different
  // error from the calls above.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 0x80004005, 0, buffer, 16));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError())
      << "no message tables in libraries";
}

// ---------------------------------------------------------------------------------------------
// System texts

TEST(SystemMessageTest, TextsOfCommonCodesInEnglishAndSpanish) {
  struct Case {
    const char* name;
    // Unsigned, because failure codes have the top bit set and would not fit a signed constant;
    // the cast to HRESULT is made at the call. A Win32 code and its HRESULT form share a text: 2
    // and 0x80070002 both say that the file was not found.
    uint32_t code;
    const char16_t* english;
    const char16_t* spanish;
  } cases[] = {
      {"E_FAIL", 0x80004005, u"Unspecified error\r\n", u"Error no especificado\r\n"},
      {"E_OUTOFMEMORY", 0x8007000E,
       u"Not enough memory resources are available to complete this operation.\r\n",
       u"No hay suficientes recursos de memoria disponibles para completar esta operación.\r\n"},
      {"E_INVALIDARG", 0x80070057, u"The parameter is incorrect.\r\n", u"El parámetro no es correcto.\r\n"},
      {"E_NOTIMPL", 0x80004001, u"Not implemented\r\n", u"No implementado\r\n"},
      {"E_POINTER", 0x80004003, u"Invalid pointer\r\n", u"Puntero no válido\r\n"},
      {"E_NOINTERFACE", 0x80004002, u"No such interface supported\r\n", u"No se admite esta interfaz\r\n"},
      {"E_ACCESSDENIED", 0x80070005, u"Access is denied.\r\n", u"Acceso denegado.\r\n"},
      {"E_UNEXPECTED", 0x8000FFFF, u"Catastrophic failure\r\n", u"Error catastrófico\r\n"},
      {"REGDB_E_CLASSNOTREG", 0x80040154, u"Class not registered\r\n", u"Clase no registrada\r\n"},
      {"DISP_E_TYPEMISMATCH", 0x80020005, u"Type mismatch.\r\n", u"No coinciden los tipos.\r\n"},
      {"TYPE_E_TYPEMISMATCH", 0x80028CA0, u"Type mismatch.\r\n", u"No coinciden los tipos.\r\n"},
      {"DISP_E_MEMBERNOTFOUND", 0x80020003, u"Member not found.\r\n", u"No se encontró el miembro.\r\n"},
      {"STG_E_FILENOTFOUND", 0x80030002, u"%1 could not be found.\r\n", u"No se encontró %1.\r\n"},
      {"STG_E_MEDIUMFULL", 0x80030070, u"There is insufficient disk space to complete operation.\r\n",
       u"No hay espacio suficiente en el disco para completar la operación.\r\n"},
      {"ERROR_FILE_NOT_FOUND", 2, u"The system cannot find the file specified.\r\n",
       u"El sistema no puede encontrar el archivo especificado.\r\n"},
      {"HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", 0x80070002,
       u"The system cannot find the file specified.\r\n",
       u"El sistema no puede encontrar el archivo especificado.\r\n"},
      {"ERROR_PATH_NOT_FOUND", 3, u"The system cannot find the path specified.\r\n",
       u"El sistema no puede encontrar la ruta especificada.\r\n"},
      {"ERROR_DISK_FULL", 112, u"There is not enough space on the disk.\r\n",
       u"No hay espacio suficiente en el disco.\r\n"},
      {"HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)", 0x800700DF,
       u"The file size exceeds the limit allowed and cannot be saved.\r\n",
       u"El tamaño del archivo supera el límite permitido y no se puede guardar.\r\n"},
      {"ERROR_CANCELLED", 1223, u"The operation was canceled by the user.\r\n",
       u"El usuario canceló la operación.\r\n"},
      {"WSAECONNREFUSED", 10061,
       u"No connection could be made because the target machine actively refused it.\r\n",
       u"No se puede establecer una conexión ya que el equipo de destino denegó expresamente dicha "
       u"conexión.\r\n"},
      {"S_OK", 0, u"The operation completed successfully.\r\n",
       u"La operación se completó correctamente.\r\n"},
  };
  // Any Spanish answers Spanish, any other language English; 0 and the defaults follow the
  // thread's language.
  struct Language {
    // A language that is named outranks the thread's: 0x2C0A is Spanish on an English thread and
    // 0x0409 is English on a Spanish one. 0x040C has no texts of its own and gives English.
    LANGID language;
    LANGID thread;
    bool spanish;
  } languages[] = {
      {0x0C0A, 0, true},  {0x2C0A, 0x0409, true}, {0x000A, 0, true},      {0x0409, 0x0C0A, false},
      {0x040C, 0, false}, {0, 0x2C0A, true},      {0x0400, 0x0C0A, true}, {0x0800, 0x0C0A, true},
      {0, 0x0409, false}, {0, 0, false},  // the tests run with LANG=en_US.UTF-8
  };
  for (const Language& l : languages) {
    // Set once for all the codes of a row, and ended with the row so that the next one does not
    // inherit the thread's language.
    zelvo::testing::ScopedThreadLanguage thread(l.thread);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << std::hex << " language 0x" << l.language << " thread 0x" << l.thread);
      std::u16string text;
      EXPECT_TRUE(SystemMessageText(static_cast<HRESULT>(c.code), l.language, &text));
      EXPECT_EQ(l.spanish ? c.spanish : c.english, text);
    }
  }
  std::u16string text = u"unchanged";
  // A code without a text leaves the caller's string alone, so the result must be checked before
  // the string is used.
  EXPECT_FALSE(SystemMessageText(static_cast<HRESULT>(0x8FFF1234), 0, &text));
  EXPECT_EQ(u"unchanged", text);
}

TEST(SystemMessageTest, EveryTextIsHeldInSpanish) {
  // Win32 codes, and the HRESULTs of the null, RPC, dispatch, storage and interface facilities.
  std::vector<uint32_t> codes;
  // Tries all 65,536 plain codes and as many for each of five facilities, 393,216 in total.
  // Facility 0x8002 with code 5 gives 0x80020005.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) codes.push_back(code);
  for (uint32_t facility = 0x8000; facility <= 0x8004; ++facility)
    for (uint32_t code = 0; code <= 0xFFFF; ++code) codes.push_back(facility << 16 | code);
  int held = 0;
  for (uint32_t code : codes) {
    std::u16string english;
    std::u16string spanish;
    const bool has_english = SystemMessageText(static_cast<HRESULT>(code), 0x0409, &english);
    const bool has_spanish = SystemMessageText(static_cast<HRESULT>(code), 0x0C0A, &spanish);
    // Each text must exist in both languages or in neither. ASSERT stops at the first mismatch,
    // which keeps a broken table from filling the log.
    ASSERT_EQ(has_english, has_spanish) << std::hex << code;
    if (!has_english) continue;
    ++held;
    // Equal texts mean that the Spanish request was answered in English, which the result of the
    // call alone would not show.
    EXPECT_NE(english, spanish) << std::hex << "0x" << code << " has no Spanish text of its own";
  }
  // If the table were empty, every pair of calls would agree on having no text and the loop would
  // pass without testing anything.
  EXPECT_GT(held, 100) << "the table was found";
}

TEST_F(MessageFileTest, SystemTextsThroughFormatMessage) {
  const std::string path = WriteMessages(kSource);
  char16_t buffer[128];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80004005, 0, buffer, 128);
  EXPECT_EQ(u"Unspecified error\r\n", std::u16string(buffer, n));

  // Storage texts hold an insert: with no argument they cannot be formatted unless inserts are
  // ignored, as on the platform.
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80030002, 0, buffer, 128));
  // With the inserts ignored, the "%1" stays in the text for the caller to see or fill in.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x80030002, 0,
                     buffer, 128);
  EXPECT_EQ(u"%1 could not be found.\r\n", std::u16string(buffer, n));
  DWORD_PTR args[] = {Arg(u"doc.zlv")};
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 0x80030002, 0,
                     buffer, 128, args);
  EXPECT_EQ(u"doc.zlv could not be found.\r\n", std::u16string(buffer, n));
  // Here the arguments are given without the array flag, and the insert is filled all the same.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80030002, 0x0C0A, buffer, 128, args);
  EXPECT_EQ(u"No se encontró doc.zlv.\r\n", std::u16string(buffer, n));
  {
    // Language 0 is the thread's: the process's preferred one when the thread has none.
    ULONG count = 0;
    // The list of languages ends with an empty entry: the written \0 ends "0C0A" and the literal's
    // own terminator ends the list.
    ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, u"0C0A\0", &count));
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 112, 0, buffer, 128);
    EXPECT_EQ(u"No hay espacio suficiente en el disco.\r\n", std::u16string(buffer, n));
    char ansi[128];
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80070005, 0, ansi, 128);
    EXPECT_EQ("Acceso denegado.\r\n", std::string(ansi, n));
    // Declared after the process's preference is set, so the next call has both to choose from,
    // and the thread's English wins.
    zelvo::testing::ScopedThreadLanguage thread(0x0409);
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 112, 0, buffer, 128);
    EXPECT_EQ(u"There is not enough space on the disk.\r\n", std::u16string(buffer, n));
    // The preference belongs to the whole process. If it stayed, the later calls with language 0,
    // here and in other tests, would answer in Spanish.
    ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr));
  }

  SetLastError(0);
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8FFF1234, 0, buffer, 128));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());

  // A file and the system together: the file's own codes first, then the system's.
  const DWORD both = FORMAT_MESSAGE_FROM_FILE | FORMAT_MESSAGE_FROM_SYSTEM;
  // The file has no message for this code, so the search goes on to the system's texts and keeps
  // the language that was asked for.
  n = FormatMessageW(both, path.c_str(), 0x80004005, 0x2C0A, buffer, 128);
  EXPECT_EQ(u"Error no especificado\r\n", std::u16string(buffer, n)) << "in the language asked for";
  // This code is in the file, which answers first. The inserts are ignored because the message
  // needs an argument and none is given.
  n = FormatMessageW(both | FORMAT_MESSAGE_IGNORE_INSERTS, path.c_str(), 0xC0400019, 0x2C0A, buffer, 128);
  EXPECT_EQ(u"No hay propiedad %1.", std::u16string(buffer, n));
  // A module without messages is an error by itself, as shown above, but with the system flag
  // added the search simply moves on.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 128);
  EXPECT_EQ(u"Access is denied.\r\n", std::u16string(buffer, n));
}

}  // namespace
