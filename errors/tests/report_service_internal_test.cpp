// The transport kinds a report's calls take for each method and fallback.
#include <gtest/gtest.h>

#include "errors/src/report_service.h"

namespace {

TEST(ReportCallKindsTest, TwoCallsOnTheMethodThenTheFallbacksKinds) {
  struct Case {
    LONG method;
    bool fallback;
    std::vector<int> kinds;
  };
  const Case kCases[] = {
      {1, true, {1, 1, 4}},          {4, true, {4, 4}},          {2, true, {2, 2, 4}},
      {2, false, {2, 2, 3, 3}},      {3, false, {3, 3, 2}},      {1, false, {1, 1, 2, 3, 3}},
      {4, false, {4, 4, 2, 3, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.method << (c.fallback ? " with fallback" : " without fallback"));
    EXPECT_EQ(c.kinds, ReportCallKinds(c.method, c.fallback));
  }
}

}  // namespace
