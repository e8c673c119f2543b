// The program zkbserver: first start seeds the sample, the data outlives the process, users
// added from the command line guard the service.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

// One run of the program, stopped with SIGTERM when it goes out of scope.
class Program {
 public:
  // Forks and runs the program with its stdout going into a pipe that FirstLine reads. If the pipe
  // or the fork fails, pid_ is not positive, so Stop and Wait return -1 without waiting for
  // anything.
  Program(const std::vector<std::string>& args, const char* password = nullptr) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Once stdout is a copy of the write end, both original descriptors are closed. Stdout is
      // then the child's one writer, so the reader sees end of file as soon as the program ends.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // Set after the fork, so the password reaches this one run and the environment of the test
      // process stays as it was.
      if (password) setenv("ZKBSERVER_PASSWORD", password, 1);
      std::vector<char*> argv{const_cast<char*>(ZKBSERVER_PROGRAM)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(ZKBSERVER_PROGRAM, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and the buffered output
      // copied from the test process, and 127 then shows up as the result of Wait.
      _exit(127);
    }
    // While the parent held a write end of its own, read would never report end of file, and
    // FirstLine would sit out its timeout on a program that had already ended.
    close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    Stop();
    if (out_ >= 0) close(out_);
  }

  /// The first line the program writes ("" when none comes within a minute: a first start
  /// seeds the sample, which a loaded machine may take long over).
  std::string FirstLine() {
    // Reads one byte at a time, so nothing after the newline is taken from the pipe. A timeout
    // drops a partial line and gives "", while end of file gives back whatever had arrived. Each
    // call takes the next line, so only the first call sees the first line.
    std::string line;
    while (line.empty() || line.back() != '\n') {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 60000) <= 0) return {};
      char c;
      if (read(out_, &c, 1) != 1) return line;
      line += c;
    }
    return line;
  }
  /// The base address from the first line ("zkbserver: http://127.0.0.1:N/ ...").
  std::string BaseUrl() {
    std::string line = FirstLine();
    size_t start = line.find("http://");
    size_t end = line.find(' ', start);
    return start == std::string::npos ? std::string() : line.substr(start, end - start);
  }
  /// Stops the program (SIGTERM) and gives its exit status; -1 when it did not end normally.
  int Stop() {
    // A run that was already waited for returns its remembered status, which lets the destructor
    // follow an explicit Stop or Wait. The check also keeps -1 away from kill, which would signal
    // every process it may reach.
    if (pid_ <= 0) return exit_;
    kill(pid_, SIGTERM);
    return Wait();
  }
  // Blocks without a time limit until the program ends by itself, so it suits runs that finish
  // alone, such as adding a user or refusing their arguments. A serving program needs Stop.
  int Wait() {
    if (pid_ <= 0) return exit_;
    int status = 0;
    waitpid(pid_, &status, 0);
    // After waitpid the system may give the number to another process, so it is forgotten before a
    // later Stop could signal it.
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int exit_ = -1;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's data, and the
    // removal clears what an earlier process with the same id may have left.
    folder_ = std::filesystem::temp_directory_path() / ("kbserver-program-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // With port 0 the number is not known beforehand, so tests take the real address from BaseUrl.
  std::vector<std::string> Args(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--data", folder_.string(), "--port", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Gives -1 for a refused call, so a failure cannot pass for an empty base.
  static int Count(const SoapTestClient& client) {
    Answer answer =
        client.Call("CountObjects",
                    {{"State", IdText(kAdminStateId)}, {"ZQL", std::nullopt}, {"Parameters", std::nullopt}});
    return answer.status == 200 ? atoi(answer.Text("return").c_str()) : -1;
  }

  std::filesystem::path folder_;
};

TEST_F(ProgramTest, FirstStartSeedsTheSampleAndTheDataOutlivesTheProcess) {
  int count = 0;
  {
    Program program(Args());
    SoapTestClient client(program.BaseUrl());
    Answer found =
        client.Call("FindObjectFullName", {{"State", IdText(kAdminStateId)},
                                           {"Parent", std::nullopt},
                                           {"Path", "Andina Servicios S.A./Estructura/Dirección General"},
                                           {"Properties", std::nullopt}});
    ASSERT_EQ(200, found.status) << found.body;
    EXPECT_EQ(3u, found.Rows().size());
    // Counted before the flush adds one folder, so the second process has to find count + 1.
    count = Count(client);
    EXPECT_GT(count, 80);
    Answer flush = client.Call(
        "Flush",
        {{"State", IdText(kAdminStateId)},
         {"CreateObjects", BufferText({MakeObject(TestId("nueva"), ZKEY_FLD, "Nueva", kRootFolderId)})},
         {"UpdateObjects", ""},
         {"DestroyObjects", ""},
         {"SortObjects", ""}});
    EXPECT_EQ(200, flush.status);
    // Stopped here and not left to the destructor, so that the status is checked: a program that
    // died from the signal would give -1, not 0.
    EXPECT_EQ(0, program.Stop());
  }
  {
    Program program(Args({"--version", "0x04000002"}));
    SoapTestClient client(program.BaseUrl());
    EXPECT_EQ(count + 1, Count(client));
    // The service answers the version in decimal: 0x04000002 comes back as "67108866".
    EXPECT_EQ(std::to_string(0x04000002), client.Call("Version", {}).Text("return"));
  }
}

TEST_F(ProgramTest, UsersAddedFromTheCommandLineGuardTheService) {
  {
    Program add({"--data", folder_.string(), "--add-user", "ana", "--display", "Ana Torres"}, "clave de ana");
    EXPECT_EQ(0, add.Wait());
  }
  Program program(Args());
  SoapTestClient client(program.BaseUrl());
  Answer refused = client.Call("Version", {});
  EXPECT_EQ(401, refused.status);
  EXPECT_EQ("Basic realm=\"ZKnowledgeBase\"", refused.www_authenticate);
  client.SetCredentials("ana", "clave de ana");
  EXPECT_EQ("Ana Torres", client.Call("UserName", {{"Format", "Display"}}).Text("return"));
}

TEST_F(ProgramTest, UsersAddedOrRemovedWhileItRunsCountAtOnce) {
  Program program(Args());
  SoapTestClient client(program.BaseUrl());
  EXPECT_EQ(200, client.Call("Version", {}).status);
  {
    // A second process changes the users in the folder of the running server, which has to refuse
    // the very next call without credentials.
    Program add({"--data", folder_.string(), "--add-user", "ana"}, "clave de ana");
    EXPECT_EQ(0, add.Wait());
  }
  EXPECT_EQ(401, client.Call("Version", {}).status);
  client.SetCredentials("ana", "clave de ana");
  EXPECT_EQ(200, client.Call("Version", {}).status);
  {
    Program remove({"--data", folder_.string(), "--remove-user", "ana"});
    EXPECT_EQ(0, remove.Wait());
  }
  // With no users left the service is open again; the removed user's credentials prove
  // nothing more.
  EXPECT_EQ("Invitado", client.Call("UserName", {{"Format", "Display"}}).Text("return"));
  Program unknown({"--data", folder_.string(), "--remove-user", "ana"});
  EXPECT_EQ(1, unknown.Wait());
}

TEST_F(ProgramTest, SlowClientsDoNotStopTheService) {
  Program program(Args());
  const std::string base = program.BaseUrl();
  const uint16_t port = static_cast<uint16_t>(atoi(base.c_str() + base.rfind(':') + 1));
  // Declared after the program, so the connections stay open through the calls below and close
  // before the program is stopped.
  std::vector<std::unique_ptr<load::Connection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<load::Connection>(port));
    // The request breaks off inside a header name, so the server is left waiting for the rest on
    // all sixteen connections.
    ASSERT_TRUE(slow.back()->Send("POST " + SoapTestClient::ServicePath() + " HTTP/1.1\r\nHo"));
  }
  SoapTestClient client(base);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(200, client.Call("Version", {}).status);
}

