/*
 * Limits reloads after crashes by remembering when each recent reload happened and counting those
 * within kWindow.
 */
#include "lib/host/crash_recovery.h"

namespace tavrin {

bool CrashRecovery::shouldReload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  // A refused reload is not recorded.
  if (reloads_.size() >= static_cast<std::size_t>(kMaxReloads)) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace tavrin
