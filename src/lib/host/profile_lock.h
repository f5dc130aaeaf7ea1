// One program at a time on one profile. Two programs on the same vaults show views that drift
// apart; where the session bus cannot send a second start to the first program's window, this
// lock at least stops the second start. It is an advisory lock on the profile folder itself, so
// taking it writes nothing into the profile, and it goes with the process however that ends.
#pragma once

#include "lib/result.h"

#include <filesystem>

namespace tavrin {

class ProfileLock {
 public:
  ProfileLock() = default;
  ~ProfileLock();
  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Takes `folder` (which must exist) for as long as this object lives: true when taken, false
  // when another program holds it, an error when it cannot be asked.
  Result<bool> take(const std::filesystem::path& folder);
  bool held() const { return fd_ >= 0; }

 private:
  void release();
  int fd_ = -1;
};

}  // namespace tavrin
