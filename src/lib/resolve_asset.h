// Answers every request to the page's origin from an embedded asset table.
#pragma once

#include "lib/asset_table.h"
#include "lib/page_origin.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

struct AssetResponse {
  int status = 200;
  std::vector<std::uint8_t> body;
  std::string mediaType;                                     // e.g. "text/html"
  std::vector<std::pair<std::string, std::string>> headers;  // includes Access-Control-Allow-Origin
};

// The answer from `table` to a request on `origin`. `requestPath` is the path of the request
// URL, possibly still carrying a query or fragment.
AssetResponse resolveAsset(std::span<const EmbeddedAsset> table, const PageOrigin& origin,
                           std::string_view requestPath);

// Percent-decoding as UTF-8; malformed sequences become U+FFFD.
std::string percentDecodeUtf8(std::string_view text);

}  // namespace tavrin
