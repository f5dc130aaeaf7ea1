/*
 * Lends dropped files to the page under random one-time tokens, kept in a map with the time of
 * lending. lend draws a token and records the file; take strips the prefix and any query or
 * fragment from a request path, returns the file and erases the loan. Both first drop loans older
 * than kLifetime.
 */
#include "lib/host/drop_tokens.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace tavrin {

std::optional<std::string> randomToken() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted; the loop continues until all 16
  // are filled.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // High nibble first, so byte 0xA5 gives "a5".
    token += kHex[b >> 4];
    token += kHex[b & 0x0F];
  }
  return token;
}

std::optional<std::string> DropTokens::lend(const std::filesystem::path& file,
                                            Clock::time_point now) {
  forgetExpired(now);
  std::optional<std::string> token;
  do {
    token = randomToken();
    if (!token) return std::nullopt;
  } while (lent_.contains(*token));
  lent_.emplace(*token, Loan{file, now});
  return token;
}

std::optional<std::filesystem::path> DropTokens::take(std::string_view requestPath,
                                                      Clock::time_point now) {
  forgetExpired(now);
  if (!isDropPath(requestPath)) return std::nullopt;
  auto token = requestPath.substr(kPathPrefix.size());
  // "/__drop/ab12?x=1" looks up "ab12".
  token = token.substr(0, token.find_first_of("?#"));
  const auto it = lent_.find(token);
  if (it == lent_.end()) return std::nullopt;
  auto file = std::move(it->second.file);
  lent_.erase(it);
  return file;
}

void DropTokens::forget(const std::vector<std::string>& tokens) {
  for (const auto& token : tokens) lent_.erase(token);
}

void DropTokens::forgetExpired(Clock::time_point now) {
  // A loan exactly kLifetime old counts as expired.
  std::erase_if(lent_, [now](const auto& entry) { return now - entry.second.lentAt >= kLifetime; });
}

}  // namespace tavrin
