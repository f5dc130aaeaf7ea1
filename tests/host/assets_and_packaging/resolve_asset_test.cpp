// How every request to the page's origin is answered from the embedded table. The page's file
// names carry content tags that change with every build, so the cases find them in the table.
#include "lib/resolve_asset.h"
#include "lib/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// The page's own script and stylesheet are /assets/index-<hash>.js and .css; chunks loaded
// later have names of their own.
std::string entryKey(std::string_view suffix) {
  // Returns the first key in table order that has both the prefix and the suffix. If the table
  // held two matching entry files, the later one would never be found here.
  for (const auto& asset : embeddedAssets()) {
    if (asset.key.starts_with("/assets/index-") && asset.key.ends_with(suffix))
      return std::string(asset.key);
  }
  // ADD_FAILURE records the failure without ending the test. The returned path keeps callers
  // working, and any lookup of it through fileBytes reports its own failure.
  ADD_FAILURE() << "the table holds no /assets/index-*" << suffix;
  return "/assets/missing" + std::string(suffix);
}

std::string stylesheetKey() {
  return entryKey(".css");
}
std::string scriptKey() {
  return entryKey(".js");
}

// Looks the key up and decompresses it. A missing key or a failed decompression records a failure
// and yields an empty vector, so the later body comparison fails instead of the test crashing.
std::vector<std::uint8_t> fileBytes(const std::string& key) {
  const auto* asset = findAsset(embeddedAssets(), key);
  if (!asset) {
    ADD_FAILURE() << key << " is not in the table";
    return {};
  }
  auto bytes = decompressAsset(*asset);
  EXPECT_TRUE(bytes.has_value()) << key << " does not decompress";
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// The stylesheet's path with its first hyphen written as a percent escape.
std::string stylesheetWithEscapedHyphen(const char* escape) {
  // For a key such as "/assets/index-abc.css", "/assets/" holds no hyphen, so the first hyphen
  // found is the one after "index". Passing "%2D" turns the key into "/assets/index%2Dabc.css".
  auto key = stylesheetKey();
  const auto hyphen = key.find('-');
  EXPECT_NE(hyphen, std::string::npos) << key << " has no hyphen to escape";
  // The guard matters because std::string::replace throws std::out_of_range when given npos as the
  // position.
  if (hyphen != std::string::npos) key.replace(hyphen, 1, escape);
  return key;
}

// request and servedKey are functions rather than strings because the hashed key names come from
// the table and are only looked up when a test runs. name becomes the gtest test-name suffix, so
// it must be unique and contain only letters, digits or underscores.
struct ResolveCase {
  const char* name;
  std::function<std::string()> request;
  std::function<std::string()> servedKey;
  const char* mediaType;
};

const PageOrigin kOrigin("tavrin", "app.localhost");

AssetResponse resolve(std::string_view request) {
  return resolveAsset(embeddedAssets(), kOrigin, request);
}

// Wraps a literal so each case's lambda returns std::string, the same type the std::function
// members hold.
std::string fixed(const char* s) {
  return s;
}

const std::vector<ResolveCase>& resolveCases() {
  // Built once on first call, then shared by the parameterised suite and the header test. Every
  // case expects status 200. The media type comes from the requested path's extension, while the
  // body can be index.html. For example, EscapedNulByte asks for "/index.html%00.css", whose last
  // extension is .css, so it expects text/css with the page's bytes. Requests with no extension,
  // with a traversal, or with a name the table lacks all expect index.html.
  static const std::vector<ResolveCase> cases{
      {"Root", [] { return fixed("/"); }, [] { return fixed("/index.html"); }, "text/html"},
      {"EmptyPath", [] { return fixed(""); }, [] { return fixed("/index.html"); }, "text/html"},
      {"IndexByName", [] { return fixed("/index.html"); }, [] { return fixed("/index.html"); },
       "text/html"},
      {"IndexWithoutExtension", [] { return fixed("/index"); }, [] { return fixed("/index.html"); },
       "text/html"},
      {"IndexWithQueryAndFragment", [] { return fixed("/?next=/vault#top"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"Script", scriptKey, scriptKey, "text/javascript"},
      {"StylesheetWithQueryAndFragment", [] { return stylesheetKey() + "?v=2#frag"; },
       stylesheetKey, "text/css"},
      {"StylesheetWithFragmentHoldingAQuestionMark", [] { return stylesheetKey() + "#a?b"; },
       stylesheetKey, "text/css"},
      {"StylesheetWithEscapedHyphen", [] { return stylesheetWithEscapedHyphen("%2D"); },
       stylesheetKey, "text/css"},
      {"StylesheetWithLowerCaseEscape", [] { return stylesheetWithEscapedHyphen("%2d"); },
       stylesheetKey, "text/css"},
      {"StylesheetWithTrailingSlash", [] { return stylesheetKey() + "/"; }, stylesheetKey,
       "text/css"},
      {"TwoFoldersWithoutExtension", [] { return fixed("/vaults/archive"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"TwoFoldersWithTrailingSlash", [] { return fixed("/vaults/archive/"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"AssetsFolderItself", [] { return fixed("/assets/"); }, [] { return fixed("/index.html"); },
       "text/html"},
      {"DoubleSlashIsTheRoot", [] { return fixed("//"); }, [] { return fixed("/index.html"); },
       "text/html"},
      // "x.css//" loses one slash; what is left ends in an empty name, so it has no extension.
      {"OnlyOneTrailingSlashIsRemoved", [] { return stylesheetKey() + "//"; },
       [] { return fixed("/index.html"); }, "text/html"},
      {"EscapedSlashesStillNameTheFile",
       [] { return fixed("/assets%2F") + stylesheetKey().substr(8); }, stylesheetKey, "text/css"},
      {"MalformedEscapeIsLiteral", [] { return fixed("/vault%zz"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"TruncatedEscapeAtTheEnd", [] { return fixed("/vault%4"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"LonePercentSign", [] { return fixed("/%"); }, [] { return fixed("/index.html"); },
       "text/html"},
      {"NonUtf8Escape", [] { return fixed("/%FF%FE"); }, [] { return fixed("/index.html"); },
       "text/html"},
      {"OverlongUtf8Escape", [] { return fixed("/%C0%AFindex.html"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"EscapedNulByte", [] { return fixed("/index.html%00.css"); },
       [] { return fixed("/index.html"); }, "text/css"},
      {"ParentFoldersNeverLeaveTheTable", [] { return fixed("/../../etc/passwd"); },
       [] { return fixed("/index.html"); }, "text/html"},
      {"EscapedParentFolders", [] { return fixed("/%2e%2e/%2e%2e/etc/hostname"); },
       [] { return fixed("/index.html"); }, "text/html"},
      // The type follows the requested path, not the file that ends up answering it.
      {"MissingScriptKeepsItsType", [] { return fixed("/assets/gone.js"); },
       [] { return fixed("/index.html"); }, "text/javascript"},
      {"TypeFace", [] { return fixed("/assets/space-grotesk-latin.woff2"); },
       [] { return fixed("/index.html"); }, "font/woff2"},
      {"NonAsciiName", [] { return fixed("/caf%C3%A9/%F0%9F%94%91"); },
       [] { return fixed("/index.html"); }, "text/html"},
  };
  // Returns a reference to the function-local static, so it stays valid for the whole run.
  return cases;
}

// Found by argument-dependent lookup because it shares a namespace with ResolveCase. gtest then
// prints the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.name;
}

class ResolveAssetTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAssetTest, AnswersWithTheRightFileAndType) {
  const auto& c = GetParam();
  // Computed once, so the same request string is both resolved and quoted in every message below.
  const auto request = c.request();
  const auto response = resolve(request);
  EXPECT_EQ(response.status, 200) << request;
  EXPECT_EQ(response.mediaType, c.mediaType) << request;
  const auto expected = fileBytes(c.servedKey());
  // Comparing sizes first gives a readable number on mismatch. The next line uses EXPECT_TRUE on
  // == so that gtest does not dump both whole bodies.
  EXPECT_EQ(response.body.size(), expected.size()) << request;
  EXPECT_TRUE(response.body == expected) << request << " was not answered with " << c.servedKey();
}

// The name generator reuses each case's name. gtest rejects the suite if two cases share a name.
INSTANTIATE_TEST_SUITE_P(Requests, ResolveAssetTest, testing::ValuesIn(resolveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveAsset, EveryFileOfTheTableIsServedUnderItsOwnKeyWithItsType) {
  for (const auto& asset : embeddedAssets()) {
    const std::string key(asset.key);
    // Each table key is requested exactly as stored, with no query and no escapes, so it must be
    // answered with its own bytes.
    const auto response = resolve(key);
    EXPECT_EQ(response.status, 200) << key;
    EXPECT_TRUE(response.body == fileBytes(key)) << key;
    // Relies on every key containing a dot. Without one, rfind gives npos and substr throws
    // std::out_of_range. For "/assets/a.b.css" the extension taken is ".css".
    const auto dot = key.rfind('.');
    const auto ext = key.substr(dot);
    if (ext == ".html")
      EXPECT_EQ(response.mediaType, "text/html") << key;
    else if (ext == ".js")
      EXPECT_EQ(response.mediaType, "text/javascript") << key;
    else if (ext == ".css")
      EXPECT_EQ(response.mediaType, "text/css") << key;
    else if (ext == ".woff2")
      EXPECT_EQ(response.mediaType, "font/woff2") << key;
    else
      EXPECT_FALSE(response.mediaType.empty()) << key;
  }
}

// Header names are matched case-insensitively and every match is collected. Two spellings of the
// same header would therefore make a count of 2 and fail.
TEST(ResolveAsset, EveryAnswerAllowsOnlyThePageOriginAndCarriesTheContentPolicy) {
  for (const auto& c : resolveCases()) {
    const auto response = resolve(c.request());
    std::vector<std::string> origins, policies;
    for (const auto& [name, value] : response.headers) {
      std::string lower = name;
      // The lambda takes unsigned char because std::tolower is undefined for negative char values.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      if (lower == "access-control-allow-origin") origins.push_back(value);
      if (lower == "content-security-policy") policies.push_back(value);
    }
    // ASSERT is needed because front() on an empty vector is undefined. It ends the whole test at
    // the first case that fails.
    ASSERT_EQ(origins.size(), 1u) << c.name;
    EXPECT_EQ(origins.front(), "tavrin://app.localhost") << c.name;
    ASSERT_EQ(policies.size(), 1u) << c.name;
    EXPECT_EQ(policies.front(), kContentSecurityPolicy) << c.name;
  }
}

// The policy as directive -> sources.
std::map<std::string, std::set<std::string>> directives(std::string_view policy) {
  // Splits on ';' and takes the first whitespace-separated word of each part as the directive name
  // and the rest as its sources. For example, "img-src 'self' blob: data:; " gives img-src mapped
  // to those three sources. The trailing blank part is skipped. A set ignores source order and
  // repeated sources.
  std::map<std::string, std::set<std::string>> out;
  std::istringstream parts{std::string(policy)};
  for (std::string part; std::getline(parts, part, ';');) {
    std::istringstream words(part);
    std::string name;
    if (!(words >> name)) continue;
    // Flags a directive given twice, since the map would otherwise just merge its sources.
    EXPECT_FALSE(out.contains(name)) << name << " is given twice";
    auto& sources = out[name];
    for (std::string source; words >> source;) sources.insert(source);
  }
  return out;
}

TEST(ResolveAsset, ThePolicyLoadsNothingButThePageAndOpensNoWayOut) {
  using Sources = std::set<std::string>;
  const auto policy = directives(kContentSecurityPolicy);
  const Sources self{"'self'"}, none{"'none'"}, pictures{"'self'", "blob:", "data:"};
  // Each listed directive must be present with exactly this source set, with no more and no fewer
  // sources.
  const std::pair<const char*, Sources> expected[] = {
      {"default-src", none},   {"script-src", self},      {"style-src", self},
      {"font-src", self},      {"connect-src", self},     {"img-src", pictures},
      {"media-src", pictures}, {"object-src", none},      {"frame-src", none},
      {"child-src", none},     {"worker-src", self},      {"base-uri", none},
      {"form-action", none},   {"frame-ancestors", none},
  };
  for (const auto& [name, sources] : expected) {
    ASSERT_TRUE(policy.contains(name)) << name;
    EXPECT_EQ(policy.at(name), sources) << name;
  }
  // The map's keys are unique, so a size above the expected count means the policy holds a
  // directive that is not listed here.
  EXPECT_EQ(policy.size(), std::size(expected)) << "a directive no case covers";
}

TEST(ResolveAsset, ThePageNamesTheScriptAndStylesheetThatTheTableHolds) {
  const auto page = fileBytes("/index.html");
  const std::string html(page.begin(), page.end());
  // The keys are searched for inside double quotes, so the page must name the current hashed files
  // exactly as attribute values.
  EXPECT_NE(html.find("\"" + scriptKey() + "\""), std::string::npos) << html;
  EXPECT_NE(html.find("\"" + stylesheetKey() + "\""), std::string::npos) << html;
  EXPECT_NE(html.find("id=\"root\""), std::string::npos) << html;
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// The expected output for each byte, or each truncated sequence, that the decoder rejects.
const std::string kReplacement = "\xEF\xBF\xBD";

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesAsUtf8WithReplacement) {
  // The input is decoded in a single pass with no lookup involved. The expected strings compare
  // byte for byte, including embedded NULs.
  EXPECT_EQ(percentDecodeUtf8(GetParam().input), GetParam().expected);
}

// A '%' not followed by two hex digits stays literal, so "%%41" keeps the first '%' and decodes
// "%41" to "A". Decoding runs once, so "%2541" ends as "%41". A truncated multi-byte sequence
// gives one replacement. Overlong forms, surrogates and code points past the last valid one give
// one replacement per byte.
INSTANTIATE_TEST_SUITE_P(
    Paths, PercentDecodeTest,
    testing::Values(
        DecodeCase{"Plain", "/assets/index.css", "/assets/index.css"}, DecodeCase{"Empty", "", ""},
        DecodeCase{"UpperAndLowerHex", "%41%6a%2D%2d", "Aj--"},
        DecodeCase{"TwoByteCharacter", "caf%C3%A9", "caf\xC3\xA9"},
        DecodeCase{"ThreeByteCharacter", "%E2%82%AC", "\xE2\x82\xAC"},
        DecodeCase{"FourByteCharacter", "%F0%9F%94%91", "\xF0\x9F\x94\x91"},
        DecodeCase{"RawUtf8PassesThrough", "caf\xC3\xA9", "caf\xC3\xA9"},
        DecodeCase{"LonePercent", "%", "%"}, DecodeCase{"PercentAtTheEnd", "abc%", "abc%"},
        DecodeCase{"OneHexDigitAtTheEnd", "abc%4", "abc%4"},
        DecodeCase{"NonHexDigits", "%zz%g1%1g", "%zz%g1%1g"},
        DecodeCase{"PercentBeforeAnEscape", "%%41", "%A"},
        DecodeCase{"EscapedPercentIsNotDecodedTwice", "%2541", "%41"},
        DecodeCase{"NulByte", "a%00b", std::string("a\0b", 3)},
        DecodeCase{"InvalidLeadByte", "%FF", kReplacement},
        DecodeCase{"LoneContinuationBytes", "%80%BF", kReplacement + kReplacement},
        DecodeCase{"TruncatedTwoByteSequence", "%C3", kReplacement},
        DecodeCase{"TruncatedSequenceBeforeAscii", "%C3(", kReplacement + "("},
        // A truncated multi-byte sequence is one replacement, not one per byte.
        DecodeCase{"TruncatedThreeByteSequence", "%E2%82x", kReplacement + "x"},
        DecodeCase{"OverlongSlash", "%C0%AF", kReplacement + kReplacement},
        DecodeCase{"OverlongThreeByte", "%E0%80%AF", kReplacement + kReplacement + kReplacement},
        DecodeCase{"Surrogate", "%ED%A0%80", kReplacement + kReplacement + kReplacement},
        DecodeCase{"AboveTheLastCodePoint", "%F4%90%80%80",
                   kReplacement + kReplacement + kReplacement + kReplacement},
        DecodeCase{"LastCodePoint", "%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
        DecodeCase{"RawInvalidByte",
                   "a\xFF"
                   "b",
                   "a" + kReplacement + "b"},
        DecodeCase{"ValidAfterInvalid", "%FF%C3%A9", kReplacement + "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin
