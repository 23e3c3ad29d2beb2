// Temporary bodies until the engine lands.
#include "commands/video_commands.h"

namespace veloxa::commands {

// Answers FolderNotFound whatever the folder, without reading any argument.
Result<Json> get_video_files(const AppHandle&, const std::string&, engine::ConversionController&) {
  return AppError(ErrorCode::FolderNotFound);
}

// Answers NoVideoFiles whatever the parameters.
Result<std::string> convert_videos(const AppHandle&, const VideoConversionParams&, engine::ConversionController&) {
  return AppError(ErrorCode::NoVideoFiles);
}

}  // namespace veloxa::commands
