// Natural sort of 100,000 names against a plain byte-order sort of the same names.
#include <algorithm>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/records.h"
#include "engine/natural_compare.h"

int main() {
  using namespace veloxa;
  std::mt19937 random(42);
  const char* words[] = {"Holiday", "clip", "IMG_", "video ", "Ferien-", "Été ", "take", "GOPR", "scene_"};
  std::vector<VideoFile> files;
  for (int i = 0; i < 100000; ++i) {
    // Nine prefixes and numbers below 5000 make repeated names common. About a third of the names
    // gain a "_partN", and the extensions alternate in case.
    std::string name = words[random() % 9] + std::to_string(random() % 5000);
    if (random() % 3 == 0) name += "_part" + std::to_string(random() % 30);
    name += random() % 2 ? ".mp4" : ".MOV";
    files.push_back({.path = "/v/" + name, .name = name, .size = 1});
  }
  std::vector<std::string> names;
  // The baseline sorts the bare names only, without the records around them.
  for (const auto& f : files) names.push_back(f.name);

  double best_natural = 1e9;
  double best_bytes = 1e9;
  for (int round = 0; round < 5; ++round) {
    // Each round sorts fresh copies made outside the timed part, since sorting already sorted
    // input would measure less.
    auto copy = files;
    best_natural = std::min(best_natural, bench::seconds_of([&] { engine::sort_by_natural_name(copy); }));
    auto plain = names;
    // Byte-order stable sort of the same names, as the baseline.
    best_bytes = std::min(best_bytes, bench::seconds_of([&] { std::stable_sort(plain.begin(), plain.end()); }));
  }
  bench::print_ratio("natural sort of 100000 names", best_natural, best_bytes, 3.0);
}
