// Test assertions on HRESULTs that print the names of the codes.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/hresult.h"

namespace zelvo::testing {

::testing::AssertionResult HrEquals(const char* expected_text, const char* actual_text, HRESULT expected,
                                    HRESULT actual);

}  // namespace zelvo::testing

/// EXPECT_HR(S_OK, object->Call()): on failure prints both codes by name.
#define EXPECT_HR(expected, expr) EXPECT_PRED_FORMAT2(::zelvo::testing::HrEquals, expected, expr)
#define ASSERT_HR(expected, expr) ASSERT_PRED_FORMAT2(::zelvo::testing::HrEquals, expected, expr)
