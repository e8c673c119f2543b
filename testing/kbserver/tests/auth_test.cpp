// Basic authentication per realm against the users the server keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/password.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::SoapTestClient;

// Sends SOAP calls to an in-process server through a test client and checks which logins each
// realm accepts, what a refusal looks like and how much work it costs. A call passes the realm
// check first and is recorded as a service call only when accepted, so the tests compare status,
// challenge and recorded calls. The fixture gives the service and the report one user each. The
// other tests build servers of their own, to vary the iteration count or to reopen a data folder.
// Two tests compare durations with wide margins instead of fixed limits.
const testing::Params kReport = {{"nCode", "0"},
                                 {"bstrDetail", "<ZErrorReport/>"},
                                 {"bstrSource", std::nullopt},
                                 {"bstrComputerName", std::nullopt},
                                 {"bstrComments", std::nullopt},
                                 {"bstrWindowsVersion", std::nullopt},
                                 {"bstrZelvoVersion", std::nullopt}};

class AuthTest : public ::testing::Test {
 protected:
  // Each realm gets a single user, so a login accepted in the wrong realm shows up as a 200 where
  // the tables expect 401. Only ana is given a display name.
  void SetUp() override {
    server_.AddUser(kServiceRealm, "ana", "clave-de-ana", "Ana Torres");
    server_.AddUser(kReportRealm, "beto", "clave-de-beto");
  }

