#include "lib/host/clipboard_guard.h"

#include <charconv>
#include <cstring>

namespace tavrin {

void ClipboardGuard::copied(Clock::time_point now) {
  auto digest = clipboard_.ownValueDigest();
  if (!digest) {
    armed_.reset();
    return;
  }
  armed_ = Armed{std::move(*digest), now + delay_};
}

void ClipboardGuard::takenByOthers() {
  armed_.reset();
}

void ClipboardGuard::tick(Clock::time_point now) {
  if (!armed_ || now < armed_->due) return;
  auto current = clipboard_.ownValueDigest();
  if (!current) {
    armed_.reset();
    return;
  }
  // our own clipboard with another value than the armed one: a later copy whose notice never
  // came; it gets its full delay from now rather than staying for good
  if (*current != armed_->digest) {
    armed_ = Armed{std::move(*current), now + delay_};
    return;
  }
  armed_.reset();
  clipboard_.clear();
}

void ClipboardGuard::clearNow() {
  armed_.reset();
  if (clipboard_.ownValueDigest()) clipboard_.clear();
}

std::optional<ClipboardGuard::Clock::time_point> ClipboardGuard::deadline() const {
  if (!armed_) return std::nullopt;
  return armed_->due;
}

ClipboardGuard::Clock::duration clipboardClearDelay(const char* environmentValue) {
  if (!environmentValue) return ClipboardGuard::kDefaultDelay;
  const char* end = environmentValue + std::strlen(environmentValue);
  int seconds = 0;
  const auto [stop, error] = std::from_chars(environmentValue, end, seconds);
  if (error != std::errc{} || stop != end || seconds < 1 || seconds > 3600) {
    return ClipboardGuard::kDefaultDelay;
  }
  return std::chrono::seconds(seconds);
}

}  // namespace tavrin
