#include "commands/service_commands.h"
#include "core/path_text.h"
#include "services/blocking_task.h"
#include "services/ffmpeg_location.h"
#include "services/gpu_detection.h"

namespace veloxa::commands {

Result<GpuInfo, std::string> get_gpu_info(const AppHandle& app) {
  auto ffmpeg = services::locate_bundled_ffmpeg(app);
  if (!ffmpeg) {
    return "Failed to get FFmpeg path: " + ffmpeg.error().details.value_or("Unknown error");
  }
  auto detected = services::run_blocking([path = path_to_text(ffmpeg.value())] { return services::detect_gpu(path); });
  if (!detected) return "GPU detection task failed: " + detected.error();
  return std::move(detected).value();
}

}  // namespace veloxa::commands
