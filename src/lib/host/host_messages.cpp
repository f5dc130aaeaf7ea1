/*
 * Maps the words the page's relay sends to the host's message kinds, and checks the request ids
 * that sync words carry; any word not listed gives nullopt.
 */
#include "lib/host/host_messages.h"

namespace tavrin {

std::optional<HostMessage> parseHostMessage(std::string_view word, bool withText) {
  // The two word sets do not overlap, so "copied" with a text, or "copy" without one, falls
  // through to nullopt.
  if (withText) {
    if (word == "copy") return HostMessage::kCopy;
    if (word == "save-settings") return HostMessage::kSaveSettings;
    if (word == "painted") return HostMessage::kPainted;
    return std::nullopt;
  }
  if (word == "copied") return HostMessage::kCopied;
  if (word == "locked") return HostMessage::kLocked;
  if (word == "opened") return HostMessage::kOpened;
  if (word == "read-settings") return HostMessage::kReadSettings;
  return std::nullopt;
}

std::optional<SyncWord> parseSyncWord(std::string_view word) {
  if (word == "sync-choose") return SyncWord::kChoose;
  if (word == "sync-forget") return SyncWord::kForget;
  if (word == "sync-follow") return SyncWord::kFollow;
  if (word == "sync-unfollow") return SyncWord::kUnfollow;
  return std::nullopt;
}

bool isSyncRequestId(std::string_view request) {
  // The explicit ASCII ranges, unlike isalnum, do not depend on the locale, and any byte of 0x80
  // or above is refused.
  if (request.empty() || request.size() > 64) return false;
  for (const char c : request) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace tavrin
