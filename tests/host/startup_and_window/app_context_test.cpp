// What the application context refuses to start with.
#include "lib/app_context.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  // The buffer starts at the encoder's worst-case size; size goes in as capacity and comes back as
  // the compressed length, to which the buffer is cut.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

const std::string kPage = "<!doctype html><div id=\"root\"></div>";
// Compressed once, when the test program starts.
const std::vector<std::uint8_t> kPageBrotli = compress(kPage);
// Six fixed bytes used as a stream the decompressor must refuse.
const std::vector<std::uint8_t> kGarbage = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11};

WindowIcon icon(int w, int h, std::size_t bytes) {
  // Every byte is the same; only width, height and byte count matter to the checks.
  return WindowIcon{w, h, std::vector<std::uint8_t>(bytes, 0x7F)};
}

TEST(AppContext, TheProgramsOwnTableAndIconMakeAContext) {
  // With no arguments the context is built from the program's own embedded table and icon.
  auto context = buildAppContext();
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_FALSE(context.value().assets.empty());
  EXPECT_EQ(context.value().config.productName, "Tavrin Kelmire");
  EXPECT_EQ(context.value().config.version, "2.1.0");
}

TEST(AppContext, ATableThatCannotShowThePageOrABadIconIsRefusedWithTheReason) {
  const EmbeddedAsset good{"/index.html", kPageBrotli, kPage.size()};
  // The same valid stream declared one byte longer is refused like a corrupt one, so the declared
  // size must match the decompressed page.
  const EmbeddedAsset wrongSize{"/index.html", kPageBrotli, kPage.size() + 1};
  const EmbeddedAsset corrupt{"/index.html", kGarbage, 100};
  // A valid stream stored under another path does not count as the page.
  const EmbeddedAsset scriptOnly{"/assets/index.js", kPageBrotli, kPage.size()};
  struct Case {
    const char* name;
    std::vector<EmbeddedAsset> table;
    std::optional<WindowIcon> icon;
    const char* reason;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"page and a 32 x 32 icon", {good}, icon(32, 32, 4096), nullptr},
      {"page and no icon", {good}, std::nullopt, nullptr},
      {"empty table", {}, std::nullopt, "no /index.html"},
      {"no page", {scriptOnly}, std::nullopt, "no /index.html"},
      {"corrupt page", {corrupt}, std::nullopt, "cannot be decompressed"},
      {"page of another size", {wrongSize}, std::nullopt, "cannot be decompressed"},
      {"icon too short", {good}, icon(32, 32, 4095), "window icon"},
      {"icon of no size", {good}, icon(0, 0, 0), "window icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = buildAppContext(c.table, c.icon);
    if (!c.reason) {
      EXPECT_TRUE(context.ok()) << context.error().message;
      continue;
    }
    // A fatal check, so error() is read only on a context that failed.
    ASSERT_FALSE(context.ok());
    EXPECT_NE(context.error().message.find(c.reason), std::string::npos) << context.error().message;
  }
}

}  // namespace
}  // namespace tavrin
