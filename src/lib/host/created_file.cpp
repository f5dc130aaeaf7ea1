#include "lib/host/created_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrin {

Result<std::optional<CreatedFile>> CreatedFile::create(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL fails on a link of any kind, so nothing is made at the end of one; the descriptor
    // is the host's alone, never a page process's
    fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return std::optional<CreatedFile>(CreatedFile(path, fd));
  if (errno == EEXIST) return std::optional<CreatedFile>();
  return Error{std::strerror(errno)};
}

CreatedFile::CreatedFile(CreatedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

CreatedFile& CreatedFile::operator=(CreatedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

CreatedFile::~CreatedFile() {
  if (fd_ >= 0) close(fd_);
}

bool CreatedFile::isStillThere() const {
  struct stat held {};
  struct stat there {};
  if (fd_ < 0 || fstat(fd_, &held) != 0) return false;
  if (lstat(path_.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return false;
  return there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

bool CreatedFile::removeIfStillThere() const {
  return isStillThere() && unlink(path_.c_str()) == 0;
}

}  // namespace tavrin
