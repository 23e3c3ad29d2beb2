#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/result.h"
#include "engine/conversion_controller.h"
#include "engine/probe_prefetch.h"
#include "engine/progress_tracker.h"
#include "engine/time_limit.h"
#include "platform/file_system.h"

namespace veloxa::engine {

// One file to convert, as the batch fills it.
struct ConversionJob {
  ProgressEmitter emitter;
  std::optional<std::string> gpu_type;
  std::filesystem::path ffmpeg_path;
  std::filesystem::path input;
  std::filesystem::path output;          // the output's name; its extension names the container
  std::filesystem::path partial_output;  // where ffmpeg writes the output until it is complete
  // The file at partial_output, made by the batch, which holds it open for the job's run:
  // ffmpeg writes this file, whatever the name leads to.
  const platform::CreatedFile* partial_file = nullptr;
  std::string output_format;             // the muxer that writes it
  std::optional<std::filesystem::path> ffprobe_path;
  float target_fps = 0.0f;
  std::uint32_t audio_bitrate = 0;
  std::uint8_t cpu_limit = 100;
  bool keep_audio = false;
  bool use_custom_video_quality = false;
  bool use_gpu = false;
  std::uint8_t video_quality = 0;
  CancelToken token;
  // The batch's ffprobe run of this input, started while the previous file encoded.
  std::unique_ptr<ProbePrefetch> prefetched_probe;
};

// The values a conversion derives from the probe and the request.
struct Retiming {
  std::uint64_t total_frames = 1;
  double speed = 1.0;         // factor of every timestamp: source rate / target rate
  double tempo = 1.0;         // factor of the audio tempo: target rate / source rate
  double new_duration = 0.0;  // the output's duration in seconds
};
Retiming compute_retiming(double source_fps, float target_fps, double duration);

// The video bitrate in kbit/s: the source's whole bitrate spread over the output's
// duration, less 192, at least 500.
std::uint64_t video_bitrate_kbps(std::uint64_t size_bytes, double new_duration);

// Converts one file: probe, retiming, arguments, log, ffmpeg with progress, into the
// partial output's file, which must hold bytes once ffmpeg reports success. Returns
// the creation-time text for the output's dates. Cancelling the job's token kills the
// running probe or ffmpeg (Cancelled); a stop of `stall_limit` kills them too and the
// caller reports the timeout. `progressed` is called whenever the job moves on: the
// probe has answered, ffmpeg has started, or its frame count or output time has grown.
Result<std::optional<std::string>> convert_file(ConversionJob job, std::stop_token stall_limit = {},
                                                const ProgressNote& progressed = [] {});

}  // namespace veloxa::engine
