// Names the page suggests for downloads, and the never-overwrite numbering.
#include "lib/host/download_names.h"
#include "lib/host/download_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrin {
namespace {

// Each suggestion is cut down to one file name. Everything up to the last slash or backslash is
// dropped, leading dots and surrounding spaces are stripped, and each control byte becomes "_". A
// name left empty, or made only of dots or spaces, becomes "download".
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
  // The suggestion is printed with a failure, so the case that broke can be seen.
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.suggested;
}

// Characters that change how text is shown become "_": direction overrides, marks and isolates,
// zero-width and C1 controls, line separators and the soft hyphen. Malformed UTF-8 also becomes
// "_", one per bad byte, so "name\xE2\x80.txt" gives "name__.txt". A zero-width joiner survives
// only inside an emoji sequence, while right-to-left letters and markup pass through as plain
// text.
TEST(DownloadNames, NoSavedNameReadsAsAnotherOrCarriesBrokenText) {
  struct Case {
    std::string what;
    std::string suggested;
    std::string safe;
  };
  const Case cases[] = {
      {"a right-to-left override", "\u202Egnp.exe", "_gnp.exe"},
      {"an override inside", "photo\u202Egnp.exe", "photo_gnp.exe"},
      {"embeddings and isolates", "a\u202Ab\u2066c\u2069d\u202C.txt", "a_b_c_d_.txt"},
      {"direction marks", "a\u200Eb\u200F\u061C.txt", "a_b__.txt"},
      {"zero-width characters", "in\u200Bvo\u200Cice\uFEFF.pdf", "in_vo_ice_.pdf"},
      {"C1 controls", "x\u0085y\u009B.txt", "x_y_.txt"},
      {"separators and a soft hyphen", "a\u2028b\u2029c\u00AD.txt", "a_b_c_.txt"},
      {"a stray continuation byte",
       "a\x80"
       "b.txt",
       "a_b.txt"},
      {"a cut sequence", "name\xE2\x80.txt", "name__.txt"},
      {"an encoded surrogate", "a\xED\xA0\x80.txt", "a___.txt"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b",
       "a__b"},
      {"a joiner that joins no emoji", "pay\u200Dpal.txt", "pay_pal.txt"},
      {"an emoji sequence", "family 👨\u200D👩\u200D👧.jpg", "family 👨\u200D👩\u200D👧.jpg"},
      {"right-to-left letters", "שלום.txt", "שלום.txt"},
      {"markup", "<img src=x onerror=alert(1)>.svg", "<img src=x onerror=alert(1)>.svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.what;
}

// 200 copies of "é" make 400 bytes. The result must fit in 240 bytes and still end in "é.pdf".
// Each é is two bytes and ".pdf" is four, so an even byte count before the extension shows that no
// character was split.
TEST(DownloadNames, AnOverlongNameIsShortenedAtACharacterKeepingItsExtension) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "é";  // 400 bytes
  const auto safe = safeDownloadName(stem + ".pdf");
  EXPECT_LE(safe.size(), 240u);
  EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
  EXPECT_EQ((safe.size() - 4) % 2, 0u) << "a two-byte character was split";

  // An extension of 300 bytes cannot be kept whole; the only demand is that the result still fits
  // in 240 bytes.
  const auto longExtension = safeDownloadName("x." + std::string(300, 'e'));
  EXPECT_LE(longExtension.size(), 240u);
}

// The callback says whether a path is taken. Numbering starts at "(1)", and the lowest free number
// wins even when a higher one is taken: with "report (2).pdf" taken the choice is still "report
// (1).pdf". The number goes before the last extension only, so "archive.tar.gz" becomes
// "archive.tar (1).gz".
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
  for (const auto& c : cases) {
    const auto path = firstFreeDownloadPath(folder, c.name, [&](const std::filesystem::path& p) {
      // Every path the search probes must stay in the given folder.
      EXPECT_EQ(p.parent_path(), folder);
      return c.taken.contains(p.filename().string());
    });
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, folder / c.chosen) << c.name;
  }
}

// When every candidate is taken, the search ends and returns no path rather than looping forever
// or handing back a name that would overwrite a file.
TEST(DownloadNames, WhenEveryNumberIsTakenThereIsNoNameRatherThanAnOverwrite) {
  const auto path =
      firstFreeDownloadPath("/tmp", "x.bin", [](const std::filesystem::path&) { return true; });
  EXPECT_FALSE(path.has_value());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A written report has the state "finished" and a failed one has "failed". Quotes, backslashes,
// tabs and newlines are escaped, non-ASCII text stays as UTF-8, and "reason" is present even when
// it is empty.
TEST(DownloadReport, NamesTheFileOrTheReasonInJsonThePageCanParse) {
  DownloadReport written;
  written.url = "blob:tavrin://app.localhost/5f1c";
  written.written = true;
  written.fileName = "Résumé \"final\" (1).tkvault";
  EXPECT_EQ(downloadReportJson(written),
            R"({"url":"blob:tavrin://app.localhost/5f1c","state":"finished",)"
            R"("fileName":"Résumé \"final\" (1).tkvault","reason":""})");

  // written is left at its default, which the expected "failed" state shows is false.
  DownloadReport failed;
  failed.url = "blob:tavrin://app.localhost/77";
  failed.fileName = "a\\b\tc.txt";
  failed.reason = "Error writing to file: No space left on device\n";
  EXPECT_EQ(
      downloadReportJson(failed),
      R"({"url":"blob:tavrin://app.localhost/77","state":"failed",)"
      R"("fileName":"a\\b\tc.txt","reason":"Error writing to file: No space left on device\n"})");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// When both sizes are known and free space is below what is needed, the engine's words give way to
// a plain message in KB: 4096 bytes is 4 KB and 1048576 is 1024 KB. Otherwise the engine's text is
// kept with the folder added in parentheses, and empty engine text gets a general sentence naming
// the folder.
TEST(DownloadReport, SaysAFullFolderIsFullAndOtherwiseKeepsTheEnginesWords) {
  struct Case {
    std::optional<std::uint64_t> freeBytes, neededBytes;
    std::string engine, expected;
  };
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
