#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>

#include "platform/graphics_adapters.h"
#include "platform/process.h"

namespace veloxa::platform {
namespace {

// The listing may take this long before it is killed and counts as failed (it normally
// takes a fraction of a second).
constexpr std::chrono::seconds kListingTimeLimit{10};

// PCI class codes of display controllers: VGA compatible, 3D, and other display.
constexpr std::string_view kDisplayClasses[] = {"[0300]", "[0302]", "[0380]"};

// "Intel Corporation [8086]" -> "Intel Corporation": drops the numeric id that -nn adds.
std::string_view without_numeric_id(std::string_view text) {
  if (text.size() >= 7 && text.ends_with(']') && text[text.size() - 7] == ' ' && text[text.size() - 6] == '[') {
    return text.substr(0, text.size() - 7);
  }
  return text;
}

struct Device {
  std::string_view device_class;
  std::string_view vendor;
  std::string_view name;
};

void append_if_display(const Device& device, std::string& out) {
  bool display = false;
  for (auto code : kDisplayClasses) display = display || device.device_class.ends_with(code);
  if (!display) return;
  out += without_numeric_id(device.vendor);
  out += ' ';
  out += without_numeric_id(device.name);
  out += '\n';
}

}  // namespace

Result<std::string, SystemError> graphics_adapter_names(std::stop_token stop) {
  // lspci is looked up on PATH, as a shell would; without it the listing cannot run.
  const auto lspci = find_on_path("lspci");
  if (!lspci) return SystemError{.operation = "find_on_path", .path = "lspci", .error_number = ENOENT};
  // "-vmm -nn": one "Key:\tvalue" line per field, a blank line between devices, and
  // the numeric class code after each class name, which is what is filtered on.
  const CapturedOutput run =
      TRY(run_and_capture({.program = *lspci, .args = {"-vmm", "-nn"}}, kListingTimeLimit, std::move(stop)));
  std::string_view text = run.stdout_text;
  std::string names;
  Device device;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) {
      append_if_display(device, names);
      device = {};
    } else if (line.starts_with("Class:\t")) {
      device.device_class = line.substr(7);
    } else if (line.starts_with("Vendor:\t")) {
      device.vendor = line.substr(8);
    } else if (line.starts_with("Device:\t")) {
      device.name = line.substr(8);
    }
  }
  append_if_display(device, names);
  return names;
}

}  // namespace veloxa::platform
