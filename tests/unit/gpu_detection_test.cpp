/*
 * Tests the GPU choice logic without real hardware. kGpuProbes is the vendor table, choose_gpu
 * walks it against an encoder listing, and match_model_name picks a model line from a device
 * listing. The choose helper stands in for both outside steps: it answers encoder tests from a
 * fixed set and names the model from the first keyword. It logs each encoder tested, so tests can
 * check which probes ran and in what order.
 */
#include "services/gpu_detection.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace veloxa::services {
namespace {

TEST(GpuDetectionTest, vendor_table_is_nvidia_amd_intel_apple_with_their_encoders) {
  // Row order matters: choose_gpu tries rows in this order, and the first row whose H.264 test
  // passes is chosen.
  ASSERT_EQ(kGpuProbes.size(), 4u);
  const std::tuple<GpuType, std::string_view, std::string_view> expected[] = {
      {GpuType::Nvidia, "h264_nvenc", "hevc_nvenc"},
      {GpuType::Amd, "h264_amf", "hevc_amf"},
      {GpuType::Intel, "h264_qsv", "hevc_qsv"},
      {GpuType::Apple, "h264_videotoolbox", "hevc_videotoolbox"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kGpuProbes[i].gpu_type, std::get<0>(expected[i]));
    EXPECT_EQ(kGpuProbes[i].h264_encoder, std::get<1>(expected[i]));
    EXPECT_EQ(kGpuProbes[i].hevc_encoder, std::get<2>(expected[i]));
  }
  // Only the first row's keyword list is checked here.
  EXPECT_EQ(std::vector<std::string_view>(kGpuProbes[0].keywords.begin(), kGpuProbes[0].keywords.end()),
            (std::vector<std::string_view>{"NVIDIA", "GeForce", "RTX", "Quadro"}));
  EXPECT_EQ(kGpuProbes[3].fixed_model_name, "Apple VideoToolbox");
}

// Runs the table over a listing with a chosen set of working encoders and records
// which encoders were tested.
struct Choice {
  GpuInfo info;
  std::vector<std::string> tested;
};
// The tester lambda returns true only for names in working and records every name it is asked
// about, in call order.
Choice choose(std::string_view listing, std::set<std::string_view> working) {
  Choice choice;
  choice.info = choose_gpu(
      listing,
      [&](std::string_view encoder) {
        choice.tested.emplace_back(encoder);
        return working.contains(encoder);
      },
      [](std::span<const std::string_view> keywords) { return "model of " + std::string(keywords.front()); });
  return choice;
}

TEST(GpuDetectionTest, first_vendor_in_table_order_whose_h264_test_passes_wins) {
  // Intel's encoder is listed first, but Nvidia wins as the earlier table row. Once h264_nvenc
  // passes, only hevc_nvenc is tested further and no later row is tried.
  const auto both = choose("h264_qsv h264_nvenc hevc_qsv hevc_nvenc", {"h264_qsv", "h264_nvenc", "hevc_nvenc"});
  EXPECT_EQ(both.info.gpu_type, GpuType::Nvidia);
  EXPECT_TRUE(both.info.has_h264);
  EXPECT_TRUE(both.info.has_h265);
  EXPECT_EQ(both.info.model_name, "model of NVIDIA");
  EXPECT_EQ(both.tested, (std::vector<std::string>{"h264_nvenc", "hevc_nvenc"}));

  // Trace: h264_nvenc and h264_amf are listed but fail, and h264_qsv passes, so Intel is chosen.
  // hevc_qsv is then tested and fails, giving has_h265 false.
  const auto failed_first = choose("h264_nvenc h264_amf h264_qsv hevc_qsv", {"h264_qsv"});
  EXPECT_EQ(failed_first.info.gpu_type, GpuType::Intel);
  EXPECT_FALSE(failed_first.info.has_h265);
  EXPECT_EQ(failed_first.tested, (std::vector<std::string>{"h264_nvenc", "h264_amf", "h264_qsv", "hevc_qsv"}));
}

TEST(GpuDetectionTest, unlisted_hevc_encoder_is_not_tested) {
  // hevc_amf would pass, but it is absent from the listing, so it is never tested and has_h265
  // stays false.
  const auto amd = choose("h264_amf", {"h264_amf", "hevc_amf"});
  EXPECT_EQ(amd.info.gpu_type, GpuType::Amd);
  EXPECT_FALSE(amd.info.has_h265);
  EXPECT_EQ(amd.tested, (std::vector<std::string>{"h264_amf"}));
}

TEST(GpuDetectionTest, apple_row_has_a_fixed_model_name) {
  const auto apple = choose("h264_videotoolbox hevc_videotoolbox", {"h264_videotoolbox", "hevc_videotoolbox"});
  EXPECT_EQ(apple.info.gpu_type, GpuType::Apple);
  EXPECT_EQ(apple.info.model_name, "Apple VideoToolbox");
}

TEST(GpuDetectionTest, no_working_encoder_gives_the_no_gpu_record) {
  // Covers listed encoders that all fail, an empty listing, and a listing with no vendor encoder.
  // Each yields GpuType::None and the model "None".
  for (const auto listing : {"h264_nvenc h264_amf h264_qsv", "", "libx264"}) {
    const auto none = choose(listing, {});
    EXPECT_EQ(none.info.gpu_type, GpuType::None);
    EXPECT_FALSE(none.info.has_h264);
    EXPECT_FALSE(none.info.has_h265);
    EXPECT_EQ(none.info.model_name, "None");
  }
}

TEST(GpuDetectionTest, model_name_is_the_first_line_holding_a_keyword_trimmed) {
  const std::span<const std::string_view> nvidia(kNvidiaKeywords);
  const std::span<const std::string_view> intel(kIntelKeywords);
  // Each row holds a listing, the keyword set searched with, and the expected name. With no
  // matching line, the result falls back to a vendor default such as "NVIDIA GPU" or "AMD GPU".
  const std::tuple<std::string_view, std::span<const std::string_view>, std::string> table[] = {
      // The Intel line comes first, but only lines with an Nvidia keyword count.
      {"Intel Corporation UHD Graphics 630\nNVIDIA Corporation GA104 [GeForce RTX 3070]\n", nvidia,
       "NVIDIA Corporation GA104 [GeForce RTX 3070]"},
      {"  Some Card geforce GTX 1080 \t\r\nOther\n", nvidia, "Some Card geforce GTX 1080"},
      {"\xc2\xa0Quadro P400\xe2\x80\x83\n", nvidia, "Quadro P400"},
      {"Matrox G200\n", nvidia, "NVIDIA GPU"},
      {"", nvidia, "NVIDIA GPU"},
      {"", std::span<const std::string_view>(kAmdKeywords), "AMD GPU"},
      {"INTEL CORPORATION HD Graphics", intel, "INTEL CORPORATION HD Graphics"},
      // Full Unicode lower-casing: a keyword written in capitals matches any case.
      {"Carte \xc3\x89tendue nvidia\n", nvidia, "Carte \xc3\x89tendue nvidia"},
      {"bad \xff byte NVIDIA\n", nvidia, "bad \xef\xbf\xbd byte NVIDIA"},
  };
  for (const auto& [listing, keywords, expected] : table) {
    EXPECT_EQ(match_model_name(listing, keywords), expected) << listing;
  }
}

}  // namespace
}  // namespace veloxa::services
