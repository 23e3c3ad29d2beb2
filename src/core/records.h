#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace veloxa {

// One entry of a folder listing.
struct VideoFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

enum class ConversionStatus { Processing, Success, Error, Cancelled };

// The payload of every "conversion-progress" event.
struct ConversionProgress {
  std::string current_file;
  std::uint64_t current_file_index = 0;
  std::uint64_t total_files = 0;
  float percentage = 0.0f;
  ConversionStatus status = ConversionStatus::Processing;
};

enum class GpuType { Nvidia, Amd, Intel, Apple, None };

struct GpuInfo {
  GpuType gpu_type = GpuType::None;
  bool has_h264 = false;
  bool has_h265 = false;
  std::string model_name;
};

enum class LicenseType { FFmpegNotice, FFmpegLicense, VeloxaLicense };

// The request of convert_videos, decoded from what the page sends: its folder and file
// texts are paths here (core/path_text), and a blank output folder is none.
struct VideoConversionParams {
  std::filesystem::path input_folder;
  // None: the outputs go to "converted_videos_<fps>fps" inside the input folder.
  std::optional<std::filesystem::path> output_folder;
  float target_fps = 0.0f;
  std::uint8_t cpu_limit = 0;
  bool keep_audio = false;
  std::uint32_t audio_bitrate = 0;
  bool use_custom_video_quality = false;
  std::uint8_t video_quality = 0;
  std::vector<std::filesystem::path> files;
  bool use_gpu = false;
  std::optional<std::string> gpu_type;
};

std::string_view conversion_status_name(ConversionStatus status);
std::string_view gpu_type_name(GpuType type);
std::string_view license_type_name(LicenseType type);

// Record writers: compact JSON values with keys in field order.
Json write_video_file(const VideoFile& file);
Json write_video_files(const std::vector<VideoFile>& files);
Json write_conversion_progress(const ConversionProgress& progress);
Json write_gpu_info(const GpuInfo& info);

}  // namespace veloxa
