// Reading UTF-8 one character at a time, strictly: what the host passes on to the page must be
// well-formed text whatever bytes a file name or a message held.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrin {

struct Utf8Character {
  char32_t codePoint;
  std::size_t length;  // bytes
};

// The well-formed UTF-8 sequence at `at` (which must be inside `text`), or nothing for a stray,
// cut, overlong, surrogate or out-of-range one.
std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at);

// Every byte of `text` is part of a well-formed sequence.
bool isUtf8(std::string_view text);

}  // namespace tavrin
