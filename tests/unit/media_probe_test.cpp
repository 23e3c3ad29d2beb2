/*
 * Tests how ffprobe's JSON text and a decoded-frame scan become a ProbeInfo. read_ffprobe_output
 * returns either a ProbeInfo or an error text. parse_frame_rate reads the rate fields inside that
 * JSON. take_measure then amends a ProbeInfo in place from a MediaScan of the frames actually
 * listed. Failures are compared as whole strings through the failure helper, so the exact wording
 * of each error message is part of what these tests hold fixed.
 */
#include <gtest/gtest.h>

#include "engine/media_probe.h"

namespace veloxa::engine {
namespace {

TEST(MediaProbeTest, frame_rate_texts) {
  // The rate is divided in double, so the 30000/1001 ratio needs EXPECT_DOUBLE_EQ rather than
  // exact equality.
  EXPECT_DOUBLE_EQ(parse_frame_rate("30000/1001").value(), 30000.0 / 1001.0);
  // Spaces around each number and around the slash are accepted, and a bare integer such as "25"
  // reads as that rate over one.
  EXPECT_EQ(parse_frame_rate(" 24 / 1 "), 24.0);
  EXPECT_EQ(parse_frame_rate("25"), 25.0);
  EXPECT_EQ(parse_frame_rate("\xE2\x80\x83" "25"), 25.0);  // Unicode white space is trimmed
  // Each of these gives no value: a zero denominator, two negatives (even though their ratio would
  // be 1), a non-digit part, an empty side, a space inside a number, and a hex prefix.
  for (const char* bad : {"25/0", "-1/-1", "abc/1", "/", "", "2 5", "0x10"})
    EXPECT_FALSE(parse_frame_rate(bad)) << bad;
}

// Collapses a Result into one string so that success and every error can be checked with a single
// EXPECT_EQ; "ok" stands for success, so no expected error text may equal it.
std::string failure(const Result<ProbeInfo, std::string>& r) { return r ? std::string("ok") : r.error(); }

// Unknown keys such as "programs", "extra" and "encoder" are ignored. avg_frame_rate wins over
// r_frame_rate, so 30000/1001 is read and not 30/1.
TEST(MediaProbeTest, ffprobe_output_gives_rate_duration_and_creation_tag) {
  const auto full = read_ffprobe_output(R"({"programs":[],"streams":[{"avg_frame_rate":"30000/1001","r_frame_rate":"30/1","extra":1}],
    "format":{"duration":"120.120000","tags":{"creation_time":"2021-06-01T10:00:00.000000Z","encoder":"x"}}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_DOUBLE_EQ(full->fps, 30000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(full->duration.value(), 120.12);
  EXPECT_EQ(full->creation_time, "2021-06-01T10:00:00.000000Z");

  // With no avg_frame_rate, the stream's r_frame_rate of 25/1 gives the rate. A format with no
  // tags leaves creation_time as an empty optional.
  const auto base_rate = read_ffprobe_output(R"({"streams":[{"r_frame_rate":"25/1"}],"format":{"duration":"1"}})");
  ASSERT_TRUE(base_rate);
  EXPECT_EQ(base_rate->fps, 25.0);
  EXPECT_FALSE(base_rate->creation_time);

  const auto empty_tag =
      read_ffprobe_output(R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1","tags":{"creation_time":""}}})");
  ASSERT_TRUE(empty_tag);
  // An empty creation_time tag is kept as an empty string, which is distinct from an absent tag.
  EXPECT_EQ(empty_tag->creation_time, "");
}

// A container without a positive, finite duration (a recording written through a pipe
// has none) falls back on the video stream's; with neither, ffmpeg's description decides.
TEST(MediaProbeTest, ffprobe_duration_falls_back_on_the_video_stream) {
  // A case whose duration is nullopt must fail. The traces run as follows. Format "4" wins over
  // the stream's 2.5. "nan", "-inf", "0.000000" and "-5" fall through to 2.5. "1e400" overflows to
  // infinity and "1e-400" underflows to zero, and neither has a stream duration behind it. A
  // stream "-0" is not positive either.
  const struct {
    const char* json;
    std::optional<double> duration;
  } cases[] = {
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{"duration":"4"}})", 4.0},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{}})", 2.5},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{"duration":"nan"}})", 2.5},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{"duration":"-inf"}})", 2.5},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"N/A"}],"format":{"duration":"NaN"}})", std::nullopt},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1e400"}})", std::nullopt},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{"duration":"0.000000"}})", 2.5},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"2.5"}],"format":{"duration":"-5"}})", 2.5},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1e-400"}})", std::nullopt},
      {R"({"streams":[{"avg_frame_rate":"25/1","duration":"-0"}],"format":{"duration":"0"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto info = read_ffprobe_output(c.json);
    if (c.duration) {
      ASSERT_TRUE(info) << c.json;
      // Comparing optional<double> with EXPECT_EQ checks the exact value, so 2.5 must come through
      // unrounded.
      EXPECT_EQ(info->duration, c.duration) << c.json;
    } else {
      EXPECT_EQ(failure(info), "ffprobe: duration not found") << c.json;
    }
  }
}

