#include "engine/batch_conversion.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "core/path_text.h"
#include "core/utc_instant.h"
#include "engine/folder_scan.h"
#include "engine/log_file.h"
#include "engine/output_paths.h"
#include "engine/progress_tracker.h"
#include "engine/request_validation.h"
#include "engine/tool_paths.h"
#include "platform/file_system.h"
#include "platform/opener.h"

namespace veloxa::engine {
namespace {

void write_stderr_line(const std::string& text) {
  const std::string line = text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

// The files the request names, each with its file name as text ("" when it has none).
std::vector<VideoSource> listed_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<VideoSource> files;
  files.reserve(paths.size());
  for (const auto& path : paths) {
    const auto metadata = platform::file_metadata(path);
    files.push_back({.path = path, .name = path_to_text(path.filename()), .size = metadata ? metadata->size : 0});
  }
  return files;
}

struct FileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  const auto m = platform::file_metadata(path);
  if (!m) return std::nullopt;
  return FileIdentity{m->device, m->inode};
}

// The sources of the work list as files, so that no output is written over one of them.
std::vector<FileIdentity> source_identities(const std::vector<VideoSource>& files) {
  std::vector<FileIdentity> ids;
  for (const auto& f : files)
    if (const auto id = identity_of(f.path)) ids.push_back(*id);
  return ids;
}

bool is_one_of(const std::filesystem::path& path, const std::vector<FileIdentity>& ids) {
  const auto id = identity_of(path);
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// The folder that receives the outputs, opened once: every output is made, renamed and
// removed in it, wherever its path leads later. The folder made inside the input folder
// is used only when it is a real folder: a link planted at its name (archives keep
// links) would send the outputs elsewhere. A folder the user picks is used as it is.
Result<platform::OpenFolder> open_output_folder(const VideoConversionParams& params) {
  const std::filesystem::path path = resolve_output_folder(params);
  const auto links = params.output_folder ? platform::FolderLink::Follow : platform::FolderLink::Refuse;
  auto folder = platform::OpenFolder::create(path, links);
  if (folder) return std::move(folder).value();
  if (links == platform::FolderLink::Refuse && folder.error().is(std::errc::too_many_symbolic_link_levels))
    return AppError(ErrorCode::Io,
                    "Output folder " + path_to_text(path) + " is a symbolic link; no output is written through it");
  return io_error_to_app_error(folder.error());
}

// Puts a checked partial output in place under the output's name (replacing whatever
// has that name; a link there is replaced, not followed). On failure the partial output
// is removed and the reason logged.
bool move_into_place(const platform::OpenFolder& folder, const PartialOutput& partial,
                     const std::filesystem::path& output) {
  const auto moved = folder.rename(partial.path.filename(), output.filename());
  if (moved) return true;
  log_error("OutputRenameFailed", "cannot rename " + path_to_text(partial.path) + " to " + path_to_text(output) +
                                      ": " + os_error_text(moved.error()));
  remove_partial_output(folder, partial.path.filename());
  return false;
}

}  // namespace

JobResult run_job_with_stall_limit(const JobWork& work, std::chrono::steady_clock::duration limit) {
  try {
    bool stalled = false;
    JobResult result = run_with_stall_limit<JobResult>(limit, work, stalled);
    // When the job finished as the limit ran out, its own result counts.
    if (!stalled || result.ok()) return result;
    const std::string message =
        "Conversion made no progress for " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
    log_error("ConversionTimeout", message);
    return AppError(ErrorCode::FfmpegFailed, message);
  } catch (const std::exception& e) {
    // Whatever the job owned (ffmpeg, its pipes, its threads) has been released on the
    // way out; only this file fails.
    const std::string message = std::string("conversion failed: ") + e.what();
    log_error("ConversionFailed", message);
    return AppError(ErrorCode::Io, message);
  }
}

JobResult convert_file_with_stall_limit(ConversionJob job, std::chrono::steady_clock::duration limit) {
  return run_job_with_stall_limit(
      [&job](std::stop_token stop, const ProgressNote& progressed) {
        return convert_file(std::move(job), std::move(stop), progressed);
      },
      limit);
}

void remove_partial_output(const platform::OpenFolder& folder, const std::filesystem::path& name) {
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    const auto removed = folder.remove(name);
    if (removed || removed.error().is(std::errc::no_such_file_or_directory)) return;
    std::this_thread::sleep_for(kRemoveRetryDelay);
  }
}

void apply_output_times(const platform::CreatedFile& output_file, const std::filesystem::path& output,
                        const std::filesystem::path& source, const std::optional<std::string>& creation_text) {
  UtcInstant instant;
  if (creation_text) {
    const auto parsed = parse_rfc3339(*creation_text);
    if (!parsed) return;
    instant = *parsed;
  } else {
    const auto metadata = platform::file_metadata(source);
    if (!metadata) return;
    instant = metadata->modified;
  }
  (void)output_file.set_access_and_write_times(instant);
  // Linux keeps no settable birth time; the failure is expected and ignored.
  (void)platform::set_creation_time(output, instant);
}

