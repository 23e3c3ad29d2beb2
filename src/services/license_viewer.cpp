#include "services/license_viewer.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "core/path_text.h"
#include "platform/opener.h"
#include "services/blocking_task.h"

namespace veloxa::services {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text() { return os_error_text(errno); }

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// Copies source to destination through a new file beside the destination that
// is then renamed over it: an existing file of that name is replaced (a link of that
// name is replaced itself, never written through), and a failed copy leaves nothing
// half-written behind. A failure is the I/O error's text.
Status<std::string> copy_replacing(const fs::path& source, const fs::path& destination) {
  File in(std::fopen(source.c_str(), "rb"));
  if (!in) return errno_text();

  fs::path part;
  File out;
  for (int attempt = 0; attempt < 8 && !out; ++attempt) {
    part = destination;
    part += "." + random_suffix() + ".part";
    // "x": created here and now, or not at all; never an existing file or link.
    out.reset(std::fopen(part.c_str(), "wbx"));
    if (!out && errno != EEXIST) return errno_text();
  }
  if (!out) return errno_text();

  auto fail = [&](std::string text) -> Status<std::string> {
    out.reset();
    std::error_code ignored;
    fs::remove(part, ignored);
    return text;
  };
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    if (n > 0 && std::fwrite(buffer, 1, n, out.get()) != n) return fail(errno_text());
    if (n < sizeof buffer) {
      if (std::ferror(in.get())) return fail(errno_text());
      break;
    }
  }
  if (std::fclose(out.release()) != 0) return fail(errno_text());
  std::error_code ec;
  fs::rename(part, destination, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return Ok{};
}

}  // namespace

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
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Status<> open_bundled_license(LicenseType type, const AppHandle& app) {
  if (app.resource_dir.empty()) {
    return AppError(ErrorCode::LicenseNotFound, "license resource dir error: the resource folder is unknown");
  }
  const auto file = license_file(type);
  const fs::path source = app.resource_dir / "licenses" / file.file_name;

  auto exists = run_blocking([source] {
    std::error_code ec;
    const bool found = fs::exists(source, ec);
    return found && !ec;
  });
  if (!exists || !exists.value()) {
    return AppError(ErrorCode::LicenseNotFound, "file not found: " + path_to_text(source));
  }

  const auto stamp = license_time_stamp(std::chrono::system_clock::now());
  std::error_code ec;
  const fs::path temp_folder = fs::temp_directory_path(ec);
  if (ec) return io_error_to_app_error(SystemError{.operation = "temp_directory_path", .path = {}, .error_number = ec.value()});
  const fs::path destination = temp_folder / (std::string(file.copy_stem) + std::to_string(stamp) + ".txt");

  auto copied = run_blocking([source, destination] { return copy_replacing(source, destination); });
  if (!copied) return io_error_to_app_error(std::string("background task failed"));
  if (!copied.value()) return io_error_to_app_error(copied.value().error());

  // The copy stays in the temporary folder whatever the opener does.
  auto opened = platform::open_with_default_app(destination.string());
  if (!opened) return io_error_to_app_error(opened.error());
  return Ok{};
}

}  // namespace veloxa::services
