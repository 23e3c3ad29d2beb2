#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/posix/last_error.h"

namespace veloxa::platform {
namespace {

DIR* as_dir(void* p) { return static_cast<DIR*>(p); }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

FileMetadata metadata_from_stat(const struct stat& st) {
  return FileMetadata{.size = static_cast<std::uint64_t>(st.st_size),
                      .is_file = S_ISREG(st.st_mode),
                      .is_folder = S_ISDIR(st.st_mode),
                      .modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                      .device = static_cast<std::uint64_t>(st.st_dev),
                      .inode = static_cast<std::uint64_t>(st.st_ino)};
}

// The metadata of an open file; `path` is named in the error.
Result<FileMetadata, SystemError> metadata_of_open(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error("fstat", path);
  return metadata_from_stat(st);
}

// Opens the folder that holds `relative`'s last component, one component at a time
// below `base`, so that a symbolic link anywhere below `base` fails the open (ELOOP or
// ENOTDIR) instead of leading elsewhere. With `create`, missing folders are made. An empty
// `base` is the current folder, as for any relative path (the data folder is empty when
// no home folder can be found).
Result<Descriptor, SystemError> open_folder_below(const std::filesystem::path& base,
                                                  const std::filesystem::path& relative, bool create) {
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  Descriptor folder(::open(base.empty() ? "." : base.c_str(), kFolderFlags));
  if (!folder && errno == ENOENT && create) {
    TRY(create_folders(base));
    folder = Descriptor(::open(base.c_str(), kFolderFlags));
  }
  if (!folder) return last_error("open", base);
  std::filesystem::path reached = base;
  for (const auto& part : relative.parent_path()) {
    if (part.empty() || part == ".") continue;
    reached /= part;
    if (part == "..") return SystemError{.operation = "openat", .path = reached, .error_number = EACCES};
    Descriptor next(::openat(folder.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return last_error("mkdirat", reached);
      next = Descriptor(::openat(folder.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    if (!next) return last_error("openat", reached);
    folder = std::move(next);
  }
  return folder;
}

Status<SystemError> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error("write", path);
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

// Sixteen random hexadecimal digits, for a name nobody can guess beforehand.
std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// A name beside `name` for a file being written. Random, so that no other writer picks
// it at the same moment, and a name left behind by an earlier process (one that died
// while writing, whatever its process id) is never picked again.
std::string temporary_name_for(const std::string& name) { return name + ".tmp-" + random_suffix(); }

// Reads an open file to its end, handing each chunk read to `use`, which may fail.
template <class Use>
Status<SystemError> read_to_end(int fd, const std::filesystem::path& path, Use use) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error("read", path);
    if (n == 0) return Ok{};
    TRY(use(std::string_view(chunk, static_cast<std::size_t>(n))));
  }
}

}  // namespace

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descriptor::release() { return std::exchange(fd_, -1); }

Result<FileMetadata, SystemError> CreatedFile::metadata() const { return metadata_of_open(fd_.get(), path_); }

Status<SystemError> CreatedFile::set_access_and_write_times(UtcInstant instant) const {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(instant.seconds);
  times[0].tv_nsec = static_cast<long>(instant.nanoseconds);
  times[1] = times[0];
  if (::futimens(fd_.get(), times) != 0) return last_error("futimens", path_);
  return Ok{};
}

Result<OpenFolder, SystemError> OpenFolder::create(const std::filesystem::path& path, FolderLink link) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == FolderLink::Refuse ? O_NOFOLLOW : 0);
  Descriptor folder(::open(path.c_str(), flags));
  if (!folder && errno == ENOENT) {
    TRY(create_folders(path));
    folder = Descriptor(::open(path.c_str(), flags));
  }
  if (folder) return OpenFolder(std::move(folder), path);
  SystemError error = last_error("open", path);
  // With O_DIRECTORY the kernel reports a link as no folder (ENOTDIR); say what it is.
  struct stat st {};
  if (link == FolderLink::Refuse && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) error.error_number = ELOOP;
  return error;
}

Result<CreatedFile, SystemError> OpenFolder::create_file_replacing(const std::filesystem::path& name) const {
  const std::filesystem::path path = path_ / name;
  // unlink removes a link itself and a hard link's name alone, and refuses a folder.
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) return last_error("unlinkat", path);
  // O_EXCL with O_NOFOLLOW: the file is made here and now, or the call fails; an entry
  // that appears at the name meanwhile is never opened.
  Descriptor file(::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) return last_error("openat", path);
  return CreatedFile(std::move(file), path);
}

Status<SystemError> OpenFolder::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) return last_error("renameat", path_ / from);
  return Ok{};
}

Status<SystemError> OpenFolder::remove(const std::filesystem::path& name) const {
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error("unlinkat", path_ / name);
  return Ok{};
}

