// Names the page suggests for downloads, and the never-overwrite numbering.
#include "lib/host/download_names.h"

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
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadNames, AnOverlongNameIsShortenedAtACharacterKeepingItsExtension) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "é";  // 400 bytes
  const auto safe = safeDownloadName(stem + ".pdf");
  EXPECT_LE(safe.size(), 240u);
  EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
  EXPECT_EQ((safe.size() - 4) % 2, 0u) << "a two-byte character was split";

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
  for (const auto& c : cases) {
    const auto path = firstFreeDownloadPath(folder, c.name, [&](const std::filesystem::path& p) {
      EXPECT_EQ(p.parent_path(), folder);
      return c.taken.contains(p.filename().string());
    });
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, folder / c.chosen) << c.name;
  }
}

TEST(DownloadNames, WhenEveryNumberIsTakenThereIsNoNameRatherThanAnOverwrite) {
  const auto path =
      firstFreeDownloadPath("/tmp", "x.bin", [](const std::filesystem::path&) { return true; });
  EXPECT_FALSE(path.has_value());
}

}  // namespace
}  // namespace tavrin
