// What the service answers besides the actions' data: upgrading an older repository, the page
// at its root, a path prefix, and the diagram type names the client sends beside the types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::SoapTestClient;

// Must differ from kDefaultVersion, or Upgrade would have nothing to change. Version answers in
// decimal, so the test expects this one as "50659328", while the log of actions writes it in
// hexadecimal.
constexpr uint32_t kOlder = 0x03050000;

// Gives the version as the decimal text of the answer. A fault has no "return" result, so the text
// is then empty and the comparison fails.
std::string Version(const SoapTestClient& client) {
  return client.Call("Version", {}).Text("return");
}

// Runs two servers one after the other on the same folder. The first is set back to kOlder and
// upgraded; the second gets no SetVersion, so it can know the upgraded version only from what the
// first left on disk.
TEST(UpgradeTest, AnOlderRepositoryAnswersTheCurrentVersionOnceUpgradedAndAfterARestart) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kbserver-upgrade-" + std::to_string(getpid()));
  // Clears what an earlier process with the same id may have left, which would otherwise be opened
  // as this test's repository.
  std::filesystem::remove_all(folder);
  ServerOptions options;
  options.data_dir = folder.string();
  {
    // The block ends this server before the next one opens the folder.
    KbServer server(options);
    server.SetVersion(kOlder);
    SoapTestClient client(server);
    EXPECT_EQ(std::to_string(kOlder), Version(client));
    EXPECT_EQ(200, client.Call("Upgrade", {}).status);
    EXPECT_EQ(std::to_string(kDefaultVersion), Version(client));
    // The whole list is compared: one entry for the upgrade, and none for the Version calls made
    // before and after it.
    EXPECT_EQ((std::vector<std::string>{"Upgrade: 0x03050000 -> 0x04000001"}), server.LoggedActions());
  }
  {
    KbServer server(options);
    SoapTestClient client(server);
    EXPECT_EQ(std::to_string(kDefaultVersion), Version(client));
    // A repository already current stays as it is.
    EXPECT_EQ(200, client.Call("Upgrade", {}).status);
    EXPECT_EQ(std::to_string(kDefaultVersion), Version(client));
  }
  std::filesystem::remove_all(folder);
}

// The prefix is given here as "kb/" and in PrefixTest as "/kb"; both spellings must lead to the
// same paths.
TEST(IndexPageTest, TheRootNamesTheEndpoints) {
  ServerOptions options;
  options.prefix = "kb/";
  KbServer server(options);
  for (const char* path : {"/", "/kb/", "/kb"}) {
    SCOPED_TRACE(path);
    // Post joins the path to a base address that already ends in a slash, so each path here has to
    // begin with one.
    Answer page = SoapTestClient(server).Post(path, "", "", "GET");
    EXPECT_EQ(200, page.status);
    EXPECT_NE(std::string::npos, page.body.find("urn:ZKnowledgeBaseService")) << page.body;
    EXPECT_NE(std::string::npos, page.body.find("cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase"));
    EXPECT_NE(std::string::npos, page.body.find("/report/ZERRPT.dll?Handler=Default"));
    EXPECT_NE(std::string::npos, page.body.find("4.0.1"));
  }
  // Asked for under the prefix, the page must also write the prefix into the addresses it names.
  // The loop's checks look for fragments that hold with or without it.
  EXPECT_NE(std::string::npos, SoapTestClient(server).Post("/kb/", "", "", "GET").body.find("/kb/cgi-bin/"));
  EXPECT_EQ(404, SoapTestClient(server).Post("/otra", "", "", "GET").status);
  // A POST to the root is no request of the service.
  EXPECT_EQ(404, SoapTestClient(server).Post("/", "<x/>").status);
}

