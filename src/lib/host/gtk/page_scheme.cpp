// Every request on the page's origin is answered here, from the embedded files or, for a
// one-time drop address, from the dropped file itself.
#include "lib/host/gtk/gtk_window_host.h"
#include "lib/host/page_address.h"

#include <libsoup/soup.h>

namespace tavrin::gtk {
namespace {

struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const {
    if (headers) soup_message_headers_unref(headers);
  }
};
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref>;

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
            const std::string& mediaType,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto response = adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mediaType.c_str());
  SoupHeadersPtr httpHeaders(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // The content type given above does not show in the page's Response.headers; this does.
  soup_message_headers_replace(httpHeaders.get(), "Content-Type", mediaType.c_str());
  // Every answer carries the policy, the lent files and refusals too.
  soup_message_headers_replace(httpHeaders.get(), "Content-Security-Policy",
                               std::string(kContentSecurityPolicy).c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_replace(httpHeaders.get(), name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), httpHeaders.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishNotFound(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not found";
  auto body = adopt(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
  finish(request, body.get(), sizeof kBody - 1, 404, "text/plain", {});
}

}  // namespace

void GtkWindowHost::onPageRequest(WebKitURISchemeRequest* request, gpointer self) {
  instance(self).pageRequest(request);
}

void GtkWindowHost::pageRequest(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = pagePathOf(uri ? uri : "", options_.app.origin);
  if (!path) {
    finishNotFound(request);
    return;
  }
  if (DropTokens::isDropPath(*path)) {
    dropRequest(request, *path);
    return;
  }
  AssetResponse asset = options_.servePage(*path);
  const auto size = static_cast<gint64>(asset.body.size());
  // the vector's bytes move into GLib's care without a copy
  auto* owned = new std::vector<std::uint8_t>(std::move(asset.body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); }, owned));
  auto body = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish(request, body.get(), size, asset.status, asset.mediaType, asset.headers);
}

void GtkWindowHost::dropRequest(WebKitURISchemeRequest* request, std::string_view path) {
  const auto file = dropTokens_.take(path);
  if (!file) {
    finishNotFound(request);
    return;
  }
  auto gfile = adopt(g_file_new_for_path(file->c_str()));
  // Lent files are read by their own errors-as-values: a file gone since the drop is a 404,
  // which the page's delivery script leaves out.
  GError* infoError = nullptr;
  auto info = adopt(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &infoError));
  GErrorPtr infoErrorOwner(infoError);
  GError* readError = nullptr;
  auto stream = info ? adopt(g_file_read(gfile.get(), nullptr, &readError)) : nullptr;
  GErrorPtr readErrorOwner(readError);
  if (!stream) {
    finishNotFound(request);
    return;
  }
  finish(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()), 200,
         "application/octet-stream", {{"Cache-Control", "no-store"}});
}

}  // namespace tavrin::gtk
