#include "lib/host/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tavrin {

ProfileLock::~ProfileLock() {
  release();
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ProfileLock::release() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor lets the lock go
  fd_ = -1;
}

Result<bool> ProfileLock::take(const std::filesystem::path& folder) {
  release();
  // not inherited: a page process that outlives a crashed program must not keep the profile
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{"cannot open " + folder.string() + ": " + std::strerror(errno)};
  int taken;
  do {
    taken = flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    fd_ = fd;
    return true;
  }
  const int code = errno;
  close(fd);
  if (code == EWOULDBLOCK) return false;
  return Error{"cannot lock " + folder.string() + ": " + std::strerror(code)};
}

}  // namespace tavrin
