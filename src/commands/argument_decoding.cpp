/*
 * Turns the JSON values the page sends into typed arguments: text, paths, conversion parameters
 * and license kinds. Each decoder returns either the value or a message such as "invalid type: …,
 * expected …". Conversion parameters arrive either as an object keyed by field name or as an array
 * in field order. Both forms go through decode_field, which maps a field's position in
 * kParamFields to its decoder and target member, so the table, kRequiredFields and the switch must
 * change together. TRY passes the first failure straight back to the caller.
 */
#include "commands/argument_decoding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/app_error.h"
#include "core/path_text.h"
#include "core/unicode_text.h"

namespace veloxa::commands {
namespace {

using Failure = std::string;

Failure invalid_type(const JsonIn& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Failure invalid_value(const JsonIn& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Result<bool, Failure> decode_bool(const JsonIn& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// An unsigned integer of the given width; only integers written without fraction or
// exponent are accepted.
template <class T>
Result<T, Failure> decode_unsigned(const JsonIn& value, std::string_view type_name) {
  // Unsigned numbers are range checked against T: for u8, 255 passes and 256 gives "invalid
  // value". A negative integer is also an invalid value, while a fraction, text or any other kind
  // is an invalid type.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) return invalid_value(value, type_name);
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) return invalid_value(value, type_name);  // negative
  return invalid_type(value, type_name);
}

// Every JSON number kind is accepted and narrowed to float, so large integers and doubles lose
// precision instead of failing.
Result<float, Failure> decode_f32(const JsonIn& value) {
  if (value.is_number_unsigned()) return static_cast<float>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<float>(value.get<std::int64_t>());
  if (value.is_number_float()) return static_cast<float>(value.get<double>());
  return invalid_type(value, "f32");
}

// The first element that fails to decode fails the whole list.
Result<std::vector<std::filesystem::path>, Failure> decode_path_list(const JsonIn& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::filesystem::path> out;
  out.reserve(value.size());
  for (const auto& element : value) out.push_back(TRY(decode_path(element)));
  return out;
}

// The output folder: none when the text is blank (white space only).
Result<std::optional<std::filesystem::path>, Failure> decode_output_folder(const JsonIn& value) {
  const std::string text = TRY(decode_text(value));
  // Text such as "  " yields no folder, while "out" yields a path. Non-blank text is converted as
  // given, without trimming.
  if (trim_white_space(text).empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(text_to_path(text));
}

// This order is both the array layout and the index decode_field switches on. The first
// kRequiredFields (nine) entries are required, and use_gpu and gpu_type are optional.
constexpr std::array<std::string_view, 11> kParamFields = {
    "input_folder", "output_folder", "target_fps", "cpu_limit",
    "keep_audio",   "audio_bitrate", "use_custom_video_quality", "video_quality",
    "files",        "use_gpu",       "gpu_type"};
constexpr std::size_t kRequiredFields = 9;

// Decodes field number `index` from `value` into `params`.
std::optional<Failure> decode_field(std::size_t index, const JsonIn& value, VideoConversionParams& params) {
  // Stores the decoded value in its target, or returns the failure and leaves the target
  // unchanged.
  auto take = [](auto result, auto& target) -> std::optional<Failure> {
    target = TRY(std::move(result));
    return std::nullopt;
  };
  switch (index) {
    case 0: return take(decode_path(value), params.input_folder);
    case 1: return take(decode_output_folder(value), params.output_folder);
    case 2: return take(decode_f32(value), params.target_fps);
    case 3: return take(decode_unsigned<std::uint8_t>(value, "u8"), params.cpu_limit);
    case 4: return take(decode_bool(value), params.keep_audio);
    case 5: return take(decode_unsigned<std::uint32_t>(value, "u32"), params.audio_bitrate);
    case 6: return take(decode_bool(value), params.use_custom_video_quality);
    case 7: return take(decode_unsigned<std::uint8_t>(value, "u8"), params.video_quality);
    case 8: return take(decode_path_list(value), params.files);
    case 9: return take(decode_bool(value), params.use_gpu);
    // For gpu_type, null clears the value and text sets it.
    case 10:
      if (value.is_null()) {
        params.gpu_type.reset();
        return std::nullopt;
      }
      return take(decode_text(value), params.gpu_type);
    default: return std::nullopt;
  }
}

Result<VideoConversionParams, Failure> decode_params_object(const JsonIn& object) {
  VideoConversionParams params;
  // Keys that match no entry in kParamFields are skipped without complaint.
  std::array<bool, kParamFields.size()> seen{};
  // The parsed object iterates its keys in byte order, so of several bad entries the
  // one whose key sorts first is reported.
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < kParamFields.size(); ++i) {
      if (key != kParamFields[i]) continue;
      // A second entry for the same field is refused instead of overwriting the first.
      if (seen[i]) return "duplicate field `" + key + "`";
      seen[i] = true;
      if (auto failure = decode_field(i, value, params)) return *failure;
    }
  }
  // Only the first nine fields must appear; use_gpu and gpu_type keep their defaults when absent.
  for (std::size_t i = 0; i < kRequiredFields; ++i) {
    if (!seen[i]) return "missing field `" + std::string(kParamFields[i]) + "`";
  }
  return params;
}

Result<VideoConversionParams, Failure> decode_params_array(const JsonIn& array) {
  VideoConversionParams params;
  const std::size_t count = array.size();
  // With 10 elements, the nine required fields and use_gpu are decoded and gpu_type keeps its
  // default. With 8 elements, the call fails with "invalid length 8". With 12 elements, all 11
  // fields are decoded before the length failure, so a bad element is reported first.
  for (std::size_t i = 0; i < kParamFields.size(); ++i) {
    if (i >= count) {
      if (i < kRequiredFields)
        return "invalid length " + std::to_string(count) + ", expected struct VideoConversionParams with 11 elements";
      break;
    }
    if (auto failure = decode_field(i, array[i], params)) return *failure;
  }
  if (count > kParamFields.size()) return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
  return params;
}

std::optional<LicenseType> license_from_name(std::string_view name) {
  // Matches the name exactly against the names of the three license kinds.
  for (auto type : {LicenseType::FFmpegNotice, LicenseType::FFmpegLicense, LicenseType::VeloxaLicense})
    if (license_type_name(type) == name) return type;
  return std::nullopt;
}

Failure unknown_license(std::string_view name) {
  return "unknown variant `" + std::string(name) +
         "`, expected one of `FFmpegNotice`, `FFmpegLicense`, `VeloxaLicense`";
}

}  // namespace

Result<std::string, std::string> decode_text(const JsonIn& value) {
  using R = Result<std::string, std::string>;
  if (!value.is_string()) return R::failure(invalid_type(value, "a string"));
  return R::success(value.get<std::string>());
}

Result<std::filesystem::path, std::string> decode_path(const JsonIn& value) {
  return text_to_path(TRY(decode_text(value)));
}

Result<VideoConversionParams, std::string> decode_conversion_params(const JsonIn& value) {
  if (value.is_object()) return decode_params_object(value);
  if (value.is_array()) return decode_params_array(value);
  return invalid_type(value, "struct VideoConversionParams");
}

Result<LicenseType, std::string> decode_license_type(const JsonIn& value) {
  // Both "FFmpegNotice" and {"FFmpegNotice": null} give the same kind.
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto type = license_from_name(name)) return *type;
    return unknown_license(name);
  }
  if (value.is_object()) {
    // An object must hold exactly one key, and that key's value must be null.
    if (value.size() != 1) return invalid_value(value, "map with a single key");
    const auto entry = value.items().begin();
    auto type = license_from_name(entry.key());
    if (!type) return unknown_license(entry.key());
    if (!entry.value().is_null()) return invalid_type(entry.value(), "unit");
    return *type;
  }
  return invalid_type(value, "string or map");
}

}  // namespace veloxa::commands
