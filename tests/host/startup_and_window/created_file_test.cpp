// A download's file is made by the host, new, and a failed download removes only that file:
// never one that stood there before, nor one another program put there after it was made.
#include "lib/host/created_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class CreatedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-created-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0700);
    fs::remove_all(folder_);
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  CreatedFile made(const std::string& name) {
    auto file = CreatedFile::create(folder_ / name);
    EXPECT_TRUE(file.ok() && file.value().has_value()) << name;
    return std::move(*file.value());
  }

  fs::path folder_;
};

TEST_F(CreatedFileTest, IsMadeNewAndEmptyAndNeverOverAnythingThatIsThere) {
  auto file = made("report.txt");
  EXPECT_EQ(file.path(), folder_ / "report.txt");
  EXPECT_TRUE(fs::is_regular_file(file.path()));
  EXPECT_EQ(fs::file_size(file.path()), 0u);

  write(folder_ / "taken.txt", "the user's");
  fs::create_directory(folder_ / "folder");
  fs::create_symlink(folder_ / "taken.txt", folder_ / "link");
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  for (const char* name : {"report.txt", "taken.txt", "folder", "link", "dangling"}) {
    const auto again = CreatedFile::create(folder_ / name);
    ASSERT_TRUE(again.ok()) << name;
    EXPECT_FALSE(again.value().has_value()) << name;
  }
  EXPECT_EQ(read(folder_ / "taken.txt"), "the user's");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "nowhere"))) << "made through a link";
}

TEST_F(CreatedFileTest, CannotBeMadeWhereTheFolderRefusesWithTheSystemsWords) {
  const auto missing = CreatedFile::create(folder_ / "not-there" / "report.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);
}

TEST_F(CreatedFileTest, ARemovalTakesOnlyTheFileItMadeWhateverWasWrittenIntoIt) {
  struct Case {
    std::string what;
    // what happens at the name between the making and the removal
    void (*meanwhile)(const fs::path& path);
    bool removed;
    std::string leftThere;  // the contents of what stays, when something does
  };
  const Case cases[] = {
      {"the engine wrote part of the file", [](const fs::path& p) { write(p, "part of it"); }, true,
       ""},
      {"another program put a file there after it went",
       [](const fs::path& p) {
         fs::remove(p);
         write(p, "another program's");
       },
       false, "another program's"},
      {"another program moved its file over it",
       [](const fs::path& p) {
         write(p.string() + ".other", "moved in");
         fs::rename(p.string() + ".other", p);
       },
       false, "moved in"},
      {"a link to the file stands there now",
       [](const fs::path& p) {
         const auto kept = p.string() + ".kept";
         fs::rename(p, kept);
         fs::create_symlink(kept, p);
       },
       false, ""},
      {"nothing is there any more", [](const fs::path& p) { fs::remove(p); }, false, ""},
  };
  for (const auto& c : cases) {
    const auto name = "export " + std::to_string(&c - cases) + ".bin";
    const auto file = made(name);
    c.meanwhile(file.path());
    EXPECT_EQ(file.removeIfStillThere(), c.removed) << c.what;
    if (c.removed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file.path()))) << c.what;
    } else if (!c.leftThere.empty()) {
      EXPECT_EQ(read(file.path()), c.leftThere) << c.what;
    }
  }
  // the link's target, the file once made, is not touched through it either
  EXPECT_TRUE(fs::exists(folder_ / "export 3.bin.kept"));
}

TEST_F(CreatedFileTest, AFileRemovedAndMadeAgainAtTheNameIsNotTakenForIt) {
  // while the first file is held, a new file at the name cannot be given its identity
  const auto file = made("export.bin");
  for (int i = 0; i < 50; ++i) {
    fs::remove(file.path());
    write(file.path(), "another program's");
    EXPECT_FALSE(file.isStillThere());
  }
  EXPECT_FALSE(file.removeIfStillThere());
  EXPECT_EQ(read(file.path()), "another program's");
}

}  // namespace
}  // namespace tavrin
