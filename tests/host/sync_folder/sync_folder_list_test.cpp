// The chosen folders are kept by id from one run to the next; a path of any bytes survives the
// file, and a damaged file is no list rather than a list that sends an id somewhere else.
#include "lib/host/sync_folder_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The first line of every list file; the damaged cases show that a different number after the name
// is refused, and this line alone parses as an empty list.
const std::string kHeader = "tavrin-kelmire-sync-folders 1\n";
// Thirty-two lower-case hexadecimal characters, the same length `add` is checked to hand out; the
// same length of upper-case 'A's is refused by `parse`.
const std::string kId = "0123456789abcdef0123456789abcdef";

TEST(SyncFolderList, AnIdNamesOneFolderAndTheSameFolderKeepsItsId) {
  SyncFolderList list;
  const auto first = list.add("/home/user/Sync");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 32u);
  // Adding a path that is already listed returns its existing id, so one folder never gets two
  // ids.
  EXPECT_EQ(list.add("/home/user/Sync"), first);
  const auto second = list.add("/media/stick/vault");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);
  EXPECT_EQ(list.find(*first), fs::path("/home/user/Sync"));
  // An id that was never added, and the empty string, find no folder at all, never some other
  // entry.
  EXPECT_FALSE(list.find(kId).has_value());
  EXPECT_FALSE(list.find("").has_value());

  // `forget` reports whether it removed anything: true the first time, false on the repeat, and
  // the other folder stays reachable afterwards.
  EXPECT_TRUE(list.forget(*first));
  EXPECT_FALSE(list.forget(*first));
  EXPECT_FALSE(list.find(*first).has_value());
  EXPECT_EQ(list.find(*second), fs::path("/media/stick/vault"));
}

TEST(SyncFolderList, AnyPathSurvivesTheFile) {
  SyncFolderList list;
  const std::string paths[] = {"/home/user/Dossier partagé", "/tmp/100%\n2\tthree",
                               "/mnt/\xFF\xFE not utf-8", "/"};
  for (const auto& path : paths) ASSERT_TRUE(list.add(path).has_value());
  const auto text = list.format();
  EXPECT_EQ(text.find('\t'), std::string::npos);
  // Four paths plus the header make five newlines, so the newline and tab inside
  // "/tmp/100%\n2\tthree" must be written encoded rather than raw.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  const auto parsed = SyncFolderList::parse(text);
  ASSERT_TRUE(parsed.has_value());
  // Equality after parsing compares ids as well as paths, so the round trip keeps each id bound to
  // its own folder.
  EXPECT_EQ(*parsed, list);
}

TEST(SyncFolderList, ADamagedFileIsNoList) {
  const std::string damaged[] = {
      "",
      "tavrin-kelmire-sync-folders 2\n",
      kHeader + kId + " /home/a",  // cut short
      kHeader + kId + "/home/a\n",
      kHeader + kId + " home/a\n",  // not absolute
      kHeader + kId + " /home/a b\n",
      kHeader + kId + " /home/%4\n",
      kHeader + kId + " /home/%zz\n",
      kHeader + kId + " /home/%00\n",
      kHeader + std::string(32, 'A') + " /home/a\n",
      kHeader + kId + " /home/a\n" + kId + " /home/b\n",  // one id, two folders
      kHeader + std::string(2 * 1024 * 1024, '#') + "\n",
  };
  // Each of these must fail as a whole: a missing final newline, no space after the id, a relative
  // path, a raw space, a short, non-hexadecimal or zero percent escape, an upper-case id, a
  // repeated id, and a 2 MiB line.
  for (const auto& text : damaged) {
    EXPECT_FALSE(SyncFolderList::parse(text).has_value()) << text.substr(0, 80);
  }
  EXPECT_TRUE(SyncFolderList::parse(kHeader).has_value());
  // `%20` decodes to a space in the path that is found, the encoded form of the raw space refused
  // above.
  EXPECT_EQ(SyncFolderList::parse(kHeader + kId + " /home/a%20b\n")->find(kId),
            fs::path("/home/a b"));
}

TEST(SyncFolderList, IsKeptThroughAFileAndADamagedOneReadsAsEmpty) {
  std::string pattern = (fs::temp_directory_path() / "tavrin-sync-list-XXXXXX").string();
  // `mkdtemp` rewrites the XXXXXX in place and creates the directory, so `pattern` holds that
  // directory's path afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const auto file = root / "profile" / "sync-folders";

  // Neither the file nor its `profile` directory exists yet; reading that gives an empty list, and
  // the save below must create the missing directory itself.
  EXPECT_EQ(readSyncFolderList(file), SyncFolderList{});
  SyncFolderList list;
  const auto id = list.add("/home/user/Sync");
  ASSERT_TRUE(saveSyncFolderList(file, list).ok());
  EXPECT_EQ(readSyncFolderList(file), list);
  EXPECT_EQ(readSyncFolderList(file).find(*id), fs::path("/home/user/Sync"));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";

  // A file whose header is right but whose next line is not reads as an empty list.
  std::ofstream(file) << kHeader << "garbage\n";
  EXPECT_EQ(readSyncFolderList(file), SyncFolderList{});
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavrin
