/*
 * Opens a bundled licence text by copying it from the resource folder's licenses folder into the
 * temporary folder under a millisecond-stamped name, then handing the copy to the default
 * application; every failure becomes an AppError.
 */
#include "services/license_viewer.h"

#include <filesystem>

#include "core/path_text.h"
#include "platform/file_system.h"
#include "platform/opener.h"
#include "services/blocking_task.h"

namespace veloxa::services {

// Maps each licence type to its bundled file name and copy stem; VeloxaLicense, and any value
// outside the listed cases, falls through to LICENSE.txt.
LicenseFile license_file(LicenseType type) {
  switch (type) {
    case LicenseType::FFmpegNotice:
      return {"FFMPEG_NOTICE.txt", "FFMPEG_NOTICE_"};
    case LicenseType::FFmpegLicense:
      return {"FFMPEG_LICENSE.txt", "FFMPEG_LICENSE_"};
    case LicenseType::VeloxaLicense:
      break;
  }
  return {"LICENSE.txt", "LICENSE_"};
}

std::uint64_t license_time_stamp(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // A clock value before the epoch gives 0 rather than wrapping in the unsigned cast; 1.5 s after
  // the epoch gives 1500.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Status<> open_bundled_license(LicenseType type, const AppHandle& app) {
  // An empty resource folder is refused first, since the source path would otherwise be relative
  // to the current folder.
  if (app.resource_dir.empty()) {
    return AppError(ErrorCode::LicenseNotFound, "license resource dir error: the resource folder is unknown");
  }
  const auto file = license_file(type);
  const std::filesystem::path source = app.resource_dir / "licenses" / file.file_name;

  auto exists = run_blocking([source] {
    const auto found = platform::path_exists(source);
    return found && found.value();
  });
  // A failed background task, a failed existence check and a missing file all answer
  // LicenseNotFound with the source path.
  if (!exists || !exists.value()) {
    return AppError(ErrorCode::LicenseNotFound, "file not found: " + path_to_text(source));
  }

  const auto stamp = license_time_stamp(std::chrono::system_clock::now());
  const auto temp_folder = platform::temporary_folder();
  if (!temp_folder) return io_error_to_app_error(temp_folder.error());
  const std::filesystem::path destination =
      temp_folder.value() / (std::string(file.copy_stem) + std::to_string(stamp) + ".txt");

  // The copy replaces a file of that name, never writes through a link planted there,
  // and leaves nothing half-written behind.
  auto copied = run_blocking([source, destination] { return platform::copy_file_replacing(source, destination); });
  if (!copied) return io_error_to_app_error(std::string("background task failed"));
  if (!copied.value()) return io_error_to_app_error(copied.value().error());

  // The copy stays in the temporary folder whatever the opener does.
  auto opened = platform::open_with_default_app(destination.string());
  if (!opened) return io_error_to_app_error(opened.error());
  return Ok{};
}

}  // namespace veloxa::services
