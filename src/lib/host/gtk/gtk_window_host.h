// The window host on GTK 3 with WebKitGTK (webkit2gtk-4.1): one GtkWindow holding one
// WebKitWebView, the page served from memory on a custom scheme, a persistent profile under
// the user's data folder.
#pragma once

#include "lib/host/drop_tokens.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::gtk {

class GtkWindowHost final : public WindowHost {
 public:
  GtkWindowHost() = default;
  ~GtkWindowHost() override;

 protected:
  Status open_impl(const HostOptions& options) override;
  Status run_impl() override;

 private:
  Status initialiseToolkit();
  void createWebContext();
  void createWindow();
  void createWebView();

  // The page's origin, answered from memory (page_scheme.cpp).
  static void onPageRequest(WebKitURISchemeRequest* request, gpointer self);
  void answerPageRequest(WebKitURISchemeRequest* request);
  void answerDropRequest(WebKitURISchemeRequest* request, std::string_view path);

  // The web view stays on the page's origin (navigation_lock.cpp).
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, gpointer self);

  // Downloads the page starts (downloads.cpp).
  static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName,
                                      gpointer self);
  static void onDownloadFinished(WebKitDownload* download, gpointer self);

  // Files dragged in from other programs (file_drops.cpp).
  static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer self);
  void deliverDrop(GdkDragContext* context, double x, double y, guint time);
  static void onDropDelivered(GObject* view, GAsyncResult* result, gpointer pending);

  // Remote control for tests (gtk_window_host.cpp).
  static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer self);
  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession* session, gpointer self);
  static void onViewClose(WebKitWebView* view, gpointer self);
  static void onWindowDestroy(GtkWidget* window, gpointer self);

  HostOptions options_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<GtkWidget> window_;  // a reference of our own, so it outlives its destruction
  GObjectPtr<WebKitWebView> view_;
  bool windowOpen_ = false;

  DropTokens dropTokens_;
  struct ExternalDrag {
    GObjectPtr<GdkDragContext> context;
    std::optional<std::vector<std::string>> uris;  // known once the data has arrived
    struct Drop {
      double x, y;
      guint time;
    };
    std::optional<Drop> pendingDrop;  // dropped before the data arrived
  };
  ExternalDrag drag_;

  std::set<std::string> reservedDownloads_;
};

}  // namespace tavrin::gtk
