// The service's envelopes through raw requests: every action's response parameters, the
// envelope form, the requests the server refuses and the form of its faults.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "testing/kbserver/benchmarks/load_client.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::Params;
using testing::SoapTestClient;
using testing::TestId;

constexpr char kAdmin[] = "0F0F0F0FFFFF1000FF00FF00FF00FF00";
constexpr char kRoot[] = "0F0F0F0FFFFF1100FF00FF00FF00FF00";

class EnvelopeTest : public ::testing::Test {
 protected:
  KbServer server_;
  // Built from server_, so it has to be declared after it: members are constructed in the order of
  // declaration and destroyed in reverse. Each test gets a new pair, so seeded objects, recorded
  // calls and faults do not carry over from one test to another.
  SoapTestClient client_{server_};
};

TEST_F(EnvelopeTest, VersionAnswersTheAcceptedVersionInAnRpcEnvelope) {
  Answer answer = client_.Call("Version", {});
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(200, answer.status);
  // The lines below go through the parsed tree, so a missing root ends the test here.
  ASSERT_TRUE(answer.root);
  EXPECT_EQ("Envelope", answer.root->local);
  EXPECT_EQ("http://schemas.xmlsoap.org/soap/envelope/", answer.root->uri);
  const XmlElement* body = answer.root->Child("Body");
  ASSERT_TRUE(body);
  // The encoding style stands on the Body element, not on the envelope or the response.
  EXPECT_EQ("http://schemas.xmlsoap.org/soap/encoding/", body->AttributeOr("encodingStyle", ""));
  const XmlElement* response = answer.BodyChild();
  ASSERT_TRUE(response);
  EXPECT_EQ("VersionResponse", response->local);
  EXPECT_EQ(kServiceNs, response->uri);
  // The version travels as a decimal number: 0x04000001 is sent as 67108865.
  EXPECT_EQ(std::to_string(0x04000001), answer.Text("return"));

  // The new version counts from the next request on, with the server still running.
  server_.SetVersion(0x04000002);
  EXPECT_EQ(std::to_string(0x04000002), client_.Call("Version", {}).Text("return"));
}

// Sends each action once with a complete set of parameters and checks the names of what comes
// back, not the values. An action added to the service needs a case here with its results.
TEST_F(EnvelopeTest, EveryActionAnswersWithItsResponseParameters) {
  const ZID object = TestId("objeto");
  server_.Seed(MakeObject(object, ZKEY_FLD, "Objeto", kRootFolderId));
  const std::string id = IdText(object);
  struct Case {
    const char* action;
    Params params;
    // Names in the order of the answer, since the lists are compared element by element. An empty
    // list stands for a response element with no parameters in it, as for Upgrade.
    std::vector<std::string> results;
  };
  // No value, sent as a nil parameter, as opposed to the empty string that some cases send. Flush
  // mixes the two among its buffers and must accept both.
  const std::optional<std::string> nil;
  const Case cases[] = {
      {"Flush",
       {{"State", kAdmin},
        {"CreateObjects", ""},
        {"UpdateObjects", nil},
        {"DestroyObjects", ""},
        {"SortObjects", nil}},
       {"return"}},
      {"Upgrade", {}, {}},
      {"ServiceStatus", {{"NewStatus", nil}}, {"return"}},
      {"ExecuteProcedure", {{"Name", "Reindexar"}, {"Params", nil}, {"State", kAdmin}}, {}},
      {"SearchCount", {{"State", kAdmin}, {"Properties", nil}}, {"return"}},
      {"ObjectUnlock", {{"Id", id}, {"State", kAdmin}, {"LockToken", "0"}}, {}},
      {"Search", {{"State", kAdmin}, {"From", "0"}, {"To", "-1"}, {"Properties", nil}}, {"return"}},
      {"FindObjectFullName",
       {{"State", kAdmin}, {"Parent", nil}, {"Path", "Objeto"}, {"Properties", nil}},
       {"return"}},
      {"ReadObjects", {{"State", kAdmin}, {"ZQL", nil}, {"Parameters", nil}}, {"return"}},
      {"UserName", {{"Format", "Display"}}, {"return"}},
      {"Maintenance", {{"Operations", "9"}, {"SubOperations", "1"}, {"RunNow", "-1"}}, {}},
      {"ReadDiagram",
       {{"Id", kRoot}, {"Diagram", "ZDgmExplorer"}, {"Filter", nil}, {"State", kAdmin}},
       {"return", "ZQL", "Parameters"}},
      {"Version", {}, {"return"}},
      {"SystemObject", {{"State", kAdmin}, {"SystemObject", "System"}, {"Properties", nil}}, {"return"}},
      {"GetCachedObject", {{"Id", id}, {"State", kAdmin}}, {"return"}},
      {"ObjectLock",
       {{"Id", id}, {"State", kAdmin}, {"Depth", "0"}, {"LockToken", "0"}},
       {"LockToken", "Timeout"}},
      {"CountObjects", {{"State", kAdmin}, {"ZQL", nil}, {"Parameters", nil}}, {"return"}},
      {"LockInfo", {}, {"return"}},
  };
  // The cases share one server and run in this order, so ObjectUnlock comes before ObjectLock and
  // must be answered normally with token 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Answer answer = client_.Call(c.action, c.params);
    ASSERT_EQ(200, answer.status) << answer.body;
    ASSERT_TRUE(answer.BodyChild());
    EXPECT_EQ(std::string(c.action) + "Response", answer.BodyChild()->local);
    EXPECT_EQ(c.results, answer.ResultNames());
    EXPECT_EQ(c.action, server_.LastCall().action);
    // The header is recorded as it was sent, with its quotes and the number sign, for example
    // "#Version" inside double quotes.
    EXPECT_EQ(std::string("\"#") + c.action + "\"", server_.LastCall().soap_action);
  }
}

