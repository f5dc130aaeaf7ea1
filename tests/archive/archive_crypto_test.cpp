// The text forms payloads are written in must be read as the page reads them: a payload the
// page opens must open here too, and what the page refuses must be refused.
#include "archive/archive_crypto.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::archive {
namespace {

std::optional<std::string> asText(const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(ArchiveCodecs, Base64IsReadForgivinglyAsTheBrowserDoes) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"aGk=", "hi"},
      {"aGk", "hi"},           // final padding may be left out
      {" a G\tk=\r\n", "hi"},  // ASCII white space anywhere
      {"aGl=", "hi"},          // leftover bits of the last character are ignored
      {"", ""},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"aGk==", std::nullopt},  // too much padding
      {"a===", std::nullopt},
      {"a", std::nullopt},      // one character left over
      {"aG=k", std::nullopt},   // padding inside
      {"aGk-", std::nullopt},   // the URL alphabet is not the standard one
      {"aGk\v", std::nullopt},  // vertical tab is not ASCII white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asText(fromBase64(c.text)), c.bytes) << "[" << c.text << "]";
  }
}

TEST(ArchiveCodecs, HexTakesPairsOfEitherCaseAndNothingElse) {
  EXPECT_EQ(fromHex("000aff"), (std::vector<std::uint8_t>{0, 10, 255}));
  EXPECT_EQ(fromHex("0A0b"), (std::vector<std::uint8_t>{10, 11}));
  EXPECT_EQ(fromHex(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(fromHex("abc"), std::nullopt);
  EXPECT_EQ(fromHex("zz"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::archive
