// The server access object: object-model arguments become the texts and buffers that travel,
// answers become objects again.
#include "kbclient/src/server_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kbclient_test_support.h"

namespace {

using kbclient_test::Utf8;
using zelvo::zio::CZServerAccess;
using zelvo::zio::CZServerConnection;
using zelvo::zio::ZBuffer;

// Every test starts with access_ bound to a connection and to the administration state, so a test
// calls SetConnection itself only to change one of the two. A fatal failure in SetUp keeps the
// test body from running.
class ServerAccessTest : public kbclient_test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    connection_ = Connect();
    ASSERT_HR(S_OK, access_.SetConnection(static_cast<IZServerConnection*>(connection_.Get()),
                                          Bstr(u"0F0F0F0FFFFF1000FF00FF00FF00FF00").Get()));
  }

  // Declared before access_, so it is destroyed after it.
  ComPtr<CZServerConnection> connection_;
  CZServerAccess access_;
};

TEST_F(ServerAccessTest, QueriesTravelAsTheirDocumentsAndNullAsNil) {
  ComPtr<IZQL> zql;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), zql.OutVoid()));
  ASSERT_HR(S_OK, zql->put_FieldsMask(ZMASK_ID | ZMASK_NAME));
  ZBuffer buffer;
  ASSERT_HR(S_OK, access_.ReadObjects(zql.Get(), nullptr, &buffer));
  // Taken at once, because the CountObjects call below would replace it as the last call.
  const auto call = server_.LastCall();
  // The records the server sent reach the caller (the system objects every base has).
  LONG expected = 0;
  ASSERT_HR(S_OK, access_.CountObjects(zql.Get(), nullptr, &expected));
  uint32_t count = 0;
  // The answer opens with a four-byte record count. The size is checked before those bytes are
  // read, and memcpy makes no demand on the buffer's alignment.
  ASSERT_GE(buffer.size, 4u);
  memcpy(&count, buffer.data, 4);
  EXPECT_EQ(static_cast<uint32_t>(expected), count);
  // The buffer belongs to the caller and goes back through the memory manager, not through free or
  // delete.
  ZGetMemMgr()->Free(buffer.data);
  // A position of 0 means that the text begins with the query's root element, not just that it
  // contains it.
  EXPECT_EQ(0u, call.Text("ZQL").find("<ZQL")) << call.Text("ZQL");
  EXPECT_TRUE(call.Param("Parameters")->nil);
  // The caller never passed a state: it is the one given to SetConnection that goes with each
  // query.
  EXPECT_EQ("0F0F0F0FFFFF1000FF00FF00FF00FF00", call.Text("State"));

  LONG found = -1;
  ASSERT_HR(S_OK, access_.SearchCount(nullptr, &found));
  EXPECT_TRUE(server_.LastCall().Param("Properties")->nil);
}

TEST_F(ServerAccessTest, TheStatesDiagramReadsInTheAdministrationState) {
  // A null connection is accepted and leaves the present one in use, so only the state changes:
  // the calls below still reach the server.
  ASSERT_HR(S_OK, access_.SetConnection(nullptr, Bstr(u"11112222333344445555666677778888").Get()));
  struct Case {
    const char16_t* diagram;
    const char* state;
  } cases[] = {
      {u"ZDgmHierState", "0F0F0F0FFFFF1000FF00FF00FF00FF00"},
      {u"ZDGMHIERSTATE", "11112222333344445555666677778888"},
      {u"ZDgmHierarchy", "11112222333344445555666677778888"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(Bstr(c.diagram).Get()));
    ComPtr<IZQL> zql;
    ComPtr<IZParameters> parameters;
    ZBuffer buffer;
    // The result is not examined, since the test is about what travelled: the server logs the
    // request's State and Id whatever it answers.
    access_.ReadDiagram(Bstr(c.diagram).Get(), zelvo::kbserver::kRootFolderId, nullptr, zql.Out(), parameters.Out(),
                        &buffer);
    ZGetMemMgr()->Free(buffer.data);
    // Clears the thread's error object, so that nothing one case raised is still there in the
    // next.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.state, server_.LastCall().Text("State"));
    EXPECT_EQ("0F0F0F0FFFFF1100FF00FF00FF00FF00", server_.LastCall().Text("Id"));
  }
}

TEST_F(ServerAccessTest, LocksNeedAnObject) {
  LONG token = 0, timeout = 0;
  EXPECT_HR(E_INVALIDARG, access_.ObjectLock(nullptr, 0, &token, &timeout));
  EXPECT_HR(E_INVALIDARG, access_.ObjectUnlock(nullptr, token));
  ComPtr<IZQL> not_a_connection;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), not_a_connection.OutVoid()));
  // Null is allowed as a connection, but an object that lacks the connection interface is refused.
  EXPECT_HR(E_NOINTERFACE, access_.SetConnection(not_a_connection.Get(), nullptr));
}

}  // namespace
