/*
 * Keeps the chosen folders in a map from id to path and converts it to a line-based text and back.
 * format writes a header and one percent-encoded line per folder, and parse rejects the whole text
 * on any flaw. readSyncFolderList falls back to an empty list, and saveSyncFolderList replaces the
 * file through a temporary file and a rename.
 */
#include "lib/host/sync_folder_list.h"

#include "lib/host/drop_tokens.h"
#include "lib/host/private_files.h"
#include "lib/host/sync_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrin {
namespace {

constexpr std::string_view kHeader = "tavrin-kelmire-sync-folders 1";
// Far more folders than anyone chooses; a larger file is not one of ours.
constexpr std::size_t kLargestFile = 1024 * 1024;

// Controls, space, DEL and bytes past ASCII are encoded so each path stays on one line with a
// single space after the id. '%' is encoded so decoding is unambiguous.
bool isEncodedHere(unsigned char byte) {
  return byte <= 0x20 || byte >= 0x7f || byte == '%';
}

std::string encodePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char byte : path) {
    if (isEncodedHere(byte)) {
      out += '%';
      // Example: a space (0x20) becomes "%20"; hex digits are written upper-case.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> decodePath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A raw byte from the encoded set is refused, so only text that format could have produced is
    // accepted; hex digits are read in either case.
    if (isEncodedHere(static_cast<unsigned char>(text[i])) && text[i] != '%') return std::nullopt;
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (out.empty() || out.front() != '/' || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

Error fileError(const std::string& what, const std::filesystem::path& path, int code) {
  return Error{what + " " + path.string() + ": " + std::strerror(code)};
}

}  // namespace

std::optional<std::filesystem::path> SyncFolderList::find(std::string_view id) const {
  const auto found = folders_.find(id);
  if (found == folders_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SyncFolderList::add(const std::filesystem::path& folder) {
  for (const auto& [id, path] : folders_) {
    // A folder chosen again keeps its old id, found by a linear scan, so the page's ids stay
    // stable.
    if (path == folder) return id;
  }
  auto id = randomToken();
  if (!id) return std::nullopt;
  folders_.emplace(*id, folder);
  return id;
}

bool SyncFolderList::forget(std::string_view id) {
  const auto found = folders_.find(id);
  if (found == folders_.end()) return false;
  folders_.erase(found);
  return true;
}

std::optional<SyncFolderList> SyncFolderList::parse(std::string_view text) {
  if (text.size() > kLargestFile) return std::nullopt;
  SyncFolderList list;
  bool headerSeen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Every line, the last included, must end in '\n'; a text without a final newline counts as
    // cut short.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos || !isHexId(line.substr(0, space))) return std::nullopt;
    auto path = decodePath(line.substr(space + 1));
    if (!path) return std::nullopt;
    if (!list.folders_.emplace(std::string(line.substr(0, space)), std::move(*path)).second) {
      return std::nullopt;
    }
  }
  if (!headerSeen) return std::nullopt;
  return list;
}

std::string SyncFolderList::format() const {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [id, path] : folders_) out += id + " " + encodePath(path.string()) + "\n";
  return out;
}

SyncFolderList readSyncFolderList(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  // One byte past the limit is read so that an oversized file reaches parse too long and is
  // refused. O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps a fifo from blocking.
  std::string text(kLargestFile + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const auto got = read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(size);
  return SyncFolderList::parse(text).value_or(SyncFolderList{});
}

Status saveSyncFolderList(const std::filesystem::path& file, const SyncFolderList& list) {
  if (auto made = makePrivateFolder(file.parent_path()); !made) return made;
  std::string temporary = file.string() + ".XXXXXX";
  // mkostemp fills in the XXXXXX in place, giving a fresh name beside the file, so the rename
  // stays within one folder.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fileError("cannot create a file beside", file, errno);
  Status status;
  const std::string text = list.format();
  std::string_view rest = text;
  while (status && !rest.empty()) {
    const auto wrote = write(fd, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) status = fileError("cannot write", temporary, errno);
    if (wrote > 0) rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (status && fsync(fd) != 0) status = fileError("cannot write", temporary, errno);
  // The descriptor is closed on every path, but a close error replaces only a success, so the
  // first failure is the one reported.
  if (close(fd) != 0 && status) status = fileError("cannot write", temporary, errno);
  if (status && rename(temporary.c_str(), file.c_str()) != 0) {
    status = fileError("cannot replace", file, errno);
  }
  if (!status) {
    unlink(temporary.c_str());
    return status;
  }
  // Flushing the folder makes the rename durable. By this point the new list is already in place,
  // so a failure here reports only the flush.
  const int folder = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fileError("cannot open", file.parent_path(), errno);
  if (fsync(folder) != 0) status = fileError("cannot flush", file.parent_path(), errno);
  close(folder);
  return status;
}

}  // namespace tavrin
