/*
 * Each acquire draws the next ticket under the mutex and waits until serving_ equals it; releasing
 * a Permit advances serving_ by one and wakes every waiter, so callers pass strictly in ticket
 * order.
 */
#include "engine/rate_limiter.h"

namespace veloxa::engine {

RateLimiter::Permit& RateLimiter::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // A permit this one already held is given back before other's is taken.
    release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void RateLimiter::Permit::release() {
  if (owner_ != nullptr) {
    owner_->release_one();
    owner_ = nullptr;
  }
}

RateLimiter::Permit RateLimiter::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Permit(this);
}

void RateLimiter::release_one() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

}  // namespace veloxa::engine
