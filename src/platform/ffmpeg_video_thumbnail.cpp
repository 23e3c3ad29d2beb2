// The video thumbnail, rendered by the shipped ffmpeg in place of a system thumbnail
// service. It needs nothing of the system beyond running a child process, so one version
// serves every system.
#include "platform/video_thumbnail.h"

#include <chrono>

#include "core/app_error.h"
#include "platform/process.h"

namespace veloxa::platform {
namespace {

// A frame a little into the video shows more than the first one, which is often black.
constexpr const char* kSeekSeconds = "1";
// Each ffmpeg run may take this long before it is killed.
constexpr std::chrono::seconds kRenderTimeLimit{10};

std::vector<std::string> render_arguments(const std::filesystem::path& video, std::uint32_t size,
                                          const std::vector<std::string>& input_options, bool seek) {
  const std::string box = std::to_string(size);
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  args.insert(args.end(), input_options.begin(), input_options.end());
  if (seek) args.insert(args.end(), {"-ss", kSeekSeconds});
  // The "file:" prefix keeps a name such as "pipe:1" or "concat:a|b" a plain path.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(video, ec);
  if (ec) absolute = video;
  args.insert(args.end(), {"-i", "file:" + absolute.string(), "-frames:v", "1", "-vf",
                           "scale=w='min(" + box + ",iw)':h='min(" + box + ",ih)':force_original_aspect_ratio=decrease",
                           "-c:v", "png", "-f", "image2pipe", "-"});
  return args;
}

struct Attempt {
  std::string png;  // empty when ffmpeg wrote no picture
  std::optional<std::string> failure;
  bool timed_out = false;
};

Attempt render_once(const std::filesystem::path& video, std::uint32_t size, const std::filesystem::path& ffmpeg,
                    const std::vector<std::string>& input_options, bool seek, std::stop_token stop) {
  auto run = run_and_capture({.program = ffmpeg, .args = render_arguments(video, size, input_options, seek)},
                             kRenderTimeLimit, std::move(stop));
  if (!run) {
    return {.png = {},
            .failure = "ffmpeg could not render a frame: " + os_error_text(run.error()),
            .timed_out = run.error().is(std::errc::timed_out)};
  }
  auto& output = run.value();
  if (!output.status.success()) {
    auto text = output.stderr_text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return {.png = {}, .failure = "ffmpeg could not render a frame: " + (text.empty() ? "exit failure" : text)};
  }
  return {.png = std::move(output.stdout_text), .failure = std::nullopt};
}

}  // namespace

Result<std::optional<ThumbnailImage>, std::string> render_video_thumbnail(const std::filesystem::path& video,
                                                                          std::uint32_t size,
                                                                          const std::filesystem::path& ffmpeg,
                                                                          const std::vector<std::string>& input_options,
                                                                          std::stop_token stop) {
  using Outcome = Result<std::optional<ThumbnailImage>, std::string>;
  auto attempt = render_once(video, size, ffmpeg, input_options, true, stop);
  // A clip shorter than the seek point has no frame there: take its first frame.
  if (attempt.png.empty() && !attempt.timed_out && !stop.stop_requested())
    attempt = render_once(video, size, ffmpeg, input_options, false, stop);
  if (stop.stop_requested()) return Outcome::success(std::nullopt);
  if (!attempt.png.empty()) return Outcome::success(ThumbnailImage{std::move(attempt.png), "image/png"});
  if (attempt.failure) return Outcome::failure(*attempt.failure);
  return Outcome::success(std::nullopt);
}

}  // namespace veloxa::platform
