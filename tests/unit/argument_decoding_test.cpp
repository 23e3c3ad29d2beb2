/*
 * Checks how a conversion request arriving as JSON becomes VideoConversionParams: as an object
 * whose named fields are checked for type and range, or as an array of nine to eleven values in
 * field order. Each failure is a single message naming what arrived and what was expected, and
 * when several fields are wrong the one reported follows key order. Paths carry raw bytes through
 * private-use characters, a blank output folder means none, and the license type decoder takes a
 * variant name or a one-key map.
 */
#include <gtest/gtest.h>

#include "commands/argument_decoding.h"

namespace veloxa::commands {
namespace {

// Holds every required field and leaves out use_gpu and gpu_type, so a test can set or erase one
// key and see its effect alone.
JsonIn base_params() {
  return JsonIn::parse(R"({"input_folder":"/in","output_folder":"","target_fps":30,"cpu_limit":75,
    "keep_audio":true,"audio_bitrate":192,"use_custom_video_quality":false,"video_quality":16,"files":[]})");
}

// Folds the result into "ok" or the error text, so each case compares one string.
std::string params_failure(const JsonIn& value) {
  auto r = decode_conversion_params(value);
  return r ? std::string("ok") : r.error();
}

TEST(ArgumentDecodingTest, full_object_decodes_with_defaults_for_gpu_fields) {
  auto r = decode_conversion_params(base_params());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->input_folder, "/in");
  EXPECT_EQ(r->target_fps, 30.0f);
  EXPECT_EQ(r->cpu_limit, 75);
  EXPECT_FALSE(r->use_gpu);
  EXPECT_FALSE(r->gpu_type);
  auto with_gpu = base_params();
  with_gpu["use_gpu"] = true;
  with_gpu["gpu_type"] = "nvidia";
  // Keys the struct does not know are ignored rather than refused.
  with_gpu["unknown"] = JsonIn::array({1, 2});
  auto g = decode_conversion_params(with_gpu);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->use_gpu);
  EXPECT_EQ(g->gpu_type, "nvidia");
}

TEST(ArgumentDecodingTest, field_failures_name_what_came_and_what_was_expected) {
  struct Case {
    const char* key;
    JsonIn value;
    const char* message;
  };
  // Numbers are checked by kind before range: 75.0 is a float, so a type error though it is whole,
  // while 300 and -1 are integers outside 0..255, so value errors. 4294967296 is one past the u32
  // maximum; the 4294967295 below passes.
  const Case cases[] = {
      {"use_gpu", nullptr, "invalid type: null, expected a boolean"},
      {"cpu_limit", 75.0, "invalid type: floating point `75.0`, expected u8"},
      {"cpu_limit", 75.5, "invalid type: floating point `75.5`, expected u8"},
      {"cpu_limit", 300, "invalid value: integer `300`, expected u8"},
      {"cpu_limit", -1, "invalid value: integer `-1`, expected u8"},
      {"audio_bitrate", 4294967296ULL, "invalid value: integer `4294967296`, expected u32"},
      {"target_fps", "30", "invalid type: string \"30\", expected f32"},
      {"files", 5, "invalid type: integer `5`, expected a sequence"},
      {"files", JsonIn::array({"a", true}), "invalid type: boolean `true`, expected a string"},
      {"input_folder", JsonIn::object(), "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto p = base_params();
    p[c.key] = c.value;
    EXPECT_EQ(params_failure(p), c.message) << c.key;
  }
  auto ok = base_params();
  ok["audio_bitrate"] = 4294967295ULL;
  // A null gpu_type is taken as absent rather than refused.
  ok["gpu_type"] = nullptr;
  EXPECT_EQ(params_failure(ok), "ok");
}

// Paths arrive as texts in which each byte that is not UTF-8 stands as U+F780..U+F7FF.
TEST(ArgumentDecodingTest, paths_become_paths_with_their_bytes_and_a_blank_output_folder_becomes_none) {
  auto p = base_params();
  // By that mapping U+F7FF stands for byte 0xFF, U+F7E9 for 0xE9 and U+F780 for 0x80, as the
  // expected paths show.
  p["input_folder"] = "/in/\uF7FF";
  p["files"] = JsonIn::array({"/in/\uF7FF/a \uF7E9.mp4", "b.mkv"});
  const struct {
    const char* output_folder;
    std::optional<std::filesystem::path> decoded;
  } cases[] = {
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"\u3000", std::nullopt},  // ideographic space: white space too
      {" /out", " /out"},
      {"/out\uF780", "/out\x80"},
  };
  // An output folder of only white space, Unicode space included, decodes to none; any other text,
  // a leading space kept, is used as it stands.
  for (const auto& c : cases) {
    p["output_folder"] = c.output_folder;
    const auto r = decode_conversion_params(p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->output_folder, c.decoded) << c.output_folder;
    EXPECT_EQ(r->input_folder, "/in/\xFF");
    EXPECT_EQ(r->files, (std::vector<std::filesystem::path>{"/in/\xFF/a \xE9.mp4", "b.mkv"}));
  }
}

