#pragma once

#include <string>
#include <vector>

namespace veloxa::engine {

// The options that every ffmpeg and ffprobe run puts before the "-i" of a source file:
// read it through the local file protocol only, and only with the demuxer of a real
// media container. A playlist, a concat list or an image sequence saved under a video's
// name would otherwise make the tool read other files into what it probes, renders or
// converts; such a file now fails like any other file that is not a video.
std::vector<std::string> source_input_options();

// Puts source_input_options() in front of the first "-i" of a tool's arguments.
void add_source_input_options(std::vector<std::string>& args);

}  // namespace veloxa::engine
