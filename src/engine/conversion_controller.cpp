#include "engine/conversion_controller.h"

namespace veloxa::engine {

CancelToken ConversionController::replace_shared_token() {
  std::lock_guard lock(token_mutex_);
  if (shared_token_) shared_token_->cancel();
  CancelToken fresh;
  if (closed_.stop_requested()) fresh.cancel();
  shared_token_ = fresh;
  return fresh;
}

void ConversionController::close() {
  // Not under the lock: the token's callbacks (renders being killed) run here. A token
  // stored before this is cancelled below; one stored after it starts cancelled.
  closed_.request_stop();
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
