#include "engine/sound_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "build_tree.h"
#include "engine/atempo.h"
#include "platform/process.h"

namespace veloxa::engine {
namespace {

MediaScan picture_to(double end, std::vector<SoundRun> sound) {
  return {.picture_frames = 90, .picture_end = end, .frame_rate = 30.0, .has_sound = true, .sound = std::move(sound)};
}

SoundRun run(double start, double end) { return {.start = start, .end = end, .held = end - start}; }

// Gaps inside the picture's span stay where they lie; a long one is made by a piece's
// padding. Sound after the picture's end follows it without its gaps.
TEST(SoundLayoutTest, gaps_stay_inside_the_picture_and_close_up_after_it) {
  const struct {
    const char* name;
    MediaScan scan;
    SoundLayout layout;
  } cases[] = {
      {"whole", picture_to(3, {run(0, 3.02)}), {.start = 0, .pieces = {{.from = 0}}}},
      {"late and short", picture_to(4, {run(1, 3)}), {.start = 1, .pieces = {{.from = 1}}}},
      {"a short gap, filled where it lies",
       picture_to(6, {run(0, 2), run(2.5, 6)}),
       {.start = 0, .pieces = {{.from = 0}}}},
      {"an hour's gap inside the picture",
       picture_to(3700, {run(0, 2), run(3602, 3700)}),
       {.start = 0, .pieces = {{.from = 0, .to = 3602}, {.from = 3602}}}},
      {"sound after the picture's end, with a gap",
       picture_to(3, {run(0, 1), run(3601, 3603)}),
       {.start = 0, .pieces = {{.from = 0, .to = 3}, {.from = 3601, .closed_up = true}}}},
      // The sound across the end is not cut there: it goes on whole, and the sound after
      // the gap follows it.
      {"a late start, sound across the picture's end, then a gap",
       picture_to(20, {run(1.08, 20.568), run(22.568, 28)}),
       {.start = 1.08, .pieces = {{.from = 1.08}, {.from = 22.568, .closed_up = true}}}},
      {"merged gaps across the picture's end, filled where they lie",
       picture_to(3, {{.start = 0, .end = 100, .held = 5}}),
       {.start = 0, .pieces = {{.from = 0}}}},
      {"sound only after the picture",
       picture_to(3, {run(3600, 3602)}),
       {.start = 3, .pieces = {{.from = 3600, .closed_up = true}}}},
      {"no sound", picture_to(3, {}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundLayout layout = plan_sound_layout(c.scan);
    EXPECT_EQ(layout.start, c.layout.start);
    EXPECT_EQ(layout.pieces, c.layout.pieces);
  }
}

// A second of sound every ten seconds, with a minute's gap before every tenth second,
// more often than there can be pieces: the minute-long gaps are among the pieces' ends,
// then the earliest of the others.
TEST(SoundLayoutTest, the_longest_gaps_become_pieces_up_to_the_bound) {
  std::vector<SoundRun> runs;
  std::vector<double> after_minute_gaps;
  double at = 0;
  for (std::size_t i = 0; i < 2 * kMaxSoundPieces; ++i) {
    if (i > 0) at += i % 10 == 0 ? 60.0 : 9.0;
    if (i > 0 && i % 10 == 0) after_minute_gaps.push_back(at);
    runs.push_back(run(at, at + 1));
    at += 1;
  }
  const SoundLayout layout = plan_sound_layout(picture_to(at + 10, runs));
  ASSERT_EQ(layout.pieces.size(), kMaxSoundPieces - 1);
  for (const double start : after_minute_gaps)
    EXPECT_TRUE(std::any_of(layout.pieces.begin(), layout.pieces.end(), [start](const SoundPiece& p) {
      return p.from == start;
    })) << start;
  EXPECT_EQ(layout.pieces[1].from, runs[1].start);
  for (std::size_t i = 1; i < layout.pieces.size(); ++i) {
    EXPECT_EQ(layout.pieces[i - 1].to, layout.pieces[i].from);
  }
  EXPECT_FALSE(layout.pieces.back().to);
}

// The sound is cut where each piece begins (no sample goes to two branches), each piece
// padded to its end and cut there, the pieces joined in order and the short gaps inside
// them filled at the tempo rate.
TEST(SoundLayoutTest, pieces_become_segments_joined_in_order_at_the_tempo_rate) {
  EXPECT_EQ(sound_layout_filter({{.from = 0.5}}, 48000), "aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS");
  EXPECT_EQ(sound_layout_filter({}, 48000), "aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS");
  EXPECT_EQ(sound_layout_filter({{.from = 3600, .closed_up = true}}, 48000),
            "atrim=start=3600,asetpts=NB_CONSUMED_SAMPLES/SR/TB,aresample=48000:osf=flt");
  EXPECT_EQ(
      sound_layout_filter({{.from = 0.25, .to = 3602}, {.from = 3602, .to = 3700}, {.from = 3700, .closed_up = true}},
                          48000),
      "asegment=timestamps=3602|3700[s0][s1][s2];"
      "[s0]asetpts=PTS-0.25/TB,apad=packet_size=1024,atrim=end=3601.75[p0];"
      "[s1]asetpts=PTS-3602/TB,apad=packet_size=1024,atrim=end=98[p1];"
      "[s2]asetpts=NB_CONSUMED_SAMPLES/SR/TB[p2];"
      "[p0][p1][p2]concat=n=3:v=0:a=1,aresample=48000:async=1:osf=flt");
  // Times are written in full, as ffmpeg's time options read them (no exponent).
  EXPECT_EQ(sound_layout_filter({{.from = 0, .to = 1e6}, {.from = 1e6}}, 44100),
            "asegment=timestamps=1000000[s0][s1];"
            "[s0]asetpts=PTS-0/TB,apad=packet_size=1024,atrim=end=1000000[p0];"
            "[s1]asetpts=PTS-1000000/TB[p1];"
            "[p0][p1]concat=n=2:v=0:a=1,aresample=44100:async=1:osf=flt");
}

// Sound with over a thousand gaps, at times written with every digit, sped up by many
// tempo stages (a picture of one frame that states a length of years, converted at
// 1000 fps): laid out in as many pieces as it can hold, the filter's text comes within a
// few hundred bytes of the 128 KiB that one argument can hold. Within the bound it keeps
// half of them, and ffmpeg takes it and runs it.
TEST(SoundLayoutTest, the_filter_text_fits_one_argument_at_the_worst) {
  std::vector<SoundRun> runs;
  for (int i = 0; i < 1100; ++i) {
    const double at = 0.123456789 + i * 1.100123456789;
    runs.push_back(run(at, at + 0.05));
  }
  const MediaScan scan = picture_to(runs.back().end + 0.123456789, runs);
  AudioRetime retime{.tempo = 3.0000001e15, .speed = 1.0 / 3.0000001e15, .sample_rate = 44100};
  retime.pieces = plan_sound_layout(scan).pieces;
  ASSERT_GT(audio_retime_filter(retime).size(), kMaxAudioFilterBytes);
  retime.pieces = pieces_within_filter_bound(scan, retime);
  const std::string filter = audio_retime_filter(retime);
  EXPECT_LE(filter.size(), kMaxAudioFilterBytes);
  EXPECT_GE(retime.pieces.size(), kMaxSoundPieces / 2 - 1);
  const auto ran = platform::run_and_capture(
      {.program = test_support::kBuildResources / "binaries" / "ffmpeg",
       .args = {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "anullsrc=r=48000:cl=mono:d=" + std::to_string(runs.back().end), "-af", filter, "-f", "null", "-"}});
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success()) << ran->stderr_text.substr(0, 2000);
}

}  // namespace
}  // namespace veloxa::engine
