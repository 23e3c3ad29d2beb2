#pragma once

// What the tests and benchmarks use from the build tree: the headless host and the
// resource folder with the shipped tools (links to the system's ffmpeg and ffprobe) and
// licence texts.

#include <filesystem>
#include <string>

namespace veloxa::test_support {

inline const std::filesystem::path kIpcHostPath = VELOXA_IPC_PATH;
inline const std::filesystem::path kBuildResources = VELOXA_BUILD_RESOURCES;

// Makes `resources`/binaries/`name` the build tree's real tool, for a resource folder
// whose other tool is a stand-in.
inline void link_real_tool(const std::filesystem::path& resources, const std::string& name) {
  std::filesystem::create_directories(resources / "binaries");
  std::filesystem::create_symlink(kBuildResources / "binaries" / name, resources / "binaries" / name);
}

}  // namespace veloxa::test_support
