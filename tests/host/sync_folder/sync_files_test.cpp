// A sync folder's files as the page reaches them: a file reported as written is whole under its
// final name, a final name is never taken from a file already there, and a write that fails
// leaves no temporary file behind; reads and the listing stay inside the folder.
#include "lib/host/sync_files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Machine folders are named by 32 lowercase hex characters. The listing test shows that a folder
// with any other name, such as NotAMachine, is not read.
const std::string kMachine = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kOther = "0123456789abcdef0123456789abcdef";
// A log file's name is ten digits with the .tklog suffix, placed inside its machine's folder.
const std::string kLog = kMachine + "/0000000001.tklog";

// The sync folder sits one level inside the temp root, so tests can put files and link targets
// just outside it. A tmpfs mounted by the full-disk test is detached before remove_all, so
// remove_all does not have to work through a live mount.
class SyncFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-sync-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "folder";
    fs::create_directory(folder_);
  }
  void TearDown() override {
    if (mounted_) umount2(mounted_->c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // Everything in `folder` and its folders whose name begins with ".".
  static std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with('.')) found.push_back(entry.path());
    }
    return found;
  }
  // Reads a file the way the page would, through openSyncFile. It expects the whole reported size
  // in one read, then closes the descriptor. When the open is refused, it gives back an empty
  // string.
  std::string readThrough(std::string_view relative) {
    const auto opened = openSyncFile(folder_, relative);
    EXPECT_TRUE(opened.outcome.ok()) << relative << ": " << opened.outcome.reason;
    if (opened.fd < 0) return {};
    std::string text(opened.size, '\0');
    EXPECT_EQ(::read(opened.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(opened.fd);
    return text;
  }

  fs::path root_;
  fs::path folder_;
  std::optional<fs::path> mounted_;
};

TEST_F(SyncFilesTest, AFileIsWrittenWholeUnderItsFinalNameAndMakesItsMachinesFolder) {
  // The explicit length of 12 keeps the NUL byte inside the data. The machine folder did not exist
  // before, and the write creates it.
  const auto outcome = writeSyncFile(folder_, kLog, std::string("sealed\0bytes", 12));
  EXPECT_EQ(outcome.status, 201) << outcome.reason;
  EXPECT_EQ(read(folder_ / kLog), std::string("sealed\0bytes", 12));
  EXPECT_EQ(readThrough(kLog), std::string("sealed\0bytes", 12));
  // An object name is 64 hex characters with the .tkobj suffix. An empty body is accepted and
  // gives a zero-byte file.
  const std::string object = kMachine + "/" + std::string(64, '0') + ".tkobj";
  EXPECT_EQ(writeSyncFile(folder_, object, "").status, 201);
  EXPECT_EQ(fs::file_size(folder_ / object), 0u);
  EXPECT_TRUE(temporaries(folder_).empty());
}

// A regular file, a directory and a dangling symlink each already hold a final name, and each
// gives 409. The link's target is never created, so the write does not follow the link.
TEST_F(SyncFilesTest, AFinalNameIsNeverTakenFromAFileAlreadyThere) {
  fs::create_directory(folder_ / kMachine);
  const std::string object = kMachine + "/" + std::string(64, 'f') + ".tkobj";
  write(folder_ / kLog, "another machine's copy");
  fs::create_directory(folder_ / object);
  fs::create_symlink(root_ / "nowhere", folder_ / kMachine / "0000000002.tklog");
  for (const auto& taken : {kLog, object, kMachine + "/0000000002.tklog"}) {
    const auto outcome = writeSyncFile(folder_, taken, "mine");
    EXPECT_EQ(outcome.status, 409) << taken;
    EXPECT_FALSE(outcome.reason.empty());
  }
  EXPECT_EQ(read(folder_ / kLog), "another machine's copy");
  EXPECT_TRUE(fs::is_directory(folder_ / object));
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  EXPECT_TRUE(temporaries(folder_).empty());
}

TEST_F(SyncFilesTest, AWriteThatCannotBeMadeIsRefusedWithItsReasonAndLeavesNothing) {
  // the machine's name is a file, or a link out of the folder: nothing is written anywhere
  write(folder_ / kMachine, "a file");
  fs::create_directory(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", folder_ / kOther);
  // 403 is for a machine path that is a file or that links outside the folder. 400 is for a name
  // with ".." or a name that is not a sync file's form.
  const struct {
    std::string name;
    int status;
  } cases[] = {
      {kLog, 403},
      {kOther + "/0000000001.tklog", 403},
      {kOther + "/../0000000001.tklog", 400},
      {kOther + "/notes.txt", 400},
  };
  for (const auto& c : cases) {
    const auto outcome = writeSyncFile(folder_, c.name, "sealed");
    EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.reason;
    EXPECT_FALSE(outcome.reason.empty()) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  EXPECT_EQ(read(folder_ / kMachine), "a file");
  EXPECT_TRUE(temporaries(folder_).empty());

  // When the sync folder itself is missing, the result is 500, and the reason carries the system's
  // error text.
  const auto gone = writeSyncFile(root_ / "unplugged", kLog, "sealed");
  EXPECT_EQ(gone.status, 500);
  EXPECT_NE(gone.reason.find("No such file"), std::string::npos) << gone.reason;
}

// A 256 KiB write into a 64 KiB tmpfs fails partway through. It must give 507 and leave neither
// the final name nor the file it was writing.
TEST_F(SyncFilesTest, AFullDiskIsReportedAsSuchAndLeavesNoTemporaryFile) {
  if (geteuid() != 0) {
    // only root may mount the small file system that fills up; a read-only folder would fail
    // the write at its start, not in the middle, which is the case that matters here
    GTEST_SKIP() << "a full disk needs a tmpfs mount, which needs root";
  }
  const auto small = root_ / "small";
  fs::create_directory(small);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  mounted_ = small;

  const auto outcome = writeSyncFile(small, kLog, std::string(256 * 1024, 'x'));
  EXPECT_EQ(outcome.status, 507);
  EXPECT_NE(outcome.reason.find("not enough free space"), std::string::npos) << outcome.reason;
  EXPECT_FALSE(fs::exists(small / kLog));
  EXPECT_TRUE(temporaries(small).empty());
  // the space it took is free again: a file that fits is written
  EXPECT_EQ(writeSyncFile(small, kMachine + "/0000000002.tklog", "fits").status, 201);
}

// Only regular files directly inside folders with machine-form names are listed. Dot names, nested
// folders, links to files, links to folders, files at the top and folders with other names are all
// left out. A sync-conflict copy is kept, and the expected order is ascending by name.
TEST_F(SyncFilesTest, TheListingHoldsTheMachinesRegularFilesOnly) {
  fs::create_directories(folder_ / kMachine);
  fs::create_directories(folder_ / kOther / "nested");
  write(folder_ / kOther / "0000000003.tklog", "three");
  write(folder_ / kMachine / "0000000001.tklog", "one");
  write(folder_ / kMachine / "0000000001.sync-conflict-20261217-1.tklog", "conflict");
  write(folder_ / kMachine / ".0000000002.tklog.0123", "being written");
  write(folder_ / kMachine / "bad\xFFname", "not ours");
  write(folder_ / kOther / "nested" / "deep.tklog", "too deep");
  fs::create_symlink(folder_ / kMachine / "0000000001.tklog", folder_ / kOther / "link.tklog");
  write(folder_ / "stray.txt", "at the top");
  fs::create_directory(folder_ / "NotAMachine");
  write(folder_ / "NotAMachine" / "0000000001.tklog", "elsewhere");
  fs::create_directory(root_ / "outside");
  write(root_ / "outside" / "secret.tklog", "outside");
  fs::create_directory_symlink(root_ / "outside", folder_ / std::string(32, 'b'));

  const auto files = listSyncFolder(folder_);
  ASSERT_TRUE(files.ok()) << files.error().message;
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (const auto& file : files.value()) {
    seen.emplace_back(file.name, file.size);
    // The modification time is in milliseconds since the epoch. A value in seconds would fall far
    // below this bound.
    EXPECT_GT(file.modifiedMs, 1'600'000'000'000);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{
                      {kOther + "/0000000003.tklog", 5},
                      {kMachine + "/0000000001.sync-conflict-20261217-1.tklog", 8},
                      {kMachine + "/0000000001.tklog", 3},
                  }));
  // The JSON has one object with a files array, and each entry carries name, size and modified, in
  // that order.
  EXPECT_EQ(syncListingJson({{kLog, 3, 1797547286486}}),
            "{\"files\":[{\"name\":\"" + kLog + "\",\"size\":3,\"modified\":1797547286486}]}");
  EXPECT_FALSE(listSyncFolder(root_ / "unplugged").ok());
}

// Reads refuse links, a directory, a FIFO and a file over the limit, each with its own status. A
// missing file, or a machine folder that is not there, gives 404, and ".." gives 400. In every
// case no descriptor is returned.
TEST_F(SyncFilesTest, AReadStaysInsideTheFolderAndRefusesWhatIsNotAFileOfIt) {
  fs::create_directories(folder_ / kMachine);
  write(root_ / "secret", "outside");
  fs::create_symlink(root_ / "secret", folder_ / kMachine / "link.tklog");
  fs::create_directory_symlink(root_, folder_ / kOther);
  fs::create_directory(folder_ / kMachine / "folder.tklog");
  ASSERT_EQ(mkfifo((folder_ / kMachine / "fifo.tklog").c_str(), 0600), 0);
  // larger than a sync file may be, without taking the room: a sparse file
  write(folder_ / kMachine / "huge.tkobj", "");
  // resize_file makes a sparse file one byte over kLargestSyncFile, so the size limit is tested
  // without filling the disk.
  fs::resize_file(folder_ / kMachine / "huge.tkobj", kLargestSyncFile + 1);
  const struct {
    std::string name;
    int status;
  } cases[] = {
      {kMachine + "/link.tklog", 403},    {kOther + "/secret", 403},
      {kMachine + "/folder.tklog", 403},  {kMachine + "/fifo.tklog", 403},
      {kMachine + "/huge.tkobj", 413},    {kMachine + "/missing.tklog", 404},
      {std::string(32, 'c') + "/x", 404}, {kMachine + "/../secret", 400},
  };
  for (const auto& c : cases) {
    const auto opened = openSyncFile(folder_, c.name);
    EXPECT_EQ(opened.outcome.status, c.status) << c.name << ": " << opened.outcome.reason;
    EXPECT_LT(opened.fd, 0) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
