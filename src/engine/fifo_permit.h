#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veloxa::engine {

// A single permit handed out first come, first served: callers queue with a ticket and
// get the permit in the order they asked for it.
class FifoPermit {
 public:
  // The permit while a caller holds it; dropping it (or release()) hands it to the next
  // caller in line.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(FifoPermit* owner) : owner_(owner) {}
    Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    FifoPermit* owner_ = nullptr;
  };

  // Waits, without a time limit, until the permit is free and this caller's turn has come.
  [[nodiscard]] Hold acquire();

 private:
  void pass_on();

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace veloxa::engine
