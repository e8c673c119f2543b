// The manual reader against manuals built from descriptions: opening, the key, sets and links,
// text lines, text block chains, external references, type records and the list of roots.
#include "zlvmig/src/zlv_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/tests/manual_fixture.h"
#include "zlvmig/text/tests/rtf_samples.h"

namespace zelvo::zlvmig {
namespace {

using testing::Utf8;

// Objects at 100 and up, links at 200 and up; lines and blocks follow the entries that make them.
constexpr char kManual[] = R"({
  "roots": "Gestión;Sistemas",
  "records": [
    {"version": 1536},
    {"address": 10, "type_record": [0, 1]},
    {"address": 11, "type_record": [2, 0]},
    {"address": 100, "object": {"type": 1, "group": 0, "name": "B"}},
    {"address": 101, "object": {"type": 1, "group": 0, "name": "A"}},
    {"address": 102, "object": {"type": 2, "group": 0, "name": "X"}},
    {"address": 103, "object": {"type": 0, "group": 1, "name": "P"}},
    {"address": 104, "object": {"type": 3, "group": 0, "name": "Z"}},
    {"address": 105, "object": {"type": 3, "group": 1, "name": "S1"}},
    {"address": 106, "object": {"type": 3, "group": 1, "name": "S2"}},
    {"address": 200, "type": 10021, "size": 8},
    {"address": 201, "type": 10021, "size": 8},
    {"lines": {"owner": 103, "set": 20004, "text": ["uno", "dos"]}}
  ],
  "sets": [
    {"set": 20030, "owner": 103, "members": [200, 201]},
    {"set": 20031, "owner": 105, "members": [200]},
    {"set": 20031, "owner": 106, "members": [201]}
  ]
})";

class ZZLVDatabaseTest : public testing::ReaderTest {
 protected:
  void TearDown() override {
    db_.Close();
    ReaderTest::TearDown();
  }

  void OpenManual(const std::string& json) { ASSERT_HR(S_OK, db_.Open(Folder(Build(json)).Get())); }

  /// A manual whose only object (address 1) has these lines in set 20010.
  static std::string WithReference(const std::string& lines) {
    return R"({"records": [{"object": {"type": 3, "group": 1, "name": "S"}},
               {"lines": {"owner": 1, "set": 20010, "text": [)" +
           lines + "]}}]}";
  }

  ZZLVDatabase db_;
};

TEST_F(ZZLVDatabaseTest, AFolderWithoutTheDatabaseFailsWithTheStatusAsArgument) {
  std::filesystem::create_directories(root_ + "/empty");
  char before[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(before, sizeof before));
  EXPECT_HR(ZLV_E_FAIL, db_.Open(Folder(root_ + "/empty").Get()));
  EXPECT_NE(std::string::npos, ErrorText().find(std::to_string(kStatusFileMissing))) << ErrorText();
  EXPECT_FALSE(db_.is_open());
  EXPECT_EQ(0, db_.GetVersion());

  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), db_.Open(Folder(root_ + "/none").Get()));
  EXPECT_HR(E_INVALIDARG, db_.Open(nullptr));

