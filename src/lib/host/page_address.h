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

// True for the page's own addresses only.
bool isPageAddress(std::string_view uri, const PageOrigin& origin);

// True for a blob: address that the page made on its origin (an object URL).
bool isPageBlob(std::string_view uri, const PageOrigin& origin);

// What the web view may do with a navigation to `uri`, in the top frame or any subframe.
enum class NavigationVerdict {
  kAllow,           // the page's own address
  kOnlyAsDownload,  // the page's own blob: saved by a link with a download attribute (an
                    // export); shown as a document it could pose as the page, so never that
  kRefuse,          // everything else
};
NavigationVerdict judgeNavigation(std::string_view uri, const PageOrigin& origin);

}  // namespace tavrin
