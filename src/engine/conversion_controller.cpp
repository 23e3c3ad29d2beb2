#include "engine/conversion_controller.h"

namespace veloxa::engine {

CancelToken ConversionController::reset_cancel_token() {
  std::lock_guard lock(token_mutex_);
  if (current_token_) current_token_->cancel();
  CancelToken fresh;
  if (closed_) fresh.cancel();
  current_token_ = fresh;
  return fresh;
}

void ConversionController::close() {
  {
    std::lock_guard lock(token_mutex_);
    closed_ = true;
  }
  cancel_current();
}

bool ConversionController::cancel_current() {
  std::optional<CancelToken> taken;
  {
    std::lock_guard lock(token_mutex_);
    taken.swap(current_token_);
  }
  if (!taken) return false;
  taken->cancel();
  return true;
}

}  // namespace veloxa::engine
