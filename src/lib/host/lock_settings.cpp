/*
 * Reads and writes the lock settings as a small INI-like text. parseLockSettings walks it line by
 * line and hands each key and value of the "[lock]" section to take, which checks and stores it;
 * formatLockSettings writes the same form back. readLockSettings reads the file with POSIX calls
 * and falls back to the defaults, marked damaged, when it cannot be read or parsed;
 * saveLockSettings passes the text to replaceFile.
 */
#include "lib/host/lock_settings.h"

#include "lib/host/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tavrin {
namespace {

// A heading and six short lines; anything much longer is not this file.
constexpr std::size_t kLargestFile = 4096;

// Strips spaces, tabs and carriage returns, so a file with CRLF line ends parses the same; once a
// non-blank is found a last one exists too, so the length cannot underflow.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<int> numberWithin(std::string_view text, int least, int most) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars must use every character: "15m" and "+15" are refused, and so is an empty value.
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::optional<bool> truth(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Sets the setting `key` names from `value`; false when the value is not one it can have.
bool take(LockSettings& settings, std::string_view key, std::string_view value) {
  // Both helpers write the field only after the value parsed, so a refused value makes the whole
  // parse fail without a half-set field mattering.
  const auto flag = [&](bool& field) {
    const auto parsed = truth(value);
    if (parsed) field = *parsed;
    return parsed.has_value();
  };
  const auto number = [&](int& field, int least, int most) {
    const auto parsed = numberWithin(value, least, most);
    if (parsed) field = *parsed;
    return parsed.has_value();
  };
  if (key == "screen-lock") return flag(settings.onScreenLock);
  if (key == "suspend") return flag(settings.onSuspend);
  if (key == "idle") return flag(settings.onIdle);
  if (key == "minimise") return flag(settings.onMinimise);
  if (key == "idle-minutes")
    return number(settings.idleMinutes, kFewestIdleMinutes, kMostIdleMinutes);
  if (key == "clipboard-seconds") {
    return number(settings.clipboardSeconds, kFewestClipboardSeconds, kMostClipboardSeconds);
  }
  return true;  // a later version's key
}

const char* word(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::optional<LockSettings> parseLockSettings(std::string_view text) {
  if (text.size() > kLargestFile) return std::nullopt;
  LockSettings settings;
  bool inLock = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trimmed(text.substr(0, end));
    // A last line without a newline empties the text and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A bracket line that does not close makes the text malformed; any other section turns
      // reading off until "[lock]" comes again.
      if (line.back() != ']') return std::nullopt;
      inLock = line == "[lock]";
      continue;
    }
    if (!inLock) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!take(settings, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)))) {
      return std::nullopt;
    }
  }
  return settings;
}

std::string formatLockSettings(const LockSettings& settings) {
  return std::string("[lock]\nscreen-lock=") + word(settings.onScreenLock) +
         "\nsuspend=" + word(settings.onSuspend) + "\nidle=" + word(settings.onIdle) +
         "\nidle-minutes=" + std::to_string(settings.idleMinutes) +
         "\nminimise=" + word(settings.onMinimise) +
         "\nclipboard-seconds=" + std::to_string(settings.clipboardSeconds) + "\n";
}

StoredLockSettings readLockSettings(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A missing file is the normal first start and not damage; any other failure to open is.
  if (fd < 0) return {LockSettings{}, errno != ENOENT};
  // One byte more than the largest accepted file is read, so a longer file reaches
  // parseLockSettings as 4097 bytes and is refused there, instead of being cut to a prefix that
  // might parse.
  std::string text(kLargestFile + 1, '\0');
  std::size_t size = 0;
  bool failed = false;
  while (size < text.size()) {
    const auto got = read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(size);
  const auto settings = failed ? std::nullopt : parseLockSettings(text);
  if (!settings) return {LockSettings{}, true};
  return {*settings, false};
}

Status saveLockSettings(const std::filesystem::path& file, const LockSettings& settings) {
  return replaceFile(file, formatLockSettings(settings));
}

}  // namespace tavrin
