// The embedded table against the built page: every file of dist/ is in it, nothing else is,
// and each stored stream is plain Brotli that Debian's own decoder turns back into the file.
#include "lib/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the asset table built into the program against the files of the built page in
// TAVRIN_DIST_DIR: the set of keys must match, each stored stream must decode to the file's bytes
// both with the external brotli tool and with decompressAsset, and keys must be sorted and found
// only by an exact match. readFile, TempDir and distKeys gather the expected bytes and names.
// compress builds fresh streams so that decompressAsset can be tested on empty input, damaged
// input and wrong sizes. A file that cannot be opened is recorded as a test failure and read as
// empty bytes.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// mkdtemp fills in the XXXXXX of the pattern in place, which is why the pattern is a mutable
// string. Each run gets a directory of its own, and the destructor removes it with everything
// inside.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-assets-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs Debian's `brotli` on the stored stream and returns what it printed, or nullopt if it failed.
std::optional<Bytes> decodeWithBrotliTool(const EmbeddedAsset& asset, const fs::path& scratch) {
  const auto input = scratch / "stream.br";
  const auto output = scratch / "decoded";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(asset.brotli.data()),
             static_cast<std::streamsize>(asset.brotli.size()));
  // The -d flag decodes and -c writes to standard output, which the shell sends to the output
  // file. The single quotes keep paths with spaces whole.
  const std::string command = std::string("'") + TAVRIN_BROTLI_TOOL + "' -d -c '" + input.string() +
                              "' > '" + output.string() + "'";
  // A nonzero exit status from system means the tool refused the stream, or the shell could not
  // run it.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return readFile(output);
}

// Each key is "/" followed by the path relative to dist with forward slashes, for example
// "/assets/app.js". Only regular files are kept, so directories never become keys.
std::set<std::string> distKeys() {
  std::set<std::string> keys;
  const fs::path root = TAVRIN_DIST_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      keys.insert("/" + fs::relative(entry.path(), root).generic_string());
  }
  return keys;
}

TEST(AssetTable, HoldsExactlyTheFilesOfTheBuiltPage) {
  std::set<std::string> tableKeys;
  // Comparing sets catches both a file missing from the table and an entry with no file behind it.
  for (const auto& asset : embeddedAssets()) tableKeys.insert(std::string(asset.key));
  EXPECT_EQ(tableKeys, distKeys());
  EXPECT_TRUE(tableKeys.contains("/index.html"));
}

TEST(AssetTable, EveryEntryDecodesWithTheBrotliToolToTheFileInDist) {
  TempDir scratch;
  ASSERT_FALSE(embeddedAssets().empty());
  for (const auto& asset : embeddedAssets()) {
    // substr(1) drops the leading "/" from the key. Joining an absolute path with operator/ would
    // replace TAVRIN_DIST_DIR instead of going under it.
    const auto file =
        readFile(fs::path(TAVRIN_DIST_DIR) / fs::path(std::string(asset.key.substr(1))));
    const auto decoded = decodeWithBrotliTool(asset, scratch.path());
    ASSERT_TRUE(decoded.has_value()) << "brotli -d rejected the stream of " << asset.key;
    EXPECT_EQ(decoded->size(), file.size()) << asset.key;
    EXPECT_TRUE(*decoded == file) << asset.key << " decodes to other bytes than the file in dist/";
    // originalSize is checked on its own, since decoding alone would not show a wrong stored size.
    EXPECT_EQ(asset.originalSize, file.size()) << asset.key;
  }
}

TEST(AssetTable, OwnDecoderAgreesWithTheFileInDist) {
  for (const auto& asset : embeddedAssets()) {
    const auto bytes = decompressAsset(asset);
    ASSERT_TRUE(bytes.has_value()) << asset.key;
    EXPECT_TRUE(*bytes ==
                readFile(fs::path(TAVRIN_DIST_DIR) / fs::path(std::string(asset.key.substr(1)))))
        << asset.key;
  }
}

TEST(AssetTable, KeysAreSortedAndFoundExactly) {
  const auto table = embeddedAssets();
  // EXPECT_LT demands strict order, so two entries with the same key also fail here.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].key, table[i].key);
  for (const auto& asset : table) EXPECT_EQ(findAsset(table, asset.key), &asset);
  // A key without the leading slash, in another case or with a trailing slash must find nothing;
  // lookup is by exact bytes.
  EXPECT_EQ(findAsset(table, "index.html"), nullptr);
  EXPECT_EQ(findAsset(table, "/INDEX.HTML"), nullptr);
  EXPECT_EQ(findAsset(table, ""), nullptr);
  EXPECT_EQ(findAsset(table, "/index.html/"), nullptr);
}

Bytes compress(const Bytes& input) {
  // The bound plus a small margin gives room for the output. BrotliEncoderCompress then sets size
  // to the bytes it actually wrote, and resize trims the buffer to that length.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 16;
  Bytes out(size);
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &size, out.data())) {
    ADD_FAILURE() << "compression failed";
  }
  out.resize(size);
  return out;
}

TEST(DecompressAsset, RoundTripsIncludingAnEmptyFile) {
  // The cases are an empty file, a single byte and 100000 repeats of 0x5a.
  for (const Bytes& original : {Bytes{}, Bytes{'x'}, Bytes(100000, 0x5a)}) {
    const auto stream = compress(original);
    const EmbeddedAsset asset{"/fixture", stream, original.size()};
    const auto bytes = decompressAsset(asset);
    ASSERT_TRUE(bytes.has_value()) << original.size();
    EXPECT_TRUE(*bytes == original) << original.size();
  }
}

TEST(DecompressAsset, RefusesDamagedStreamsAndWrongSizes) {
  Bytes original(5000);
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  const auto stream = compress(original);

  const Bytes truncated(stream.begin(),
                        stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  EXPECT_FALSE(decompressAsset({"/truncated", truncated, original.size()}).has_value());

  const Bytes garbage(64, 0xff);
  EXPECT_FALSE(decompressAsset({"/garbage", garbage, original.size()}).has_value());

  // An expected size off by one in either direction must be refused, so decompressAsset checks the
  // exact length.
  EXPECT_FALSE(decompressAsset({"/too-small", stream, original.size() - 1}).has_value());
  EXPECT_FALSE(decompressAsset({"/too-large", stream, original.size() + 1}).has_value());
  EXPECT_FALSE(decompressAsset({"/empty-stream", {}, original.size()}).has_value());
}

}  // namespace
}  // namespace tavrin
