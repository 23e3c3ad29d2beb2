/*
 * Checks that emit_script builds a call to window.__veloxaEmit whose event name and JSON payload
 * stay inside their string and object arguments whatever they hold.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "shell/emit_script.h"

namespace veloxa::shell {
namespace {

TEST(EmitScript, EventNameAndPayloadCannotBreakOutOfTheirArguments) {
  Json payload = Json::object();
  payload["text"] = "\");alert(1);//</script>\u2028\u2029";
  const auto script = emit_script("conversion-progress", payload);
  EXPECT_EQ(script,
            "window.__veloxaEmit && window.__veloxaEmit(\"conversion-progress\", "
            "{\"text\":\"\\\");alert(1);//</script>\\u2028\\u2029\"});");
  EXPECT_EQ(emit_script("a\"b", nullptr), "window.__veloxaEmit && window.__veloxaEmit(\"a\\\"b\", null);");
}

}  // namespace
}  // namespace veloxa::shell
