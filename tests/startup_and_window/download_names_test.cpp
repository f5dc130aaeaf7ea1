// Names the page suggests for downloads, and the never-overwrite numbering.
#include "lib/host/download_names.h"
#include "lib/host/download_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrin {
namespace {

TEST(DownloadNames, TheSuggestedNameBecomesOnePlainFileName) {
  struct Case {
    std::string suggested;
    std::string safe;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé ✓.txt", "Résumé ✓.txt"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"/etc/passwd", "passwd"},
      {"dir\\sub\\name.txt", "name.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"   ", "download"},
      {"folder/", "download"},
      {".bashrc", "bashrc"},
      {"...hidden.tar.gz", "hidden.tar.gz"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {std::string("tab\there\nnew\x7F.txt"), "tab_here_new_.txt"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
  };
  // Only the part after the last '/' or '\' is kept, with leading dots and surrounding spaces
  // dropped. Tab, newline, DEL and NUL each become one '_'. A name left empty, or made only of
  // dots, becomes "download".
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadNames, AnOverlongNameIsShortenedAtACharacterKeepingItsExtension) {
  std::string stem;
  // Each "é" is two bytes, so the stem is 400 bytes and must be cut.
  for (int i = 0; i < 200; ++i) stem += "é";  // 400 bytes
  const auto safe = safeDownloadName(stem + ".pdf");
  EXPECT_LE(safe.size(), 240u);
  EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
  // After removing ".pdf" the length is even, so the cut fell between two-byte characters; the
  // result is at most 240 bytes and keeps its extension.
  EXPECT_EQ((safe.size() - 4) % 2, 0u) << "a two-byte character was split";

  // An extension that is itself longer than the limit still gives a name of at most 240 bytes;
  // which part is cut is not fixed here.
  const auto longExtension = safeDownloadName("x." + std::string(300, 'e'));
  EXPECT_LE(longExtension.size(), 240u);
}

TEST(DownloadNames, AFileThatIsThereIsNeverTakenTheNextFreeNumberIs) {
  const std::filesystem::path folder = "/home/u/Downloads";
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string chosen;
  };
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}, "report (3).pdf"},
      {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
      {"notes", {"notes"}, "notes (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"bashrc", {"bashrc"}, "bashrc (1)"},
  };
  // " (N)" goes before the last extension, or at the end when there is none, and N counts from 1.
  // The first free number wins, so a gap is filled: "report (1).pdf" is chosen while only (2) is
  // taken.
  for (const auto& c : cases) {
    const auto path = firstFreeDownloadPath(folder, c.name, [&](const std::filesystem::path& p) {
      EXPECT_EQ(p.parent_path(), folder);
      // The callback is the only existence check; each candidate it is asked about must lie in the
      // given folder.
      return c.taken.contains(p.filename().string());
    });
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, folder / c.chosen) << c.name;
  }
}

TEST(DownloadNames, WhenEveryNumberIsTakenThereIsNoNameRatherThanAnOverwrite) {
  // Every path claims to exist, yet the call returns, so the search is bounded and ends with no
  // path rather than a taken one.
  const auto path =
      firstFreeDownloadPath("/tmp", "x.bin", [](const std::filesystem::path&) { return true; });
  EXPECT_FALSE(path.has_value());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(DownloadReport, NamesTheFileOrTheReasonInJsonThePageCanParse) {
  DownloadReport written;
  written.url = "blob:tavrin://app.localhost/5f1c";
  written.written = true;
  written.fileName = "Résumé \"final\" (1).tkvault";
  // A written download reports "finished" with an empty reason; non-ASCII stays as it is and
  // quotes are escaped.
  EXPECT_EQ(downloadReportJson(written),
            R"({"url":"blob:tavrin://app.localhost/5f1c","state":"finished",)"
            R"("fileName":"Résumé \"final\" (1).tkvault","reason":""})");

  DownloadReport failed;
  failed.url = "blob:tavrin://app.localhost/77";
  failed.fileName = "a\\b\tc.txt";
  failed.reason = "Error writing to file: No space left on device\n";
  // `written` is left false here, which reports "failed"; the backslash, tab and newline are
  // escaped as \\, \t and \n.
  EXPECT_EQ(
      downloadReportJson(failed),
      R"({"url":"blob:tavrin://app.localhost/77","state":"failed",)"
      R"("fileName":"a\\b\tc.txt","reason":"Error writing to file: No space left on device\n"})");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(DownloadReport, SaysAFullFolderIsFullAndOtherwiseKeepsTheEnginesWords) {
  struct Case {
    std::optional<std::uint64_t> freeBytes, neededBytes;
    std::string engine, expected;
  };
  // With both sizes known and too little free, the message gives the space in KB: 4096 bytes is 4
  // KB and 1048576 is 1024 KB. An unknown free size, or enough space, keeps the engine's words
  // followed by the folder. Empty engine words give a general sentence naming the folder.
  const Case cases[] = {
      {4096, 1048576, "Load request cancelled",
       "there is not enough free space in /home/u/Downloads (4 KB free, 1024 KB needed)"},
      {std::nullopt, 1048576, "Load request cancelled",
       "Load request cancelled (/home/u/Downloads)"},
      {10'000'000, 1048576, "Permission denied", "Permission denied (/home/u/Downloads)"},
      {10'000'000, std::nullopt, "", "the file could not be written in /home/u/Downloads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeDownloadFailure(c.engine, "/home/u/Downloads", c.freeBytes, c.neededBytes),
              c.expected);
  }
}

}  // namespace
}  // namespace tavrin
