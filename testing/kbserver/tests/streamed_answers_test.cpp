// Reads of objects are answered as they are written (chunked), with the very bytes the
// answer built whole would carry.
#include <gtest/gtest.h>

#include <string>

#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using namespace std::chrono_literals;

// Writes the full HTTP request as text, because the test needs the raw head and body of the
// answer, which load::Connection gives back.
std::string ReadRequest(const std::string& zql) {
  return load::PostRequest(testing::SoapTestClient::ServicePath(),
                           testing::Envelope(kServiceNs, "ReadObjects",
                                             {{"State", IdText(kAdminStateId)}, {"ZQL", zql}, {"Parameters", ""}}),
                           "SOAPAction: \"#ReadObjects\"\r\n");
}

// Sends each request twice on one connection, first streamed and then built whole, and compares
// the two bodies. The cases run from every object to none, so answers of many chunks and of hardly
// any content are both covered.
TEST(StreamedAnswersTest, ReadObjectsIsStreamedWithTheBytesOfTheWholeAnswer) {
  ServerOptions options;
  options.seed_sample = true;
  options.synthetic_objects = 3000;  // answers of several chunks
  KbServer server(options);
  struct Case {
    const char* what;
    std::string zql;
  };
  const Case cases[] = {
      {"every object", ""},
      {"no object", "<ZQL><Where><Item op=\"=\"><Value>Name</Value><Value>No existe</Value></Item></Where></ZQL>"},
      {"one object and what it links to",
       "<ZQL><Where><Item op=\"=\"><Value>Id</Value><Value>" + IdText(IdFromName("synthetic:1:2500")) +
           "</Value></Item></Where></ZQL>"},
      {"some fields", "<ZQL><Select fields=\"Id, Name\"/></ZQL>"},
  };
  // All eight requests share this connection, so the end of every chunked answer has to be found
  // exactly, or the next read would begin in the middle of one.
  load::Connection connection(server.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string request = ReadRequest(c.zql);
    load::Answer streamed, whole;
    ASSERT_TRUE(connection.Send(request));
    ASSERT_TRUE(connection.Read(&streamed, 10s));
    EXPECT_EQ(200, streamed.status) << streamed.body.substr(0, 400);
    EXPECT_NE(std::string::npos, streamed.head.find("Transfer-Encoding: chunked")) << streamed.head;
    // An injected delay (of nothing) takes the path that builds the answer whole.
    server.InjectFault(Fault::Of(FaultKind::kSlow, "ReadObjects"));
    // The fault is expected to serve this one request: the next case's first read must be chunked
    // again.
    ASSERT_TRUE(connection.Send(request));
    ASSERT_TRUE(connection.Read(&whole, 10s));
    EXPECT_EQ(std::string::npos, whole.head.find("Transfer-Encoding")) << whole.head;
    // The sizes are compared first because a mismatch prints two short numbers. The bodies are
    // compared with EXPECT_TRUE, which keeps texts of thousands of records out of the failure
    // message.
    EXPECT_EQ(whole.body.size(), streamed.body.size());
    EXPECT_TRUE(whole.body == streamed.body);
  }
}

}  // namespace
}  // namespace zelvo::kbserver
