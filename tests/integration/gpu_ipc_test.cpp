#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iterator>
#include <set>
#include <sstream>

#include "ipc_session.h"
#include "shell/shell_core.h"
#include "tool_children.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// The reply's shape: an object with exactly these four keys, so EXPECT_EQ on the whole JSON also
// catches an extra or missing key.
JsonIn gpu_record(const std::string& type, bool h264, bool h265, const std::string& model) {
  return {{"gpu_type", type}, {"has_h264", h264}, {"has_h265", h265}, {"model_name", model}};
}

// Splits on line feeds only; empty text gives an empty vector, and a trailing line feed adds no
// empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One lspci -vmm -nn record.
std::string pci_device(const std::string& device_class, const std::string& vendor, const std::string& device) {
  // The slot is fixed, since only the class, vendor and device are checked; the blank line ends
  // the record, as lspci -vmm separates records.
  return "Slot:\t00:02.0\nClass:\t" + device_class + "\nVendor:\t" + vendor + "\nDevice:\t" + device +
         "\nProgIf:\t00\n\n";
}

// Where a stand-in tool hangs: it starts a child of its own that sleeps, records both
// process ids, and waits for it.
struct Hang {
  // None, the default, leaves every tool answering at once.
  enum class Tool { None, EncoderListing, TestEncode, AdapterListing } tool = Tool::None;
  std::string encoder;  // whose test encode hangs
};

// A resource folder whose ffmpeg prints a chosen encoder listing and passes the test
// encodes of chosen encoders, and a folder holding an lspci that prints a chosen device
// list; one of them may hang instead. Every test encode's arguments are recorded.
class GpuFixture {
 public:
  GpuFixture(const std::string& listing, const std::set<std::string>& passing,
             const std::optional<std::string>& pci_devices, const Hang& hang = {}) {
    // The host gives the tools a PATH that holds only the fixture's lspci.
    const std::string hang_here = "PATH=/bin:/usr/bin\n" + sleep_in_a_child_recording_pids(pid_file(), 60);
    // At most one tool hangs, since a Hang names a single tool.
    const auto hangs = [&](Hang::Tool tool) { return hang.tool == tool; };
    write_text(root_ / "listing", listing);
    std::string pass_cases;
    // Each passing encoder gets its own case arm that exits 0; any other encoder falls through to
    // the final exit 1. For example, {"h264_qsv"} adds "  h264_qsv) exit 0 ;;".
    for (const auto& encoder : passing) pass_cases += "  " + encoder + ") exit 0 ;;\n";
    // The hanging encoder's arm waits on its child before failing, so the host must kill it to go
    // on.
    if (hangs(Hang::Tool::TestEncode)) pass_cases += "  " + hang.encoder + ")\n" + hang_here + "exit 1 ;;\n";
    // The listing query is answered before the logging line, so tests.log holds only test encodes.
    // "$6" is the same word as args[5] in tested_encoders.
    write_executable(ffmpeg(),
                     "#!/bin/sh\n"
                     "if [ \"$*\" = \"-hide_banner -encoders\" ]; then\n" +
                         (hangs(Hang::Tool::EncoderListing) ? hang_here : "") + "/bin/cat " +
                         (root_ / "listing").string() +
                         "; exit 0; fi\n"
                         "echo \"$*\" >> " +
                         tests_log().string() +
                         "\n"
                         "case \"$6\" in\n" +
                         pass_cases + "esac\nexit 1\n");
    // Created even when no lspci is written, so PATH names a folder that exists but holds no
    // lspci.
    fs::create_directories(bin());
    // A hanging lspci takes the place of any device list given.
    if (hangs(Hang::Tool::AdapterListing)) {
      write_executable(bin() / "lspci", "#!/bin/sh\n" + hang_here);
    } else if (pci_devices) {
      write_text(root_ / "pci", *pci_devices);
      // Any other arguments exit 2 with no output, so the host gets a device list only when it
      // asks with exactly "-vmm -nn".
      write_executable(bin() / "lspci",
                       "#!/bin/sh\n[ \"$*\" = \"-vmm -nn\" ] || exit 2\n/bin/cat " + (root_ / "pci").string() + "\n");
    }
  }

