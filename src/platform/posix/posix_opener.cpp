#include <chrono>

#include "core/app_error.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace veloxa::platform {

Status<std::string> open_with_default_app(const std::string& target) {
  // xdg-open is looked up on PATH, so a desktop (or a test) can supply its own.
  std::string program = "xdg-open";
  if (const char* path_env = std::getenv("PATH")) {
    std::string_view rest(path_env);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty()) continue;
      const auto candidate = std::filesystem::path(dir) / "xdg-open";
      std::error_code ec;
      if (std::filesystem::exists(candidate, ec)) {
        program = candidate.string();
        break;
      }
    }
  }
  // "--" is not understood by xdg-open; a target that starts with "-" is made a path.
  std::string argument = target;
  if (argument.starts_with("-")) argument = "./" + argument;
  auto result = run_and_capture({.program = program, .args = {argument}}, std::chrono::minutes(2));
  if (!result) return "failed to run xdg-open: " + os_error_text(result.error());
  const auto& status = result.value().status;
  if (!status.success()) {
    std::string text = "xdg-open failed";
    if (status.code) text += " with exit code " + std::to_string(*status.code);
    auto err = result.value().stderr_text;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    if (!err.empty()) text += ": " + err;
    return text;
  }
  return Ok{};
}

}  // namespace veloxa::platform
