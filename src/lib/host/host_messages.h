// The page tells the host two things and nothing else: that it put a value on the clipboard,
// and that the vault was locked. Anything else that arrives is dropped.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class HostMessage {
  kCopied,  // "copied"
  kLocked,  // "locked"
};

std::optional<HostMessage> parseHostMessage(std::string_view text);

}  // namespace tavrin
