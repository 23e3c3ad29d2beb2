/*
 * Picks the video encoder for a conversion and turns it, together with the rate control, into
 * ffmpeg arguments. select_video_encoder chooses between VP9, a vendor's GPU encoder and libx264.
 * build_video_args then emits the codec, rate and quality options for that choice. GPU encoders
 * always run on a bitrate, with headroom derived from the requested rate. Every path ends with the
 * yuv420p pixel format.
 */
#include "engine/video_encoder.h"

#include <cmath>
#include <limits>

#include "core/unicode_text.h"

namespace veloxa::engine {
namespace {

// Truncates toward zero into the unsigned 64-bit range (negative and NaN give 0).
std::uint64_t truncate_u64(double value) {
  // The negated comparison is what catches NaN: `value <= 0.0` would be false for NaN and let it
  // reach the cast.
  if (!(value > 0.0)) return 0;
  // 2^64 is the first double past the range; casting it or anything larger would be undefined, so
  // it saturates.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::string kbps(std::uint64_t value) { return std::to_string(value) + "k"; }

std::vector<std::string> gpu_args(const std::string& vendor, std::uint64_t requested) {
  // Example: a request of 5000 kbit/s gives a target of 5500, a peak of 8250 and a buffer of
  // 11000.
  const std::uint64_t target = truncate_u64(static_cast<double>(requested) * 1.1);
  const std::uint64_t peak = truncate_u64(static_cast<double>(target) * 1.5);
  const std::uint64_t buffer = target * 2;
  std::vector<std::string> args = {"-c:v"};
  // Any vendor other than nvidia, amd or intel gets VideoToolbox; select_video_encoder lets only
  // "apple" through to that branch.
  if (vendor == "nvidia") args.insert(args.end(), {"h264_nvenc", "-rc", "vbr"});
  else if (vendor == "amd") args.insert(args.end(), {"h264_amf", "-rc", "vbr_peak"});
  else if (vendor == "intel") args.push_back("h264_qsv");
  else args.push_back("h264_videotoolbox");
  args.insert(args.end(), {"-b:v", kbps(target), "-maxrate", kbps(peak), "-bufsize", kbps(buffer)});
  if (vendor == "nvidia") args.insert(args.end(), {"-preset", "p5"});
  else if (vendor == "amd") args.insert(args.end(), {"-quality", "quality"});
  else if (vendor == "intel") args.insert(args.end(), {"-preset", "slower"});
  else args.insert(args.end(), {"-profile:v", "high"});
  args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  return args;
}

}  // namespace

VideoEncoder select_video_encoder(OutputContainer container, bool use_gpu, const std::optional<std::string>& gpu_type) {
  // WebM takes precedence over the GPU option, since no GPU path produces VP9.
  if (container == OutputContainer::WebM) return Vp9{};
  if (!use_gpu || !gpu_type) return Libx264{};
  // An unknown vendor name falls back to the CPU encoder rather than failing.
  const std::string vendor = lowercase_full(*gpu_type);
  if (vendor == "nvidia" || vendor == "amd" || vendor == "intel" || vendor == "apple") return GpuEncoder{vendor};
  return Libx264{};
}

std::vector<std::string> build_video_args(const VideoEncoder& encoder, const RateSettings& rate) {
  if (const auto* gpu = std::get_if<GpuEncoder>(&encoder)) {
    const auto* bitrate = std::get_if<Bitrate>(&rate);
    // A Crf setting passes 0 here, because the GPU arguments are built only from a bitrate.
    return gpu_args(gpu->vendor, bitrate ? bitrate->kbps : 0);
  }
  const auto* crf = std::get_if<Crf>(&rate);
  const auto* bitrate = std::get_if<Bitrate>(&rate);
  if (std::holds_alternative<Libx264>(encoder)) {
    if (crf) return {"-c:v", "libx264", "-crf", std::to_string(crf->value), "-preset", "slow", "-pix_fmt", "yuv420p"};
    // Reached only with a Bitrate, the other alternative of RateSettings.
    return {"-b:v", kbps(bitrate->kbps), "-c:v", "libx264", "-preset", "slow", "-pix_fmt", "yuv420p"};
  }
  std::vector<std::string> args = {"-c:v", "libvpx-vp9"};
  // Together with -crf, -b:v 0 selects libvpx-vp9's constant-quality mode rather than constrained
  // quality.
  if (crf) args.insert(args.end(), {"-crf", std::to_string(crf->value), "-b:v", "0"});
  else args.insert(args.end(), {"-b:v", kbps(bitrate->kbps)});
  // -deadline good with -cpu-used 4 trades some compression for speed, and -row-mt 1 turns on row
  // multithreading.
  args.insert(args.end(), {"-deadline", "good", "-cpu-used", "4", "-row-mt", "1", "-pix_fmt", "yuv420p"});
  return args;
}

}  // namespace veloxa::engine
