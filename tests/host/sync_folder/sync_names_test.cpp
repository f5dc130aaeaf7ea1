// The page names a sync folder's files by their place in the folder; nothing it can write in an
// address may name a path outside it, and only the folder's own kinds of file may be written.
#include "lib/host/host_messages.h"
#include "lib/host/sync_files.h"
#include "lib/host/sync_reports.h"
#include "lib/host/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// A folder id as the address carries it: thirty-two lower-case hexadecimal characters.
const std::string kFolder = "0123456789abcdef0123456789abcdef";
// A machine name of the same shape; the same length in upper case is refused in both names and
// addresses.
const std::string kMachine = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// Sixty-four lower-case hexadecimal characters, the only digest form an object file name accepts.
const std::string kDigest(64, 'e');

TEST(SyncNames, OnlyLogsAndObjectsOfAMachineMayBeWritten) {
  const struct {
    std::string name;
    bool writable;
  } cases[] = {
      {kMachine + "/0000000001.tklog", true},
      {kMachine + "/9999999999.tklog", true},
      {kMachine + "/" + kDigest + ".tkobj", true},
      {kMachine + "/000000001.tklog", false},    // nine digits
      {kMachine + "/00000000001.tklog", false},  // eleven
      {kMachine + "/000000000a.tklog", false},
      {kMachine + "/" + std::string(64, 'E') + ".tkobj", false},  // upper case
      {kMachine + "/" + std::string(63, 'e') + ".tkobj", false},
      {kMachine + "/0000000001.tkobj", false},
      {kMachine + "/0000000001.tklog.tmp", false},
      {kMachine + "/.0000000001.tklog", false},
      {kMachine + "/sub/0000000001.tklog", false},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/0000000001.tklog", false},
      {"../" + kMachine + "/0000000001.tklog", false},
      {"0000000001.tklog", false},
      {kMachine + "/", false},
      {"", false},
  };
  // Only two shapes are writable: machine, slash, exactly ten decimal digits, ".tklog"; or
  // machine, slash, a 64-character lower-case digest, ".tkobj". Any prefix, suffix, extra
  // directory, wrong length or swapped extension fails.
  for (const auto& c : cases) EXPECT_EQ(isWritableSyncName(c.name), c.writable) << c.name;
}

// An address is "/sync/", a folder id, then an optional slash and query, or one machine directory
// and a single file; the file comes back percent-decoded with its query dropped.
TEST(SyncNames, AnAddressNamesTheFolderOrOneFileOfAMachineAndNothingElse) {
  const std::string base = "/sync/" + kFolder;
  const struct {
    std::string path;
    bool valid;
    std::string file;
  } cases[] = {
      {base, true, ""},
      {base + "/", true, ""},
      {base + "/?fresh=1", true, ""},
      {base + "/" + kMachine + "/0000000001.tklog", true, kMachine + "/0000000001.tklog"},
      {base + "/" + kMachine + "/x.sync-conflict-1.tklog?v=2", true,
       kMachine + "/x.sync-conflict-1.tklog"},
      {base + "/" + kMachine + "/caf%C3%A9", true, kMachine + "/caf\xC3\xA9"},
      {"/sync/" + std::string(31, 'a'), false, ""},
      {"/sync/" + std::string(32, 'A') + "/", false, ""},
      {"/sync/../" + kFolder + "/", false, ""},
      {base + "/" + kMachine, false, ""},  // a machine's folder is not a file
      {base + "/" + kMachine + "/", false, ""},
      {base + "/" + kMachine + "/..", false, ""},
      {base + "/" + kMachine + "/%2E%2E", false, ""},
      {base + "/" + kMachine + "/..%2F..%2Fetc%2Fpasswd", false, ""},
      {base + "/" + kMachine + "/a%2Fb", false, ""},
      {base + "/" + kMachine + "/a%00b", false, ""},
      {base + "/" + kMachine + "/.hidden", false, ""},
      {base + "/" + kMachine + "/%2Ehidden", false, ""},
      {base + "/" + kMachine + "/a/b", false, ""},
      {base + "/..//" + kMachine + "/0000000001.tklog", false, ""},
      {base + "/notamachine/0000000001.tklog", false, ""},
      {"/assets/" + kFolder + "/", false, ""},
  };
  for (const auto& c : cases) {
    const auto address = parseSyncAddress(c.path);
    // ASSERT ends the test on the first wrong acceptance or refusal, so the fields below are read
    // only for an address whose validity is as expected.
    ASSERT_EQ(address.has_value(), c.valid) << c.path;
    if (!address) continue;
    // An accepted address always carries the folder id; a folder-only address has an empty `file`.
    EXPECT_EQ(address->folder, kFolder) << c.path;
    EXPECT_EQ(address->file, c.file) << c.path;
  }
}

TEST(SyncNames, TheSyncWordsAreFourAndTheirRequestIdsComeBackAsTheyCame) {
  EXPECT_EQ(parseSyncWord("sync-choose"), SyncWord::kChoose);
  EXPECT_EQ(parseSyncWord("sync-forget"), SyncWord::kForget);
  EXPECT_EQ(parseSyncWord("sync-follow"), SyncWord::kFollow);
  EXPECT_EQ(parseSyncWord("sync-unfollow"), SyncWord::kUnfollow);
  // The four words match exactly and with their case; near misses, the upper-case form and the
  // empty string give no word.
  for (const char* other : {"copy", "copied", "sync", "sync-write", "SYNC-CHOOSE", ""}) {
    EXPECT_FALSE(parseSyncWord(other).has_value()) << other;
  }
  for (const char* good : {"a", "pick-1", "Request_2", "0123456789abcdef"}) {
    EXPECT_TRUE(isSyncRequestId(good)) << good;
  }
  // Refused: the empty id, 65 characters, a space, a double quote and a non-ASCII character. The
  // accepted ids above use only letters, digits, '-' and '_', with at most 16 characters.
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a b"),
                                 std::string("a\"b"), std::string("\xC3\xA9")}) {
    EXPECT_FALSE(isSyncRequestId(bad)) << bad;
  }
}

TEST(SyncNames, AnAnswerIsWellFormedTextWhateverBytesTheFolderNameHolds) {
  // The answer's fields are written in a fixed order, with quotes and the newline escaped; each
  // invalid byte becomes the same three-byte sequence, so the text stays valid UTF-8.
  SyncAnswer answer{"pick-1", "chosen", kFolder, "/home/user/Sync \"\xFF\xFE\" \n", "", "desk\xFF"};
  const auto json = syncAnswerJson(answer);
  EXPECT_TRUE(isUtf8(json));
  EXPECT_EQ(json, "{\"request\":\"pick-1\",\"state\":\"chosen\",\"folder\":\"" + kFolder +
                      "\",\"name\":\"/home/user/Sync \\\"\xEF\xBF\xBD\xEF\xBF\xBD\\\" \\n\","
                      "\"reason\":\"\",\"machine\":\"desk\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tavrin
