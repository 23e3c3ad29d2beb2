// Sound against picture through the real host and the real ffmpeg: flashes and beeps made
// at the same instants stay together when a conversion stretches time, in every container
// the program writes; gaps in the sound stay where they are; sound shorter than the
// picture is padded to the picture's end and longer sound is kept whole.
#include <gtest/gtest.h>

#include <cmath>

#include "clip_suite.h"
#include "clips.h"
#include "core/number_text.h"
#include "ipc_session.h"
#include "sync_measure.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

struct Container {
  std::string extension;
  std::vector<std::string> codecs;  // empty: those the clip maker picks for the extension
};

// Sources as a user has them: H.264 with AAC (Opus in WebM); in AVI, H.264 with B-frames
// and PCM sound, whose picture a player shows a little late. Matroska, MPEG-TS and WebM
// files made so start their picture a little after their sound.
const std::vector<Container> kContainers = {
    {"mp4", {}}, {"mkv", {}}, {"mov", {}}, {"ts", {}}, {"webm", {}},
    {"avi", {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "avi"}},
};

// The output of converting the one clip in `folder` at `fps`.
fs::path converted(const fs::path& folder, const std::string& extension, float fps) {
  const std::string rate = float_text(fps);
  return folder / ("converted_videos_" + rate + "fps") / ("clip_" + rate + "fps." + extension);
}

class SoundSyncIpcTest : public ::testing::Test {
 protected:
  ScratchFolder work_;
};

// The sound stays with its picture at every factor: the time stretch itself (atempo's
// windows put sound up to 45 ms early per stage, which every further stage stretched),
// the first frame's time rounded onto whole output frames, and AVI's lack of timestamps
// (the encoder's priming, B-frames shown late, the sound's start) each moved it by tens
// to hundreds of milliseconds. A stretch may smear a single beep at a large factor, so
// the bound there is wider, but no lead or lag builds up with the factor.
TEST_F(SoundSyncIpcTest, flashes_and_beeps_stay_together_at_every_factor_in_every_container) {
  const struct {
    float fps;
    double factor;
    double bound;
  } factors[] = {{15.0f, 2.0, 0.030}, {7.5f, 4.0, 0.030}, {2.5f, 12.0, 0.080}};
  IpcSession ipc;
  for (const Container& container : kContainers) {
    const fs::path in = work_ / container.extension;
    const fs::path clip = in / ("clip." + container.extension);
    make_clip(clip, {.rate = "30", .seconds = 10, .size = "64x48", .flashes = true, .sample_rate = 48000,
                     .codecs = container.codecs});
    const SyncOffset source = sync_offset(clip);
    ASSERT_EQ(source.pairs, 5u) << container.extension;
    for (const auto& f : factors) {
      SCOPED_TRACE(container.extension + " at factor " + double_text(f.factor));
      JsonIn params = conversion_params(in, f.fps);
      params["files"] = {clip.string()};  // the scan lists no .ts
      ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
      const SyncOffset result = sync_offset(converted(in, container.extension, f.fps));
      EXPECT_EQ(result.pairs, 5u);
      EXPECT_NEAR(result.mean, source.mean * f.factor, f.bound) << "the source's own offset: " << source.mean;
    }
  }
}

// A recorder that loses sound for a while leaves a gap in its timestamps. The gap stays,
// as silence of the stretched length, and the sound after it stays with its picture.
// (AVI sources cannot hold such a gap: AVI sound has no timestamps.)
TEST_F(SoundSyncIpcTest, a_gap_in_the_sound_stays_a_silence_of_the_stretched_length) {
  IpcSession ipc;
  for (const Container& container : kContainers) {
    if (container.extension == "avi") continue;
    SCOPED_TRACE(container.extension);
    const fs::path in = work_ / ("gap_" + container.extension);
    const fs::path clip = in / ("clip." + container.extension);
    make_clip(clip, {.rate = "30", .seconds = 6, .size = "32x32", .audio_gap = std::pair(2.0, 1.0)});
    const Silences source = silences(clip, 0.5);
    ASSERT_EQ(source.spans.size(), 1u) << "the source holds no gap";
    JsonIn params = conversion_params(in, 15);
    params["files"] = {clip.string()};
    ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    const Silences result = silences(converted(in, container.extension, 15), 0.5);
    ASSERT_EQ(result.spans.size(), 1u) << "the gap was closed up";
    EXPECT_NEAR(result.spans[0].first, source.spans[0].first * 2, 0.1);
    EXPECT_NEAR(result.spans[0].second, source.spans[0].second * 2, 0.1);
    EXPECT_NEAR(result.end, source.end * 2, 0.1);
  }
}

// The whole sound is retimed, also where it runs past the picture's end (give or take the
// stretch's own windows); sound that ends before the picture is padded with silence to
// the picture's end, within one audio frame.
TEST_F(SoundSyncIpcTest, sound_shorter_than_the_picture_is_padded_to_its_end_and_longer_sound_is_kept) {
  const struct {
    double picture;
    double sound;
  } lengths[] = {{3.0, 5.0}, {5.0, 3.0}};
  IpcSession ipc;
  for (const std::string extension : {"mp4", "mkv", "mov", "ts", "webm", "avi"}) {
    for (const auto& l : lengths) {
      SCOPED_TRACE(extension + ": " + double_text(l.picture) + " s of picture, " + double_text(l.sound) +
                   " s of sound");
      const fs::path in = work_ / ("lengths_" + extension + "_" + double_text(l.sound));
      const fs::path clip = in / ("clip." + extension);
      make_clip(clip, {.rate = "30", .seconds = l.picture, .size = "32x32", .audio_seconds = l.sound});
      JsonIn params = conversion_params(in, 15);
      params["files"] = {clip.string()};
      ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
      const MediaFacts source = probe_media(clip);
      const MediaFacts result = probe_media(converted(in, extension, 15));
      ASSERT_TRUE(source.video && source.audio && result.video && result.audio);
      // Ends measured from each file's start.
      const auto end = [](const MediaFacts& file, const StreamFacts& stream) {
        return stream.start + stream.duration - file.start;
      };
      const double picture_end = end(result, *result.video);
      EXPECT_NEAR(picture_end, 2 * end(source, *source.video), 1.0 / 15);
      const double sound_end = end(result, *result.audio);
      if (l.sound > l.picture) EXPECT_NEAR(sound_end, 2 * end(source, *source.audio), 0.1);
      else EXPECT_NEAR(sound_end, picture_end, 1024.0 / result.audio->sample_rate);
    }
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
