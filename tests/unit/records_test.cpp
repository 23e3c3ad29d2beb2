#include <gtest/gtest.h>

#include "core/records.h"

namespace veloxa {
namespace {

TEST(RecordsTest, progress_record_is_written_in_field_order_with_float_percentage) {
  const ConversionProgress p{.current_file = "a \"b\".mp4",
                             .current_file_index = 3,
                             .total_files = 5,
                             .percentage = 100.0f,
                             .status = ConversionStatus::Success};
  EXPECT_EQ(dump_json(write_conversion_progress(p)),
            R"({"current_file":"a \"b\".mp4","current_file_index":3,"total_files":5,"percentage":100.0,"status":"Success"})");
  const ConversionProgress half{.percentage = 45.5f};
  EXPECT_NE(dump_json(write_conversion_progress(half)).find("\"percentage\":45.5,"), std::string::npos);
  // 33.3 has no exact float value, yet it must print as "33.3", not as a longer decimal.
  const ConversionProgress odd{.percentage = 33.3f};
  EXPECT_NE(dump_json(write_conversion_progress(odd)).find("\"percentage\":33.3,"), std::string::npos);
}

TEST(RecordsTest, video_file_and_gpu_info_keep_their_key_order) {
  // Size is written as a number, after path and name.
  EXPECT_EQ(dump_json(write_video_files({{"/v/a.mp4", "a.mp4", 12}})), R"([{"path":"/v/a.mp4","name":"a.mp4","size":12}])");
  EXPECT_EQ(dump_json(write_gpu_info({GpuType::None, false, false, ""})),
            R"({"gpu_type":"None","has_h264":false,"has_h265":false,"model_name":""})");
}

TEST(RecordsTest, control_characters_use_short_or_unicode_escapes) {
  EXPECT_EQ(dump_json(Json("a\b\t\n\f\r\x01/\xC3\xA9")), "\"a\\b\\t\\n\\f\\r\\u0001/\xC3\xA9\"");
}

}  // namespace
}  // namespace veloxa