// Takes each base address through three calls: one without credentials, one with them, and one to
// the report endpoint. A base the server doesn't know must give 404 at every step, even before a
// login is asked for.
TEST(PrefixTest, TheServiceAnswersUnderItsPrefixAndAtTheRoot) {
  ServerOptions options;
  options.prefix = "/kb";
  KbServer server(options);
  // With a user in the realm, a call without credentials is answered 401. The other tests here add
  // no user and call without any.
  server.AddUser(kServiceRealm, "ana", "clave");
  struct Case {
    std::string base;
    int status;
  };
  // "kbx/" begins with the letters of the prefix but is another folder, so the prefix has to match
  // as a whole path segment.
  const Case cases[] = {{server.BaseUrl() + "kb/", 200},
                        {server.BaseUrl(), 200},
                        {server.BaseUrl() + "otra/", 404},
                        {server.BaseUrl() + "kbx/", 404}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    SoapTestClient client(c.base);
    // The realm of the path under the prefix is the service's.
    EXPECT_EQ(c.status == 200 ? 401 : 404, client.Call("Version", {}).status);
    client.SetCredentials("ana", "clave");
    Answer version = client.Call("Version", {});
    EXPECT_EQ(c.status, version.status);
    if (c.status == 200) {
      EXPECT_EQ(std::to_string(kDefaultVersion), version.Text("return"));
    }
    // The report namespace makes Call use the report path, so this checks that the second endpoint
    // follows the prefix too.
    EXPECT_EQ(c.status, client.Call("ErrorReport", {{"nCode", "5"}}, kReportNs).status);
  }
}

// A type may carry the suffix "_reload", which is dropped before the diagram's query is looked up:
// "ZDgmFlowChart_reload" must answer with the query named "ZDgmFlowChart". The query's name is
// read from the ZQL result that comes with the rows.
TEST(DiagramNamesTest, SignatureAndReloadNamesAreAnswered) {
  ServerOptions options;
  options.seed_sample = true;
  KbServer server(options);
  SoapTestClient client(server);
  struct Case {
    const char* type;
    const char* query_name;
  };
  const Case cases[] = {{"ZDgmSignature", "ZDgmSignature"},
                        {"ZDgmFlowChart_reload", "ZDgmFlowChart"},
                        {"ZDgmSignature_reload", "ZDgmSignature"},
                        {"ZDgmExplorer_reload", "ZDgmExplorer"}};
  const std::string root = IdText(SampleId("pr.pedidos"));
  // The flow chart read by its plain name, kept to compare with the rows of its "_reload" form.
  Answer plain = client.Call("ReadDiagram", {{"Id", root},
                                             {"Diagram", "ZDgmFlowChart"},
                                             {"Filter", std::nullopt},
                                             {"State", IdText(kAdminStateId)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Answer answer = client.Call(
        "ReadDiagram",
        {{"Id", root}, {"Diagram", c.type}, {"Filter", std::nullopt}, {"State", IdText(kAdminStateId)}});
    ASSERT_EQ(200, answer.status) << answer.body;
    EXPECT_NE(std::string::npos, answer.Text("ZQL").find(std::string("name=\"") + c.query_name + "\""));
    EXPECT_FALSE(answer.Rows().empty());
    // Only the flow chart has a plain answer to compare with. RowNames keeps the order of the
    // answer, so the rows must agree in order as well.
    if (std::string_view(c.type).starts_with("ZDgmFlowChart")) {
      EXPECT_EQ(plain.RowNames(), answer.RowNames());
    }
  }
  // The suffix counts only in lower case, it needs a type in front of it, and that type must be a
  // known one; otherwise the answer is a fault with status 500.
  for (const char* bad : {"ZDgmSignature_Reload", "_reload", "ZDgmNada_reload"}) {
    EXPECT_EQ(500, client
                       .Call("ReadDiagram", {{"Id", root},
                                             {"Diagram", bad},
                                             {"Filter", std::nullopt},
                                             {"State", IdText(kAdminStateId)}})
                       .status)
        << bad;
  }
}

}  // namespace
}  // namespace zelvo::kbserver
