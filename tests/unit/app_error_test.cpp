/*
 * Checks the two outward forms of an AppError: a debug text laid out like a record, with the
 * code's name and optional quoted details, and a JSON object holding the code's number and the
 * details or null. It also checks that operating-system failures become Io errors whose details
 * end with the error number, and that listed codes print their enumerator's name.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/app_error.h"
#include "core/json.h"

namespace veloxa {
namespace {

TEST(AppErrorTest, debug_form_matches_the_record_layout) {
  // Absent details print as None, present ones as Some with quoted text.
  EXPECT_EQ(debug_app_error(AppError(ErrorCode::FolderNotFound)), "AppError { code: FolderNotFound, details: None }");
  EXPECT_EQ(debug_app_error(AppError(ErrorCode::PathTraversalDetected, "a\"b\\c\nd\te\r\x01'")),
            "AppError { code: PathTraversalDetected, details: Some(\"a\\\"b\\\\c\\nd\\te\\r\\u{1}'\") }");
  // Valid multi-byte UTF-8 passes through unescaped.
  EXPECT_EQ(debug_app_error(AppError(ErrorCode::Io, "caf\xC3\xA9")), "AppError { code: Io, details: Some(\"caf\xC3\xA9\") }");
  // Bytes that are not UTF-8 read as U+FFFD, so the debug text is always valid UTF-8.
  EXPECT_EQ(debug_quote("a\xFF\xE2\x82z"), "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"");
}

TEST(AppErrorTest, json_form_carries_the_number_and_null_details) {
  // The code goes out as its number, not its name: Io as 4, Cancelled as 1, LicenseNotFound as 28.
  EXPECT_EQ(dump_json(write_app_error(AppError(ErrorCode::Io, "x"))), R"({"code":4,"details":"x"})");
  EXPECT_EQ(dump_json(write_app_error(AppError(ErrorCode::Cancelled))), R"({"code":1,"details":null})");
  EXPECT_EQ(dump_json(write_app_error(AppError(ErrorCode::LicenseNotFound, "C:\\x"))),
            R"({"code":28,"details":"C:\\x"})");
}

TEST(AppErrorTest, os_errors_end_with_the_error_number) {
  // Whatever text comes first, the details must end with the error number in the form " (os error
  // N)".
  const AppError e = io_error_to_app_error(SystemError{.operation = "open", .path = "/x", .error_number = EACCES});
  EXPECT_EQ(e.code, ErrorCode::Io);
  ASSERT_TRUE(e.details);
  EXPECT_TRUE(e.details->ends_with(" (os error " + std::to_string(EACCES) + ")")) << *e.details;
  // A plain text message is taken as the details unchanged.
  EXPECT_EQ(io_error_to_app_error("background task failed").details, "background task failed");
}

TEST(AppErrorTest, every_assigned_code_has_its_name) {
  const std::pair<ErrorCode, const char*> table[] = {
      {ErrorCode::None, "None"},           {ErrorCode::Cancelled, "Cancelled"},
      {ErrorCode::Io, "Io"},               {ErrorCode::FfprobeFailed, "FfprobeFailed"},
      {ErrorCode::InvalidFps, "InvalidFps"}, {ErrorCode::LicenseNotFound, "LicenseNotFound"},
  };
  for (const auto& [code, name] : table) EXPECT_EQ(error_code_name(code), name);
}

}  // namespace
}  // namespace veloxa
