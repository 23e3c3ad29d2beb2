#pragma once

#include <filesystem>
#include <string>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/records.h"
#include "core/result.h"
#include "engine/conversion_controller.h"

namespace veloxa::commands {

// get_video_files: the video files of a folder, in natural name order. `permit` is the
// controller's scan permit, which the call has waited for.
Result<Json> get_video_files(const AppHandle& app, const std::filesystem::path& folder,
                             engine::ConversionController& controller, engine::FifoPermit::Hold permit);

// convert_videos: the batch conversion, holding the controller's conversion permit;
// answers the summary text.
Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   engine::ConversionController& controller, engine::FifoPermit::Hold permit);

// cancel_conversion: cancels whatever started last and emits a Cancelled record.
Status<> cancel_conversion(const AppHandle& app, engine::ConversionController& controller);

}  // namespace veloxa::commands
