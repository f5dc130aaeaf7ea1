// The host's copy of a secret it offers on the clipboard: every byte of the text, one buffer that
// moves without copies, and nothing left once it is wiped.
#include "lib/host/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace tavrin {
namespace {

TEST(SecretText, KeepsEveryByteOfTheText) {
  const std::string_view texts[] = {
      "",
      "Tr0ub4dor&3 xyz",
      "pässwörd ☃ 🔑",
      std::string_view("before\0after", 12),
      "a note\nof two lines\r\n",
  };
  for (const auto text : texts) {
    SCOPED_TRACE(std::string(text));
    const SecretText secret(text);
    EXPECT_EQ(secret.view(), text);
    EXPECT_EQ(secret.size(), text.size());
  }
}

TEST(SecretText, MovesItsBufferAndLeavesTheSourceEmpty) {
  SecretText first("hunter2");
  const char* buffer = first.data();
  SecretText second(std::move(first));
  EXPECT_EQ(second.data(), buffer);
  EXPECT_EQ(second.view(), "hunter2");
  EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_EQ(first.data(), nullptr);

  // assigning over a held secret lets that one go and takes the other's buffer
  SecretText third("older secret");
  third = std::move(second);
  EXPECT_EQ(third.data(), buffer);
  EXPECT_EQ(third.view(), "hunter2");
  EXPECT_EQ(second.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(SecretText, WipingLeavesNothing) {
  SecretText secret("correct horse battery staple");
  secret.wipe();
  EXPECT_EQ(secret.size(), 0u);
  EXPECT_EQ(secret.data(), nullptr);
  EXPECT_EQ(secret.view(), "");
  secret.wipe();  // twice is harmless
  EXPECT_EQ(secret.size(), 0u);
}

TEST(SecretText, WipeBytesOverwritesEveryByteOfTheRangeAndNoMore) {
  char buffer[] = "keep|secret|keep";
  wipeBytes(buffer + 5, 6);
  EXPECT_EQ(std::string_view(buffer, 5), "keep|");
  EXPECT_EQ(std::string_view(buffer + 5, 6), std::string_view("\0\0\0\0\0\0", 6));
  EXPECT_EQ(std::string_view(buffer + 11), "|keep");
  wipeBytes(nullptr, 4);  // nothing to overwrite
  wipeBytes(buffer, 0);
  EXPECT_EQ(buffer[0], 'k');
}

}  // namespace
}  // namespace tavrin
