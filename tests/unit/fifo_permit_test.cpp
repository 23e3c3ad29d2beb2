// The permit of scans and conversions: one holder at a time, handed on in the order it was
// asked for, to the next caller alone, whichever thread gives it back.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/fifo_permit.h"

namespace veloxa::engine {
namespace {

using Hold = FifoPermit::Hold;

TEST(FifoPermitTest, each_release_grants_the_next_caller_in_line_and_no_one_else) {
  FifoPermit permit;
  std::vector<int> granted;
  std::vector<Hold> holds;
  for (int caller = 0; caller < 5; ++caller) {
    permit.when_granted([&, caller](Hold hold) {
      granted.push_back(caller);
      holds.push_back(std::move(hold));
    });
  }
  // The permit was free: the first caller has it at once, the others wait.
  EXPECT_EQ(granted, std::vector<int>{0});
  for (int holder = 0; holder < 5; ++holder) {
    holds[holder].release();
    EXPECT_EQ(granted.size(), std::min<std::size_t>(holder + 2, 5)) << "after release " << holder;
  }
  EXPECT_EQ(granted, (std::vector<int>{0, 1, 2, 3, 4}));
  // Free again: a later caller has it at once.
  bool later = false;
  permit.when_granted([&](Hold) { later = true; });
  EXPECT_TRUE(later);
}

TEST(FifoPermitTest, callers_that_give_the_permit_back_at_once_are_served_in_a_loop_not_nested_calls) {
  // As many as would overflow the stack if each hand-over called the next one.
  constexpr int kCallers = 200'000;
  FifoPermit permit;
  std::optional<Hold> first;
  permit.when_granted([&](Hold hold) { first = std::move(hold); });
  int served = 0;
  bool in_order = true;
  for (int caller = 0; caller < kCallers; ++caller) {
    permit.when_granted([&, caller](Hold) { in_order = in_order && served++ == caller; });
  }
  first.reset();
  EXPECT_EQ(served, kCallers);
  EXPECT_TRUE(in_order);
}

TEST(FifoPermitTest, holds_given_back_on_other_threads_never_overlap_and_keep_the_order) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 500;
  FifoPermit permit;
  std::atomic<int> holders{0};
  std::atomic<bool> overlapped{false};
  std::mutex order_mutex;
  std::vector<int> asked;
  std::vector<int> served;
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const int call = t * kCallsEach + i;
        std::lock_guard lock(order_mutex);  // the order of asking, as the permit sees it
        asked.push_back(call);
        permit.when_granted([&, call](Hold hold) {
          if (holders.fetch_add(1) != 0) overlapped = true;
          served.push_back(call);  // under the permit: one writer at a time
          // The work goes on, and ends, on a thread of its own.
          std::thread([&, hold = std::move(hold)]() mutable {
            holders.fetch_sub(1);
            hold.release();
            done.fetch_add(1);
          }).detach();
        });
      }
    });
  }
  for (auto& caller : callers) caller.join();
  while (done.load() < kThreads * kCallsEach) std::this_thread::yield();
  EXPECT_FALSE(overlapped);
  std::lock_guard lock(order_mutex);
  EXPECT_EQ(served, asked);
}

}  // namespace
}  // namespace veloxa::engine
