// The lock settings: what the file (and the page's message, in the same form) may hold, what
// counts as damaged and gives the defaults, and a save read back at the next start. Then the
// decisions made from them: which events lock, when the sleep is held up, when idle falls due.
#include "lib/host/lock_settings.h"
#include "lib/host/auto_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

// The defaults are all four locks off and a clipboard delay of 30 seconds; empty text, or a bare
// [lock] heading, parses to exactly those.
TEST(LockSettings, AUserWhoChoseNothingHasNoAutomaticLockAndTheUsualClipboardDelay) {
  const LockSettings defaults;
  EXPECT_FALSE(defaults.onScreenLock);
  EXPECT_FALSE(defaults.onSuspend);
  EXPECT_FALSE(defaults.onIdle);
  EXPECT_FALSE(defaults.onMinimise);
  EXPECT_EQ(defaults.clipboardSeconds, 30);
  EXPECT_EQ(parseLockSettings(""), defaults);
  EXPECT_EQ(parseLockSettings("[lock]\n"), defaults);
}

// Each case must survive a round trip through formatLockSettings and parseLockSettings. The exact
// text below shows the field order: screen lock, suspend, idle, idle minutes, minimise, clipboard
// seconds.
TEST(LockSettings, WhatIsWrittenReadsBackTheSame) {
  const LockSettings cases[] = {
      {},
      {true, true, true, kFewestIdleMinutes, true, kFewestClipboardSeconds},
      {true, false, true, kMostIdleMinutes, false, kMostClipboardSeconds},
      {false, true, false, 15, true, 90},
  };
  for (const auto& settings : cases) {
    // Each failure is labelled with the formatted text that caused it.
    SCOPED_TRACE(formatLockSettings(settings));
    EXPECT_EQ(parseLockSettings(formatLockSettings(settings)), settings);
  }
  EXPECT_EQ(formatLockSettings({true, false, true, 5, false, 45}),
            "[lock]\nscreen-lock=true\nsuspend=false\nidle=true\nidle-minutes=5\n"
            "minimise=false\nclipboard-seconds=45\n");
}

// Comments starting with # or ;, CRLF line ends, spaces around keys and values, unknown keys and
// other sections are all passed over. Only keys under [lock] count, so the idle=true under
// [window] leaves idle off, and a last line with no newline is still read.
TEST(LockSettings, AFileEditedByHandKeepsTheDefaultsOfWhatItLeavesOut) {
  LockSettings expected;
  expected.onSuspend = true;
  expected.idleMinutes = 60;
  EXPECT_EQ(parseLockSettings("# chosen by hand\r\n[window]\nidle=true\n\n[lock]\r\n"
                              "  suspend = true \r\n; a later version's key\nsound=off\n"
                              "idle-minutes=60"),
            expected);
}

// A single bad line or value out of range makes the whole parse return nullopt, not a partial
// result. Truth values must be exactly "true" or "false", idle minutes of 0 or 241 and clipboard
// seconds of 4 or 301 are refused, and text some 5000 bytes long is refused outright.
TEST(LockSettings, ADamagedFileOrAValueOutOfItsRangeGivesNothing) {
  const std::string cases[] = {
      "[lock\nsuspend=true\n",                                // a broken heading
      "[lock]\nsuspend\n",                                    // no "="
      "[lock]\nsuspend=yes\n",                                // not a truth value
      "[lock]\nscreen-lock=TRUE\n",                           // nor this
      "[lock]\nidle-minutes=0\n",                             // below the range
      "[lock]\nidle-minutes=241\n",                           // above it
      "[lock]\nidle-minutes=\n",                              // empty
      "[lock]\nidle-minutes=1.5\n",                           // not a whole number
      "[lock]\nidle-minutes=-5\n",                            // negative
      "[lock]\nclipboard-seconds=4\n",                        // below the range
      "[lock]\nclipboard-seconds=301\n",                      // above it
      "[lock]\nclipboard-seconds=30s\n",                      // a unit
      "[lock]\nclipboard-seconds=99999999999999\n",           // beyond an int
      "[lock]\nidle=true\n" + std::string(5000, '#') + "\n",  // longer than such a file
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(parseLockSettings(text), std::nullopt);
  }
}

// file_ lies in a config folder that does not exist yet, so a save has to create its parents.
class LockSettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-locks-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ / "config" / "com.tavrinkelmire.Vault" / std::string(kLockSettingsFileName);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path file_;
};

// A missing file is the normal first start: it gives the defaults without the damaged flag. A
// saved value, down to 1 minute and 10 seconds, reads back unchanged.
TEST_F(LockSettingsFile, NoFileGivesTheDefaultsAndASaveIsReadAtTheNextStart) {
  const auto first = readLockSettings(file_);
  EXPECT_EQ(first.settings, LockSettings{});
  EXPECT_FALSE(first.damaged) << "the first start has no file, which is no damage";

  const LockSettings chosen{true, true, true, 1, false, 10};
  ASSERT_TRUE(saveLockSettings(file_, chosen).ok());
  const auto next = readLockSettings(file_);
  EXPECT_EQ(next.settings, chosen);
  EXPECT_FALSE(next.damaged);
}

