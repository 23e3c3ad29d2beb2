#include "commands/video_commands.h"

#include "engine/batch_conversion.h"
#include "engine/folder_scan.h"

namespace veloxa::commands {

Result<Json> get_video_files(const AppHandle& /*app*/, const std::string& folder_path,
                             engine::ConversionController& controller) {
  auto permit = controller.scan_permit().acquire();
  const engine::CancelToken token = controller.replace_shared_token();
  auto files = engine::scan_video_folder(folder_path, token);
  permit.release();
  if (!files) return files.error();
  return write_video_files(files.value());
}

Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   engine::ConversionController& controller) {
  return engine::convert_videos(app, params, controller);
}

}  // namespace veloxa::commands
