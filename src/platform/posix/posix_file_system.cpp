#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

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

// An open file descriptor, closed when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Opens the folder that holds `relative`'s last component, one component at a time
// below `base`, so that a symbolic link anywhere below `base` fails the open (ELOOP or
// ENOTDIR) instead of leading elsewhere. With `create`, missing folders are made.
Result<Descriptor, std::error_code> open_folder_below(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative, bool create) {
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  Descriptor folder(::open(base.c_str(), kFolderFlags));
  if (!folder && errno == ENOENT && create) {
    if (auto made = create_folders(base); !made) return made.error();
    folder = Descriptor(::open(base.c_str(), kFolderFlags));
  }
  if (!folder) return last_error();
  for (const auto& part : relative.parent_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::make_error_code(std::errc::permission_denied);
    Descriptor next(::openat(folder.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
      next = Descriptor(::openat(folder.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    if (!next) return last_error();
    folder = std::move(next);
  }
  return folder;
}

Status<std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}

// A name in a folder that is removed when dropped, unless released.
class NameInFolder {
 public:
  NameInFolder(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  NameInFolder(const NameInFolder&) = delete;
  NameInFolder& operator=(const NameInFolder&) = delete;
  ~NameInFolder() {
    if (held_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  void hold() { held_ = true; }
  void release() { held_ = false; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  int folder_;
  std::string name_;
  bool held_ = false;
};

std::string temporary_name_for(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

Result<std::string, std::error_code> read_file_below(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative) {
  auto folder = open_folder_below(base, relative, false);
  if (!folder) return folder.error();
  // Not blocking: a named pipe planted in the file's place must not hold the reader.
  Descriptor file(::openat(folder.value().get(), relative.filename().c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return last_error();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

Status<std::error_code> replace_file_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                                           std::string_view bytes) {
  auto opened = open_folder_below(base, relative, true);
  if (!opened) return opened.error();
  const int folder = opened.value().get();
  const std::string name = relative.filename().string();
  NameInFolder temporary(folder, temporary_name_for(name));

  // An unnamed file vanishes by itself when the write fails or the process dies.
  Descriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  const bool unnamed = static_cast<bool>(file);
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR) return last_error();
    // A file system without unnamed files: a named temporary file, removed on failure.
    file = Descriptor(::openat(folder, temporary.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0666));
    if (!file) return last_error();
    temporary.hold();
  }
  if (auto written = write_all(file.get(), bytes); !written) return written.error();
  if (::fsync(file.get()) != 0) return last_error();
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder, temporary.name().c_str(), AT_SYMLINK_FOLLOW) != 0)
      return last_error();
    temporary.hold();
  }
  // rename replaces a link in the file's place instead of following it.
  if (::renameat(folder, temporary.name().c_str(), folder, name.c_str()) != 0) return last_error();
  temporary.release();
  return Ok{};
}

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

Status<std::error_code> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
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
