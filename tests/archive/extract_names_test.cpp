// Names from an archive become file names inside the output folder and nowhere else.
#include "archive/extract_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin::archive {
namespace {

struct NameCase {
  const char* label;
  std::string itemName;
  const char* category;
  std::string expected;
};

TEST(PlainFileName, ReducesEveryNameToOneComponentInsideTheFolder) {
  const NameCase cases[] = {
      {"a plain file", "photo.png", "Image", "photo.png"},
      {"parent steps", "../../escape.txt", "File", "escape.txt"},
      {"absolute path", "/etc/passwd", "File", "passwd"},
      {"both separators", "dir\\sub/inner.bin", "File", "inner.bin"},
      {"dot dot alone", "..", "File", "item-tavrin-x1"},
      {"dot alone", ".", "File", "item-tavrin-x1"},
      {"empty", "", "File", "item-tavrin-x1"},
      {"trailing separator", "folder/", "File", "item-tavrin-x1"},
      {"hidden file", ".bashrc", "File", "bashrc"},
      {"control characters", "a\tb\nc\x1b[0m\x7f.txt", "File", "a_b_c_[0m_.txt"},
      {"a note", "Groceries", "Text", "Groceries.txt"},
      {"a note already .txt", "todo.TXT", "Text", "todo.TXT"},
      {"a credential", "Mail login", "Credential", "Mail login.json"},
      {"a video", "clip.mp4", "Video", "clip.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainFileName(c.itemName, c.category, "tavrin-x1"), c.expected) << c.label;
  }
}

TEST(PlainFileName, ShortensLongNamesAtACharacterKeepingTheExtension) {
  const std::string ascii = plainFileName(std::string(996, 'x') + ".bin", "File", "id");
  EXPECT_EQ(ascii, std::string(236, 'x') + ".bin");

  // two-byte letters: the cut must not split one
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
  const std::string cut = plainFileName(accented, "Credential", "id");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_TRUE(cut.ends_with(".json"));
  const std::string stem = cut.substr(0, cut.size() - 5);
  EXPECT_EQ(stem.size() % 2, 0u);
  EXPECT_EQ(stem.substr(0, 2), "\xC3\xA9");
  // with the numbered suffix it still fits a file name
  EXPECT_LE(numberedName(cut, 99999).size(), 255u);

  // an "extension" too long to keep, after a short stem: the whole name is cut instead (the cut
  // once looked past the stem's end, which bounds-checked containers stop)
  const std::string tail = plainFileName("a." + std::string(300, 'y'), "File", "id");
  EXPECT_EQ(tail, "a." + std::string(238, 'y'));
  std::string wide = "\xC3\xA9.";
  for (int i = 0; i < 150; ++i) wide += "\xC3\xA9";
  const std::string wideCut = plainFileName(wide, "File", "id");
  EXPECT_LE(wideCut.size(), 240u);
  EXPECT_EQ((wideCut.size() - 1) % 2, 0u) << "a two-byte character was split";
}

TEST(CreateFreshFile, NeverReplacesNorFollowsWhatIsThere) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavrin-names-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // a dangling link under the wanted name: following it would write outside the folder
  std::filesystem::create_symlink("/tmp/tavrin-names-target-never-made", folder / "same.bin");
  { std::ofstream(folder / "same (1).bin") << "kept"; }

  umask(0);
  const auto first = createFreshFile(dir, "same.bin");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "same (2).bin");
  struct stat info {};
  ASSERT_EQ(fstat(first->fd, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  close(first->fd);
  umask(022);

  EXPECT_FALSE(std::filesystem::exists("/tmp/tavrin-names-target-never-made"));
  std::ifstream kept(folder / "same (1).bin");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  close(dir);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::archive
