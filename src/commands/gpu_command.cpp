#include "commands/service_commands.h"
#include "engine/tool_paths.h"
#include "services/blocking_task.h"
#include "services/gpu_detection.h"

namespace veloxa::commands {

Result<GpuInfo, std::string> get_gpu_info(const AppHandle& app) {
  auto ffmpeg = engine::resolve_ffmpeg_path(app);
  if (!ffmpeg) {
    return "Failed to get FFmpeg path: " + ffmpeg.error().details.value_or("Unknown error");
  }
  auto detected = services::run_blocking([path = ffmpeg.value()] { return services::detect_gpu(path); });
  if (!detected) return "GPU detection task failed: " + detected.error();
  return std::move(detected).value();
}

}  // namespace veloxa::commands
