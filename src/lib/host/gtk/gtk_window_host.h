// The window host on GTK 3 with WebKitGTK (webkit2gtk-4.1): one GtkWindow holding one
// WebKitWebView, the page served from memory on a custom scheme, a persistent profile under
// the user's data folder.
#pragma once

#include "lib/host/crash_recovery.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/clipboard_watch.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/profile_lock.h"
#include "lib/host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace tavrin::gtk {

class FileDrops;
class Downloads;
class WindowMemory;

class GtkWindowHost final : public WindowHost, public CallbackTarget<GtkWindowHost> {
 public:
  GtkWindowHost() = default;
  ~GtkWindowHost() override;

 protected:
  Status openImpl(const HostOptions& options) override;
  Status runImpl() override;

 private:
  // Every GTK and WebKit callback below is a static that checks the instance it was given and
  // forwards in one line to the member of the same name without "on" (callback_target.h).
  Status initialiseToolkit();
  Status createWebContext();
  void createWindow();
  void createWebView();

  // One program per desktop session: a second start raises the first one's window and ends
  // (single_instance.cpp). True when this start handed over to a program already running.
  bool handOverToRunningInstance();
  static void onActivate(GApplication* application, gpointer self);
  void activate();
  // Where the bus cannot reach the first program, its lock on the profile still stops a second
  // one: false (after telling the user) when another program holds the profile.
  bool holdProfile();

  // No http, https, ws or wss load leaves the page, whatever it asks (network_guard.cpp). The
  // page is loaded once the guard is in place.
  void installNetworkGuard();
  static void onNetworkGuardReady(GObject* store, GAsyncResult* result, gpointer self);
  void networkGuardReady(WebKitUserContentFilterStore* store, GAsyncResult* result);

  // The page's origin, answered from memory (page_scheme.cpp).
  static void onPageRequest(WebKitURISchemeRequest* request, gpointer self);
  void pageRequest(WebKitURISchemeRequest* request);

  // The web view stays on the page's origin (navigation_lock.cpp).
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, gpointer self);
  bool contextMenu(WebKitContextMenu* menu);

  // The page's one message channel: it copied, or the vault was locked (page_messages.cpp).
  void installPageMessages();
  static void onPageMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                            gpointer self);
  void pageMessage(WebKitJavascriptResult* message);

  // A page whose process died is loaded again (gtk_window_host.cpp).
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  void webProcessTerminated(WebKitWebProcessTerminationReason reason);

  // Remote control for tests, and the end of the run (gtk_window_host.cpp).
  static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer self);
  void automationStarted(WebKitAutomationSession* session);
  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession* session, gpointer self);
  WebKitWebView* automationCreateWebView();
  static void onViewClose(WebKitWebView* view, gpointer self);
  void viewClose();
  static void onWindowDestroy(GtkWidget* window, gpointer self);
  void windowDestroy();

  HostOptions options_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> contentManager_;
  GObjectPtr<WebKitUserContentFilterStore> filterStore_;
  std::optional<Error> failure_;  // a failure after start-up that ends the run
  GObjectPtr<GtkWidget> window_;  // a reference of our own, so it outlives its destruction
  GObjectPtr<WebKitWebView> view_;
  bool windowOpen_ = false;
  CrashRecovery crashRecovery_;
  std::unique_ptr<ClipboardWatch> clipboard_;
  std::unique_ptr<FileDrops> fileDrops_;  // files dragged in from other programs
  std::unique_ptr<Downloads> downloads_;  // what the page saves into the Download folder

  GObjectPtr<GtkApplication> application_;  // none when started for a WebDriver
  ProfileLock profileLock_;
  std::unique_ptr<WindowMemory> windowMemory_;  // the size and state the window reopens at
};

}  // namespace tavrin::gtk
