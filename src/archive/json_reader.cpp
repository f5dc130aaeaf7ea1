#include "archive/json_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace tavrin::archive {
namespace {

// Bytes that stand for themselves inside a text: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> kPlainInText = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Enough significant digits to round any decimal to the nearest double: every halfway point
// between two doubles is written exactly in at most 767.
constexpr std::size_t kSignificantDigits = 800;
// Far beyond any exponent a double can show: a value past it is 0 or infinite either way.
constexpr std::int64_t kExponentBound = 1'000'000;
// Where a written exponent stops counting: still far past the bound above once every digit the
// input can hold has moved it back.
constexpr std::int64_t kWrittenExponentCap = 100'000'000'000'000'000;

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

bool isHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends up to `cap` bytes in all, noting in `cut` that some did not fit.
void appendCapped(std::string* out, std::size_t cap, bool* cut, const char* bytes,
                  std::size_t count) {
  if (!out) return;
  const std::size_t room = cap - std::min(cap, out->size());
  if (count > room) {
    *cut = true;
    count = room;
  }
  out->append(bytes, count);
}

// A code point as UTF-8, or a lone surrogate as the three bytes WTF-8 gives it.
void appendCodePoint(std::string* out, std::size_t cap, bool* cut, std::uint32_t point) {
  char bytes[4];
  std::size_t count = 0;
  if (point < 0x80) {
    bytes[count++] = static_cast<char>(point);
  } else if (point < 0x800) {
    bytes[count++] = static_cast<char>(0xC0 | (point >> 6));
    bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    bytes[count++] = static_cast<char>(0xE0 | (point >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
  } else {
    bytes[count++] = static_cast<char>(0xF0 | (point >> 18));
    bytes[count++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (point & 0x3F));
  }
  appendCapped(out, cap, cut, bytes, count);
}

// The UTF-16 code units of a WTF-8 text, one at a time.
class CodeUnits {
 public:
  explicit CodeUnits(std::string_view text) : text_(text) {}
  // -1 at the end
  std::int32_t next() {
    if (low_) return std::exchange(low_, 0);
    if (at_ >= text_.size()) return -1;
    const auto lead = static_cast<unsigned char>(text_[at_]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t point = length == 1   ? lead
                          : length == 2 ? lead & 0x1Fu
                          : length == 3 ? lead & 0x0Fu
                                        : lead & 0x07u;
    for (std::size_t k = 1; k < length && at_ + k < text_.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text_[at_ + k]) & 0x3Fu);
    at_ += length;
    if (point < 0x10000) return static_cast<std::int32_t>(point);
    point -= 0x10000;
    low_ = static_cast<std::int32_t>(0xDC00 + (point & 0x3FF));
    return static_cast<std::int32_t>(0xD800 + (point >> 10));
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::int32_t low_ = 0;
};

}  // namespace

// ---- ByteReader -----------------------------------------------------------------------------

ByteReader::ByteReader(Fill fill, std::size_t bufferBytes)
    : fill_(std::move(fill)), buffer_(std::max<std::size_t>(bufferBytes, 1)) {
  start_ = at_ = end_ = buffer_.data();
}

bool ByteReader::refill() {
  if (ended_) return false;
  before_ += static_cast<std::uint64_t>(end_ - start_);
  const std::size_t got = fill_(buffer_.data(), buffer_.size());
  start_ = at_ = buffer_.data();
  end_ = start_ + std::min(got, buffer_.size());
  if (got == 0) ended_ = true;
  return got != 0;
}

// ---- JsonReader -----------------------------------------------------------------------------

void JsonReader::skipSpace() {
  for (;;) {
    const int c = in_.peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    in_.advance(1);
  }
}

void JsonReader::expect(char c) {
  if (in_.next() != static_cast<unsigned char>(c)) throw JsonError();
}

JsonReader::Kind JsonReader::peekKind() {
  skipSpace();
  const int c = in_.peek();
  switch (c) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::Text;
    case 't':
    case 'f':
      return Kind::Boolean;
    case 'n':
      return Kind::Null;
    default:
      if (c == '-' || isDigit(c)) return Kind::Number;
      throw JsonError();
  }
}

void JsonReader::beginObject() {
  skipSpace();
  expect('{');
}

bool JsonReader::nextMember(bool& first, std::string& name, std::size_t nameCap) {
  skipSpace();
  const int c = in_.next();
  if (c == '}') return false;  // "{}", or the end after a member
  if (first) {
    if (c != '"') throw JsonError();
  } else {
    if (c != ',') throw JsonError();
    skipSpace();
    expect('"');
  }
  first = false;
  name.clear();
  bool cut = false;
  readTextBody(&name, nameCap, &cut);
  if (cut) name.clear();  // longer than any name looked for: it matches none
  skipSpace();
  expect(':');
  return true;
}

void JsonReader::beginArray() {
  skipSpace();
  expect('[');
}

bool JsonReader::nextElement(bool& first) {
  skipSpace();
  const int c = in_.peek();
  if (c == ']') {
    in_.advance(1);
    return false;
  }
  if (!first) {
    if (c != ',') throw JsonError();
    in_.advance(1);
  }
  first = false;
  return true;
}

void JsonReader::readText(std::string& out, std::size_t cap, bool& cut) {
  skipSpace();
  expect('"');
  out.clear();
  cut = false;
  readTextBody(&out, cap, &cut);
}

std::string JsonReader::readText() {
  std::string text;
  bool cut = false;
  readText(text, std::string::npos, cut);
  return text;
}

TextSpan JsonReader::skipText() {
  skipSpace();
  expect('"');
  TextSpan span;
  span.offset = in_.offset();
  readTextBody(nullptr, 0, nullptr);
  span.length = in_.offset() - 1 - span.offset;
  return span;
}

void JsonReader::readTextBody(std::string* out, std::size_t cap, bool* cut) {
  // a high surrogate from an escape waits for the low one that may follow it
  std::uint32_t pendingHigh = 0;
  const auto settlePending = [&] {
    if (pendingHigh) appendCodePoint(out, cap, cut, std::exchange(pendingHigh, 0));
  };
  for (;;) {
    const auto available = in_.available();
    if (available.empty()) throw JsonError();
    const std::uint8_t* const from = available.data();
    const std::uint8_t* const end = from + available.size();
    const std::uint8_t* at = from;
    while (at < end && kPlainInText[*at]) ++at;
    if (at != from) {
      settlePending();
      appendCapped(out, cap, cut, reinterpret_cast<const char*>(from),
                   static_cast<std::size_t>(at - from));
      in_.advance(static_cast<std::size_t>(at - from));
      if (at == end) continue;
    }
    const std::uint8_t c = *at;
    in_.advance(1);
    if (c == '"') {
      settlePending();
      return;
    }
    if (c < 0x20) throw JsonError();  // control characters must be escaped
    if (c == '\\') {
      std::uint32_t unit = 0;
      switch (in_.next()) {
        case '"':
          unit = '"';
          break;
        case '\\':
          unit = '\\';
          break;
        case '/':
          unit = '/';
          break;
        case 'b':
          unit = '\b';
          break;
        case 'f':
          unit = '\f';
          break;
        case 'n':
          unit = '\n';
          break;
        case 'r':
          unit = '\r';
          break;
        case 't':
          unit = '\t';
          break;
        case 'u':
          for (int k = 0; k < 4; ++k) {
            const int digit = hexDigit(in_.next());
            if (digit < 0) throw JsonError();
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
          }
          break;
        default:
          throw JsonError();
      }
      if (pendingHigh && isLowSurrogate(unit)) {
        const std::uint32_t point = 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
        pendingHigh = 0;
        appendCodePoint(out, cap, cut, point);
      } else {
        settlePending();
        if (isHighSurrogate(unit)) {
          pendingHigh = unit;
        } else {
          appendCodePoint(out, cap, cut, unit);
        }
      }
      continue;
    }
    // a UTF-8 sequence, checked as strictly as a fatal UTF-8 decoder checks it
    settlePending();
    std::size_t length = 0;
    int low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      throw JsonError();
    }
    char bytes[4] = {static_cast<char>(c)};
    for (std::size_t k = 1; k < length; ++k) {
      const int next = in_.next();
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) throw JsonError();
      bytes[k] = static_cast<char>(next);
    }
    appendCapped(out, cap, cut, bytes, length);
  }
}

