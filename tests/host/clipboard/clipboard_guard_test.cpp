// A copied value leaves the clipboard after the delay, at the lock and at the end, unless the
// clipboard holds something else by then; nothing another program put there is ever touched.
#include "lib/host/clipboard_guard.h"
#include "lib/host/host_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = ClipboardGuard::Clock;

// A clipboard with an owner and a text; the "digest" is the text itself. Clearing leaves it
// with no owner.
class FakeClipboard final : public ClipboardAccess {
 public:
  std::optional<std::string> ownValueDigest() override {
    if (!ours) return std::nullopt;
    return text;
  }
  void clear() override {
    ours = false;
    text.clear();
    ++clears;
  }

  bool ours = false;
  std::string text;
  int clears = 0;
};

// One step of a scenario, at a time since the start.
struct Step {
  enum Kind { kPageCopies, kOtherCopies, kNotice, kTick, kLock } kind;
  Clock::duration at;
  std::string text = {};
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::string left;  // what the clipboard holds at the end
  int clears;
};

void play(const Case& c) {
  SCOPED_TRACE(c.name);
  FakeClipboard clipboard;
  ClipboardGuard guard(clipboard, 30s);
  const auto start = Clock::time_point{} + 1000h;
  for (const auto& step : c.steps) {
    const auto now = start + step.at;
    switch (step.kind) {
      case Step::kPageCopies:  // the clipboard changes and the notice follows
        clipboard.ours = true;
        clipboard.text = step.text;
        guard.copied(now);
        break;
      case Step::kOtherCopies:
        clipboard.ours = false;
        clipboard.text = step.text;
        guard.takenByOthers();
        break;
      case Step::kNotice:  // a notice alone: repeated, or late
        guard.copied(now);
        break;
      case Step::kTick:
        guard.tick(now);
        break;
      case Step::kLock:
        guard.clearNow();
        break;
    }
  }
  EXPECT_EQ(clipboard.text, c.left);
  EXPECT_EQ(clipboard.clears, c.clears);
}

TEST(ClipboardGuard, ClearsOnlyOurValueAndOnlyWhenItsTimeHasCome) {
  using S = Step;
  const Case cases[] = {
      {"cleared at 30 s", {{S::kPageCopies, 0s, "pw"}, {S::kTick, 30s}}, "", 1},
      {"not a moment before", {{S::kPageCopies, 0s, "pw"}, {S::kTick, 29999ms}}, "pw", 0},
      {"a later copy starts the delay again",
       {{S::kPageCopies, 0s, "pw"}, {S::kPageCopies, 20s, "user"}, {S::kTick, 30s}},
       "user",
       0},
      {"and is cleared 30 s after itself",
       {{S::kPageCopies, 0s, "pw"}, {S::kPageCopies, 20s, "user"}, {S::kTick, 50s}},
       "",
       1},
      {"a repeated notice of the same copy changes little",
       {{S::kPageCopies, 0s, "pw"}, {S::kNotice, 1s}, {S::kTick, 31s}},
       "",
       1},
      {"another program's copy is kept",
       {{S::kPageCopies, 0s, "pw"}, {S::kOtherCopies, 5s, "theirs"}, {S::kTick, 30s}},
       "theirs",
       0},
      {"another program's copy is never armed by a stray notice",
       {{S::kOtherCopies, 0s, "theirs"}, {S::kNotice, 1s}, {S::kTick, 60s}, {S::kLock, 61s}},
       "theirs",
       0},
      // the page's copy came after the other program's: the vault's value is on it again
      {"a copy from the vault after theirs is cleared",
       {{S::kPageCopies, 0s, "pw"},
        {S::kOtherCopies, 5s, "theirs"},
        {S::kPageCopies, 10s, "pw"},
        {S::kTick, 40s}},
       "",
       1},
      {"lock clears at once", {{S::kPageCopies, 0s, "pw"}, {S::kLock, 2s}}, "", 1},
      {"nothing is left armed after the lock",
       {{S::kPageCopies, 0s, "pw"},
        {S::kLock, 2s},
        {S::kOtherCopies, 3s, "theirs"},
        {S::kTick, 30s}},
       "theirs",
       1},
      {"lock keeps another program's value",
       {{S::kPageCopies, 0s, "pw"}, {S::kOtherCopies, 1s, "theirs"}, {S::kLock, 2s}},
       "theirs",
       0},
      {"lock with nothing copied", {{S::kLock, 0s}}, "", 0},
  };
  for (const auto& c : cases) play(c);
}

