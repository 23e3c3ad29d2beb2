#include <gtest/gtest.h>

#include <algorithm>

#include "core/number_text.h"
#include "core/utc_instant.h"
#include "engine/atempo.h"
#include "engine/ffmpeg_args.h"
#include "engine/thread_count.h"
#include "engine/video_encoder.h"

namespace veloxa::engine {
namespace {

using Args = std::vector<std::string>;

std::string joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

TEST(FfmpegArgsTest, encoder_choice_puts_webm_first_then_known_gpu_vendors) {
  EXPECT_TRUE(std::holds_alternative<Vp9>(select_video_encoder(OutputContainer::WebM, true, "Nvidia")));
  for (const char* name : {"NVIDIA", "Nvidia", "nvidia"}) {
    const auto encoder = select_video_encoder(OutputContainer::Other, true, std::string(name));
    ASSERT_TRUE(std::holds_alternative<GpuEncoder>(encoder)) << name;
    EXPECT_EQ(std::get<GpuEncoder>(encoder).vendor, "nvidia");
  }
  EXPECT_TRUE(std::holds_alternative<Libx264>(select_video_encoder(OutputContainer::Other, true, std::string("None"))));
  EXPECT_TRUE(std::holds_alternative<Libx264>(select_video_encoder(OutputContainer::Other, true, std::string("Matrox"))));
  EXPECT_TRUE(std::holds_alternative<Libx264>(select_video_encoder(OutputContainer::Other, false, std::string("intel"))));
  EXPECT_TRUE(std::holds_alternative<Libx264>(select_video_encoder(OutputContainer::Other, true, std::nullopt)));
}

TEST(FfmpegArgsTest, video_arguments_per_encoder_and_rate) {
  const struct {
    VideoEncoder encoder;
    RateSettings rate;
    const char* expected;
  } cases[] = {
      {Libx264{}, Bitrate{1000}, "-b:v 1000k -c:v libx264 -preset slow -pix_fmt yuv420p"},
      {Libx264{}, Crf{0}, "-c:v libx264 -crf 0 -preset slow -pix_fmt yuv420p"},
      {Vp9{}, Bitrate{800}, "-c:v libvpx-vp9 -b:v 800k -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p"},
      {Vp9{}, Crf{30}, "-c:v libvpx-vp9 -crf 30 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p"},
      {GpuEncoder{"nvidia"}, Bitrate{1000},
       "-c:v h264_nvenc -rc vbr -b:v 1100k -maxrate 1650k -bufsize 2200k -preset p5 -pix_fmt yuv420p"},
      {GpuEncoder{"amd"}, Bitrate{4808},
       "-c:v h264_amf -rc vbr_peak -b:v 5288k -maxrate 7932k -bufsize 10576k -quality quality -pix_fmt yuv420p"},
      {GpuEncoder{"intel"}, Bitrate{2500},
       "-c:v h264_qsv -b:v 2750k -maxrate 4125k -bufsize 5500k -preset slower -pix_fmt yuv420p"},
      {GpuEncoder{"apple"}, Bitrate{1000},
       "-c:v h264_videotoolbox -b:v 1100k -maxrate 1650k -bufsize 2200k -profile:v high -pix_fmt yuv420p"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(build_video_args(c.encoder, c.rate)), c.expected);
}

TEST(FfmpegArgsTest, atempo_chain_keeps_every_stage_within_half_and_double) {
  const struct {
    double tempo;
    const char* chain;
  } cases[] = {
      {1.0, "atempo=1"},
      {2.0, "atempo=2"},
      {4.0, "atempo=2.0,atempo=2"},
      {5.0, "atempo=2.0,atempo=2.0,atempo=1.25"},
      {0.5, "atempo=0.5"},
      {0.25, "atempo=0.5,atempo=0.5"},
      {0.4, "atempo=0.5,atempo=0.8"},
      {0.1, "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8"},
      {25.0 / 24.0, "atempo=1.0416666666666667"},  // film to PAL: three decimals drifted 183 ms in 10 minutes
      {24.0 / (30000.0 / 1001.0), "atempo=0.8008000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(atempo_chain(c.tempo), c.chain) << c.tempo;
}

// The stages multiply to the exact tempo, so the audio keeps pace with the video over any
// length; each stage stays within what one atempo filter accepts.
TEST(FfmpegArgsTest, atempo_stages_multiply_to_the_exact_tempo) {
  for (const double tempo : {25.0 / 24.0, 25.0 / 30.0, 50.0 / 60.0, 25.0 / (30000.0 / 1001.0), 1000.0 / 0.1, 0.1 / 1000.0,
                             static_cast<double>(1.001f) / 2.0, 0.00001, 3.0}) {
    const std::string chain = atempo_chain(tempo);
    double product = 1.0;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t start = chain.find('=', at) + 1;
      at = chain.find(',', start);
      const double stage = std::stod(chain.substr(start, at == std::string::npos ? at : at - start));
      EXPECT_GE(stage, 0.5) << chain;
      EXPECT_LE(stage, 2.0) << chain;
      product *= stage;
      if (at != std::string::npos) ++at;
    }
    EXPECT_NEAR(product / tempo, 1.0, 1e-9) << chain;
  }
}

TEST(FfmpegArgsTest, atempo_chain_ends_for_non_finite_tempo) {
  const std::string infinite = atempo_chain(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(infinite.starts_with("atempo=2.0,atempo=2.0,"));
  EXPECT_LT(infinite.size(), 20000u);
  EXPECT_EQ(atempo_chain(std::numeric_limits<double>::quiet_NaN()), "atempo=NaN");
}

// The audio is brought to 48 kHz with its gaps filled, each tempo stage preceded by the
// silence its windows skip, its start put back where the retimed sound starts, then
// brought to the encoded rate and padded to the picture's end; AVI's sound is MP3, starts
// with silence from the file's start, and loses the encoder's priming, which AVI cannot
// mark.
TEST(FfmpegArgsTest, audio_arguments_follow_container_and_keep_audio) {
  EXPECT_EQ(joined(build_audio_args(OutputContainer::Other, false, 0, {.tempo = 2.0, .speed = 0.5}).value()), "-an");
  EXPECT_EQ(joined(build_audio_args(OutputContainer::Other, true, 192,
                                    {.tempo = 2.0, .speed = 0.5, .sample_rate = 44100, .start = 1.25, .pad_to = 5.75})
                       .value()),
            "-c:a aac -b:a 192k -af aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS,adelay=delays=1024S:all=1,"
            "atempo=2,asetpts=PTS+1.25/TB,aresample=44100,apad=whole_dur=4.5");
  EXPECT_EQ(joined(build_audio_args(OutputContainer::WebM, true, 96, {.tempo = 0.4, .speed = 2.5}).value()),
            "-c:a libopus -b:a 96k -af aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS,adelay=delays=1024S:all=1,"
            "atempo=0.5,adelay=delays=512S:all=1,atempo=0.8");
  EXPECT_EQ(joined(build_audio_args(OutputContainer::Avi, true, 100,
                                    {.tempo = 1.0, .speed = 1.0, .sample_rate = 44100, .start = 0.5,
                                     .start_as_silence = true, .priming_samples = kMp3PrimingSamples, .pad_to = 2.0})
                       .value()),
            "-c:a libmp3lame -b:a 96k -af aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS,"
            "adelay=delays=1024S:all=1,atempo=1,adelay=delays=24000S:all=1,aresample=44100,atrim=start_sample=1105,"
            "apad=whole_dur=" + double_text(2.0 - 1105.0 / 44100));
  const auto refused = build_audio_args(OutputContainer::Other, true, 0, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError(ErrorCode::AudioBitrateInvalid, "keep_audio=true with bitrate=0"));
}

TEST(FfmpegArgsTest, the_audio_is_encoded_at_the_source_rate_where_the_encoder_takes_it) {
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Other, 44100), 44100u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Other, 8000), 8000u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Other, 37800), 48000u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Other, std::nullopt), 48000u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::WebM, 24000), 24000u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::WebM, 44100), 48000u);
  // MP3 frames of every bitrate fit what AVI declares for them at these two rates only.
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Avi, 44100), 44100u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Avi, 32000), 48000u);
  EXPECT_EQ(encoded_sample_rate(OutputContainer::Avi, 11025), 48000u);
}

