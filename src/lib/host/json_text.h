// JSON text for what the host hands the page: strings escaped so that any file name or message
// survives, whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Appends `text` to `out` as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace tavrin
