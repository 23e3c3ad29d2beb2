#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/output_container.h"

namespace veloxa::engine {

// The video encoder of one conversion.
struct Libx264 {};
struct Vp9 {};
struct GpuEncoder {
  std::string vendor;  // "nvidia", "amd", "intel" or "apple"
};
using VideoEncoder = std::variant<Libx264, Vp9, GpuEncoder>;

// The video rate control: constant quality or an average bitrate in kbit/s.
struct Crf {
  std::uint8_t value = 0;
};
struct Bitrate {
  std::uint64_t kbps = 0;
};
using RateSettings = std::variant<Crf, Bitrate>;

// VP9 for WebM outputs; a vendor's hardware H.264 encoder when the GPU option names a
// known vendor (any letter case); H.264 on the CPU otherwise.
VideoEncoder select_video_encoder(OutputContainer container, bool use_gpu, const std::optional<std::string>& gpu_type);

// The ffmpeg video arguments for an encoder and its rate control.
std::vector<std::string> build_video_args(const VideoEncoder& encoder, const RateSettings& rate);

}  // namespace veloxa::engine
