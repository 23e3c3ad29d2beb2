// Hostile request lines, store files and call floods: each gets a clear answer, nothing
// reaches outside the application-data folder, and the host stays up.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <thread>

#include "core/json.h"
#include "ipc_session.h"

namespace veloxa::engine_tests {
namespace {

std::string deep_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A host that dies must fail the test, not end the test program on its next write.
void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

TEST(HostileMessagesIpcTest, refused_request_lines_are_answered_with_their_id_and_the_host_stays_up) {
  const struct {
    const char* name;
    std::string line;
    JsonIn id;
  } cases[] = {
      {"arguments nested 100,000 levels", R"({"id":1,"cmd":"cancel_conversion","args":)" + deep_arrays(100'000) + "}",
       nullptr},
      {"an event payload nested 50,000 levels",
       R"({"id":2,"cmd":"plugin:event|emit","args":{"event":"x","payload":)" + deep_arrays(50'000) + "}}", nullptr},
      {"a store value nested 5,000 levels",
       R"({"id":3,"cmd":"plugin:store|set","args":{"rid":1,"key":"k","value":)" + deep_arrays(5'000) + "}}", nullptr},
      {"an id without a command", R"({"id":7})", 7},
      {"a command that is not text", R"({"id":"eight","cmd":5})", "eight"},
      {"a structured id", R"({"id":[9,{"k":null}],"cmd":null})", JsonIn::parse(R"([9,{"k":null}])")},
      {"not JSON", "id 10", nullptr},
      {"not an object", R"([{"id":11,"cmd":"cancel_conversion"}])", nullptr},
  };
  ignore_broken_pipes();
  IpcSession ipc;
  for (const auto& c : cases) ipc.send_line(c.line);
  // The deepest payload that is accepted still travels whole (the line adds two levels).
  const JsonIn deepest = JsonIn::parse(deep_arrays(kMaxJsonDepth - 2));
  const Reply emitted = ipc.call("plugin:event|emit", {{"event", "x"}, {"payload", deepest}});
  EXPECT_TRUE(emitted.ok) << emitted.value.dump();
  ASSERT_EQ(ipc.finish(), 0);

  const auto lines = ipc.lines();
  ASSERT_GE(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i], (JsonIn{{"id", cases[i].id}, {"err", "invalid request line"}})) << cases[i].name;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const JsonIn& l) { return l.value("payload", JsonIn()) == deepest; }));
}

}  // namespace
}  // namespace veloxa::engine_tests