Result<std::string, SystemError> read_file_below(const std::filesystem::path& base,
                                                 const std::filesystem::path& relative) {
  const Descriptor folder = TRY(open_folder_below(base, relative, false));
  const std::filesystem::path path = base / relative;
  // Not blocking: a named pipe planted in the file's place must not hold the reader.
  Descriptor file(::openat(folder.get(), relative.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return last_error("openat", path);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error("fstat", path);
  if (!S_ISREG(st.st_mode)) return SystemError{.operation = "fstat", .path = path, .error_number = EINVAL};
  std::string text;
  TRY(read_to_end(file.get(), path, [&text](std::string_view bytes) -> Status<SystemError> {
    text.append(bytes);
    return Ok{};
  }));
  return text;
}

Status<SystemError> replace_file_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                                       std::string_view bytes) {
  const Descriptor opened = TRY(open_folder_below(base, relative, true));
  const int folder = opened.get();
  const std::filesystem::path path = base / relative;
  const std::string name = relative.filename().string();
  NameInFolder temporary(folder, temporary_name_for(name));
  const std::filesystem::path folder_path = path.parent_path();
  const std::filesystem::path temporary_path = folder_path / temporary.name();

  // An unnamed file vanishes by itself when the write fails or the process dies.
  Descriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  const bool unnamed = static_cast<bool>(file);
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR) return last_error("openat", folder_path);
    // A file system without unnamed files: a named temporary file, removed on failure.
    file = Descriptor(::openat(folder, temporary.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0666));
    if (!file) return last_error("openat", temporary_path);
    temporary.hold();
  }
  TRY(write_all(file.get(), bytes, temporary_path));
  if (::fsync(file.get()) != 0) return last_error("fsync", temporary_path);
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder, temporary.name().c_str(), AT_SYMLINK_FOLLOW) != 0)
      return last_error("linkat", temporary_path);
    temporary.hold();
  }
  // rename replaces a link in the file's place instead of following it.
  if (::renameat(folder, temporary.name().c_str(), folder, name.c_str()) != 0) return last_error("renameat", path);
  temporary.release();
  return Ok{};
}

Status<SystemError> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
  const Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return last_error("open", source);
  std::filesystem::path part;
  Descriptor out;
  for (int attempt = 0; attempt < 8 && !out; ++attempt) {
    part = destination;
    part += "." + random_suffix() + ".part";
    // O_EXCL: made here and now, or not at all; never an existing file or link.
    out = Descriptor(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out && errno != EEXIST) return last_error("open", part);
  }
  if (!out) return SystemError{.operation = "open", .path = part, .error_number = EEXIST};
  NameInFolder written(AT_FDCWD, part.native());
  written.hold();
  TRY(read_to_end(in.get(), source,
                  [&out, &part](std::string_view bytes) { return write_all(out.get(), bytes, part); }));
  if (::close(out.release()) != 0) return last_error("close", part);
  if (::rename(part.c_str(), destination.c_str()) != 0) return last_error("rename", part);
  written.release();
  return Ok{};
}

Result<AppendFile, SystemError> AppendFile::open(const std::filesystem::path& path) {
  // Not following and not blocking: a link planted at the name must not lead the writes
  // (or an emptying) to another file, nor a named pipe hold the writer.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file) {
    SystemError error = last_error("open", path);
    // A named pipe without a reader, a socket or a folder: no regular file either.
    if (error.is(std::errc::no_such_device_or_address) || error.is(std::errc::is_a_directory))
      error.error_number = EINVAL;
    return error;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error("fstat", path);
  if (!S_ISREG(st.st_mode)) return SystemError{.operation = "open", .path = path, .error_number = EINVAL};
  return AppendFile(std::move(file), path);
}

Result<FileMetadata, SystemError> AppendFile::metadata() const { return metadata_of_open(fd_.get(), path_); }

Status<SystemError> AppendFile::append(std::string_view bytes) const { return write_all(fd_.get(), bytes, path_); }

Status<SystemError> AppendFile::empty() const {
  if (::ftruncate(fd_.get(), 0) != 0) return last_error("ftruncate", path_);
  return Ok{};
}

Result<std::filesystem::path, SystemError> temporary_folder() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return SystemError{.operation = "temp_directory_path", .path = {}, .error_number = ec.value()};
  return folder;
}

Result<FolderListing, SystemError> FolderListing::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return last_error("opendir", folder);
  return FolderListing(dir, folder);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), folder_(std::move(other.folder_)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(as_dir(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(as_dir(dir_));
}

Result<std::optional<FolderEntry>, SystemError> FolderListing::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(as_dir(dir_));
    if (entry == nullptr) {
      if (errno != 0) return last_error("readdir", folder_);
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

Result<std::uint64_t, SystemError> FolderListing::entry_size(const std::string& name) const {
  struct stat st {};
  if (::fstatat(::dirfd(as_dir(dir_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return last_error("fstatat", folder_ / name);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<bool, SystemError> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return last_error("stat", path);
}

bool is_folder(const std::filesystem::path& path) {
  const auto metadata = file_metadata(path);
  return metadata && metadata->is_folder;
}

Result<std::filesystem::path, SystemError> canonical_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error("realpath", path);
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

Result<FileMetadata, SystemError> file_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error("stat", path);
  return metadata_from_stat(st);
}

Status<SystemError> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return SystemError{.operation = "create_directories", .path = path, .error_number = ec.value()};
  return Ok{};
}

Status<SystemError> set_creation_time(const std::filesystem::path& path, UtcInstant /*instant*/) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error("stat", path);
  return SystemError{.operation = "set birth time", .path = path, .error_number = EOPNOTSUPP};
}

}  // namespace veloxa::platform
