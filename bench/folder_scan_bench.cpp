// get_video_files on a folder of 50,000 entries (a fifth of them videos) against a bare
// readdir + stat of the same folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "bench_support.h"
#include "ipc_session.h"

int main() {
  using namespace veloxa;
  using namespace veloxa::test_support;
  // All entries go into a subfolder, "many", of a scratch folder.
  ScratchFolder scratch("veloxa-bench");
  const auto folder = scratch / "many";
  fs::create_directories(folder);
  std::mt19937 random(1);
  const char* others[] = {".txt", ".jpg", ".srt", ".json"};
  const char* videos[] = {".mp4", ".MKV", ".mov", ".webm", ".avi"};
  // Every index divisible by 5 gets a video extension, so 50,000 entries give exactly 10,000
  // videos. That is the count the scan's reply must match, which requires .MKV in capitals to
  // count as well.
  for (int i = 0; i < 50000; ++i) {
    // The index suffix keeps names unique, while the random number and the space keep them out of
    // creation order.
    std::string name = "entry " + std::to_string(random() % 100000) + "_" + std::to_string(i);
    name += i % 5 == 0 ? videos[random() % 5] : others[random() % 4];
    // Opening with O_CREAT makes an empty file, which is enough for a listing.
    const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }

  // The baseline reads every entry, "." and ".." included, and stats each one without following
  // links. The summed sizes give the loop a result.
  const auto bare_listing = [&] {
    DIR* dir = ::opendir(folder.c_str());
    std::size_t total = 0;
    while (const dirent* e = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) total += static_cast<std::size_t>(st.st_size);
    }
    ::closedir(dir);
    return total;
  };

  IpcSession ipc;
  const JsonIn args = {{"folderPath", folder.string()}};
  (void)ipc.call("get_video_files", args);  // warm the caches
  double best_scan = 1e9;
  double best_bare = 1e9;
  // Each round times both, keeping the best of five for each.
  for (int round = 0; round < 5; ++round) {
    best_scan = std::min(best_scan, bench::seconds_of([&] {
                           const auto reply = ipc.call("get_video_files", args);
                           if (!reply.ok || reply.value.size() != 10000) std::abort();
                         }));
    best_bare = std::min(best_bare, bench::seconds_of([&] { (void)bare_listing(); }));
  }
  bench::print_ratio("get_video_files on 50000 entries", best_scan, best_bare, 1.5);
}
