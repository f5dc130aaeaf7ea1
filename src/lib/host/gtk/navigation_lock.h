// The web view shows the page and nothing else: no navigation off its origin (a link, a
// script, a file dropped where the page takes none), no document made from a blob, no second
// window, no menu entry that navigates. (WebKitGTK itself binds no zoom to keys or the wheel; that
// is left to browsers, so the page keeps every key.)
#pragma once

#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/page_origin.h"

#include <webkit2/webkit2.h>

namespace tavrin::gtk {

class NavigationLock final : public CallbackTarget<NavigationLock> {
 public:
  explicit NavigationLock(PageOrigin origin);
  ~NavigationLock();

  // Keeps `view` on the page's origin from its first load on.
  void follow(WebKitWebView* view);

 private:
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, gpointer self);
  bool contextMenu(WebKitContextMenu* menu);

  PageOrigin origin_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace tavrin::gtk
