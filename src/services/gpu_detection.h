#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/records.h"

namespace veloxa::services {

// One vendor of the table that detection walks in order; the first row whose H.264
// encoder is listed and passes a test encode wins.
struct GpuProbe {
  GpuType gpu_type;
  std::string_view h264_encoder;
  std::string_view hevc_encoder;
  // Keywords that find the adapter's name; empty for a row with a fixed name.
  std::span<const std::string_view> keywords;
  std::string_view fixed_model_name;
};

inline constexpr std::string_view kNvidiaKeywords[] = {"NVIDIA", "GeForce", "RTX", "Quadro"};
inline constexpr std::string_view kAmdKeywords[] = {"AMD", "Radeon"};
inline constexpr std::string_view kIntelKeywords[] = {"Intel"};

inline constexpr std::array<GpuProbe, 4> kGpuProbes = {{
    {GpuType::Nvidia, "h264_nvenc", "hevc_nvenc", kNvidiaKeywords, {}},
    {GpuType::Amd, "h264_amf", "hevc_amf", kAmdKeywords, {}},
    {GpuType::Intel, "h264_qsv", "hevc_qsv", kIntelKeywords, {}},
    {GpuType::Apple, "h264_videotoolbox", "hevc_videotoolbox", {}, "Apple VideoToolbox"},
}};

// Pause between two exit checks of a running test encode.
inline constexpr int kTestEncodePollMs = 100;
// A test encode is killed once more than this many whole seconds have passed, that
// is after 5 seconds.
inline constexpr int kTestEncodeMaxSecs = 4;

// The encoder listing may take this long before it is killed (it normally takes a
// fraction of a second).
inline constexpr std::chrono::seconds kEncoderListingTimeLimit{10};

// The answer when no vendor's encoder works.
GpuInfo no_gpu_record();

// Which hardware encoder of the given ffmpeg works here, and the adapter's name.
// Never fails: every problem gives a less capable record. When `stop` fires (the program
// ends), the tool that runs is ended with the processes it started, no further tool
// starts, and the answer is the no-GPU record.
GpuInfo detect_gpu(const std::filesystem::path& ffmpeg_path, std::stop_token stop);

// Walks kGpuProbes over an encoder listing; the table logic of detect_gpu without its
// child processes.
GpuInfo choose_gpu(std::string_view encoder_listing, const std::function<bool(std::string_view)>& encoder_works,
                   const std::function<std::string(std::span<const std::string_view>)>& model_name);

// A one-second encode of black video with the encoder; true only when it ends by
// itself with exit code 0 within the time limit. `stop` ends it as the limit does.
bool test_encoder(const std::filesystem::path& ffmpeg_path, const std::string& encoder, std::stop_token stop);

// The name of the first graphics adapter whose name holds one of the keywords (tried
// in order, ignoring case), or the first keyword followed by " GPU" (also when `stop`
// ends the adapter listing).
std::string gpu_model_name(std::span<const std::string_view> keywords, std::stop_token stop);

// gpu_model_name on a given listing of adapter names (one per line).
std::string match_model_name(std::string_view adapter_listing, std::span<const std::string_view> keywords);

}  // namespace veloxa::services
