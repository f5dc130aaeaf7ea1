// A pull reader of JSON text that arrives in pieces, reading it as JSON.parse in the page does,
// so both readers of an archive take and refuse the same texts: RFC 8259's grammar and
// nothing more, numbers as the nearest double (1e400 is infinite, 1.0 is 1), a lone UTF-16
// surrogate in a "\ud800" escape kept as the code unit it is, any depth of nesting. Texts
// come out as WTF-8: UTF-8 in which such a lone surrogate is written as its own three bytes.
//
// Nothing is held but what the caller asks for: a text can be passed over and only its place
// in the input kept, and a value of no interest is skipped with one byte per open level.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::archive {

// Not JSON, or not the JSON expected.
class JsonError : public std::runtime_error {
 public:
  JsonError() : std::runtime_error("malformed JSON") {}
};

// Bytes from a source, a buffer at a time, each knowing its offset in the whole input.
class ByteReader {
 public:
  // Fills the buffer with up to `capacity` bytes; 0 at the end of the input.
  using Fill = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
  explicit ByteReader(Fill fill, std::size_t bufferBytes = std::size_t{1} << 18);

  // The next byte, or -1 at the end.
  int peek() { return at_ != end_ || refill() ? *at_ : -1; }
  int next() { return at_ != end_ || refill() ? *at_++ : -1; }
  // The unread bytes in the buffer, refilled when there are none; empty at the end.
  std::span<const std::uint8_t> available() {
    if (at_ == end_) refill();
    return {at_, end_};
  }
  void advance(std::size_t bytes) { at_ += bytes; }
  std::uint64_t offset() const { return before_ + static_cast<std::uint64_t>(at_ - start_); }

 private:
  bool refill();

  Fill fill_;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* start_ = nullptr;
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t before_ = 0;  // offset of the buffer's first byte
  bool ended_ = false;
};

// Where a text's content (between its quotes, escapes as written) lies in the input.
struct TextSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class JsonReader {
 public:
  enum class Kind { Object, Array, Text, Number, Boolean, Null };

  explicit JsonReader(ByteReader& in) : in_(in) {}

  // The kind of the value that comes next, white space passed over.
  Kind peekKind();

  // An object's members: call with `first` true before the first; each true return has read
  // the member's name (WTF-8, at most `nameCap` bytes kept, `cut` set when more were there)
  // and its colon, and the value comes next. False once the object has ended.
  void beginObject();
  bool nextMember(bool& first, std::string& name, std::size_t nameCap = 64);
  // An array's elements, the same way.
  void beginArray();
  bool nextElement(bool& first);

  // A text as WTF-8; at most `cap` bytes are kept and `cut` says whether there were more.
  void readText(std::string& out, std::size_t cap, bool& cut);
  std::string readText();
  // A text passed over, its content checked and its place returned.
  TextSpan skipText();
  double readNumber();
  bool readBoolean();
  void readNull();
  // Any value, of any depth.
  void skipValue();
  // Nothing but white space up to the end of the input.
  void expectEnd();

 private:
  void skipSpace();
  void expect(char c);
  void readTextBody(std::string* out, std::size_t cap, bool* cut);
  void skipNumber();

  ByteReader& in_;
  std::vector<char> closers_;  // for skipValue, one per open level
};

// Whether `a` sorts before `b` in UTF-16 code units (JavaScript's order of texts), both WTF-8.
bool precedesInCodeUnits(std::string_view a, std::string_view b);

// A WTF-8 text as UTF-8: each lone surrogate becomes U+FFFD, as the page's UTF-8 encoder does.
std::string wellFormed(std::string_view wtf8);

}  // namespace tavrin::archive
