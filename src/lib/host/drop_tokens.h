// Files dropped on the window reach the page by address: each dropped file is lent to the
// page under an unguessable one-time token, so the page can read exactly the files the user
// dropped, once each, shortly after the drop, and nothing else on the disk.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class DropTokens {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::string_view kPathPrefix = "/__drop/";
  static constexpr Clock::duration kLifetime = std::chrono::minutes(1);

  // A fresh 128-bit token (32 lower-case hex digits) for `file`; nullopt when the system's
  // random source fails. Tokens older than the lifetime are forgotten first.
  std::optional<std::string> lend(const std::filesystem::path& file,
                                  Clock::time_point now = Clock::now());

  // The file lent under the token in `requestPath` ("/__drop/<token>", maybe with a query),
  // which is forgotten at once; nullopt for an unknown, used or expired token.
  std::optional<std::filesystem::path> take(std::string_view requestPath,
                                            Clock::time_point now = Clock::now());

  // Forgets the given tokens, used or not (the page has finished with the drop).
  void forget(const std::vector<std::string>& tokens);

  std::size_t pending() const { return lent_.size(); }

  static bool isDropPath(std::string_view requestPath) {
    return requestPath.starts_with(kPathPrefix);
  }

 private:
  struct Loan {
    std::filesystem::path file;
    Clock::time_point lentAt;
  };
  void forgetExpired(Clock::time_point now);

  std::map<std::string, Loan, std::less<>> lent_;
};

// 16 bytes from the kernel's random source as 32 lower-case hex digits; nullopt when the
// source fails (never a guessable fallback).
std::optional<std::string> randomToken();

}  // namespace tavrin
