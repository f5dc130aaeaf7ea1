// When the open vault locks by itself, as the user's lock settings say: the decision alone, free
// of the desktop's buses and the toolkit's events, which the backend turns into these calls. A
// lock the host asks for is the page's own lock, the one its button does; the page tells the host
// when a vault opens and when it locks.
#pragma once

#include "lib/host/lock_settings.h"

#include <chrono>
#include <optional>

namespace tavrin {

enum class LockCause {
  kScreenLock,  // the session's screen was locked
  kSuspend,     // the computer is about to sleep
  kIdle,        // no input in the window for the chosen time
  kMinimise,    // the window was minimised
};

class AutoLock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AutoLock(Clock::time_point now) : lastInput_(now) {}

  void choose(const LockSettings& settings) { settings_ = settings; }
  const LockSettings& settings() const { return settings_; }

  // Whether `cause` locks the vault under the user's settings: only while one is open, so a
  // closed program's log and clipboard see nothing of an event that had nothing to lock.
  bool locksOn(LockCause cause) const;

  void vaultOpened() { vaultOpen_ = true; }
  void vaultLocked() { vaultOpen_ = false; }
  // The computer is about to sleep (true), or has woken (false).
  void preparingSleep(bool sleeping);
  // The page did not lock in the time the system gives before it sleeps: the sleep is not held
  // up any longer.
  void sleepLockOverdue() { sleepOverdue_ = true; }
  // Whether the host holds the system's delay of the sleep now: while the suspend lock is on and
  // a vault is open, so that the lock lands before the computer sleeps; released at the lock.
  bool holdsSleepDelay() const;

  // A key or the pointer was used in the window.
  void input(Clock::time_point now);
  // When the idle lock falls due, while it is on and has not fired since the last input.
  std::optional<Clock::time_point> idleDeadline() const;
  // True once per stretch without input, when the idle lock is due at `now`.
  bool idleDue(Clock::time_point now);

 private:
  LockSettings settings_;
  bool vaultOpen_ = false;
  bool sleeping_ = false;
  bool sleepOverdue_ = false;
  Clock::time_point lastInput_;
  bool idleFired_ = false;
};

}  // namespace tavrin
