#include "engine/fifo_permit.h"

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
    owner_->pass_on();
    owner_ = nullptr;
  }
}

FifoPermit::Hold FifoPermit::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Hold(this);
}

void FifoPermit::pass_on() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

}  // namespace veloxa::engine
