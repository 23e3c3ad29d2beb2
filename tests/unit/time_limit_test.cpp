#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <system_error>
#include <thread>

#include "engine/batch_conversion.h"
#include "engine/time_limit.h"

namespace veloxa::engine {
namespace {

using namespace std::chrono_literals;
using Work = std::function<int(std::stop_token, const ProgressNote&)>;

// Checks `done` every millisecond until it holds; false when it still does not after 30 s,
// far past every limit here, which only a fault makes so.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits for the watch to stop the work, doing `meanwhile` at each check, and fails the
// test when the stop does not come.
void await_stop(std::stop_token stop, const std::function<void()>& meanwhile = {}) {
  EXPECT_TRUE(eventually([&] {
    if (meanwhile) meanwhile();
    return stop.stop_requested();
  })) << "the watch did not stop the work within 30 s";
}

// Work that waits for its stop, reporting progress every millisecond until `quiet_after`.
Work progressing_until(std::chrono::steady_clock::duration quiet_after) {
  return [quiet_after](std::stop_token stop, const ProgressNote& progressed) {
    const auto quiet = std::chrono::steady_clock::now() + quiet_after;
    await_stop(stop, [&] {
      if (std::chrono::steady_clock::now() < quiet) progressed();
    });
    return 1;
  };
}

// The limit counts time without progress, not time in all: work that keeps progressing
// runs past many spans of the limit.
TEST(TimeLimitTest, stops_work_only_when_it_makes_no_progress_for_the_limits_span) {
  bool stalled = false;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_with_stall_limit<int>(30ms, progressing_until(300ms), stalled), 1);
  EXPECT_TRUE(stalled);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);  // ten spans of the limit

  const Work silent = [](std::stop_token stop, const ProgressNote&) {
    await_stop(stop);
    return 2;
  };
  EXPECT_EQ(run_with_stall_limit<int>(20ms, silent, stalled), 2);
  EXPECT_TRUE(stalled);

  const Work quick = [](std::stop_token, const ProgressNote&) { return 3; };
  EXPECT_EQ(run_with_stall_limit<int>(3h, quick, stalled), 3);
  EXPECT_FALSE(stalled);
}

// Work that shows it is busy only by a count it keeps up (the bytes a tool reads) is not
// stopped while the count grows, however long; once it stays still, or cannot be told,
// the limit counts from there.
TEST(TimeLimitTest, a_growing_activity_count_counts_as_progress) {
  std::atomic<bool> busy{true};
  std::atomic<std::uint64_t> count{0};
  StallWatch watch(40ms, "activity-test", [&]() -> std::optional<std::uint64_t> {
    if (busy) ++count;
    return count.load();
  });
  // Every read of the count while busy finds it grown, so no span of the limit passes
  // without progress; ten spans pass here.
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(watch.stalled());
  busy = false;
  EXPECT_TRUE(eventually([&] { return watch.stalled(); })) << "a count that stays still never ran out the limit";

  const StallWatch untold(20ms, "activity-test", [] { return std::optional<std::uint64_t>(); });
  EXPECT_TRUE(eventually([&] { return untold.stalled(); })) << "a count that cannot be told never ran out the limit";
}

// A throw from inside a job (a thread that cannot start, say) fails that file alone: the
// timer thread is joined on the way out instead of ending the program.
TEST(TimeLimitTest, a_job_that_throws_fails_its_file_and_a_stalled_one_times_out) {
  const JobWork throws = [](std::stop_token, const ProgressNote&) -> JobResult {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  };
  const JobResult failed = run_job_with_stall_limit(throws, 3h);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::Io);
  EXPECT_TRUE(failed.error().details->starts_with("conversion failed: thread: ")) << *failed.error().details;

  const JobWork stalls = [](std::stop_token stop, const ProgressNote&) -> JobResult {
    await_stop(stop);
    return AppError(ErrorCode::FfmpegFailed);
  };
  const JobResult timed_out = run_job_with_stall_limit(stalls, 1s);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), AppError(ErrorCode::FfmpegFailed, "Conversion made no progress for 1 seconds"));
}

}  // namespace
}  // namespace veloxa::engine
