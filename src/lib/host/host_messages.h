// The page tells the host three things and nothing else: that it put a value on the clipboard,
// that the vault was locked, and (with the text) that the host should copy a secret for it.
// Anything else that arrives is dropped.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class HostMessage {
  kCopied,  // "copied", alone
  kLocked,  // "locked", alone
  kCopy,    // "copy", with the text to put on the clipboard
};

// `word` as the relay sent it, and whether a text came with it. A word that needs a text is
// nothing without one, and a word that needs none is nothing with one.
std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText = false);

}  // namespace tavrin