  [[nodiscard]] fs::path resources() const { return root_ / "resources"; }
  [[nodiscard]] fs::path ffmpeg() const { return resources() / "binaries" / "ffmpeg"; }
  [[nodiscard]] fs::path bin() const { return root_ / "bin"; }
  [[nodiscard]] fs::path tests_log() const { return root_ / "tests.log"; }
  // The process ids of a hanging tool and of its child.
  [[nodiscard]] fs::path pid_file() const { return root_ / "pids"; }
  [[nodiscard]] fs::path root() const { return root_.path(); }

  // The encoders whose test encode ran, in order.
  [[nodiscard]] std::vector<std::string> tested_encoders() const {
    std::vector<std::string> encoders;
    // Each logged line is split on blanks, and the encoder is the word after "-c:v". In "-f lavfi
    // -i color=black:s=320x240:d=1 -c:v h264_qsv -f null -" index 5 is h264_qsv; a shorter line
    // shows as "?".
    for (const auto& line : lines_of(read_text(tests_log()))) {
      std::istringstream words(line);
      std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
      encoders.push_back(args.size() > 5 ? args[5] : "?");
    }
    return encoders;
  }

  // The host with this resource folder and only the fixture's lspci on PATH (the
  // scripts name the programs they run by full path).
  [[nodiscard]] std::vector<std::string> environment() const {
    // PATH is replaced outright, so no lspci from the machine can answer.
    return {"VELOXA_RESOURCE_DIR=" + resources().string(), "PATH=" + bin().string()};
  }

 private:
  ScratchFolder root_;
};

// No variables are passed, so this runs the machine's own tools; it holds only where no hardware
// encoder passes a test encode.
TEST(GpuIpcTest, this_machine_has_no_usable_hardware_encoder) {
  IpcSession ipc;
  const auto reply = ipc.call("get_gpu_info");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, gpu_record("None", false, false, "None"));
}

