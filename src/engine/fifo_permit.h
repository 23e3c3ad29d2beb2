#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace veloxa::engine {

// A single permit handed out first come, first served. A caller queues a continuation
// instead of a waiting thread; when its turn comes, the continuation alone is called
// with the permit, so a hand-over costs the same however many callers wait.
class FifoPermit {
 public:
  // The permit while a caller holds it; dropping it (or release()) hands it to the next
  // caller in line.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class FifoPermit;
    explicit Hold(FifoPermit* owner) : owner_(owner) {}
    FifoPermit* owner_ = nullptr;
  };

  // Called once with the permit. It runs on the thread that frees the permit (or on the
  // caller's, when the permit is free at once), so it only starts work and returns, and
  // it must not throw.
  using Granted = std::function<void(Hold)>;

  // Queues `granted` behind every earlier caller, without a time limit.
  void when_granted(Granted granted);

 private:
  void pass_on();
  void hand_over(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::deque<Granted> waiting_;
  bool held_ = false;
  // Set while one thread hands the permit on; a hold dropped meanwhile (by a continuation
  // that could not start its work, or by any other thread) leaves the next hand-over to
  // that thread's loop instead of nesting calls.
  bool handing_over_ = false;
};

}  // namespace veloxa::engine
