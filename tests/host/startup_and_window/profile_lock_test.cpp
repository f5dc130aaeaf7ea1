// One program per profile: the lock on the profile folder is refused to a second holder (in
// this process or another), goes with its holder, and is not handed down to child processes.
#include "lib/host/profile_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class ProfileLockTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-lock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    profile_ = pattern;
  }
  void TearDown() override { fs::remove_all(profile_); }

  static pid_t spawn(std::initializer_list<const char*> command) {
    std::vector<char*> argv;
    for (const char* word : command) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  static int exitStatus(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // util-linux's flock(1) on the folder, without waiting: 0 when it got the lock, 1 when not
  int anotherProgramLocks() const {
    return exitStatus(spawn({"flock", "--nonblock", profile_.c_str(), "true"}));
  }

  fs::path profile_;
};

TEST_F(ProfileLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  auto first = std::make_unique<ProfileLock>();
  ASSERT_EQ(first->take(profile_).value(), true);
  EXPECT_TRUE(first->held());

  ProfileLock second;
  EXPECT_EQ(second.take(profile_).value(), false);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(anotherProgramLocks(), 1);

  ProfileLock moved = std::move(*first);
  first.reset();
  EXPECT_EQ(second.take(profile_).value(), false) << "the moved lock still holds";

  moved = ProfileLock();
  EXPECT_EQ(anotherProgramLocks(), 0);
  EXPECT_EQ(second.take(profile_).value(), true);
  // writes nothing into the folder
  EXPECT_TRUE(fs::is_empty(profile_));
}

TEST_F(ProfileLockTest, AChildProcessDoesNotKeepTheProfileAfterItsParentLetsGo) {
  ProfileLock lock;
  ASSERT_EQ(lock.take(profile_).value(), true);
  const pid_t child = spawn({"sleep", "30"});
  lock = ProfileLock();
  EXPECT_EQ(anotherProgramLocks(), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(ProfileLockTest, AFolderThatIsNotThereIsAnErrorThatNamesIt) {
  ProfileLock lock;
  const auto missing = profile_ / "not-there";
  const auto taken = lock.take(missing);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().message.find(missing.string()), std::string::npos);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace tavrin
