// Object locks: tokens, renewal, time-outs, depth.
#include <gtest/gtest.h>

#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/tests/soap_test_client.h"

namespace zelvo::kbserver {
namespace {

using testing::Answer;
using testing::MakeObject;
using testing::SoapTestClient;
using testing::TestId;

// The tests lock objects in a chain of three, proceso above actividad above paso, which is just
// deep enough to tell a child from a grandchild. The client is built from the server, so server_
// has to be declared before client_.
class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Seed(MakeObject(TestId("proceso"), IdFromText(".pr"), "Proceso", kRootFolderId));
    server_.Seed(MakeObject(TestId("actividad"), IdFromText(".ac"), "Actividad", TestId("proceso")));
    server_.Seed(MakeObject(TestId("paso"), IdFromText(".ac"), "Paso", TestId("actividad")));
  }

  // Token 0 asks for a new lock, and the token of a lock already held renews it. Depth 0 covers
  // the object alone, 1 its children too, and -1 everything below it.
  Answer Lock(const char* name, int token, int depth = 0) {
    return client_.Call("ObjectLock", {{"Id", IdText(TestId(name))},
                                       {"State", IdText(kAdminStateId)},
                                       {"Depth", std::to_string(depth)},
                                       {"LockToken", std::to_string(token)}});
  }
  Answer Unlock(const char* name, int token) {
    return client_.Call("ObjectUnlock", {{"Id", IdText(TestId(name))},
                                         {"State", IdText(kAdminStateId)},
                                         {"LockToken", std::to_string(token)}});
  }
  // Text that is no number gives 0, which is why the first test checks that a granted token is
  // greater than 0.
  static int Token(const Answer& answer) { return atoi(answer.Text("LockToken").c_str()); }

  KbServer server_;
  SoapTestClient client_{server_};
};

TEST_F(LocksTest, TwoLocksOnOneObject) {
  Answer first = Lock("proceso", 0);
  ASSERT_EQ(200, first.status) << first.body;
  const int token = Token(first);
  EXPECT_GT(token, 0);
  // Five minutes in milliseconds, the time-out when none has been set.
  EXPECT_EQ("300000", first.Text("Timeout"));

  Answer second = Lock("proceso", 0);
  EXPECT_EQ(500, second.status);
  EXPECT_EQ(0x80070021u, second.FaultCode());
  // A token that does not match is refused just as a request for a new lock is, so guessing the
  // next number does not renew.
  EXPECT_EQ(500, Lock("proceso", token + 1).status);

  // The holder renews with its token and keeps it.
  Answer renewed = Lock("proceso", token);
  ASSERT_EQ(200, renewed.status);
  EXPECT_EQ(token, Token(renewed));

  // Only the holder's token unlocks.
  Answer wrong = Unlock("proceso", token + 1);
  EXPECT_EQ(500, wrong.status);
  // A wrong token on a locked object has a fault code of its own, different from the one a refused
  // lock gives.
  EXPECT_EQ(0x8007009Eu, wrong.FaultCode());
  EXPECT_EQ(200, Unlock("proceso", token).status);
  Answer after = Lock("proceso", 0);
  ASSERT_EQ(200, after.status);
  // A token is not handed out again for the next lock, so the old one cannot unlock what somebody
  // else now holds.
  EXPECT_NE(token, Token(after));
  // Unlocking an object that is not locked is no failure.
  EXPECT_EQ(200, Unlock("paso", 0).status);
}

TEST_F(LocksTest, ALockEndsWithItsTimeout) {
  // Set in seconds but answered in milliseconds, hence "60000" below.
  server_.SetLockTimeout(60);
  Answer first = Lock("actividad", 0);
  ASSERT_EQ(200, first.status);
  EXPECT_EQ("60000", first.Text("Timeout"));
  // The clock is moved by hand, so nothing sleeps. The lock is taken at 0 s and renewed at 59 s,
  // which moves its end from 60 s to 119 s.
  server_.AdvanceClock(std::chrono::seconds(59));
  EXPECT_EQ(500, Lock("actividad", 0).status);
  // Renewing starts the time-out again.
  ASSERT_EQ(200, Lock("actividad", Token(first)).status);
  server_.AdvanceClock(std::chrono::seconds(59));
  EXPECT_EQ(500, Lock("actividad", 0).status);
  // Now 120 s, past the renewed end. The refused attempt at 118 s did not prolong the lock.
  server_.AdvanceClock(std::chrono::seconds(2));
  Answer taken = Lock("actividad", 0);
  EXPECT_EQ(200, taken.status);
  // The former holder's token no longer unlocks it.
  EXPECT_EQ(500, Unlock("actividad", Token(first)).status);
  // The failed unlock left the new holder's lock in place.
  EXPECT_EQ(500, Lock("actividad", 0).status);
}

TEST_F(LocksTest, DepthCoversTheObjectsBelow) {
  struct Case {
    const char* what;
    const char* held;
    int held_depth;
    const char* wanted;
    int wanted_depth;
    bool granted;
  };
  // Conflicts work both ways: a held lock reaches down as far as its depth, and a wanted lock with
  // depth is refused if something below it is already locked.
  const Case cases[] = {
      {"a whole tree holds its grandchild", "proceso", -1, "paso", 0, false},
      {"one level holds the child", "proceso", 1, "actividad", 0, false},
      {"one level leaves the grandchild", "proceso", 1, "paso", 0, true},
      {"no depth leaves the child", "proceso", 0, "actividad", 0, true},
      {"a tree cannot take a locked child", "actividad", 0, "proceso", -1, false},
      {"a lock without depth leaves its parent", "paso", 0, "proceso", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer held = Lock(c.held, 0, c.held_depth);
    ASSERT_EQ(200, held.status);
    Answer wanted = Lock(c.wanted, 0, c.wanted_depth);
    EXPECT_EQ(c.granted ? 200 : 500, wanted.status);
    // All cases share one server, so both locks are released before the next case; a wanted lock
    // that was refused has no token to release.
    Unlock(c.held, Token(held));
    if (c.granted) Unlock(c.wanted, Token(wanted));
  }
}

TEST_F(LocksTest, LocksNeedAnObjectTheStateSees) {
  // This name is not seeded in SetUp, so the lock fails because the object is not found, not
  // because of another lock.
  Answer answer = Lock("fantasma", 0);
  EXPECT_EQ(500, answer.status);
  EXPECT_EQ(0x80070002u, answer.FaultCode());
}

TEST_F(LocksTest, LockInfoListsTheLiveLocks) {
  Answer lock = Lock("proceso", 0);
  std::unique_ptr<XmlElement> locks;
  std::string error;
  ASSERT_TRUE(ParseXmlText(client_.Call("LockInfo", {}).Text("return"), &locks, &error)) << error;
  // The answer is a document with one child element per live lock, its id and token as attributes
  // in the same text form the other calls use.
  ASSERT_EQ(1u, locks->children.size());
  EXPECT_EQ(IdText(TestId("proceso")), locks->children[0]->AttributeOr("id", ""));
  EXPECT_EQ(lock.Text("LockToken"), locks->children[0]->AttributeOr("token", ""));
}

}  // namespace
}  // namespace zelvo::kbserver
