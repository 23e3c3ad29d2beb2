#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/records.h"
#include "core/result.h"
#include "engine/conversion_controller.h"
#include "engine/conversion_job.h"
#include "engine/time_limit.h"
#include "platform/file_system.h"

namespace veloxa::engine {

// A file that makes no progress for this long is given up: its tool hangs.
inline constexpr std::chrono::seconds kConversionStallLimit{10800};
// Tests set this (whole seconds) to give up sooner; nothing else does.
inline constexpr const char* kTestOnlyStallLimitVariable = "VELOXA_TEST_ONLY_STALL_LIMIT_SECONDS";
inline constexpr int kRemoveAttempts = 5;
inline constexpr std::chrono::milliseconds kRemoveRetryDelay{200};

// The whole conversion request: holds the conversion permit (the caller has waited for
// it), replaces the shared cancellation token, checks the request, builds the work list
// and converts it file by file. Answers "Successfully converted N videos" with N the
// files that ended in Success.
Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   ConversionController& controller, FifoPermit::Hold permit);

using JobResult = Result<std::optional<std::string>>;
using JobWork = std::function<JobResult(std::stop_token, const ProgressNote&)>;

// Runs one job's work under the stall limit. When the job makes no progress for the
// limit's span, it is stopped (its probe or ffmpeg killed), a "ConversionTimeout" line
// is logged and the result is FfmpegFailed. An exception from inside the job (a thread
// that cannot start, say) fails the file with Io and a "ConversionFailed" line.
JobResult run_job_with_stall_limit(const JobWork& work, std::chrono::steady_clock::duration limit);

// convert_file under the stall limit.
JobResult convert_file_with_stall_limit(ConversionJob job, std::chrono::steady_clock::duration limit);

// Deletes a failed file's output, the entry `name` of the output folder: up to five
// attempts, 200 ms apart; a missing file ends it.
void remove_partial_output(const platform::OpenFolder& folder, const std::filesystem::path& name);

// Gives an output its source's date: the creation text when there is one (nothing when
// it is not RFC 3339), else the source's last-write time. The times are set on the
// output file itself, never through a link at its name `output`.
void apply_output_times(const platform::CreatedFile& output_file, const std::filesystem::path& output,
                        const std::filesystem::path& source, const std::optional<std::string>& creation_text);

}  // namespace veloxa::engine
