// The profile's folders end up 0700 whatever was there before, and an export gets the user's
// own mode back without ever changing a file a link points to.
#include "lib/host/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh temporary root and removes it afterwards.
class PrivateFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-private-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // lstat reads a link itself rather than its target, and the mask keeps the permission bits
  // together with setuid, setgid and sticky.
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // Writes a small file and then sets its mode with chmod, which the process umask does not
  // narrow, so the mode is exactly the one asked for.
  fs::path write(const std::string& name, mode_t mode) {
    const auto path = root_ / name;
    std::ofstream(path) << "bytes";
    chmod(path.c_str(), mode);
    return path;
  }

  fs::path root_;
};

// makePrivateFolder creates a missing folder together with its parents and leaves it at exactly
// 0700. It narrows 0755 or 0777, and it also widens a 0500 that is too narrow for the owner.
TEST_F(PrivateFiles, ProfileFoldersAreLeft0700WhateverWasThere) {
  struct Case {
    const char* name;
    const char* folder;
    mode_t before;  // 0: not there yet
  };
  const Case cases[] = {
      {"new", "new", 0},
      {"new under missing parents", "a/b/com.example.App", 0},
      {"open to all from an earlier version", "old", 0755},
      {"wide open", "wide", 0777},
      {"already private", "private", 0700},
      {"too narrow for the owner", "narrow", 0500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = root_ / c.folder;
    if (c.before) {
      fs::create_directories(folder);
      chmod(folder.c_str(), c.before);
    }
    const auto status = makePrivateFolder(folder);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(modeOf(folder), 0700u);
  }
}

// A plain file at the path is refused with "not a folder", and its mode stays at 0644.
TEST_F(PrivateFiles, APathThatIsAFileIsNotAProfileFolder) {
  const auto file = write("plain", 0644);
  const auto status = makePrivateFolder(file);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("not a folder"), std::string::npos);
  EXPECT_EQ(modeOf(file), 0644u);
}

// The mode given is 0666 with the umask's bits cleared: 022 gives 0644, 027 gives 0640 and 077
// gives 0600.
TEST_F(PrivateFiles, AnExportTakesTheModeTheUsersUmaskGives) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    // Each case starts from the same file reset to 0600, so every result comes from giveUserMode
    // alone.
    const auto file = write("export.txt", 0600);
    const auto status = giveUserMode(file, c.umask);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(modeOf(file), c.expected);
  }
}

// giveUserMode fails on a symbolic link and leaves its target's mode alone. It also fails on a
// folder without changing it, and on a path that does not exist.
TEST_F(PrivateFiles, ALinkIsNeverFollowedNorAFolderChanged) {
  const auto target = write("someone-elses", 0600);
  const auto link = root_ / "export.txt";
  fs::create_symlink(target, link);
  EXPECT_FALSE(giveUserMode(link, 022).ok());
  EXPECT_EQ(modeOf(target), 0600u);

  const auto folder = root_ / "folder";
  fs::create_directory(folder);
  chmod(folder.c_str(), 0700);
  EXPECT_FALSE(giveUserMode(folder, 022).ok());
  EXPECT_EQ(modeOf(folder), 0700u);

  EXPECT_FALSE(giveUserMode(root_ / "gone", 022).ok());
}

}  // namespace
}  // namespace tavrin
