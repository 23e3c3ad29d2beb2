#pragma once

#include <string>

namespace veloxa::test_support {

// Reports a fixture that could not be made (a folder, a clip, the host, an answer): a
// failed check in a test, the end of the run in a benchmark. Each program links one
// definition: gtest_fixture_failure.cpp for the tests, the benchmarks' own for them.
void report_fixture_failure(const std::string& what);

}  // namespace veloxa::test_support
