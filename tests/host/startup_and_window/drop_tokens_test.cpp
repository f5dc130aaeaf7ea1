// One-time addresses for dropped files, and the entries handed to the delivery script.
#include "lib/host/drop_tokens.h"
#include "lib/host/drop_delivery.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A token is served under DropTokens::kPathPrefix followed by the token, so this builds the
// request path the page would use.
std::string pathFor(const std::string& token) {
  return std::string(DropTokens::kPathPrefix) + token;
}

// Each of 1000 tokens must be exactly 32 lowercase hex digits, which is 128 bits, and none may
// repeat.
TEST(DropTokens, ATokenIs128RandomBitsInHexAndNeverRepeats) {
  std::set<std::string> seen;
  DropTokens tokens;
  for (int i = 0; i < 1000; ++i) {
    const auto token = tokens.lend("/tmp/f");
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(std::regex_match(*token, std::regex("[0-9a-f]{32}"))) << *token;
    EXPECT_TRUE(seen.insert(*token).second) << "repeated " << *token;
  }
}

// take matches only a whole token placed directly after the prefix. A shorter prefix of a real
// token, a different path or the bare prefix gives nothing, and a token is spent on its first
// successful take.
TEST(DropTokens, EachLentFileCanBeTakenOnceByItsOwnTokenOnly) {
  DropTokens tokens;
  const auto now = DropTokens::Clock::now();
  const auto a = *tokens.lend("/home/u/a.pdf", now);
  const auto b = *tokens.lend("/home/u/b.png", now);

  EXPECT_FALSE(tokens.take(pathFor(std::string(32, '0')), now).has_value()) << "a guessed token";
  EXPECT_FALSE(tokens.take(pathFor(a.substr(0, 31)), now).has_value()) << "a prefix of a token";
  EXPECT_FALSE(tokens.take("/index.html", now).has_value());
  EXPECT_FALSE(tokens.take("/__drop/", now).has_value());

  // A query string after the token does not stop the match.
  const auto first = tokens.take(pathFor(a) + "?cache=no", now);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "/home/u/a.pdf");
  EXPECT_FALSE(tokens.take(pathFor(a), now).has_value()) << "a used token";
  EXPECT_EQ(tokens.take(pathFor(b), now).value_or(""), "/home/u/b.png");
  // Both tokens have been spent, so none is left pending.
  EXPECT_EQ(tokens.pending(), 0u);
}

// A token expires once 60 seconds have passed since it was lent: one lent at start is refused at
// start+60s, while one lent at start+30s is still good at start+89s. forget drops tokens at once.
TEST(DropTokens, TokensAreForgottenWhenTheDropIsDoneOrAfterAMinute) {
  DropTokens tokens;
  const auto start = DropTokens::Clock::now();
  const auto early = *tokens.lend("/tmp/early", start);
  const auto late = *tokens.lend("/tmp/late", start + 30s);
  const auto done = *tokens.lend("/tmp/done", start + 30s);

  tokens.forget({done});
  EXPECT_FALSE(tokens.take(pathFor(done), start + 31s).has_value());

  EXPECT_FALSE(tokens.take(pathFor(early), start + 60s).has_value()) << "expired";
  EXPECT_EQ(tokens.take(pathFor(late), start + 89s).value_or(""), "/tmp/late");
  // pending is 0 although early was never taken, so the expired entry is removed as well as
  // refused.
  EXPECT_EQ(tokens.pending(), 0u);
}

TEST(DropDelivery, EntriesAreJsonWhateverTheFileNamesHold) {
  const std::vector<DroppedFile> files = {
      {"tavrin://app.localhost/__drop/ab", "Résumé \"final\" ✓.pdf", "application/pdf",
       1614834367891, 1073741824},
      {"tavrin://app.localhost/__drop/cd", "back\\slash\ttab\nline\x01.bin", "", 0, 0},
  };
  EXPECT_EQ(
      dropEntriesJson(files),
      R"([{"url":"tavrin://app.localhost/__drop/ab","name":"Résumé \"final\" ✓.pdf","type":"application/pdf","lastModified":1614834367891,"size":1073741824},)"
      R"({"url":"tavrin://app.localhost/__drop/cd","name":"back\\slash\ttab\nline\u0001.bin","type":"","lastModified":0,"size":0}])");
  EXPECT_EQ(dropEntriesJson({}), "[]");
}

}  // namespace
}  // namespace tavrin
