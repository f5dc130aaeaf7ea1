// The corpus of archive files in tests/archive/corpus, each checked by the tool as a user
// checks one. The page's reader is held to the same verdicts and messages
// (frontend/storage/vaultArchiveCorpus.test.ts), so the two readers take and refuse the same
// files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace tavrin::archive {
namespace {

const fs::path kCorpus = TAVRIN_ARCHIVE_CORPUS;

// One manifest entry. Only a verified case fills vault and items, and only a refused one fills
// message.
struct CorpusCase {
  std::string file;
  std::string about;
  bool verified = false;
  std::string vault;
  int items = 0;
  std::string message;
};

// how gtest names a case in its output
void PrintTo(const CorpusCase& c, std::ostream* out) {
  *out << c.file;
}

// Parsed once, on first use, and shared by the case list, the passcode lookup and the file check.
// A missing or malformed corpus.json throws here.
const nlohmann::json& manifest() {
  static const nlohmann::json parsed = nlohmann::json::parse(readFile(kCorpus / "corpus.json"));
  return parsed;
}

std::vector<CorpusCase> corpusCases() {
  std::vector<CorpusCase> cases;
  for (const auto& entry : manifest().at("cases")) {
    CorpusCase c;
    c.file = entry.at("file");
    c.about = entry.at("about");
    // Any verdict other than "verified" counts as a refusal, and that entry must then carry a
    // message.
    c.verified = entry.at("verdict") == "verified";
    if (c.verified) {
      c.vault = entry.at("vault");
      c.items = entry.at("items");
    } else {
      c.message = entry.at("message");
    }
    cases.push_back(c);
  }
  return cases;
}

class ArchiveCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ArchiveCorpus, TheToolGivesTheVerdictOfTheFormat) {
  const CorpusCase& c = GetParam();
  SCOPED_TRACE(c.about);
  // The process id and the case's file name keep parallel runs and cases out of each other's
  // folders. The folder is removed before the checks, so a failed expectation leaves nothing
  // behind.
  const fs::path scratch =
      fs::temp_directory_path() / ("tavrin-corpus-" + std::to_string(getpid()) + "-" + c.file);
  fs::create_directories(scratch);
  const std::string passcode = manifest().at("passcode");
  // The passcode goes in on standard input with a newline after it, as a user would type it.
  const Outcome result = runTool({"verify", (kCorpus / c.file).string()}, passcode + "\n", scratch);
  fs::remove_all(scratch);
  if (c.verified) {
    EXPECT_EQ(result.status, 0) << result.err;
    // A vault "x" with 3 items, for example, must print exactly "vault: x\nitems: 3\nOK\n".
    EXPECT_EQ(result.out, "vault: " + c.vault + "\nitems: " + std::to_string(c.items) + "\nOK\n");
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrin-kelmire-archive: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ArchiveCorpus, ::testing::ValuesIn(corpusCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           // The case name is the file name up to its first dot, with each
                           // non-alphanumeric byte turned into '_'. For example, "bad-tag.kelm"
                           // becomes "bad_tag".
                           std::string name = info.param.file.substr(0, info.param.file.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Both lists are sorted, so their order does not matter. A file on disk with no manifest entry
// fails, and so does an entry with no file. The manifest itself is left out of the comparison.
TEST(ArchiveCorpusFiles, AreEveryOneNamedInTheManifest) {
  std::vector<std::string> files, named;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().filename() != "corpus.json") files.push_back(entry.path().filename());
  }
  for (const auto& c : corpusCases()) named.push_back(c.file);
  std::sort(files.begin(), files.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(files, named);
}

}  // namespace
}  // namespace tavrin::archive
