#include "lib/host/json_text.h"

#include "lib/host/utf8_text.h"

#include <cstdio>

namespace tavrin {

namespace {

// U+FFFD, as GLib shows a byte of a file name that is not UTF-8
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // text the page cannot decode would reach it as a placeholder and lose the whole message
      if (const auto character = decodeUtf8(text, at)) {
        out.append(text.substr(at, character->length));
        at += character->length;
      } else {
        out += kReplacementCharacter;
        ++at;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;
        }
    }
    ++at;
  }
  out += '"';
}

}  // namespace tavrin
