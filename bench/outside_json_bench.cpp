// Reading one JSON array of 400,000 empty objects against one of 400,000 empty arrays,
// the same length of text: the time per value should not grow with the values beside it.
#include <string>

#include "bench_support.h"
#include "core/json.h"
#include "core/result.h"

namespace {

std::string array_of(int count, const std::string& element) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + element;
  return text + "]";
}

double seconds_to_read(const std::string& text) {
  return veloxa::bench::seconds_of([&] {
    if (!veloxa::parse_outside_json(text)) std::printf("not read\n");
  });
}

}  // namespace

int main() {
  constexpr int kValues = 400'000;
  const std::string objects = array_of(kValues, "{}");
  const std::string arrays = array_of(kValues, "[]");
  (void)seconds_to_read(arrays);  // warms the allocator
  veloxa::bench::print_ratio("400,000 empty objects in one array", seconds_to_read(objects), seconds_to_read(arrays),
                             1.5);
}
