// The page's files, embedded in the executable as Brotli streams keyed by path
// ("/index.html", "/assets/index-<tag>.js", ...). The table itself is generated at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin {

struct EmbeddedAsset {
  std::string_view key;                  // "/" + path inside dist/
  std::span<const std::uint8_t> brotli;  // the stored (compressed) bytes
  std::size_t originalSize;              // the file's size in bytes
};

// Every entry of the program's own table, sorted by key.
std::span<const EmbeddedAsset> embeddedAssets();

// The entry of `table` (sorted by key) stored under exactly this key, if any.
const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> table, std::string_view key);

// The file's bytes; nullopt when the stream is corrupt or its size is not the recorded one.
std::optional<std::vector<std::uint8_t>> decompressAsset(const EmbeddedAsset& asset);

}  // namespace tavrin