// A recorded parameter can be in three states that a test may need to tell apart: sent with a
// string, even an empty one, sent as nil, and not sent, for which the lookup gives a null pointer.
TEST_F(EnvelopeTest, RecordsAStringAndANilParameterApart) {
  client_.Call("ReadObjects", {{"State", kAdmin}, {"ZQL", std::nullopt}, {"Parameters", ""}});
  RecordedCall call = server_.LastCall();
  ASSERT_TRUE(call.Param("ZQL"));
  EXPECT_TRUE(call.Param("ZQL")->nil);
  ASSERT_TRUE(call.Param("Parameters"));
  EXPECT_FALSE(call.Param("Parameters")->nil);
  EXPECT_EQ(kAdmin, call.Text("State"));
  EXPECT_EQ(nullptr, call.Param("Missing"));
}

// The bytes stay UTF-8 and only the declaration says otherwise, so a reader that went by the
// declaration would fail on them.
TEST_F(EnvelopeTest, ReadsUtf8BodiesWhoseDeclarationNamesUtf16) {
  std::string body = testing::Envelope(kServiceNs, "UserName", {{"Format", "Display"}});
  // Swaps the declaration alone: the position of its closing mark plus the two characters of that
  // mark is its length. This relies on the envelope beginning with a declaration.
  body.replace(0, body.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>");
  Answer answer = client_.Post(SoapTestClient::ServicePath(), body);
  EXPECT_EQ(200, answer.status) << answer.body;
  EXPECT_EQ("Invitado", answer.Text("return"));
}

TEST_F(EnvelopeTest, EmptyResultBufferIsAnEmptyBase64Element) {
  // No object with this id was seeded. Not finding it is answered with an empty buffer, not with a
  // fault.
  Answer answer = client_.Call("GetCachedObject", {{"Id", IdText(TestId("nadie"))}, {"State", kAdmin}});
  // The element must be there although it holds no text. Checking the text alone could not tell an
  // empty element from a missing one.
  ASSERT_TRUE(answer.Result("return"));
  EXPECT_EQ("", answer.Text("return"));
  EXPECT_TRUE(answer.Records().empty());
}

TEST_F(EnvelopeTest, RefusesRequestsItCannotServe) {
  // A request that is served when sent as it is, so the cases built on it are refused for their
  // path or for what is put before it, and for nothing else.
  const std::string version = testing::Envelope(kServiceNs, "Version", {});
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    const char* method;
    int status;
    // Refusals by path or method are plain HTTP answers, 404 or 405. Once a body is looked at, a
    // refusal is a 500 that carries a SOAP fault.
    const char* fault_code;  // null: no SOAP fault
  };
  const Case cases[] = {
      {"another path", "/cgi-bin/Otro.dll?Handler=ZKnowledgeBase", version, "POST", 404, nullptr},
      {"another handler", "/cgi-bin/Colbrey.dll?Handler=Otro", version, "POST", 404, nullptr},
      {"a GET", SoapTestClient::ServicePath(), "", "GET", 405, nullptr},
      {"no XML", SoapTestClient::ServicePath(), "esto no es XML", "POST", 500, "soap:Client"},
      {"not an envelope", SoapTestClient::ServicePath(), "<Sobre/>", "POST", 500, "soap:Client"},
      {"SOAP 1.2", SoapTestClient::ServicePath(),
       "<e:Envelope "
       "xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><Version/></e:Body></e:Envelope>",
       "POST", 500, "soap:VersionMismatch"},
      {"an empty body element", SoapTestClient::ServicePath(),
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>",
       "POST", 500, "soap:Client"},
      {"an unknown action", SoapTestClient::ServicePath(), testing::Envelope(kServiceNs, "Borrar", {}),
       "POST", 500, "soap:Client"},
      {"another service's namespace", SoapTestClient::ServicePath(),
       testing::Envelope(kReportNs, "Version", {}), "POST", 500, "soap:Client"},
      {"an entity declaration", SoapTestClient::ServicePath(),
       "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + version, "POST", 500, "soap:Client"},
      {"a number that is none", SoapTestClient::ServicePath(),
       testing::Envelope(kServiceNs, "ObjectLock",
                         {{"Id", kRoot}, {"State", kAdmin}, {"Depth", "uno"}, {"LockToken", "0"}}),
       "POST", 500, "soap:Client"},
      {"a number missing", SoapTestClient::ServicePath(),
       testing::Envelope(kServiceNs, "Maintenance", {{"Operations", "1"}, {"SubOperations", "1"}}), "POST",
       500, "soap:Client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = client_.Post(c.path, c.body, "", c.method);
    EXPECT_EQ(c.status, answer.status);
    if (c.fault_code) {
      ASSERT_TRUE(answer.IsFault()) << answer.body;
      EXPECT_EQ(c.fault_code, answer.FaultPart("faultcode"));
      EXPECT_NE(0u, answer.FaultCode());
      EXPECT_FALSE(answer.FaultPart("faultstring").empty());
    }
  }
  // A body whose length is given more than once, even as the same value, is refused before
  // anything of it is read.
  const std::string size = std::to_string(version.size());
  // Written by hand and sent over a bare connection, which leaves the header lines exactly as
  // spelled here.
  const std::string head = "POST " + SoapTestClient::ServicePath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::pair<const char*, std::string> kLengths[] = {
      {"the same Content-Length twice", "Content-Length: " + size + "\r\nContent-Length: " + size + "\r\n"},
      {"the same length listed twice", "Content-Length: " + size + ", " + size + "\r\n"},
  };
  for (const auto& [what, lengths] : kLengths) {
    SCOPED_TRACE(what);
    load::Connection connection(server_.port());
    // Each entry ends its own header lines, and the extra line break closes the head before the
    // body.
    ASSERT_TRUE(connection.Send(head + lengths + "\r\n" + version));
    load::Answer answer;
    ASSERT_TRUE(connection.Read(&answer, std::chrono::seconds(3)));
    EXPECT_EQ(400, answer.status) << answer.head;
  }
}

TEST_F(EnvelopeTest, FaultDetailCarriesAnErrorsDocumentAsMarkupOrAsText) {
  Fault fault = Fault::Soap(0xC1000042, "Sin lugar");
  // One use for each of the two calls below. With a single use the second call would be served and
  // have no detail to look at.
  fault.times = 2;
  server_.InjectFault(fault);
  Answer markup = client_.Call("Version", {});
  EXPECT_EQ(500, markup.status);
  EXPECT_EQ(0xC1000042u, markup.FaultCode());
  EXPECT_EQ("Sin lugar", markup.FaultPart("faultstring"));
  EXPECT_EQ(SoapTestClient::ServicePath(), markup.FaultPart("faultactor"));

  // Changes the form of a fault that is already waiting: it is applied when the answer is written,
  // not when the fault is injected.
  server_.SetFaultDetailAsText(true);
  Answer text = client_.Call("Version", {});
  const std::string detail = text.FaultPart("detail");
  ASSERT_FALSE(detail.empty());
  // The text has to begin with the document itself, with no blank before it.
  EXPECT_EQ('<', detail.front());
  std::unique_ptr<XmlElement> errors;
  std::string error;
  ASSERT_TRUE(ParseXmlText(detail, &errors, &error)) << error;
  ASSERT_TRUE(errors->Child("ErrorInfo"));
  // The attribute spells the code as eight hexadecimal digits without a prefix, the same number
  // that FaultCode gave for the first answer.
  EXPECT_EQ("C1000042", errors->Child("ErrorInfo")->AttributeOr("code", ""));
  EXPECT_EQ("Sin lugar", errors->Child("ErrorInfo")->AttributeOr("description", ""));
}

TEST_F(EnvelopeTest, ReportServiceKeepsTheReportsItReceives) {
  // The detail is a document sent as a string. It is escaped on the way and has to be kept as the
  // original markup, which the check on the stored report shows.
  Answer answer = client_.Call("ErrorReport",
                               {{"nCode", "0"},
                                {"bstrDetail", "<ZErrorReport><Errors/></ZErrorReport>"},
                                {"bstrSource", std::nullopt},
                                {"bstrComputerName", std::nullopt},
                                {"bstrComments", std::nullopt},
                                {"bstrWindowsVersion", std::nullopt},
                                {"bstrZelvoVersion", std::nullopt}},
                               kReportNs);
  ASSERT_EQ(200, answer.status) << answer.body;
  EXPECT_EQ("ErrorReportResponse", answer.BodyChild()->local);
  EXPECT_TRUE(answer.ResultNames().empty());
  std::vector<ErrorReportEntry> reports = server_.ErrorReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("<ZErrorReport><Errors/></ZErrorReport>", reports[0].detail.value_or(""));
  // A nil parameter is kept as no value, apart from an empty text.
  EXPECT_FALSE(reports[0].source.has_value());
  EXPECT_EQ(kReportNs, server_.LastCall().service);

  // The knowledge base's actions are not served at the report's address.
  EXPECT_EQ(500, client_.Call("Version", {}, kReportNs).status);
}

// Five calls leave five entries in the order they came, so the one for ExecuteProcedure is at
// index 4.
TEST_F(EnvelopeTest, LoggedActionsAreAcceptedAndNoted) {
  EXPECT_EQ(200, client_.Call("Upgrade", {}).status);
  EXPECT_EQ(
      200,
      client_.Call("Maintenance", {{"Operations", "8"}, {"SubOperations", "2"}, {"RunNow", "0"}}).status);
  Answer status = client_.Call("ServiceStatus", {{"NewStatus", "Mantenimiento"}});
  EXPECT_EQ("Mantenimiento", status.Text("return"));
  // A nil NewStatus only asks: the status set by the call before is still there. This call is
  // logged as well and counts among the five.
  EXPECT_EQ("Mantenimiento", client_.Call("ServiceStatus", {{"NewStatus", std::nullopt}}).Text("return"));
  EXPECT_EQ(
      200,
      client_.Call("ExecuteProcedure", {{"Name", "Limpiar"}, {"Params", "a=1"}, {"State", kAdmin}}).status);
  std::vector<std::string> logged = server_.LoggedActions();
  ASSERT_EQ(5u, logged.size());
  // An entry is the action, a colon and a space, then its parameters as name=value in the order
  // sent. Without parameters the colon and the space remain.
  EXPECT_EQ("Upgrade: ", logged[0]);
  EXPECT_EQ("Maintenance: Operations=8 SubOperations=2 RunNow=0", logged[1]);
  // Values are written as they are, so only the first equals sign of "Params=a=1" divides name
  // from value.
  EXPECT_EQ("ExecuteProcedure: Name=Limpiar Params=a=1 State=" + std::string(kAdmin), logged[4]);
}

}  // namespace
}  // namespace zelvo::kbserver
