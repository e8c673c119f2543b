/*
 * Compares two HRESULTs for EXPECT_HR and ASSERT_HR, wording a failure from the expression text
 * gtest passes in.
 */
#include "testing/hr_matchers.h"

namespace zelvo::testing {

::testing::AssertionResult HrEquals(const char* expected_text, const char* actual_text, HRESULT expected,
                                    HRESULT actual) {
  // The codes must be identical: S_FALSE fails against S_OK, though both mean success.
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_text << " returned " << HResultName(actual) << ", expected "
                                       << expected_text << " (" << HResultName(expected) << ")";
}

}  // namespace zelvo::testing
