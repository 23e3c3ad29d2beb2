// How often a batch reads each source through to measure what it holds: once, ahead of
// its turn beside the previous file's encoding or in its own turn, its sound decoded only
// where the sound is kept. A measure that fails or stalls is the file's failure, not a
// reason to read the source again; and a file that waits on the measure made ahead of its
// turn is not given up while that measure moves on.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "clips.h"
#include "engine/batch_conversion.h"
#include "engine/media_scan.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// A resource folder with the real ffprobe and an ffmpeg that notes the input of every run
// that measures a source (the runs that list frames), and whether it decodes the sound,
// then runs the real ffmpeg; for an input whose name says so, that run fails, stalls, or
// lists its frames slowly (a pause every 64 lines, some 600 lines a second) once the
// conversion of the input named "lead" has ended.
class CountingTools {
 public:
  CountingTools() {
    link_real_tool(folder_.path(), "ffprobe");
    const std::string real = (kBuildResources / "binaries" / "ffmpeg").string();
    const std::string lead_done = (folder_ / "lead done").string();
    write_executable(folder_ / "binaries" / "ffmpeg",
                     "#!/bin/sh\n"
                     "input=; prev=\n"
                     "for a in \"$@\"; do [ \"$prev\" = -i ] && [ -z \"$input\" ] && input=$a; prev=$a; done\n"
                     "case \" $* \" in *\" framecrc \"*)\n"
                     "  case \" $* \" in *\" pcm_s16le \"*) sound=decoded;; *) sound=none;; esac\n"
                     "  printf '%s\\t%s\\n' \"$input\" \"$sound\" >> '" + measures_.string() + "'\n"
                     "  case \"$input\" in\n"
                     "    *fails*) exit 1;;\n"
                     "    *stalls*) exec sleep 600;;\n"
                     "    *slow*) n=0; while [ ! -e '" + lead_done + "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n"
                     "      '" + real + "' \"$@\" | { n=0; while IFS= read -r line; do printf '%s\\n' \"$line\";"
                     " n=$((n+1)); [ $((n % 64)) -eq 0 ] && sleep 0.1; done; }; exit 0;;\n"
                     "  esac\n"
                     "  exec '" + real + "' \"$@\";;\n"
                     "esac\n"
                     "case \"$input\" in *lead*) '" + real + "' \"$@\"; code=$?; : > '" + lead_done +
                         "'; exit $code;; esac\n"
                     "exec '" + real + "' \"$@\"\n");
  }
  [[nodiscard]] std::string env() const { return "VELOXA_RESOURCE_DIR=" + folder_.path().string(); }

  // How many runs measured the file, and how many of them decoded its sound.
  struct Measures {
    long runs = 0;
    long decoding_sound = 0;
  };
  [[nodiscard]] Measures measures_of(const fs::path& file) const {
    std::istringstream lines(read_text(measures_));
    Measures count;
    for (std::string line; std::getline(lines, line);) {
      if (line == file.string() + "\tdecoded") ++count.decoding_sound;
      if (line.starts_with(file.string() + "\t")) ++count.runs;
    }
    return count;
  }

 private:
  ScratchFolder folder_{"veloxa-tools"};
  fs::path measures_ = folder_ / "measures";
};

// Converts the files, in order, as one batch; the answer.
std::string convert(IpcSession& ipc, const fs::path& folder, const std::vector<fs::path>& files, bool keep_audio) {
  JsonIn params = conversion_params(folder, 30);
  params["keep_audio"] = keep_audio;
  params["files"] = JsonIn::array();
  for (const auto& file : files) params["files"].push_back(file.string());
  return ipc.call("convert_videos", convert_args(params)).value;
}

long count_of(const std::string& text, const std::string& part) {
  long count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each case is a batch of a plain clip and the file of the case, which is measured ahead
// of its turn while the plain clip encodes; the plain clip itself is measured in its turn.
TEST(SourceReadsIpcTest, each_source_is_read_through_once_and_its_sound_decoded_only_where_it_is_kept) {
  const struct {
    const char* name;
    const char* file;
    ClipSpec spec;
    bool keep_audio = true;
    long measures;  // of the case's file
    bool converts = true;
    const char* failure = "";  // the log's reason when it does not
  } cases[] = {
      {"with sound", "sound.mp4", {.seconds = 2, .size = "32x32"}, true, 1},
      {"without sound", "silent.mp4", {.seconds = 2, .size = "32x32", .audio = false}, true, 1},
      {"its sound left out", "sound.mp4", {.seconds = 2, .size = "32x32"}, false, 1},
      {"with a second picture", "two pictures.mkv",
       {.seconds = 2, .size = "32x32", .codecs = {"-map", "0:v", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                                                   "-preset", "ultrafast", "-c:a", "aac"}},
       true, 1},
      {"whose measure fails", "fails.mp4", {.seconds = 2, .size = "32x32"}, true, 1, false,
       "ffmpeg scan could not read the source (exit code 1)"},
      {"whose measure stalls", "stalls.mp4", {.seconds = 2, .size = "32x32"}, true, 1, false,
       "ffmpeg scan timed out after 2 seconds without reading the source or listing a frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const fs::path lead = folder / "lead.mp4";
    const fs::path file = folder / c.file;
    make_clip(lead, {.seconds = 1, .size = "32x32"});
    make_clip(file, c.spec);
    const CountingTools tools;
    IpcSession ipc({tools.env(), std::string(engine::kTestOnlyScanQuietLimitVariable) + "=2"});
    const std::string answer = convert(ipc, folder.path(), {lead, file}, c.keep_audio);
    EXPECT_EQ(answer, "Successfully converted " + std::to_string(c.converts ? 2 : 1) + " videos") << ipc.log_text();
    EXPECT_EQ(tools.measures_of(lead).runs, 1);
    EXPECT_EQ(tools.measures_of(lead).decoding_sound, c.keep_audio ? 1 : 0);
    EXPECT_EQ(tools.measures_of(file).runs, c.measures);
    EXPECT_EQ(tools.measures_of(file).decoding_sound, c.keep_audio && c.spec.audio ? c.measures : 0);
    if (!c.converts) {
      EXPECT_EQ(count_of(ipc.log_text(), file.string() + ": " + c.failure), 1) << ipc.log_text();
    }
  }
}

// The file after a short one is measured ahead of its turn, slowly, from when the short
// one's conversion has ended: its job waits on that measure for seconds, longer than the
// limit without progress (set to 3 s here), and is not given up, since the measure lists
// frames all the while.
TEST(SourceReadsIpcTest, a_file_waiting_on_its_measure_made_ahead_is_not_given_up_while_the_measure_moves_on) {
  const ScratchFolder folder;
  const fs::path lead = folder / "lead.mp4";
  const fs::path slow = folder / "slow.mp4";
  make_clip(lead, {.seconds = 1, .size = "32x32"});
  // Some 4,400 lines to list: seven seconds at the stand-in's pace.
  make_clip(slow, {.seconds = 60, .size = "32x32"});
  const CountingTools tools;
  IpcSession ipc({tools.env(), std::string(engine::kTestOnlyStallLimitVariable) + "=3"});
  EXPECT_EQ(convert(ipc, folder.path(), {lead, slow}, true), "Successfully converted 2 videos") << ipc.log_text();
  EXPECT_EQ(tools.measures_of(slow).runs, 1);
}

}  // namespace
}  // namespace veloxa::integration_tests
