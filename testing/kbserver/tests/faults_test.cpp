// Faults injected for client tests: what reaches the wire, which requests they hit, and
// whether the action still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

class FaultsTest : public ::testing::Test {
 protected:
  // The id is derived from the name, which lets Kept look the folder up again by name alone. Flush
  // is used because it stores something, so a test can see whether the action ran.
  Answer CreateFolder(const char* name) {
    return client_.Call(
        "Flush", {{"State", IdText(kAdminStateId)},
                  {"CreateObjects", BufferText({MakeObject(TestId(name), ZKEY_FLD, name, kRootFolderId)})},
                  {"UpdateObjects", ""},
                  {"DestroyObjects", ""},
                  {"SortObjects", ""}});
  }
  // Asks the server object directly and sends no request, so a look uses up no fault and adds no
  // recorded call.
  bool Kept(const char* name) { return server_.Find(TestId(name), kAdminStateId).has_value(); }

  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(FaultsTest, EachKindReachesTheWireAsAsked) {
  struct Case {
    const char* what;
    Fault fault;
    bool transport_ok;  // the client reads a whole answer
    int status;         // as the client keeps it: -1 when no whole answer came
    bool parses;
    bool action_runs;
  };
  Fault status = Fault::Of(FaultKind::kHttpStatus);
  status.status = 503;
  status.body = "fuera de servicio";
  const Case cases[] = {
      {"a SOAP fault", Fault::Soap(0xC1000042, "No hay lugar"), true, 500, true, false},
      {"bad XML", Fault::Of(FaultKind::kBadXml), true, 200, false, false},
      {"a cut body", Fault::Of(FaultKind::kCutBody), false, -1, false, true},
      {"a closed connection", Fault::Of(FaultKind::kCloseConnection), false, -1, false, false},
      {"an HTTP status", status, true, 503, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name for each case, so that Kept cannot find a folder that an earlier case stored.
    const std::string name = "carpeta" + std::to_string(n++);
    server_.InjectFault(c.fault);
    Answer answer = CreateFolder(name.c_str());
    EXPECT_EQ(c.transport_ok, SUCCEEDED(answer.hr));
    EXPECT_EQ(c.status, answer.status);
    std::unique_ptr<XmlElement> root;
    std::string error;
    // An empty body counts as one that does not parse, and the parser is not called for it.
    EXPECT_EQ(c.parses, !answer.body.empty() && ParseXmlBytes(answer.body, &root, &error));
    // The cut body is the one case where the folder is stored although the client gets no whole
    // answer: the action runs first and its answer is then broken off.
    EXPECT_EQ(c.action_runs, Kept(name.c_str()));
    // The fault was used up: the next request is served.
    EXPECT_EQ(200, client_.Call("Version", {}).status);
  }
}

// A client that keeps its connection makes one for every run of answers, faults answered
// in full among them; a fault that leaves no whole answer ends it.
TEST_F(FaultsTest, WholeAnswersKeepTheConnectionAndBrokenOnesEndIt) {
  struct Case {
    const char* what;
    std::optional<Fault> fault;
    // A running total since the server started, not a count for the case, so the order of the
    // cases matters: it stays at 1 until the cut body makes it 2 and the closed connection 3.
    size_t connections_after;
  };
  Fault status = Fault::Of(FaultKind::kHttpStatus);
  status.status = 503;
  const Case cases[] = {
      {"a whole answer", std::nullopt, 1},
      {"a SOAP fault", Fault::Soap(0xC1000042, "No hay lugar"), 1},
      {"bad XML", Fault::Of(FaultKind::kBadXml), 1},
      {"an HTTP status", status, 1},
      {"a cut body", Fault::Of(FaultKind::kCutBody), 2},
      {"a closed connection", Fault::Of(FaultKind::kCloseConnection), 3},
  };
  // Opens the first connection, which the whole answers that follow go on using.
  ASSERT_EQ(200, client_.Call("Version", {}).status);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fault) server_.InjectFault(*c.fault);
    CreateFolder(("carpeta" + std::to_string(n++)).c_str());
    // After a broken answer this is the request that opens the new connection, so the count is
    // read after it.
    EXPECT_EQ(200, client_.Call("Version", {}).status);
    EXPECT_EQ(c.connections_after, server_.HttpConnectionCount());
  }
}

TEST_F(FaultsTest, ASlowAnswerComesAfterItsDelay) {
  Fault slow = Fault::Of(FaultKind::kSlow, "Version");
  slow.delay = std::chrono::milliseconds(300);
  server_.InjectFault(slow);
  auto start = std::chrono::steady_clock::now();
  Answer answer = client_.Call("Version", {});
  // Only the lower bound is checked, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(std::to_string(kDefaultVersion), answer.Text("return"));
}

TEST_F(FaultsTest, AFaultHitsOnlyItsActionAsOftenAsAsked) {
  Fault fault = Fault::Soap(0x80004005, "falla", "UserName");
  fault.times = 2;
  server_.InjectFault(fault);
  // A request for another action passes and does not use up either of the two times.
  EXPECT_EQ(200, client_.Call("Version", {}).status);
  EXPECT_EQ(500, client_.Call("UserName", {{"Format", std::nullopt}}).status);
  EXPECT_EQ(500, client_.Call("UserName", {{"Format", std::nullopt}}).status);
  EXPECT_EQ(200, client_.Call("UserName", {{"Format", std::nullopt}}).status);

  // With -1 the fault does not run out. It lasts until ClearFaults takes it away.
  fault.times = -1;
  server_.InjectFault(fault);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(500, client_.Call("UserName", {{"Format", std::nullopt}}).status);
  server_.ClearFaults();
  EXPECT_EQ(200, client_.Call("UserName", {{"Format", std::nullopt}}).status);

  // The recorded calls show what was answered.
  std::vector<RecordedCall> calls = server_.Calls();
  // Calls are kept in the order they came: index 0 is the Version call that was served, with fault
  // code 0, and index 1 the first failed UserName.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(500, calls[1].status);
  EXPECT_EQ(0x80004005u, calls[1].fault_code);
  EXPECT_EQ(0u, calls[0].fault_code);
}

TEST_F(FaultsTest, AFaultForARecordHitsOnlyTheFlushesThatCarryIt) {
  Fault fault = Fault::Soap(0xC1000042, "No hay lugar", "Flush");
  // The condition is tried on the records a flush carries, here by name, and comes on top of the
  // action given above.
  fault.on_record = [](const ObjectRecord& record) { return record.Utf8(ZPart::kName) == "rechazada"; };
  server_.InjectFault(fault);
  // Other flushes and other actions pass; the fault waits for its record.
  EXPECT_EQ(200, CreateFolder("aceptada").status);
  EXPECT_EQ(200, client_.Call("Version", {}).status);
  EXPECT_EQ(500, CreateFolder("rechazada").status);
  // A SOAP fault is answered in place of the action, so nothing was stored, and the same folder
  // can be sent again below.
  EXPECT_FALSE(Kept("rechazada"));
  // Used up like any other fault.
  EXPECT_EQ(200, CreateFolder("rechazada").status);
  EXPECT_TRUE(Kept("aceptada"));
  EXPECT_TRUE(Kept("rechazada"));
}

}  // namespace
}  // namespace zelvo::kbserver
