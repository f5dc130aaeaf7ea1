/*
 * Builds the engine's replies to requests on the custom scheme. answerRequest wraps a body stream
 * and its length in a response, sets the status and media type, and builds an HTTP header block.
 * That block holds Content-Type and the content-security policy, with the caller's headers laid
 * over them by name, and it then finishes the request. answerNotFound and answerText are
 * shorthands that send a fixed or copied text body through it.
 */
#include "lib/host/gtk/scheme_answer.h"

#include "lib/host/gtk/gobject_ptr.h"
#include "lib/resolve_asset.h"

#include <libsoup/soup.h>

#include <memory>

namespace tavrin::gtk {
namespace {

// Frees a header block only while this code still owns it; once the response takes it, the pointer
// lets go.
struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const {
    if (headers) soup_message_headers_unref(headers);
  }
};
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref>;

}  // namespace

void answerRequest(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
                   const std::string& mediaType, const HeaderList& headers) {
  auto response = adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mediaType.c_str());
  SoupHeadersPtr httpHeaders(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // The content type given above does not show in the page's Response.headers; this does.
  soup_message_headers_replace(httpHeaders.get(), "Content-Type", mediaType.c_str());
  soup_message_headers_replace(httpHeaders.get(), "Content-Security-Policy",
                               std::string(kContentSecurityPolicy).c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_replace(httpHeaders.get(), name.c_str(), value.c_str());
  }
  // The response takes this reference, so release gives it up instead of unreferencing it here.
  webkit_uri_scheme_response_set_http_headers(response.get(), httpHeaders.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answerNotFound(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not found";
  // The body is static, so nothing frees it; minus one leaves out the terminating NUL ("Not found"
  // is 9 bytes, sizeof gives 10).
  auto body = adopt(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
  answerRequest(request, body.get(), sizeof kBody - 1, 404, "text/plain", {});
}

void answerText(WebKitURISchemeRequest* request, int status, const std::string& text) {
  // The text is copied because `text` may be gone before the engine reads the stream; g_free
  // releases the copy with the stream.
  auto body = adopt(g_memory_input_stream_new_from_data(g_strdup(text.c_str()),
                                                        static_cast<gssize>(text.size()), g_free));
  answerRequest(request, body.get(), static_cast<gint64>(text.size()), status,
                "text/plain; charset=utf-8", {{"Cache-Control", "no-store"}});
}

}  // namespace tavrin::gtk
