/*
 * Reads and writes the window's size and maximized flag as a small INI-style text, and follows the
 * live window so the kept size is the user's own. parseWindowState reads keys only under
 * "[window]" and refuses malformed lines. WindowStateTracker records resize and state events and
 * updates the kept size only while the window is user-sized.
 */
#include "lib/host/window_state.h"

#include "lib/host/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tavrin {
namespace {

// Three short lines and a heading; anything much longer is not this file.
constexpr std::size_t kLargestFile = 4096;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<int> wholeNumber(std::string_view text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars must consume every character, so "12px" or "+12" is refused; an empty or
  // out-of-range value also fails.
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

bool inBounds(int side) {
  return side >= kSmallestWindowSide && side <= kLargestWindowSide;
}

}  // namespace

std::optional<WindowState> parseWindowState(std::string_view text) {
  if (text.size() > kLargestFile) return std::nullopt;
  bool inWindow = false;
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Any bracketed line switches sections, and lines outside "[window]" are skipped without
      // being checked.
      if (line.back() != ']') return std::nullopt;
      inWindow = line == "[window]";
      continue;
    }
    if (!inWindow) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = trimmed(line.substr(0, equals));
    const auto value = trimmed(line.substr(equals + 1));
    // Unknown keys in the window section are ignored, and a repeated key keeps its last value.
    if (key == "width" || key == "height") {
      const auto number = wholeNumber(value);
      if (!number) return std::nullopt;
      (key == "width" ? width : height) = *number;
    } else if (key == "maximized") {
      if (value != "true" && value != "false") return std::nullopt;
      maximized = value == "true";
    }
  }
  // Both sides must be present and within the window-side bounds; a missing maximized key leaves
  // it false.
  if (!width || !height || !inBounds(*width) || !inBounds(*height)) return std::nullopt;
  return WindowState{*width, *height, maximized};
}

std::string formatWindowState(const WindowState& state) {
  return "[window]\nwidth=" + std::to_string(state.width) +
         "\nheight=" + std::to_string(state.height) +
         "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
}

WindowState fitWithin(WindowState state, int areaWidth, int areaHeight) {
  // A non-positive area side, as for an unknown screen, leaves that side unchanged.
  if (areaWidth > 0) state.width = std::min(state.width, areaWidth);
  if (areaHeight > 0) state.height = std::min(state.height, areaHeight);
  return state;
}

// Leaving the user-sized state, as on maximizing, fixes the kept size from the recorded resizes.
// While the window is not user-sized, the kept size stays still.
void WindowStateTracker::stateChanged(bool maximized, bool userSized, std::int64_t atMs) {
  if (userSized_ && !userSized) {
    // leaving the user's size before it settled: a size that came just now came with this state
    const Size& chosen = atMs - pending_.atMs < kSizeWithStateMs ? before_ : pending_;
    state_.width = chosen.width;
    state_.height = chosen.height;
  }
  state_.maximized = maximized;
  userSized_ = userSized;
}

void WindowStateTracker::resized(int width, int height, std::int64_t atMs) {
  // Keeps the last two sizes with their times, so stateChanged can pass over one that arrived
  // together with the state change.
  before_ = pending_;
  pending_ = {width, height, atMs};
}

void WindowStateTracker::settled() {
  // Sizes reported while not user-sized, as when maximized, never become the kept size.
  if (!userSized_) return;
  state_.width = pending_.width;
  state_.height = pending_.height;
}

std::optional<WindowState> readWindowState(const std::filesystem::path& file) {
  // Reads at most one byte past the limit, so an oversized file fails parse; a file that cannot be
  // opened gives nothing.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text(kLargestFile + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const auto got = read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(size);
  return parseWindowState(text);
}

Status saveWindowState(const std::filesystem::path& file, const WindowState& state) {
  return replaceFile(file, formatWindowState(state));
}

}  // namespace tavrin
