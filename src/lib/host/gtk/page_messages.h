// The page's one way to reach the host. It is no bridge: a few words. Two are only hints that
// make the host look at the clipboard, which it checks for itself; one hands it a text to copy,
// which it puts on the clipboard and nowhere else; some say that a vault was opened, ask for the
// lock settings and hand over new ones (lock_watch.h), which the host checks itself; one says the
// page has drawn its first frame, so the host's own first picture can go (first_paint.h); the sync
// words ask for a folder chooser, or name a folder by the id the host gave it (never a path), to
// forget it or to follow its changes. The channel lives in a script world of its own, which the
// page's scripts cannot see; a small script in that world, put only into the top frame of the
// page's own origin, turns DOM events into the words. So no other frame or origin can send
// anything, and the page itself only ever fires an event.
#pragma once

#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/page_origin.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace tavrin::gtk {

class ClipboardWatch;
class LockWatch;
class SyncFolders;

class PageMessages final : public CallbackTarget<PageMessages> {
 public:
  // The words act on `clipboard`, `locks` and `syncFolders`, which outlive this object.
  PageMessages(PageOrigin origin, ClipboardWatch& clipboard, LockWatch& locks,
               SyncFolders& syncFolders);
  ~PageMessages();

  // Opens the channel in `manager` and adds the relay, before any page is loaded with it.
  void install(WebKitUserContentManager* manager);
  // The page is heard only while `view`, which uses that manager, shows it.
  void follow(WebKitWebView* view);
  // Called each time the page says it has drawn its first frame, with the top of the
  // launchpad's mark in the view when it showed one.
  void whenPainted(std::function<void(std::optional<double> markTop)> painted);

 private:
  static void onPageMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                            gpointer self);
  void pageMessage(WebKitJavascriptResult* message);
  // True when `value` was a sync word (acted on, or dropped when malformed).
  bool syncMessage(JSCValue* value);

  PageOrigin origin_;
  ClipboardWatch& clipboard_;
  LockWatch& locks_;
  SyncFolders& syncFolders_;
  GObjectPtr<WebKitUserContentManager> manager_;
  GObjectPtr<WebKitWebView> view_;
  std::function<void(std::optional<double>)> painted_;
};

}  // namespace tavrin::gtk
