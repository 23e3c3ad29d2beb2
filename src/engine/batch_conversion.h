#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/records.h"
#include "core/result.h"
#include "engine/conversion_controller.h"
#include "engine/conversion_job.h"

namespace veloxa::engine {

inline constexpr std::chrono::seconds kConversionTimeout{10800};
inline constexpr int kRemoveAttempts = 5;
inline constexpr std::chrono::milliseconds kRemoveRetryDelay{200};

// The whole conversion request: holds the conversion permit (the caller has waited for
// it), replaces the shared cancellation token, checks the request, builds the work list
// and converts it file by file. Answers "Successfully converted N videos" with N the
// files that ended in Success.
Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   ConversionController& controller, FifoPermit::Hold permit);

// One job under the per-file time limit; past it, ffmpeg is killed, a "ConversionTimeout"
// line is logged and the result is FfmpegFailed.
Result<std::optional<std::string>> convert_file_with_timeout(ConversionJob job, std::chrono::steady_clock::duration limit);

// Deletes a failed file's output: up to five attempts, 200 ms apart; a missing file ends it.
void remove_partial_output(const std::filesystem::path& output);

// Gives an output its source's date: the creation text when there is one (nothing when
// it is not RFC 3339), else the source's last-write time.
void apply_output_times(const std::filesystem::path& output, const std::filesystem::path& source,
                        const std::optional<std::string>& creation_text);

}  // namespace veloxa::engine
