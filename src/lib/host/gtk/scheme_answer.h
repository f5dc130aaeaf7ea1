// Answers to requests on the page's custom scheme, the page's files and the lent dropped files
// alike. Every answer carries the page's content-security policy, refusals too.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrin::gtk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

void answerRequest(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
                   const std::string& mediaType, const HeaderList& headers);

void answerNotFound(WebKitURISchemeRequest* request);

// `status` with `text` as a plain-text body that is never cached: a refusal's reason, read by
// the page.
void answerText(WebKitURISchemeRequest* request, int status, const std::string& text);

}  // namespace tavrin::gtk
