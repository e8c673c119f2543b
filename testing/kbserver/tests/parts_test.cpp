// The parts an object carries beyond its names: content, security, the audit trail the server
// writes, delete dates that a restore clears, and the earlier records its history answers.
// Each is written through Flush and read back.
#include "testing/kbserver/src/parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

const ZID kDc = IdFromText(".dc");
// The text form of the admin state's id, as the calls take it and as the audit trail records it.
const std::string kAdmin = IdText(kAdminStateId);

// Tests write through Flush and read through Read, both over the client, so what they compare has
// passed through the whole server. Calls are made as a user whose display name differs from the
// login, since that name is what ends up in the trail and in DeleteUser.
class PartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.AddUser(kServiceRealm, "ana", "clave", "Ana Torres");
    client_.SetCredentials("ana", "clave");
    server_.Seed(MakeObject(TestId("carpeta"), ZKEY_FLD, "Carpeta", kRootFolderId));
  }

  // Sends creates, updates and destroys in one call; a list left out travels as a buffer with no
  // records. A failure is reported here but does not stop the test.
  Answer Flush(const std::vector<ObjectRecord>& creates, const std::vector<ObjectRecord>& updates = {},
               const std::vector<ObjectRecord>& destroys = {}) {
    Answer answer = client_.Call("Flush", {{"State", kAdmin},
                                           {"CreateObjects", BufferText(creates)},
                                           {"UpdateObjects", BufferText(updates)},
                                           {"DestroyObjects", BufferText(destroys)},
                                           {"SortObjects", BufferText({})}});
    EXPECT_EQ(200, answer.status) << answer.body;
    return answer;
  }
  // Builds a partial record for an update or a destroy: the mask says which fields it carries. A
  // bit whose field is left alone sends that field's default value, which is how a delete date is
  // cleared below.
  static ObjectRecord Change(const ZID& id, uint32_t mask) {
    ObjectRecord record;
    record.mask = ZMASK_ID | ZMASK_STATE | ZMASK_UPDATEDATE | mask;
    record.id = id;
    record.state = kAdminStateId;
    return record;
  }
  // The object read back with the fields named.
  ObjectRecord Read(const ZID& id, const char* fields) {
    Answer answer =
        client_.Call("ReadObjects", {{"State", kAdmin},
                                     {"ZQL", std::string("<ZQL><Select fields=\"") + fields +
                                                 "\"/><Where><Item op=\"=\"><Value>Id</Value><Value>" +
                                                 IdText(id) + "</Value></Item></Where></ZQL>"},
                                     {"Parameters", std::nullopt}});
    EXPECT_EQ(200, answer.status) << answer.body;
    std::vector<ObjectRecord> rows = answer.Rows();
    // An object that is not found gives a blank record, so the comparison in the test fails
    // instead of the access to the first row.
    return rows.empty() ? ObjectRecord{} : rows[0];
  }
  // Flattens each audit entry to one line with its operation, user and fields, in the order the
  // entry holds them, such as "Update | Ana Torres | State, Name, UpdateDate". The date is left
  // out because it changes from run to run.
  std::vector<std::string> Operations(const ZID& id) {
    std::vector<std::string> operations;
    for (const auto& entry : ReadAudit(Read(id, "Id, Audit").Part(ZPart::kAudit))) {
      std::string line;
      for (const auto& [key, value] : entry) {
        if (key == "Operation" || key == "UserName" || key == "Fields")
          line += (line.empty() ? "" : " | ") + value;
      }
      operations.push_back(line);
    }
    return operations;
  }
  // Leaves the status unchecked, because one test expects this call to fail once the object is
  // destroyed.
  Answer History(const ZID& id) {
    return client_.Call(
        "ReadDiagram",
        {{"Id", IdText(id)}, {"Diagram", "ZDgmObjectHistory"}, {"Filter", std::nullopt}, {"State", kAdmin}});
  }

  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(PartsTest, ContentAndSecurityComeBackAsTheyWereWritten) {
  // The length is needed: without it the string would end at the NUL. Five letters, the NUL, three
  // letters, the byte FF and six more make 16. FF cannot occur in UTF-8, so the content has to
  // travel as bytes and not as text.
  const std::string content("texto\0con\xFF bytes", 16);
  const std::string security =
      "<Security><Ace user=\"ana\" access=\"0x35151\" flags=\"3\" deny=\"0\"/></Security>";
  ObjectRecord created = MakeObject(TestId("doc"), kDc, "Documento", TestId("carpeta"));
  created.SetBytes(ZPart::kContent, content);
  Flush({created});
  EXPECT_EQ(content, Read(TestId("doc"), "Id, Content").Part(ZPart::kContent));

  ObjectRecord secured = Change(TestId("doc"), ZMASK_SECURITY);
  secured.SetBytes(ZPart::kSecurity, security);
  Flush({}, {secured});
  const ObjectRecord read = Read(TestId("doc"), "Id, Security, Content");
  EXPECT_EQ(security, read.Part(ZPart::kSecurity));
  // The update carried only the security, so the content written earlier has to survive it.
  EXPECT_EQ(content, read.Part(ZPart::kContent));
  // A field not asked for does not travel.
  EXPECT_FALSE(Read(TestId("doc"), "Id, Name").mask & ZMASK_CONTENT);
}

