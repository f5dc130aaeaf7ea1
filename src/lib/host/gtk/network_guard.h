// The page never talks to the network. Its content policy already allows nothing but its own
// origin; this guard holds even if a policy is lost or a document without one is shown: a
// WebKit content filter, compiled once at start, blocks every http, https, ws and wss load of
// every frame, whatever started it (fetch, pictures, beacons, sockets, style sheets, fonts).
#pragma once

#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/result.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

namespace tavrin::gtk {

class NetworkGuard final : public CallbackTarget<NetworkGuard> {
 public:
  // Told from the main loop whether the guard is in place; a page may only load once it is.
  using Ready = std::function<void(Status guarded)>;

  // `storeFolder` is where the engine keeps the compiled filter.
  explicit NetworkGuard(const std::filesystem::path& storeFolder);

  // Compiles the guard on a thread of the engine's and adds it to `manager`, then calls `ready`.
  void install(WebKitUserContentManager* manager, Ready ready);

 private:
  static void onSaved(GObject* store, GAsyncResult* result, gpointer self);
  void saved(GAsyncResult* result);

  GObjectPtr<WebKitUserContentFilterStore> store_;
  GObjectPtr<WebKitUserContentManager> manager_;
  Ready ready_;
};

}  // namespace tavrin::gtk
