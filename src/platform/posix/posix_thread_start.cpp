#include <atomic>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/thread_start.h"

namespace veloxa::platform {
namespace {

// The start that the test-only variable asks to fail.
struct FailingStart {
  std::string name;
  std::optional<unsigned> nth;  // every start when absent
};

std::optional<FailingStart> failing_start() {
  const char* value = std::getenv(kTestOnlyFailThreadStartVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string text(value);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return FailingStart{text, std::nullopt};
  unsigned nth = 0;
  const char* digits = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(digits, end, nth);
  // A count that does not read as a whole number matches no start.
  if (error != std::errc{} || stop != end) nth = 0;
  return FailingStart{text.substr(0, colon), nth};
}

}  // namespace

void fail_thread_start_if_asked(std::string_view name) {
  static const std::optional<FailingStart> failing = failing_start();
  static std::atomic<unsigned> starts_of_failing{0};
  if (!failing || failing->name != name) return;
  const unsigned start = ++starts_of_failing;
  if (!failing->nth || *failing->nth == start)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace veloxa::platform
