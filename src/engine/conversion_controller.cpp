#include "engine/conversion_controller.h"

namespace veloxa::engine {

CancelToken ConversionController::reset_cancel_token() {
  std::lock_guard lock(token_mutex_);
  if (current_token_) current_token_->cancel();
  CancelToken fresh;
  current_token_ = fresh;
  return fresh;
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