TEST(GpuIpcTest, vendor_table_order_encoder_tests_and_model_names) {
  const std::string intel_display = pci_device("VGA compatible controller [0300]", "Intel Corporation [8086]",
                                               "CoffeeLake-S GT2 [UHD Graphics 630] [3e92]");
  const std::string nvidia_display =
      pci_device("3D controller [0302]", "NVIDIA Corporation [10de]", "GA104 [GeForce RTX 3070] [2484]");
  struct Case {
    std::string name;
    std::string listing;
    std::set<std::string> passing;
    std::optional<std::string> pci;
    JsonIn expected;
    std::vector<std::string> tested;
  };
  // The tested lists show the rules. The first vendor to pass h264 ends the search, whatever the
  // listing's order: nvenc is tested before qsv. Its hevc encoder is then tested whether or not it
  // passes. A vendor whose h264 encoder is not listed or fails is passed over, with no hevc test;
  // this is why hevc_nvenc, passing, is never tested in the sixth case.
  const Case cases[] = {
      {"nvidia wins over intel by table order, named by its own line",
       " V..... h264_qsv  Intel\n V..... hevc_qsv\n V....D h264_nvenc NVIDIA\n V....D hevc_nvenc\n",
       {"h264_qsv", "hevc_qsv", "h264_nvenc"},
       intel_display + nvidia_display,
       gpu_record("Nvidia", true, false, "NVIDIA Corporation GA104 [GeForce RTX 3070]"),
       {"h264_nvenc", "hevc_nvenc"}},
      {"blanks and a carriage return around the adapter name are trimmed",
       "h264_nvenc hevc_nvenc",
       {"h264_nvenc", "hevc_nvenc"},
       pci_device("VGA compatible controller [0300]", "  NVIDIA Corporation", "TU117 [GeForce GTX 1650]  \r"),
       gpu_record("Nvidia", true, true, "NVIDIA Corporation TU117 [GeForce GTX 1650]"),
       {"h264_nvenc", "hevc_nvenc"}},
      {"only display controllers are named; otherwise the fallback name",
       "h264_nvenc",
       {"h264_nvenc"},
       pci_device("Ethernet controller [0200]", "NVIDIA Corporation [10de]", "MCP79 Ethernet [0ab0]") + intel_display,
       gpu_record("Nvidia", true, false, "NVIDIA GPU"),
       {"h264_nvenc"}},
      {"no lspci at all gives the fallback name",
       "h264_amf hevc_amf",
       {"h264_amf"},
       std::nullopt,
       gpu_record("Amd", true, false, "AMD GPU"),
       {"h264_amf", "hevc_amf"}},
      {"failed tests move on to the next vendor; a display line after a network line",
       "h264_nvenc h264_amf h264_qsv hevc_qsv",
       {"h264_qsv", "hevc_qsv"},
       pci_device("Ethernet controller [0200]", "Intel Corporation [8086]", "I219-LM [15bb]") + intel_display,
       gpu_record("Intel", true, true, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"),
       {"h264_nvenc", "h264_amf", "h264_qsv", "hevc_qsv"}},
      {"listed encoders that all fail give the no-GPU record",
       "h264_nvenc h264_amf h264_qsv hevc_nvenc",
       {"hevc_nvenc"},
       nvidia_display,
       gpu_record("None", false, false, "None"),
       {"h264_nvenc", "h264_amf", "h264_qsv"}},
      {"an empty listing gives the no-GPU record",
       "",
       {},
       nvidia_display,
       gpu_record("None", false, false, "None"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpuFixture fixture(c.listing, c.passing, c.pci);
    IpcSession ipc(fixture.environment());
    const auto reply = ipc.call("get_gpu_info");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Rebuilt through gpu_record so a mistyped key in a case fails here instead of comparing
    // unlike objects.
    EXPECT_EQ(reply.value, gpu_record(c.expected["gpu_type"], c.expected["has_h264"], c.expected["has_h265"],
                                      c.expected["model_name"]));
    EXPECT_EQ(fixture.tested_encoders(), c.tested);
  }
}

// Both calls log both test encodes, so nothing from the first detection is reused.
TEST(GpuIpcTest, every_call_runs_the_whole_detection_again) {
  GpuFixture fixture("h264_amf hevc_amf", {"h264_amf", "hevc_amf"}, std::nullopt);
  IpcSession ipc(fixture.environment());
  const auto first = ipc.call("get_gpu_info");
  const auto second = ipc.call("get_gpu_info");
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.value, second.value);
  EXPECT_EQ(fixture.tested_encoders(), (std::vector<std::string>{"h264_amf", "hevc_amf", "h264_amf", "hevc_amf"}));
}

TEST(GpuIpcTest, test_encode_is_one_second_of_black_video_into_the_null_muxer) {
  GpuFixture fixture("h264_qsv", {"h264_qsv"}, std::nullopt);
  IpcSession ipc(fixture.environment());
  ASSERT_TRUE(ipc.call("get_gpu_info").ok);
  // Exactly one line: only h264_qsv is listed, so there is no hevc test and no other vendor's.
  EXPECT_EQ(lines_of(read_text(fixture.tests_log())),
            std::vector<std::string>{"-f lavfi -i color=black:s=320x240:d=1 -c:v h264_qsv -f null -"});
}

// nvenc hangs, so detection has to give it up and go on to qsv, which passes. With no lspci the
// model is the fallback "Intel GPU".
TEST(GpuIpcTest, test_encode_that_never_ends_is_killed_after_five_seconds_and_counts_as_failed) {
  GpuFixture fixture("h264_nvenc h264_qsv", {"h264_qsv"}, std::nullopt,
                     {.tool = Hang::Tool::TestEncode, .encoder = "h264_nvenc"});
  IpcSession ipc(fixture.environment());
  const auto start = std::chrono::steady_clock::now();
  const auto reply = ipc.call("get_gpu_info");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, gpu_record("Intel", true, false, "Intel GPU"));
  // Killed once more than four whole seconds have passed, long before it would end.
  EXPECT_GE(elapsed, std::chrono::seconds(5));
  // The upper bound leaves room for a slow machine but stays far below the child's 60 s sleep.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  // Two ids: the hanging script's and its sleeping child's; both must be gone, not just the
  // script.
  const auto pids = recorded_pids(fixture.pid_file(), 2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(still_running(pids), std::vector<int>{}) << "the hung test encode or its child still runs";
}

// The program's end stops the detection wherever it is: the tool that runs ends with
// the child it started, no further tool starts, the call answers the no-GPU record, and
// the host exits without waiting out its shutdown limit.
TEST(GpuIpcTest, a_shutdown_during_detection_ends_the_running_tool_with_its_children) {
  // tested holds the test encodes logged before the hang: none when the listing hangs, and
  // h264_nvenc for the adapter listing, which runs after the tests.
  const struct {
    const char* name;
    std::string listing;
    std::set<std::string> passing;
    Hang hang;
    std::vector<std::string> tested;
  } cases[] = {
      {"the encoder listing", "h264_nvenc", {"h264_nvenc"}, {.tool = Hang::Tool::EncoderListing}, {}},
      {"a test encode",
       "h264_nvenc h264_qsv",
       {"h264_qsv"},
       {.tool = Hang::Tool::TestEncode, .encoder = "h264_nvenc"},
       {"h264_nvenc"}},
      {"the adapter listing", "h264_nvenc", {"h264_nvenc"}, {.tool = Hang::Tool::AdapterListing}, {"h264_nvenc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpuFixture fixture(c.listing, c.passing, std::nullopt, c.hang);
    IpcSession ipc(fixture.environment());
    // Sent without waiting, so the host can be signalled while the tool hangs.
    const int call = ipc.send("get_gpu_info");
    // Waiting for both ids shows the hang has started before the signal goes out.
    const std::vector<int> pids = recorded_pids(fixture.pid_file(), 2);
    ASSERT_EQ(pids.size(), 2u);

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(ipc.host_pid(), SIGTERM), 0);
    // 128 + SIGTERM is the exit status the host is expected to give when it is ended by SIGTERM.
    EXPECT_EQ(ipc.finish(), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, shell::kShutdownLimit);
    // The reply must already be on its way as the host exits; the short wait is only for reading
    // it.
    const Reply reply = ipc.wait(call, 1s);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, gpu_record("None", false, false, "None"));
    EXPECT_EQ(still_running(pids), std::vector<int>{});
    EXPECT_EQ(fixture.tested_encoders(), c.tested);
  }
}

TEST(GpuIpcTest, ffmpeg_that_cannot_start_gives_the_no_gpu_record_and_a_missing_one_a_rejection) {
  GpuFixture fixture("h264_nvenc", {"h264_nvenc"}, std::nullopt);
  // Without the execute bit the script exists but cannot run, and detection answers the no-GPU
  // record. Once the file is removed, the call is rejected with the missing path.
  fs::permissions(fixture.ffmpeg(), fs::perms::owner_read | fs::perms::owner_write);
  {
    IpcSession ipc(fixture.environment());
    const auto reply = ipc.call("get_gpu_info");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, gpu_record("None", false, false, "None"));
  }
  fs::remove(fixture.ffmpeg());
  IpcSession ipc(fixture.environment());
  const auto reply = ipc.call("get_gpu_info");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Failed to get FFmpeg path: Bundled ffmpeg not found at: " + fixture.ffmpeg().string());
}

}  // namespace
}  // namespace veloxa::integration_tests
