#include "engine/request_validation.h"

#include <string>

#include "core/number_text.h"

namespace veloxa::engine {

Status<> validate_params(const VideoConversionParams& params) {
  // A rate that is not a number cannot come through JSON; it is refused like any other.
  // Below 0.1 ffmpeg would write a file that grows for hours.
  const float fps = params.target_fps;
  if (!(fps >= 0.1f) || fps > 1000.0f)
    return AppError(ErrorCode::InvalidFps, "FPS must be between 0.1 and 1000, got " + float_text(fps));
  if (params.keep_audio && (params.audio_bitrate < 1 || params.audio_bitrate > 512))
    return AppError(ErrorCode::AudioBitrateInvalid,
                    "Audio bitrate must be between 1 and 512 kbps, got " + std::to_string(params.audio_bitrate));
  if (params.use_custom_video_quality && params.video_quality > 51)
    return AppError(ErrorCode::VideoQualityOutOfRange,
                    "CRF must be between 0 and 51, got " + std::to_string(params.video_quality));
  if (params.cpu_limit < 1 || params.cpu_limit > 100)
    return AppError(ErrorCode::Io, "CPU limit must be between 1 and 100, got " + std::to_string(params.cpu_limit));
  return Ok{};
}

}  // namespace veloxa::engine
