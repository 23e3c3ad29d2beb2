// The window's toolkit takes the number format from the user's locale; the records the
// page receives must keep their decimal point whatever that locale says.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "core/records.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa {
namespace {

using test_support::ScratchFolder;

// Builds a decimal-comma locale in a scratch folder (the machine may have none
// installed) and makes it the number format of this process until destroyed.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    auto made = platform::run_and_capture(
        {.program = "/usr/bin/localedef", .args = {"-i", "de_DE", "-f", "UTF-8", (folder_ / "de_DE.UTF-8").string()}});
    if (!made || !made.value().status.success()) return;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  [[nodiscard]] bool active() const { return active_; }

 private:
  ScratchFolder folder_{"veloxa-locale"};
  bool active_ = false;
};

TEST(RecordsLocaleTest, progress_percentages_keep_their_fraction_under_a_decimal_comma_locale) {
  const DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  for (const auto& [value, text] : {std::pair{45.5f, "45.5"}, {99.9f, "99.9"}, {33.3f, "33.3"}, {100.0f, "100.0"}}) {
    const std::string json = dump_json(write_conversion_progress({.percentage = value}));
    EXPECT_NE(json.find(std::string("\"percentage\":") + text + ","), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace veloxa
