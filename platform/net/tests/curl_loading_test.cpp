// libcurl is loaded as the first libcurl-based client is used, not with this layer: a process
// that only speaks over sockets never maps it, and one without a usable libcurl fails those
// clients' exchanges as it fails a connection, saying why once. Each case runs in a fresh
// process of this program, as the rest of the tests here load libcurl.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/net/tests/net_test_support.h"
#include "testing/hr_matchers.h"
#include "testing/http/http_test_server.h"

namespace zelvo::net {
namespace {

using test::Echo;
using zelvo::testing::HttpTestServer;

// Set in the child process: "present" when the system's libcurl is to be found, "absent" when
// the library found under libcurl's name is not a usable libcurl.
constexpr char kChildSwitch[] = "ZELVO_NET_CURL_CHILD";

bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcurl.so") != std::string::npos) return true;
  }
  return false;
}

TEST(CurlLoadingChild, LibcurlIsMappedOnlyOnceACurlClientIsUsed) {
  const char* libcurl = std::getenv(kChildSwitch);
  if (!libcurl) GTEST_SKIP();
  const bool present = std::string(libcurl) == "present";
  ASSERT_FALSE(CurlMapped()) << "libcurl was loaded before any client was used";
  HttpTestServer server;
  server.Handle("POST", "/x", &Echo);
  // The socket client first, then the libcurl-based kinds.
  for (const test::ClientKind& kind : test::AllKinds()) {
    SCOPED_TRACE(kind.name);
    const bool sockets = std::string(kind.name) == "SOCKETS";
    const test::Exchange got = kind.post(server.Url("/x"), "", "", "<a/>", 0);
    if (sockets || present) {
      EXPECT_HR(S_OK, got.hr);
      EXPECT_EQ(200, got.status);
      EXPECT_EQ("echo:<a/>", got.body);
    } else {
      EXPECT_TRUE(FAILED(got.hr));
      EXPECT_EQ(kHttpClientErrorConnect, got.client_error);
    }
    EXPECT_EQ(!sockets && present, CurlMapped());
  }
  if (!present) {
    EXPECT_EQ(1u, server.RequestCount());
    EXPECT_FALSE(CurlSupportsNtlm());
  }
}

// The file this layer's code was loaded from.
std::string NetLibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&CurlSupportsNtlm), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

TEST(CurlLoading, AFreshProcessLoadsLibcurlOnItsFirstCurlExchange) {
  if (std::getenv(kChildSwitch)) GTEST_SKIP();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("curl-loading-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string net_library = NetLibraryPath();
  ASSERT_FALSE(net_library.empty());

  enum class Stand { kSystem, kNotALibrary, kWithoutCurlFunctions };
  struct Case {
    const char* name;
    Stand stand;      // what is found under libcurl's name
    const char* why;  // in the reason given on standard error (dlerror's); null: no line
  };
  const Case kCases[] = {
      {"the system's libcurl", Stand::kSystem, nullptr},
      {"a file that is no library", Stand::kNotALibrary, "/libcurl.so.4: "},
      {"a library without libcurl's functions", Stand::kWithoutCurlFunctions,
       "libcurl.so.4: no curl_global_init"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path stand_in = folder / std::to_string(&c - kCases);
    std::filesystem::create_directories(stand_in);
    if (c.stand == Stand::kNotALibrary) {
      std::ofstream(stand_in / "libcurl.so.4") << "not a library\n";
    } else if (c.stand == Stand::kWithoutCurlFunctions) {
      std::filesystem::create_symlink(net_library, stand_in / "libcurl.so.4");
    }
    const std::filesystem::path out = stand_in / "said.txt";
    std::string command =
        std::string(kChildSwitch) + "=" + (c.stand == Stand::kSystem ? "present" : "absent");
    if (c.stand != Stand::kSystem) command += " LD_LIBRARY_PATH='" + stand_in.string() + "'";
    command += " '" + self + "' --gtest_filter=CurlLoadingChild.* > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream read(out);
    const std::string said((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(0, WEXITSTATUS(status)) << said;
    EXPECT_NE(std::string::npos, said.find("[  PASSED  ] 1 test")) << said;
    // Whatever the exchanges, the reason is told once, as "program: text (reason)".
    const std::string program = std::filesystem::path(self).filename().string() + ": ";
    std::istringstream lines(said);
    std::string line;
    int told = 0;
    while (std::getline(lines, line)) {
      if (line.rfind(program, 0) != 0) continue;
      ++told;
      if (c.why) {
        EXPECT_NE(std::string::npos, line.find(c.why)) << line;
      }
    }
    EXPECT_EQ(c.why ? 1 : 0, told) << said;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zelvo::net