// A file that fails to parse gives the defaults with damaged set; the valid screen-lock line is
// not kept once another value is out of range.
TEST_F(LockSettingsFile, ADamagedFileGivesTheDefaultsAndSaysSo) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[lock]\nscreen-lock=true\nidle-minutes=9000\n";
  const auto read = readLockSettings(file_);
  EXPECT_EQ(read.settings, LockSettings{});
  EXPECT_TRUE(read.damaged);

  // a folder where the file should be cannot be read either
  fs::remove(file_);
  // A folder standing at the file's path is reported as damaged as well.
  fs::create_directory(file_);
  EXPECT_TRUE(readLockSettings(file_).damaged);
}

using Clock = AutoLock::Clock;

// locksOn holds for a cause only while a vault is open and that cause's setting is on. Each case
// turns on one setting and checks that the other three causes stay off.
TEST(AutoLock, EachEventLocksOnlyWhenItsSettingIsOn) {
  const LockCause causes[] = {LockCause::kScreenLock, LockCause::kSuspend, LockCause::kIdle,
                              LockCause::kMinimise};
  AutoLock rules(Clock::now());
  rules.vaultOpened();
  for (auto cause : causes) EXPECT_FALSE(rules.locksOn(cause)) << "a new profile locks on nothing";
  struct Case {
    LockSettings settings;
    LockCause cause;
  };
  const Case cases[] = {
      {{true, false, false, 15, false, 30}, LockCause::kScreenLock},
      {{false, true, false, 15, false, 30}, LockCause::kSuspend},
      {{false, false, true, 15, false, 30}, LockCause::kIdle},
      {{false, false, false, 15, true, 30}, LockCause::kMinimise},
  };
  for (const auto& c : cases) {
    rules.choose(c.settings);
    for (auto cause : causes) {
      SCOPED_TRACE(static_cast<int>(cause));
      EXPECT_EQ(rules.locksOn(cause), cause == c.cause);
    }
  }
  // with no vault open there is nothing to lock
  rules.choose({true, true, true, 15, true, 30});
  rules.vaultLocked();
  for (auto cause : causes) EXPECT_FALSE(rules.locksOn(cause));
}

// holdsSleepDelay is true while the suspend lock is on, a vault is open and no overdue sleep has
// been marked; the lock releases it.
TEST(AutoLock, TheSleepIsHeldUpWhileTheSuspendLockIsOnAndAVaultIsOpen) {
  AutoLock rules(Clock::now());
  rules.vaultOpened();
  EXPECT_FALSE(rules.holdsSleepDelay()) << "the suspend lock is off";
  rules.choose({false, true, false, 15, false, 30});
  EXPECT_TRUE(rules.holdsSleepDelay());

  rules.preparingSleep(true);
  EXPECT_TRUE(rules.holdsSleepDelay()) << "until the lock lands";
  rules.vaultLocked();
  EXPECT_FALSE(rules.holdsSleepDelay()) << "released at the lock";

  // a page that never locks does not keep the computer awake
  rules.preparingSleep(false);
  rules.vaultOpened();
  rules.preparingSleep(true);
  // Marking the lock overdue drops the hold for this sleep, so the computer can go to sleep.
  // Waking with the vault still open brings the hold back.
  rules.sleepLockOverdue();
  EXPECT_FALSE(rules.holdsSleepDelay());
  rules.preparingSleep(false);
  EXPECT_TRUE(rules.holdsSleepDelay()) << "awake again with the vault open";

  rules.choose({});
  EXPECT_FALSE(rules.holdsSleepDelay()) << "the user turned the suspend lock off";
}

// The idle deadline is the last input plus the idle minutes, counting from construction until the
// first input, and it is nullopt while idle is off. With 2 minutes and input at 50s the deadline
// is 170s, so 169s is not due and 170s is. After falling due once, the deadline clears until the
// next input.
TEST(AutoLock, IdleFallsDueAtItsTimeAfterTheLastInputAndOnceUntilTheNext) {
  const auto start = Clock::now();
  AutoLock rules(start);
  EXPECT_EQ(rules.idleDeadline(), std::nullopt) << "off by default";
  EXPECT_FALSE(rules.idleDue(start + minutes(500)));

  rules.choose({false, false, true, 2, false, 30});
  EXPECT_EQ(rules.idleDeadline(), start + minutes(2));
  rules.input(start + seconds(50));
  EXPECT_EQ(rules.idleDeadline(), start + seconds(50) + minutes(2));
  EXPECT_FALSE(rules.idleDue(start + minutes(2))) << "input moved it";
  EXPECT_FALSE(rules.idleDue(start + seconds(169)));
  EXPECT_TRUE(rules.idleDue(start + seconds(170)));
  EXPECT_FALSE(rules.idleDue(start + minutes(10))) << "once per stretch without input";
  EXPECT_EQ(rules.idleDeadline(), std::nullopt);

  rules.input(start + minutes(11));
  EXPECT_EQ(rules.idleDeadline(), start + minutes(13));
  rules.choose({});
  EXPECT_EQ(rules.idleDeadline(), std::nullopt);
}

}  // namespace
}  // namespace tavrin
