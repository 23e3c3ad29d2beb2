#pragma once

// Where a file's flashes and beeps (ClipSpec::flashes) fall in its decoded picture and
// sound, and where its sound is silent: times on the file's own time line (MPEG-TS starts
// at 1.4 s), each frame and sample where its timestamp puts it, as a player shows and
// plays them.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build_tree.h"
#include "clips.h"
#include "fixture_failure.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

// The times at which the picture turns white: each frame's mean brightness, read by
// ffmpeg's showinfo filter from the decoded frames at their own timestamps.
inline std::vector<double> flash_onsets(const fs::path& file) {
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg",
                                        .args = {"-hide_banner", "-nostdin", "-copyts", "-i", file.string(), "-map",
                                                 "0:v:0", "-vf", "showinfo", "-f", "null", "-"}});
  std::vector<double> onsets;
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffmpeg could not decode the picture of " + file.string());
    return onsets;
  }
  bool white = false;
  const std::string& text = run.value().stderr_text;
  for (std::size_t at = text.find("pts_time:"); at != std::string::npos; at = text.find("pts_time:", at + 1)) {
    const std::size_t mean = text.find("mean:[", at);
    if (mean == std::string::npos) break;
    const bool now_white = std::stoi(text.substr(mean + 6)) > 128;
    if (now_white && !white) onsets.push_back(std::stod(text.substr(at + 9)));
    white = now_white;
  }
  return onsets;
}

// The sound's samples, mono, at 8 kHz, each where its timestamp puts it: gaps are filled
// with silence from the time line's start.
inline std::vector<std::int16_t> placed_samples(const fs::path& file) {
  ScratchFolder scratch("veloxa-sound");
  const fs::path raw = scratch / "sound.raw";
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg",
                                        .args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-copyts", "-i",
                                                 file.string(), "-map", "0:a:0", "-af",
                                                 "aresample=8000:async=1:first_pts=0", "-ac", "1", "-f", "s16le",
                                                 raw.string()}});
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffmpeg could not decode the sound of " + file.string());
    return {};
  }
  const std::string bytes = read_text(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

inline constexpr double kMeasureRate = 8000.0;

// The loudest sample of each `window` seconds of the sound.
inline std::vector<int> sound_peaks(const std::vector<std::int16_t>& samples, double window) {
  const auto step = static_cast<std::size_t>(window * kMeasureRate);
  std::vector<int> peaks;
  for (std::size_t at = 0; at + step <= samples.size(); at += step) {
    int peak = 0;
    for (std::size_t i = at; i < at + step; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    peaks.push_back(peak);
  }
  return peaks;
}

// The times at which a beep starts: the first millisecond loud above a tenth of full
// scale after at least 0.2 s without one (a stretched beep may dip inside).
inline std::vector<double> beep_onsets(const fs::path& file) {
  std::vector<double> onsets;
  double quiet_since = -1.0;
  const std::vector<int> peaks = sound_peaks(placed_samples(file), 0.001);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const double at = static_cast<double>(i) / 1000.0;
    if (peaks[i] > 3000) {
      if (quiet_since >= 0.0 && at - quiet_since >= 0.2) onsets.push_back(at);
      quiet_since = -1.0;
    } else if (quiet_since < 0.0) {
      quiet_since = at;
    }
  }
  return onsets;
}

struct SyncOffset {
  double mean = 0.0;  // seconds the sound comes after its picture, on average (negative: before)
  std::size_t pairs = 0;
};

// How far each beep lies from its flash (the nearest beep to each flash), on average.
inline SyncOffset sync_offset(const fs::path& file) {
  const std::vector<double> flashes = flash_onsets(file);
  const std::vector<double> beeps = beep_onsets(file);
  SyncOffset offset;
  if (beeps.empty()) return offset;
  for (const double flash : flashes) {
    double nearest = beeps.front();
    for (const double beep : beeps)
      if (std::abs(beep - flash) < std::abs(nearest - flash)) nearest = beep;
    offset.mean += nearest - flash;
    ++offset.pairs;
  }
  if (offset.pairs > 0) offset.mean /= static_cast<double>(offset.pairs);
  return offset;
}

// The stretches of at least `shortest` seconds in which the sound stays below a
// hundredth of full scale, measured in 10 ms steps, and where the sound ends, in seconds
// from the file's start.
struct Silences {
  std::vector<std::pair<double, double>> spans;
  double end = 0.0;
};

inline Silences silences(const fs::path& file, double shortest) {
  const std::vector<std::int16_t> samples = placed_samples(file);
  const std::vector<int> peaks = sound_peaks(samples, 0.01);
  const double start = file_start(file);
  Silences found{.end = static_cast<double>(samples.size()) / kMeasureRate - start};
  std::optional<std::size_t> first;  // of the quiet steps so far
  for (std::size_t i = 0; i <= peaks.size(); ++i) {
    const bool quiet = i < peaks.size() && peaks[i] < 330;
    if (quiet && !first) first = i;
    if (!quiet && first) {
      // Before the file's start the time line holds nothing (MPEG-TS starts at 1.4 s).
      if (static_cast<double>(i - *first) / 100.0 >= shortest && static_cast<double>(i) / 100.0 > start + 0.1)
        found.spans.emplace_back(static_cast<double>(*first) / 100.0 - start, static_cast<double>(i) / 100.0 - start);
      first.reset();
    }
  }
  return found;
}

}  // namespace veloxa::test_support
