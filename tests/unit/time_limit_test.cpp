#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/time_limit.h"

namespace veloxa::engine {
namespace {

TEST(TimeLimitTest, stops_work_that_overruns_and_spares_work_that_finishes) {
  bool timed_out = false;
  const std::function<int(std::stop_token)> waits_for_stop = [](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  };
  EXPECT_EQ(run_with_time_limit<int>(std::chrono::milliseconds(20), waits_for_stop, timed_out), 1);
  EXPECT_TRUE(timed_out);

  const std::function<int(std::stop_token)> quick = [](std::stop_token) { return 2; };
  EXPECT_EQ(run_with_time_limit<int>(std::chrono::hours(3), quick, timed_out), 2);
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace veloxa::engine