TEST_F(ProgramTest, RefusesToStartWithoutItsArguments) {
  Program program({"--port", "0"});
  EXPECT_EQ(2, program.Wait());
}

// Asked for its usage, it prints it on stdout and ends with 0, whatever else the line holds.
TEST_F(ProgramTest, HelpPrintsTheUsageAndEndsWithZero) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    Program program({"--port", "0", help});
    // rfind with position 0 matches only at the start of the line, so 0 means that the line begins
    // with this text.
    EXPECT_EQ(0u, program.FirstLine().rfind("usage: zkbserver --data DIR --port N", 0));
    EXPECT_EQ(0, program.Wait());
  }
}

TEST_F(ProgramTest, AnUpgradeOutlivesARestartWithTheSameVersionOption) {
  const std::string older = std::to_string(0x03050000);
  {
    Program program(Args({"--version", "0x03050000"}));
    SoapTestClient client(program.BaseUrl());
    EXPECT_EQ(older, client.Call("Version", {}).Text("return"));
    EXPECT_EQ(200, client.Call("Upgrade", {}).status);
    EXPECT_EQ(std::to_string(kDefaultVersion), client.Call("Version", {}).Text("return"));
  }
  {
    // The option repeats the one the folder was first started with, so the stored upgrade wins
    // over it.
    Program program(Args({"--version", "0x03050000"}));
    SoapTestClient client(program.BaseUrl());
    EXPECT_EQ(std::to_string(kDefaultVersion), client.Call("Version", {}).Text("return"));
  }
  // Another version on the command line is answered again.
  Program program(Args({"--version", "0x03060000"}));
  SoapTestClient client(program.BaseUrl());
  EXPECT_EQ(std::to_string(0x03060000), client.Call("Version", {}).Text("return"));
}

