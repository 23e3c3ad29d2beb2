#include "engine/ffmpeg_args.h"

#include <algorithm>
#include <iterator>

#include "core/number_text.h"
#include "core/path_text.h"
#include "engine/atempo.h"
#include "engine/source_input.h"

namespace veloxa::engine {
namespace {

// The command's arguments in order, with the input and the output in the form given:
// the spawned one (a plain file; the handed output file) or the printable one (the
// paths, quoted), so that the log line and the command can never differ in anything else.
std::vector<std::string> command_arguments(const FfmpegCommand& command, const std::string& input,
                                           const std::string& output) {
  // Every number at full precision: a rounded factor lets the audio drift and drops
  // frames over a long file. Subtitle timestamps are scaled by the same factor as the
  // video's, so cues stay with their pictures.
  const std::string speed = double_text(command.speed);
  std::vector<std::string> args = {"-y", "-itsscale:s", speed};
  for (const int video : command.discarded_videos)
    args.insert(args.end(), {"-discard:v:" + std::to_string(video), "all"});
  args.insert(args.end(), {"-i", input});
  add_source_input_options(args);
  // Chapters come scaled, as a second input on standard input; ffmpeg would copy the
  // source's own at their old times, so without scaled ones there are none.
  if (command.chapters_on_stdin)
    args.insert(args.end(), {"-protocol_whitelist", "pipe", "-f", "ffmetadata", "-i", "pipe:0", "-map_chapters", "1"});
  else
    args.insert(args.end(), {"-map_chapters", "-1"});
  // setpts computes in the stream's own time base, which for AVI (and some MP4) is one
  // tick per source frame: the scaled timestamps would be rounded onto those ticks, and
  // frames that land on one tick are dropped. settb first moves them onto microseconds.
  std::string video_filter = "settb=AVTB,setpts=" + speed + "*PTS";
  // pad rounds a 4:2:0 picture's size down to its chroma's before it pads, which would
  // cut the odd column or row away: it pads the picture in 4:4:4.
  if (command.pad_to_even_size) video_filter += ",format=yuv444p,pad=ceil(iw/2)*2:ceil(ih/2)*2";
  // Each frame at its own retimed time, in every container. ffmpeg would write MP4 and
  // QuickTime at a constant rate, judging each frame's length by the source's rate: a
  // video that starts after the file's start then lost a frame's time to the sound.
  args.insert(args.end(), {"-vf", video_filter, "-r", float_text(command.target_fps), "-fps_mode", "vfr"});
  // Frame times are kept to 1/90000 s rather than rounded onto whole output frames: a
  // video that starts a little after the sound (as in Matroska and MPEG-TS files whose
  // AAC sound comes first) would otherwise move by up to half a frame, 200 ms at 2.5 fps.
  // AVI counts its time in frames and keeps a time base of one frame.
  if (command.output_format != "avi") args.insert(args.end(), {"-enc_time_base:v", "1/90000"});
  args.insert(args.end(), command.video_args.begin(), command.video_args.end());
  args.insert(args.end(), command.audio_args.begin(), command.audio_args.end());
  if (command.threads) args.insert(args.end(), {"-threads", std::to_string(*command.threads)});
  if (command.creation_time) args.insert(args.end(), {"-metadata", "creation_time=" + *command.creation_time});
  args.insert(args.end(), {"-progress", "pipe:1", "-nostats"});
  args.insert(args.end(), {"-f", command.output_format, output});
  return args;
}

}  // namespace

Result<std::vector<std::string>> build_audio_args(OutputContainer container, bool keep_audio,
                                                  std::uint32_t audio_bitrate, const AudioRetime& retime) {
  if (!keep_audio) return std::vector<std::string>{"-an"};
  if (audio_bitrate == 0) return AppError(ErrorCode::AudioBitrateInvalid, "keep_audio=true with bitrate=0");
  // AVI describes its sound's packets by one largest size, which AAC's packets can exceed
  // (a reader then counts such a packet twice, and everything after it plays late). MP3's
  // frames at 44.1 and 48 kHz always fit the size AVI declares for them.
  const bool avi = container == OutputContainer::Avi;
  const std::string codec = container == OutputContainer::WebM ? "libopus" : avi ? "libmp3lame" : "aac";
  const std::uint32_t kbps = avi ? mp3_bitrate_kbps(audio_bitrate) : audio_bitrate;
  const std::string bitrate = std::to_string(kbps) + "k";
  return std::vector<std::string>{"-c:a", codec, "-b:a", bitrate, "-af", audio_retime_filter(retime)};
}

std::uint32_t encoded_sample_rate(OutputContainer container, std::optional<std::uint32_t> source_rate) {
  static constexpr std::uint32_t kOpusRates[] = {48000, 24000, 16000, 12000, 8000};
  static constexpr std::uint32_t kMp3InAviRates[] = {48000, 44100};
  static constexpr std::uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
  const auto takes = [source_rate](const auto& rates) {
    return source_rate && std::find(std::begin(rates), std::end(rates), *source_rate) != std::end(rates);
  };
  const bool taken = container == OutputContainer::WebM ? takes(kOpusRates)
                     : container == OutputContainer::Avi ? takes(kMp3InAviRates)
                                                         : takes(kAacRates);
  return taken ? *source_rate : 48000;
}

std::uint32_t mp3_bitrate_kbps(std::uint32_t asked) {
  static constexpr std::uint32_t kRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  const auto distance = [asked](std::uint32_t rate) { return std::max(rate, asked) - std::min(rate, asked); };
  std::uint32_t nearest = kRates[0];
  for (const std::uint32_t rate : kRates)
    if (distance(rate) < distance(nearest)) nearest = rate;
  return nearest;
}

std::vector<std::string> container_video_args(OutputContainer container) {
  if (container == OutputContainer::Avi) return {"-bf", "0"};
  return {};
}

std::string file_argument(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (bytes.starts_with("/")) return bytes;
  return "./" + bytes;
}

platform::SpawnOptions build_ffmpeg_command(const FfmpegCommand& command) {
  // ffmpeg opens the handed file anew (so that it can seek in it) through the file
  // protocol, named so that nothing else is tried.
  const std::string output = "file:" + platform::handed_descriptor_path().native();
  return {.program = command.ffmpeg_path,
          .args = command_arguments(command, file_argument(command.input), output),
          .capture_stdout = true,
          .capture_stderr = true,
          .pipe_stdin = command.chapters_on_stdin,
          .handed_descriptor = command.output_descriptor};
}

std::string format_command_line(const FfmpegCommand& command) {
  std::string line = path_to_text(command.ffmpeg_path);
  const auto printable = [](const std::filesystem::path& path) { return quote_arg(path_to_text(path)); };
  for (const auto& part : command_arguments(command, printable(command.input), printable(command.output))) {
    line += ' ';
    line += part;
  }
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
