// A Download folder whose name is not UTF-8 is still written to: the engine, which takes only
// UTF-8 paths, gets one through a link of the program's own to that folder.
#include "lib/host/download_folder_link.h"
#include "lib/host/utf8_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh folder under the system temp folder, with links_ as the
// folder for engineWritablePath's links, which does not exist yet when a test starts.
class DownloadFolderLink : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-link-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern holds the created folder's name afterwards;
    // if it fails, the test stops before root_ is set.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    links_ = root_ / "runtime" / "links";
  }
  // Removes the root along with every folder, file and link a test made beneath it.
  void TearDown() override { fs::remove_all(root_); }

  // Creates the named folder under the root, parents included, and returns its path; the name may
  // hold bytes that are not UTF-8.
  fs::path folder(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  // Reads the whole file into a string; a missing file reads as an empty string.
  static std::string read(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path links_;
};

// A UTF-8 folder name needs no link, so the path comes back unchanged and the links folder is
// never created.
TEST_F(DownloadFolderLink, AUtf8PathIsTheEnginesOwnAndNoLinkIsMade) {
  const auto file = folder("Téléchargements") / "Personal.tkvault";
  const auto path = engineWritablePath(file, links_);
  ASSERT_TRUE(path.ok()) << path.error().message;
  EXPECT_EQ(path.value(), file);
  EXPECT_FALSE(fs::exists(links_));
}

// "T\xE9l\xE9chargements" and "Downloads \xFF" are not UTF-8, so each can only be reached through
// a link inside links_.
TEST_F(DownloadFolderLink, AFolderNamedInOtherBytesIsReachedThroughALinkOfItsOwn) {
  const auto latin1 = folder(
      "T\xE9l\xE9"
      "chargements");
  const auto other = folder("Downloads \xFF");
  const auto path = engineWritablePath(latin1 / "Personal.tkvault", links_);
  ASSERT_TRUE(path.ok()) << path.error().message;
  EXPECT_TRUE(isUtf8(path.value().native())) << path.value();
  EXPECT_EQ(path.value().filename(), "Personal.tkvault");
  // Two parent_path steps lead to links_: the file's folder is the link, and the link sits
  // directly in links_.
  EXPECT_EQ(path.value().parent_path().parent_path(), links_);
  // A write through the link has to land in the real folder, under the name the user sees.
  std::ofstream(path.value()) << "sealed";
  EXPECT_EQ(read(latin1 / "Personal.tkvault"), "sealed") << "written where the user looks";

  // the same folder keeps its link; another folder has its own, so neither moves the other
  EXPECT_EQ(engineWritablePath(latin1 / "Other.csv", links_).value().parent_path(),
            path.value().parent_path());
  const auto elsewhere = engineWritablePath(other / "Personal.tkvault", links_);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_NE(elsewhere.value().parent_path(), path.value().parent_path());
  // read_symlink gives each folder back exactly, so each link points at its own folder and at no
  // other.
  EXPECT_EQ(fs::read_symlink(path.value().parent_path()), latin1);
  EXPECT_EQ(fs::read_symlink(elsewhere.value().parent_path()), other);
  // The links folder must be open to its owner only, 0700.
  EXPECT_EQ(fs::status(links_).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Whatever already stands at the link's name is replaced by a correct link on the next call: a
// link to another place, a dangling link or a plain file.
TEST_F(DownloadFolderLink, WhateverStandsAtTheLinksNameIsSetRight) {
  const auto latin1 = folder("caf\xE9");
  // first is the link made for latin1; each case removes it and puts something else at that name
  // before asking again.
  const auto first = engineWritablePath(latin1 / "a.txt", links_).value().parent_path();
  struct Case {
    std::string what;
    void (*put)(const fs::path& at);
  };
  const Case cases[] = {
      {"a link to another folder", [](const fs::path& at) { fs::create_symlink("/", at); }},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink("/nowhere", at); }},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }},
  };
  for (const auto& c : cases) {
    fs::remove(first);
    c.put(first);
    const auto path = engineWritablePath(latin1 / "a.txt", links_);
    ASSERT_TRUE(path.ok()) << c.what;
    EXPECT_EQ(fs::read_symlink(path.value().parent_path()), latin1) << c.what;
  }
}

// When the links folder's own name is not UTF-8, no link under it can give a UTF-8 path, so the
// call must return an error that says "not UTF-8" rather than a path.
TEST_F(DownloadFolderLink, NoUtf8WayInIsAnErrorNotAPathTheEngineCannotTake) {
  const auto latin1 = folder("caf\xE9");
  const auto path = engineWritablePath(latin1 / "a.txt", root_ / "links \xE9");
  ASSERT_FALSE(path.ok());
  EXPECT_NE(path.error().message.find("not UTF-8"), std::string::npos) << path.error().message;
}

}  // namespace
}  // namespace tavrin