// A copy whose notice never came (the clipboard changed under an armed value, still ours) is
// not kept for good: it gets its own full delay from when the guard saw it.
TEST(ClipboardGuard, AnUnannouncedLaterCopyGetsItsOwnDelay) {
  FakeClipboard clipboard;
  ClipboardGuard guard(clipboard, 30s);
  const auto start = Clock::time_point{};
  clipboard.ours = true;
  clipboard.text = "pw";
  guard.copied(start);
  clipboard.text = "note text";
  guard.tick(start + 30s);
  EXPECT_EQ(clipboard.text, "note text");
  EXPECT_EQ(guard.deadline(), start + 60s);
  guard.tick(start + 60s);
  EXPECT_EQ(clipboard.text, "");
  EXPECT_EQ(guard.deadline(), std::nullopt);
}

TEST(ClipboardGuard, DeadlineFollowsTheLatestCopyAndIsGoneOnceDone) {
  FakeClipboard clipboard;
  ClipboardGuard guard(clipboard, 5s);
  const auto start = Clock::time_point{} + 1h;
  EXPECT_EQ(guard.deadline(), std::nullopt);
  clipboard.ours = true;
  clipboard.text = "pw";
  guard.copied(start);
  EXPECT_EQ(guard.deadline(), start + 5s);
  guard.copied(start + 2s);
  EXPECT_EQ(guard.deadline(), start + 7s);
  guard.tick(start + 7s);
  EXPECT_EQ(guard.deadline(), std::nullopt);
  // a notice when the copy failed (the clipboard has no owner) arms nothing
  guard.copied(start + 8s);
  EXPECT_EQ(guard.deadline(), std::nullopt);
}

TEST(ClipboardClearDelay, OnlyAWholeNumberOfSecondsInRangeChangesIt) {
  const struct {
    const char* value;
    Clock::duration delay;
  } cases[] = {
      {nullptr, 30s},
      {"", 30s},
      {"2", 2s},
      {"1", 1s},
      {"3600", 3600s},
      {"0", 30s},
      {"-5", 30s},
      {"3601", 30s},
      {"2s", 30s},
      {" 2", 30s},
      {"2.5", 30s},
      {"abc", 30s},
      {"99999999999999999999", 30s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(clipboardClearDelay(c.value), c.delay);
  }
}

TEST(HostMessages, OnlyTheHostsWordsAreUnderstoodEachWithItsText) {
  struct Case {
    std::string_view word;
    bool withText;
    std::optional<HostMessage> message;
  };
  const Case cases[] = {
      {"copied", false, HostMessage::kCopied},
      {"locked", false, HostMessage::kLocked},
      {"copy", true, HostMessage::kCopy},
      {"opened", false, HostMessage::kOpened},
      {"read-settings", false, HostMessage::kReadSettings},
      {"save-settings", true, HostMessage::kSaveSettings},
      {"opened", true, std::nullopt},
      {"read-settings", true, std::nullopt},
      {"save-settings", false, std::nullopt},
      {"painted", true, HostMessage::kPainted},
      {"painted", false, std::nullopt},
      // a word that needs no text is nothing with one, and "copy" nothing without
      {"copied", true, std::nullopt},
      {"locked", true, std::nullopt},
      {"copy", false, std::nullopt},
      {"", false, std::nullopt},
      {"", true, std::nullopt},
      {"Copied", false, std::nullopt},
      {"copied ", false, std::nullopt},
      {"lock", false, std::nullopt},
      {"clear", false, std::nullopt},
      {"copied\n", false, std::nullopt},
      {"eval", false, std::nullopt},
      {"Copy", true, std::nullopt},
      {"copy ", true, std::nullopt},
      {"copyText", true, std::nullopt},
      {std::string_view("copied\0x", 8), false, std::nullopt},
      {std::string_view("copy\0", 5), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.withText ? " with a text" : " alone"));
    EXPECT_EQ(parseHostMessage(c.word, c.withText), c.message);
  }
}

}  // namespace
}  // namespace tavrin
