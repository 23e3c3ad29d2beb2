// The settings-store plugin and its file: atomic replacement, debounced writes, damaged
// files, paths kept inside the application-data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "scratch_folder.h"
#include "shell/store_file.h"
#include "shell/store_plugin.h"

namespace veloxa::shell {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// Each test gets its own scratch folder. scratch_ is declared before folder, so it already exists
// when folder takes its path.
class StoreTest : public ::testing::Test {
 protected:

  // Sends one store command straight to the plugin, outside the router. The reply is read right
  // after handle returns, so these tests rely on the store answering before it returns.
  static commands::CommandReply call(StorePlugin& store, const char* command, JsonIn args) {
    commands::CommandReply reply;
    PluginCall c{.full_name = std::string("plugin:store|") + command, .command = command, .args = std::move(args),
                 .reply = [&](commands::CommandReply r) { reply = std::move(r); }};
    EXPECT_TRUE(store.handle(c)) << command;
    return reply;
  }

  // Binary mode writes the bytes unchanged, so damaged or non-UTF-8 text reaches the reader as
  // given.
  void write(const std::string& text) {
    std::ofstream(folder / "settings.json", std::ios::binary) << text;
  }

  const ScratchFolder scratch_;
  const fs::path folder = scratch_.path();
};

// Empty text, truncated JSON, a JSON array and invalid UTF-8 bytes all read back as an empty
// object rather than failing, as does a file that does not exist.
TEST_F(StoreTest, AMissingOrDamagedFileOpensAsAnEmptyStore) {
  for (const std::string& text : {std::string(), std::string("{\"a\": 1"), std::string("[1,2]"), std::string("\xff\xfe")}) {
    write(text);
    EXPECT_EQ(read_store_file(folder, "settings.json"), JsonIn::object()) << text;
  }
  EXPECT_EQ(read_store_file(folder, "none.json"), JsonIn::object());
}

// The new contents replace the old rather than merging with them. Exactly one folder entry remains
// afterwards, so no temporary file from the replacement is left behind.
TEST_F(StoreTest, WritingReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  write("{\"old\": true}");
  ASSERT_TRUE(write_store_file(folder, "settings.json", JsonIn{{"a", 1}, {"b", nullptr}}).ok());
  EXPECT_EQ(read_store_file(folder, "settings.json"), (JsonIn{{"a", 1}, {"b", nullptr}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// load and get_store return the same id for a path already open. get answers [value, found], so a
// stored null ([null,true]) differs from a missing key ([null,false]). keys and entries come in
// sorted order.
TEST_F(StoreTest, ValuesRoundTripAndAreSavedAfterTheQuietPeriod) {
  StorePlugin store(folder);
  const auto rid = call(store, "load", {{"path", "settings.json"}}).value;
  EXPECT_EQ(call(store, "get_store", {{"path", "settings.json"}}).value, rid);
  EXPECT_EQ(call(store, "load", {{"path", "settings.json"}}).value, rid);

  call(store, "set", {{"rid", rid}, {"key", "targetFps"}, {"value", 60}});
  call(store, "set", {{"rid", rid}, {"key", "customFps"}, {"value", nullptr}});
  EXPECT_EQ(call(store, "get", {{"rid", rid}, {"key", "targetFps"}}).value, Json::parse("[60,true]"));
  EXPECT_EQ(call(store, "get", {{"rid", rid}, {"key", "customFps"}}).value, Json::parse("[null,true]"));
  EXPECT_EQ(call(store, "get", {{"rid", rid}, {"key", "absent"}}).value, Json::parse("[null,false]"));
  EXPECT_EQ(call(store, "length", {{"rid", rid}}).value, Json(2));
  EXPECT_EQ(call(store, "keys", {{"rid", rid}}).value, Json::parse("[\"customFps\",\"targetFps\"]"));
  EXPECT_EQ(call(store, "entries", {{"rid", rid}}).value, Json::parse("[[\"customFps\",null],[\"targetFps\",60]]"));

  // Nothing is written during a burst of changes, everything shortly after it.
  EXPECT_FALSE(fs::exists(folder / "settings.json"));
  // Polls for up to about one second, in 10 ms steps, for the delayed save.
  for (int i = 0; i < 100 && !fs::exists(folder / "settings.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_store_file(folder, "settings.json"), (JsonIn{{"customFps", nullptr}, {"targetFps", 60}}));
}

// With autoSave off, nothing is written within 200 ms. Destroying the plugin at the end of the
// block still saves the pending change.
TEST_F(StoreTest, UnsavedChangesAreWrittenWhenThePluginEnds) {
  {
    StorePlugin store(folder);
    const auto rid = call(store, "load", {{"path", "settings.json"}, {"options", {{"autoSave", false}}}}).value;
    call(store, "set", {{"rid", rid}, {"key", "useGpu"}, {"value", true}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(folder / "settings.json"));
  }
  EXPECT_EQ(read_store_file(folder, "settings.json"), (JsonIn{{"useGpu", true}}));
}

// Defaults count as keys. reload rereads the file and brings back the deleted "a". clear empties
// the store, reset leaves only the defaults, and save writes exactly those.
TEST_F(StoreTest, DeleteClearResetAndReloadWorkOnTheOpenStore) {
  write("{\"a\": 1, \"b\": 2}");
  StorePlugin store(folder);
  const auto rid = call(store, "load", {{"path", "settings.json"}, {"options", {{"defaults", {{"d", 0}}}}}}).value;
  EXPECT_EQ(call(store, "has", {{"rid", rid}, {"key", "d"}}).value, Json(true));
  EXPECT_EQ(call(store, "delete", {{"rid", rid}, {"key", "a"}}).value, Json(true));
  EXPECT_EQ(call(store, "delete", {{"rid", rid}, {"key", "a"}}).value, Json(false));
  EXPECT_TRUE(call(store, "reload", {{"rid", rid}}).ok);
  EXPECT_EQ(call(store, "has", {{"rid", rid}, {"key", "a"}}).value, Json(true));
  call(store, "clear", {{"rid", rid}});
  EXPECT_EQ(call(store, "length", {{"rid", rid}}).value, Json(0));
  call(store, "reset", {{"rid", rid}});
  EXPECT_EQ(call(store, "values", {{"rid", rid}}).value, Json::parse("[0]"));
  EXPECT_TRUE(call(store, "save", {{"rid", rid}}).ok);
  EXPECT_EQ(read_store_file(folder, "settings.json"), (JsonIn{{"d", 0}}));
}

// Paths that climb out of the folder, absolute paths and an empty path are refused. An unknown id
// is refused with a text naming it.
TEST_F(StoreTest, StorePathsStayInsideTheFolderAndUnknownIdsAreRefused) {
  StorePlugin store(folder);
  for (const char* path : {"../settings.json", "/etc/passwd", "a/../../b.json", ""}) {
    const auto reply = call(store, "load", {{"path", path}});
    EXPECT_FALSE(reply.ok) << path;
  }
  const auto reply = call(store, "get", {{"rid", 77}, {"key", "a"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("resource id 77 is invalid"));
}

// The log file's name can be no store and no folder of stores: saving "log/x" before the
// log exists would make "log" a folder, and every later log entry would be lost.
TEST_F(StoreTest, NoStoreIsTheLogFileOrLiesBelowIt) {
  {
    StorePlugin store(folder);
    // Every path whose first part is "log" is refused, with or without "./" or doubled slashes.
    // set and save run only if a load did succeed, so the final check would then show whether
    // "log" appeared.
    for (const char* path : {"log", "./log", "log/x", "./log/x", "log/settings/x.json", "log//x"}) {
      const auto loaded = call(store, "load", {{"path", path}});
      EXPECT_FALSE(loaded.ok) << path;
      if (loaded.ok) {
        call(store, "set", {{"rid", loaded.value}, {"key", "k"}, {"value", 1}});
        call(store, "save", {{"rid", loaded.value}});
      }
    }
    // Only the first part is the log's name: these are stores like any other.
    for (const char* path : {"logs/x.json", "a/log", "log.json"}) {
      const auto loaded = call(store, "load", {{"path", path}});
      ASSERT_TRUE(loaded.ok) << path;
      EXPECT_TRUE(call(store, "set", {{"rid", loaded.value}, {"key", "k"}, {"value", 1}}).ok) << path;
    }
  }
  // Leaving the block destroys the plugin, which writes the pending stores. No "log" entry
  // appears, while "a/log" is an ordinary store file.
  EXPECT_FALSE(fs::exists(folder / "log"));
  EXPECT_TRUE(fs::is_regular_file(folder / "a" / "log"));
  EXPECT_TRUE(fs::is_regular_file(folder / "log.json"));
}

}  // namespace
}  // namespace veloxa::shell
