#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/system_error.h"
#include "core/utc_instant.h"

namespace veloxa::platform {

// What a folder entry is, as the listing records it (links are not followed).
enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
  std::string name;  // the name's bytes as the listing gives them
  EntryKind kind = EntryKind::Other;
};

// An open listing of one folder's entries, without "." and "..".
class FolderListing {
 public:
  static Result<FolderListing, SystemError> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  // The next entry, nullopt after the last one.
  Result<std::optional<FolderEntry>, SystemError> next();
  // The size in bytes of an entry of this folder (the entry itself, links not followed).
  Result<std::uint64_t, SystemError> entry_size(const std::string& name) const;

 private:
  FolderListing(void* dir, std::filesystem::path folder) : dir_(dir), folder_(std::move(folder)) {}
  void* dir_ = nullptr;  // DIR*
  std::filesystem::path folder_;  // named in the errors
};

struct FileMetadata {
  std::uint64_t size = 0;
  bool is_file = false;
  bool is_folder = false;
  UtcInstant modified;
  std::uint64_t device = 0;  // device and inode together identify the file
  std::uint64_t inode = 0;
};

// An open file descriptor of this process, closed when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int release();

 private:
  int fd_;
};

// A file that this process has just made, held open. Through it the file itself is
// reached, whatever its name leads to by then.
class CreatedFile {
 public:
  // The open descriptor (write only), for handing the file to a child process.
  [[nodiscard]] int descriptor() const { return fd_.get(); }
  // The file's own metadata.
  [[nodiscard]] Result<FileMetadata, SystemError> metadata() const;
  // Sets the file's last-access and last-modification times to the instant.
  Status<SystemError> set_access_and_write_times(UtcInstant instant) const;

 private:
  friend class OpenFolder;
  CreatedFile(Descriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Descriptor fd_;
  std::filesystem::path path_;  // where it was made, named in the errors
};

// Whether a symbolic link at a folder's own path is followed.
enum class FolderLink { Follow, Refuse };

// An open folder. What is made, renamed or removed through it happens in this very
// folder, even when its path is made to lead elsewhere meanwhile.
class OpenFolder {
 public:
  // Opens the folder, after creating it and every missing parent when it is missing.
  // With FolderLink::Refuse a symbolic link at `path` itself, to a folder or to nothing,
  // fails the open with ELOOP and nothing is created through it.
  static Result<OpenFolder, SystemError> create(const std::filesystem::path& path, FolderLink link);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Makes an empty file named `name`, exclusively and without following a link: whatever
  // stands at that name is removed first (a link itself, never its target; a hard link's
  // other names keep their content). A folder there fails the call (EISDIR), untouched.
  Result<CreatedFile, SystemError> create_file_replacing(const std::filesystem::path& name) const;
  // Gives the entry `from` the name `to` in one step, replacing whatever stands at `to`
  // (a link there is replaced itself, never followed).
  Status<SystemError> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Deletes the entry `name` (a link itself, never its target; never a folder).
  Status<SystemError> remove(const std::filesystem::path& name) const;

 private:
  OpenFolder(Descriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Descriptor fd_;
  std::filesystem::path path_;  // named in the errors
};

// Whether the path names something (links followed); an error when that cannot be told.
Result<bool, SystemError> path_exists(const std::filesystem::path& path);

// Whether the path names a folder (links followed); false when that cannot be told.
bool is_folder(const std::filesystem::path& path);

// The absolute path with every link, "." and ".." resolved; the path must exist.
Result<std::filesystem::path, SystemError> canonical_path(const std::filesystem::path& path);

// Metadata of what the path names, links followed.
Result<FileMetadata, SystemError> file_metadata(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
Status<SystemError> create_folders(const std::filesystem::path& path);

// A regular file held open for appending, made when missing. Opening it never follows
// a symbolic link at its name (ELOOP) nor waits on a special file there, such as a named
// pipe without a reader: anything but a regular file fails the open (EINVAL).
class AppendFile {
 public:
  static Result<AppendFile, SystemError> open(const std::filesystem::path& path);

  // The file's own metadata.
  [[nodiscard]] Result<FileMetadata, SystemError> metadata() const;
  // Appends the bytes at the file's end.
  Status<SystemError> append(std::string_view bytes) const;
  // Empties the file in place.
  Status<SystemError> empty() const;

 private:
  AppendFile(Descriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Descriptor fd_;
  std::filesystem::path path_;  // named in the errors
};

// Copies a file to `destination` through a new file beside it, under a random name, that
// is then renamed over it: a file of that name is replaced (a link of that name is
// replaced itself, never written through), and a failed copy leaves nothing behind.
Status<SystemError> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// The folder for temporary files: $TMPDIR (or TMP, TEMP, TEMPDIR) when set, else /tmp.
Result<std::filesystem::path, SystemError> temporary_folder();

// Reads a whole regular file that lies below `base` (`relative` holds no ".." part),
// following no symbolic link in any component below `base`.
Result<std::string, SystemError> read_file_below(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative);

// Replaces a file below `base` as a whole, following no symbolic link below `base` and
// creating missing folders. The bytes go to a new file in the same folder that gets a
// name only once it is complete and flushed, and that name then replaces the file in
// one rename: the file is always the old or the new content, and a write that fails or
// is cut short leaves nothing behind.
Status<SystemError> replace_file_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                                           std::string_view bytes);

// Sets the creation (birth) time. Linux offers no call for it, so this always fails:
// with the error of "stat" when the file cannot be reached, else with "set birth time"
// and EOPNOTSUPP. Callers ignore the failure.
Status<SystemError> set_creation_time(const std::filesystem::path& path, UtcInstant instant);

}  // namespace veloxa::platform
