// Test-only HTTP server: serves the page from the program's own embedded table through
// resolveAsset, so browser tests and benchmarks see exactly the bytes the program serves.
// Loopback only; not part of the shipped program.
//
//   tavrin-test-server [--port N]     N = 0 (the default) picks a free port
//
// Once it accepts connections it prints one line, "listening on http://127.0.0.1:PORT", and
// flushes it, so a parent can wait for that line. SIGTERM or SIGINT stop it with status 0.
#include "lib/app_info.h"
#include "lib/resolve_asset.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kUsageError = 2;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServerPtr = std::unique_ptr<SoupServer, GObjectUnref>;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

std::optional<int> parsePort(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

// The path as the client sent it, still percent-encoded (the server runs with raw paths), with
// the query put back: resolveAsset decodes once itself, and a second decoding would turn
// "%252D" into "-" instead of "%2D".
std::string rawRequestPath(SoupServerMessage* message) {
  GUri* uri = soup_server_message_get_uri(message);
  std::string path = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) path += std::string("?") + query;
  return path;
}

// `origin` is the program's own page origin, so every header is the one the program sends.
void answer(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer origin) {
  const std::string_view method = soup_server_message_get_method(message);
  if (method != "GET" && method != "HEAD") {
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Allow",
                                "GET, HEAD");
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  const auto response = tavrin::resolveAsset(tavrin::embeddedAssets(),
                                             *static_cast<const tavrin::PageOrigin*>(origin),
                                             rawRequestPath(message));
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Nothing may cache a build's files across test runs: the next build reuses the paths.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  soup_server_message_set_response(message, response.mediaType.c_str(), SOUP_MEMORY_COPY,
                                   reinterpret_cast<const char*>(response.body.data()),
                                   response.body.size());
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

int usage(const char* message) {
  std::fprintf(
      stderr,
      "tavrin-test-server: %s\nusage: tavrin-test-server [--port N]   (N = 0 picks a free port)\n",
      message);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    if (arg == "--port" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.starts_with("--port=")) {
      value = arg.substr(7);
    } else {
      return usage(arg == "--port" ? "--port needs a number" : "unknown argument");
    }
    const auto parsed = parsePort(value);
    if (!parsed) return usage("the port must be a number from 0 to 65535");
    port = *parsed;
  }

  ServerPtr server(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr)));
  const tavrin::PageOrigin origin{std::string(tavrin::kPageScheme), std::string(tavrin::kPageHost)};
  soup_server_add_handler(server.get(), nullptr, answer, const_cast<tavrin::PageOrigin*>(&origin),
                          nullptr);
  GError* error = nullptr;
  // IPV4_ONLY with listen_local binds 127.0.0.1 and nothing else.
  if (!soup_server_listen_local(server.get(), static_cast<guint>(port),
                                SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "tavrin-test-server: cannot listen on 127.0.0.1:%d: %s\n", port,
                 error->message);
    g_error_free(error);
    return 1;
  }

  GSList* uris = soup_server_get_uris(server.get());
  const int boundPort = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (boundPort <= 0) {
    std::fprintf(stderr, "tavrin-test-server: the server reported no listening port\n");
    return 1;
  }

  std::unique_ptr<GMainLoop, MainLoopUnref> loop(g_main_loop_new(nullptr, FALSE));
  g_unix_signal_add(SIGTERM, quit, loop.get());
  g_unix_signal_add(SIGINT, quit, loop.get());

  std::printf("listening on http://127.0.0.1:%d\n", boundPort);
  std::fflush(stdout);
  g_main_loop_run(loop.get());
  soup_server_disconnect(server.get());
  return 0;
}
