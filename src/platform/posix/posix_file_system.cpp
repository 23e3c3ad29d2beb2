#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"

namespace veloxa::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

DIR* as_dir(void* p) { return static_cast<DIR*>(p); }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

Result<FolderListing, std::error_code> FolderListing::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return last_error();
  return FolderListing(dir);
}

FolderListing::FolderListing(FolderListing&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(as_dir(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(as_dir(dir_));
}

Result<std::optional<FolderEntry>, std::error_code> FolderListing::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(as_dir(dir_));
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return std::optional<FolderEntry>();
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FolderEntry out{.name = std::string(name), .kind = EntryKind::Other};
    switch (entry->d_type) {
      case DT_REG: out.kind = EntryKind::File; break;
      case DT_DIR: out.kind = EntryKind::Folder; break;
      case DT_LNK: out.kind = EntryKind::Link; break;
      case DT_UNKNOWN: {
        // Some file systems do not record the type in the listing; ask for the entry itself.
        struct stat st {};
        if (::fstatat(::dirfd(as_dir(dir_)), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          out.kind = kind_of_mode(st.st_mode);
        break;
      }
      default: break;
    }
    return std::optional<FolderEntry>(std::move(out));
  }
}

Result<std::uint64_t, std::error_code> FolderListing::entry_size(const std::string& name) const {
  struct stat st {};
  if (::fstatat(::dirfd(as_dir(dir_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return static_cast<std::uint64_t>(st.st_size);
}

Result<bool, std::error_code> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return last_error();
}

Result<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

Result<FileMetadata, std::error_code> file_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return FileMetadata{.size = static_cast<std::uint64_t>(st.st_size),
                      .is_file = S_ISREG(st.st_mode),
                      .is_folder = S_ISDIR(st.st_mode),
                      .modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                      .device = static_cast<std::uint64_t>(st.st_dev),
                      .inode = static_cast<std::uint64_t>(st.st_ino)};
}

Status<std::error_code> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec;
  return Ok{};
}

Status<std::error_code> sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::error_code(errno, std::system_category());
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return std::error_code(error, std::system_category());
  return Ok{};
}

Status<std::error_code> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return Ok{};
}

Status<std::error_code> set_access_and_write_times(const std::filesystem::path& path, UtcInstant instant) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(instant.seconds);
  times[0].tv_nsec = static_cast<long>(instant.nanoseconds);
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return last_error();
  return Ok{};
}

Status<std::string> set_creation_time(const std::filesystem::path& path, UtcInstant /*instant*/) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("CreateFileW failed");
  return std::string("SetFileTime failed");
}

}  // namespace veloxa::platform
