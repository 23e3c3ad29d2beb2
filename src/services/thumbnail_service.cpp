#include "services/thumbnail_service.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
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

// The turns to render, kMaxConcurrentThumbnails in all. Each render is an ffmpeg
// process, and a list scrolled quickly asks for many pictures at once.
class RenderTurns {
 public:
  // Waits for a free turn; false when the stop token fires first.
  bool take(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait(lock, stop, [&] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any freed_;
  std::ptrdiff_t free_ = kMaxConcurrentThumbnails;
};

RenderTurns& render_turns() {
  static RenderTurns turns;
  return turns;
}

// One turn to render, given back when dropped.
class RenderTurn {
 public:
  explicit RenderTurn(std::stop_token stop) : held_(render_turns().take(std::move(stop))) {}
  ~RenderTurn() {
    if (held_) render_turns().give_back();
  }
  RenderTurn(const RenderTurn&) = delete;
  RenderTurn& operator=(const RenderTurn&) = delete;

  // False when the program ended while the call waited for its turn.
  [[nodiscard]] bool held() const { return held_; }

 private:
  const bool held_;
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
  const auto metadata = platform::file_metadata(video);
  if (!metadata || !metadata->is_file) return std::optional<std::string>();

  auto ffmpeg = engine::resolve_ffmpeg_path(app);
  if (!ffmpeg) return std::optional<std::string>();

  // The program's end stops a render and every call still waiting for its turn, so
  // that a shutdown never waits for queued pictures.
  const RenderTurn turn(app.ending);
  if (!turn.held()) return std::optional<std::string>();
  auto worker = run_blocking(
      [video, tool = ffmpeg.value(), token = app.ending] { return thumbnail_blocking_task(video, tool, token); });
  if (!worker) return io_error_to_app_error(worker.error());

  // No picture and a failed rendering both answer null; the failure is not reported.
  auto& outcome = worker.value();
  if (!outcome || !outcome.value()) return std::optional<std::string>();
  const auto& image = *outcome.value();
  return std::optional<std::string>(thumbnail_data_url(image.mime_type, image.bytes));
}

}  // namespace veloxa::services
