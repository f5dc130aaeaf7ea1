// The archive's JSON must be read as the page's JSON.parse reads it: the same texts taken and
// refused, the same numbers, the same characters, whatever the pieces the input comes in.
#include "archive/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tavrin::archive {
namespace {

// Runs `read` over `text` given in pieces of `pieceBytes`.
template <class Read>
auto overPieces(const std::string& text, std::size_t pieceBytes, Read read) {
  std::size_t given = 0;
  ByteReader in(
      [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min(capacity, text.size() - given);
        std::memcpy(buffer, text.data() + given, count);
        given += count;
        return count;
      },
      pieceBytes);
  JsonReader json(in);
  return read(json);
}

bool isJson(const std::string& text, std::size_t pieceBytes) {
  try {
    overPieces(text, pieceBytes, [](JsonReader& json) {
      json.skipValue();
      json.expectEnd();
      return 0;
    });
    return true;
  } catch (const JsonError&) {
    return false;
  }
}

TEST(JsonReader, TakesAndRefusesWhatJsonParseTakesAndRefuses) {
  const struct {
    std::string text;
    bool json;
  } cases[] = {
      {R"({"a":[1,-0.5e+3,true,false,null,"x",{}],"b":{"c":[]}})", true},
      {" \t\r\n[ 1 , 2 ] \n", true},
      {"\"\"", true},
      {"0", true},
      {"-0", true},
      {"1E400", true},
      {"\"\\u00e9\\ud83d\\ude00\\ud800\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
      {"\"é 😀 \x7f\"", true},
      {"\"\xe2\x80\xa8\"", true},  // U+2028 stands in a text as itself
      {"", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{,}", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"[1 2]", false},
      {"01", false},
      {"+1", false},
      {".5", false},
      {"1.", false},
      {"1e", false},
      {"-", false},
      {"0x10", false},
      {"NaN", false},
      {"Infinity", false},
      {"tru", false},
      {"nulll", false},
      {"'x'", false},
      {"\"\t\"", false},     // a raw control character
      {"\"\\x41\"", false},  // no such escape
      {"\"\\u12\"", false},  // a short one
      {"\"unterminated", false},
      {"\"\xff\"", false},              // not UTF-8
      {"\"\xc0\xaf\"", false},          // an overlong form
      {"\"\xed\xa0\x80\"", false},      // a surrogate written out in UTF-8
      {"\"\xf4\x90\x80\x80\"", false},  // past U+10FFFF
      {"\"\xe2\x82\"", false},          // a cut sequence
      {"\xef\xbb\xbf{}", false},        // a byte-order mark is no white space
      {"{}\v", false},
      {"{} {}", false},
      {"[[[]]", false},
      {"[]]", false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      EXPECT_EQ(isJson(c.text, piece), c.json) << "[" << c.text << "] in pieces of " << piece;
    }
  }
}

TEST(JsonReader, ReadsNumbersAsTheNearestDouble) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"1", 1},
      {"1.0", 1},
      {"10e-1", 1},
      {"0.1e1", 1},
      {"100000", 100000},
      {"1e5", 100000},
      {"-2.5", -2.5},
      {"1.5e300", 1.5e300},
      {"1e400", infinity},
      {"-1e400", -infinity},
      {"1e-400", 0},
      {"4.9e-324", 4.9e-324},
      {"9007199254740993", 9007199254740992.0},  // rounds to even, as JavaScript does
      {"1.00000000000000011102230246251565404236316680908203125", 1},  // a halfway point: even
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"0." + std::string(5000, '0') + "1e5001", 1},
      {"1" + std::string(900, '0') + "e-900", 1},
      {"1" + std::string(900, '0') + "1e-900", 10},
      {"1e99999999999999999999999", infinity},
      {"0e99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      const double value = overPieces(c.text, piece, [](JsonReader& json) {
        const double number = json.readNumber();
        json.expectEnd();
        return number;
      });
      EXPECT_EQ(value, c.value) << c.text.substr(0, 60);
    }
  }
  // a minus zero stays one
  EXPECT_TRUE(
      std::signbit(overPieces("-0.0", 1, [](JsonReader& json) { return json.readNumber(); })));
}

