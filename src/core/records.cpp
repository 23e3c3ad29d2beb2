/*
 * Turns the program's records into JSON values and its enums into their names. Each name function
 * maps every enumerator to its own spelling. The record writers copy the plain fields under keys
 * matching the field names, write enums as those names, and pass the percentage through
 * float_json. write_video_files builds an array by calling write_video_file on each entry in
 * order.
 */
#include "core/records.h"

namespace veloxa {

std::string_view conversion_status_name(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::Processing: return "Processing";
    case ConversionStatus::Success: return "Success";
    case ConversionStatus::Error: return "Error";
    case ConversionStatus::Cancelled: return "Cancelled";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; the first
  // enumerator's name is given instead, and the same holds for the two functions below.
  return "Processing";
}

std::string_view gpu_type_name(GpuType type) {
  switch (type) {
    case GpuType::Nvidia: return "Nvidia";
    case GpuType::Amd: return "Amd";
    case GpuType::Intel: return "Intel";
    case GpuType::Apple: return "Apple";
    case GpuType::None: return "None";
  }
  return "None";
}

std::string_view license_type_name(LicenseType type) {
  switch (type) {
    case LicenseType::FFmpegNotice: return "FFmpegNotice";
    case LicenseType::FFmpegLicense: return "FFmpegLicense";
    case LicenseType::VeloxaLicense: return "VeloxaLicense";
  }
  return "FFmpegNotice";
}

Json write_video_file(const VideoFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["name"] = file.name;
  out["size"] = file.size;
  return out;
}

Json write_video_files(const std::vector<VideoFile>& files) {
  Json out = Json::array();
  for (const auto& f : files) out.push_back(write_video_file(f));
  return out;
}

Json write_conversion_progress(const ConversionProgress& progress) {
  Json out = Json::object();
  out["current_file"] = progress.current_file;
  out["current_file_index"] = progress.current_file_index;
  out["total_files"] = progress.total_files;
  out["percentage"] = float_json(progress.percentage);
  // The status goes out as its name, so the page reads "Success" rather than a number.
  out["status"] = std::string(conversion_status_name(progress.status));
  return out;
}

Json write_gpu_info(const GpuInfo& info) {
  Json out = Json::object();
  out["gpu_type"] = std::string(gpu_type_name(info.gpu_type));
  out["has_h264"] = info.has_h264;
  out["has_h265"] = info.has_h265;
  out["model_name"] = info.model_name;
  return out;
}

}  // namespace veloxa
