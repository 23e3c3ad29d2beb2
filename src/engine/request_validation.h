#pragma once

#include "core/records.h"
#include "core/result.h"

namespace veloxa::engine {

// Checks the numeric options of a request, in a fixed order; the first failure is the
// answer: InvalidFps, AudioBitrateInvalid, VideoQualityOutOfRange, then Io for the CPU limit.
Status<> validate_params(const VideoConversionParams& params);

}  // namespace veloxa::engine
