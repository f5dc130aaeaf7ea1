/*
 * Keeps the auto-lock decision as plain state. The open-vault flag gates every cause, the two
 * sleep flags decide whether the sleep delay is held, and the last input time drives a one-shot
 * idle deadline.
 */
#include "lib/host/auto_lock.h"

namespace tavrin {

bool AutoLock::locksOn(LockCause cause) const {
  if (!vaultOpen_) return false;
  switch (cause) {
    case LockCause::kScreenLock:
      return settings_.onScreenLock;
    case LockCause::kSuspend:
      return settings_.onSuspend;
    case LockCause::kIdle:
      return settings_.onIdle;
    case LockCause::kMinimise:
      return settings_.onMinimise;
  }
  return false;
}

void AutoLock::preparingSleep(bool sleeping) {
  sleeping_ = sleeping;
  // Each new sleep or wake starts without the overdue mark, so an earlier cycle's overdue lock
  // does not release the next delay.
  sleepOverdue_ = false;
}

bool AutoLock::holdsSleepDelay() const {
  return settings_.onSuspend && vaultOpen_ && !(sleeping_ && sleepOverdue_);
}

void AutoLock::input(Clock::time_point now) {
  lastInput_ = now;
  idleFired_ = false;
}

std::optional<AutoLock::Clock::time_point> AutoLock::idleDeadline() const {
  if (!settings_.onIdle || idleFired_) return std::nullopt;
  // With idleMinutes at 5 and the last input at t, the deadline is t + 5 min; idleDue then sets
  // idleFired_, so it fires once until input() clears it.
  return lastInput_ + std::chrono::minutes(settings_.idleMinutes);
}

bool AutoLock::idleDue(Clock::time_point now) {
  const auto deadline = idleDeadline();
  if (!deadline || now < *deadline) return false;
  idleFired_ = true;
  return true;
}

}  // namespace tavrin