  // Opening never moves the process's current directory.
  OpenManual(kManual);
  char after[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
  EXPECT_EQ(0x600, db_.GetVersion());
  EXPECT_HR(S_OK, db_.Close());
  EXPECT_EQ(0, db_.GetVersion());
}

TEST_F(ZZLVDatabaseTest, TheKeyRunsInTypeGroupNameOrderAndAMissingKeyMovesToTheNext) {
  OpenManual(kManual);
  struct Case {
    uint16_t type;
    uint16_t group;
    const char* name;
    DbAddress expected;
  } cases[] = {
      {1, 0, "", 101},                        // no object named "": the first of type 1, group 0 ("A")
      {1, 0, "B", 100},                       // found by name
      {1, 0, nullptr, 101}, {0, 0, "", 103},  // before every key: the first key (type 0, group 1)
      {2, 1, "", 104},                        // between groups: the next type's first object
      {4, 0, "", 0},                          // after the last key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.group << "/" << (c.name ? c.name : "null"));
    DbAddress address = 99;
    EXPECT_HR(S_OK, db_.FindFirstByKey(c.type, c.group, c.name, &address));
    EXPECT_EQ(c.expected, address);
  }
  // The walk from the first key visits every object once, in key order.
  std::vector<DbAddress> order;
  DbAddress address = 0;
  ASSERT_HR(S_OK, db_.FindFirstByKey(0, 0, "", &address));
  while (address && order.size() < 20) {
    order.push_back(address);
    ASSERT_HR(S_OK, db_.NextByKey(address, &address));
  }
  EXPECT_EQ((std::vector<DbAddress>{103, 101, 100, 102, 104, 105, 106}), order);
  // A lookup inside the walk, as a conversion step makes, leaves the walk where it was: whether
  // the lookup finds a key, stops between keys or lands past every key.
  struct Nested {
    uint16_t type;
    const char* name;
  } lookups[] = {{1, "B"}, {2, "Y"}, {4, ""}, {0, ""}};
  for (const Nested& lookup : lookups) {
    SCOPED_TRACE(::testing::Message() << "lookup " << lookup.type << "/" << lookup.name);
    std::vector<DbAddress> nested_order;
    ASSERT_HR(S_OK, db_.FindFirstByKey(0, 0, "", &address));
    while (address && nested_order.size() < 20) {
      nested_order.push_back(address);
      DbAddress inner = 0;
      ASSERT_HR(S_OK, db_.FindFirstByKey(lookup.type, 0, lookup.name, &inner));
      ASSERT_HR(S_OK, db_.NextByKey(address, &address));
    }
    EXPECT_EQ(order, nested_order);
  }
  // From a record reached another way, the next key is the one after that record's.
  std::vector<uint8_t> record;
  ASSERT_HR(S_OK, db_.ReadRecord(102, &record));
  ASSERT_HR(S_OK, db_.NextByKey(102, &address));
  EXPECT_EQ(104u, address);
}

TEST_F(ZZLVDatabaseTest, LinksLeadToTheRecordsAtTheirOtherEnd) {
  OpenManual(kManual);
  DbAddress child = 9, link = 9;
  ASSERT_HR(S_OK, db_.FirstLink(103, 20030, 20031, &child, &link));
  EXPECT_EQ(200u, link);
  EXPECT_EQ(105u, child);
  ASSERT_HR(S_OK, db_.NextLink(link, 20030, 20031, &child, &link));
  EXPECT_EQ(201u, link);
  EXPECT_EQ(106u, child);
  ASSERT_HR(S_OK, db_.NextLink(link, 20030, 20031, &child, &link));
  EXPECT_EQ(0u, link);
  EXPECT_EQ(0u, child);

  // No links at all: zeros, no failure.
  ASSERT_HR(S_OK, db_.FirstLink(104, 20030, 20031, &child, &link));
  EXPECT_EQ(0u, link);

  LONG count = 0;
  EXPECT_HR(S_OK, db_.CountMembers(103, 20030, &count));
  EXPECT_EQ(2, count);
  EXPECT_HR(E_POINTER, db_.CountMembers(103, 20030, nullptr));
  DbAddress owner = 0;
  EXPECT_HR(S_OK, db_.OwnerOf(201, 20031, &owner));
  EXPECT_EQ(106u, owner);
  LONG type = 0;
  EXPECT_HR(S_OK, db_.RecordType(201, &type));
  EXPECT_EQ(10021, type);
  DbAddress member = 9;
  EXPECT_HR(E_FAIL, db_.FirstMember(0, 20030, &member));
  EXPECT_EQ(0u, member);
  // A record that is in no owner's set, and an address where no record lies.
  EXPECT_HR(ZLV_E_FAIL, db_.OwnerOf(104, 20031, &owner));
  EXPECT_EQ(0u, owner);
  std::vector<uint8_t> record;
  EXPECT_HR(ZLV_E_FAIL, db_.ReadRecord(999, &record));
  EXPECT_NE(std::string::npos, ErrorText().find(std::to_string(kStatusBadAddress))) << ErrorText();
}

TEST_F(ZZLVDatabaseTest, LinesAreFilledToEightyCharactersButTheLast) {
  const std::string eighty(80, 'b');
  struct Case {
    const char* name;
    std::string lines;
    std::string expected;
  } cases[] = {
      {"short lines", R"("uno", "dos")", "uno" + std::string(77, ' ') + "dos"},
      {"a last line of 80", "\"a\", \"" + eighty + "\"", "a" + std::string(79, ' ') + eighty},
      {"a single line", R"("sólo")", "sólo"},
      {"no lines", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Close();
    ASSERT_HR(S_OK, db_.Open(Folder(Build(WithReference(c.lines), c.name)).Get()));
    Bstr text;
    EXPECT_HR(S_OK, db_.ReadLines(1, kExternalReferenceSet, text.Out()));
    EXPECT_EQ(c.expected, Utf8(text));
  }
}

TEST_F(ZZLVDatabaseTest, ExternalReferencesTakeTheAddressOrTheName) {
  struct Case {
    const char* lines;
    const char* expected;  // null: no reference
  } cases[] = {
      {R"("Manual*v2\thttp://intranet/contable")", "http://intranet/contable"},
      {R"("Nombre*más texto\t")", "Nombre"},
      {R"("Nombre\t")", "Nombre"},
      {R"("\\\\servidor\\manual.doc")", "\\\\servidor\\manual.doc"},
      {R"("Primera", "      Segunda")", "Segunda"},
      {"", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    db_.Close();
    ASSERT_HR(S_OK, db_.Open(Folder(Build(WithReference(c.lines), "m" + std::to_string(n++))).Get()));
    Bstr text;
    EXPECT_HR(S_OK, db_.GetExternalReference(1, text.Out()));
    if (c.expected) {
      EXPECT_EQ(c.expected, Utf8(text));
    } else {
      EXPECT_EQ(nullptr, text.Get());
    }
  }
}

// Hands back the text it was given, as a document.
class EchoConverter final : public ZLVTextConverter {
 public:
  HRESULT Convert(std::string_view rtf, bool want_html, std::string* out, bool* is_html) override {
    given = std::string(rtf);
    *out = given;
    *is_html = want_html;
    return S_OK;
  }
  std::string given;
};

TEST_F(ZZLVDatabaseTest, TextChainsGiveTheCounterSBytes) {
  const std::string long_text(kBlockSize - kBlockPlainStart + 960, 'w');
  struct Case {
    const char* name;
    std::string text;
    bool marked;
    int counter = -1;      // the text's own length when -1
    std::string expected{};  // the text when empty
  } cases[] = {
      {"one block", "{hola}", false},
      {"exactly two blocks", std::string(2 * kBlockSize - kBlockPlainStart, 'x'), false},
      {"exactly three blocks, marked", std::string(3 * kBlockSize - kBlockMarkedStart, 'y'), true},
      {"a byte into the second block", std::string(kBlockSize - kBlockPlainStart + 1, 'z'), false},
      {"marked, one block", "{marcado}", true},
      // An empty stored text is an empty document, not a text that is no RTF.
      {"empty", "", false, -1, "{\\rtf1}"},
      // A chain longer than its counter says: every block but the last is whole, and the counter
      // modulo a block bounds the last.
      {"a counter short of the chain", long_text, false, 108,
       long_text.substr(0, kBlockSize - kBlockPlainStart) + long_text.substr(0, 108)},
      {"a counter a whole block short of the chain", long_text, false, static_cast<int>(kBlockSize),
       long_text + std::string(kBlockSize - 960, '\0')},
  };
  EchoConverter converter;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json =
        R"({"records": [{"object": {"type": 0, "group": 1, "name": "P"}},
        {"text": {"owner": 1, "rtf": ")" +
        c.text + "\"" + (c.marked ? R"(, "marker": "*")" : "") +
        (c.counter >= 0 ? R"(, "counter": )" + std::to_string(c.counter) : std::string()) + "}}]}";
    const std::string& expected = c.expected.empty() ? c.text : c.expected;
    db_.Close();
    ASSERT_HR(S_OK, db_.Open(Folder(Build(json, "t" + std::to_string(n++))).Get()));
    db_.SetTextConverter(&converter);
    converter.given = "<not called>";
    BOOL is_html = TRUE;
    ComPtr<IStream> stream;
    EXPECT_HR(S_FALSE, db_.GetText(1, kTextBlockSet, true, &is_html, stream.Out()));
    ASSERT_TRUE(stream);
    EXPECT_EQ(TRUE, is_html);
    EXPECT_EQ(expected, converter.given);
    STATSTG stat{};
    ASSERT_HR(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(expected.size(), stat.cbSize.QuadPart);
  }
}

TEST_F(ZZLVDatabaseTest, WithoutAChainThereIsNoStream) {
  OpenManual(kManual);
  BOOL is_html = TRUE;
  ComPtr<IStream> stream;
  EXPECT_HR(S_OK, db_.GetText(104, kTextBlockSet, true, &is_html, stream.Out()));
  EXPECT_FALSE(stream);
  EXPECT_EQ(FALSE, is_html);
}

TEST_F(ZZLVDatabaseTest, StoredTextsComeOutAsHtmlOrAsADocument) {
  const std::string json = R"({"records": [{"object": {"type": 0, "group": 1, "name": "P"}},
      {"text": {"owner": 1, "rtf": "{\\rtf1 A\u00f1o <b>}"}}]})";
  OpenManual(json);
  const auto text_of = [&](bool want_html, BOOL* is_html) {
    ComPtr<IStream> stream;
    EXPECT_HR(S_FALSE, db_.GetText(1, kTextBlockSet, want_html, is_html, stream.Out()));
    std::string bytes(4096, '\0');
    ULONG read = 0;
    const LARGE_INTEGER start{};
    if (!stream) return std::string();
    EXPECT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
    EXPECT_HR(S_OK, stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read));
    bytes.resize(read);
    return bytes;
  };
  // Stored in the ANSI code page ("ñ" is one byte); the document is written again in ASCII.
  BOOL is_html = TRUE;
  EXPECT_EQ("{\\rtf1\\uc1 A\\u241?o <b>}", text_of(false, &is_html));
  EXPECT_EQ(FALSE, is_html);
  // As HTML the text is escaped.
  const std::string html = text_of(true, &is_html);
  EXPECT_EQ(TRUE, is_html);
  EXPECT_NE(std::string::npos, html.find("A&#241;o &lt;b&gt;")) << html;
}

// A text refused says why in words that are true of it: a code page the converter lacks is
// named as such, and text in more code pages than a text may use says that instead.
TEST_F(ZZLVDatabaseTest, ARefusedTextSaysWhy) {
  // The text inside a JSON string: its backslashes doubled.
  std::string many;
  for (const char c : rtf_samples::SeventeenCodePages()) {
    if (c == '\\') many.push_back(c);
    many.push_back(c);
  }
  const std::string json = R"({"records": [{"object": {"type": 0, "group": 1, "name": "P"}},
      {"text": {"owner": 1, "rtf": "{\\rtf1\\ansicpg1361 \\'b0\\'a1}"}},
      {"object": {"type": 0, "group": 1, "name": "Q"}}, {"text": {"owner": 3, "rtf": ")" + many + R"("}}]})";
  OpenManual(json);
  const struct {
    DbAddress owner;
    const char16_t* reason;
  } kCases[] = {
      {1, u"el texto está escrito en la página de códigos 1361, que el conversor no tiene"},
      {3, u"el texto está escrito en más de 16 páginas de códigos, más de las que el conversor lee en un texto"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.owner);
    for (const bool want_html : {true, false}) {
      BOOL is_html = TRUE;
      ComPtr<IStream> stream;
      EXPECT_TRUE(FAILED(db_.GetText(c.owner, kTextBlockSet, want_html, &is_html, stream.Out())));
      EXPECT_FALSE(stream);
      EXPECT_EQ(std::u16string(c.reason), db_.text_refusal());
    }
  }
}