TEST_F(ProgramTest, APrefixAndALocaleFromTheCommandLine) {
  Program program(Args({"--prefix", "/kb/", "--locale", "es-AR"}));
  const std::string base = program.BaseUrl();
  ASSERT_TRUE(base.ends_with("/kb/")) << base;
  SoapTestClient client(base);
  EXPECT_EQ(200, client.Post("/", "", "", "GET").status);
  // The 13 can only be a day, so the condition is readable only if the locale puts the day first
  // and knows "p.m.".
  const std::string zql =
      "<ZQL><Select fields=\"Id, Name\"/><Where><Item op=\"&gt;\"><Value>CreateDate</Value>"
      "<Value>13/03/2004 12:00:00 p.m.</Value></Item></Where></ZQL>";
  Answer answer = client.Call("CountObjects",
                              {{"State", IdText(kAdminStateId)}, {"ZQL", zql}, {"Parameters", std::nullopt}});
  EXPECT_EQ(200, answer.status) << answer.body;
  EXPECT_GT(atoi(answer.Text("return").c_str()), 80);
  Program refused({"--data", folder_.string(), "--port", "0", "--locale", "klingon"});
  EXPECT_EQ(2, refused.Wait());
}

TEST_F(ProgramTest, SeedsASyntheticBaseAndEnds) {
  {
    Program seed({"--data", folder_.string(), "--seed-synthetic", "3000", "--synthetic-seed", "5"});
    EXPECT_EQ(0, seed.Wait());
  }
  int count = 0;
  {
    Program program(Args({"--seed-synthetic", "3000", "--synthetic-seed", "5"}));
    SoapTestClient client(program.BaseUrl());
    count = Count(client);
    EXPECT_GT(count, 3000);
  }
  // The same seed again adds nothing; another adds its own.
  {
    // Run before the last count: anything it added would break the count + 10 expected below.
    Program seed({"--data", folder_.string(), "--seed-synthetic", "3000", "--synthetic-seed", "5"});
    EXPECT_EQ(0, seed.Wait());
  }
  Program program(Args({"--seed-synthetic", "10", "--synthetic-seed", "6"}));
  SoapTestClient client(program.BaseUrl());
  EXPECT_EQ(count + 10, Count(client));
  Program refused({"--data", folder_.string(), "--seed-synthetic", "-3"});
  EXPECT_EQ(2, refused.Wait());
}

}  // namespace
}  // namespace zelvo::kbserver
