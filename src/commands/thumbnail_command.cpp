/*
 * Forwards the thumbnail command to the thumbnail service and returns that service's result, a
 * data URL or none.
 */
#include "commands/service_commands.h"
#include "services/thumbnail_service.h"

namespace veloxa::commands {

Result<std::optional<std::string>> get_video_thumbnail(const AppHandle& app, const std::filesystem::path& video) {
  return services::generate_thumbnail(app, video);
}

}  // namespace veloxa::commands
