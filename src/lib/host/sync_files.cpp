#include "lib/host/sync_files.h"

#include "lib/host/drop_tokens.h"
#include "lib/host/json_text.h"
#include "lib/host/private_files.h"
#include "lib/host/utf8_text.h"
#include "lib/resolve_asset.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrin {
namespace {

bool isDigits(std::string_view text, std::size_t count) {
  return text.size() == count &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLowerHex(std::string_view text, std::size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Closes a descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  // Move construction leaves the source at -1, so only one object closes the descriptor.
  // Assignment is deleted, so a held descriptor is never silently overwritten.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Retries an open cut short by a signal. O_CLOEXEC is added to every flag set, so no descriptor
// passes to a child process.
int openRetrying(int at, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(at, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Descriptor openFolder(const std::filesystem::path& folder) {
  return Descriptor(openRetrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
}

// A machine's folder inside the sync folder, never through a link.
Descriptor openMachineFolder(int root, const std::string& machine) {
  return Descriptor(openRetrying(root, machine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
}

// Maps a system error number to a status: 507 for a full disk or quota, otherwise 500 with the
// system's text appended to `what`.
SyncOutcome systemFailure(const std::string& what, int code) {
  if (code == ENOSPC || code == EDQUOT) {
    return {507, what + ": there is not enough free space in the sync folder"};
  }
  return {500, what + ": " + std::strerror(code)};
}

std::int64_t millisecondsOf(const struct timespec& time) {
  // Example: 3 s and 999999999 ns give 3999 ms; the part below a millisecond is dropped.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// 0, or the system's error number.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

}  // namespace

bool isHexId(std::string_view name) {
  return isLowerHex(name, 32);
}

bool isPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isWritableSyncName(std::string_view relative) {
  const auto slash = relative.find('/');
  if (slash == std::string_view::npos || !isHexId(relative.substr(0, slash))) return false;
  const auto file = relative.substr(slash + 1);
  constexpr std::string_view kLog = ".tklog";
  constexpr std::string_view kObject = ".tkobj";
  // Example: "0123456789.tklog" passes because its stem is exactly 10 digits, while "123.tklog"
  // fails. A file part holding another '/' also fails, as '/' is neither a digit nor hex.
  if (file.ends_with(kLog)) return isDigits(file.substr(0, file.size() - kLog.size()), 10);
  if (file.ends_with(kObject)) return isLowerHex(file.substr(0, file.size() - kObject.size()), 64);
  return false;
}

std::optional<SyncAddress> parseSyncAddress(std::string_view requestPath) {
  if (!requestPath.starts_with(kSyncPathPrefix)) return std::nullopt;
  auto rest = requestPath.substr(kSyncPathPrefix.size());
  // The query and fragment are cut off before the id is read, so "/sync/<id>/?x" still names the
  // folder.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto idEnd = rest.find('/');
  SyncAddress address{std::string(rest.substr(0, idEnd)), {}};
  if (!isHexId(address.folder)) return std::nullopt;
  if (idEnd == std::string_view::npos || idEnd + 1 == rest.size()) return address;
  rest.remove_prefix(idEnd + 1);
  const auto machineEnd = rest.find('/');
  // A machine with nothing after it, as in "/sync/<id>/<machine>", is refused rather than read as
  // a folder.
  if (machineEnd == std::string_view::npos) return std::nullopt;
  const auto machine = rest.substr(0, machineEnd);
  // decoded before it is judged, so that "%2F" or "%2E%2E" is judged as what it stands for; a
  // name that is not UTF-8 cannot be named, as the listing leaves such names out
  const auto encoded = rest.substr(machineEnd + 1);
  const std::string file = percentDecodeUtf8(encoded);
  // The machine part is judged undecoded, so only 32 literal lower-case hex digits pass. A decoded
  // file name holding '/' fails isPlainName, which keeps a third part out.
  if (!isHexId(machine) || !isPlainName(file)) return std::nullopt;
  address.file = std::string(machine) + "/" + file;
  return address;
}

Result<std::vector<SyncFileEntry>> listSyncFolder(const std::filesystem::path& folder) {
  Descriptor root = openFolder(folder);
  if (!root) return Error{std::strerror(errno)};
  // fdopendir takes ownership of the descriptor it is given, so it gets a duplicate while `root`
  // stays open for the openat calls below.
  DIR* machines = fdopendir(dup(root.get()));
  if (!machines) return Error{std::strerror(errno)};
  std::vector<SyncFileEntry> files;
  while (const dirent* machineEntry = readdir(machines)) {
    const std::string machine = machineEntry->d_name;
    if (!isHexId(machine)) continue;
    Descriptor inner = openMachineFolder(root.get(), machine);
    if (!inner) continue;  // a file or a link of that name is none of ours
    DIR* names = fdopendir(inner.release());
    if (!names) continue;
    while (const dirent* fileEntry = readdir(names)) {
      const std::string name = fileEntry->d_name;
      if (!isPlainName(name) || !isUtf8(name)) continue;
      struct stat info {};
      // With AT_SYMLINK_NOFOLLOW, fstatat describes a link itself, so the S_ISREG check drops
      // links as well as folders, fifos and devices. An entry removed since readdir is simply
      // skipped.
      if (fstatat(dirfd(names), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(info.st_mode)) continue;
      files.push_back({machine + "/" + name, static_cast<std::uint64_t>(info.st_size),
                       millisecondsOf(info.st_mtim)});
    }
    closedir(names);
  }
  closedir(machines);
  // readdir returns entries in no set order, so sorting makes the listing stable; names compare
  // bytewise.
  std::sort(files.begin(), files.end(),
            [](const SyncFileEntry& a, const SyncFileEntry& b) { return a.name < b.name; });
  return files;
}

std::string syncListingJson(const std::vector<SyncFileEntry>& files) {
  std::string out = "{\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    appendJsonString(out, files[i].name);
    out += ",\"size\":" + std::to_string(files[i].size);
    out += ",\"modified\":" + std::to_string(files[i].modifiedMs) + "}";
  }
  out += "]}";
  return out;
}

OpenedSyncFile openSyncFile(const std::filesystem::path& folder, std::string_view relative) {
  OpenedSyncFile opened;
  const auto slash = relative.find('/');
  const std::string machine(relative.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? "" : relative.substr(slash + 1));
  if (!isHexId(machine) || !isPlainName(name)) {
    opened.outcome = {400, "not a file of a sync folder"};
    return opened;
  }
  Descriptor root = openFolder(folder);
  if (!root) {
    opened.outcome = systemFailure("the sync folder cannot be opened", errno);
    return opened;
  }
  Descriptor inner = openMachineFolder(root.get(), machine);
  if (!inner) {
    // ENOENT means the machine's folder is missing. Any other failure, such as ELOOP for a link or
    // ENOTDIR for a file, is reported as 403.
    opened.outcome = errno == ENOENT ? SyncOutcome{404, "no such file"}
                                     : SyncOutcome{403, "the machine's folder is not a folder"};
    return opened;
  }
  // O_NONBLOCK: a fifo planted under the name must not hold the host up
  Descriptor file(openRetrying(inner.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!file) {
    opened.outcome = errno == ENOENT  ? SyncOutcome{404, "no such file"}
                     : errno == ELOOP ? SyncOutcome{403, "a link is not followed"}
                                      : systemFailure("the file cannot be read", errno);
    return opened;
  }
  struct stat info {};
  // fstat on the opened descriptor checks the very file that will be read, not whatever the name
  // points to later.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    opened.outcome = {403, "not a regular file"};
    return opened;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kLargestSyncFile) {
    opened.outcome = {413, "the file is larger than 256 MiB"};
    return opened;
  }
  const int flags = fcntl(file.get(), F_GETFL);
  // Once the file is known to be regular, blocking reads are restored for the caller. If F_GETFL
  // fails, the flag is left as it was.
  if (flags >= 0) fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  opened.size = static_cast<std::uint64_t>(info.st_size);
  opened.fd = file.release();
  return opened;
}

SyncOutcome writeSyncFile(const std::filesystem::path& folder, std::string_view relative,
                          std::string_view bytes) {
  if (!isWritableSyncName(relative)) return {400, "not a name a sync file may be written under"};
  if (bytes.size() > kLargestSyncFile) return {413, "the file is larger than 256 MiB"};
  const auto slash = relative.find('/');
  const std::string machine(relative.substr(0, slash));
  const std::string name(relative.substr(slash + 1));

  Descriptor root = openFolder(folder);
  if (!root) return systemFailure("the sync folder cannot be opened", errno);
  // Records whether this call made the machine's folder, because only then must the sync folder
  // itself be flushed at the end.
  const bool madeMachineFolder = mkdirat(root.get(), machine.c_str(), 0700) == 0;
  if (!madeMachineFolder && errno != EEXIST) {
    return systemFailure("the machine's folder cannot be made", errno);
  }
  Descriptor inner = openMachineFolder(root.get(), machine);
  if (!inner) {
    return errno == ENOTDIR || errno == ELOOP
               ? SyncOutcome{403, "the machine's folder is not a folder"}
               : systemFailure("the machine's folder cannot be opened", errno);
  }
  // A final name taken already is refused before anything is written.
  struct stat there {};
  if (fstatat(inner.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return {409, "a file of that name is already there"};
  }

  const auto token = randomToken();
  if (!token) return {500, "the system's random source failed"};
  // Example: "0123456789.tklog" is first written as ".0123456789.tklog." plus the first 12
  // characters of a fresh token. The leading dot keeps it out of listings and reads, and O_EXCL
  // refuses a name already taken.
  const std::string temporary = "." + name + "." + token->substr(0, 12);
  Descriptor file(
      openRetrying(inner.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!file) return systemFailure("the file cannot be made", errno);

  SyncOutcome outcome{201, {}};
  if (const int failed = writeAll(file.get(), bytes); failed != 0) {
    outcome = systemFailure("the file cannot be written", failed);
  } else if (fsync(file.get()) != 0) {
    outcome = systemFailure("the file cannot be flushed to the disk", errno);
  } else if (close(file.release()) != 0) {
    outcome = systemFailure("the file cannot be written", errno);
  } else if (const int failed = renameWithoutReplacing(inner.get(), temporary, name); failed != 0) {
    outcome = failed == EEXIST ? SyncOutcome{409, "a file of that name is already there"}
                               : systemFailure("the file cannot be given its name", failed);
  }
  if (!outcome.ok()) {
    // On any failure the temporary name is removed. If the Descriptor was not yet released, it
    // closes the file on return.
    unlinkat(inner.get(), temporary.c_str(), 0);
    return outcome;
  }
  // the new name, and a new machine's folder, last only once their folders are on the disk
  if (fsync(inner.get()) != 0) return systemFailure("the folder cannot be flushed", errno);
  if (madeMachineFolder && fsync(root.get()) != 0) {
    return systemFailure("the sync folder cannot be flushed", errno);
  }
  return outcome;
}

}  // namespace tavrin
