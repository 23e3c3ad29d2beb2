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
  // The program's end stops the detection's tools, so that a shutdown does not wait for
  // them and leaves none of their processes behind.
  auto detected = services::run_blocking(
      [path = ffmpeg.value(), stop = app.ending] { return services::detect_gpu(path, stop); });
  if (!detected) return "GPU detection task failed: " + detected.error();
  return std::move(detected).value();
}

}  // namespace veloxa::commands
