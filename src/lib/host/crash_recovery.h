// When the page's process dies the window would stay blank, so the page is loaded again (the
// vault is then locked: its key lived in that process). A page that brings its process down
// every time it loads must not spin the machine, so reloads stop after a few in a short time.
#pragma once

#include <chrono>
#include <deque>

namespace tavrin {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kMaxReloads = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // True when the page should be loaded again after a crash at `now`: fewer than kMaxReloads
  // reloads happened within kWindow before it. A true answer counts as a reload.
  bool shouldReload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace tavrin
