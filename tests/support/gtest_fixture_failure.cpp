/*
 * Reports an unmade fixture as a failed check of the running gtest test.
 */
#include <gtest/gtest.h>

#include "fixture_failure.h"

namespace veloxa::test_support {

// ADD_FAILURE is nonfatal, so the calling test runs on after reporting.
void report_fixture_failure(const std::string& what) { ADD_FAILURE() << what; }

}  // namespace veloxa::test_support
