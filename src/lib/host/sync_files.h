// The files of a sync folder, as the page reaches them through the host: a listing of the
// machines' files, one file's bytes, and a new file written whole. The page names a file by its
// place in the folder ("<machine>/<file>") and never by a path, and nothing it names can reach
// outside the folder: each part of a name is one plain name (no "/", "..", NUL or leading "."),
// and no link inside the folder is followed. A file is written under a name beginning with "."
// in its machine's folder, flushed to the disk, and only then given its final name, which it
// never takes from a file already there; so a sync tool or another machine never meets half a
// file under a final name, and a file once written is never changed.
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The largest file the page may read or write, as for an imported file.
inline constexpr std::uint64_t kLargestSyncFile = 256ull * 1024 * 1024;

// The addresses of the sync folders on the page's origin: "/sync/<folder id>/" for the listing,
// "/sync/<folder id>/<machine>/<file>" for a file.
inline constexpr std::string_view kSyncPathPrefix = "/sync/";

// How a request on a sync folder ended: an HTTP status and, for a failure, the reason in words.
struct SyncOutcome {
  int status = 200;
  std::string reason;

  bool ok() const { return status >= 200 && status < 300; }
};

// 32 lower-case hexadecimal digits: a machine's folder, and the id of a chosen folder.
bool isHexId(std::string_view name);

// One plain name inside a folder: not empty, no "/" or NUL, not beginning with "." (which also
// keeps out "." and "..", and the temporary files being written).
bool isPlainName(std::string_view name);

// A name the page may write: "<machine>/<10 digits>.tklog" or "<machine>/<64 hex digits>.tkobj".
bool isWritableSyncName(std::string_view relative);

// A request's path on the page's origin ("/sync/<id>/<machine>/<file>", maybe with a query),
// split: `file` is empty for the folder itself ("/sync/<id>/" or "/sync/<id>"), otherwise
// "<machine>/<file>" with the file's name percent-decoded. Nothing for any other shape: a
// malformed id, a machine that is not 32 hex digits, a part that is not a plain name, or more
// parts than two.
struct SyncAddress {
  std::string folder;
  std::string file;
};
std::optional<SyncAddress> parseSyncAddress(std::string_view requestPath);

struct SyncFileEntry {
  std::string name;             // "<machine>/<file>", UTF-8
  std::uint64_t size = 0;       // bytes
  std::int64_t modifiedMs = 0;  // milliseconds since 1970
};

// The regular files one level inside each machine's folder of `folder`, sorted by name.
// Names beginning with "." (files being written), names that are not UTF-8 (none of ours) and
// links are left out. An error when `folder` itself cannot be read.
Result<std::vector<SyncFileEntry>> listSyncFolder(const std::filesystem::path& folder);

// {"files":[{"name":…,"size":…,"modified":…},…]}
std::string syncListingJson(const std::vector<SyncFileEntry>& files);

// A file of `folder` opened for reading (`relative` is "<machine>/<file>"): the descriptor,
// which the caller closes, and the size. 404 when there is no such file, 403 for a link or
// anything but a regular file, 413 past kLargestSyncFile.
struct OpenedSyncFile {
  int fd = -1;
  std::uint64_t size = 0;
  SyncOutcome outcome;
};
OpenedSyncFile openSyncFile(const std::filesystem::path& folder, std::string_view relative);

// Writes `bytes` as `relative` in `folder` (the machine's folder is made when missing): 201 once
// the file and its folder are on the disk under the final name; 400 for a name that may not be
// written, 409 when the final name is taken (the file there is left as it is), 413 past
// kLargestSyncFile, 507 when the disk is full, 500 for any other failure, each with the reason.
// A failure leaves no temporary file behind.
SyncOutcome writeSyncFile(const std::filesystem::path& folder, std::string_view relative,
                          std::string_view bytes);

}  // namespace tavrin