// Chapter marks come in seconds with all their tags; one without its times is left out.
TEST(MediaProbeTest, ffprobe_output_gives_the_start_and_the_chapters) {
  // Each chapter's start and end are scaled by its time_base. For example, 10000000000 ×
  // 1/1000000000 gives 10 s, and 20500 × 1/1000 gives 20.5 s. The third chapter has no end and is
  // dropped.
  const auto info = read_ffprobe_output(R"({"streams":[{"avg_frame_rate":"25/1"}],
    "chapters":[{"time_base":"1/1000000000","start":0,"end":10000000000,"tags":{"title":"One","language":"eng"}},
                {"time_base":"1/1000","start":10000,"end":20500},
                {"time_base":"1/1000","start":20500}],
    "format":{"duration":"20.5","start_time":"1.400000"}})");
  ASSERT_TRUE(info) << info.error();
  // start_time is read from the format's text "1.400000" as seconds.
  EXPECT_EQ(info->start_time, 1.4);
  ASSERT_EQ(info->chapters.size(), 2u);
  EXPECT_EQ(info->chapters[0].start, 0.0);
  EXPECT_EQ(info->chapters[0].end, 10.0);
  // Every tag is kept, not only the title.
  EXPECT_EQ(info->chapters[0].tags, (ChapterTags{{"language", "eng"}, {"title", "One"}}));
  EXPECT_EQ(info->chapters[1].start, 10.0);
  EXPECT_EQ(info->chapters[1].end, 20.5);
  EXPECT_TRUE(info->chapters[1].tags.empty());

  const auto plain = read_ffprobe_output(R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1"}})");
  ASSERT_TRUE(plain);
  // A missing format start_time reads as 0.0, and a missing chapters list as an empty one.
  EXPECT_EQ(plain->start_time, 0.0);
  EXPECT_TRUE(plain->chapters.empty());
  // A chapter time given as a string fails the whole parse with a type message. A chapter that
  // merely lacks a time is only dropped.
  EXPECT_EQ(failure(read_ffprobe_output(R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1"},
                                            "chapters":[{"start":"0"}]})")),
            "ffprobe parse failed: invalid type: string \"0\", expected a number");
}

// Only a prefix is checked, because the parser's message can go on past the text each case pins.
TEST(MediaProbeTest, ffprobe_output_failures_name_what_is_missing) {
  const struct {
    const char* json;
    const char* failure_start;
  } cases[] = {
      {R"({"streams":[{"avg_frame_rate":"0/0","r_frame_rate":"25/1"}],"format":{"duration":"1"}})", "ffprobe: FPS not found"},
      {R"({"streams":[],"format":{"duration":"1"}})", "ffprobe: FPS not found"},
      {R"({"streams":[{}],"format":{"duration":"1"}})", "ffprobe: FPS not found"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"N/A"}})", "ffprobe: duration not found"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":" 1"}})", "ffprobe: duration not found"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":null}})", "ffprobe: duration not found"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}]})", "ffprobe: duration not found"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":1}})", "ffprobe parse failed: invalid type: integer `1`, expected a string"},
      {R"({"streams":[],"streams":[]})", "ffprobe parse failed: duplicate field `streams`"},
      {R"([1])", "ffprobe parse failed: invalid type: sequence, expected struct FfprobeJson"},
      {R"({"format":[]})", "ffprobe parse failed: invalid type: sequence, expected struct ProbeFormat"},
      {R"({"streams":[{"avg_frame_rate":"25/1"}],"format":{"duration":"1"}} x)", "ffprobe parse failed: "},
      {"", "ffprobe parse failed: "},
  };
  // read_ffprobe_output is called a second time only to show the actual message when a case fails.
  for (const auto& c : cases) EXPECT_TRUE(failure(read_ffprobe_output(c.json)).starts_with(c.failure_start)) << c.json << " -> " << failure(read_ffprobe_output(c.json));
}