Result<std::string> convert_videos(const AppHandle& app, const VideoConversionParams& params,
                                   ConversionController& controller, [[maybe_unused]] FifoPermit::Hold permit) {
  const CancelToken token = controller.replace_shared_token();

  TRY(validate_params(params));
  const std::filesystem::path ffmpeg = TRY(resolve_ffmpeg_path(app));
  const auto found_ffprobe = resolve_ffprobe_path(app);
  const std::optional<std::filesystem::path> ffprobe =
      found_ffprobe ? std::optional(found_ffprobe.value()) : std::nullopt;

  std::vector<VideoSource> work;
  if (params.files.empty()) work = TRY(scan_video_folder(params.input_folder, token));
  else work = listed_files(params.files);
  if (work.empty()) return AppError(ErrorCode::NoVideoFiles);

  const platform::OpenFolder output_folder = TRY(open_output_folder(params));

  const auto limit = limit_or_test_setting(kConversionStallLimit, kTestOnlyStallLimitVariable);
  const std::vector<FileIdentity> sources = source_identities(work);
  std::vector<FileIdentity> written;  // the outputs this batch has put in place
  const std::uint64_t total = work.size();
  std::uint64_t converted = 0;
  std::unique_ptr<ProbePrefetch> next_probe;
  for (std::uint64_t i = 0; i < total; ++i) {
    const VideoSource& entry = work[i];
    // This file's record: its name and number in the batch.
    const auto file_record = [&](ConversionStatus status, float percentage = 0.0f) {
      return emit_conversion_progress(app, entry.name, i + 1, total, percentage, status);
    };
    if (token.is_cancelled()) {
      (void)emit_conversion_progress(app, "", i, total, 0.0f, ConversionStatus::Cancelled);
      return AppError(ErrorCode::Cancelled);
    }
    if (auto inside = ensure_within_base(entry.path, params.input_folder); !inside) {
      (void)file_record(ConversionStatus::Error);
      write_stderr_line("Path validation failed for " + path_to_text(entry.path) + ": " +
                        debug_app_error(inside.error()));
      continue;
    }
    const auto source_metadata = platform::file_metadata(entry.path);
    if (!source_metadata || !source_metadata->is_file) {
      (void)file_record(ConversionStatus::Error);
      continue;
    }
    const std::filesystem::path output = output_folder.path() / output_file_name(entry.path, params.target_fps);
    const std::optional<PartialOutput> found_partial = partial_output(output);
    if (!found_partial) {
      (void)file_record(ConversionStatus::Error);
      log_error("UnknownOutputFormat", "cannot write " + path_to_text(output) +
                                           ": its extension names none of the containers " +
                                           output_extensions_text() + "; " + path_to_text(entry.path) +
                                           " is not converted");
      continue;
    }
    const PartialOutput& partial = *found_partial;
    // A batch never writes over one of its own sources (possible when the output folder
    // is the input folder and a source already carries an output's name). The check
    // follows links: a name that leads to a source in any way is left alone (a link
    // there would only be replaced, but it may be the name by which a source was given).
    if (is_one_of(output, sources) || is_one_of(partial.path, sources)) {
      (void)file_record(ConversionStatus::Error);
      write_stderr_line("Output " + path_to_text(output) + " is a source of this batch; " + path_to_text(entry.path) +
                        " is not converted");
      continue;
    }
    // Nor over an output it has written: two sources with one name (a/x.mp4, b/x.mp4)
    // share an output name, and the first one's output stays.
    if (is_one_of(output, written)) {
      (void)file_record(ConversionStatus::Error);
      write_stderr_line("Output " + path_to_text(output) + " was already written by this batch from another source; " +
                        path_to_text(entry.path) + " is not converted");
      continue;
    }
    TRY(file_record(ConversionStatus::Processing));
    // ffmpeg writes a file made here and now, never whatever stood at the partial name.
    auto created = output_folder.create_file_replacing(partial.path.filename());
    if (!created) {
      log_error("OutputCreateFailed",
                "cannot create " + path_to_text(partial.path) + ": " + os_error_text(created.error()));
      (void)file_record(ConversionStatus::Error);
      continue;
    }
    const platform::CreatedFile partial_file = std::move(created).value();

    ConversionJob job{.emitter = {.app = app, .current_file = entry.name, .token = token, .file_index = i,
                                  .total_files = total},
                      .gpu_type = params.gpu_type,
                      .ffmpeg_path = ffmpeg,
                      .input = entry.path,
                      .output = output,
                      .partial_output = partial.path,
                      .partial_file = &partial_file,
                      .output_format = partial.format,
                      .ffprobe_path = ffprobe,
                      .target_fps = params.target_fps,
                      .audio_bitrate = params.audio_bitrate,
                      .cpu_limit = params.cpu_limit,
                      .keep_audio = params.keep_audio,
                      .use_custom_video_quality = params.use_custom_video_quality,
                      .use_gpu = params.use_gpu,
                      .video_quality = params.video_quality,
                      .token = token};
    if (next_probe && next_probe->input() == entry.path) job.prefetched_probe = std::move(next_probe);
    next_probe.reset();
    // Only a file that passes the containment check is read ahead of its turn.
    if (ffprobe && i + 1 < total && ensure_within_base(work[i + 1].path, params.input_folder))
      next_probe = ProbePrefetch::start(*ffprobe, ffmpeg, work[i + 1].path, params.keep_audio, token.token());
    auto outcome = convert_file_with_stall_limit(std::move(job), limit);
    if (!outcome) {
      remove_partial_output(output_folder, partial.path.filename());
      if (outcome.error().code == ErrorCode::Cancelled) {
        (void)emit_conversion_progress(app, "", i, total, 0.0f, ConversionStatus::Cancelled);
        return AppError(ErrorCode::Cancelled);
      }
      (void)file_record(ConversionStatus::Error);
      continue;
    }
    if (!move_into_place(output_folder, partial, output)) {
      (void)file_record(ConversionStatus::Error);
      continue;
    }
    if (const auto m = partial_file.metadata()) written.push_back({m->device, m->inode});
    apply_output_times(partial_file, output, entry.path, outcome.value());
    ++converted;
    (void)file_record(ConversionStatus::Success, 100.0f);
  }

  if (auto opened = platform::launch_with_default_app(output_folder.path().native()); !opened)
    write_stderr_line("Failed to open file manager: " + opened.error());
  return "Successfully converted " + std::to_string(converted) + " videos";
}

}  // namespace veloxa::engine
