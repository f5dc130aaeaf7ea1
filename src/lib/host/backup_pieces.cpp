/*
 * Carries out the page's piecewise backups in the Download folder. parseBackupAddress sorts
 * request paths into Begin, Piece, End and Backup addresses, and BackupTokens maps each token it
 * draws to a shared BackupFile. A BackupFile first writes a blank header room, then appends pieces
 * in strict order after it, and finally writes the header into the room, flushes, and renames the
 * file to a free name. Every refusal before the rename passes through fail, which closes and
 * unlinks the temporary file; file_ < 0 marks the backup as ended.
 */
#include "lib/host/backup_pieces.h"

#include "lib/host/download_names.h"
#include "lib/host/drop_tokens.h"
#include "lib/host/private_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace tavrin {
namespace {

bool isToken(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A whole number written plainly: digits only, no leading zero but for 0 itself.
std::optional<std::uint64_t> plainNumber(std::string_view text) {
  // "007" is refused here while "0" passes.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no sign and reports out of range beyond 2^64 - 1, and the end check refuses
  // trailing text such as "12a".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

BackupOutcome systemFailure(const std::string& what, int code) {
  // A full disk or quota maps to 507 with a wording about space; every other error becomes 500
  // with the system's message.
  if (code == ENOSPC || code == EDQUOT) {
    return {507, what + ": there is not enough free space in the Download folder"};
  }
  return {500, what + ": " + std::strerror(code)};
}

// 0, or the system's error number.
int writeAllAt(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    // pwrite may write less than it was asked to, so the loop advances both the view and the
    // offset, retrying on EINTR.
    const auto wrote = pwrite(fd, bytes.data(), bytes.size(), at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    at += wrote;
  }
  return 0;
}

}  // namespace

std::optional<BackupAddress> parseBackupAddress(std::string_view requestPath) {
  if (!requestPath.starts_with(kBackupPathPrefix)) return std::nullopt;
  auto rest = requestPath.substr(kBackupPathPrefix.size());
  constexpr std::string_view kBegin = "new?header=";
  if (rest.starts_with(kBegin)) {
    const auto bytes = plainNumber(rest.substr(kBegin.size()));
    if (!bytes || *bytes == 0 || *bytes > kLargestBackupHeader) return std::nullopt;
    return BackupAddress{BackupAddress::Kind::Begin, {}, 0, *bytes};
  }
  const auto slash = rest.find('/');
  const auto token = rest.substr(0, slash);
  if (!isToken(token)) return std::nullopt;
  // "/backup/<token>" without a further slash names the whole backup; after a slash only "end" or
  // a plain index is accepted, so "/backup/<token>/" is refused.
  if (slash == std::string_view::npos) {
    return BackupAddress{BackupAddress::Kind::Backup, std::string(token), 0, 0};
  }
  const auto part = rest.substr(slash + 1);
  if (part == "end") return BackupAddress{BackupAddress::Kind::End, std::string(token), 0, 0};
  const auto index = plainNumber(part);
  if (!index) return std::nullopt;
  return BackupAddress{BackupAddress::Kind::Piece, std::string(token), *index, 0};
}

BackupFile::BackupFile(std::filesystem::path folder, int folderFd, std::string temporary, int file,
                       std::string safeName, std::uint64_t headerBytes)
    : folder_(std::move(folder)),
      folderFd_(folderFd),
      temporary_(std::move(temporary)),
      temporaryPath_(folder_ / temporary_),
      file_(file),
      safeName_(std::move(safeName)),
      headerBytes_(headerBytes) {}

Result<std::unique_ptr<BackupFile>> BackupFile::begin(const std::filesystem::path& folder,
                                                      std::string safeName,
                                                      std::uint64_t headerBytes) {
  if (headerBytes == 0 || headerBytes > kLargestBackupHeader) {
    return Error{"no room of that size can be kept for a header"};
  }
  const auto token = randomToken();
  if (!token) return Error{"the system's random source failed"};
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Error{std::string("the folder cannot be opened: ") + strerror(errno)};
  // The first 16 hex digits of a fresh token name the file, and O_EXCL with O_NOFOLLOW refuse an
  // existing name or a symbolic link.
  const std::string temporary = ".tavrin-backup-" + token->substr(0, 16) + ".part";
  const int file = openat(folderFd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    const int code = errno;
    close(folderFd);
    return Error{systemFailure("the file cannot be made", code).reason};
  }
  std::unique_ptr<BackupFile> backup(
      new BackupFile(folder, folderFd, temporary, file, std::move(safeName), headerBytes));
  // the header's room, filled until the header is there: a half-written file is no archive
  if (const int failed = writeAllAt(file, std::string(headerBytes, ' '), 0); failed != 0) {
    return Error{systemFailure("the file cannot be written", failed).reason};
  }
  return backup;
}

BackupFile::~BackupFile() {
  abandon();
  if (folderFd_ >= 0) close(folderFd_);
}

void BackupFile::abandon() {
  if (file_ < 0) return;
  close(std::exchange(file_, -1));
  unlinkat(folderFd_, temporary_.c_str(), 0);
}

BackupOutcome BackupFile::fail(BackupOutcome outcome) {
  abandon();
  return outcome;
}

BackupOutcome BackupFile::append(std::uint64_t index, std::string_view bytes) {
  if (ended()) return {410, "the backup has ended"};
  // Pieces must come as 0, 1, 2, ...; a repeated or skipped index ends the whole backup with 409.
  if (index != next_) {
    return fail({409, "piece " + std::to_string(index) + " came where piece " +
                          std::to_string(next_) + " was due"});
  }
  if (bytes.size() > kLargestBackupPiece) return fail({413, "the piece is larger than 64 MiB"});
  // pwrite leaves the file offset where it is, so the end of the file is asked for; piece 0
  // therefore starts at headerBytes, right after the header room.
  const off_t end = lseek(file_, 0, SEEK_END);
  if (end < 0) return fail(systemFailure("the file cannot be written", errno));
  if (const int failed = writeAllAt(file_, bytes, end); failed != 0) {
    return fail(systemFailure("the file cannot be written", failed));
  }
  next_ += 1;
  return {204, {}};
}

BackupOutcome BackupFile::finish(std::string_view header, mode_t userUmask,
                                 std::filesystem::path& finalPath) {
  if (ended()) return {410, "the backup has ended"};
  // the header is one line that fills its room exactly, so the body after it stays as it came
  if (header.size() != headerBytes_ || header.back() != '\n' ||
      header.find('\n') != header.size() - 1) {
    return fail({400, "the header does not fit the room kept for it"});
  }
  if (const int failed = writeAllAt(file_, header, 0); failed != 0) {
    return fail(systemFailure("the file cannot be written", failed));
  }
  if (fsync(file_) != 0)
    return fail(systemFailure("the file cannot be flushed to the disk", errno));
  int failure = 0;
  const auto path =
      firstFreeDownloadPath(folder_, safeName_, [&](const std::filesystem::path& candidate) {
        if (failure != 0) return false;
        failure = renameWithoutReplacing(folderFd_, temporary_, candidate.filename().string());
        if (failure != EEXIST) return false;
        failure = 0;
        return true;
      });
  if (failure != 0) return fail(systemFailure("the file cannot be given its name", failure));
  if (!path) return fail({409, "every name like it is taken in the Download folder"});
  // the file is under its final name: from here on it is the user's, whatever else fails
  close(std::exchange(file_, -1));
  finalPath = *path;
  if (fsync(folderFd_) != 0) return systemFailure("the folder cannot be flushed", errno);
  if (auto status = giveUserMode(*path, userUmask); !status) {
    // a mode left private is no reason to call the backup failed: its bytes are all there
    return {201, "the file keeps the program's private mode: " + status.error().message};
  }
  return {201, {}};
}

Result<std::string> BackupTokens::begin(const std::filesystem::path& folder,
                                        std::string_view suggestedName, std::uint64_t headerBytes) {
  // This token addresses the backup for the page; the temporary file's name comes from a separate
  // token drawn inside BackupFile::begin.
  auto token = randomToken();
  if (!token) return Error{"the system's random source failed"};
  auto made = BackupFile::begin(folder, safeDownloadName(suggestedName), headerBytes);
  if (!made) return made.error();
  backups_.emplace(*token, std::move(made.value()));
  return *token;
}

std::shared_ptr<BackupFile> BackupTokens::find(const std::string& token) const {
  const auto found = backups_.find(token);
  // Shared ownership lets a request keep working on a backup that forget removes in the meantime.
  return found == backups_.end() ? nullptr : found->second;
}

void BackupTokens::forget(const std::string& token) {
  backups_.erase(token);
}

void BackupTokens::forgetAll() {
  backups_.clear();
}

}  // namespace tavrin
