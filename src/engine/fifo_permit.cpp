/*
 * Hands the single permit to queued continuations in arrival order. when_granted queues a
 * continuation and tries a hand-over; dropping a Hold calls pass_on, which clears held_ and tries
 * again.
 */
#include "engine/fifo_permit.h"

#include <utility>

namespace veloxa::engine {

FifoPermit::Hold& FifoPermit::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void FifoPermit::Hold::release() {
  if (owner_ != nullptr) {
    std::exchange(owner_, nullptr)->pass_on();
  }
}

void FifoPermit::when_granted(Granted granted) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(std::move(granted));
  hand_over(lock);
}

void FifoPermit::pass_on() {
  std::unique_lock lock(mutex_);
  held_ = false;
  hand_over(lock);
}

void FifoPermit::hand_over(std::unique_lock<std::mutex>& lock) {
  if (handing_over_) return;
  handing_over_ = true;
  while (!held_ && !waiting_.empty()) {
    Granted next = std::move(waiting_.front());
    waiting_.pop_front();
    held_ = true;
    // The lock is dropped while the continuation runs, so it can queue or release without
    // deadlock. A release from inside it only clears held_, and this loop grants the next caller.
    lock.unlock();
    next(Hold(this));
    lock.lock();
  }
  handing_over_ = false;
}

}  // namespace veloxa::engine
