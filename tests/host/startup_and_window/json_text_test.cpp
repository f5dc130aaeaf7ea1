// What the host hands the page as JSON is well-formed UTF-8 whatever bytes it was given: a file
// name that is not UTF-8 arrives readable instead of turning the whole message into nothing.
#include "lib/host/json_text.h"
#include "lib/host/download_report.h"
#include "lib/host/drop_delivery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tavrin {
namespace {

// Each byte that cannot be decoded is replaced by these three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// appendJsonString appends the quoted, escaped form of text to out, so the result here is the
// literal with its quotes.
std::string jsonOf(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonText, AnyBytesBecomeAStringThatAStrictParserReads) {
  struct Case {
    std::string what;
    std::string text;
    std::string literal;  // between the quotes
    std::string parsed;
  };
  const std::string r = kReplacement;
  const Case cases[] = {
      {"plain text", "report.pdf", "report.pdf", "report.pdf"},
      {"well-formed UTF-8 of every length", "Résumé ✓ 👨\u200D👩.txt", "Résumé ✓ 👨\u200D👩.txt",
       "Résumé ✓ 👨\u200D👩.txt"},
      {"Latin-1 bytes",
       "T\xE9l\xE9"
       "chargements",
       "T" + r + "l" + r + "chargements", "T" + r + "l" + r + "chargements"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a" + r + "b", "a" + r + "b"},
      {"bytes no UTF-8 has", "\xFE\xFF", r + r, r + r},
      {"a sequence cut by the end", "name\xE2\x80", "name" + r + r, "name" + r + r},
      {"a lead byte at the end", "x\xC3", "x" + r, "x" + r},
      {"a cut sequence before a quote keeps the quote escaped", "\xE2\"}", r + "\\\"}", r + "\"}"},
      {"a cut sequence before a backslash", "\xC3\\", r + "\\\\", r + "\\"},
      {"an overlong slash", "\xC0\xAF", r + r, r + r},
      {"an encoded surrogate", "\xED\xA0\x80", r + r + r, r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},
      {"escapes and controls", "a\"b\\c\n\r\t\x01\x7F", "a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f",
       "a\"b\\c\n\r\t\x01\x7F"},
      {"a NUL byte", std::string("a\0b", 3), "a\\u0000b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const auto json = jsonOf(c.text);
    EXPECT_EQ(json, "\"" + c.literal + "\"") << c.what;
    // A parse error is caught and recorded as a failure for that case, so the loop goes on to the
    // cases after it.
    try {
      EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.parsed) << c.what;
    } catch (const nlohmann::json::exception& error) {
      ADD_FAILURE() << c.what << ": " << error.what();
    }
  }
}

// Undecodable bytes in a report's reason or in a dropped file's name still leave the whole message
// parseable, with U+FFFD in their place and the other fields untouched.
TEST(JsonText, ReportsAndDropEntriesWithUndecodableTextStayWholeAndReadable) {
  DownloadReport report;
  report.url = "blob:tavrin://app.localhost/9a";
  report.fileName = "Personal.tkvault";
  report.reason =
      "there is not enough free space in /home/u/T\xE9l\xE9"
      "chargements";
  // written was never set, so the state read back is "failed".
  const auto parsed = nlohmann::json::parse(downloadReportJson(report));
  EXPECT_EQ(parsed.at("state"), "failed");
  EXPECT_EQ(parsed.at("fileName"), "Personal.tkvault");
  EXPECT_EQ(parsed.at("reason"), "there is not enough free space in /home/u/T" + kReplacement +
                                     "l" + kReplacement + "chargements");

  const auto entries = nlohmann::json::parse(
      dropEntriesJson({{"tavrin://app.localhost/__drop/00", "caf\xE9.txt", "text/plain", 1, 2},
                       {"tavrin://app.localhost/__drop/01", "ok.txt", "", 3, 4}}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("name"), "caf" + kReplacement + ".txt");
  EXPECT_EQ(entries[1].at("name"), "ok.txt");
  EXPECT_EQ(entries[1].at("size"), 4);
}

}  // namespace
}  // namespace tavrin
