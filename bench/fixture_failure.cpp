#include "fixture_failure.h"

#include <cstdio>
#include <cstdlib>

namespace veloxa::test_support {

// A benchmark without its fixture measures nothing: it ends with the reason.
void report_fixture_failure(const std::string& what) {
  std::fprintf(stderr, "benchmark fixture failed: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace veloxa::test_support