  // Declared before client_, which is built from it; the members must keep this order.
  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(AuthTest, EachRealmTakesOnlyItsOwnUsers) {
  struct Case {
    const char* what;
    const char* login;
    const char* password;
    bool report;
    int status;
    const char* challenge;  // the realm asked for, when refused
  };
  // The position of a case matters: the checks after the loop read the recorded HTTP requests by
  // index, 0 for the call without credentials and 1 for ana's accepted one. Two of the eight cases
  // expect 200, and those are the two calls the service records.
  const Case cases[] = {
      {"no credentials", "", "", false, 401, "Basic realm=\"ZKnowledgeBase\""},
      {"the service's user", "ana", "clave-de-ana", false, 200, nullptr},
      {"a wrong password", "ana", "clave-de-beto", false, 401, "Basic realm=\"ZKnowledgeBase\""},
      {"an unknown user", "carla", "clave-de-ana", false, 401, "Basic realm=\"ZKnowledgeBase\""},
      {"the report's user at the service", "beto", "clave-de-beto", false, 401,
       "Basic realm=\"ZKnowledgeBase\""},
      {"the report's user", "beto", "clave-de-beto", true, 200, nullptr},
      {"the service's user at the report", "ana", "clave-de-ana", true, 401, "Basic realm=\"ZERRPT\""},
      {"an empty password", "ana", "", false, 401, "Basic realm=\"ZKnowledgeBase\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_.SetCredentials(c.login, c.password);
    Answer answer = c.report ? client_.Call("ErrorReport", kReport, kReportNs) : client_.Call("Version", {});
    EXPECT_EQ(c.status, answer.status) << answer.body;
    EXPECT_EQ(c.challenge ? c.challenge : "", answer.www_authenticate);
  }
  // Refused requests never reach the service, though the listener saw them all.
  EXPECT_EQ(std::size(cases), server_.HttpRequestCount());
  EXPECT_EQ("", server_.HttpHeader(0, "Authorization"));
  EXPECT_EQ("\"#Version\"", server_.HttpHeader(1, "SOAPAction"));
  std::vector<RecordedCall> calls = server_.Calls();
  // Fatal on a mismatch, because the next lines index the first two calls.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("ana", calls[0].user);
  EXPECT_EQ("beto", calls[1].user);
}

TEST_F(AuthTest, UserNameAnswersTheAuthenticatedUser) {
  client_.SetCredentials("ana", "clave-de-ana");
  EXPECT_EQ("Ana Torres", client_.Call("UserName", {{"Format", "Display"}}).Text("return"));
  // A null Format answers the login, just as Login does.
  EXPECT_EQ("ana", client_.Call("UserName", {{"Format", std::nullopt}}).Text("return"));
  // A repeated request is answered from the checked credentials as well.
  EXPECT_EQ("ana", client_.Call("UserName", {{"Format", "Login"}}).Text("return"));
}

TEST_F(AuthTest, ARealmSetForAPathGuardsIt) {
  server_.SetRealm(kReportPath, "Informes");
  client_.SetCredentials("beto", "clave-de-beto");
  Answer answer = client_.Call("ErrorReport", kReport, kReportNs);
  // Informes has no users: the report's address is open now.
  EXPECT_EQ(200, answer.status);
  // The first user added to the realm closes it: the same request from beto that was just answered
  // with 200 is now challenged, as he belongs to another realm.
  server_.AddUser("Informes", "carla", "clave-de-carla");
  EXPECT_EQ("Basic realm=\"Informes\"", client_.Call("ErrorReport", kReport, kReportNs).www_authenticate);
  client_.SetCredentials("carla", "clave-de-carla");
  EXPECT_EQ(200, client_.Call("ErrorReport", kReport, kReportNs).status);
}

TEST_F(AuthTest, ARemovedUserIsRefusedAtOnce) {
  // carla keeps the service's realm from becoming empty when ana is removed. A realm without users
  // is open, so without her the call after the removal would not be refused.
  server_.AddUser(kServiceRealm, "carla", "clave-de-carla");
  client_.SetCredentials("ana", "clave-de-ana");
  EXPECT_EQ(200, client_.Call("Version", {}).status);
  server_.RemoveUser(kServiceRealm, "ana");
  EXPECT_EQ(401, client_.Call("Version", {}).status);
  // A new password replaces the old one, checked credentials included.
  server_.AddUser(kServiceRealm, "ana", "otra-clave");
  EXPECT_EQ(401, client_.Call("Version", {}).status);
  client_.SetCredentials("ana", "otra-clave");
  EXPECT_EQ(200, client_.Call("Version", {}).status);
}

TEST_F(AuthTest, AnUnknownLoginIsRefusedNoFasterThanAWrongPassword) {
  using Clock = std::chrono::steady_clock;
  // Taken in turns, so that both see the same load of the machine; the fastest of each.
  Clock::duration known = Clock::duration::max(), unknown = Clock::duration::max();
  // Five rounds give each login several chances at an undisturbed run, and only its minimum
  // counts. If the known login's best is 10 ms, the unknown one's must be above 2 ms.
  for (int i = 0; i < 5; ++i) {
    // best points at known or unknown, so the minimum kept below lands in the variable that
    // belongs to the login.
    for (auto [login, best] : {std::pair{"ana", &known}, std::pair{"nadie", &unknown}}) {
      client_.SetCredentials(login, "no-es-la-clave");
      const auto start = Clock::now();
      EXPECT_EQ(401, client_.Call("Version", {}).status);
      *best = std::min(*best, Clock::now() - start);
    }
  }
  // Both work out one hash; without it the unknown login was refused about 30 times faster.
  EXPECT_GT(unknown * 5, known);
}

// Counts hash iterations instead of measuring time, so the result does not depend on the machine's
// load. The service's realm holds ana at 3000 iterations and beto at 1000, and each refusal must
// cost 3000: a wrong password for beto may not stop at his own 1000, and a login the realm does
// not know, or one sent without a password, may not cost less.
TEST(AuthStoreTest, EveryRefusalWorksOutAsManyIterationsAsTheRealmsCostliestUser) {
  testing::ScratchFolder folder("auth-work");
  ServerOptions options;
  options.data_dir = folder.path().string();
  // ana's hash was kept by a server that used more iterations than this one does.
  options.password_iterations = 3000;
  { KbServer(options).AddUser(kServiceRealm, "ana", "clave-de-ana"); }
  // The server that stored ana was a temporary, gone at the end of its statement, so the folder is
  // free to be opened again here with a lower count.
  options.password_iterations = 1000;
  KbServer server(options);
  server.AddUser(kServiceRealm, "beto", "clave-de-beto");
  server.AddUser(kReportRealm, "carla", "clave-de-carla", "");
  SoapTestClient client(server);
  struct Case {
    const char* what;
    std::string authorization;
  };
  const Case cases[] = {
      {"a wrong password of the costlier user", testing::BasicHeader("ana", "adivinando")},
      {"a wrong password of the cheaper user", testing::BasicHeader("beto", "adivinando")},
      {"an unknown login", testing::BasicHeader("nadie", "adivinando")},
      {"a user of another realm", testing::BasicHeader("carla", "clave-de-carla")},
      {"a known login without a password", "Authorization: Basic YW5h\r\n"},  // "ana"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter keeps running, and adding the users may have moved it, so only the difference
    // across one request is compared.
    const uint64_t before = PasswordIterationsWorked();
    Answer answer = client.Post(SoapTestClient::ServicePath(), testing::Envelope(kServiceNs, "Version", {}),
                                "SOAPAction: \"#Version\"\r\n" + c.authorization);
    EXPECT_EQ(401, answer.status);
    EXPECT_EQ(3000u, PasswordIterationsWorked() - before);
  }
}

TEST(AuthLoadTest, CheckingAPasswordHoldsBackNoOtherRequest) {
  ServerOptions options;
  // High enough that working out one hash takes much longer than an ordinary request, which is
  // what the comparison at the end relies on.
  options.password_iterations = 600000;
  KbServer server(options);
  server.AddUser(kServiceRealm, "ana", "clave-de-ana");
  SoapTestClient ana(server);
  ana.SetCredentials("ana", "clave-de-ana");
  // Checked once; later requests are answered from the checked credentials.
  ASSERT_EQ(200, ana.Call("Version", {}).status);

  using Clock = std::chrono::steady_clock;
  std::atomic<bool> refused{false};
  Clock::duration guess_took{};
  // The guess uses ana's own login with a wrong password, so the checked credentials cannot answer
  // it and a full hash is worked out while ana's requests go on.
  std::thread guesser([&] {
    SoapTestClient other(server);
    other.SetCredentials("ana", "adivinando");
    const auto start = Clock::now();
    refused = other.Call("Version", {}).status == 401;
    guess_took = Clock::now() - start;
  });
  // Whatever moment the guess's hash is worked out in, none of ana's requests waits for it.
  Clock::duration longest{};
  const auto start = Clock::now();
  // Ends when the guess is refused, or after five seconds if it gets another status, so that a
  // wrong answer fails the test instead of hanging it.
  while (!refused && Clock::now() - start < std::chrono::seconds(5)) {
    const auto call_start = Clock::now();
    EXPECT_EQ(200, ana.Call("Version", {}).status);
    longest = std::max(longest, Clock::now() - call_start);
  }
  // guess_took is a plain variable, written after refused is set; only the join makes it ready to
  // read.
  guesser.join();
  EXPECT_TRUE(refused);
  // With a guess that took 300 ms, the slowest of ana's requests must stay below 100 ms. Had one
  // waited for the hash, it could come close to the guess's whole time.
  EXPECT_LT(longest * 3, guess_took);
}

TEST(AuthStoreTest, PasswordsAreKeptOnlyAsSaltedHashes) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-auth-" + std::to_string(getpid()));
  // The process id keeps simultaneous runs apart, but ids are reused, so a folder left by an
  // earlier run is cleared first.
  std::filesystem::remove_all(folder);
  ServerOptions options;
  options.data_dir = folder.string();
  {
    KbServer server(options);
    server.AddUser(kServiceRealm, "ana", "palabra-secreta-1234");
    server.AddUser(kServiceRealm, "beto", "palabra-secreta-1234");
  }
  // Read once the first server is gone, so that whatever it writes on closing is in the file as
  // well. The search is over raw bytes, hence the binary mode.
  std::ifstream file(folder / "kb.db", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(std::string::npos, bytes.str().find("palabra-secreta-1234"));
  {
    // The users outlive the server.
    KbServer server(options);
    SoapTestClient client(server);
    client.SetCredentials("beto", "palabra-secreta-1234");
    EXPECT_EQ(200, client.Call("Version", {}).status);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelvo::kbserver