double JsonReader::readNumber() {
  skipSpace();
  bool negative = false;
  if (in_.peek() == '-') {
    negative = true;
    in_.advance(1);
  }
  // the digits from the first non-zero one, as many as matter; the rest only as "some non-zero"
  std::string digits;
  bool droppedNonZero = false;
  // the power of ten of the last digit kept; moved by one per digit at most, so it stays far
  // inside its range for any input that can exist
  std::int64_t exponent = 0;
  const auto addDigit = [&](int c, bool fraction) {
    if (digits.empty() && c == '0') {
      if (fraction) --exponent;
      return;
    }
    if (digits.size() < kSignificantDigits) {
      digits += static_cast<char>(c);
      if (fraction) --exponent;
    } else {
      droppedNonZero = droppedNonZero || c != '0';
      if (!fraction) ++exponent;
    }
  };

  const int first = in_.next();
  if (first == '0') {
    // a leading zero stands alone
  } else if (first >= '1' && first <= '9') {
    addDigit(first, false);
    while (isDigit(in_.peek())) addDigit(in_.next(), false);
  } else {
    throw JsonError();
  }
  if (in_.peek() == '.') {
    in_.advance(1);
    if (!isDigit(in_.peek())) throw JsonError();
    while (isDigit(in_.peek())) addDigit(in_.next(), true);
  }
  if (in_.peek() == 'e' || in_.peek() == 'E') {
    in_.advance(1);
    bool negativeExponent = false;
    if (in_.peek() == '+' || in_.peek() == '-') negativeExponent = in_.next() == '-';
    if (!isDigit(in_.peek())) throw JsonError();
    std::int64_t written = 0;
    while (isDigit(in_.peek())) {
      written = std::min<std::int64_t>(written * 10 + (in_.next() - '0'), kWrittenExponentCap);
    }
    exponent += negativeExponent ? -written : written;
  }
  if (digits.empty()) return negative ? -0.0 : 0.0;
  // one more non-zero digit stands for everything dropped: it keeps the value on the right
  // side of any halfway point, which is all that correct rounding asks of it
  if (droppedNonZero) {
    digits += '1';
    --exponent;
  }
  digits += 'e';
  digits += std::to_string(std::clamp(exponent, -kExponentBound, kExponentBound));
  const double magnitude = std::strtod(digits.c_str(), nullptr);
  return negative ? -magnitude : magnitude;
}

