/*
 * Picks a usable hardware video encoder. It asks ffmpeg for its encoder listing, then tries each
 * probe's H.264 encoder in kGpuProbes order with a short test encode. The first one that works
 * sets the GPU type, decides whether its HEVC encoder is tried, and chooses the model name. That
 * name is either the probe's fixed text or the first graphics adapter line that contains one of
 * its keywords. A stop request cuts every step short and yields the no-GPU record.
 */
#include "services/gpu_detection.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "platform/graphics_adapters.h"
#include "platform/process.h"

namespace veloxa::services {

// Every failure path returns this record: no GPU type, neither codec, and the model text "None".
GpuInfo no_gpu_record() {
  return {.gpu_type = GpuType::None, .has_h264 = false, .has_h265 = false, .model_name = "None"};
}

GpuInfo choose_gpu(std::string_view encoder_listing, const std::function<bool(std::string_view)>& encoder_works,
                   const std::function<std::string(std::span<const std::string_view>)>& model_name) {
  for (const auto& probe : kGpuProbes) {
    // A listed encoder whose test fails does not stop the search.
    if (encoder_listing.find(probe.h264_encoder) == std::string_view::npos || !encoder_works(probe.h264_encoder)) {
      continue;
    }
    // HEVC is tried only once H.264 works, and a failed HEVC test still returns this probe.
    const bool has_h265 =
        encoder_listing.find(probe.hevc_encoder) != std::string_view::npos && encoder_works(probe.hevc_encoder);
    return {.gpu_type = probe.gpu_type,
            .has_h264 = true,
            .has_h265 = has_h265,
            .model_name = probe.keywords.empty() ? std::string(probe.fixed_model_name) : model_name(probe.keywords)};
  }
  return no_gpu_record();
}

GpuInfo detect_gpu(const std::filesystem::path& ffmpeg_path, std::stop_token stop) {
  // An ffmpeg that does not list its encoders in time counts as one that cannot start;
  // the listing's exit status and standard error do not matter.
  auto listing = platform::run_and_capture({.program = ffmpeg_path, .args = {"-hide_banner", "-encoders"}},
                                           kEncoderListingTimeLimit, stop);
  // Spawn failure, timeout and cancellation all end here.
  if (!listing) return no_gpu_record();
  const GpuInfo found = choose_gpu(
      utf8_lossy(listing.value().stdout_text),
      [&](std::string_view encoder) {
        // The stop is checked before each test so that a stop request spawns no further encoders.
        return !stop.stop_requested() && test_encoder(ffmpeg_path, std::string(encoder), stop);
      },
      [&](std::span<const std::string_view> keywords) { return gpu_model_name(keywords, stop); });
  // A detection cut short by the program's end has not seen what works.
  return stop.stop_requested() ? no_gpu_record() : found;
}

bool test_encoder(const std::filesystem::path& ffmpeg_path, const std::string& encoder, std::stop_token stop) {
  auto spawned = platform::ChildProcess::spawn(
      {.program = ffmpeg_path,
       .args = {"-f", "lavfi", "-i", "color=black:s=320x240:d=1", "-c:v", encoder, "-f", "null", "-"}});
  if (!spawned) return false;
  auto child = std::move(spawned).value();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto exited = child.try_wait();
    if (!exited) return false;
    // An empty inner optional means the child still runs; a value means it has been reaped.
    if (exited.value()) return exited.value()->success();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // The program's end kills it as the limit does, with whatever it started.
    if (elapsed.count() > kTestEncodeMaxSecs || stop.stop_requested()) {
      child.kill();
      (void)child.wait();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTestEncodePollMs));
  }
}

std::string match_model_name(std::string_view adapter_listing, std::span<const std::string_view> keywords) {
  if (keywords.empty()) return {};
  const std::string text = utf8_lossy(adapter_listing);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Only lines ended by a newline lose a trailing carriage return.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Both the line and each keyword are lowercased so that matching ignores case; the line is
    // returned trimmed with its own case.
    const std::string lowered = lowercase_full(line);
    for (const auto keyword : keywords) {
      if (lowered.find(lowercase_full(keyword)) != std::string::npos) return std::string(trim_white_space(line));
    }
  }
  // With no matching line the first keyword is used, so keywords {"abc"} give "abc GPU".
  return std::string(keywords.front()) + " GPU";
}

std::string gpu_model_name(std::span<const std::string_view> keywords, std::stop_token stop) {
  auto listing = platform::graphics_adapter_names(std::move(stop));
  // A failed adapter listing is matched as empty text, which gives the fallback name.
  return match_model_name(listing ? std::string_view(listing.value()) : std::string_view(), keywords);
}

}  // namespace veloxa::services
