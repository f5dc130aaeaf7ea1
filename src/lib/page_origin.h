// The page's one origin, a custom scheme and a host. It is derived once from the program's fixed
// names and handed to everything that serves, checks or builds the page's addresses, so no two
// places can spell it differently.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

class PageOrigin {
 public:
  PageOrigin() = default;
  PageOrigin(std::string scheme, std::string host)
      : scheme_(std::move(scheme)), host_(std::move(host)), text_(scheme_ + "://" + host_) {}

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The serialised origin, "scheme://host", as the page's own `location.origin` reads it.
  const std::string& text() const { return text_; }
  // The address of `path` ("/index.html") on this origin.
  std::string url(std::string_view path) const { return text_ + std::string(path); }

 private:
  std::string scheme_;
  std::string host_;
  std::string text_;
};

}  // namespace tavrin
