/*
 * Cancels through the controller's shared token, then emits a Cancelled progress event with an
 * empty name and zero counts.
 */
#include "commands/video_commands.h"
#include "engine/progress_tracker.h"

namespace veloxa::commands {

Status<> cancel_conversion(const AppHandle& app, engine::ConversionController& controller) {
  controller.cancel_shared_token();
  return engine::emit_conversion_progress(app, "", 0, 0, 0.0f, ConversionStatus::Cancelled);
}

}  // namespace veloxa::commands
