// The remembered window: what the settings file may hold, what counts as damaged or absurd (and so
// gives the first start's size), fitting a remembered size to a smaller screen, and a save that
// never leaves a torn file.
#include "lib/host/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The smallest and largest sides must survive a round trip, so both bounds are accepted, not
// excluded.
TEST(WindowState, WhatIsWrittenReadsBackTheSame) {
  const WindowState states[] = {
      {800, 600, false},
      {1280, 860, true},
      {kSmallestWindowSide, kSmallestWindowSide, false},
      {kLargestWindowSide, kLargestWindowSide, true},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(formatWindowState(state));
    EXPECT_EQ(parseWindowState(formatWindowState(state)), state);
  }
  // The exact text of a save: one [window] section with three key=value lines, each ending in a
  // newline.
  EXPECT_EQ(formatWindowState({1000, 700, true}),
            "[window]\nwidth=1000\nheight=700\nmaximized=true\n");
}

// Only keys under [window] count, so width=5 in [other] is ignored. Spaces around keys and values,
// CRLF endings, '#' and ';' comment lines, unknown keys and a last line without a newline are all
// accepted.
TEST(WindowState, AFileEditedByHandIsReadWithItsCommentsBlanksAndLineEnds) {
  const auto state = parseWindowState(
      "# the window as it was closed\r\n"
      "[other]\nwidth=5\n"
      "\n[window]\r\n"
      "  width = 1024 \r\n"
      "height=768\n"
      "; a later version's key\n"
      "position=10,20\n"
      "maximized=false");
  EXPECT_EQ(state, (WindowState{1024, 768, false}));
  // maximised is optional and defaults to a normal window
  EXPECT_EQ(parseWindowState("[window]\nwidth=900\nheight=650\n"), (WindowState{900, 650, false}));
}

// Any single fault makes the whole text give nullopt; no partial state is kept. width and height
// are both required, and maximized may be only true or false.
TEST(WindowState, ADamagedOrAbsurdFileGivesNoState) {
  // The width and height are valid here; only the 5000-character comment line makes the text
  // unacceptable.
  const std::string tooLong = "[window]\nwidth=900\nheight=650\n" + std::string(5000, '#') + "\n";
  const char binary[] =
      "\x7f"
      "ELF\x02\x01\x01\0\0\0";
  // 100 by 80 is refused as below kSmallestWindowSide, and 100000 as above kLargestWindowSide. A
  // value too big for an int is refused rather than wrapped.
  const std::string cases[] = {
      "",
      "[window]\n",
      "[window]\nwidth=900\n",
      "[window]\nheight=650\n",
      "width=900\nheight=650\n",                          // outside any section
      "[settings]\nwidth=900\nheight=650\n",              // another section
      "[window\nwidth=900\nheight=650\n",                 // a broken heading
      "[window]\nwidth 900\nheight=650\n",                // no "="
      "[window]\nwidth=900px\nheight=650\n",              // not a number
      "[window]\nwidth=\nheight=650\n",                   // empty
      "[window]\nwidth=9e2\nheight=650\n",                // not a whole number
      "[window]\nwidth=0\nheight=0\n",                    // no window at all
      "[window]\nwidth=-800\nheight=600\n",               // negative
      "[window]\nwidth=100\nheight=80\n",                 // a speck
      "[window]\nwidth=100000\nheight=600\n",             // larger than any screen
      "[window]\nwidth=99999999999999999\nheight=600\n",  // beyond an int
      "[window]\nwidth=900\nheight=650\nmaximized=yes\n",
      tooLong,
      std::string(binary, sizeof binary - 1),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(parseWindowState(text), std::nullopt);
  }
}

// fitWithin clamps each side on its own and keeps the maximised flag. For example, 2400x1400 in a
// 1366x740 area becomes 1366x740, while 1000x1400 in 1920x1050 keeps its width and only the height
// drops to 1050. A 0x0 area means none is known, so the size is left unchanged.
TEST(WindowState, ASizeLargerThanTheScreenShrinksToItsWorkArea) {
  struct Case {
    WindowState remembered;
    int areaWidth, areaHeight;
    WindowState expected;
  };
  const Case cases[] = {
      {{1000, 700, false}, 1280, 1024, {1000, 700, false}},
      {{2400, 1400, false}, 1366, 740, {1366, 740, false}},
      {{1000, 1400, true}, 1920, 1050, {1000, 1050, true}},
      {{2400, 1400, false}, 0, 0, {2400, 1400, false}},  // no work area known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitWithin(c.remembered, c.areaWidth, c.areaHeight), c.expected);
  }
}

