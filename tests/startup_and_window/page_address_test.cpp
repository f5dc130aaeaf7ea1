// Which addresses count as the page's own: the navigation lock and the request handler both
// rely on this answer.
#include "lib/host/page_address.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The origin is a scheme and a host; every address below is judged against exactly these two.
const PageOrigin kOrigin("tavrin", "app.localhost");

TEST(PageAddress, OnlyThePageOriginAndItsOwnBlobsAreThePage) {
  struct Case {
    const char* uri;
    bool page;
  };
  const Case cases[] = {
      {"tavrin://app.localhost/index.html", true},
      {"tavrin://app.localhost", true},
      {"tavrin://app.localhost/", true},
      {"tavrin://app.localhost?x=1", true},
      {"tavrin://app.localhost#top", true},
      {"TAVRIN://app.localhost/index.html", true},  // schemes compare without case
      {"blob:tavrin://app.localhost/6c1e0f5a-3b1e-4a57-9a0e-2f7b7f0c1d2e", true},
      {"tavrin://APP.localhost/", false},  // a custom scheme's host keeps its case
      {"tavrin://other.localhost/index.html", false},
      {"tavrin://app.localhost.example.com/", false},
      {"tavrin://app.localhost:8080/", false},
      {"tavrin://user@app.localhost/", false},
      {"tavrin://app.localhost@evil.example/", false},
      {"tavrin:app.localhost/index.html", false},
      {"tavrin:/app.localhost/index.html", false},
      {"tavrinx://app.localhost/", false},
      {"http://app.localhost/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"about:blank", false},
      {"blob:https://example.com/6c1e0f5a", false},
      {"blob:", false},
      {"", false},
  };
  // A page address is the scheme in any case, then "://", then exactly the host in its own case,
  // followed by nothing, '/', '?' or '#'. A port, user info or a longer host is refused. A blob
  // counts only when it wraps this same origin.
  for (const auto& c : cases) EXPECT_EQ(isPageAddress(c.uri, kOrigin), c.page) << c.uri;
}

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
    // The path is everything after the host, query and fragment included, with percent escapes
    // left undecoded; it is empty when nothing follows the host.
    EXPECT_EQ(*path, c.path) << c.uri;
  }
  // `isPageAddress` accepts this blob, yet it yields no path, so it can never be answered from the
  // page's files.
  EXPECT_FALSE(pagePathOf("blob:tavrin://app.localhost/x", kOrigin).has_value())
      << "a blob address is never a request for the page's files";
}

}  // namespace
}  // namespace tavrin
