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

// itemName and category go in as the archive stores them. expected is the file name that must come
// out.
struct NameCase {
  const char* label;
  std::string itemName;
  const char* category;
  std::string expected;
};

TEST(PlainFileName, ReducesEveryNameToOneComponentInsideTheFolder) {
  // Every case uses id tavrin-x1, so any name that ends up with no usable component becomes
  // item-tavrin-x1.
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
      // a right-to-left override would show "invoice\u202egnp.exe" as "invoiceexe.png"
      {"bidirectional override", "invoice\u202egnp.exe", "File", "invoice_gnp.exe"},
      {"bidirectional isolates and marks", "a\u2067b\u2069c\u200fd\u061ce.txt", "File",
       "a_b_c_d_e.txt"},
      {"C1 controls", "next\u0085line\u009b31m.txt", "File", "next_line_31m.txt"},
      {"line separators", "one\u2028two\u2029.txt", "File", "one_two_.txt"},
      {"letters beside them stay", "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u200d.txt", "File",
       "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u200d.txt"},
      {"a note", "Groceries", "Text", "Groceries.txt"},
      {"a note already .txt", "todo.TXT", "Text", "todo.TXT"},
      {"a credential", "Mail login", "Credential", "Mail login.json"},
      {"a video", "clip.mp4", "Video", "clip.mp4"},
  };
  // The label is streamed on failure to identify the case.
  for (const auto& c : cases) {
    EXPECT_EQ(plainFileName(c.itemName, c.category, "tavrin-x1"), c.expected) << c.label;
  }
}

TEST(PlainFileName, ShortensLongNamesAtACharacterKeepingTheExtension) {
  // 996 x's and .bin are cut to 236 x's and .bin, 240 bytes in all, keeping the extension.
  const std::string ascii = plainFileName(std::string(996, 'x') + ".bin", "File", "id");
  EXPECT_EQ(ascii, std::string(236, 'x') + ".bin");

  // two-byte letters: the cut must not split one
  std::string accented;
  // 300 two-byte letters make 600 bytes.
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
  const std::string cut = plainFileName(accented, "Credential", "id");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_TRUE(cut.ends_with(".json"));
  const std::string stem = cut.substr(0, cut.size() - 5);
  // An even stem length shows that the cut fell between letters.
  EXPECT_EQ(stem.size() % 2, 0u);
  EXPECT_EQ(stem.substr(0, 2), "\xC3\xA9");
  // with the numbered suffix it still fits a file name
  EXPECT_LE(numberedName(cut, 99999).size(), 255u);

  // an "extension" too long to keep, after a short stem: the whole name is cut instead (the cut
  // once looked past the stem's end, which bounds-checked containers stop)
  const std::string tail = plainFileName("a." + std::string(300, 'y'), "File", "id");
  // The extension here would be 301 bytes, so the whole name is cut to 240 bytes: "a." and 238
  // y's.
  EXPECT_EQ(tail, "a." + std::string(238, 'y'));
  std::string wide = "\xC3\xA9.";
  for (int i = 0; i < 150; ++i) wide += "\xC3\xA9";
  const std::string wideCut = plainFileName(wide, "File", "id");
  EXPECT_LE(wideCut.size(), 240u);
  // Only the dot is one byte, so the size minus one must be even.
  EXPECT_EQ((wideCut.size() - 1) % 2, 0u) << "a two-byte character was split";
}

TEST(Printable, ShowsEveryCharacterThatCouldSteerTheTerminalOrHideTextAsAnEscape) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"caf\u00e9 \U0001f600", "caf\u00e9 \U0001f600"},
      {"back\\slash", "back\\\\slash"},
      {"bell\x07 esc\x1b[31m del\x7f", "bell\\x07 esc\\x1b[31m del\\x7f"},
      {"tab\tnew\nline", "tab\\x09new\\x0aline"},
      {"invoice\u202egnp.exe", "invoice\\u202egnp.exe"},
      {"\u2066isolate\u2069 \u200e\u200f\u061c", "\\u2066isolate\\u2069 \\u200e\\u200f\\u061c"},
      {"c1 \u0085 \u009b", "c1 \\u0085 \\u009b"},
      {"sep\u2028\u2029", "sep\\u2028\\u2029"},
      // bytes that are not UTF-8 (a raw C1 byte steers a Latin-1 terminal)
      {"raw \x9b"
       "1m \xff \xc3",
       "raw \\x9b1m \\xff \\xc3"},
  };
  // The case's raw text is printed on failure to show which case it was.
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

