// Flush: creations, edits, destructions and new orders applied as one transaction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

// The class given to the plain objects in these tests. It matters in the naming checks further
// down, where a name clashes with a sibling of the same class but not with one of another.
const ZID kDc = IdFromText(".dc");

// Google Test builds a new fixture for each test, so each one starts from the same small tree:
// "carpeta" and "proyecto" under the root, "doc" and "historia" inside "carpeta". Expected child
// lists such as {"Documento", "Versión 1"} follow the order in which SetUp seeds them.
class FlushTest : public ::testing::Test {
 protected:
  // The user must exist before the client calls with its credentials. The full name, not the
  // login, is what the tests later expect in the create, update and delete user parts.
  void SetUp() override {
    server_.AddUser(kServiceRealm, "ana", "clave", "Ana Torres");
    client_.SetCredentials("ana", "clave");
    ObjectRecord folder = MakeObject(TestId("carpeta"), ZKEY_FLD, "Carpeta", kRootFolderId);
    // Gives the folder a second text part, so that a rename can be shown to leave it alone.
    folder.SetUtf8(ZPart::kDescription, "Documentos del área");
    server_.Seed(folder);
    server_.Seed(MakeObject(TestId("doc"), kDc, "Documento", TestId("carpeta")));
    server_.Seed(MakeObject(TestId("proyecto"), ZKEY_PRJ, "Proyecto", kRootFolderId));
    server_.Seed(MakeObject(TestId("historia"), ZKEY_HIS, "Versión 1", TestId("carpeta")));
  }

  // Sends one request with all four record lists and hands back the answer unchecked, so tests of
  // refusals can use it as well. The state is that of the request; the records carry states of
  // their own, and the project tests rely on the two being different.
  Answer Flush(const std::vector<ObjectRecord>& creates, const std::vector<ObjectRecord>& updates = {},
               const std::vector<ObjectRecord>& destroys = {}, const std::vector<ObjectRecord>& sorts = {},
               const ZID& state = kAdminStateId) {
    return client_.Call("Flush", {{"State", IdText(state)},
                                  {"CreateObjects", BufferText(creates)},
                                  {"UpdateObjects", BufferText(updates)},
                                  {"DestroyObjects", BufferText(destroys)},
                                  {"SortObjects", BufferText(sorts)}});
  }

  // A record of changes as an update object saves it: Id, State and the changed fields.
  static ObjectRecord Change(const ZID& id, uint32_t mask, const ZID& state = kAdminStateId) {
    ObjectRecord record;
    // The mask tells the server which fields of the record to take. A caller passes the bits of
    // the fields it changes and then sets their values; a mask of 0 leaves a record that names an
    // object without changing any of its contents, which is how the sort lists are filled.
    record.mask = ZMASK_ID | ZMASK_STATE | ZMASK_UPDATEDATE | mask;
    record.id = id;
    record.state = state;
    return record;
  }

  // Asks the server by query for the children of a parent as seen from a state, so it checks what
  // a client would see, while Find looks at one kept record. The names come in the order of the
  // answer, and callers compare that order too. A failed query is reported here and the test goes
  // on.
  std::vector<std::string> ChildNames(const ZID& parent, const ZID& state = kAdminStateId) {
    Answer answer =
        client_.Call("ReadObjects", {{"State", IdText(state)},
                                     {"ZQL", "<ZQL><Where><Item op=\"=\"><Value>Parent</Value><Value>" +
                                                 IdText(parent) + "</Value></Item></Where></ZQL>"},
                                     {"Parameters", std::nullopt}});
    EXPECT_EQ(200, answer.status) << answer.body;
    return answer.RowNames();
  }

