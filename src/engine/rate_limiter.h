#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veloxa::engine {

// A single permit handed out first come, first served (a ticket queue).
class RateLimiter {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(RateLimiter* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }
    void release();

   private:
    RateLimiter* owner_ = nullptr;
  };

  // Waits, without a time limit, until the permit is free and this caller's turn has come.
  [[nodiscard]] Permit acquire();

 private:
  void release_one();

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace veloxa::engine