TEST_F(ZZLVDatabaseTest, TypeRecordsAreFoundByTypeAndGroup) {
  OpenManual(kManual);
  DbAddress address = 9;
  EXPECT_HR(S_OK, db_.FindTypeRecord(2, 0, &address));
  EXPECT_EQ(11u, address);
  EXPECT_HR(S_OK, db_.FindTypeRecord(0, 1, &address));
  EXPECT_EQ(10u, address);
  EXPECT_HR(S_OK, db_.FindTypeRecord(9, 9, &address));
  EXPECT_EQ(0u, address);
}

TEST_F(ZZLVDatabaseTest, RootsComeFromTheSettingsFileOfTheManual) {
  Bstr roots;
  EXPECT_HR(ZLV_E_FAIL, db_.ReadRoots(roots.Out()));
  OpenManual(kManual);
  EXPECT_HR(S_OK, db_.ReadRoots(roots.Out()));
  EXPECT_EQ("Gestión;Sistemas", Utf8(roots));
}

TEST_F(ZZLVDatabaseTest, TheSampleManualReads) {
  std::ifstream in(ZLVMIG_SAMPLE_MANUAL, std::ios::binary);
  std::stringstream json;
  json << in.rdbuf();
  OpenManual(json.str());
  EXPECT_EQ(0x600, db_.GetVersion());
  Bstr roots;
  EXPECT_HR(S_OK, db_.ReadRoots(roots.Out()));
  EXPECT_EQ("Gestión , X,Sistemas", Utf8(roots));
  // The systems (type 3, group 1) in key order, and the reference of the one that has it.
  DbAddress system = 0;
  ASSERT_HR(S_OK, db_.FindFirstByKey(3, 1, "", &system));
  std::vector<uint8_t> record;
  ASSERT_HR(S_OK, db_.ReadRecord(system, &record));
  EXPECT_EQ(std::string("Sistema Contable"),
            reinterpret_cast<const char*>(record.data() + kObjectNameOffset));
  Bstr reference;
  EXPECT_HR(S_OK, db_.GetExternalReference(system, reference.Out()));
  EXPECT_EQ("http://intranet/contable", Utf8(reference));
  // The procedure: its description, its text and its component, the system.
  DbAddress procedure = 0;
  ASSERT_HR(S_OK, db_.FindFirstByKey(0, 1, "Facturaci\xF3n", &procedure));
  ASSERT_HR(S_OK, db_.ReadRecord(procedure, &record));
  EXPECT_EQ(1, ReadU16(record, 2));
  Bstr description;
  EXPECT_HR(S_OK, db_.ReadLines(procedure, 20004, description.Out()));
  EXPECT_EQ(0u, Utf8(description).find("Emite las facturas del mes"));
  BOOL is_html = FALSE;
  ComPtr<IStream> text;
  EXPECT_HR(S_FALSE, db_.GetText(procedure, kTextBlockSet, false, &is_html, text.Out()));
  EXPECT_TRUE(text);
  DbAddress child = 0, link = 0;
  ASSERT_HR(S_OK, db_.FirstLink(procedure, 20030, 20031, &child, &link));
  EXPECT_EQ(system, child);
  DbAddress verbs = 0;
  EXPECT_HR(S_OK, db_.FindTypeRecord(6, 0, &verbs));
  LONG categories = 0;
  EXPECT_HR(S_OK, db_.CountMembers(verbs, 20000, &categories));
  EXPECT_EQ(3, categories);
}

}  // namespace
}  // namespace zelvo::zlvmig