TEST_F(PartsTest, EveryFlushWritesTheAuditTrailAndARestoreClearsTheDeleteDate) {
  ObjectRecord created = MakeObject(TestId("doc"), kDc, "Documento", TestId("carpeta"));
  created.SetBytes(ZPart::kAudit, "DateTime=ayer;Operation=Falsa;");  // the trail is the server's
  Flush({created});
  // The mask claims the audit part though none is given. The update must neither wipe the trail
  // nor list Audit among its fields.
  ObjectRecord renamed = Change(TestId("doc"), ZMASK_NAME | ZMASK_AUDIT);
  // The name holds a semicolon, the sign that ends each pair in the forged trail above; the
  // entries read back later must still come apart correctly.
  renamed.SetUtf8(ZPart::kName, "Documento; revisado");
  Flush({}, {renamed});
  ObjectRecord deleted = Change(TestId("doc"), ZMASK_DELETEDATE);
  // The quarter of a day can be held exactly in a double and shows that the time is kept along
  // with the date. The record names no user: DeleteUser is filled in by the server.
  deleted.delete_date = 45000.25;
  Flush({}, {deleted});
  ObjectRecord read = Read(TestId("doc"), "Id, Name, DeleteDate, DeleteUser");
  EXPECT_DOUBLE_EQ(45000.25, read.delete_date);
  EXPECT_EQ("Ana Torres", read.Utf8(ZPart::kDeleteUser));

  // The delete date is in the mask but keeps its default of zero, and that is what turns the
  // update into a restore.
  ObjectRecord restored = Change(TestId("doc"), ZMASK_DELETEDATE);
  Flush({}, {restored});
  read = Read(TestId("doc"), "Id, Name, DeleteDate, DeleteUser");
  EXPECT_EQ(0, read.delete_date);
  EXPECT_EQ("", read.Utf8(ZPart::kDeleteUser));

  // One update call gives three operation names: a delete date that is set makes it Delete, one
  // set to zero Restore, and none Update. Id is listed for the create only, although Change always
  // sends it. The extra parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(
      (std::vector<std::string>{
          "Create | Ana Torres | Id, State, Parent, Child, Class, Format, Name, Attributes, CreateDate, "
          "UpdateDate, DeleteDate, BeginDate, EndDate",
          "Update | Ana Torres | State, Name, UpdateDate",
          "Delete | Ana Torres | State, UpdateDate, DeleteDate",
          "Restore | Ana Torres | State, UpdateDate, DeleteDate"}),
      Operations(TestId("doc")));
  const auto entries = ReadAudit(Read(TestId("doc"), "Id, Audit").Part(ZPart::kAudit));
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ("DateTime", entries[0][0].first);
  // The length of a date and time like "2004-03-13 12:00:00"; the forged "ayer" would be shorter.
  EXPECT_EQ(19u, entries[0][0].second.size());
  EXPECT_EQ(std::make_pair(std::string("State"), kAdmin), entries[0].back());
}

