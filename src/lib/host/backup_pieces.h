// A sealed backup written to the Download folder in pieces, as the page makes it. A large vault's
// archive is hundreds of megabytes: handed over as one download it is held whole several times
// over (the page's text, its blob, the engine's copies), so the page sends the body a few
// megabytes at a time instead and the header, which covers the whole body, last.
//
// The file grows under a hidden temporary name in the Download folder (".tavrin-backup-<random>
// .part"), with room kept at its start for the header, whose length the page tells first (it is
// fixed by the archive format). The header is written into that room at the end, the file flushed
// to the disk, and only then does it take its final name, by the download naming rules
// (download_names.h), never over a file already there; so nobody ever sees half an archive
// under a final name, and a program killed on the way leaves at most the hidden file. Any refusal
// (a piece out of order, a full disk, a header that does not fit its room) removes the temporary
// file and ends the backup; a backup that is dropped unfinished removes it too.
//
// The page reaches a backup only by a token the host drew for it (32 hex digits from the kernel's
// random source), good for one backup; nothing the page sends is ever part of a path but the
// suggested name, which is made safe as any download's is.
#pragma once

#include "lib/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The page's addresses: "POST /backup/new?header=<bytes>" (the body: the suggested file name)
// begins a backup and answers its token; "PUT /backup/<token>/<n>" appends piece n (0, 1, 2, ...);
// "PUT /backup/<token>/end" writes the header (the body: the header line with its line feed)
// and gives the file its name; "DELETE /backup/<token>" drops it.
inline constexpr std::string_view kBackupPathPrefix = "/backup/";

// The most a piece may hold; the page sends a few megabytes.
inline constexpr std::uint64_t kLargestBackupPiece = 64ull * 1024 * 1024;

// The most room a header may ask for, as much as an archive reader looks for.
inline constexpr std::uint64_t kLargestBackupHeader = 4096 + 1;

// How a request on a backup ended: an HTTP status and, for a failure, the reason in words.
struct BackupOutcome {
  int status = 200;
  std::string reason;

  bool ok() const { return status >= 200 && status < 300; }
};

struct BackupAddress {
  enum class Kind { Begin, Piece, End, Backup };
  Kind kind = Kind::Begin;
  std::string token;              // all but Begin
  std::uint64_t index = 0;        // Piece
  std::uint64_t headerBytes = 0;  // Begin
};

// A request's path split by kind; nothing for any other shape (an index with a sign or leading
// zeros, a token that is not 32 lower-case hex digits, a header of no size or too large).
std::optional<BackupAddress> parseBackupAddress(std::string_view requestPath);

// One backup being written. Its operations may run on another thread than the one that made it,
// one at a time. Dropped unfinished, it removes its temporary file.
class BackupFile {
 public:
  // Makes the temporary file in `folder`, with `headerBytes` kept for the header. `safeName` is
  // the final name wished for, already made safe (safeDownloadName).
  static Result<std::unique_ptr<BackupFile>> begin(const std::filesystem::path& folder,
                                                   std::string safeName, std::uint64_t headerBytes);

  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;
  ~BackupFile();

  // Appends piece `index`, which must be the next one. Any failure ends the backup.
  BackupOutcome append(std::uint64_t index, std::string_view bytes);

  // Writes the header into its room, flushes the file and gives it the first free name like
  // the wished one; the file then has the mode `userUmask` gives. `finalPath` is where it went.
  // Any failure ends the backup.
  BackupOutcome finish(std::string_view header, mode_t userUmask, std::filesystem::path& finalPath);

  // Ends the backup: the temporary file is removed. Nothing once the backup has finished.
  void abandon();

  bool ended() const { return file_ < 0; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& temporaryPath() const { return temporaryPath_; }

 private:
  BackupFile(std::filesystem::path folder, int folderFd, std::string temporary, int file,
             std::string safeName, std::uint64_t headerBytes);
  BackupOutcome fail(BackupOutcome outcome);

  std::filesystem::path folder_;
  int folderFd_ = -1;
  std::string temporary_;  // its name in the folder
  std::filesystem::path temporaryPath_;
  int file_ = -1;
  std::string safeName_;
  std::uint64_t headerBytes_ = 0;
  std::uint64_t next_ = 0;
};

// The backups under way, by token. A token is drawn once and forgotten when its backup ends.
class BackupTokens {
 public:
  // A new backup in `folder`, wished to be named like `suggestedName`: its token, or why not.
  Result<std::string> begin(const std::filesystem::path& folder, std::string_view suggestedName,
                            std::uint64_t headerBytes);

  // The backup of `token`, shared with whoever works on it; null for an unknown token.
  std::shared_ptr<BackupFile> find(const std::string& token) const;

  // Forgets the token; its backup is dropped once nobody works on it any more.
  void forget(const std::string& token);
  void forgetAll();

 private:
  std::map<std::string, std::shared_ptr<BackupFile>> backups_;
};

}  // namespace tavrin