TEST(JsonReader, ReadsTextsAsWtf8KeepingLoneSurrogates) {
  const struct {
    std::string json;
    std::string text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\u00e9\u20ac")", "é€"},
      {R"("\ud83d\ude00")", "😀"},         // a pair of escapes is one character
      {R"("\ud800")", "\xed\xa0\x80"},    // a lone high surrogate
      {R"("\udc00x")", "\xed\xb0\x80x"},  // a lone low one
      {R"("\ud800\ud800")", "\xed\xa0\x80\xed\xa0\x80"},
      {R"("\ud800é")", "\xed\xa0\x80é"},
      {R"("\ude00\ud83d")", "\xed\xb8\x80\xed\xa0\xbd"},  // the wrong way round: two lone ones
      {R"("a\"b\\c\/d\n")", "a\"b\\c/d\n"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      const std::string text =
          overPieces(c.json, piece, [](JsonReader& json) { return json.readText(); });
      EXPECT_EQ(text, c.text) << c.json << " in pieces of " << piece;
    }
  }
}

TEST(JsonReader, KeepsATextUpToItsCapAndSaysWhenMoreWasThere) {
  overPieces(R"(["abcdef","abc"])", 2, [](JsonReader& json) {
    json.beginArray();
    bool first = true;
    std::string text;
    bool cut = false;
    EXPECT_TRUE(json.nextElement(first));
    json.readText(text, 3, cut);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(cut);
    EXPECT_TRUE(json.nextElement(first));
    json.readText(text, 3, cut);
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(cut);
    EXPECT_FALSE(json.nextElement(first));
    return 0;
  });
}

TEST(JsonReader, GivesThePlaceOfATextItPassesOver) {
  const std::string text = R"({"a":"x\"y","b":"ABCD"})";
  overPieces(text, 3, [&](JsonReader& json) {
    json.beginObject();
    bool first = true;
    std::string name;
    EXPECT_TRUE(json.nextMember(first, name));
    EXPECT_EQ(name, "a");
    const TextSpan escaped = json.skipText();
    EXPECT_EQ(text.substr(escaped.offset, escaped.length), R"(x\"y)");
    EXPECT_TRUE(json.nextMember(first, name));
    const TextSpan plain = json.skipText();
    EXPECT_EQ(text.substr(plain.offset, plain.length), "ABCD");
    EXPECT_FALSE(json.nextMember(first, name));
    return 0;
  });
}

TEST(JsonReader, SkipsAValueOfAnyDepth) {
  const std::size_t depth = 1'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(isJson(deep, 4096));
  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "0" + std::string(depth, '}');
  EXPECT_TRUE(isJson(objects, 4096));
  EXPECT_FALSE(isJson(deep.substr(0, deep.size() - 1), 4096));
}

TEST(JsonReader, OrdersTextsByUtf16CodeUnitsAsJavaScriptDoes) {
  const struct {
    std::string a;
    std::string b;
    bool precedes;
  } cases[] = {
      {"a", "b", true},
      {"a", "ab", true},
      {"ab", "a", false},
      {"a", "a", false},
      {"", "a", true},
      {"\xef\xbf\xbd", "😀", false},  // U+FFFD against the surrogates of U+1F600
      {"😀", "\xef\xbf\xbd", true},
      {"\xed\xa0\x80", "\xee\x80\x80", true},  // a lone U+D800 sorts before U+E000
      {"\xee\x80\x80", "\xed\xa0\x80", false},
      {"\xed\xa0\x80", "\xef\xbf\xbd", true},  // and is not the replacement character
      {"\xed\xa0\xbd", "😀", true},             // U+D83D alone, against U+D83D U+DE00
  };
  for (const auto& c : cases) {
    EXPECT_EQ(precedesInCodeUnits(c.a, c.b), c.precedes) << c.a << " / " << c.b;
  }
}

TEST(JsonReader, ShowsLoneSurrogatesAsTheReplacementCharacter) {
  EXPECT_EQ(wellFormed("a\xed\xa0\x80z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(wellFormed("\xed\xb0\x80\xed\x9f\xbf"), "\xef\xbf\xbd\xed\x9f\xbf");  // U+D7FF stays
  EXPECT_EQ(wellFormed("é 😀"), "é 😀");
}

}  // namespace
}  // namespace tavrin::archive
