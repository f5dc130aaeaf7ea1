// tavrin-kelmire-archive run as a user runs it, on archives that the page's export code made
// (fixtures written by make_archives.mjs): what it prints, what it writes, its exit status.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tavrin::archive {
namespace {

// Root of the fixture tree. Every archive, passcode file and expected-bytes file below is read
// from under it.
const fs::path kFixtures = TAVRIN_ARCHIVE_FIXTURES;
// The one message the tool prints both for a wrong passcode and for a changed archive, so the
// output never tells the two apart. Tests compare standard error to it exactly, trailing line feed
// included.
const std::string kDamaged = "tavrin-kelmire-archive: wrong passcode or damaged archive\n";

// A scratch folder per test, removed afterwards.
class ArchiveTool : public ::testing::Test {
 protected:
  // Each scratch folder is named by process id and test name, so tests in different processes or
  // with different names never share one.
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               ("tavrin-archive-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left behind by an earlier run that died before its TearDown.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Read fresh on each call. The file must hold the passcode with no trailing line feed:
  // withPasscode adds one, and RefusesAnyPasscodeButTheExactLine shows that any extra trailing
  // byte is refused.
  static std::string passcode() { return readFile(kFixtures / "passcode"); }

  Outcome run(const std::vector<std::string>& args, const std::string& input,
              const RunOptions& options = {}) {
    // The input string goes to the tool's standard input. Status, standard output and standard
    // error come back in the Outcome.
    return runTool(args, input, scratch_, options);
  }

  Outcome withPasscode(const std::vector<std::string>& args, const RunOptions& options = {}) {
    // The passcode followed by one line feed, as a user typing it would send it.
    return run(args, passcode() + "\n", options);
  }

  fs::path scratch_;
};

// id -> file name, from the lines extract prints
std::map<std::string, std::string> writtenFiles(const std::string& out) {
  // A std::map, so the order of the printed lines does not matter here. If an id is printed twice,
  // the last name printed for it wins.
  std::map<std::string, std::string> files;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line with no tab gives npos. substr(0, npos) then takes the whole line as the key, and
    // npos + 1 wraps to 0, so the value is the whole line as well.
    const auto tab = line.find('\t');
    files[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return files;
}

TEST_F(ArchiveTool, VerifiesAnArchiveMadeByThePage) {
  const auto result = withPasscode({"verify", (kFixtures / "sample.tkvault").string()});
  // The result's standard error is streamed on failure, so the tool's own reason shows up in the
  // test log.
  EXPECT_EQ(result.status, 0) << result.err;
  // verify prints the vault's name, its item count and OK, each on its own line, and nothing else.
  EXPECT_EQ(result.out, "vault: Personal\nitems: 5\nOK\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(ArchiveTool, ListsOneLinePerItemInIdOrder) {
  const auto result = withPasscode({"list", (kFixtures / "sample.tkvault").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  // Every sample item carries this same timestamp, so one string serves for all five lines.
  const std::string when = "\t2026-12-02T09:15:30.250Z\n";
  // The expected size is the length of this JSON in UTF-16 code units, counted by the u16string.
  // The text is all ASCII, so here that equals its byte count.
  const auto credentialSize = std::to_string(
      std::u16string(
          u"{\"username\":\"ada\",\"password\":\" p \\\"w\\\" \\\\ \",\"notes\":\"two\\nlines\"}")
          .size());
  // Each line is id, category, name, size and time, separated by tabs and sorted by ascending id.
  // The empty note lists a size of 0.
  EXPECT_EQ(result.out,
            "tavrin-a1\tText\tGroceries\t25" + when + "tavrin-b2\tCredential\tMail login\t" +
                credentialSize + when + "tavrin-c3\tFile\tevery byte.bin\t256" + when +
                "tavrin-d4\tImage\tphoto.png\t12" + when + "tavrin-e5\tText\tEmpty\t0" + when);
}

TEST_F(ArchiveTool, ExtractsEveryItemByteForByteAsPrivateFiles) {
  const fs::path out = scratch_ / "out";
  const auto result =
      withPasscode({"extract", (kFixtures / "sample.tkvault").string(), "--out", out});
  ASSERT_EQ(result.status, 0) << result.err;
  // Notes gain .txt and credentials gain .json. Files and images keep their stored names.
  const std::map<std::string, std::string> expected = {{"tavrin-a1", "Groceries.txt"},
                                                       {"tavrin-b2", "Mail login.json"},
                                                       {"tavrin-c3", "every byte.bin"},
                                                       {"tavrin-d4", "photo.png"},
                                                       {"tavrin-e5", "Empty.txt"}};
  EXPECT_EQ(writtenFiles(result.out), expected);
  for (const auto& [id, name] : expected) {
    // Each extracted file must equal the plain bytes kept under fixtures/sample/<id>.
    EXPECT_EQ(readFile(out / name), readFile(kFixtures / "sample" / id)) << name;
    // Extracted files are 0600 and the folder 0700, whatever the test process's umask is.
    EXPECT_EQ(fs::status(out / name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_all);
}

TEST_F(ArchiveTool, ExtractsOnlyTheNamedItemsAndNeverOverwrites) {
  const fs::path out = scratch_ / "out";
  fs::create_directory(out);
  // A file of the user's already holds the name that tavrin-d4 wants.
  writeFile(out / "photo.png", "mine");
  // Uses the --out=<folder> form. The ids are named out of order.
  const auto result = withPasscode({"extract", (kFixtures / "sample.tkvault").string(),
                                    "--out=" + out.string(), "tavrin-d4", "tavrin-a1"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Lines come in id order, not argument order. The clashing name gets " (1)" before its
  // extension.
  EXPECT_EQ(result.out, "tavrin-a1\tGroceries.txt\ntavrin-d4\tphoto (1).png\n");
  EXPECT_EQ(readFile(out / "photo.png"), "mine");
  EXPECT_EQ(readFile(out / "photo (1).png"), readFile(kFixtures / "sample" / "tavrin-d4"));
  // Three entries: the user's file and the two extracted items. Nothing else was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST_F(ArchiveTool, RefusesEveryChangedCopyWithOneMessageAndWritesNothing) {
  // The unchanged archive is checked first, so any refusal below comes from the change made in
  // each copy.
  const auto original = withPasscode({"verify", (kFixtures / "sample.tkvault").string()});
  ASSERT_EQ(original.status, 0) << original.err;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures / "refused")) {
    SCOPED_TRACE(entry.path().filename().string());
    ++cases;
    // Each copy gets its own output path, named after the copy's file stem.
    const fs::path out = scratch_ / entry.path().stem();
    const auto result = withPasscode({"extract", entry.path().string(), "--out", out.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kDamaged);
    EXPECT_EQ(result.out, "");
    // Not even the output folder may exist afterwards, so a changed archive must be refused before
    // anything is created on disk.
    EXPECT_FALSE(fs::exists(out));
  }
  // Guards against an empty refused folder, which would make the loop pass without checking
  // anything.
  EXPECT_GT(cases, 0) << "no refused copies were generated";
}

TEST_F(ArchiveTool, RefusesAnyPasscodeButTheExactLine) {
  const std::string right = passcode();
  // Empty, different, trailing space, trailing carriage return and a leading extra byte. Each must
  // fail, so the tool strips neither whitespace nor a CR.
  const std::string wrong[] = {"", "pass phrase ✓", right + " ", right + "\r", "x" + right};
  for (const auto& passcode : wrong) {
    SCOPED_TRACE("passcode [" + passcode + "]");
    const auto result = run({"verify", (kFixtures / "sample.tkvault").string()}, passcode + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kDamaged);
  }
  // only the first line counts, and a last line needs no line feed
  EXPECT_EQ(run({"verify", (kFixtures / "sample.tkvault").string()}, right + "\nmore\n").status, 0);
  EXPECT_EQ(run({"verify", (kFixtures / "sample.tkvault").string()}, right).status, 0);
}

TEST_F(ArchiveTool, TellsOtherFilesAndLaterVersionsApartBeforeAskingForAPasscode) {
  std::string later = readFile(kFixtures / "sample.tkvault");
  // Turns version 1 into version 2. The 12 is the length of "\"version\":1,".
  later.replace(later.find("\"version\":1,"), 12, "\"version\":2,");
  // The format field is right, but the first line runs to 20 million bytes. It is refused with the
  // damaged message rather than as not a vault archive.
  const std::string huge = std::string(R"({"format":"tavrin-kelmire-vault-archive","pad":")") +
                           std::string(20'000'000, 'x') + "\"}\n{}\n";
  const struct {
    const char* label;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "not a vault archive"},
      {"a PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not a vault archive"},
      {"other JSON", "{\"name\":\"Personal\"}\n{}\n", "not a vault archive"},
      {"a later version", later, "unsupported archive version: 2"},
      {"a huge first line", huge, "wrong passcode or damaged archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = scratch_ / "file.tkvault";
    writeFile(file, c.bytes);
    // no passcode on standard input: the file is judged before one is read
    const auto result = run({"verify", file.string()}, "");
    // Exit status 1 means a refused archive. Usage errors and unreadable files exit 2, as tested
    // below.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("tavrin-kelmire-archive: ") + c.message + "\n");
  }
}

TEST_F(ArchiveTool, KeepsHostileNamesInsideTheOutputFolder) {
  // The output folder sits two levels below scratch_, so an escape through one or two parent steps
  // would leave something in scratch_/deep or in scratch_ itself.
  const fs::path out = scratch_ / "deep" / "out";
  fs::create_directories(out);
  const auto result =
      withPasscode({"extract", (kFixtures / "hostile.tkvault").string(), "--out", out});
  ASSERT_EQ(result.status, 0) << result.err;

  // nothing beside the output folder, nothing below it but plain files
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "deep"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_), fs::directory_iterator()), 1);
  const auto files = writtenFiles(result.out);
  // Fifteen lines are printed, one more than the expected map lists. tavrin-h12's name is only
  // bounded, at the end of this test.
  EXPECT_EQ(files.size(), 15u);
  // Walking recursively proves that no subfolder was made and no link or special file was written.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    EXPECT_EQ(entry.path().parent_path(), out);
  }
  // Separators and parent steps are dropped down to the last component. Names left with no usable
  // component fall back to item-<id>. Control characters become underscores, and a repeated name
  // is numbered.
  const std::map<std::string, std::string> expected = {
      {"tavrin-h01", "escape.txt"},
      {"tavrin-h02", "passwd"},
      {"tavrin-h03", "inner.bin"},
      {"tavrin-h04", "item-tavrin-h04"},
      {"tavrin-h05", "item-tavrin-h05"},
      {"tavrin-h06", "item-tavrin-h06"},
      {"tavrin-h07", std::string(236, 'x') + ".bin"},
      {"tavrin-h08", "bell_new_line_tab_[31m.txt"},
      {"tavrin-h09", "same.bin"},
      {"tavrin-h10", "same (1).bin"},
      {"tavrin-h11", "up.txt"},
      {"tavrin-h13", "lone \xEF\xBF\xBD half.txt"},
      {"tavrin-h14", "invoice_gnp.exe"},
      {"tavrin-h15", "next_line_sep.txt"},
  };
  for (const auto& [id, name] : expected) {
    ASSERT_EQ(files.count(id), 1u) << id;
    EXPECT_EQ(files.at(id), name) << id;
  }
  // Every printed file, tavrin-h12 included, must hold exactly that item's plain bytes.
  for (const auto& [id, name] : files) {
    EXPECT_EQ(readFile(out / name), readFile(kFixtures / "hostile" / id)) << id;
  }
  // Whatever tavrin-h12's name becomes, it fits the 240-byte bound.
  EXPECT_LE(files.at("tavrin-h12").size(), 240u);
}

TEST_F(ArchiveTool, ListsHostileNamesAsEscapesThatCannotSteerTheTerminal) {
  const auto result = withPasscode({"list", (kFixtures / "hostile.tkvault").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\tbell\\x07new\\x0aline\\x09tab\\x1b[31m.txt\t"), std::string::npos);
  EXPECT_NE(result.out.find("\tdir\\\\sub/inner.bin\t"), std::string::npos);
  EXPECT_NE(result.out.find("\tinvoice\\u202egnp.exe\t"), std::string::npos);
  EXPECT_NE(result.out.find("\tnext\\u0085line\\u2028sep.txt\t"), std::string::npos);
  EXPECT_NE(result.out.find("\tlone \xEF\xBF\xBD half.txt\t"), std::string::npos);
  // None of the raw characters may appear anywhere in the output.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.out.find('\x07'), std::string::npos);
  EXPECT_EQ(result.out.find("\xE2\x80\xAE"), std::string::npos);  // U+202E
  EXPECT_EQ(result.out.find("\xC2\x85"), std::string::npos);      // U+0085
}

// Exit status 2 covers usage errors and unreadable files, and every such error prints nothing on
// standard output.
TEST_F(ArchiveTool, UsageErrorsAndUnreadableFilesExitTwo) {
  const std::string sample = (kFixtures / "sample.tkvault").string();
  fs::create_directory(scratch_ / "folder");
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"no command", {}, ""},
      {"unknown command", {"open", sample}, ""},
      {"verify without a file", {"verify"}, ""},
      {"verify with two files", {"verify", sample, sample}, ""},
      {"list with an option", {"list", "--out", "x", sample}, ""},
      {"extract without --out", {"extract", sample}, ""},
      {"--out without a folder", {"extract", sample, "--out"}, ""},
      {"--out twice", {"extract", sample, "--out", "a", "--out", "b"}, ""},
      {"an unknown option", {"verify", "--force", sample}, ""},
      {"a file that does not exist", {"verify", (scratch_ / "missing.tkvault").string()}, ""},
      {"a folder as the file", {"verify", (scratch_ / "folder").string()}, ""},
      {"no passcode on standard input", {"verify", sample}, ""},
      {"an id not in the archive",
       {"extract", sample, "--out", (scratch_ / "never").string(), "tavrin-a1", "tavrin-zz"},
       passcode() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = run(c.args, c.input);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(result.err.starts_with("tavrin-kelmire-archive: ")) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(scratch_ / "never"));
  // --help is the one argument-only run that succeeds.
  EXPECT_EQ(run({"--help"}, "").status, 0);
}

TEST_F(ArchiveTool, RefusesAFifoOrADeviceWithoutWaitingOnIt) {
  const fs::path fifo = scratch_ / "pipe.tkvault";
  // A FIFO that no one ever writes to.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, scratch_ / "link-to-pipe.tkvault");
  RunOptions options;
  // A hang fails the test after 20 seconds instead of blocking the suite.
  options.timeout = std::chrono::seconds(20);
  // A link to the FIFO is refused the same way. /dev/null and /dev/zero are character devices, and
  // /dev/zero would never reach an end.
  for (const std::string& path : {fifo.string(), (scratch_ / "link-to-pipe.tkvault").string(),
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // nobody ever writes to the FIFO: opening it to read would wait for ever
    const auto result = withPasscode({"verify", path}, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 2);
    // The message names the path exactly as it was given, link or not.
    EXPECT_EQ(result.err, "tavrin-kelmire-archive: cannot read " + path + ": not a regular file\n");
  }
}

TEST_F(ArchiveTool, AFailedWriteToStandardOutputIsAnErrorNotASuccess) {
  const std::string sample = (kFixtures / "sample.tkvault").string();
  // Writes to /dev/full fail with ENOSPC, so this is the text the tool must report.
  const std::string full = "tavrin-kelmire-archive: cannot write to standard output: " +
                           std::string(std::strerror(ENOSPC)) + "\n";
  RunOptions options;
  options.stdoutPath = "/dev/full";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"verify", sample},
           {"list", sample},
           {"extract", sample, "--out", (scratch_ / "out").string()},
           {"--version"}}) {
    SCOPED_TRACE(args[0]);
    const auto result = withPasscode(args, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, full);
  }
}

TEST_F(ArchiveTool, ExtractsOnlyIntoAFolderThatIsSafelyTheUsers) {
  const std::string sample = (kFixtures / "sample.tkvault").string();
  fs::create_directory(scratch_ / "real");
  // A relative link inside scratch_ that points at the real folder.
  fs::create_directory_symlink("real", scratch_ / "link");
  fs::create_directory(scratch_ / "shared");
  // World-writable with the sticky bit, as shared temporary folders are.
  fs::permissions(scratch_ / "shared", fs::perms(01777));
  const struct {
    fs::path out;
    std::string why;
  } cases[] = {
      {scratch_ / "link", "it leads through a symbolic link"},
      {scratch_ / "link" / "out", "it leads through a symbolic link"},
      {scratch_ / "shared", "others may write in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.string());
    const auto result = withPasscode({"extract", sample, "--out", c.out.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tavrin-kelmire-archive: cannot extract into " + c.out.string() + ": " +
                              c.why + "\n");
    EXPECT_EQ(result.out, "");
  }
  // The refused runs wrote nothing in the folders behind the link or in the shared folder.
  EXPECT_TRUE(fs::is_empty(scratch_ / "real"));
  EXPECT_TRUE(fs::is_empty(scratch_ / "shared"));
}

// SHA-256 of a file's bytes, in hex.
std::string sha256Of(const fs::path& path) {
  const std::string bytes = readFile(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    // Three bytes hold two hex digits and the terminating NUL.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST_F(ArchiveTool, HoldsLittleMoreThanOneItemWhateverTheArchivesSize) {
  // 64 MiB of archive, six items of 8 MiB, checked and extracted in 40 MiB
  RunOptions tight;
  // 40 << 20 is 41,943,040 bytes, well under the archive's size, so the tool has to stream rather
  // than load the archive.
  tight.memoryLimit = std::size_t{40} << 20;
  const std::string large = (kFixtures / "large.tkvault").string();
  // Guards that the fixture really is larger than the limit; otherwise the test would prove
  // nothing.
  ASSERT_GT(fs::file_size(large), std::uintmax_t{64} << 20);
  const auto verified = withPasscode({"verify", large}, tight);
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, "vault: Large\nitems: 6\nOK\n");

  const fs::path out = scratch_ / "out";
  const auto extracted = withPasscode({"extract", large, "--out", out.string()}, tight);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // The file holds whitespace-separated id and digest pairs, one pair per item.
  std::istringstream digests(readFile(kFixtures / "large.sha256"));
  std::string id, digest;
  const auto files = writtenFiles(extracted.out);
  while (digests >> id >> digest) {
    ASSERT_EQ(files.count(id), 1u) << id;
    EXPECT_EQ(sha256Of(out / files.at(id)), digest) << id;
  }
  // Exactly six files, so none was extracted twice or left out of the digest list.
  EXPECT_EQ(files.size(), 6u);

  // a file of 8 GiB that is no archive is judged by its first bytes
  const fs::path huge = scratch_ / "huge.bin";
  writeFile(huge, "\x89PNG\r\n\x1a\n");
  // 8 << 30 is 8,589,934,592 bytes, with zeros after the leading bytes. Reading the whole file
  // under the 40 MiB limit would fail.
  fs::resize_file(huge, std::uintmax_t{8} << 30);
  // No passcode is given: the file is refused before one is read.
  const auto refused = run({"verify", huge.string()}, "", tight);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tavrin-kelmire-archive: not a vault archive\n");
}

}  // namespace
}  // namespace tavrin::archive
