// What the server does with clients that misbehave: bodies beyond the limit (chunked or
// not, with or without credentials), slow clients, bytes that are no text, and what it keeps
// of each request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using load::Connection;
using namespace std::chrono_literals;
using testing::Answer;
using testing::BasicHeader;
using testing::Envelope;
using testing::SoapTestClient;

const std::string kTarget = SoapTestClient::ServicePath();

std::string ChunkedHead(const std::string& credentials = "") {
  return "POST " + kTarget +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n" +
         credentials + "\r\n";
}

// Sends a chunked body of up to total bytes on another thread until the server stops taking
// it; gives how much it took.
class BodyPump {
 public:
  BodyPump(Connection* connection, size_t total) {
    thread_ = std::thread([this, connection, total] {
      const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
      while (sent_ < total && connection->Send(chunk)) sent_ += 0x10000;
    });
  }
  ~BodyPump() { Join(); }
  size_t Join() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

TEST(LoadFaultsTest, ALargeBodyIsRefusedBeforeItIsRead) {
  ServerOptions options;
  options.max_body_bytes = 1u << 20;
  KbServer server(options);
  server.AddUser(kServiceRealm, "ana", "clave-de-ana");
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"chunked without credentials", ChunkedHead(), 401},
      {"chunked with wrong credentials", ChunkedHead(BasicHeader("ana", "otra")), 401},
      {"chunked past the limit", ChunkedHead(BasicHeader("ana", "clave-de-ana")), 413},
      {"announced past the limit",
       "POST " + kTarget + " HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n" +
           BasicHeader("ana", "clave-de-ana") + "\r\n",
       413},
  };
  constexpr size_t kOffered = 256u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection(server.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(c.head));
    BodyPump pump(&connection, kOffered);
    load::Answer answer;
    ASSERT_TRUE(connection.Read(&answer, 5s));
    EXPECT_EQ(c.status, answer.status) << answer.head;
    // The server closes instead of reading the rest.
    EXPECT_LT(pump.Join(), kOffered / 4);
  }
  // The one that was let through was read no further than the limit, and ran nothing.
  EXPECT_TRUE(server.Calls().empty());
}

TEST(LoadFaultsTest, SlowClientsDoNotHoldBackTheOthersAndAreCutAtTheirDeadline) {
  ServerOptions options;
  options.request_deadline = 800ms;
  KbServer server(options);
  // More slow clients than a pool of threads would have: one sends a byte now and then, the
  // others a part of their head and then nothing.
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Connection>(server.port()));
    ASSERT_TRUE(slow.back()->Send("POST " + kTarget + " HTTP/1.1\r\nHost: 127.0"));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling && slow[0]->Send("x")) std::this_thread::sleep_for(20ms);
  });
  SoapTestClient client(server);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(200, client.Call("Version", {}).status);
  // Answered before any slow client was cut off, not after.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
  for (auto& connection : slow) {
    load::Answer answer;
    ASSERT_TRUE(connection->Read(&answer, 3s));
    EXPECT_EQ(408, answer.status);
    EXPECT_TRUE(connection->ClosedWithin(3s));
  }
  trickling = false;
  trickle.join();
  EXPECT_EQ(200, client.Call("Version", {}).status);
}

TEST(LoadFaultsTest, AKeptConnectionAnswersWithoutWaitingOnAcknowledgements) {
  // Head and body sent apart would wait about 40 ms each for the client's delayed
  // acknowledgement.
  KbServer server;
  Connection connection(server.port());
  const std::string request = load::PostRequest(kTarget, Envelope(kServiceNs, "Version", {}));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    load::Answer answer;
    ASSERT_TRUE(connection.Send(request));
    ASSERT_TRUE(connection.Read(&answer, 2s));
    ASSERT_EQ(200, answer.status);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_EQ(40u, server.Calls().size());
}

TEST(LoadFaultsTest, ABodyThatIsNoTextIsRefused) {
  KbServer server;
  SoapTestClient client(server);
  struct Case {
    const char* what;
    std::string name;
    int status;
  };
  const Case cases[] = {
      {"UTF-8", "Caf\xC3\xA9", 200},
      {"a Windows-1252 letter", "Caf\xE9", 500},
      {"a cut sequence", "Caf\xC3", 500},
      {"an encoded surrogate", "\xED\xA0\x80", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = Envelope(kServiceNs, "UserName", {{"Format", std::nullopt}});
    body.insert(body.find("</snp:UserName>"), "<Extra>" + c.name + "</Extra>");
    Answer answer = client.Post(kTarget, body);
    EXPECT_EQ(c.status, answer.status);
    if (c.status == 500) {
      EXPECT_EQ("soap:Client", answer.FaultPart("faultcode"));
      EXPECT_EQ(0x80070057u, answer.FaultCode());
    }
  }
}

TEST(LoadFaultsTest, TheStoreFileIsTheUsersOnly) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-mode-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const mode_t saved = umask(022);
  {
    ServerOptions options;
    options.data_dir = folder.string();
    KbServer server(options);
    server.AddUser(kServiceRealm, "ana", "clave");
  }
  umask(saved);
  struct stat st {};
  ASSERT_EQ(0, stat((folder / "kb.db").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  std::filesystem::remove_all(folder);
}

TEST(LoadFaultsTest, WithoutRecordingNothingOfTheRequestsIsKept) {
  ServerOptions options;
  options.record_calls = false;
  KbServer server(options);
  SoapTestClient client(server);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(200, client.Call("Version", {}).status);
  EXPECT_TRUE(server.Calls().empty());
  EXPECT_EQ("", server.HttpHeader(0, "SOAPAction"));
  EXPECT_EQ(3u, server.HttpRequestCount());
}

}  // namespace
}  // namespace zelvo::kbserver
