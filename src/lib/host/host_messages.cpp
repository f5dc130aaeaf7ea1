#include "lib/host/host_messages.h"

namespace tavrin {

std::optional<HostMessage> parseHostMessage(std::string_view text) {
  if (text == "copied") return HostMessage::kCopied;
  if (text == "locked") return HostMessage::kLocked;
  return std::nullopt;
}

}  // namespace tavrin
