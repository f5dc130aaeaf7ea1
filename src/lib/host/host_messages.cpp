#include "lib/host/host_messages.h"

namespace tavrin {

std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText) {
  if (withText) {
    if (word == "copy") return HostMessage::kCopy;
    if (word == "save-settings") return HostMessage::kSaveSettings;
    return std::nullopt;
  }
  if (word == "copied") return HostMessage::kCopied;
  if (word == "locked") return HostMessage::kLocked;
  if (word == "opened") return HostMessage::kOpened;
  if (word == "read-settings") return HostMessage::kReadSettings;
  return std::nullopt;
}

}  // namespace tavrin
