// The page tells the host a few things and nothing else: that it put a value on the clipboard,
// that a vault was opened or locked, (with the text) that the host should copy a secret for it,
// and that it wants the lock settings or (with their text) keeps new ones. Anything else that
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
};

// `word` as the relay sent it, and whether a text came with it. A word that needs a text is
// nothing without one, and a word that needs none is nothing with one.
std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText = false);

}  // namespace tavrin
