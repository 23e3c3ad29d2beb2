/*
 * Finds the per-user data folder, the executable's folder and the resource folder on POSIX
 * systems, using environment variables, the password database and /proc/self/exe. resource_folder
 * builds on executable_folder, and none of these functions creates anything.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/app_folders.h"

namespace veloxa::platform {

Result<std::filesystem::path, SystemError> app_data_folder() {
  std::filesystem::path base;
  // A relative or empty XDG_DATA_HOME is ignored, since the XDG base directory rules accept only
  // absolute paths.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      // Cleared so that an errno left over from earlier calls is not taken for getpwuid's.
      errno = 0;
      const passwd* pw = ::getpwuid(::getuid());
      // No entry for the user leaves errno 0.
      const int error_number = errno != 0 ? errno : ENOENT;
      if (pw == nullptr) return SystemError{.operation = "getpwuid", .path = {}, .error_number = error_number};
      home = pw->pw_dir;
    }
    // A password entry whose home folder is empty is an error too.
    if (!home || !*home) return SystemError{.operation = "getpwuid", .path = {}, .error_number = ENOENT};
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / kAppIdentifier;
}

std::filesystem::path executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link the working directory is used instead; if that also fails, the
  // result is an empty path.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path resource_folder() {
  if (const char* env = std::getenv("VELOXA_RESOURCE_DIR"); env && *env) return env;
  const auto exe_dir = executable_folder();
  std::error_code ec;
  // Tried in order: resources beside the executable, then ../share/veloxa/resources for an
  // installed layout.
  for (const auto& candidate : {exe_dir / "resources", exe_dir.parent_path() / "share" / "veloxa" / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  // When neither candidate exists, the first one is still returned, so callers may get a path that
  // does not exist.
  return exe_dir / "resources";
}

}  // namespace veloxa::platform
