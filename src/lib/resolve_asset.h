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

// Sent with every answer. The page is only its own files: scripts, styles, fonts, connections and
// workers (the sealing workers of a large import) come from its origin alone; pictures and media
// may also be blob: and data: addresses (opened files and exports); nothing else loads, and the
// page holds no plug-in, frame, base address or form target. Style attributes the page's script
// sets through the DOM are not inline styles and need no exception.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "connect-src 'self'; img-src 'self' blob: data:; media-src 'self' blob: data:; "
    "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct AssetResponse {
  int status = 200;
  std::vector<std::uint8_t> body;
  std::string mediaType;                                     // e.g. "text/html"
  std::vector<std::pair<std::string, std::string>> headers;  // Access-Control-Allow-Origin, CSP
};

// The answer from `table` to a request on `origin`. `requestPath` is the path of the request
// URL, possibly still carrying a query or fragment.
AssetResponse resolveAsset(std::span<const EmbeddedAsset> table, const PageOrigin& origin,
                           std::string_view requestPath);

// Percent-decoding as UTF-8; malformed sequences become U+FFFD.
std::string percentDecodeUtf8(std::string_view text);

}  // namespace tavrin
