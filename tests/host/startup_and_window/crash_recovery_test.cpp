// After a crash the page comes back, but a page that keeps bringing its process down is not
// loaded again and again.
#include "lib/host/crash_recovery.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(CrashRecovery, ReloadsUntilTooManyCrashesFallInOneMinute) {
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> crashes;  // since the start
    std::vector<bool> reloads;
  };
  const Case cases[] = {
      {"one crash", {10s}, {true}},
      {"three in a minute", {0s, 1s, 2s}, {true, true, true}},
      {"a fourth in the same minute", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"and a fifth", {0s, 1s, 2s, 3s, 4s}, {true, true, true, false, false}},
      {"spread over hours", {0s, 3600s, 7200s, 10800s, 14400s}, {true, true, true, true, true}},
      {"the oldest leaves the minute", {0s, 1s, 2s, 59s, 60s}, {true, true, true, false, true}},
      // refused crashes do not count: the page comes back once the minute has passed
      {"a storm then quiet",
       {0s, 1s, 2s, 3s, 4s, 5s, 62s},
       {true, true, true, false, false, false, true}},
  };
  const auto start = CrashRecovery::Clock::time_point{} + 1000h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashRecovery recovery;
    for (std::size_t i = 0; i < c.crashes.size(); ++i) {
      EXPECT_EQ(recovery.shouldReload(start + c.crashes[i]), c.reloads[i]) << "crash " << i;
    }
  }
}

}  // namespace
}  // namespace tavrin
