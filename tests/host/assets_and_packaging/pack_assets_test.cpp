// The packer on a folder of awkward files: every file becomes an entry under its exact path,
// whatever characters the name holds, and decodes to the same bytes.
#include "lib/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tavrin {
namespace {

// Checks the packer against the fixture folder in TAVRIN_PACK_FIXTURE_DIR. filesOnDisk maps "/"
// plus each regular file's relative path to its bytes. The first test decodes every table entry
// into a map of the same shape and compares the two maps. The second test looks up names that hold
// quotes, a backslash, UTF-8, an empty file and deep folders.
std::map<std::string, std::vector<std::uint8_t>> filesOnDisk() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  const fs::path root = TAVRIN_PACK_FIXTURE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + fs::relative(entry.path(), root).generic_string()] = {
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

TEST(PackAssets, EveryFileIsStoredUnderItsExactPathAndDecodesToItsBytes) {
  const auto files = filesOnDisk();
  // The count guards against a changed fixture folder, which would otherwise make the map
  // comparison test something else.
  ASSERT_EQ(files.size(), 7u) << "the fixture folder is not what the test expects";
  std::map<std::string, std::vector<std::uint8_t>> table;
  for (const auto& asset : embeddedAssets()) {
    auto bytes = decompressAsset(asset);
    ASSERT_TRUE(bytes.has_value()) << asset.key;
    table[std::string(asset.key)] = std::move(*bytes);
  }
  // Map equality compares both the keys and the bytes, and catches missing or extra entries.
  EXPECT_EQ(table, files);
}

TEST(PackAssets, AwkwardNamesAreFoundByTheirExactKeys) {
  for (const char* key :
       {"/assets/say \"hi\".txt", "/assets/back\\slash.txt", "/caf\xC3\xA9/na\xC3\xAFve-1.css",
        "/assets/empty.txt", "/deep/er/still/bytes.bin"}) {
    const auto* asset = findAsset(embeddedAssets(), key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->key, key);
  }
  EXPECT_EQ(findAsset(embeddedAssets(), "/assets/empty.txt")->originalSize, 0u);
  EXPECT_EQ(findAsset(embeddedAssets(), "/deep/er/still/bytes.bin")->originalSize, 256u);
  // A file of about 1000 bytes or more must compress below that size, which shows the stored
  // stream is not the raw file.
  EXPECT_LT(findAsset(embeddedAssets(), "/assets/large.js")->brotli.size(), 1000u)
      << "large.js is not compressed";
}

}  // namespace
}  // namespace tavrin
