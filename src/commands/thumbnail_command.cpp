#include "commands/service_commands.h"
#include "services/thumbnail_service.h"

namespace veloxa::commands {

Result<std::optional<std::string>> get_video_thumbnail(const AppHandle& app, const std::string& path) {
  return services::generate_thumbnail(app, path);
}

}  // namespace veloxa::commands
