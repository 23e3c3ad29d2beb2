#include "engine/ffmpeg_args.h"

#include "core/number_text.h"
#include "core/path_text.h"
#include "engine/atempo.h"

namespace veloxa::engine {
namespace {

std::string setpts_filter(double speed) { return "setpts=" + fixed_decimals(speed, 5) + "*PTS"; }

}  // namespace

Result<std::vector<std::string>> build_audio_args(bool not_webm, bool keep_audio, std::uint32_t audio_bitrate,
                                                  double tempo) {
  if (!keep_audio) return std::vector<std::string>{"-an"};
  if (audio_bitrate == 0) return AppError(ErrorCode::AudioBitrateInvalid, "keep_audio=true with bitrate=0");
  return std::vector<std::string>{"-c:a", not_webm ? "aac" : "libopus", "-b:a", std::to_string(audio_bitrate) + "k",
                                  "-af", atempo_chain(tempo)};
}

std::string creation_time_rfc3339(UtcInstant file_time) { return format_rfc3339(file_time); }

std::string file_argument(const std::string& path_text) {
  const std::string bytes = text_to_path(path_text).native();
  if (bytes.starts_with("/")) return bytes;
  return "./" + bytes;
}

platform::SpawnOptions build_ffmpeg_command(const FfmpegCommand& command) {
  platform::SpawnOptions options{.program = text_to_path(command.ffmpeg_path),
                                 .args = {},
                                 .capture_stdout = true,
                                 .capture_stderr = true};
  auto& args = options.args;
  args = {"-y", "-i", file_argument(command.input), "-vf", setpts_filter(command.speed), "-r",
          float_text(command.target_fps)};
  args.insert(args.end(), command.video_args.begin(), command.video_args.end());
  args.insert(args.end(), command.audio_args.begin(), command.audio_args.end());
  if (command.threads) args.insert(args.end(), {"-threads", std::to_string(*command.threads)});
  if (command.creation_time) args.insert(args.end(), {"-metadata", "creation_time=" + *command.creation_time});
  args.insert(args.end(), {"-progress", "pipe:1", "-nostats", file_argument(command.output)});
  return options;
}

std::string format_command_line(const FfmpegCommand& command) {
  std::string line = command.ffmpeg_path;
  const auto add = [&line](const std::string& part) {
    line += ' ';
    line += part;
  };
  add("-y");
  add("-i");
  add(quote_arg(command.input));
  add("-vf");
  add(setpts_filter(command.speed));
  add("-r");
  add(float_text(command.target_fps));
  for (const auto& a : command.video_args) add(a);
  for (const auto& a : command.audio_args) add(a);
  if (command.threads) {
    add("-threads");
    add(std::to_string(*command.threads));
  }
  if (command.creation_time) {
    add("-metadata");
    add("creation_time=" + *command.creation_time);
  }
  add("-progress");
  add("pipe:1");
  add("-nostats");
  add(quote_arg(command.output));
  return line;
}

std::string quote_arg(const std::string& text) {
  if (text.find_first_of(" \"") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace veloxa::engine
