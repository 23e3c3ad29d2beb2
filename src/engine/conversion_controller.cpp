#include "engine/conversion_controller.h"

namespace veloxa::engine {

CancelToken ConversionController::replace_shared_token() {
  std::lock_guard lock(token_mutex_);
  if (shared_token_) shared_token_->cancel();
  CancelToken fresh;
  if (closed_) fresh.cancel();
  shared_token_ = fresh;
  return fresh;
}

void ConversionController::close() {
  {
    std::lock_guard lock(token_mutex_);
    closed_ = true;
  }
  cancel_shared_token();
}

bool ConversionController::cancel_shared_token() {
  std::optional<CancelToken> taken;
  {
    std::lock_guard lock(token_mutex_);
    taken.swap(shared_token_);
  }
  if (!taken) return false;
  taken->cancel();
  return true;
}

}  // namespace veloxa::engine
