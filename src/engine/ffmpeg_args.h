#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/atempo.h"
#include "engine/output_container.h"
#include "platform/process.h"

namespace veloxa::engine {

// The audio arguments: "-an" without audio, else the codec (Opus for WebM, MP3 for AVI,
// AAC otherwise), the bitrate and the retiming filter (audio_retime_filter). Audio kept
// with bitrate 0 is AudioBitrateInvalid.
Result<std::vector<std::string>> build_audio_args(OutputContainer container, bool keep_audio,
                                                  std::uint32_t audio_bitrate, const AudioRetime& retime);

// The sample rate the audio is encoded at: the source's when the container's encoder
// takes it, else 48 kHz (also when the source's is unknown).
std::uint32_t encoded_sample_rate(OutputContainer container, std::optional<std::uint32_t> source_rate);

// The bitrate of AVI's MP3 sound: the MP3 bitrate nearest to the one asked for, in kbit/s.
std::uint32_t mp3_bitrate_kbps(std::uint32_t asked);

// The samples the MP3 encoder puts before the sound (its delay and the decoder's), which
// AVI cannot tell a player to skip.
inline constexpr std::uint32_t kMp3PrimingSamples = 576 + 529;

// The video arguments a container needs beside the encoder's: no B-frames in AVI, which
// has no presentation times, so that no frame is shown late by the decoder's reordering.
std::vector<std::string> container_video_args(OutputContainer container);

// Everything the conversion command is made of.
struct FfmpegCommand {
  std::filesystem::path ffmpeg_path;
  std::filesystem::path input;
  std::filesystem::path output;  // the output file's path, for the log line
  // The output file, made and held open by the caller; ffmpeg writes it through this.
  int output_descriptor = -1;
  float target_fps = 0.0f;
  double speed = 1.0;
  std::optional<std::uint32_t> threads;
  // The video streams left out (cover pictures, other angles), by their number among the
  // source's video streams: ffmpeg then encodes the one whose rate the retime was
  // computed from.
  std::vector<int> discarded_videos;
  // The picture has an odd width or height, which the encoder does not take (H.264 in
  // 4:2:0): it gets one black row or column at its edge.
  bool pad_to_even_size = false;
  std::vector<std::string> video_args;
  std::vector<std::string> audio_args;
  std::optional<std::string> creation_time;
  std::string output_format;  // the muxer: the output's name is a temporary one
  // The source's chapters, scaled, come as an ffmetadata document on standard input;
  // without them the output carries no chapters (ffmpeg would copy them unscaled).
  bool chapters_on_stdin = false;
};

// The process to start: -y -itsscale:s <speed> [-discard:v:<n> all...] <source input options>
// -i input [-protocol_whitelist pipe -f ffmetadata -i pipe:0] -map_chapters 1|-1
// -vf settb=AVTB,setpts=<speed>*PTS[,pad=...] -r <fps> -fps_mode vfr video audio [-threads n]
// [-metadata creation_time=...] -progress pipe:1 -nostats -f format <handed file>, with
// both outputs piped (and standard input when the chapters come through it) and the
// output file handed to ffmpeg as a descriptor: ffmpeg never opens the output's path,
// which could lead elsewhere by then.
platform::SpawnOptions build_ffmpeg_command(const FfmpegCommand& command);

// The same command as one printable line for the log, paths as text (core/path_text)
// and the output's path in place of the handed file; the input and output paths are
// quoted when they hold a space or a double quote.
std::string format_command_line(const FfmpegCommand& command);

std::string quote_arg(const std::string& text);

// An input path as ffmpeg must receive it to read it as a plain file: relative paths get a
// leading "./", so that a name such as "-x" or "http:..." is never taken for an option
// or a protocol.
std::string file_argument(const std::filesystem::path& path);

}  // namespace veloxa::engine
