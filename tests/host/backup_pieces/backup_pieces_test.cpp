// A sealed backup written in pieces: what is reported written is whole under its final name,
// never over another file; until then, and after any refusal, nothing stands under a final name
// and a refusal leaves no temporary file either.
#include "lib/host/backup_pieces.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Forty 'h' and a line feed, 41 bytes, which is also the room each test backup reserves; the
// refusal cases below reject headers that are longer, lack the final line feed, or hold a second
// line feed.
const std::string kHeader = std::string(40, 'h') + "\n";
// Thirty-two lowercase hex characters; the address cases refuse the same token in uppercase and
// one that is a character short.
const std::string kToken = "0123456789abcdef0123456789abcdef";

class BackupPiecesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable string; a null
    // result means no folder exists and the test stops here.
    std::string pattern = (fs::temp_directory_path() / "tavrin-backup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Backups are begun in this empty folder, so names() sees only what a backup puts there.
    folder_ = root_ / "Downloads";
    fs::create_directory(folder_);
  }
  void TearDown() override {
    // Only the full-disk test sets mounted_; a lazy detach unmounts the tmpfs so remove_all can
    // then delete the mount point.
    if (mounted_) umount2(mounted_->c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }

  static std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // The names in `folder`, sorted.
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    // directory_iterator lists dot files too, so a backup's hidden temporary file shows up; the
    // sort makes results independent of directory order.
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::unique_ptr<BackupFile> begin(const fs::path& folder,
                                    const std::string& name = "Vault.tkvault") {
    // The test header's size is the room reserved for the header; a failed begin records a
    // non-fatal failure with its message and yields nullptr, which callers stop on with
    // ASSERT_TRUE.
    auto made = BackupFile::begin(folder, name, kHeader.size());
    EXPECT_TRUE(made.ok()) << made.error().message;
    return made ? std::move(made.value()) : nullptr;
  }

  fs::path root_;
  fs::path folder_;
  // Set only after the mount succeeds, so TearDown never unmounts something it did not mount.
  std::optional<fs::path> mounted_;
};

TEST(BackupAddressTest, TellsTheFourRequestsFromAnythingElse) {
  using Kind = BackupAddress::Kind;
  struct Case {
    std::string path;
    std::optional<Kind> kind;
    // For End and Backup the expected number stays 0, and the index is compared against it.
    std::uint64_t number = 0;  // the header's room, or the piece's index
  };
  // Header room up to 4097 is accepted while 0, 4098 and -1 are not; an index with a leading zero,
  // a sign, an extra segment or a value past 64 bits is refused.
  const std::vector<Case> cases = {
      {"/backup/new?header=251", Kind::Begin, 251},
      {"/backup/new?header=4097", Kind::Begin, 4097},
      {"/backup/" + kToken + "/0", Kind::Piece, 0},
      {"/backup/" + kToken + "/1234", Kind::Piece, 1234},
      {"/backup/" + kToken + "/end", Kind::End},
      {"/backup/" + kToken, Kind::Backup},
      {"/backup/new?header=0", std::nullopt},
      {"/backup/new?header=4098", std::nullopt},
      {"/backup/new?header=-1", std::nullopt},
      {"/backup/new", std::nullopt},
      {"/backup/" + kToken + "/01", std::nullopt},
      {"/backup/" + kToken + "/+1", std::nullopt},
      {"/backup/" + kToken + "/1/2", std::nullopt},
      {"/backup/" + kToken + "/99999999999999999999999", std::nullopt},
      {"/backup/0123456789ABCDEF0123456789ABCDEF/0", std::nullopt},
      {"/backup/../../etc/passwd", std::nullopt},
      {"/backup/" + kToken.substr(1) + "/0", std::nullopt},
      {"/sync/" + kToken + "/0", std::nullopt},
  };
  for (const auto& test : cases) {
    const auto address = parseBackupAddress(test.path);
    // A fatal check, so a path that parses when it should not stops before *test.kind reads an
    // empty optional.
    ASSERT_EQ(address.has_value(), test.kind.has_value()) << test.path;
    if (!address) continue;
    EXPECT_EQ(address->kind, *test.kind) << test.path;
    // A Begin address carries no token, so only the other kinds compare it.
    if (address->kind != Kind::Begin) {
      EXPECT_EQ(address->token, kToken) << test.path;
    }
    EXPECT_EQ(address->kind == Kind::Begin ? address->headerBytes : address->index, test.number)
        << test.path;
  }
}