// The rate is that of the video stream ffmpeg encodes: the largest picture, a stream
// marked default first, never a cover picture; the other video streams are left out. The
// audio's rate and start are those of the stream ffmpeg keeps: the most channels.
TEST(MediaProbeTest, ffprobe_output_reads_the_streams_that_are_converted) {
  // others lists the indices of video streams other than the chosen one, as other_videos. Case 1:
  // 640×480 beats 160×120, giving 30. Case 2: default 1 beats size, giving 10. Case 3: the
  // default, larger cover is skipped for the 32×32 stream at 25, and index 0 still appears in
  // others. Case 4: only a cover remains, so no FPS is found. Case 5: equal areas leave the
  // first-listed stream at 24.
  const struct {
    const char* streams;
    std::optional<double> fps;
    std::vector<int> others;
  } cases[] = {
      {R"([{"index":0,"codec_type":"video","avg_frame_rate":"10/1","width":160,"height":120},
           {"index":1,"codec_type":"video","avg_frame_rate":"30/1","width":640,"height":480}])", 30.0, {0}},
      {R"([{"index":0,"codec_type":"video","avg_frame_rate":"10/1","width":160,"height":120,"disposition":{"default":1}},
           {"index":1,"codec_type":"video","avg_frame_rate":"30/1","width":640,"height":480,"disposition":{"default":0}}])",
       10.0, {1}},
      {R"([{"index":0,"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"90000/1","width":1000,"height":1000,
            "disposition":{"default":1,"attached_pic":1}},
           {"index":1,"codec_type":"audio","sample_rate":"44100","channels":2},
           {"index":2,"codec_type":"video","avg_frame_rate":"25/1","width":32,"height":32}])", 25.0, {0}},
      {R"([{"index":0,"codec_type":"audio","sample_rate":"44100","channels":2},
           {"index":1,"codec_type":"video","avg_frame_rate":"0/0","width":600,"height":600,"disposition":{"attached_pic":1}}])",
       std::nullopt, {}},
      {R"([{"index":0,"codec_type":"video","avg_frame_rate":"24/1","width":320,"height":240},
           {"index":1,"codec_type":"video","avg_frame_rate":"50/1","width":240,"height":320}])", 24.0, {1}},
  };
  for (const auto& c : cases) {
    // The duration is fixed at "2" so that only the choice of stream varies.
    const auto info = read_ffprobe_output(std::string(R"({"format":{"duration":"2"},"streams":)") + c.streams + "}");
    if (!c.fps) {
      EXPECT_EQ(failure(info), "ffprobe: FPS not found") << c.streams;
      continue;
    }
    ASSERT_TRUE(info) << c.streams << info.error();
    EXPECT_EQ(info->fps, *c.fps) << c.streams;
    EXPECT_EQ(info->other_videos, c.others) << c.streams;
  }

  // The stereo stream 2 beats the mono stream 0 although it is listed later. Its 48000 and 0.25
  // are taken, not 0.5 and not the video's 0.021.
  const auto sound = read_ffprobe_output(R"({"format":{"duration":"2","start_time":"0.000000"},"streams":[
      {"index":0,"codec_type":"audio","sample_rate":"22050","channels":1,"start_time":"0.500000"},
      {"index":1,"codec_type":"video","avg_frame_rate":"30/1","width":64,"height":48,"start_time":"0.021000"},
      {"index":2,"codec_type":"audio","sample_rate":"48000","channels":2,"start_time":"0.250000"}]})");
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->audio_sample_rate, 48000u);
  EXPECT_TRUE(sound->has_audio);
  EXPECT_EQ(sound->audio_packet_start, 0.25);
  // With no audio stream, both the sample rate and has_audio read as absent.
  const auto silent = read_ffprobe_output(R"({"format":{"duration":"2"},"streams":[{"codec_type":"video","avg_frame_rate":"30/1"}]})");
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->audio_sample_rate);
  EXPECT_FALSE(silent->has_audio);
}

