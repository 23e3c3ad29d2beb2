#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace veloxa {

// The failure of a call to the operating system, as every platform interface reports it:
// which call failed, what it was about, and the system's error number. It becomes text
// only where a text is shown (os_error_text, io_error_to_app_error in core/app_error.h).
struct SystemError {
  std::string_view operation;  // the call's name, such as "open" or "rename"; a literal
  std::filesystem::path path;  // the file, folder or program it concerned; empty when none
  int error_number = 0;        // errno

  // Whether this is the given condition (std::errc values are errno values).
  [[nodiscard]] bool is(std::errc condition) const { return error_number == static_cast<int>(condition); }

  bool operator==(const SystemError&) const = default;
};

}  // namespace veloxa