  // Must stay above client_: members are built in the order declared and destroyed in reverse, so
  // the client is given a finished server and is gone before it.
  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(FlushTest, CreatedObjectsKeepTheClientsIdentifiersAndGetTheUsersParts) {
  ObjectRecord created = MakeObject(TestId("nuevo"), kDc, "Nuevo", TestId("carpeta"));
  created.SetUtf8(ZPart::kCreateUser, "otro");  // the server decides who made it
  Answer answer = Flush({created});
  ASSERT_EQ(200, answer.status) << answer.body;
  std::vector<ObjectRecord> returned = answer.Records();
  ASSERT_EQ(1u, returned.size());
  EXPECT_TRUE(InlineIsEqualZID(TestId("nuevo"), returned[0].id));
  EXPECT_EQ("Ana Torres", returned[0].Utf8(ZPart::kCreateUser));
  EXPECT_EQ("Ana Torres", returned[0].Utf8(ZPart::kUpdateUser));
  // No creation date was set by the test, so a date other than zero was stamped by the server.
  EXPECT_NE(0, returned[0].create_date);

  std::optional<ObjectRecord> kept = server_.Find(TestId("nuevo"), kAdminStateId);
  ASSERT_TRUE(kept);
  EXPECT_EQ("Nuevo", kept->Utf8(ZPart::kName));
  // A new object takes its place after the siblings already there.
  EXPECT_EQ((std::vector<std::string>{"Documento", "Versión 1", "Nuevo"}), ChildNames(TestId("carpeta")));

  // The same creation sent again (a repeated request) leaves one object.
  ASSERT_EQ(200, Flush({created}).status);
  EXPECT_EQ((std::vector<std::string>{"Documento", "Versión 1", "Nuevo"}), ChildNames(TestId("carpeta")));
  // The kept record was copied before the second flush, so equal dates show that the repeated
  // creation did not stamp the object anew.
  EXPECT_EQ(kept->create_date, server_.Find(TestId("nuevo"), kAdminStateId)->create_date);
}

TEST_F(FlushTest, UpdatesApplyOnlyTheMaskedFields) {
  ObjectRecord change = Change(TestId("carpeta"), ZMASK_NAME);
  change.SetUtf8(ZPart::kName, "Carpeta renombrada");
  change.parent = TestId("doc");  // travels, but its bit is clear
  ASSERT_EQ(200, Flush({}, {change}).status);
  std::optional<ObjectRecord> kept = server_.Find(TestId("carpeta"), kAdminStateId);
  ASSERT_TRUE(kept);
  // One masked field changes and two others stay: the description, which was not sent, and the
  // parent, which was sent with its bit clear. The update user changes without being asked for,
  // since the server fills it in.
  EXPECT_EQ("Carpeta renombrada", kept->Utf8(ZPart::kName));
  EXPECT_EQ("Documentos del área", kept->Utf8(ZPart::kDescription));
  EXPECT_TRUE(InlineIsEqualZID(kRootFolderId, kept->parent));
  EXPECT_EQ("Ana Torres", kept->Utf8(ZPart::kUpdateUser));

  // Deleting through an update records who deleted; restoring clears it.
  ObjectRecord deleting = Change(TestId("doc"), ZMASK_DELETEDATE);
  // A delete date other than zero marks the object as deleted; the object itself stays in the
  // store and can still be found.
  deleting.delete_date = 40000;
  ASSERT_EQ(200, Flush({}, {deleting}).status);
  EXPECT_EQ("Ana Torres", server_.Find(TestId("doc"), kAdminStateId)->Utf8(ZPart::kDeleteUser));
  // The bit for the delete date is still set in the mask, so the zero is applied as a value and
  // restores the object. With the bit clear it would be ignored like the parent above.
  deleting.delete_date = 0;
  ASSERT_EQ(200, Flush({}, {deleting}).status);
  EXPECT_EQ(0, server_.Find(TestId("doc"), kAdminStateId)->delete_date);
  EXPECT_EQ("", server_.Find(TestId("doc"), kAdminStateId)->Utf8(ZPart::kDeleteUser));
}

// The change record names the published state while the request names the project. The server
// answers with a new record in the project's state, marked as a layer, and the published record
// keeps its name.
TEST_F(FlushTest, AChangeInAProjectMakesALayerAndLeavesThePublishedObject) {
  ObjectRecord change = Change(TestId("doc"), ZMASK_NAME);
  change.SetUtf8(ZPart::kName, "Documento revisado");
  Answer answer = Flush({}, {change}, {}, {}, TestId("proyecto"));
  ASSERT_EQ(200, answer.status) << answer.body;
  std::vector<ObjectRecord> returned = answer.Records();
  ASSERT_EQ(1u, returned.size());
  EXPECT_EQ(static_cast<uint32_t>(ZSTATUS_LAYER), returned[0].status);
  EXPECT_TRUE(InlineIsEqualZID(TestId("proyecto"), returned[0].state));
  EXPECT_EQ("Documento revisado", returned[0].Utf8(ZPart::kName));
  EXPECT_EQ("Documento", server_.Find(TestId("doc"), kAdminStateId)->Utf8(ZPart::kName));
  EXPECT_EQ((std::vector<std::string>{"Documento", "Versión 1"}), ChildNames(TestId("carpeta")));
  // Seen from the project, the layer stands in for the published object in the same place of the
  // list; it does not appear as a further child.
  EXPECT_EQ((std::vector<std::string>{"Documento revisado", "Versión 1"}),
            ChildNames(TestId("carpeta"), TestId("proyecto")));
}

// Destroying from a project has two outcomes. "propio" was made in the project and has no other
// record, so it is removed outright. "doc" is published, so the project gets a layer with a delete
// date that hides it there, and the published record is untouched.
TEST_F(FlushTest, DestroyRemovesOwnObjectsAndKeepsOthersAsDeletedLayers) {
  ObjectRecord created = MakeObject(TestId("propio"), kDc, "Propio", TestId("carpeta"), TestId("proyecto"));
  ASSERT_EQ(200, Flush({created}, {}, {}, {}, TestId("proyecto")).status);

  ObjectRecord own = MakeObject(TestId("propio"), kDc, "Propio", TestId("carpeta"), TestId("proyecto"));
  ObjectRecord published = MakeObject(TestId("doc"), kDc, "Documento", TestId("carpeta"));
  Answer answer = Flush({}, {}, {own, published}, {}, TestId("proyecto"));
  ASSERT_EQ(200, answer.status) << answer.body;
  std::vector<ObjectRecord> returned = answer.Records();
  // The removed object leaves nothing to send back, so of the two destroyed the answer holds just
  // the layer of "doc".
  ASSERT_EQ(1u, returned.size());
  EXPECT_TRUE(InlineIsEqualZID(TestId("doc"), returned[0].id));
  EXPECT_NE(0, returned[0].delete_date);
  EXPECT_EQ(static_cast<uint32_t>(ZSTATUS_LAYER), returned[0].status);
  EXPECT_FALSE(server_.Find(TestId("propio"), TestId("proyecto")));
  // Outside the project the document is still live.
  EXPECT_EQ(0, server_.Find(TestId("doc"), kAdminStateId)->delete_date);

  // Destroying what is gone already changes nothing.
  EXPECT_EQ(200, Flush({}, {}, {own}, {}, TestId("proyecto")).status);
}

// Each object appears once, at the place of its first change and with its final contents, however
// many of the four lists touched it. An object that no longer exists at the end of the flush is
// left out.
TEST_F(FlushTest, TheAnswerHoldsEachObjectLeftChangedOnceInTheOrderFirstChanged) {
  const ObjectRecord a = MakeObject(TestId("a"), kDc, "A", TestId("carpeta"));
  const ObjectRecord b = MakeObject(TestId("b"), kDc, "B", TestId("carpeta"));
  ObjectRecord rename_a = Change(TestId("a"), ZMASK_NAME);
  rename_a.SetUtf8(ZPart::kName, "A2");
  // Names the document with no changed field, so that its place in the sort list is all it brings.
  const ObjectRecord sort_doc = Change(TestId("doc"), 0);
  // One flush and the names its answer must hold, in order. The state comes last and has a
  // default, so that a row can leave it out.
  struct Case {
    const char* what;
    std::vector<ObjectRecord> creates, updates, destroys, sorts;
    std::vector<std::string> names;
    ZID state = kAdminStateId;
  };
  // The sorting row shows that the first change decides: the sort list is {doc, a}, but "a" was
  // already touched by its creation, so the answer is "A", "Documento". In the edited row the
  // creation and the rename of "a" fold into one record, "A2", which still stands before "B".
  const Case cases[] = {
      {"made", {a, b}, {}, {}, {}, {"A", "B"}},
      {"made twice in one flush", {a, b, a}, {}, {}, {}, {"A", "B"}},
      {"made in a project", {a, b}, {}, {}, {}, {"A", "B"}, TestId("proyecto")},
      {"made, then edited", {a, b}, {rename_a}, {}, {}, {"A2", "B"}},
      {"made, then destroyed", {a, b}, {}, {a}, {}, {"B"}},
      {"made and sorted", {a}, {}, {}, {sort_doc, a}, {"A", "Documento"}},
      {"made, edited, then destroyed", {a}, {rename_a}, {a}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = Flush(c.creates, c.updates, c.destroys, c.sorts, c.state);
    ASSERT_EQ(200, answer.status) << answer.body;
    std::vector<std::string> names;
    for (const ObjectRecord& record : answer.Records()) {
      names.push_back(record.Utf8(ZPart::kName));
      // Each record answered is the one kept now, with what the server added to it.
      std::optional<ObjectRecord> kept = server_.Find(record.id, record.state);
      ASSERT_TRUE(kept) << record.Utf8(ZPart::kName);
      EXPECT_EQ(kept->update_date, record.update_date);
      EXPECT_EQ(kept->Part(ZPart::kAudit), record.Part(ZPart::kAudit));
      EXPECT_EQ("Ana Torres", record.Utf8(ZPart::kUpdateUser));
    }
    EXPECT_EQ(c.names, names);
    // Clears "a" and "b" for the next row, which makes them again under the same identifiers. Some
    // rows have already destroyed one or never made the other; destroying what is not there does
    // no harm.
    Flush({}, {}, {a, b}, {}, c.state);
  }
}

// The list is sent in the reverse of the seeded order, so the result cannot come from the order
// the children already had.
TEST_F(FlushTest, SortedRecordsSetTheDefaultOrderInTheOrderSent) {
  ObjectRecord doc = Change(TestId("doc"), 0);
  ObjectRecord history = Change(TestId("historia"), 0);
  ASSERT_EQ(200, Flush({}, {}, {}, {history, doc}).status);
  EXPECT_EQ((std::vector<std::string>{"Versión 1", "Documento"}), ChildNames(TestId("carpeta")));
}

TEST_F(FlushTest, AFlushThatFailsHalfWayLeavesTheStoreAsItWas) {
  // Kept to compare the number of objects after each failure. The lookups by name and identifier
  // below cover what a count would not show.
  const std::vector<ObjectRecord> before = server_.Objects();
  ObjectRecord first = MakeObject(TestId("uno"), kDc, "Uno", TestId("carpeta"));
  ObjectRecord second = MakeObject(TestId("dos"), kDc, "Dos", TestId("carpeta"));
  ObjectRecord rename = Change(TestId("carpeta"), ZMASK_NAME);
  rename.SetUtf8(ZPart::kName, "Otro nombre");
  // The one faulty record stands last among the updates, behind two sound creations and a sound
  // rename, so there is earlier work to be undone when it is refused.
  ObjectRecord missing = Change(TestId("no-existe"), ZMASK_NAME);
  missing.SetUtf8(ZPart::kName, "Nada");

  Answer refused = Flush({first, second}, {rename, missing});
  EXPECT_EQ(500, refused.status);
  EXPECT_EQ(0x80070002u, refused.FaultCode());
  EXPECT_EQ(before.size(), server_.Objects().size());
  EXPECT_FALSE(server_.Find(TestId("uno"), kAdminStateId));
  EXPECT_EQ("Carpeta", server_.Find(TestId("carpeta"), kAdminStateId)->Utf8(ZPart::kName));

  // A store that fails in the middle of writing keeps nothing of the flush either.
  server_.FailStoreAfterWrites(2);
  // The same flush without the missing object, so nothing in the request itself is at fault and
  // the failure comes from the store.
  Answer failed = Flush({first, second}, {rename});
  EXPECT_EQ(500, failed.status);
  EXPECT_EQ(before.size(), server_.Objects().size());
  EXPECT_EQ("Carpeta", server_.Find(TestId("carpeta"), kAdminStateId)->Utf8(ZPart::kName));
  // ... and the next flush goes through.
  ASSERT_EQ(200, Flush({first, second}, {rename}).status);
  // Two more than before: the rename changes an object already counted. The failure set up above
  // is used up by one flush and needs no resetting.
  EXPECT_EQ(before.size() + 2, server_.Objects().size());
}

// A change large enough that the store writes it while the index is brought up to date and
// the answer written: when the store refuses it, the index holds the objects as they were.
TEST_F(FlushTest, ALargeFlushTheStoreRefusesLeavesTheIndexAsItWas) {
  // Refused by the store, and failed by memory that runs out while the store writes it: the
  // store writes a large flush on a thread of its own, which must neither end the process nor
  // be left behind, and the store takes the next flush.
  for (const bool out_of_memory : {false, true}) {
    SCOPED_TRACE(out_of_memory ? "out of memory" : "refused");
    // The documents of the first round stay in the store, so the second needs other identifiers
    // and names to avoid clashing with them.
    const std::string tag = out_of_memory ? "memoria-" : "grande-";
    std::vector<ObjectRecord> documents;
    // Forty documents and the renamed folder make 41 changed objects, so a store that fails after
    // 30 writes has taken part of the flush but not all of it.
    for (int i = 0; i < 40; ++i) {
      documents.push_back(MakeObject(TestId(tag + std::to_string(i)), kDc,
                                     "Grande " + tag + std::to_string(i), TestId("carpeta")));
    }
    ObjectRecord rename = Change(TestId("carpeta"), ZMASK_NAME);
    rename.SetUtf8(ZPart::kName, "Otro nombre " + tag);
    // Read anew in each round, since the first round ends with the folder renamed and the second
    // must be undone to that name, not to "Carpeta".
    const std::string name_before = server_.Find(TestId("carpeta"), kAdminStateId)->Utf8(ZPart::kName);
    const std::vector<std::string> children = ChildNames(TestId("carpeta"));
    const std::vector<std::string> top = ChildNames(kRootFolderId);

    server_.FailStoreAfterWrites(30, out_of_memory);
    Answer failed = Flush(documents, {rename});
    EXPECT_EQ(500, failed.status);
    // Both kinds of failure reach the client as the same code.
    EXPECT_EQ(0x8007001Fu, failed.FaultCode());
    EXPECT_EQ(children, ChildNames(TestId("carpeta")));
    EXPECT_EQ(top, ChildNames(kRootFolderId));
    // The folder keeps its name: another folder of that name beside it is refused.
    Answer twin = Flush({MakeObject(TestId("gemela-" + tag), ZKEY_FLD, name_before, kRootFolderId)});
    // This is the code for a name already taken by a sibling. Had the index kept the refused
    // rename, the old name would look free and the twin would be made.
    EXPECT_EQ(0xC1000016u, twin.FaultCode());

    // Taken whole once the store takes it.
    Answer taken = Flush(documents, {rename});
    ASSERT_EQ(200, taken.status) << taken.body;
    // The 40 creations and the one rename. The folder counts here but not in the next check, which
    // looks at its children.
    EXPECT_EQ(41u, taken.Records().size());
    EXPECT_EQ(children.size() + 40, ChildNames(TestId("carpeta")).size());
    EXPECT_EQ("Otro nombre " + tag, server_.Find(TestId("carpeta"), kAdminStateId)->Utf8(ZPart::kName));
  }
}

// Works on servers of its own that keep their data in a folder, since what is on disk can be seen
// only by opening that folder with another server.
TEST_F(FlushTest, AFailedWriteLeavesNothingOnDiskEither) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-flush-" + std::to_string(getpid()));
  // Process identifiers are used again in time, so a folder left by an earlier run could have this
  // name and would upset the count.
  std::filesystem::remove_all(folder);
  ServerOptions options;
  options.data_dir = folder.string();
  size_t count = 0;
  {
    KbServer server(options);
    SoapTestClient client(server);
    // A new server may hold objects of its own, so the comparison is with this number and not with
    // zero.
    count = server.Objects().size();
    // Two objects are to be written and the store fails after the first, so one write has been
    // made when the flush is given up.
    server.FailStoreAfterWrites(1);
    const std::vector<ObjectRecord> two = {MakeObject(TestId("a"), kDc, "A", kRootFolderId),
                                           MakeObject(TestId("b"), kDc, "B", kRootFolderId)};
    Answer answer = client.Call("Flush", {{"State", IdText(kAdminStateId)},
                                          {"CreateObjects", BufferText(two)},
                                          {"UpdateObjects", ""},
                                          {"DestroyObjects", ""},
                                          {"SortObjects", ""}});
    EXPECT_EQ(500, answer.status);
  }
  {
    // The block above has ended and the first server is gone, so this one reads its objects from
    // the folder. The same count as before means that the first of the two writes does not come
    // back.
    KbServer server(options);
    EXPECT_EQ(count, server.Objects().size());
  }
  // The checks above are all of the kind that lets the test go on, so a failed one still reaches
  // this removal.
  std::filesystem::remove_all(folder);
}

TEST(FlushDiskTest, EachChangeIsWrittenThroughToDiskOnceAndOutlivesTheServer) {
  testing::ScratchFolder folder("flush-sync");
  ServerOptions options;
  options.data_dir = folder.path().string();
  const ZID project = TestId("proyecto");
  // Builds the parameters and sends nothing, so that flushes and the apply can stand in one table
  // and be sent by the same loop.
  auto flush = [](const std::vector<ObjectRecord>& creates, const std::vector<ObjectRecord>& updates,
                  const std::vector<ObjectRecord>& destroys, const ZID& state = kAdminStateId) {
    return testing::Params{{"State", IdText(state)},
                           {"CreateObjects", BufferText(creates)},
                           {"UpdateObjects", BufferText(updates)},
                           {"DestroyObjects", BufferText(destroys)},
                           {"SortObjects", ""}};
  };
  ObjectRecord rename;
  rename.mask = ZMASK_ID | ZMASK_NAME;
  rename.id = TestId("uno");
  rename.SetUtf8(ZPart::kName, "Uno cambiado");
  // Copied for its mask; the identifier and the name are then replaced.
  ObjectRecord rename_in_project = rename;
  rename_in_project.id = TestId("tres");
  rename_in_project.SetUtf8(ZPart::kName, "Tres del proyecto");
  {
    KbServer server(options);
    server.Seed(MakeObject(project, ZKEY_PRJ, "Proyecto", kRootFolderId));
    SoapTestClient client(server);
    // One request, named by its action, with its parameters. The rows run in order against one
    // server, and later ones need what earlier ones left.
    struct Case {
      const char* what;
      const char* action;
      testing::Params params;
    };
    // An edit also writes the object's audit trail and keeps its earlier record, and applying
    // a project takes note of it in the log; all of it goes into the one commit.
    const Case cases[] = {
        {"one creation", "Flush", flush({MakeObject(TestId("uno"), kDc, "Uno", kRootFolderId)}, {}, {})},
        {"one edit", "Flush", flush({}, {rename}, {})},
        {"creations, an edit and a destruction", "Flush",
         flush({MakeObject(TestId("dos"), kDc, "Dos", kRootFolderId),
                MakeObject(TestId("tres"), kDc, "Tres", kRootFolderId)},
               {rename}, {MakeObject(TestId("dos"), kDc, "Dos", kRootFolderId)})},
        {"an edit in a project", "Flush", flush({}, {rename_in_project}, {}, project)},
        {"the project applied",
         "ApplyObject",
         {{"State", IdText(project)}, {"Id", IdText(project)}, {"Target", std::nullopt}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Taken just before each call, so what the start, the seeding and earlier rows wrote does
      // not count.
      const uint64_t before = server.StoreSyncs();
      Answer answer = client.Call(c.action, c.params);
      ASSERT_EQ(200, answer.status) << answer.body;
      // Exactly one: none would mean an answer given before the change was on disk, and two would
      // mean the request was split over several commits.
      EXPECT_EQ(1u, server.StoreSyncs() - before);
    }
  }
  // What the server answered is kept, whatever it did not get to write afterwards.
  KbServer server(options);
  EXPECT_EQ("Uno cambiado", server.Find(TestId("uno"), kAdminStateId)->Utf8(ZPart::kName));
  // This name was sent to the project alone, so finding it in the published state shows that the
  // apply outlived the server too.
  EXPECT_EQ("Tres del proyecto", server.Find(TestId("tres"), kAdminStateId)->Utf8(ZPart::kName));
  EXPECT_FALSE(server.Find(TestId("dos"), kAdminStateId));
  // The log holds the apply, written with it.
  Answer log = SoapTestClient(server).Call("GetCachedObject",
                                           {{"Id", ".dbsys_eventlog"}, {"State", IdText(kAdminStateId)}});
  ASSERT_EQ(1u, log.Rows().size()) << log.body;
  // The properties of the log object must mention the action, which ties the entry to the apply of
  // the last row.
  EXPECT_NE(std::string::npos, log.Rows()[0].Part(ZPart::kProperties).find("ApplyObject"));
}

TEST(FlushDiskTest, RecordsWrittenInEarlierLivesAreReplacedNotRepeated) {
  // Each life of the server changes what earlier lives wrote: an edit, a destruction and the
  // same key made again must each leave the one record, as the next life reads it.
  testing::ScratchFolder folder("flush-lives");
  ServerOptions options;
  options.data_dir = folder.path().string();
  // The server is a parameter because each life is a new one; a client is made for each call and
  // bound to the server given.
  auto flush = [](KbServer& server, const std::vector<ObjectRecord>& creates, const std::vector<ObjectRecord>& updates,
                  const std::vector<ObjectRecord>& destroys) {
    return SoapTestClient(server).Call("Flush", {{"State", IdText(kAdminStateId)},
                                                 {"CreateObjects", BufferText(creates)},
                                                 {"UpdateObjects", BufferText(updates)},
                                                 {"DestroyObjects", BufferText(destroys)},
                                                 {"SortObjects", ""}});
  };
  const ObjectRecord one = MakeObject(TestId("uno"), kDc, "Uno", kRootFolderId);
  const ObjectRecord two = MakeObject(TestId("dos"), kDc, "Dos", kRootFolderId);
  ObjectRecord rename;
  rename.mask = ZMASK_ID | ZMASK_NAME;
  rename.id = TestId("uno");
  rename.SetUtf8(ZPart::kName, "Uno cambiado");
  size_t count = 0;
  {
    KbServer server(options);
    // The base for the counts of all later lives: +2 after both creations, +1 after one is
    // destroyed, +4 at the end.
    count = server.Objects().size();
    ASSERT_EQ(200, flush(server, {one, two}, {}, {}).status);
  }
  {
    KbServer server(options);
    ASSERT_EQ(count + 2, server.Objects().size());
    ASSERT_EQ(200, flush(server, {}, {rename}, {two}).status);
  }
  {
    KbServer server(options);
    // "uno" was renamed and "dos" destroyed in the life before. A count of +2 or +3 would mean
    // that an old record was read back beside or instead of its later change.
    EXPECT_EQ(count + 1, server.Objects().size());
    EXPECT_EQ("Uno cambiado", server.Find(TestId("uno"), kAdminStateId)->Utf8(ZPart::kName));
    EXPECT_FALSE(server.Find(TestId("dos"), kAdminStateId));
    // The same identifier as the destroyed object with another name, so the last life can tell the
    // new record from the old one.
    ObjectRecord again = two;
    again.SetUtf8(ZPart::kName, "Dos otra vez");
    ASSERT_EQ(200, flush(server, {again}, {}, {}).status);
    // A failed write keeps nothing of its new records, not even the places it gave them: the
    // records written after it, the refused one among them, each keep a place of their own.
    const ObjectRecord three = MakeObject(TestId("tres"), kDc, "Tres", kRootFolderId);
    server.FailStoreAfterWrites(1);
    EXPECT_EQ(500, flush(server, {three, MakeObject(TestId("cinco"), kDc, "Cinco", kRootFolderId)}, {}, {}).status);
    ASSERT_EQ(200, flush(server, {MakeObject(TestId("cuatro"), kDc, "Cuatro", kRootFolderId)}, {}, {}).status);
    // Sent again after "cuatro" has been written, so the refused record is placed behind one that
    // came later.
    ASSERT_EQ(200, flush(server, {three}, {}, {}).status);
  }
  KbServer server(options);
  // The four are "uno", "dos", "tres" and "cuatro". "cinco" was part of the failed flush and was
  // not sent again.
  EXPECT_EQ(count + 4, server.Objects().size());
  EXPECT_EQ("Uno cambiado", server.Find(TestId("uno"), kAdminStateId)->Utf8(ZPart::kName));
  EXPECT_EQ("Dos otra vez", server.Find(TestId("dos"), kAdminStateId)->Utf8(ZPart::kName));
  EXPECT_TRUE(server.Find(TestId("tres"), kAdminStateId));
  EXPECT_TRUE(server.Find(TestId("cuatro"), kAdminStateId));
  EXPECT_FALSE(server.Find(TestId("cinco"), kAdminStateId));
}

TEST_F(FlushTest, RefusesWhatWouldDamageTheStore) {
  // "doc" lies inside "carpeta", so making it the folder's parent would close a circle cut off
  // from the root.
  ObjectRecord loop = Change(TestId("carpeta"), ZMASK_PARENT);
  loop.parent = TestId("doc");
  ObjectRecord history_change = Change(TestId("historia"), ZMASK_NAME);
  history_change.SetUtf8(ZPart::kName, "Versión 2");
  // A name but no identifier, and the mask has no bit for one either.
  ObjectRecord no_id;
  no_id.mask = ZMASK_NAME;
  no_id.SetUtf8(ZPart::kName, "Sin identificador");
  // A flush that must be refused, the state it is sent in and the exact code expected. Checking
  // the code matters, since a row refused for some other reason would otherwise pass.
  struct Case {
    const char* what;
    std::vector<ObjectRecord> creates, updates;
    ZID state;
    uint32_t code;
  };
  // An object of a history state, seen from a project made inside that state, may not change
  // from there: the project is no history project.
  server_.Seed(MakeObject(TestId("historico"), kDc, "Histórico", TestId("carpeta"), TestId("historia")));
  server_.Seed(
      MakeObject(TestId("dentro"), ZKEY_PRJ, "Proyecto en la versión", kRootFolderId, TestId("historia")));
  ObjectRecord change_in_history = Change(TestId("historico"), ZMASK_NAME, TestId("historia"));
  change_in_history.SetUtf8(ZPart::kName, "Cambiado");
  ObjectRecord emptied = Change(TestId("doc"), ZMASK_NAME);
  emptied.SetUtf8(ZPart::kName, "");
  ObjectRecord blanks = Change(TestId("doc"), ZMASK_NAME);
  blanks.SetUtf8(ZPart::kName, "   ");
  ObjectRecord blank_lines = Change(TestId("doc"), ZMASK_NAME);
  blank_lines.SetUtf8(ZPart::kName, "\t\r\n\u00A0");
  ObjectRecord typographic_blanks = Change(TestId("doc"), ZMASK_NAME);
  // A narrow no-break space, a medium mathematical space and a line separator: a check for ASCII
  // blanks alone would let this name through.
  typographic_blanks.SetUtf8(ZPart::kName, "\u202F\u205F\u2028");
  ObjectRecord renamed_too_long = Change(TestId("doc"), ZMASK_NAME);
  // One character over the limit. The 255 characters accepted further down and the 256 refused
  // here fix the boundary from both sides.
  renamed_too_long.SetUtf8(ZPart::kName, std::string(256, 'Q'));
  ObjectRecord renamed_with_slash = Change(TestId("doc"), ZMASK_NAME);
  renamed_with_slash.SetUtf8(ZPart::kName, "a/b");
  // "Par" is a sibling of "Documento": same parent, class and state.
  server_.Seed(MakeObject(TestId("hermano"), kDc, "Hermano", TestId("carpeta")));
  ObjectRecord onto_sibling = Change(TestId("doc"), ZMASK_NAME);
  onto_sibling.SetUtf8(ZPart::kName, "Hermano");
  // New names and renames are held to the same rules and answer with the same codes. In the row
  // with two objects named "Par" neither is in the store yet, so the check must also see what the
  // same flush has already made.
  const Case cases[] = {
      {"a new name of 256 characters", {MakeObject(TestId("largo"), kDc, std::string(256, 'Q'), TestId("carpeta"))},
       {}, kAdminStateId, 0xC1000002},
      {"a new name of 300 characters", {MakeObject(TestId("largo"), kDc, std::string(300, 'Q'), TestId("carpeta"))},
       {}, kAdminStateId, 0xC1000002},
      {"a new name with a slash", {MakeObject(TestId("barra"), kDc, "a/b", TestId("carpeta"))}, {}, kAdminStateId,
       0xC1000001},
      {"a new name with a question mark", {MakeObject(TestId("pregunta"), kDc, "x?y", TestId("carpeta"))}, {},
       kAdminStateId, 0xC1000001},
      {"a new name of blanks", {MakeObject(TestId("blancos"), kDc, "   ", TestId("carpeta"))}, {}, kAdminStateId,
       0xC1000001},
      {"a new name of typographic blanks",
       {MakeObject(TestId("blancos"), kDc, "\u202F\u205F\u2028", TestId("carpeta"))}, {}, kAdminStateId,
       0xC1000001},
      {"a rename to 256 characters", {}, {renamed_too_long}, kAdminStateId, 0xC1000002},
      {"a rename with a slash", {}, {renamed_with_slash}, kAdminStateId, 0xC1000001},
      {"a rename to typographic blanks", {}, {typographic_blanks}, kAdminStateId, 0xC1000001},
      {"a rename onto a sibling's name", {}, {onto_sibling}, kAdminStateId, 0xC1000016},
      {"a parent that is its own child", {}, {loop}, kAdminStateId, 0xC100001A},
      {"a record without identifier", {no_id}, {}, kAdminStateId, 0x80070057},
      {"a flush in a history state", {}, {}, TestId("historia"), 0xC100004A},
      {"an object of a history state", {}, {change_in_history}, TestId("dentro"), 0xC100004C},
      {"a second object of a name, parent and class",
       {MakeObject(TestId("otro.doc"), kDc, "Documento", TestId("carpeta"))}, {}, kAdminStateId, 0xC1000016},
      {"two objects of one name in one flush",
       {MakeObject(TestId("par.1"), kDc, "Par", TestId("carpeta")),
        MakeObject(TestId("par.2"), kDc, "Par", TestId("carpeta"))},
       {}, kAdminStateId, 0xC1000016},
      {"a name emptied", {}, {emptied}, kAdminStateId, 0xC1000001},
      {"a name of blanks only", {}, {blanks}, kAdminStateId, 0xC1000001},
      {"a name of tabs, line breaks and a no-break space", {}, {blank_lines}, kAdminStateId, 0xC1000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ObjectRecord> before = server_.Objects();
    Answer answer = Flush(c.creates, c.updates, {}, {}, c.state);
    EXPECT_EQ(500, answer.status);
    EXPECT_EQ(c.code, answer.FaultCode());
    // The rows share one server, so each relies on the refusals before it having added nothing.
    EXPECT_EQ(before.size(), server_.Objects().size());
  }
  // The name is taken only by a live object of the same parent and class in the same state; a
  // relation needs none, and a new object may be made without one, to be named later.
  ObjectRecord relation = MakeObject(TestId("relacion"), IdFromText(".rreference"), "", TestId("carpeta"));
  relation.child = TestId("doc");
  relation.mask |= ZMASK_CHILD;
  // Most of these differ in a single respect from the "Documento" in "carpeta": the class, the
  // parent or the state. The others are a relation and an object without a name, and a name of
  // exactly 255 characters.
  const ObjectRecord kTaken[] = {
      MakeObject(TestId("otra.clase"), ZKEY_FLD, "Documento", TestId("carpeta")),
      MakeObject(TestId("otro.padre"), kDc, "Documento", kRootFolderId),
      MakeObject(TestId("otro.estado"), kDc, "Documento", TestId("carpeta"), TestId("proyecto")),
      relation,
      MakeObject(TestId("sin.nombre"), kDc, "", TestId("carpeta")),
      MakeObject(TestId("largo.justo"), kDc, std::string(255, 'Q'), TestId("carpeta")),
  };
  for (const ObjectRecord& record : kTaken) {
    // Sent in the record's own state, which for one of them is the project.
    Answer answer = Flush({record}, {}, {}, {}, record.state);
    EXPECT_EQ(200, answer.status) << answer.body;
  }
  // A rename onto a name no sibling has, or onto the object's own name, is taken; so is one
  // onto the name of an object of another class or parent.
  for (const char* name : {"Documento", "Renombrado", "Hermano 2", "Par"}) {
    // The renames build on one another, all on the same object. The first keeps its own name, also
    // borne by the folder made above. "Par" is free because the flush that tried to make two
    // objects of that name was refused whole.
    ObjectRecord rename = Change(TestId("doc"), ZMASK_NAME);
    rename.SetUtf8(ZPart::kName, name);
    Answer answer = Flush({}, {rename}, {}, {}, kAdminStateId);
    EXPECT_EQ(200, answer.status) << name << answer.body;
  }
  // A creation sent again is the same object, not a second one.
  Answer again = Flush({kTaken[1]}, {}, {}, {}, kAdminStateId);
  // Found by its identifier, the object is not held to clash with its own name.
  EXPECT_EQ(200, again.status) << again.body;

  // A damaged record is refused before anything is looked at.
  std::vector<uint8_t> bytes =
      BuildRecordBuffer(std::vector<ObjectRecord>{MakeObject(TestId("x"), kDc, "X", kRootFolderId)});
  // Flipping a bit is sure to change the byte, whatever it held. The record then no longer agrees
  // with its seal.
  bytes[4 + 176] ^= 2;  // the name length, without resealing
  std::string text;
  // Encoded after the damage, so the text is sound Base64 and the refusal concerns the record
  // inside it.
  ASSERT_EQ(S_OK, Base64Encode(bytes, Base64Lines::kOneLine, &text));
  // Calls the client directly, because the Flush helper builds its buffers from records and would
  // send undamaged ones.
  Answer damaged = client_.Call("Flush", {{"State", IdText(kAdminStateId)},
                                          {"CreateObjects", text},
                                          {"UpdateObjects", ""},
                                          {"DestroyObjects", ""},
                                          {"SortObjects", ""}});
  EXPECT_EQ(500, damaged.status);
  EXPECT_EQ(0xC040004Cu, damaged.FaultCode());
  // The fault is put down to the request and not to the server, although the HTTP status is 500,
  // as SOAP 1.1 has it for any fault.
  EXPECT_EQ("soap:Client", damaged.FaultPart("faultcode"));
}

}  // namespace
}  // namespace zelvo::kbserver
