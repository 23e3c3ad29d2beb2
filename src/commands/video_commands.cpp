/*
 * Implements the folder-listing and conversion commands on top of the engine. Listing scans the
 * folder under a cancel token taken from the controller and turns each found source into a
 * VideoFile record. Conversion hands everything, the permit included, to the engine's batch
 * conversion.
 */
#include "commands/video_commands.h"

#include "core/path_text.h"
#include "engine/batch_conversion.h"
#include "engine/folder_scan.h"

namespace veloxa::commands {

Result<Json> get_video_files(const AppHandle& /*app*/, const std::filesystem::path& folder,
                             engine::ConversionController& controller, engine::FifoPermit::Hold permit) {
  // The token comes from the controller, so a cancel through it can stop the scan; a scan failure
  // returns early through TRY.
  const engine::CancelToken token = controller.replace_shared_token();
  auto sources = TRY(engine::scan_video_folder(folder, token));
  // The permit is let go as soon as the scan ends, before the records are built, so the next
  // holder waits only for the scan itself.
  permit.release();
  std::vector<VideoFile> records;
  records.reserve(sources.size());
  for (auto& source : sources)
    records.push_back({.path = path_to_text(source.path), .name = std::move(source.name), .size = source.size});
  return write_video_files(records);
}

Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   engine::ConversionController& controller, engine::FifoPermit::Hold permit) {
  return engine::convert_videos(app, params, controller, std::move(permit));
}

}  // namespace veloxa::commands
