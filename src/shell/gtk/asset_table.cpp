/*
 * Finds an embedded file by exact path in a linear scan of the table, then Brotli-decompresses it.
 */
#include "shell/gtk/asset_table.h"

#include <brotli/decode.h>

namespace veloxa::shell::gtk {

std::optional<AssetContent> load_asset(const AssetTable& table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (std::size_t i = 0; i < table.count; ++i) {
    const auto& entry = table.entries[i];
    if (entry.path == nullptr || path != entry.path) continue;
    // The buffer holds exactly original_size bytes. A failed decode, or a decoded length that
    // differs, gives nothing rather than a short file.
    std::string body(entry.original_size, '\0');
    std::size_t size = body.size();
    const auto result = BrotliDecoderDecompress(entry.size, entry.data, &size, reinterpret_cast<uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.original_size) return std::nullopt;
    return AssetContent{.mime = entry.mime, .body = std::move(body)};
  }
  return std::nullopt;
}

}  // namespace veloxa::shell::gtk