TEST(CreateFreshFile, NeverReplacesNorFollowsWhatIsThere) {
  // The folder is named by process id, so concurrent test processes never share it.
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavrin-names-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // a dangling link under the wanted name: following it would write outside the folder
  std::filesystem::create_symlink("/tmp/tavrin-names-target-never-made", folder / "same.bin");
  { std::ofstream(folder / "same (1).bin") << "kept"; }

  // With umask 0, a 0600 result shows the function sets the mode itself; afterwards the umask is
  // set to 022.
  umask(0);
  const auto first = createFreshFile(dir, "same.bin");
  ASSERT_TRUE(first);
  // The link counts as taken without being followed, and the existing file is skipped, so the
  // number 2 is used.
  EXPECT_EQ(first->name, "same (2).bin");
  struct stat info {};
  ASSERT_EQ(fstat(first->fd, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  close(first->fd);
  umask(022);

  // The link's target was never created through it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/tavrin-names-target-never-made"));
  std::ifstream kept(folder / "same (1).bin");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  close(dir);
  std::filesystem::remove_all(folder);
}

// Each test starts with a real folder and a relative directory link named link that points to it.
class OutputFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::filesystem::temp_directory_path() /
               ("tavrin-folder-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_ / "real");
    std::filesystem::create_directory_symlink("real", scratch_ / "link");
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  // The reason a folder is refused, or "" when it opens.
  std::string refusal(const std::filesystem::path& path) {
    std::string why;
    const auto fd = openOutputFolder(path.string(), why);
    if (!fd) return why.empty() ? "refused without a reason" : why;
    close(*fd);
    return "";
  }

  std::filesystem::path scratch_;
};

TEST_F(OutputFolder, IsMadePrivateOrTakenWhenItIsTheUsersOwn) {
  // A folder that does not exist is made, with mode 0700.
  EXPECT_EQ(refusal(scratch_ / "new"), "");
  EXPECT_EQ(std::filesystem::status(scratch_ / "new").permissions(),
            std::filesystem::perms::owner_all);
  EXPECT_EQ(refusal(scratch_ / "real"), "");
  // Dot and dot-dot components are accepted as long as no link lies on the way.
  EXPECT_EQ(refusal(scratch_ / "real" / ".." / "real" / "."), "");
  // a folder that others may read is still the user's own
  std::filesystem::permissions(scratch_ / "real", std::filesystem::perms(0755));
  // Only write access for others causes a refusal; read access does not.
  EXPECT_EQ(refusal(scratch_ / "real"), "");
  // a relative path
  const auto here = std::filesystem::current_path();
  // The working directory is changed so that "relative" resolves inside scratch_, and it is
  // restored before anything is asserted about the result.
  std::filesystem::current_path(scratch_);
  EXPECT_EQ(refusal("relative"), "");
  std::filesystem::current_path(here);
  EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "relative"));
}

TEST_F(OutputFolder, NeverFollowsASymbolicLinkOnTheWay) {
  EXPECT_EQ(refusal(scratch_ / "link"), "it leads through a symbolic link");
  EXPECT_EQ(refusal(scratch_ / "link" / "inner"), "it leads through a symbolic link");
  std::filesystem::create_directory(scratch_ / "real" / "inner");
  EXPECT_EQ(refusal(scratch_ / "link" / "inner"), "it leads through a symbolic link");
  EXPECT_EQ(refusal(scratch_ / "link" / "inner" / "deeper"), "it leads through a symbolic link");
  // a dangling link is not made into a folder wherever it points
  std::filesystem::create_symlink(scratch_ / "nowhere", scratch_ / "dangling");
  EXPECT_EQ(refusal(scratch_ / "dangling"), "it leads through a symbolic link");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "real" / "inner" / "deeper"));
}

TEST_F(OutputFolder, RefusesAFolderOthersMayWriteInOrThatIsAnotherUsers) {
  // Write access for everyone is refused both without and with the sticky bit.
  std::filesystem::permissions(scratch_ / "real", std::filesystem::perms(0777));
  EXPECT_EQ(refusal(scratch_ / "real"), "others may write in it");
  std::filesystem::permissions(scratch_ / "real", std::filesystem::perms(01777));
  EXPECT_EQ(refusal(scratch_ / "real"), "others may write in it");

  std::filesystem::path theirs = "/";
  // When not running as root, "/" already belongs to a user other than the caller. As root, a
  // folder is given to another uid instead.
  if (geteuid() == 0) {
    // as root the test can make a folder of another user's
    theirs = scratch_ / "theirs";
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    std::filesystem::permissions(theirs, std::filesystem::perms(0700));
  }
  EXPECT_EQ(refusal(theirs), "it belongs to another user");
  // A missing parent is not created, and the reason given is the system's error text.
  EXPECT_EQ(refusal(scratch_ / "missing" / "out"), "No such file or directory");
}

}  // namespace
}  // namespace tavrin::archive