// What the frames hold replaces what ffprobe read only where the two disagree: a rate that
// the frames are not at, a duration the file does not hold, a decoder's lead-in (Opus's
// pre-skip, some milliseconds) moving the first packet's sound later.
TEST(MediaProbeTest, the_measure_replaces_only_what_the_frames_refute) {
  // Ninety frames at 30 fps, the last at 89/30 and ending at 3.0, with one sound run starting 7 ms
  // in.
  const MediaScan frames = {.picture_frames = 90, .picture_start = 0, .picture_last = 89.0 / 30, .picture_end = 3.0,
                            .frame_rate = 30.0, .picture_tick = 1.0 / 15360, .has_sound = true,
                            .sound = {{.start = 0.007, .end = 2.5, .held = 2.493}}};
  // Case 1's stated 36000 s is replaced by 3.0. Case 2's rate is refuted and becomes 30. Where
  // ffprobe's packet start is 0.0, it replaces the scan's 0.007 lead-in. An empty probe, or a
  // start of -0.5, keeps 0.007.
  const struct {
    const char* name;
    ProbeInfo probed;
    double fps;
    double sound_start;
  } cases[] = {
      {"ffprobe's rate, admitted", {.fps = 30.0, .duration = 36000.0, .audio_packet_start = 0.0}, 30.0, 0.0},
      {"a rate from a stated ten hours", {.fps = 2700.0 / 1080089, .audio_packet_start = 0.0}, 30.0, 0.0},
      {"no ffprobe", {}, 30.0, 0.007},
      {"a first packet far before the sound", {.fps = 30.0, .audio_packet_start = -0.5}, 30.0, 0.007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeInfo info = c.probed;
    // take_measure changes info in place and keeps the scan in info.scan.
    take_measure(info, frames);
    EXPECT_DOUBLE_EQ(info.fps, c.fps);
    ASSERT_TRUE(info.duration);
    EXPECT_DOUBLE_EQ(*info.duration, 3.0);
    ASSERT_TRUE(info.scan);
    EXPECT_DOUBLE_EQ(info.scan->picture_end, 3.0);
    EXPECT_DOUBLE_EQ(info.scan->sound.front().start, c.sound_start);
  }
}

// Packets at 50 a second are the fields of a 25 fps interlaced picture where ffprobe's
// timestamp rate is twice its frame rate (it counts fields by the codec's parser); the
// rate stands, and the last frame ends two fields after the last field begins. Where
// ffprobe's timestamp rate tells of no fields, such packets refute a rate of 25.
TEST(MediaProbeTest, packets_that_hold_one_field_each_are_judged_two_to_a_frame) {
  // Five hundred packets 0.02 s apart, so the last begins at 9.98 and the measured rate is 50.
  const MediaScan fields = {.picture_frames = 500, .picture_start = 0, .picture_last = 9.98, .frame_rate = 50.0,
                            .picture_tick = 1.0 / 90000};
  // The expected end is 10.0 in every case, which is 9.98 plus one packet spacing. With a
  // timestamp rate of 25 or none, the rate becomes 50.
  const struct {
    const char* name;
    ProbeInfo probed;
    double fps;
    double end;
  } cases[] = {
      {"fields", {.fps = 25.0, .timestamp_rate = 50.0}, 25.0, 10.0},
      {"frames", {.fps = 25.0, .timestamp_rate = 25.0}, 50.0, 10.0},
      {"no timestamp rate", {.fps = 25.0}, 50.0, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeInfo info = c.probed;
    take_measure(info, fields);
    EXPECT_DOUBLE_EQ(info.fps, c.fps);
    ASSERT_TRUE(info.scan);
    // EXPECT_NEAR is used because 9.98 plus 0.02 is not exact in double.
    EXPECT_NEAR(info.scan->picture_end, c.end, 1e-9);
  }
}

}  // namespace
}  // namespace veloxa::engine
