/*
 * POSIX file helpers for the profile: private folders, the mode of exported files, and two ways to
 * put a finished file under its name, replacing an old one atomically or never replacing one.
 * Errors come back as Status holding the failed action, the path and strerror's text.
 */
#include "lib/host/private_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tavrin {
namespace {

Error systemError(const std::string& what, const std::filesystem::path& path, int code) {
  return Error{what + " " + path.string() + ": " + std::strerror(code)};
}

Status writeAll(int fd, std::string_view text, const std::filesystem::path& file) {
  while (!text.empty()) {
    const auto written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return systemError("cannot write", file, errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::success();
}

}  // namespace

Status makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // Missing parents get the process's usual mode; only `folder` itself is forced to 0700.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return systemError("cannot create the folder", folder.parent_path(), error.value());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return systemError("cannot create the folder", folder, errno);
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return systemError("cannot read", folder, errno);
  if (!S_ISDIR(info.st_mode)) return Error{folder.string() + " is not a folder"};
  // The mask 07777 also takes in the setuid, setgid and sticky bits, so a folder at 0755 or 01700
  // is changed to 0700.
  if ((info.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    return systemError("cannot make private the folder", folder, errno);
  }
  return Status::success();
}

Status giveUserMode(const std::filesystem::path& file, mode_t userUmask) {
  // O_NONBLOCK keeps a FIFO under the name from hanging the open and O_NOFOLLOW makes it fail on a
  // symbolic link; fstat then refuses anything but a regular file. With umask 022 the file gets
  // 0644.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return systemError("cannot open", file, errno);
  struct stat info {};
  Status status;
  if (fstat(fd, &info) != 0) {
    status = systemError("cannot read", file, errno);
  } else if (!S_ISREG(info.st_mode)) {
    status = Error{file.string() + " is not a regular file"};
  } else if (fchmod(fd, 0666 & ~userUmask) != 0) {
    status = systemError("cannot set the mode of", file, errno);
  }
  close(fd);
  return status;
}

Status replaceFile(const std::filesystem::path& file, std::string_view text) {
  if (auto made = makePrivateFolder(file.parent_path()); !made) return made;
  std::string temporary = file.string() + ".XXXXXX";
  // mkostemp fills in the XXXXXX and creates the file 0600 beside the target, so the rename stays
  // within one file system; the fsync comes before the rename so the new name never points at
  // unwritten data.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return systemError("cannot create a file beside", file, errno);
  auto status = writeAll(fd, text, temporary);
  if (status && fsync(fd) != 0) status = systemError("cannot write", temporary, errno);
  if (close(fd) != 0 && status) status = systemError("cannot write", temporary, errno);
  if (status && rename(temporary.c_str(), file.c_str()) != 0) {
    status = systemError("cannot replace", file, errno);
  }
  if (!status) unlink(temporary.c_str());
  return status;
}

int renameWithoutReplacing(int folder, const std::string& temporary, const std::string& final) {
  if (renameat2(folder, temporary.c_str(), folder, final.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only the errors saying the flag is unsupported fall back to link and unlink; EEXIST and the
  // rest are returned as they are.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (linkat(folder, temporary.c_str(), folder, final.c_str(), 0) != 0) return errno;
  unlinkat(folder, temporary.c_str(), 0);
  return 0;
}

}  // namespace tavrin
