// The page tells the host a few things and nothing else: that it put a value on the clipboard,
// that a vault was opened or locked, (with the text) that the host should copy a secret for it,
// (with where its mark is) that it has drawn its first frame,
// that it wants the lock settings or (with their text) keeps new ones; and four words about sync
// folders, each with a request id the answer carries back (sync_reports.h). Anything else that
// arrives is dropped.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class HostMessage {
  kCopied,        // "copied", alone
  kLocked,        // "locked", alone
  kCopy,          // "copy", with the text to put on the clipboard
  kOpened,        // "opened", alone
  kReadSettings,  // "read-settings", alone: the host answers with the lock settings
  kSaveSettings,  // "save-settings", with the settings as lock_settings.h writes them
  kPainted,       // "painted", with the top of the launchpad's mark in CSS pixels, or "" without it
};

// `word` as the relay sent it, and whether a text came with it. A word that needs a text is
// nothing without one, and a word that needs none is nothing with one.
std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText = false);

enum class SyncWord {
  kChoose,    // "sync-choose": show the folder chooser
  kForget,    // "sync-forget", with a folder id
  kFollow,    // "sync-follow", with a folder id: tell the page of changes in the folder
  kUnfollow,  // "sync-unfollow", with a folder id
};

// `word` as the relay sent it beside a request id.
std::optional<SyncWord> parseSyncWord(std::string_view word);

// A request id the page may give: 1 to 64 ASCII letters, digits, "-" or "_", so that it can be
// handed back as it came.
bool isSyncRequestId(std::string_view request);

}  // namespace tavrin
