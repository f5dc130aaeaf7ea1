// The page never talks to the network. Its content policy already allows nothing but its own
// origin; this guard holds even if a policy is lost or a document without one is shown: a
// WebKit content filter, compiled once at start, blocks every http, https, ws and wss load of
// every frame, whatever started it (fetch, pictures, beacons, sockets, style sheets, fonts).
#include "lib/host/gtk/gtk_window_host.h"

#include <string_view>

namespace tavrin::gtk {
namespace {

constexpr char kFilterId[] = "network-guard";
// The filter's regular expressions take no alternatives, hence one rule per pair of schemes.
constexpr std::string_view kRules = R"json([
  {"trigger": {"url-filter": "^https?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^wss?:"}, "action": {"type": "block"}}
])json";

}  // namespace

void GtkWindowHost::installNetworkGuard() {
  const GBytesPtr rules(g_bytes_new_static(kRules.data(), kRules.size()));
  webkit_user_content_filter_store_save(filterStore_.get(), kFilterId, rules.get(), nullptr,
                                        &GtkWindowHost::onNetworkGuardReady, this);
}

void GtkWindowHost::onNetworkGuardReady(GObject* store, GAsyncResult* result, gpointer self) {
  instance(self).networkGuardReady(WEBKIT_USER_CONTENT_FILTER_STORE(store), result);
}

void GtkWindowHost::networkGuardReady(WebKitUserContentFilterStore* store, GAsyncResult* result) {
  GError* rawError = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(store, result, &rawError);
  GErrorPtr error(rawError);
  if (!filter) {
    // Without the guard the page is never shown: the run ends as a failed start.
    failure_ = Error{std::string("the network guard cannot be set up: ") +
                     (error ? error->message : "no filter")};
    if (windowOpen_) gtk_widget_destroy(window_.get());
    return;
  }
  webkit_user_content_manager_add_filter(contentManager_.get(), filter);
  webkit_user_content_filter_unref(filter);
  webkit_web_view_load_uri(view_.get(), options_.app.startUrl.c_str());
}

}  // namespace tavrin::gtk
