#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veloxa::shell::gtk {

// One file of the embedded interface: its URL path ("/index.html"), MIME type and
// Brotli-compressed bytes. Tables are generated at build time by veloxa-embed-assets.
struct EmbeddedAsset {
  const char* path;
  const char* mime;
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

struct AssetTable {
  const EmbeddedAsset* entries;
  std::size_t count;
};

struct AssetContent {
  std::string mime;
  std::string body;
};

// The decompressed file at a URL path ("/" is "/index.html"); nothing when the table
// has no such file or its bytes do not decompress.
std::optional<AssetContent> load_asset(const AssetTable& table, std::string_view path);

}  // namespace veloxa::shell::gtk
