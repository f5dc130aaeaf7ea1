// The window's size and maximised state, kept from one run to the next in a small settings file
// of the user's configuration folder, never in the web view's profile. The first start, and any
// start after the file was damaged or holds an absurd size, opens at the configured size.
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct WindowState {
  int width = 0;  // inner size, logical pixels; the last size the window had while not maximised
  int height = 0;
  bool maximized = false;

  bool operator==(const WindowState&) const = default;
};

// A size outside these bounds is no size a window was ever closed at: the file is damaged.
inline constexpr int kSmallestWindowSide = 240;
inline constexpr int kLargestWindowSide = 16384;

// The file's name inside `$XDG_CONFIG_HOME/<application id>/`.
inline constexpr std::string_view kWindowStateFileName = "window-state.ini";

// "[window]" with "width", "height" and "maximized" lines. Unknown keys and comments are
// passed over; a missing or malformed size, a size out of bounds or a text longer than a
// settings file of this kind can be gives no state.
std::optional<WindowState> parseWindowState(std::string_view text);
std::string formatWindowState(const WindowState& state);

// Shrinks a remembered size that does not fit the screen's work area (a window closed on a
// larger monitor) to the work area; an unknown work area (0 × 0) leaves it as it is.
WindowState fitWithin(WindowState state, int areaWidth, int areaHeight);

// Follows the window and keeps what is saved at its close: the last size the user gave it and
// whether it is maximised. A maximised, full-screen or tiled window's size is the screen's doing,
// not the user's, and is not kept. Window managers report a new state and the size that comes
// with it in either order, so a size counts once the window has settled, when its state is
// known, or when the window leaves the user's sizing (is maximised, say) before it settled: then
// the size it had just before counts, unless the newest one came long enough before the change
// to be the user's own. Times are in milliseconds on any steady clock.
class WindowStateTracker {
 public:
  // A size that came less than this before the window was maximised came with the maximising.
  static constexpr std::int64_t kSizeWithStateMs = 60;

  explicit WindowStateTracker(const WindowState& opened = {})
      : state_(opened), pending_{opened.width, opened.height, 0}, before_(pending_) {}

  // The window is (or no longer is) maximised, and is (or is not) sized by the user.
  void stateChanged(bool maximized, bool userSized, std::int64_t atMs);
  // The window has this size now.
  void resized(int width, int height, std::int64_t atMs);
  // The window has settled (or is closing): its last size counts if the user gave it.
  void settled();

  const WindowState& state() const { return state_; }

 private:
  struct Size {
    int width;
    int height;
    std::int64_t atMs;
  };
  WindowState state_;
  Size pending_;  // the newest size
  Size before_;   // the one before it
  bool userSized_ = true;
};

// The state in `file`; none when there is no such file or it cannot be read or used.
std::optional<WindowState> readWindowState(const std::filesystem::path& file);

// Writes `state` to `file` through a temporary file in the same folder and a rename, so that a
// crash or a full disk leaves the old file or the new one, never a torn one. The folder is made
// (private) when missing.
Status saveWindowState(const std::filesystem::path& file, const WindowState& state);

}  // namespace tavrin
