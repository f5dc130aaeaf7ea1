// The vault's passcode for the command-line tool: typed at the terminal without echo, or the
// first line of standard input when that is not a terminal (a script's pipe or file).
#pragma once

#include <optional>
#include <string_view>

#include "archive/archive_crypto.h"

namespace tavrin::archive {

inline constexpr std::size_t kMaxPasscodeBytes = std::size_t{1} << 20;

// A passcode line longer than kMaxPasscodeBytes: no vault has one, and it is not held.
struct PasscodeTooLong {};

// The line exactly as given, spaces included, without its line feed. nullopt when standard
// input ends before anything is read, or cannot be read. Throws PasscodeTooLong.
std::optional<SecretBytes> readPasscode(std::string_view prompt);

}  // namespace tavrin::archive
