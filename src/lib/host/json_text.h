// JSON text for what the host hands the page: strings escaped so that any file name or message
// survives, whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Appends `text` to `out` as a JSON string literal, quotes included. The literal is always
// well-formed UTF-8: each byte of `text` that is not part of a well-formed sequence becomes
// U+FFFD, as GLib shows such bytes in a file name.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace tavrin
