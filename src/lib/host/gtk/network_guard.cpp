/*
 * Compiles a fixed WebKit content filter that blocks http, https, ws and wss addresses, saves it
 * in the engine's filter store, then adds it to the content manager and reports the outcome
 * through `Ready`. `install` must come first: `saved`, run when the asynchronous save ends, relies
 * on the manager and callback it keeps.
 */
#include "lib/host/gtk/network_guard.h"

#include <string>
#include <string_view>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kFilterId[] = "network-guard";
// The filter's regular expressions take no alternatives, hence one rule per pair of schemes.
constexpr std::string_view kRules = R"json([
  {"trigger": {"url-filter": "^https?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^wss?:"}, "action": {"type": "block"}}
])json";

}  // namespace

NetworkGuard::NetworkGuard(const std::filesystem::path& storeFolder)
    : store_(adopt(webkit_user_content_filter_store_new(storeFolder.c_str()))) {}

void NetworkGuard::install(WebKitUserContentManager* manager, Ready ready) {
  manager_ = retain(manager);
  ready_ = std::move(ready);
  // The static bytes point into `kRules`, a constant that outlives the save, so nothing needs
  // copying.
  const GBytesPtr rules(g_bytes_new_static(kRules.data(), kRules.size()));
  // `this` rides along with no cancellable, so the guard must outlive the save.
  webkit_user_content_filter_store_save(store_.get(), kFilterId, rules.get(), nullptr,
                                        &NetworkGuard::onSaved, this);
}

void NetworkGuard::onSaved(GObject*, GAsyncResult* result, gpointer self) {
  instance(self).saved(result);
}

void NetworkGuard::saved(GAsyncResult* result) {
  GError* rawError = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(store_.get(), result, &rawError);
  // The wrapper frees the error on every path below.
  const GErrorPtr error(rawError);
  if (!filter) {
    // A failure that comes without an error still reports, as "no filter".
    ready_(Error{std::string("the network guard cannot be set up: ") +
                 (error ? error->message : "no filter")});
    return;
  }
  webkit_user_content_manager_add_filter(manager_.get(), filter);
  // The reference from the finished save is ours and is dropped once the filter is added.
  webkit_user_content_filter_unref(filter);
  ready_(Status::success());
}

}  // namespace tavrin::gtk
