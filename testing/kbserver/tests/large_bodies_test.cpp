// Requests that carry texts far larger than everyday ones: any text the body limit allows is
// read whole and answered back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::BufferText;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

// size bytes of text with letters of two and three bytes and the characters XML escapes.
std::string LargeText(size_t size) {
  const std::string piece = "Señal «grande» & <marca> ";
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

TEST(LargeBodiesTest, TextsPastTenMegabytesRoundTrip) {
  KbServer server;
  SoapTestClient client(server);
  // Tens of megabytes each way: on a busy machine that takes longer than an everyday request's
  // five seconds, so the client waits as long as the server's own deadline.
  client.SetTimeout(30000);
  const std::string text = LargeText(12u << 20);

  // A text value of 12 MB, given back as the answer.
  Answer status = client.Call("ServiceStatus", {{"NewStatus", text}});
  ASSERT_EQ(200, status.status) << status.body.substr(0, 600);
  EXPECT_TRUE(status.Text("return") == text) << status.Text("return").size();

  // A document of 12 MB in a flush's record buffer (16 MB of base64), kept and read back.
  ObjectRecord created = MakeObject(TestId("grande"), IdFromText(".dc"), "Grande", kRootFolderId);
  created.mask |= ZMASK_CONTENT;
  created.SetBytes(ZPart::kContent, text);
  Answer flushed = client.Call("Flush", {{"State", IdText(kAdminStateId)},
                                         {"CreateObjects", BufferText({created})},
                                         {"UpdateObjects", ""},
                                         {"DestroyObjects", ""},
                                         {"SortObjects", ""}});
  ASSERT_EQ(200, flushed.status) << flushed.body.substr(0, 600);
  Answer read = client.Call(
      "ReadObjects", {{"State", IdText(kAdminStateId)},
                      {"ZQL", "<ZQL><Select fields=\"Id, Content\"/><Where><Item op=\"=\">"
                              "<Value>Id</Value><Value>" +
                                  IdText(TestId("grande")) + "</Value></Item></Where></ZQL>"},
                      {"Parameters", std::nullopt}});
  ASSERT_EQ(200, read.status) << read.body.substr(0, 600);
  const std::vector<ObjectRecord> rows = read.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_TRUE(rows[0].Part(ZPart::kContent) == text) << rows[0].Part(ZPart::kContent).size();
}

}  // namespace
}  // namespace zelvo::kbserver
