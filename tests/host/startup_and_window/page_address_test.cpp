// Which addresses count as the page's own: the navigation lock and the request handler both
// rely on this answer.
#include "lib/host/page_address.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Every case is judged against scheme "tavrin" and host "app.localhost".
const PageOrigin kOrigin("tavrin", "app.localhost");

// kAllow covers the exact origin with any path, query or fragment, and kOnlyAsDownload covers a
// single blob: over that origin. Everything else gets kRefuse: other hosts, ports, user info, a
// missing "//", a nested blob or another scheme. Scheme case is ignored but host case is kept, and
// isPageAddress agrees only with kAllow.
TEST(PageAddress, OnlyThePageOriginIsShownAndOnlyItsOwnBlobsAreSaved) {
  using enum NavigationVerdict;
  struct Case {
    const char* uri;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"tavrin://app.localhost/index.html", kAllow},
      {"tavrin://app.localhost", kAllow},
      {"tavrin://app.localhost/", kAllow},
      {"tavrin://app.localhost?x=1", kAllow},
      {"tavrin://app.localhost#top", kAllow},
      {"TAVRIN://app.localhost/index.html", kAllow},  // schemes compare without case
      {"blob:tavrin://app.localhost/6c1e0f5a-3b1e-4a57-9a0e-2f7b7f0c1d2e", kOnlyAsDownload},
      {"BLOB:tavrin://app.localhost/6c1e0f5a", kOnlyAsDownload},
      {"blob:tavrin://other.localhost/6c1e0f5a", kRefuse},
      {"blob:blob:tavrin://app.localhost/6c1e0f5a", kRefuse},
      {"blob:null/6c1e0f5a", kRefuse},
      {"tavrin://APP.localhost/", kRefuse},  // a custom scheme's host keeps its case
      {"tavrin://other.localhost/index.html", kRefuse},
      {"tavrin://app.localhost.example.com/", kRefuse},
      {"tavrin://app.localhost:8080/", kRefuse},
      {"tavrin://user@app.localhost/", kRefuse},
      {"tavrin://app.localhost@evil.example/", kRefuse},
      {"tavrin:app.localhost/index.html", kRefuse},
      {"tavrin:/app.localhost/index.html", kRefuse},
      {"tavrinx://app.localhost/", kRefuse},
      {"http://app.localhost/", kRefuse},
      {"https://example.com/", kRefuse},
      {"file:///etc/passwd", kRefuse},
      {"data:text/html,hi", kRefuse},
      {"about:blank", kRefuse},
      {"blob:https://example.com/6c1e0f5a", kRefuse},
      {"blob:", kRefuse},
      {"", kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judgeNavigation(c.uri, kOrigin), c.verdict) << c.uri;
    EXPECT_EQ(isPageAddress(c.uri, kOrigin), c.verdict == kAllow) << c.uri;
  }
}

// pagePathOf returns everything after the host as it stands, still percent-encoded and with query
// and fragment; the bare origin gives an empty path.
TEST(PageAddress, ThePathIsWhatFollowsTheHostStillEncoded) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"tavrin://app.localhost/index.html", "/index.html"},
      {"tavrin://app.localhost", ""},
      {"tavrin://app.localhost/assets/index%2Dx.css?v=1#f", "/assets/index%2Dx.css?v=1#f"},
      {"tavrin://app.localhost?q", "?q"},
      {"tavrin://app.localhost/__drop/00ff", "/__drop/00ff"},
  };
  for (const auto& c : cases) {
    const auto path = pagePathOf(c.uri, kOrigin);
    ASSERT_TRUE(path.has_value()) << c.uri;
    EXPECT_EQ(*path, c.path) << c.uri;
  }
  EXPECT_FALSE(pagePathOf("blob:tavrin://app.localhost/x", kOrigin).has_value())
      << "a blob address is never a request for the page's files";
}

}  // namespace
}  // namespace tavrin