bool JsonReader::readBoolean() {
  skipSpace();
  const int c = in_.next();
  const std::string_view rest = c == 't' ? "rue" : c == 'f' ? "alse" : "";
  if (rest.empty()) throw JsonError();
  for (char letter : rest) expect(letter);
  return c == 't';
}

void JsonReader::readNull() {
  skipSpace();
  for (char letter : std::string_view("null")) expect(letter);
}

void JsonReader::skipValue() {
  const std::size_t outer = closers_.size();
  const auto expectMemberName = [this] {
    skipSpace();
    expect('"');
    readTextBody(nullptr, 0, nullptr);
    skipSpace();
    expect(':');
  };
  for (;;) {
    bool opened = false;
    switch (peekKind()) {
      case Kind::Object:
        in_.advance(1);
        skipSpace();
        if (in_.peek() == '}') {
          in_.advance(1);
        } else {
          closers_.push_back('}');
          expectMemberName();
          opened = true;
        }
        break;
      case Kind::Array:
        in_.advance(1);
        skipSpace();
        if (in_.peek() == ']') {
          in_.advance(1);
        } else {
          closers_.push_back(']');
          opened = true;
        }
        break;
      case Kind::Text:
        in_.advance(1);
        readTextBody(nullptr, 0, nullptr);
        break;
      case Kind::Number:
        readNumber();
        break;
      case Kind::Boolean:
        readBoolean();
        break;
      case Kind::Null:
        readNull();
        break;
    }
    if (opened) continue;  // its first value comes next
    // a value has ended: close every level that ends with it, up to the next value
    for (;;) {
      if (closers_.size() == outer) return;
      skipSpace();
      const int c = in_.next();
      if (c == closers_.back()) {
        closers_.pop_back();
        continue;
      }
      if (c != ',') throw JsonError();
      if (closers_.back() == '}') expectMemberName();
      break;
    }
  }
}

void JsonReader::expectEnd() {
  skipSpace();
  if (in_.peek() != -1) throw JsonError();
}

bool precedesInCodeUnits(std::string_view a, std::string_view b) {
  CodeUnits left(a), right(b);
  for (;;) {
    const std::int32_t x = left.next(), y = right.next();
    if (x != y) return x < y;  // the end (-1) sorts first
    if (x < 0) return false;
  }
}

std::string wellFormed(std::string_view wtf8) {
  std::string text;
  text.reserve(wtf8.size());
  for (std::size_t i = 0; i < wtf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(wtf8[i]);
    if (c == 0xED && i + 2 < wtf8.size() && static_cast<unsigned char>(wtf8[i + 1]) >= 0xA0) {
      text += "\xEF\xBF\xBD";
      i += 2;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace tavrin::archive