// Both input_folder and audio_bitrate are wrong here, yet audio_bitrate, which sorts first, is
// reported; a present field of the wrong type is reported before missing ones, as the files-only
// object shows.
TEST(ArgumentDecodingTest, the_key_that_sorts_first_is_reported_before_missing_keys) {
  auto p = base_params();
  p["input_folder"] = 1;
  p["audio_bitrate"] = "x";
  EXPECT_EQ(params_failure(p), "invalid type: string \"x\", expected u32");
  EXPECT_EQ(params_failure(JsonIn::object()), "missing field `input_folder`");
  EXPECT_EQ(params_failure(JsonIn::parse(R"({"files":5})")), "invalid type: integer `5`, expected a sequence");
  auto no_files = base_params();
  no_files.erase("files");
  EXPECT_EQ(params_failure(no_files), "missing field `files`");
  // A value that is neither object nor array fails as a whole, naming the struct.
  EXPECT_EQ(params_failure(JsonIn("x")), "invalid type: string \"x\", expected struct VideoConversionParams");
}

// The array is positional: nine required values, then optional use_gpu and gpu_type as tenth and
// eleventh.
TEST(ArgumentDecodingTest, array_form_accepts_nine_to_eleven_elements) {
  JsonIn nine = JsonIn::parse(R"(["/in","",24,50,false,128,true,20,["a"]])");
  for (int extra = 0; extra <= 2; ++extra) {
    JsonIn a = nine;
    if (extra >= 1) a.push_back(true);
    if (extra >= 2) a.push_back("amd");
    EXPECT_EQ(params_failure(a), "ok") << a.size();
  }
  JsonIn eight = nine;
  // Drops the files list, the ninth value, leaving eight.
  eight.erase(8);
  EXPECT_EQ(params_failure(eight), "invalid length 8, expected struct VideoConversionParams with 11 elements");
  JsonIn twelve = nine;
  twelve.push_back(true);
  twelve.push_back(nullptr);
  twelve.push_back(1);
  EXPECT_EQ(params_failure(twelve), "invalid length 12, expected fewer elements in array");
}

// The variant name must match in case exactly; the map form needs exactly one key, with null as
// its value in the case shown, and any other JSON type is refused.
TEST(ArgumentDecodingTest, license_type_accepts_name_or_single_key_map) {
  EXPECT_TRUE(decode_license_type(JsonIn("FFmpegNotice")));
  EXPECT_EQ(decode_license_type(JsonIn::parse(R"({"VeloxaLicense":null})")).value(), LicenseType::VeloxaLicense);
  const std::pair<JsonIn, const char*> failures[] = {
      {JsonIn("ffmpegnotice"),
       "unknown variant `ffmpegnotice`, expected one of `FFmpegNotice`, `FFmpegLicense`, `VeloxaLicense`"},
      {JsonIn::object(), "invalid value: map, expected map with a single key"},
      {JsonIn::parse(R"({"FFmpegNotice":null,"VeloxaLicense":null})"), "invalid value: map, expected map with a single key"},
      {JsonIn(3), "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& [value, message] : failures) EXPECT_EQ(decode_license_type(value).error(), message);
}

}  // namespace
}  // namespace veloxa::commands
