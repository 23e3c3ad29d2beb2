#include "commands/video_commands.h"

namespace veloxa::commands {

Status<> cancel_conversion(const AppHandle& app, engine::ConversionController& controller) {
  controller.cancel_current();
  const ConversionProgress record{.current_file = "",
                                  .current_file_index = 0,
                                  .total_files = 0,
                                  .percentage = 0.0f,
                                  .status = ConversionStatus::Cancelled};
  return app.emit("conversion-progress", write_conversion_progress(record));
}

}  // namespace veloxa::commands
