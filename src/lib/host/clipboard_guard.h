// A value copied from the vault must not stay on the system clipboard for the next program to
// read: it is cleared a short while after the copy, at the lock and when the program ends. The
// page cannot clear the clipboard without a user gesture, so the host does it. This is the
// decision alone; each platform's backend supplies its clipboard and its timer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavrin {

// One clipboard (or selection) of the platform, as far as the guard needs it.
class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // A digest of what the clipboard holds now, when this program put it there; nullopt when
  // another program owns it or nobody does. Another program's value is never read.
  virtual std::optional<std::string> ownValueDigest() = 0;
  // Empties the clipboard; only called while this program owns it.
  virtual void clear() = 0;
};

class ClipboardGuard {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kDefaultDelay = std::chrono::seconds(30);

  ClipboardGuard(ClipboardAccess& clipboard, Clock::duration delay)
      : clipboard_(clipboard), delay_(delay) {}

  // The page copied, or this program took the clipboard: what it holds now is cleared `delay`
  // after `now`. A later copy replaces the value and starts the delay again. Nothing is armed
  // when the clipboard is not ours (the copy failed, or another program was quicker).
  void copied(Clock::time_point now);
  // Another program put something on the clipboard: that is the user's, and stays.
  void takenByOthers();
  // Clears the value when its time has come and the clipboard still holds it.
  void tick(Clock::time_point now);
  // At the lock and at the end of the program, whatever this program put on the clipboard
  // goes at once, armed or not.
  void clearNow();

  // The delay of the copies from now on; a value already armed keeps its time.
  void setDelay(Clock::duration delay) { delay_ = delay; }

  // When the armed value is due, for the backend's timer; nullopt when nothing is armed.
  std::optional<Clock::time_point> deadline() const;

 private:
  ClipboardAccess& clipboard_;
  Clock::duration delay_;
  struct Armed {
    std::string digest;
    Clock::time_point due;
  };
  std::optional<Armed> armed_;
};

// The delay from the environment's TAVRIN_CLIPBOARD_CLEAR_SECONDS (read once at start-up, for
// tests that cannot wait half a minute per case): a whole number of seconds from 1 to 3600.
// Anything else, or no value, gives the default.
ClipboardGuard::Clock::duration clipboardClearDelay(const char* environmentValue);

}  // namespace tavrin