TEST_F(BackupPiecesTest, TheWholeFileTakesItsNameOnlyOnceTheHeaderIsWritten) {
  // An older backup already holds the final name; the finished backup must take another name and
  // leave this one untouched.
  std::ofstream(folder_ / "Vault.tkvault") << "an older backup";
  auto backup = begin(folder_);
  ASSERT_TRUE(backup);
  const auto hidden = backup->temporaryPath().filename().string();
  EXPECT_TRUE(hidden.starts_with('.')) << hidden;
  for (std::uint64_t index = 0; index < 3; ++index) {
    // Piece i is 1000 + i copies of one letter, so the result shows both order and length: 1000
    // 'a', 1001 'b', 1002 'c'.
    const auto piece = std::string(1000 + index, static_cast<char>('a' + index));
    EXPECT_EQ(backup->append(index, piece).status, 204);
  }
  // nothing new under a final name while the pieces come
  EXPECT_EQ(names(folder_), (std::vector<std::string>{hidden, "Vault.tkvault"}));

  fs::path written;
  // With 022 as the mask the file comes out 0644, checked below; written is filled only by a
  // successful finish.
  const auto outcome = backup->finish(kHeader, 022, written);
  EXPECT_EQ(outcome.status, 201) << outcome.reason;
  // The final name is taken, so " (1)" goes before the extension.
  EXPECT_EQ(written, folder_ / "Vault (1).tkvault");
  // The header, given only at finish, lands in front of the pieces, in the room reserved at begin.
  EXPECT_EQ(read(written),
            kHeader + std::string(1000, 'a') + std::string(1001, 'b') + std::string(1002, 'c'));
  EXPECT_EQ(read(folder_ / "Vault.tkvault"), "an older backup");
  EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"Vault (1).tkvault", "Vault.tkvault"}));
  // a finished backup is the user's file: dropping it removes nothing
  backup.reset();
  EXPECT_TRUE(fs::exists(written));
}

TEST_F(BackupPiecesTest, ARefusalEndsTheBackupAndRemovesItsTemporaryFile) {
  struct Case {
    const char* what;
    std::function<BackupOutcome(BackupFile&)> step;
    int status;
    const char* reason;
  };
  // finish always needs an out-path, even in cases where it must refuse.
  fs::path unused;
  const std::vector<Case> cases = {
      {"a piece out of order", [](BackupFile& b) { return b.append(1, "late"); }, 409,
       "piece 1 came where piece 0 was due"},
      {"a piece sent twice",
       [](BackupFile& b) {
         (void)b.append(0, "first");
         // After piece 0 is taken, index 1 is due, so the repeat is refused as out of order.
         return b.append(0, "first");
       },
       409, "piece 0 came where piece 1 was due"},
      {"a header longer than its room",
       [&](BackupFile& b) { return b.finish("x" + kHeader, 022, unused); }, 400,
       "does not fit the room"},
      {"a header without its line feed",
       [&](BackupFile& b) { return b.finish(std::string(kHeader.size(), 'h'), 022, unused); }, 400,
       "does not fit the room"},
      {"a header of two lines",
       [&](BackupFile& b) {
         // 2 + 38 + 1 = 41 bytes ending in a line feed, yet refused because a second line feed
         // stands at offset 1.
         return b.finish("h\n" + std::string(kHeader.size() - 3, 'h') + "\n", 022, unused);
       },
       400, "does not fit the room"},
  };
  for (const auto& test : cases) {
    auto backup = begin(folder_);
    ASSERT_TRUE(backup);
    const auto outcome = test.step(*backup);
    EXPECT_EQ(outcome.status, test.status) << test.what;
    EXPECT_NE(outcome.reason.find(test.reason), std::string::npos)
        << test.what << ": " << outcome.reason;
    EXPECT_TRUE(backup->ended()) << test.what;
    // Empty means the refusal removed the temporary file and no final name was ever given.
    EXPECT_TRUE(names(folder_).empty()) << test.what;
    // an ended backup takes nothing more
    EXPECT_EQ(backup->append(0, "more").status, 410) << test.what;
    EXPECT_EQ(backup->finish(kHeader, 022, unused).status, 410) << test.what;
    EXPECT_TRUE(names(folder_).empty()) << test.what;
  }
}

