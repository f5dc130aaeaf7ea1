/*
 * Finds and unpacks the page files stored in the executable. findAsset binary-searches a table
 * sorted by key, and decompressAsset decodes one Brotli entry into a buffer of its recorded size.
 */
#include "lib/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tavrin {
namespace generated {
std::span<const EmbeddedAsset> assets();
}

std::span<const EmbeddedAsset> embeddedAssets() {
  return generated::assets();
}

const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> table, std::string_view key) {
  // lower_bound requires the table to be sorted by key; the exact comparison afterwards turns a
  // near miss into null.
  const auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  return (it != table.end() && it->key == key) ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> decompressAsset(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> out(asset.originalSize);
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, out.data());
  // Any result other than success, or an output shorter than recorded, gives nullopt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.originalSize) return std::nullopt;
  return out;
}

}  // namespace tavrin
