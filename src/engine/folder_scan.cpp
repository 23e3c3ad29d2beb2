#include "engine/folder_scan.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "engine/file_name_parts.h"
#include "engine/natural_compare.h"
#include "platform/file_system.h"

namespace veloxa::engine {

bool has_video_extension(std::string_view name) {
  const auto extension = split_file_name(name).extension;
  if (!extension) return false;
  const std::string lowered = lowercase_full(*extension);
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), lowered) != kVideoExtensions.end();
}

Result<std::vector<VideoSource>> scan_video_folder(const std::filesystem::path& folder, const CancelToken& token) {
  const auto exists = platform::path_exists(folder);
  if (!exists || !exists.value()) return AppError(ErrorCode::FolderNotFound);

  auto canonical = platform::canonical_path(folder);
  if (!canonical) return AppError(ErrorCode::InvalidInputPath, os_error_text(canonical.error()));

  auto listing = platform::FolderListing::open(canonical.value());
  if (!listing) return io_error_to_app_error(listing.error());

  std::vector<VideoSource> files;
  for (;;) {
    auto entry = listing->next();
    if (!entry) return io_error_to_app_error(entry.error());
    if (!entry.value()) break;
    if (token.is_cancelled()) return AppError(ErrorCode::Cancelled);
    const platform::FolderEntry& e = *entry.value();
    // Folders, links and special files are skipped. A plain file listed in a canonical
    // folder is canonical as folder/name and lies inside it, so it needs no resolving.
    if (e.kind != platform::EntryKind::File) continue;
    const std::string name = bytes_to_text(e.name);
    if (!has_video_extension(name)) continue;
    // A file removed since it was listed is skipped like one that cannot be resolved.
    const auto size = listing->entry_size(e.name);
    if (!size) continue;
    files.push_back({.path = canonical.value() / e.name, .name = name, .size = size.value()});
  }
  sort_by_natural_name(files);
  return files;
}

}  // namespace veloxa::engine
