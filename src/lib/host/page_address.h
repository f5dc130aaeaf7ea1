// Which addresses belong to the page's own origin. The web view may show nothing else, and
// the request handler answers nothing else, so both ask the same question here.
#pragma once

#include "lib/page_origin.h"

#include <optional>
#include <string_view>

namespace tavrin {

// The part of `uri` after its authority (path, query and fragment, still percent-encoded)
// when `uri` is on `origin`; nullopt otherwise. The scheme compares without regard to case,
// as URL parsing lower-cases it; the host of a custom scheme keeps its case, so it must match
// exactly, with no user information and no port.
std::optional<std::string_view> pagePathOf(std::string_view uri, const PageOrigin& origin);

// True for the page's own addresses and for blob: addresses the page made on its origin
// (object URLs of exported files); false for every other address.
bool isPageAddress(std::string_view uri, const PageOrigin& origin);

}  // namespace tavrin
