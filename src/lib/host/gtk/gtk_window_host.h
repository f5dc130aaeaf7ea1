// The window host on GTK 3 with WebKitGTK (webkit2gtk-4.1): one GtkWindow holding one
// WebKitWebView, the page served from memory on a custom scheme, a persistent profile under
// the user's data folder.
#pragma once

#include "lib/host/crash_recovery.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace tavrin::gtk {

class BackupUploads;
class ClipboardWatch;
class Downloads;
class FileDrops;
class FirstPaint;
class LockWatch;
class NavigationLock;
class NetworkGuard;
class PageMessages;
class SingleInstance;
class SyncFolders;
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

  // Told whether the network guard is in place: the page loads, or the run ends.
  void networkGuardReady(Status guarded);
  void loadStartPage();

  // The page's origin, answered from memory (page_scheme.cpp).
  static void onPageRequest(WebKitURISchemeRequest* request, gpointer self);
  void pageRequest(WebKitURISchemeRequest* request);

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
  std::optional<Error> failure_;  // a failure after start-up that ends the run
  GObjectPtr<GtkWidget> window_;  // a reference of our own, so it outlives its destruction
  GObjectPtr<WebKitWebView> view_;
  bool windowOpen_ = false;
  CrashRecovery crashRecovery_;

  // One object per feature, each owning its objects and signals. The page's messages act on the
  // clipboard, the locks and the sync folders, so they come after them and go before them.
  std::unique_ptr<ClipboardWatch> clipboard_;
  std::unique_ptr<LockWatch> locks_;          // the automatic locks and their settings
  std::unique_ptr<SyncFolders> syncFolders_;  // the folders chosen for syncing, and their files
  std::unique_ptr<PageMessages> pageMessages_;
  std::unique_ptr<NetworkGuard> networkGuard_;
  std::unique_ptr<NavigationLock> navigationLock_;
  std::unique_ptr<FileDrops> fileDrops_;          // files dragged in from other programs
  std::unique_ptr<Downloads> downloads_;          // what the page saves into the Download folder
  std::unique_ptr<BackupUploads> backupUploads_;  // sealed backups written in pieces
  std::unique_ptr<SingleInstance> singleInstance_;
  std::unique_ptr<WindowMemory> windowMemory_;  // the size and state the window reopens at
  std::unique_ptr<FirstPaint> firstPaint_;      // the launchpad's look until the page has drawn
};

}  // namespace tavrin::gtk
