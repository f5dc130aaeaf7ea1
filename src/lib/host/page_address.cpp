/*
 * Decides whether an address is on the page's origin by splitting it by hand into scheme,
 * authority and the rest, and sorts navigations into allowed, download-only and refused from those
 * checks.
 */
#include "lib/host/page_address.h"

#include <algorithm>
#include <cctype>

namespace tavrin {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string_view> pagePathOf(std::string_view uri, const PageOrigin& origin) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos ||
      !equalsIgnoringCase(uri.substr(0, colon), origin.scheme())) {
    return std::nullopt;
  }
  auto rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, end);
  if (authority != origin.host()) return std::nullopt;
  return end == std::string_view::npos ? std::string_view{} : rest.substr(end);
}

bool isPageAddress(std::string_view uri, const PageOrigin& origin) {
  return pagePathOf(uri, origin).has_value();
}

bool isPageBlob(std::string_view uri, const PageOrigin& origin) {
  constexpr std::string_view kBlob = "blob:";
  // "blob:" with nothing after it fails the length check; otherwise what follows the prefix must
  // itself be a page address.
  if (uri.size() <= kBlob.size() || !equalsIgnoringCase(uri.substr(0, kBlob.size()), kBlob)) {
    return false;
  }
  return isPageAddress(uri.substr(kBlob.size()), origin);
}

NavigationVerdict judgeNavigation(std::string_view uri, const PageOrigin& origin) {
  if (isPageAddress(uri, origin)) return NavigationVerdict::kAllow;
  if (isPageBlob(uri, origin)) return NavigationVerdict::kOnlyAsDownload;
  return NavigationVerdict::kRefuse;
}

}  // namespace tavrin
