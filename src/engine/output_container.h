#pragma once

#include <filesystem>

namespace veloxa::engine {

// The container an output is written in, as far as its encoding depends on it: WebM
// takes VP9 video and Opus audio, every other container H.264 and AAC. AVI records no
// presentation or start times: its frames must come in the order they are shown, and
// every stream plays from the file's start.
enum class OutputContainer { WebM, Avi, Other };

// The container an output path names: WebM and Avi for the extensions "webm" and "avi"
// in any ASCII case, Other for every other name.
OutputContainer output_container(const std::filesystem::path& output);

}  // namespace veloxa::engine
