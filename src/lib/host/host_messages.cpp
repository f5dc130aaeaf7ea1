#include "lib/host/host_messages.h"

namespace tavrin {

std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText) {
  if (withText) {
    if (word == "copy") return HostMessage::kCopy;
    return std::nullopt;
  }
  if (word == "copied") return HostMessage::kCopied;
  if (word == "locked") return HostMessage::kLocked;
  return std::nullopt;
}

}  // namespace tavrin