TEST(FfmpegArgsTest, avi_sound_takes_the_nearest_mp3_bitrate) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 32}, {100, 96}, {128, 128}, {300, 320}, {512, 320}};
  for (const auto& [asked, given] : cases) EXPECT_EQ(mp3_bitrate_kbps(asked), given) << asked;
}

TEST(FfmpegArgsTest, thread_count_uses_32_bit_float_arithmetic) {
  const struct {
    std::uint8_t limit;
    std::uint32_t processors;
    std::uint32_t expected;
  } cases[] = {{75, 8, 6}, {1, 8, 1}, {33, 8, 3}, {99, 16, 16}, {28, 25, 7}, {60, 25, 16},
               {0, 8, 1},  {200, 8, 8}, {100, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(thread_count(c.limit, c.processors), c.expected) << int(c.limit);
}

// The input options of every source: the local file alone, read as a real container.
const std::string kSourceInput = "-protocol_whitelist file -format_whitelist mov,matroska,avi,mpegts,flv";

FfmpegCommand sample_command() {
  return {.ffmpeg_path = "/opt/v/binaries/ffmpeg",
          .input = "/in/a b.mp4",
          .output = "/in/out/say \"hi\"_60fps.mp4",
          .output_descriptor = 7,
          .target_fps = 60.0f,
          .speed = 0.5,
          .threads = std::nullopt,
          .video_args = {"-b:v", "500k"},
          .audio_args = {"-an"},
          .creation_time = std::nullopt,
          .output_format = "mp4"};
}

TEST(FfmpegArgsTest, command_and_printable_line_hold_the_same_elements_in_order) {
  FfmpegCommand command = sample_command();
  EXPECT_EQ(format_command_line(command),
            "/opt/v/binaries/ffmpeg -y -itsscale:s 0.5 " + kSourceInput + " -i \"/in/a b.mp4\" -map_chapters -1 "
            "-vf settb=AVTB,setpts=0.5*PTS -r 60 -fps_mode vfr -enc_time_base:v 1/90000 -b:v 500k -an -progress pipe:1 "
            "-nostats -f mp4 "
            "\"/in/out/say \\\"hi\\\"_60fps.mp4\"");
  EXPECT_FALSE(build_ffmpeg_command(command).pipe_stdin);
  command.threads = 6;
  command.creation_time = "2024-01-02T03:04:05.123+00:00";
  command.target_fps = 120.0f;
  command.speed = 10.0 / 120.0;
  command.output = "/in/out/a_120fps.mkv.partial";
  command.output_format = "matroska";
  command.chapters_on_stdin = true;
  command.discarded_videos = {0, 3};
  command.pad_to_even_size = true;
  const auto spawn = build_ffmpeg_command(command);
  EXPECT_EQ(spawn.program, "/opt/v/binaries/ffmpeg");
  EXPECT_TRUE(spawn.capture_stdout);
  EXPECT_TRUE(spawn.capture_stderr);
  EXPECT_TRUE(spawn.pipe_stdin);
  // ffmpeg writes the file it is handed, never a path; the log shows the file's path.
  EXPECT_EQ(spawn.handed_descriptor, 7);
  // The factor at full precision, for the subtitles and the video alike: five decimals
  // lost a frame of 60,000 at 10 -> 120 fps. The scaled chapters are read from standard
  // input, through the pipe protocol alone.
  // Other video streams are left out, so that ffmpeg encodes the one whose rate was read;
  // an odd picture gets a row or column to make its size even.
  const std::string head = "-y -itsscale:s 0.08333333333333333 -discard:v:0 all -discard:v:3 all " + kSourceInput;
  const std::string tail =
      " -protocol_whitelist pipe -f ffmetadata -i pipe:0 -map_chapters 1"
      " -vf settb=AVTB,setpts=0.08333333333333333*PTS,format=yuv444p,pad=ceil(iw/2)*2:ceil(ih/2)*2 -r 120 -fps_mode vfr"
      " -enc_time_base:v 1/90000 -b:v 500k -an -threads 6 -metadata "
      "creation_time=2024-01-02T03:04:05.123+00:00 -progress pipe:1 -nostats -f matroska ";
  EXPECT_EQ(joined(spawn.args), head + " -i /in/a b.mp4" + tail + "file:/dev/fd/3");
  EXPECT_EQ(format_command_line(command),
            "/opt/v/binaries/ffmpeg " + head + " -i \"/in/a b.mp4\"" + tail + "/in/out/a_120fps.mkv.partial");
  // AVI counts time in frames: the encoder's time base stays one frame.
  command.output_format = "avi";
  EXPECT_EQ(joined(build_ffmpeg_command(command).args).find("-enc_time_base"), std::string::npos);
}

TEST(FfmpegArgsTest, a_relative_input_path_reaches_ffmpeg_as_a_plain_file) {
  FfmpegCommand command = sample_command();
  command.input = "-evil.mp4";
  const auto spawn = build_ffmpeg_command(command);
  EXPECT_EQ(*(std::find(spawn.args.begin(), spawn.args.end(), "-i") + 1), "./-evil.mp4");
}

TEST(FfmpegArgsTest, quote_arg_quotes_only_spaces_and_double_quotes) {
  EXPECT_EQ(quote_arg("/in/a.mp4"), "/in/a.mp4");
  EXPECT_EQ(quote_arg(""), "");
  EXPECT_EQ(quote_arg("a\tb"), "a\tb");
  EXPECT_EQ(quote_arg("C:\\My Videos\\a.mp4"), "\"C:\\My Videos\\a.mp4\"");
  EXPECT_EQ(quote_arg("a\"b"), "\"a\\\"b\"");
}

TEST(FfmpegArgsTest, creation_time_text_from_a_file_time) {
  EXPECT_EQ(format_rfc3339({1704164645, 0}), "2024-01-02T03:04:05+00:00");
  EXPECT_EQ(format_rfc3339({1704164645, 123'000'000}), "2024-01-02T03:04:05.123+00:00");
  EXPECT_EQ(format_rfc3339({1704164645, 123'456'700}), "2024-01-02T03:04:05.123456700+00:00");
}

}  // namespace
}  // namespace veloxa::engine