TEST_F(PartsTest, TheHistoryAnswersTheObjectsEarlierRecordsNewestFirst) {
  Flush({MakeObject(TestId("doc"), kDc, "Versión 1", TestId("carpeta"))});
  for (const char* name : {"Versión 2", "Versión 3"}) {
    ObjectRecord renamed = Change(TestId("doc"), ZMASK_NAME);
    renamed.SetUtf8(ZPart::kName, name);
    Flush({}, {renamed});
  }
  Answer history = History(TestId("doc"));
  ASSERT_EQ(200, history.status) << history.body;
  // One create and two renames leave two earlier records, and the current one is answered ahead of
  // them.
  EXPECT_EQ((std::vector<std::string>{"Versión 3", "Versión 2", "Versión 1"}), history.RowNames());
  for (const ObjectRecord& record : history.Rows()) {
    // Earlier records come back under the object's own id and state, so a caller cannot tell them
    // from ordinary rows by their keys.
    EXPECT_TRUE(InlineIsEqualZID(TestId("doc"), record.id));
    EXPECT_TRUE(InlineIsEqualZID(kAdminStateId, record.state));
  }
  // Beside them, as in every read, the objects they link to: their folder and its parent.
  std::vector<std::string> linked;
  // Records also holds the linked objects, marked as dependencies. Three rows share the same
  // folder, yet it and its parent are listed once each.
  for (const ObjectRecord& record : history.Records()) {
    if (record.status & ZSTATUS_DEPENDENCY) linked.push_back(record.Utf8(ZPart::kName));
  }
  EXPECT_EQ((std::vector<std::string>{"Carpeta", "Root"}), linked);
  // The earlier records are nobody's objects: reads and counts see the object once.
  EXPECT_EQ("Versión 3", Read(TestId("doc"), "Id, Name").Utf8(ZPart::kName));
  // If the two earlier records counted as objects, this would be 4.
  EXPECT_EQ(2u, server_.Objects().size() - 7);  // the folder and the document beside the system objects

  // Only so many earlier records are kept; destroying the object drops them.
  for (size_t i = 0; i < kMaxKeptRecords + 3; ++i) {
    ObjectRecord renamed = Change(TestId("doc"), ZMASK_NAME);
    renamed.SetUtf8(ZPart::kName, "Otra " + std::to_string(i));
    Flush({}, {renamed});
  }
  // With the two from before, this makes kMaxKeptRecords + 5 earlier records, of which the limit
  // is kept; the 1 is the current record.
  EXPECT_EQ(kMaxKeptRecords + 1, History(TestId("doc")).Rows().size());
  // A destroy needs no fields beyond those that identify the object, so the extra mask is 0.
  Flush({}, {}, {Change(TestId("doc"), 0)});
  EXPECT_EQ(500, History(TestId("doc")).status);
  ObjectRecord again = MakeObject(TestId("doc"), kDc, "De nuevo", TestId("carpeta"));
  Flush({again});
  // The same id created again starts a history of its own, with nothing left from before the
  // destroy.
  EXPECT_EQ((std::vector<std::string>{"De nuevo"}), History(TestId("doc")).RowNames());
}