// The tracker is given resize and state events with times in ms. A size that arrives within a few
// ms of a change to maximised is taken as the screen's, whichever of the two comes first, so the
// size from before it is kept. After a change with both flags false, as in tiling, the following
// size is not kept either.
TEST(WindowStateTracker, KeepsTheLastSizeTheUserChoseNotTheOneTheScreenGave) {
  struct Case {
    const char* name;
    void (*events)(WindowStateTracker&);
    WindowState expected;
  };
  // times in ms; the maximised size and state come a few ms apart, a user acts far slower
  const Case cases[] = {
      {"resized by the user",
       [](WindowStateTracker& w) {
         w.resized(1000, 700, 1000);
         w.settled();
       },
       {1000, 700, false}},
      {"closed in the middle of a resize, before it settled",
       [](WindowStateTracker& w) {
         w.resized(1000, 700, 1000);
         w.resized(1010, 705, 1020);
         w.settled();
       },
       {1010, 705, false}},
      {"maximised, the state reported before the size",
       [](WindowStateTracker& w) {
         w.resized(1000, 700, 1000);
         w.settled();
         w.stateChanged(true, false, 3000);
         w.resized(1280, 1000, 3005);
         w.settled();
       },
       {1000, 700, true}},
      {"maximised, the size reported before the state",
       [](WindowStateTracker& w) {
         w.resized(1000, 700, 1000);
         w.settled();
         w.resized(1280, 1000, 3000);
         w.stateChanged(true, false, 3010);
         w.settled();
       },
       {1000, 700, true}},
      {"resized and maximised before the size settled, the state first",
       [](WindowStateTracker& w) {
         // The 1050x720 resize counts even though it never settled; only the 1280x1000 that came 5
         // ms after the state change is dropped.
         w.resized(1050, 720, 1000);
         w.stateChanged(true, false, 1150);
         w.resized(1280, 1000, 1155);
         w.settled();
       },
       {1050, 720, true}},
      {"resized and maximised before the size settled, the size first",
       [](WindowStateTracker& w) {
         w.resized(1050, 720, 1000);
         w.resized(1280, 1000, 1150);
         w.stateChanged(true, false, 1160);
         w.settled();
       },
       {1050, 720, true}},
      {"maximised, back, then resized",
       [](WindowStateTracker& w) {
         w.stateChanged(true, false, 1000);
         w.resized(1280, 1000, 1005);
         w.settled();
         w.stateChanged(false, true, 3000);
         // A resize 1000 ms after leaving maximised is far from any state change, so it counts as
         // the user's size.
         w.resized(900, 650, 4000);
         w.settled();
       },
       {900, 650, false}},
      {"opened maximised, the size first, then back to the size it opened at",
       [](WindowStateTracker& w) {
         w.resized(1280, 1000, 1000);
         w.stateChanged(true, false, 1004);
         w.resized(800, 600, 3000);
         w.stateChanged(false, true, 3003);
         w.settled();
       },
       {800, 600, false}},
      {"tiled to half the screen: not maximised, yet not the user's size",
       [](WindowStateTracker& w) {
         w.stateChanged(false, false, 1000);
         w.resized(640, 1000, 1005);
         w.settled();
       },
       {800, 600, false}},
      {"opened and closed untouched",
       [](WindowStateTracker& w) { w.settled(); },
       {800, 600, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the first start's 800x600, not maximised. That is also what the
    // untouched and tiled cases give back.
    WindowStateTracker tracker({800, 600, false});
    c.events(tracker);
    EXPECT_EQ(tracker.state(), c.expected);
  }
}

// The file path is three levels below a fresh temp root, and none of those folders exist, so
// saveWindowState has to create them.
class WindowStateFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ / "config" / "com.tavrinkelmire.Vault" / std::string(kWindowStateFileName);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string contents(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // Names in the settings file's folder, used to show that a save leaves only the final file
  // there.
  std::vector<std::string> namesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
  fs::path file_;
};

TEST_F(WindowStateFile, ASavedStateIsReadAtTheNextStartFromAPrivateFolder) {
  // No file yet is not an error, only no remembered state.
  EXPECT_EQ(readWindowState(file_), std::nullopt) << "the first start has no file";
  ASSERT_TRUE(saveWindowState(file_, {1000, 700, false}).ok());
  EXPECT_EQ(readWindowState(file_), (WindowState{1000, 700, false}));
  ASSERT_TRUE(saveWindowState(file_, {1100, 720, true}).ok());
  EXPECT_EQ(readWindowState(file_), (WindowState{1100, 720, true}));
  EXPECT_EQ(contents(file_), formatWindowState({1100, 720, true}));

  struct stat info {};
  ASSERT_EQ(stat(file_.parent_path().c_str(), &info), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so the folder must be exactly
  // 0700, with no extra bits.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // the rename leaves no temporary file behind
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{std::string(kWindowStateFileName)});
}

TEST_F(WindowStateFile, ADamagedFileIsNoStateAndTheNextSaveReplacesIt) {
  fs::create_directories(file_.parent_path());
  // A file whose text stops after "width=80" has no height, so it reads as no state.
  std::ofstream(file_) << "[window]\nwidth=80";  // cut off mid-write by an older program
  EXPECT_EQ(readWindowState(file_), std::nullopt);
  ASSERT_TRUE(saveWindowState(file_, {900, 650, false}).ok());
  EXPECT_EQ(readWindowState(file_), (WindowState{900, 650, false}));
}

TEST_F(WindowStateFile, ASaveThatCannotBeMadeSaysWhyAndLeavesNothingBehind) {
  // A regular file is put where the settings folder belongs, so the save cannot create that
  // folder.
  fs::create_directories(file_.parent_path().parent_path());
  std::ofstream(file_.parent_path()) << "a file where the folder belongs";
  const auto saved = saveWindowState(file_, {900, 650, false});
  ASSERT_FALSE(saved.ok());
  // The error text must name the folder that could not be made, not only the file.
  EXPECT_NE(saved.error().message.find(file_.parent_path().string()), std::string::npos)
      << saved.error().message;
  // The file standing in the folder's place is left exactly as it was.
  EXPECT_EQ(contents(file_.parent_path()), "a file where the folder belongs");
  EXPECT_EQ(readWindowState(file_), std::nullopt);
}

// A directory at the file's path is treated like a missing file and gives no state, not an error.
TEST_F(WindowStateFile, AFolderInPlaceOfTheFileIsNoState) {
  fs::create_directories(file_);
  EXPECT_EQ(readWindowState(file_), std::nullopt);
}

}  // namespace
}  // namespace tavrin
