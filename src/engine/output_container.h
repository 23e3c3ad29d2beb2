#pragma once

#include <filesystem>

namespace veloxa::engine {

// The container an output is written in, as far as its encoding depends on it: WebM
// takes VP9 video and Opus audio, every other container H.264 and AAC.
enum class OutputContainer { WebM, Other };

// The container an output path names: WebM for the extension "webm" in any ASCII case,
// Other for every other name.
OutputContainer output_container(const std::filesystem::path& output);

}  // namespace veloxa::engine