TEST_F(BackupPiecesTest, TokensAreOneUseAndADroppedBackupLeavesNothing) {
  BackupTokens tokens;
  // The suggested name carries parent-folder steps; finishing this backup below yields
  // folder_/Vault.tkvault all the same.
  const auto first = tokens.begin(folder_, "../../secret/Vault.tkvault", kHeader.size());
  const auto second = tokens.begin(folder_, "Vault.tkvault", kHeader.size());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value(), second.value());
  EXPECT_TRUE(parseBackupAddress("/backup/" + first.value() + "/0").has_value());
  EXPECT_EQ(tokens.find(kToken), nullptr);
  // Each begin already made one temporary file.
  EXPECT_EQ(names(folder_).size(), 2u);

  // the name the page suggests is only ever a name inside the folder
  auto held = tokens.find(first.value());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->append(0, "body").status, 204);
  fs::path written;
  EXPECT_EQ(held->finish(kHeader, 022, written).status, 201);
  // No " (1)" here: the only other entry in the folder is the second backup's hidden temporary
  // file.
  EXPECT_EQ(written, folder_ / "Vault.tkvault");
  tokens.forget(first.value());
  EXPECT_EQ(tokens.find(first.value()), nullptr);

  // a backup being worked on when it is forgotten goes once the work is done
  auto working = tokens.find(second.value());
  tokens.forgetAll();
  EXPECT_EQ(tokens.find(second.value()), nullptr);
  // Still two entries: the held pointer keeps the second backup and its temporary file after its
  // token is gone.
  EXPECT_EQ(names(folder_).size(), 2u);
  working.reset();
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"Vault.tkvault"}));

  // A folder that does not exist makes begin fail instead of creating it.
  const auto nowhere = tokens.begin(root_ / "unplugged", "Vault.tkvault", kHeader.size());
  EXPECT_FALSE(nowhere.ok());
}

TEST_F(BackupPiecesTest, AFullDiskIsReportedAsSuchAndLeavesNoTemporaryFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a full disk needs a tmpfs mount, which needs root";
  }
  const auto small = root_ / "small";
  fs::create_directory(small);
  // A 64 KiB tmpfs: a 16 KiB piece fits, and a 256 KiB piece cannot.
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  mounted_ = small;

  auto backup = begin(small);
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->append(0, std::string(16 * 1024, 'x')).status, 204);
  const auto outcome = backup->append(1, std::string(256 * 1024, 'x'));
  // 507 is the HTTP status for insufficient storage.
  EXPECT_EQ(outcome.status, 507);
  EXPECT_NE(outcome.reason.find("not enough free space"), std::string::npos) << outcome.reason;
  EXPECT_TRUE(names(small).empty());
  // the space it took is free again: a backup that fits is written
  auto again = begin(small);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->append(0, std::string(16 * 1024, 'x')).status, 204);
  fs::path written;
  EXPECT_EQ(again->finish(kHeader, 022, written).status, 201);
  EXPECT_EQ(names(small), (std::vector<std::string>{"Vault.tkvault"}));
}

}  // namespace
}  // namespace tavrin
