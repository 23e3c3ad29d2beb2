#include "services/thumbnail_service.h"

#include <filesystem>
#include <semaphore>
#include <stop_token>

#include "engine/source_input.h"
#include "engine/tool_paths.h"
#include "platform/file_system.h"
#include "platform/video_thumbnail.h"
#include "services/base64.h"
#include "services/blocking_task.h"

namespace veloxa::services {
namespace {

using Outcome = Result<std::optional<platform::ThumbnailImage>, std::string>;

// One turn to render, given back when dropped. Each render is an ffmpeg process, and a
// list scrolled quickly asks for many pictures at once.
class RenderTurn {
 public:
  RenderTurn() { turns().acquire(); }
  ~RenderTurn() { turns().release(); }
  RenderTurn(const RenderTurn&) = delete;
  RenderTurn& operator=(const RenderTurn&) = delete;

 private:
  static std::counting_semaphore<kMaxConcurrentThumbnails>& turns() {
    static std::counting_semaphore<kMaxConcurrentThumbnails> semaphore(kMaxConcurrentThumbnails);
    return semaphore;
  }
};

// Runs on the worker thread: renders the picture to completion.
Outcome thumbnail_blocking_task(const std::filesystem::path& video, const std::filesystem::path& ffmpeg,
                                std::stop_token token) {
  if (token.stop_requested()) return Outcome::success(std::nullopt);
  return platform::render_video_thumbnail(video, kThumbnailSize, ffmpeg, engine::source_input_options(),
                                          std::move(token));
}

}  // namespace

std::string thumbnail_data_url(std::string_view mime_type, std::string_view bytes) {
  return "data:" + std::string(mime_type) + ";base64," + encode_base64(bytes.substr(0, kMaxThumbnailBytes));
}

Result<std::optional<std::string>> generate_thumbnail(const AppHandle& app, const std::filesystem::path& video) {
  // Only this call and its worker hold the token; nothing cancels it today, but the
  // rendering honours it.
  std::stop_source stop;

  const auto metadata = platform::file_metadata(video);
  if (!metadata || !metadata->is_file) return std::optional<std::string>();

  auto ffmpeg = engine::resolve_ffmpeg_path(app);
  if (!ffmpeg) return std::optional<std::string>();

  const RenderTurn turn;
  auto worker = run_blocking(
      [video, tool = ffmpeg.value(), token = stop.get_token()] { return thumbnail_blocking_task(video, tool, token); });
  if (!worker) return io_error_to_app_error(worker.error());

  // No picture and a failed rendering both answer null; the failure is not reported.
  auto& outcome = worker.value();
  if (!outcome || !outcome.value()) return std::optional<std::string>();
  const auto& image = *outcome.value();
  return std::optional<std::string>(thumbnail_data_url(image.mime_type, image.bytes));
}

}  // namespace veloxa::services
