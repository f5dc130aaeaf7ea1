#include "lib/host/gtk/navigation_lock.h"

#include "lib/host/gtk/context_menu.h"
#include "lib/host/page_address.h"

#include <utility>

namespace tavrin::gtk {

NavigationLock::NavigationLock(PageOrigin origin) : origin_(std::move(origin)) {}

NavigationLock::~NavigationLock() {
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void NavigationLock::follow(WebKitWebView* view) {
  view_ = retain(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&NavigationLock::onDecidePolicy), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&NavigationLock::onContextMenu), this);
}

gboolean NavigationLock::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  return instance(self).decidePolicy(decision, type);
}

bool NavigationLock::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page's own blob: may go on: a link with a download attribute turns into a download
      // here and is never shown; any other load of it is stopped at its response below.
      if (uri && judgeNavigation(uri, origin_) != NavigationVerdict::kRefuse) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return true;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A blob: document in any frame would run on the page's origin with its storage, and
      // could draw a fake unlock dialog: it is never shown.
      WebKitURIResponse* response =
          webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      const char* uri = webkit_uri_response_get_uri(response);
      if (uri && judgeNavigation(uri, origin_) == NavigationVerdict::kOnlyAsDownload) {
        webkit_policy_decision_ignore(decision);
        return true;
      }
      return false;  // WebKit shows what it can and downloads the rest
    }
    default:
      return false;
  }
}

gboolean NavigationLock::onContextMenu(WebKitWebView*, WebKitContextMenu* menu,
                                       WebKitHitTestResult*, gpointer self) {
  return instance(self).contextMenu(menu);
}

bool NavigationLock::contextMenu(WebKitContextMenu* menu) {
  return !keepOnlyInPlaceEntries(menu);  // true hides the menu
}

}  // namespace tavrin::gtk