TEST(AuditTextTest, LongTrailsKeepTheirNewestEntries) {
  ObjectRecord record = MakeObject(TestId("x"), kDc, "X", kRootFolderId);
  for (size_t i = 0; i < kMaxAuditEntries + 5; ++i)
    AppendAudit(&record, "Update", ZMASK_NAME, "ana", 40000 + i);
  const auto entries = ReadAudit(record.Part(ZPart::kAudit));
  ASSERT_EQ(kMaxAuditEntries, entries.size());
  // The dates run from 40000 to 40000 + kMaxAuditEntries + 4, so the five oldest entries are
  // dropped and the last one appended is still last.
  EXPECT_EQ(DateText(40000 + kMaxAuditEntries + 4), entries.back()[0].second);
}

TEST(SampleContentTest, ContentComesFromTheElementOrAFileBesideTheSample) {
  // The process id keeps runs at the same time apart, and the removal below clears what an earlier
  // run with the same id may have left.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-content-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sub");
  // The stream is a temporary, so the file is closed and complete by the end of the statement.
  std::ofstream(folder / "tabla.xml") << "<Tabla/>";
  std::ofstream(folder / "sub" / "otra.txt") << "x";
  // The link points to a file that is accepted under its own name, so its refusal is about being a
  // link and not about where it leads.
  std::filesystem::create_symlink(folder / "tabla.xml", folder / "enlace.xml");
  // Loads a sample of one object around the given element and returns its content, or "(refused)"
  // when loading fails, so one expected column serves both outcomes.
  auto load = [&](const std::string& content, std::string* error) {
    std::vector<ObjectRecord> records;
    const std::string text =
        "<KnowledgeBase><Object key=\"a\" class=\".dc\" name=\"A\">" + content + "</Object></KnowledgeBase>";
    if (!LoadSampleIn(text, folder.string(), 40000, &records, error)) return std::string("(refused)");
    return records.at(0).Part(ZPart::kContent);
  };
  struct Case {
    const char* content;
    std::string expected;
  };
  // A file must be a plain one directly in the sample's folder: parent paths, subfolders, links
  // and folders are refused. UTF-16 is written low byte first without a mark, so "A" becomes two
  // bytes. The huge repeat would make almost 200 MB out of two letters.
  const Case cases[] = {
      {"<Content>hola</Content>", "hola"},
      {"<Content><![CDATA[<p>uno</p>]]></Content>", "<p>uno</p>"},
      {"<Content file=\"tabla.xml\"/>", "<Tabla/>"},
      {"<Content encoding=\"windows-1252\">ñ</Content>", "\xF1"},
      {"<Content encoding=\"utf-16\">A</Content>", std::string("A\0", 2)},
      {"<Content encoding=\"base64\">AAE=</Content>", std::string("\0\1", 2)},
      {"<Content repeat=\"3\">ab</Content>", "ababab"},
      {"<Content file=\"../tabla.xml\"/>", "(refused)"},
      {"<Content file=\"sub/otra.txt\"/>", "(refused)"},
      {"<Content file=\"enlace.xml\"/>", "(refused)"},
      {"<Content file=\"sub\"/>", "(refused)"},
      {"<Content file=\"no-existe\"/>", "(refused)"},
      {"<Content repeat=\"99999999\">ab</Content>", "(refused)"},
      {"<Content encoding=\"ebcdic\">ab</Content>", "(refused)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::string error;
    EXPECT_EQ(c.expected, load(c.content, &error));
    // An error text must be given for each refusal and for nothing else; error is new in each
    // case, so no earlier message can linger.
    EXPECT_EQ(c.expected == "(refused)", !error.empty()) << error;
  }
  // A sample given as text names no files at all.
  std::vector<ObjectRecord> records;
  std::string error;
  // The file still exists in the folder at this point, but this function is given no folder to
  // look in, so naming a file is refused outright.
  EXPECT_FALSE(LoadSampleText(
      "<KnowledgeBase><Object key=\"a\" class=\".dc\" name=\"A\"><Content file=\"tabla.xml\"/></Object>"
      "</KnowledgeBase>",
      40000, &records, &error));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelvo::kbserver
