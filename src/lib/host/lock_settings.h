// The user's choices of when an open vault locks by itself, and how long a copied value stays on
// the clipboard. They are the user's, not a vault's: a small file of the user's configuration
// folder beside the window's size, never in the web view's profile. A user who chose nothing
// keeps the program as it always was: no automatic lock at all, the clipboard cleared after
// 30 seconds. A damaged file gives those defaults, and says so.
#pragma once

#include "lib/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct LockSettings {
  bool onScreenLock = false;  // the session's screen is locked (logind, the screen saver)
  bool onSuspend = false;     // the computer is about to sleep
  bool onIdle = false;        // no key or pointer input in the window for `idleMinutes`
  int idleMinutes = 15;
  bool onMinimise = false;  // the window is minimised
  int clipboardSeconds = 30;

  bool operator==(const LockSettings&) const = default;
};

inline constexpr int kFewestIdleMinutes = 1;
inline constexpr int kMostIdleMinutes = 240;
inline constexpr int kFewestClipboardSeconds = 5;
inline constexpr int kMostClipboardSeconds = 300;

// The file's name inside `$XDG_CONFIG_HOME/<application id>/`.
inline constexpr std::string_view kLockSettingsFileName = "lock-settings.ini";

// "[lock]" with one "key=value" line per setting: "screen-lock", "suspend", "idle",
// "minimise" ("true" or "false"), "idle-minutes" and "clipboard-seconds" (whole numbers in
// their ranges). A key left out keeps its default; unknown keys, other sections and comments
// are passed over. A malformed line, a value out of its range or a text longer than such a file
// can be gives nothing. The page sends its choices in the same form.
std::optional<LockSettings> parseLockSettings(std::string_view text);
std::string formatLockSettings(const LockSettings& settings);

struct StoredLockSettings {
  LockSettings settings;
  bool damaged = false;  // a file was there but could not be used: these are the defaults
};

// The settings in `file`: the defaults when there is none.
StoredLockSettings readLockSettings(const std::filesystem::path& file);

// Writes `settings` to `file` so that a crash leaves the old file or the new one, never a torn
// one (replaceFile in private_files.h).
Status saveLockSettings(const std::filesystem::path& file, const LockSettings& settings);

}  // namespace tavrin
