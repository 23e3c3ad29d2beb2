#include "engine/conversion_job.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "core/number_text.h"
#include "core/path_text.h"
#include "core/utc_instant.h"
#include "engine/chapter_metadata.h"
#include "engine/ffmpeg_args.h"
#include "engine/log_file.h"
#include "engine/media_probe.h"
#include "engine/media_scan.h"
#include "engine/output_container.h"
#include "engine/stderr_collector.h"
#include "engine/thread_count.h"
#include "engine/video_encoder.h"
#include "platform/file_system.h"

namespace veloxa::engine {
namespace {

std::uint64_t to_u64_saturating(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// The failure of a source in which nothing of its video can be read.
constexpr const char* kNoPicture = "the source holds no video frame";

std::string exit_code_text(const platform::ExitStatus& status) {
  if (status.code) return "Some(" + std::to_string(*status.code) + ")";
  return "None";
}

// The result of a job that was stopped: by the batch's cancellation (logged), or by the
// per-file stall limit, which the caller reports.
AppError stopped_job_error(const ConversionJob& job, const std::stop_token& stall_limit) {
  if (stall_limit.stop_requested() && !job.token.is_cancelled()) return AppError(ErrorCode::FfmpegFailed);
  log_error("Cancelled", "conversion cancelled by user");
  return AppError(ErrorCode::Cancelled);
}

// ffmpeg can end with code 0 and still leave no usable file behind.
bool holds_output(const platform::CreatedFile& file) {
  const auto metadata = file.metadata();
  return metadata && metadata->size > 0;
}

// How the kept audio is retimed for this source and container, from what the source
// holds: its sound laid out against its picture, starting where it starts, and lasting
// at least to the picture's end (sound_layout.h). Without a scan (the source has no
// sound) nothing is laid out or padded.
AudioRetime audio_retime(const ProbeInfo& probed, const Retiming& timing, OutputContainer container) {
  const bool avi = container == OutputContainer::Avi;
  AudioRetime retime{.tempo = timing.tempo,
                     .speed = timing.speed,
                     .sample_rate = encoded_sample_rate(container, probed.audio_sample_rate),
                     .start_as_silence = avi,
                     .priming_samples = avi ? kMp3PrimingSamples : 0};
  if (!probed.scan) return retime;
  const SoundLayout layout = plan_sound_layout(*probed.scan);
  retime.pieces = layout.pieces;
  const double start = std::max(layout.start, 0.0) * timing.speed;
  retime.start = std::isfinite(start) ? start : 0.0;
  const double end = probed.scan->picture_end * timing.speed;
  if (std::isfinite(end) && end > 0.0) retime.pad_to = end;
  retime.pieces = pieces_within_filter_bound(*probed.scan, retime);
  return retime;
}

// The measure of what the source holds, when the probe has not made one: the picture's
// rate and end are judged by it for every file, and the kept sound is laid out from it.
// A measure made ahead of the file's turn that failed is not made again. A failure is
// logged as the probe's.
Status<> scan_source(const ConversionJob& job, ProbeInfo& probed, std::stop_token stop,
                     const ProgressNote& progressed) {
  if (probed.scan) return Ok{};
  auto scan = probed.scan_failure ? Result<MediaScan, std::string>(*probed.scan_failure)
                                  : scan_media(job.ffmpeg_path, job.input, probed.other_videos,
                                               job.keep_audio && probed.has_audio, stop, progressed);
  if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
  if (!scan) {
    const std::string text = "ffmpeg scan " + scan.error();
    log_error("ProbeFailed", "probe failed for input " + path_to_text(job.input) + ": " + text);
    return AppError(ErrorCode::FfprobeFailed, text);
  }
  take_measure(probed, std::move(scan).value());
  return Ok{};
}

}  // namespace

Retiming compute_retiming(double source_fps, float target_fps, double duration) {
  const double tfps = static_cast<double>(target_fps);
  Retiming r;
  const double frames = std::round(source_fps * duration);
  r.total_frames = std::isnan(frames) ? 1 : std::max<std::uint64_t>(to_u64_saturating(frames), 1);
  const double speed = source_fps / tfps;
  const double tempo = tfps / source_fps;
  r.speed = std::isnan(speed) ? 0.00001 : std::max(speed, 0.00001);
  r.tempo = std::isnan(tempo) ? 0.00001 : std::max(tempo, 0.00001);
  r.new_duration = (source_fps / tfps) * duration;
  return r;
}

std::uint64_t video_bitrate_kbps(std::uint64_t size_bytes, double new_duration) {
  const double total = std::round(static_cast<double>(size_bytes) * 8.0 / new_duration / 1000.0);
  const double video = total - 192.0;
  if (std::isnan(video) || video < 500.0) return 500;
  return to_u64_saturating(video);
}

Result<std::optional<std::string>> convert_file(ConversionJob job, std::stop_token stall_limit,
                                                const ProgressNote& progressed) {
  open_log_file();

  // The batch's cancellation or the stall limit: either one stops the probe and ffmpeg.
  const EitherStop job_stop(job.token.token(), stall_limit);
  auto probed = probe_input(job.ffmpeg_path, job.ffprobe_path, job.input, job.keep_audio, job_stop.token(),
                            job.prefetched_probe.get(), progressed);
  if (!probed && probed.error().code == ErrorCode::Cancelled) return stopped_job_error(job, stall_limit);
  if (!probed) return probed.error();
  progressed();
  if (auto scanned = scan_source(job, *probed, job_stop.token(), progressed); !scanned) {
    if (scanned.error().code == ErrorCode::Cancelled) return stopped_job_error(job, stall_limit);
    return scanned.error();
  }
  if (probed->scan && probed->scan->picture_frames == 0) {
    log_error("ProbeFailed", "probe failed for input " + path_to_text(job.input) + ": " + kNoPicture);
    return AppError(ErrorCode::FfprobeFailed, kNoPicture);
  }
  const double src = probed->fps;
  const double dur = probed->duration.value_or(0.0);

  if (job.target_fps <= 0.0f || src <= 0.0) {
    log_error("InvalidFps", "src_fps=" + double_text(src) + " tfps=" + double_text(static_cast<double>(job.target_fps)));
    return AppError(ErrorCode::InvalidFps);
  }

  const Retiming timing = compute_retiming(src, job.target_fps, dur);
  // ffmpeg's out_time counts the output's time line, so progress is measured against the
  // output's duration; measured against the source's, a speed-up would hold it down.
  // Without a duration there is no measure: the file goes from 0 to 100 at its end, and
  // the progress lines only tell that ffmpeg moves on.
  const bool measured = probed->duration && !std::isnan(timing.new_duration);
  ProgressState progress(timing.total_frames, measured ? timing.new_duration : 1.0);
  const OutputContainer container = output_container(job.output);

  if (job.use_custom_video_quality && job.video_quality >= 52) {
    log_error("VideoQualityOutOfRange", "crf=" + std::to_string(job.video_quality));
    return AppError(ErrorCode::VideoQualityOutOfRange);
  }

  const VideoEncoder encoder = select_video_encoder(container, job.use_gpu, job.gpu_type);
  RateSettings rate = Crf{job.video_quality};
  if (!job.use_custom_video_quality || std::holds_alternative<GpuEncoder>(encoder)) {
    // The bitrate spreads the source's size over the output's duration, so it needs one.
    if (!probed->duration) {
      log_error("ProbeFailed", "probe failed for input " + path_to_text(job.input) + ": " + kDurationNotFound);
      return AppError(ErrorCode::FfprobeFailed, kDurationNotFound);
    }
    const auto metadata = platform::file_metadata(job.input);
    if (!metadata) return AppError(ErrorCode::ReadMetadataFailed, os_error_text(metadata.error()));
    if (metadata->size == 0) {
      log_error("EmptyInputFile", "input=" + path_to_text(job.input) + " size=0");
      return AppError(ErrorCode::EmptyInputFile);
    }
    if (timing.new_duration <= 0.0) {
      log_error("InvalidNewDuration",
                "input=" + path_to_text(job.input) + " new_duration=" + double_text(timing.new_duration));
      return AppError(ErrorCode::InvalidNewDuration);
    }
    rate = Bitrate{video_bitrate_kbps(metadata->size, timing.new_duration)};
  }

  FfmpegCommand command{.ffmpeg_path = job.ffmpeg_path,
                        .input = job.input,
                        .output = job.partial_output,
                        .output_descriptor = job.partial_file->descriptor(),
                        .target_fps = job.target_fps,
                        .speed = timing.speed,
                        .output_format = job.output_format};
  command.discarded_videos = probed->other_videos;
  command.pad_to_even_size =
      !std::holds_alternative<Vp9>(encoder) && (probed->width % 2 == 1 || probed->height % 2 == 1);
  command.video_args = build_video_args(encoder, rate);
  for (auto& arg : container_video_args(container)) command.video_args.push_back(std::move(arg));
  auto audio = build_audio_args(container, job.keep_audio, job.audio_bitrate, audio_retime(*probed, timing, container));
  if (!audio) {
    log_error("AudioBitrateInvalid", audio.error().details.value_or(""));
    return audio.error();
  }
  command.audio_args = std::move(audio).value();
  if (job.cpu_limit != 100) command.threads = thread_count(job.cpu_limit);

  if (probed->creation_time) {
    command.creation_time = probed->creation_time;
  } else if (const auto metadata = platform::file_metadata(job.input)) {
    command.creation_time = format_rfc3339(metadata->modified);
  }
  const std::optional<std::string> creation_text = command.creation_time;
  command.chapters_on_stdin = !probed->chapters.empty();

  const std::string printable = format_command_line(command);
  log_ffmpeg_command(printable);

  auto spawned = platform::ChildProcess::spawn(build_ffmpeg_command(command));
  if (!spawned) {
    const std::string text = os_error_text(spawned.error());
    log_error("FfmpegSpawnFailed", "ffmpeg spawn failed: " + text);
    return AppError(ErrorCode::FfmpegSpawnFailed, text);
  }
  platform::ChildProcess child = std::move(spawned).value();
  platform::PipeReader progress_pipe = child.take_stdout();
  StderrCollector stderr_tail("ffmpeg-error-output", child.take_stderr());
  const platform::KillOnExit kill_on_exit(child);

  // A cancellation or the stall limit kills ffmpeg, which ends the progress read below.
  std::atomic<bool> stopped{false};
  const auto stop_ffmpeg = [&child, &stopped] {
    stopped = true;
    child.kill();
  };
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  on_stop.emplace(job_stop.token(), stop_ffmpeg);

  emit_progress(job.emitter, 0.0f);
  progressed();
  if (command.chapters_on_stdin) {
    // ffmpeg reads the whole document before it converts. A failed write means that
    // ffmpeg has ended, and its exit tells why.
    (void)child.write_stdin(scaled_chapter_metadata(probed->chapters, probed->start_time, timing.speed));
    child.close_stdin();
  }
  for (;;) {
    auto line = progress_pipe.read_line();
    if (stopped) break;
    if (!line) {
      log_error("ProgressReadFailed", os_error_text(line.error()));
      // Keep draining, unparsed, so ffmpeg never blocks on a full pipe.
      for (;;) {
        auto rest = progress_pipe.read_line();
        if (!rest || !rest.value()) break;
      }
      break;
    }
    if (!line.value()) break;
    const auto pair = split_progress_line(*line.value());
    if (!pair) continue;
    const auto frame_before = progress.current_frame();
    const auto time_before = progress.current_time();
    const auto percent = progress.update(pair->first, pair->second);
    if (progress.current_frame() > frame_before || progress.current_time() > time_before) progressed();
    if (percent && measured) emit_progress(job.emitter, *percent);
    if (pair->first == "progress" && pair->second == "end") break;
  }
  // From here on cancellation is no longer watched; a kill that already happened is.
  on_stop.reset();

  if (stopped) {
    child.kill();
    (void)child.wait();
    return stopped_job_error(job, stall_limit);
  }

  auto status = child.wait();
  if (!status) return AppError(ErrorCode::Io, "ffmpeg wait failed: " + os_error_text(status.error()));
  if (status->success()) {
    if (!holds_output(*job.partial_file)) {
      log_error("FfmpegFailed", "ffmpeg exited with code 0 but wrote no output (cmd: " + printable + ")");
      return AppError(ErrorCode::FfmpegFailed, "ffmpeg wrote no output");
    }
    // A file whose only picture ffmpeg could not decode still gets its sound written.
    if (progress.current_frame().value_or(0) == 0) {
      log_error("FfmpegFailed", "ffmpeg exited with code 0 but wrote no video frame (cmd: " + printable + ")\n" +
                                    stderr_tail.tail().join());
      return AppError(ErrorCode::FfmpegFailed, "ffmpeg wrote no video frame");
    }
    if (const auto& failure = stderr_tail.tail().output_write_failure()) {
      log_error("FfmpegFailed", "ffmpeg exited with code 0 but did not write the whole output: " + *failure +
                                    " (cmd: " + printable + ")\n" + stderr_tail.tail().join());
      return AppError(ErrorCode::FfmpegFailed, "ffmpeg did not write the whole output");
    }
    emit_progress(job.emitter, 100.0f);
    return creation_text;
  }
  const std::string code_text = exit_code_text(status.value());
  log_error("FfmpegFailed",
            "ffmpeg failed with code " + code_text + " (cmd: " + printable + ")\n" + stderr_tail.tail().join());
  return AppError(ErrorCode::FfmpegFailed, "ffmpeg failed with code " + code_text);
}

}  // namespace veloxa::engine
